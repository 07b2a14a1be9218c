// Cost of one frame on the GUI thread: the operator window draws both curves, compares them
// and updates the score label (sounds off: they start asynchronously anyway). The window is
// shown offscreen at 1366x768 and the plot is repainted once per frame, as on screen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"

namespace {

txcore::IVCurve loop_curve(double ohms, double phase, int points) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        voltages.push_back(5.0 * std::sin(t));
        currents.push_back(5.0 * std::sin(t + phase) / ohms);
    }
    return txcore::IVCurve(currents, voltages);
}

void BM_SetCurves(benchmark::State& state) {
    using namespace tarnixq;
    register_meta_types();
    QTemporaryDir dir;
    ScreenshotFileManager manager("Tarnix Q", std::nullopt, dir.path(), false);
    MainWindowSettings settings;
    settings.score_threshold = 0.15;
    settings.current = Current::CURRENT_2_5MA;
    settings.voltage = Voltage::VOLTAGE_5V;
    PcMainWindow window(&manager, settings);
    window.resize(1366, 768);
    window.show();
    QCoreApplication::processEvents();
    const int points = static_cast<int>(state.range(0));
    // Two frames that differ, so every call really redraws.
    const std::vector<txcore::IVCurve> references = {loop_curve(1000, 0.0, points),
                                                     loop_curve(1000, 0.05, points)};
    const txcore::IVCurve test = loop_curve(800, 0.3, points);
    std::size_t i = 0;
    for (auto _ : state) {
        window.set_curves(references[i++ % 2], test, Frequency::FREQUENCY_100HZ,
                          Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
        window.ivc_viewer()->plot()->replot();
        window.ivc_viewer()->plot()->repaint();
    }
    state.counters["score"] = window.get_score().value_or(-2.0);
}
BENCHMARK(BM_SetCurves)->Arg(100)->Arg(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
