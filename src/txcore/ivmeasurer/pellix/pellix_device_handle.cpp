#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"

namespace txcore::pellix {

PellixBinding::Functions::Functions(const DeviceLibrary& library)
    : get_measurement(library.resolve<decltype(get_measurement)>("get_measurement")),
      get_identity_information(
          library.resolve<decltype(get_identity_information)>("get_identity_information")),
      calibrate(library.resolve<decltype(calibrate)>("calibrate")),
      get_status(library.resolve<decltype(get_status)>("get_status")),
      start_measurement(library.resolve<decltype(start_measurement)>("start_measurement")),
      measurement_ready(library.resolve<decltype(measurement_ready)>("measurement_ready")),
      save_robust_settings(library.resolve<decltype(save_robust_settings)>("save_robust_settings")),
      read_robust_settings(library.resolve<decltype(read_robust_settings)>("read_robust_settings")),
      analog_data(library.resolve<decltype(analog_data)>("analog_data")),
      main_light(library.resolve<decltype(main_light)>("main_light")),
      head_light(library.resolve<decltype(head_light)>("head_light")),
      get_measure_settings(library.resolve<decltype(get_measure_settings)>("get_measure_settings")),
      set_measure_settings(
          library.resolve<decltype(set_measure_settings)>("set_measure_settings")) {}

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
    qorb_reset_locks<PellixBinding>();
}

void fix_usbser_sys() {
    qorb_fix_usbser_sys<PellixBinding>();
}

GetMeasurementResponse PellixDeviceHandle::get_measurement(std::uint16_t frame,
                                                           GetMeasurementResponse* destination) {
    const device_t board = device();
    const GetMeasurementRequest request{frame};
    return qorb_respond(destination, [&](GetMeasurementResponse* response) {
        validate_call(functions().get_measurement(board, &request, response), "get_measurement");
    });
}

GetIdentityInformationResponse PellixDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetIdentityInformationResponse* response) {
        validate_call(functions().get_identity_information(board, response),
                      "get_identity_information");
    });
}

std::uint8_t PellixDeviceHandle::calibrate(CalibrateResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination,
                        [&](CalibrateResponse* response) {
                            validate_call(functions().calibrate(board, response), "calibrate");
                        })
        .result;
}

GetStatusResponse PellixDeviceHandle::get_status(GetStatusResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](GetStatusResponse* response) {
        validate_call(functions().get_status(board, response), "get_status");
    });
}

void PellixDeviceHandle::start_measurement() {
    const device_t board = device();
    validate_call(functions().start_measurement(board), "start_measurement");
}

MeasurementReadyResponse PellixDeviceHandle::measurement_ready(
    MeasurementReadyResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](MeasurementReadyResponse* response) {
        validate_call(functions().measurement_ready(board, response), "measurement_ready");
    });
}

void PellixDeviceHandle::save_robust_settings() {
    const device_t board = device();
    validate_call(functions().save_robust_settings(board), "save_robust_settings");
}

void PellixDeviceHandle::read_robust_settings() {
    const device_t board = device();
    validate_call(functions().read_robust_settings(board), "read_robust_settings");
}

AnalogDataResponse PellixDeviceHandle::analog_data(std::uint16_t frame,
                                                   AnalogDataResponse* destination) {
    const device_t board = device();
    const AnalogDataRequest request{frame};
    return qorb_respond(destination, [&](AnalogDataResponse* response) {
        validate_call(functions().analog_data(board, &request, response), "analog_data");
    });
}

void PellixDeviceHandle::main_light(std::uint8_t state) {
    const device_t board = device();
    const MainLightRequest request{state};
    validate_call(functions().main_light(board, &request), "main_light");
}

void PellixDeviceHandle::head_light(std::uint8_t state) {
    const device_t board = device();
    const HeadLightRequest request{state};
    validate_call(functions().head_light(board, &request), "head_light");
}

MeasureSettingsResponse PellixDeviceHandle::get_measure_settings(
    MeasureSettingsResponse* destination) {
    const device_t board = device();
    return qorb_respond(destination, [&](MeasureSettingsResponse* response) {
        validate_call(functions().get_measure_settings(board, response), "get_measure_settings");
    });
}

void PellixDeviceHandle::set_measure_settings(const MeasureSettingsRequest& request) {
    const device_t board = device();
    validate_call(functions().set_measure_settings(board, &request), "set_measure_settings");
}

void PellixDeviceHandle::set_measure_settings(float desc_frequency, float probe_signal_frequency,
                                              std::uint32_t number_points,
                                              std::uint32_t number_charge_points, float max_voltage,
                                              float max_current, std::uint32_t measure_flags) {
    MeasureSettingsRequest request{};
    request.desc_frequency = desc_frequency;
    request.probe_signal_frequency = probe_signal_frequency;
    request.number_points = number_points;
    request.number_charge_points = number_charge_points;
    request.max_voltage = max_voltage;
    request.max_current = max_current;
    request.measure_flags = measure_flags;
    set_measure_settings(request);
}

}  // namespace txcore::pellix
