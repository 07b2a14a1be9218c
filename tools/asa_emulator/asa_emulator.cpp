/*
 * Emulates a signal analyser that is driven by XML-RPC over HTTP on the local machine. The server
 * gathers the bytes of each connection, cuts out one POST at a time and hands its body to the
 * XML-RPC registry, which calls the model through a common dispatcher. The dispatcher runs the
 * handler or applies a configured fault, and tells the HTTP side through a Reply value whether to
 * answer, stall, drop or fail. Settings, calibrations and measurements take time: a client starts
 * one, polls the last operation's result until it is no longer in progress, and then fetches the
 * curve.
 */
#include "asa_emulator.h"

#include <QHostAddress>
#include <algorithm>
#include <cmath>

#include "txbase/log.h"

namespace asaemu {

namespace {

constexpr double PI = 3.14159265358979323846;

// Statuses of the analyser.
constexpr int ASA_OK = 0;
constexpr int ASA_IN_PROGRESS = 1;
constexpr int ASA_VALUE_ERROR = -3;
constexpr int ASA_TYPE_ERROR = -4;
constexpr int ASA_FORMAT_ERROR = -5;

// Requests larger than this are refused; the biggest real one, a coefficient table, is about
// 150 KiB of XML.
constexpr int MAX_REQUEST_BYTES = 1024 * 1024;
constexpr int MAX_HEADER_BYTES = 16 * 1024;

// How long the analyser's operations take.
constexpr std::chrono::microseconds SETTINGS_TIME{10000};
constexpr std::chrono::microseconds FAST_CALIBRATION_TIME{50000};
constexpr std::chrono::microseconds FULL_CALIBRATION_TIME{200000};
constexpr std::chrono::microseconds LONGEST_MEASUREMENT{2000000};

xmlrpc_value* answer(xmlrpc_env* env, int status) {
    return xmlrpc_build_value(env, "{s:i}", "status", status);
}

// Takes over the caller's reference to value and releases it even when a fault is already set, so
// a freshly built value can be passed in directly. The struct holds its own reference. A null
// value is accepted because building it may have failed.
void set_member(xmlrpc_env* env, xmlrpc_value* s, const char* key, xmlrpc_value* value) {
    if (!env->fault_occurred) {
        xmlrpc_struct_set_value(env, s, key, value);
    }
    if (value != nullptr) {
        xmlrpc_DECREF(value);
    }
}

// Builds doubles for a vector of double and XML-RPC ints for other types. Appending adds the
// array's own reference, so the item's first one is released at once. After a fault the array may
// be short or null, and set_member copes with both.
template <class T>
xmlrpc_value* number_array(xmlrpc_env* env, const std::vector<T>& values) {
    xmlrpc_value* array = xmlrpc_array_new(env);
    for (const T value : values) {
        if (env->fault_occurred) {
            break;
        }
        xmlrpc_value* item = std::is_same_v<T, double>
                                 ? xmlrpc_double_new(env, value)
                                 : xmlrpc_int_new(env, static_cast<int>(value));
        if (!env->fault_occurred) {
            xmlrpc_array_append_item(env, array, item);
            xmlrpc_DECREF(item);
        }
    }
    return array;
}

// Reading parameters. Each answers the status the analyser gives for what it found: ASA_OK,
// ASA_FORMAT_ERROR when the value is missing, ASA_TYPE_ERROR when it is of another kind.
int param(xmlrpc_env* env, xmlrpc_value* params, int index, xmlrpc_type type,
          xmlrpc_value** value) {
    *value = nullptr;
    // The size is checked first because reading past the end would raise an XML-RPC fault, whereas
    // a missing parameter must be answered with a status.
    if (xmlrpc_array_size(env, params) <= index) {
        return ASA_FORMAT_ERROR;
    }
    // Reading an item yields a new reference. On ASA_OK it passes to the caller, who must release
    // it; on a wrong type it is released here and the pointer is cleared.
    xmlrpc_array_read_item(env, params, static_cast<unsigned>(index), value);
    if (env->fault_occurred) {
        return ASA_FORMAT_ERROR;
    }
    if (xmlrpc_value_type(*value) != type) {
        xmlrpc_DECREF(*value);
        *value = nullptr;
        return ASA_TYPE_ERROR;
    }
    return ASA_OK;
}

// Leaves *out untouched unless the status is ASA_OK, so callers give it a starting value and check
// the status before using it.
int int_param(xmlrpc_env* env, xmlrpc_value* params, int index, int* out) {
    xmlrpc_value* value = nullptr;
    const int status = param(env, params, index, XMLRPC_TYPE_INT, &value);
    if (status == ASA_OK) {
        xmlrpc_read_int(env, value, out);
        xmlrpc_DECREF(value);
    }
    return status;
}

// A key that is absent gives a null value without a fault, so both are tested. On ASA_OK the
// caller owns a reference to the value.
int member(xmlrpc_env* env, xmlrpc_value* s, const char* key, xmlrpc_value** value) {
    xmlrpc_struct_find_value(env, s, key, value);
    if (env->fault_occurred || *value == nullptr) {
        return ASA_FORMAT_ERROR;
    }
    return ASA_OK;
}

// Accepts an integer where a real is expected, so a client may send 10 for 10.0. int_member does
// not do the reverse, and array_member wants doubles in its real arrays.
int double_member(xmlrpc_env* env, xmlrpc_value* s, const char* key, double* out) {
    xmlrpc_value* value = nullptr;
    int status = member(env, s, key, &value);
    if (status != ASA_OK) {
        return status;
    }
    if (xmlrpc_value_type(value) == XMLRPC_TYPE_DOUBLE) {
        xmlrpc_read_double(env, value, out);
    } else if (xmlrpc_value_type(value) == XMLRPC_TYPE_INT) {
        int i = 0;
        xmlrpc_read_int(env, value, &i);
        *out = i;
    } else {
        status = ASA_TYPE_ERROR;
    }
    xmlrpc_DECREF(value);
    return status;
}

int int_member(xmlrpc_env* env, xmlrpc_value* s, const char* key, int* out) {
    xmlrpc_value* value = nullptr;
    int status = member(env, s, key, &value);
    if (status != ASA_OK) {
        return status;
    }
    if (xmlrpc_value_type(value) == XMLRPC_TYPE_INT) {
        xmlrpc_read_int(env, value, out);
    } else {
        status = ASA_TYPE_ERROR;
    }
    xmlrpc_DECREF(value);
    return status;
}

// Reads a whole column of the coefficient table. The length must be exactly NUM_COMBINATION, and
// *out is replaced only after every item has been read, so a bad item leaves it as it was.
template <class T>
int array_member(xmlrpc_env* env, xmlrpc_value* s, const char* key, std::vector<T>* out) {
    xmlrpc_value* array = nullptr;
    int status = member(env, s, key, &array);
    if (status != ASA_OK) {
        return status;
    }
    if (xmlrpc_value_type(array) != XMLRPC_TYPE_ARRAY) {
        xmlrpc_DECREF(array);
        return ASA_TYPE_ERROR;
    }
    const int size = xmlrpc_array_size(env, array);
    if (size != NUM_COMBINATION) {
        xmlrpc_DECREF(array);
        return ASA_FORMAT_ERROR;
    }
    std::vector<T> values(NUM_COMBINATION);
    for (int i = 0; i < size && status == ASA_OK; ++i) {
        xmlrpc_value* item = nullptr;
        xmlrpc_array_read_item(env, array, static_cast<unsigned>(i), &item);
        if (env->fault_occurred) {
            status = ASA_FORMAT_ERROR;
            break;
        }
        // The choice is made at compile time because the reader for the other type would not
        // accept a pointer to T.
        if constexpr (std::is_same_v<T, double>) {
            if (xmlrpc_value_type(item) == XMLRPC_TYPE_DOUBLE) {
                xmlrpc_read_double(env, item, &values[i]);
            } else {
                status = ASA_TYPE_ERROR;
            }
        } else {
            if (xmlrpc_value_type(item) == XMLRPC_TYPE_INT) {
                xmlrpc_read_int(env, item, &values[i]);
            } else {
                status = ASA_TYPE_ERROR;
            }
        }
        // Reached after a type error too, so the item is released before the loop condition ends
        // the loop. The break above skips it because no item was obtained.
        xmlrpc_DECREF(item);
    }
    xmlrpc_DECREF(array);
    if (status == ASA_OK) {
        *out = std::move(values);
    }
    return status;
}

// The position of a name is the index of its column in real_arrays_, and the constructor uses
// those indexes as plain numbers, so the order must not change.
const char* const REAL_ARRAYS[] = {"probe_freq_array", "voltage_ampl_array", "max_current_array"};
// These pair with integer_arrays_ in the same way. calibrate() relies on indexes 2 and 3 being the
// plain calibration columns and 4 and 5 the "kz" ones.
const char* const INTEGER_ARRAYS[] = {"limit_resistor_array",     "sense_resistor_array",
                                      "cur_calibration_array",    "volt_calibration_array",
                                      "cur_calibration_kz_array", "volt_calibration_kz_array"};

}  // namespace

AnalyserModel::AnalyserModel() {
    // A factory table: every combination of a few frequencies, amplitudes and resistors.
    for (auto& a : real_arrays_) {
        a.resize(NUM_COMBINATION);
    }
    for (auto& a : integer_arrays_) {
        a.resize(NUM_COMBINATION);
    }
    const double frequencies[] = {100, 1000, 10000, 100000, 1000000};
    const double amplitudes[] = {1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 6, 6.7, 7.5, 10};
    const int resistors[] = {100, 200, 300, 400, 1000, 2000};
    for (int i = 0; i < NUM_COMBINATION; ++i) {
        // The frequency changes on every row, the amplitude every 5 rows and the resistor every
        // 60, which gives 5 * 12 * 6 = 360 different rows before they repeat. Row 67 gets 10000,
        // 1.5 and 200.
        real_arrays_[0][i] = frequencies[i % 5];
        real_arrays_[1][i] = amplitudes[(i / 5) % 12];
        integer_arrays_[1][i] = resistors[(i / 60) % 6];
        // Volts over ohms, times 1000 for milliamperes: 1.5 V across 200 ohms gives 7.5. The
        // amplitude and the resistor of the row must be set before this line.
        real_arrays_[2][i] = 1000 * real_arrays_[1][i] / integer_arrays_[1][i];
        integer_arrays_[0][i] = 10;
        integer_arrays_[2][i] = 32768;
        integer_arrays_[3][i] = 32768;
        integer_arrays_[4][i] = 0;
        integer_arrays_[5][i] = 0;
    }
}

// Writes one field directly, without the range checks of set_settings() and without discarding a
// curve. Code that reads settings_ must therefore cope with zero, negative or huge values. An
// unknown field changes nothing and gives false.
bool AnalyserModel::overwrite_setting(const std::string& field, double value) {
    Settings& s = settings_;
    const std::pair<const char*, double*> reals[] = {
        {"sampling_rate_hz", &s.sampling_rate_hz},
        {"probe_signal_frequency_hz", &s.probe_signal_frequency_hz},
        {"voltage_ampl_v", &s.voltage_ampl_v},
        {"max_current_m_a", &s.max_current_m_a},
        {"debug_model_nominal", &s.debug_model_nominal}};
    for (const auto& [name, target] : reals) {
        if (field == name) {
            *target = value;
            return true;
        }
    }
    const std::pair<const char*, int*> integers[] = {
        {"number_points", &s.number_points},
        {"number_charge_points", &s.number_charge_points},
        {"measure_flags", &s.measure_flags},
        {"debug_model_type", &s.debug_model_type},
        {"trigger_mode", &s.trigger_mode}};
    // Integer fields drop the fraction, so 2.9 is stored as 2.
    for (const auto& [name, target] : integers) {
        if (field == name) {
            *target = static_cast<int>(value);
            return true;
        }
    }
    return false;
}

void AnalyserModel::register_methods(xmlrpc_env* env, xmlrpc_registry* registry) {
    const std::pair<const char*, Handler> table[] = {
        {"calibrate", &AnalyserModel::calibrate},
        {"trigger_measurement", &AnalyserModel::trigger_measurement},
        {"get_last_operation_result", &AnalyserModel::get_last_operation_result},
        {"set_settings", &AnalyserModel::set_settings},
        {"get_settings", &AnalyserModel::get_settings},
        {"get_iv_curve", &AnalyserModel::get_iv_curve},
        {"get_status_buttons", &AnalyserModel::get_status_buttons},
        {"get_temp_probes", &AnalyserModel::get_temp_probes},
        {"get_coefficients", &AnalyserModel::get_coefficients},
        {"set_coefficients", &AnalyserModel::set_coefficients},
    };
    for (const auto& [name, handler] : table) {
        // The registry keeps a raw pointer to this Method, so each one is allocated separately and
        // its address stays the same while methods_ grows. The model must outlive the registry.
        methods_.push_back(std::make_unique<Method>(Method{this, name, handler}));
        const std::string wire_name = std::string("asa.") + name;
        xmlrpc_method_info3 info{};
        info.methodName = wire_name.c_str();
        info.methodFunction = &AnalyserModel::dispatch;
        info.serverInfo = methods_.back().get();
        xmlrpc_registry_add_method3(env, registry, &info);
        if (env->fault_occurred) {
            return;
        }
    }
}

xmlrpc_value* AnalyserModel::dispatch(xmlrpc_env* env, xmlrpc_value* params, void* server_info,
                                      void* call_info) {
    // server_info is the Method registered for this name, and call_info is the Reply variable that
    // handle_request() passes in with each call.
    auto* method = static_cast<Method*>(server_info);
    auto* reply = static_cast<Reply*>(call_info);
    TXLOG_DEBUG("request {}", method->name);
    // Faults are looked up by the bare name, without the "asa." prefix. A method with a fault
    // never reaches its handler, so the model's state stays as it was.
    const auto fault = method->model->faults_.find(method->name);
    if (fault != method->model->faults_.end()) {
        // The registry needs a value from every call, so the kinds that disturb the connection
        // also return an answer. handle_request() discards it when it sees the changed Reply.
        switch (fault->second.kind) {
            case Fault::Kind::Status:
                return answer(env, fault->second.status);
            case Fault::Kind::Stall:
                *reply = Reply::Stall;
                return answer(env, ASA_OK);
            case Fault::Kind::Drop:
                *reply = Reply::Drop;
                return answer(env, ASA_OK);
            case Fault::Kind::HttpError:
                *reply = Reply::HttpError;
                return answer(env, ASA_OK);
        }
    }
    return (method->model->*(method->handler))(env, params);
}

// There is one operation clock, so a new operation replaces the end time of the one before.
void AnalyserModel::start_operation(std::chrono::microseconds duration) {
    operation_end_ = Clock::now() + duration;
    operation_reported_ = false;
}

xmlrpc_value* AnalyserModel::get_last_operation_result(xmlrpc_env* env, xmlrpc_value*) {
    // The first poll after a start says "in progress" even if the time is already up. A settings
    // change of 10 ms polled after 50 ms answers 1, and the next poll answers 0.
    if (!operation_reported_ || Clock::now() < operation_end_) {
        operation_reported_ = true;
        return answer(env, ASA_IN_PROGRESS);
    }
    // The curve is computed by the poll that finds the operation over, not by a timer. Until that
    // poll get_iv_curve() keeps answering "in progress".
    if (measuring_) {
        measuring_ = false;
        measure();
    }
    return answer(env, ASA_OK);
}

xmlrpc_value* AnalyserModel::calibrate(xmlrpc_env* env, xmlrpc_value* params) {
    int type = 0;
    const int status = int_param(env, params, 0, &type);
    if (status != ASA_OK) {
        return answer(env, status);
    }
    if (type < 0 || type > 5) {
        return answer(env, ASA_VALUE_ERROR);
    }
    // Types 4 and 5 are the long calibrations. Types 0 and 1 take the short time and leave the
    // table alone.
    const bool full = type >= 4;
    start_operation(full ? FULL_CALIBRATION_TIME : FAST_CALIBRATION_TIME);
    // The calibrations that save leave a trace in the table: shorted probes in the "kz"
    // columns, open probes in the others.
    if (type >= 2) {
        // Even types mean closed probes. Type 3 is odd, so it adds 1 to every row of columns 2 and
        // 3; type 4 does so in columns 4 and 5. The table changes with the request, before the
        // operation time has passed.
        const bool closed = type % 2 == 0;
        for (int i = 0; i < NUM_COMBINATION; ++i) {
            integer_arrays_[closed ? 4 : 2][i] += 1;
            integer_arrays_[closed ? 5 : 3][i] += 1;
        }
    }
    return answer(env, ASA_OK);
}

xmlrpc_value* AnalyserModel::trigger_measurement(xmlrpc_env* env, xmlrpc_value*) {
    // The charge points take time as well as the measured ones: 100 + 500 points at 10000 Hz last
    // 0.06 s.
    double seconds =
        (settings_.number_charge_points + settings_.number_points) / settings_.sampling_rate_hz;
    const double longest = std::chrono::duration<double>(LONGEST_MEASUREMENT).count();
    // The condition is written as a negation so that NaN, for which both comparisons are false,
    // also ends up at the longest time.
    if (!(seconds >= 0 && seconds <= longest)) {
        seconds = longest;  // also an overwritten record with no usable rate
    }
    start_operation(std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    measuring_ = true;
    return answer(env, ASA_OK);
}

xmlrpc_value* AnalyserModel::set_settings(xmlrpc_env* env, xmlrpc_value* params) {
    xmlrpc_value* record = nullptr;
    int status = param(env, params, 0, XMLRPC_TYPE_STRUCT, &record);
    if (status != ASA_OK) {
        return answer(env, status);
    }
    // The request is read into a fresh record and copied to settings_ only after all checks, so a
    // refused request changes nothing.
    Settings s;
    // The first element is spelled as a std::pair so that the type of the whole list can be
    // deduced. Once a field fails the rest are skipped, and the client gets the status of the
    // first bad field.
    for (const auto& [key, field] : {std::pair{"sampling_rate_hz", &s.sampling_rate_hz},
                                     {"probe_signal_frequency_hz", &s.probe_signal_frequency_hz},
                                     {"voltage_ampl_v", &s.voltage_ampl_v},
                                     {"max_current_m_a", &s.max_current_m_a},
                                     {"debug_model_nominal", &s.debug_model_nominal}}) {
        if (status == ASA_OK) {
            status = double_member(env, record, key, field);
        }
    }
    for (const auto& [key, field] : {std::pair{"number_points", &s.number_points},
                                     {"number_charge_points", &s.number_charge_points},
                                     {"measure_flags", &s.measure_flags},
                                     {"debug_model_type", &s.debug_model_type},
                                     {"trigger_mode", &s.trigger_mode}}) {
        if (status == ASA_OK) {
            status = int_member(env, record, key, field);
        }
    }
    xmlrpc_DECREF(record);
    if (status != ASA_OK) {
        return answer(env, status);
    }
    // Infinity passes v > 0, so finiteness is tested separately.
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(s.sampling_rate_hz) || s.sampling_rate_hz > 1e9 ||
        !positive(s.probe_signal_frequency_hz) || !positive(s.voltage_ampl_v) ||
        !positive(s.max_current_m_a) || !positive(s.debug_model_nominal) || s.number_points < 1 ||
        s.number_points > MAX_NUM_POINTS || s.number_charge_points < 0 ||
        s.number_charge_points > 1000000 || s.debug_model_type < 0 || s.debug_model_type > 2 ||
        s.trigger_mode < 0 || s.trigger_mode > 1) {
        return answer(env, ASA_VALUE_ERROR);
    }
    settings_ = s;
    // A stored curve belongs to the old settings, and so does a measurement still running. Both
    // are dropped, and a client must trigger again.
    have_curve_ = false;
    measuring_ = false;
    start_operation(SETTINGS_TIME);
    return answer(env, ASA_OK);
}

xmlrpc_value* AnalyserModel::get_settings(xmlrpc_env* env, xmlrpc_value*) {
    const Settings& s = settings_;
    // The letters in the format must match the arguments in order and type, d for double and i for
    // int. They are read as variadic arguments, so a field added here needs its letter at the same
    // place.
    return xmlrpc_build_value(
        env, "{s:i,s:d,s:d,s:i,s:i,s:d,s:d,s:i,s:i,s:d,s:i}", "status", ASA_OK, "sampling_rate_hz",
        s.sampling_rate_hz, "probe_signal_frequency_hz", s.probe_signal_frequency_hz,
        "number_points", s.number_points, "number_charge_points", s.number_charge_points,
        "voltage_ampl_v", s.voltage_ampl_v, "max_current_m_a", s.max_current_m_a, "measure_flags",
        s.measure_flags, "debug_model_type", s.debug_model_type, "debug_model_nominal",
        s.debug_model_nominal, "trigger_mode", s.trigger_mode);
}

// One measurement of the debug component behind the sense resistor: a resistor or a
// capacitor in series with it, or nothing (open probes), driven by the sine probe signal.
void AnalyserModel::measure() {
    const Settings& s = settings_;
    // The resistor at which the full amplitude drives the maximum current: 5 V and 5 mA give 1000
    // ohms.
    const double sense = 1000 * s.voltage_ampl_v / s.max_current_m_a;  // ohms
    const double w = 2 * PI * s.probe_signal_frequency_hz;
    // An overwritten record may ask for any count; a real analyser has memory for 100000.
    const int count = std::clamp(s.number_points, 0, 100000);
    voltages_.assign(count, 0);
    currents_.assign(count, 0);
    for (int k = 0; k < count; ++k) {
        const double t = k / s.sampling_rate_hz;
        const double probe = s.voltage_ampl_v * std::sin(w * t);
        double v = probe;
        double i = 0;  // amperes
        if (s.debug_model_type == 1) {
            const double r = s.debug_model_nominal;
            // The component and the sense resistor divide the probe voltage. With 1000 ohms each,
            // a probe of 5 V leaves 2.5 V on the component and 2.5 mA through it.
            v = probe * r / (r + sense);
            i = v / r;
        } else if (s.debug_model_type == 2) {
            const double c = s.debug_model_nominal;
            // z is the impedance of the capacitor and the sense resistor in series. The peak
            // current is the amplitude over z, and dividing that by w gives the peak charge q0,
            // from which the peak voltage is q0 / c.
            const double z = std::sqrt(std::pow(w * c, -2) + sense * sense);
            const double q0 = s.voltage_ampl_v / (w * z);
            const double psi = std::atan(w * c * sense);
            v = q0 / c * std::cos(w * t - psi);
            i = w * q0 * std::sin(w * t - psi);
        }
        voltages_[k] = v;
        // Currents are kept in milliamperes, like max_current_m_a.
        currents_[k] = i * 1000;
    }
    have_curve_ = true;
}

xmlrpc_value* AnalyserModel::get_iv_curve(xmlrpc_env* env, xmlrpc_value* params) {
    int wanted = 0;
    const int status = int_param(env, params, 0, &wanted);
    if (status != ASA_OK) {
        return answer(env, status);
    }
    if (wanted < 0) {
        return answer(env, ASA_VALUE_ERROR);
    }
    // Tested before have_curve_ because triggering does not clear that flag: an earlier curve
    // would otherwise be served while the new one is pending.
    if (measuring_) {
        return answer(env, ASA_IN_PROGRESS);
    }
    if (!have_curve_) {
        return answer(env, ASA_VALUE_ERROR);
    }
    // The smallest of the three counts wins: 1000 wanted, 500 measured and curve_points_ of 200
    // give 200 points. A curve_points_ of zero or less sets no limit, and zero wanted gives two
    // empty arrays.
    std::size_t n = std::min<std::size_t>(wanted, voltages_.size());
    if (curve_points_ > 0) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(curve_points_));
    }
    xmlrpc_value* result = answer(env, ASA_OK);
    set_member(env, result, "voltages",
               number_array(env, std::vector<double>(voltages_.begin(), voltages_.begin() + n)));
    set_member(env, result, "currents",
               number_array(env, std::vector<double>(currents_.begin(), currents_.begin() + n)));
    return result;
}

