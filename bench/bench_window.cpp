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
// the label keeps its text and only the plot canvas is painted.
// BM_FrameNewScoreText is BM_FrameThroughEventLoop with a label that keeps no pictures of its
// texts: the cost of a frame whose score text is new to the label (a probe sweeping across
// many points), drawn in full.
// The counters give per frame the label text changes, the label's drawings of its text, and
// the paints of the canvas, of its kept layer and of the label.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "ivcplot/ivc_canvas.h"
#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "tarnix_q/gui/score_label.h"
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

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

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
        score_label = window->findChild<tarnixq::ScoreLabel*>("label_score");
        text_drawings_at_start = score_label->text_drawings();
        layer_paints_at_start = canvas()->layer_paint_count();
        canvas()->installEventFilter(&canvas_paints);
        score_label->installEventFilter(&label_paints);
    }

    ivcplot::IvcCanvas* canvas() const { return window->ivc_viewer()->plot()->ivc_canvas(); }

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
        for (const auto& [name, counter] : {std::pair{"canvas_paints", &canvas_paints},
                                            std::pair{"label_paints", &label_paints}}) {
            state.counters[name] = benchmark::Counter(static_cast<double>(counter->count),
                                                      benchmark::Counter::kAvgIterations);
        }
        const qreal ratio = score_label->devicePixelRatioF();
        state.counters["label_picture_kib"] =
            score_label->width() * ratio * score_label->height() * ratio * 4 / 1024;
        state.counters["text_drawings"] =
            benchmark::Counter(score_label->text_drawings() - text_drawings_at_start,
                               benchmark::Counter::kAvgIterations);
        state.counters["layer_paints"] =
            benchmark::Counter(canvas()->layer_paint_count() - layer_paints_at_start,
                               benchmark::Counter::kAvgIterations);
    }

    QTemporaryDir dir;
    tarnixq::ScreenshotFileManager manager;
    tarnixq::MainWindowSettings settings;
    std::unique_ptr<tarnixq::PcMainWindow> window;
    std::vector<txcore::IVCurve> references;
    txcore::IVCurve test;
    std::size_t frame = 0;
    tarnixq::ScoreLabel* score_label = nullptr;
    int text_drawings_at_start = 0;
    QString last_score_text;
    std::size_t label_changes = 0;
    int layer_paints_at_start = 0;
    PaintCounter canvas_paints;
    PaintCounter label_paints;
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

void frames_through_event_loop(benchmark::State& state, bool steady_score,
                               bool keep_pictures = true) {
    WindowUnderTest w(static_cast<int>(state.range(0)), steady_score);
    w.score_label->set_keeping(keep_pictures);
    for (auto _ : state) {
        w.set_next_frame();
        QCoreApplication::processEvents();
        if (steady_score) {
            // Events posted while posted events are delivered wait for the next pass: the
            // repaint the folded replot asks for comes one pass late unless a new score text
            // had asked for one already. The application's idle event loop delivers it before
            // the next frame arrives.
            QCoreApplication::processEvents();
        }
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

void BM_FrameNewScoreText(benchmark::State& state) {
    frames_through_event_loop(state, false, /*keep_pictures=*/false);
}
BENCHMARK(BM_FrameNewScoreText)
    ->Arg(100)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
