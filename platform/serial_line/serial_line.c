/* The device table, line handling and exchange shared by our device libraries; see
 * serial_line.h. */
#define _GNU_SOURCE
#include "serial_line.h"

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

#include "ivm_wire.h"

/* strerror may share one buffer between threads; this text lives in the caller's frame. */
#define ERROR_TEXT(code) strerror_r((code), (char[128]){0}, 128)

#define URI_PREFIX "com://"

static const char* command_name(const serial_line_protocol* protocol, uint8_t command) {
    const char* name = protocol->command_name != NULL ? protocol->command_name(command) : NULL;
    return name != NULL ? name : "an unknown request";
}

/* ---------------------------------------------------------------------------------------- */
/* Logging */

static pthread_rwlock_t log_lock = PTHREAD_RWLOCK_INITIALIZER;
static serial_line_logging_callback_t log_callback = NULL;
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

void serial_line_log(int32_t level, const char* format, ...) {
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

int32_t serial_line_set_logging_callback(serial_line_logging_callback_t callback, void* user_data) {
    /* The write lock waits for calls in progress, so the old callback is done with when this
     * returns: the program may unload its logger right after. */
    pthread_rwlock_wrlock(&log_lock);
    log_callback = callback;
    log_user_data = user_data;
    pthread_rwlock_unlock(&log_lock);
    return SERIAL_LINE_OK;
}

/* ---------------------------------------------------------------------------------------- */
/* Devices */

typedef struct board { /* any device; the name stays from the board library it came from */
    int32_t id;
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
static int32_t last_id = 0;

static void destroy_board(board* b) {
    pthread_mutex_destroy(&b->lock);
    free(b);
}

static void release(board* b);

/* Finds an open board and takes its lock; NULL for an unknown, closed or never-opened number. */
static board* acquire(int32_t id) {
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
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Device %d is not open", (int)id);
        return NULL;
    }
    pthread_mutex_lock(&b->lock);
    if (b->closed) { /* closed by another thread while we waited */
        release(b);
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Device %d is not open", (int)id);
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

/* How the messages name a board: by its number once it has one, by its line while it is
 * being opened (number 0 would name nothing). */
typedef struct {
    char text[sizeof(((board*)0)->path) + 32];
} board_name;

static board_name name_of(const board* b) {
    board_name name;
    if (b->id > 0) {
        snprintf(name.text, sizeof name.text, "Device %d", (int)b->id);
    } else {
        snprintf(name.text, sizeof name.text, "Device on %s%s", URI_PREFIX, b->path);
    }
    return name;
}

static int32_t line_lost(board* b, const char* what, int error) {
    if (!b->dead) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "%s: line %s lost (%s%s%s)", name_of(b).text,
                        b->path, what, error != 0 ? ": " : "", error != 0 ? ERROR_TEXT(error) : "");
    }
    b->dead = true;
    return SERIAL_LINE_ERR_GENERAL;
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
            serial_line_log(SERIAL_LINE_LOG_ERROR, "%s: line %s does not take data",
                            name_of(b).text, b->path);
            return SERIAL_LINE_ERR_GENERAL;
        }
        struct pollfd p = {.fd = b->fd, .events = POLLOUT};
        if (poll(&p, 1, (int)left) < 0 && errno != EINTR) {
            return line_lost(b, "poll", errno);
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return line_lost(b, "hang-up", 0);
        }
    }
    return SERIAL_LINE_OK;
}

/* One request and its reply. On success the reply's payload after the result code is copied
 * to response: exactly response_size bytes for a record, or up to response_size bytes with
 * *received set when received is given (texts). */
