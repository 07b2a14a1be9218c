#include "tarnix_q/application.h"

#include <QThread>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMetaObject>
#include <QPixmap>
#include <chrono>
#include <csignal>

#include "tarnix_q/config.h"
#include "tarnix_q/gui/main_window.h"
#include "tarnix_q/gui/main_window_by_type.h"
#include "tarnix_q/list_ports.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"
#include "tarnix_q/screenshot/external_media_watchdog.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "tarnix_q/test_seams.h"
#include "tarnix_q/unix_signal_watcher.h"
#include "tarnix_q/version.h"
#include "txbase/data_root.h"
#include "txbase/log.h"
#include "txcore/measurementmanager/device_libraries.h"
#include "txresults/run_writer.h"

#ifdef TX_TEST_SEAMS
#include "tarnix_q/gui/window_script.h"
#endif

namespace tarnixq {

namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

template <class Enum>
std::optional<std::set<Enum>> as_set(const std::optional<std::vector<Enum>>& values) {
    if (!values) {
        return std::nullopt;
    }
    return std::set<Enum>(values->begin(), values->end());
}

}  // namespace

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

    // The board libraries, before anything could open a board (the port selection included);
    // one that cannot be loaded stops the start. main() detaches their logging at the end.
    txcore::load_device_libraries();

    // 5. Light-worker thread; the light-worker list starts empty.
    light_worker_thread_ = std::make_unique<OwnedThread>(QStringLiteral("light-workers"));
    light_worker_thread_->start();

    // 6. Screenshot storage.
    init_screenshot_manager();

    // 7. Port selection when both device paths are empty: may clear to_start_app_.
    init_com_ports();

    // 8. Main window.
    init_main_window();

    // 9. GPIO readers.
    init_pedal_gpio_reader();
    init_screenshot_gpio_reader();

    // The results writer, on a thread of its own.
    results_thread_ = std::make_unique<OwnedThread>(QStringLiteral("results"));
    results_thread_->start();
    results_writer_ = new txresults::RunWriter();
    results_thread_->adopt(results_writer_.data());

    // 10. Measurer thread.
    measurer_thread_ = std::make_unique<OwnedThread>(QStringLiteral("measurer"));
    measurer_thread_->start();

    // 11. The worker builds its measurers and opens the devices here, on the GUI thread.
    init_oscilloscope_measurer();

    // 12. Connections.
    previous_frame_time_ = monotonic_seconds();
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

void Application::init_com_ports() {
    if (!settings_.reference_oscilloscope_path.empty() ||
        !settings_.test_oscilloscope_path.empty()) {
        return;
    }
    to_start_app_ = false;
    const QStringList ports = list_ports();
    if (ports.size() != 2) {
        return;  // the operator closed the dialog: start_app ends without a window
    }
    to_start_app_ = true;
    // The first choice is channel B (test); the worker's USB ordering may still swap two
    // boards whose locations are known.
    settings_.test_oscilloscope_path = ports[0].toStdString();
    settings_.reference_oscilloscope_path = ports[1].toStdString();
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

    connect_main_window();
}

void Application::init_screenshot_manager() {
    const bool media_only = settings_.screenshot_external_media_only;
    std::optional<QString> fallback;
    if (!media_only) {
        fallback = QString::fromUtf8(config::screenshot_fallback_path.data(),
                                     static_cast<int>(config::screenshot_fallback_path.size()));
        if (fallback->isEmpty()) {
            // The storage takes a missing fallback folder for a missing medium; this one is
            // ours to make.
            fallback = txcore::user_data_dir();
            if (!QDir().mkpath(*fallback)) {
                TXLOG_ERROR("Can not create the folder {}", fallback->toStdString());
            }
        }
    }
    std::optional<QString> media_path;
    if (settings_.screenshot_external_media_path) {
        media_path = QString::fromStdString(*settings_.screenshot_external_media_path);
    }
    screenshot_file_manager_ = std::make_unique<ScreenshotFileManager>(
        QString::fromUtf8(config::screenshot_directory_name.data(),
                          static_cast<int>(config::screenshot_directory_name.size())),
        media_path, fallback, settings_.screenshots_show_save_as_dialog,
        config::screenshot_check_external_media_frequency);
    // Queued: the storage also announces a medium from inside its own check, which runs in
    // the middle of a window operation on a plan; the window hears of it after that operation.
    connect(screenshot_file_manager_.get(), &ScreenshotFileManager::external_media_state_changed,
            this, &Application::on_external_media_state_changed, Qt::QueuedConnection);
    const auto watchdogs = screenshot_file_manager_->lightweight_workers();
    add_workers(std::vector<ExternalMediaWatchdog*>(watchdogs.begin(), watchdogs.end()));
}

