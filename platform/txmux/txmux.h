/* The C interface of the analog multiplexer library (records of multiplexer protocol 1.0.0).
 * The program loads the library by full path and calls exactly these functions; whatever
 * library lies in its place must accept these records and result codes.
 *
 * Records are plain structures in native byte order with natural alignment; text fields are
 * zero-padded bytes that need not end in a zero byte. Every function except txmux_open_device
 * returns a result code (TXMUX_OK or one of the negative TXMUX_ERR_* values). */
#ifndef TARNIXQ_TXMUX_H
#define TARNIXQ_TXMUX_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TXMUX_API __attribute__((visibility("default")))

enum {
    TXMUX_OK = 0,
    TXMUX_ERR_GENERAL = -1, /* also: undefined device, lost line, no answer in time */
    TXMUX_ERR_NOT_IMPLEMENTED = -2,
    TXMUX_ERR_INVALID_VALUE = -3,
    TXMUX_ERR_NO_DEVICE = -4,
    TXMUX_ERR_UNKNOWN = -5
};

/* Names an opened multiplexer inside the library; -1 when none could be opened. */
typedef int32_t device_t;

enum { TXMUX_LOG_ERROR = 1, TXMUX_LOG_WARNING = 2, TXMUX_LOG_INFO = 3, TXMUX_LOG_DEBUG = 4 };

typedef void (*txmux_logging_callback_t)(int32_t level, const wchar_t* text, void* user_data);
typedef void* (*txmux_allocator_t)(size_t size);

/* Module codes of a chain position. */
enum {
    TXMUX_NO_MODULE = 0,
    TXMUX_MODULE_TYPE_A = 1,
    TXMUX_MODULE_TYPE_AB = 2,
    TXMUX_MAX_CHAIN_LENGTH = 16
};
enum { TXMUX_MIN_CHANNEL_NUMBER = 1, TXMUX_MAX_CHANNEL_NUMBER = 64 };

typedef struct GetIdentityInformationResponse {
    uint8_t manufacturer[16];
    uint8_t product_name[16];
    uint8_t controller_name[16];
    uint8_t hardware_major;
    uint8_t hardware_minor;
    uint16_t hardware_bugfix;
    uint8_t bootloader_major;
    uint8_t bootloader_minor;
    uint16_t bootloader_bugfix;
    uint8_t firmware_major;
    uint8_t firmware_minor;
    uint16_t firmware_bugfix;
    uint32_t serial_number;
    uint8_t reserved[8];
} GetIdentityInformationResponse;

typedef struct GetChainStructureResponse {
    uint8_t chain_length;
    uint8_t chain_structure[16]; /* module code of each position */
    uint8_t reserved[16];
} GetChainStructureResponse;

/* Module and channel both count from 1; 0 and 0 in a response: nothing on the line. */
typedef struct ChannelForLineARequest {
    uint8_t module_number;
    uint8_t channel_number;
    uint8_t reserved[14];
} ChannelForLineARequest;
typedef ChannelForLineARequest ChannelForLineAResponse;

typedef struct ChannelForLineBRequest {
    uint8_t module_number;
    uint8_t channel_number;
    uint8_t reserved[14];
} ChannelForLineBRequest;
typedef ChannelForLineBRequest ChannelForLineBResponse;

typedef struct DebugReadResponse {
    uint8_t debug_data[128];
    uint8_t reserved[8];
} DebugReadResponse;

typedef struct DebugWriteRequest {
    uint8_t debug_data[128];
    uint8_t reserved[8];
} DebugWriteRequest;

#ifndef __cplusplus
_Static_assert(sizeof(GetIdentityInformationResponse) == 72, "identity record");
_Static_assert(sizeof(GetChainStructureResponse) == 33, "chain record");
_Static_assert(sizeof(ChannelForLineARequest) == 16, "line A record");
_Static_assert(sizeof(ChannelForLineBRequest) == 16, "line B record");
_Static_assert(sizeof(DebugReadResponse) == 136, "debug read record");
_Static_assert(sizeof(DebugWriteRequest) == 136, "debug write record");
#endif

TXMUX_API device_t txmux_open_device(const char* uri);
TXMUX_API int32_t txmux_close_device(device_t* device);
/* At most 8 characters and a zero byte. */
TXMUX_API int32_t txmux_libversion(char* version);
TXMUX_API int32_t txmux_set_logging_callback(txmux_logging_callback_t callback, void* user_data);
TXMUX_API int32_t txmux_reset_locks(void);
TXMUX_API int32_t txmux_fix_usbser_sys(void);
TXMUX_API int32_t txmux_get_profile(device_t device, char** text, txmux_allocator_t allocator);
TXMUX_API int32_t txmux_set_profile(device_t device, const char* profile, int32_t length);
TXMUX_API int32_t txmux_save_settings(device_t device);
TXMUX_API int32_t txmux_read_settings(device_t device);
TXMUX_API int32_t txmux_get_identity_information(device_t device,
                                                 GetIdentityInformationResponse* response);
TXMUX_API int32_t txmux_reboot_to_bootloader(device_t device);
TXMUX_API int32_t txmux_debug_read(device_t device, DebugReadResponse* response);
TXMUX_API int32_t txmux_debug_write(device_t device, const DebugWriteRequest* request);
TXMUX_API int32_t txmux_reset(device_t device);
TXMUX_API int32_t txmux_get_chain_structure(device_t device, GetChainStructureResponse* response);
TXMUX_API int32_t txmux_all_channels_off(device_t device);
TXMUX_API int32_t txmux_get_channel_for_line_a(device_t device, ChannelForLineAResponse* response);
TXMUX_API int32_t txmux_set_channel_for_line_a(device_t device,
                                               const ChannelForLineARequest* request);
TXMUX_API int32_t txmux_get_channel_for_line_b(device_t device, ChannelForLineBResponse* response);
TXMUX_API int32_t txmux_set_channel_for_line_b(device_t device,
                                               const ChannelForLineBRequest* request);

#ifdef __cplusplus
}
#endif

#endif
