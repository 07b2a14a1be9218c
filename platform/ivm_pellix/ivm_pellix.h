/* The C interface of the older IV-measurer board model's library (Pellix, records of board
 * protocol 0.2.2). Same file name ("libivm.so") and function prefix as the current model's
 * library, loaded from its own folder by full path; the two never share a translation unit
 * (their records have the same names and different layouts).
 *
 * Records are plain structures in native byte order with natural alignment. Every function
 * except ivm_open_device returns a result code (IVM_OK or one of the negative IVM_ERR_*
 * values). */
#ifndef TARNIXQ_IVM_PELLIX_H
#define TARNIXQ_IVM_PELLIX_H

#ifdef TARNIXQ_IVM_H
#error "ivm_pellix.h and ivm.h describe two different libraries; include one of them"
#endif

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define IVM_API __declspec(dllexport)
#else
#define IVM_API __attribute__((visibility("default")))
#endif

enum {
    IVM_OK = 0,
    IVM_ERR_GENERAL = -1, /* also: undefined device, lost line, no answer in time */
    IVM_ERR_NOT_IMPLEMENTED = -2,
    IVM_ERR_INVALID_VALUE = -3,
    IVM_ERR_NO_DEVICE = -4,
    IVM_ERR_UNKNOWN = -5
};

typedef int32_t device_t;

enum { IVM_LOG_ERROR = 1, IVM_LOG_WARNING = 2, IVM_LOG_INFO = 3, IVM_LOG_DEBUG = 4 };
typedef void (*ivm_logging_callback_t)(int32_t level, const wchar_t* text, void* user_data);
typedef void* (*ivm_allocator_t)(size_t size);

enum { IVM_FRAME_SIZE = 25 };
enum { MAIN_LIGHT_STATE_ON = 1 };
enum { HEAD_LIGHT_STATE_ON = 1 };
enum {
    CURRENT_SENSE_MODE_ISOLATED = 0,
    CURRENT_SENSE_MODE_250UA = 1,
    CURRENT_SENSE_MODE_2M5A = 2,
    CURRENT_SENSE_MODE_25MA = 3,
    CURRENT_SENSE_MODE_BITS = 3
};

typedef struct GetMeasurementRequest {
    uint16_t frame;
} GetMeasurementRequest;

typedef struct GetMeasurementResponse {
    float voltage[25]; /* volts */
    float current[25]; /* milliamperes */
} GetMeasurementResponse;

typedef struct GetIdentityInformationResponse {
    uint8_t manufacturer[16];
    uint8_t product_name[16];
    uint8_t controller_name[16];
    uint8_t hardware_major;
    uint8_t hardware_minor;
    uint16_t hardware_bugfix;
    uint8_t bootloader_major;
    uint8_t bootloader_minor;
    uint16_t bootloader_bugfix;
    uint8_t firmware_major;
    uint8_t firmware_minor;
    uint16_t firmware_bugfix;
    uint32_t serial_number;
    uint8_t reserved[8];
} GetIdentityInformationResponse;

typedef struct CalibrateResponse {
    uint8_t result;
} CalibrateResponse;

typedef struct GetStatusResponse {
    uint32_t status;
    int16_t temp;
    uint8_t reserved[48];
} GetStatusResponse;

typedef struct MeasurementReadyResponse {
    uint8_t ready_status;
    uint8_t reserved[15];
} MeasurementReadyResponse;

typedef struct AnalogDataRequest {
    uint16_t frame;
} AnalogDataRequest;

typedef struct AnalogDataResponse {
    uint16_t voltage_code[25];
    uint16_t current_code[25];
} AnalogDataResponse;

typedef struct MainLightRequest {
    uint8_t state;
} MainLightRequest;

typedef struct HeadLightRequest {
    uint8_t state;
} HeadLightRequest;

