/* The serial protocol between our board library and a board (or the board emulator). Both
 * sides compile this one unit, so they agree on framing, checksum and command numbers by
 * construction.
 *
 * A frame on the line:
 *
 *   0xA5 | command (1) | sequence (2) | payload length (2) | header check (1) | payload |
 *   CRC-16 (2)
 *
 * Multi-byte numbers are little-endian. The header check (XOR of the five bytes before it and
 * 0x5A) lets a receiver refuse a false sync byte at once, instead of waiting for as many bytes
 * as a random length claims and swallowing the good frames behind it. The CRC (CCITT
 * polynomial 0x1021, start 0xFFFF) covers everything after the sync byte, so a frame that lost
 * or changed a byte is dropped rather than misread. A reply carries the request's command with
 * IVM_WIRE_REPLY set and the request's sequence number; its payload is the signed 32-bit result
 * code followed, on success, by the response record. The library numbers its requests per line and
 * takes only the reply with the number it waits for, so an answer that arrives after its request
 * timed out is discarded instead of being taken for the answer to the next request.
 *
 * Records travel as their in-memory bytes. Every platform we build for is little-endian, which
 * the build checks, so no field-by-field conversion is needed. */
#ifndef TARNIXQ_IVM_WIRE_H
#define TARNIXQ_IVM_WIRE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The board protocol sends records as little-endian bytes"
#endif

#define IVM_WIRE_SYNC 0xA5u
#define IVM_WIRE_REPLY 0x80u
#define IVM_WIRE_HEADER_SIZE 7u
#define IVM_WIRE_TRAILER_SIZE 2u
/* Large enough for the biggest record and a profile text of IVM_WIRE_MAX_PROFILE bytes. */
#define IVM_WIRE_MAX_PROFILE 4096u
#define IVM_WIRE_MAX_PAYLOAD (IVM_WIRE_MAX_PROFILE + 4u)
#define IVM_WIRE_MAX_FRAME (IVM_WIRE_HEADER_SIZE + IVM_WIRE_MAX_PAYLOAD + IVM_WIRE_TRAILER_SIZE)
/* The first bytes of a reply payload: the result code. */
#define IVM_WIRE_RESULT_SIZE 4u

/* Commands. HELLO and BYE are the library's own: they tell the board that a host took or
 * released the line (the board then stops driving its output). */
enum ivm_wire_command {
    IVM_CMD_HELLO = 0x01,
    IVM_CMD_BYE = 0x02,
    IVM_CMD_GET_IDENTITY = 0x10,
    IVM_CMD_GET_STATUS = 0x11,
    IVM_CMD_GET_RANK = 0x12,
    IVM_CMD_GET_SETTINGS = 0x20,
    IVM_CMD_SET_SETTINGS = 0x21,
    IVM_CMD_START_MEASUREMENT = 0x22,
    IVM_CMD_CHECK_STATUS = 0x23,
    IVM_CMD_GET_MEASUREMENT = 0x24,
    IVM_CMD_GET_MEASUREMENT_RAW = 0x25,
    IVM_CMD_START_AUTOCALIBRATION = 0x30,
    IVM_CMD_GET_CALIBRATION = 0x31,
    IVM_CMD_SET_CALIBRATION = 0x32,
    IVM_CMD_GET_PROFILE = 0x40,
    IVM_CMD_SET_PROFILE = 0x41,
    /* The older model (protocol 0.2) shares identity, status, start, frames and profile and
     * has these of its own. */
    IVM_CMD_PELLIX_CALIBRATE = 0x50,
    IVM_CMD_PELLIX_MEASUREMENT_READY = 0x51,
    IVM_CMD_PELLIX_ANALOG_DATA = 0x52,
    IVM_CMD_PELLIX_SAVE_ROBUST_SETTINGS = 0x53,
    IVM_CMD_PELLIX_READ_ROBUST_SETTINGS = 0x54,
    IVM_CMD_PELLIX_MAIN_LIGHT = 0x55,
    IVM_CMD_PELLIX_HEAD_LIGHT = 0x56,
    IVM_CMD_PELLIX_GET_MEASURE_SETTINGS = 0x57,
    IVM_CMD_PELLIX_SET_MEASURE_SETTINGS = 0x58
};

/* Payload of HELLO's reply: the protocol the board speaks, so a wrong device is refused. */
#define IVM_WIRE_PROTOCOL_MAGIC 0x31565449u /* "ITV1" */
/* The older model's greeting: a library of one model refuses a board of the other. */
#define IVM_WIRE_PELLIX_PROTOCOL_MAGIC 0x30565449u /* "ITV0" */

/* The name of a command as the library function that sends it, without the "ivm_" prefix
 * ("open_device" for HELLO); NULL for an unknown number. */
const char* ivm_wire_command_name(uint8_t command);
/* The command of such a name, or -1. */
int ivm_wire_command_from_name(const char* name);

uint16_t ivm_wire_crc16(const uint8_t* data, size_t size);

/* Writes one frame into out (capacity at least IVM_WIRE_HEADER_SIZE + size +
 * IVM_WIRE_TRAILER_SIZE); returns the frame's length, 0 when it does not fit. */
size_t ivm_wire_encode(uint8_t* out, size_t capacity, uint8_t command, uint16_t sequence,
                       const void* payload, size_t size);

/* Collects frames from a byte stream. Bytes before a sync byte, frames with a bad checksum and
 * frames that claim an impossible length are skipped; scanning restarts at the next sync byte. */
typedef struct ivm_wire_decoder {
    uint8_t buffer[IVM_WIRE_MAX_FRAME];
    size_t fill;
    size_t frame_size; /* bytes of the completed frame at the front, 0 while none */
    uint8_t command;
    uint16_t sequence;
    uint16_t payload_size;
    const uint8_t* payload; /* inside buffer; valid until the next feed */
} ivm_wire_decoder;

void ivm_wire_decoder_init(ivm_wire_decoder* decoder);
/* Takes one byte; returns 1 when it completed a valid frame (fields above), else 0. */
int ivm_wire_decoder_feed(ivm_wire_decoder* decoder, uint8_t byte);

#ifdef __cplusplus
}
#endif

#endif
