/* What our device libraries (one per device family: boards, multiplexer) share below their C
 * interface: the logging callback, the table of opened devices, opening a serial line
 * (flock, raw termios, greeting) and one request/reply exchange with a deadline over the
 * framed protocol of ivm_wire.h. Each library links its own copy with hidden visibility, so
 * every library keeps its own callback and device numbers.
 *
 * Devices are numbered upwards and a number is never handed out twice in a process: a caller
 * that still holds the number of a closed device gets -1 and never reaches another device.
 * Calls on one device are serialised by its lock; two devices can be used from two threads.
 *
 * A line that is gone (end of file, hang-up, EIO, a vanished device file) fails the request
 * at once with -1 and marks the device dead, so later calls fail at once too; only closing and
 * opening again recovers. Every failure of the library itself is -1, the code the program
 * treats as a lost device. */
#ifndef TARNIXQ_SERIAL_LINE_H
#define TARNIXQ_SERIAL_LINE_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SERIAL_LINE_OK = 0, SERIAL_LINE_ERR_GENERAL = -1, SERIAL_LINE_ERR_INVALID_VALUE = -3 };
enum {
    SERIAL_LINE_LOG_ERROR = 1,
    SERIAL_LINE_LOG_WARNING = 2,
    SERIAL_LINE_LOG_INFO = 3,
    SERIAL_LINE_LOG_DEBUG = 4
};

typedef void (*serial_line_logging_callback_t)(int32_t level, const wchar_t* text, void* user_data);
typedef void* (*serial_line_allocator_t)(size_t size);

/* What tells one device family's protocol from another's on the same framing. */
typedef struct serial_line_protocol {
    uint8_t hello;  /* greeting on opening; its reply carries `magic` */
    uint8_t bye;    /* said on closing, so the device lets go of its outputs */
    uint32_t magic; /* a device of another family answers another value and is refused */
    int timeout_ms; /* deadline of one exchange */
    int bye_timeout_ms;
    /* The library function that sends a command, for log texts; NULL when unknown. */
    const char* (*command_name)(uint8_t command);
} serial_line_protocol;

int32_t serial_line_set_logging_callback(serial_line_logging_callback_t callback, void* user_data);
void serial_line_log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Opens "com://<path>": the line, its lock, raw mode and the greeting. -1 on any failure. */
int32_t serial_line_open(const serial_line_protocol* protocol, const char* uri);
/* Says goodbye (unless the line is gone) and closes; *device becomes -1 whatever happens. */
int32_t serial_line_close(const serial_line_protocol* protocol, int32_t* device);

/* One request with fixed-size records each way; timeout_ms 0 takes the protocol's. */
int32_t serial_line_request(const serial_line_protocol* protocol, int32_t device, uint8_t command,
                            const void* request, size_t request_size, void* response,
                            size_t response_size, int timeout_ms);

/* The profile text (at most IVM_WIRE_MAX_PROFILE bytes) through the caller's allocator. */
int32_t serial_line_get_profile(const serial_line_protocol* protocol, int32_t device,
                                uint8_t command, char** text, serial_line_allocator_t allocator);
int32_t serial_line_set_profile(const serial_line_protocol* protocol, int32_t device,
                                uint8_t command, const char* profile, int32_t length);

/* The version text into the caller's 9 bytes. */
int32_t serial_line_libversion(const char* version, char* out);
/* Locks on our lines are flocks, and Linux has no usbser.sys: both are logged no-ops. */
int32_t serial_line_reset_locks(void);
int32_t serial_line_fix_usbser_sys(void);

#ifdef __cplusplus
}
#endif

#endif
