#pragma once
// The binding of the ASA analyser's client library "asa": its records (laid out exactly as the
// library's C structures), status codes, constants and functions. The library is found for
// this platform beside the measurer drivers, loaded by full path after the XML-RPC libraries
// it needs, on first use; its functions are called through the wrappers below, which return
// the library's statuses as integers and raise nothing for them (raise_for_status does that).

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace txcore::asa {

// Statuses of the device functions.
inline constexpr int ASA_OK = 0;
inline constexpr int ASA_IN_PROGRESS = 1;
inline constexpr int SERVER_RESPONSE_ERROR = -1;
inline constexpr int INTERNAL_SERVER_ERROR = -2;
inline constexpr int ASA_VALUE_ERROR = -3;
inline constexpr int ASA_TYPE_ERROR = -4;
inline constexpr int ASA_FORMAT_ERROR = -5;
inline constexpr int ASA_CONNECTION_ERROR = -6;

inline constexpr std::uint32_t COMPONENT_MODEL_TYPE_NONE = 0;
inline constexpr std::uint32_t COMPONENT_MODEL_TYPE_RESISTOR = 1;
inline constexpr std::uint32_t COMPONENT_MODEL_TYPE_CAPACITOR = 2;
inline constexpr std::uint32_t MODE_AUTO = 0;
inline constexpr std::uint32_t MODE_MANUAL = 1;
// "Close" and "open": shorted and open probes.
inline constexpr std::uint8_t FAST_CLOSE_CALIBRATE = 0;
inline constexpr std::uint8_t FAST_OPEN_CALIBRATE = 1;
inline constexpr std::uint8_t FAST_CLOSE_CALIBRATE_AND_SAVE = 2;
inline constexpr std::uint8_t FAST_OPEN_CALIBRATE_AND_SAVE = 3;
inline constexpr std::uint8_t FULL_CLOSE_CALIBRATE_AND_SAVE = 4;
inline constexpr std::uint8_t FULL_OPEN_CALIBRATE_AND_SAVE = 5;
inline constexpr double MIN_VAR_V_DEFAULT = 0.6;     // volts
inline constexpr double MIN_VAR_C_DEFAULT = 0.0002;  // amperes
inline constexpr std::uint32_t N_POINTS = 512;       // points asked for per measurement
inline constexpr std::size_t MAX_NUM_POINTS = 1000;  // capacity of IvCurve
inline constexpr std::size_t NUM_COMBINATION = 380;  // entries of a calibration table

// The analyser's address. The strings belong to the caller and must outlive every call.
struct Server {
    const char* host = nullptr;
    const char* port = nullptr;
};

struct AsaSettings {
    double sampling_rate_hz = 0;
    double probe_signal_frequency_hz = 0;
    std::uint32_t number_points = 0;
    std::uint32_t number_charge_points = 0;
    double voltage_ampl_v = 0;
    double max_current_m_a = 0;  // milliamperes
    std::uint32_t measure_flags = 0;
    std::uint32_t debug_model_type = 0;  // COMPONENT_MODEL_TYPE_*
    double debug_model_nominal = 0;
    std::uint32_t trigger_mode = 0;  // MODE_*
};

struct IvCurve {
    double voltages[MAX_NUM_POINTS] = {};  // volts
    double currents[MAX_NUM_POINTS] = {};  // milliamperes
    std::size_t length = MAX_NUM_POINTS;
};

struct Buttons {
    std::uint32_t gray_button = 0;
    std::uint32_t blue_button = 0;
};

struct Temperature {
    std::uint32_t gray_temp = 0;
    std::uint32_t blue_temp = 0;
    std::uint32_t overheat_gray = 0;
    std::uint32_t overheat_blue = 0;
};

struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t bugfix = 0;
};

struct AsaCoefficients {
    double probe_freq_array[NUM_COMBINATION] = {};
    double voltage_ampl_array[NUM_COMBINATION] = {};
    double max_current_array[NUM_COMBINATION] = {};
    std::uint32_t limit_resistor_array[NUM_COMBINATION] = {};
    std::uint32_t sense_resistor_array[NUM_COMBINATION] = {};
    std::uint32_t cur_calibration_array[NUM_COMBINATION] = {};
    std::uint32_t volt_calibration_array[NUM_COMBINATION] = {};
    std::uint32_t cur_calibration_kz_array[NUM_COMBINATION] = {};
    std::uint32_t volt_calibration_kz_array[NUM_COMBINATION] = {};
};

