#pragma once
// The CSV form of the curves of a plot: a header with two quoted column names per curve,
// then one line per point index with voltage and current of every curve (volts and amperes,
// rounded to 7 decimals, written by the number text rule), two empty fields for a curve that
// has no point at that index. UTF-8 without byte-order mark, platform line ends.

#include <QByteArray>
#include <QString>
#include <vector>

namespace ivcplot {

class PlotCurve;

// The line end of the files the program writes: CR LF on Windows, LF elsewhere.
extern const char* const CSV_LINE_END;

// Curves without data are written with their column names but no values; the plot hands
// only curves that hold data.
QByteArray curves_csv(const std::vector<const PlotCurve*>& curves, const QString& x_unit,
                      const QString& y_unit);

// A field enclosed in double quotes, inner double quotes doubled.
QString quoted_csv_field(const QString& text);

}  // namespace ivcplot
