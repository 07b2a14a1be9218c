#pragma once
// The request and response records of the multiplexer library (multiplexer protocol 1.0.0):
// plain structures in native byte order with natural alignment, passed to the library by
// address. Their layout is the library's interface, so every size and offset is checked at
// compile time. The identity record is the same record as the board library's.

#include <array>
#include <cstddef>
#include <cstdint>

#include "txcore/devicebinding/identity_record.h"
#include "txcore/devicebinding/plain_record.h"

namespace txcore::txmux {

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
static_assert(sizeof(ChainLength) == 1, "value types are as wide as their fields");

static_assert(plain_record<GetChainStructureResponse, 33>);
static_assert(offsetof(GetChainStructureResponse, chain_length) == 0);
static_assert(offsetof(GetChainStructureResponse, chain_structure) == 1);
static_assert(offsetof(GetChainStructureResponse, reserved) == 17);

static_assert(plain_record<ChannelForLineARequest, 16>);
static_assert(offsetof(ChannelForLineARequest, module_number) == 0);
static_assert(offsetof(ChannelForLineARequest, channel_number) == 1);
static_assert(offsetof(ChannelForLineARequest, reserved) == 2);

static_assert(plain_record<ChannelForLineBRequest, 16>);
static_assert(offsetof(ChannelForLineBRequest, module_number) == 0);
static_assert(offsetof(ChannelForLineBRequest, channel_number) == 1);
static_assert(offsetof(ChannelForLineBRequest, reserved) == 2);

static_assert(plain_record<DebugReadResponse, 136>);
static_assert(offsetof(DebugReadResponse, debug_data) == 0);
static_assert(offsetof(DebugReadResponse, reserved) == 128);

static_assert(plain_record<DebugWriteRequest, 136>);
static_assert(offsetof(DebugWriteRequest, debug_data) == 0);
static_assert(offsetof(DebugWriteRequest, reserved) == 128);

}  // namespace txcore::txmux
