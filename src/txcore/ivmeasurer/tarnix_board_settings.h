#pragma once
// What both Tarnix board models (the current one and the older one) share about settings: the
// limits, the three sense resistors and how a settings record's numbers come from
// MeasurementSettings and back. Each model keeps its own record and its own codes for the
// sense resistors, in the order of TARNIX_SENSE_RESISTANCES.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "txcore/elements/measurement_settings.h"

namespace txcore {

// Sense resistors of the boards, in ohms.
inline constexpr int TARNIX_SENSE_RESISTANCES[] = {475, 4750, 47500};
inline constexpr std::size_t TARNIX_SENSE_COUNT = std::size(TARNIX_SENSE_RESISTANCES);

// The numbers of a settings record, checked against what the boards can do.
struct TarnixRecordSettings {
    float sampling_rate = 0;
    float max_voltage = 0;
    float probe_signal_frequency = 0;
    std::size_t sense = 0;  // index into TARNIX_SENSE_RESISTANCES
    std::uint32_t number_points = 0;
    std::uint32_t number_charge_points = 0;
};

// ValueError, with the text the operator reads, for a sampling rate, probe frequency, internal
// resistance or precharge delay the boards cannot take; nothing is written then.
TarnixRecordSettings tarnix_record_settings(const MeasurementSettings& settings);

// The settings a record describes; sense is the index of its sense resistor. Rates without a
// whole number of hertz are a ValueError of MeasurementSettings.
MeasurementSettings tarnix_settings_from_record(float sampling_rate, std::size_t sense,
                                                float max_voltage, float probe_signal_frequency,
                                                std::uint32_t number_charge_points);

}  // namespace txcore
