// Wall time of one optimal settings search on the simulated measurer, and where it goes:
// applying settings, starting measurements, asking for readiness, reading (re-sampling and
// smoothing) the curves, and the time spent asleep between readiness questions (50 ms each).
// A second run spins on readiness instead of sleeping, which shows the search's own cost
// plus the two probe periods each simulated measurement takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/measurementmanager/searcher.h"
#include "txcore/product/tarnix_product.h"

namespace {

using Stopwatch = std::chrono::steady_clock;

double seconds_since(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// The simulated measurer with a stopwatch around every device operation.
class TimedMeasurer : public txcore::IVMeasurerVirtual {
  public:
    explicit TimedMeasurer(bool spin_for_readiness) : spin_(spin_for_readiness) {
        model = "resistor";
        nominal = 1000.0;
        noise_factor = 0.0;
    }
    void set_settings(const std::optional<txcore::MeasurementSettings>& s) override {
        const auto start = Stopwatch::now();
        IVMeasurerVirtual::set_settings(s);
        settings_s += seconds_since(start);
    }
    txcore::MeasurementSettings get_settings() override {
        const auto start = Stopwatch::now();
        auto s = IVMeasurerVirtual::get_settings();
        settings_s += seconds_since(start);
        return s;
    }
    void trigger_measurement() override {
        const auto start = Stopwatch::now();
        IVMeasurerVirtual::trigger_measurement();
        trigger_s += seconds_since(start);
    }
    bool measurement_is_ready() override {
        const auto start = Stopwatch::now();
        bool ready = IVMeasurerVirtual::measurement_is_ready();
        while (spin_ && !ready) {
            ready = IVMeasurerVirtual::measurement_is_ready();
        }
        ready_s += seconds_since(start);
        ++ready_questions;
        return ready;
    }
    txcore::IVCurve get_last_iv_curve() override {
        const auto start = Stopwatch::now();
        auto curve = IVMeasurerVirtual::get_last_iv_curve();
        read_s += seconds_since(start);
        return curve;
    }
    double settings_s = 0, trigger_s = 0, ready_s = 0, read_s = 0;
    long ready_questions = 0;

  private:
    bool spin_;
};

void run_search(benchmark::State& state, bool spin) {
    const txcore::ParameterMap parameters = txcore::TarnixProduct().get_parameters();
    TimedMeasurer measurer(spin);
    txcore::Searcher searcher(measurer, parameters);
    double total_s = 0;
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        benchmark::DoNotOptimize(searcher.search_optimal_settings());
        total_s += seconds_since(start);
    }
    const double n = static_cast<double>(state.iterations());
    const double accounted =
        measurer.settings_s + measurer.trigger_s + measurer.ready_s + measurer.read_s;
    state.counters["settings_ms"] = 1e3 * measurer.settings_s / n;
    state.counters["trigger_ms"] = 1e3 * measurer.trigger_s / n;
    state.counters["ready_ms"] = 1e3 * measurer.ready_s / n;
    state.counters["read_ms"] = 1e3 * measurer.read_s / n;
    // Sleeps between readiness questions, the rules and the search's own bookkeeping.
    state.counters["rest_ms"] = 1e3 * (total_s - accounted) / n;
    state.counters["ready_questions"] = static_cast<double>(measurer.ready_questions) / n;
}

// 1 kOhm resistor: trials at 10 kHz / 4750 / 12 V and 10 kHz / 475 / 3.3 V.
void BM_SearchVirtual(benchmark::State& state) {
    run_search(state, false);
}
BENCHMARK(BM_SearchVirtual)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SearchVirtualWithoutPolling(benchmark::State& state) {
    run_search(state, true);
}
BENCHMARK(BM_SearchVirtualWithoutPolling)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The one computation of the rules that walks the whole curve.
void BM_LoopArea(benchmark::State& state) {
    std::vector<double> currents(100), voltages(100);
    for (std::size_t k = 0; k < 100; ++k) {
        voltages[k] = std::sin(0.0628 * static_cast<double>(k));
        currents[k] = 0.001 * std::cos(0.0628 * static_cast<double>(k));
    }
    const txcore::IVCurve curve(currents, voltages);
    for (auto _ : state) {
        benchmark::DoNotOptimize(txcore::Searcher::integrate(curve));
    }
}
BENCHMARK(BM_LoopArea)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
