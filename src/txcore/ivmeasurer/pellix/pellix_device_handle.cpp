/*
 * Gives each function of the board's library a typed method. Each method names its entry in
 * Functions by member pointer and lets the inherited query or command make the call: query for
 * functions that fill a response record, command for those that return none. Arguments are packed
 * into a request record first, so callers of most methods never build one.
 */
#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"

namespace txcore::pellix {

// One reply holds 25 voltages and 25 currents, so a curve of 100 points takes four calls with
// different frames.
GetMeasurementResponse PellixDeviceHandle::get_measurement(std::uint16_t frame,
                                                           GetMeasurementResponse* destination) {
    return query(&Functions::get_measurement, destination, GetMeasurementRequest{frame});
}

GetIdentityInformationResponse PellixDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    return query(&Functions::get_identity_information, destination);
}

// The record has this one byte as its only field, so returning the byte loses nothing.
std::uint8_t PellixDeviceHandle::calibrate(CalibrateResponse* destination) {
    return query(&Functions::calibrate, destination).result;
}

GetStatusResponse PellixDeviceHandle::get_status(GetStatusResponse* destination) {
    return query(&Functions::get_status, destination);
}

// No record comes back; whether the measurement has finished is asked separately with
// measurement_ready.
void PellixDeviceHandle::start_measurement() {
    command(&Functions::start_measurement);
}

MeasurementReadyResponse PellixDeviceHandle::measurement_ready(
    MeasurementReadyResponse* destination) {
    return query(&Functions::measurement_ready, destination);
}

void PellixDeviceHandle::save_robust_settings() {
    command(&Functions::save_robust_settings);
}

void PellixDeviceHandle::read_robust_settings() {
    command(&Functions::read_robust_settings);
}

AnalogDataResponse PellixDeviceHandle::analog_data(std::uint16_t frame,
                                                   AnalogDataResponse* destination) {
    return query(&Functions::analog_data, destination, AnalogDataRequest{frame});
}

void PellixDeviceHandle::main_light(std::uint8_t state) {
    // The byte goes to the library unchanged, wrapped as a MainLightState; 1 is the value named as
    // on.
    command(&Functions::main_light, MainLightRequest{state});
}

void PellixDeviceHandle::head_light(std::uint8_t state) {
    command(&Functions::head_light, HeadLightRequest{state});
}

// Reading and writing share one record type, so a record read here can be changed and passed to
// set_measure_settings.
MeasureSettingsResponse PellixDeviceHandle::get_measure_settings(
    MeasureSettingsResponse* destination) {
    return query(&Functions::get_measure_settings, destination);
}

void PellixDeviceHandle::set_measure_settings(const MeasureSettingsRequest& request) {
    command(&Functions::set_measure_settings, request);
}

void PellixDeviceHandle::set_measure_settings(float desc_frequency, float probe_signal_frequency,
                                              std::uint32_t number_points,
                                              std::uint32_t number_charge_points, float max_voltage,
                                              float max_current, std::uint32_t measure_flags) {
    // The braces zero the whole record, which is what clears the 20 reserved bytes that no line
    // below sets.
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
