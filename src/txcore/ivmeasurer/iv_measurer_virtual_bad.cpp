/*
 * Puts a random failure in front of the simulator's device operations. Each override calls
 * random_fail before it hands over to the simulator, and the shared failed flag makes one failure
 * block all of them until reconnect clears it. Opening and closing have no toss of their own.
 */
#include "txcore/ivmeasurer/iv_measurer_virtual_bad.h"

#include "txbase/errors.h"

namespace txcore {

// The base is told not to open, because during its construction virtual calls would not reach this
// class and no failure could occur. Opened from the body, set_settings is the override below.
IVMeasurerVirtualBad::IVMeasurerVirtualBad(std::string url, std::string name, bool defer_open,
                                           double fail_chance)
    : IVMeasurerVirtual(std::move(url), std::move(name), /*defer_open=*/true),
      fail_chance_(fail_chance),
      random_(std::random_device{}()) {
    if (!defer_open) {
        open_device();
    }
}

void IVMeasurerVirtualBad::random_fail() {
    if (!failed_) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // The draw lies in [0, 1), so a chance of 0 never fails and 1 fails at once. At 0.01 about
        // 37% of runs survive 100 calls, and each readiness poll counts as one.
        failed_ = unit(random_) < fail_chance_;
    }
    if (failed_) {
        throw RuntimeError();
    }
}

std::optional<int> IVMeasurerVirtualBad::calibrate() {
    random_fail();
    IVMeasurerVirtual::calibrate();
    return std::nullopt;
}

IVMeasurerIdentityInformation IVMeasurerVirtualBad::get_identity_information() {
    random_fail();
    return IVMeasurerVirtual::get_identity_information();
}

IVCurve IVMeasurerVirtualBad::get_last_iv_curve() {
    random_fail();
    return IVMeasurerVirtual::get_last_iv_curve();
}

MeasurementSettings IVMeasurerVirtualBad::get_settings() {
    random_fail();
    return IVMeasurerVirtual::get_settings();
}

bool IVMeasurerVirtualBad::measurement_is_ready() {
    random_fail();
    return IVMeasurerVirtual::measurement_is_ready();
}

void IVMeasurerVirtualBad::set_settings(const std::optional<MeasurementSettings>& settings) {
    random_fail();
    IVMeasurerVirtual::set_settings(settings);
}

void IVMeasurerVirtualBad::trigger_measurement() {
    random_fail();
    IVMeasurerVirtual::trigger_measurement();
}

bool IVMeasurerVirtualBad::reconnect() {
    // Must be cleared before reopening, or set_settings would fail at once. With default settings
    // turned off, reopening makes no toss and succeeds.
    failed_ = false;
    try {
        IVMeasurerVirtual::reconnect();
    } catch (const RuntimeError&) {
        // random_fail has marked the measurer failed again.
    }
    return !failed_;
}

}  // namespace txcore
