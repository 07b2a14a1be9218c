/*
 * Binds the analyser's closed C library at run time and forwards calls to it. library_files
 * chooses the folder and file names for the platform, load opens them in order and looks up the
 * functions by name, and library keeps that one outcome, good or bad, for the rest of the process.
 * The device wrappers hand the status back unjudged, so the caller passes it to raise_for_status.
 * The two coefficient table functions differ: the library reports no result for them, so they
 * judge by the record that was read.
 */
#include "txcore/ivmeasurer/asa/asa_library.h"

#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txcore/devicebinding/closed_library.h"

namespace txcore::asa {

namespace {

// The drivers' folder under the data root: the library folders lie in it.
constexpr const char* DRIVERS_DIR = "txcore/ivmeasurer";

// The library's Version record as its C functions return it.
struct CVersion {
    // The members have no default values, unlike those of Version in the header, which keeps this
    // a plain C record for functions that return it by value.
    std::uint8_t major, minor, bugfix;
};

// Symbols are looked up by name alone, so the compiler cannot compare these signatures with the
// library's: a wrong type here would show up only as bad behaviour at run time. The statuses are
// signed 8-bit values that the wrappers widen to int, so -6 still equals ASA_CONNECTION_ERROR.
struct Functions {
    std::int8_t (*Calibrate)(Server*, std::uint8_t);
    std::int8_t (*TriggerMeasurement)(Server*);
    std::int8_t (*GetLastOperationResult)(Server*);
    std::int8_t (*SetSettings)(Server*, AsaSettings*);
    std::int8_t (*GetSettings)(Server*, AsaSettings*);
    std::int8_t (*GetIVCurve)(Server*, IvCurve*, std::uint32_t);
    std::uint32_t (*GetNumberPointsForSinglePeriod)(AsaSettings*);
    std::int8_t (*GetStatusButtons)(Server*, Buttons*);
    std::int8_t (*GetTempProbes)(Server*, Temperature*);
    std::int8_t (*GetCoefficients)(Server*, AsaCoefficients*);
    std::int8_t (*SetCoefficients)(Server*, AsaCoefficients*);
    void (*LoadCoefficientTable)(const char*, AsaCoefficients*);
    void (*SaveCoefficientTable)(const char*, AsaCoefficients*);
    void (*SetMinVarVC)(double, double);
    double (*CompareIVC)(const double*, const double*, std::size_t, const double*, const double*,
                         std::size_t);
    CVersion (*GetAPIVersion)();
    CVersion (*GetLibraryVersion)();
};

// The loaded library, or why there is none. The libraries stay loaded until the process
// ends: the analyser's library has no state worth unloading, and the xmlrpc-c libraries
// beneath it register process-wide handlers.
struct Loaded {
    std::vector<std::unique_ptr<ClosedLibrary>> libraries;
    Functions functions{};
    bool ok = false;
    bool not_implemented = false;
    std::string error;
};

// Notes the expected failures in the result instead of throwing, so that library can keep them and
// raise them again on later calls. not_implemented separates a platform without the library from
// files that did not load.
Loaded load() {
    Loaded loaded;
    const LibraryPlatform platform = LibraryPlatform::current();
    std::optional<LibraryFiles> files;
    try {
        files = library_files(platform.system, platform.machine, platform.pointer_bits);
    } catch (const NotImplementedError& e) {
        loaded.not_implemented = true;
        loaded.error = e.message();
        return loaded;
    }
    if (!files) {
        loaded.not_implemented = true;
        loaded.error = "The ASA analyser library is not available on " +
                       platform.system.toStdString() + " " + platform.machine.toStdString();
        return loaded;
    }
    const QString folder = library_path(QStringLiteral("%1/%2").arg(DRIVERS_DIR, files->folder));
    QStringList order = files->preload;
    // The analyser library goes last: the files it needs must be loaded before it, and
    // libraries.back() below relies on the position.
    order.append(files->library);
    try {
        for (const QString& name : order) {
            loaded.libraries.push_back(std::make_unique<ClosedLibrary>(folder + "/" + name));
        }
    } catch (const OSError& e) {
        loaded.error = "The ASA analyser library could not be loaded: " + e.message();
        return loaded;
    }
    const ClosedLibrary& asa = *loaded.libraries.back();
    Functions& f = loaded.functions;
    // One missing function makes the whole library unavailable: ok stays false, so the pointers
    // already filled are not handed out.
    try {
        asa.resolve("Calibrate", f.Calibrate);
        asa.resolve("TriggerMeasurement", f.TriggerMeasurement);
        asa.resolve("GetLastOperationResult", f.GetLastOperationResult);
        asa.resolve("SetSettings", f.SetSettings);
        asa.resolve("GetSettings", f.GetSettings);
        asa.resolve("GetIVCurve", f.GetIVCurve);
        asa.resolve("GetNumberPointsForSinglePeriod", f.GetNumberPointsForSinglePeriod);
        asa.resolve("GetStatusButtons", f.GetStatusButtons);
        asa.resolve("GetTempProbes", f.GetTempProbes);
        asa.resolve("GetCoefficients", f.GetCoefficients);
        asa.resolve("SetCoefficients", f.SetCoefficients);
        asa.resolve("LoadCoefficientTable", f.LoadCoefficientTable);
        asa.resolve("SaveCoefficientTable", f.SaveCoefficientTable);
        asa.resolve("SetMinVarVC", f.SetMinVarVC);
        asa.resolve("CompareIVC", f.CompareIVC);
        asa.resolve("GetAPIVersion", f.GetAPIVersion);
        asa.resolve("GetLibraryVersion", f.GetLibraryVersion);
    } catch (const OSError& e) {
        loaded.error = "The ASA analyser library lacks a function: " + e.message();
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

// The first caller loads, and threads arriving meanwhile wait for it. A failed load is kept as
// well, so a library file put in place later is noticed only after a restart. The object is never
// deleted, so no destructor unloads the libraries at exit.
const Functions& library() {
    static std::once_flag once;
    static Loaded* loaded = nullptr;
    std::call_once(once, [] { loaded = new Loaded(load()); });
    if (!loaded->ok) {
        if (loaded->not_implemented) {
            throw NotImplementedError(loaded->error);
        }
        throw OSError(loaded->error);
    }
    return loaded->functions;
}

std::tuple<int, int, int> tuple_of(CVersion v) {
    return {v.major, v.minor, v.bugfix};
}

}  // namespace

std::string status_name(int status) {
    switch (status) {
        case ASA_OK:
            return "ASA_OK";
        case ASA_IN_PROGRESS:
            return "ASA_IN_PROGRESS";
        case SERVER_RESPONSE_ERROR:
            return "SERVER_RESPONSE_ERROR";
        case INTERNAL_SERVER_ERROR:
            return "INTERNAL_SERVER_ERROR";
        case ASA_VALUE_ERROR:
            return "ASA_VALUE_ERROR";
        case ASA_TYPE_ERROR:
            return "ASA_TYPE_ERROR";
        case ASA_FORMAT_ERROR:
            return "ASA_FORMAT_ERROR";
        case ASA_CONNECTION_ERROR:
            return "ASA_CONNECTION_ERROR";
        default:
            return "unknown status " + std::to_string(status);
    }
}

// ASA_IN_PROGRESS returns normally, so a caller for whom it is a failure must first replace it
// with an error status. Positive values above 1 do raise: 2 gives the message followed by (unknown
// status 2).
void raise_for_status(int status, const std::string& message) {
    const std::string& text = message;
    switch (status) {
        case ASA_OK:
        case ASA_IN_PROGRESS:
            return;
        case SERVER_RESPONSE_ERROR:
            throw AsaServerResponseError(text);
        case INTERNAL_SERVER_ERROR:
            throw AsaInternalServerError(text);
        case ASA_VALUE_ERROR:
            throw AsaValueError(text);
        case ASA_TYPE_ERROR:
            throw AsaTypeError(text);
        case ASA_FORMAT_ERROR:
            throw AsaFormatError(text);
        case ASA_CONNECTION_ERROR:
            throw AsaConnectionError(text);
        default:
            throw AsaServerResponseError(text + " (" + status_name(status) + ")");
    }
}

// Decides from its arguments alone, so the answer for one system can be asked for on another. The
// pointer width matters only for Windows.
std::optional<LibraryFiles> library_files(const QString& system, const QString& machine,
                                          int pointer_bits) {
    if (system == QLatin1String("windows")) {
        return LibraryFiles{
            pointer_bits == 64 ? QStringLiteral("libasa-win64") : QStringLiteral("libasa-win32"),
            {"libxmlrpc_util.dll", "libxmlrpc_xmltok.dll", "libxmlrpc_xmlparse.dll",
             "libxmlrpc.dll", "libxmlrpc_client.dll"},
            QStringLiteral("asa.dll")};
    }
    if (system.contains(QLatin1String("linux"))) {
        if (machine == QLatin1String("aarch64")) {
            return std::nullopt;
        }
        return LibraryFiles{
            QStringLiteral("libasa-debian"),
            {"libxmlrpc_util.so.4.51", "libxmlrpc_xmltok.so.3.51", "libxmlrpc_xmlparse.so.3.51",
             "libxmlrpc.so.3.51", "libxmlrpc_client.so.3.51"},
            QStringLiteral("libasa.so")};
    }
    throw NotImplementedError("Unsupported platform " + system.toStdString());
}

void ensure_library_loaded() {
    library();
}

int Calibrate(Server* server, std::uint8_t calibration_type) {
    return library().Calibrate(server, calibration_type);
}
int TriggerMeasurement(Server* server) {
    return library().TriggerMeasurement(server);
}
int GetLastOperationResult(Server* server) {
    return library().GetLastOperationResult(server);
}
int SetSettings(Server* server, AsaSettings* settings) {
    return library().SetSettings(server, settings);
}
int GetSettings(Server* server, AsaSettings* settings) {
    return library().GetSettings(server, settings);
}
int GetIVCurve(Server* server, IvCurve* curve, std::uint32_t number_points) {
    return library().GetIVCurve(server, curve, number_points);
}
// Takes no server, and the result is a count, so it must not go to raise_for_status.
std::uint32_t GetNumberPointsForSinglePeriod(AsaSettings* settings) {
    return library().GetNumberPointsForSinglePeriod(settings);
}
int GetStatusButtons(Server* server, Buttons* buttons) {
    return library().GetStatusButtons(server, buttons);
}
int GetTempProbes(Server* server, Temperature* temperature) {
    return library().GetTempProbes(server, temperature);
}
int GetCoefficients(Server* server, AsaCoefficients* coefficients) {
    return library().GetCoefficients(server, coefficients);
}
int SetCoefficients(Server* server, AsaCoefficients* coefficients) {
    return library().SetCoefficients(server, coefficients);
}

// Reads into a scratch record and copies it over at the end, so a failure leaves the caller's
// table alone. The file is looked for first because the library returns nothing that would tell a
// missing file from an unreadable one.
void LoadCoefficients(const std::string& file_name, AsaCoefficients* coefficients) {
    const Functions& f = library();
    if (!QFileInfo(QString::fromStdString(file_name)).isFile()) {
        throw FileNotFoundError("No coefficient table " + file_name);
    }
    // The library leaves the record as it was when it cannot read the file, so a value that
    // no table holds tells a failed load from a good one.
    auto loaded = std::make_unique<AsaCoefficients>();
    loaded->probe_freq_array[0] = std::numeric_limits<double>::quiet_NaN();
    f.LoadCoefficientTable(file_name.c_str(), loaded.get());
    if (std::isnan(loaded->probe_freq_array[0])) {
        throw OSError("Coefficient table " + file_name + " could not be read");
    }
    *coefficients = *loaded;
}

// Success is proved by loading the file again and comparing. An older file that could not be
// replaced is caught too, unless it holds the same table.
void SaveCoefficients(const std::string& file_name, AsaCoefficients* coefficients) {
    const Functions& f = library();
    f.SaveCoefficientTable(file_name.c_str(), coefficients);
    auto written = std::make_unique<AsaCoefficients>();
    // Without the marker a fresh record is all zeros, and saving an all-zero table would look
    // successful even if no file had been written.
    written->probe_freq_array[0] = std::numeric_limits<double>::quiet_NaN();
    if (QFileInfo(QString::fromStdString(file_name)).isFile()) {
        f.LoadCoefficientTable(file_name.c_str(), written.get());
    }
    // The record has no padding (3 arrays of 3040 bytes and 6 of 1520 make 18240), so the byte
    // comparison sees values alone. It is stricter than ==: a 0.0 that came back as -0.0 counts as
    // a failure.
    if (std::memcmp(written.get(), coefficients, sizeof(AsaCoefficients)) != 0) {
        throw OSError("Coefficient table was not saved to " + file_name);
    }
}

void SetMinVarVC(double min_var_v, double min_var_c) {
    library().SetMinVarVC(min_var_v, min_var_c);
}

// Each count covers both arrays of its curve; the arrays are passed on without a check.
double CompareIVC(const double* voltages_1, const double* currents_1, std::size_t count_1,
                  const double* voltages_2, const double* currents_2, std::size_t count_2) {
    return library().CompareIVC(voltages_1, currents_1, count_1, voltages_2, currents_2, count_2);
}

std::tuple<int, int, int> GetAPIVersion() {
    return tuple_of(library().GetAPIVersion());
}

std::tuple<int, int, int> GetLibraryVersion() {
    return tuple_of(library().GetLibraryVersion());
}

}  // namespace txcore::asa
