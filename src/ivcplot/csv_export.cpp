/*
 * Builds the complete CSV text in memory: a header from the curve titles and units, then rows up
 * to the length of the longest curve. Each number is rounded in decimal first and only then turned
 * into text.
 */
#include "ivcplot/csv_export.h"

#include <algorithm>
#include <string>

#include "ivcplot/decimal.h"
#include "ivcplot/plot_curve.h"
#include "txbase/number_text.h"

namespace ivcplot {

#ifdef Q_OS_WIN
const char* const CSV_LINE_END = "\r\n";
#else
const char* const CSV_LINE_END = "\n";
#endif

namespace {

constexpr int CSV_DECIMALS = 7;

void append_value(std::string& line, double value) {
    line += txcore::number_text(round_to_places(value, CSV_DECIMALS));
}

}  // namespace

// The inner quotes are doubled before the outer ones are added, so the enclosing pair stays
// single: a"b becomes "a""b".
QString quoted_csv_field(const QString& text) {
    QString field = text;
    field.replace('"', QStringLiteral("\"\""));
    return '"' + field + '"';
}

QByteArray curves_csv(const std::vector<const PlotCurve*>& curves, const QString& x_unit,
                      const QString& y_unit) {
    QStringList names;
    std::size_t rows = 0;
    for (const PlotCurve* c : curves) {
        names << quoted_csv_field(c->curve_title() + " Voltage, " + x_unit)
              << quoted_csv_field(c->curve_title() + " Current, " + y_unit);
        rows = std::max(rows, static_cast<std::size_t>(c->length()));
    }
    QByteArray out = names.join(',').toUtf8();
    out += CSV_LINE_END;

    std::string line;
    for (std::size_t i = 0; i < rows; ++i) {
        line.clear();
        for (std::size_t k = 0; k < curves.size(); ++k) {
            if (k > 0) {
                line += ',';
            }
            const auto& curve = curves[k]->curve();
            // The currents are read at the same index without a check of their own, so both
            // vectors need the same length.
            if (curve && i < curve->voltages.size()) {
                append_value(line, curve->voltages[i]);
                line += ',';
                append_value(line, curve->currents[i]);
            } else {
                // This comma parts the two empty fields. With two curves of 3 and 5 points, row 4
                // starts with two commas before the second curve's voltage.
                line += ',';
            }
        }
        line += CSV_LINE_END;
        out.append(line.data(), static_cast<int>(line.size()));
    }
    return out;
}

}  // namespace ivcplot
