#pragma once
// The binding of the older board model's device library ("libivm.so", "ivm.dll" like the
// current model's, found in txcore/ivmeasurer/pellix/ivm-<platform>/ under the data root):
// one PellixDeviceHandle per opened board; Library for loading it, its logging callback
// (logger "pellix.ivm"), reset_locks and fix_usbser_sys; and an error family of its own — a
// handler for the current model's errors does not catch these. Result codes as for the
// current model.

#include <cstdint>
#include <string>

#include "txbase/errors.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/pellix/pellix_records.h"

namespace txcore::pellix {

struct PellixBinding {
    static constexpr const char* PREFIX = "ivm";
    static constexpr const char* FOLDER = "txcore/ivmeasurer/pellix";
    static constexpr const char* LOGGER = "pellix.ivm";
    using Errors = QorbErrors<PellixBinding>;

    struct Functions : QorbFunctions {
        using QorbFunctions::QorbFunctions;
        QorbQuery<GetMeasurementResponse, GetMeasurementRequest> get_measurement{
            entry("get_measurement")};
        QorbQuery<GetIdentityInformationResponse> get_identity_information{
            entry("get_identity_information")};
        QorbQuery<CalibrateResponse> calibrate{entry("calibrate")};
        QorbQuery<GetStatusResponse> get_status{entry("get_status")};
        QorbCommand<> start_measurement{entry("start_measurement")};
        QorbQuery<MeasurementReadyResponse> measurement_ready{entry("measurement_ready")};
        QorbCommand<> save_robust_settings{entry("save_robust_settings")};
        QorbCommand<> read_robust_settings{entry("read_robust_settings")};
        QorbQuery<AnalogDataResponse, AnalogDataRequest> analog_data{entry("analog_data")};
        QorbCommand<MainLightRequest> main_light{entry("main_light")};
        QorbCommand<HeadLightRequest> head_light{entry("head_light")};
        QorbQuery<MeasureSettingsResponse> get_measure_settings{entry("get_measure_settings")};
        QorbCommand<MeasureSettingsRequest> set_measure_settings{entry("set_measure_settings")};
    };
};

using Errors = PellixBinding::Errors;
using Library = QorbLibrary<PellixBinding>;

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
