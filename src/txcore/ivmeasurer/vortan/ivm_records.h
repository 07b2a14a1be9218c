/*
 * Gives the board library's calls their data: integer wrappers with named constants sit inside
 * fixed-size structs, one for each request or response that carries fields. IvmDeviceHandle takes
 * a request as a whole record or as field values and returns the response record the library has
 * filled. Settings are read and written through one shared type, so a record that was read can be
 * altered and sent back whole. The assertions at the end tie each struct to the library's layout,
 * so a struct and its assertions change together, and only when the library's own interface
 * changes.
 */
#pragma once
// The request and response records of the current board model's library (board protocol
// 1.0.2): plain structures in native byte order with natural alignment, passed to the library
// by address. Their layout is the library's interface, so every size and offset is checked
// at compile time. Text fields are zero-padded bytes that need not end in a zero byte.
//
// A record made with `{}` is zero-filled; aggregate initialisation gives the fields in order.
// Fields whose values the protocol names have a small value type with the constants and one
// test per constant (`ready_status.measurement_complete()`: the field ANDed with it).

#include <array>
#include <cstddef>
#include <cstdint>

#include "txcore/devicebinding/identity_record.h"
#include "txcore/devicebinding/plain_record.h"

namespace txcore::vortan {

struct FrameNumber : NamedValueField<std::uint16_t> {
    using NamedValueField::NamedValueField;
    // The arrays of the measurement responses spell out 25 themselves, so this constant and those
    // lengths have to stay equal.
    static constexpr std::uint16_t FRAME_SIZE = 25;  // points per frame
    // Gives the bits the stored frame number shares with 25, not the number of points: a stored 3
    // gives 3 & 25 = 1. Code that needs the count reads FRAME_SIZE.
    constexpr std::uint16_t frame_size() const { return test(FRAME_SIZE); }
};

// This byte is separate from the result code of the library call: a failing call raises one of
// Errors, while this value is handed to the caller of start_autocalibration to judge.
struct Result : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t CALIBRATION_OK = 0;
    constexpr std::uint8_t calibration_ok() const { return test(CALIBRATION_OK); }
};

// A zero-filled response already holds the value of STATUS_OK, so the field tells something only
// after the call has returned without raising.
struct Status : NamedValueField<std::uint32_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint32_t STATUS_OK = 0;
    constexpr std::uint32_t status_ok() const { return test(STATUS_OK); }
};

// Zero is also what a fresh record contains, so a record the library has not written yet reads as
// not complete.
struct ReadyStatus : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t MEASUREMENT_NOT_COMPLETE = 0;
    static constexpr std::uint8_t MEASUREMENT_COMPLETE = 1;
    constexpr std::uint8_t measurement_not_complete() const {
        return test(MEASUREMENT_NOT_COMPLETE);
    }
    constexpr std::uint8_t measurement_complete() const { return test(MEASUREMENT_COMPLETE); }
};

struct Rank : NamedValueField<std::uint32_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint32_t RANKING_NOT_SUPPORTED = 0;
    static constexpr std::uint32_t RANK_PRIMARY = 1;
    constexpr std::uint32_t ranking_not_supported() const { return test(RANKING_NOT_SUPPORTED); }
    constexpr std::uint32_t rank_primary() const { return test(RANK_PRIMARY); }
};

// The bounds are for number_points in the settings record. At 25 points per frame, 1000 points
// fill 40 frames, while 10 points fill less than one. A zero-filled settings record has 0 points,
// below the minimum, so the field must be set before the record is sent.
struct NumberPoints : NamedValueField<std::uint32_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint32_t MIN_NUMBER_POINTS = 10;
    static constexpr std::uint32_t MAX_NUMBER_POINTS = 1000;
    constexpr std::uint32_t min_number_points() const { return test(MIN_NUMBER_POINTS); }
    constexpr std::uint32_t max_number_points() const { return test(MAX_NUMBER_POINTS); }
};

