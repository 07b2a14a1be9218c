#pragma once
// The binding of the multiplexer library ("libtxmux.so", "txmux.dll"): one TxmuxDeviceHandle
// per opened multiplexer; Library for loading it, its logging callback (logger "txmux",
// warnings and errors as bare text on standard error), reset_locks and fix_usbser_sys. The
// library is found in txcore/analogmultiplexer/txmux/txmux-<platform>/ under the data root and
// loaded once per process, on first use: a program that never makes a multiplexer never needs
// the file.
//
// Every failing result code raises its class of Errors, its message naming the call: -1
// QorbDeviceUndefinedError, -2 QorbNotImplementedError, -3 QorbValueError, -4
// QorbNoDeviceError, anything else QorbUnknownError. A request on a closed handle raises
// QorbDeviceUndefinedError without calling the library.

#include <cstdint>
#include <string>
#include <string_view>

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/txmux/txmux_records.h"
#include "txcore/devicebinding/qorb_binding.h"

namespace txcore::txmux {

// The version of the generator that wrote the maker's binding for protocol 1.0.0.
constexpr int qorb_builder_version_major = 0;
constexpr int qorb_builder_version_minor = 10;
constexpr int qorb_builder_version_bugfix = 12;
constexpr const char* qorb_builder_version_suffix = "";
constexpr const char* qorb_builder_version = "0.10.12";

struct TxmuxBinding {
    static constexpr const char* PREFIX = "txmux";
    static constexpr const char* FOLDER = "txcore/analogmultiplexer/txmux";
    static constexpr const char* LOGGER = "txmux";
    using Errors = QorbErrors<TxmuxBinding>;

    // The functions of the multiplexer library besides the common ones.
    struct Functions : QorbFunctions {
        using QorbFunctions::QorbFunctions;
        QorbCommand<> save_settings{entry("save_settings")};
        QorbCommand<> read_settings{entry("read_settings")};
        QorbQuery<GetIdentityInformationResponse> get_identity_information{
            entry("get_identity_information")};
        QorbCommand<> reboot_to_bootloader{entry("reboot_to_bootloader")};
        QorbQuery<DebugReadResponse> debug_read{entry("debug_read")};
        QorbCommand<DebugWriteRequest> debug_write{entry("debug_write")};
        QorbCommand<> reset{entry("reset")};
        QorbQuery<GetChainStructureResponse> get_chain_structure{entry("get_chain_structure")};
        QorbCommand<> all_channels_off{entry("all_channels_off")};
        QorbQuery<ChannelForLineAResponse> get_channel_for_line_a{entry("get_channel_for_line_a")};
        QorbCommand<ChannelForLineARequest> set_channel_for_line_a{entry("set_channel_for_line_a")};
        QorbQuery<ChannelForLineBResponse> get_channel_for_line_b{entry("get_channel_for_line_b")};
        QorbCommand<ChannelForLineBRequest> set_channel_for_line_b{entry("set_channel_for_line_b")};
    };
};

using Errors = TxmuxBinding::Errors;
using Library = QorbLibrary<TxmuxBinding>;

class TxmuxDeviceHandle : public QorbDeviceHandle<TxmuxBinding> {
  public:
    using QorbDeviceHandle::QorbDeviceHandle;

    void save_settings();
    void read_settings();

    // Each response is written into `destination` when one is given, into a fresh zeroed
    // record otherwise, and returned.
    GetIdentityInformationResponse get_identity_information(
        GetIdentityInformationResponse* destination = nullptr);

    void reboot_to_bootloader();

    DebugReadResponse debug_read(DebugReadResponse* destination = nullptr);
    void debug_write(const DebugWriteRequest& request);
    // At most 128 and 8 bytes (a ValueError before any library call otherwise); the rest is
    // zero.
    void debug_write(std::string_view debug_data, std::string_view reserved = {});

    void reset();

    GetChainStructureResponse get_chain_structure(GetChainStructureResponse* destination = nullptr);

    void all_channels_off();

    ChannelForLineAResponse get_channel_for_line_a(ChannelForLineAResponse* destination = nullptr);
    void set_channel_for_line_a(const ChannelForLineARequest& request);
    // An empty reserved value leaves all 14 reserved bytes zero.
    void set_channel_for_line_a(std::uint8_t module_number, std::uint8_t channel_number,
                                std::string_view reserved = {});

    ChannelForLineBResponse get_channel_for_line_b(ChannelForLineBResponse* destination = nullptr);
    void set_channel_for_line_b(const ChannelForLineBRequest& request);
    void set_channel_for_line_b(std::uint8_t module_number, std::uint8_t channel_number,
                                std::string_view reserved = {});
};

}  // namespace txcore::txmux
