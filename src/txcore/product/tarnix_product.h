#pragma once
// The product model read from an options file: which measurement options exist, which are
// available with the present settings, how option names and settings translate into each
// other, and how plots are scaled and bounded and how much noise to expect.

#include <QString>
#include <optional>
#include <utility>

#include "txbase/errors.h"
#include "txcore/elements/json_convertible.h"
#include "txcore/product/product_base.h"
#include "txcore/product/product_options.h"

namespace txcore {

// An options document that its schema rejects: "Validation error: " and the validator's
// message.
TXCORE_ERROR_CLASS(InvalidJson, public ValueError);

// The default options file and the schema every options document is checked against, in
// the data root.
QString default_options_path();
QString options_schema_path();

class TarnixProduct : public ProductBase {
  public:
    using Parameter = txcore::Parameter;

    // As change_options.
    explicit TarnixProduct(const std::optional<Json>& data = std::nullopt);

    // Replaces the whole model by `data`, or by the default options file without it.
    // InvalidJson when the schema rejects the document; the model is then left as it was.
    // Errors of reading the default file or the schema (OSError and its kinds) go on.
    void change_options(const std::optional<Json>& data = std::nullopt);

    PlotParameters plot_parameters() const override;
    OptionNames settings_to_options(const MeasurementSettings& settings) const override;
    // ValueError, `settings` unchanged, when the names do not give every field a value.
    MeasurementSettings& options_to_settings(const OptionNames& names,
                                             MeasurementSettings& settings) const override;
    AvailableOptions get_available_options(const MeasurementSettings& settings) const;
    // Every parameter with its top-level options, stripped of their dependents.
    ParameterMap get_parameters() const;

    // The scale adjuster's entry for the settings, else the computed default.
    std::pair<double, double> adjust_plot_scale(const MeasurementSettings& settings) const override;
    // The noise adjuster's entry for the settings, else the computed default.
    std::pair<double, double> adjust_noise_amplitude(
        const MeasurementSettings& settings) const override;
    // Looked up by closeness to the operator program's voltages and sense resistors; 0 for a
    // value that is none of them.
    std::pair<double, double> adjust_plot_borders(
        const MeasurementSettings& settings) const override;

  private:
    PlotParameters plot_parameters_;
    Parameters parameters_;
    Adjuster scale_adjuster_;
    Adjuster noise_adjuster_;
};

}  // namespace txcore