xmlrpc_value* AnalyserModel::get_status_buttons(xmlrpc_env* env, xmlrpc_value*) {
    return xmlrpc_build_value(env, "{s:i,s:i,s:i}", "status", ASA_OK, "gray_button", buttons_[0],
                              "blue_button", buttons_[1]);
}

xmlrpc_value* AnalyserModel::get_temp_probes(xmlrpc_env* env, xmlrpc_value*) {
    return xmlrpc_build_value(env, "{s:i,s:i,s:i,s:i,s:i}", "status", ASA_OK, "gray_temp", 35,
                              "blue_temp", 36, "overheat_gray", 0, "overheat_blue", 0);
}

xmlrpc_value* AnalyserModel::get_coefficients(xmlrpc_env* env, xmlrpc_value*) {
    xmlrpc_value* result = answer(env, ASA_OK);
    for (int i = 0; i < 3; ++i) {
        set_member(env, result, REAL_ARRAYS[i], number_array(env, real_arrays_[i]));
    }
    for (int i = 0; i < 6; ++i) {
        set_member(env, result, INTEGER_ARRAYS[i], number_array(env, integer_arrays_[i]));
    }
    return result;
}

xmlrpc_value* AnalyserModel::set_coefficients(xmlrpc_env* env, xmlrpc_value* params) {
    xmlrpc_value* table = nullptr;
    int status = param(env, params, 0, XMLRPC_TYPE_STRUCT, &table);
    if (status != ASA_OK) {
        return answer(env, status);
    }
    // All nine columns are read into local arrays first, so a table with one bad column is refused
    // as a whole and the old one stays in use.
    std::array<std::vector<double>, 3> reals;
    std::array<std::vector<int>, 6> integers;
    for (int i = 0; i < 3 && status == ASA_OK; ++i) {
        status = array_member(env, table, REAL_ARRAYS[i], &reals[i]);
    }
    for (int i = 0; i < 6 && status == ASA_OK; ++i) {
        status = array_member(env, table, INTEGER_ARRAYS[i], &integers[i]);
    }
    xmlrpc_DECREF(table);
    if (status == ASA_OK) {
        real_arrays_ = std::move(reals);
        integer_arrays_ = std::move(integers);
    }
    return answer(env, status);
}

