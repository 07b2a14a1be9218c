#pragma once
// The identity record, the one response record the board library and the multiplexer library
// share: plain bytes in native byte order with natural alignment, passed to the library by
// address, so its size and every offset are checked at compile time. It keeps the board
// model's namespace, where it was first defined; the other bindings name it from there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace txcore::vortan {

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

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
#define TX_RECORD_FIELD(Record, field, offset) \
    static_assert(offsetof(Record, field) == (offset), #Record "." #field)
#define TX_RECORD_SIZE(Record, size)                                                \
    static_assert(sizeof(Record) == (size), #Record " size");                       \
    static_assert(std::is_standard_layout_v<Record>, #Record " is a plain record"); \
    static_assert(std::is_trivially_copyable_v<Record>, #Record " is a plain record")

TX_RECORD_SIZE(GetIdentityInformationResponse, 72);
TX_RECORD_FIELD(GetIdentityInformationResponse, manufacturer, 0);
TX_RECORD_FIELD(GetIdentityInformationResponse, product_name, 16);
TX_RECORD_FIELD(GetIdentityInformationResponse, controller_name, 32);
TX_RECORD_FIELD(GetIdentityInformationResponse, hardware_major, 48);
TX_RECORD_FIELD(GetIdentityInformationResponse, hardware_minor, 49);
TX_RECORD_FIELD(GetIdentityInformationResponse, hardware_bugfix, 50);
TX_RECORD_FIELD(GetIdentityInformationResponse, bootloader_major, 52);
TX_RECORD_FIELD(GetIdentityInformationResponse, bootloader_minor, 53);
TX_RECORD_FIELD(GetIdentityInformationResponse, bootloader_bugfix, 54);
TX_RECORD_FIELD(GetIdentityInformationResponse, firmware_major, 56);
TX_RECORD_FIELD(GetIdentityInformationResponse, firmware_minor, 57);
TX_RECORD_FIELD(GetIdentityInformationResponse, firmware_bugfix, 58);
TX_RECORD_FIELD(GetIdentityInformationResponse, serial_number, 60);
TX_RECORD_FIELD(GetIdentityInformationResponse, reserved, 64);

#undef TX_RECORD_FIELD
#undef TX_RECORD_SIZE

}  // namespace txcore::vortan
