/*
 * Drives the ASA analyser as a curve measurer: it checks wanted settings against tables of allowed
 * voltages and resistors, converts them to the library's record, and turns the curve that comes
 * back into amperes over at most one period. settings_ holds what was last accepted, while
 * asa_settings_ holds the record last sent or read, from which the time limits and the curve
 * length follow. A measurement goes from trigger_measurement through measurement_is_ready to
 * get_last_iv_curve, and operation_ carries its start and time limit between the first two.
 */
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "txbase/errors.h"
#include "txbase/log.h"
#include "txbase/number_text.h"
#include "txcore/ivmeasurer/curve_processing.h"

namespace txcore {

namespace {

constexpr const char* DEFAULT_PORT = "8888";
// Above this probe frequency a period has few samples: it is re-sampled before smoothing.
constexpr double INTERPOLATION_FREQUENCY_HZ = 20000;

struct AmplitudeRow {
    double frequency;  // 0: every other frequency
    std::vector<double> amplitudes;
};

// The first row that fits decides, so the row with frequency 0 must stay last: placed earlier it
// would hide the rows after it, and search_candidates takes it with back(). At 12 MHz, for
// example, 2 V is the highest amplitude, while 100 Hz falls through to the last row and may have
// 10 V.
const std::vector<AmplitudeRow>& amplitude_table() {
    static const std::vector<AmplitudeRow> table = {
        {3000000, {1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 6, 6.7}},
        {6000000, {1, 1.5, 2, 2.5, 3}},
        {12000000, {1, 1.5, 2}},
        {0, {1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 6, 6.7, 7.5, 10}},
    };
    return table;
}

// Resistors in ohms allowed with each amplitude in volts. Every amplitude in amplitude_table has a
// row here; check_settings accepts any resistance for an amplitude without one, so a new amplitude
// needs a row in both tables.
const std::vector<std::pair<double, std::vector<double>>>& resistance_table() {
    static const std::vector<std::pair<double, std::vector<double>>> table = {
        {1, {100, 200, 1000, 2000}},
        {1.5, {100, 300}},
        {2, {200, 400, 1000, 2000}},
        {2.5, {100}},
        {3, {200, 300}},
        {4, {400, 2000}},
        {4.5, {300}},
        {5, {100, 200, 1000}},
        {6, {400}},
        {6.7, {670}},
        {7.5, {100, 300}},
        {10, {111, 200, 400, 1000, 2000}},
    };
    return table;
}

// "(1, 1.5, 2)": whole values without a fraction, as the tables are written.
std::string allowed_text(const std::vector<double>& values) {
    std::string text = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        const double v = values[i];
        text += v == std::floor(v) ? std::to_string(static_cast<long long>(v)) : number_text(v);
    }
    return text + ")";
}

// Compares exactly: a computed value that differs from the table's 6.7 in the last digit is
// refused.
bool contains(const std::vector<double>& values, double value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

// The base gets a copy of url because it is parsed again below. The starting settings are 12254 Hz
// sampling, 1000 ohms, 5 V and a 100 Hz probe signal, which the tables allow. An exception from
// any step, the first exchange with the analyser included, leaves no object behind.
IVMeasurerASA::IVMeasurerASA(std::string url, std::string name, bool /*defer_open*/,
                             bool default_settings_on_open)
    : IVMeasurerBase(url, std::move(name)), settings_(12254, 1000.0, 5.0, 100) {
    // Must come before open_device, which asks for this choice.
    set_default_settings_on_open(default_settings_on_open);
    expose_parameter("flags", &flags);
    expose_parameter("mode", &mode);
    expose_parameter("model_nominal", &model_nominal);
    expose_parameter("model_type", &model_type);
    expose_parameter("n_charge_points", &n_charge_points);
    expose_parameter("n_points", &n_points);
    auto [host, port] = parse_address(url);
    host_ = host;
    port_ = port;
    set_server_host(host_, port_);
    asa::ensure_library_loaded();
    // Opening is the check that the analyser answers at that address. It is done once: the
    // analyser keeps no connection, so an open measurer needs nothing more, deferred or not.
    open_device();
}

// Splits at the colons into scheme, //host and an optional port. An IPv6 address has colons of its
// own, makes more than three parts and is refused. An empty host passes here and is refused by
// set_server_host.
std::pair<std::string, std::optional<std::string>> IVMeasurerASA::parse_address(
    const std::string& url) {
    const QStringList parts = QString::fromStdString(url).split(':');
    if (parts.size() != 2 && parts.size() != 3) {
        throw ValueError("Wrong address for ASA measurer: \"" + url +
                         "\" (expected xmlrpc://host[:port])");
    }
    if (parts[0].toLower() != QLatin1String("xmlrpc") || !parts[1].startsWith("//")) {
        throw ValueError("Wrong protocol for ASA measurer");
    }
    const std::string host = parts[1].mid(2).toStdString();
    if (parts.size() == 2) {
        return {host, std::nullopt};
    }
    bool ok = false;
    const QString port = parts[2];
    const int number = port.toInt(&ok, 10);
    // toInt alone would also take a sign or surrounding blanks, such as +80; the port is passed on
    // as typed, so it must be digits throughout.
    const bool digits = !port.isEmpty() &&
                        std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digits || number < 1 || number > 65535) {
        throw ValueError("Wrong port for ASA measurer: \"" + port.toStdString() +
                         "\" (expected 1 to 65535)");
    }
    return {host, port.toStdString()};
}

// server_ points into server_host_ and server_port_, so it is dropped before the strings change
// and rebuilt after; code that changes either string must do the same. An empty host leaves no
// server set, and later device calls then raise AsaConnectionError from server().
void IVMeasurerASA::set_server_host(const std::string& host,
                                    const std::optional<std::string>& port) {
    if (host.empty()) {
        TXLOG_ERROR("Server host is empty");
        server_.reset();
        throw ValueError("Server host is empty");
    }
    server_.reset();
    server_host_ = host;
    server_port_ = port.value_or(DEFAULT_PORT);
    server_ = asa::Server{server_host_.c_str(), server_port_.c_str()};
}

asa::Server* IVMeasurerASA::server() {
    if (!server_) {
        throw AsaConnectionError("ASA server is not set");
    }
    return &*server_;
}

// Raises ValueError with the allowed values unless frequency, amplitude and resistor go together.
// At 100 Hz, 7.5 V passes with 100 or 300 ohms; at 3 MHz the same voltage is refused, since that
// row ends at 6.7 V.
void IVMeasurerASA::check_settings(const MeasurementSettings& settings) {
    const double voltage = settings.max_voltage;
    const int frequency = settings.probe_signal_frequency;
    const std::vector<double>* amplitudes = nullptr;
    for (const AmplitudeRow& row : amplitude_table()) {
        if (row.frequency == frequency || row.frequency == 0) {
            amplitudes = &row.amplitudes;
            break;
        }
    }
    if (!contains(*amplitudes, voltage)) {
        throw ValueError(
            "Invalid value of max voltage " + number_text(voltage) +
            " V at the given value of probe signal frequency " + std::to_string(frequency) +
            " Hz.\nAllowable max voltage values: " + allowed_text(*amplitudes) + " V.");
    }
    for (const auto& [amplitude, resistances] : resistance_table()) {
        if (amplitude == voltage) {
            if (!contains(resistances, settings.internal_resistance)) {
                throw ValueError("Invalid value of internal resistance " +
                                 number_text(settings.internal_resistance) +
                                 " Ohm at the given value of max voltage " + number_text(voltage) +
                                 " V.\nAllowable resistance values: " + allowed_text(resistances) +
                                 " Ohm.");
            }
            return;
        }
    }
}

// Finds the two resistors that share the most amplitudes, by trying each pair; on a tie the pair
// met first stays. With the present tables these are 200 and 1000 ohms, which share 1, 2, 5 and 10
// V, while the next best pairs share three.
IVMeasurerASA::SearchCandidates IVMeasurerASA::search_candidates() {
    const std::vector<double>& usual = amplitude_table().back().amplitudes;
    std::vector<double> resistors;
    for (const auto& [amplitude, resistances] : resistance_table()) {
        resistors.insert(resistors.end(), resistances.begin(), resistances.end());
    }
    std::sort(resistors.begin(), resistors.end());
    resistors.erase(std::unique(resistors.begin(), resistors.end()), resistors.end());
    const auto amplitudes_with = [&](double first, double second) {
        std::vector<double> shared;
        for (const auto& [amplitude, resistances] : resistance_table()) {
            if (contains(usual, amplitude) && contains(resistances, first) &&
                contains(resistances, second)) {
                shared.push_back(amplitude);
            }
        }
        return shared;
    };
    SearchCandidates best;
    for (std::size_t i = 0; i < resistors.size(); ++i) {
        for (std::size_t j = i + 1; j < resistors.size(); ++j) {
            std::vector<double> shared = amplitudes_with(resistors[i], resistors[j]);
            if (shared.size() > best.voltages.size()) {
                best = {std::move(shared), {resistors[i], resistors[j]}};
            }
        }
    }
    std::sort(best.voltages.begin(), best.voltages.end());
    return best;
}

// Expects settings that passed check_settings, as the resistance is a divisor. The point count and
// measure_flags are fixed here, while the charge points, model and trigger mode come from the
// members, so changes to those take effect with the next set_settings.
asa::AsaSettings IVMeasurerASA::convert_to_asa_settings(const MeasurementSettings& settings) const {
    asa::AsaSettings s{};
    s.sampling_rate_hz = settings.sampling_rate;
    s.number_points = asa::N_POINTS;
    // A negative count would wrap to a huge unsigned one: -1 to 4294967295.
    s.number_charge_points = static_cast<std::uint32_t>(std::max(0, n_charge_points));
    s.measure_flags = 1;
    s.probe_signal_frequency_hz = settings.probe_signal_frequency;
    s.voltage_ampl_v = settings.max_voltage;
    // Volts over ohms, in milliamperes: 5 V and 1000 ohms give 5, and 1 V and 2000 ohms give 0.5.
    // Of the table pairs only 10 V with 111 ohms loses a fraction, 90.09 becoming 90, which
    // settings_of_record makes good.
    const double current = 1000 * settings.max_voltage / settings.internal_resistance;
    // Below 1 mA the analyser takes tenths of a milliampere, above whole ones.
    s.max_current_m_a = current < 1 ? std::nearbyint(current * 10) / 10 : std::trunc(current);
    const std::string type = lower(model_type);
    s.debug_model_type = type == "capacitor"  ? asa::COMPONENT_MODEL_TYPE_CAPACITOR
                         : type == "resistor" ? asa::COMPONENT_MODEL_TYPE_RESISTOR
                                              : asa::COMPONENT_MODEL_TYPE_NONE;
    s.trigger_mode = lower(mode) == "manual" ? asa::MODE_MANUAL : asa::MODE_AUTO;
    s.debug_model_nominal = model_nominal;
    return s;
}

// The reverse of convert_to_asa_settings. It divides by the current and the sampling rate, so both
// must be above zero, which read_asa_settings makes sure of for device records. 5 V at 5 mA gives
// back 1000 ohms.
MeasurementSettings IVMeasurerASA::settings_of_record(const asa::AsaSettings& s) {
    const double voltage = s.voltage_ampl_v;
    double resistance = std::trunc(1000 * voltage / s.max_current_m_a);
    // 10 V at 90 mA reads back as 111.1 ohms; the resistor is 111.
    if (resistance >= 110 && resistance <= 112) {
        resistance = 111;
    }
    // Seconds of precharge. A delay under one second truncates to zero and is reported as absent:
    // 100 points at 12254 Hz are about 0.008 s. The point count itself is kept by
    // take_extra_parameters.
    std::optional<double> precharge_delay = s.number_charge_points / s.sampling_rate_hz;
    if (std::trunc(*precharge_delay) == 0) {
        precharge_delay.reset();
    }
    return MeasurementSettings(std::trunc(s.sampling_rate_hz), resistance, voltage,
                               std::trunc(s.probe_signal_frequency_hz), precharge_delay);
}

// Copies the analyser's own parameters into the members. convert_to_asa_settings sends the mode,
// model and charge points with the next settings, so a record taken here affects later ones.
void IVMeasurerASA::take_extra_parameters(const asa::AsaSettings& s) {
    flags = static_cast<int>(s.measure_flags);
    mode = s.trigger_mode == asa::MODE_MANUAL ? "manual" : "auto";
    model_nominal = s.debug_model_nominal;
    model_type = s.debug_model_type == asa::COMPONENT_MODEL_TYPE_RESISTOR    ? "resistor"
                 : s.debug_model_type == asa::COMPONENT_MODEL_TYPE_CAPACITOR ? "capacitor"
                                                                             : "none";
    n_charge_points = static_cast<int>(s.number_charge_points);
    n_points = static_cast<int>(s.number_points);
}

MeasurementSettings IVMeasurerASA::get_from_asa_settings(const asa::AsaSettings& s) {
    const MeasurementSettings settings = settings_of_record(s);
    take_extra_parameters(s);
    return settings;
}

// Blocks the calling thread, asking again after each COMPLETION_POLL_PERIOD. The status is looked
// at before the clock, so an operation that has finished is accepted even when the limit has
// passed.
void IVMeasurerASA::wait_for_completion() {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const int status = asa::GetLastOperationResult(server());
        if (status == asa::ASA_OK) {
            return;
        }
        if (status != asa::ASA_IN_PROGRESS) {
            asa::raise_for_status(status, "ASA operation failed: " + asa::status_name(status));
        }
        if (std::chrono::steady_clock::now() - start >= completion_limit_) {
            throw AsaTimeoutError("ASA operation still in progress after " +
                                  std::to_string(completion_limit_.count()) + " ms");
        }
        std::this_thread::sleep_for(COMPLETION_POLL_PERIOD);
    }
}

