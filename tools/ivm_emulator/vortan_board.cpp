/*
 * Answers each request through handle(), which applies the planted faults first and then acts on
 * the command. The stored settings drive measure_now(), which fills samples_, and get_frame() cuts
 * those samples into numbered frames. A host normally sets the settings, starts a measurement,
 * polls its status and then fetches the frames. New settings discard the samples and the ready
 * time, so the samples held always match the current settings. Time comes in as an argument, and
 * nothing here waits.
 */
#include "vortan_board.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ivm_wire.h"

namespace txemu {

namespace {

// The record goes out byte for byte as it lies in memory, so Record must be trivially copyable.
// The result code keeps Reply's default.
template <typename Record>
Reply record_reply(const Record& record) {
    Reply reply;
    reply.record.resize(sizeof record);
    std::memcpy(reply.record.data(), &record, sizeof record);
    return reply;
}

Reply code(int32_t result) {
    Reply reply;
    reply.result = result;
    return reply;
}

// The array reference keeps the field's size, so sizeof gives 16 and longer text is cut there.
// "IVM Vortan" takes 10 bytes and leaves six zeros, or six '#' when fill is set, so that no
// terminator remains.
void put_text(uint8_t (&field)[16], const std::string& text, bool fill) {
    std::memset(field, fill ? '#' : 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// 0 marks an unknown mode. set_settings() refuses such a mode, which keeps later divisions by the
// resistance away from zero.
double sense_resistance(uint32_t mode) {
    switch (mode) {
        case IVM_CURRENT_SENSE_MODE_I_LOW:
            return 47500.0;
        case IVM_CURRENT_SENSE_MODE_I_MID:
            return 4750.0;
        case IVM_CURRENT_SENSE_MODE_I_HIGH:
            return 475.0;
        default:
            return 0.0;
    }
}

// The clamp keeps codes within -32767 to 32767. Half of full scale is 16383.5 and rounds to 16384.
int16_t to_code(double value, double full_scale) {
    return static_cast<int16_t>(std::lround(std::clamp(value / full_scale, -1.0, 1.0) * 32767.0));
}

}  // namespace

std::optional<Version> Version::parse(const std::string& text) {
    unsigned parts[3];
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        // strtoul() alone would accept leading spaces and signs, so each part must start with a
        // digit.
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            return std::nullopt;
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 10);
        // The first two parts must end at a dot and the last at the end of the text.
        // "255.255.65535" passes, while "256.0.0" and "1.2.3a" do not. A number too big for
        // strtoul() comes back as its maximum and fails the limit as well.
        if (value > (i < 2 ? 255ul : 65535ul) || *end != (i < 2 ? '.' : '\0')) {
            return std::nullopt;
        }
        parts[i] = static_cast<unsigned>(value);
        p = end + (i < 2 ? 1 : 0);
    }
    return Version{parts[0], parts[1], parts[2]};
}

// options_ must stay declared before random_: members are initialised in declaration order, and
// the seed is read from options_.
VortanBoard::VortanBoard(VortanOptions options)
    : options_(std::move(options)), random_(options_.seed) {
    // Power-up settings: 100 points of a 100 Hz, 5 V probe through 4750 Ohm. The reserved bytes
    // carry a pattern, so a host that does not keep them as read shows it.
    settings_.sampling_rate = 10000.0f;
    settings_.probe_signal_frequency = 100.0f;
    settings_.number_points = 100;
    settings_.number_charge_points = 0;
    settings_.max_voltage = 5.0f;
    const uint8_t reserved0[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(settings_.reserved0, reserved0, sizeof reserved0);
    settings_.current_sensor_mode = IVM_CURRENT_SENSE_MODE_I_MID;
    settings_.output_mode = IVM_OUT_MODE_PROBE_SIGNAL_CONTINUOUS;
    for (size_t i = 0; i < sizeof settings_.reserved1; ++i) {
        settings_.reserved1[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // The multipliers are stored and handed back on request; the simulated measurement does not
    // apply them.
    calibration_.adc_mult = 1.0f;
    calibration_.current_sense1_mult = 1.0f;
    calibration_.current_sense2_mult = 1.0f;
    calibration_.current_sense3_mult = 1.0f;
}

std::chrono::milliseconds VortanBoard::delay(uint8_t command) const {
    const char* name = ivm_wire_command_name(command);
    // The null check comes first because a std::string key cannot be built from a null pointer.
    const auto it = name != nullptr ? options_.delay_ms.find(name) : options_.delay_ms.end();
    return std::chrono::milliseconds(it != options_.delay_ms.end() ? it->second : 0);
}

Reply VortanBoard::handle(uint8_t command, const uint8_t* payload, size_t size,
                          Clock::time_point now) {
    const char* name = ivm_wire_command_name(command);
    if (name == nullptr) {
        return code(IVM_ERR_NOT_IMPLEMENTED);
    }
    // A planted fault answers before the command has any effect: a failed start measures nothing,
    // and failed settings are neither stored nor logged. A command in both tables keeps getting
    // the permanent fault, and its fail_once entry is not used up.
    const auto fault = options_.fail.find(name);
    if (fault != options_.fail.end()) {
        return code(fault->second);
    }
    const auto once = options_.fail_once.find(name);
    if (once != options_.fail_once.end()) {
        // The result is copied out first because erase() invalidates the iterator.
        const int32_t result = once->second;
        options_.fail_once.erase(once);
        return code(result);
    }
    switch (command) {
        case IVM_CMD_HELLO: {
            const uint32_t magic = IVM_WIRE_PROTOCOL_MAGIC;
            return record_reply(magic);
        }
        case IVM_CMD_BYE:
            // Only the ready time is dropped. Settings, calibration and samples outlive the
            // session.
            ready_at_.reset();
            return code(IVM_OK);
        case IVM_CMD_GET_IDENTITY:
            return identity();
        case IVM_CMD_GET_STATUS: {
            GetStatusResponse status{};
            status.status = IVM_STATUS_OK;
            status.temp = 365;
            return record_reply(status);
        }
        case IVM_CMD_GET_RANK: {
            GetDeviceRankResponse rank{};
            rank.rank = options_.rank;
            return record_reply(rank);
        }
        case IVM_CMD_GET_SETTINGS: {
            // The override changes a copy, so the board goes on measuring with its real number of
            // points.
            MeasurementSettingsResponse reported = settings_;
            if (options_.reported_points) {
                reported.number_points = *options_.reported_points;
            }
            return record_reply(reported);
        }
        case IVM_CMD_SET_SETTINGS:
            return set_settings(payload, size);
        case IVM_CMD_START_MEASUREMENT: {
            // A new start while one runs starts over: the probe needs two whole periods after
            // the precharge before a period can be taken.
            measure_now();
            // With the power-up settings this is 2 / 100 + 0 / 10000 = 20 ms; 500 charge points
            // would add 50 ms. The samples already exist by now, so a component changed during the
            // wait does not affect them.
            const double seconds = 2.0 / settings_.probe_signal_frequency +
                                   settings_.number_charge_points / settings_.sampling_rate;
            ready_at_ = now + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds));
            return code(IVM_OK);
        }
        case IVM_CMD_CHECK_STATUS: {
            CheckMeasurementStatusResponse status{};
            // With no ready time the answer is "not complete". Once complete, it stays so until a
            // new start, accepted settings or a BYE.
            status.ready_status = ready_at_ && now >= *ready_at_ ? IVM_MEASUREMENT_COMPLETE
                                                                 : IVM_MEASUREMENT_NOT_COMPLETE;
            return record_reply(status);
        }
        case IVM_CMD_GET_MEASUREMENT:
        case IVM_CMD_GET_MEASUREMENT_RAW:
            return get_frame(command, payload, size);
        case IVM_CMD_START_AUTOCALIBRATION: {
            StartAutocalibrationResponse result{};
            result.result = options_.calibration_result;
            return record_reply(result);
        }
        case IVM_CMD_GET_CALIBRATION:
            return record_reply(calibration_);
        case IVM_CMD_SET_CALIBRATION:
            // The exact size is required before the copy, which would otherwise overrun the record
            // or leave part of it old. The values themselves are not checked.
            if (size != sizeof calibration_) {
                return code(IVM_ERR_INVALID_VALUE);
            }
            std::memcpy(&calibration_, payload, size);
            return code(IVM_OK);
        // The profile travels as plain bytes without a terminator, so the record's size is its
        // length.
        case IVM_CMD_GET_PROFILE: {
            Reply reply;
            reply.record.assign(options_.profile.begin(), options_.profile.end());
            return reply;
        }
        case IVM_CMD_SET_PROFILE:
            options_.profile.assign(reinterpret_cast<const char*>(payload), size);
            return code(IVM_OK);
        default:
            return code(IVM_ERR_NOT_IMPLEMENTED);
    }
}

Reply VortanBoard::identity() const {
    GetIdentityInformationResponse id{};
    const bool fill = options_.identity_unterminated;
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, and 0xFF never occurs in
    // UTF-8. They follow the name, so a manufacturer of 16 bytes or more would push them out of
    // the field.
    put_text(id.manufacturer,
             options_.identity_invalid_utf8 ? options_.manufacturer + "\xC3\x28\xFF"
                                            : options_.manufacturer,
             fill);
    put_text(id.product_name, options_.product_name, fill);
    put_text(id.controller_name, options_.controller_name, fill);
    // The casts keep only the low bits. Version::parse() enforces the field limits, but a Version
    // filled in directly does not: a major of 256 would be sent as 0.
    id.hardware_major = static_cast<uint8_t>(options_.hardware.major);
    id.hardware_minor = static_cast<uint8_t>(options_.hardware.minor);
    id.hardware_bugfix = static_cast<uint16_t>(options_.hardware.bugfix);
    id.bootloader_major = static_cast<uint8_t>(options_.bootloader.major);
    id.bootloader_minor = static_cast<uint8_t>(options_.bootloader.minor);
    id.bootloader_bugfix = static_cast<uint16_t>(options_.bootloader.bugfix);
    id.firmware_major = static_cast<uint8_t>(options_.firmware.major);
    id.firmware_minor = static_cast<uint8_t>(options_.firmware.minor);
    id.firmware_bugfix = static_cast<uint16_t>(options_.firmware.bugfix);
    id.serial_number = options_.serial_number;
    return record_reply(id);
}

Reply VortanBoard::set_settings(const uint8_t* payload, size_t size) {
    MeasurementSettingsRequest s{};
    if (size != sizeof s) {
        return code(IVM_ERR_INVALID_VALUE);
    }
    std::memcpy(&s, payload, size);
    // Logging comes before validation so that refused values show up too, but a record of the
    // wrong size has already been turned away. The file is closed after each line, so the line is
    // written out before the reply is returned. If the log cannot be opened, the request is still
    // handled.
    if (!options_.settings_log.empty()) {
        if (std::FILE* log = std::fopen(options_.settings_log.c_str(), "a")) {
            std::fprintf(
                log,
                "max_voltage=%g probe_signal_frequency=%g sampling_rate=%g "
                "number_points=%u current_sensor_mode=%u\n",
                static_cast<double>(s.max_voltage), static_cast<double>(s.probe_signal_frequency),
                static_cast<double>(s.sampling_rate), s.number_points, s.current_sensor_mode);
            std::fclose(log);
        }
    }
    // The rate and the frequency must be above zero because the timing and the simulation divide
    // by them. The voltage has no upper limit here: 20 V is accepted and reported back as 20 V,
    // while measure() drives only 12 V.
    const bool valid = std::isfinite(s.sampling_rate) && s.sampling_rate > 0.0f &&
                       std::isfinite(s.probe_signal_frequency) && s.probe_signal_frequency > 0.0f &&
                       std::isfinite(s.max_voltage) && s.max_voltage >= 0.0f &&
                       s.number_points >= IVM_MIN_NUMBER_POINTS &&
                       s.number_points <= IVM_MAX_NUMBER_POINTS &&
                       sense_resistance(s.current_sensor_mode) > 0.0 &&
                       s.output_mode <= IVM_OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING;
    if (!valid) {
        return code(IVM_ERR_INVALID_VALUE);
    }
    // The whole record is taken over, reserved bytes included. A refused record never gets here,
    // so the old settings and samples stay in use.
    settings_ = s;
    // What was measured belongs to the old settings.
    samples_.reset();
    ready_at_.reset();
    return code(IVM_OK);
}

ProbeSettings VortanBoard::probe_settings() const {
    ProbeSettings p;
    p.sampling_rate = settings_.sampling_rate;
    p.frequency = settings_.probe_signal_frequency;
    p.points = settings_.number_points;
    // A grounded output is simulated as amplitude 0. The noise scales with the amplitude, so it
    // vanishes as well.
    p.amplitude = settings_.output_mode == IVM_OUT_MODE_GROUNDED_CONTINUOUS
                      ? 0.0
                      : static_cast<double>(settings_.max_voltage);
    p.sense_resistance = sense_resistance(settings_.current_sensor_mode);
    return p;
}

void VortanBoard::measure_now() {
    const Component component =
        options_.component_source ? options_.component_source() : options_.component;
    samples_ = measure(component, probe_settings(), options_.noise, random_);
    // The count includes measurements that get_frame() starts by itself. With nan_curves = 2 the
    // first two curves get one NaN in the middle of the current, at index 50 of 100 points; the
    // voltage is left alone.
    if (++measurements_ <= options_.nan_curves && !samples_->current.empty()) {
        samples_->current[samples_->current.size() / 2] = std::nan("");
    }
}

Reply VortanBoard::get_frame(uint8_t command, const uint8_t* payload, size_t size) {
    uint16_t frame = 0;
    if (size != sizeof frame) {
        return code(IVM_ERR_INVALID_VALUE);
    }
    std::memcpy(&frame, payload, sizeof frame);
    // The ready time is not consulted here, so frames can be fetched before the status says
    // complete.
    if (!samples_) {
        // Never started since the settings changed: the output runs continuously anyway.
        measure_now();
    }
    const size_t first = static_cast<size_t>(frame) * IVM_FRAME_SIZE;
    // Frame n starts at sample n × IVM_FRAME_SIZE. A frame that would start at or past the end is
    // refused; one that starts inside but runs over is sent partly filled, with zeros after the
    // last sample.
    if (first >= samples_->voltage.size()) {
        return code(IVM_ERR_INVALID_VALUE);
    }
    const size_t count = std::min<size_t>(IVM_FRAME_SIZE, samples_->voltage.size() - first);
    if (command == IVM_CMD_GET_MEASUREMENT) {
        GetMeasurementResponse response{};
        std::copy_n(samples_->voltage.begin() + first, count, response.voltage);
        std::copy_n(samples_->current.begin() + first, count, response.current);
        return record_reply(response);
    }
    // Raw converter codes: signed 16-bit full scale mapped onto the unsigned field.
    GetMeasurementRawResponse raw{};
    // Full scale is the current 12 V drives through the sense resistor alone, in mA like the
    // samples: 12 / 4750 × 1000 = 2.526. Using the present settings is right because a change of
    // settings drops the samples.
    const double amp_scale = MAX_SOURCE_VOLTAGE / probe_settings().sense_resistance * 1000.0;
    for (size_t k = 0; k < count; ++k) {
        // The offset puts 0 V at code 32768, 12 V at 65535 and -12 V at 1. Samples can reach 12.6
        // V, and to_code() holds those at the end codes. Unused places in a short last frame hold
        // code 0, which differs from the code for 0 V.
        raw.adc_high_code[k] = static_cast<uint16_t>(
            to_code(samples_->voltage[first + k], MAX_SOURCE_VOLTAGE) + 32768);
        raw.adc_low_code[k] =
            static_cast<uint16_t>(to_code(samples_->current[first + k], amp_scale) + 32768);
    }
    return record_reply(raw);
}

}  // namespace txemu
