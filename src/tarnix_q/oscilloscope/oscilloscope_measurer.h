#pragma once
// The measurement worker: the only object that talks to the IV measurers while the program
// runs. It lives on the measurer thread; each async_measure triggers every channel that is
// not frozen, waits for all of them at once and reads channel A (reference) and then channel
// B (test), so that one wait covers both boards; it reports both curves with the mode. A
// changed mode is sent to the devices before the next frame; after a device error the worker
// reconnects and asks itself for a new frame 10 ms later.
//
// Real boards ("com:" paths) are ordered by their places in the USB hub tree, so channel A
// is always the same physical board. A board with incompatible firmware is reported to the
// window, which may ask for a forced start.
//
// The frame loop is demand-driven: every curves_ready lets the application request the
// next frame. Whenever a request ends without curves_ready (device error, or an unexpected
// error of another kind) the worker schedules the next attempt itself, so exactly one frame
// request is always outstanding and the loop never stops. While there is nothing to measure
// the attempts slow down: an empty system (a board unplugged at start, or incompatible) is
// rebuilt at most every REBUILD_INTERVAL, and with no device path at all not again.
// Frames start at most every MIN_FRAME_INTERVAL: boards faster than the display are
// triggered no more often than frames are shown, so each frame carries the newest curves and
// no measurement is made that nobody sees; the window gets one frame per measurement at any
// probe frequency.
//
// Recovery goes channel by channel: only the measurer that failed is reopened, so a healthy
// board stays open while the other one is missing, incompatible or silent. A board is made
// again through the safe opening whenever it comes back (the same firmware check as at
// start: a board swapped during a run shows the firmware panel). A board whose device file
// is missing is not opened at all until the file appears; one that is there but fails is
// tried at growing intervals (RETRY_INTERVAL_MAX_MS at most) until its device file changes.
// What each board is going through is logged when it starts, once a minute while it lasts
// and when it ends (LastingCondition), not at every attempt.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "tarnix_q/oscilloscope/curve_payload.h"
#include "tarnix_q/oscilloscope/device_errors_handler.h"
#include "tarnix_q/oscilloscope/lasting_condition.h"
#include "tarnix_q/product/operating_modes.h"
#include "txcore/elements/measurement_settings.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"
#include "txcore/measurementmanager/measurement_system.h"

namespace tarnixq {

class OscilloscopeMeasurer : public QObject {
    Q_OBJECT

  public:
    // Builds the measurer of one channel from its device path (index 0: reference, 1: test;
    // `force` is the force-start flag). Answers nullptr for "no measurer on this path".
    using MeasurerFactory = std::function<std::unique_ptr<txcore::IVMeasurerBase>(
        const QString& path, int index, bool force)>;

    // Delay of the self-requested frame after a failed one.
    static constexpr int RECONNECT_RETRY_MS = 10;
    // An empty measurement system is rebuilt at most this often: a rebuild opens, queries and
    // closes every board, and an unplugged or incompatible board would otherwise be tried a
    // hundred times a second.
    static constexpr int REBUILD_INTERVAL_MS = 500;
    // A board that is there but fails (silent, incompatible, refusing) is tried again after
    // REBUILD_INTERVAL_MS, doubled at each further failure up to this; at once when its
    // device file changes (plugged anew).
    static constexpr int RETRY_INTERVAL_MAX_MS = 60000;
    // Delay of the self-requested frame after an unexpected (non-device) error: slow enough
    // that a persistent fault does not flood the log and the operator.
    static constexpr int UNEXPECTED_ERROR_RETRY_MS = 500;
    // A channel that has not become ready after this many probe periods, and never sooner
    // than READY_WAIT_MIN, counts as a lost device.
    static constexpr int READY_WAIT_PROBE_PERIODS = 10;
    static constexpr std::chrono::milliseconds READY_WAIT_MIN{5000};
    // The readiness wait sleeps through the measuring time the measurers expect, less this
    // share of it (READY_WAKE_MARGIN_MAX at most), and then asks every twentieth of the
    // measuring time, within the poll bounds: a serial round trip per question is cheap, a
    // question every few microseconds is not.
    static constexpr int READY_WAKE_MARGIN_DIVISOR = 10;
    static constexpr std::chrono::microseconds READY_WAKE_MARGIN_MAX{1000};
    static constexpr int READY_POLLS_PER_MEASURING_TIME = 20;
    static constexpr std::chrono::microseconds READY_POLL_MIN{200};
    static constexpr std::chrono::microseconds READY_POLL_MAX{5000};
    // Frames start no faster than a display shows them (60 per second): a faster measurement
    // would be measured, sent and drawn for nobody. The trigger is put off, not the report,
    // so each frame carries curves measured just before it is sent.
    static constexpr std::chrono::microseconds MIN_FRAME_INTERVAL{1000000 / 60};

