#pragma once
// The simulated measurer with the ASA analyser's default settings, for programs written for
// the analyser that run without one.

#include <string>

#include "txcore/ivmeasurer/iv_measurer_virtual.h"

namespace txcore {

class IVMeasurerVirtualASA : public IVMeasurerVirtual {
  public:
    // Opens itself unless defer_open; opening applies the analyser's default settings.
    explicit IVMeasurerVirtualASA(std::string url = {}, std::string name = {},
                                  bool defer_open = false);

    static MeasurementSettings default_settings();

    void open_device() override;
};

}  // namespace txcore
