#pragma once
// A simulated multiplexer of three type-A modules, for running the core without hardware. It
// checks outputs exactly as the real one does and remembers the connected output, also across
// closing and opening.

#include <optional>
#include <string>

#include "txcore/analogmultiplexer/analog_multiplexer_base.h"

namespace txcore {

class AnalogMultiplexerVirtual : public AnalogMultiplexerBase {
  public:
    static constexpr int NUMBER_OF_MODULES = 3;

    explicit AnalogMultiplexerVirtual(std::string url = "", bool defer_open = false);

    void open_device() override { open_ = true; }
    void close_device() override { open_ = false; }
    void connect_channel(const MultiplexerOutput& multiplexer_output) override;
    void disconnect_all_channels() override { connected_.reset(); }
    MultiplexerIdentityInformation get_identity_information() override;
    std::optional<MultiplexerOutput> get_connected_channel() override { return connected_; }
    bool reconnect() override;

    bool is_open() const { return open_; }

  private:
    bool open_ = false;
    std::optional<MultiplexerOutput> connected_;
};

}  // namespace txcore
