#pragma once
// The plans the board-file benchmarks read and write: `pins` pins, each with one 100-point
// reference curve of a 5 V, 2.5 mA, 100 Hz mode, as the write-plan tab stores them.

#include <cmath>
#include <vector>

#include "txcore/elements/board.h"

namespace bench_plans {

inline txcore::Board plan(int pins) {
    constexpr double PI = 3.14159265358979323846;
    txcore::Element element({});
    element.name = "plan";
    element.pins.reserve(static_cast<std::size_t>(pins));
    for (int p = 0; p < pins; ++p) {
        std::vector<double> currents(100);
        std::vector<double> voltages(100);
        for (int k = 0; k < 100; ++k) {
            const double phase = 2 * PI * k / 100.0 + p * 0.001;
            voltages[static_cast<std::size_t>(k)] = 5.0 * std::sin(phase);
            currents[static_cast<std::size_t>(k)] = 0.0010526315789473684 * std::sin(phase + 0.3);
        }
        txcore::Measurement reference(txcore::MeasurementSettings(10000, 4750, 5, 100),
                                      txcore::IVCurve(currents, voltages), std::nullopt,
                                      std::nullopt, true);
        element.pins.emplace_back(p * 1.5, p * 0.25, std::nullopt,
                                  std::vector<txcore::Measurement>{reference});
    }
    return txcore::Board({element});
}

}  // namespace bench_plans
