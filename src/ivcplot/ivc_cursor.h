#pragma once
// One operator marker on the IV plot: a cross-hair through the whole canvas, a short solid
// cross at its centre and the coordinates written beside it ("U = 1.25, I = -0.5").

#include <qwt_plot_marker.h>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QString>
#include <optional>

#include "ivcplot/curve.h"
#include "ivcplot/paint_param.h"

class QwtPlot;

namespace ivcplot {

class IvcCursor : public QwtPlotMarker {
  public:
    static constexpr int CROSS_SIZE = 10;
    static constexpr int DEFAULT_FONT_SIZE = 10;
    static constexpr int DEFAULT_PEN_WIDTH = 2;
    static const QString DEFAULT_X_LABEL;
    static const QString DEFAULT_Y_LABEL;

    // Not attached to the plot yet: attach() does that.
    IvcCursor(const Point& pos, QwtPlot* ivc_viewer, const std::optional<QFont>& font = {},
              const std::optional<QString>& x_label = {},
              const std::optional<QString>& y_label = {},
              std::optional<int> accuracy = std::nullopt);

    QString cursor_text() const;
    void move(const Point& pos);

    // Text colour and line pen from param (a colour or brush gives a dotted pen of width
    // DEFAULT_PEN_WIDTH); param_for_cross, when given, becomes the pen of the centre cross.
    void paint(const PaintParam& param, const std::optional<PaintParam>& param_for_cross = {});

    // Each non-empty name replaces the stored one.
    void set_axis_labels(const std::optional<QString>& x_label,
                         const std::optional<QString>& y_label);

    void attach(QwtPlot* plot);
    using QwtPlotMarker::detach;

    // The marker position in pixels of the plot widget (not of its canvas).
    QPoint get_cursor_coordinates_in_px() const;

    void draw(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
              const QRectF& canvas_rect) const override;

    Point position() const { return {xValue(), yValue()}; }
    std::optional<int> accuracy() const { return accuracy_; }
    const QFont& font() const { return font_; }
    const QPen& pen_for_cross() const { return pen_for_cross_; }
    const QString& x_label() const { return x_label_; }
    const QString& y_label() const { return y_label_; }
    QwtPlot* ivc_viewer() const { return ivc_viewer_; }

  private:
    QString value_text(double value) const;
    void refresh_label();

    std::optional<int> accuracy_;
    QFont font_;
    QwtPlot* ivc_viewer_;
    QPen pen_for_cross_;
    QString x_label_;
    QString y_label_;
    QColor text_color_;
};

}  // namespace ivcplot
