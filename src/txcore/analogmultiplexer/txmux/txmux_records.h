#pragma once
// The request and response records of the multiplexer library (multiplexer protocol 1.0.0):
// plain structures in native byte order with natural alignment, passed to the library by
// address. Their layout is the library's interface, so every size and offset is checked at
// compile time. The identity record is the same record as the board library's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "txcore/devicebinding/identity_record.h"
#include "txcore/devicebinding/qorb_binding.h"

namespace txcore::txmux {

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

using GetIdentityInformationResponse = vortan::GetIdentityInformationResponse;

struct ChainLength : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t MAX_CHAIN_LENGTH = 16;
    static constexpr std::uint8_t MODULE_TYPE_A = 1;
    static constexpr std::uint8_t MODULE_TYPE_AB = 2;
    static constexpr std::uint8_t NO_MODULE = 0;
    constexpr std::uint8_t max_chain_length() const { return test(MAX_CHAIN_LENGTH); }
    constexpr std::uint8_t module_type_a() const { return test(MODULE_TYPE_A); }
    constexpr std::uint8_t module_type_ab() const { return test(MODULE_TYPE_AB); }
    constexpr std::uint8_t no_module() const { return test(NO_MODULE); }
};

struct GetChainStructureResponse {
    ChainLength chain_length;
    Bytes<16> chain_structure;  // module code per position: 0 none, 1 type A, 2 type AB
    Bytes<16> reserved;
};

// Module and channel count from 1.
struct ChannelForLineARequest {
    std::uint8_t module_number;
    std::uint8_t channel_number;
    Bytes<14> reserved;
};
using ChannelForLineAResponse = ChannelForLineARequest;

struct ChannelForLineBRequest {
    std::uint8_t module_number;
    std::uint8_t channel_number;
    Bytes<14> reserved;
};
using ChannelForLineBResponse = ChannelForLineBRequest;

struct DebugReadResponse {
    Bytes<128> debug_data;
    Bytes<8> reserved;
};

struct DebugWriteRequest {
    Bytes<128> debug_data;
    Bytes<8> reserved;
};

// --- The layout the library expects, checked field by field.
#define TX_RECORD_FIELD(Record, field, offset) \
    static_assert(offsetof(Record, field) == (offset), #Record "." #field)
#define TX_RECORD_SIZE(Record, size)                                                \
    static_assert(sizeof(Record) == (size), #Record " size");                       \
    static_assert(std::is_standard_layout_v<Record>, #Record " is a plain record"); \
    static_assert(std::is_trivially_copyable_v<Record>, #Record " is a plain record")

static_assert(sizeof(ChainLength) == 1, "value types are as wide as their fields");

TX_RECORD_SIZE(GetChainStructureResponse, 33);
TX_RECORD_FIELD(GetChainStructureResponse, chain_length, 0);
TX_RECORD_FIELD(GetChainStructureResponse, chain_structure, 1);
TX_RECORD_FIELD(GetChainStructureResponse, reserved, 17);

TX_RECORD_SIZE(ChannelForLineARequest, 16);
TX_RECORD_FIELD(ChannelForLineARequest, module_number, 0);
TX_RECORD_FIELD(ChannelForLineARequest, channel_number, 1);
TX_RECORD_FIELD(ChannelForLineARequest, reserved, 2);

TX_RECORD_SIZE(ChannelForLineBRequest, 16);
TX_RECORD_FIELD(ChannelForLineBRequest, module_number, 0);
TX_RECORD_FIELD(ChannelForLineBRequest, channel_number, 1);
TX_RECORD_FIELD(ChannelForLineBRequest, reserved, 2);

TX_RECORD_SIZE(DebugReadResponse, 136);
TX_RECORD_FIELD(DebugReadResponse, debug_data, 0);
TX_RECORD_FIELD(DebugReadResponse, reserved, 128);

TX_RECORD_SIZE(DebugWriteRequest, 136);
TX_RECORD_FIELD(DebugWriteRequest, debug_data, 0);
TX_RECORD_FIELD(DebugWriteRequest, reserved, 128);

#undef TX_RECORD_FIELD
#undef TX_RECORD_SIZE

}  // namespace txcore::txmux