static int32_t exchange(const serial_line_protocol* protocol, board* b, uint8_t command,
                        const void* request, size_t request_size, void* response,
                        size_t response_size, size_t* received, int timeout_ms) {
    if (b->dead) {
        return SERIAL_LINE_ERR_GENERAL;
    }
    const int64_t deadline = now_ms() + timeout_ms;
    const uint16_t sequence = ++b->sequence;
    uint8_t frame[IVM_WIRE_MAX_FRAME];
    const size_t frame_size =
        ivm_wire_encode(frame, sizeof frame, command, sequence, request, request_size);
    if (frame_size == 0) {
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    const int32_t sent = send_all(b, frame, frame_size, deadline);
    if (sent != SERIAL_LINE_OK) {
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
        /* What poll reported has been read; an empty read after it only means that nothing
         * more has come yet (a stale reply and ours can arrive apart). */
        if (n > 0) {
            readable = false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (!ivm_wire_decoder_feed(&b->decoder, chunk[i])) {
                continue;
            }
            const ivm_wire_decoder* d = &b->decoder;
            if (d->command != (command | IVM_WIRE_REPLY) || d->sequence != sequence ||
                d->payload_size < IVM_WIRE_RESULT_SIZE) {
                serial_line_log(SERIAL_LINE_LOG_DEBUG,
                                "%s: discarded a stale reply (command 0x%02x, %u)", name_of(b).text,
                                d->command, (unsigned)d->sequence);
                continue;
            }
            /* Anything after our reply belongs to nobody: the board answers one request at a
             * time. */
            int32_t result;
            memcpy(&result, d->payload, sizeof result);
            const size_t size = d->payload_size - IVM_WIRE_RESULT_SIZE;
            if (result != SERIAL_LINE_OK) {
                serial_line_log(SERIAL_LINE_LOG_WARNING, "%s: %s failed with code %d",
                                name_of(b).text, command_name(protocol, command), (int)result);
                return result;
            }
            if (received != NULL ? size > response_size : size != response_size) {
                serial_line_log(SERIAL_LINE_LOG_ERROR, "%s: %s answered %zu bytes instead of %zu",
                                name_of(b).text, command_name(protocol, command), size,
                                response_size);
                return SERIAL_LINE_ERR_GENERAL;
            }
            if (size > 0) {
                memcpy(response, d->payload + IVM_WIRE_RESULT_SIZE, size);
            }
            if (received != NULL) {
                *received = size;
            }
            return SERIAL_LINE_OK;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            serial_line_log(SERIAL_LINE_LOG_ERROR, "%s: no answer to %s within %d ms",
                            name_of(b).text, command_name(protocol, command), timeout_ms);
            return SERIAL_LINE_ERR_GENERAL;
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

/* ---------------------------------------------------------------------------------------- */
/* Opening and closing */

static void release_line(int fd, const struct termios* saved) {
    if (saved != NULL) {
        tcsetattr(fd, TCSANOW, saved);
    }
    close(fd); /* also drops the flock */
}

int32_t serial_line_open(const serial_line_protocol* protocol, const char* uri) {
    if (uri == NULL || strncmp(uri, URI_PREFIX, strlen(URI_PREFIX)) != 0 ||
        uri[strlen(URI_PREFIX)] != '/') {
        serial_line_log(SERIAL_LINE_LOG_ERROR,
                        "Cannot open device \"%s\": expected com://<serial path>",
                        uri != NULL ? uri : "(null)");
        return -1;
    }
    board* b = calloc(1, sizeof *b);
    if (b == NULL) {
        return -1;
    }
    const char* path = uri + strlen(URI_PREFIX);
    if (strlen(path) >= sizeof b->path) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: path too long", uri);
        free(b);
        return -1;
    }
    strcpy(b->path, path);
    /* No controlling terminal: a board must not be able to send the program signals. */
    b->fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (b->fd < 0) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: %s", uri, ERROR_TEXT(errno));
        free(b);
        return -1;
    }
    /* TIOCEXCL does not hold against root, so the line is locked with flock; two handles on
     * one board would take each other's replies. */
    if (flock(b->fd, LOCK_EX | LOCK_NB) != 0) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: %s", uri,
                        errno == EWOULDBLOCK ? "the line is in use" : ERROR_TEXT(errno));
        close(b->fd);
        free(b);
        return -1;
    }
    if (tcgetattr(b->fd, &b->saved_termios) != 0) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: not a serial line (%s)", uri,
                        ERROR_TEXT(errno));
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
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: %s", uri, ERROR_TEXT(errno));
        release_line(b->fd, &b->saved_termios);
        free(b);
        return -1;
    }
    /* Whatever a previous user left unread is not an answer to us. */
    tcflush(b->fd, TCIOFLUSH);
    pthread_mutex_init(&b->lock, NULL);
    ivm_wire_decoder_init(&b->decoder);

    uint32_t magic = 0;
    const int32_t hello = exchange(protocol, b, protocol->hello, NULL, 0, &magic, sizeof magic,
                                   NULL, protocol->timeout_ms);
    if (hello != SERIAL_LINE_OK || magic != protocol->magic) {
        serial_line_log(SERIAL_LINE_LOG_ERROR,
                        "Cannot open device %s: no device of this kind answers there (%s)", uri,
                        hello != SERIAL_LINE_OK ? "no greeting" : "unknown protocol");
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
        serial_line_log(SERIAL_LINE_LOG_ERROR, "Cannot open device %s: no device numbers left",
                        uri);
        release_line(b->fd, &b->saved_termios);
        destroy_board(b);
        return -1;
    }
    serial_line_log(SERIAL_LINE_LOG_INFO, "Device %d opened on %s", (int)b->id, uri);
    return b->id;
}

