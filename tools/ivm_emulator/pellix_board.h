#pragma once
// The board of the older model (Pellix, protocol 0.2) as its library sees it over the line.
// Its records are those of ivm_pellix.h, which cannot share a translation unit with the
// current model's ivm.h, so this header names none of them.
//
// The two lights are switched by the host only; their states are written to a state file
// ("main_light=0|1" and "head_light=0|1", one a line, replaced whole on each change) so that
// tests see what the board was told without asking the library.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_model.h"
#include "probe_circuit.h"

namespace txemu {

struct PellixOptions {
    std::string manufacturer = "Tarnix";
    std::string product_name = "IVM Pellix";
    std::string controller_name = "PellixIVM";
    std::array<unsigned, 3> firmware{0, 2, 5};
    std::array<unsigned, 3> hardware{1, 1, 0};
    std::array<unsigned, 3> bootloader{0, 9, 0};
    uint32_t serial_number = 201;
    uint8_t calibration_result = 0;
    Component component;
    double noise = 0.002;
    unsigned seed = 1;
    std::string profile = "[profile]\nmodel = pellix\n";
    std::string state_file;  // empty: the light states are not written

    std::map<std::string, int32_t> fail;
    std::map<std::string, int32_t> fail_once;
    std::map<std::string, int> delay_ms;
    bool identity_unterminated = false;
    bool identity_invalid_utf8 = false;
    std::optional<uint32_t> reported_points;
    std::optional<uint32_t> reported_flags;  // measure_flags as reported in the settings
};

using PellixReply = Reply;

class PellixBoard : public BoardModel {
  public:
    explicit PellixBoard(PellixOptions options);
    ~PellixBoard();
    PellixBoard(const PellixBoard&) = delete;
    PellixBoard& operator=(const PellixBoard&) = delete;

    Reply handle(uint8_t command, const uint8_t* payload, size_t size,
                 Clock::time_point now) override;
    std::chrono::milliseconds delay(uint8_t command) const override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace txemu
