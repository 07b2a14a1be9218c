#pragma once
// A simulated IV measurer (device path "virtual"): a resistor or a capacitor in series with
// the sense resistor, with noise, measured in two probe periods of wall-clock time. It lets
// the whole program run without hardware.

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txcore {

class IVMeasurerVirtual : public IVMeasurerBase {
  public:
    static constexpr int NORMAL_NUM_POINTS = 100;
    static constexpr int SMOOTHING_KERNEL_SIZE = 5;

    // Opens itself unless defer_open.
    explicit IVMeasurerVirtual(std::string url = {}, std::string name = {},
                               bool defer_open = false);

    // Settable at any time, also by name through set_value_to_parameter.
    std::string model = "resistor";  // "resistor" or "capacitor"
    double noise_factor = 0.05;
    double nominal = 100.0;  // ohms for the resistor, farads for the capacitor
    double phase = 0.0;      // radians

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
    // Two periods of the probe signal; the simulation has no precharge.
    std::chrono::microseconds expected_measuring_time(
        const MeasurementSettings& settings) const override;

    bool is_open() const { return opened_; }

  protected:
    // RuntimeError "Device is not opened" unless open.
    void check_open() const;

  private:
    using Clock = std::chrono::steady_clock;

    IVCurve simulate();
    void add_noise(IVCurve& curve, double max_voltage, double internal_resistance);

    bool opened_ = false;
    MeasurementSettings settings_;
    IVCurve raw_curve_;
    bool ready_ = false;
    // Before the first trigger this is the clock's epoch, so a fresh measurer is ready at once.
    Clock::time_point ready_time_{};
    std::mt19937_64 random_;
};

}  // namespace txcore
