#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <typeinfo>

#include <QDateTime>
#include <QFileInfo>

#include "tarnix_q/oscilloscope/device_config.h"
#include "tarnix_q/oscilloscope/usb_ordering.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace tarnixq {

namespace {

// "ValueError" for a txcore::ValueError: the class name the operator and the log see.
QString error_kind(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    const auto colon = name.rfind("::");
    if (colon != std::string::npos) {
        name = name.substr(colon + 2);
    }
    return QString::fromStdString(name);
}

bool is_board_path(const QString& path) {
    return path.contains(QLatin1String("com:"));
}

// The device file behind a board path with all links resolved (a udev alias and the name
// it points to are one device); the path itself when it names no existing file.
QString real_device(const QString& path) {
    QString file = path;
    if (file.startsWith(QLatin1String("com://"))) {
        file = file.mid(6);
    }
    const QString real = QFileInfo(file).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

}  // namespace

OscilloscopeMeasurer::OscilloscopeMeasurer(QString reference_oscilloscope_path,
                                           QString test_oscilloscope_path, Frequency frequency,
                                           Voltage voltage, Current current, QObject* parent)
    : OscilloscopeMeasurer(std::move(reference_oscilloscope_path),
                           std::move(test_oscilloscope_path), frequency, voltage, current,
                           &OscilloscopeMeasurer::default_measurer_for_path, parent) {}

OscilloscopeMeasurer::OscilloscopeMeasurer(QString reference_oscilloscope_path,
                                           QString test_oscilloscope_path, Frequency frequency,
                                           Voltage voltage, Current current,
                                           MeasurerFactory factory, QObject* parent)
    : QObject(parent),
      reference_oscilloscope_path_(std::move(reference_oscilloscope_path)),
      test_oscilloscope_path_(std::move(test_oscilloscope_path)),
      frequency_(frequency),
      voltage_(voltage),
      current_(current),
      factory_(std::move(factory)),
      measurement_system_(std::make_unique<txcore::MeasurementSystem>()),
      retry_timer_(this) {
    // The board library's general failure: an unplugged board, like an OSError.
    errors_handler_.add_device_error_kind<txcore::vortan::Errors::QorbDeviceUndefinedError>();
    for (int index = 0; index < 2; ++index) {
        watches_[static_cast<std::size_t>(index)].condition =
            LastingCondition("Device on " + path(index).toStdString());
    }
    retry_timer_.setSingleShot(true);
    connect(&retry_timer_, &QTimer::timeout, this, &OscilloscopeMeasurer::async_measure);
    init_measurement_system(false);
    open_devices();
}

OscilloscopeMeasurer::~OscilloscopeMeasurer() = default;

std::unique_ptr<txcore::IVMeasurerBase> OscilloscopeMeasurer::default_measurer_for_path(
    const QString& path, int index, bool force) {
    if (path.isEmpty()) {
        return nullptr;
    }
    if (path == QLatin1String("virtual")) {
        auto measurer = std::make_unique<txcore::IVMeasurerVirtual>();
        if (index == 0) {
            // The two simulated channels differ, so that the score shows something.
            measurer->nominal = 1000;
        }
        return measurer;
    }
    if (is_board_path(path)) {
        // Opened later, by the reconnection after the first failed frame.
        txcore::MeasurerAddressOptions options;
        options.defer_open = true;
        options.config = device_config_path().toStdString();
        options.force_open = force;
        return txcore::create_measurer(path.toStdString(), options);
    }
    throw txcore::ValueError("Device path \"" + path.toStdString() +
                             "\" is not supported: use \"virtual\" for the simulated measurer or "
                             "\"com://<serial port>\" for a board");
}

void OscilloscopeMeasurer::init_measurement_system(bool force) {
    const auto now = Clock::now();
    txcore::MeasurementSystem::Measurers measurers;
    std::vector<int> from;  // the path index of each measurer
    bool complete = true;
    for (int index = 0; index < 2 && complete; ++index) {
        const QString& device = path(index);
        if (!is_board_path(device)) {
            auto measurer = factory_(device, index, force);
            if (measurer) {
                measurers.push_back(std::move(measurer));
                from.push_back(index);
            }
            continue;
        }
        if (index == 1 && is_board_path(path(0)) && real_device(device) == real_device(path(0))) {
            // Two handles on one line would garble both channels.
            watches_[1].condition.found("the same device as " + path(0).toStdString() +
                                        "; channel B gets no device");
            continue;
        }
        PathWatch& watch = watches_[static_cast<std::size_t>(index)];
        std::unique_ptr<txcore::IVMeasurerBase> board = std::move(watch.kept);
        if (!board && (force || board_due(index, now))) {
            try {
                board = create_board(index, force);
            } catch (const txcore::BadFirmwareVersion& incompatible) {
                // The window shows the firmware panel; the other path is not looked at.
                keep_boards(measurers, from);
                report_incompatible(index, incompatible);
                measurement_system_ = std::make_unique<txcore::MeasurementSystem>();
                channel_paths_.clear();
                return;
            } catch (const std::exception&) {
            }
        }
        if (board) {
            measurers.push_back(std::move(board));
            from.push_back(index);
        } else {
            // The board is absent, and so is the other channel of this build; the boards
            // made so far wait for it.
            keep_boards(measurers, from);
            complete = false;
        }
    }
    if (measurers.empty()) {
        emit_devices_state(false);
    }
    if (measurers.size() == 2) {
        std::vector<std::pair<const txcore::IVMeasurerBase*, int>> origin;
        for (std::size_t k = 0; k < measurers.size(); ++k) {
            origin.emplace_back(measurers[k].get(), from[k]);
        }
        measurers = sort_devices_by_usb_numbers(std::move(measurers));
        for (std::size_t k = 0; k < measurers.size(); ++k) {
            for (const auto& [measurer, index] : origin) {
                if (measurer == measurers[k].get()) {
                    from[k] = index;
                }
            }
        }
        const std::string channels = "Channel A: " + path(from[0]).toStdString() +
                                     ", channel B: " + path(from[1]).toStdString();
        if (channels != last_channels_) {
            TXLOG_INFO("{}", channels);
            last_channels_ = channels;
        }
    }
    if (measurers.size() >= 1) {
        measurers[0]->set_name("ref");
    }
    if (measurers.size() >= 2) {
        measurers[1]->set_name("test");
    }
    channel_paths_ = from;
    lost_channels_.clear();
    measurement_system_ = std::make_unique<txcore::MeasurementSystem>(std::move(measurers));
}

void OscilloscopeMeasurer::keep_boards(txcore::MeasurementSystem::Measurers& measurers,
                                       std::vector<int>& from) {
    for (std::size_t k = 0; k < measurers.size(); ++k) {
        if (is_board_path(path(from[k]))) {
            watches_[static_cast<std::size_t>(from[k])].kept = std::move(measurers[k]);
        }
    }
    measurers.clear();
    from.clear();
}

std::unique_ptr<txcore::IVMeasurerBase> OscilloscopeMeasurer::create_board(int index, bool force) {
    PathWatch& watch = watches_[static_cast<std::size_t>(index)];
    // The board the operator started anyway is made so again until another one is plugged
    // in there.
    force = force || (watch.forced_file && watch.forced_file == watch.device_file);
    // A board that keeps failing is no news at every retry; its condition is logged.
    const std::string try_line = fmt::format("Try to create IVM for {} (force open = {})",
                                             path(index).toStdString(), force ? "True" : "False");
    if (watch.failures > 0) {
        TXLOG_DEBUG("{}", try_line);
    } else {
        TXLOG_INFO("{}", try_line);
    }
    try {
        // The library explains the first failure; it need not repeat that at every retry.
        const txcore::QuietLibraryLog quiet(watch.failures > 0);
        auto measurer = factory_(path(index), index, force);
        if (incompatible_ && incompatible_->path_index == index) {
            incompatible_.reset();
        }
        return measurer;
    } catch (const txcore::BadFirmwareVersion& incompatible) {
        std::string masks;
        for (const std::string& mask : incompatible.firmware_masks()) {
            masks += (masks.empty() ? "" : ", ") + mask;
        }
        board_failed(index,
                     "incompatible firmware " + incompatible.firmware_version() + ", library " +
                         incompatible.library_version() + " accepts " +
                         (masks.empty() ? std::string("none") : masks),
                     Clock::now());
        throw;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        board_failed(index,
                     "cannot be used: " + error_kind(typeid(e)).toStdString() +
                         (what.empty() ? "" : ": " + what),
                     Clock::now());
        throw;
    }
}

std::optional<QString> OscilloscopeMeasurer::device_file_state(const QString& path) {
    if (!path.startsWith(QLatin1String("com:///"))) {
        return path;  // no file to look at: taken as present, and the same
    }
    const QFileInfo file(path.mid(6));
    if (!file.exists()) {
        return std::nullopt;
    }
    // A board plugged in anew gets a new device node: its change time differs even when
    // it gets the old name.
    return file.canonicalFilePath() + QLatin1Char('@') +
           QString::number(file.metadataChangeTime().toMSecsSinceEpoch());
}

bool OscilloscopeMeasurer::board_due(int index, Clock::time_point now) {
    PathWatch& watch = watches_[static_cast<std::size_t>(index)];
    const std::optional<QString> file = device_file_state(path(index));
    if (file != watch.device_file) {
        watch.device_file = file;
        watch.failures = 0;
        watch.next_attempt = now;
    }
    if (!file) {
        // Opening a file that is not there only fails, and the board library logs it.
        watch.condition.found("missing: no device file yet", now);
        if (incompatible_ && incompatible_->path_index == index) {
            incompatible_.reset();  // that board is gone
        }
        return false;
    }
    return now >= watch.next_attempt;
}

void OscilloscopeMeasurer::board_failed(int index, const std::string& condition,
                                        Clock::time_point now) {
    PathWatch& watch = watches_[static_cast<std::size_t>(index)];
    watch.condition.found(condition, now);
    const int doublings = std::min(watch.failures, 16);
    ++watch.failures;
    const auto delay = std::min<long long>(static_cast<long long>(REBUILD_INTERVAL_MS) << doublings,
                                           RETRY_INTERVAL_MAX_MS);
    watch.next_attempt = now + std::chrono::milliseconds(delay);
}

void OscilloscopeMeasurer::report_incompatible(int index,
                                               const txcore::BadFirmwareVersion& incompatible) {
    QStringList masks;
    for (const std::string& mask : incompatible.firmware_masks()) {
        masks << QString::fromStdString(mask);
    }
    incompatible_ = Incompatible{index, QString::fromStdString(incompatible.controller_name()),
                                 QString::fromStdString(incompatible.library_version()),
                                 QString::fromStdString(incompatible.firmware_version()), masks};
    emit_devices_state(false);
}

void OscilloscopeMeasurer::close_measurement_system() {
    for (const auto& measurer : measurement_system_->measurers()) {
        try {
            measurer->close_device();
        } catch (const std::exception& e) {
            TXLOG_WARNING("Closing {} failed: {}", measurer->url(), e.what());
        }
    }
    measurement_system_ = std::make_unique<txcore::MeasurementSystem>();
    channel_paths_.clear();
    lost_channels_.clear();
    for (PathWatch& watch : watches_) {
        watch.kept.reset();
    }
}

template <class F>
bool OscilloscopeMeasurer::guarded(F&& body) {
    touching_.reset();
    const bool completed = errors_handler_.run([&] {
        try {
            body();
        } catch (const std::exception& e) {
            const std::string what = e.what();
            last_device_error_ =
                error_kind(typeid(e)).toStdString() + (what.empty() ? "" : ": " + what);
            throw;
        }
    });
    if (!completed && touching_) {
        const std::size_t channel = *touching_;
        lost_channels_.insert(channel);
        if (channel < channel_paths_.size()) {
            PathWatch& watch = watches_[static_cast<std::size_t>(channel_paths_[channel])];
            const std::string condition = "lost: " + last_device_error_;
            if (watch.condition.active()) {
                // Lost again before it measured: it counts as a failed attempt.
                board_failed(channel_paths_[channel], condition, Clock::now());
            } else {
                watch.condition.found(condition);
            }
        }
    }
    touching_.reset();
    return completed;
}

template <class F>
decltype(auto) OscilloscopeMeasurer::on_channel(std::size_t channel, F&& call) {
    touching_ = channel;
    return call(measurement_system_->measurer(channel));
}

void OscilloscopeMeasurer::open_devices() {
    guarded([this] {
        for (std::size_t channel = 0; channel < measurement_system_->size(); ++channel) {
            on_channel(channel, [](txcore::IVMeasurerBase& m) { m.open_device(); });
        }
    });
}

void OscilloscopeMeasurer::emit_devices_state(bool ready) {
    if (!ready && incompatible_) {
        emit devices_not_correct(true, incompatible_->device_name, incompatible_->library_version,
                                 incompatible_->firmware_version, incompatible_->masks);
    } else {
        emit devices_not_correct(false, QString(), QString(), QString(), QStringList());
    }
    emit devices_ready(ready);
}

void OscilloscopeMeasurer::update_measure_settings() {
    const OperatingMode requested{current_, frequency_, voltage_};
    if (applied_mode() == requested || unsent_mode_ == requested) {
        return;
    }
    // Recorded only once every device took the mode, since each curve is labelled with the
    // recorded one. Until then the devices are in no known mode; a mode that failed is sent
    // again after a reconnection or when another one is asked for, and curves measured
    // meanwhile carry no mode.
    old_frequency_.reset();
    old_voltage_.reset();
    old_current_.reset();
    unsent_mode_ = requested;
    oscilloscope_settings_ = measurement_settings_for(frequency_, voltage_, current_);
    const bool sent = guarded([this] {
        for (std::size_t channel = 0; channel < measurement_system_->size(); ++channel) {
            on_channel(channel, [this](txcore::IVMeasurerBase& m) {
                m.set_settings(*oscilloscope_settings_);
            });
        }
    });
    if (sent) {
        old_frequency_ = frequency_;
        old_voltage_ = voltage_;
        old_current_ = current_;
        unsent_mode_.reset();
    }
}

std::optional<OperatingMode> OscilloscopeMeasurer::applied_mode() const {
    if (!old_frequency_ || !old_voltage_ || !old_current_) {
        return std::nullopt;
    }
    return OperatingMode{*old_current_, *old_frequency_, *old_voltage_};
}

std::chrono::microseconds OscilloscopeMeasurer::expected_measuring_time(
    const std::vector<std::size_t>& channels) {
    std::chrono::microseconds expected{0};
    if (!oscilloscope_settings_) {
        return expected;
    }
    for (const std::size_t channel : channels) {
        expected =
            std::max(expected, measurement_system_->measurer(channel).expected_measuring_time(
                                   *oscilloscope_settings_));
    }
    return expected;
}

void OscilloscopeMeasurer::wait_until_all_ready(const std::vector<std::size_t>& channels,
                                                Clock::time_point triggered,
                                                std::chrono::microseconds expected) {
    // A measurer that neither becomes ready nor fails would block the thread for good; after
    // many probe periods it is treated as a lost device (exactly a RuntimeError, which the
    // guard swallows and the reconnection handles).
    const int probe_frequency =
        std::max(1, oscilloscope_settings_ ? oscilloscope_settings_->probe_signal_frequency : 1);
    const auto limit =
        std::max(ready_wait_min_,
                 std::chrono::milliseconds(READY_WAIT_PROBE_PERIODS * 1000 / probe_frequency));
    txcore::ReadinessSchedule schedule;
    schedule.first_question = triggered + expected -
                              std::min(READY_WAKE_MARGIN_MAX, expected / READY_WAKE_MARGIN_DIVISOR);
    schedule.poll_period =
        std::clamp(expected / READY_POLLS_PER_MEASURING_TIME, READY_POLL_MIN, READY_POLL_MAX);
    // A measurer is asked until it has said ready once.
    std::vector<std::size_t> pending = channels;
    const bool ready = txcore::wait_until_ready(
        [this, &pending] {
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [this](std::size_t channel) {
                                             return on_channel(channel,
                                                               [](txcore::IVMeasurerBase& m) {
                                                                   return m.measurement_is_ready();
                                                               });
                                         }),
                          pending.end());
            touching_.reset();
            return pending.empty();
        },
        limit, schedule);
    if (!ready) {
        for (const std::size_t channel : pending) {
            txcore::IVMeasurerBase& m = measurement_system_->measurer(channel);
            TXLOG_WARNING("Measurer {} ({}) was not ready within {} ms; treated as lost", m.name(),
                          m.url(), limit.count());
            // Reopened by the reconnection, like a board whose call failed.
            m.close_device();
            lost_channels_.insert(channel);
        }
        touching_ = pending.front();
        throw txcore::RuntimeError("Measurement was not ready within " +
                                   std::to_string(limit.count()) + " ms");
    }
}

