#include "txcore/elements/pin.h"

#include <algorithm>
#include <string>

#include "txbase/errors.h"
#include "txcore/elements/json_fields.h"

namespace txcore {

namespace {

// A threshold is a score, a fraction; anything else in a file would make every curve pass or
// fail unnoticed.
void check_threshold(double value) {
    if (!(value >= 0.0 && value <= 1.0)) {
        throw ValueError("'threshold' should be a number from 0 to 1, got " + Json(value).dump());
    }
}

}  // namespace

Pin Pin::create_from_json(const Json& object, bool read_threshold) {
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
    std::optional<double> threshold;
    if (read_threshold) {
        threshold = json_fields::optional_number(object, "threshold");
        if (threshold) {
            check_threshold(*threshold);
        }
    }
    return Pin(number(required(object, "x"), "x"), number(required(object, "y"), "y"),
               json_fields::optional_string(object, "comment"), std::move(measurements), output,
               threshold);
}

Json Pin::to_json() const {
    Json object = Json::object();
    object["comment"] = json_fields::value_or_null(comment);
    object["x"] = x;
    object["y"] = y;
    Json curves = Json::array();
    for (const Measurement& measurement : measurements) {
        curves.push_back(measurement.to_json());
    }
    object["iv_curves"] = std::move(curves);
    if (multiplexer_output && multiplexer_output->has_any_number()) {
        object["multiplexer_output"] = multiplexer_output->to_json();
    }
    object["threshold"] = json_fields::value_or_null(threshold);
    return remove_unused(std::move(object));
}

std::vector<Measurement> Pin::get_reference_measurements() const {
    std::vector<Measurement> references;
    for (const Measurement& measurement : measurements) {
        if (measurement.reference() &&
            (references.empty() || measurement.settings == references.front().settings)) {
            references.push_back(measurement);
        }
    }
    if (references.size() > MAX_REFERENCES) {
        throw ValueError("Too many reference curves; can't choose");
    }
    return references;
}

std::optional<Measurement> Pin::get_reference_measurement() const {
    std::vector<Measurement> references = get_reference_measurements();
    if (references.empty()) {
        return std::nullopt;
    }
    return std::move(references.front());
}

bool Pin::has_reference() const {
    return std::any_of(measurements.begin(), measurements.end(),
                       [](const Measurement& m) { return m.reference(); });
}

std::vector<Measurement> Pin::get_non_reference_measurements() const {
    std::vector<Measurement> result;
    std::copy_if(measurements.begin(), measurements.end(), std::back_inserter(result),
                 [](const Measurement& m) { return !m.reference(); });
    return result;
}

std::optional<Measurement> Pin::get_main_measurement() const {
    for (const Measurement& measurement : measurements) {
        if (!measurement.reference()) {
            return measurement;
        }
    }
    return std::nullopt;
}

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
    threshold.reset();
    if (invalidate_test) {
        measurements = {std::move(added)};
        return;
    }
    measurements.erase(std::remove_if(measurements.begin(), measurements.end(),
                                      [](const Measurement& m) { return m.reference(); }),
                       measurements.end());
    measurements.push_back(std::move(added));
}

void Pin::add_reference_measurement(const Measurement& measurement) {
    if (!measurement.reference()) {
        throw ValueError("It must be reference measurement");
    }
    const std::vector<Measurement> references = get_reference_measurements();
    if (!references.empty() && !(measurement.settings == references.front().settings)) {
        throw ValueError("A further reference must be measured with the settings of the first");
    }
    if (references.size() >= MAX_REFERENCES) {
        throw ValueError("A pin holds at most " + std::to_string(MAX_REFERENCES) + " references");
    }
    measurements.push_back(measurement);
}

void Pin::set_test_measurement(const Measurement& measurement) {
    if (measurement.reference()) {
        throw ValueError("It must be test measurement");
    }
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
    measurements.push_back(measurement);
}

}  // namespace txcore
