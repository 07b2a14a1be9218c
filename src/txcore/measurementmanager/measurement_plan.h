#pragma once
// A board walked as one ring of test points: every pin of every element, element by element
// and pin by pin. Moving to a pin switches the multiplexer to that pin's channel, so the
// measurer sees that point; the measurer's last curve can then be stored on the pin. The plan
// is itself a board, so it is written as a board file as it stands.
//
// The plan owns the board it was given (moved in). Pins are addressed by their place in the
// sequence, never by pointers into the element vectors, which reallocate on insert, remove
// and restore.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "txcore/analogmultiplexer/analog_multiplexer_base.h"
#include "txcore/elements/board.h"
#include "txcore/elements/multiplexer_output.h"
#include "txcore/elements/pin.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txcore {

class MeasurementPlan : public Board {
  public:
    using PinChangeCallback = std::function<void(std::optional<int>)>;
    using MuxOutputChangeCallback = std::function<void(const MultiplexerOutput&)>;

    // Takes over the board's elements, image and information about the bare board, so that
    // a plan written as a board file keeps the board's name, resolution and comment. The
    // measurer and the multiplexer are used, not owned: they must outlive the plan.
    MeasurementPlan(Board board, IVMeasurerBase& measurer,
                    AnalogMultiplexerBase* multiplexer = nullptr);

    // --- Queries.
    int pins_number() const { return static_cast<int>(sequence_.size()); }
    // Absent when the plan has no pins.
    std::optional<int> get_current_index() const;
    // Copies: the pins live in the element vectors, which the plan may reallocate.
    std::optional<Pin> get_current_pin() const;
    // A negative index counts from the end; outside the sequence gives absent.
    std::optional<Pin> get_pin_with_index(int index) const;
    std::vector<std::pair<int, Pin>> all_pins_iterator() const;
    // Pins without a complete multiplexer output, and, with a multiplexer, pins whose output
    // the multiplexer cannot reach.
    std::vector<int> get_pins_without_multiplexer_outputs() const;
    // Whether inserting after or removing the current pin would shift later pins' indexes.
    bool check_pin_indices_change() const;

    AnalogMultiplexerBase* multiplexer() const { return multiplexer_; }
    IVMeasurerBase& measurer() const { return measurer_; }

    // --- Navigation on the ring; each switches the multiplexer, then tells the observers.
    // A multiplexer error leaves the index where it was and goes on to the caller.
    void go_next_pin();
    void go_prev_pin();
    // IndexError "Pin <n> does not exist" outside 0 .. pins_number - 1.
    void go_pin(int pin_number);

    // --- Editing; each tells the observers.
    // Inserts the pin right after the current one, in the current pin's element; the new pin
    // becomes current.
    void append_pin(Pin pin);
    // The following pin becomes current (the new last one when the last was removed).
    void remove_current_pin();
    void save_comment_to_pin_with_index(int pin_index, std::string comment);
    // The measurer's last curve with its settings, on the current pin. ValueError "There are
    // no pins in measurement plan" on an empty plan (the measurer has then been read).
    void save_last_measurement_as_reference(bool invalidate_test = false);
    // The last curve as a further reference of the current pin (another good board); the
    // pin's own ValueErrors (other settings, too many references).
    void add_last_measurement_as_reference();
    void save_last_measurement_as_test();
    // Like save_last_measurement_as_test, but earlier test measurements stay: a series of
    // test runs keeps its history on the pin.
    void append_last_measurement_as_test();

    // --- Observers: called synchronously, in order of registration, over a copy of the list,
    // so a callback may add or remove callbacks or edit the plan.
    void add_callback_func_for_pin_changes(PinChangeCallback callback);
    void add_callback_func_for_mux_output_change(MuxOutputChangeCallback callback);
    void remove_all_callback_funcs_for_pin_changes() { pin_callbacks_.clear(); }
    void remove_all_callback_funcs_for_mux_output_change() { mux_callbacks_.clear(); }

    // Puts the elements back as they were when the plan was made. The index is clamped to the
    // restored pins (0 when there are none) and the observers are told, since the pins they
    // hold are gone.
    void restore_original_board();

  private:
    struct Location {
        std::size_t element;
        std::size_t pin;
    };
    enum class Kind { REFERENCE, ADDED_REFERENCE, TEST, APPENDED_TEST };

    void rebuild_sequence();
    Pin& pin_at(std::size_t index);
    const Pin& pin_at(std::size_t index) const;
    std::optional<std::size_t> normalized_index(int index) const;
    // Sets the index and switches the multiplexer; on an error of the multiplexer or of a
    // multiplexer callback the old index comes back, with its channel, before the error goes
    // on.
    void move_to(int index);
    // `switched` becomes true once the channel of the current pin is connected.
    void switch_multiplexer(bool* switched = nullptr);
    void restore_channel() noexcept;
    void notify_pin_change();
    void store_last_measurement(Kind kind, bool invalidate_test);

    IVMeasurerBase& measurer_;
    AnalogMultiplexerBase* multiplexer_;
    std::vector<Element> initial_elements_;
    std::vector<Location> sequence_;
    int current_index_ = 0;
    std::vector<PinChangeCallback> pin_callbacks_;
    std::vector<MuxOutputChangeCallback> mux_callbacks_;
};

// A pin's output when it names both a module and a channel; absent otherwise, since half an
// address reaches nothing.
std::optional<MultiplexerOutput> complete_output(const Pin& pin);

}  // namespace txcore