void OscilloscopeMeasurer::schedule_retry(int delay_ms) {
    retry_timer_.start(delay_ms);
}

template <class F>
bool OscilloscopeMeasurer::report_unexpected(F&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        report_unexpected_error(error_kind(typeid(e)), QString::fromUtf8(e.what()));
    } catch (...) {
        report_unexpected_error(QStringLiteral("unknown"), QString());
    }
    return false;
}

void OscilloscopeMeasurer::report_unexpected_error(const QString& kind, const QString& message) {
    const std::pair<QString, QString> error(kind, message);
    if (last_unexpected_error_ == error) {
        // The same fault again at the next attempt: once in the log and on screen is enough.
        TXLOG_DEBUG("Unexpected error in the measurement worker again: {}: {}", kind.toStdString(),
                    message.toStdString());
        return;
    }
    last_unexpected_error_ = error;
    TXLOG_ERROR("Unexpected error in the measurement worker: {}: {}", kind.toStdString(),
                message.toStdString());
    emit unexpected_error(kind, message);
}

void OscilloscopeMeasurer::async_measure() {
    const bool completed = report_unexpected([this] {
        // While recovering, a frame would only fail again on the lost channel (and keep
        // triggering the healthy one): the reconnection comes first, and sends the mode.
        if (errors_handler_.all_ok()) {
            update_measure_settings();
        }
        if (errors_handler_.all_ok()) {
            guarded([this] {
                // Every live channel is triggered first, so that one wait covers both boards.
                std::vector<std::size_t> live;
                std::vector<CurvePayload*> payloads;
                if (!freeze_reference_curve_) {
                    // With an empty system this is the IndexError that starts a rebuild.
                    measurement_system_->measurer(0);
                    live.push_back(0);
                    payloads.push_back(&reference_curve_);
                }
                const bool test_measured = !freeze_test_curve_ && measurement_system_->size() == 2;
                if (test_measured) {
                    live.push_back(1);
                    payloads.push_back(&test_curve_);
                }
                const auto expected = expected_measuring_time(live);
                if (last_frame_start_) {
                    // Frames start at most at the display's rate, so a measurement faster than
                    // the display is made once per frame shown; with every channel frozen the
                    // frame just waits.
                    std::this_thread::sleep_until(*last_frame_start_ + MIN_FRAME_INTERVAL);
                }
                last_frame_start_ = Clock::now();
                for (const std::size_t channel : live) {
                    on_channel(channel, [](txcore::IVMeasurerBase& m) { m.trigger_measurement(); });
                }
                if (!live.empty()) {
                    wait_until_all_ready(live, Clock::now(), expected);
                }
                for (std::size_t k = 0; k < live.size(); ++k) {
                    *payloads[k] = CurvePayload::from_curve(
                        on_channel(live[k],
                                   [](txcore::IVMeasurerBase& m) { return m.get_last_iv_curve(); }),
                        applied_mode());
                }
                touching_.reset();
                if (!freeze_test_curve_ && !test_measured) {
                    test_curve_ = CurvePayload::no_curve();
                }
                if (!measurement_system_->empty() && errors_handler_.all_ok()) {
                    emit_devices_state(true);
                }
            });
        }
        if (errors_handler_.all_ok()) {
            last_unexpected_error_.reset();
            devices_measured();
            emit curves_ready(reference_curve_, test_curve_, frequency_, voltage_, current_);
        } else if (const auto delay = reconnect_periodic_task()) {
            schedule_retry(*delay);
        }
    });
    if (!completed) {
        // No curves_ready means no new request from the application: keep the loop alive.
        schedule_retry(UNEXPECTED_ERROR_RETRY_MS);
    }
}

