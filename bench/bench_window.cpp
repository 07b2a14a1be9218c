// Cost of one frame on the GUI thread: the operator window draws both curves, compares them
// and updates the score label (sounds off: they start asynchronously anyway). The window is
// shown offscreen at 1366x768.
//
// BM_SetCurves replots and repaints the whole plot widget (axes included) after each frame.
// BM_FrameThroughEventLoop hands the frame to the event loop instead, as the application
// does: the folded replot runs and every widget that asked for an update (the canvas, the
// score label) is painted into the window's backing store. The CPU column is the CPU time of
// the whole process per frame.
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

// The operator window as the application shows it, with two alternating reference curves
// and one test curve of `points` points each.
struct WindowUnderTest {
    explicit WindowUnderTest(int points)
        : manager("Tarnix Q", std::nullopt, dir.path(), false),
          // Two frames that differ, so every call really redraws.
          references{loop_curve(1000, 0.0, points), loop_curve(1000, 0.05, points)},
          test(loop_curve(800, 0.3, points)) {
        tarnixq::register_meta_types();
        settings.score_threshold = 0.15;
        settings.current = tarnixq::Current::CURRENT_2_5MA;
        settings.voltage = tarnixq::Voltage::VOLTAGE_5V;
        window = std::make_unique<tarnixq::PcMainWindow>(&manager, settings);
        window->resize(1366, 768);
        window->show();
        QCoreApplication::processEvents();
    }

    void set_next_frame() {
        window->set_curves(references[frame++ % 2], test, tarnixq::Frequency::FREQUENCY_100HZ,
                           tarnixq::Voltage::VOLTAGE_5V, tarnixq::Current::CURRENT_2_5MA);
    }

    QTemporaryDir dir;
    tarnixq::ScreenshotFileManager manager;
    tarnixq::MainWindowSettings settings;
    std::unique_ptr<tarnixq::PcMainWindow> window;
    std::vector<txcore::IVCurve> references;
    txcore::IVCurve test;
    std::size_t frame = 0;
};

void BM_SetCurves(benchmark::State& state) {
    WindowUnderTest w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.set_next_frame();
        w.window->ivc_viewer()->plot()->replot();
        w.window->ivc_viewer()->plot()->repaint();
    }
    // The folded replot requests left queued find nothing pending; run them here, untimed.
    QCoreApplication::processEvents();
    state.counters["score"] = w.window->get_score().value_or(-2.0);
}
BENCHMARK(BM_SetCurves)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_FrameThroughEventLoop(benchmark::State& state) {
    WindowUnderTest w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.set_next_frame();
        QCoreApplication::processEvents();
    }
    state.counters["score"] = w.window->get_score().value_or(-2.0);
}
BENCHMARK(BM_FrameThroughEventLoop)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
