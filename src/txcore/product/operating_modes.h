#pragma once
// The operating modes the operator switches with buttons (probe frequency, voltage range,
// current range, frozen or live curve) and the tables that turn a mode into measurer settings
// and into the smallest plot scales. The numeric values are stored in settings and sent
// across threads, so they never change; they are not in order of magnitude.

#include <array>
#include <map>
#include <optional>
#include <string>

#include "txcore/elements/measurement_settings.h"

namespace txcore {

enum class CurveState : int { NORMAL = 0, FROZEN = 1 };

enum class Current : int { CURRENT_250UA = 0, CURRENT_2_5MA = 1, CURRENT_25MA = 2 };

enum class Frequency : int {
    FREQUENCY_10HZ = 0,
    FREQUENCY_100HZ = 1,
    FREQUENCY_1KHZ = 2,
    FREQUENCY_10KHZ = 3,
    FREQUENCY_100KHZ = 4,
    FREQUENCY_1HZ = 5,
};

enum class Voltage : int { VOLTAGE_3_3V = 0, VOLTAGE_5V = 1, VOLTAGE_12V = 2, VOLTAGE_1_2V = 3 };

// Every member in declaration order (which is the order of the values, not of magnitude).
inline constexpr std::array<CurveState, 2> ALL_CURVE_STATES = {CurveState::NORMAL,
                                                               CurveState::FROZEN};
inline constexpr std::array<Current, 3> ALL_CURRENTS = {
    Current::CURRENT_250UA, Current::CURRENT_2_5MA, Current::CURRENT_25MA};
inline constexpr std::array<Frequency, 6> ALL_FREQUENCIES = {
    Frequency::FREQUENCY_10HZ,  Frequency::FREQUENCY_100HZ,  Frequency::FREQUENCY_1KHZ,
    Frequency::FREQUENCY_10KHZ, Frequency::FREQUENCY_100KHZ, Frequency::FREQUENCY_1HZ};
inline constexpr std::array<Voltage, 4> ALL_VOLTAGES = {
    Voltage::VOLTAGE_3_3V, Voltage::VOLTAGE_5V, Voltage::VOLTAGE_12V, Voltage::VOLTAGE_1_2V};

// Member names as written in code ("FREQUENCY_100HZ"), for log lines and messages.
std::string name(CurveState value);
std::string name(Current value);
std::string name(Frequency value);
std::string name(Voltage value);

// Sampling rate (samples per second) and probe frequency (Hz) of one frequency mode.
struct FrequencyMeasureSettings {
    int discretization_frequency;
    int probe_signal_frequency;
};

extern const std::map<Frequency, FrequencyMeasureSettings> FREQUENCY_TO_MEASURER_SETTINGS;
// Probe amplitude in volts.
extern const std::map<Voltage, double> VOLTAGE_TO_MAX_VOLTAGE;
// Sense resistor in ohms.
extern const std::map<Current, double> CURRENT_TO_RESISTANCE;

// From a stored setting back to a mode (probe frequency in Hz, amplitude in volts, sense
// resistance in ohms). Looked up by numeric equality; use the find_* helpers below.
extern const std::map<double, Frequency> FREQUENCY_VALUES;
extern const std::map<double, Voltage> VOLTAGE_VALUES;
extern const std::map<double, Current> CURRENT_VALUES;

std::optional<Frequency> find_frequency(double probe_signal_frequency);
std::optional<Voltage> find_voltage(double max_voltage);
std::optional<Current> find_current(double internal_resistance);

// Smallest axis scales of the plot: currents in milliamperes, voltages in volts.
extern const std::map<Current, double> CURRENT_TO_MIN_BORDER;
extern const std::map<Voltage, double> VOLTAGE_TO_MIN_BORDER;

// The settings the devices get for a mode (precharge delay absent).
MeasurementSettings measurement_settings_for(Frequency frequency, Voltage voltage, Current current);

}  // namespace txcore
