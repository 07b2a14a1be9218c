#pragma once
// Device addresses are the same everywhere (worker, tools, tests): "virtual" for the
// simulated measurer, "com://<serial path>" for a board, "xmlrpc://host[:port]" for the
// networked analyser. This is the one place that turns such an address into a measurer;
// each driver adds its form here.

#include <memory>
#include <string>

#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txcore {

struct MeasurerAddressOptions {
    // Make the measurer closed; its open_device opens it later.
    bool defer_open = false;
    // Boards: the device configuration used by the safe opening (a relative path is taken
    // from txcore/ivmeasurer/ under the data root, where the installed "cur.ini" lies), and
    // whether a board that fails its checks is opened all the same.
    std::string config = "cur.ini";
    bool force_open = false;
    // Whether opening and reconnecting apply the device's default settings; off for programs
    // whose settings must be the first the device receives (a voltage ceiling).
    bool default_settings_on_open = true;
};

// The measurer at that address: "virtual"; "com:<port>" ("com:///dev/ttyACM0",
// "com:\\.\COM3") for a board of the current model. An address of no known form is a
// ValueError naming it; a board raises the errors of its safe opening.
// ValueError naming the address when it is of no known form (or, for the analyser, has a bad
// port); touches no device, so a program can check its input before opening anything.
void check_measurer_address(const std::string& address);

std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options = {});

}  // namespace txcore
