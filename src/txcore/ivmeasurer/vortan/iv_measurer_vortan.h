#pragma once
// One IV-measurer board of the current model on a serial port ("com:///dev/ttyACM0"),
// driven through the device library binding. It validates settings and translates them into
// the board's settings record and back, reads one measured period in frames of 25 points
// (volts and milliamperes) and turns it into a curve in volts and amperes, interpolates
// sparse high-frequency curves to 100 points and smooths them, and checks at construction,
// through the safe opening, that board, firmware and library belong together.
//
// Runtime and operating-system errors of the device operations close the board (the
// library cannot go on with a board that failed once) and go on to the caller, who
// reconnects; invalid values leave it open and unchanged.

#include <optional>
#include <string>

#include "txcore/ivmeasurer/iv_measurer_base.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txcore::vortan {

class IVMeasurerVortan : public IVMeasurerBase {
  public:
    static constexpr int FRAME_SIZE = FrameNumber::FRAME_SIZE;
    static constexpr int NORMAL_NUM_POINTS = 100;
    static constexpr int SMOOTHING_KERNEL_SIZE = 5;
    // Above this probe frequency (Hz) a period has too few samples to be shown as it is.
    static constexpr double INTERPOLATION_FREQUENCY = 20000.0;

    // Runs the safe opening with `config` (errors of the safe opening leave the constructor)
    // and then opens the board unless defer_open.
    explicit IVMeasurerVortan(std::string url = {}, std::string name = {}, std::string config = {},
                              bool defer_open = false, bool force_open = false);

    static MeasurementSettings default_settings();

    std::optional<int> calibrate() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    IVCurve get_last_iv_curve() override;
    // raw: the board's own points in volts and amperes, neither interpolated nor smoothed.
    IVCurve get_last_iv_curve(bool raw);
    MeasurementSettings get_settings() override;
    bool measurement_is_ready() override;
    void open_device() override;
    // Never fails: errors of closing are logged and dropped.
    void close_device() override;
    bool reconnect() override;
    void set_settings(const std::optional<MeasurementSettings>& settings) override;
    void trigger_measurement() override;

    const std::string& config() const { return config_; }
    bool is_open() const { return device_.is_open(); }

  private:
    IVCurve read_curve(bool raw);

    std::string config_;
    IvmDeviceHandle device_;
};

}  // namespace txcore::vortan
