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
};

// The measurer at that address. An address of no known form is a ValueError naming it.
std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options = {});

}  // namespace txcore
