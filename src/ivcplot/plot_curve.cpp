#include "ivcplot/plot_curve.h"

#include <QVector>

#include "ivcplot/ivc_viewer.h"
#include "txbase/errors.h"

namespace ivcplot {

PlotCurve::PlotCurve(IvcViewer* ivc_viewer, QObject* parent, const std::optional<QString>& title)
    : QObject(parent), QwtPlotCurve(title.value_or(QString())), ivc_viewer_(ivc_viewer) {
    setRenderHint(QwtPlotItem::RenderAntialiased, true);
}

void PlotCurve::set_curve(std::optional<Curve> curve) {
    // Unequal lists would make the CSV export read past the end of the shorter one.
    if (curve && curve->voltages.size() != curve->currents.size()) {
        throw txcore::ValueError("Curve has different numbers of voltages and currents");
    }
    curve_ = std::move(curve);
    if (!curve_) {
        setSamples(QVector<double>(), QVector<double>());
    } else {
        // The first point once more at the end closes the loop; the vertical unit of the
        // plot is the milliampere.
        const auto& v = curve_->voltages;
        const auto& c = curve_->currents;
        const int n = static_cast<int>(v.size());
        QVector<double> xs(n > 0 ? n + 1 : 0);
        QVector<double> ys(n > 0 ? n + 1 : 0);
        for (int i = 0; i < n; ++i) {
            xs[i] = v[static_cast<std::size_t>(i)];
            ys[i] = c[static_cast<std::size_t>(i)] * 1000.0;
        }
        if (n > 0) {
            xs[n] = xs[0];
            ys[n] = ys[0];
        }
        setSamples(xs, ys);
    }
    if (ivc_viewer_ != nullptr) {
        ivc_viewer_->adjust_scale();
    }
    emit curve_changed();
}

int PlotCurve::length() const {
    return curve_ ? static_cast<int>(curve_->voltages.size()) : 0;
}

void PlotCurve::set_curve_params(const PaintParam& param) {
    setPen(param.pen(DEFAULT_WIDTH, Qt::SolidLine));
    if (ivc_viewer_ != nullptr) {
        ivc_viewer_->request_replot();
    }
}

void PlotCurve::set_curve_params() {
    set_curve_params(QColor(0, 0, 0, 200));
}

}  // namespace ivcplot
