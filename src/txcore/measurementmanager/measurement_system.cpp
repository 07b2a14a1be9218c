/*
 * Passes each operation on to the owned measurers in list order, and channel switching and
 * reconnection to the multiplexers as well. A map of plain pointers by name stands beside the
 * owning list and has to be rebuilt whenever that list changes. A full measurement goes over the
 * list in three stages, trigger, wait and read, and the wait keeps calling the readiness check.
 * Exceptions from a device are not caught here, so the devices after it are left out of that
 * operation.
 */
#include "txcore/measurementmanager/measurement_system.h"

#include <cmath>

#include "txbase/errors.h"

namespace txcore {

MeasurementSystem::MeasurementSystem(Measurers measurers, Multiplexers multiplexers)
    : measurers_(std::move(measurers)), multiplexers_(std::move(multiplexers)) {
    build_map();
}

void MeasurementSystem::build_map() {
    // Cleared first, so that the name of a replaced measurer does not linger with a pointer to it.
    map_.clear();
    for (const auto& m : measurers_) {
        if (!m->name().empty()) {
            map_[m->name()] = m.get();
        }
    }
}

MeasurementSystem::~MeasurementSystem() = default;
// A move keeps the measurers at their heap addresses, so the pointers in map_ stay valid in the
// new object.
MeasurementSystem::MeasurementSystem(MeasurementSystem&&) noexcept = default;
MeasurementSystem& MeasurementSystem::operator=(MeasurementSystem&&) noexcept = default;

IVMeasurerBase& MeasurementSystem::measurer(std::size_t index) const {
    if (index >= measurers_.size()) {
        throw IndexError("list index out of range");
    }
    return *measurers_[index];
}

std::unique_ptr<IVMeasurerBase> MeasurementSystem::replace_measurer(
    std::size_t index, std::unique_ptr<IVMeasurerBase> measurer) {
    if (index >= measurers_.size()) {
        throw IndexError("list index out of range");
    }
    // After the swap the parameter holds the former measurer, and the map is rebuilt before that
    // one leaves the system's ownership.
    std::swap(measurers_[index], measurer);
    build_map();
    return measurer;
}

void MeasurementSystem::calibrate() {
    for (auto& m : measurers_) {
        m->calibrate();
    }
}

void MeasurementSystem::set_settings(const MeasurementSettings& settings) {
    for (auto& m : measurers_) {
        m->set_settings(settings);
    }
}

namespace {

bool close_enough(double a, double first) {
    // The slack is absolute plus relative to the first value: around 1000 it is 0.01 + 0.01 =
    // 0.02, around 5 it is 0.01005.
    return std::fabs(a - first) <= 0.01 + 0.00001 * std::fabs(first);
}

}  // namespace

MeasurementSettings MeasurementSystem::get_settings() {
    if (measurers_.empty()) {
        throw ValueError("No ivc measurers");
    }
    std::vector<MeasurementSettings> all;
    all.reserve(measurers_.size());
    for (auto& m : measurers_) {
        all.push_back(m->get_settings());
    }
    const MeasurementSettings& first = all.front();
    for (const auto& s : all) {
        if (!close_enough(s.internal_resistance, first.internal_resistance) ||
            !close_enough(s.max_voltage, first.max_voltage) ||
            s.sampling_rate != first.sampling_rate ||
            s.probe_signal_frequency != first.probe_signal_frequency) {
            throw ValueError("Settings are different for measurers");
        }
    }
    return first;
}

void MeasurementSystem::trigger_measurements() {
    for (auto& m : measurers_) {
        m->trigger_measurement();
    }
}

bool MeasurementSystem::measurements_are_ready() {
    bool all_ready = true;
    for (auto& m : measurers_) {
        if (!m->is_freezed()) {
            // Every measurer is asked: a simulated one only becomes ready when asked.
            all_ready = m->measurement_is_ready() && all_ready;
        }
    }
    return all_ready;
}

std::vector<IVCurve> MeasurementSystem::measure_iv_curves() {
    // Frozen measurers are triggered too, but the wait passes over them.
    trigger_measurements();
    wait_until_ready([this] { return measurements_are_ready(); });
    std::vector<IVCurve> curves;
    curves.reserve(measurers_.size());
    for (auto& m : measurers_) {
        curves.push_back(m->get_last_iv_curve());
    }
    return curves;
}

bool MeasurementSystem::reconnect() {
    bool all_ok = true;
    for (auto& m : measurers_) {
        // The call stands left of &&, so an earlier failure cannot short-circuit it away.
        all_ok = m->reconnect() && all_ok;
    }
    for (auto& multiplexer : multiplexers_) {
        all_ok = multiplexer->reconnect() && all_ok;
    }
    return all_ok;
}

void MeasurementSystem::set_multiplexer_output(const MultiplexerOutput& output) {
    for (auto& multiplexer : multiplexers_) {
        multiplexer->connect_channel(output);
    }
}

void MeasurementSystem::unfreeze() {
    for (auto& m : measurers_) {
        m->unfreeze();
    }
}

}  // namespace txcore