// The C layout, natural alignment: what the library reads and writes.
static_assert(sizeof(Server) == 2 * sizeof(void*));
static_assert(offsetof(Server, host) == 0 && offsetof(Server, port) == sizeof(void*));
static_assert(offsetof(AsaSettings, sampling_rate_hz) == 0);
static_assert(offsetof(AsaSettings, probe_signal_frequency_hz) == 8);
static_assert(offsetof(AsaSettings, number_points) == 16);
static_assert(offsetof(AsaSettings, number_charge_points) == 20);
static_assert(offsetof(AsaSettings, voltage_ampl_v) == 24);
static_assert(offsetof(AsaSettings, max_current_m_a) == 32);
static_assert(offsetof(AsaSettings, measure_flags) == 40);
static_assert(offsetof(AsaSettings, debug_model_type) == 44);
static_assert(offsetof(AsaSettings, debug_model_nominal) == 48);
static_assert(offsetof(AsaSettings, trigger_mode) == 56);
static_assert(sizeof(AsaSettings) == (alignof(double) == 8 ? 64 : 60));
static_assert(offsetof(IvCurve, voltages) == 0);
static_assert(offsetof(IvCurve, currents) == 8000);
static_assert(offsetof(IvCurve, length) == 16000);
static_assert(sizeof(IvCurve) == 16000 + sizeof(std::size_t));
static_assert(offsetof(Buttons, blue_button) == 4 && sizeof(Buttons) == 8);
static_assert(offsetof(Temperature, blue_temp) == 4 && offsetof(Temperature, overheat_gray) == 8);
static_assert(offsetof(Temperature, overheat_blue) == 12 && sizeof(Temperature) == 16);
static_assert(offsetof(Version, minor) == 1 && offsetof(Version, bugfix) == 2);
static_assert(sizeof(Version) == 3);
static_assert(offsetof(AsaCoefficients, voltage_ampl_array) == 3040);
static_assert(offsetof(AsaCoefficients, max_current_array) == 6080);
static_assert(offsetof(AsaCoefficients, limit_resistor_array) == 9120);
static_assert(offsetof(AsaCoefficients, sense_resistor_array) == 10640);
static_assert(offsetof(AsaCoefficients, cur_calibration_array) == 12160);
static_assert(offsetof(AsaCoefficients, volt_calibration_array) == 13680);
static_assert(offsetof(AsaCoefficients, cur_calibration_kz_array) == 15200);
static_assert(offsetof(AsaCoefficients, volt_calibration_kz_array) == 16720);
static_assert(sizeof(AsaCoefficients) == 18240);

// The name of a status ("ASA_CONNECTION_ERROR"), or "unknown status N".
std::string status_name(int status);

// Raises the error class of a negative status with `message`; a status that is neither ASA_OK
// nor ASA_IN_PROGRESS nor a known error is an AsaServerResponseError naming the status.
// ASA_OK and ASA_IN_PROGRESS raise nothing.
void raise_for_status(int status, const std::string& message);

// Where the library lies for a system (lower-case kernel name: "linux", "freebsd",
// "windows"), machine ("x86_64", "aarch64") and pointer width: the folder beside the
// drivers, the files loaded first in this order, and the library itself. Absent where the
// analyser is not supported (Linux on aarch64); NotImplementedError "Unsupported platform
// <system>" for other systems.
struct LibraryFiles {
    QString folder;
    QStringList preload;
    QString library;
};
std::optional<LibraryFiles> library_files(const QString& system, const QString& machine,
                                          int pointer_bits);

// Loads the library once per process, on first use (later calls answer at once). Raises, on
// every call, the reason when it is unavailable: NotImplementedError for a platform without
// it, OSError naming the file that could not be loaded or lacks a function.
void ensure_library_loaded();

// The library's functions, under their own names. Each loads the library first (see above).
int Calibrate(Server* server, std::uint8_t calibration_type);
int TriggerMeasurement(Server* server);
int GetLastOperationResult(Server* server);
int SetSettings(Server* server, AsaSettings* settings);
int GetSettings(Server* server, AsaSettings* settings);
int GetIVCurve(Server* server, IvCurve* curve, std::uint32_t number_points);
std::uint32_t GetNumberPointsForSinglePeriod(AsaSettings* settings);
int GetStatusButtons(Server* server, Buttons* buttons);
int GetTempProbes(Server* server, Temperature* temperature);
int GetCoefficients(Server* server, AsaCoefficients* coefficients);
int SetCoefficients(Server* server, AsaCoefficients* coefficients);
// LoadCoefficientTable and SaveCoefficientTable report nothing themselves, so these check:
// loading raises FileNotFoundError for a missing file and OSError when the library left the
// record unfilled (the record is then unchanged); saving raises OSError unless the file
// afterwards reads back as the saved table.
void LoadCoefficients(const std::string& file_name, AsaCoefficients* coefficients);
void SaveCoefficients(const std::string& file_name, AsaCoefficients* coefficients);
void SetMinVarVC(double min_var_v, double min_var_c);
inline void SetMinVC(double min_var_v, double min_var_c) {
    SetMinVarVC(min_var_v, min_var_c);
}
double CompareIVC(const double* voltages_1, const double* currents_1, std::size_t count_1,
                  const double* voltages_2, const double* currents_2, std::size_t count_2);
inline double CompareIvc(const double* voltages_1, const double* currents_1, std::size_t count_1,
                         const double* voltages_2, const double* currents_2, std::size_t count_2) {
    return CompareIVC(voltages_1, currents_1, count_1, voltages_2, currents_2, count_2);
}
// (major, minor, bugfix)
std::tuple<int, int, int> GetAPIVersion();
std::tuple<int, int, int> GetLibraryVersion();

}  // namespace txcore::asa
