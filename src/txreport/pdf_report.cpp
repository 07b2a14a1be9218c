/*
 * Lays the run out as one rich text document, written top to bottom through a single cursor, and
 * prints it to a PDF writer as the last step. Headings, paragraphs and tables are plain document
 * content. A picture is a placeholder character whose format names an object type; while the
 * document is laid out and painted, the layout asks the handler registered for that type first for
 * a size and then to draw. The handlers keep no state but a reference to the run, and a pin's
 * placeholder carries the index of its pin.
 */
#include "txreport/pdf_report.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QTextTableFormat>

#include "txreport/report_pictures.h"
#include "txreport/report_text.h"

namespace txreport {

namespace {

// The pictures stand in the text as objects of their own: the text layout places and pages
// them, and they draw straight into the PDF's painter, so lines and words stay vector.
enum ObjectType { PIN_OBJECT = QTextFormat::UserObject + 1, BOARD_OBJECT };
// Holds an index into run.pins, counted from 0, not the pin's number shown to the reader.
enum ObjectProperty { PIN_PROPERTY = QTextFormat::UserProperty + 1 };

// Width of the text column, in the layout's units.
double column_width(QTextDocument* doc) {
    // Printing sets the page's margins on the root frame, in the screen's units, which the
    // layout scales to the printer's. A document not laid out on pages yet has no width: any
    // will do then.
    const QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    // On a 96 dpi screen a margin of 2 cm is about 75.6 units; a 300 dpi writer scales it by 3.125
    // to about 236. A page 2362 units wide then leaves a column of about 1890. Without the scale
    // the pictures would come out wider than the text column.
    const QPaintDevice* device = doc->documentLayout()->paintDevice();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale =
        device && screen ? device->logicalDpiX() / screen->logicalDotsPerInchX() : 1.0;
    const double width =
        doc->pageSize().width() - (frame.leftMargin() + frame.rightMargin()) * scale;
    return width > 0 ? width : 600.0;
}

// Height of a page, likewise.
double page_height(QTextDocument* doc) {
    // A height that is not positive, or is a million units or more, is taken as no real page, so
    // half of it never becomes the limit for the photo.
    const double height = doc->pageSize().height();
    return height > 0 && height < 1e6 ? height : 800.0;
}

// A failing pin: its title, its settings and its curves, kept together on one page.
class PinObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    // Keeps a reference, not a copy, so the run must outlive the handler and its pins must not
    // move while the document is printed.
    explicit PinObject(const ReportRun& run) : run_(run) {}

    // The layout reserves exactly this size and hands it back to drawObject as rect, so both must
    // add up the same parts: title, two lines of text, gap and plot. Being one object, it cannot
    // be split by a page break.
    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat&) override {
        // Kept a sliver under the column so that rounding cannot make the object wider than its
        // line. A column of 1890 units gives a width of about 1888 and a plot about 1057 high.
        const double width = column_width(doc) * 0.999;
        return {width, text_height(doc) + width * PLOT_ASPECT};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override {
        // The index is looked up with a bounds check, so a wrong one throws instead of reading
        // past the pins. A format without the property yields 0, the first pin.
        const PinResult& pin =
            run_.pins.at(static_cast<std::size_t>(format.intProperty(PIN_PROPERTY)));
        // Measured on the device being painted, while intrinsicSize measures on the layout's paint
        // device. The heights agree as long as the two have the same resolution.
        const Lines lines(doc, painter->device());
        painter->save();
        painter->setPen(Qt::black);
        double y = rect.top();
        // Draws one line and moves y below it, so the order of the calls is the order on the page.
        // A text wider than rect is not allowed for: the height is that of a single line.
        const auto text = [&](const QFont& font, double height, const QString& words) {
            painter->setFont(font);
            painter->drawText(QRectF(rect.left(), y, rect.width(), height), Qt::AlignLeft, words);
            y += height;
        };
        text(lines.title_font, lines.title, pin_heading(pin));
        text(doc->defaultFont(), lines.text, QStringLiteral("Settings: ") + pin_settings_text(pin));
        text(doc->defaultFont(), lines.text, curves_legend(pin));
        y += lines.text * GAP;
        // The space for the plot is reserved whether or not there are curves; a pin with neither
        // leaves it blank. Otherwise the plot takes all the height left under the text.
        if (pin.reference || pin.test) {
            draw_curves(*painter, QRectF(rect.left(), y, rect.width(), rect.bottom() - y), pin);
        }
        painter->restore();
    }

  private:
    // Below the legend, before the plot, in lines of text.
    static constexpr double GAP = 0.3;

    // The title's font and the heights of the title line and of a line of text, on the device
    // the layout measures with.
    struct Lines {
        // The default font must be sized in points, since a font sized in pixels reports a point
        // size of -1. With 9.5 points the title gets 10.925. The font is finished before it is
        // measured, because bold and size change the line height.
        Lines(QTextDocument* doc, QPaintDevice* device) : title_font(doc->defaultFont()) {
            title_font.setBold(true);
            title_font.setPointSizeF(title_font.pointSizeF() * 1.15);
            // A layout may have no paint device yet; the metrics then are those of the screen.
            title = device ? QFontMetricsF(title_font, device).lineSpacing()
                           : QFontMetricsF(title_font).lineSpacing();
            text = device ? QFontMetricsF(doc->defaultFont(), device).lineSpacing()
                          : QFontMetricsF(doc->defaultFont()).lineSpacing();
        }
        QFont title_font;
        double title = 0;
        double text = 0;
    };

    static double text_height(QTextDocument* doc) {
        const Lines lines(doc, doc->documentLayout()->paintDevice());
        // The 2 stands for the settings line and the legend line. A line added in drawObject has
        // to be counted here too, or the plot shrinks by its height.
        return lines.title + lines.text * (2 + GAP);
    }

    const ReportRun& run_;
};

// The board photo with the pins marked; never taller than half a page.
class BoardObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    explicit BoardObject(const ReportRun& run) : run_(run) {}

