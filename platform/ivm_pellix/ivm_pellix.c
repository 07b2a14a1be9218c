/* Our board library for the older board model (protocol 0.2): the C interface of
 * ivm_pellix.h over the same serial line code as the current model's library
 * (platform/serial_line), with this model's version text and greeting, so each library
 * refuses a board of the other model. Every failure of the library itself is -1. */
#include "ivm_pellix.h"

#include "ivm_wire.h"
#include "serial_line.h"

#define LIBRARY_VERSION "0.2.2"
/* sizeof counts the zero byte, so "0.2.2" takes 6. Without this check serial_line_libversion would
   silently cut a text longer than 8 characters. */
_Static_assert(sizeof LIBRARY_VERSION <= 9, "the version text fits the caller's 9 bytes");

/* One deadline covers both sending the request and waiting for its reply. */
#define REQUEST_TIMEOUT_MS 1000
/* A board calibrates its converters before it answers. */
#define CALIBRATION_TIMEOUT_MS 5000
/* Saying goodbye must not hold up a program that is closing a board nobody answers on. */
#define BYE_TIMEOUT_MS 200

/* Passed to each call that talks to a board. The greeting and the profile requests take their time
   limit from here, not from line_request. */
static const serial_line_protocol PROTOCOL = {
    .hello = IVM_CMD_HELLO,
    .bye = IVM_CMD_BYE,
    .magic = IVM_WIRE_PELLIX_PROTOCOL_MAGIC,
    .timeout_ms = REQUEST_TIMEOUT_MS,
    .bye_timeout_ms = BYE_TIMEOUT_MS,
    .command_name = ivm_wire_command_name,
};

/* A request with a fixed-size record each way on an open board. */
static int32_t line_request(device_t id, uint8_t command, const void* request_record,
                            size_t request_size, void* response, size_t response_size) {
    /* The board stays locked during the exchange, so other threads using the same device may wait
       up to 5 seconds behind a calibration. */
    const int timeout =
        command == IVM_CMD_PELLIX_CALIBRATE ? CALIBRATION_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
    /* Rejects a NULL record whose size is not 0, so the functions below need no checks of their
       own; their sizeof *response does not read the pointer. The response is written only on
       success, and only if the reply has exactly response_size bytes. */
    return serial_line_request(&PROTOCOL, id, command, request_record, request_size, response,
                               response_size, timeout);
}

/* Must not be called from inside the callback: logging holds the read lock there, and this waits
   for the write lock. */
int32_t ivm_set_logging_callback(ivm_logging_callback_t callback, void* user_data) {
    return serial_line_set_logging_callback(callback, user_data);
}

/* Blocks until the board has answered the greeting, at most REQUEST_TIMEOUT_MS. Returns a positive
   number, or -1. */
device_t ivm_open_device(const char* uri) {
    return serial_line_open(&PROTOCOL, uri);
}

/* Sets *device to -1 even when closing fails. A line found lost during the goodbye still counts as
   closed successfully. */
int32_t ivm_close_device(device_t* device) {
    return serial_line_close(&PROTOCOL, device);
}

int32_t ivm_libversion(char* version) {
    return serial_line_libversion(LIBRARY_VERSION, version);
}

/* Touches no board and frees no lock, so open devices are unaffected. */
int32_t ivm_reset_locks(void) {
    return serial_line_reset_locks();
}

int32_t ivm_fix_usbser_sys(void) {
    return serial_line_fix_usbser_sys();
}

/* *text stays NULL on failure once both pointers are accepted. The allocator is asked for one byte
   more than the profile, for the closing zero, and the caller owns the buffer. */
int32_t ivm_get_profile(device_t device, char** text, ivm_allocator_t allocator) {
    return serial_line_get_profile(&PROTOCOL, device, IVM_CMD_GET_PROFILE, text, allocator);
}

/* Sends exactly length bytes, 0 to 4096, without needing a closing zero. NULL is accepted only
   with length 0. */
int32_t ivm_set_profile(device_t device, const char* profile, int32_t length) {
    return serial_line_set_profile(&PROTOCOL, device, IVM_CMD_SET_PROFILE, profile, length);
}

int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request,
                            GetMeasurementResponse* response) {
    return line_request(device, IVM_CMD_GET_MEASUREMENT, request, sizeof *request, response,
                        sizeof *response);
}

/* The 16-byte text fields are copied as received; no closing zero is added. */
int32_t ivm_get_identity_information(device_t device, GetIdentityInformationResponse* response) {
    return line_request(device, IVM_CMD_GET_IDENTITY, NULL, 0, response, sizeof *response);
}

/* IVM_OK means only that the board answered; its own verdict is in response->result. */
int32_t ivm_calibrate(device_t device, CalibrateResponse* response) {
    return line_request(device, IVM_CMD_PELLIX_CALIBRATE, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_status(device_t device, GetStatusResponse* response) {
    return line_request(device, IVM_CMD_GET_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_measurement(device_t device) {
    return line_request(device, IVM_CMD_START_MEASUREMENT, NULL, 0, NULL, 0);
}

/* As with calibration, the return code covers the exchange and ready_status holds the board's
   answer. */
int32_t ivm_measurement_ready(device_t device, MeasurementReadyResponse* response) {
    return line_request(device, IVM_CMD_PELLIX_MEASUREMENT_READY, NULL, 0, response,
                        sizeof *response);
}

int32_t ivm_save_robust_settings(device_t device) {
    return line_request(device, IVM_CMD_PELLIX_SAVE_ROBUST_SETTINGS, NULL, 0, NULL, 0);
}

/* The reply carries no settings, only the result code. */
int32_t ivm_read_robust_settings(device_t device) {
    return line_request(device, IVM_CMD_PELLIX_READ_ROBUST_SETTINGS, NULL, 0, NULL, 0);
}

/* Fills in 25 voltage codes and then 25 current codes, with no conversion to volts or
   milliamperes. */
int32_t ivm_analog_data(device_t device, const AnalogDataRequest* request,
                        AnalogDataResponse* response) {
    return line_request(device, IVM_CMD_PELLIX_ANALOG_DATA, request, sizeof *request, response,
                        sizeof *response);
}

/* The state byte goes out unchecked; refusing a value is up to the board. */
int32_t ivm_main_light(device_t device, const MainLightRequest* request) {
    return line_request(device, IVM_CMD_PELLIX_MAIN_LIGHT, request, sizeof *request, NULL, 0);
}

int32_t ivm_head_light(device_t device, const HeadLightRequest* request) {
    return line_request(device, IVM_CMD_PELLIX_HEAD_LIGHT, request, sizeof *request, NULL, 0);
}

int32_t ivm_get_measure_settings(device_t device, MeasureSettingsResponse* response) {
    return line_request(device, IVM_CMD_PELLIX_GET_MEASURE_SETTINGS, NULL, 0, response,
                        sizeof *response);
}

/* All 48 bytes are sent, reserved ones included. The response is the same type, so to change one
   field, read the record with ivm_get_measure_settings, edit it and pass it here. */
int32_t ivm_set_measure_settings(device_t device, const MeasureSettingsRequest* request) {
    return line_request(device, IVM_CMD_PELLIX_SET_MEASURE_SETTINGS, request, sizeof *request, NULL,
                        0);
}