void IVMeasurerASA::start_operation(std::chrono::milliseconds limit) {
    operation_ = Operation{std::chrono::steady_clock::now(), limit};
}

std::chrono::milliseconds IVMeasurerASA::measuring_time() const {
    // Precharge and the points asked for, at the sampling rate sent last.
    const double rate = asa_settings_.sampling_rate_hz;
    // Written as a negation so that a NaN rate also ends here, not only zero or a negative one.
    if (!(rate > 0)) {
        return std::chrono::milliseconds(0);
    }
    const double seconds =
        (static_cast<double>(asa_settings_.number_charge_points) + asa_settings_.number_points) /
        rate;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// Works for settings that have not been sent yet, unlike measuring_time, and cuts to whole
// microseconds: 512 points at 12254 Hz give 41782.
std::chrono::microseconds IVMeasurerASA::expected_measuring_time(
    const MeasurementSettings& settings) const {
    if (settings.sampling_rate <= 0) {
        return std::chrono::microseconds(0);
    }
    const double points = static_cast<double>(std::max(0, n_charge_points)) + asa::N_POINTS;
    return std::chrono::microseconds(static_cast<long long>(points * 1e6 / settings.sampling_rate));
}

// Without an argument settings_ is sent again, together with the present mode, model and charge
// points. The check comes before the conversion, so refused settings do not alter asa_settings_.
// settings_ changes at the very end, once the analyser has finished, and so keeps the last
// accepted values after a failure.
void IVMeasurerASA::set_settings(const std::optional<MeasurementSettings>& settings) {
    close_on_error([&] {
        const MeasurementSettings wanted = settings.value_or(settings_);
        check_settings(wanted);
        asa_settings_ = convert_to_asa_settings(wanted);
        const int status = asa::SetSettings(server(), &asa_settings_);
        if (status != asa::ASA_OK) {
            TXLOG_ERROR("SetSettings failed on ASA device: {}", status);
            // raise_for_status lets ASA_IN_PROGRESS pass, and the code would go on as if the
            // settings had been taken; here it counts as a bad response.
            asa::raise_for_status(
                status == asa::ASA_IN_PROGRESS ? asa::SERVER_RESPONSE_ERROR : status,
                "SetSettings failed on ASA device");
        }
        wait_for_completion();
        settings_ = wanted;
    });
}

void IVMeasurerASA::read_asa_settings() {
    const int status = asa::GetSettings(server(), &asa_settings_);
    if (status != asa::ASA_OK) {
        asa::raise_for_status(status == asa::ASA_IN_PROGRESS ? asa::SERVER_RESPONSE_ERROR : status,
                              "GetSettings failed on ASA device: " + asa::status_name(status));
    }
    // The conversion divides by the current and the rate and takes the rates as integers.
    const auto usable_rate = [](double v) { return std::isfinite(v) && v > 0 && v <= INT_MAX; };
    if (!(std::isfinite(asa_settings_.max_current_m_a) && asa_settings_.max_current_m_a > 0) ||
        !usable_rate(asa_settings_.sampling_rate_hz) ||
        !usable_rate(asa_settings_.probe_signal_frequency_hz) ||
        !std::isfinite(asa_settings_.voltage_ampl_v)) {
        throw AsaFormatError("ASA device reported unusable settings: max current " +
                             number_text(asa_settings_.max_current_m_a) + " mA, sampling rate " +
                             number_text(asa_settings_.sampling_rate_hz) + " Hz, probe frequency " +
                             number_text(asa_settings_.probe_signal_frequency_hz) + " Hz");
    }
}

// Leaves settings_ alone. A record of 5 V at 90 mA, for instance, converts to 55 ohms, which the
// tables refuse with ValueError.
MeasurementSettings IVMeasurerASA::get_settings() {
    return close_on_error([&] {
        read_asa_settings();
        const MeasurementSettings settings = settings_of_record(asa_settings_);
        check_settings(settings);
        // Only a record that passed the tables may change what the next set_settings sends.
        take_extra_parameters(asa_settings_);
        return settings;
    });
}

// Used by the constructor and by reconnect. With default settings on, it sends settings_, which on
// a reconnect are the last accepted ones, and reads them back through the tables. set_settings and
// get_settings have their own close_on_error, so the calls nest.
void IVMeasurerASA::open_device() {
    close_on_error([&] {
        try {
            if (default_settings_on_open()) {
                set_settings(std::nullopt);
                get_settings();
            } else {
                // Asking is enough to know the analyser answers; what it holds is not
                // judged here, the first set_settings replaces it.
                read_asa_settings();
            }
        } catch (const ValueError& e) {
            TXLOG_ERROR("Error occurred while opening ASA measurer: {}", e.what());
            throw;
        }
        wait_for_completion();
    });
}

// These two kinds of failure become false; any other exception goes on to the caller.
bool IVMeasurerASA::reconnect() {
    try {
        open_device();
        return true;
    } catch (const RuntimeError&) {
        return false;
    } catch (const OSError&) {
        return false;
    }
}

// Starts the measurement and returns without waiting. While frozen it sends nothing and leaves
// operation_ as it was.
void IVMeasurerASA::trigger_measurement() {
    close_on_error([&] {
        if (is_freezed()) {
            return;
        }
        const int status = asa::TriggerMeasurement(server());
        if (status != asa::ASA_OK) {
            asa::raise_for_status(
                status == asa::ASA_IN_PROGRESS ? asa::SERVER_RESPONSE_ERROR : status,
                "TriggerMeasurement failed on ASA device: " + asa::status_name(status));
        }
        // The limit includes the time the measurement itself takes, so slow settings do not use up
        // completion_limit_: 512 points at 12254 Hz add 41.78 ms, rounded up to 42.
        start_operation(measuring_time() + completion_limit_);
    });
}

bool IVMeasurerASA::measurement_is_ready() {
    return close_on_error([&] {
        if (is_freezed()) {
            return false;
        }
        const int status = asa::GetLastOperationResult(server());
        if (status == asa::ASA_OK) {
            return true;
        }
        if (status != asa::ASA_IN_PROGRESS) {
            asa::raise_for_status(status, "ASA measurement failed: " + asa::status_name(status));
        }
        // Tested after the status, so a measurement that finished is ready however late the
        // question comes. Before any start_operation there is no limit, and a busy analyser just
        // gives false.
        if (operation_ &&
            std::chrono::steady_clock::now() - operation_->started >= operation_->limit) {
            throw AsaTimeoutError("ASA operation still in progress after " +
                                  std::to_string(operation_->limit.count()) + " ms");
        }
        return false;
    });
}

// Reads the settings again first, because the point count and the probe frequency used below must
// be those the analyser holds now.
IVCurve IVMeasurerASA::read_curve(bool raw) {
    read_asa_settings();
    auto curve = std::make_unique<asa::IvCurve>();
    const int status = asa::GetIVCurve(server(), curve.get(), asa_settings_.number_points);
    if (status != asa::ASA_OK) {
        // Whatever the analyser's reason, a curve that did not come is a device failure.
        const int kind = status == asa::ASA_CONNECTION_ERROR || status == asa::INTERNAL_SERVER_ERROR
                             ? status
                             : asa::SERVER_RESPONSE_ERROR;
        asa::raise_for_status(kind, "Getting IV-curve failed: " + asa::status_name(status));
    }
    // One period, as far as the points asked for and the curve record reach.
    const std::size_t period =
        std::min<std::size_t>({asa::GetNumberPointsForSinglePeriod(&asa_settings_),
                               asa_settings_.number_points, asa::MAX_NUM_POINTS});
    // The curve's own length may be shorter than the period. period is at most MAX_NUM_POINTS, so
    // the copies stay within the arrays: a length of 1000 and a period of 400 keep 400 points.
    const std::size_t n = std::min<std::size_t>(curve->length, period);
    if (n < 2) {
        throw AsaServerResponseError("IV-curve of " + std::to_string(n) + " points is too short");
    }
    std::vector<double> voltages(curve->voltages, curve->voltages + n);
    std::vector<double> currents(curve->currents, curve->currents + n);
    for (double& current : currents) {
        current /= 1000;  // milliamperes to amperes
    }
    IVCurve result(std::move(currents), std::move(voltages));
    // Ahead of the raw return, so unprocessed curves are checked as well.
    check_measured_curve(result, period);
    if (raw) {
        return result;
    }
    // A probe frequency of exactly 20000 Hz is not re-sampled and goes straight to smoothing.
    if (asa_settings_.probe_signal_frequency_hz > INTERPOLATION_FREQUENCY_HZ) {
        result = interpolate_curve(result, NORMAL_NUM_POINTS);
    }
    return smooth_curve(result, SMOOTHING_KERNEL_SIZE);
}

// Errors are translated inside close_on_error, so that it sees the final kind: a RuntimeError
// keeps its type, and any other Error becomes AsaServerResponseError with the same message.
IVCurve IVMeasurerASA::get_last_iv_curve(bool raw) {
    return cache_curve([&] {
        return close_on_error([&] {
            try {
                return read_curve(raw);
            } catch (const Error& e) {
                TXLOG_ERROR("Curve was not received. Something went wrong: {}", e.what());
                if (dynamic_cast<const RuntimeError*>(&e) != nullptr) {
                    throw;
                }
                // A curve that cannot be used is a failed read too: the device, not the
                // caller's values, is at fault.
                throw AsaServerResponseError(e.message());
            }
        });
    });
}

std::optional<int> IVMeasurerASA::calibrate() {
    return calibrate(asa::FAST_CLOSE_CALIBRATE);
}

// Starts the calibration without waiting; its end is learnt from measurement_is_ready. A failure
// status is logged and returned, not raised, so the caller has to look at the result.
std::optional<int> IVMeasurerASA::calibrate(std::uint8_t type) {
    return close_on_error([&]() -> std::optional<int> {
        const int status = asa::Calibrate(server(), type);
        if (status < 0) {
            TXLOG_ERROR("Failed to calibrate");
        } else {
            // Readiness asked after this is about the calibration, whose worst case the base
            // limit covers.
            start_operation(completion_limit_);
        }
        return status;
    });
}

std::optional<int> IVMeasurerASA::calibrate_fast_and_closed() {
    return calibrate(asa::FAST_CLOSE_CALIBRATE);
}
std::optional<int> IVMeasurerASA::calibrate_fast_and_open() {
    return calibrate(asa::FAST_OPEN_CALIBRATE);
}
// The two full kinds use _AND_SAVE constants, unlike the fast ones above.
std::optional<int> IVMeasurerASA::calibrate_full_and_closed() {
    return calibrate(asa::FULL_CLOSE_CALIBRATE_AND_SAVE);
}
std::optional<int> IVMeasurerASA::calibrate_full_and_open() {
    return calibrate(asa::FULL_OPEN_CALIBRATE_AND_SAVE);
}

// Returns fixed values; nothing is asked of the analyser.
IVMeasurerIdentityInformation IVMeasurerASA::get_identity_information() {
    return close_on_error([] {
        return IVMeasurerIdentityInformation{
            "Halvern", "ASA device", "ASA device", {}, {1, 0, 1}, "ASA device", 1};
    });
}

}  // namespace txcore
