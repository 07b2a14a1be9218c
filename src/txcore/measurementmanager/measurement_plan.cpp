/*
 * Walks through the pins of a board in one flat order and stores the measurer's last curve in the
 * current pin. The sequence maps each flat index to an element and a pin inside it, so it is
 * rebuilt after every change to the pins made here. Moves go through move_to, which switches the
 * multiplexer first and tells the pin observers only once that has worked. Edits and stored
 * measurements notify the same observers, who receive the current index, or nothing when the plan
 * is empty.
 */
#include "txcore/measurementmanager/measurement_plan.h"

#include <string>

#include "txbase/errors.h"
#include "txbase/log.h"

namespace txcore {

// An output counts only when both module and channel number are set; a half-filled one is treated
// like none, so callers may use both numbers unchecked.
std::optional<MultiplexerOutput> complete_output(const Pin& pin) {
    if (pin.multiplexer_output && pin.multiplexer_output->module_number &&
        pin.multiplexer_output->channel_number) {
        return pin.multiplexer_output;
    }
    return std::nullopt;
}

MeasurementPlan::MeasurementPlan(Board board, IVMeasurerBase& measurer,
                                 AnalogMultiplexerBase* multiplexer)
    : Board(std::move(board)), measurer_(measurer), multiplexer_(multiplexer) {
    // Copied before any edit, so restore_original_board can return to the pins the plan was built
    // with.
    initial_elements_ = elements;
    rebuild_sequence();
}

// Elements without pins add no entries. For elements with 2 and 3 pins, index 2 becomes element 1,
// pin 0.
void MeasurementPlan::rebuild_sequence() {
    sequence_.clear();
    for (std::size_t e = 0; e < elements.size(); ++e) {
        for (std::size_t p = 0; p < elements[e].pins.size(); ++p) {
            sequence_.push_back({e, p});
        }
    }
}

// Only the flat index is range-checked (at() throws); the element and pin lookups rely on the
// sequence matching the elements. The reference does not outlive an insertion or removal of pins.
Pin& MeasurementPlan::pin_at(std::size_t index) {
    const Location& where = sequence_.at(index);
    return elements[where.element].pins[where.pin];
}

const Pin& MeasurementPlan::pin_at(std::size_t index) const {
    const Location& where = sequence_.at(index);
    return elements[where.element].pins[where.pin];
}

// Negative indexes count from the end. With 5 pins, -1 becomes 4 and -5 becomes 0, while -6
// becomes -1 and yields nothing.
std::optional<std::size_t> MeasurementPlan::normalized_index(int index) const {
    const int count = pins_number();
    if (index < 0) {
        index += count;
    }
    if (index < 0 || index >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

std::optional<int> MeasurementPlan::get_current_index() const {
    if (sequence_.empty()) {
        return std::nullopt;
    }
    return current_index_;
}

// Returns a copy, so changing it does not change the plan.
std::optional<Pin> MeasurementPlan::get_current_pin() const {
    // After a restore to fewer pins the index is clamped, so it is always inside; the check
    // guards the empty plan.
    if (current_index_ < 0 || current_index_ >= pins_number()) {
        return std::nullopt;
    }
    return pin_at(static_cast<std::size_t>(current_index_));
}

std::optional<Pin> MeasurementPlan::get_pin_with_index(int index) const {
    const auto at = normalized_index(index);
    if (!at) {
        return std::nullopt;
    }
    return pin_at(*at);
}

std::vector<std::pair<int, Pin>> MeasurementPlan::all_pins_iterator() const {
    std::vector<std::pair<int, Pin>> pins;
    pins.reserve(sequence_.size());
    for (std::size_t i = 0; i < sequence_.size(); ++i) {
        pins.emplace_back(static_cast<int>(i), pin_at(i));
    }
    return pins;
}

// Without a multiplexer only missing or half-filled outputs are listed; with one, outputs it does
// not accept are listed too.
std::vector<int> MeasurementPlan::get_pins_without_multiplexer_outputs() const {
    std::vector<int> indexes;
    for (std::size_t i = 0; i < sequence_.size(); ++i) {
        const auto output = complete_output(pin_at(i));
        if (!output || (multiplexer_ != nullptr && !multiplexer_->is_correct_output(*output))) {
            indexes.push_back(static_cast<int>(i));
        }
    }
    return indexes;
}

// True while a pin follows the current one; false on the last pin and for an empty plan.
bool MeasurementPlan::check_pin_indices_change() const {
    return !sequence_.empty() && current_index_ != pins_number() - 1;
}

void MeasurementPlan::go_next_pin() {
    const int count = pins_number();
    // Wraps from the last pin to the first. The zero check avoids a division by zero; an empty
    // plan still goes through move_to.
    move_to(count == 0 ? 0 : (current_index_ + 1) % count);
}

void MeasurementPlan::go_prev_pin() {
    const int count = pins_number();
    // Adding the count keeps the left side from going negative, as % keeps the sign in C++: with 5
    // pins, index 0 gives (0 - 1 + 5) % 5 = 4.
    move_to(count == 0 ? 0 : (current_index_ - 1 + count) % count);
}

// Unlike the lookups by index, this takes no negative numbers, and it refuses a bad one before the
// multiplexer is touched.
void MeasurementPlan::go_pin(int pin_number) {
    if (pin_number < 0 || pin_number >= pins_number()) {
        throw IndexError("Pin " + std::to_string(pin_number) + " does not exist");
    }
    move_to(pin_number);
}

void MeasurementPlan::move_to(int index) {
    const int previous = current_index_;
    // Set before switching, because switch_multiplexer finds its channel through the current pin.
    current_index_ = index;
    bool switched = false;
    try {
        switch_multiplexer(&switched);
    } catch (...) {
        // The observers never heard of the move: a store after this error must land on the
        // pin they show, and so must the channel.
        current_index_ = previous;
        // The index must already be back, since restore_channel connects whatever pin is current.
        if (switched) {
            restore_channel();
        }
        throw;
    }
    // Outside the try block, so an observer that throws does not undo a move that has already
    // succeeded.
    notify_pin_change();
}

void MeasurementPlan::switch_multiplexer(bool* switched) {
    if (multiplexer_ == nullptr) {
        return;
    }
    const auto pin = get_current_pin();
    const auto output = pin ? complete_output(*pin) : std::nullopt;
    if (!output || !multiplexer_->is_correct_output(*output)) {
        // Leaving the previous pin's channel on would make a store here record that pin.
        multiplexer_->disconnect_all_channels();
        return;
    }
    multiplexer_->connect_channel(*output);
    // Set once the channel is connected and before the callbacks run, so an error thrown by a
    // callback makes move_to switch back.
    if (switched != nullptr) {
        *switched = true;
    }
    // Iterates over a copy, so a callback may register another one without invalidating the loop;
    // the new one is first called at the next switch.
    const auto callbacks = mux_callbacks_;
    for (const auto& callback : callbacks) {
        callback(*output);
    }
}

// Uses the multiplexer without a null check, because move_to comes here only after a channel was
// connected.
void MeasurementPlan::restore_channel() noexcept {
    // The current pin's channel, without telling the observers (they saw no move); when even
    // that fails, nothing stays connected rather than the pin the move was going to.
    try {
        const auto pin = get_current_pin();
        const auto output = pin ? complete_output(*pin) : std::nullopt;
        if (output && multiplexer_->is_correct_output(*output)) {
            multiplexer_->connect_channel(*output);
        } else {
            multiplexer_->disconnect_all_channels();
        }
        return;
    } catch (const std::exception& e) {
        TXLOG_WARNING("Switching back to the channel of pin {} failed: {}", current_index_,
                      e.what());
    }
    try {
        multiplexer_->disconnect_all_channels();
    } catch (const std::exception& e) {
        TXLOG_WARNING("Switching all channels off failed too: {}", e.what());
    }
}

void MeasurementPlan::notify_pin_change() {
    const auto callbacks = pin_callbacks_;
    // Read once, so all observers of this round get the same index even if one of them moves the
    // plan.
    const auto index = get_current_index();
    for (const auto& callback : callbacks) {
        callback(index);
    }
}

// Inserts behind the current pin, within the same element, and makes the new pin current. With
// elements of 2 and 3 pins and index 1, it lands in element 0 at position 2 and gets index 2; the
// pin that had index 2 moves to 3. An empty plan uses its first element, created if needed.
void MeasurementPlan::append_pin(Pin pin) {
    if (elements.empty()) {
        elements.emplace_back(std::vector<Pin>{});
    }
    if (sequence_.empty()) {
        elements.front().pins.push_back(std::move(pin));
        rebuild_sequence();
        current_index_ = 0;
    } else {
        const Location where = sequence_.at(static_cast<std::size_t>(current_index_));
        auto& pins = elements[where.element].pins;
        pins.insert(pins.begin() + static_cast<std::ptrdiff_t>(where.pin) + 1, std::move(pin));
        rebuild_sequence();
        current_index_ += 1;
    }
    notify_pin_change();
}

// The index stays, so the following pin becomes current; after removing the last of 5 pins it
// drops from 4 to 3. An element that loses its final pin remains, empty.
void MeasurementPlan::remove_current_pin() {
    if (!sequence_.empty()) {
        const Location where = sequence_.at(static_cast<std::size_t>(current_index_));
        auto& pins = elements[where.element].pins;
        pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(where.pin));
        rebuild_sequence();
    }
    if (sequence_.empty()) {
        current_index_ = 0;
    } else if (current_index_ >= pins_number()) {
        current_index_ = pins_number() - 1;
    }
    notify_pin_change();
}

void MeasurementPlan::save_comment_to_pin_with_index(int pin_index, std::string comment) {
    const auto at = normalized_index(pin_index);
    if (!at) {
        throw IndexError("Pin " + std::to_string(pin_index) + " does not exist");
    }
    pin_at(*at).comment = std::move(comment);
    // Observers get the current index here, which need not be the pin whose comment changed.
    notify_pin_change();
}

// Shared by the three public store methods. The invalidate_test flag matters only for a reference.
void MeasurementPlan::store_last_measurement(Kind kind, bool invalidate_test) {
    IVCurve curve = measurer_.get_last_cached_iv_curve();
    MeasurementSettings settings = measurer_.get_settings();
    Measurement measurement(std::move(settings), std::move(curve), std::nullopt, std::nullopt,
                            kind == Kind::REFERENCE);
    // Checked after the curve and settings were read, so an error from the measurer comes before
    // this one.
    if (sequence_.empty()) {
        throw ValueError("There are no pins in measurement plan");
    }
    Pin& pin = pin_at(static_cast<std::size_t>(current_index_));
    switch (kind) {
        case Kind::REFERENCE:
            pin.set_reference_measurement(measurement, invalidate_test);
            break;
        case Kind::TEST:
            pin.set_test_measurement(measurement);
            break;
        case Kind::APPENDED_TEST:
            pin.append_test_measurement(measurement);
            break;
    }
    notify_pin_change();
}

void MeasurementPlan::save_last_measurement_as_reference(bool invalidate_test) {
    store_last_measurement(Kind::REFERENCE, invalidate_test);
}

void MeasurementPlan::save_last_measurement_as_test() {
    store_last_measurement(Kind::TEST, false);
}

void MeasurementPlan::append_last_measurement_as_test() {
    store_last_measurement(Kind::APPENDED_TEST, false);
}

void MeasurementPlan::add_callback_func_for_pin_changes(PinChangeCallback callback) {
    pin_callbacks_.push_back(std::move(callback));
}

void MeasurementPlan::add_callback_func_for_mux_output_change(MuxOutputChangeCallback callback) {
    mux_callbacks_.push_back(std::move(callback));
}

void MeasurementPlan::restore_original_board() {
    // Assigned as a copy, so the plan can be restored repeatedly; comments, measurements and pin
    // edits made since construction are dropped.
    elements = initial_elements_;
    rebuild_sequence();
    if (sequence_.empty()) {
        current_index_ = 0;
    } else if (current_index_ >= pins_number()) {
        current_index_ = pins_number() - 1;
    }
    notify_pin_change();
}

}  // namespace txcore
