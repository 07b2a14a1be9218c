// A board of the older model over a pseudo-terminal: our older-model library and the board
// emulator in its older-model mode as a real process, driven by the measurer.
//   BM_PellixCurveRead100Hz: one curve read at 100 Hz (the settings record and 4 frames of 25
//     points, 5 library calls), per read.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "txcore/ivmeasurer/pellix/iv_measurer_pellix.h"

namespace {

using namespace std::chrono_literals;

void BM_PellixCurveRead100Hz(benchmark::State& state) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyBENCH0"));
    QProcess emulator;
    emulator.setProgram(QStringLiteral(IVM_EMULATOR_PATH));
    emulator.setArguments({"--link", link, "--exit-with-parent", "--model", "pellix", "--component",
                           "resistor:1000"});
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emulator.start();
    emulator.waitForStarted(5000);
    for (int i = 0; i < 2000 && !QFileInfo::exists(link); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    if (!QFileInfo::exists(link)) {
        state.SkipWithError("the emulator published no line");
        return;
    }
    {
        txcore::pellix::IVMeasurerPellix measurer("com://" + link.toStdString(), "ref",
                                                  "pellix/pellix.ini");
        measurer.trigger_measurement();
        txcore::wait_until_ready([&] { return measurer.measurement_is_ready(); });
        for (auto _ : state) {
            benchmark::DoNotOptimize(measurer.get_last_iv_curve());
        }
    }
    emulator.terminate();
    emulator.waitForFinished(10000);
}
BENCHMARK(BM_PellixCurveRead100Hz)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
