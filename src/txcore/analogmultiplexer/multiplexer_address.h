#pragma once
// The one place that turns a device address into a multiplexer, with the same forms as the
// measurers: "virtual" for the simulated one, "com://<serial path>" ("com:///dev/ttyACM0",
// "com:\\.\COM3") for a real chain.

#include <memory>
#include <string>

#include "txcore/analogmultiplexer/analog_multiplexer_base.h"

namespace txcore {

// ValueError naming an address of no known form; a real multiplexer raises the errors of
// loading its library and opening it (unless defer_open).
std::unique_ptr<AnalogMultiplexerBase> create_multiplexer(const std::string& address,
                                                          bool defer_open = false);

}  // namespace txcore
