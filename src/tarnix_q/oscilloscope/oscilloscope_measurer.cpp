#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include <QFileInfo>

#include "tarnix_q/oscilloscope/device_config.h"
#include "tarnix_q/oscilloscope/usb_ordering.h"
#include "txcore/errors.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"
#include "txcore/log.h"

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
    errors_handler_.add_device_error_kind<txcore::vortan::QorbDeviceUndefinedError>();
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
    txcore::MeasurementSystem::Measurers measurers;
    const QString paths[] = {reference_oscilloscope_path_, test_oscilloscope_path_};
    for (int index = 0; index < 2; ++index) {
        const QString& path = paths[index];
        if (!is_board_path(path)) {
            auto measurer = factory_(path, index, force);
            if (measurer) {
                measurers.push_back(std::move(measurer));
            }
            continue;
        }
        if (index == 1 && is_board_path(paths[0]) && real_device(path) == real_device(paths[0])) {
            // Two handles on one line would garble both channels.
            if (last_board_failure_[1] != std::string("same device")) {
                TXLOG_WARNING("{} is the same device as {}; channel B gets no device",
                              path.toStdString(), paths[0].toStdString());
                last_board_failure_[1] = "same device";
            }
            continue;
        }
        try {
            auto measurer = create_board(path, index, force);
            if (measurer) {
                measurers.push_back(std::move(measurer));
            }
        } catch (const txcore::BadFirmwareVersion& incompatible) {
            // The window shows the firmware panel; the other path is not looked at.
            QStringList masks;
            for (const std::string& mask : incompatible.firmware_masks()) {
                masks << QString::fromStdString(mask);
            }
            emit devices_not_correct(true, QString::fromStdString(incompatible.controller_name()),
                                     QString::fromStdString(incompatible.library_version()),
                                     QString::fromStdString(incompatible.firmware_version()),
                                     masks);
            emit devices_ready(false);
            measurement_system_ = std::make_unique<txcore::MeasurementSystem>();
            return;
        } catch (const std::exception&) {
            // The board is absent, and so is the other channel of this build.
            measurers.clear();
            break;
        }
    }
    if (measurers.empty()) {
        emit_devices_state(false);
    }
    if (measurers.size() == 2) {
        measurers = sort_devices_by_usb_numbers(std::move(measurers));
        const std::string channels =
            "Channel A: " + measurers[0]->url() + ", channel B: " + measurers[1]->url();
        if (channels != last_channels_ &&
            !(measurers[0]->url().empty() && measurers[1]->url().empty())) {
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
    measurement_system_ = std::make_unique<txcore::MeasurementSystem>(std::move(measurers));
}

std::unique_ptr<txcore::IVMeasurerBase> OscilloscopeMeasurer::create_board(const QString& path,
                                                                           int index, bool force) {
    auto& last_failure = last_board_failure_[index];
    // A board that failed the last build and fails again is no news: the try and the same
    // failure go to the debug level, so a board left unplugged does not fill the disk.
    const bool news = !last_failure || force;
    const std::string try_line = fmt::format("Try to create IVM for {} (force open = {})",
                                             path.toStdString(), force ? "True" : "False");
    if (news) {
        TXLOG_INFO("{}", try_line);
    } else {
        TXLOG_DEBUG("{}", try_line);
    }
    auto log_failure = [&](const std::string& reason) {
        if (news || last_failure != reason) {
            TXLOG_WARNING("Cannot use the device on {}: {}", path.toStdString(), reason);
        } else {
            TXLOG_DEBUG("Cannot use the device on {}: {}", path.toStdString(), reason);
        }
        last_failure = reason;
    };
    try {
        auto measurer = factory_(path, index, force);
        if (last_failure) {
            TXLOG_INFO("Device on {} created", path.toStdString());
        }
        last_failure.reset();
        return measurer;
    } catch (const txcore::BadFirmwareVersion& incompatible) {
        log_failure("incompatible firmware " + incompatible.firmware_version() + " (library " +
                    incompatible.library_version() + ")");
        throw;
    } catch (const std::exception& e) {
        log_failure(error_kind(typeid(e)).toStdString() + ": " + e.what());
        throw;
    }
}

bool OscilloscopeMeasurer::board_files_present() const {
    for (const auto& measurer : measurement_system_->measurers()) {
        const QString url = QString::fromStdString(measurer->url());
        if (url.startsWith(QLatin1String("com:///")) && !QFileInfo::exists(url.mid(6))) {
            return false;
        }
    }
    return true;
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
}

void OscilloscopeMeasurer::open_devices() {
    errors_handler_.run([this] {
        for (const auto& measurer : measurement_system_->measurers()) {
            measurer->open_device();
        }
    });
}

void OscilloscopeMeasurer::emit_devices_state(bool ready) {
    emit devices_not_correct(false, QString(), QString(), QString(), QStringList());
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
    const bool sent =
        errors_handler_.run([this] { measurement_system_->set_settings(*oscilloscope_settings_); });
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

void OscilloscopeMeasurer::wait_until_all_ready(
    const std::vector<txcore::IVMeasurerBase*>& measurers) {
    // A measurer that neither becomes ready nor fails would block the thread for good; after
    // many probe periods it is treated as a lost device (exactly a RuntimeError, which the
    // guard swallows and the reconnection handles).
    const int probe_frequency =
        std::max(1, oscilloscope_settings_ ? oscilloscope_settings_->probe_signal_frequency : 1);
    const auto limit =
        std::max(ready_wait_min_,
                 std::chrono::milliseconds(READY_WAIT_PROBE_PERIODS * 1000 / probe_frequency));
    // A measurer is asked until it has said ready once.
    std::vector<txcore::IVMeasurerBase*> pending = measurers;
    const bool ready = txcore::wait_until_ready(
        [&pending] {
            pending.erase(
                std::remove_if(pending.begin(), pending.end(),
                               [](txcore::IVMeasurerBase* m) { return m->measurement_is_ready(); }),
                pending.end());
            return pending.empty();
        },
        limit);
    if (!ready) {
        for (const txcore::IVMeasurerBase* m : pending) {
            TXLOG_WARNING("Measurer {} ({}) was not ready within {} ms; treated as lost", m->name(),
                          m->url(), limit.count());
        }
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
        update_measure_settings();
        errors_handler_.run([this] {
            // Every live channel is triggered first, so that one wait covers both boards.
            std::vector<txcore::IVMeasurerBase*> live;
            std::vector<CurvePayload*> payloads;
            if (!freeze_reference_curve_) {
                // With an empty system this is the IndexError that starts a rebuild.
                live.push_back(&measurement_system_->measurer(0));
                payloads.push_back(&reference_curve_);
            }
            const bool test_measured = !freeze_test_curve_ && measurement_system_->size() == 2;
            if (test_measured) {
                live.push_back(&measurement_system_->measurer(1));
                payloads.push_back(&test_curve_);
            }
            for (txcore::IVMeasurerBase* measurer : live) {
                measurer->trigger_measurement();
            }
            if (!live.empty()) {
                wait_until_all_ready(live);
            }
            for (std::size_t k = 0; k < live.size(); ++k) {
                *payloads[k] =
                    CurvePayload::from_curve(live[k]->get_last_iv_curve(), applied_mode());
            }
            if (!freeze_test_curve_ && !test_measured) {
                test_curve_ = CurvePayload::no_curve();
            }
            if (!measurement_system_->empty() && errors_handler_.all_ok()) {
                emit_devices_state(true);
            }
        });
        if (errors_handler_.all_ok()) {
            last_unexpected_error_.reset();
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
        const auto since_build = std::chrono::steady_clock::now() - last_build_;
        const auto interval = std::chrono::milliseconds(REBUILD_INTERVAL_MS);
        if (!no_paths && since_build < interval) {
            // Too soon to open the boards again: come back when a rebuild is due.
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(interval - since_build);
            return std::max(RECONNECT_RETRY_MS, static_cast<int>(wait.count()) + 1);
        }
        last_build_ = std::chrono::steady_clock::now();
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
    bool reconnected = false;
    try {
        // An unplugged board's device file is gone: opening it would only fail, and the
        // board library logs every failed opening (a hundred lines a second).
        reconnected = board_files_present() && measurement_system_->reconnect();
    } catch (const std::exception& e) {
        TXLOG_DEBUG("Reconnection failed: {}", e.what());
    } catch (...) {
        TXLOG_DEBUG("Reconnection failed");
    }
    // Every 10 ms while a board is unplugged: only a change of the status is news.
    if (last_reconnection_status_ != reconnected) {
        TXLOG_INFO("Reconnection status: {}", reconnected ? "True" : "False");
        last_reconnection_status_ = reconnected;
    } else {
        TXLOG_DEBUG("Reconnection status: {}", reconnected ? "True" : "False");
    }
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
    errors_handler_.run([this] { measurement_system_->trigger_measurements(); });
    return RECONNECT_RETRY_MS;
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
    errors_handler_.run([this] {
        // Every measurer in order, as the measurement system would, but a failure is told.
        for (const auto& measurer : measurement_system_->measurers()) {
            const std::optional<int> result = measurer->calibrate();
            if (result && *result != 0) {
                TXLOG_WARNING("Autocalibration of channel {} ({}) failed with result code {}",
                              measurer->name(), measurer->url(), *result);
            }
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
        init_measurement_system(true);
        // The new measurers have been sent no mode yet, and curves are labelled with the mode
        // recorded as applied.
        old_frequency_.reset();
        old_voltage_.reset();
        old_current_.reset();
        unsent_mode_.reset();
        update_measure_settings();
    });
}

}  // namespace tarnixq