void OscilloscopeMeasurer::devices_measured() {
    for (std::size_t channel = 0; channel < channel_paths_.size(); ++channel) {
        PathWatch& watch = watches_[static_cast<std::size_t>(channel_paths_[channel])];
        watch.failures = 0;
        watch.condition.ended("measuring");
    }
}

std::optional<int> OscilloscopeMeasurer::reconnect_periodic_task() {
    if (!freeze_reference_curve_) {
        reference_curve_ = CurvePayload::lost_device();
    }
    if (!freeze_test_curve_) {
        test_curve_ = CurvePayload::lost_device();
    }
    if (measurement_system_->empty()) {
        const bool no_paths =
            reference_oscilloscope_path_.isEmpty() && test_oscilloscope_path_.isEmpty();
        const auto since_build = Clock::now() - last_build_;
        const auto interval = std::chrono::milliseconds(REBUILD_INTERVAL_MS);
        if (!no_paths && since_build < interval) {
            // Too soon to look at the boards again: come back when a rebuild is due.
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(interval - since_build);
            return std::max(RECONNECT_RETRY_MS, static_cast<int>(wait.count()) + 1);
        }
        last_build_ = Clock::now();
        init_measurement_system(false);
        if (measurement_system_->empty()) {
            // With no device path there is nothing that could ever appear.
            if (no_paths) {
                return std::nullopt;
            }
            return REBUILD_INTERVAL_MS;
        }
    }
    emit_devices_state(false);
    const bool reconnected = reconnect_channels();
    // Every 10 ms while a board is unplugged: the channels' conditions tell the story.
    TXLOG_DEBUG("Reconnection status: {}", reconnected ? "True" : "False");
    if (!reconnected) {
        return RECONNECT_RETRY_MS;
    }
    errors_handler_.reset_error();
    emit_devices_state(true);
    old_frequency_.reset();
    old_voltage_.reset();
    old_current_.reset();
    unsent_mode_.reset();
    update_measure_settings();
    guarded([this] {
        for (std::size_t channel = 0; channel < measurement_system_->size(); ++channel) {
            on_channel(channel, [](txcore::IVMeasurerBase& m) { m.trigger_measurement(); });
        }
    });
    return RECONNECT_RETRY_MS;
}

