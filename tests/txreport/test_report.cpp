// Reports as a reader gets them: the PDF read back by poppler (its words with their places, its
// pages as pictures, its raster images), the HTML page read as text and its inline pictures
// decoded.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "poppler.h"
#include "report_samples.h"
#include "txbase/errors.h"
#include "txreport/html_report.h"
#include "txreport/report_file.h"
#include "txreport/report_pictures.h"

namespace {

using txreport::Verdict;

// Reduces the pins to their numbers, so that one comparison checks both which pins are in a list
// and in what order they come.
std::vector<int> numbers(const std::vector<const txreport::PinResult*>& pins) {
    std::vector<int> result;
    for (const auto* pin : pins) {
        result.push_back(pin->number);
    }
    return result;
}

// The sample run brings failing pins 2 (0.81), 4 (0.42) and 6 (no score). Pin 8 is added after
// them with 0.95 and must still come first, so the order follows the score and not the place in
// the run. Pins 6, 7 and 10 have no score to rank by and keep the order they have in the run.
TEST(ReportRun, FailingPinsComeHighestScoreFirstThenThoseWithoutScore) {
    txreport::ReportRun run = txtest::sample_run();
    run.pins.push_back(txtest::pin_result(7, Verdict::NOT_COMPARABLE, {}));
    run.pins.push_back(txtest::pin_result(8, Verdict::OVER_THRESHOLD, 0.95));
    run.pins.push_back(txtest::pin_result(9, Verdict::REFERENCE_STORED, {}));
    run.pins.push_back(txtest::pin_result(10, Verdict::NO_REFERENCE, {}));
    EXPECT_EQ(numbers(txreport::failing_pins(run)), (std::vector<int>{8, 2, 4, 6, 7, 10}));
    // A pin whose reference was just stored counts as passing although it has no score, so 9
    // belongs here and not among the failing pins.
    EXPECT_EQ(numbers(txreport::passing_pins(run)), (std::vector<int>{1, 3, 5, 9}));
}

TEST(ReportRun, PinsOfABoardTakeTheReferenceAndTheLastTestCurve) {
    const auto settings = txtest::probe_settings();
    // The closing true is what sets this measurement apart from the two tests below. The reference
    // must be found by that mark.
    const txcore::Measurement reference(settings, txtest::probe_curve(1000), std::nullopt,
                                        std::nullopt, true);
    // The two test curves differ in shape, 2000 Ohm against a diode, so taking the earlier one
    // would show in the comparison with last_test.
    const txcore::Measurement old_test(settings, txtest::probe_curve(2000));
    const txcore::Measurement last_test(settings, txtest::probe_curve(0));
    txcore::Pin first(10, 20, std::string("near C4"), {reference, old_test, last_test});
    txcore::Pin second(30, 40);
    // This element goes second on the board, after one with a single pin. Its first pin is
    // therefore number 2 in the whole run but 1 within the element, which tells the two ways of
    // counting apart.
    txcore::Element element({first, second});
    element.name = "U7";
    txcore::Board board({txcore::Element({txcore::Pin(1, 2)}), element}, txtest::board_photo());

    // Verdicts and scores are matched to pins by position, counted through the elements in board
    // order: the first goes to the lone pin of the unnamed element, the other two to U7.
    const auto pins = txreport::pins_from_board(
        board, {{Verdict::PASS, 0.01}, {Verdict::OVER_THRESHOLD, 0.5}, {Verdict::NO_REFERENCE, {}}},
        0.2);
    ASSERT_EQ(pins.size(), 3u);
    const txreport::PinResult& pin = pins[1];
    EXPECT_EQ(pin.number, 2);
    EXPECT_EQ(pin.element, 2);
    EXPECT_EQ(pin.pin_in_element, 1);
    EXPECT_EQ(pin.element_name, "U7");
    EXPECT_EQ(pin.comment, "near C4");
    EXPECT_EQ(pin.score, 0.5);
    EXPECT_EQ(pin.threshold, 0.2);
    EXPECT_EQ(pin.verdict, Verdict::OVER_THRESHOLD);
    EXPECT_EQ(pin.settings, settings);
    EXPECT_EQ(pin.reference, reference.ivc);
    EXPECT_EQ(pin.test, last_test.ivc);
    EXPECT_EQ(pin.position, QPointF(10, 20));
    // The last pin was made without measurements, so both of its curves stay empty while its
    // number and verdict are still filled in.
    EXPECT_FALSE(pins[2].reference);
    EXPECT_FALSE(pins[2].test);
    EXPECT_EQ(pins[2].pin_in_element, 2);

    board.image.reset();
    EXPECT_FALSE(txreport::pins_from_board(board, {{}, {}, {}}, 0.2)[1].position)
        << "without a photo a place means nothing";
    // The board has three pins and needs exactly one result for each. Two or four results are
    // refused, as the surplus or missing one could not be matched to a pin.
    EXPECT_THROW(txreport::pins_from_board(board, {{}, {}}, 0.2), txcore::ValueError);
    EXPECT_THROW(txreport::pins_from_board(board, {{}, {}, {}, {}}, 0.2), txcore::ValueError);
}

// Only what follows the last dot counts, in either case: "A.PDF" is a PDF, while "a.pdf.txt" is
// not. A bare "pdf" has no dot and "a." has nothing after it, so neither gives a format.
TEST(ReportFile, FormatComesFromTheExtension) {
    const std::vector<std::pair<QString, std::optional<txreport::ReportFormat>>> cases = {
        {"a.pdf", txreport::ReportFormat::PDF},
        {"dir/A.PDF", txreport::ReportFormat::PDF},
        {"a.html", txreport::ReportFormat::HTML},
        {"a.htm", txreport::ReportFormat::HTML},
        {"a.txt", std::nullopt},
        {"pdf", std::nullopt},
        {"a.pdf.txt", std::nullopt},
        {"a.", std::nullopt},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ(txreport::report_format(path), format) << path.toStdString();
    }
}

// Gives each test a folder of its own to write reports into. GoogleTest builds a new fixture
// object for every test, so files of one test are not seen by another.
class Reports : public ::testing::Test {
  protected:
    // Returns the full path, ready for the poppler helpers. Exceptions from write_report pass
    // through, which the error test relies on.
    QString write(const txreport::ReportRun& run, const QString& name) {
        const QString path = dir_.filePath(name);
        txreport::write_report(run, path);
        return path;
    }