// These numbers go to the library as they stand, so renumbering them changes the mode that is
// requested. The field is four bytes wide, unlike the one-byte OutputMode.
struct CurrentSensorMode : NamedValueField<std::uint32_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_ISOLATED = 0;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_I_LOW = 1;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_I_MID = 2;
    static constexpr std::uint32_t CURRENT_SENSE_MODE_I_HIGH = 3;
    constexpr std::uint32_t current_sense_mode_isolated() const {
        return test(CURRENT_SENSE_MODE_ISOLATED);
    }
    constexpr std::uint32_t current_sense_mode_i_low() const {
        return test(CURRENT_SENSE_MODE_I_LOW);
    }
    constexpr std::uint32_t current_sense_mode_i_mid() const {
        return test(CURRENT_SENSE_MODE_I_MID);
    }
    constexpr std::uint32_t current_sense_mode_i_high() const {
        return test(CURRENT_SENSE_MODE_I_HIGH);
    }
};

// One byte wide on purpose of the layout: in the settings record the reserved bytes start directly
// behind it, at offset 29, and a wider type would move them.
struct OutputMode : NamedValueField<std::uint8_t> {
    using NamedValueField::NamedValueField;
    static constexpr std::uint8_t OUT_MODE_PROBE_SIGNAL_CONTINUOUS = 0;
    static constexpr std::uint8_t OUT_MODE_GROUNDED_CONTINUOUS = 1;
    static constexpr std::uint8_t OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING = 2;
    constexpr std::uint8_t out_mode_probe_signal_continuous() const {
        return test(OUT_MODE_PROBE_SIGNAL_CONTINUOUS);
    }
    constexpr std::uint8_t out_mode_grounded_continuous() const {
        return test(OUT_MODE_GROUNDED_CONTINUOUS);
    }
    constexpr std::uint8_t out_mode_probe_signal_with_grounding() const {
        return test(OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING);
    }
};

struct GetMeasurementRequest {
    FrameNumber frame_number;
};

// One frame of a measurement. Currents are in milliamperes, while the noise amplitudes in
// MIN_VAR_TABLE are in amperes, so a value has to be divided by 1000 before the two meet: 2.5 mA
// is 0.0025 A.
struct GetMeasurementResponse {
    std::array<float, 25> voltage;  // volts
    std::array<float, 25> current;  // milliamperes
};

struct StartAutocalibrationResponse {
    Result result;
};

// The temperature field is signed, so negative values survive; reading it as unsigned would turn
// -1 into 65535.
struct GetStatusResponse {
    Status status;
    std::int16_t temp;
    Bytes<48> reserved;
};

struct CheckMeasurementStatusResponse {
    ReadyStatus ready_status;
    Bytes<15> reserved;
};

// Uses a bare integer where GetMeasurementRequest uses FrameNumber; both occupy the same two
// bytes.
struct GetMeasurementRawRequest {
    std::uint16_t frame;
};

struct GetMeasurementRawResponse {
    std::array<std::uint16_t, 25> adc_high_code;
    std::array<std::uint16_t, 25> adc_low_code;
};

struct GetDeviceRankResponse {
    Rank rank;
    Bytes<128> reserved0;
};

// Serves as request and response alike through the alias below. The setter sends all fields at
// once, so changing one setting means starting from the record that get_measurement_settings
// returned; that also carries the reserved bytes through unchanged.
struct MeasurementSettingsRequest {
    float sampling_rate;                 // samples per second
    float probe_signal_frequency;        // hertz
    NumberPoints number_points;          // points per measured period
    std::uint32_t number_charge_points;  // precharge length in samples
    float max_voltage;                   // volts
    Bytes<4> reserved0;
    CurrentSensorMode current_sensor_mode;
    OutputMode output_mode;
    Bytes<19> reserved1;
};
using MeasurementSettingsResponse = MeasurementSettingsRequest;

// Shared by reading and writing, like the measurement settings. A zero-filled record has every
// multiplier at 0, so a partial change should start from the record that was read.
struct CalibrationSettingsRequest {
    Bytes<8> reserved0;
    float adc_mult;
    float adcv_offset;
    float current_sense1_mult;
    float current_sense1_offset;
    float current_sense2_mult;
    float current_sense2_offset;
    float current_sense3_mult;
    float current_sense3_offset;
    Bytes<72> reserved1;
};
using CalibrationSettingsResponse = CalibrationSettingsRequest;

// --- The layout the library expects, checked field by field.
static_assert(sizeof(FrameNumber) == 2 && sizeof(Result) == 1 && sizeof(Status) == 4 &&
                  sizeof(ReadyStatus) == 1 && sizeof(Rank) == 4 && sizeof(NumberPoints) == 4 &&
                  sizeof(CurrentSensorMode) == 4 && sizeof(OutputMode) == 1,
              "value types are as wide as their fields");

