#pragma once
// Re-sampling and smoothing of measured curves, shared by the measurers: a board sends few
// points at high probe frequencies, and the plot and the comparison want a fixed number of
// smooth points.

#include <cstddef>

#include "txcore/elements/iv_curve.h"

namespace txcore {

// A new curve of `final_num_points` points: the first sample is dropped (it repeats the
// phase of the last one), the rest is taken in 32-bit precision and passed through one
// not-a-knot cubic spline per sequence over the sample index, evaluated at equally spaced
// indices from the first to the last. ValueError with fewer than 4 samples left, or when
// fewer than 2 points are asked for.
IVCurve interpolate_curve(const IVCurve& curve, int final_num_points);

// Replaces every sample (voltages, then currents) by the mean of the `kernel_size` samples
// centred on it, the sequence being taken as periodic. Changes `curve` in place and returns
// it. ValueError "kernel_size should be odd" for an even size; a size below 1 is a
// ValueError too.
IVCurve& smooth_curve(IVCurve& curve, int kernel_size);

// A period as a device delivered it, before any processing. RuntimeError, a failed read like
// any other device failure (the measurer closes, its user reconnects), when a value is not a
// finite number or when fewer than `period_points` points came: a curve that cannot be stored
// or compared must not be taken for a measurement.
void check_measured_curve(const IVCurve& curve, std::size_t period_points);

}  // namespace txcore
