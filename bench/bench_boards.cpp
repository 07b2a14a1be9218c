// The measurement worker on two emulated boards (ivm_emulator on pseudo-terminals, through our
// libivm.so): the frame period at 100 Hz, 1 kHz and 100 kHz, against the device work of the
// sequential frame the worker used to do (channel A triggered, waited for and read, then
// channel B); and the reliability of 100 unplug/replug cycles of one board in one run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spdlog/sinks/base_sink.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarnix_q/meta_types.h"
#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"
#include "tarnix_q/product/operating_modes.h"
#include "txbase/data_root.h"
#include "txbase/log.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

using tarnixq::Current;
using tarnixq::CurvePayload;
using tarnixq::Frequency;
using tarnixq::OscilloscopeMeasurer;
using tarnixq::Voltage;

namespace {

// One emulated board, run as a child process that is reached through the path in link_. The object
// outlives its process: stop() followed by start() brings up a new process on the same path, so
// url() stays valid and a worker that was given it can find the board again. This is how the
// replug benchmark pulls and returns a board.
class Emulator {
  public:
    Emulator(QString link, QStringList options) : link_(std::move(link)), options_(options) {}
    ~Emulator() { stop(); }
    bool start() {
        process_ = std::make_unique<QProcess>();
        process_->start(QDir(txcore::data_root()).filePath("ivm_emulator"),
                        QStringList{"--link", link_, "--exit-with-parent"} + options_);
        if (!process_->waitForStarted(5000)) {
            return false;
        }
        // A started process has not necessarily made its link yet, so the path is polled up to 500
        // times, 10 ms apart, about 5 s in all. QFileInfo::exists follows symbolic links, so a
        // link whose target is gone does not end the wait.
        for (int k = 0; k < 500 && !QFileInfo::exists(link_); ++k) {
            QThread::msleep(10);
        }
        return QFileInfo::exists(link_);
    }
    void stop() {
        // The state check matters for the kill below: processId() is 0 once the process has ended,
        // and kill(0, ...) would signal this program's whole process group.
        if (process_ && process_->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
            process_->waitForFinished(5000);
        }
        // Destroying a QProcess kills a process that is still running, so one that ignored SIGTERM
        // for 5 s ends here at the latest. A second stop(), such as the destructor's, finds no
        // process and does nothing.
        process_.reset();
    }
    QString url() const { return "com://" + link_; }