// The second argument is the expected total size in bytes, tail padding included.
static_assert(plain_record<GetMeasurementRequest, 2>);
static_assert(offsetof(GetMeasurementRequest, frame_number) == 0);

static_assert(plain_record<GetMeasurementResponse, 200>);
static_assert(offsetof(GetMeasurementResponse, voltage) == 0);
// 25 floats of 4 bytes put the second array at 100 and the end at 200.
static_assert(offsetof(GetMeasurementResponse, current) == 100);

static_assert(plain_record<StartAutocalibrationResponse, 1>);
static_assert(offsetof(StartAutocalibrationResponse, result) == 0);

static_assert(plain_record<GetStatusResponse, 56>);  // 54 bytes of fields and 2 of padding
static_assert(offsetof(GetStatusResponse, status) == 0);
static_assert(offsetof(GetStatusResponse, temp) == 4);
// The offsets catch what the size misses: with a four-byte temp this field would move to 8, yet
// the total would still be 4 + 4 + 48 = 56.
static_assert(offsetof(GetStatusResponse, reserved) == 6);

static_assert(plain_record<CheckMeasurementStatusResponse, 16>);
static_assert(offsetof(CheckMeasurementStatusResponse, ready_status) == 0);
static_assert(offsetof(CheckMeasurementStatusResponse, reserved) == 1);

static_assert(plain_record<GetMeasurementRawRequest, 2>);
static_assert(offsetof(GetMeasurementRawRequest, frame) == 0);

static_assert(plain_record<GetMeasurementRawResponse, 100>);
static_assert(offsetof(GetMeasurementRawResponse, adc_high_code) == 0);
static_assert(offsetof(GetMeasurementRawResponse, adc_low_code) == 50);

static_assert(plain_record<GetDeviceRankResponse, 132>);
static_assert(offsetof(GetDeviceRankResponse, rank) == 0);
static_assert(offsetof(GetDeviceRankResponse, reserved0) == 4);

// The response alias names the same type, so these checks cover both directions.
static_assert(plain_record<MeasurementSettingsRequest, 48>);
static_assert(offsetof(MeasurementSettingsRequest, sampling_rate) == 0);
static_assert(offsetof(MeasurementSettingsRequest, probe_signal_frequency) == 4);
static_assert(offsetof(MeasurementSettingsRequest, number_points) == 8);
static_assert(offsetof(MeasurementSettingsRequest, number_charge_points) == 12);
static_assert(offsetof(MeasurementSettingsRequest, max_voltage) == 16);
static_assert(offsetof(MeasurementSettingsRequest, reserved0) == 20);
static_assert(offsetof(MeasurementSettingsRequest, current_sensor_mode) == 24);
static_assert(offsetof(MeasurementSettingsRequest, output_mode) == 28);
// Byte arrays need no alignment, so this follows the single byte at 28 directly, and 29 + 19 = 48.
// With only 16 reserved bytes the fields would end at 45 and still be padded to 48.
static_assert(offsetof(MeasurementSettingsRequest, reserved1) == 29);

static_assert(plain_record<CalibrationSettingsRequest, 112>);
static_assert(offsetof(CalibrationSettingsRequest, reserved0) == 0);
static_assert(offsetof(CalibrationSettingsRequest, adc_mult) == 8);
static_assert(offsetof(CalibrationSettingsRequest, adcv_offset) == 12);
static_assert(offsetof(CalibrationSettingsRequest, current_sense1_mult) == 16);
static_assert(offsetof(CalibrationSettingsRequest, current_sense1_offset) == 20);
static_assert(offsetof(CalibrationSettingsRequest, current_sense2_mult) == 24);
static_assert(offsetof(CalibrationSettingsRequest, current_sense2_offset) == 28);
static_assert(offsetof(CalibrationSettingsRequest, current_sense3_mult) == 32);
static_assert(offsetof(CalibrationSettingsRequest, current_sense3_offset) == 36);
// Eight reserved bytes and eight floats give 8 + 32 = 40, and 72 more bytes give 112.
static_assert(offsetof(CalibrationSettingsRequest, reserved1) == 40);

}  // namespace txcore::vortan