    // The folder and the reports in it are deleted with the fixture, so they must be read back
    // before the test ends.
    QTemporaryDir dir_;
};

// The two failures have different types: ValueError for an extension without a format, OSError for
// a place that cannot be written. report_path_problem has to report both without a report being
// written.
TEST_F(Reports, WrongExtensionOrUnwritablePlaceIsAnErrorAndLeavesNothing) {
    const auto run = txtest::sample_run();
    EXPECT_THROW(write(run, "report.txt"), txcore::ValueError);
    EXPECT_TRUE(txreport::report_path_problem(dir_.filePath("report.txt")));
    // A folder that is a file: nothing can be written below it.
    QFile blocker(dir_.filePath("blocker"));
    // Opening for writing creates the empty file, and it stays after close. It is the one entry
    // the folder may hold at the end.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString& name :
         {QStringLiteral("blocker/r.pdf"), QStringLiteral("blocker/r.html")}) {
        // Caught by hand and not with EXPECT_THROW, because the message is checked too: it must
        // name the full path that could not be written.
        try {
            write(run, name);
            ADD_FAILURE() << "written: " << name.toStdString();
        } catch (const txcore::OSError& e) {
            EXPECT_NE(std::string(e.what()).find(dir_.filePath(name).toStdString()),
                      std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(txreport::report_path_problem(dir_.filePath(name)));
    }
    EXPECT_FALSE(txreport::report_path_problem(dir_.filePath("ok.pdf")));
    // Listing hidden files as well catches a temporary file left behind under a dot name. The
    // missing ok.pdf shows that asking about a good path does not create it.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("blocker")});
}

TEST_F(Reports, PdfHoldsTheHeaderAndTheFailListRankedByScore) {
    auto run = txtest::sample_run();
    // Copied out of the PDF as written: no "ff" or "fi" turned into one ligature character.
    run.header.run_id = "c2fdc596-b0ff-4c5b-affi-a837a1f46dff";
    const QString pdf = write(run, "report.pdf");
    const QString text = txtest::pdf_text(pdf);
    // Values are looked for as the report prints them: the result "fail" in capitals and the
    // threshold 0.15 with three decimals.
    for (const char* field :
         {"PSU-42 rev B", "SN-000917", "2026-12-16 09:30:05", "bench-7", "ivanova", "FAIL", "0.150",
          "c2fdc596-b0ff-4c5b-affi-a837a1f46dff", "highest score first"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(field))) << field << "\n" << text.toStdString();
    }
    // One row a failing pin: number, element, comment, score, verdict, in that order.
    const QRegularExpression row2(
        QStringLiteral("\\n\\s*2\\s+1 R1\\s+comment of pin 2\\s+0\\.810\\s+over threshold"));
    // The element column joins number and name. Pin 4 gets element (4 + 1) / 2 = 2 in the samples,
    // hence "2 R2". The gaps are matched with \s+ because pdftotext -layout fills columns with a
    // varying number of spaces.
    const QRegularExpression row4(
        QStringLiteral("\\n\\s*4\\s+2 R2\\s+comment of pin 4\\s+0\\.420\\s+over threshold"));
    // A pin without a score shows a dash in that column, not 0.000, which would read as a perfect
    // match.
    const QRegularExpression row6(
        QStringLiteral("\\n\\s*6\\s+3 R3\\s+comment of pin 6\\s+\u2014\\s+skipped"));
    const auto at2 = row2.match(text);
    const auto at4 = row4.match(text);
    const auto at6 = row6.match(text);
    // The order checks below need all three matches, as capturedStart() is -1 for a row that was
    // not found.
    ASSERT_TRUE(at2.hasMatch() && at4.hasMatch() && at6.hasMatch()) << text.toStdString();
    EXPECT_LT(at2.capturedStart(), at4.capturedStart());
    EXPECT_LT(at4.capturedStart(), at6.capturedStart());
    // The passing pins are listed too, with their scores.
    for (const char* pass : {"comment of pin 1\\s+0\\.012", "comment of pin 3\\s+0\\.034",
                             "comment of pin 5\\s+0\\.020"}) {
        EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pass)))) << pass;
    }
    // The line is built from probe_settings(): probe frequency, voltage, sense resistor and
    // sampling rate.
    EXPECT_TRUE(text.contains(QStringLiteral("100 Hz, 5 V, 4750 Ohm, 10000 samples/s")));
}

