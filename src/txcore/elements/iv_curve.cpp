/*
 * Turns two JSON arrays of numbers into a curve and back, with element types checked while reading
 * and lengths checked by the two-vector constructor that both readers end in.
 */
#include "txcore/elements/iv_curve.h"

#include <string>

#include "txbase/errors.h"

namespace txcore {

// Two points are the fewest the checked constructor accepts, so a default curve meets the same
// length rule.
IVCurve::IVCurve() : currents{0.0, 0.0}, voltages{0.0, 0.0} {}

IVCurve::IVCurve(std::vector<double> currents_, std::vector<double> voltages_)
    : currents(std::move(currents_)), voltages(std::move(voltages_)) {
    // The members are tested, not the parameters, which have already been moved from.
    if (currents.size() != voltages.size()) {
        throw ValueError(
            "Currents and voltages array lengths should be equal. Got len(currents) = " +
            std::to_string(currents.size()) +
            ", len(voltages) = " + std::to_string(voltages.size()));
    }
    if (currents.size() < 2) {
        throw ValueError("IV curve should contain at least 2 points for correct operation, got " +
                         std::to_string(currents.size()));
    }
}

namespace {

// key only names the array in messages. An empty array passes here and is refused by the
// constructor's two-point check.
std::vector<double> number_array(const Json& value, const std::string& key) {
    if (!value.is_array()) {
        throw ValueError("'" + key + "' should be an array of numbers");
    }
    std::vector<double> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        out.push_back(JsonConvertible::number(item, key));
    }
    return out;
}

}  // namespace

IVCurve IVCurve::create_from_json(const Json& object) {
    return IVCurve(number_array(required(object, "currents"), "currents"),
                   number_array(required(object, "voltages"), "voltages"));
}

IVCurve IVCurve::create_from_json_arrays(const Json& currents, const Json& voltages) {
    return IVCurve(number_array(currents, "currents"), number_array(voltages, "voltages"));
}

Json IVCurve::to_json() const {
    Json object = Json::object();
    object["currents"] = currents;
    object["voltages"] = voltages;
    return object;
}

}  // namespace txcore
