// Frame period of the measurement worker with two simulated channels, whose measurements take
// two probe periods of wall-clock time (20 ms at 100 Hz): how close it comes to what the
// 50 ms readiness poll allows, and how fast frames come when both channels are frozen and
// nothing is measured.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "tarnix_q/meta_types.h"

#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"
#include "tarnix_q/product/operating_modes.h"

using tarnixq::Current;
using tarnixq::Frequency;
using tarnixq::OscilloscopeMeasurer;
using tarnixq::Voltage;

namespace {

void run_frames(benchmark::State& state, Frequency frequency, bool frozen) {
    OscilloscopeMeasurer worker("virtual", "virtual", frequency, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA);
    long frames = 0;
    QObject::connect(&worker, &OscilloscopeMeasurer::curves_ready, [&frames] { ++frames; });
    worker.start();
    worker.async_measure();  // the first frame also sends the mode
    if (frozen) {
        worker.set_freeze_reference_curve(true);
        worker.set_freeze_test_curve(true);
    }
    frames = 0;
    for (auto _ : state) {
        worker.async_measure();
    }
    if (frames != static_cast<long>(state.iterations())) {
        state.SkipWithError("a frame was not reported");
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_FramePeriod_100Hz(benchmark::State& state) {
    run_frames(state, Frequency::FREQUENCY_100HZ, false);
}
BENCHMARK(BM_FramePeriod_100Hz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePeriod_1kHz(benchmark::State& state) {
    run_frames(state, Frequency::FREQUENCY_1KHZ, false);
}
BENCHMARK(BM_FramePeriod_1kHz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePeriod_100kHz(benchmark::State& state) {
    run_frames(state, Frequency::FREQUENCY_100KHZ, false);
}
BENCHMARK(BM_FramePeriod_100kHz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePeriod_BothFrozen(benchmark::State& state) {
    run_frames(state, Frequency::FREQUENCY_100HZ, true);
}
BENCHMARK(BM_FramePeriod_BothFrozen)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the worker on its own thread and the next frame requested from this thread
// at every frame, as the application does: the queued round trip is the whole cost.
class FrameLoop : public QObject {
    Q_OBJECT
  public:
    explicit FrameLoop(OscilloscopeMeasurer* worker) : worker_(worker) {
        worker_->moveToThread(&thread_);
        connect(this, &FrameLoop::measure_required, worker_, &OscilloscopeMeasurer::async_measure);
        connect(worker_, &OscilloscopeMeasurer::curves_ready, this, &FrameLoop::on_curves_ready);
        thread_.start();
    }
    ~FrameLoop() override {
        QThread* home = thread();
        QMetaObject::invokeMethod(
            worker_,
            [w = worker_, home] {
                w->stop();
                w->moveToThread(home);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_.wait();
    }
    // Runs frames until `count` more have arrived.
    void run(long count) {
        target_ = frames_ + count;
        emit measure_required();
        loop_.exec();
    }

  signals:
    void measure_required();

  private:
    void on_curves_ready() {
        if (++frames_ >= target_) {
            loop_.quit();
            return;
        }
        emit measure_required();
    }

    OscilloscopeMeasurer* worker_;
    QThread thread_;
    QEventLoop loop_;
    long frames_ = 0;
    long target_ = 0;
};

void BM_FrameLoopThreaded_BothFrozen(benchmark::State& state) {
    tarnixq::register_meta_types();
    auto* worker = new OscilloscopeMeasurer("virtual", "virtual");
    worker->async_measure();
    worker->set_freeze_reference_curve(true);
    worker->set_freeze_test_curve(true);
    {
        FrameLoop loop(worker);
        for (auto _ : state) {
            loop.run(1000);
        }
    }
    delete worker;
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameLoopThreaded_BothFrozen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_worker.moc"
