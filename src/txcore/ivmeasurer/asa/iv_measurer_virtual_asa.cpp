/*
 * Runs the simulated measurer with the analyser's defaults, which are sent after the base class
 * has opened and only while default settings on open are enabled.
 */
#include "txcore/ivmeasurer/asa/iv_measurer_virtual_asa.h"

namespace txcore {

// The base is always told to defer, because a virtual call from its constructor could not reach
// the open_device below and the defaults would be skipped.
IVMeasurerVirtualASA::IVMeasurerVirtualASA(std::string url, std::string name, bool defer_open)
    : IVMeasurerVirtual(std::move(url), std::move(name), /*defer_open=*/true) {
    if (!defer_open) {
        IVMeasurerVirtualASA::open_device();
    }
}

MeasurementSettings IVMeasurerVirtualASA::default_settings() {
    return MeasurementSettings(12254, 1000.0, 5.0, 100);
}

void IVMeasurerVirtualASA::open_device() {
    IVMeasurerVirtual::open_device();
    if (default_settings_on_open()) {
        set_settings(default_settings());
    }
}

}  // namespace txcore
