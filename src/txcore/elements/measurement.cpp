/*
 * Reads and writes a measurement as one flat object, in which the two curve arrays sit beside the
 * nested settings instead of in an object of their own.
 */
#include "txcore/elements/measurement.h"

#include "txcore/elements/json_fields.h"

namespace txcore {

Measurement Measurement::create_from_json(const Json& object) {
    json_fields::expect_object(object, "A measurement");
    // Read where they lie: a plan holds hundreds of thousands of these points.
    const Json& currents = required(object, "currents");
    const Json& voltages = required(object, "voltages");
    // The flags stay optional, so a missing is_reference is kept as absent and is not written back
    // as false.
    return Measurement(
        MeasurementSettings::create_from_json(required(object, "measurement_settings")),
        IVCurve::create_from_json_arrays(currents, voltages),
        json_fields::optional_string(object, "comment"),
        json_fields::optional_bool(object, "is_dynamic"),
        json_fields::optional_bool(object, "is_reference"));
}

Json Measurement::to_json() const {
    Json object = Json::object();
    object["measurement_settings"] = settings.to_json();
    // The arrays are written directly because the curve's own to_json would nest them in a further
    // object. remove_unused then drops the absent fields at this level.
    object["voltages"] = ivc.voltages;
    object["currents"] = ivc.currents;
    object["comment"] = json_fields::value_or_null(comment);
    object["is_dynamic"] = json_fields::value_or_null(is_dynamic);
    object["is_reference"] = json_fields::value_or_null(is_reference);
    return remove_unused(std::move(object));
}

}  // namespace txcore
