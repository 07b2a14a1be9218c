#pragma once
// The board of the current model as the library sees it over the line: it answers one request
// frame with one reply (result code and record), measures the chosen component with the
// settings it holds, and misbehaves on request for the tests of its hosts.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board_model.h"
#include "ivm.h"
#include "probe_circuit.h"

namespace txemu {

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned bugfix = 0;
    // "1.2.3" with each part a decimal number that fits its field (8, 8 and 16 bits).
    static std::optional<Version> parse(const std::string& text);
};

struct VortanOptions {
    std::string manufacturer = "Tarnix";
    std::string product_name = "IVM Vortan";
    std::string controller_name = "VortanIVM";
    Version firmware{1, 2, 3};
    Version hardware{2, 0, 1};
    Version bootloader{1, 0, 0};
    uint32_t serial_number = 1001;
    uint32_t rank = IVM_RANK_PRIMARY;
    uint8_t calibration_result = IVM_CALIBRATION_OK;
    Component component;
    // When set, asked for the component at every measurement (the test rig) instead.
    std::function<Component()> component_source;
    double noise = 0.002;  // fraction of full scale, standard deviation
    unsigned seed = 1;
    std::string profile = "[profile]\nmodel = vortan\n";

    // Faults, by command name as ivm_wire_command_name gives it.
    std::map<std::string, int32_t> fail;       // answer with this result code
    std::map<std::string, int32_t> fail_once;  // the first request only, later ones normally
    std::map<std::string, int> delay_ms;       // answer this late
    bool identity_unterminated = false;        // text fields filled to all 16 bytes
    bool identity_invalid_utf8 = false;        // manufacturer is not UTF-8
    std::optional<uint32_t> reported_points;   // number_points as reported in the settings
    unsigned nan_curves = 0;  // the first this many measurements hold a NaN current
    // Every settings record received is appended here as one line (what reached the board,
    // refused or not), so tests can see the voltages a host ever sent.
    std::string settings_log;
};

class VortanBoard : public BoardModel {
  public:
    explicit VortanBoard(VortanOptions options);

    Reply handle(uint8_t command, const uint8_t* payload, size_t size,
                 Clock::time_point now) override;

    // How late the reply to this command is due (0 for at once).
    std::chrono::milliseconds delay(uint8_t command) const override;

  private:
    Reply identity() const;
    Reply set_settings(const uint8_t* payload, size_t size);
    Reply get_frame(uint8_t command, const uint8_t* payload, size_t size);
    ProbeSettings probe_settings() const;
    void measure_now();

    VortanOptions options_;
    MeasurementSettingsRequest settings_{};
    CalibrationSettingsRequest calibration_{};
    std::mt19937 random_;
    std::optional<Samples> samples_;  // of the last measurement started
    std::optional<Clock::time_point> ready_at_;
    unsigned measurements_ = 0;
};

}  // namespace txemu
