#pragma once
// One IV-measurer board of the older model (Pellix) on a serial port, driven through its own
// binding. It behaves as the current model's measurer; the differences are the settings record
// (desc_frequency, the whole measure_flags word), readiness through measurement_ready,
// calibration through calibrate, identity without a rank (always 0) and the two lights.
// Settings are required: applying none is a ValueError.

#include <optional>
#include <string>

#include "txcore/ivmeasurer/iv_measurer_base.h"
#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"

namespace txcore::pellix {

class IVMeasurerPellix : public IVMeasurerBase {
  public:
    static constexpr int FRAME_SIZE = 25;
    static constexpr int NORMAL_NUM_POINTS = 100;
    static constexpr int SMOOTHING_KERNEL_SIZE = 5;
    static constexpr double INTERPOLATION_FREQUENCY = 20000.0;
    static constexpr std::uint32_t MIN_NUMBER_POINTS = 10;
    static constexpr std::uint32_t MAX_NUMBER_POINTS = 1000;

    // Loads the older model's library (a failure to load is this constructor's error), runs
    // the safe opening with `config` and opens the board unless defer_open.
    explicit IVMeasurerPellix(std::string url = {}, std::string name = {}, std::string config = {},
                              bool defer_open = false, bool force_open = false);

    static MeasurementSettings default_settings();

    std::optional<int> calibrate() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    IVCurve get_last_iv_curve() override;
    MeasurementSettings get_settings() override;
    bool measurement_is_ready() override;
    void open_device() override;
    void close_device() override;
    bool reconnect() override;
    void set_settings(const std::optional<MeasurementSettings>& settings) override;
    void trigger_measurement() override;

    void control_head_light(bool enable);
    void control_main_light(bool enable);

    const std::string& config() const { return config_; }
    bool is_open() const { return device_.is_open(); }

  private:
    IVCurve read_curve();

    std::string config_;
    PellixDeviceHandle device_;
};

}  // namespace txcore::pellix
