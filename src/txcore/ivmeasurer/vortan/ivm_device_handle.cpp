#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txcore::vortan {

VortanBinding::Functions::Functions(const DeviceLibrary& library)
    : get_measurement(library.resolve<decltype(get_measurement)>("get_measurement")),
      get_identity_information(
          library.resolve<decltype(get_identity_information)>("get_identity_information")),
      start_autocalibration(
          library.resolve<decltype(start_autocalibration)>("start_autocalibration")),
      get_status(library.resolve<decltype(get_status)>("get_status")),
      start_measurement(library.resolve<decltype(start_measurement)>("start_measurement")),
      check_measurement_status(
          library.resolve<decltype(check_measurement_status)>("check_measurement_status")),
      get_measurement_raw(library.resolve<decltype(get_measurement_raw)>("get_measurement_raw")),
      get_device_rank(library.resolve<decltype(get_device_rank)>("get_device_rank")),
      get_measurement_settings(
          library.resolve<decltype(get_measurement_settings)>("get_measurement_settings")),
      set_measurement_settings(
          library.resolve<decltype(set_measurement_settings)>("set_measurement_settings")),
      get_calibration_settings(
          library.resolve<decltype(get_calibration_settings)>("get_calibration_settings")),
      set_calibration_settings(
          library.resolve<decltype(set_calibration_settings)>("set_calibration_settings")) {}

void load_library() {
    Library::instance();
}

void detach_library_logging() noexcept {
    Library::detach_logging_callback();
}

void logging_callback(std::int32_t level, const wchar_t* text, void* user_data) noexcept {
    Library::logging_callback(level, text, user_data);
}

void reset_locks() {
    qorb_reset_locks<VortanBinding>();
}

void fix_usbser_sys() {
    qorb_fix_usbser_sys<VortanBinding>();
}

GetMeasurementResponse IvmDeviceHandle::get_measurement(const GetMeasurementRequest& request,
                                                        GetMeasurementResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetMeasurementResponse* response) {
        validate_call(functions().get_measurement(board, &request, response), "get_measurement");
    });
}

GetMeasurementResponse IvmDeviceHandle::get_measurement(std::uint16_t frame_number,
                                                        GetMeasurementResponse* destination) {
    return get_measurement(GetMeasurementRequest{frame_number}, destination);
}

GetIdentityInformationResponse IvmDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetIdentityInformationResponse* response) {
        validate_call(functions().get_identity_information(board, response),
                      "get_identity_information");
    });
}

std::uint8_t IvmDeviceHandle::start_autocalibration(StartAutocalibrationResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination,
                        [&](StartAutocalibrationResponse* response) {
                            validate_call(functions().start_autocalibration(board, response),
                                          "start_autocalibration");
                        })
        .result;
}

GetStatusResponse IvmDeviceHandle::get_status(GetStatusResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetStatusResponse* response) {
        validate_call(functions().get_status(board, response), "get_status");
    });
}

void IvmDeviceHandle::start_measurement() {
    const device_t board = device();
    validate_call(functions().start_measurement(board), "start_measurement");
}

CheckMeasurementStatusResponse IvmDeviceHandle::check_measurement_status(
    CheckMeasurementStatusResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](CheckMeasurementStatusResponse* response) {
        validate_call(functions().check_measurement_status(board, response),
                      "check_measurement_status");
    });
}

GetMeasurementRawResponse IvmDeviceHandle::get_measurement_raw(
    const GetMeasurementRawRequest& request, GetMeasurementRawResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetMeasurementRawResponse* response) {
        validate_call(functions().get_measurement_raw(board, &request, response),
                      "get_measurement_raw");
    });
}

GetMeasurementRawResponse IvmDeviceHandle::get_measurement_raw(
    std::uint16_t frame, GetMeasurementRawResponse* destination) {
    return get_measurement_raw(GetMeasurementRawRequest{frame}, destination);
}

GetDeviceRankResponse IvmDeviceHandle::get_device_rank(GetDeviceRankResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetDeviceRankResponse* response) {
        validate_call(functions().get_device_rank(board, response), "get_device_rank");
    });
}

MeasurementSettingsResponse IvmDeviceHandle::get_measurement_settings(
    MeasurementSettingsResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](MeasurementSettingsResponse* response) {
        validate_call(functions().get_measurement_settings(board, response),
                      "get_measurement_settings");
    });
}

void IvmDeviceHandle::set_measurement_settings(const MeasurementSettingsRequest& request) {
    const device_t board = device();
    validate_call(functions().set_measurement_settings(board, &request),
                  "set_measurement_settings");
}

void IvmDeviceHandle::set_measurement_settings(
    float sampling_rate, float probe_signal_frequency, std::uint32_t number_points,
    std::uint32_t number_charge_points, float max_voltage, const std::string& reserved0,
    std::uint32_t current_sensor_mode, std::uint8_t output_mode, const std::string& reserved1) {
    MeasurementSettingsRequest request{};
    request.sampling_rate = sampling_rate;
    request.probe_signal_frequency = probe_signal_frequency;
    request.number_points = number_points;
    request.number_charge_points = number_charge_points;
    request.max_voltage = max_voltage;
    assign_array(request.reserved0, reserved0);
    request.current_sensor_mode = current_sensor_mode;
    request.output_mode = output_mode;
    assign_array(request.reserved1, reserved1);
    set_measurement_settings(request);
}

CalibrationSettingsResponse IvmDeviceHandle::get_calibration_settings(
    CalibrationSettingsResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](CalibrationSettingsResponse* response) {
        validate_call(functions().get_calibration_settings(board, response),
                      "get_calibration_settings");
    });
}

void IvmDeviceHandle::set_calibration_settings(const CalibrationSettingsRequest& request) {
    const device_t board = device();
    validate_call(functions().set_calibration_settings(board, &request),
                  "set_calibration_settings");
}

void IvmDeviceHandle::set_calibration_settings(
    const std::string& reserved0, float adc_mult, float adcv_offset, float current_sense1_mult,
    float current_sense1_offset, float current_sense2_mult, float current_sense2_offset,
    float current_sense3_mult, float current_sense3_offset, const std::string& reserved1) {
    CalibrationSettingsRequest request{};
    assign_array(request.reserved0, reserved0);
    request.adc_mult = adc_mult;
    request.adcv_offset = adcv_offset;
    request.current_sense1_mult = current_sense1_mult;
    request.current_sense1_offset = current_sense1_offset;
    request.current_sense2_mult = current_sense2_mult;
    request.current_sense2_offset = current_sense2_offset;
    request.current_sense3_mult = current_sense3_mult;
    request.current_sense3_offset = current_sense3_offset;
    assign_array(request.reserved1, reserved1);
    set_calibration_settings(request);
}

}  // namespace txcore::vortan
