#pragma once
// The binding of the older board model's device library ("libivm.so", "ivm.dll" like the
// current model's, found in txcore/ivmeasurer/pellix/ivm-<platform>/ under the data root):
// one PellixDeviceHandle per opened board, reset_locks, fix_usbser_sys, the logging callback
// (logger "pellix.ivm") and error classes of their own — a handler for the current model's
// errors does not catch these. Result codes as for the current model.

#include <cstdint>
#include <string>

#include "txbase/errors.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/pellix/pellix_records.h"

namespace txcore::pellix {

struct PellixBinding;

using Errors = QorbErrors<PellixBinding>;
using QorbError = Errors::QorbError;
using QorbValueError = Errors::QorbValueError;
using QorbNotImplementedError = Errors::QorbNotImplementedError;
using QorbNoDeviceError = Errors::QorbNoDeviceError;
using QorbDeviceUndefinedError = Errors::QorbDeviceUndefinedError;
using QorbUnknownError = Errors::QorbUnknownError;

struct PellixBinding {
    static constexpr const char* PREFIX = "ivm";
    static constexpr const char* FOLDER = "txcore/ivmeasurer/pellix";
    static constexpr const char* LOGGER = "pellix.ivm";
    using Errors = pellix::Errors;

    struct Functions {
        explicit Functions(const DeviceLibrary& library);

        std::int32_t (*get_measurement)(device_t, const GetMeasurementRequest*,
                                        GetMeasurementResponse*);
        std::int32_t (*get_identity_information)(device_t, GetIdentityInformationResponse*);
        std::int32_t (*calibrate)(device_t, CalibrateResponse*);
        std::int32_t (*get_status)(device_t, GetStatusResponse*);
        std::int32_t (*start_measurement)(device_t);
        std::int32_t (*measurement_ready)(device_t, MeasurementReadyResponse*);
        std::int32_t (*save_robust_settings)(device_t);
        std::int32_t (*read_robust_settings)(device_t);
        std::int32_t (*analog_data)(device_t, const AnalogDataRequest*, AnalogDataResponse*);
        std::int32_t (*main_light)(device_t, const MainLightRequest*);
        std::int32_t (*head_light)(device_t, const HeadLightRequest*);
        std::int32_t (*get_measure_settings)(device_t, MeasureSettingsResponse*);
        std::int32_t (*set_measure_settings)(device_t, const MeasureSettingsRequest*);
    };
};

using Library = QorbLibrary<PellixBinding>;

// Loads the library (once per process) and registers logging_callback. OSError when the file
// cannot be loaded or lacks a function; NotImplementedError on an unsupported platform.
void load_library();
// Registers the empty logging callback; for the end of the process, after the last call.
void detach_library_logging() noexcept;
void logging_callback(std::int32_t level, const wchar_t* text, void* user_data) noexcept;

void reset_locks();
void fix_usbser_sys();

class PellixDeviceHandle : public QorbDeviceHandle<PellixBinding> {
  public:
    using QorbDeviceHandle::QorbDeviceHandle;

    // Responses are written into `destination` when given, into a fresh zeroed record
    // otherwise, and returned.
    GetMeasurementResponse get_measurement(std::uint16_t frame,
                                           GetMeasurementResponse* destination = nullptr);
    GetIdentityInformationResponse get_identity_information(
        GetIdentityInformationResponse* destination = nullptr);
    // The calibration's result byte.
    std::uint8_t calibrate(CalibrateResponse* destination = nullptr);
    GetStatusResponse get_status(GetStatusResponse* destination = nullptr);
    void start_measurement();
    MeasurementReadyResponse measurement_ready(MeasurementReadyResponse* destination = nullptr);
    void save_robust_settings();
    void read_robust_settings();
    AnalogDataResponse analog_data(std::uint16_t frame, AnalogDataResponse* destination = nullptr);
    void main_light(std::uint8_t state);
    void head_light(std::uint8_t state);
    MeasureSettingsResponse get_measure_settings(MeasureSettingsResponse* destination = nullptr);
    void set_measure_settings(const MeasureSettingsRequest& request);
    // The seven fields before `reserved`, in order (reserved zero).
    void set_measure_settings(float desc_frequency, float probe_signal_frequency,
                              std::uint32_t number_points, std::uint32_t number_charge_points,
                              float max_voltage, float max_current, std::uint32_t measure_flags);
};

}  // namespace txcore::pellix
