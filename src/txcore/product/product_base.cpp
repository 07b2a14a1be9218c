/*
 * Derives default plot scales and noise amplitudes from the probe amplitude and the sense resistor
 * alone.
 */
#include "txcore/product/product_base.h"

namespace txcore {

std::pair<double, double> ProductBase::adjust_plot_scale(
    const MeasurementSettings& settings) const {
    // 1200 is 1.2 times 1000 for milliamperes: 12 V over 4750 ohms gives 14.4 V and about 3.03 mA.
    return {1.2 * settings.max_voltage,
            1200.0 * settings.max_voltage / settings.internal_resistance};
}

std::pair<double, double> ProductBase::adjust_noise_amplitude(
    const MeasurementSettings& settings) const {
    // The current stays in amperes here, unlike in the plot scale.
    return {settings.max_voltage / 20.0,
            settings.max_voltage / (settings.internal_resistance * 20.0)};
}

PlotParameters ProductBase::plot_parameters() const {
    return PlotParameters{"#FF0000", "#0000FF"};
}

}  // namespace txcore