    // Builds the measurers from the paths ("virtual": the simulator; "com:...": a board;
    // empty: no measurer; anything else: txcore::ValueError) and opens them. Runs on the GUI
    // thread, before the worker is moved to the measurer thread.
    OscilloscopeMeasurer(QString reference_oscilloscope_path, QString test_oscilloscope_path,
                         Frequency frequency = Frequency::FREQUENCY_100HZ,
                         Voltage voltage = Voltage::VOLTAGE_5V,
                         Current current = Current::CURRENT_2_5MA, QObject* parent = nullptr);
    // The same with the measurers built by `factory` instead of from the paths alone.
    OscilloscopeMeasurer(QString reference_oscilloscope_path, QString test_oscilloscope_path,
                         Frequency frequency, Voltage voltage, Current current,
                         MeasurerFactory factory, QObject* parent = nullptr);
    ~OscilloscopeMeasurer() override;

    // The measurer a device path stands for, without the factory: "virtual" gives the
    // simulator (index 0 set to 1000 ohms, so the two channels differ), a path with "com:"
    // a board measurer (not opened; the device configuration file of device_config_path(),
    // `force` relaxing its checks), an empty path nothing, and any other path a
    // txcore::ValueError.
    static std::unique_ptr<txcore::IVMeasurerBase> default_measurer_for_path(const QString& path,
                                                                             int index, bool force);

    // Read-only views of the state, for the application and for tests.
    const QString& reference_oscilloscope_path() const { return reference_oscilloscope_path_; }
    const QString& test_oscilloscope_path() const { return test_oscilloscope_path_; }
    Frequency frequency() const { return frequency_; }
    Voltage voltage() const { return voltage_; }
    Current current() const { return current_; }
    std::optional<Frequency> old_frequency() const { return old_frequency_; }
    std::optional<Voltage> old_voltage() const { return old_voltage_; }
    std::optional<Current> old_current() const { return old_current_; }
    // The mode every device took last, which each curve measured now is labelled with;
    // absent while a sending failed or has not happened yet.
    std::optional<OperatingMode> applied_mode() const;
    const std::optional<txcore::MeasurementSettings>& oscilloscope_settings() const {
        return oscilloscope_settings_;
    }
    bool freeze_reference_curve() const { return freeze_reference_curve_; }
    bool freeze_test_curve() const { return freeze_test_curve_; }
    const CurvePayload& reference_curve() const { return reference_curve_; }
    const CurvePayload& test_curve() const { return test_curve_; }
    const DeviceErrorsHandler& error_handler() const { return errors_handler_; }
    const txcore::MeasurementSystem& measurement_system() const { return *measurement_system_; }

    // The shortest wait for readiness before a channel counts as lost (READY_WAIT_MIN unless
    // changed; tests shorten it).
    std::chrono::milliseconds ready_wait_min() const { return ready_wait_min_; }
    void set_ready_wait_min(std::chrono::milliseconds limit) { ready_wait_min_ = limit; }

  public slots:
    void start();
    // Does no measuring; only cancels a pending self-requested frame, so the thread can end.
    void stop();
    // One frame.
    void async_measure();
    void calibrate_oscilloscopes();
    // Setters only store; a new mode reaches the devices at the start of the next frame, a
    // freeze flag takes effect at the next frame.
    void set_frequency(tarnixq::Frequency frequency);
    void set_voltage(tarnixq::Voltage voltage);
    void set_current(tarnixq::Current current);
    void set_freeze_reference_curve(bool freeze);
    void set_freeze_test_curve(bool freeze);
    // Closes the measurers, rebuilds the measurement system with the force flag set
    // (compatibility checks of real boards relaxed), then applies the mode. The new boards
    // are opened by the reconnection that follows their first failed frame.
    void force_start_ivm();

  signals:
    // One frame: both channels' payloads, each with the mode it was measured in, and the mode
    // requested at the moment of the report.
    void curves_ready(tarnixq::CurvePayload reference_curve, tarnixq::CurvePayload test_curve,
                      tarnixq::Frequency frequency, tarnixq::Voltage voltage,
                      tarnixq::Current current);
    void devices_not_correct(bool not_correct, QString device_name, QString library_version,
                             QString firmware_version, QStringList compatible_firmware_versions);
    void devices_ready(bool connected);
    // An error that is not a device error left a frame or a slot. It is logged as well; the
    // frame loop goes on (see the class comment). `kind` is the error class ("ValueError",
    // "NotImplementedError", ...), `message` its text.
    void unexpected_error(QString kind, QString message);

  private:
    using Clock = std::chrono::steady_clock;

    // What the worker knows of the device on one path (index 0: reference, 1: test) between
    // attempts.
    struct PathWatch {
        LastingCondition condition{""};
        // A board made and checked while the other path still failed: kept, closed, so that
        // it is not opened and checked again at every attempt.
        std::unique_ptr<txcore::IVMeasurerBase> kept;
        // Failed attempts since the device last measured or its device file changed.
        int failures = 0;
        Clock::time_point next_attempt{};
        // The device file as last seen (absent: missing); see device_file_state.
        std::optional<QString> device_file;
        // The device file the operator forced the start on: that board is made again with the
        // checks relaxed, a board plugged in after it is checked.
        std::optional<QString> forced_file;
    };
    // The four values of BadFirmwareVersion as the window shows them.
    struct Incompatible {
        int path_index;
        QString device_name, library_version, firmware_version;
        QStringList masks;
    };

