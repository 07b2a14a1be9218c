/* Our board library: the C interface of ivm.h over a serial line to a board that speaks the
 * framed protocol of ivm_wire.h (a real board, or tools/ivm_emulator on a pseudo-terminal).
 *
 * Each opened board is a record of its own (line, saved terminal settings, sequence counter,
 * lock), found by its device_t number in a small table. Numbers count up and are never handed
 * out twice in a process, so a caller that still holds the number of a closed board gets -1
 * and never reaches another board. Two boards can be used from two threads at once; calls on
 * one board are serialised by its lock.
 *
 * One request is one exchange: send the frame, then read until the reply with the same
 * sequence number arrives, all within one deadline. A line that is gone (end of file, hang-up,
 * EIO, a vanished device file) fails the request at once with -1 and marks the board dead, so
 * later calls fail at once too; only closing and opening again recovers. Every failure of the
 * library itself is -1: the program treats that code as a lost board and reconnects. */
#define _GNU_SOURCE
#include "ivm.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "ivm_line.h"
#include "ivm_wire.h"

/* The older model's library is built from this same file with its own version text, its own
 * greeting and only the line part (IVM_LINE_ONLY); its own functions call ivm_line_request. */
#ifndef LIBRARY_VERSION
#define LIBRARY_VERSION "1.0.2"
#endif
#ifndef IVM_HELLO_MAGIC
#define IVM_HELLO_MAGIC IVM_WIRE_PROTOCOL_MAGIC
#endif
_Static_assert(sizeof LIBRARY_VERSION <= 9, "the version text fits the caller's 9 bytes");

#define URI_PREFIX "com://"
#define REQUEST_TIMEOUT_MS 1000
/* A board calibrates its converters before it answers. */
#define CALIBRATION_TIMEOUT_MS 5000
/* Saying goodbye must not hold up a program that is closing a board nobody answers on. */
#define BYE_TIMEOUT_MS 200

/* ---------------------------------------------------------------------------------------- */
/* Logging */

static pthread_rwlock_t log_lock = PTHREAD_RWLOCK_INITIALIZER;
static ivm_logging_callback_t log_callback = NULL;
static void* log_user_data = NULL;

/* The callback takes wide characters; our texts are UTF-8 (paths may hold any byte), so they
 * are decoded here, a malformed byte becoming U+FFFD. */
static void utf8_to_wide(const char* in, wchar_t* out, size_t capacity) {
    size_t n = 0;
    const unsigned char* s = (const unsigned char*)in;
    while (*s != 0 && n + 1 < capacity) {
        unsigned c = *s;
        unsigned code = 0xFFFD;
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra == 0) {
            code = c;
        } else if (extra > 0) {
            code = c & (0x3Fu >> extra);
            for (int i = 1; i <= extra; ++i) {
                if ((s[i] & 0xC0) != 0x80) {
                    extra = -1;
                    break;
                }
                code = (code << 6) | (s[i] & 0x3Fu);
            }
        }
        if (extra < 0) {
            code = 0xFFFD;
            extra = 0;
        }
        out[n++] = (wchar_t)code;
        s += 1 + extra;
    }
    out[n] = 0;
}

