#pragma once
// The settings object that the command-line tools hand to each other: tarnix-search prints
// the settings it found, tarnix-scan --settings reads them. It is the settings object of the
// board files ("sampling_rate", "internal_resistance", "max_voltage",
// "probe_signal_frequency", optionally "precharge_delay"), on its own.

#include <QString>
#include <string>

#include "txcore/elements/measurement_settings.h"

namespace txcore {

// The object in the board files' text form, with a final newline.
std::string settings_text(const MeasurementSettings& settings);

// Reads such a file: FileNotFoundError or OSError when it cannot be read, JsonSyntaxError
// when it is not JSON, ValueError when it is not a settings object. Every message names the
// file once, so a program prints it as it is.
MeasurementSettings read_settings_file(const QString& path);

}  // namespace txcore
