#include "txcore/ivmeasurer/tarnix_board_settings.h"

#include <cmath>
#include <limits>
#include <string>

#include "txbase/errors.h"
#include "txbase/number_text.h"

namespace txcore {

namespace {

constexpr int MIN_SAMPLING_RATE = 100;
constexpr int MAX_SAMPLING_RATE = 2000000;
constexpr double MIN_PROBE_FREQUENCY = 1;
constexpr double MAX_PROBE_FREQUENCY = 100000;
// The probe frequency must stay well below the sampling rate: at least this many samples a
// period.
constexpr double MIN_SAMPLES_PER_PERIOD = 5;

}  // namespace

TarnixRecordSettings tarnix_record_settings(const MeasurementSettings& settings) {
    if (settings.sampling_rate < MIN_SAMPLING_RATE || settings.sampling_rate > MAX_SAMPLING_RATE) {
        throw ValueError("Invalid value for sampling rate: " +
                         std::to_string(settings.sampling_rate) + ". Should be in [100, 2000000].");
    }
    TarnixRecordSettings record;
    record.sampling_rate = static_cast<float>(settings.sampling_rate);
    record.max_voltage = static_cast<float>(settings.max_voltage);
    record.probe_signal_frequency = static_cast<float>(settings.probe_signal_frequency);

    // Checked as the board will hold them: in single precision.
    const double probe = record.probe_signal_frequency;
    const double whole_probe = std::trunc(probe);
    if (whole_probe < MIN_PROBE_FREQUENCY || whole_probe > MAX_PROBE_FREQUENCY ||
        probe > record.sampling_rate / MIN_SAMPLES_PER_PERIOD) {
        throw ValueError("Invalid value for probe signal frequency: " + number_text(probe) +
                         ". Should be in [1, 100000] and also should be much less than "
                         "sampling rate.");
    }

    // A NaN or infinite resistance has no whole part and matches nothing.
    const double resistance = std::trunc(settings.internal_resistance);
    std::optional<std::size_t> sense;
    for (std::size_t i = 0; i < TARNIX_SENSE_COUNT; ++i) {
        if (resistance == TARNIX_SENSE_RESISTANCES[i]) {
            sense = i;
        }
    }
    if (!sense) {
        throw ValueError(
            "Tarnix IVM measurer has only three internal resistances: 475 Ohm, 4750 Ohm and "
            "47500 Ohm. Got internal resistance " +
            number_text(settings.internal_resistance) + " Ohm.");
    }
    record.sense = *sense;
    record.number_points =
        static_cast<std::uint32_t>(settings.sampling_rate / settings.probe_signal_frequency);

    // The charge-point count must fit its unsigned 32-bit field; a delay that gives no such
    // count (negative, NaN, too long) is refused before anything is written.
    if (settings.precharge_delay) {
        const double count = std::trunc(*settings.precharge_delay * settings.sampling_rate);
        if (!(count >= 0 && count <= std::numeric_limits<std::uint32_t>::max())) {
            throw ValueError(
                "Invalid value for precharge delay: " + number_text(*settings.precharge_delay) +
                ". Should give from 0 to 4294967295 charge points.");
        }
        record.number_charge_points = static_cast<std::uint32_t>(count);
    }
    return record;
}

MeasurementSettings tarnix_settings_from_record(float sampling_rate, std::size_t sense,
                                                float max_voltage, float probe_signal_frequency,
                                                std::uint32_t number_charge_points) {
    std::optional<double> precharge_delay =
        static_cast<double>(number_charge_points) / sampling_rate;
    if (!(std::abs(*precharge_delay) >= 1.0)) {
        precharge_delay.reset();  // under a second, zero included (and 0/0)
    }
    return MeasurementSettings(sampling_rate, TARNIX_SENSE_RESISTANCES[sense], max_voltage,
                               probe_signal_frequency, precharge_delay);
}

}  // namespace txcore