    // Reads the photo without a check: write_pdf inserts this object only when the run has a photo
    // that is not null. The photo is fitted into the column's width and half the page's height,
    // whichever binds first. With 1888 by 1695 units to fill, a square photo becomes 1695 by 1695,
    // and one of 4000 by 3000 pixels becomes 1888 by 1416.
    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat&) override {
        const QSizeF area(column_width(doc) * 0.999, page_height(doc) * 0.5);
        return photo_rect(run_.photo->size(), QRectF(QPointF(0, 0), area)).size();
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat&) override {
        draw_board(*painter, rect, run_);
    }

  private:
    const ReportRun& run_;
};

// Leaves the cursor at the end of the heading, so whatever follows must open a block of its own.
void insert_heading(QTextCursor& cursor, const QString& text, bool first = false,
                    bool new_page = false) {
    QTextBlockFormat block;
    if (new_page) {
        block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    }
    block.setTopMargin(first ? 0 : 14);
    block.setBottomMargin(6);
    QTextCharFormat chars;
    chars.setFontWeight(QFont::Bold);
    chars.setFontPointSize(first ? 16 : 12.5);
    // A new document already holds one empty block. The first heading formats that block instead
    // of inserting another, which would leave an empty line above the title.
    if (first) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(chars);
    } else {
        cursor.insertBlock(block, chars);
    }
    cursor.insertText(text);
}

void insert_paragraph(QTextCursor& cursor, const QString& text) {
    QTextBlockFormat block;
    block.setBottomMargin(4);
    // The empty character format drops the bold face and size that the cursor would otherwise
    // carry over from a heading.
    cursor.insertBlock(block, QTextCharFormat());
    cursor.insertText(text);
}

// A table with a shaded header row; rows of cells, each with an optional colour.
struct Cell {
    QString text;
    QColor color = Qt::black;
    bool bold = false;
};

// The number of columns comes from head even when with_head is false, so a table without a header
// still passes one string per column. No row may have more cells than head, and widths needs one
// entry per column.
void insert_table(QTextCursor& cursor, const QStringList& head,
                  const std::vector<std::vector<Cell>>& rows, const QVector<QTextLength>& widths,
                  bool with_head = true) {
    QTextTableFormat format;
    format.setBorder(0.5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(160, 160, 160));
    format.setCellSpacing(0);
    format.setCellPadding(3);
    // Header rows are repeated at the top of each page the table runs on to.
    format.setHeaderRowCount(with_head ? 1 : 0);
    format.setColumnWidthConstraints(widths);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(4);
    const int head_rows = with_head ? 1 : 0;
    QTextTable* table = cursor.insertTable(static_cast<int>(rows.size()) + head_rows,
                                           static_cast<int>(head.size()), format);
    if (with_head) {
        for (int c = 0; c < head.size(); ++c) {
            QTextTableCell cell = table->cellAt(0, c);
            QTextCharFormat cell_format = cell.format();
            cell_format.setBackground(QColor(230, 230, 230));
            cell.setFormat(cell_format);
            QTextCursor at = cell.firstCursorPosition();
            QTextCharFormat chars;
            chars.setFontWeight(QFont::Bold);
            at.insertText(head[c], chars);
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Data rows start below the header, if there is one: row 0 of rows is table row 1 with
            // a header and row 0 without.
            QTextCursor at = table->cellAt(static_cast<int>(r) + head_rows, static_cast<int>(c))
                                 .firstCursorPosition();
            QTextCharFormat chars;
            chars.setForeground(rows[r][c].color);
            if (rows[r][c].bold) {
                chars.setFontWeight(QFont::Bold);
            }
            at.insertText(rows[r][c].text, chars);
        }
    }
    // Inserting a table leaves the cursor in its first cell. Without this move the next heading
    // would land inside the table.
    cursor.movePosition(QTextCursor::End);
}

