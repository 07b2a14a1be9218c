/* Our board library: the C interface of ivm.h over a serial line to a board that speaks the
 * framed protocol of ivm_wire.h (a real board, or tools/ivm_emulator on a pseudo-terminal).
 *
 * The device table, the line (flock, raw termios, greeting), the exchange of one request and
 * its reply within one deadline, and what a lost line does are those of every one of our
 * device libraries (platform/serial_line). Every failure of the library itself is -1: the
 * program treats that code as a lost board and reconnects. */
#include "ivm.h"

#include "ivm_wire.h"
#include "serial_line.h"

#define LIBRARY_VERSION "1.0.2"
_Static_assert(sizeof LIBRARY_VERSION <= 9, "the version text fits the caller's 9 bytes");

#define REQUEST_TIMEOUT_MS 1000
/* A board calibrates its converters before it answers. */
#define CALIBRATION_TIMEOUT_MS 5000
/* Saying goodbye must not hold up a program that is closing a board nobody answers on. */
#define BYE_TIMEOUT_MS 200

static const serial_line_protocol PROTOCOL = {
    .hello = IVM_CMD_HELLO,
    .bye = IVM_CMD_BYE,
    .magic = IVM_WIRE_PROTOCOL_MAGIC,
    .timeout_ms = REQUEST_TIMEOUT_MS,
    .bye_timeout_ms = BYE_TIMEOUT_MS,
    .command_name = ivm_wire_command_name,
};

/* A request with a fixed-size record each way on an open board. */
static int32_t request(device_t id, uint8_t command, const void* request_record,
                       size_t request_size, void* response, size_t response_size) {
    const int timeout =
        command == IVM_CMD_START_AUTOCALIBRATION ? CALIBRATION_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
    return serial_line_request(&PROTOCOL, id, command, request_record, request_size, response,
                               response_size, timeout);
}

int32_t ivm_set_logging_callback(ivm_logging_callback_t callback, void* user_data) {
    return serial_line_set_logging_callback(callback, user_data);
}

device_t ivm_open_device(const char* uri) {
    return serial_line_open(&PROTOCOL, uri);
}

int32_t ivm_close_device(device_t* device) {
    return serial_line_close(&PROTOCOL, device);
}

int32_t ivm_libversion(char* version) {
    return serial_line_libversion(LIBRARY_VERSION, version);
}

int32_t ivm_reset_locks(void) {
    return serial_line_reset_locks();
}

int32_t ivm_fix_usbser_sys(void) {
    return serial_line_fix_usbser_sys();
}

int32_t ivm_get_profile(device_t device, char** text, ivm_allocator_t allocator) {
    return serial_line_get_profile(&PROTOCOL, device, IVM_CMD_GET_PROFILE, text, allocator);
}

int32_t ivm_set_profile(device_t device, const char* profile, int32_t length) {
    return serial_line_set_profile(&PROTOCOL, device, IVM_CMD_SET_PROFILE, profile, length);
}

int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request_record,
                            GetMeasurementResponse* response) {
    return request(device, IVM_CMD_GET_MEASUREMENT, request_record, sizeof *request_record,
                   response, sizeof *response);
}

int32_t ivm_get_identity_information(device_t device, GetIdentityInformationResponse* response) {
    return request(device, IVM_CMD_GET_IDENTITY, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_autocalibration(device_t device, StartAutocalibrationResponse* response) {
    return request(device, IVM_CMD_START_AUTOCALIBRATION, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_status(device_t device, GetStatusResponse* response) {
    return request(device, IVM_CMD_GET_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_measurement(device_t device) {
    return request(device, IVM_CMD_START_MEASUREMENT, NULL, 0, NULL, 0);
}

int32_t ivm_check_measurement_status(device_t device, CheckMeasurementStatusResponse* response) {
    return request(device, IVM_CMD_CHECK_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_measurement_raw(device_t device, const GetMeasurementRawRequest* request_record,
                                GetMeasurementRawResponse* response) {
    return request(device, IVM_CMD_GET_MEASUREMENT_RAW, request_record, sizeof *request_record,
                   response, sizeof *response);
}

int32_t ivm_get_device_rank(device_t device, GetDeviceRankResponse* response) {
    return request(device, IVM_CMD_GET_RANK, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_measurement_settings(device_t device, MeasurementSettingsResponse* response) {
    return request(device, IVM_CMD_GET_SETTINGS, NULL, 0, response, sizeof *response);
}

int32_t ivm_set_measurement_settings(device_t device,
                                     const MeasurementSettingsRequest* request_record) {
    return request(device, IVM_CMD_SET_SETTINGS, request_record, sizeof *request_record, NULL, 0);
}

int32_t ivm_get_calibration_settings(device_t device, CalibrationSettingsResponse* response) {
    return request(device, IVM_CMD_GET_CALIBRATION, NULL, 0, response, sizeof *response);
}

int32_t ivm_set_calibration_settings(device_t device,
                                     const CalibrationSettingsRequest* request_record) {
    return request(device, IVM_CMD_SET_CALIBRATION, request_record, sizeof *request_record, NULL,
                   0);
}
