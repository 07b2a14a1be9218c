#pragma once
// A set of measurers driven as one: the same operation runs on each of them in order, and the
// multiplexers that lead them to the test points, switched together. The measurement worker,
// the measurement plan, the settings search and tarnix-scan work through it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "txcore/analogmultiplexer/analog_multiplexer_base.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/measurement_settings.h"
#include "txcore/elements/multiplexer_output.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txcore {

class MeasurementSystem {
  public:
    using Measurers = std::vector<std::unique_ptr<IVMeasurerBase>>;
    using Multiplexers = std::vector<std::unique_ptr<AnalogMultiplexerBase>>;

    // The system owns its measurers and multiplexers. measurers_map is built here, once: a
    // later rename is not reflected, and of two measurers with one name the later wins.
    explicit MeasurementSystem(Measurers measurers = {}, Multiplexers multiplexers = {});
    ~MeasurementSystem();
    MeasurementSystem(MeasurementSystem&&) noexcept;
    MeasurementSystem& operator=(MeasurementSystem&&) noexcept;

    const Measurers& measurers() const { return measurers_; }
    // Measurers with a non-empty name, by name.
    const std::map<std::string, IVMeasurerBase*>& measurers_map() const { return map_; }
    std::size_t size() const { return measurers_.size(); }
    bool empty() const { return measurers_.empty(); }
    // The measurer at `index`; IndexError when there is none.
    IVMeasurerBase& measurer(std::size_t index) const;
    // Puts `measurer` in the place of the one at `index` and hands that one back (IndexError
    // when there is none); measurers_map follows the change.
    std::unique_ptr<IVMeasurerBase> replace_measurer(std::size_t index,
                                                     std::unique_ptr<IVMeasurerBase> measurer);

    // calibrate of every measurer in order; the results are dropped.
    void calibrate();
    void set_settings(const MeasurementSettings& settings);
    // The settings all measurers agree on (resistance and amplitude within
    // 0.01 + 1e-5 x |first|, rates equal), as a copy of the first one's. ValueError
    // "No ivc measurers" / "Settings are different for measurers".
    MeasurementSettings get_settings();
    void trigger_measurements();
    // Every unfrozen measurer is asked (all of them, even after a false); true when all
    // answered true, and when none is unfrozen.
    bool measurements_are_ready();
    // Trigger all, wait (polling every 50 ms, no limit) until ready, then read every
    // measurer's last curve in order, frozen ones included.
    std::vector<IVCurve> measure_iv_curves();
    // reconnect of every measurer in order, then of every multiplexer in order, each asked
    // even after a failure; true only when all succeeded.
    bool reconnect();
    void unfreeze();

    const Multiplexers& multiplexers() const { return multiplexers_; }
    bool has_active_analog_multiplexers() const { return !multiplexers_.empty(); }
    // connect_channel of every multiplexer in order.
    void set_multiplexer_output(const MultiplexerOutput& output);

  private:
    void build_map();

    Measurers measurers_;
    Multiplexers multiplexers_;
    std::map<std::string, IVMeasurerBase*> map_;
};

}  // namespace txcore