  private:
    QString link_;
    QStringList options_;
    std::unique_ptr<QProcess> process_;
};

struct TwoBoards {
    // Declared first because the emulators' links are built from it, and so destroyed last: both
    // processes are stopped before the directory holding their links is removed.
    QTemporaryDir dir;
    Emulator a{dir.filePath("ttyACM0"), {"--component", "resistor:1000"}};
    Emulator b{dir.filePath("ttyACM1"), {"--component", "diode"}};
    // If the first board fails the second is not launched; the destructors stop whatever did
    // start.
    bool start() { return a.start() && b.start(); }
};

// Runs this thread's event loop while it waits, which is what delivers the signals queued from a
// worker on another thread; counters updated by such signals do not move outside this call. The
// condition is tested before the clock, so it gets at least one test even with a timeout of 0. The
// timeout is looked at only between passes, so a slow condition or handler can overrun it.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

Frequency frequency_of(int64_t hz) {
    switch (hz) {
        case 100:
            return Frequency::FREQUENCY_100HZ;
        case 1000:
            return Frequency::FREQUENCY_1KHZ;
        // Any value other than 100 and 1000 lands here, not just the 100000 the benchmarks pass.
        default:
            return Frequency::FREQUENCY_100KHZ;
    }
}

// One frame of the worker: both boards triggered, one wait, both read.
void BM_EmulatedFramePeriod(benchmark::State& state) {
    TwoBoards boards;
    if (!boards.start()) {
        state.SkipWithError("the emulators did not start");
        return;
    }
    // Declared after the boards, so the worker is destroyed while its emulators are still running.
    OscilloscopeMeasurer worker(boards.a.url(), boards.b.url(), frequency_of(state.range(0)),
                                Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    long frames = 0;
    // With no receiver object given, the lambda runs directly in the thread that emits, here this
    // one, so the count is up to date as soon as async_measure() returns.
    QObject::connect(&worker, &OscilloscopeMeasurer::curves_ready, [&frames] { ++frames; });
    worker.start();
    // The boards are opened by the reconnection after the first frame.
    if (!wait_until(
            [&] {
                worker.async_measure();
                return frames > 0;
            },
            10000)) {
        state.SkipWithError("no frame from the emulated boards");
        return;
    }
    worker.stop();
    // Drops the warm-up frames, so that the check after the loop compares timed calls with their
    // own frames.
    frames = 0;
    for (auto _ : state) {
        worker.async_measure();
    }
    // The timed loop handles no events, so this holds only if each async_measure() call emits
    // curves_ready exactly once before it returns. A missing frame would otherwise make the period
    // look shorter than it is.
    if (frames != static_cast<long>(state.iterations())) {
        state.SkipWithError("a frame was not reported");
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmulatedFramePeriod)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same boards measured as the worker's frame used to: channel A triggered, asked every
// 50 ms and read, then channel B.
void BM_EmulatedSequentialFrame(benchmark::State& state) {
    TwoBoards boards;
    if (!boards.start()) {
        state.SkipWithError("the emulators did not start");
        return;
    }
    // The worker serves only to open and set up the boards, in the same way as in the benchmark
    // above, so that both measure boards in the same state.
    OscilloscopeMeasurer worker(boards.a.url(), boards.b.url(), frequency_of(state.range(0)),
                                Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    long frames = 0;
    QObject::connect(&worker, &OscilloscopeMeasurer::curves_ready, [&frames] { ++frames; });
    worker.start();
    if (!wait_until(
            [&] {
                worker.async_measure();
                return frames > 0;
            },
            10000)) {
        state.SkipWithError("no frame from the emulated boards");
        return;
    }
    worker.stop();
    // From here the worker's frame is bypassed: its two measurers are called directly, one after
    // the other. No curves_ready is involved, so the rate below is taken from the iterations and
    // not from frames, which holds the warm-up count.
    const auto& system = worker.measurement_system();
    for (auto _ : state) {
        benchmark::DoNotOptimize(system.measurer(0).measure_iv_curve());
        benchmark::DoNotOptimize(system.measurer(1).measure_iv_curve());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmulatedSequentialFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Counts the lines written to the program's log.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Atomic because the benchmark reads it without the sink's mutex while the worker's thread may
    // be logging.
    std::atomic<long> lines{0};

  protected:
    // Called by base_sink with its mutex held. The text is never formatted; what gets counted is
    // decided by the levels of the loggers that share this sink.
    void sink_it_(const spdlog::details::log_msg&) override { ++lines; }
    void flush_() override {}
};

// Resident memory of this process in kB, or -1 if it cannot be read. From a line such as "VmRSS:
// 20480 kB", mid(6) cuts the label, trimming leaves "20480 kB" and the first word gives 20480.
long resident_kb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

// The worker on its own thread in the application's demand-driven loop; board A is unplugged
// (its emulator stopped) and plugged back (started again on the same link) 100 times.
class FrameLoop : public QObject {
  public:
    explicit FrameLoop(OscilloscopeMeasurer* worker) : worker_(worker) {
        // Done before the thread starts and before anything is posted, so the queued calls below
        // run on the worker's thread.
        worker_->moveToThread(&thread_);
        clock_.start();
        // This object stays on the creating thread, so the lambda is queued there and runs only
        // while that thread handles events. The next measurement is requested from inside it: one
        // frame is asked for at a time, and the loop stands still whenever the creating thread
        // stops handling events.
        connect(worker_, &OscilloscopeMeasurer::curves_ready, this, [this] {
            ++frames;
            frame_ns.push_back(clock_.nsecsElapsed());
            QMetaObject::invokeMethod(worker_, &OscilloscopeMeasurer::async_measure,
                                      Qt::QueuedConnection);
        });
        connect(worker_, &OscilloscopeMeasurer::devices_ready, this,
                [this](bool ready) { not_ready += ready ? 0 : 1; });
        thread_.start();
        // Posted calls to one object run in the order of posting, so start() comes before the
        // first measurement.
        QMetaObject::invokeMethod(worker_, &OscilloscopeMeasurer::start, Qt::QueuedConnection);
        QMetaObject::invokeMethod(worker_, &OscilloscopeMeasurer::async_measure,
                                  Qt::QueuedConnection);
    }
    ~FrameLoop() override {
        QThread* home = thread();
        // An object can be moved to another thread only from the one it lives in, so the worker is
        // stopped and sent home by a call running on its own thread, which then ends its event
        // loop. After the wait below the owner may delete the worker on the creating thread.
        QMetaObject::invokeMethod(
            worker_,
            [w = worker_, home] {
                w->stop();
                w->moveToThread(home);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_.wait(20000);
    }
    // The counters and frame_ns are written only by slots on the creating thread, so that thread
    // reads them without a lock.
    long frames = 0;
    long not_ready = 0;
    // When each frame arrived, from the loop's start.
    std::vector<qint64> frame_ns;

  private:
    QElapsedTimer clock_;
    OscilloscopeMeasurer* worker_;
    QThread thread_;
};

void BM_EmulatedReplug100(benchmark::State& state) {
    tarnixq::register_meta_types();
    // Both the program's log and the board library's messages (as the program writes them:
    // warnings and errors) are counted.
    auto log = std::make_shared<CountingSink>();
    // Kept so that the program's own logger can be put back at the end.
    auto old_logger = txcore::app_logger();
    txcore::install_logger(txcore::APP_LOGGER_NAME, log, spdlog::level::info);
    const char* library_logger = txcore::vortan::VortanBinding::LOGGER;
    // Registering a name that is already taken throws in spdlog, so the old logger is dropped
    // first; dropping an unknown name does nothing.
    spdlog::drop(library_logger);
    auto library_log = std::make_shared<spdlog::logger>(library_logger, log);
    library_log->set_level(spdlog::level::warn);
    spdlog::register_logger(library_log);
    for (auto _ : state) {
        TwoBoards boards;
        if (!boards.start()) {
            state.SkipWithError("the emulators did not start");
            break;
        }
        // Owned here, outside the inner block: the loop's destructor has to bring the worker back
        // to this thread before it is deleted.
        auto* worker =
            new OscilloscopeMeasurer(boards.a.url(), boards.b.url(), Frequency::FREQUENCY_100HZ,
                                     Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
        std::vector<double> recovery_ms;
        long rss_before = 0;
        long log_lines_before = 0;
        {
            FrameLoop loop(worker);
            if (!wait_until([&] { return loop.frames >= 10; }, 20000)) {
                state.SkipWithError("no frames before the first unplug");
            }
            // The baselines are taken after ten frames, so the cost of starting up is not counted
            // against the replugging.
            rss_before = resident_kb();
            log_lines_before = log->lines;
            for (int cycle = 0; cycle < 100; ++cycle) {
                // A snapshot before the stop, so the wait below needs a new "not ready" report and
                // is not satisfied by one from an earlier cycle.
                const long not_ready = loop.not_ready;
                boards.a.stop();
                // Each break in this loop gives up the remaining cycles, so a "recoveries" counter
                // below 100 tells in which cycle it stopped.
                if (!wait_until([&] { return loop.not_ready > not_ready; }, 10000)) {
                    break;  // the loss was not noticed
                }
                QElapsedTimer clock;
                const long frames = loop.frames;
                if (!boards.a.start()) {
                    break;
                }
                // Started once the link exists, so launching the emulator is left out: this is the
                // time the worker takes to find the board and deliver a frame. It is resolved to
                // one pass of wait_until, a millisecond or more.
                clock.start();
                if (!wait_until([&] { return loop.frames > frames; }, 10000)) {
                    break;  // no recovery
                }
                recovery_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                // Lets a few frames pass so that the next unplug meets a running loop. The result
                // is ignored: on a timeout the next cycle simply begins.
                wait_until([&] { return loop.frames >= frames + 3; }, 10000);
            }
        }
        delete worker;
        const long lines = log->lines - log_lines_before;
        std::sort(recovery_ms.begin(), recovery_ms.end());
        state.counters["recoveries"] = static_cast<double>(recovery_ms.size());
        // The upper median: with 100 recoveries it is element 50, the 51st smallest. -1 stands for
        // no recovery at all.
        state.counters["median_ms"] =
            recovery_ms.empty() ? -1.0 : recovery_ms[recovery_ms.size() / 2];
        state.counters["worst_ms"] = recovery_ms.empty() ? -1.0 : recovery_ms.back();
        state.counters["log_lines"] = static_cast<double>(lines);
        state.counters["rss_before_kb"] = static_cast<double>(rss_before);
        // Read after the worker is deleted, whereas the first reading was taken with it running.
        state.counters["rss_after_kb"] = static_cast<double>(resident_kb());
    }
    spdlog::drop(txcore::APP_LOGGER_NAME);
    spdlog::register_logger(old_logger);
}
BENCHMARK(BM_EmulatedReplug100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The worker on its own thread in the application's demand-driven loop on two emulated boards,
// as the program runs it: the median and the 90th percentile of the time between two frames
// over 10 s of steady state, and the frame rate.
void BM_EmulatedFrameLoop(benchmark::State& state) {
    tarnixq::register_meta_types();
    for (auto _ : state) {
        TwoBoards boards;
        if (!boards.start()) {
            state.SkipWithError("the emulators did not start");
            break;
        }
        auto* worker =
            new OscilloscopeMeasurer(boards.a.url(), boards.b.url(), frequency_of(state.range(0)),
                                     Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
        std::vector<double> periods_ms;
        double seconds = 0;
        {
            FrameLoop loop(worker);
            if (!wait_until([&] { return loop.frames >= 5; }, 20000)) {
                state.SkipWithError("no frames from the emulated boards");
            }
            // Frames before this index belong to the warm-up and are left out.
            const std::size_t first = loop.frame_ns.size();
            // The condition is never true, so this handles events for the full 10 s. A plain sleep
            // would stall the loop, since each new frame is requested from this thread.
            wait_until([] { return false; }, 10000);
            // Copied because the loop and its vector are gone after this block, while the periods
            // are worked out from a fixed set.
            const std::vector<qint64> times(loop.frame_ns.begin() + static_cast<long>(first),
                                            loop.frame_ns.end());
            // Frames at 10, 30 and 55 ms give periods of 20 and 25 ms; the span is 45 ms, and the
            // rate below is 2 / 0.045, about 44 per second. Dividing the periods, not the frames,
            // by the span avoids counting one too many.
            for (std::size_t k = 1; k < times.size(); ++k) {
                periods_ms.push_back(static_cast<double>(times[k] - times[k - 1]) / 1e6);
            }
            if (times.size() > 1) {
                seconds = static_cast<double>(times.back() - times.front()) / 1e9;
            }
        }
        delete worker;
        std::sort(periods_ms.begin(), periods_ms.end());
        // Takes the element at the share's position, rounded down: of 100 sorted periods, 0.5
        // gives index 49 and 0.9 gives index 89. The empty case must be caught first, because
        // size() - 1 would wrap round.
        const auto at = [&](double share) {
            return periods_ms.empty()
                       ? -1.0
                       : periods_ms[static_cast<std::size_t>(share * (periods_ms.size() - 1))];
        };
        state.counters["period_median_ms"] = at(0.5);
        state.counters["period_p90_ms"] = at(0.9);
        state.counters["frames_per_s"] =
            seconds > 0 ? static_cast<double>(periods_ms.size()) / seconds : 0.0;
    }
}
BENCHMARK(BM_EmulatedFrameLoop)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// How long an emulated board takes from its trigger until it first answers ready (asked every
// 50 us), against the measuring time its measurer expects: the emulator's timing is the
// board's (two probe periods after the precharge), so ready_ms stays just above expected_ms.
void BM_EmulatedMeasuringTime(benchmark::State& state) {
    TwoBoards boards;
    if (!boards.start()) {
        state.SkipWithError("the emulators did not start");
        return;
    }
    // A second argument other than 0 replaces the mode table with fixed settings at 100 Hz,
    // whatever the first argument says. With 5 the precharge is 0.05 s, so by the rule above the
    // board needs 50 ms plus two periods of 10 ms, 70 ms in all.
    const txcore::MeasurementSettings settings =
        state.range(1) == 0
            ? tarnixq::measurement_settings_for(frequency_of(state.range(0)), Voltage::VOLTAGE_5V,
                                                Current::CURRENT_2_5MA)
            : txcore::MeasurementSettings(10000, 4750, 5, 100, 0.01 * state.range(1));
    auto measurer = txcore::create_measurer(boards.a.url().toStdString(), {});
    measurer->set_settings(settings);
    std::vector<double> ready_ms;
    for (auto _ : state) {
        // Taken before the trigger, so ready_ms includes the trigger call itself and the last
        // question, and can be late by one sleep.
        const auto start = std::chrono::steady_clock::now();
        measurer->trigger_measurement();
        while (!measurer->measurement_is_ready()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ready_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // The curve is read after the time is noted: it counts in the benchmark's own time per
        // iteration but not in ready_ms.
        benchmark::DoNotOptimize(measurer->get_last_iv_curve());
    }
    std::sort(ready_ms.begin(), ready_ms.end());
    state.counters["expected_ms"] =
        std::chrono::duration<double, std::milli>(measurer->expected_measuring_time(settings))
            .count();
    state.counters["ready_median_ms"] = ready_ms.empty() ? -1.0 : ready_ms[ready_ms.size() / 2];
    // The minimum is reported beside the median because a board that answers too early would show
    // here first.
    state.counters["ready_min_ms"] = ready_ms.empty() ? -1.0 : ready_ms.front();
}
// (frequency, precharge in hundredths of a second; 0: the mode table's settings)
BENCHMARK(BM_EmulatedMeasuringTime)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100, 5})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since wait_until handles events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
