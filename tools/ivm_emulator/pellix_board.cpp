/*
 * Plays the older board model: it takes one decoded request at a time and returns a result code
 * with the raw bytes of a record. handle first applies the planted faults and then dispatches to
 * State, which holds the settings, the last curve and the moment it counts as ready. The settings
 * decide how a curve is computed, so replacing them discards the curve and its ready time. Time
 * comes in from the caller and noise from a seeded generator, so the same requests at the same
 * times give the same answers.
 */
#include "pellix_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "ivm_pellix.h"
#include "ivm_wire.h"

namespace txemu {

namespace {

// Sends the record's memory as it stands, so Record must be a plain structure laid out as on the
// line. The result keeps its default of 0.
template <typename Record>
PellixReply record_reply(const Record& record) {
    PellixReply reply;
    reply.record.resize(sizeof record);
    std::memcpy(reply.record.data(), &record, sizeof record);
    return reply;
}

// A reply of a result code alone, with an empty record.
PellixReply code(int32_t result) {
    PellixReply reply;
    reply.result = result;
    return reply;
}

// Unused bytes become '#' or zero: "abc" is followed by 13 of them. Longer text is cut at 16
// bytes, and a text of 16 or more has no terminating zero even without fill.
void put_text(uint8_t (&field)[16], const std::string& text, bool fill) {
    std::memset(field, fill ? '#' : 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// Returns 0 for mode bits it does not know. set_settings relies on that to refuse them, which in
// turn keeps the division in frame away from zero.
double sense_resistance(uint32_t flags) {
    switch (flags & CURRENT_SENSE_MODE_BITS) {
        case CURRENT_SENSE_MODE_250UA:
            return 47500.0;
        case CURRENT_SENSE_MODE_2M5A:
            return 4750.0;
        case CURRENT_SENSE_MODE_25MA:
            return 475.0;
        default:
            return 0.0;
    }
}

// Maps minus full scale to 1, zero to 32768 and plus full scale to 65535; values beyond the scale
// are clamped, so the sum cannot leave 16 bits. Half scale gives 16383.5, rounded to 16384, and so
// the code 49152.
uint16_t to_code(double value, double full_scale) {
    return static_cast<uint16_t>(std::lround(std::clamp(value / full_scale, -1.0, 1.0) * 32767.0) +
                                 32768);
}

}  // namespace

struct PellixBoard::State {
    // Not constant after start: handle removes used fail_once entries and stores a new profile
    // here.
    PellixOptions options;
    MeasureSettingsRequest settings{};
    std::optional<MeasureSettingsRequest> robust;  // saved by save_robust_settings
    // One generator serves all measurements, so repeated curves differ in noise while a run with
    // the same seed and requests repeats exactly.
    std::mt19937 random;
    // Empty until something is measured, and again after the settings are replaced.
    std::optional<Samples> samples;
    // Empty when no measurement has been started since the last reset; otherwise it stays set,
    // also after the time has passed.
    std::optional<Clock::time_point> ready_at;
    bool main_light = false;
    bool head_light = false;

    ProbeSettings probe_settings() const {
        ProbeSettings p;
        p.sampling_rate = settings.desc_frequency;
        p.frequency = settings.probe_signal_frequency;
        p.points = settings.number_points;
        p.amplitude = settings.max_voltage;
        p.sense_resistance = sense_resistance(settings.measure_flags);
        return p;
    }

    void measure_now() {
        samples = measure(options.component, probe_settings(), options.noise, random);
    }

    // Written under a temporary name and renamed, so a reader never sees half a file.
    void write_lights() const {
        if (options.state_file.empty()) {
            return;
        }
        const std::string temporary = options.state_file + ".tmp";
        FILE* f = std::fopen(temporary.c_str(), "w");
        if (f == nullptr) {
            // A state file that cannot be written is only reported; the light request is still
            // answered with IVM_OK.
            std::perror("ivm_emulator: state file");
            return;
        }
        std::fprintf(f, "main_light=%d\nhead_light=%d\n", main_light ? 1 : 0, head_light ? 1 : 0);
        std::fclose(f);
        std::rename(temporary.c_str(), options.state_file.c_str());
    }

    PellixReply identity() const {
        GetIdentityInformationResponse id{};
        const bool fill = options.identity_unterminated;
        // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, and 0xFF occurs nowhere
        // in UTF-8. With a manufacturer text of up to 13 bytes all three fit the field.
        put_text(id.manufacturer,
                 options.identity_invalid_utf8 ? options.manufacturer + "\xC3\x28\xFF"
                                               : options.manufacturer,
                 fill);
        put_text(id.product_name, options.product_name, fill);
        put_text(id.controller_name, options.controller_name, fill);
        id.hardware_major = static_cast<uint8_t>(options.hardware[0]);
        id.hardware_minor = static_cast<uint8_t>(options.hardware[1]);
        id.hardware_bugfix = static_cast<uint16_t>(options.hardware[2]);
        id.bootloader_major = static_cast<uint8_t>(options.bootloader[0]);
        id.bootloader_minor = static_cast<uint8_t>(options.bootloader[1]);
        id.bootloader_bugfix = static_cast<uint16_t>(options.bootloader[2]);
        id.firmware_major = static_cast<uint8_t>(options.firmware[0]);
        id.firmware_minor = static_cast<uint8_t>(options.firmware[1]);
        id.firmware_bugfix = static_cast<uint16_t>(options.firmware[2]);
        id.serial_number = options.serial_number;
        return record_reply(id);
    }

    PellixReply set_settings(const uint8_t* payload, size_t size) {
        MeasureSettingsRequest s{};
        if (size != sizeof s) {
            return code(IVM_ERR_INVALID_VALUE);
        }
        // Copied into a local first, so a refused record leaves the current settings and curve
        // untouched. The copy also avoids reading the structure from a payload that may not be
        // aligned for it.
        std::memcpy(&s, payload, size);
        const bool valid = std::isfinite(s.desc_frequency) && s.desc_frequency > 0.0f &&
                           std::isfinite(s.probe_signal_frequency) &&
                           s.probe_signal_frequency > 0.0f && std::isfinite(s.max_voltage) &&
                           s.max_voltage >= 0.0f && s.number_points >= 10 &&
                           s.number_points <= 1000 && sense_resistance(s.measure_flags) > 0.0;
        if (!valid) {
            return code(IVM_ERR_INVALID_VALUE);
        }
        settings = s;
        // The old curve belongs to the old settings; if kept, frame would go on serving it.
        samples.reset();
        ready_at.reset();
        return code(IVM_OK);
    }

    PellixReply frame(uint8_t command, const uint8_t* payload, size_t size) {
        uint16_t number = 0;
        if (size != sizeof number) {
            return code(IVM_ERR_INVALID_VALUE);
        }
        std::memcpy(&number, payload, sizeof number);
        // Without a started measurement the curve is made on demand. Later frames reuse it, so all
        // parts read by a host belong to one curve.
        if (!samples) {
            measure_now();
        }
        const size_t first = static_cast<size_t>(number) * IVM_FRAME_SIZE;
        if (first >= samples->voltage.size()) {
            return code(IVM_ERR_INVALID_VALUE);
        }
        // The last frame may be short; its remaining places keep the zeros from the {}
        // initialisation below.
        const size_t count = std::min<size_t>(IVM_FRAME_SIZE, samples->voltage.size() - first);
        if (command == IVM_CMD_GET_MEASUREMENT) {
            GetMeasurementResponse response{};
            std::copy_n(samples->voltage.begin() + first, count, response.voltage);
            std::copy_n(samples->current.begin() + first, count, response.current);
            return record_reply(response);
        }
        // Analog data: converter codes, signed full scale shifted onto the unsigned field.
        AnalogDataResponse analog{};
        // Volts over ohms times 1000 gives milliamperes, the current at full source voltage: each
        // volt counts for about 2.1 mA at 475 Ohm.
        const double amp_scale =
            MAX_SOURCE_VOLTAGE / sense_resistance(settings.measure_flags) * 1000.0;
        for (size_t k = 0; k < count; ++k) {
            analog.voltage_code[k] = to_code(samples->voltage[first + k], MAX_SOURCE_VOLTAGE);
            analog.current_code[k] = to_code(samples->current[first + k], amp_scale);
        }
        return record_reply(analog);
    }

    PellixReply light(bool& target, const uint8_t* payload, size_t size) {
        if (size != 1) {
            return code(IVM_ERR_INVALID_VALUE);
        }
        // Any byte other than the ON value switches the light off. The target is set before the
        // write because the file shows both lights.
        target = payload[0] == MAIN_LIGHT_STATE_ON;
        write_lights();
        return code(IVM_OK);
    }
};

PellixBoard::PellixBoard(PellixOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    // Read from s.options, as the parameter has been moved from by now.
    s.random.seed(s.options.seed);
    // Power-up settings: 100 points of a 100 Hz, 5 V probe through 475 Ohm; reserved bytes and
    // max_current carry values a host must keep as read.
    s.settings.desc_frequency = 10000.0f;
    s.settings.probe_signal_frequency = 100.0f;
    s.settings.number_points = 100;
    s.settings.max_voltage = 5.0f;
    s.settings.max_current = 25.0f;
    s.settings.measure_flags = CURRENT_SENSE_MODE_25MA;
    for (size_t i = 0; i < sizeof s.settings.reserved; ++i) {
        s.settings.reserved[i] = static_cast<uint8_t>(0xB0 + i);
    }
    // Writes the file with both lights off, so a reader need not wait for the first light command.
    s.write_lights();
}

// Defined here, where State is complete, as unique_ptr needs the full type to delete it.
PellixBoard::~PellixBoard() = default;

std::chrono::milliseconds PellixBoard::delay(uint8_t command) const {
    const char* name = ivm_wire_command_name(command);
    const auto& delays = state_->options.delay_ms;
    // The null test comes first because a std::string key cannot be built from a null name.
    // Commands without an entry get no delay.
    const auto it = name != nullptr ? delays.find(name) : delays.end();
    return std::chrono::milliseconds(it != delays.end() ? it->second : 0);
}

Reply PellixBoard::handle(uint8_t command, const uint8_t* payload, size_t size,
                          Clock::time_point now) {
    State& s = *state_;
    const char* name = ivm_wire_command_name(command);
    if (name == nullptr) {
        return code(IVM_ERR_NOT_IMPLEMENTED);
    }
    // Faults are applied before the switch, so a failed command changes no board state. A
    // permanent fault wins over a single one, which then stays unused.
    const auto fault = s.options.fail.find(name);
    if (fault != s.options.fail.end()) {
        return code(fault->second);
    }
    const auto once = s.options.fail_once.find(name);
    if (once != s.options.fail_once.end()) {
        // Copied out because erase invalidates the iterator.
        const int32_t result = once->second;
        s.options.fail_once.erase(once);
        return code(result);
    }
    switch (command) {
        case IVM_CMD_HELLO: {
            const uint32_t magic = IVM_WIRE_PELLIX_PROTOCOL_MAGIC;
            return record_reply(magic);
        }
        case IVM_CMD_BYE:
            // Only the ready time is dropped; the curve can still be read.
            s.ready_at.reset();
            return code(IVM_OK);
        case IVM_CMD_GET_IDENTITY:
            return s.identity();
        case IVM_CMD_GET_STATUS: {
            GetStatusResponse status{};
            status.temp = 312;
            return record_reply(status);
        }
        case IVM_CMD_PELLIX_GET_MEASURE_SETTINGS: {
            // The overrides go into a copy, so the board reports wrong values but keeps measuring
            // with the real ones.
            MeasureSettingsResponse reported = s.settings;
            if (s.options.reported_points) {
                reported.number_points = *s.options.reported_points;
            }
            if (s.options.reported_flags) {
                reported.measure_flags = *s.options.reported_flags;
            }
            return record_reply(reported);
        }
        case IVM_CMD_PELLIX_SET_MEASURE_SETTINGS:
            return s.set_settings(payload, size);
        case IVM_CMD_START_MEASUREMENT: {
            s.measure_now();
            // Two probe periods plus the charge points at the sampling rate. Power-up settings
            // give 2 / 100 Hz = 20 ms with no charge points; 50 of them at 10 kHz would add 5 ms.
            // The curve itself is computed at once, and only the ready answer waits.
            const double seconds = 2.0 / s.settings.probe_signal_frequency +
                                   s.settings.number_charge_points / s.settings.desc_frequency;
            s.ready_at = now + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds));
            return code(IVM_OK);
        }
        case IVM_CMD_PELLIX_MEASUREMENT_READY: {
            MeasurementReadyResponse ready{};
            ready.ready_status = s.ready_at && now >= *s.ready_at ? 1 : 0;
            return record_reply(ready);
        }
        case IVM_CMD_GET_MEASUREMENT:
        case IVM_CMD_PELLIX_ANALOG_DATA:
            return s.frame(command, payload, size);
        case IVM_CMD_PELLIX_CALIBRATE: {
            CalibrateResponse result{};
            // The calibration outcome travels in the record, while the result code of the reply
            // stays 0.
            result.result = s.options.calibration_result;
            return record_reply(result);
        }
        case IVM_CMD_PELLIX_SAVE_ROBUST_SETTINGS:
            s.robust = s.settings;
            return code(IVM_OK);
        case IVM_CMD_PELLIX_READ_ROBUST_SETTINGS:
            if (!s.robust) {
                return code(IVM_ERR_NO_DEVICE);  // nothing saved on this board yet
            }
            // Treated like newly set settings, so curve and ready time go. The saved copy remains
            // and can be read again.
            s.settings = *s.robust;
            s.samples.reset();
            s.ready_at.reset();
            return code(IVM_OK);
        case IVM_CMD_PELLIX_MAIN_LIGHT:
            return s.light(s.main_light, payload, size);
        case IVM_CMD_PELLIX_HEAD_LIGHT:
            return s.light(s.head_light, payload, size);
        case IVM_CMD_GET_PROFILE: {
            PellixReply reply;
            reply.record.assign(s.options.profile.begin(), s.options.profile.end());
            return reply;
        }
        case IVM_CMD_SET_PROFILE:
            // The length comes from size, so zero bytes are kept and GET_PROFILE returns the same
            // bytes.
            s.options.profile.assign(reinterpret_cast<const char*>(payload), size);
            return code(IVM_OK);
        default:
            // Reached by commands that have a name in the protocol but no case in this model.
            return code(IVM_ERR_NOT_IMPLEMENTED);
    }
}

}  // namespace txemu
