#pragma once
// The networked ASA analyser as an IV measurer ("xmlrpc://host[:port]"), through the
// analyser's client library. Settings are checked against the analyser's tables and
// translated into its settings record and back; every operation the analyser runs on its own
// (settings, opening) is waited for, within a time limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "txcore/ivmeasurer/asa/asa_library.h"
#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace txcore {

class IVMeasurerASA : public IVMeasurerBase {
  public:
    static constexpr int NORMAL_NUM_POINTS = 100;
    static constexpr int SMOOTHING_KERNEL_SIZE = 5;
    // How often an operation in progress is asked about.
    static constexpr std::chrono::milliseconds COMPLETION_POLL_PERIOD{200};
    // The slowest operation of the analyser, a full calibration over every combination of
    // its ranges, takes up to about 20 s; an operation still in progress after this is taken
    // as a hung analyser.
    static constexpr std::chrono::milliseconds COMPLETION_TIME_LIMIT{30000};

    // url "xmlrpc://host[:port]" (port 8888 when absent). Loads the analyser's library on
    // first use and opens the device once, also with defer_open (opening is how the host is
    // checked); errors of both go to the caller. ValueError for an address of another form,
    // an empty host or a port outside 1..65535. Without default_settings_on_open the opening
    // only reads the analyser's settings and sends none.
    explicit IVMeasurerASA(std::string url = {}, std::string name = {}, bool defer_open = false,
                           bool default_settings_on_open = true);

    // Parameters of the analyser, also by name through set_value_to_parameter; they reach
    // the analyser with the next set_settings.
    int flags = 1;
    std::string mode = "manual";  // "manual" or "auto" trigger
    double model_nominal = 1e-07;
    std::string model_type = "capacitor";  // debug component: "capacitor", "resistor", "none"
    int n_charge_points = 512;
    int n_points = 512;

    // (host, port) of an address; the port is absent when not given.
    static std::pair<std::string, std::optional<std::string>> parse_address(const std::string& url);
    // ValueError with the allowed values when the amplitude or the sense resistor is not one
    // the analyser offers (at that frequency, at that amplitude).
    static void check_settings(const MeasurementSettings& settings);
    // Amplitudes and sense resistors of which every pairing passes check_settings at the usual
    // probe frequencies (the tables pair them only in part): the two resistors that the most
    // amplitudes share, and those amplitudes; each list ascending. For a settings search.
    struct SearchCandidates {
        std::vector<double> voltages;
        std::vector<double> resistances;
    };
    static SearchCandidates search_candidates();
    asa::AsaSettings convert_to_asa_settings(const MeasurementSettings& settings) const;
    // The settings of an analyser record; the record's extras go to the parameters above.
    MeasurementSettings get_from_asa_settings(const asa::AsaSettings& settings);
    // The same two steps apart: the settings alone, and the extras alone.
    static MeasurementSettings settings_of_record(const asa::AsaSettings& settings);
    void take_extra_parameters(const asa::AsaSettings& settings);

    // Calibrates with FAST_CLOSE_CALIBRATE (shorted probes, not saved).
    std::optional<int> calibrate() override;
    // The analyser's status for the calibration of that type (negative: failed, logged).
    std::optional<int> calibrate(std::uint8_t type);
    std::optional<int> calibrate_fast_and_closed();
    std::optional<int> calibrate_fast_and_open();
    std::optional<int> calibrate_full_and_closed();
    std::optional<int> calibrate_full_and_open();

    IVMeasurerIdentityInformation get_identity_information() override;
    IVCurve get_last_iv_curve() override { return get_last_iv_curve(false); }
    // raw: the period as read, without re-sampling and smoothing. A failed read is logged
    // and raised as a runtime error (AsaConnectionError when the analyser is unreachable);
    // the last good curve stays available through get_last_cached_iv_curve.
    IVCurve get_last_iv_curve(bool raw);
    MeasurementSettings get_settings() override;
    bool measurement_is_ready() override;
    void open_device() override;
    // The library keeps no connection open for a measurer.
    void close_device() override {}
    bool reconnect() override;
    void set_settings(const std::optional<MeasurementSettings>& settings) override;
    void trigger_measurement() override;
    // The analyser samples its precharge and the points asked for at the sampling rate,
    // whatever the probe frequency.
    std::chrono::microseconds expected_measuring_time(
        const MeasurementSettings& settings) const override;

    // The limit of the waits for an operation in progress (COMPLETION_TIME_LIMIT by default).
    // A measurement may take its own measuring time on top of it, counted from its trigger.
    void set_completion_time_limit(std::chrono::milliseconds limit) { completion_limit_ = limit; }

    const std::string& host() const { return host_; }
    const std::optional<std::string>& port() const { return port_; }

  private:
    void set_server_host(const std::string& host, const std::optional<std::string>& port);
    asa::Server* server();
    // Polls the last operation until ASA_OK; raises the class of a negative status, and
    // AsaTimeoutError when it stays in progress beyond the limit.
    void wait_for_completion();
    // GetSettings into the record, with the checks that make its conversion safe.
    void read_asa_settings();
    IVCurve read_curve(bool raw);
    void start_operation(std::chrono::milliseconds limit);
    // How long a measurement at the settings sent last takes on the analyser.
    std::chrono::milliseconds measuring_time() const;

    std::string host_;
    std::optional<std::string> port_;
    // The Server record points into these two strings: they change only together with it.
    std::string server_host_;
    std::string server_port_;
    std::optional<asa::Server> server_;
    asa::AsaSettings asa_settings_{};
    MeasurementSettings settings_;
    std::chrono::milliseconds completion_limit_ = COMPLETION_TIME_LIMIT;
    // The operation readiness is asked about (a measurement or a calibration): when it began
    // and how long it may take.
    struct Operation {
        std::chrono::steady_clock::time_point started;
        std::chrono::milliseconds limit;
    };
    std::optional<Operation> operation_;
};

}  // namespace txcore
