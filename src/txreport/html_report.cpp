/*
 * Builds the report of a run as one HTML page with its style sheet and pictures embedded, so it
 * can be passed on as a single document. html_report appends to one string in reading order:
 * header table, failing pins, board photo, curves of the failing pins, passing pins. The small
 * helpers produce escaped cells, rows and tables, and the picture helpers turn images into data
 * URIs. Text is escaped once, at the point where it enters the markup: cell does it itself and
 * takes plain text, while list_table expects finished rows.
 */
#include "txreport/html_report.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include "txreport/report_pictures.h"
#include "txreport/report_text.h"

namespace txreport {

namespace {

// The fail list turns into one card a row on narrow screens: each cell then shows its column's
// name (data-label), so a phone needs no sideways scrolling. The passing pins stay a table of
// short cells, which fits a phone as it is.
constexpr char STYLE[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 15px; margin: 0 auto;
       max-width: 60em; padding: 1em; color: #111; }
h1 { font-size: 1.5em; margin: 0 0 .5em; }
h2 { font-size: 1.2em; margin: 1.4em 0 .5em; }
h3 { font-size: 1.05em; margin: 1.2em 0 .2em; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #aaa; padding: .25em .45em; text-align: left; vertical-align: top; }
th { background: #e6e6e6; }
table.header th { width: 9em; background: none; }
.pass { color: #00aa00; font-weight: bold; }
.fail { color: #e60000; font-weight: bold; }
figure { margin: .4em 0 1em; }
img { max-width: 100%; height: auto; display: block; }
.settings, .legend { margin: .15em 0; }
@media print { body { max-width: none; font-size: 10pt; } section.pin { break-inside: avoid; } }
@media (max-width: 600px) {
  body { padding: .5em; font-size: 16px; }
  table.list thead { display: none; }
  table.list, table.list tbody, table.list tr, table.list td { display: block; width: auto; }
  table.list tr { border: 1px solid #aaa; margin: 0 0 .5em; }
  table.list td { border: none; padding: .15em .5em; }
  table.list td::before { content: attr(data-label) ": "; font-weight: bold; }
  table.list td:empty { display: none; }
  table.compact th, table.compact td { padding: .15em .3em; }
  table.header th { width: 6em; }
}
)";

// Replaces the angle brackets, the ampersand and the double quote, so the result fits element
// content and attributes in double quotes; a single quote is left alone, so attributes here must
// not be delimited by it.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// PNG is lossless, which keeps thin curve lines and lettering crisp. Base64 is plain ASCII, so
// Latin-1 decoding is exact; it makes 4 characters of every 3 bytes, so 300 kB grow to 400 kB.
QString png_uri(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// A photo keeps its detail better and weighs less as JPEG.
QString jpeg_uri(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 88 is the quality on Qt's scale of 0 to 100.
    image.save(&buffer, "JPEG", 88);
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString cell(const QString& label, const QString& text, const QString& css_class = {}) {
    // One arg call with three values fills the places in a single pass, so a "%1" inside a comment
    // stays text; chained calls would replace it. css_class is not escaped and must be a plain
    // class name. An empty text leaves the cell empty, which the td:empty rule hides in the card
    // layout.
    return QStringLiteral("<td data-label=\"%1\"%2>%3</td>")
        .arg(esc(label),
             css_class.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(css_class),
             esc(text));
}

// css_class: "list" for cards on narrow screens, "compact" for a table everywhere.
QString list_table(const QString& css_class, const QStringList& head, const QStringList& rows) {
    QString html = QStringLiteral("<table class=\"%1\"><thead><tr>").arg(css_class);
    for (const QString& name : head) {
        html += QStringLiteral("<th>") + esc(name) + QStringLiteral("</th>");
    }
    // The rows go in as they are, without escaping, so they must be finished markup such as
    // pin_row returns.
    html += QStringLiteral("</tr></thead><tbody>\n") + rows.join(QLatin1Char('\n')) +
            QStringLiteral("</tbody></table>\n");
    return html;
}

// A row of the fail list (with the verdict) or of the passing pins (without).
QString pin_row(const PinResult& pin, bool with_verdict) {
    // The order and labels of these cells must match the column names that html_report passes to
    // list_table: wide screens show the table head, narrow ones hide it and show the labels of the
    // fail list instead.
    QString row = QStringLiteral("<tr>") +
                  cell(QStringLiteral("Pin"), QString::number(pin.number)) +
                  cell(QStringLiteral("Element"), element_text(pin)) +
                  cell(QStringLiteral("Comment"), pin.comment) +
                  cell(QStringLiteral("Score"), pin_score_text(pin));
    // The class is fixed because rows with a verdict are made for failing pins alone.
    if (with_verdict) {
        row += cell(QStringLiteral("Verdict"), verdict_text(pin.verdict), QStringLiteral("fail"));
    }
    return row + QStringLiteral("</tr>");
}

}  // namespace

QByteArray html_report(const ReportRun& run) {
    QString html;
    // The style sheet is joined on after arg has run, so its percent signs are not part of the
    // pattern.
    html += QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>%1: %2</title>\n<style>")
                .arg(esc(report_title()), esc(run.header.board)) +
            QString::fromLatin1(STYLE) + QStringLiteral("</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>%1</h1>\n<table class=\"header\">\n").arg(esc(report_title()));
    for (const auto& [label, value] : header_fields(run)) {
        QString css;
        // The row is recognised by its label text, so a new wording in header_fields would lose
        // the colour without an error.
        if (label == QStringLiteral("Result")) {
            css = run_passed(run) ? QStringLiteral("pass") : QStringLiteral("fail");
        }
        html += QStringLiteral("<tr><th>%1</th>").arg(esc(label)) + cell(label, value, css) +
                QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n");

    // This list feeds both the table and the curve section below, so the pins appear in the same
    // order in both.
    const auto failing = failing_pins(run);
    html += QStringLiteral("<h2>Failing pins, highest score first</h2>\n");
    if (failing.empty()) {
        html += QStringLiteral("<p>No pin failed.</p>\n");
    } else {
        QStringList rows;
        for (const PinResult* pin : failing) {
            rows << pin_row(*pin, true);
        }
        html +=
            list_table(QStringLiteral("list"),
                       {QStringLiteral("Pin"), QStringLiteral("Element"), QStringLiteral("Comment"),
                        QStringLiteral("Score"), QStringLiteral("Verdict")},
                       rows);
    }

    // A run may have no photo or hold a null image; in both cases the heading is left out along
    // with the picture.
    if (run.photo && !run.photo->isNull()) {
        html += QStringLiteral("<h2>Board: failing pins red, passing pins green</h2>\n");
        html += QStringLiteral(
                    "<figure><img alt=\"board photo with the pins marked\" src=\"%1\">"
                    "</figure>\n")
                    .arg(jpeg_uri(board_image(run, 1600)));
    }

    if (!failing.empty()) {
        html += QStringLiteral("<h2>Curves of the failing pins</h2>\n");
        for (const PinResult* pin : failing) {
            // The section.pin rule of the style sheet asks the printer not to split a pin's
            // heading, texts and picture across pages.
            html +=
                QStringLiteral("<section class=\"pin\"><h3>%1</h3>\n").arg(esc(pin_heading(*pin)));
            html += QStringLiteral("<p class=\"settings\">Settings: %1</p>\n")
                        .arg(esc(pin_settings_text(*pin)));
            html += QStringLiteral("<p class=\"legend\">%1</p>\n").arg(esc(curves_legend(*pin)));
            // One curve is enough for a picture. With neither, the pin keeps its heading, settings
            // and legend.
            if (pin->reference || pin->test) {
                // Laid out small, so its words stay readable when a phone shrinks it to its
                // width, and drawn at 2.5 times that size: sharp on a dense screen and on paper.
                const QSize shown(520, static_cast<int>(520 * PLOT_ASPECT));
                // Width and height give the layout size, not the pixel size: a picture shown 520
                // wide is drawn 1300 pixels wide. On a narrower screen the img rule shrinks it and
                // keeps its proportions.
                html += QStringLiteral(
                            "<figure><img alt=\"%1: curves\" width=\"%2\" "
                            "height=\"%3\" src=\"%4\"></figure>\n")
                            .arg(esc(pin_title(*pin)))
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(png_uri(curves_image(*pin, shown * 2.5, 2.5)));
            }
            html += QStringLiteral("</section>\n");
        }
    }

    const auto passing = passing_pins(run);
    html += QStringLiteral("<h2>Passing pins</h2>\n");
    if (passing.empty()) {
        html += QStringLiteral("<p>No pin passed.</p>\n");
    } else {
        // Without the verdict a row has four cells, matching the four column names below.
        QStringList rows;
        for (const PinResult* pin : passing) {
            rows << pin_row(*pin, false);
        }
        html += list_table(QStringLiteral("compact"),
                           {QStringLiteral("Pin"), QStringLiteral("Element"),
                            QStringLiteral("Comment"), QStringLiteral("Score")},
                           rows);
    }
    html += QStringLiteral("</body>\n</html>\n");
    // The encoding must agree with the charset declared in the page's head.
    return html.toUtf8();
}

}  // namespace txreport
