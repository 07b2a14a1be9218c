// Cost of drawing a new curve on the IV plot (800x600, offscreen platform):
//   BM_SetCurveReplot  set_curve + replot + the event-loop turn that paints it
//   BM_Frame           what the operator window does per frame: minimum borders, scale and
//                      both curves, then the event-loop turns up to the paint (one folded
//                      replot, one paint)
// Arguments: points per curve.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>

#include "ivcplot/ivc_viewer.h"

namespace {

ivcplot::Curve loop(int points, double phase) {
    ivcplot::Curve c;
    for (int k = 0; k < points; ++k) {
        const double t = 2.0 * M_PI * k / points + phase;
        c.voltages.push_back(4.5 * std::sin(t));
        c.currents.push_back(0.004 * std::sin(t) + 0.009 * std::cos(t + phase));
    }
    return c;
}

// Counts paint events of the canvas, to show that every iteration really drew.
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

struct ShownPlot {
    ShownPlot() {
        plot.resize(800, 600);
        reference = plot.add_curve();
        test = plot.add_curve();
        test->set_curve_params(QColor(0, 0, 255, 200));
        plot.set_min_borders(1.5, 5.0);
        plot.set_scale(6.0, 15.0);
        plot.show();
        QApplication::processEvents();
        plot.canvas()->installEventFilter(&counter);
    }
    // The event-loop turns until the canvas has painted the change (the folded replot may run
    // in one turn and its paint in the next).
    void run_until_painted() {
        const int before = counter.paints;
        for (int turn = 0; turn < 100 && counter.paints == before; ++turn) {
            QApplication::processEvents();
        }
    }
    void report(benchmark::State& state) const {
        state.counters["paints_per_iteration"] =
            static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
    }
    PaintCounter counter;
    ivcplot::IvcViewer plot{nullptr};
    ivcplot::PlotCurve* reference;
    ivcplot::PlotCurve* test;
};

void BM_SetCurveReplot(benchmark::State& state) {
    ShownPlot shown;
    const int points = static_cast<int>(state.range(0));
    const ivcplot::Curve curves[2] = {loop(points, 0.0), loop(points, 0.3)};
    shown.reference->set_curve(curves[1]);
    int i = 0;
    for (auto _ : state) {
        shown.test->set_curve(curves[i++ & 1]);
        shown.plot.replot();
        shown.run_until_painted();
    }
    shown.report(state);
}
BENCHMARK(BM_SetCurveReplot)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
    ShownPlot shown;
    const int points = static_cast<int>(state.range(0));
    const ivcplot::Curve curves[2] = {loop(points, 0.0), loop(points, 0.3)};
    int i = 0;
    for (auto _ : state) {
        shown.plot.set_min_borders(1.5, 5.0);
        shown.plot.set_scale(6.0, 15.0);
        shown.reference->set_curve(curves[i & 1]);
        shown.test->set_curve(curves[(i + 1) & 1]);
        ++i;
        shown.run_until_painted();
    }
    shown.report(state);
}
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
