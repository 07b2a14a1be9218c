#pragma once
// Runs to make reports of: curves of real components' shapes, a photo with pin places.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "txreport/report_run.h"

namespace txtest {

// One period of a 5 V probe through 4750 Ohm into a resistor (ohms) or, for ohms = 0, a diode.
inline txcore::IVCurve probe_curve(double ohms) {
    std::vector<double> currents;
    std::vector<double> voltages;
    const double sense = 4750.0;
    for (int k = 0; k < 100; ++k) {
        const double source = 5.0 * std::sin(2 * M_PI * k / 100.0);
        double v = 0;
        if (ohms > 0) {
            v = source * ohms / (ohms + sense);
        } else {
            v = source < 0.65 ? source : 0.65 + (source - 0.65) * 0.02;
        }
        voltages.push_back(v);
        currents.push_back((source - v) / sense);
    }
    return txcore::IVCurve(currents, voltages);
}

inline txcore::MeasurementSettings probe_settings() {
    return txcore::MeasurementSettings(10000, 4750.0, 5.0, 100);
}

inline txreport::PinResult pin_result(int number, txreport::Verdict verdict,
                                      std::optional<double> score, bool curves = true) {
    txreport::PinResult pin;
    pin.number = number;
    pin.element = (number + 1) / 2;
    pin.pin_in_element = 2 - number % 2;
    pin.element_name = QStringLiteral("R%1").arg(pin.element);
    pin.comment = QStringLiteral("comment of pin %1").arg(number);
    pin.score = score;
    pin.threshold = 0.15;
    pin.verdict = verdict;
    if (curves) {
        pin.settings = probe_settings();
        pin.reference = probe_curve(1000);
        pin.test = probe_curve(verdict == txreport::Verdict::PASS ? 1000 : 0);
    }
    pin.position = QPointF(40.0 + 60.0 * number, 150.0);
    return pin;
}

inline QImage board_photo() {
    QImage photo(600, 300, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 60));  // a green solder mask; the marks must stand out on it
    QPainter painter(&photo);
    painter.fillRect(QRect(80, 100, 400, 100), QColor(30, 30, 30));
    return photo;
}

// Six pins: three pass, pin 4 over threshold (0.42), pin 2 over threshold (0.81) and pin 6
// skipped (no curves), on a board with a photo.
inline txreport::ReportRun sample_run() {
    using txreport::Verdict;
    txreport::ReportRun run;
    run.header.board = QStringLiteral("PSU-42 rev B");
    run.header.serial = QStringLiteral("SN-000917");
    run.header.started = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5), Qt::LocalTime);
    run.header.station = QStringLiteral("bench-7");
    run.header.operator_name = QStringLiteral("ivanova");
    run.header.result = QStringLiteral("fail");
    run.header.threshold = 0.15;
    run.pins = {pin_result(1, Verdict::PASS, 0.012), pin_result(2, Verdict::OVER_THRESHOLD, 0.81),
                pin_result(3, Verdict::PASS, 0.034), pin_result(4, Verdict::OVER_THRESHOLD, 0.42),
                pin_result(5, Verdict::PASS, 0.02),  pin_result(6, Verdict::SKIPPED, {}, false)};
    run.photo = board_photo();
    return run;
}

// Pixels of a picture near a pen colour drawn over white (the pens are not quite opaque).
inline int pixels_like(const QImage& image, const QColor& pen) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const double a = pen.alphaF();
    const int r = static_cast<int>(pen.red() * a + 255 * (1 - a));
    const int g = static_cast<int>(pen.green() * a + 255 * (1 - a));
    const int b = static_cast<int>(pen.blue() * a + 255 * (1 - a));
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::abs(qRed(line[x]) - r) < 40 && std::abs(qGreen(line[x]) - g) < 40 &&
                std::abs(qBlue(line[x]) - b) < 40) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace txtest