TEST_F(Reports, EachFailingPinHasItsCurvesInItsOwnPicture) {
    const QString pdf = write(txtest::sample_run(), "report.pdf");
    // Both pins are over threshold, so their samples hold a 1000 Ohm reference and a diode test
    // curve. The shapes part clearly, and neither colour can be wholly hidden under the other.
    // Each picture is cut at the next title, so a curve drawn in another pin's section does not
    // count.
    for (const int number : {2, 4}) {
        const QImage picture = txtest::pdf_pin_picture(pdf, number, 100);
        ASSERT_FALSE(picture.isNull()) << "no section for pin " << number;
        EXPECT_GT(txtest::pixels_like(picture, txreport::REFERENCE_COLOR), 200) << number;
        EXPECT_GT(txtest::pixels_like(picture, txreport::TEST_COLOR), 200) << number;
    }
    // The skipped pin was never measured: a title and a note, no curve.
    const QImage skipped = txtest::pdf_pin_picture(pdf, 6, 100);
    // A null picture has no pixels and would pass both zero counts below, so the section must be
    // found first.
    ASSERT_FALSE(skipped.isNull());
    EXPECT_EQ(txtest::pixels_like(skipped, txreport::TEST_COLOR), 0);
    EXPECT_EQ(txtest::pixels_like(skipped, txreport::REFERENCE_COLOR), 0);
    EXPECT_TRUE(txtest::pdf_text(pdf).contains("No curve was measured at this pin."));
}

