// tarnix-results report: a run kept by tarnix-scan on the test rig, with a fault planted on one
// channel, turned into a report later from the store alone, or with the plan it measured.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "poppler.h"
#include "report_samples.h"
#include "scan_rig.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"
#include "txreport/report_pictures.h"

namespace {

using txtest::run_tool;
using txtest::ScanRig;
using txtest::ToolRun;

// Gives each test its own folder with a results store in it. scan() and results() pass the same
// store URL to both tools, so what tarnix-scan keeps is what tarnix-results reads back.
class ResultsReport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        url_ = "sqlite://" + dir_.filePath("results.sqlite");
    }
    ToolRun scan(const QStringList& arguments) {
        return run_tool(TARNIX_SCAN_PATH, arguments + QStringList{"--results", url_});
    }
    // The store option goes before the subcommand here, while scan() puts it after the arguments.
    ToolRun results(const QStringList& arguments) {
        return run_tool(TARNIX_RESULTS_PATH, QStringList{"--results", url_} + arguments);
    }
    // The id tarnix-scan printed for its run ("run <id> recorded").
    static QString run_id(const ToolRun& run) {
        // An id is 32 hex digits and 4 hyphens, 36 characters in all. With no such line in the
        // output the result is an empty string, so callers check it before use.
        const auto match = QRegularExpression("run ([0-9a-f-]{36}) recorded")
                               .match(QString::fromStdString(run.out));
        return match.hasMatch() ? match.captured(1) : QString();
    }
    QTemporaryDir dir_;
    QString url_;
};

TEST_F(ResultsReport, AKeptRunWithAPlantedFaultReportsThePinWithItsCurves) {
    ScanRig rig(dir_.path(), "a");
    const QString board = rig.write_board("board.uzf", "rig board");
    // The reference run has to come first, on the good board, because the test run below is judged
    // against its curves.
    ToolRun run = scan(rig.reference_arguments(board));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    rig.plant({{"2:2", "open"}});  // pin 6
    run = scan(rig.test_arguments(board) + QStringList{"--serial", "SN-42"});
    // Exit code 1 tells of a finished run with a failing pin. The reference run above had to end
    // with 0.
    ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
    const QString id = run_id(run);
    ASSERT_FALSE(id.isEmpty()) << run.out;
    // The score is measured, so it isn't known beforehand. It is taken from the scan's own output
    // and looked for in the report further down.
    const auto score = QRegularExpression("pin 6 \\(2:2\\): score (\\d\\.\\d{3})")
                           .match(QString::fromStdString(run.out));
    ASSERT_TRUE(score.hasMatch()) << run.out;

    // From the store alone, by the id's first characters.
    const QString pdf = dir_.filePath("run.pdf");
    // The first eight characters of the id are enough to pick the run, but the report must still
    // show the full id, which is among the fields checked below.
    run = results({"report", id.left(8), "--output", pdf});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const QString text = txtest::pdf_text(pdf);
    for (const QString& field :
         {QStringLiteral("rig board"), QStringLiteral("SN-42"), id, QStringLiteral("FAIL"),
          QStringLiteral("0.150"), QStringLiteral("12, 1 failed, 11 passed")}) {
        EXPECT_TRUE(text.contains(field)) << field.toStdString() << "\n" << text.toStdString();
    }
    // The row holds pin number 6, element 1, the printed score and the verdict, in that order. The
    // line break in front ties the 6 to the start of a row.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("\\n\\s*6\\s+1\\s+%1\\s+over threshold").arg(score.captured(1)))))
        << text.toStdString();
    const QImage picture = txtest::pdf_pin_picture(pdf, 6, 100);
    ASSERT_FALSE(picture.isNull()) << "no curves of pin 6";
    // Each curve is recognised by its pen colour. More than 200 pixels of both colours means that
    // both were drawn, not just one of them.
    EXPECT_GT(txtest::pixels_like(picture, txreport::REFERENCE_COLOR), 200);
    EXPECT_GT(txtest::pixels_like(picture, txreport::TEST_COLOR), 200);

    // With the plan: its photo comes in (the rig's board has none: give it one).
    txcore::Board with_photo = txcore::load_board_from_ufiv(board);
    with_photo.image = txtest::board_photo();
    const QString plan = txcore::save_board_to_ufiv(dir_.filePath("plan.uzf"), with_photo);
    const QString html = dir_.filePath("run.html");
    run = results({"report", id, "--output", html, "--plan", plan});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // A different plan file only brings a warning on stderr. The report is still written and the
    // exit code stays 0.
    EXPECT_NE(run.err.find("not the plan file the run measured"), std::string::npos) << run.err;
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(page.readAll());
    EXPECT_EQ(content.count("src=\"data:image/"), 2);  // the photo and pin 6's curves
    // Together with the count above, this shows that both images are embedded: a linked one would
    // raise this count to 3 and leave the other at 2.
    EXPECT_EQ(content.count("src="), 2);
    EXPECT_FALSE(content.contains("http:"));
}

TEST_F(ResultsReport, WhatCannotBeReportedIsBadUsage) {
    ScanRig rig(dir_.path(), "b");
    const QString board = rig.write_board("board.uzf", "rig board");
    const ToolRun reference = scan(rig.reference_arguments(board));
    const QString id = run_id(reference);
    ASSERT_FALSE(id.isEmpty()) << reference.out << reference.err;
    txcore::Board other = txcore::load_board_from_ufiv(board);
    // With one pin fewer than the run measured, the plan can't account for the run's last pin, so
    // it must be refused.
    other.elements.front().pins.pop_back();
    const QString smaller = txcore::save_board_to_ufiv(dir_.filePath("smaller.uzf"), other);
    // An ordinary file, so that a path going through it has no folder to write into.
    QFile(dir_.filePath("blocker")).open(QIODevice::WriteOnly);
    // Each case pairs the arguments with a piece of the expected error text. Where an output is
    // given its name starts with "r.", which the check after the loop relies on.
    const std::vector<std::pair<QStringList, std::string>> cases = {
        {{"report", id, "--output", dir_.filePath("r.txt")}, "a report is a .pdf or an .html file"},
        {{"report", id, "--output", dir_.filePath("blocker/r.pdf")}, "no such folder"},
        {{"report", "ffffffff", "--output", dir_.filePath("r.pdf")}, "no run ffffffff"},
        {{"report", id, "--output", dir_.filePath("r.pdf"), "--plan", smaller}, "pins"},
        {{"report", id, "--output", dir_.filePath("r.pdf"), "--plan", dir_.filePath("none.uzf")},
         "none.uzf"},
        {{"report", id}, "--output"},
    };
    for (const auto& [arguments, message] : cases) {
        const ToolRun run = results(arguments);
        EXPECT_EQ(run.exit_code, 2) << arguments.join(' ').toStdString() << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // No refused command may leave a file behind, hidden ones included. The pattern needs a dot
    // right after the r, so results.sqlite doesn't match it.
    EXPECT_EQ(QDir(dir_.path()).entryList({"r.*"}, QDir::Files | QDir::Hidden), QStringList());
    // A reference run has a report too: the stored curves, nothing failed.
    const ToolRun run = results({"report", id, "--output", dir_.filePath("ref.pdf")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QString text = txtest::pdf_text(dir_.filePath("ref.pdf"));
    EXPECT_TRUE(text.contains("No pin failed.")) << text.toStdString();
    EXPECT_TRUE(text.contains("reference stored") || text.contains("PASS")) << text.toStdString();
}

}  // namespace
