#include "txreport/report_pictures.h"

#include <qwt_plot_renderer.h>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"

namespace txreport {

const QColor REFERENCE_COLOR(255, 0, 0, 200);
const QColor TEST_COLOR(0, 0, 255, 200);
const QColor PASS_COLOR(0, 170, 0);
const QColor FAIL_COLOR(230, 0, 0);

namespace {

// Half-ranges of the axes: the full scale of the settings (the amplitude, and the current the
// sense resistor passes at that amplitude), widened to every point of the curves; a margin
// keeps the loops off the frame.
std::pair<double, double> axis_ranges(const PinResult& pin) {
    double volts = 0.0;
    double milliamperes = 0.0;
    if (pin.settings && pin.settings->max_voltage > 0 && pin.settings->internal_resistance > 0) {
        volts = pin.settings->max_voltage;
        milliamperes = 1000.0 * pin.settings->max_voltage / pin.settings->internal_resistance;
    }
    for (const auto* curve : {&pin.reference, &pin.test}) {
        if (!*curve) {
            continue;
        }
        for (const double v : (*curve)->voltages) {
            if (std::isfinite(v)) {
                volts = std::max(volts, std::fabs(v));
            }
        }
        for (const double i : (*curve)->currents) {
            if (std::isfinite(i)) {
                milliamperes = std::max(milliamperes, std::fabs(1000.0 * i));
            }
        }
    }
    return {volts * 1.1, milliamperes * 1.1};
}

}  // namespace

void draw_curves(QPainter& painter, const QRectF& rect, const PinResult& pin) {
    ivcplot::IvcViewerOptions options;
    options.back_color = QColor(Qt::white);  // paper, not the screen's tint
    options.x_title = QStringLiteral("Voltage, V");
    options.y_title = QStringLiteral("Current, mA");
    QFont axis_font;
    axis_font.setPixelSize(13);
    options.axis_font = axis_font;
    options.title_font = axis_font;
    ivcplot::IvcViewer plot(nullptr, nullptr, options);
    ivcplot::PlotCurve* reference = plot.add_curve(QStringLiteral("reference"));
    reference->set_curve_params(ivcplot::PaintParam(REFERENCE_COLOR));
    ivcplot::PlotCurve* test = plot.add_curve(QStringLiteral("test"));
    test->set_curve_params(ivcplot::PaintParam(TEST_COLOR));
    reference->set_curve(pin.reference);
    test->set_curve(pin.test);
    const auto [x_range, y_range] = axis_ranges(pin);
    plot.set_min_borders(ivcplot::IvcViewer::MIN_BORDER_X, 0.001);
    plot.set_scale(x_range, y_range);
    plot.replot();

    // Qwt lays the plot out at the size rect has on a screen of the plot's resolution and
    // scales it by the ratio of the two resolutions.
    plot.resize((rect.size() * plot.logicalDpiX() / painter.device()->logicalDpiX()).toSize());
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasFrame, true);
    renderer.render(&plot, &painter, rect);
}

QImage curves_image(const PinResult& pin, const QSize& size, double scale) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // A picture of a denser resolution than the screen's: the renderer draws fonts and pens
    // scale times as large.
    const double screen_dpi = QWidget().logicalDpiX();
    const int dots_per_meter = static_cast<int>(std::lround(screen_dpi * scale / 0.0254));
    image.setDotsPerMeterX(dots_per_meter);
    image.setDotsPerMeterY(dots_per_meter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw_curves(painter, QRectF(QPointF(0, 0), QSizeF(size)), pin);
    painter.end();
    return image;
}

QRectF photo_rect(const QSize& photo, const QRectF& rect) {
    QSizeF scaled = QSizeF(photo);
    scaled.scale(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.left() + (rect.width() - scaled.width()) / 2, rect.top(), scaled.width(),
                  scaled.height());
}

void draw_board(QPainter& painter, const QRectF& rect, const ReportRun& run) {
    if (!run.photo || run.photo->isNull()) {
        return;
    }
    const QRectF target = photo_rect(run.photo->size(), rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *run.photo);
    const double scale = target.width() / run.photo->width();
    // Rings a reader finds on a phone and on paper alike, whatever the photo's resolution.
    const double radius = std::max(target.width(), target.height()) / 60.0;
    painter.setBrush(Qt::NoBrush);
    for (const bool failing : {false, true}) {
        for (const auto& pin : run.pins) {
            if (!pin.position || is_failing(pin.verdict) != failing) {
                continue;
            }
            const QPointF at = target.topLeft() + *pin.position * scale;
            if (!target.contains(at)) {
                continue;  // a place off the photo marks nothing on it
            }
            painter.setPen(QPen(QColor(255, 255, 255, 220), radius * 0.6));
            painter.drawEllipse(at, radius, radius);
            painter.setPen(QPen(failing ? FAIL_COLOR : PASS_COLOR, radius * 0.35));
            painter.drawEllipse(at, radius, radius);
        }
    }
    painter.restore();
}

QImage board_image(const ReportRun& run, int max_side) {
    if (!run.photo || run.photo->isNull()) {
        return {};
    }
    QSize size = run.photo->size();
    if (std::max(size.width(), size.height()) > max_side) {
        size.scale(max_side, max_side, Qt::KeepAspectRatio);
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw_board(painter, QRectF(QPointF(0, 0), QSizeF(size)), run);
    painter.end();
    return image;
}

}  // namespace txreport
