/*
 * Reads, writes and compares measurement settings. Both routes to a record, direct construction
 * and JSON, pass through the constructor, which cuts the sampling rate and probe frequency to int.
 * Equality therefore sees the cut values, and the pin code relies on it to match a test
 * measurement with its reference.
 */
#include "txcore/elements/measurement_settings.h"

#include <cmath>
#include <limits>
#include <string>

#include "txbase/errors.h"

namespace txcore {

namespace {

// Truncates toward zero. Values outside int (or NaN) come from bad files and have no
// integer to truncate to, so they are a ValueError rather than undefined behaviour.
int truncated_int(double value, const char* what) {
    const double whole = std::trunc(value);
    // The truncated value is tested, so 2147483647.5 still fits as 2147483647 while 2147483648
    // does not. The condition is written as a negated range because NaN fails both comparisons and
    // so reaches the throw.
    if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
        throw ValueError(std::string("'") + what + "' is out of range: " + std::to_string(value));
    }
    return static_cast<int>(whole);
}

}  // namespace

// Rates of 1000.2 and 1000.9 are both stored as 1000 and compare equal. The other values are kept
// as given, with no range check.
MeasurementSettings::MeasurementSettings(double sampling_rate_, double internal_resistance_,
                                         double max_voltage_, double probe_signal_frequency_,
                                         std::optional<double> precharge_delay_)
    : sampling_rate(truncated_int(sampling_rate_, "sampling_rate")),
      internal_resistance(internal_resistance_),
      max_voltage(max_voltage_),
      probe_signal_frequency(truncated_int(probe_signal_frequency_, "probe_signal_frequency")),
      precharge_delay(precharge_delay_) {}

MeasurementSettings MeasurementSettings::create_from_json(const Json& object) {
    std::optional<double> precharge;
    // A value that is not an object skips this lookup and is reported by required below.
    if (object.is_object()) {
        const auto it = object.find("precharge_delay");
        if (it != object.end() && !it->is_null()) {
            precharge = number(*it, "precharge_delay");
        }
    }
    return MeasurementSettings(
        number(required(object, "sampling_rate"), "sampling_rate"),
        number(required(object, "internal_resistance"), "internal_resistance"),
        number(required(object, "max_voltage"), "max_voltage"),
        number(required(object, "probe_signal_frequency"), "probe_signal_frequency"), precharge);
}

Json MeasurementSettings::to_json() const {
    Json object = Json::object();
    object["sampling_rate"] = sampling_rate;
    object["internal_resistance"] = internal_resistance;
    object["max_voltage"] = max_voltage;
    object["probe_signal_frequency"] = probe_signal_frequency;
    object["precharge_delay"] = precharge_delay ? Json(*precharge_delay) : Json(nullptr);
    return remove_unused(std::move(object));
}

// The doubles are compared exactly, without tolerance. An absent precharge delay differs from a
// delay of 0.
bool MeasurementSettings::operator==(const MeasurementSettings& other) const {
    return sampling_rate == other.sampling_rate &&
           internal_resistance == other.internal_resistance && max_voltage == other.max_voltage &&
           probe_signal_frequency == other.probe_signal_frequency &&
           precharge_delay == other.precharge_delay;
}

}  // namespace txcore
