#pragma once
// The analog multiplexer as the rest of the core sees it: a chain of switching modules, each
// with up to 64 channels, one of which is connected to the output line A. A pin's
// MultiplexerOutput (module and channel, both from 1) addresses that channel.

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "txcore/elements/multiplexer_output.h"

namespace txcore {

constexpr int MIN_CHANNEL_NUMBER = 1;
constexpr int MAX_CHANNEL_NUMBER = 64;

// Output lines of the multiplexer.
enum class LineTypes { TYPE_A = 1, TYPE_B = 2 };

// What sits at a position of the chain.
enum class ModuleTypes { NO_MODULE = 0, MODULE_TYPE_A = 1, MODULE_TYPE_AB = 2 };

struct MultiplexerIdentityInformation {
    std::string controller_name;
    std::array<int, 3> firmware_version{};  // major, minor, bugfix
    std::array<int, 3> hardware_version{};
    std::string manufacturer;
    std::string product_name;
    std::string reserved;
    long long serial_number = 0;

    bool operator==(const MultiplexerIdentityInformation& other) const {
        return controller_name == other.controller_name &&
               firmware_version == other.firmware_version &&
               hardware_version == other.hardware_version && manufacturer == other.manufacturer &&
               product_name == other.product_name && reserved == other.reserved &&
               serial_number == other.serial_number;
    }
};

// A device error of a multiplexer: an operating-system error or one of the runtime category
// (every binding error but QorbValueError). Invalid values are not device errors.
bool is_multiplexer_device_error(const std::exception& error);

class AnalogMultiplexerBase {
  public:
    // Stores the URI; the chain stays empty until a device has been read. Opening is the
    // derived class's business (it cannot happen here, before the derived object exists).
    explicit AnalogMultiplexerBase(std::string url) : url_(std::move(url)) {}
    virtual ~AnalogMultiplexerBase() = default;
    AnalogMultiplexerBase(const AnalogMultiplexerBase&) = delete;
    AnalogMultiplexerBase& operator=(const AnalogMultiplexerBase&) = delete;

    const std::string& url() const { return url_; }

    virtual void close_device() = 0;
    // Connects that channel of that module to line A; BadMultiplexerOutputError "Invalid
    // module or channel number" for an output that is_correct_output refuses (nothing is
    // switched then).
    virtual void connect_channel(const MultiplexerOutput& multiplexer_output) = 0;
    virtual void disconnect_all_channels() = 0;
    // The chain in position order. A position without a switching module is NO_MODULE, so
    // that module n is always the n-th entry.
    const std::vector<ModuleTypes>& get_chain_info() const { return chain_; }
    virtual MultiplexerIdentityInformation get_identity_information() = 0;
    // The output connected to line A, or absent.
    virtual std::optional<MultiplexerOutput> get_connected_channel() = 0;
    // True when both numbers are present, position module_number of the chain holds a
    // switching module and the channel is within 1 ... 64.
    bool is_correct_output(const MultiplexerOutput& output) const;
    virtual void open_device() = 0;
    // Close, then open: true when opening succeeded, false when it failed with a device error.
    // Other errors go to the caller.
    virtual bool reconnect();

  protected:
    // The module and channel of an output, or BadMultiplexerOutputError.
    std::pair<int, int> checked_output(const MultiplexerOutput& output) const;

    std::vector<ModuleTypes> chain_;

  private:
    std::string url_;
};

}  // namespace txcore
