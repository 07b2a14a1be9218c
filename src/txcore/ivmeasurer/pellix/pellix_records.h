/*
 * Fixes the memory layout through which the device handle and the library exchange data. Small
 * value types wrap single bytes or words and give names to their values; the records are built
 * from them, plain numbers and reserved bytes. The assertions at the end pin each record's size
 * and field offsets, so a changed field type or order stops the build instead of shifting data at
 * run time.
 */
#pragma once
// The request and response records of the older board model's library (board protocol
// 0.2.2): plain structures in native byte order with natural alignment, passed by address.
// Their layout is the library's interface, so every size and offset is checked at compile
// time. The identity record is the one all the device libraries share.

#include <array>
#include <cstddef>
#include <cstdint>

#include "txcore/devicebinding/identity_record.h"
#include "txcore/devicebinding/plain_record.h"

namespace txcore::pellix {

using GetIdentityInformationResponse = vortan::GetIdentityInformationResponse;

struct MainLightState : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t MAIN_LIGHT_STATE_ON = 1;
    constexpr std::uint8_t main_light_state_on() const { return test(MAIN_LIGHT_STATE_ON); }
};

struct HeadLightState : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t HEAD_LIGHT_STATE_ON = 1;
    constexpr std::uint8_t head_light_state_on() const { return test(HEAD_LIGHT_STATE_ON); }
};

// The modes are values of one two-bit field, not independent flags: 3 is CURRENT_SENSE_MODE_25MA
// and also CURRENT_SENSE_MODE_BITS, the mask over the field. A word of 6, for example, holds 6 & 3
// = 2 in that field, CURRENT_SENSE_MODE_2M5A.
struct MeasureFlags : NamedValueField<std::uint32_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_ISOLATED = 0;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_250UA = 1;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_2M5A = 2;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_25MA = 3;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_BITS = 3;
    constexpr std::uint32_t current_sense_mode_isolated() const {
        return test(CURRENT_SENSE_MODE_ISOLATED);
    }
    constexpr std::uint32_t current_sense_mode_250_ua() const {
        return test(CURRENT_SENSE_MODE_250UA);
    }
    constexpr std::uint32_t current_sense_mode_2_m5_a() const {
        return test(CURRENT_SENSE_MODE_2M5A);
    }
    constexpr std::uint32_t current_sense_mode_25_ma() const {
        return test(CURRENT_SENSE_MODE_25MA);
    }
    constexpr std::uint32_t current_sense_mode_bits() const {
        return test(CURRENT_SENSE_MODE_BITS);
    }
};

struct GetMeasurementRequest {
    std::uint16_t frame;
};

// Each array takes 25 * 4 = 100 bytes, so the currents begin at byte 100 and the record is 200
// bytes long.
struct GetMeasurementResponse {
    std::array<float, 25> voltage;  // volts
    std::array<float, 25> current;  // milliamperes
};

struct CalibrateResponse {
    std::uint8_t result;
};

// The four-byte alignment of status rounds the record up to 56 bytes; the last two belong to no
// field.
struct GetStatusResponse {
    std::uint32_t status;
    std::int16_t temp;
    Bytes<48> reserved;
};

struct MeasurementReadyResponse {
    std::uint8_t ready_status;
    Bytes<15> reserved;
};

struct AnalogDataRequest {
    std::uint16_t frame;
};

// Integer codes in place of the floats of GetMeasurementResponse, for the same 25 points, so the
// record is half as long.
struct AnalogDataResponse {
    std::array<std::uint16_t, 25> voltage_code;
    std::array<std::uint16_t, 25> current_code;
};

struct MainLightRequest {
    MainLightState state;
};

struct HeadLightRequest {
    HeadLightState state;
};

// Nothing here checks ranges; the record carries whatever values it is given.
struct MeasureSettingsRequest {
    // Divided by probe_signal_frequency this gives the samples in one period: 10000 samples per
    // second at 100 Hz make 100.
    float desc_frequency;                // samples per second
    float probe_signal_frequency;        // hertz
    std::uint32_t number_points;         // points per measured period
    // Its duration depends on desc_frequency: 1000 samples at 100000 per second last 10 ms.
    std::uint32_t number_charge_points;  // precharge length in samples
    float max_voltage;                   // volts
    float max_current;
    MeasureFlags measure_flags;
    Bytes<20> reserved;
};
using MeasureSettingsResponse = MeasureSettingsRequest;

// The wrappers stand directly inside the records, so an extra member or a virtual function in one
// would move every field behind it.
static_assert(sizeof(MainLightState) == 1 && sizeof(HeadLightState) == 1 &&
                  sizeof(MeasureFlags) == 4,
              "value types are as wide as their fields");

// The second argument is the expected size in bytes.
static_assert(plain_record<GetMeasurementRequest, 2>);
static_assert(offsetof(GetMeasurementRequest, frame) == 0);

static_assert(plain_record<GetMeasurementResponse, 200>);
static_assert(offsetof(GetMeasurementResponse, voltage) == 0);
static_assert(offsetof(GetMeasurementResponse, current) == 100);

static_assert(plain_record<CalibrateResponse, 1>);
static_assert(offsetof(CalibrateResponse, result) == 0);

static_assert(plain_record<GetStatusResponse, 56>);  // 54 bytes of fields and 2 of padding
static_assert(offsetof(GetStatusResponse, status) == 0);
static_assert(offsetof(GetStatusResponse, temp) == 4);
static_assert(offsetof(GetStatusResponse, reserved) == 6);

static_assert(plain_record<MeasurementReadyResponse, 16>);
static_assert(offsetof(MeasurementReadyResponse, ready_status) == 0);
static_assert(offsetof(MeasurementReadyResponse, reserved) == 1);

static_assert(plain_record<AnalogDataRequest, 2>);
static_assert(offsetof(AnalogDataRequest, frame) == 0);

static_assert(plain_record<AnalogDataResponse, 100>);
static_assert(offsetof(AnalogDataResponse, voltage_code) == 0);
static_assert(offsetof(AnalogDataResponse, current_code) == 50);

static_assert(plain_record<MainLightRequest, 1>);
static_assert(offsetof(MainLightRequest, state) == 0);
static_assert(plain_record<HeadLightRequest, 1>);
static_assert(offsetof(HeadLightRequest, state) == 0);

// Seven four-byte fields fill bytes 0 to 27 and the 20 reserved bytes end the record at 48,
// without padding. The offsets are needed beside the size: swapping max_voltage and max_current
// would keep 48 bytes but fail the checks for 16 and 20.
static_assert(plain_record<MeasureSettingsRequest, 48>);
static_assert(offsetof(MeasureSettingsRequest, desc_frequency) == 0);
static_assert(offsetof(MeasureSettingsRequest, probe_signal_frequency) == 4);
static_assert(offsetof(MeasureSettingsRequest, number_points) == 8);
static_assert(offsetof(MeasureSettingsRequest, number_charge_points) == 12);
static_assert(offsetof(MeasureSettingsRequest, max_voltage) == 16);
static_assert(offsetof(MeasureSettingsRequest, max_current) == 20);
static_assert(offsetof(MeasureSettingsRequest, measure_flags) == 24);
static_assert(offsetof(MeasureSettingsRequest, reserved) == 28);

}  // namespace txcore::pellix
