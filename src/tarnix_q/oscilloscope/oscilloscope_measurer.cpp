#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "txcore/errors.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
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
    retry_timer_.setSingleShot(true);
    connect(&retry_timer_, &QTimer::timeout, this, &OscilloscopeMeasurer::async_measure);
    init_measurement_system(false);
    open_devices();
}

OscilloscopeMeasurer::~OscilloscopeMeasurer() = default;

std::unique_ptr<txcore::IVMeasurerBase> OscilloscopeMeasurer::default_measurer_for_path(
    const QString& path, int index, bool /*force*/) {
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
    throw txcore::ValueError("Device path \"" + path.toStdString() +
                             "\" is not supported: use \"virtual\" for the simulated measurer");
}

void OscilloscopeMeasurer::init_measurement_system(bool force) {
    txcore::MeasurementSystem::Measurers measurers;
    const QString paths[] = {reference_oscilloscope_path_, test_oscilloscope_path_};
    for (int index = 0; index < 2; ++index) {
        auto measurer = factory_(paths[index], index, force);
        if (measurer) {
            measurers.push_back(std::move(measurer));
        }
    }
    if (measurers.empty()) {
        emit_devices_state(false);
    }
    if (measurers.size() >= 1) {
        measurers[0]->set_name("ref");
    }
    if (measurers.size() >= 2) {
        measurers[1]->set_name("test");
    }
    measurement_system_ = std::make_unique<txcore::MeasurementSystem>(std::move(measurers));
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
    if (old_frequency_ == frequency_ && old_voltage_ == voltage_ && old_current_ == current_) {
        return;
    }
    // Recorded before sending: a mode that failed to reach a device goes again only after a
    // reconnection, which clears these.
    old_frequency_ = frequency_;
    old_voltage_ = voltage_;
    old_current_ = current_;
    oscilloscope_settings_ = measurement_settings_for(frequency_, voltage_, current_);
    errors_handler_.run([this] { measurement_system_->set_settings(*oscilloscope_settings_); });
}

txcore::IVCurve OscilloscopeMeasurer::measure(txcore::IVMeasurerBase& measurer) {
    measurer.trigger_measurement();
    // A measurer that neither becomes ready nor fails would block the thread for good; after
    // many probe periods it is treated as a lost device (exactly a RuntimeError, which the
    // guard swallows and the reconnection handles).
    const int probe_frequency =
        std::max(1, oscilloscope_settings_ ? oscilloscope_settings_->probe_signal_frequency : 1);
    const auto limit =
        std::max(ready_wait_min_,
                 std::chrono::milliseconds(READY_WAIT_PROBE_PERIODS * 1000 / probe_frequency));
    if (!txcore::wait_until_ready([&measurer] { return measurer.measurement_is_ready(); }, limit)) {
        TXLOG_WARNING("Measurer {} ({}) was not ready within {} ms; treated as lost",
                      measurer.name(), measurer.url(), limit.count());
        throw txcore::RuntimeError("Measurement was not ready within " +
                                   std::to_string(limit.count()) + " ms");
    }
    return measurer.get_last_iv_curve();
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
            if (!freeze_reference_curve_) {
                // With an empty system this is the IndexError that starts a rebuild.
                reference_curve_ =
                    CurvePayload::from_curve(measure(measurement_system_->measurer(0)));
            }
            if (!freeze_test_curve_) {
                if (measurement_system_->size() == 2) {
                    test_curve_ =
                        CurvePayload::from_curve(measure(measurement_system_->measurer(1)));
                } else {
                    test_curve_ = CurvePayload::no_curve();
                }
            }
            if (!measurement_system_->empty() && errors_handler_.all_ok()) {
                emit_devices_state(true);
            }
        });
        if (errors_handler_.all_ok()) {
            last_unexpected_error_.reset();
            emit curves_ready(reference_curve_, test_curve_, frequency_, voltage_, current_);
        } else {
            reconnect_periodic_task();
            schedule_retry(RECONNECT_RETRY_MS);
        }
    });
    if (!completed) {
        // No curves_ready means no new request from the application: keep the loop alive.
        schedule_retry(UNEXPECTED_ERROR_RETRY_MS);
    }
}

void OscilloscopeMeasurer::reconnect_periodic_task() {
    if (!freeze_reference_curve_) {
        reference_curve_ = CurvePayload::lost_device();
    }
    if (!freeze_test_curve_) {
        test_curve_ = CurvePayload::lost_device();
    }
    if (measurement_system_->empty()) {
        init_measurement_system(false);
        if (measurement_system_->empty()) {
            return;
        }
    }
    emit_devices_state(false);
    bool reconnected = false;
    try {
        reconnected = measurement_system_->reconnect();
    } catch (const std::exception& e) {
        TXLOG_WARNING("Reconnection failed: {}", e.what());
    } catch (...) {
        TXLOG_WARNING("Reconnection failed");
    }
    TXLOG_INFO("Reconnection status: {}", reconnected ? "True" : "False");
    if (!reconnected) {
        return;
    }
    errors_handler_.reset_error();
    emit_devices_state(true);
    old_frequency_.reset();
    old_voltage_.reset();
    old_current_.reset();
    update_measure_settings();
    errors_handler_.run([this] { measurement_system_->trigger_measurements(); });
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
    errors_handler_.run([this] { measurement_system_->calibrate(); });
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
        init_measurement_system(true);
        update_measure_settings();
    });
}

}  // namespace tarnixq
