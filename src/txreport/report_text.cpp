/*
 * Turns a ReportRun and its PinResults into the strings a report prints. The functions hold no
 * state and read only their argument, so they can be called in any order. The smaller ones feed
 * the larger: element_text goes into pin_title, and pin_title into pin_heading. An absent value
 * comes out as a dash or a short sentence.
 */
#include "txreport/report_text.h"

#include <QLocale>

namespace txreport {

QString report_title() {
    return QStringLiteral("Tarnix Q test report");
}

std::vector<std::pair<QString, QString>> header_fields(const ReportRun& run) {
    const RunHeader& h = run.header;
    const auto or_dash = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("\u2014") : text;
    };
    // Both counts in the Pins row rest on failing_pins, so they add up to the total: 12 pins of
    // which 3 fail read "12, 3 failed, 9 passed".
    const auto failing = failing_pins(run).size();
    std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("Board"), or_dash(h.board)},
        {QStringLiteral("Serial"), or_dash(h.serial)},
        {QStringLiteral("Date"), h.started.isValid() ? h.started.toLocalTime().toString(
                                                           QStringLiteral("yyyy-MM-dd HH:mm:ss t"))
                                                     : QStringLiteral("\u2014")},
        {QStringLiteral("Station"), or_dash(h.station)},
        {QStringLiteral("Operator"), or_dash(h.operator_name)},
        {QStringLiteral("Result"), or_dash(h.result.toUpper())},
        {QStringLiteral("Threshold"),
         h.threshold ? score_text(*h.threshold) : QStringLiteral("\u2014")},
        {QStringLiteral("Pins"), QStringLiteral("%1, %2 failed, %3 passed")
                                     .arg(run.pins.size())
                                     .arg(failing)
                                     .arg(run.pins.size() - failing)},
    };
    // A run that was not kept has no Run row at all, rather than a dash, so the list holds eight
    // or nine pairs.
    if (!h.run_id.isEmpty()) {
        fields.emplace_back(QStringLiteral("Run"), h.run_id);
    }
    return fields;
}

QString element_text(const PinResult& pin) {
    QString text = QString::number(pin.element);
    if (!pin.element_name.isEmpty()) {
        text += QLatin1Char(' ') + pin.element_name;
    }
    return text;
}

QString pin_title(const PinResult& pin) {
    // The element text is filled in last, so a "%1" inside an element's name is printed as it
    // stands.
    return QStringLiteral("Pin %1, element %2").arg(pin.number).arg(element_text(pin));
}

QString pin_score_text(const PinResult& pin) {
    return pin.score ? score_text(*pin.score) : QStringLiteral("\u2014");
}

QString pin_heading(const PinResult& pin) {
    QString title = pin_title(pin) + QStringLiteral(": ") + verdict_text(pin.verdict);
    if (pin.score) {
        title += QStringLiteral(", score ") + score_text(*pin.score);
    }
    return title;
}

QString pin_settings_text(const PinResult& pin) {
    return pin.settings ? settings_text(*pin.settings) : QStringLiteral("no settings recorded");
}

QString curves_legend(const PinResult& pin) {
    // With both curves dealt with here, each test below means that its curve is the only one.
    if (pin.reference && pin.test) {
        return QStringLiteral("Red: reference curve. Blue: test curve.");
    }
    if (pin.reference) {
        return QStringLiteral("Red: reference curve. No test curve was measured.");
    }
    if (pin.test) {
        return QStringLiteral("Blue: test curve. The pin has no reference curve.");
    }
    return QStringLiteral("No curve was measured at this pin.");
}

bool run_passed(const ReportRun& run) {
    // Case is ignored; an empty result or "interrupted" is not a pass.
    return run.header.result.compare(QStringLiteral("pass"), Qt::CaseInsensitive) == 0;
}

}  // namespace txreport