static void log_message(int32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static void log_message(int32_t level, const char* format, ...) {
    pthread_rwlock_rdlock(&log_lock);
    if (log_callback != NULL) {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        wchar_t wide[512];
        utf8_to_wide(text, wide, sizeof wide / sizeof wide[0]);
        log_callback(level, wide, log_user_data);
    }
    pthread_rwlock_unlock(&log_lock);
}

int32_t ivm_set_logging_callback(ivm_logging_callback_t callback, void* user_data) {
    /* The write lock waits for calls in progress, so the old callback is done with when this
     * returns: the program may unload its logger right after. */
    pthread_rwlock_wrlock(&log_lock);
    log_callback = callback;
    log_user_data = user_data;
    pthread_rwlock_unlock(&log_lock);
    return IVM_OK;
}

/* ---------------------------------------------------------------------------------------- */
/* Boards */

typedef struct board {
    device_t id;
    int fd;
    bool dead;
    bool closed;
    int users; /* callers between acquire and release; guarded by table_lock */
    uint16_t sequence;
    struct termios saved_termios;
    pthread_mutex_t lock;
    ivm_wire_decoder decoder;
    char path[256];
    struct board* next;
} board;

static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static board* boards = NULL;
static device_t last_id = 0;

static void destroy_board(board* b) {
    pthread_mutex_destroy(&b->lock);
    free(b);
}

static void release(board* b);

/* Finds an open board and takes its lock; NULL for an unknown, closed or never-opened number. */
static board* acquire(device_t id) {
    pthread_mutex_lock(&table_lock);
    board* b = boards;
    while (b != NULL && b->id != id) {
        b = b->next;
    }
    if (b != NULL) {
        ++b->users;
    }
    pthread_mutex_unlock(&table_lock);
    if (b == NULL) {
        log_message(IVM_LOG_ERROR, "Device %d is not open", (int)id);
        return NULL;
    }
    pthread_mutex_lock(&b->lock);
    if (b->closed) { /* closed by another thread while we waited */
        release(b);
        log_message(IVM_LOG_ERROR, "Device %d is not open", (int)id);
        return NULL;
    }
    return b;
}

static void release(board* b) {
    pthread_mutex_unlock(&b->lock);
    pthread_mutex_lock(&table_lock);
    const bool last = --b->users == 0 && b->closed;
    pthread_mutex_unlock(&table_lock);
    if (last) {
        destroy_board(b);
    }
}

static int64_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int32_t line_lost(board* b, const char* what, int error) {
    if (!b->dead) {
        log_message(IVM_LOG_ERROR, "Device %d: line %s lost (%s%s%s)", (int)b->id, b->path, what,
                    error != 0 ? ": " : "", error != 0 ? strerror(error) : "");
    }
    b->dead = true;
    return IVM_ERR_GENERAL;
}

static int32_t send_all(board* b, const uint8_t* data, size_t size, int64_t deadline) {
    while (size > 0) {
        const ssize_t n = write(b->fd, data, size);
        if (n > 0) {
            data += n;
            size -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return line_lost(b, "write", errno);
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            log_message(IVM_LOG_ERROR, "Device %d: line %s does not take data", (int)b->id,
                        b->path);
            return IVM_ERR_GENERAL;
        }
        struct pollfd p = {.fd = b->fd, .events = POLLOUT};
        if (poll(&p, 1, (int)left) < 0 && errno != EINTR) {
            return line_lost(b, "poll", errno);
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return line_lost(b, "hang-up", 0);
        }
    }
    return IVM_OK;
}

/* One request and its reply. On success the reply's payload after the result code is copied
 * to response: exactly response_size bytes for a record, or up to response_size bytes with
 * *received set when received is given (texts). */
static int32_t exchange(board* b, uint8_t command, const void* request, size_t request_size,
                        void* response, size_t response_size, size_t* received, int timeout_ms) {
    if (b->dead) {
        return IVM_ERR_GENERAL;
    }
    const int64_t deadline = now_ms() + timeout_ms;
    const uint16_t sequence = ++b->sequence;
    uint8_t frame[IVM_WIRE_MAX_FRAME];
    const size_t frame_size =
        ivm_wire_encode(frame, sizeof frame, command, sequence, request, request_size);
    if (frame_size == 0) {
        return IVM_ERR_INVALID_VALUE;
    }
    const int32_t sent = send_all(b, frame, frame_size, deadline);
    if (sent != IVM_OK) {
        return sent;
    }
    /* A raw line with VMIN 0 reads 0 bytes when nothing is queued; only after poll reported
     * it readable does 0 mean end of file. */
    bool readable = false;
    for (;;) {
        uint8_t chunk[512];
        const ssize_t n = read(b->fd, chunk, sizeof chunk);
        if (n == 0 && readable) {
            return line_lost(b, "end of file", 0);
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return line_lost(b, "read", errno);
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (!ivm_wire_decoder_feed(&b->decoder, chunk[i])) {
                continue;
            }
            const ivm_wire_decoder* d = &b->decoder;
            if (d->command != (command | IVM_WIRE_REPLY) || d->sequence != sequence ||
                d->payload_size < IVM_WIRE_RESULT_SIZE) {
                log_message(IVM_LOG_DEBUG,
                            "Device %d: discarded a stale reply (command 0x%02x, %u)", (int)b->id,
                            d->command, (unsigned)d->sequence);
                continue;
            }
            /* Anything after our reply belongs to nobody: the board answers one request at a
             * time. */
            int32_t result;
            memcpy(&result, d->payload, sizeof result);
            const size_t size = d->payload_size - IVM_WIRE_RESULT_SIZE;
            if (result != IVM_OK) {
                log_message(IVM_LOG_WARNING, "Device %d: %s failed with code %d", (int)b->id,
                            ivm_wire_command_name(command), (int)result);
                return result;
            }
            if (received != NULL ? size > response_size : size != response_size) {
                log_message(IVM_LOG_ERROR, "Device %d: %s answered %zu bytes instead of %zu",
                            (int)b->id, ivm_wire_command_name(command), size, response_size);
                return IVM_ERR_GENERAL;
            }
            if (size > 0) {
                memcpy(response, d->payload + IVM_WIRE_RESULT_SIZE, size);
            }
            if (received != NULL) {
                *received = size;
            }
            return IVM_OK;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            log_message(IVM_LOG_ERROR, "Device %d: no answer to %s within %d ms", (int)b->id,
                        ivm_wire_command_name(command), timeout_ms);
            return IVM_ERR_GENERAL;
        }
        if (n > 0) {
            continue;
        }
        struct pollfd p = {.fd = b->fd, .events = POLLIN};
        const int ready = poll(&p, 1, (int)left);
        if (ready < 0 && errno != EINTR) {
            return line_lost(b, "poll", errno);
        }
        readable = ready > 0 && (p.revents & POLLIN);
        /* A hang-up with data still queued is read first; the next read then fails. */
        if (ready > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            return line_lost(b, "hang-up", 0);
        }
    }
}

/* A request with a fixed-size record each way on an open board. */
static int32_t request(device_t id, uint8_t command, const void* request_record,
                       size_t request_size, void* response, size_t response_size) {
    if ((request_size > 0 && request_record == NULL) || (response_size > 0 && response == NULL)) {
        log_message(IVM_LOG_ERROR, "%s: record address missing", ivm_wire_command_name(command));
        return IVM_ERR_INVALID_VALUE;
    }
    board* b = acquire(id);
    if (b == NULL) {
        return IVM_ERR_GENERAL;
    }
    const int timeout =
        command == IVM_CMD_START_AUTOCALIBRATION || command == IVM_CMD_PELLIX_CALIBRATE
            ? CALIBRATION_TIMEOUT_MS
            : REQUEST_TIMEOUT_MS;
    const int32_t result =
        exchange(b, command, request_record, request_size, response, response_size, NULL, timeout);
    release(b);
    return result;
}

int32_t ivm_line_request(device_t id, uint8_t command, const void* request_record,
                         size_t request_size, void* response, size_t response_size) {
    return request(id, command, request_record, request_size, response, response_size);
}

/* ---------------------------------------------------------------------------------------- */
/* Opening and closing */

static void release_line(int fd, const struct termios* saved) {
    if (saved != NULL) {
        tcsetattr(fd, TCSANOW, saved);
    }
    close(fd); /* also drops the flock */
}

device_t ivm_open_device(const char* uri) {
    if (uri == NULL || strncmp(uri, URI_PREFIX, strlen(URI_PREFIX)) != 0 ||
        uri[strlen(URI_PREFIX)] != '/') {
        log_message(IVM_LOG_ERROR, "Cannot open device \"%s\": expected com://<serial path>",
                    uri != NULL ? uri : "(null)");
        return -1;
    }
    board* b = calloc(1, sizeof *b);
    if (b == NULL) {
        return -1;
    }
    const char* path = uri + strlen(URI_PREFIX);
    if (strlen(path) >= sizeof b->path) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: path too long", uri);
        free(b);
        return -1;
    }
    strcpy(b->path, path);
    /* No controlling terminal: a board must not be able to send the program signals. */
    b->fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (b->fd < 0) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: %s", uri, strerror(errno));
        free(b);
        return -1;
    }
    /* TIOCEXCL does not hold against root, so the line is locked with flock; two handles on
     * one board would take each other's replies. */
    if (flock(b->fd, LOCK_EX | LOCK_NB) != 0) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: %s", uri,
                    errno == EWOULDBLOCK ? "the line is in use" : strerror(errno));
        close(b->fd);
        free(b);
        return -1;
    }
    if (tcgetattr(b->fd, &b->saved_termios) != 0) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: not a serial line (%s)", uri,
                    strerror(errno));
        close(b->fd);
        free(b);
        return -1;
    }
    struct termios raw = b->saved_termios;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(b->fd, TCSANOW, &raw) != 0) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: %s", uri, strerror(errno));
        release_line(b->fd, &b->saved_termios);
        free(b);
        return -1;
    }
    /* Whatever a previous user left unread is not an answer to us. */
    tcflush(b->fd, TCIOFLUSH);
    pthread_mutex_init(&b->lock, NULL);
    ivm_wire_decoder_init(&b->decoder);

    uint32_t magic = 0;
    const int32_t hello =
        exchange(b, IVM_CMD_HELLO, NULL, 0, &magic, sizeof magic, NULL, REQUEST_TIMEOUT_MS);
    if (hello != IVM_OK || magic != IVM_HELLO_MAGIC) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: no board answers there (%s)", uri,
                    hello != IVM_OK ? "no greeting" : "unknown protocol");
        release_line(b->fd, &b->saved_termios);
        destroy_board(b);
        return -1;
    }

    pthread_mutex_lock(&table_lock);
    const bool exhausted = last_id == INT32_MAX;
    if (!exhausted) {
        b->id = ++last_id;
        b->next = boards;
        boards = b;
    }
    pthread_mutex_unlock(&table_lock);
    if (exhausted) {
        log_message(IVM_LOG_ERROR, "Cannot open device %s: no device numbers left", uri);
        release_line(b->fd, &b->saved_termios);
        destroy_board(b);
        return -1;
    }
    log_message(IVM_LOG_INFO, "Device %d opened on %s", (int)b->id, uri);
    return b->id;
}

