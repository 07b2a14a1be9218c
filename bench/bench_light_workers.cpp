// CPU cost of the light-worker thread as the application runs it: the removable-media
// watchdog at 5 Hz and two GPIO readers (pedal, screenshot button) at 5 Hz, for a stretch of
// wall time (LIGHT_WORKERS_BENCH_SECONDS, default 2 s; 60 s for a one-minute figure).
//
// Two set-ups: "desktop" takes the x86_64 shortcut (no "mount" is run); "instrument" turns
// it off, so every tick runs the real "mount" once for the one entry of the media folder.
// Counters: thread_cpu_ms_per_min (CPU of the light-worker thread itself, from
// getrusage(RUSAGE_THREAD) read on that thread), child_cpu_ms_per_min (CPU of the "mount"
// processes it started, from RUSAGE_CHILDREN), thread_cpu_pct (of one core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "tarnix_q/gpio/gpio_reader.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/external_media_watchdog.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"

namespace {

double seconds_to_run() {
    const char* text = std::getenv("LIGHT_WORKERS_BENCH_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : 2.0;
}

double cpu_ms(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

rusage usage(int who) {
    rusage u{};
    getrusage(who, &u);
    return u;
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void BM_LightWorkerThread(benchmark::State& state, bool instrument) {
    const double seconds = seconds_to_run();
    for (auto _ : state) {
        QTemporaryDir tmp;
        const QString media = tmp.path() + "/media/";
        QDir().mkpath(media + "STICK");
        for (int pin : {17, 27}) {
            QDir().mkpath(QStringLiteral("%1/gpio%2").arg(tmp.path()).arg(pin));
            write_file(QStringLiteral("%1/gpio%2/value").arg(tmp.path()).arg(pin), "0\n");
        }
        tarnixq::MountProbe probe = tarnixq::MountProbe::system();
        probe.every_entry_mounted = !instrument;

        tarnixq::ScreenshotFileManager manager("Tarnix Q", media, QString("./"), false, 5.0,
                                               nullptr, probe);
        tarnixq::ExternalMediaWatchdog* watchdog = manager.lightweight_workers().front();
        auto* pedal = new tarnixq::GpioReader(17, 5.0, nullptr, tmp.path());
        auto* button = new tarnixq::GpioReader(27, 5.0, nullptr, tmp.path());

        QThread thread;
        for (QObject* worker : {static_cast<QObject*>(watchdog), static_cast<QObject*>(pedal),
                                static_cast<QObject*>(button)}) {
            worker->moveToThread(&thread);
            QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        }
        thread.start();

        double thread_start_ms = 0.0;
        double thread_end_ms = 0.0;
        QMetaObject::invokeMethod(
            pedal, [&] { thread_start_ms = cpu_ms(usage(RUSAGE_THREAD)); },
            Qt::BlockingQueuedConnection);
        const double child_start_ms = cpu_ms(usage(RUSAGE_CHILDREN));
        QElapsedTimer wall;
        wall.start();
        QMetaObject::invokeMethod(watchdog, &tarnixq::ExternalMediaWatchdog::start,
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(pedal, &tarnixq::GpioReader::start, Qt::QueuedConnection);
        QMetaObject::invokeMethod(button, &tarnixq::GpioReader::start, Qt::QueuedConnection);

        QThread::msleep(static_cast<unsigned long>(seconds * 1000.0));

        for (auto* reader : {pedal, button}) {
            QMetaObject::invokeMethod(reader, &tarnixq::GpioReader::stop,
                                      Qt::BlockingQueuedConnection);
        }
        QMetaObject::invokeMethod(watchdog, &tarnixq::ExternalMediaWatchdog::stop,
                                  Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(
            pedal, [&] { thread_end_ms = cpu_ms(usage(RUSAGE_THREAD)); },
            Qt::BlockingQueuedConnection);
        const double elapsed_s = wall.nsecsElapsed() / 1e9;
        const double child_ms = cpu_ms(usage(RUSAGE_CHILDREN)) - child_start_ms;
        thread.quit();
        thread.wait();

        const double thread_ms = thread_end_ms - thread_start_ms;
        state.SetIterationTime(elapsed_s);
        state.counters["thread_cpu_ms_per_min"] = thread_ms * 60.0 / elapsed_s;
        state.counters["child_cpu_ms_per_min"] = child_ms * 60.0 / elapsed_s;
        state.counters["thread_cpu_pct"] = thread_ms / (elapsed_s * 1e3) * 100.0;
    }
}

BENCHMARK_CAPTURE(BM_LightWorkerThread, desktop, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LightWorkerThread, instrument, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    tarnixq::register_meta_types();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
