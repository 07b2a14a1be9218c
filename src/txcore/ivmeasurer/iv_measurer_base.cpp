/*
 * Runs the device-independent half of a measurement: trigger, poll until ready, read the curve,
 * and fall back on the last curve read when the measurer is frozen or has nothing new. The device
 * work goes through the implementation's virtual methods, whose successful reads fill the cache by
 * way of cache_curve. Tunable parameters are reached through a table of typed pointers into the
 * implementation's own variables, so a write by name changes the live value.
 */
#include "txcore/ivmeasurer/iv_measurer_base.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <thread>
#include <type_traits>

#include "txbase/data_root.h"
#include "txbase/log.h"

namespace txcore {

bool wait_until_ready(const std::function<bool()>& ready,
                      std::optional<std::chrono::milliseconds> limit) {
    return wait_until_ready(ready, limit, ReadinessSchedule{});
}

// At least one question is asked, even with a limit of zero, because the limit is checked only
// after a refusal. With a limit of 120 ms and a period of 50 ms the questions come at about 0, 50,
// 100 and 150 ms, so the wait can overrun by one period plus the time `ready` itself takes.
bool wait_until_ready(const std::function<bool()>& ready,
                      std::optional<std::chrono::milliseconds> limit,
                      const ReadinessSchedule& schedule) {
    const auto start = std::chrono::steady_clock::now();
    if (limit) {
        // A limit that ends before the first question is due cuts this sleep short.
        std::this_thread::sleep_until(std::min(schedule.first_question, start + *limit));
    } else {
        std::this_thread::sleep_until(schedule.first_question);
    }
    while (!ready()) {
        if (limit && std::chrono::steady_clock::now() - start >= *limit) {
            return false;
        }
        std::this_thread::sleep_for(schedule.poll_period);
    }
    return true;
}

IVMeasurerBase::IVMeasurerBase(std::string url, std::string name)
    : url_(std::move(url)), name_(std::move(name)) {}

IVMeasurerBase::~IVMeasurerBase() = default;

// A precharge of 0.5 s at 8 Hz gives 0.5 + 2 / 8 = 0.75 s, returned as 750000 microseconds. A
// frequency of zero or less adds no periods, and a negative sum counts as zero.
std::chrono::microseconds IVMeasurerBase::expected_measuring_time(
    const MeasurementSettings& settings) const {
    double seconds = settings.precharge_delay.value_or(0.0);
    if (settings.probe_signal_frequency > 0) {
        seconds += static_cast<double>(MEASURED_PROBE_PERIODS) / settings.probe_signal_frequency;
    }
    return std::chrono::microseconds(static_cast<long long>(std::max(0.0, seconds) * 1e6));
}

IVCurve IVMeasurerBase::measure_iv_curve() {
    if (is_freezed()) {
        return get_last_cached_iv_curve();
    }
    trigger_measurement();
    wait_until_ready([this] { return measurement_is_ready(); });
    return get_last_iv_curve();
}

IVCurve IVMeasurerBase::get_last_cached_iv_curve() {
    // Asking may itself reach the device and throw, so even a filled cache does not rule out an
    // error here.
    if (measurement_is_ready()) {
        return get_last_iv_curve();
    }
    if (!cached_curve_) {
        throw ValueError("Cache is empty");
    }
    return *cached_curve_;
}

std::optional<ParameterValue> IVMeasurerBase::get_current_value_of_parameter(
    const std::string& name) const {
    const auto it = parameters_.find(name);
    if (it == parameters_.end()) {
        return std::nullopt;
    }
    return std::visit([](auto* variable) { return ParameterValue(*variable); }, it->second);
}

void IVMeasurerBase::set_value_to_parameter(const std::string& name, const ParameterValue& value) {
    const auto it = parameters_.find(name);
    if (it == parameters_.end()) {
        return;
    }
    std::visit(
        [&name](auto* variable, const auto& given) {
            using Target = std::remove_pointer_t<decltype(variable)>;
            using Given = std::decay_t<decltype(given)>;
            // The branches must be chosen at compile time, since visit instantiates this body for
            // every pair of types, also those that cannot be assigned. A double 4.7 given to an
            // int parameter becomes 4; bool is kept apart from numbers, so 1 is refused where true
            // is wanted.
            if constexpr (std::is_same_v<Target, Given>) {
                *variable = given;
            } else if constexpr (std::is_arithmetic_v<Target> && std::is_arithmetic_v<Given> &&
                                 !std::is_same_v<Target, bool> && !std::is_same_v<Given, bool>) {
                // Numbers convert as they would in arithmetic (an int nominal is fine).
                *variable = static_cast<Target>(given);
            } else {
                throw ValueError("Parameter '" + name + "' does not take a value of this type");
            }
        },
        it->second, value);
}

Json IVMeasurerBase::get_all_settings() {
    // The identity comes from the device, so an implementation that needs to be open for that
    // needs it here too. "Tarnix virtual device" leads to "Tarnix_virtual_device_settings.json".
    std::string file_name = get_identity_information().device_class + " settings.json";
    for (char& c : file_name) {
        if (c == ' ') {
            c = '_';
        }
    }
    const QString path =
        data_path(settings_description_folder() + "/" + QString::fromStdString(file_name));
    if (!QFileInfo(path).isFile()) {
        return Json::object();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw OSError("Can not read settings description " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // Without exceptions a syntax error yields a discarded value, so broken text and a non-object
    // end in the same ValueError below.
    Json content = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                               /*allow_exceptions=*/false);
    if (content.is_discarded() || !content.is_object()) {
        throw ValueError("Settings description " + path.toStdString() + " is not a JSON object");
    }
    return content;
}

QString IVMeasurerBase::settings_description_folder() const {
    return QStringLiteral("txcore/ivmeasurer");
}

void IVMeasurerBase::expose_parameter(const std::string& name, double* variable) {
    parameters_[name] = variable;
}
void IVMeasurerBase::expose_parameter(const std::string& name, int* variable) {
    parameters_[name] = variable;
}
void IVMeasurerBase::expose_parameter(const std::string& name, bool* variable) {
    parameters_[name] = variable;
}
void IVMeasurerBase::expose_parameter(const std::string& name, std::string* variable) {
    parameters_[name] = variable;
}

// Runs inside the catch blocks of close_on_error; being noexcept, it would end the program if
// anything escaped, hence the final catch-all.
void IVMeasurerBase::close_after_error() noexcept {
    try {
        close_device();
    } catch (const std::exception& e) {
        TXLOG_WARNING("Closing {} after an error failed too: {}", url_, e.what());
    } catch (...) {
        TXLOG_WARNING("Closing {} after an error failed too", url_);
    }
}

}  // namespace txcore