    const QString& path(int index) const {
        return index == 0 ? reference_oscilloscope_path_ : test_oscilloscope_path_;
    }
    void init_measurement_system(bool force);
    // The measurer of one "com:" path made through the factory (the safe opening runs in the
    // board measurer's constructor); a failure is recorded on the path's watch and goes on.
    std::unique_ptr<txcore::IVMeasurerBase> create_board(int index, bool force);
    // Whether a board on path `index` may be tried now: its device file is there and its
    // retry interval has passed. Notices a changed device file (retried at once).
    bool board_due(int index, Clock::time_point now);
    // What tells one board on a device path from the next one plugged in there: the device
    // file with its links resolved and its change time; absent when there is no such file.
    // Paths that name no file ("com://a", Windows ports) are taken as always there.
    static std::optional<QString> device_file_state(const QString& path);
    void board_failed(int index, const std::string& condition, Clock::time_point now);
    // Hands the boards built so far to their paths' watches, for the next build.
    void keep_boards(txcore::MeasurementSystem::Measurers& measurers, std::vector<int>& from);
    void report_incompatible(int index, const txcore::BadFirmwareVersion& incompatible);
    void close_measurement_system();
    void open_devices();
    void update_measure_settings();
    // Answers the delay of the next attempt, or absent when there is nothing to try again.
    std::optional<int> reconnect_periodic_task();
    // Reopens the channels that were lost (every channel when none is known to be); true
    // when all of them are open again.
    bool reconnect_channels();
    bool reopen_channel(std::size_t channel, bool check_again);
    // A frame was reported: every path's condition is over.
    void devices_measured();
    void calibrate_oscilloscopes_unchecked();
    // The longest time any of `channels` expects to measure at the settings sent last;
    // zero while no settings were sent.
    std::chrono::microseconds expected_measuring_time(const std::vector<std::size_t>& channels);
    // Waits until every one of `channels`, triggered by `triggered`, is ready: sleeps until
    // just before the expected measuring time has passed, then asks at a short interval.
    void wait_until_all_ready(const std::vector<std::size_t>& channels, Clock::time_point triggered,
                              std::chrono::microseconds expected);
    // Runs device calls inside the error guard; a swallowed error is put down to the channel
    // being called (touching_), which recovery then reopens.
    template <class F>
    bool guarded(F&& body);
    // Calls `call` on the measurer of `channel`, recorded as the one being touched.
    template <class F>
    decltype(auto) on_channel(std::size_t channel, F&& call);
    void emit_devices_state(bool ready);
    void schedule_retry(int delay_ms);
    // Runs a slot body; an error the guard did not swallow is reported instead of escaping
    // into the event loop. Answers false when that happened.
    template <class F>
    bool report_unexpected(F&& body);
    void report_unexpected_error(const QString& kind, const QString& message);

    QString reference_oscilloscope_path_;
    QString test_oscilloscope_path_;
    Frequency frequency_;
    Voltage voltage_;
    Current current_;
    std::optional<Frequency> old_frequency_;
    std::optional<Voltage> old_voltage_;
    std::optional<Current> old_current_;
    std::optional<txcore::MeasurementSettings> oscilloscope_settings_;
    // The mode whose sending failed last; not sent again at every frame.
    std::optional<OperatingMode> unsent_mode_;
    bool freeze_reference_curve_ = false;
    bool freeze_test_curve_ = false;
    CurvePayload reference_curve_;
    CurvePayload test_curve_;
    DeviceErrorsHandler errors_handler_;
    MeasurerFactory factory_;
    std::unique_ptr<txcore::MeasurementSystem> measurement_system_;
    // The path index each channel of the measurement system was made from.
    std::vector<int> channel_paths_;
    std::array<PathWatch, 2> watches_;
    // Channels that failed since the last successful reconnection.
    std::set<std::size_t> lost_channels_;
    // The channel whose measurer is being called inside the guard, and what the last
    // swallowed error was.
    std::optional<std::size_t> touching_;
    std::string last_device_error_;
    // The incompatible board the window is shown, until it is made compatible or forced.
    std::optional<Incompatible> incompatible_;
    QTimer retry_timer_;
    std::chrono::milliseconds ready_wait_min_ = READY_WAIT_MIN;
    // When the last frame started its device work, for MIN_FRAME_INTERVAL.
    std::optional<Clock::time_point> last_frame_start_;
    // When the reconnection last rebuilt the measurement system, for REBUILD_INTERVAL_MS (the
    // first failed frame rebuilds at once, so the window learns the state of the boards).
    Clock::time_point last_build_;
    // Which device is which channel, as last logged.
    std::string last_channels_;
    // Kind and message of the last unexpected error reported to the operator; cleared by a
    // reported frame, so one persistent fault is shown once, not at every retry.
    std::optional<std::pair<QString, QString>> last_unexpected_error_;
};

}  // namespace tarnixq
