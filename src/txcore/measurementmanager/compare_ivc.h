#pragma once
// The score of a frame: the comparison library's degree of difference between the reference
// and the test curve, with the noise amplitudes of the frame's operating mode.

#include <map>
#include <optional>
#include <utility>

#include "txcore/elements/iv_curve.h"
#include "txcore/product/operating_modes.h"

namespace txcore {

// Noise amplitudes the comparison tolerates: volts and amperes.
struct MinVar {
    double voltage;
    double current;
};

// The noise amplitudes of every voltage range and current range.
extern const std::map<std::pair<Voltage, Current>, MinVar> MIN_VAR_TABLE;

// Loads the comparison library, sets the noise amplitudes of (voltage, current) and compares,
// reference first. Both calls are made for every comparison, so the amplitudes always belong to
// the frame's mode. Errors of loading and comparing go to the caller; so does an absent curve,
// after the amplitudes were set and before anything is compared.
double compare_ivc(const std::optional<IVCurve>& reference_curve,
                   const std::optional<IVCurve>& test_curve, Voltage voltage, Current current);
double compare_ivc(const IVCurve& reference_curve, const IVCurve& test_curve, Voltage voltage,
                   Current current);

}  // namespace txcore
