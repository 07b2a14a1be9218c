#pragma once
// One IV curve drawn on an IvcViewer: closed into a loop, currents drawn in milliamperes
// while the stored curve keeps amperes.

#include <qwt_plot_curve.h>
#include <QObject>
#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

#include "ivcplot/curve.h"
#include "ivcplot/paint_param.h"

namespace ivcplot {

class IvcViewer;

class PlotCurve : public QObject, public QwtPlotCurve {
    Q_OBJECT

  public:
    // Pen width of pens made from a colour or a brush.
    static constexpr int DEFAULT_WIDTH = 4;

    explicit PlotCurve(IvcViewer* ivc_viewer, QObject* parent = nullptr,
                       const std::optional<QString>& title = std::nullopt);

    const std::optional<Curve>& curve() const { return curve_; }
    const std::optional<Curve>& get_curve() const { return curve_; }

    // Shows the curve (or nothing for an absent one), lets the plot re-apply its scales and
    // announces the change. Lists of different lengths are a ValueError (nothing changes).
    void set_curve(std::optional<Curve> curve);

    // Any other record with the lists `voltages` and `currents` (txcore::IVCurve in the
    // application).
    template <typename Record,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Record>, Curve> &&
                                          !std::is_same_v<std::decay_t<Record>, std::nullopt_t>>,
              typename = decltype(std::declval<const Record&>().voltages),
              typename = decltype(std::declval<const Record&>().currents)>
    void set_curve(const Record& record) {
        set_curve(std::optional<Curve>(Curve{
            {record.voltages.begin(), record.voltages.end()},
            {record.currents.begin(), record.currents.end()},
        }));
    }

    // An optional record: absent clears the curve.
    template <typename Record,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Record>, Curve>>>
    void set_curve(const std::optional<Record>& record) {
        if (record) {
            set_curve(*record);
        } else {
            clear_curve();
        }
    }

    void clear_curve() { set_curve(std::optional<Curve>()); }

    QString curve_title() const { return title().text(); }

    // Number of points of the stored curve (without the closing one); 0 without a curve.
    int length() const;
    bool is_empty() const { return !curve_.has_value(); }

    // The curve pen: a colour or brush becomes a pen of width DEFAULT_WIDTH, a pen is used as
    // given; without a parameter black with alpha 200.
    void set_curve_params(const PaintParam& param);
    void set_curve_params();

    IvcViewer* ivc_viewer() const { return ivc_viewer_; }

  signals:
    void curve_changed();

  private:
    IvcViewer* ivc_viewer_;
    std::optional<Curve> curve_;
};

}  // namespace ivcplot
