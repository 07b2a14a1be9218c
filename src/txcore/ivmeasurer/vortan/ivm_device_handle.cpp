/*
 * Wraps the board library's functions in typed methods: those that read a response pass the
 * matching Functions member to query, those that just send go through command. Overloads taking
 * separate values build a request record and delegate to the overload taking that record, so each
 * library function is named in one place. The optional destination is handed on to query
 * unchanged.
 */
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txcore::vortan {

GetMeasurementResponse IvmDeviceHandle::get_measurement(const GetMeasurementRequest& request,
                                                        GetMeasurementResponse* destination) {
    return query(&Functions::get_measurement, destination, request);
}

GetMeasurementResponse IvmDeviceHandle::get_measurement(std::uint16_t frame_number,
                                                        GetMeasurementResponse* destination) {
    // Frames count from 0: IVMeasurerVortan reads a 100-point period as frames 0 to 3.
    return get_measurement(GetMeasurementRequest{frame_number}, destination);
}

GetIdentityInformationResponse IvmDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    return query(&Functions::get_identity_information, destination);
}

std::uint8_t IvmDeviceHandle::start_autocalibration(StartAutocalibrationResponse* destination) {
    // Just the result byte is returned, not the whole response record.
    return query(&Functions::start_autocalibration, destination).result;
}

GetStatusResponse IvmDeviceHandle::get_status(GetStatusResponse* destination) {
    return query(&Functions::get_status, destination);
}

void IvmDeviceHandle::start_measurement() {
    // Brings back no data; IVMeasurerVortan learns of completion by polling
    // check_measurement_status and then fetches the frames.
    command(&Functions::start_measurement);
}

CheckMeasurementStatusResponse IvmDeviceHandle::check_measurement_status(
    CheckMeasurementStatusResponse* destination) {
    return query(&Functions::check_measurement_status, destination);
}

GetMeasurementRawResponse IvmDeviceHandle::get_measurement_raw(
    const GetMeasurementRawRequest& request, GetMeasurementRawResponse* destination) {
    return query(&Functions::get_measurement_raw, destination, request);
}

GetMeasurementRawResponse IvmDeviceHandle::get_measurement_raw(
    std::uint16_t frame, GetMeasurementRawResponse* destination) {
    // The frame number becomes the request's first member through brace initialization.
    return get_measurement_raw(GetMeasurementRawRequest{frame}, destination);
}

GetDeviceRankResponse IvmDeviceHandle::get_device_rank(GetDeviceRankResponse* destination) {
    return query(&Functions::get_device_rank, destination);
}

MeasurementSettingsResponse IvmDeviceHandle::get_measurement_settings(
    MeasurementSettingsResponse* destination) {
    return query(&Functions::get_measurement_settings, destination);
}

void IvmDeviceHandle::set_measurement_settings(const MeasurementSettingsRequest& request) {
    // The request carries the whole record, so to change a few fields read the current one first,
    // as IVMeasurerVortan::set_settings does.
    command(&Functions::set_measurement_settings, request);
}

void IvmDeviceHandle::set_measurement_settings(
    float sampling_rate, float probe_signal_frequency, std::uint32_t number_points,
    std::uint32_t number_charge_points, float max_voltage, const std::string& reserved0,
    std::uint32_t current_sensor_mode, std::uint8_t output_mode, const std::string& reserved1) {
    // Starts from zeros rather than from the board's present record, so the caller must supply
    // every setting, including those meant to stay unchanged.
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
    // Sent once all fields are filled. No ranges are checked in this overload; IVMeasurerVortan
    // gets its limits from tarnix_record_settings beforehand.
    set_measurement_settings(request);
}

CalibrationSettingsResponse IvmDeviceHandle::get_calibration_settings(
    CalibrationSettingsResponse* destination) {
    return query(&Functions::get_calibration_settings, destination);
}

void IvmDeviceHandle::set_calibration_settings(const CalibrationSettingsRequest& request) {
    command(&Functions::set_calibration_settings, request);
}

// Eight float parameters stand side by side, so swapped arguments still compile. Filling a
// CalibrationSettingsRequest by field name avoids that. Each of the three current senses takes its
// multiplier before its offset.
void IvmDeviceHandle::set_calibration_settings(
    const std::string& reserved0, float adc_mult, float adcv_offset, float current_sense1_mult,
    float current_sense1_offset, float current_sense2_mult, float current_sense2_offset,
    float current_sense3_mult, float current_sense3_offset, const std::string& reserved1) {
    // Zeroed first, so no field is left indeterminate; existing calibration values are not read
    // back or merged in.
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
    // The only call here that reaches the board, so an exception while filling the record leaves
    // the stored calibration alone.
    set_calibration_settings(request);
}

}  // namespace txcore::vortan
