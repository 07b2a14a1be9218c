#pragma once
// The base of the products of the family: what every product answers about its options,
// and the plot scales, noise amplitudes and curve colours a product without tables of its
// own uses.

#include <utility>

#include "txcore/elements/measurement_settings.h"
#include "txcore/product/product_options.h"

namespace txcore {

class ProductBase {
  public:
    virtual ~ProductBase() = default;

    // The option names the settings correspond to.
    virtual OptionNames settings_to_options(const MeasurementSettings& settings) const = 0;
    // Writes the values of the named options into `settings` and returns them.
    virtual MeasurementSettings& options_to_settings(const OptionNames& names,
                                                     MeasurementSettings& settings) const = 0;
    // The smallest (voltage, current) half-widths of the plot, volts and milliamperes.
    virtual std::pair<double, double> adjust_plot_borders(
        const MeasurementSettings& settings) const = 0;

    // (voltage, current) half-widths of the plot: the full scale times 1.2, the current in
    // milliamperes.
    virtual std::pair<double, double> adjust_plot_scale(const MeasurementSettings& settings) const;
    // (voltage, current) noise amplitudes: a twentieth of the full scale.
    virtual std::pair<double, double> adjust_noise_amplitude(
        const MeasurementSettings& settings) const;
    // Red reference, blue test curve.
    virtual PlotParameters plot_parameters() const;

    // Every option the product offers regardless of settings; empty unless a product fills it.
    const ParameterMap& get_all_available_options() const { return mparams_; }

  protected:
    ParameterMap mparams_;
    double precision_ = 0.01;
};

}  // namespace txcore
