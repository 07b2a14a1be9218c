#pragma once
// A real analog multiplexer through the multiplexer library. A device of this library family
// must be closed after its first error, so every operation that fails with a device error
// closes the device before the error goes on; reconnect (or open_device) brings it back and
// reads the chain again, so a changed chain is seen.

#include <memory>
#include <string>

#include "txcore/analogmultiplexer/analog_multiplexer_base.h"

namespace txcore {

namespace txmux {
class TxmuxDeviceHandle;
}

class AnalogMultiplexer : public AnalogMultiplexerBase {
  public:
    // Loads the multiplexer library on the first construction in the process (OSError,
    // NotImplementedError when it cannot be loaded), makes a closed handle for url and opens
    // it unless defer_open.
    explicit AnalogMultiplexer(std::string url, bool defer_open = false);
    ~AnalogMultiplexer() override;

    // Opens the handle and reads the chain.
    void open_device() override;
    // Device errors of closing are dropped: the handle is closed whatever the library says.
    void close_device() override;
    void connect_channel(const MultiplexerOutput& multiplexer_output) override;
    void disconnect_all_channels() override;
    MultiplexerIdentityInformation get_identity_information() override;
    std::optional<MultiplexerOutput> get_connected_channel() override;

    bool is_open() const;

  private:
    template <class Operation>
    auto closing_on_device_error(Operation&& operation) -> decltype(operation());
    void read_chain();

    std::unique_ptr<txmux::TxmuxDeviceHandle> handle_;
};

}  // namespace txcore
