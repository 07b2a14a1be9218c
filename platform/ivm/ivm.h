/* The C interface of the IV-measurer board library (current board model, records of board
 * protocol 1.0.2). The program loads the library by full path and calls exactly these
 * functions; whatever library lies in its place must accept these records and result codes.
 *
 * Records are plain structures in native byte order with natural alignment; text fields are
 * zero-padded bytes that need not end in a zero byte. Every function except ivm_open_device
 * returns a result code (IVM_OK or one of the negative IVM_ERR_* values). */
#ifndef TARNIXQ_IVM_H
#define TARNIXQ_IVM_H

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

/* Result codes. */
enum {
    IVM_OK = 0,
    IVM_ERR_GENERAL = -1, /* also: undefined device, lost line, no answer in time */
    IVM_ERR_NOT_IMPLEMENTED = -2,
    IVM_ERR_INVALID_VALUE = -3,
    IVM_ERR_NO_DEVICE = -4,
    IVM_ERR_UNKNOWN = -5
};

/* Names an opened board inside the library; -1 when no board could be opened. */
typedef int32_t device_t;

/* Log levels given to the logging callback. */
enum { IVM_LOG_ERROR = 1, IVM_LOG_WARNING = 2, IVM_LOG_INFO = 3, IVM_LOG_DEBUG = 4 };

typedef void (*ivm_logging_callback_t)(int32_t level, const wchar_t* text, void* user_data);
typedef void* (*ivm_allocator_t)(size_t size);

enum { IVM_FRAME_SIZE = 25 };
enum { IVM_CALIBRATION_OK = 0 };
enum { IVM_STATUS_OK = 0 };
enum { IVM_MEASUREMENT_NOT_COMPLETE = 0, IVM_MEASUREMENT_COMPLETE = 1 };
enum { IVM_RANKING_NOT_SUPPORTED = 0, IVM_RANK_PRIMARY = 1 };
enum { IVM_MIN_NUMBER_POINTS = 10, IVM_MAX_NUMBER_POINTS = 1000 };
enum {
    IVM_CURRENT_SENSE_MODE_ISOLATED = 0,
    IVM_CURRENT_SENSE_MODE_I_LOW = 1,
    IVM_CURRENT_SENSE_MODE_I_MID = 2,
    IVM_CURRENT_SENSE_MODE_I_HIGH = 3
};
enum {
    IVM_OUT_MODE_PROBE_SIGNAL_CONTINUOUS = 0,
    IVM_OUT_MODE_GROUNDED_CONTINUOUS = 1,
    IVM_OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING = 2
};

typedef struct GetMeasurementRequest {
    uint16_t frame_number;
} GetMeasurementRequest;