bool OscilloscopeMeasurer::reconnect_channels() {
    // Nothing put down to one channel (a system just built): every measurer, as built.
    const bool all = lost_channels_.empty();
    std::set<std::size_t> channels = lost_channels_;
    if (all) {
        for (std::size_t channel = 0; channel < measurement_system_->size(); ++channel) {
            channels.insert(channel);
        }
    }
    bool reconnected = true;
    for (const std::size_t channel : channels) {
        if (reopen_channel(channel, !all)) {
            lost_channels_.erase(channel);
        } else {
            lost_channels_.insert(channel);
            reconnected = false;
        }
    }
    return reconnected;
}

bool OscilloscopeMeasurer::reopen_channel(std::size_t channel, bool check_again) {
    const int index = channel < channel_paths_.size() ? channel_paths_[channel] : 0;
    const auto reconnect = [](txcore::IVMeasurerBase& m) {
        try {
            return m.reconnect();
        } catch (const std::exception& e) {
            TXLOG_DEBUG("Reconnection of {} failed: {}", m.url(), e.what());
            return false;
        }
    };
    if (!is_board_path(path(index))) {
        if (reconnect(measurement_system_->measurer(channel))) {
            return true;
        }
        watches_[static_cast<std::size_t>(index)].condition.again();
        return false;
    }
    if (!board_due(index, Clock::now())) {
        return false;
    }
    const txcore::QuietLibraryLog quiet(watches_[static_cast<std::size_t>(index)].failures > 0);
    if (!check_again) {
        // Made and checked a moment ago.
        if (reconnect(measurement_system_->measurer(channel))) {
            return true;
        }
        board_failed(index, "cannot be opened", Clock::now());
        return false;
    }
    // The board that comes back may be another one: it is checked as at the first opening,
    // which opens the port itself, so the old handle lets go first.
    measurement_system_->measurer(channel).close_device();
    std::unique_ptr<txcore::IVMeasurerBase> board;
    try {
        board = create_board(index, false);
    } catch (const txcore::BadFirmwareVersion& incompatible) {
        report_incompatible(index, incompatible);
        return false;
    } catch (const std::exception&) {
        return false;
    }
    board->set_name(measurement_system_->measurer(channel).name());
    measurement_system_->replace_measurer(channel, std::move(board));
    if (reconnect(measurement_system_->measurer(channel))) {
        return true;
    }
    board_failed(index, "cannot be opened", Clock::now());
    return false;
}