int32_t ivm_close_device(device_t* device) {
    if (device == NULL) {
        return IVM_ERR_INVALID_VALUE;
    }
    const device_t id = *device;
    *device = -1;
    board* b = acquire(id);
    if (b == NULL) {
        return IVM_ERR_GENERAL;
    }
    /* The board learns that nobody measures any more; a board that is gone cannot. */
    int32_t result = IVM_OK;
    if (!b->dead) {
        result = exchange(b, IVM_CMD_BYE, NULL, 0, NULL, 0, NULL, BYE_TIMEOUT_MS);
        if (b->dead) {
            result = IVM_OK;
        }
    }
    release_line(b->fd, &b->saved_termios);
    b->fd = -1;
    pthread_mutex_lock(&table_lock);
    for (board** p = &boards; *p != NULL; p = &(*p)->next) {
        if (*p == b) {
            *p = b->next;
            break;
        }
    }
    b->closed = true;
    pthread_mutex_unlock(&table_lock);
    log_message(IVM_LOG_INFO, "Device %d closed", (int)id);
    release(b);
    return result;
}

int32_t ivm_libversion(char* version) {
    if (version == NULL) {
        return IVM_ERR_INVALID_VALUE;
    }
    memcpy(version, LIBRARY_VERSION, sizeof LIBRARY_VERSION);
    return IVM_OK;
}