typedef struct GetMeasurementResponse {
    float voltage[IVM_FRAME_SIZE]; /* volts */
    float current[IVM_FRAME_SIZE]; /* milliamperes */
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

typedef struct StartAutocalibrationResponse {
    uint8_t result;
} StartAutocalibrationResponse;

typedef struct GetStatusResponse {
    uint32_t status;
    int16_t temp; /* tenths of a degree Celsius */
    uint8_t reserved[48];
} GetStatusResponse;

typedef struct CheckMeasurementStatusResponse {
    uint8_t ready_status;
    uint8_t reserved[15];
} CheckMeasurementStatusResponse;

typedef struct GetMeasurementRawRequest {
    uint16_t frame;
} GetMeasurementRawRequest;

typedef struct GetMeasurementRawResponse {
    uint16_t adc_high_code[IVM_FRAME_SIZE];
    uint16_t adc_low_code[IVM_FRAME_SIZE];
} GetMeasurementRawResponse;

typedef struct GetDeviceRankResponse {
    uint32_t rank;
    uint8_t reserved0[128];
} GetDeviceRankResponse;

typedef struct MeasurementSettingsRequest {
    float sampling_rate;
    float probe_signal_frequency;
    uint32_t number_points;
    uint32_t number_charge_points;
    float max_voltage;
    uint8_t reserved0[4];
    uint32_t current_sensor_mode;
    uint8_t output_mode;
    uint8_t reserved1[19];
} MeasurementSettingsRequest;
typedef MeasurementSettingsRequest MeasurementSettingsResponse;

typedef struct CalibrationSettingsRequest {
    uint8_t reserved0[8];
    float adc_mult;
    float adcv_offset;
    float current_sense1_mult;
    float current_sense1_offset;
    float current_sense2_mult;
    float current_sense2_offset;
    float current_sense3_mult;
    float current_sense3_offset;
    uint8_t reserved1[72];
} CalibrationSettingsRequest;
typedef CalibrationSettingsRequest CalibrationSettingsResponse;

/* The layout is the interface: a compiler that lays a record out differently must fail here. */
#ifdef __cplusplus
#define IVM_STATIC_ASSERT static_assert
#else
#define IVM_STATIC_ASSERT _Static_assert
#endif
#define IVM_CHECK_SIZE(T, n) IVM_STATIC_ASSERT(sizeof(T) == (n), #T " size")
#define IVM_CHECK_OFFSET(T, f, n) IVM_STATIC_ASSERT(offsetof(T, f) == (n), #T "." #f " offset")

IVM_CHECK_SIZE(GetMeasurementRequest, 2);
IVM_CHECK_OFFSET(GetMeasurementRequest, frame_number, 0);
IVM_CHECK_SIZE(GetMeasurementResponse, 200);
IVM_CHECK_OFFSET(GetMeasurementResponse, voltage, 0);
IVM_CHECK_OFFSET(GetMeasurementResponse, current, 100);
IVM_CHECK_SIZE(GetIdentityInformationResponse, 72);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, manufacturer, 0);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, product_name, 16);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, controller_name, 32);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, hardware_major, 48);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, hardware_minor, 49);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, hardware_bugfix, 50);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, bootloader_major, 52);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, bootloader_minor, 53);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, bootloader_bugfix, 54);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, firmware_major, 56);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, firmware_minor, 57);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, firmware_bugfix, 58);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, serial_number, 60);
IVM_CHECK_OFFSET(GetIdentityInformationResponse, reserved, 64);
IVM_CHECK_SIZE(StartAutocalibrationResponse, 1);
IVM_CHECK_OFFSET(StartAutocalibrationResponse, result, 0);
IVM_CHECK_SIZE(GetStatusResponse, 56);
IVM_CHECK_OFFSET(GetStatusResponse, status, 0);
IVM_CHECK_OFFSET(GetStatusResponse, temp, 4);
IVM_CHECK_OFFSET(GetStatusResponse, reserved, 6);
IVM_CHECK_SIZE(CheckMeasurementStatusResponse, 16);
IVM_CHECK_OFFSET(CheckMeasurementStatusResponse, ready_status, 0);
IVM_CHECK_OFFSET(CheckMeasurementStatusResponse, reserved, 1);
IVM_CHECK_SIZE(GetMeasurementRawRequest, 2);
IVM_CHECK_OFFSET(GetMeasurementRawRequest, frame, 0);
IVM_CHECK_SIZE(GetMeasurementRawResponse, 100);
IVM_CHECK_OFFSET(GetMeasurementRawResponse, adc_high_code, 0);
IVM_CHECK_OFFSET(GetMeasurementRawResponse, adc_low_code, 50);
IVM_CHECK_SIZE(GetDeviceRankResponse, 132);
IVM_CHECK_OFFSET(GetDeviceRankResponse, rank, 0);
IVM_CHECK_OFFSET(GetDeviceRankResponse, reserved0, 4);
IVM_CHECK_SIZE(MeasurementSettingsRequest, 48);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, sampling_rate, 0);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, probe_signal_frequency, 4);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, number_points, 8);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, number_charge_points, 12);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, max_voltage, 16);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, reserved0, 20);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, current_sensor_mode, 24);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, output_mode, 28);
IVM_CHECK_OFFSET(MeasurementSettingsRequest, reserved1, 29);
IVM_CHECK_SIZE(CalibrationSettingsRequest, 112);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, reserved0, 0);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, adc_mult, 8);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, adcv_offset, 12);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense1_mult, 16);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense1_offset, 20);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense2_mult, 24);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense2_offset, 28);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense3_mult, 32);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, current_sense3_offset, 36);
IVM_CHECK_OFFSET(CalibrationSettingsRequest, reserved1, 40);

/* Opens the board at a device URI "com://<serial path>"; returns -1 on failure. */
IVM_API device_t ivm_open_device(const char* uri);
/* Closes *device and sets it to -1; the line is released even when the board does not answer. */
IVM_API int32_t ivm_close_device(device_t* device);
/* Writes the library version text (at most 8 characters and a zero byte) into a 9-byte buffer. */
IVM_API int32_t ivm_libversion(char* version);
/* Registers the logging callback (NULL for none). The library calls it from the thread that
 * makes the library call, never after this returns for the callback it replaced; the callback
 * must not call this function itself. */
IVM_API int32_t ivm_set_logging_callback(ivm_logging_callback_t callback, void* user_data);
IVM_API int32_t ivm_reset_locks(void);
IVM_API int32_t ivm_fix_usbser_sys(void);
/* Reads the profile text: calls allocator once with the byte count it needs (text and zero
 * byte), fills the buffer and stores its address in *text. */
IVM_API int32_t ivm_get_profile(device_t device, char** text, ivm_allocator_t allocator);
IVM_API int32_t ivm_set_profile(device_t device, const char* profile, int32_t length);
IVM_API int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request,
                                    GetMeasurementResponse* response);
IVM_API int32_t ivm_get_identity_information(device_t device,
                                             GetIdentityInformationResponse* response);
IVM_API int32_t ivm_start_autocalibration(device_t device, StartAutocalibrationResponse* response);
IVM_API int32_t ivm_get_status(device_t device, GetStatusResponse* response);
IVM_API int32_t ivm_start_measurement(device_t device);
IVM_API int32_t ivm_check_measurement_status(device_t device,
                                             CheckMeasurementStatusResponse* response);
IVM_API int32_t ivm_get_measurement_raw(device_t device, const GetMeasurementRawRequest* request,
                                        GetMeasurementRawResponse* response);
IVM_API int32_t ivm_get_device_rank(device_t device, GetDeviceRankResponse* response);
IVM_API int32_t ivm_get_measurement_settings(device_t device,
                                             MeasurementSettingsResponse* response);
IVM_API int32_t ivm_set_measurement_settings(device_t device,
                                             const MeasurementSettingsRequest* request);
IVM_API int32_t ivm_get_calibration_settings(device_t device,
                                             CalibrationSettingsResponse* response);
IVM_API int32_t ivm_set_calibration_settings(device_t device,
                                             const CalibrationSettingsRequest* request);

#ifdef __cplusplus
}
#endif

#endif
