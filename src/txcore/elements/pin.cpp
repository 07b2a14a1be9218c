/*
 * Reads and writes a pin and manages its measurements. References and tests share one vector and
 * are told apart only by their flag, so the queries filter it and return copies. The setters check
 * the flag before touching the vector, remove the old measurements of that kind and append the new
 * one, so vector order decides which counts as first.
 */
#include "txcore/elements/pin.h"

#include <algorithm>

#include "txbase/errors.h"
#include "txcore/elements/json_fields.h"

namespace txcore {

Pin Pin::create_from_json(const Json& object) {
    json_fields::expect_object(object, "A pin");
    std::vector<Measurement> measurements;
    const Json& curves = json_fields::required_array(object, "iv_curves");
    measurements.reserve(curves.size());
    for (const Json& curve : curves) {
        measurements.push_back(Measurement::create_from_json(curve));
    }
    std::optional<MultiplexerOutput> output;
    if (const Json* value = json_fields::find(object, "multiplexer_output")) {
        MultiplexerOutput read = MultiplexerOutput::create_from_json(*value);
        // A zero number is how "not connected" was written by older tools.
        if (read.channel_number.value_or(0) != 0 && read.module_number.value_or(0) != 0) {
            output = read;
        }
    }
    return Pin(number(required(object, "x"), "x"), number(required(object, "y"), "y"),
               json_fields::optional_string(object, "comment"), std::move(measurements), output);
}

Json Pin::to_json() const {
    Json object = Json::object();
    object["comment"] = json_fields::value_or_null(comment);
    object["x"] = x;
    object["y"] = y;
    // Created as an array explicitly: a pin without measurements must write [], since a null would
    // be dropped by remove_unused and reading requires the key.
    Json curves = Json::array();
    for (const Measurement& measurement : measurements) {
        curves.push_back(measurement.to_json());
    }
    object["iv_curves"] = std::move(curves);
    if (multiplexer_output && multiplexer_output->has_any_number()) {
        object["multiplexer_output"] = multiplexer_output->to_json();
    }
    return remove_unused(std::move(object));
}

std::optional<Measurement> Pin::get_reference_measurement() const {
    const Measurement* first = nullptr;
    int count = 0;
    for (const Measurement& measurement : measurements) {
        if (measurement.reference()) {
            if (first == nullptr) {
                first = &measurement;
            }
            ++count;
        }
    }
    if (count >= 3) {
        throw ValueError("Too many reference curves; can't choose");
    }
    if (first == nullptr) {
        return std::nullopt;
    }
    return *first;
}

std::vector<Measurement> Pin::get_non_reference_measurements() const {
    std::vector<Measurement> result;
    std::copy_if(measurements.begin(), measurements.end(), std::back_inserter(result),
                 [](const Measurement& m) { return !m.reference(); });
    return result;
}

// Settings play no part here, so this may differ from the test that
// get_reference_and_test_measurements picks.
std::optional<Measurement> Pin::get_main_measurement() const {
    for (const Measurement& measurement : measurements) {
        if (!measurement.reference()) {
            return measurement;
        }
    }
    return std::nullopt;
}

// The reference's settings, once known, filter the tests. With a reference of settings A and tests
// of B then A, the second test is chosen. When no test matches, test stays absent and settings
// remain the reference's; without a reference, the first test is taken and supplies the settings.
Pin::ReferenceAndTest Pin::get_reference_and_test_measurements() const {
    ReferenceAndTest result;
    result.reference = get_reference_measurement();
    if (result.reference) {
        result.settings = result.reference->settings;
    }
    for (const Measurement& measurement : measurements) {
        if (measurement.reference()) {
            continue;
        }
        if (!result.settings || measurement.settings == *result.settings) {
            result.test = measurement;
            result.settings = measurement.settings;
            break;
        }
    }
    return result;
}

void Pin::set_reference_measurement(const Measurement& measurement, bool invalidate_test) {
    if (!measurement.reference()) {
        throw ValueError("It must be reference measurement");
    }
    // A copy first: the argument may be one of this pin's own measurements.
    Measurement added = measurement;
    if (invalidate_test) {
        measurements = {std::move(added)};
        return;
    }
    // remove_if keeps the order of the tests that stay.
    measurements.erase(std::remove_if(measurements.begin(), measurements.end(),
                                      [](const Measurement& m) { return m.reference(); }),
                       measurements.end());
    measurements.push_back(std::move(added));
}

void Pin::set_test_measurement(const Measurement& measurement) {
    if (measurement.reference()) {
        throw ValueError("It must be test measurement");
    }
    // Copied before the erase, because measurement may refer to an element of this vector that the
    // erase overwrites or destroys.
    Measurement added = measurement;
    measurements.erase(std::remove_if(measurements.begin(), measurements.end(),
                                      [](const Measurement& m) { return !m.reference(); }),
                       measurements.end());
    measurements.push_back(std::move(added));
}

void Pin::append_test_measurement(const Measurement& measurement) {
    if (measurement.reference()) {
        throw ValueError("It must be non reference measurement");
    }
    // No copy is needed first: push_back accepts an element of the same vector even when it has to
    // reallocate.
    measurements.push_back(measurement);
}

}  // namespace txcore