TEST_F(Reports, PdfCurvesAreVectorAndThePhotoIsItsOneImage) {
    auto run = txtest::sample_run();
    // A plot embedded as a raster would be listed by pdfimages next to the photo and raise the
    // count above 1.
    EXPECT_EQ(txtest::pdf_image_count(write(run, "photo.pdf")), 1);
    run.photo.reset();
    const QString pdf = write(run, "no-photo.pdf");
    // pdf_image_count gives -1 when the tool fails, so 0 really means an empty list.
    EXPECT_EQ(txtest::pdf_image_count(pdf), 0);
    // The curves are still on the page, so the count of 0 above does not come from plots left out.
    EXPECT_GT(txtest::pixels_like(txtest::pdf_pin_picture(pdf, 2, 100), txreport::TEST_COLOR), 200);
    EXPECT_FALSE(txtest::pdf_text(pdf).contains("Board:"));
}

TEST_F(Reports, APassingRunHasNoCurves) {
    auto run = txtest::sample_run();
    run.header.result = "pass";
    // These pins do carry curves, as pin_result adds them by default. The report leaves them out
    // because of the verdict, not for want of data.
    run.pins = {txtest::pin_result(1, Verdict::PASS, 0.01),
                txtest::pin_result(2, Verdict::PASS, 0.02)};
    run.photo.reset();
    const QString pdf = write(run, "pass.pdf");
    // Only page 1 is turned into a picture below. With exactly one page, that covers the whole
    // report.
    ASSERT_EQ(txtest::pdf_pages(pdf), 1);
    const QImage page = txtest::pdf_page_image(pdf, 1, 100);
    EXPECT_EQ(txtest::pixels_like(page, txreport::TEST_COLOR), 0);
    const QString text = txtest::pdf_text(pdf);
    EXPECT_TRUE(text.contains("No pin failed.")) << text.toStdString();
    EXPECT_TRUE(text.contains("PASS"));
}

TEST(BoardPicture, FailingPinsAreRingedRedPassingOnesGreen) {
    const auto run = txtest::sample_run();
    const QImage image = txreport::board_image(run, 1600);
    // The limit of 1600 is above the photo's width of 600, and the photo must not be enlarged to
    // reach it.
    ASSERT_EQ(image.size(), QSize(600, 300));
    // The ring's radius is a sixtieth of the picture's width, here 10 pixels. The sample pins are
    // 60 pixels apart, so neighbouring rings do not touch.
    const double radius = 600 / 60.0;
    for (const auto& pin : run.pins) {
        // Samples the rightmost point of the ring: for pin 1 at (100, 150) that is (110, 150).
        // Skipped pin 6 must be red too, since anything but PASS counts as failing here.
        const QColor ring = image.pixelColor((*pin.position + QPointF(radius, 0)).toPoint());
        const QColor want =
            pin.verdict == Verdict::PASS ? txreport::PASS_COLOR : txreport::FAIL_COLOR;
        // The three channel differences are summed and allowed to reach 59, which leaves room for
        // smoothed edges but not for the other colour or the dark board.
        EXPECT_LT(std::abs(ring.red() - want.red()) + std::abs(ring.green() - want.green()) +
                      std::abs(ring.blue() - want.blue()),
                  60)
            << "pin " << pin.number << " ring " << ring.name().toStdString();
    }
    // A limit below the photo's width shrinks it with its proportions kept: 600 x 300 becomes 300
    // x 150.
    EXPECT_EQ(txreport::board_image(run, 300).size(), QSize(300, 150));
}

