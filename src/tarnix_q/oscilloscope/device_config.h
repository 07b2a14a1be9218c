#pragma once
// The device configuration file "cur.ini" that the board measurers check boards against.
// The worker and the port dialog take the one in the working directory, as an operator
// expects; without one, the user's own (~/.config/tarnix-q/cur.ini), else the file installed
// with our board library.

#include <QString>

namespace tarnixq {

inline constexpr const char* DEVICE_CONFIG_FILE = "cur.ini";

// The absolute path of "cur.ini" in the working directory when that file exists; else the
// bare name, which the safe opening resolves in the user's configuration folder or the folder
// of the measurer modules (txcore/ivmeasurer/ in the data root). The first call logs the file it
// chose.
QString device_config_path();

}  // namespace tarnixq
