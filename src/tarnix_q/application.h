#pragma once
// The application object: reads the command line, installs the translation, owns the
// light-worker thread and the measurer thread with the measurement worker, keeps the frame
// loop going (every reported frame requests the next one), runs the event loop and stops the
// threads at the end. It measures and draws nothing itself; it forwards.
//
// Threads: the worker and the light workers are created here on the GUI thread and moved to
// their threads before any of their slots run; afterwards they are reached only through
// queued signals. Errors that escape an event handler on any thread end in notify(), which
// hands them to the GUI thread.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTranslator>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "tarnix_q/command_line.h"
#include "tarnix_q/gpio/gpio_reader.h"
#include "tarnix_q/oscilloscope/curve_payload.h"
#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"
#include "tarnix_q/owned_thread.h"
#include "tarnix_q/product/operating_modes.h"
#include "tarnix_q/screenshot/external_media_state.h"
#include "tarnix_q/unexpected_error.h"

namespace txresults {
class RunWriter;
}

namespace tarnixq {

class MainWindow;
class ScreenshotFileManager;
class UnixSignalWatcher;

// The clock of the whole run: started by the first call, which main() makes before anything
// else, so that the time to the first frame counts from the start of the process' own code.
qint64 milliseconds_since_program_start();

class Application : public QApplication {
    Q_OBJECT

  public:
    // The translation file, loaded from dir_name() with --en.
    static constexpr const char* TRANSLATION_FILE = "super_translate_en.qm";

    // Builds everything in the start-up order. Throws CommandLineExit for -h/--help and for
    // command-line errors, and any error of a failed start (the caller reports it).
    Application(int& argc, char** argv);
    ~Application() override;

    // Shows the window, starts the workers, requests the first frame and runs the event loop;
    // answers the process exit status.
    int start_app();

    // Catches whatever escapes an event handler, on any thread.
    bool notify(QObject* receiver, QEvent* event) override;

    // Moves each worker (a QObject with slots start() and stop(), without a parent) to the
    // light-worker thread, connects start_operations and stop_operations to it and keeps it
    // in the light-worker list. The thread owns them from then on: they are deleted on it
    // when it ends. Keep at most a QPointer to them.
    template <class Worker>
    void add_workers(const std::vector<Worker*>& workers);

    const CommandLineSettings& settings() const { return settings_; }
    // The folder of the application's window files: the translation, "icon.png".
    const QString& dir_name() const { return dir_name_; }
    // False when the operator dismissed the port selection: start_app then only shuts down.
    bool to_start_app() const { return to_start_app_; }
    OscilloscopeMeasurer* oscilloscope_measurer() const { return oscilloscope_measurer_; }
    MainWindow* main_window() const { return main_window_.get(); }
    ScreenshotFileManager* screenshot_file_manager() const {
        return screenshot_file_manager_.get();
    }
    // Frames per second since the previous call (or since construction ended): one over
    // the monotonic time between the two; 1000.0 when no time passed.
    double get_fps();
    QThread* light_worker_thread() const { return light_worker_thread_->thread(); }
    QThread* measurer_thread() const { return measurer_thread_->thread(); }
    // True when a thread did not end within its wait at shutdown: the process must then end
    // without destroying what that thread may still use.
    bool threads_left_running() const;

  public slots:
    // One frame from the worker: request the next one first, then hand this one over.
    void on_curves_ready(tarnixq::CurvePayload reference_curve, tarnixq::CurvePayload test_curve,
                         tarnixq::Frequency frequency, tarnixq::Voltage voltage,
                         tarnixq::Current current);
    // Shutdown: stop the workers, then end the light-worker thread and the measurer thread,
    // waiting up to 10 s for each. Runs once; later calls do nothing.
    void on_close();
    // The window's freeze requests become the worker's freeze flags.
    void on_reference_curve_state_changed(tarnixq::CurveState state);
    void on_test_curve_state_changed(tarnixq::CurveState state);
    void on_external_freeze_state_changed(tarnixq::CurveState state);
    // A removable medium came or went: screenshots allowed or not, plans refreshed.
    void on_external_media_state_changed(tarnixq::ExternalMediaState state);
    // The foot pedal's and the screenshot button's GPIO levels.
    void on_pedal_gpio_state_changed(tarnixq::GpioState state);
    void on_screenshot_gpio_state_changed(tarnixq::GpioState state);

  signals:
    void start_operations();
    void stop_operations();
    void measure_required();
    void freeze_reference_curve_changed(bool freeze);
    void freeze_test_curve_changed(bool freeze);

  private:
    void parse_args();
    void install_translation();
    // Without any device path: the port selection dialog chooses both channels.
    void init_com_ports();
    void init_screenshot_manager();
    void init_main_window();
    void connect_main_window();
    void show_main_window();
    void init_pedal_gpio_reader();
    void init_screenshot_gpio_reader();
    void init_oscilloscope_measurer();
    void connect_signals();
    void handle_unexpected_error(const ErrorDescription& error);
    // One window per kind of error until the operator closes it; repeats are only logged.
    void show_unexpected_error(const ErrorDescription& error);
    void on_worker_unexpected_error(const QString& kind, const QString& message);
    void on_unix_signal(int signal_number);
    void count_frame();

    CommandLineSettings settings_;
    QString dir_name_;
    bool to_start_app_ = true;
    QTranslator translator_;

    // Declared before the window, which uses it, so that it is destroyed after it.
    std::unique_ptr<ScreenshotFileManager> screenshot_file_manager_;
    std::unique_ptr<MainWindow> main_window_;
    // Monotonic seconds of the previous frame (of the end of construction at first).
    double previous_frame_time_ = 0.0;

    std::unique_ptr<OwnedThread> light_worker_thread_;
    std::vector<QPointer<QObject>> light_workers_;
    std::unique_ptr<OwnedThread> measurer_thread_;
    // The results writer's thread: a shared store that is away may hold a write for seconds,
    // which neither the window nor the pedal's polling may wait for.
    std::unique_ptr<OwnedThread> results_thread_;
    // Lives on the results thread, which deletes it when it ends.
    QPointer<txresults::RunWriter> results_writer_;
    // Lives on the measurer thread, which deletes it when it ends.
    QPointer<OscilloscopeMeasurer> oscilloscope_measurer_;
    // Live on the light-worker thread, which deletes them when it ends; absent when their
    // GPIO is not configured.
    QPointer<GpioReader> pedal_gpio_reader_;
    QPointer<GpioReader> screenshot_gpio_reader_;

    std::unique_ptr<UnixSignalWatcher> unix_signal_watcher_;
    // Kinds of unexpected errors whose window is open now.
    std::set<QString> unexpected_errors_on_screen_;
    bool closed_ = false;

    // Frame rate for the debug log: frames counted since the last report.
    QElapsedTimer frame_rate_clock_;
    int frames_since_report_ = 0;
    bool first_frame_drawn_ = false;
};

template <class Worker>
void Application::add_workers(const std::vector<Worker*>& workers) {
    static_assert(std::is_base_of_v<QObject, Worker>, "light workers are Qt objects");
    for (Worker* worker : workers) {
        light_worker_thread_->adopt(worker);
        connect(this, &Application::start_operations, worker, &Worker::start);
        connect(this, &Application::stop_operations, worker, &Worker::stop);
    }
    for (Worker* worker : workers) {
        light_workers_.emplace_back(worker);
    }
}

}  // namespace tarnixq
