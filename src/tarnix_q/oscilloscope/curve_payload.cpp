/*
 * Builds payloads and turns them back into curves; the lost-device value has no flag of its own
 * and is known by its samples alone.
 */
#include "tarnix_q/oscilloscope/curve_payload.h"

namespace tarnixq {

CurvePayload::CurvePayload(std::vector<double> currents, std::vector<double> voltages,
                           std::optional<OperatingMode> mode)
    : currents_(std::move(currents)), voltages_(std::move(voltages)), mode_(mode) {}

CurvePayload CurvePayload::lost_device() {
    return CurvePayload({0.0, 0.0}, {0.0, 0.0});
}

CurvePayload CurvePayload::from_curve(const txcore::IVCurve& curve,
                                      std::optional<OperatingMode> mode) {
    return CurvePayload(curve.currents, curve.voltages, mode);
}

bool CurvePayload::is_lost_device() const {
    // The mode is left out of the comparison, so two points at the origin count as lost whatever
    // mode they carry; absent sequences differ from present ones, so no-curve answers false.
    const CurvePayload lost = lost_device();
    return currents_ == lost.currents_ && voltages_ == lost.voltages_;
}

std::optional<txcore::IVCurve> CurvePayload::to_iv_curve() const {
    if (!currents_ || !voltages_) {
        return std::nullopt;
    }
    return txcore::IVCurve(*currents_, *voltages_);
}

}  // namespace tarnixq