void Application::init_main_window() {
    MainWindowSettings window;
    window.screenshots_allowed =
        !settings_.screenshot_external_media_only ||
        screenshot_file_manager_->external_media_state() == ExternalMediaState::CONNECTED;
    window.enable_sound_support = config::enable_sound_support && settings_.enable_sound_support;
    window.enable_sound = config::enable_sound;
    window.score_threshold = static_cast<double>(config::score_threshold);
    window.current = config::current;
    window.current_enabled = as_set(config::current_enabled);
    window.frequency = config::frequency;
    window.frequency_enabled = as_set(config::frequency_enabled);
    window.voltage = config::voltage;
    window.voltage_enabled = as_set(config::voltage_enabled);
    window.debug = settings_.debug;
    window.enable_score = settings_.enable_score;
    window.screenshots_show_save_as_dialog = settings_.screenshots_show_save_as_dialog;
    window.results_url = settings_.results_url;
    window.measurer_address = settings_.reference_oscilloscope_path;
    // --window given without a value has no entry in the table either.
    main_window_ = create_main_window(settings_.main_window_type.value_or(std::string()),
                                      screenshot_file_manager_.get(), window);
    main_window_->setWindowIcon(QIcon(QDir(dir_name_).filePath("icon.png")));
    if (settings_.hide_cursor) {
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        setOverrideCursor(QCursor(blank));
    }
#ifdef TX_TEST_SEAMS
    const QString script = qEnvironmentVariable(WindowScript::ENVIRONMENT_VARIABLE);
    if (!script.isEmpty()) {
        new WindowScript(main_window_.get(), script);
    }
#endif
}

void Application::connect_main_window() {
    MainWindow* window = main_window_.get();
    OscilloscopeMeasurer* worker = oscilloscope_measurer_;
    connect(window, &MainWindow::auto_calibration, worker,
            &OscilloscopeMeasurer::calibrate_oscilloscopes);
    connect(window, &MainWindow::current_changed, worker, &OscilloscopeMeasurer::set_current);
    connect(window, &MainWindow::frequency_changed, worker, &OscilloscopeMeasurer::set_frequency);
    connect(window, &MainWindow::voltage_changed, worker, &OscilloscopeMeasurer::set_voltage);
    connect(window, &MainWindow::external_freeze_state_changed, this,
            &Application::on_external_freeze_state_changed);
    connect(window, &MainWindow::reference_curve_state_changed, this,
            &Application::on_reference_curve_state_changed);
    connect(window, &MainWindow::test_curve_state_changed, this,
            &Application::on_test_curve_state_changed);
    connect(window, &MainWindow::window_closed, this, &Application::on_close);
    // Queued both ways: the writer lives on the results thread.
    connect(window, &MainWindow::run_to_record, results_writer_.data(),
            &txresults::RunWriter::record);
    connect(results_writer_.data(), &txresults::RunWriter::recorded, window,
            &MainWindow::show_run_recorded);
    connect(results_writer_.data(), &txresults::RunWriter::failed, window,
            &MainWindow::show_run_not_recorded);
    // The firmware panel's "start anyway"; queued, the worker lives on the measurer thread.
    connect(window, &MainWindow::force_start, worker, &OscilloscopeMeasurer::force_start_ivm);
    connect(worker, &OscilloscopeMeasurer::devices_not_correct, window,
            &MainWindow::set_devices_correct);
    connect(worker, &OscilloscopeMeasurer::devices_ready, window, &MainWindow::set_devices_ready);
}

void Application::show_main_window() {
    if (settings_.full_screen) {
        main_window_->showFullScreen();
    } else if (config::maximize_window) {
        main_window_->showMaximized();
    } else {
        main_window_->show();
    }
}

double Application::get_fps() {
    const double now = monotonic_seconds();
    const double fps = now != previous_frame_time_ ? 1.0 / (now - previous_frame_time_) : 1000.0;
    previous_frame_time_ = now;
    return fps;
}

void Application::on_reference_curve_state_changed(CurveState state) {
    emit freeze_reference_curve_changed(state == CurveState::FROZEN);
}

void Application::on_test_curve_state_changed(CurveState state) {
    emit freeze_test_curve_changed(state == CurveState::FROZEN);
}

void Application::on_external_freeze_state_changed(CurveState /*state*/) {
    emit freeze_reference_curve_changed(main_window_->get_reference_curve_state() ==
                                        CurveState::FROZEN);
    emit freeze_test_curve_changed(main_window_->get_test_curve_state() == CurveState::FROZEN);
}