typedef struct MeasureSettingsRequest {
    float desc_frequency;          /* samples per second */
    float probe_signal_frequency;  /* hertz */
    uint32_t number_points;        /* points per measured period */
    uint32_t number_charge_points; /* precharge length in samples */
    float max_voltage;             /* volts */
    float max_current;
    uint32_t measure_flags; /* CURRENT_SENSE_MODE_* in the low bits */
    uint8_t reserved[20];
} MeasureSettingsRequest;
typedef MeasureSettingsRequest MeasureSettingsResponse;

#ifdef __cplusplus
#define IVM_STATIC_ASSERT static_assert
#else
#define IVM_STATIC_ASSERT _Static_assert
#endif
#define IVM_CHECK_SIZE(T, n) IVM_STATIC_ASSERT(sizeof(T) == (n), #T " size")
#define IVM_CHECK_OFFSET(T, f, n) IVM_STATIC_ASSERT(offsetof(T, f) == (n), #T "." #f " offset")

IVM_CHECK_SIZE(GetMeasurementRequest, 2);
IVM_CHECK_SIZE(GetMeasurementResponse, 200);
IVM_CHECK_OFFSET(GetMeasurementResponse, current, 100);
IVM_CHECK_SIZE(GetIdentityInformationResponse, 72);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, firmware_major, 56);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, serial_number, 60);
IVM_CHECK_SIZE(CalibrateResponse, 1);
IVM_CHECK_SIZE(GetStatusResponse, 56);
IVM_CHECK_OFFSET(GetStatusResponse, temp, 4);
IVM_CHECK_SIZE(MeasurementReadyResponse, 16);
IVM_CHECK_SIZE(AnalogDataRequest, 2);
IVM_CHECK_SIZE(AnalogDataResponse, 100);
IVM_CHECK_OFFSET(AnalogDataResponse, current_code, 50);
IVM_CHECK_SIZE(MainLightRequest, 1);
IVM_CHECK_SIZE(HeadLightRequest, 1);
IVM_CHECK_SIZE(MeasureSettingsRequest, 48);
IVM_CHECK_OFFSET(MeasureSettingsRequest, number_points, 8);
IVM_CHECK_OFFSET(MeasureSettingsRequest, max_current, 20);
IVM_CHECK_OFFSET(MeasureSettingsRequest, measure_flags, 24);
IVM_CHECK_OFFSET(MeasureSettingsRequest, reserved, 28);

/* Common to both models' libraries (the line part is one source for both). */
IVM_API device_t ivm_open_device(const char* uri);
IVM_API int32_t ivm_close_device(device_t* device);
IVM_API int32_t ivm_libversion(char* version);
IVM_API int32_t ivm_set_logging_callback(ivm_logging_callback_t callback, void* user_data);
IVM_API int32_t ivm_reset_locks(void);
IVM_API int32_t ivm_fix_usbser_sys(void);
IVM_API int32_t ivm_get_profile(device_t device, char** text, ivm_allocator_t allocator);
IVM_API int32_t ivm_set_profile(device_t device, const char* profile, int32_t length);

/* The older model's own. */
IVM_API int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request,
                                    GetMeasurementResponse* response);
IVM_API int32_t ivm_get_identity_information(device_t device,
                                             GetIdentityInformationResponse* response);
IVM_API int32_t ivm_calibrate(device_t device, CalibrateResponse* response);
IVM_API int32_t ivm_get_status(device_t device, GetStatusResponse* response);
IVM_API int32_t ivm_start_measurement(device_t device);
IVM_API int32_t ivm_measurement_ready(device_t device, MeasurementReadyResponse* response);
IVM_API int32_t ivm_save_robust_settings(device_t device);
IVM_API int32_t ivm_read_robust_settings(device_t device);
IVM_API int32_t ivm_analog_data(device_t device, const AnalogDataRequest* request,
                                AnalogDataResponse* response);
IVM_API int32_t ivm_main_light(device_t device, const MainLightRequest* request);
IVM_API int32_t ivm_head_light(device_t device, const HeadLightRequest* request);
IVM_API int32_t ivm_get_measure_settings(device_t device, MeasureSettingsResponse* response);
IVM_API int32_t ivm_set_measure_settings(device_t device, const MeasureSettingsRequest* request);

#ifdef __cplusplus
}
#endif

#endif