void OscilloscopeMeasurer::start() {
    report_unexpected([this] {
        calibrate_oscilloscopes_unchecked();
        update_measure_settings();
    });
}

void OscilloscopeMeasurer::stop() {
    retry_timer_.stop();
}

void OscilloscopeMeasurer::calibrate_oscilloscopes() {
    report_unexpected([this] { calibrate_oscilloscopes_unchecked(); });
}

void OscilloscopeMeasurer::calibrate_oscilloscopes_unchecked() {
    guarded([this] {
        // Every measurer in order, as the measurement system would, but a failure is told.
        for (std::size_t channel = 0; channel < measurement_system_->size(); ++channel) {
            on_channel(channel, [](txcore::IVMeasurerBase& m) {
                const std::optional<int> result = m.calibrate();
                if (result && *result != 0) {
                    TXLOG_WARNING("Autocalibration of channel {} ({}) failed with result code {}",
                                  m.name(), m.url(), *result);
                }
            });
        }
    });
}

void OscilloscopeMeasurer::set_frequency(Frequency frequency) {
    frequency_ = frequency;
}

void OscilloscopeMeasurer::set_voltage(Voltage voltage) {
    voltage_ = voltage;
}

void OscilloscopeMeasurer::set_current(Current current) {
    current_ = current;
}

void OscilloscopeMeasurer::set_freeze_reference_curve(bool freeze) {
    freeze_reference_curve_ = freeze;
}

void OscilloscopeMeasurer::set_freeze_test_curve(bool freeze) {
    freeze_test_curve_ = freeze;
}

void OscilloscopeMeasurer::force_start_ivm() {
    report_unexpected([this] {
        // The new boards' safe opening opens the same ports: the old handles go first.
        close_measurement_system();
        incompatible_.reset();
        for (int index = 0; index < 2; ++index) {
            PathWatch& watch = watches_[static_cast<std::size_t>(index)];
            watch.device_file = device_file_state(path(index));
            watch.forced_file = watch.device_file;
            watch.failures = 0;
            watch.next_attempt = Clock::now();
        }
        init_measurement_system(true);
        // The new measurers have been sent no mode yet, and curves are labelled with the mode
        // recorded as applied.
        old_frequency_.reset();
        old_voltage_.reset();
        old_current_.reset();
        unsent_mode_.reset();
        // The safe opening let go of the ports: the boards are opened, as after any build,
        // before the mode goes to them. One that does not open is recovered by the next frame.
        if (reconnect_channels()) {
            update_measure_settings();
        }
    });
}

}  // namespace tarnixq
