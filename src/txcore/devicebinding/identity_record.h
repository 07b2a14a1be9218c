#pragma once
// The identity record, the one response record both board libraries and the multiplexer
// library share: plain bytes in native byte order with natural alignment, passed to the library by
// address, so its size and every offset are checked at compile time. It keeps the board
// model's namespace, where it was first defined; the other bindings name it from there.

#include <cstddef>
#include <cstdint>

#include "txcore/devicebinding/plain_record.h"

namespace txcore::vortan {

struct GetIdentityInformationResponse {
    Bytes<16> manufacturer;
    Bytes<16> product_name;
    Bytes<16> controller_name;
    std::uint8_t hardware_major;
    std::uint8_t hardware_minor;
    std::uint16_t hardware_bugfix;
    std::uint8_t bootloader_major;
    std::uint8_t bootloader_minor;
    std::uint16_t bootloader_bugfix;
    std::uint8_t firmware_major;
    std::uint8_t firmware_minor;
    std::uint16_t firmware_bugfix;
    std::uint32_t serial_number;
    Bytes<8> reserved;
};

// --- The layout the library expects, checked field by field.
static_assert(plain_record<GetIdentityInformationResponse, 72>);
static_assert(offsetof(GetIdentityInformationResponse, manufacturer) == 0);
static_assert(offsetof(GetIdentityInformationResponse, product_name) == 16);
static_assert(offsetof(GetIdentityInformationResponse, controller_name) == 32);
static_assert(offsetof(GetIdentityInformationResponse, hardware_major) == 48);
static_assert(offsetof(GetIdentityInformationResponse, hardware_minor) == 49);
static_assert(offsetof(GetIdentityInformationResponse, hardware_bugfix) == 50);
static_assert(offsetof(GetIdentityInformationResponse, bootloader_major) == 52);
static_assert(offsetof(GetIdentityInformationResponse, bootloader_minor) == 53);
static_assert(offsetof(GetIdentityInformationResponse, bootloader_bugfix) == 54);
static_assert(offsetof(GetIdentityInformationResponse, firmware_major) == 56);
static_assert(offsetof(GetIdentityInformationResponse, firmware_minor) == 57);
static_assert(offsetof(GetIdentityInformationResponse, firmware_bugfix) == 58);
static_assert(offsetof(GetIdentityInformationResponse, serial_number) == 60);
static_assert(offsetof(GetIdentityInformationResponse, reserved) == 64);

}  // namespace txcore::vortan
