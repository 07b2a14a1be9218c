#ifndef ASA_H
#define ASA_H
/* Client library of the networked analog signature analyser (ASA).
 *
 * Every device function sends one XML-RPC call over HTTP to the analyser named by a Server
 * record and returns a signed 8-bit status. Operations that take time (settings, a
 * measurement, a calibration) are started by their call and finish on the analyser; the
 * caller polls GetLastOperationResult until it stops answering ASA_IN_PROGRESS.
 *
 * The program loads this library at run time by full path and calls exactly these functions
 * with exactly these records, so the maker's library can be dropped in its place. */

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ASA_API __declspec(dllexport)
#else
#define ASA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ASA_OK = 0,
    ASA_IN_PROGRESS = 1,
    SERVER_RESPONSE_ERROR = -1, /* the answer could not be understood */
    INTERNAL_SERVER_ERROR = -2, /* the analyser failed (an XML-RPC fault) */
    ASA_VALUE_ERROR = -3,
    ASA_TYPE_ERROR = -4,
    ASA_FORMAT_ERROR = -5,
    ASA_CONNECTION_ERROR = -6 /* no answer: refused, dropped or timed out */
};

enum { MAX_NUM_POINTS = 1000, NUM_COMBINATION = 380 };

typedef struct {
    const char* host;
    const char* port;
} Server;

typedef struct {
    double sampling_rate_hz;
    double probe_signal_frequency_hz;
    uint32_t number_points;
    uint32_t number_charge_points;
    double voltage_ampl_v;
    double max_current_m_a;
    uint32_t measure_flags;
    uint32_t debug_model_type;
    double debug_model_nominal;
    uint32_t trigger_mode;
} AsaSettings;

typedef struct {
    double voltages[MAX_NUM_POINTS];
    double currents[MAX_NUM_POINTS]; /* milliamperes */
    size_t length;
} IvCurve;

typedef struct {
    uint32_t gray_button;
    uint32_t blue_button;
} Buttons;

typedef struct {
    uint32_t gray_temp;
    uint32_t blue_temp;
    uint32_t overheat_gray;
    uint32_t overheat_blue;
} Temperature;

typedef struct {
    uint8_t major;
    uint8_t minor;
    uint8_t bugfix;
} Version;

typedef struct {
    double probe_freq_array[NUM_COMBINATION];
    double voltage_ampl_array[NUM_COMBINATION];
    double max_current_array[NUM_COMBINATION];
    uint32_t limit_resistor_array[NUM_COMBINATION];
    uint32_t sense_resistor_array[NUM_COMBINATION];
    uint32_t cur_calibration_array[NUM_COMBINATION];
    uint32_t volt_calibration_array[NUM_COMBINATION];
    uint32_t cur_calibration_kz_array[NUM_COMBINATION];
    uint32_t volt_calibration_kz_array[NUM_COMBINATION];
} AsaCoefficients;

ASA_API int8_t Calibrate(Server* server, uint8_t calibration_type);
ASA_API int8_t TriggerMeasurement(Server* server);
ASA_API int8_t GetLastOperationResult(Server* server);
ASA_API int8_t SetSettings(Server* server, AsaSettings* settings);
ASA_API int8_t GetSettings(Server* server, AsaSettings* settings);
/* Fills curve with at most number_points points (and never more than MAX_NUM_POINTS) of the
 * last measurement; curve->length says how many. On a failure the curve is left as it was. */
ASA_API int8_t GetIVCurve(Server* server, IvCurve* curve, uint32_t number_points);
/* Samples in one period of the probe signal at these settings; 0 when they have none. */
ASA_API uint32_t GetNumberPointsForSinglePeriod(AsaSettings* settings);
ASA_API int8_t GetStatusButtons(Server* server, Buttons* buttons);
ASA_API int8_t GetTempProbes(Server* server, Temperature* temperature);
ASA_API int8_t GetCoefficients(Server* server, AsaCoefficients* coefficients);
ASA_API int8_t SetCoefficients(Server* server, AsaCoefficients* coefficients);
/* A coefficient table file. Loading leaves the record untouched unless the whole file is
 * read and valid; saving writes a temporary file beside the target and renames it, so the
 * target is either the old or the complete new table. */
ASA_API void LoadCoefficientTable(const char* file_name, AsaCoefficients* coefficients);
ASA_API void SaveCoefficientTable(const char* file_name, AsaCoefficients* coefficients);
/* Curve comparison, the same as the comparison library's. */
ASA_API void SetMinVarVC(double min_var_v, double min_var_c);
ASA_API double CompareIVC(const double* v1, const double* c1, size_t n1, const double* v2,
                          const double* c2, size_t n2);
ASA_API Version GetAPIVersion(void);
ASA_API Version GetLibraryVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ASA_H */