int32_t serial_line_close(const serial_line_protocol* protocol, int32_t* device) {
    if (device == NULL) {
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    const int32_t id = *device;
    *device = -1;
    board* b = acquire(id);
    if (b == NULL) {
        return SERIAL_LINE_ERR_GENERAL;
    }
    /* The device learns that its host let go; a device that is gone cannot. */
    int32_t result = SERIAL_LINE_OK;
    if (!b->dead) {
        result =
            exchange(protocol, b, protocol->bye, NULL, 0, NULL, 0, NULL, protocol->bye_timeout_ms);
        if (b->dead) {
            result = SERIAL_LINE_OK;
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
    serial_line_log(SERIAL_LINE_LOG_INFO, "Device %d closed", (int)id);
    release(b);
    return result;
}

int32_t serial_line_libversion(const char* version, char* out) {
    if (out == NULL) {
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    /* The caller's buffer holds 8 characters and the zero byte. */
    const size_t size = strnlen(version, 8);
    memcpy(out, version, size);
    out[size] = 0;
    return SERIAL_LINE_OK;
}

/* Locks on our lines are flocks, which end with the descriptor that holds them; no stale lock
 * can outlive a program, so there is nothing to reset. */
int32_t serial_line_reset_locks(void) {
    serial_line_log(SERIAL_LINE_LOG_INFO,
                    "reset_locks: line locks end with their holder; nothing to reset");
    return SERIAL_LINE_OK;
}

/* The USB serial driver repair concerns Windows' usbser.sys; Linux' cdc-acm needs none. */
int32_t serial_line_fix_usbser_sys(void) {
    serial_line_log(SERIAL_LINE_LOG_INFO,
                    "fix_usbser_sys: no usbser.sys on this system; nothing to fix");
    return SERIAL_LINE_OK;
}

/* ---------------------------------------------------------------------------------------- */
/* Requests */

int32_t serial_line_request(const serial_line_protocol* protocol, int32_t device, uint8_t command,
                            const void* request_record, size_t request_size, void* response,
                            size_t response_size, int timeout_ms) {
    if ((request_size > 0 && request_record == NULL) || (response_size > 0 && response == NULL)) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "%s: record address missing",
                        command_name(protocol, command));
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    board* b = acquire(device);
    if (b == NULL) {
        return SERIAL_LINE_ERR_GENERAL;
    }
    const int32_t result =
        exchange(protocol, b, command, request_record, request_size, response, response_size, NULL,
                 timeout_ms > 0 ? timeout_ms : protocol->timeout_ms);
    release(b);
    return result;
}

int32_t serial_line_get_profile(const serial_line_protocol* protocol, int32_t device,
                                uint8_t command, char** text, serial_line_allocator_t allocator) {
    if (text == NULL || allocator == NULL) {
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    *text = NULL;
    board* b = acquire(device);
    if (b == NULL) {
        return SERIAL_LINE_ERR_GENERAL;
    }
    char profile[IVM_WIRE_MAX_PROFILE];
    size_t size = 0;
    int32_t result = exchange(protocol, b, command, NULL, 0, profile, sizeof profile, &size,
                              protocol->timeout_ms);
    release(b);
    if (result != SERIAL_LINE_OK) {
        return result;
    }
    char* buffer = allocator(size + 1);
    if (buffer == NULL) {
        serial_line_log(SERIAL_LINE_LOG_ERROR,
                        "get_profile: the allocator gave no buffer of %zu bytes", size + 1);
        return SERIAL_LINE_ERR_GENERAL;
    }
    memcpy(buffer, profile, size);
    buffer[size] = 0;
    *text = buffer;
    return SERIAL_LINE_OK;
}

int32_t serial_line_set_profile(const serial_line_protocol* protocol, int32_t device,
                                uint8_t command, const char* profile, int32_t length) {
    if (length < 0 || (uint32_t)length > IVM_WIRE_MAX_PROFILE || (length > 0 && profile == NULL)) {
        serial_line_log(SERIAL_LINE_LOG_ERROR, "set_profile: %d bytes of profile refused",
                        (int)length);
        return SERIAL_LINE_ERR_INVALID_VALUE;
    }
    return serial_line_request(protocol, device, command, profile, (size_t)length, NULL, 0, 0);
}
