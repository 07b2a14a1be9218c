/* The multiplexer's commands on the framing of ivm_wire.h. The library and the multiplexer
 * emulator both compile txmux_wire.c, so they agree on numbers and names by construction. A
 * reply payload is the signed 32-bit result code followed, on success, by the response record;
 * records travel as their in-memory (little-endian) bytes. */
#ifndef TARNIXQ_TXMUX_WIRE_H
#define TARNIXQ_TXMUX_WIRE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum txmux_wire_command {
    TXMUX_CMD_HELLO = 0x01,
    TXMUX_CMD_BYE = 0x02,
    TXMUX_CMD_GET_IDENTITY = 0x10,
    TXMUX_CMD_SAVE_SETTINGS = 0x11,
    TXMUX_CMD_READ_SETTINGS = 0x12,
    TXMUX_CMD_REBOOT_TO_BOOTLOADER = 0x13,
    TXMUX_CMD_RESET = 0x14,
    TXMUX_CMD_DEBUG_READ = 0x15,
    TXMUX_CMD_DEBUG_WRITE = 0x16,
    TXMUX_CMD_GET_CHAIN_STRUCTURE = 0x20,
    TXMUX_CMD_ALL_CHANNELS_OFF = 0x21,
    TXMUX_CMD_GET_CHANNEL_FOR_LINE_A = 0x22,
    TXMUX_CMD_SET_CHANNEL_FOR_LINE_A = 0x23,
    TXMUX_CMD_GET_CHANNEL_FOR_LINE_B = 0x24,
    TXMUX_CMD_SET_CHANNEL_FOR_LINE_B = 0x25,
    TXMUX_CMD_GET_PROFILE = 0x40,
    TXMUX_CMD_SET_PROFILE = 0x41
};

/* Payload of HELLO's reply; a board answers another number and is refused. */
#define TXMUX_WIRE_PROTOCOL_MAGIC 0x3158554Du /* "MUX1" */

/* The library function that sends a command, without "txmux_" ("open_device" for HELLO);
 * NULL for an unknown number. */
const char* txmux_wire_command_name(uint8_t command);
/* The command of such a name, or -1. */
int txmux_wire_command_from_name(const char* name);

#ifdef __cplusplus
}
#endif

#endif
