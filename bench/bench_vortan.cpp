// A board of the current model over a pseudo-terminal: our board library and the board
// emulator as a real process, driven by the measurer the way the worker drives it.
//   BM_CurveRead100Hz: one curve read at 100 Hz (the settings record and 4 frames of 25
//     points, 5 library calls), per read; library calls per second.
//   BM_EmulatorCpuMeasuring100Hz: the emulator's CPU (user + system, percent of one core)
//     while a board is measured continuously at 100 Hz with the worker's 50 ms readiness poll.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"

namespace {

using namespace std::chrono_literals;

// The emulator on a link in a folder of its own, for one benchmark.
class Emulator {
  public:
    Emulator() {
        link_ = dir_.filePath(QStringLiteral("ttyBENCH0"));
        process_.setProgram(QStringLiteral(IVM_EMULATOR_PATH));
        process_.setArguments(
            {"--link", link_, "--exit-with-parent", "--component", "resistor:1000"});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        process_.waitForStarted(5000);
        for (int i = 0; i < 2000 && !QFileInfo::exists(link_); ++i) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ~Emulator() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    std::string uri() const { return "com://" + link_.toStdString(); }
    bool ready() const { return QFileInfo::exists(link_); }

    // CPU seconds (user + system) the emulator has used so far.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(process_.processId()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) {
                utime = std::stoull(field);
            } else if (i == 15) {
                stime = std::stoull(field);
            }
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

  private:
    QTemporaryDir dir_;
    QString link_;
    QProcess process_;
};

void BM_CurveRead100Hz(benchmark::State& state) {
    Emulator emulator;
    if (!emulator.ready()) {
        state.SkipWithError("the emulator published no line");
        return;
    }
    txcore::vortan::IVMeasurerVortan measurer(emulator.uri(), "ref", "cur.ini");
    measurer.trigger_measurement();
    txcore::wait_until_ready([&] { return measurer.measurement_is_ready(); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(measurer.get_last_iv_curve());
    }
    state.counters["library_calls_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 5, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurveRead100Hz)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_EmulatorCpuMeasuring100Hz(benchmark::State& state) {
    Emulator emulator;
    if (!emulator.ready()) {
        state.SkipWithError("the emulator published no line");
        return;
    }
    txcore::vortan::IVMeasurerVortan measurer(emulator.uri(), "ref", "cur.ini");
    const double cpu_before = emulator.cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One frame of the worker: trigger, poll every 50 ms, read.
        benchmark::DoNotOptimize(measurer.measure_iv_curve());
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["emulator_cpu_percent"] = 100.0 * (emulator.cpu_seconds() - cpu_before) / wall;
}
BENCHMARK(BM_EmulatorCpuMeasuring100Hz)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
