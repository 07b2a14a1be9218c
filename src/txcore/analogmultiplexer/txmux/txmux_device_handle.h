#pragma once
// The binding of the multiplexer library ("libtxmux.so", "txmux.dll"): one TxmuxDeviceHandle
// per opened multiplexer, the free functions reset_locks and fix_usbser_sys, the logging
// callback and the error classes. The library is found in
// txcore/analogmultiplexer/txmux/txmux-<platform>/ under the data root and loaded once per
// process, on first use: a program that never makes a multiplexer never needs the file.
//
// Every failing result code raises its class of QorbErrors, its message naming the call: -1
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

struct TxmuxBinding;

using Errors = QorbErrors<TxmuxBinding>;
using QorbError = Errors::QorbError;
using QorbValueError = Errors::QorbValueError;
using QorbNotImplementedError = Errors::QorbNotImplementedError;
using QorbNoDeviceError = Errors::QorbNoDeviceError;
using QorbDeviceUndefinedError = Errors::QorbDeviceUndefinedError;
using QorbUnknownError = Errors::QorbUnknownError;

struct TxmuxBinding {
    static constexpr const char* PREFIX = "txmux";
    static constexpr const char* FOLDER = "txcore/analogmultiplexer/txmux";
    static constexpr const char* LOGGER = "txmux";
    using Errors = txmux::Errors;

    // The functions of the multiplexer library besides the common ones.
    struct Functions {
        explicit Functions(const DeviceLibrary& library);

        std::int32_t (*save_settings)(device_t);
        std::int32_t (*read_settings)(device_t);
        std::int32_t (*get_identity_information)(device_t, GetIdentityInformationResponse*);
        std::int32_t (*reboot_to_bootloader)(device_t);
        std::int32_t (*debug_read)(device_t, DebugReadResponse*);
        std::int32_t (*debug_write)(device_t, const DebugWriteRequest*);
        std::int32_t (*reset)(device_t);
        std::int32_t (*get_chain_structure)(device_t, GetChainStructureResponse*);
        std::int32_t (*all_channels_off)(device_t);
        std::int32_t (*get_channel_for_line_a)(device_t, ChannelForLineAResponse*);
        std::int32_t (*set_channel_for_line_a)(device_t, const ChannelForLineARequest*);
        std::int32_t (*get_channel_for_line_b)(device_t, ChannelForLineBResponse*);
        std::int32_t (*set_channel_for_line_b)(device_t, const ChannelForLineBRequest*);
    };
};

using Library = QorbLibrary<TxmuxBinding>;

// Loads the library (once per process) and registers logging_callback. OSError when the file
// cannot be loaded or lacks a function; NotImplementedError on an unsupported platform.
void load_library();
// Registers the empty logging callback when the library was loaded; for the end of the process.
void detach_library_logging() noexcept;

// The binding's logging callback: writes to the logger "txmux", which shows warnings and
// errors as bare text on standard error.
void logging_callback(std::int32_t level, const wchar_t* text, void* user_data) noexcept;

void reset_locks();
void fix_usbser_sys();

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