/* Locks on our lines are flocks, which end with the descriptor that holds them; no stale lock
 * can outlive a program, so there is nothing to reset. */
int32_t ivm_reset_locks(void) {
    log_message(IVM_LOG_INFO, "reset_locks: line locks end with their holder; nothing to reset");
    return IVM_OK;
}

/* The USB serial driver repair concerns Windows' usbser.sys; Linux' cdc-acm needs none. */
int32_t ivm_fix_usbser_sys(void) {
    log_message(IVM_LOG_INFO, "fix_usbser_sys: no usbser.sys on this system; nothing to fix");
    return IVM_OK;
}

/* ---------------------------------------------------------------------------------------- */
/* Requests */

int32_t ivm_get_profile(device_t device, char** text, ivm_allocator_t allocator) {
    if (text == NULL || allocator == NULL) {
        return IVM_ERR_INVALID_VALUE;
    }
    *text = NULL;
    board* b = acquire(device);
    if (b == NULL) {
        return IVM_ERR_GENERAL;
    }
    char profile[IVM_WIRE_MAX_PROFILE];
    size_t size = 0;
    int32_t result = exchange(b, IVM_CMD_GET_PROFILE, NULL, 0, profile, sizeof profile, &size,
                              REQUEST_TIMEOUT_MS);
    release(b);
    if (result != IVM_OK) {
        return result;
    }
    char* buffer = allocator(size + 1);
    if (buffer == NULL) {
        log_message(IVM_LOG_ERROR, "get_profile: the allocator gave no buffer of %zu bytes",
                    size + 1);
        return IVM_ERR_GENERAL;
    }
    memcpy(buffer, profile, size);
    buffer[size] = 0;
    *text = buffer;
    return IVM_OK;
}

