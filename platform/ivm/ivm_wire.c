/*
 * Turns commands and payloads into checked frames for the serial line, and recovers such frames
 * from a byte stream that may hold noise or damage. Encoding keeps no state; decoding keeps its
 * bytes in the caller's ivm_wire_decoder, which must be initialised before the first byte is fed.
 * Each feed first removes the frame it reported last, then appends the new byte and examines the
 * front of the buffer again. A table translates between command numbers and names.
 */
#include "ivm_wire.h"

#include <string.h>

/* Searched from the top in both directions, so numbers and names must each stay unique. A command
   without a row here has no name and cannot be found by one. */
static const struct {
    uint8_t command;
    const char* name;
} COMMAND_NAMES[] = {
    {IVM_CMD_HELLO, "open_device"},
    {IVM_CMD_BYE, "close_device"},
    {IVM_CMD_GET_IDENTITY, "get_identity_information"},
    {IVM_CMD_GET_STATUS, "get_status"},
    {IVM_CMD_GET_RANK, "get_device_rank"},
    {IVM_CMD_GET_SETTINGS, "get_measurement_settings"},
    {IVM_CMD_SET_SETTINGS, "set_measurement_settings"},
    {IVM_CMD_START_MEASUREMENT, "start_measurement"},
    {IVM_CMD_CHECK_STATUS, "check_measurement_status"},
    {IVM_CMD_GET_MEASUREMENT, "get_measurement"},
    {IVM_CMD_GET_MEASUREMENT_RAW, "get_measurement_raw"},
    {IVM_CMD_START_AUTOCALIBRATION, "start_autocalibration"},
    {IVM_CMD_GET_CALIBRATION, "get_calibration_settings"},
    {IVM_CMD_SET_CALIBRATION, "set_calibration_settings"},
    {IVM_CMD_GET_PROFILE, "get_profile"},
    {IVM_CMD_SET_PROFILE, "set_profile"},
    {IVM_CMD_PELLIX_CALIBRATE, "calibrate"},
    {IVM_CMD_PELLIX_MEASUREMENT_READY, "measurement_ready"},
    {IVM_CMD_PELLIX_ANALOG_DATA, "analog_data"},
    {IVM_CMD_PELLIX_SAVE_ROBUST_SETTINGS, "save_robust_settings"},
    {IVM_CMD_PELLIX_READ_ROBUST_SETTINGS, "read_robust_settings"},
    {IVM_CMD_PELLIX_MAIN_LIGHT, "main_light"},
    {IVM_CMD_PELLIX_HEAD_LIGHT, "head_light"},
    {IVM_CMD_PELLIX_GET_MEASURE_SETTINGS, "get_measure_settings"},
    {IVM_CMD_PELLIX_SET_MEASURE_SETTINGS, "set_measure_settings"},
};
#define COMMAND_COUNT (sizeof COMMAND_NAMES / sizeof COMMAND_NAMES[0])

/* Reply numbers are not in the table: 0x90, the reply to 0x10, gives NULL unless IVM_WIRE_REPLY is
   removed first. */
const char* ivm_wire_command_name(uint8_t command) {
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        if (COMMAND_NAMES[i].command == command) {
            return COMMAND_NAMES[i].name;
        }
    }
    return NULL;
}

/* The int result keeps -1 apart from every uint8_t command. A NULL name ends the loop before
   strcmp could see it. */
int ivm_wire_command_from_name(const char* name) {
    for (size_t i = 0; name != NULL && i < COMMAND_COUNT; ++i) {
        if (strcmp(COMMAND_NAMES[i].name, name) == 0) {
            return COMMAND_NAMES[i].command;
        }
    }
    return -1;
}

/* Feeds each byte in from the high end, one bit per step. Empty input returns the start value
   0xFFFF. */
uint16_t ivm_wire_crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0xFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= (uint16_t)(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) ? (uint16_t)((crc << 1) ^ 0x1021u) : (uint16_t)(crc << 1);
        }
    }
    return crc;
}

/* The constant keeps an all-zero header from passing: five zero bytes need 0x5A in the check byte,
   not 0. */
static uint8_t header_check(const uint8_t* header) {
    return (uint8_t)(header[1] ^ header[2] ^ header[3] ^ header[4] ^ header[5] ^ 0x5Au);
}

