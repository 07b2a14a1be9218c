#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"

namespace txcore::txmux {

TxmuxBinding::Functions::Functions(const DeviceLibrary& library)
    : save_settings(library.resolve<decltype(save_settings)>("save_settings")),
      read_settings(library.resolve<decltype(read_settings)>("read_settings")),
      get_identity_information(
          library.resolve<decltype(get_identity_information)>("get_identity_information")),
      reboot_to_bootloader(library.resolve<decltype(reboot_to_bootloader)>("reboot_to_bootloader")),
      debug_read(library.resolve<decltype(debug_read)>("debug_read")),
      debug_write(library.resolve<decltype(debug_write)>("debug_write")),
      reset(library.resolve<decltype(reset)>("reset")),
      get_chain_structure(library.resolve<decltype(get_chain_structure)>("get_chain_structure")),
      all_channels_off(library.resolve<decltype(all_channels_off)>("all_channels_off")),
      get_channel_for_line_a(
          library.resolve<decltype(get_channel_for_line_a)>("get_channel_for_line_a")),
      set_channel_for_line_a(
          library.resolve<decltype(set_channel_for_line_a)>("set_channel_for_line_a")),
      get_channel_for_line_b(
          library.resolve<decltype(get_channel_for_line_b)>("get_channel_for_line_b")),
      set_channel_for_line_b(
          library.resolve<decltype(set_channel_for_line_b)>("set_channel_for_line_b")) {}

void load_library() {
    Library::instance();
}

void detach_library_logging() noexcept {
    Library::detach_logging_callback();
}

void logging_callback(std::int32_t level, const wchar_t* text, void* user_data) noexcept {
    Library::logging_callback(level, text, user_data);
}

void reset_locks() {
    qorb_reset_locks<TxmuxBinding>();
}

void fix_usbser_sys() {
    qorb_fix_usbser_sys<TxmuxBinding>();
}

void TxmuxDeviceHandle::save_settings() {
    const device_t mux = device();
    validate_call(functions().save_settings(mux), "save_settings");
}

void TxmuxDeviceHandle::read_settings() {
    const device_t mux = device();
    validate_call(functions().read_settings(mux), "read_settings");
}

GetIdentityInformationResponse TxmuxDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    const device_t mux = device();
    return qorb_respond(destination, [&](GetIdentityInformationResponse* response) {
        validate_call(functions().get_identity_information(mux, response),
                      "get_identity_information");
    });
}

void TxmuxDeviceHandle::reboot_to_bootloader() {
    const device_t mux = device();
    validate_call(functions().reboot_to_bootloader(mux), "reboot_to_bootloader");
}

DebugReadResponse TxmuxDeviceHandle::debug_read(DebugReadResponse* destination) {
    const device_t mux = device();
    return qorb_respond(destination, [&](DebugReadResponse* response) {
        validate_call(functions().debug_read(mux, response), "debug_read");
    });
}

void TxmuxDeviceHandle::debug_write(const DebugWriteRequest& request) {
    const device_t mux = device();
    validate_call(functions().debug_write(mux, &request), "debug_write");
}

void TxmuxDeviceHandle::debug_write(std::string_view debug_data, std::string_view reserved) {
    DebugWriteRequest request{};
    assign_array(request.debug_data, debug_data);
    assign_array(request.reserved, reserved);
    debug_write(request);
}

void TxmuxDeviceHandle::reset() {
    const device_t mux = device();
    validate_call(functions().reset(mux), "reset");
}

GetChainStructureResponse TxmuxDeviceHandle::get_chain_structure(
    GetChainStructureResponse* destination) {
    const device_t mux = device();
    return qorb_respond(destination, [&](GetChainStructureResponse* response) {
        validate_call(functions().get_chain_structure(mux, response), "get_chain_structure");
    });
}

void TxmuxDeviceHandle::all_channels_off() {
    const device_t mux = device();
    validate_call(functions().all_channels_off(mux), "all_channels_off");
}

ChannelForLineAResponse TxmuxDeviceHandle::get_channel_for_line_a(
    ChannelForLineAResponse* destination) {
    const device_t mux = device();
    return qorb_respond(destination, [&](ChannelForLineAResponse* response) {
        validate_call(functions().get_channel_for_line_a(mux, response), "get_channel_for_line_a");
    });
}

void TxmuxDeviceHandle::set_channel_for_line_a(const ChannelForLineARequest& request) {
    const device_t mux = device();
    validate_call(functions().set_channel_for_line_a(mux, &request), "set_channel_for_line_a");
}

void TxmuxDeviceHandle::set_channel_for_line_a(std::uint8_t module_number,
                                               std::uint8_t channel_number,
                                               std::string_view reserved) {
    ChannelForLineARequest request{};
    request.module_number = module_number;
    request.channel_number = channel_number;
    assign_array(request.reserved, reserved);
    set_channel_for_line_a(request);
}

ChannelForLineBResponse TxmuxDeviceHandle::get_channel_for_line_b(
    ChannelForLineBResponse* destination) {
    const device_t mux = device();
    return qorb_respond(destination, [&](ChannelForLineBResponse* response) {
        validate_call(functions().get_channel_for_line_b(mux, response), "get_channel_for_line_b");
    });
}

void TxmuxDeviceHandle::set_channel_for_line_b(const ChannelForLineBRequest& request) {
    const device_t mux = device();
    validate_call(functions().set_channel_for_line_b(mux, &request), "set_channel_for_line_b");
}

void TxmuxDeviceHandle::set_channel_for_line_b(std::uint8_t module_number,
                                               std::uint8_t channel_number,
                                               std::string_view reserved) {
    ChannelForLineBRequest request{};
    request.module_number = module_number;
    request.channel_number = channel_number;
    assign_array(request.reserved, reserved);
    set_channel_for_line_b(request);
}

}  // namespace txcore::txmux