QVector<QTextLength> percent(std::initializer_list<double> values) {
    QVector<QTextLength> widths;
    for (const double value : values) {
        widths.append(QTextLength(QTextLength::PercentageLength, value));
    }
    return widths;
}

// The object gets a block to itself. Its type must have a handler registered with the document's
// layout before printing, or nothing can size or draw it. The pin is given as an index into
// run.pins and left out for the board.
void insert_object(QTextCursor& cursor, int type, std::optional<int> pin = std::nullopt) {
    QTextBlockFormat block;
    block.setTopMargin(10);
    cursor.insertBlock(block, QTextCharFormat());
    QTextCharFormat object;
    object.setObjectType(type);
    if (pin) {
        object.setProperty(PIN_PROPERTY, *pin);
    }
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
}

}  // namespace

void write_pdf(const ReportRun& run, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Tarnix Q"));
    writer.setTitle(report_title() + QStringLiteral(": ") + run.header.board);
    // Sets the layout's units to 300 per inch; the sizes the picture handlers compute are in these
    // units.
    writer.setResolution(300);
    // Printing adds margins of 2 cm of its own inside these.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9.5);
    // Without ligatures: a run id or a comment copied out of the PDF must read "ff", not "\ufb00";
    // Latin text needs no shaping.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    // The layout keeps only pointers to the handlers, so both must stay alive until print has
    // returned.
    PinObject pin_object(run);
    BoardObject board_object(run);

    QTextCursor cursor(&doc);
    insert_heading(cursor, report_title(), true);

    std::vector<std::vector<Cell>> header;
    for (const auto& [label, value] : header_fields(run)) {
        Cell value_cell{value};
        // The row is recognised by its label alone, so the text must match the one header_fields
        // gives, or the result loses its colour.
        if (label == QStringLiteral("Result")) {
            value_cell.color = run_passed(run) ? PASS_COLOR : FAIL_COLOR;
            value_cell.bold = true;
        }
        header.push_back({Cell{label, Qt::black, true}, value_cell});
    }
    // The two empty strings only set the number of columns; no header row is drawn.
    insert_table(cursor, {QString(), QString()}, header, percent({22, 78}), false);

    const auto failing = failing_pins(run);
    insert_heading(cursor, QStringLiteral("Failing pins, highest score first"));
    if (failing.empty()) {
        insert_paragraph(cursor, QStringLiteral("No pin failed."));
    } else {
        std::vector<std::vector<Cell>> rows;
        for (const PinResult* pin : failing) {
            rows.push_back({Cell{QString::number(pin->number)}, Cell{element_text(*pin)},
                            Cell{pin->comment}, Cell{pin_score_text(*pin)},
                            Cell{verdict_text(pin->verdict), FAIL_COLOR, true}});
        }
        insert_table(cursor,
                     {QStringLiteral("Pin"), QStringLiteral("Element"), QStringLiteral("Comment"),
                      QStringLiteral("Score"), QStringLiteral("Verdict")},
                     rows, percent({8, 18, 38, 11, 25}));
    }

    // This check is what lets BoardObject use the photo unchecked.
    if (run.photo && !run.photo->isNull()) {
        doc.documentLayout()->registerHandler(BOARD_OBJECT, &board_object);
        insert_heading(cursor, QStringLiteral("Board: failing pins red, passing pins green"));
        insert_object(cursor, BOARD_OBJECT);
    }

    // Without failing pins the whole section is left out, and with it the page break its heading
    // forces.
    if (!failing.empty()) {
        doc.documentLayout()->registerHandler(PIN_OBJECT, &pin_object);
        insert_heading(cursor, QStringLiteral("Curves of the failing pins"), false, true);
        for (const PinResult* pin : failing) {
            // The entries of failing point into run.pins itself, so the subtraction gives the
            // pin's index there. The position in failing would not do, since that list is sorted
            // by score.
            insert_object(cursor, PIN_OBJECT, static_cast<int>(pin - run.pins.data()));
        }
    }

    const auto passing = passing_pins(run);
    insert_heading(cursor, QStringLiteral("Passing pins"));
    if (passing.empty()) {
        insert_paragraph(cursor, QStringLiteral("No pin passed."));
    } else {
        std::vector<std::vector<Cell>> rows;
        for (const PinResult* pin : passing) {
            rows.push_back({Cell{QString::number(pin->number)}, Cell{element_text(*pin)},
                            Cell{pin->comment}, Cell{pin_score_text(*pin)}});
        }
        insert_table(cursor,
                     {QStringLiteral("Pin"), QStringLiteral("Element"), QStringLiteral("Comment"),
                      QStringLiteral("Score")},
                     rows, percent({9, 20, 56, 15}));
    }

    // Pages, sizes and draws everything in one go, calling the picture handlers as it does, so the
    // document has to be complete by now.
    doc.print(&writer);
}

}  // namespace txreport

#include "pdf_report.moc"
