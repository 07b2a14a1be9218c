/*
 * Draws one marker and keeps its label in step with its position, names, font and colour. Each
 * change goes through refresh_label(), which builds the label anew and asks the plot for a redraw.
 * The viewer pointer is kept apart from Qwt's own attachment, so pixel positions can be worked out
 * for a marker that is not attached.
 */
#include "ivcplot/ivc_cursor.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include "ivcplot/decimal.h"
#include "ivcplot/replot.h"
#include "txbase/number_text.h"

namespace ivcplot {

const QString IvcCursor::DEFAULT_X_LABEL = QStringLiteral("U");
const QString IvcCursor::DEFAULT_Y_LABEL = QStringLiteral("I");

namespace {

// An absent name and an empty one count the same: both give the fallback.
QString label_or(const std::optional<QString>& label, const QString& fallback) {
    return label && !label->isEmpty() ? *label : fallback;
}

}  // namespace

IvcCursor::IvcCursor(const Point& pos, QwtPlot* ivc_viewer, const std::optional<QFont>& font,
                     const std::optional<QString>& x_label, const std::optional<QString>& y_label,
                     std::optional<int> accuracy)
    : accuracy_(accuracy),
      font_(font.value_or(QFont(QGuiApplication::font().family(), DEFAULT_FONT_SIZE))),
      ivc_viewer_(ivc_viewer),
      pen_for_cross_(QBrush(QColor(255, 255, 255)), DEFAULT_PEN_WIDTH, Qt::SolidLine),
      x_label_(label_or(x_label, DEFAULT_X_LABEL)),
      y_label_(label_or(y_label, DEFAULT_Y_LABEL)) {
    setLineStyle(QwtPlotMarker::Cross);
    setSpacing(5);
    setLabelAlignment(Qt::AlignTop | Qt::AlignRight);
    // Comes last because it builds the first label, which reads the names, the font and the
    // accuracy.
    move(pos);
}

// With an accuracy of 2 the value 1.5 reads "1.50"; without one the number text rule decides the
// digits.
QString IvcCursor::value_text(double value) const {
    if (accuracy_) {
        return QString::fromStdString(fixed_text(value, *accuracy_));
    }
    return QString::fromStdString(txcore::number_text(value));
}

QString IvcCursor::cursor_text() const {
    return x_label_ + " = " + value_text(xValue()) + ", " + y_label_ + " = " + value_text(yValue());
}

void IvcCursor::refresh_label() {
    QwtText text(cursor_text());
    text.setFont(font_);
    text.setRenderFlags(Qt::AlignLeft);
    // The colour is invalid until paint() has run; until then the label keeps the default colour
    // of QwtText.
    if (text_color_.isValid()) {
        text.setColor(text_color_);
    }
    setLabel(text);
    request_replot(ivc_viewer_);
}

void IvcCursor::move(const Point& pos) {
    setValue(pos.x, pos.y);
    refresh_label();
}

void IvcCursor::paint(const PaintParam& param, const std::optional<PaintParam>& param_for_cross) {
    text_color_ = param.color();
    setLinePen(param.pen(DEFAULT_PEN_WIDTH, Qt::DotLine));
    if (param_for_cross) {
        pen_for_cross_ = param_for_cross->pen(DEFAULT_PEN_WIDTH, Qt::DotLine);
    }
    refresh_label();
}

void IvcCursor::set_axis_labels(const std::optional<QString>& x_label,
                                const std::optional<QString>& y_label) {
    // The stored name is the fallback here, so an absent or empty name changes nothing.
    x_label_ = label_or(x_label, x_label_);
    y_label_ = label_or(y_label, y_label_);
    refresh_label();
}

// Hides the base method of the same name, which is not virtual: a call through a QwtPlotItem
// pointer would leave ivc_viewer_ unchanged. detach() is Qwt's own and keeps ivc_viewer_.
void IvcCursor::attach(QwtPlot* plot) {
    ivc_viewer_ = plot;
    QwtPlotMarker::attach(plot);
    request_replot(plot);
}

QPoint IvcCursor::get_cursor_coordinates_in_px() const {
    if (ivc_viewer_ == nullptr) {
        return {};
    }
    const QWidget* canvas = ivc_viewer_->canvas();
    // transform() counts from the canvas, so the canvas offset is added to reach plot widget
    // pixels. With the canvas at x = 60, a transformed 100.7 gives 160 after truncation.
    const double px = ivc_viewer_->transform(QwtPlot::xBottom, xValue()) + canvas->x();
    const double py = ivc_viewer_->transform(QwtPlot::yLeft, yValue()) + canvas->y();
    return {static_cast<int>(px), static_cast<int>(py)};
}

void IvcCursor::draw(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                     const QRectF& canvas_rect) const {
    const QPointF pos(x_map.transform(xValue()), y_map.transform(yValue()));
    // The long lines come first, the centre cross covers them and the label is drawn on top. The
    // cross reaches CROSS_SIZE, 10 pixels, to each side of the position.
    drawLines(painter, canvas_rect, pos);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen_for_cross_);
    const auto px = pos.x();
    const auto py = pos.y();
    painter->drawLine(static_cast<int>(px - CROSS_SIZE), static_cast<int>(py),
                      static_cast<int>(px + CROSS_SIZE), static_cast<int>(py));
    painter->drawLine(static_cast<int>(px), static_cast<int>(py - CROSS_SIZE), static_cast<int>(px),
                      static_cast<int>(py + CROSS_SIZE));
    painter->restore();

    drawLabel(painter, canvas_rect, pos);
}

}  // namespace ivcplot
