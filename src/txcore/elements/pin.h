#pragma once
// A test point of an element: its position, the operator's comment, the measurements taken
// there, the multiplexer channel that reaches it and, optionally, a score threshold of its own.
// The operations below keep a pin's reference and test measurements in order.
//
// A pin may hold several references, one per good board it was learned from: good boards never
// give identical curves, and a test curve is as good as the closest of them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "txcore/elements/json_convertible.h"
#include "txcore/elements/measurement.h"
#include "txcore/elements/multiplexer_output.h"

namespace txcore {

// The most references a pin holds: good boards enough to learn the spread of a pin, and a
// bound on the comparisons a frame costs whatever a board file says.
inline constexpr std::size_t MAX_REFERENCES = 16;

class Pin : public JsonConvertible {
  public:
    // The reference of a pin, the test measurement that goes with it and the settings by
    // which they were paired.
    struct ReferenceAndTest {
        std::optional<Measurement> reference;
        std::optional<Measurement> test;
        std::optional<MeasurementSettings> settings;
    };

    Pin(double x_, double y_, std::optional<std::string> comment_ = std::nullopt,
        std::vector<Measurement> measurements_ = {},
        std::optional<MultiplexerOutput> multiplexer_output_ = std::nullopt,
        std::optional<double> threshold_ = std::nullopt)
        : x(x_),
          y(y_),
          comment(std::move(comment_)),
          measurements(std::move(measurements_)),
          multiplexer_output(std::move(multiplexer_output_)),
          threshold(threshold_) {}

    // Requires "x", "y" and "iv_curves". A "multiplexer_output" counts only when both of its
    // numbers are present and non-zero. "threshold" is read only with read_threshold (documents
    // of the format version that has it); it must then be a number from 0 to 1.
    static Pin create_from_json(const Json& object, bool read_threshold = true);
    // "comment", "x", "y", "iv_curves", "multiplexer_output" (only when it has a number),
    // "threshold" (only when set).
    Json to_json() const override;

    // The references a test curve is scored against: every reference measurement taken with
    // the settings of the first one, in order (a reference of other settings cannot be compared
    // with a curve measured in the first one's mode). ValueError "Too many reference curves;
    // can't choose" above MAX_REFERENCES: each of them costs a comparison in every frame.
    std::vector<Measurement> get_reference_measurements() const;
    // The first reference measurement; ValueError as above.
    std::optional<Measurement> get_reference_measurement() const;
    // Whether the pin has a reference measurement at all (cheap; never throws).
    bool has_reference() const;
    // Every measurement that is not a reference, in order.
    std::vector<Measurement> get_non_reference_measurements() const;
    // The first of those.
    std::optional<Measurement> get_main_measurement() const;
    // The reference, then the first test measurement whose settings equal the reference's
    // (any test measurement when there is no reference), and the settings they share.
    ReferenceAndTest get_reference_and_test_measurements() const;

    // measurement must be a reference (ValueError otherwise, the pin unchanged). With
    // invalidate_test only it stays; otherwise it replaces the old references and goes last.
    // The pin's own threshold goes too: it was learned from the references replaced.
    void set_reference_measurement(const Measurement& measurement, bool invalidate_test = false);
    // measurement must be a reference taken with the settings of the pin's references, and the
    // pin must hold fewer than MAX_REFERENCES (ValueError otherwise, the pin unchanged). It is
    // appended as a further reference; everything else stays.
    void add_reference_measurement(const Measurement& measurement);
    // measurement must be a test measurement; it replaces the old ones and goes last.
    void set_test_measurement(const Measurement& measurement);
    // measurement must be a test measurement; it is appended.
    void append_test_measurement(const Measurement& measurement);

    bool operator==(const Pin& other) const {
        return x == other.x && y == other.y && comment == other.comment &&
               measurements == other.measurements &&
               multiplexer_output == other.multiplexer_output && threshold == other.threshold;
    }
    bool operator!=(const Pin& other) const { return !(*this == other); }

    double x;
    double y;
    std::optional<std::string> comment;
    std::vector<Measurement> measurements;
    std::optional<MultiplexerOutput> multiplexer_output;
    // The score from which this pin fails; absent: the board's threshold applies.
    std::optional<double> threshold;
};

}  // namespace txcore
