// Cost of the curve processing every simulated (and real high-frequency) measurement goes
// through: re-sampling to 100 points with the not-a-knot spline, then the 5-point periodic
// smoothing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "txcore/elements/iv_curve.h"
#include "txcore/ivmeasurer/curve_processing.h"

namespace {

// Builds one full sine period as an ellipse, since the current leads the voltage by 0.3 rad. Needs
// samples of at least 2, because the phase step divides by samples - 1.
txcore::IVCurve raw_curve(int samples) {
    std::vector<double> currents(static_cast<std::size_t>(samples));
    std::vector<double> voltages(currents.size());
    for (int k = 0; k < samples; ++k) {
        // The last point closes the loop: with 20 samples, k = 19 gives a phase of 2 pi, the same
        // point as k = 0.
        const double phase = 2.0 * 3.141592653589793 * k / (samples - 1);
        voltages[static_cast<std::size_t>(k)] = 0.1 * std::sin(phase);
        currents[static_cast<std::size_t>(k)] = 0.001 * std::sin(phase + 0.3);
    }
    return txcore::IVCurve(std::move(currents), std::move(voltages));
}

void BM_InterpolateAndSmooth(benchmark::State& state) {
    // Built outside the timed loop and const, so the sine calls are not measured and each
    // iteration resamples the same input.
    const txcore::IVCurve raw = raw_curve(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        txcore::IVCurve curve = txcore::interpolate_curve(raw, 100);
        txcore::smooth_curve(curve, 5);
        benchmark::DoNotOptimize(curve.voltages.data());
    }
}
// 20 points are upsampled to 100, while 100 points keep their count.
BENCHMARK(BM_InterpolateAndSmooth)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Interpolate(benchmark::State& state) {
    const txcore::IVCurve raw = raw_curve(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        txcore::IVCurve curve = txcore::interpolate_curve(raw, 100);
        benchmark::DoNotOptimize(curve.voltages.data());
    }
}
BENCHMARK(BM_Interpolate)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Smooth(benchmark::State& state) {
    // Not rebuilt per iteration, so each pass smooths the previous pass's result.
    txcore::IVCurve curve = raw_curve(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        txcore::smooth_curve(curve, 5);
        benchmark::DoNotOptimize(curve.voltages.data());
    }
}
// Here the argument is the number of points smoothed, not just the input size before resampling to
// 100.
BENCHMARK(BM_Smooth)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