size_t ivm_wire_encode(uint8_t* out, size_t capacity, uint8_t command, uint16_t sequence,
                       const void* payload, size_t size) {
    /* Testing the size first keeps the sum below from overflowing and the length within its two
       bytes. */
    if (size > IVM_WIRE_MAX_PAYLOAD || (size > 0 && payload == NULL)) {
        return 0;
    }
    const size_t total = IVM_WIRE_HEADER_SIZE + size + IVM_WIRE_TRAILER_SIZE;
    if (out == NULL || capacity < total) {
        return 0;
    }
    out[0] = IVM_WIRE_SYNC;
    out[1] = command;
    out[2] = (uint8_t)(sequence & 0xFFu);
    out[3] = (uint8_t)(sequence >> 8);
    out[4] = (uint8_t)(size & 0xFFu);
    out[5] = (uint8_t)(size >> 8);
    out[6] = header_check(out);
    if (size > 0) {
        memcpy(out + IVM_WIRE_HEADER_SIZE, payload, size);
    }
    /* Must cover the same bytes as in scan(): six header bytes and the payload. A 4-byte payload
       gives 10 here, and 13 - 3 = 10 there. */
    const uint16_t crc = ivm_wire_crc16(out + 1, IVM_WIRE_HEADER_SIZE - 1 + size);
    out[IVM_WIRE_HEADER_SIZE + size] = (uint8_t)(crc & 0xFFu);
    out[IVM_WIRE_HEADER_SIZE + size + 1] = (uint8_t)(crc >> 8);
    return total;
}

void ivm_wire_decoder_init(ivm_wire_decoder* decoder) {
    memset(decoder, 0, sizeof *decoder);
}

/* Drops the first byte of the buffer and everything up to the next sync byte. */
static void resync(ivm_wire_decoder* d) {
    /* The search starts at index 1, so at least one byte goes each time; that is what ends the
       loop in scan(). */
    const uint8_t* next = d->fill > 1 ? memchr(d->buffer + 1, IVM_WIRE_SYNC, d->fill - 1) : NULL;
    if (next == NULL) {
        d->fill = 0;
        return;
    }
    const size_t skip = (size_t)(next - d->buffer);
    memmove(d->buffer, next, d->fill - skip);
    d->fill -= skip;
}

/* Looks for a complete valid frame at the front of the buffer. */
static int scan(ivm_wire_decoder* d) {
    for (;;) {
        if (d->fill < IVM_WIRE_HEADER_SIZE) {
            return 0;
        }
        const size_t size = (size_t)d->buffer[4] | ((size_t)d->buffer[5] << 8);
        /* The limit also ensures that a frame still being awaited fits the buffer. */
        if (d->buffer[6] != header_check(d->buffer) || size > IVM_WIRE_MAX_PAYLOAD) {
            resync(d);
            continue;
        }
        const size_t total = IVM_WIRE_HEADER_SIZE + size + IVM_WIRE_TRAILER_SIZE;
        if (d->fill < total) {
            return 0;
        }
        const uint16_t crc = (uint16_t)(d->buffer[total - 2] | (d->buffer[total - 1] << 8));
        if (crc != ivm_wire_crc16(d->buffer + 1, total - 3)) {
            resync(d);
            continue;
        }
        /* A nonzero size tells the next feed to drop this frame before it stores anything. */
        d->frame_size = total;
        d->command = d->buffer[1];
        d->sequence = (uint16_t)(d->buffer[2] | (d->buffer[3] << 8));
        d->payload_size = (uint16_t)size;
        d->payload = d->buffer + IVM_WIRE_HEADER_SIZE;
        return 1;
    }
}

int ivm_wire_decoder_feed(ivm_wire_decoder* d, uint8_t byte) {
    if (d->frame_size > 0) {
        /* Bytes that followed the last frame (possible only after a resync) stay queued. */
        memmove(d->buffer, d->buffer + d->frame_size, d->fill - d->frame_size);
        d->fill -= d->frame_size;
        d->frame_size = 0;
        d->payload = NULL;
        /* Restores what scan() relies on: the buffer is empty or starts with a sync byte. */
        const uint8_t* start = d->fill > 0 ? memchr(d->buffer, IVM_WIRE_SYNC, d->fill) : NULL;
        const size_t skip = start != NULL ? (size_t)(start - d->buffer) : d->fill;
        memmove(d->buffer, d->buffer + skip, d->fill - skip);
        d->fill -= skip;
    }
    /* Only an empty buffer needs a sync byte; inside a frame 0xA5 is ordinary data. */
    if (d->fill == 0 && byte != IVM_WIRE_SYNC) {
        return 0;
    }
    /* There is room: scan() leaves less than one whole frame unless it reports one, and a reported
       frame was removed above. */
    d->buffer[d->fill++] = byte;
    return scan(d);
}
