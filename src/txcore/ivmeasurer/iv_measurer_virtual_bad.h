#pragma once
// A simulated measurer that fails at random like a board on a bad cable: every device
// operation first fails with some chance, and once failed it stays failed until a
// successful reconnect. Used to exercise the reconnection path without hardware.

#include <random>

#include "txcore/ivmeasurer/iv_measurer_virtual.h"

namespace txcore {

class IVMeasurerVirtualBad : public IVMeasurerVirtual {
  public:
    // Opening (unless deferred) goes through set_settings, so the constructor itself fails
    // with the same chance.
    explicit IVMeasurerVirtualBad(std::string url = {}, std::string name = {},
                                  bool defer_open = false, double fail_chance = 0.01);

    double fail_chance() const { return fail_chance_; }
    void set_fail_chance(double chance) { fail_chance_ = chance; }
    bool is_failed() const { return failed_; }

    // Returns nothing, unlike the plain simulator.
    std::optional<int> calibrate() override;
    IVMeasurerIdentityInformation get_identity_information() override;
    IVCurve get_last_iv_curve() override;
    MeasurementSettings get_settings() override;
    bool measurement_is_ready() override;
    void set_settings(const std::optional<MeasurementSettings>& settings) override;
    void trigger_measurement() override;
    // Clears the failure, reconnects as the simulator (which can fail again at random) and
    // answers whether it is not failed.
    bool reconnect() override;

  private:
    // Becomes failed with chance fail_chance; while failed, a RuntimeError without message.
    void random_fail();

    double fail_chance_;
    bool failed_ = false;
    std::mt19937_64 random_;
};

}  // namespace txcore
