#pragma once
// One IV-curve measurement at a pin: the settings it was taken with and the curve. A pin holds
// reference measurements (one for each good board it was learned from) and any number of test
// measurements.

#include <optional>
#include <string>

#include "txcore/elements/iv_curve.h"
#include "txcore/elements/json_convertible.h"
#include "txcore/elements/measurement_settings.h"

namespace txcore {

class Measurement : public JsonConvertible {
  public:
    Measurement(MeasurementSettings settings_, IVCurve ivc_,
                std::optional<std::string> comment_ = std::nullopt,
                std::optional<bool> is_dynamic_ = std::nullopt,
                std::optional<bool> is_reference_ = std::nullopt)
        : settings(std::move(settings_)),
          ivc(std::move(ivc_)),
          comment(std::move(comment_)),
          is_dynamic(is_dynamic_),
          is_reference(is_reference_) {}

    // Requires "measurement_settings", "voltages" and "currents"; the curve checks of IVCurve
    // apply.
    static Measurement create_from_json(const Json& object);
    // "measurement_settings", "voltages", "currents", "comment", "is_dynamic", "is_reference";
    // absent fields left out.
    Json to_json() const override;

    // True only for a reference; false or absent means a test measurement.
    bool reference() const { return is_reference.value_or(false); }

    bool operator==(const Measurement& other) const {
        return settings == other.settings && ivc == other.ivc && comment == other.comment &&
               is_dynamic == other.is_dynamic && is_reference == other.is_reference;
    }
    bool operator!=(const Measurement& other) const { return !(*this == other); }

    MeasurementSettings settings;
    IVCurve ivc;
    std::optional<std::string> comment;
    std::optional<bool> is_dynamic;
    std::optional<bool> is_reference;
};

}  // namespace txcore
