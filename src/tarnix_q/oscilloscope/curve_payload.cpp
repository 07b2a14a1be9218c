#include "tarnix_q/oscilloscope/curve_payload.h"

namespace tarnixq {

CurvePayload::CurvePayload(std::vector<double> currents, std::vector<double> voltages)
    : currents_(std::move(currents)), voltages_(std::move(voltages)) {}

CurvePayload CurvePayload::lost_device() {
    return CurvePayload({0.0, 0.0}, {0.0, 0.0});
}

CurvePayload CurvePayload::from_curve(const txcore::IVCurve& curve) {
    return CurvePayload(curve.currents, curve.voltages);
}

bool CurvePayload::is_lost_device() const {
    return *this == lost_device();
}

std::optional<txcore::IVCurve> CurvePayload::to_iv_curve() const {
    if (!currents_ || !voltages_) {
        return std::nullopt;
    }
    return txcore::IVCurve(*currents_, *voltages_);
}

}  // namespace tarnixq