// ---- HTTP ------------------------------------------------------------------------------

AnalyserServer::AnalyserServer(AnalyserModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    registry_ = xmlrpc_registry_new(&env);
    if (!env.fault_occurred) {
        // The registry now points into the model, which must therefore outlive this server.
        model_.register_methods(&env, registry_);
    }
    if (env.fault_occurred) {
        TXLOG_CRITICAL("XML-RPC registry: {}", env.fault_string);
    }
    xmlrpc_env_clean(&env);
    connect(&server_, &QTcpServer::newConnection, this, &AnalyserServer::accept);
}

AnalyserServer::~AnalyserServer() {
    if (registry_ != nullptr) {
        xmlrpc_registry_free(registry_);
    }
}

// Listens on the loopback address alone. With port 0 the system picks a free port.
bool AnalyserServer::listen(quint16 port) {
    return server_.listen(QHostAddress::LocalHost, port);
}

void AnalyserServer::accept() {
    // Several connections may be waiting when the signal arrives, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The entry in buffers_ also marks the connection as active: read() ignores a socket that
        // has none.
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            // Deletion is deferred because the socket is still emitting its signal here.
            socket->deleteLater();
        });
    }
}

void AnalyserServer::read(QTcpSocket* socket) {
    auto it = buffers_.find(socket);
    if (it == buffers_.end()) {
        return;  // stalled or closing: what it sends is ignored
    }
    it->append(socket->readAll());
    if (it->size() > MAX_REQUEST_BYTES + MAX_HEADER_BYTES) {
        respond(socket, 413, "Payload Too Large", {}, true);
        return;
    }
    // One read may bring several requests. The buffer is looked up again on each pass because
    // handling a request may have removed the entry.
    while (buffers_.contains(socket) && handle_request(socket, buffers_[socket])) {
    }
}

