// The board library over a pseudo-terminal against the board emulator: what one curve read
// costs the measurer thread, and what a board measured at 100 curves a second costs the
// emulator (a stand-in for the real board's host link, so the program's side is what counts).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/emulator_process.h"
#include "ivm.h"

namespace {

struct Library {
    decltype(&ivm_open_device) open_device = nullptr;
    decltype(&ivm_close_device) close_device = nullptr;
    decltype(&ivm_get_measurement_settings) get_settings = nullptr;
    decltype(&ivm_set_measurement_settings) set_settings = nullptr;
    decltype(&ivm_get_measurement) get_measurement = nullptr;
    decltype(&ivm_start_measurement) start_measurement = nullptr;
    decltype(&ivm_check_measurement_status) check_status = nullptr;

    Library() {
        void* handle = dlopen(IVM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
        resolve(handle, open_device, "ivm_open_device");
        resolve(handle, close_device, "ivm_close_device");
        resolve(handle, get_settings, "ivm_get_measurement_settings");
        resolve(handle, set_settings, "ivm_set_measurement_settings");
        resolve(handle, get_measurement, "ivm_get_measurement");
        resolve(handle, start_measurement, "ivm_start_measurement");
        resolve(handle, check_status, "ivm_check_measurement_status");
    }

    template <typename F>
    static void resolve(void* handle, F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (function == nullptr) {
            std::fprintf(stderr, "%s missing\n", name);
            std::abort();
        }
    }
};

const Library& lib() {
    static const Library library;
    return library;
}

// The measurer's read of one 100-point curve: the settings, then four frames of 25 points.
bool read_curve(device_t device) {
    MeasurementSettingsResponse settings{};
    if (lib().get_settings(device, &settings) != IVM_OK) {
        return false;
    }
    for (uint16_t frame = 0; frame * IVM_FRAME_SIZE < settings.number_points; ++frame) {
        GetMeasurementRequest request{frame};
        GetMeasurementResponse response{};
        if (lib().get_measurement(device, &request, &response) != IVM_OK) {
            return false;
        }
        benchmark::DoNotOptimize(response);
    }
    return true;
}

void BM_CurveRead(benchmark::State& state) {
    txtest::EmulatorProcess board(IVM_EMULATOR_PATH, {});
    device_t device = lib().open_device(board.uri().c_str());
    if (device < 0) {
        state.SkipWithError("no board");
        return;
    }
    int64_t calls = 0;
    for (auto _ : state) {
        if (!read_curve(device)) {
            state.SkipWithError("read failed");
            break;
        }
        calls += 5;
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    lib().close_device(&device);
}
BENCHMARK(BM_CurveRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100 measurements a second, each: start, readiness polled every millisecond, curve read. The
// probe runs at 1 kHz (100 points at 100 kHz) so a measurement is ready in 2 ms and the pace,
// not the probe, sets the rate. One iteration is three seconds of measuring.
void BM_EmulatorCpuAt100Hz(benchmark::State& state) {
    txtest::EmulatorProcess board(IVM_EMULATOR_PATH, {});
    device_t device = lib().open_device(board.uri().c_str());
    if (device < 0) {
        state.SkipWithError("no board");
        return;
    }
    MeasurementSettingsRequest settings{};
    lib().get_settings(device, &settings);
    settings.sampling_rate = 100000.0f;
    settings.probe_signal_frequency = 1000.0f;
    settings.number_points = 100;
    lib().set_settings(device, &settings);
    using Clock = std::chrono::steady_clock;
    double emulator_cpu = 0.0;
    double wall = 0.0;
    int64_t curves = 0;
    int64_t polls = 0;
    for (auto _ : state) {
        const double cpu_before = board.cpu_seconds();
        const auto start = Clock::now();
        auto next = start;
        for (int i = 0; i < 300; ++i) {
            next += std::chrono::milliseconds(10);
            lib().start_measurement(device);
            CheckMeasurementStatusResponse ready{};
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lib().check_status(device, &ready);
                ++polls;
            } while (!(ready.ready_status & IVM_MEASUREMENT_COMPLETE));
            if (!read_curve(device)) {
                state.SkipWithError("read failed");
                break;
            }
            ++curves;
            std::this_thread::sleep_until(next);
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        emulator_cpu += board.cpu_seconds() - cpu_before;
    }
    state.counters["emulator_cpu_%"] = 100.0 * emulator_cpu / wall;
    state.counters["curves_per_s"] = static_cast<double>(curves) / wall;
    state.counters["polls_per_curve"] = static_cast<double>(polls) / static_cast<double>(curves);
    lib().close_device(&device);
}
BENCHMARK(BM_EmulatorCpuAt100Hz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
