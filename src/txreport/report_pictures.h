#pragma once
// The pictures of a report, drawn into any QPainter: the IV plot of one pin (our plot widget,
// built off-screen and rendered by Qwt's renderer, so a PDF gets vector lines and text) and
// the board photo with each pin marked by its verdict.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

#include "txreport/report_run.h"

class QPainter;

namespace txreport {

// The curves' pens, as the operator window draws them: reference red, test blue.
extern const QColor REFERENCE_COLOR;
extern const QColor TEST_COLOR;
// Pin marks on the photo.
extern const QColor PASS_COLOR;
extern const QColor FAIL_COLOR;

// Height of a plot for its width.
constexpr double PLOT_ASPECT = 0.56;

// The pin's reference and test curves on our IV plot, in rect; the axes cover the full scale of
// the pin's settings and every point of both curves. Fonts and pens are sized as on a screen
// of the painter's device resolution (Qwt's renderer scales them by it). Needs a QApplication.
void draw_curves(QPainter& painter, const QRectF& rect, const PinResult& pin);
// The plot as a picture of size, drawn as a plot of size / scale on a screen would be.
QImage curves_image(const PinResult& pin, const QSize& size, double scale);

// The photo scaled into rect (keeping its proportions), with a ring around each pin that has a
// position: red for a failing pin, green for the others. The failing pins are
// drawn last, so none hides under a passing one.
void draw_board(QPainter& painter, const QRectF& rect, const ReportRun& run);
// The photo with the marks, at most max_side pixels on its longer side.
QImage board_image(const ReportRun& run, int max_side);
// rect's part that the photo takes when scaled into it.
QRectF photo_rect(const QSize& photo, const QRectF& rect);

}  // namespace txreport
