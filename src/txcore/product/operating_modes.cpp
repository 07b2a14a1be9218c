/*
 * Translates the operator's modes into numbers and back. The forward tables are keyed by mode, and
 * measurement_settings_for joins one row from each of three of them into a complete settings
 * object. The reverse tables are keyed by the number itself, and the find_* helpers search them
 * for the mode. A forward table and its reverse must hold the same pairs, or a mode would not
 * survive being turned into settings and back. The maps are built during static initialisation, so
 * initialisers of globals in other source files must not read them.
 */
#include "txcore/product/operating_modes.h"

namespace txcore {

std::string name(CurveState value) {
    switch (value) {
        case CurveState::NORMAL:
            return "NORMAL";
        case CurveState::FROZEN:
            return "FROZEN";
    }
    // Reached by a value that has no enumerator, such as one cast from a stored integer: 7 becomes
    // "CurveState(7)" instead of an empty or misleading name. The other overloads end the same
    // way.
    return "CurveState(" + std::to_string(static_cast<int>(value)) + ")";
}

std::string name(Current value) {
    switch (value) {
        case Current::CURRENT_250UA:
            return "CURRENT_250UA";
        case Current::CURRENT_2_5MA:
            return "CURRENT_2_5MA";
        case Current::CURRENT_25MA:
            return "CURRENT_25MA";
    }
    return "Current(" + std::to_string(static_cast<int>(value)) + ")";
}

std::string name(Frequency value) {
    switch (value) {
        case Frequency::FREQUENCY_10HZ:
            return "FREQUENCY_10HZ";
        case Frequency::FREQUENCY_100HZ:
            return "FREQUENCY_100HZ";
        case Frequency::FREQUENCY_1KHZ:
            return "FREQUENCY_1KHZ";
        case Frequency::FREQUENCY_10KHZ:
            return "FREQUENCY_10KHZ";
        case Frequency::FREQUENCY_100KHZ:
            return "FREQUENCY_100KHZ";
        case Frequency::FREQUENCY_1HZ:
            return "FREQUENCY_1HZ";
    }
    return "Frequency(" + std::to_string(static_cast<int>(value)) + ")";
}

std::string name(Voltage value) {
    switch (value) {
        case Voltage::VOLTAGE_3_3V:
            return "VOLTAGE_3_3V";
        case Voltage::VOLTAGE_5V:
            return "VOLTAGE_5V";
        case Voltage::VOLTAGE_12V:
            return "VOLTAGE_12V";
        case Voltage::VOLTAGE_1_2V:
            return "VOLTAGE_1_2V";
    }
    return "Voltage(" + std::to_string(static_cast<int>(value)) + ")";
}

// Each row holds the sampling rate first, then the probe frequency. Their quotient is the number
// of samples per period: 10000 / 100 = 100.
const std::map<Frequency, FrequencyMeasureSettings> FREQUENCY_TO_MEASURER_SETTINGS = {
    {Frequency::FREQUENCY_1HZ, {100, 1}},
    {Frequency::FREQUENCY_10HZ, {1000, 10}},
    {Frequency::FREQUENCY_100HZ, {10000, 100}},
    {Frequency::FREQUENCY_1KHZ, {100000, 1000}},
    {Frequency::FREQUENCY_10KHZ, {1000000, 10000}},
    // At 100 kHz the board cannot sample faster, so a period has 20 samples, not 100.
    {Frequency::FREQUENCY_100KHZ, {2000000, 100000}},
};

const std::map<Voltage, double> VOLTAGE_TO_MAX_VOLTAGE = {
    {Voltage::VOLTAGE_1_2V, 1.2},
    {Voltage::VOLTAGE_3_3V, 3.3},
    {Voltage::VOLTAGE_5V, 5.0},
    {Voltage::VOLTAGE_12V, 12.0},
};

// The names match the full-scale current at 12 V: 12 / 4750 is about 2.5 mA. At a lower amplitude
// the same resistor gives less, 3.3 / 4750 being about 0.7 mA.
const std::map<Current, double> CURRENT_TO_RESISTANCE = {
    {Current::CURRENT_250UA, 47500.0},
    {Current::CURRENT_2_5MA, 4750.0},
    {Current::CURRENT_25MA, 475.0},
};

// The keys must be the same numbers as in the forward tables, because the lookup allows no
// tolerance.
const std::map<double, Frequency> FREQUENCY_VALUES = {
    {1.0, Frequency::FREQUENCY_1HZ},       {10.0, Frequency::FREQUENCY_10HZ},
    {100.0, Frequency::FREQUENCY_100HZ},   {1000.0, Frequency::FREQUENCY_1KHZ},
    {10000.0, Frequency::FREQUENCY_10KHZ}, {100000.0, Frequency::FREQUENCY_100KHZ},
};

const std::map<double, Voltage> VOLTAGE_VALUES = {
    {1.2, Voltage::VOLTAGE_1_2V},
    {3.3, Voltage::VOLTAGE_3_3V},
    {5.0, Voltage::VOLTAGE_5V},
    {12.0, Voltage::VOLTAGE_12V},
};

const std::map<double, Current> CURRENT_VALUES = {
    {47500.0, Current::CURRENT_250UA},
    {4750.0, Current::CURRENT_2_5MA},
    {475.0, Current::CURRENT_25MA},
};

// Each border is a fifth of the current in the mode's name: 0.5 of 2.5 mA.
const std::map<Current, double> CURRENT_TO_MIN_BORDER = {
    {Current::CURRENT_250UA, 0.05},
    {Current::CURRENT_2_5MA, 0.5},
    {Current::CURRENT_25MA, 5.0},
};

// Roughly a third of the amplitude: 4.0 of 12 V, 1.5 of 5 V.
const std::map<Voltage, double> VOLTAGE_TO_MIN_BORDER = {
    {Voltage::VOLTAGE_1_2V, 0.4},
    {Voltage::VOLTAGE_3_3V, 1.0},
    {Voltage::VOLTAGE_5V, 1.5},
    {Voltage::VOLTAGE_12V, 4.0},
};

namespace {

template <class T>
std::optional<T> find_exact(const std::map<double, T>& table, double value) {
    // A number that was computed rather than copied can miss: 3 * 1.1 is not exactly 3.3 in
    // floating point, so it yields nullopt.
    const auto it = table.find(value);
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

std::optional<Frequency> find_frequency(double probe_signal_frequency) {
    return find_exact(FREQUENCY_VALUES, probe_signal_frequency);
}

std::optional<Voltage> find_voltage(double max_voltage) {
    return find_exact(VOLTAGE_VALUES, max_voltage);
}

std::optional<Current> find_current(double internal_resistance) {
    return find_exact(CURRENT_VALUES, internal_resistance);
}

// The constructor takes sampling rate, resistance, amplitude and probe frequency, which is not the
// order of the parameters here. FREQUENCY_100HZ, VOLTAGE_5V and CURRENT_2_5MA give (10000, 4750,
// 5.0, 100). A mode without a row makes at() throw std::out_of_range.
txcore::MeasurementSettings measurement_settings_for(Frequency frequency, Voltage voltage,
                                                     Current current) {
    const FrequencyMeasureSettings& f = FREQUENCY_TO_MEASURER_SETTINGS.at(frequency);
    return txcore::MeasurementSettings(
        f.discretization_frequency, CURRENT_TO_RESISTANCE.at(current),
        VOLTAGE_TO_MAX_VOLTAGE.at(voltage), f.probe_signal_frequency);
}

}  // namespace txcore