int32_t ivm_set_profile(device_t device, const char* profile, int32_t length) {
    if (length < 0 || (uint32_t)length > IVM_WIRE_MAX_PROFILE || (length > 0 && profile == NULL)) {
        log_message(IVM_LOG_ERROR, "set_profile: %d bytes of profile refused", (int)length);
        return IVM_ERR_INVALID_VALUE;
    }
    return request(device, IVM_CMD_SET_PROFILE, profile, (size_t)length, NULL, 0);
}

#ifndef IVM_LINE_ONLY

int32_t ivm_get_measurement(device_t device, const GetMeasurementRequest* request_record,
                            GetMeasurementResponse* response) {
    return request(device, IVM_CMD_GET_MEASUREMENT, request_record, sizeof *request_record,
                   response, sizeof *response);
}

int32_t ivm_get_identity_information(device_t device, GetIdentityInformationResponse* response) {
    return request(device, IVM_CMD_GET_IDENTITY, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_autocalibration(device_t device, StartAutocalibrationResponse* response) {
    return request(device, IVM_CMD_START_AUTOCALIBRATION, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_status(device_t device, GetStatusResponse* response) {
    return request(device, IVM_CMD_GET_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_start_measurement(device_t device) {
    return request(device, IVM_CMD_START_MEASUREMENT, NULL, 0, NULL, 0);
}

int32_t ivm_check_measurement_status(device_t device, CheckMeasurementStatusResponse* response) {
    return request(device, IVM_CMD_CHECK_STATUS, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_measurement_raw(device_t device, const GetMeasurementRawRequest* request_record,
                                GetMeasurementRawResponse* response) {
    return request(device, IVM_CMD_GET_MEASUREMENT_RAW, request_record, sizeof *request_record,
                   response, sizeof *response);
}

int32_t ivm_get_device_rank(device_t device, GetDeviceRankResponse* response) {
    return request(device, IVM_CMD_GET_RANK, NULL, 0, response, sizeof *response);
}

int32_t ivm_get_measurement_settings(device_t device, MeasurementSettingsResponse* response) {
    return request(device, IVM_CMD_GET_SETTINGS, NULL, 0, response, sizeof *response);
}

int32_t ivm_set_measurement_settings(device_t device,
                                     const MeasurementSettingsRequest* request_record) {
    return request(device, IVM_CMD_SET_SETTINGS, request_record, sizeof *request_record, NULL, 0);
}

int32_t ivm_get_calibration_settings(device_t device, CalibrationSettingsResponse* response) {
    return request(device, IVM_CMD_GET_CALIBRATION, NULL, 0, response, sizeof *response);
}

int32_t ivm_set_calibration_settings(device_t device,
                                     const CalibrationSettingsRequest* request_record) {
    return request(device, IVM_CMD_SET_CALIBRATION, request_record, sizeof *request_record, NULL,
                   0);
}

#endif /* IVM_LINE_ONLY */
