/*
 * Drives one board through device_, translating MeasurementSettings to and from the board's record
 * and joining measured frames into a curve. Construction first checks the board through a separate
 * temporary handle; opening device_ may then also write the default settings. A measurement goes
 * from trigger_measurement through polling measurement_is_ready to get_last_iv_curve, which asks
 * the board for its settings again to learn how many points to read. Device calls on device_ other
 * than closing run inside close_on_error, so a board that failed ends up closed and reconnect()
 * can start over.
 */
#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/ivmeasurer/curve_processing.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/ivmeasurer/tarnix_board_settings.h"

namespace txcore::vortan {

namespace {

// The board's current sensor modes, in the order of TARNIX_SENSE_RESISTANCES.
constexpr std::uint32_t SENSE_MODES[] = {
    CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH,
    CurrentSensorMode::CURRENT_SENSE_MODE_I_MID,
    CurrentSensorMode::CURRENT_SENSE_MODE_I_LOW,
};
// Positions in the two tables are used interchangeably as the sense index, so a length mismatch
// would read past an end. The order is not checked here and must be kept by hand.
static_assert(std::size(SENSE_MODES) == TARNIX_SENSE_COUNT);

// A 16-byte text of the identity record: UTF-8, every zero character removed.
std::string identity_text(const Bytes<16>& field) {
    // All 16 bytes are decoded before zeros are dropped, so text after an inner zero is kept.
    std::string text = decode_utf8_all(reinterpret_cast<const char*>(field.data()), field.size());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Points of one probe period at the settings the board holds (0 when they make none).
std::size_t period_points(float sampling_rate, float probe_signal_frequency) {
    // The negated comparisons also catch NaN, which would otherwise reach the integer conversion
    // below.
    if (!(sampling_rate > 0) || !(probe_signal_frequency > 0)) {
        return 0;
    }
    // Rounds down to whole samples: 10000 / 100 gives 100, and 100000 / 30000 gives 3.
    return static_cast<std::size_t>(std::floor(static_cast<double>(sampling_rate) /
                                               static_cast<double>(probe_signal_frequency)));
}

}  // namespace

IVMeasurerVortan::IVMeasurerVortan(std::string url, std::string name, std::string config,
                                   bool defer_open, bool force_open)
    : IVMeasurerBase(url, std::move(name)), config_(std::move(config)), device_(url, true) {
    // The checks open the board through a handle of their own, which is closed again when the
    // result is dropped here: the board is opened once for the check and again for use.
    open_device_safe<IvmDeviceHandle>(url, config_, &Library::logging_callback, force_open);
    // With defer_open the checks have still run, but device_ stays closed until open_device() is
    // called.
    if (!defer_open) {
        // Not virtual here on purpose: the object is still being built.
        IVMeasurerVortan::open_device();
    }
}

// These values give 10000 / 100 = 100 points a period and the middle sense resistor; the zero
// delay gives 0 charge points and reads back as absent.
MeasurementSettings IVMeasurerVortan::default_settings() {
    return MeasurementSettings(10000, 4750, 5, 100, 0.0);
}

void IVMeasurerVortan::open_device() {
    close_on_error([this] {
        device_.open_device();
        // Inside the same wrapper as the opening, so a device failure while writing the defaults
        // closes the board just opened.
        if (default_settings_on_open()) {
            set_settings(default_settings());
        }
    });
}

void IVMeasurerVortan::close_device() {
    try {
        device_.close_device();
    } catch (const std::exception& e) {
        log_handle_close_failure(url(), e);
    }
}

bool IVMeasurerVortan::reconnect() {
    // Since close_device() logs its errors instead of throwing them, a handle that fails to close
    // does not prevent the new opening.
    close_device();
    try {
        open_device();
    } catch (const RuntimeError&) {
        return false;  // the wrapper has closed the board again
    } catch (const OSError&) {
        return false;
    }
    return true;
}

std::optional<int> IVMeasurerVortan::calibrate() {
    // The result byte is widened and handed on uninterpreted; judging it is up to the caller.
    return close_on_error([this] { return static_cast<int>(device_.start_autocalibration()); });
}

void IVMeasurerVortan::trigger_measurement() {
    if (is_freezed()) {
        return;
    }
    close_on_error([this] { device_.start_measurement(); });
}

bool IVMeasurerVortan::measurement_is_ready() {
    // A frozen measurer never reports ready, so a loop waiting for true must also watch for
    // freezing.
    if (is_freezed()) {
        return false;
    }
    return close_on_error([this] {
        return device_.check_measurement_status().ready_status.measurement_complete() != 0;
    });
}

void IVMeasurerVortan::set_settings(const std::optional<MeasurementSettings>& settings) {
    if (!settings) {
        return;
    }
    close_on_error([&] {
        // Starting from the record the board holds keeps the fields not assigned below, such as
        // the reserved ones.
        MeasurementSettingsRequest record = device_.get_measurement_settings();
        // Validation throws before anything is written, so refused settings leave the board as it
        // was.
        const TarnixRecordSettings checked = tarnix_record_settings(*settings);
        record.sampling_rate = checked.sampling_rate;
        record.max_voltage = checked.max_voltage;
        record.probe_signal_frequency = checked.probe_signal_frequency;
        // For example, 4750 Ohm has sense index 1 and so selects CURRENT_SENSE_MODE_I_MID.
        record.current_sensor_mode = SENSE_MODES[checked.sense];
        record.number_points = checked.number_points;
        record.number_charge_points = checked.number_charge_points;
        record.output_mode = OutputMode::OUT_MODE_PROBE_SIGNAL_CONTINUOUS;
        device_.set_measurement_settings(record);
    });
}

MeasurementSettings IVMeasurerVortan::get_settings() {
    return close_on_error([this] {
        const MeasurementSettingsResponse record = device_.get_measurement_settings();
        const auto mode = std::find(std::begin(SENSE_MODES), std::end(SENSE_MODES),
                                    record.current_sensor_mode.value);
        // Without this check an unknown mode would index past the end of TARNIX_SENSE_RESISTANCES.
        if (mode == std::end(SENSE_MODES)) {
            throw DeviceValueError("Got unexpected current_sensor_mode from IVM device: " +
                                   std::to_string(record.current_sensor_mode.value) + ".");
        }
        // At 10000 Hz, 25000 charge points read back as a delay of 2.5 s, while 5000 make 0.5 s
        // and read back as no delay.
        return tarnix_settings_from_record(
            record.sampling_rate, static_cast<std::size_t>(mode - std::begin(SENSE_MODES)),
            record.max_voltage, record.probe_signal_frequency, record.number_charge_points);
    });
}

IVCurve IVMeasurerVortan::get_last_iv_curve() {
    return get_last_iv_curve(false);
}

IVCurve IVMeasurerVortan::get_last_iv_curve(bool raw) {
    // Error handling sits inside the caching callable, so a failed read leaves as an exception and
    // yields no curve to cache.
    return cache_curve([&] { return close_on_error([&] { return read_curve(raw); }); });
}

IVCurve IVMeasurerVortan::read_curve(bool raw) {
    const MeasurementSettingsResponse settings = device_.get_measurement_settings();
    const std::uint32_t points = settings.number_points;
    // The count comes from the board: 0 would wrap around below and 0xFFFFFFFF would ask for
    // 171 million frames. A board that reports such a count is not working; the measurer
    // closes and the worker reconnects.
    if (points < NumberPoints::MIN_NUMBER_POINTS || points > NumberPoints::MAX_NUMBER_POINTS) {
        throw RuntimeError("Got unexpected number_points from IVM device: " +
                           std::to_string(points) + ". Should be in [10, 1000].");
    }
    // Division rounded up: 100 points need 99 / 25 + 1 = 4 frames, 101 need 5.
    const std::uint32_t frames = (points - 1) / FRAME_SIZE + 1;
    std::vector<double> voltages;
    std::vector<double> currents;
    voltages.reserve(frames * FRAME_SIZE);
    currents.reserve(frames * FRAME_SIZE);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const GetMeasurementResponse response =
            device_.get_measurement(static_cast<std::uint16_t>(frame));
        voltages.insert(voltages.end(), response.voltage.begin(), response.voltage.end());
        for (float milliamperes : response.current) {
            currents.push_back(static_cast<double>(milliamperes) / 1000.0);
        }
    }
    // Cuts the unused tail of the last frame: 110 points arrive as 5 frames of 25, and 125 values
    // shrink to 110.
    voltages.resize(points);
    currents.resize(points);
    // IVCurve takes currents first, then voltages.
    IVCurve curve(std::move(currents), std::move(voltages));
    // The period length is computed from the two frequencies, not from number_points. The check
    // comes before the raw return, so raw curves pass through it too.
    check_measured_curve(curve,
                         period_points(settings.sampling_rate, settings.probe_signal_frequency));
    if (raw) {
        return curve;
    }
    // Interpolation precedes smoothing so that the 5-point kernel works on 100 points: 2000000 Hz
    // sampling at a 50000 Hz probe gives just 40. Exactly 20000 Hz is not interpolated.
    if (settings.probe_signal_frequency > INTERPOLATION_FREQUENCY) {
        curve = interpolate_curve(curve, NORMAL_NUM_POINTS);
    }
    smooth_curve(curve, SMOOTHING_KERNEL_SIZE);
    return curve;
}

IVMeasurerIdentityInformation IVMeasurerVortan::get_identity_information() {
    return close_on_error([this] {
        const GetIdentityInformationResponse identity = device_.get_identity_information();
        // The rank needs a second request; if either fails, no partial information is returned.
        const GetDeviceRankResponse rank = device_.get_device_rank();
        IVMeasurerIdentityInformation info;
        info.manufacturer = identity_text(identity.manufacturer);
        info.device_name = identity_text(identity.controller_name);
        info.device_class = identity_text(identity.product_name);
        info.hardware_version = {identity.hardware_major, identity.hardware_minor,
                                 identity.hardware_bugfix};
        info.firmware_version = {identity.firmware_major, identity.firmware_minor,
                                 identity.firmware_bugfix};
        info.name = info.device_name;
        info.rank = static_cast<int>(rank.rank.value);
        return info;
    });
}

}  // namespace txcore::vortan