// Takes one request from the front of the buffer. Returns true only when it was answered and the
// connection goes on; false means more bytes are needed or the connection is finished. The buffer
// is an entry of buffers_, so it must not be touched after a closing respond() or a remove().
bool AnalyserServer::handle_request(QTcpSocket* socket, QByteArray& buffer) {
    const int header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0) {
        if (buffer.size() > MAX_HEADER_BYTES) {
            respond(socket, 431, "Request Header Fields Too Large", {}, true);
        }
        return false;
    }
    const QList<QByteArray> lines = buffer.left(header_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")) {
        respond(socket, 400, "Bad Request", {}, true);
        return false;
    }
    // HTTP/1.0 closes after the answer by default and HTTP/1.1 stays open. A Connection header
    // overrides this: keep-alive holds a 1.0 connection open, and close ends a 1.1 one.
    bool close = request_line[2] == "HTTP/1.0";
    long long length = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                respond(socket, 400, "Bad Request", {}, true);
                return false;
            }
        } else if (name == "connection") {
            close = value.toLower() == "close" || (close && value.toLower() != "keep-alive");
        }
    }
    if (request_line[0] != "POST") {
        respond(socket, 405, "Method Not Allowed", {}, true);
        return false;
    }
    if (request_line[1] != "/RPC2") {
        respond(socket, 404, "Not Found", {}, true);
        return false;
    }
    if (length < 0) {
        respond(socket, 411, "Length Required", {}, true);
        return false;
    }
    // Refused from the header alone, before waiting for the body. It also keeps the later casts of
    // the length to int within range.
    if (length > MAX_REQUEST_BYTES) {
        respond(socket, 413, "Payload Too Large", {}, true);
        return false;
    }
    const int body_start = header_end + 4;
    // The header stays in the buffer and is parsed again when more bytes arrive.
    if (buffer.size() - body_start < length) {
        return false;
    }
    // The body is copied out before the buffer is cut, and what remains is the start of the next
    // request.
    const QByteArray body = buffer.mid(body_start, static_cast<int>(length));
    buffer.remove(0, body_start + static_cast<int>(length));

    Reply reply = Reply::Answer;
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_mem_block* output = nullptr;
    // Runs dispatch() before it returns, so reply is settled afterwards. A fault raised by a
    // method is written into the output as an XML-RPC fault response; env reports a failure of the
    // processing itself.
    xmlrpc_registry_process_call2(&env, registry_, body.constData(),
                                  static_cast<size_t>(body.size()), &reply, &output);
    QByteArray xml;
    if (!env.fault_occurred && output != nullptr) {
        xml = QByteArray(XMLRPC_MEMBLOCK_CONTENTS(char, output),
                         static_cast<int>(XMLRPC_MEMBLOCK_SIZE(char, output)));
    }
    if (output != nullptr) {
        XMLRPC_MEMBLOCK_FREE(char, output);
    }
    // Cleaning the environment ends its use, so the flag is saved first.
    const bool failed = env.fault_occurred;
    xmlrpc_env_clean(&env);

    switch (reply) {
        case Reply::Stall:
            // Read and never answered: the connection stays open, silent, until the peer
            // gives up.
            TXLOG_DEBUG("stalling the request");
            // Without its entry the socket's further bytes are ignored, while the socket itself
            // lives until it disconnects.
            buffers_.remove(socket);
            return false;
        case Reply::Drop:
            TXLOG_DEBUG("dropping the connection");
            buffers_.remove(socket);
            // Aborting closes at once and discards unsent output, so the peer sees the connection
            // end without an answer.
            socket->abort();
            return false;
        case Reply::HttpError:
            respond(socket, 500, "Internal Server Error", "not today", true);
            return false;
        case Reply::Answer:
            break;
    }
    if (failed) {
        respond(socket, 500, "Internal Server Error", {}, true);
        return false;
    }
    respond(socket, 200, "OK", xml, close);
    // A closing respond() has already removed the buffer, so the loop in read() must stop.
    return !close;
}

void AnalyserServer::respond(QTcpSocket* socket, int code, const QByteArray& reason,
                             const QByteArray& body, bool close) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + " " + reason + "\r\n";
    head += "Content-Type: text/xml\r\n";
    // The length lets the peer find the end of the answer on a connection that stays open.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    socket->write(head + body);
    if (close) {
        // Removing the entry first makes later input ignored. disconnectFromHost() still sends
        // what was written before it closes.
        buffers_.remove(socket);
        socket->disconnectFromHost();
    }
}

}  // namespace asaemu
