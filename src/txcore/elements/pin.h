#pragma once
// A test point of an element: its position, the operator's comment, the measurements taken
// there and the multiplexer channel that reaches it. The operations below keep a pin's
// reference and test measurements in order.

#include <optional>
#include <string>
#include <vector>

#include "txcore/elements/json_convertible.h"
#include "txcore/elements/measurement.h"
#include "txcore/elements/multiplexer_output.h"

namespace txcore {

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
        std::optional<MultiplexerOutput> multiplexer_output_ = std::nullopt)
        : x(x_),
          y(y_),
          comment(std::move(comment_)),
          measurements(std::move(measurements_)),
          multiplexer_output(std::move(multiplexer_output_)) {}

    // Requires "x", "y" and "iv_curves". A "multiplexer_output" counts only when both of its
    // numbers are present and non-zero.
    static Pin create_from_json(const Json& object);
    // "comment", "x", "y", "iv_curves", "multiplexer_output" (only when it has a number).
    Json to_json() const override;

    // The first reference measurement; two are tolerated, three or more are a ValueError
    // "Too many reference curves; can't choose".
    std::optional<Measurement> get_reference_measurement() const;
    // Every measurement that is not a reference, in order.
    std::vector<Measurement> get_non_reference_measurements() const;
    // The first of those.
    std::optional<Measurement> get_main_measurement() const;
    // The reference, then the first test measurement whose settings equal the reference's
    // (any test measurement when there is no reference), and the settings they share.
    ReferenceAndTest get_reference_and_test_measurements() const;

    // measurement must be a reference (ValueError otherwise, the pin unchanged). With
    // invalidate_test only it stays; otherwise it replaces the old references and goes last.
    void set_reference_measurement(const Measurement& measurement, bool invalidate_test = false);
    // measurement must be a test measurement; it replaces the old ones and goes last.
    void set_test_measurement(const Measurement& measurement);
    // measurement must be a test measurement; it is appended.
    void append_test_measurement(const Measurement& measurement);

    bool operator==(const Pin& other) const {
        return x == other.x && y == other.y && comment == other.comment &&
               measurements == other.measurements && multiplexer_output == other.multiplexer_output;
    }
    bool operator!=(const Pin& other) const { return !(*this == other); }

    double x;
    double y;
    std::optional<std::string> comment;
    std::vector<Measurement> measurements;
    std::optional<MultiplexerOutput> multiplexer_output;
};

}  // namespace txcore
