#pragma once
// The one interface through which every IV measurer is driven (real boards, the networked
// analyser, the simulators), so that the measurement worker, the measurement system, the
// plan and the settings search need not know which device they drive.

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "txbase/errors.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/elements/json_convertible.h"
#include "txcore/elements/measurement_settings.h"

namespace txcore {

// Who a measurer is. Versions are normally (major, minor, bugfix); empty when unknown.
struct IVMeasurerIdentityInformation {
    std::string manufacturer;
    std::string device_class;
    std::string device_name;
    std::vector<int> hardware_version;
    std::vector<int> firmware_version;
    std::string name;
    int rank = 0;

    bool operator==(const IVMeasurerIdentityInformation& o) const {
        return manufacturer == o.manufacturer && device_class == o.device_class &&
               device_name == o.device_name && hardware_version == o.hardware_version &&
               firmware_version == o.firmware_version && name == o.name && rank == o.rank;
    }
};

// The value of one of a measurer's own tunable parameters (model name, nominal, ...).
using ParameterValue = std::variant<bool, int, double, std::string>;

// How often a measurer is asked whether its measurement is ready.
inline constexpr std::chrono::milliseconds READINESS_POLL_PERIOD{50};

// When a readiness wait asks its first question and how often it asks after that.
struct ReadinessSchedule {
    // Nothing is asked before this (the default: at once).
    std::chrono::steady_clock::time_point first_question{};
    std::chrono::microseconds poll_period{READINESS_POLL_PERIOD};
};

// Asks `ready` until it answers true, sleeping READINESS_POLL_PERIOD between questions.
// Without a limit it waits for as long as it takes; with one it gives up once the limit has
// passed and answers false. Errors of `ready` go to the caller.
bool wait_until_ready(const std::function<bool()>& ready,
                      std::optional<std::chrono::milliseconds> limit = std::nullopt);
// The same on a schedule: sleeps until its first question, then asks at its period. The
// limit counts from the call.
bool wait_until_ready(const std::function<bool()>& ready,
                      std::optional<std::chrono::milliseconds> limit,
                      const ReadinessSchedule& schedule);

// Probe periods a board measures after its precharge before a measurement is ready: it lets
// the probe settle for one period and takes the next.
inline constexpr int MEASURED_PROBE_PERIODS = 2;

class IVMeasurerBase {
  public:
    explicit IVMeasurerBase(std::string url = {}, std::string name = {});
    virtual ~IVMeasurerBase();
    IVMeasurerBase(const IVMeasurerBase&) = delete;
    IVMeasurerBase& operator=(const IVMeasurerBase&) = delete;

    // The device address and the friendly name within a measurement system.
    const std::string& url() const { return url_; }
    void set_url(std::string url) { url_ = std::move(url); }
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }

    // --- What every implementation provides.
    // Calibrates the device; the code (or nothing) is the device's own.
    virtual std::optional<int> calibrate() = 0;
    virtual IVMeasurerIdentityInformation get_identity_information() = 0;
    // The curve of the last completed measurement. Implementations wrap it in cache_curve.
    virtual IVCurve get_last_iv_curve() = 0;
    virtual MeasurementSettings get_settings() = 0;
    virtual bool measurement_is_ready() = 0;
    virtual void open_device() = 0;
    virtual void close_device() = 0;
    // Closes and reopens the device; true when that succeeded.
    virtual bool reconnect() = 0;
    // Absent settings change nothing.
    virtual void set_settings(const std::optional<MeasurementSettings>& settings) = 0;
    virtual void trigger_measurement() = 0;

    // How long a measurement at `settings` takes from its trigger until the device has it
    // ready, as far as the device itself is concerned (no transfer, no host overhead). The
    // worker sleeps through most of it instead of asking the device all the while. This
    // default fits a board that precharges and then runs MEASURED_PROBE_PERIODS periods of
    // the probe signal; measurers that work otherwise say so.
    virtual std::chrono::microseconds expected_measuring_time(
        const MeasurementSettings& settings) const;

    // --- What the interface provides.
    // While frozen, measurers neither start measurements nor report readiness.
    void freeze() { freezed_ = true; }
    void unfreeze() { freezed_ = false; }
    bool is_freezed() const { return freezed_; }

    // Whether opening (and so reconnecting) applies the device's default settings. A program
    // that must never apply more than its own settings to what is connected (a voltage
    // ceiling) turns this off before opening: the device then keeps what it holds until the
    // first set_settings.
    void set_default_settings_on_open(bool apply) { default_settings_on_open_ = apply; }
    bool default_settings_on_open() const { return default_settings_on_open_; }

    // Frozen: the cached curve. Otherwise trigger, ask for readiness every 50 ms until ready
    // (no limit), and read the curve. Blocks the calling thread.
    IVCurve measure_iv_curve();
    // The fresh curve when a measurement is ready, else the cached one; ValueError
    // "Cache is empty" when nothing was ever read.
    IVCurve get_last_cached_iv_curve();

    // The measurer's own parameter of that name, or absent when it has none.
    std::optional<ParameterValue> get_current_value_of_parameter(const std::string& name) const;
    // Sets the parameter when the measurer has it, else does nothing. A value of the wrong
    // type (text for a number, or the reverse) is a ValueError.
    void set_value_to_parameter(const std::string& name, const ParameterValue& value);

    // The description of all settings of the device class: the JSON object in the file
    // "<device_class> settings.json" (blanks as "_") beside the measurer implementations in
    // the data root; an empty object when there is no such file. A file that is not a JSON
    // object is a ValueError.
    Json get_all_settings();

  protected:
    // The data-root folder that holds this class's settings description file.
    virtual QString settings_description_folder() const;

    // Makes a member variable of the implementation reachable by name through the parameter
    // access above. The variable must outlive the measurer (normally it is a member).
    void expose_parameter(const std::string& name, double* variable);
    void expose_parameter(const std::string& name, int* variable);
    void expose_parameter(const std::string& name, bool* variable);
    void expose_parameter(const std::string& name, std::string* variable);

    // The two wrappers implementations put around their operations:
    //   IVCurve get_last_iv_curve() override {
    //       return cache_curve([&] { return close_on_error([&] { return read_curve(); }); });
    //   }
    // cache_curve: the curve returned by a successful call becomes the cached curve.
    template <class F>
    IVCurve cache_curve(F&& operation) {
        IVCurve curve = operation();
        cached_curve_ = curve;
        return curve;
    }

    // close_on_error: a runtime or operating-system error (derived kinds included) closes
    // the device and goes on unchanged; the device library cannot continue with a device
    // that failed once.
    template <class F>
    auto close_on_error(F&& operation) -> decltype(operation()) {
        try {
            return operation();
        } catch (const RuntimeError&) {
            close_after_error();
            throw;
        } catch (const OSError&) {
            close_after_error();
            throw;
        }
    }

    const std::optional<IVCurve>& cached_curve() const { return cached_curve_; }

  private:
    // close_device for close_on_error; an error while closing is logged and dropped, so that
    // the original error is the one that continues.
    void close_after_error() noexcept;

    using Parameter = std::variant<bool*, int*, double*, std::string*>;

    std::string url_;
    std::string name_;
    std::optional<IVCurve> cached_curve_;
    bool freezed_ = false;
    bool default_settings_on_open_ = true;
    std::map<std::string, Parameter> parameters_;
};

}  // namespace txcore
