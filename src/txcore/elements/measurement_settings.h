#pragma once
// The settings of one measurement: sampling rate, sense resistor, probe amplitude and
// frequency. Stored and test measurements are paired by equality of these records.

#include <optional>

#include "txcore/elements/json_convertible.h"

namespace txcore {

class MeasurementSettings : public JsonConvertible {
public:
    // Real sampling rates and frequencies are truncated toward zero.
    MeasurementSettings(double sampling_rate, double internal_resistance, double max_voltage,
                        double probe_signal_frequency,
                        std::optional<double> precharge_delay = std::nullopt);

    // Requires "sampling_rate", "internal_resistance", "max_voltage" and
    // "probe_signal_frequency"; takes "precharge_delay" when present (ValueError otherwise).
    static MeasurementSettings create_from_json(const Json& object);
    Json to_json() const override;

    bool operator==(const MeasurementSettings& other) const;
    bool operator!=(const MeasurementSettings& other) const { return !(*this == other); }

    int sampling_rate;            // samples per second
    double internal_resistance;   // ohms
    double max_voltage;           // volts
    int probe_signal_frequency;   // hertz
    std::optional<double> precharge_delay;  // seconds
};

}  // namespace txcore
