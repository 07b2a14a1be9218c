/*
 * Forwards each multiplexer request to its entry in the library's function table, through
 * command() where only a result code matters and query() where a response record comes back. The
 * overloads that take single values build a zeroed request record and hand it to the overload that
 * takes a record, so both forms reach the library by the same path.
 */
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"

namespace txcore::txmux {

void TxmuxDeviceHandle::save_settings() {
    command(&Functions::save_settings);
}

void TxmuxDeviceHandle::read_settings() {
    command(&Functions::read_settings);
}

GetIdentityInformationResponse TxmuxDeviceHandle::get_identity_information(
    GetIdentityInformationResponse* destination) {
    return query(&Functions::get_identity_information, destination);
}

void TxmuxDeviceHandle::reboot_to_bootloader() {
    command(&Functions::reboot_to_bootloader);
}

DebugReadResponse TxmuxDeviceHandle::debug_read(DebugReadResponse* destination) {
    return query(&Functions::debug_read, destination);
}

void TxmuxDeviceHandle::debug_write(const DebugWriteRequest& request) {
    command(&Functions::debug_write, request);
}

void TxmuxDeviceHandle::debug_write(std::string_view debug_data, std::string_view reserved) {
    DebugWriteRequest request{};
    // The length is checked before anything is copied, and the request goes out only after both
    // fields are filled. Text of 129 bytes therefore throws here and nothing is sent.
    assign_array(request.debug_data, debug_data);
    assign_array(request.reserved, reserved);
    debug_write(request);
}

void TxmuxDeviceHandle::reset() {
    command(&Functions::reset);
}

GetChainStructureResponse TxmuxDeviceHandle::get_chain_structure(
    GetChainStructureResponse* destination) {
    return query(&Functions::get_chain_structure, destination);
}

void TxmuxDeviceHandle::all_channels_off() {
    command(&Functions::all_channels_off);
}

ChannelForLineAResponse TxmuxDeviceHandle::get_channel_for_line_a(
    ChannelForLineAResponse* destination) {
    return query(&Functions::get_channel_for_line_a, destination);
}

void TxmuxDeviceHandle::set_channel_for_line_a(const ChannelForLineARequest& request) {
    command(&Functions::set_channel_for_line_a, request);
}

void TxmuxDeviceHandle::set_channel_for_line_a(std::uint8_t module_number,
                                               std::uint8_t channel_number,
                                               std::string_view reserved) {
    ChannelForLineARequest request{};
    // Module and channel count from 1 and are copied as given, with no shift to a zero base.
    request.module_number = module_number;
    request.channel_number = channel_number;
    // The default empty view zeroes all 14 bytes; 15 bytes or more throw before the library is
    // called.
    assign_array(request.reserved, reserved);
    set_channel_for_line_a(request);
}

ChannelForLineBResponse TxmuxDeviceHandle::get_channel_for_line_b(
    ChannelForLineBResponse* destination) {
    return query(&Functions::get_channel_for_line_b, destination);
}

void TxmuxDeviceHandle::set_channel_for_line_b(const ChannelForLineBRequest& request) {
    command(&Functions::set_channel_for_line_b, request);
}

void TxmuxDeviceHandle::set_channel_for_line_b(std::uint8_t module_number,
                                               std::uint8_t channel_number,
                                               std::string_view reserved) {
    // Line B has a record type of its own, though its layout equals line A's, so the compiler
    // rejects a request meant for the other line.
    ChannelForLineBRequest request{};
    request.module_number = module_number;
    request.channel_number = channel_number;
    assign_array(request.reserved, reserved);
    set_channel_for_line_b(request);
}

}  // namespace txcore::txmux
