#pragma once
// The emulated multiplexer: a chain of switching modules (type A, type AB, or an empty slot)
// and what is switched onto its lines A and B. It answers the commands of txmux_wire.h with a
// result code and a response record, and publishes its lines in a state file.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "txmux.h"

namespace txemu {

struct MuxOptions {
    std::vector<std::uint8_t> chain;               // module code per position
    std::string state_file;                        // empty: no state file
    std::uint32_t serial_number = 1001;            // identity
    std::map<std::string, std::int32_t> fail;      // command name -> result code
    std::map<std::string, std::int32_t> delay_ms;  // command name -> answer this late
};

struct MuxReply {
    std::int32_t result = TXMUX_OK;
    std::vector<std::uint8_t> record;
};

// One channel on a line; module 0 and channel 0 when the line is off.
struct LineChannel {
    std::uint8_t module = 0;
    std::uint8_t channel = 0;
};

class MuxChain {
  public:
    explicit MuxChain(MuxOptions options);

    // "A,AB,0,A": A and AB are modules, 0 (or "-") an empty slot. Empty result on a bad text.
    static std::optional<std::vector<std::uint8_t>> parse_chain(const std::string& text);

    MuxReply handle(std::uint8_t command, const std::uint8_t* payload, std::size_t size);
    std::chrono::milliseconds delay(std::uint8_t command) const;

    // Rewrites the state file (atomically: a reader sees the old or the new text, never a
    // part). Throws std::runtime_error when it cannot be written.
    void publish() const;

  private:
    MuxReply set_line(LineChannel& line, bool needs_ab, const std::uint8_t* payload,
                      std::size_t size);

    MuxOptions options_;
    LineChannel line_a_;
    LineChannel line_b_;
    std::vector<std::uint8_t> debug_data_;
    std::string profile_;
};

}  // namespace txemu