// Every place a page can fetch something from: the attributes of its tags that name a
// resource, and CSS url()s.
QStringList references(const QString& html) {
    // Attributes are searched inside tags only, so an escaped "src=" in a pin's comment is not
    // taken for a reference.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression attribute(
        QStringLiteral(
            "\\b(?:src|href|srcset|poster|action|data|background)\\s*=\\s*[\"']?([^\"'\\s>]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // Searched over the whole page and not tag by tag, because the text of a style sheet lies
    // between tags.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto tags = tag.globalMatch(html); tags.hasNext();) {
        const QString text = tags.next().captured(0);
        for (auto it = attribute.globalMatch(text); it.hasNext();) {
            found << it.next().captured(1);
        }
    }
    for (auto it = url.globalMatch(html); it.hasNext();) {
        found << it.next().captured(1);
    }
    return found;
}

TEST_F(Reports, HtmlIsOnePageWithNothingFromOutside) {
    auto run = txtest::sample_run();
    // Index 3 is pin 4, a failing one, so its comment is printed in the fail list. It holds the
    // characters that need escaping: <, >, the quote and &.
    run.pins[3].comment = QStringLiteral("<img src=\"x.png\">&");
    const QString path = write(run, "report.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());

    EXPECT_FALSE(html.contains("http:", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("https:", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("@import", Qt::CaseInsensitive));
    const QStringList refs = references(html);
    // Pin 6 fails too but has no curves and adds no picture. If the comment's img tag got through
    // as markup, its x.png would make a fourth reference.
    ASSERT_EQ(refs.size(), 3) << refs.join(' ').left(300).toStdString();  // photo, two plots
    std::vector<QImage> images;
    for (const QString& ref : refs) {
        ASSERT_TRUE(ref.startsWith("data:image/")) << ref.left(80).toStdString();
        // Takes all that follows the first comma, which ends the data URI's prefix. Base64 itself
        // has no commas.
        const QByteArray bytes = QByteArray::fromBase64(ref.section(',', 1).toLatin1());
        images.push_back(QImage::fromData(bytes));
        EXPECT_FALSE(images.back().isNull());
    }
    // The operator's comment is text, not markup.
    EXPECT_TRUE(html.contains("&lt;img src=&quot;x.png&quot;&gt;&amp;</td>"));

    // Phones: the page takes the screen's width and lays tables out as cards when narrow.
    EXPECT_TRUE(
        html.contains("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
    EXPECT_TRUE(html.contains("@media (max-width: 600px)"));

    for (const char* field : {"PSU-42 rev B", "SN-000917", "2026-12-16 09:30:05", "bench-7",
                              "ivanova", "FAIL", "0.150"}) {
        EXPECT_TRUE(html.contains(QString::fromUtf8(field))) << field;
    }
    // The cells must follow each other with nothing between them, each carrying its column's name
    // in data-label, and a failing verdict is marked by its class.
    const QRegularExpression row(QStringLiteral(
        "<tr><td data-label=\"Pin\">2</td><td data-label=\"Element\">1 R1</td>"
        "<td data-label=\"Comment\">comment of pin 2</td><td data-label=\"Score\">0.810</td>"
        "<td data-label=\"Verdict\" class=\"fail\">over threshold</td></tr>"));
    EXPECT_TRUE(html.contains(row));
    // The escaped tag stands for pin 4's row, as that pin's usual comment was replaced above.
    EXPECT_LT(html.indexOf("comment of pin 2"), html.indexOf("&lt;img"));  // 0.81 before 0.42
    // The pictures after the photo are the failing pins' curves, in the fail list's order.
    for (std::size_t i = 1; i < images.size(); ++i) {
        EXPECT_GT(txtest::pixels_like(images[i], txreport::TEST_COLOR), 200);
        EXPECT_GT(txtest::pixels_like(images[i], txreport::REFERENCE_COLOR), 200);
    }
}

}  // namespace
