#pragma once
// One channel's curve as a frame carries it from the measurer thread to the window: currents
// (amperes) and voltages (volts), copied by value. Two values mean something of their own:
// "no curve" (both absent: no measurer on the channel, or never measured) and "lost device"
// (two points at the origin, given to a live channel while its device is being reconnected).
// A measured curve also carries the mode its channel was really measured in: a frozen
// channel's curve travels on in later frames, and a frame's own mode is only what was asked
// for when it was reported.

#include <QMetaType>
#include <optional>
#include <vector>

#include "tarnix_q/product/operating_modes.h"
#include "txcore/elements/iv_curve.h"

namespace tarnixq {

class CurvePayload {
  public:
    // The no-curve payload.
    CurvePayload() = default;
    // A measured curve. The sequences are carried as they are; IVCurve checks them when the
    // payload is turned into a curve.
    // The mode is absent when it is not known (a device that refused the last one sent).
    CurvePayload(std::vector<double> currents, std::vector<double> voltages,
                 std::optional<OperatingMode> mode = std::nullopt);

    static CurvePayload no_curve() { return CurvePayload(); }
    static CurvePayload lost_device();
    static CurvePayload from_curve(const txcore::IVCurve& curve,
                                   std::optional<OperatingMode> mode = std::nullopt);

    bool is_no_curve() const { return !currents_.has_value(); }
    bool is_lost_device() const;

    // Absent for the no-curve payload.
    const std::optional<std::vector<double>>& currents() const { return currents_; }
    const std::optional<std::vector<double>>& voltages() const { return voltages_; }
    // The mode the curve was measured in; absent when unknown and for the no-curve and
    // lost-device payloads.
    const std::optional<OperatingMode>& mode() const { return mode_; }

    // Absent for the no-curve payload; otherwise IVCurve(currents, voltages), which throws
    // txcore::ValueError for sequences that are not a valid curve.
    std::optional<txcore::IVCurve> to_iv_curve() const;

    bool operator==(const CurvePayload& other) const {
        return currents_ == other.currents_ && voltages_ == other.voltages_ && mode_ == other.mode_;
    }
    bool operator!=(const CurvePayload& other) const { return !(*this == other); }

  private:
    std::optional<std::vector<double>> currents_;
    std::optional<std::vector<double>> voltages_;
    std::optional<OperatingMode> mode_;
};

}  // namespace tarnixq

Q_DECLARE_METATYPE(tarnixq::CurvePayload)
