/*
 * Drives a board through its device handle and translates between the program's measurement
 * settings and the board's own record. Construction loads the library and runs the safe opening
 * before the handle that serves all later calls is opened. Device operations run inside
 * close_on_error, so a runtime or system error leaves the board closed until reconnect or
 * open_device. A curve is fetched frame by frame, using the point count and frequencies read back
 * from the board, and is then checked, resampled if needed, and smoothed.
 */
#include "txcore/ivmeasurer/pellix/iv_measurer_pellix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "txbase/errors.h"
#include "txcore/ivmeasurer/curve_processing.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/ivmeasurer/tarnix_board_settings.h"

namespace txcore::pellix {

namespace {

// The measure_flags word that selects each sense resistor, in the order of
// TARNIX_SENSE_RESISTANCES; the word is written and compared whole.
constexpr std::uint32_t SENSE_FLAGS[] = {
    MeasureFlags::CURRENT_SENSE_MODE_25MA,
    MeasureFlags::CURRENT_SENSE_MODE_2M5A,
    MeasureFlags::CURRENT_SENSE_MODE_250UA,
};
// Positions in this table serve as sense indexes in both directions, in set_settings and
// get_settings. The assertion catches a missing entry but not a wrong order.
static_assert(std::size(SENSE_FLAGS) == TARNIX_SENSE_COUNT);

// The field is read by its length, so a text that fills all 16 bytes needs no closing zero. Zeros
// are removed wherever they stand, so bytes after the first zero are kept as well.
std::string identity_text(const Bytes<16>& field) {
    std::string text = decode_utf8_all(reinterpret_cast<const char*>(field.data()), field.size());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Points of one probe period at the settings the board holds (0 when they make none).
std::size_t period_points(float sampling_rate, float probe_signal_frequency) {
    // Written as a negated comparison so that NaN from the board is caught too, which `<= 0` would
    // let through.
    if (!(sampling_rate > 0) || !(probe_signal_frequency > 0)) {
        return 0;
    }
    return static_cast<std::size_t>(std::floor(static_cast<double>(sampling_rate) /
                                               static_cast<double>(probe_signal_frequency)));
}

}  // namespace

// The url is copied into the base, not moved, because the handle and the safe opening still need
// it.
IVMeasurerPellix::IVMeasurerPellix(std::string url, std::string name, std::string config,
                                   bool defer_open, bool force_open)
    : IVMeasurerBase(url, std::move(name)), config_(std::move(config)), device_(url, true) {
    // The program starts without the older model's library if it cannot be loaded; the
    // failure belongs to whoever wants such a board.
    Library::load();
    // Runs even when opening is deferred, so constructing this measurer needs a reachable board in
    // either case. defer_open holds back only the opening of device_.
    open_device_safe<PellixDeviceHandle>(url, config_, &Library::logging_callback, force_open);
    if (!defer_open) {
        IVMeasurerPellix::open_device();
    }
}

MeasurementSettings IVMeasurerPellix::default_settings() {
    return MeasurementSettings(10000, 475, 5, 100, 0.0);
}

void IVMeasurerPellix::open_device() {
    close_on_error([this] {
        device_.open_device();
        if (default_settings_on_open()) {
            // A failure here passes through two close_on_error layers, the one in set_settings and
            // this one, so close_device must tolerate being called twice in a row.
            set_settings(default_settings());
        }
    });
}

// Errors derived from std::exception are logged and dropped, so that reconnect can go on to open a
// board whose old connection is already gone.
void IVMeasurerPellix::close_device() {
    try {
        device_.close_device();
    } catch (const std::exception& e) {
        log_handle_close_failure(url(), e);
    }
}

// Only runtime and system errors become false; other kinds reach the caller. The safe opening is
// not repeated, and after a success the board holds the default settings if those are enabled, so
// the caller has to apply its own again.
bool IVMeasurerPellix::reconnect() {
    close_device();
    try {
        open_device();
    } catch (const RuntimeError&) {
        return false;
    } catch (const OSError&) {
        return false;
    }
    return true;
}

std::optional<int> IVMeasurerPellix::calibrate() {
    return close_on_error([this] { return static_cast<int>(device_.calibrate()); });
}

void IVMeasurerPellix::trigger_measurement() {
    // Checked before the device is touched, so a frozen measurer sends nothing to the board and
    // cannot be closed by an error from it.
    if (is_freezed()) {
        return;
    }
    close_on_error([this] { device_.start_measurement(); });
}

bool IVMeasurerPellix::measurement_is_ready() {
    if (is_freezed()) {
        return false;
    }
    return close_on_error([this] { return device_.measurement_ready().ready_status != 0; });
}

// Freezing does not hold back the lights; these two calls reach the board at any time.
void IVMeasurerPellix::control_head_light(bool enable) {
    close_on_error([&] { device_.head_light(enable ? HeadLightState::HEAD_LIGHT_STATE_ON : 0); });
}

void IVMeasurerPellix::control_main_light(bool enable) {
    close_on_error([&] { device_.main_light(enable ? MainLightState::MAIN_LIGHT_STATE_ON : 0); });
}

void IVMeasurerPellix::set_settings(const std::optional<MeasurementSettings>& settings) {
    // Absent settings are an error for this measurer. The check stands outside close_on_error, so
    // such a call leaves the board open and unchanged.
    if (!settings) {
        throw ValueError("Settings are required for the Pellix measurer.");
    }
    close_on_error([&] {
        // The record starts from what the board holds, so fields not assigned below go back as
        // they were. Nothing is written until the whole record is filled, so a throw on the way
        // leaves the board's settings alone.
        MeasureSettingsRequest record = device_.get_measure_settings();
        const TarnixRecordSettings checked = tarnix_record_settings(*settings);
        record.desc_frequency = checked.sampling_rate;
        record.max_voltage = checked.max_voltage;
        record.probe_signal_frequency = checked.probe_signal_frequency;
        record.measure_flags = SENSE_FLAGS[checked.sense];
        record.number_points = checked.number_points;
        record.number_charge_points = checked.number_charge_points;
        device_.set_measure_settings(record);
    });
}

MeasurementSettings IVMeasurerPellix::get_settings() {
    return close_on_error([this] {
        const MeasureSettingsResponse record = device_.get_measure_settings();
        // Reverses the table lookup of set_settings: a match in the second entry gives index 1,
        // and so the second sense resistance. As the whole word is compared, one additional flag
        // bit is enough to make it unexpected.
        const auto flags =
            std::find(std::begin(SENSE_FLAGS), std::end(SENSE_FLAGS), record.measure_flags.value);
        if (flags == std::end(SENSE_FLAGS)) {
            throw DeviceValueError("Got unexpected measure_flags from IVM device: " +
                                   std::to_string(record.measure_flags.value) + ".");
        }
        return tarnix_settings_from_record(
            record.desc_frequency, static_cast<std::size_t>(flags - std::begin(SENSE_FLAGS)),
            record.max_voltage, record.probe_signal_frequency, record.number_charge_points);
    });
}

IVCurve IVMeasurerPellix::get_last_iv_curve() {
    // The order of the wrappers matters: errors close the board inside, and only a curve that
    // passed every step reaches the cache outside. A failed read leaves the earlier cached curve
    // in place.
    return cache_curve([&] { return close_on_error([&] { return read_curve(); }); });
}

IVCurve IVMeasurerPellix::read_curve() {
    // Asked from the board and not remembered from set_settings, since the board may hold settings
    // that this object never sent.
    const MeasureSettingsResponse settings = device_.get_measure_settings();
    const std::uint32_t points = settings.number_points;
    // A count from the board outside the protocol's range would wrap around or ask for
    // millions of frames: such a board is not working, and the worker reconnects.
    if (points < MIN_NUMBER_POINTS || points > MAX_NUMBER_POINTS) {
        throw RuntimeError("Got unexpected number_points from IVM device: " +
                           std::to_string(points) + ". Should be in [10, 1000].");
    }
    // Division rounded up: FRAME_SIZE points need one frame, FRAME_SIZE + 1 need two. The range
    // check above keeps the subtraction from wrapping and the frame number within 16 bits.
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
            // The board reports milliamperes while curves hold amperes, so 2.5 becomes 0.0025.
            // Voltages are taken over unscaled.
            currents.push_back(static_cast<double>(milliamperes) / 1000.0);
        }
    }
    // Frames are appended whole, so the last one may bring values beyond the requested count; they
    // are cut off before they can distort the curve.
    voltages.resize(points);
    currents.resize(points);
    IVCurve curve(std::move(currents), std::move(voltages));
    // Checked before resampling and smoothing, which would spread a bad sample over its
    // neighbours.
    check_measured_curve(curve,
                         period_points(settings.desc_frequency, settings.probe_signal_frequency));
    // Above this frequency the result has NORMAL_NUM_POINTS points whatever the board measured; at
    // or below it the board's own count is kept. Callers should not assume a fixed length.
    if (settings.probe_signal_frequency > INTERPOLATION_FREQUENCY) {
        curve = interpolate_curve(curve, NORMAL_NUM_POINTS);
    }
    smooth_curve(curve, SMOOTHING_KERNEL_SIZE);
    return curve;
}

IVMeasurerIdentityInformation IVMeasurerPellix::get_identity_information() {
    return close_on_error([this] {
        const GetIdentityInformationResponse identity = device_.get_identity_information();
        IVMeasurerIdentityInformation info;
        info.manufacturer = identity_text(identity.manufacturer);
        info.device_name = identity_text(identity.controller_name);
        info.device_class = identity_text(identity.product_name);
        info.hardware_version = {identity.hardware_major, identity.hardware_minor,
                                 identity.hardware_bugfix};
        info.firmware_version = {identity.firmware_major, identity.firmware_minor,
                                 identity.firmware_bugfix};
        // This is the controller's name as the board reports it, not the friendly name that name()
        // returns.
        info.name = info.device_name;
        info.rank = 0;
        return info;
    });
}

}  // namespace txcore::pellix
