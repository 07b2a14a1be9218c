/* The older model's functions of our board library. The line, the handles, logging, version
 * and profile are ivm.c's, compiled into this library with the older model's version text and
 * greeting; each function here is one request over that line. */
#include "ivm_pellix.h"

#include "ivm_line.h"
#include "ivm_wire.h"

int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request,
                            GetMeasurementResponse* response) {
    return ivm_line_request(device, IVM_CMD_GET_MEASUREMENT, request, sizeof *request, response,
                            sizeof *response);
}

int32_t ivm_get_identity_information(device_t device, GetIdentityInformationResponse* response) {
    return ivm_line_request(device, IVM_CMD_GET_IDENTITY, NULL, 0, response, sizeof *response);
}

int32_t ivm_calibrate(device_t device, CalibrateResponse* response) {
    return ivm_line_request(device, IVM_CMD_PELLIX_CALIBRATE, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_status(device_t device, GetStatusResponse* response) {
    return ivm_line_request(device, IVM_CMD_GET_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_measurement(device_t device) {
    return ivm_line_request(device, IVM_CMD_START_MEASUREMENT, NULL, 0, NULL, 0);
}

int32_t ivm_measurement_ready(device_t device, MeasurementReadyResponse* response) {
    return ivm_line_request(device, IVM_CMD_PELLIX_MEASUREMENT_READY, NULL, 0, response,
                            sizeof *response);
}

int32_t ivm_save_robust_settings(device_t device) {
    return ivm_line_request(device, IVM_CMD_PELLIX_SAVE_ROBUST_SETTINGS, NULL, 0, NULL, 0);
}

int32_t ivm_read_robust_settings(device_t device) {
    return ivm_line_request(device, IVM_CMD_PELLIX_READ_ROBUST_SETTINGS, NULL, 0, NULL, 0);
}

int32_t ivm_analog_data(device_t device, const AnalogDataRequest* request,
                        AnalogDataResponse* response) {
    return ivm_line_request(device, IVM_CMD_PELLIX_ANALOG_DATA, request, sizeof *request, response,
                            sizeof *response);
}

int32_t ivm_main_light(device_t device, const MainLightRequest* request) {
    return ivm_line_request(device, IVM_CMD_PELLIX_MAIN_LIGHT, request, sizeof *request, NULL, 0);
}

int32_t ivm_head_light(device_t device, const HeadLightRequest* request) {
    return ivm_line_request(device, IVM_CMD_PELLIX_HEAD_LIGHT, request, sizeof *request, NULL, 0);
}

int32_t ivm_get_measure_settings(device_t device, MeasureSettingsResponse* response) {
    return ivm_line_request(device, IVM_CMD_PELLIX_GET_MEASURE_SETTINGS, NULL, 0, response,
                            sizeof *response);
}

int32_t ivm_set_measure_settings(device_t device, const MeasureSettingsRequest* request) {
    return ivm_line_request(device, IVM_CMD_PELLIX_SET_MEASURE_SETTINGS, request, sizeof *request,
                            NULL, 0);
}