void Application::on_external_media_state_changed(ExternalMediaState state) {
    TXLOG_INFO("External media state is {}", external_media_state_name(state));
    main_window_->set_screenshots_allowed(state == ExternalMediaState::CONNECTED ||
                                          !settings_.screenshot_external_media_only);
    if (state == ExternalMediaState::DISCONNECTED) {
        main_window_->on_flash_disconnect();
    } else {
        main_window_->on_flash_connected();
    }
}

void Application::init_pedal_gpio_reader() {
    if (!settings_.pedal_gpio) {
        return;
    }
    pedal_gpio_reader_ = new GpioReader(*settings_.pedal_gpio, config::pedal_gpio_check_frequency);
    connect(pedal_gpio_reader_.data(), &GpioReader::state_changed, this,
            &Application::on_pedal_gpio_state_changed);
    add_workers(std::vector<GpioReader*>{pedal_gpio_reader_.data()});
}

void Application::init_screenshot_gpio_reader() {
    if (!settings_.screenshot_gpio) {
        return;
    }
    screenshot_gpio_reader_ =
        new GpioReader(*settings_.screenshot_gpio, config::screenshot_gpio_check_frequency);
    connect(screenshot_gpio_reader_.data(), &GpioReader::state_changed, this,
            &Application::on_screenshot_gpio_state_changed);
    add_workers(std::vector<GpioReader*>{screenshot_gpio_reader_.data()});
}

void Application::on_pedal_gpio_state_changed(GpioState state) {
    const bool pressed = (state == GpioState::HIGH) != settings_.pedal_gpio_inverted;
    TXLOG_INFO("Pedal GPIO state changed to {}", gpio_state_name(state));
    if (main_window_) {
        main_window_->handle_pedal_change(pressed);
    }
}

void Application::on_screenshot_gpio_state_changed(GpioState state) {
    const bool take = (state == GpioState::HIGH) != settings_.screenshot_gpio_inverted;
    TXLOG_INFO("Screenshot GPIO state changed to {} =>{} need to take a screenshot",
               gpio_state_name(state), take ? "" : " no ");
    if (take && main_window_) {
        main_window_->make_screenshot();
    }
}

qint64 milliseconds_since_program_start() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

int Application::start_app() {
    if (!to_start_app_) {
        on_close();
        return 0;
    }
    show_main_window();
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
    main_window_->set_fps(get_fps());
    // A payload that is not a valid curve throws here and reaches notify(); the next frame
    // is already on its way.
    main_window_->set_curves(reference_curve.to_iv_curve(), test_curve.to_iv_curve(), frequency,
                             voltage, current, reference_curve.mode());
    if (!first_frame_drawn_) {
        first_frame_drawn_ = true;
        if (settings_.debug) {
            TXLOG_INFO("First frame drawn {} ms after start", milliseconds_since_program_start());
        }
    }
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
    // The pass that the closing window just handed out is written before the thread ends: the
    // thread is asked to quit behind it in its queue, not at once.
    if (results_thread_) {
        QThread* thread = results_thread_->thread();
        if (results_writer_) {
            QMetaObject::invokeMethod(
                results_writer_.data(), [thread] { thread->quit(); }, Qt::QueuedConnection);
        }
        thread->wait(static_cast<unsigned long>(OwnedThread::STOP_TIMEOUT_MS));
        if (!results_thread_->stop(0)) {
            TXLOG_WARNING("The results thread did not end within {} ms; leaving it",
                          OwnedThread::STOP_TIMEOUT_MS);
        }
    }
}

bool Application::threads_left_running() const {
    return (light_worker_thread_ && light_worker_thread_->abandoned()) ||
           (measurer_thread_ && measurer_thread_->abandoned()) ||
           (results_thread_ && results_thread_->abandoned());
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
        show_unexpected_error(error);
        return;
    }
    // Error windows are widgets: they belong to the GUI thread.
    QMetaObject::invokeMethod(
        this, [this, error] { show_unexpected_error(error); }, Qt::QueuedConnection);
}

void Application::show_unexpected_error(const ErrorDescription& error) {
    // The box is modal and frames keep coming while it is open: a fault in every frame would
    // otherwise nest one box in the next without end.
    if (unexpected_errors_on_screen_.count(error.kind) > 0) {
        TXLOG_DEBUG("Unexpected error again while its window is open: {}",
                    error.report.toStdString());
        return;
    }
    unexpected_errors_on_screen_.insert(error.kind);
    try {
        report_unexpected_error(error);
    } catch (...) {
        unexpected_errors_on_screen_.erase(error.kind);
        throw;
    }
    unexpected_errors_on_screen_.erase(error.kind);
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
