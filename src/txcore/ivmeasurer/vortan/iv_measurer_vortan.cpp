#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "txcore/errors.h"
#include "txcore/ivmeasurer/curve_processing.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/log.h"
#include "txcore/utils/number_text.h"

namespace txcore::vortan {

namespace {

constexpr int MIN_SAMPLING_RATE = 100;
constexpr int MAX_SAMPLING_RATE = 2000000;
constexpr double MIN_PROBE_FREQUENCY = 1;
constexpr double MAX_PROBE_FREQUENCY = 100000;
// The probe frequency must stay well below the sampling rate: at least this many samples a
// period.
constexpr double MIN_SAMPLES_PER_PERIOD = 5;

// Sense resistors (ohms) and the board's current sensor modes.
struct SenseMode {
    int resistance;
    std::uint32_t mode;
};
constexpr SenseMode SENSE_MODES[] = {
    {475, CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH},
    {4750, CurrentSensorMode::CURRENT_SENSE_MODE_I_MID},
    {47500, CurrentSensorMode::CURRENT_SENSE_MODE_I_LOW},
};

// A 16-byte text of the identity record: UTF-8, every zero character removed.
std::string identity_text(const Bytes<16>& field) {
    std::string text = decode_utf8_all(reinterpret_cast<const char*>(field.data()), field.size());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

}  // namespace

IVMeasurerVortan::IVMeasurerVortan(std::string url, std::string name, std::string config,
                                   bool defer_open, bool force_open)
    : IVMeasurerBase(url, std::move(name)), config_(std::move(config)), device_(url, true) {
    // The checks open the board through a handle of their own, which is closed again when the
    // result is dropped here: the board is opened once for the check and again for use.
    open_device_safe<IvmDeviceHandle>(url, config_, &logging_callback, force_open);
    if (!defer_open) {
        // Not virtual here on purpose: the object is still being built.
        IVMeasurerVortan::open_device();
    }
}

MeasurementSettings IVMeasurerVortan::default_settings() {
    return MeasurementSettings(10000, 4750, 5, 100, 0.0);
}

void IVMeasurerVortan::open_device() {
    close_on_error([this] {
        device_.open_device();
        set_settings(default_settings());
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
    return close_on_error([this] { return static_cast<int>(device_.start_autocalibration()); });
}

void IVMeasurerVortan::trigger_measurement() {
    if (is_freezed()) {
        return;
    }
    close_on_error([this] { device_.start_measurement(); });
}

bool IVMeasurerVortan::measurement_is_ready() {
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
        MeasurementSettingsRequest record = device_.get_measurement_settings();
        if (settings->sampling_rate < MIN_SAMPLING_RATE ||
            settings->sampling_rate > MAX_SAMPLING_RATE) {
            throw ValueError(
                "Invalid value for sampling rate: " + std::to_string(settings->sampling_rate) +
                ". Should be in [100, 2000000].");
        }
        record.sampling_rate = static_cast<float>(settings->sampling_rate);
        record.max_voltage = static_cast<float>(settings->max_voltage);
        record.probe_signal_frequency = static_cast<float>(settings->probe_signal_frequency);

        const double probe = record.probe_signal_frequency;
        const double whole_probe = std::trunc(probe);
        if (whole_probe < MIN_PROBE_FREQUENCY || whole_probe > MAX_PROBE_FREQUENCY ||
            probe > record.sampling_rate / MIN_SAMPLES_PER_PERIOD) {
            throw ValueError("Invalid value for probe signal frequency: " + number_text(probe) +
                             ". Should be in [1, 100000] and also should be much less than "
                             "sampling rate.");
        }

        // A NaN or infinite resistance has no whole part and matches nothing.
        const double resistance = std::trunc(settings->internal_resistance);
        const SenseMode* sense = nullptr;
        for (const SenseMode& m : SENSE_MODES) {
            if (resistance == m.resistance) {
                sense = &m;
            }
        }
        if (sense == nullptr) {
            throw ValueError(
                "Tarnix IVM measurer has only three internal resistances: 475 Ohm, 4750 Ohm and "
                "47500 Ohm. Got internal resistance " +
                number_text(settings->internal_resistance) + " Ohm.");
        }
        record.current_sensor_mode = sense->mode;
        record.number_points =
            static_cast<std::uint32_t>(settings->sampling_rate / settings->probe_signal_frequency);

        // The charge-point count must fit its unsigned 32-bit field; a delay that gives no such
        // count (negative, NaN, too long) is refused before anything is written.
        std::uint32_t charge_points = 0;
        if (settings->precharge_delay) {
            const double count = std::trunc(*settings->precharge_delay * settings->sampling_rate);
            if (!(count >= 0 && count <= std::numeric_limits<std::uint32_t>::max())) {
                throw ValueError("Invalid value for precharge delay: " +
                                 number_text(*settings->precharge_delay) +
                                 ". Should give from 0 to 4294967295 charge points.");
            }
            charge_points = static_cast<std::uint32_t>(count);
        }
        record.number_charge_points = charge_points;
        record.output_mode = OutputMode::OUT_MODE_PROBE_SIGNAL_CONTINUOUS;
        device_.set_measurement_settings(record);
    });
}

MeasurementSettings IVMeasurerVortan::get_settings() {
    return close_on_error([this] {
        const MeasurementSettingsResponse record = device_.get_measurement_settings();
        std::optional<double> resistance;
        for (const SenseMode& m : SENSE_MODES) {
            if (record.current_sensor_mode == m.mode) {
                resistance = m.resistance;
            }
        }
        if (!resistance) {
            throw ValueError("Got unexpected current_sensor_mode from IVM device: " +
                             std::to_string(record.current_sensor_mode.value) + ".");
        }
        std::optional<double> precharge_delay =
            static_cast<double>(record.number_charge_points) / record.sampling_rate;
        if (!(std::abs(*precharge_delay) >= 1.0)) {
            precharge_delay.reset();  // under a second, zero included (and 0/0)
        }
        // Rates that have no whole number of hertz are a ValueError of MeasurementSettings.
        return MeasurementSettings(record.sampling_rate, *resistance, record.max_voltage,
                                   record.probe_signal_frequency, precharge_delay);
    });
}

IVCurve IVMeasurerVortan::get_last_iv_curve() {
    return get_last_iv_curve(false);
}

IVCurve IVMeasurerVortan::get_last_iv_curve(bool raw) {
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
    voltages.resize(points);
    currents.resize(points);
    IVCurve curve(std::move(currents), std::move(voltages));
    if (raw) {
        return curve;
    }
    if (settings.probe_signal_frequency > INTERPOLATION_FREQUENCY) {
        curve = interpolate_curve(curve, NORMAL_NUM_POINTS);
    }
    smooth_curve(curve, SMOOTHING_KERNEL_SIZE);
    return curve;
}

IVMeasurerIdentityInformation IVMeasurerVortan::get_identity_information() {
    return close_on_error([this] {
        const GetIdentityInformationResponse identity = device_.get_identity_information();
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
