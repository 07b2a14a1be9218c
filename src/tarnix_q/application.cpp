#include "tarnix_q/application.h"

#include <QFileInfo>
#include <QMetaObject>
#include <csignal>

#include "tarnix_q/config.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/unix_signal_watcher.h"
#include "tarnix_q/version.h"
#include "txcore/data_root.h"
#include "txcore/log.h"

namespace tarnixq {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // 1. The display name is the version, so Qt shows it with window titles.
    setApplicationDisplayName(QString::fromLatin1(VERSION));
    register_meta_types();
    // From here on an interrupt ends the program in order, once the event loop runs, even
    // when it arrives while the devices are being opened.
    unix_signal_watcher_ = std::make_unique<UnixSignalWatcher>();
    connect(unix_signal_watcher_.get(), &UnixSignalWatcher::received, this,
            &Application::on_unix_signal);

    // 2. State: the members start at their initial values.
    dir_name_ = txcore::data_path(QStringLiteral("tarnix_q/gui"));

    // 3. Command line.
    parse_args();

    // 4. Translation.
    install_translation();

    // 5. Light-worker thread; the light-worker list starts empty.
    light_worker_thread_ = std::make_unique<OwnedThread>(QStringLiteral("light-workers"));
    light_worker_thread_->start();

    // 6. Screenshot storage (init_screenshot_manager): created here and its removable-media
    //    watch handed to add_workers. Not built yet.

    // 7. Port selection when both device paths are empty: may clear to_start_app_. Not
    //    built yet; without device paths the worker has no measurers.

    // 8. Main window (init_main_window) of the type settings_.main_window_type, with its
    //    icon and the hidden cursor. Not built yet: the program shows no window.

    // 9. GPIO readers for settings_.pedal_gpio and settings_.screenshot_gpio, handed to
    //    add_workers. Not built yet.

    // 10. Measurer thread.
    measurer_thread_ = std::make_unique<OwnedThread>(QStringLiteral("measurer"));
    measurer_thread_->start();

    // 11. The worker builds its measurers and opens the devices here, on the GUI thread.
    init_oscilloscope_measurer();

    // 12. Connections.
    connect_signals();
}

Application::~Application() {
    on_close();
}

void Application::parse_args() {
    // Qt's own options are gone from arguments() already.
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> rest;
    for (int i = 1; i < arguments.size(); ++i) {
        rest.push_back(arguments[i].toStdString());
    }
    const std::string program = arguments.isEmpty()
                                    ? std::string("tarnix_q")
                                    : QFileInfo(arguments[0]).fileName().toStdString();
    settings_ = parse_command_line(rest, program);
}

void Application::install_translation() {
    if (settings_.english) {
        const bool installed = translator_.load(QString::fromLatin1(TRANSLATION_FILE), dir_name_) &&
                               installTranslator(&translator_);
        if (!installed) {
            TXLOG_ERROR("Can not install translation!");
            settings_.english = false;
        }
    }
    TXLOG_INFO("{} translation installed", settings_.english ? "English" : "Russian");
    setProperty("language", settings_.english ? QStringLiteral("en") : QStringLiteral("ru"));
}

void Application::init_oscilloscope_measurer() {
    auto worker = std::make_unique<OscilloscopeMeasurer>(
        QString::fromStdString(settings_.reference_oscilloscope_path),
        QString::fromStdString(settings_.test_oscilloscope_path), config::frequency,
        config::voltage, config::current);
    measurer_thread_->adopt(worker.get());
    oscilloscope_measurer_ = worker.release();
}

void Application::connect_signals() {
    OscilloscopeMeasurer* worker = oscilloscope_measurer_;
    // The worker lives on another thread, so these connections are queued.
    connect(this, &Application::start_operations, worker, &OscilloscopeMeasurer::start);
    connect(this, &Application::stop_operations, worker, &OscilloscopeMeasurer::stop);
    connect(this, &Application::freeze_reference_curve_changed, worker,
            &OscilloscopeMeasurer::set_freeze_reference_curve);
    connect(this, &Application::freeze_test_curve_changed, worker,
            &OscilloscopeMeasurer::set_freeze_test_curve);
    connect(this, &Application::measure_required, worker, &OscilloscopeMeasurer::async_measure);
    connect(worker, &OscilloscopeMeasurer::curves_ready, this, &Application::on_curves_ready);
    connect(worker, &OscilloscopeMeasurer::unexpected_error, this,
            &Application::on_worker_unexpected_error);

    // The main window's connections (mode, freeze and calibration requests to the worker,
    // device states to the window, window_closed to on_close) and the removable-media state
    // join here with the window. Not built yet.
}

int Application::start_app() {
    if (!to_start_app_) {
        on_close();
        return 0;
    }
    // Showing the main window (full screen, maximized or normal) comes with the window.
    emit start_operations();
    emit measure_required();
    return exec();
}

void Application::on_curves_ready(CurvePayload reference_curve, CurvePayload test_curve,
                                  Frequency frequency, Voltage voltage, Current current) {
    if (closed_) {
        return;
    }
    // The worker measures the next frame while this one is handed over.
    emit measure_required();
    count_frame();
    // Handing the frame to the main window (frame rate, curves, mode) comes with the window.
    static_cast<void>(reference_curve);
    static_cast<void>(test_curve);
    static_cast<void>(frequency);
    static_cast<void>(voltage);
    static_cast<void>(current);
}

void Application::count_frame() {
    if (!frame_rate_clock_.isValid()) {
        frame_rate_clock_.start();
    }
    ++frames_since_report_;
    const qint64 elapsed_ms = frame_rate_clock_.elapsed();
    if (elapsed_ms >= 1000) {
        if (settings_.debug) {
            TXLOG_INFO("Frame rate: {:.1f} fps", frames_since_report_ * 1000.0 / elapsed_ms);
        }
        frames_since_report_ = 0;
        frame_rate_clock_.restart();
    }
}

void Application::on_close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    emit stop_operations();
    light_workers_.clear();
    for (OwnedThread* t : {light_worker_thread_.get(), measurer_thread_.get()}) {
        if (t == nullptr) {
            continue;
        }
        if (!t->stop()) {
            TXLOG_WARNING("Thread {} did not end within {} ms; leaving it",
                          t->thread()->objectName().toStdString(), OwnedThread::STOP_TIMEOUT_MS);
        }
    }
}

bool Application::threads_left_running() const {
    return (light_worker_thread_ && light_worker_thread_->abandoned()) ||
           (measurer_thread_ && measurer_thread_->abandoned());
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_unexpected_error(describe_current_exception());
        return false;
    }
}

void Application::handle_unexpected_error(const ErrorDescription& error) {
    if (QThread::currentThread() == thread()) {
        report_unexpected_error(error);
        return;
    }
    // Error windows are widgets: they belong to the GUI thread.
    QMetaObject::invokeMethod(
        this, [error] { report_unexpected_error(error); }, Qt::QueuedConnection);
}

void Application::on_worker_unexpected_error(const QString& kind, const QString& message) {
    handle_unexpected_error(describe_error(kind, message));
}

void Application::on_unix_signal(int signal_number) {
    if (closed_) {
        return;
    }
    TXLOG_INFO("{} received, closing", signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    // The same shutdown as closing the main window.
    on_close();
    quit();
}

}  // namespace tarnixq
