// A whole-board scan on the test rig: the board emulator behind the multiplexer emulator, our
// board library and multiplexer library in between, 12 pins on a 3-module chain. One iteration
// walks every pin (switch, measure, store as reference) and saves the board file, as tarnix-scan
// does. The time per pin is split into switching the multiplexer, measuring (device work) and
// the 50 ms readiness poll on its own; saving is per board.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator_process.h"
#include "txcore/analogmultiplexer/multiplexer_address.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/measurementmanager/measurement_plan.h"
#include "txcore/measurementmanager/measurement_system.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MODULES = 3;
constexpr int CHANNELS_PER_MODULE = 4;

// Members are destroyed in reverse order, so both emulator objects go before the temporary folder
// that holds the files they were given. Keep dir declared first.
struct Rig {
    QTemporaryDir dir;
    std::string state;
    std::unique_ptr<txtest::EmulatorProcess> mux;
    std::unique_ptr<txtest::EmulatorProcess> board;

    Rig() {
        state = dir.filePath("mux.state").toStdString();
        const std::string rig = dir.filePath("rig.txt").toStdString();
        std::ofstream file(rig);
        // Indexed by channel - 1, so the list needs at least CHANNELS_PER_MODULE entries. Every
        // module gets the same four parts: module 2, channel 3 becomes the line "2:3 diode".
        const char* components[] = {"resistor:1000", "capacitor:1e-6", "diode", "resistor:470"};
        for (int m = 1; m <= MODULES; ++m) {
            for (int c = 1; c <= CHANNELS_PER_MODULE; ++c) {
                file << m << ':' << c << ' ' << components[c - 1] << '\n';
            }
        }
        // Closing flushes the text to disk before the board emulator is started with this path.
        file.close();
        // The chain needs one entry per module, so it has to change together with MODULES. The
        // same state path goes to both emulators, which ties the board's readings to the selected
        // output.
        mux = std::make_unique<txtest::EmulatorProcess>(
            TXMUX_EMULATOR_PATH, std::vector<std::string>{"--chain", "A,A,A", "--state", state},
            "ttyMUX0");
        board = std::make_unique<txtest::EmulatorProcess>(
            IVM_EMULATOR_PATH, std::vector<std::string>{"--rig", rig, "--mux-state", state},
            "ttyIVM0");
    }
};

// Pins run module by module, so index 5 is module 2, channel 2. MultiplexerOutput takes the
// channel first, while the rig file puts the module first.
txcore::Board rig_board() {
    std::vector<txcore::Pin> pins;
    for (int m = 1; m <= MODULES; ++m) {
        for (int c = 1; c <= CHANNELS_PER_MODULE; ++c) {
            pins.emplace_back(double(c), double(m), std::nullopt,
                              std::vector<txcore::Measurement>{}, txcore::MultiplexerOutput(c, m));
        }
    }
    return txcore::Board({txcore::Element(pins)});
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Starting the emulators and applying the settings happen before the loop, so they count in none
// of the sums. The rig is declared first and therefore outlives the system that talks to it.
void BM_ScanRig(benchmark::State& state, int sampling_rate, int frequency) {
    Rig rig;
    txcore::MeasurementSystem::Measurers measurers;
    measurers.push_back(txcore::create_measurer(rig.board->uri()));
    txcore::MeasurementSystem::Multiplexers multiplexers;
    multiplexers.push_back(txcore::create_multiplexer(rig.mux->uri()));
    txcore::MeasurementSystem system(std::move(measurers), std::move(multiplexers));
    // The plan gets a bare pointer to a multiplexer the system owns, so it must not outlive the
    // system.
    txcore::MeasurementPlan plan(rig_board(), system.measurer(0),
                                 system.multiplexers().front().get());
    // Start from the current settings so that the fields not assigned below keep their values.
    txcore::MeasurementSettings settings = system.get_settings();
    settings.sampling_rate = sampling_rate;
    settings.probe_signal_frequency = frequency;
    settings.max_voltage = 5.0;
    settings.internal_resistance = 4750.0;
    system.set_settings(settings);
    const QString path = rig.dir.filePath("board.uzf");

    Clock::duration switching{};
    Clock::duration measuring{};
    Clock::duration polling{};
    Clock::duration storing{};
    Clock::duration saving{};
    long pins = 0;
    for (auto _ : state) {
        for (int index = 0; index < plan.pins_number(); ++index) {
            auto t0 = Clock::now();
            plan.go_pin(index);
            auto t1 = Clock::now();
            switching += t1 - t0;

            system.trigger_measurements();
            while (!system.measurements_are_ready()) {
                const auto sleep_start = Clock::now();
                std::this_thread::sleep_for(txcore::READINESS_POLL_PERIOD);
                // Adds the time really slept, including any overshoot. This stretch also lies
                // between t1 and t2, so it is part of measuring too.
                polling += Clock::now() - sleep_start;
            }
            benchmark::DoNotOptimize(system.measurer(0).get_last_iv_curve());
            auto t2 = Clock::now();
            measuring += t2 - t1;

            plan.save_last_measurement_as_reference(true);
            storing += Clock::now() - t2;
            ++pins;
        }
        const auto t3 = Clock::now();
        txcore::save_board_to_ufiv(path, plan);
        saving += Clock::now() - t3;
    }
    const double per_pin = 1.0 / static_cast<double>(pins);
    // Polling is left out because measuring already contains it; adding it would count the sleeps
    // twice.
    const double total_s =
        std::chrono::duration<double>(switching + measuring + storing + saving).count();
    state.counters["pins_per_s"] = static_cast<double>(pins) / total_s;
    state.counters["switch_ms_per_pin"] = ms(switching) * per_pin;
    state.counters["measure_ms_per_pin"] = ms(measuring) * per_pin;
    state.counters["of_which_poll_ms"] = ms(polling) * per_pin;
    state.counters["store_ms_per_pin"] = ms(storing) * per_pin;
    state.counters["save_ms_per_board"] = ms(saving) / static_cast<double>(state.iterations());
}

// Both cases take 100 samples per probe period: 10000 / 100 and 1000000 / 10000. Three iterations
// of 12 pins make 36 pins behind each per-pin average.
BENCHMARK_CAPTURE(BM_ScanRig, 100Hz, 10000, 100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ScanRig, 10kHz, 1000000, 10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
