#pragma once
// The operating modes live in the core library, where the command-line tools score curves with
// them too; the application names them as its own and sends them across threads.

#include <QMetaType>

#include "txcore/product/operating_modes.h"

namespace tarnixq {

using txcore::ALL_CURRENTS;
using txcore::ALL_CURVE_STATES;
using txcore::ALL_FREQUENCIES;
using txcore::ALL_VOLTAGES;
using txcore::Current;
using txcore::CURRENT_TO_MIN_BORDER;
using txcore::CURRENT_TO_RESISTANCE;
using txcore::CURRENT_VALUES;
using txcore::CurveState;
using txcore::find_current;
using txcore::find_frequency;
using txcore::find_voltage;
using txcore::Frequency;
using txcore::FREQUENCY_TO_MEASURER_SETTINGS;
using txcore::FREQUENCY_VALUES;
using txcore::FrequencyMeasureSettings;
using txcore::measurement_settings_for;
using txcore::name;
using txcore::Voltage;
using txcore::VOLTAGE_TO_MAX_VOLTAGE;
using txcore::VOLTAGE_TO_MIN_BORDER;
using txcore::VOLTAGE_VALUES;

// A whole operating mode: the one a curve was measured in, the one a tab remembers.
struct OperatingMode {
    Current current;
    Frequency frequency;
    Voltage voltage;
    bool operator==(const OperatingMode& other) const {
        return current == other.current && frequency == other.frequency && voltage == other.voltage;
    }
    bool operator!=(const OperatingMode& other) const { return !(*this == other); }
};

}  // namespace tarnixq

Q_DECLARE_METATYPE(txcore::CurveState)
Q_DECLARE_METATYPE(txcore::Current)
Q_DECLARE_METATYPE(txcore::Frequency)
Q_DECLARE_METATYPE(txcore::Voltage)
