/* Our multiplexer library: the C interface of txmux.h over a serial line to a multiplexer
 * chain that speaks the commands of txmux_wire.h (a real controller, or
 * tools/txmux_emulator on a pseudo-terminal). The line, the device table, deadlines and
 * sequence numbers are those of every one of our device libraries (serial_line.h). Every
 * failure of the library itself is -1, which the program treats as a lost device. */
#include "txmux.h"

#include "serial_line.h"
#include "txmux_wire.h"

#define LIBRARY_VERSION "1.0.0"
_Static_assert(sizeof LIBRARY_VERSION <= 9, "the version text fits the caller's 9 bytes");

/* Saving settings writes the controller's flash. */
#define SAVE_SETTINGS_TIMEOUT_MS 3000

static const serial_line_protocol PROTOCOL = {
    .hello = TXMUX_CMD_HELLO,
    .bye = TXMUX_CMD_BYE,
    .magic = TXMUX_WIRE_PROTOCOL_MAGIC,
    .timeout_ms = 1000,
    /* Saying goodbye must not hold up a program that closes a line nobody answers on. */
    .bye_timeout_ms = 200,
    .command_name = txmux_wire_command_name,
};

static int32_t request(device_t device, uint8_t command, const void* request_record,
                       size_t request_size, void* response, size_t response_size) {
    return serial_line_request(&PROTOCOL, device, command, request_record, request_size, response,
                               response_size, 0);
}

device_t txmux_open_device(const char* uri) {
    return serial_line_open(&PROTOCOL, uri);
}

int32_t txmux_close_device(device_t* device) {
    return serial_line_close(&PROTOCOL, device);
}

int32_t txmux_libversion(char* version) {
    return serial_line_libversion(LIBRARY_VERSION, version);
}

int32_t txmux_set_logging_callback(txmux_logging_callback_t callback, void* user_data) {
    return serial_line_set_logging_callback(callback, user_data);
}

int32_t txmux_reset_locks(void) {
    return serial_line_reset_locks();
}

int32_t txmux_fix_usbser_sys(void) {
    return serial_line_fix_usbser_sys();
}

int32_t txmux_get_profile(device_t device, char** text, txmux_allocator_t allocator) {
    return serial_line_get_profile(&PROTOCOL, device, TXMUX_CMD_GET_PROFILE, text, allocator);
}

int32_t txmux_set_profile(device_t device, const char* profile, int32_t length) {
    return serial_line_set_profile(&PROTOCOL, device, TXMUX_CMD_SET_PROFILE, profile, length);
}

int32_t txmux_save_settings(device_t device) {
    return serial_line_request(&PROTOCOL, device, TXMUX_CMD_SAVE_SETTINGS, NULL, 0, NULL, 0,
                               SAVE_SETTINGS_TIMEOUT_MS);
}

int32_t txmux_read_settings(device_t device) {
    return request(device, TXMUX_CMD_READ_SETTINGS, NULL, 0, NULL, 0);
}

int32_t txmux_get_identity_information(device_t device, GetIdentityInformationResponse* response) {
    return request(device, TXMUX_CMD_GET_IDENTITY, NULL, 0, response, sizeof *response);
}

int32_t txmux_reboot_to_bootloader(device_t device) {
    return request(device, TXMUX_CMD_REBOOT_TO_BOOTLOADER, NULL, 0, NULL, 0);
}

int32_t txmux_debug_read(device_t device, DebugReadResponse* response) {
    return request(device, TXMUX_CMD_DEBUG_READ, NULL, 0, response, sizeof *response);
}

int32_t txmux_debug_write(device_t device, const DebugWriteRequest* request_record) {
    return request(device, TXMUX_CMD_DEBUG_WRITE, request_record, sizeof *request_record, NULL, 0);
}

int32_t txmux_reset(device_t device) {
    return request(device, TXMUX_CMD_RESET, NULL, 0, NULL, 0);
}

int32_t txmux_get_chain_structure(device_t device, GetChainStructureResponse* response) {
    return request(device, TXMUX_CMD_GET_CHAIN_STRUCTURE, NULL, 0, response, sizeof *response);
}

int32_t txmux_all_channels_off(device_t device) {
    return request(device, TXMUX_CMD_ALL_CHANNELS_OFF, NULL, 0, NULL, 0);
}

int32_t txmux_get_channel_for_line_a(device_t device, ChannelForLineAResponse* response) {
    return request(device, TXMUX_CMD_GET_CHANNEL_FOR_LINE_A, NULL, 0, response, sizeof *response);
}

int32_t txmux_set_channel_for_line_a(device_t device,
                                     const ChannelForLineARequest* request_record) {
    return request(device, TXMUX_CMD_SET_CHANNEL_FOR_LINE_A, request_record, sizeof *request_record,
                   NULL, 0);
}

int32_t txmux_get_channel_for_line_b(device_t device, ChannelForLineBResponse* response) {
    return request(device, TXMUX_CMD_GET_CHANNEL_FOR_LINE_B, NULL, 0, response, sizeof *response);
}

int32_t txmux_set_channel_for_line_b(device_t device,
                                     const ChannelForLineBRequest* request_record) {
    return request(device, TXMUX_CMD_SET_CHANNEL_FOR_LINE_B, request_record, sizeof *request_record,
                   NULL, 0);
}
