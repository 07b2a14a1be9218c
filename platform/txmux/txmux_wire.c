/*
 * Translates between command numbers and the names that stand for them by scanning one constant
 * table, in either direction. Both lookups take the first match, so a number or a name entered
 * twice would hide the later row and break the round trip.
 */
#include "txmux_wire.h"

#include <stddef.h>
#include <string.h>

static const struct {
    uint8_t command;
    const char* name;
} COMMAND_NAMES[] = {
    {TXMUX_CMD_HELLO, "open_device"},
    {TXMUX_CMD_BYE, "close_device"},
    {TXMUX_CMD_GET_IDENTITY, "get_identity_information"},
    {TXMUX_CMD_SAVE_SETTINGS, "save_settings"},
    {TXMUX_CMD_READ_SETTINGS, "read_settings"},
    {TXMUX_CMD_REBOOT_TO_BOOTLOADER, "reboot_to_bootloader"},
    {TXMUX_CMD_RESET, "reset"},
    {TXMUX_CMD_DEBUG_READ, "debug_read"},
    {TXMUX_CMD_DEBUG_WRITE, "debug_write"},
    {TXMUX_CMD_GET_CHAIN_STRUCTURE, "get_chain_structure"},
    {TXMUX_CMD_ALL_CHANNELS_OFF, "all_channels_off"},
    {TXMUX_CMD_GET_CHANNEL_FOR_LINE_A, "get_channel_for_line_a"},
    {TXMUX_CMD_SET_CHANNEL_FOR_LINE_A, "set_channel_for_line_a"},
    {TXMUX_CMD_GET_CHANNEL_FOR_LINE_B, "get_channel_for_line_b"},
    {TXMUX_CMD_SET_CHANNEL_FOR_LINE_B, "set_channel_for_line_b"},
    {TXMUX_CMD_GET_PROFILE, "get_profile"},
    {TXMUX_CMD_SET_PROFILE, "set_profile"},
};
/* Follows the table's length, so both lookups pick up a new row by themselves. */
#define COMMAND_COUNT (sizeof COMMAND_NAMES / sizeof COMMAND_NAMES[0])

const char* txmux_wire_command_name(uint8_t command) {
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        if (COMMAND_NAMES[i].command == command) {
            return COMMAND_NAMES[i].name;
        }
    }
    return NULL;
}

/* A null name skips the loop and gives -1, just as an unknown one does. The int result keeps -1
   apart from all uint8_t numbers: "reset" gives 0x14, which is 20. */
int txmux_wire_command_from_name(const char* name) {
    for (size_t i = 0; name != NULL && i < COMMAND_COUNT; ++i) {
        if (strcmp(COMMAND_NAMES[i].name, name) == 0) {
            return COMMAND_NAMES[i].command;
        }
    }
    return -1;
}
