#pragma once
// The binding of the current board model's device library ("libivm.so", "ivm.dll"): one
// IvmDeviceHandle per opened board; Library (QorbLibrary<VortanBinding>) for loading it, its
// logging callback (logger "vortan.ivm", warnings and errors as bare text on standard error),
// reset_locks and fix_usbser_sys. The library is found in txcore/ivmeasurer/vortan/
// ivm-<platform>/ under the data root and loaded once per process (Library::load, at program
// start).
//
// Every failing result code raises its class of Errors, its message naming the call: -1
// QorbDeviceUndefinedError, -2 QorbNotImplementedError, -3 QorbValueError, -4
// QorbNoDeviceError, anything else QorbUnknownError. A request on a closed handle raises
// QorbDeviceUndefinedError without calling the library.

#include <cstdint>
#include <string>

#include "txbase/errors.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/vortan/ivm_records.h"

namespace txcore::vortan {

struct VortanBinding {
    static constexpr const char* PREFIX = "ivm";
    static constexpr const char* FOLDER = "txcore/ivmeasurer/vortan";
    static constexpr const char* LOGGER = "vortan.ivm";
    using Errors = QorbErrors<VortanBinding>;

    // The functions of this model's library besides the common ones.
    struct Functions : QorbFunctions {
        using QorbFunctions::QorbFunctions;
        QorbQuery<GetMeasurementResponse, GetMeasurementRequest> get_measurement{
            entry("get_measurement")};
        QorbQuery<GetIdentityInformationResponse> get_identity_information{
            entry("get_identity_information")};
        QorbQuery<StartAutocalibrationResponse> start_autocalibration{
            entry("start_autocalibration")};
        QorbQuery<GetStatusResponse> get_status{entry("get_status")};
        QorbCommand<> start_measurement{entry("start_measurement")};
        QorbQuery<CheckMeasurementStatusResponse> check_measurement_status{
            entry("check_measurement_status")};
        QorbQuery<GetMeasurementRawResponse, GetMeasurementRawRequest> get_measurement_raw{
            entry("get_measurement_raw")};
        QorbQuery<GetDeviceRankResponse> get_device_rank{entry("get_device_rank")};
        QorbQuery<MeasurementSettingsResponse> get_measurement_settings{
            entry("get_measurement_settings")};
        QorbCommand<MeasurementSettingsRequest> set_measurement_settings{
            entry("set_measurement_settings")};
        QorbQuery<CalibrationSettingsResponse> get_calibration_settings{
            entry("get_calibration_settings")};
        QorbCommand<CalibrationSettingsRequest> set_calibration_settings{
            entry("set_calibration_settings")};
    };
};

using Errors = VortanBinding::Errors;
using Library = QorbLibrary<VortanBinding>;

class IvmDeviceHandle : public QorbDeviceHandle<VortanBinding> {
  public:
    using QorbDeviceHandle::QorbDeviceHandle;

    // Each request operation takes its request record or the record's field values; each
    // response is written into `destination` when one is given, into a fresh zeroed record
    // otherwise, and returned.
    GetMeasurementResponse get_measurement(const GetMeasurementRequest& request,
                                           GetMeasurementResponse* destination = nullptr);
    GetMeasurementResponse get_measurement(std::uint16_t frame_number,
                                           GetMeasurementResponse* destination = nullptr);

    GetIdentityInformationResponse get_identity_information(
        GetIdentityInformationResponse* destination = nullptr);

    // The calibration's result byte (Result::CALIBRATION_OK = 0).
    std::uint8_t start_autocalibration(StartAutocalibrationResponse* destination = nullptr);

    GetStatusResponse get_status(GetStatusResponse* destination = nullptr);

    void start_measurement();

    CheckMeasurementStatusResponse check_measurement_status(
        CheckMeasurementStatusResponse* destination = nullptr);

    GetMeasurementRawResponse get_measurement_raw(const GetMeasurementRawRequest& request,
                                                  GetMeasurementRawResponse* destination = nullptr);
    GetMeasurementRawResponse get_measurement_raw(std::uint16_t frame,
                                                  GetMeasurementRawResponse* destination = nullptr);

    GetDeviceRankResponse get_device_rank(GetDeviceRankResponse* destination = nullptr);

    MeasurementSettingsResponse get_measurement_settings(
        MeasurementSettingsResponse* destination = nullptr);

    void set_measurement_settings(const MeasurementSettingsRequest& request);
    // The nine fields in order; byte fields take at most their length (the rest is zero).
    void set_measurement_settings(float sampling_rate, float probe_signal_frequency,
                                  std::uint32_t number_points, std::uint32_t number_charge_points,
                                  float max_voltage, const std::string& reserved0,
                                  std::uint32_t current_sensor_mode, std::uint8_t output_mode,
                                  const std::string& reserved1);

    CalibrationSettingsResponse get_calibration_settings(
        CalibrationSettingsResponse* destination = nullptr);

    void set_calibration_settings(const CalibrationSettingsRequest& request);
    // The ten fields in order.
    void set_calibration_settings(const std::string& reserved0, float adc_mult, float adcv_offset,
                                  float current_sense1_mult, float current_sense1_offset,
                                  float current_sense2_mult, float current_sense2_offset,
                                  float current_sense3_mult, float current_sense3_offset,
                                  const std::string& reserved1);
};

}  // namespace txcore::vortan
