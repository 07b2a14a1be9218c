#pragma once
// What the emulator's line loop needs of a board model: one reply per request frame, and how
// late it is due. Each board model (--model) implements it; the framing is shared.

#include <chrono>
#include <cstdint>
#include <vector>

namespace txemu {

struct Reply {
    int32_t result = 0;
    std::vector<uint8_t> record;
};

class BoardModel {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~BoardModel() = default;
    virtual Reply handle(uint8_t command, const uint8_t* payload, size_t size,
                         Clock::time_point now) = 0;
    virtual std::chrono::milliseconds delay(uint8_t command) const = 0;
};

}  // namespace txemu
