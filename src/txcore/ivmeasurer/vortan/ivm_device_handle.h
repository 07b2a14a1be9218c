#pragma once
// The binding of the current board model's device library ("libivm.so", "ivm.dll"): one
// IvmDeviceHandle per opened board, the free functions reset_locks and fix_usbser_sys, the
// logging callback and the error classes. The library is found in
// txcore/ivmeasurer/vortan/ivm-<platform>/ under the data root and loaded once per process
// (load_library, at program start).
//
// Every failing result code raises its class of QorbErrors, its message naming the call: -1
// QorbDeviceUndefinedError, -2 QorbNotImplementedError, -3 QorbValueError, -4
// QorbNoDeviceError, anything else QorbUnknownError. A request on a closed handle raises
// QorbDeviceUndefinedError without calling the library.

#include <cstdint>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/vortan/ivm_records.h"

namespace txcore::vortan {

struct VortanBinding;

using Errors = QorbErrors<VortanBinding>;
using QorbError = Errors::QorbError;
using QorbValueError = Errors::QorbValueError;
using QorbNotImplementedError = Errors::QorbNotImplementedError;
using QorbNoDeviceError = Errors::QorbNoDeviceError;
using QorbDeviceUndefinedError = Errors::QorbDeviceUndefinedError;
using QorbUnknownError = Errors::QorbUnknownError;

struct VortanBinding {
    static constexpr const char* PREFIX = "ivm";
    static constexpr const char* FOLDER = "txcore/ivmeasurer/vortan";
    static constexpr const char* LOGGER = "vortan.ivm";
    using Errors = vortan::Errors;

    // The functions of this model's library besides the common ones.
    struct Functions {
        explicit Functions(const DeviceLibrary& library);

        std::int32_t (*get_measurement)(device_t, const GetMeasurementRequest*,
                                        GetMeasurementResponse*);
        std::int32_t (*get_identity_information)(device_t, GetIdentityInformationResponse*);
        std::int32_t (*start_autocalibration)(device_t, StartAutocalibrationResponse*);
        std::int32_t (*get_status)(device_t, GetStatusResponse*);
        std::int32_t (*start_measurement)(device_t);
        std::int32_t (*check_measurement_status)(device_t, CheckMeasurementStatusResponse*);
        std::int32_t (*get_measurement_raw)(device_t, const GetMeasurementRawRequest*,
                                            GetMeasurementRawResponse*);
        std::int32_t (*get_device_rank)(device_t, GetDeviceRankResponse*);
        std::int32_t (*get_measurement_settings)(device_t, MeasurementSettingsResponse*);
        std::int32_t (*set_measurement_settings)(device_t, const MeasurementSettingsRequest*);
        std::int32_t (*get_calibration_settings)(device_t, CalibrationSettingsResponse*);
        std::int32_t (*set_calibration_settings)(device_t, const CalibrationSettingsRequest*);
    };
};

using Library = QorbLibrary<VortanBinding>;

// Loads the library (once per process) and registers logging_callback. OSError when the file
// cannot be loaded or lacks a function; NotImplementedError on an unsupported platform.
void load_library();
// Registers the empty logging callback; for the end of the process, after the last call.
void detach_library_logging() noexcept;

// The binding's logging callback (and the safe opening's log sink): writes to the logger
// "vortan.ivm", which shows warnings and errors as bare text on standard error.
void logging_callback(std::int32_t level, const wchar_t* text, void* user_data) noexcept;

void reset_locks();
void fix_usbser_sys();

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
