// Cost of one frame on the GUI thread: the operator window draws both curves, compares them
// and updates the score label (sounds off: they start asynchronously anyway). The window is
// shown offscreen at 1366x768.
//
// BM_SetCurves replots and repaints the whole plot widget (axes included) after each frame.
// BM_FrameThroughEventLoop hands the frame to the event loop instead, as the application
// does: the folded replot runs and every widget that asked for an update (the canvas, the
// score label) is painted into the window's backing store. The CPU column is the CPU time of
// the whole process per frame.
//
// In both the two reference frames score differently (25 % and 29 % at 100 points), so the
// score label changes with every frame: the dearest case, as while a probe moves.
// BM_FrameSteadyScore gives two frames of the same score, as while a probe rests on a point:
// the label keeps its text and only the plot is painted. The counter label_changes is the
// share of frames that changed the label's text.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"

namespace {

txcore::IVCurve loop_curve(double ohms, double phase, int points, double gain = 1.0) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        voltages.push_back(5.0 * std::sin(t));
        currents.push_back(gain * 5.0 * std::sin(t + phase) / ohms);
    }
    return txcore::IVCurve(currents, voltages);
}

// The operator window as the application shows it, with two alternating reference curves
// and one test curve of `points` points each.
struct WindowUnderTest {
    explicit WindowUnderTest(int points, bool steady_score = false)
        : manager("Tarnix Q", std::nullopt, dir.path(), false),
          // Two frames that differ, so every call really redraws.
          references{loop_curve(1000, 0.0, points), steady_score
                                                        ? loop_curve(1000, 0.0, points, 1.002)
                                                        : loop_curve(1000, 0.05, points)},
          test(loop_curve(800, 0.3, points)) {
        tarnixq::register_meta_types();
        settings.score_threshold = 0.15;
        settings.current = tarnixq::Current::CURRENT_2_5MA;
        settings.voltage = tarnixq::Voltage::VOLTAGE_5V;
        window = std::make_unique<tarnixq::PcMainWindow>(&manager, settings);
        window->resize(1366, 768);
        window->show();
        QCoreApplication::processEvents();
        score_label = window->findChild<QLabel*>("label_score");
    }

    void set_next_frame() {
        window->set_curves(references[frame++ % 2], test, tarnixq::Frequency::FREQUENCY_100HZ,
                           tarnixq::Voltage::VOLTAGE_5V, tarnixq::Current::CURRENT_2_5MA);
        if (score_label->text() != last_score_text) {
            last_score_text = score_label->text();
            ++label_changes;
        }
    }

    void report(benchmark::State& state) const {
        state.counters["score"] = window->get_score().value_or(-2.0);
        state.counters["label_changes"] = benchmark::Counter(static_cast<double>(label_changes),
                                                             benchmark::Counter::kAvgIterations);
    }

    QTemporaryDir dir;
    tarnixq::ScreenshotFileManager manager;
    tarnixq::MainWindowSettings settings;
    std::unique_ptr<tarnixq::PcMainWindow> window;
    std::vector<txcore::IVCurve> references;
    txcore::IVCurve test;
    std::size_t frame = 0;
    QLabel* score_label = nullptr;
    QString last_score_text;
    std::size_t label_changes = 0;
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
    w.report(state);
}
BENCHMARK(BM_SetCurves)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void frames_through_event_loop(benchmark::State& state, bool steady_score) {
    WindowUnderTest w(static_cast<int>(state.range(0)), steady_score);
    for (auto _ : state) {
        w.set_next_frame();
        QCoreApplication::processEvents();
    }
    w.report(state);
}

void BM_FrameThroughEventLoop(benchmark::State& state) {
    frames_through_event_loop(state, false);
}
BENCHMARK(BM_FrameThroughEventLoop)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_FrameSteadyScore(benchmark::State& state) {
    frames_through_event_loop(state, true);
}
BENCHMARK(BM_FrameSteadyScore)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
