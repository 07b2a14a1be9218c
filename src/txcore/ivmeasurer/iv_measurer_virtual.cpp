/*
 * Simulates one probe period at the moment of the trigger and then only pretends to measure, by
 * holding the result back until the expected time has passed. The trigger stores the noisy raw
 * curve and its due time, measurement_is_ready turns the passing of that time into a ready flag,
 * and get_last_iv_curve needs that flag before it checks, resamples and smooths the raw curve.
 * Parameters and settings are therefore read at the trigger, and changing them later affects only
 * the next measurement.
 */
#include "txcore/ivmeasurer/iv_measurer_virtual.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "txbase/errors.h"
#include "txcore/ivmeasurer/curve_processing.h"

namespace txcore {

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

IVMeasurerVirtual::IVMeasurerVirtual(std::string url, std::string name, bool defer_open)
    : IVMeasurerBase(std::move(url), std::move(name)),
      settings_(default_settings()),
      random_(std::random_device{}()) {
    // The base keeps these addresses; they stay valid because measurers cannot be copied and the
    // members live as long as the object.
    expose_parameter("model", &model);
    expose_parameter("noise_factor", &noise_factor);
    expose_parameter("nominal", &nominal);
    expose_parameter("phase", &phase);
    if (!defer_open) {
        // Not virtual here on purpose: a derived class opens in its own constructor.
        IVMeasurerVirtual::open_device();
    }
}

MeasurementSettings IVMeasurerVirtual::default_settings() {
    return MeasurementSettings(10000, 4750, 5, 100);
}

void IVMeasurerVirtual::check_open() const {
    if (!opened_) {
        throw RuntimeError("Device is not opened");
    }
}

void IVMeasurerVirtual::open_device() {
    // Must come before set_settings, which refuses a closed device. That call is virtual, so a
    // derived class's override takes part in the opening once its own constructor body runs.
    opened_ = true;
    if (default_settings_on_open()) {
        set_settings(default_settings());
    }
}

void IVMeasurerVirtual::close_device() {
    opened_ = false;
}

// Reopens without closing first. The default settings return if they are enabled, while the raw
// curve, the ready flag and the cached curve are kept.
bool IVMeasurerVirtual::reconnect() {
    open_device();
    return true;
}

void IVMeasurerVirtual::set_settings(const std::optional<MeasurementSettings>& settings) {
    check_open();
    if (settings) {
        settings_ = *settings;
    }
}

MeasurementSettings IVMeasurerVirtual::get_settings() {
    check_open();
    return settings_;
}

std::optional<int> IVMeasurerVirtual::calibrate() {
    check_open();
    return 0;
}

IVMeasurerIdentityInformation IVMeasurerVirtual::get_identity_information() {
    check_open();
    return IVMeasurerIdentityInformation{
        "Norvale", "Tarnix virtual device", "Virtual IV Measurer", {0, 0, 0}, {0, 0, 0}, "Virtual",
        0};
}

void IVMeasurerVirtual::trigger_measurement() {
    check_open();
    if (is_freezed()) {
        return;
    }
    // Simulating first means that an unknown model or a bad frequency throws before the previous
    // curve and its ready flag are touched.
    raw_curve_ = simulate();
    ready_ = false;
    ready_time_ = Clock::now() + expected_measuring_time(settings_);
}

// At 100 Hz this is 2.0e6 / 100 = 20000 microseconds. Frequencies below 1 count as 1 Hz, which
// avoids a division by zero when a caller asks about settings that simulate would refuse.
std::chrono::microseconds IVMeasurerVirtual::expected_measuring_time(
    const MeasurementSettings& settings) const {
    return std::chrono::microseconds(
        static_cast<long long>(2.0e6 / std::max(1, settings.probe_signal_frequency)));
}

bool IVMeasurerVirtual::measurement_is_ready() {
    check_open();
    if (is_freezed()) {
        return false;
    }
    // This is where the flag gets set, so a reader must ask for readiness first, even if the time
    // is long past. Once set, it stays until the next trigger.
    if (Clock::now() > ready_time_) {
        ready_ = true;
    }
    return ready_;
}

IVCurve IVMeasurerVirtual::get_last_iv_curve() {
    return cache_curve([this] {
        check_open();
        if (!ready_) {
            throw RuntimeError("Measurement is not ready");
        }
        // The simulation makes whole periods by construction; its values still follow the
        // parameters, which may be anything.
        check_measured_curve(raw_curve_, 0);
        // The noise was drawn at the trigger, so reading again without a new trigger works from
        // the same samples.
        IVCurve curve = interpolate_curve(raw_curve_, NORMAL_NUM_POINTS);
        smooth_curve(curve, SMOOTHING_KERNEL_SIZE);
        return curve;
    });
}

IVCurve IVMeasurerVirtual::simulate() {
    const MeasurementSettings& s = settings_;
    if (s.probe_signal_frequency <= 0 || s.sampling_rate <= 0) {
        throw ValueError("Simulation needs a positive sampling rate and probe frequency");
    }
    const double f = s.probe_signal_frequency;
    const double r = s.internal_resistance;
    const double v_max = s.max_voltage;
    // Integer division: 10000 samples per second at 100 Hz give 100 samples, and a probe frequency
    // above the sampling rate gives none.
    const int samples = s.sampling_rate / s.probe_signal_frequency;
    std::vector<double> currents(static_cast<std::size_t>(std::max(samples, 0)));
    std::vector<double> voltages(currents.size());

    // Sample times run from 0 to one period inclusive: the last sample repeats the first
    // one's phase (interpolation drops the first).
    auto time_of = [&](int k) { return samples > 1 ? (1.0 / f) * k / (samples - 1) : 0.0; };

    // The nominal and the sense resistor form a voltage divider. With 5 V, a nominal of 100 and a
    // sense resistor of 475 ohms, the voltage peaks at 5 * 100 / 575 = 0.87 V and the current at
    // 8.7 mA.
    if (model == "resistor") {
        for (int k = 0; k < samples; ++k) {
            const double probe = v_max * std::sin(phase + 2.0 * PI * f * time_of(k));
            const double v = probe * nominal / (nominal + r);
            voltages[static_cast<std::size_t>(k)] = v;
            currents[static_cast<std::size_t>(k)] = v / nominal;
        }
    } else if (model == "capacitor") {
        const double c = nominal;
        const double w = 2.0 * PI * f;
        // z is the magnitude of the series impedance, q0 the charge amplitude and psi the phase
        // shift caused by r. When w * c * r is 1, z is r times the square root of 2, psi is a
        // quarter of PI, and a 5 V probe leaves 5 / 1.414 = 3.54 V on the capacitor.
        const double z = std::sqrt(std::pow(w * c, -2.0) + r * r);
        const double q0 = v_max / (w * z);
        const double psi = std::atan(w * c * r);
        for (int k = 0; k < samples; ++k) {
            const double angle = phase + w * time_of(k) - psi;
            voltages[static_cast<std::size_t>(k)] = (q0 / c) * std::cos(angle);
            currents[static_cast<std::size_t>(k)] = w * q0 * std::sin(angle);
        }
    } else {
        // The model name is not checked when it is set, so a misspelt one shows up here, at the
        // trigger.
        throw NotImplementedError();
    }
    IVCurve curve(std::move(currents), std::move(voltages));
    add_noise(curve, v_max, r);
    return curve;
}

void IVMeasurerVirtual::add_noise(IVCurve& curve, double max_voltage, double internal_resistance) {
    // Uniform in [-a, a); written as -a + 2a u so that any factor (also 0) is accepted.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // With 5 V, a factor of 0.05 and 475 ohms, a is 0.25 V and b is 5 / 575 * 0.05, about 0.43 mA.
    // The noise scales with the probe voltage, not with the signal, so small signals suffer more.
    const double a = max_voltage * noise_factor;
    const double b = max_voltage / (internal_resistance + 100.0) * noise_factor;
    for (double& v : curve.voltages) {
        v += -a + 2.0 * a * unit(random_);
    }
    for (double& i : curve.currents) {
        i += -b + 2.0 * b * unit(random_);
    }
}

}  // namespace txcore
