// CSV export and screenshots, through the real save dialog where the plot asks.
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "common/file_dialogs.h"
#include "ivcplot/csv_export.h"
#include "ivcplot/viewer.h"
#include "plot_fixture.h"

namespace {

using ivcplot::Curve;
using ivcplot::IvcViewer;
using ivcplot::PlotCurve;

// A failed open is recorded but does not stop the test, since a fatal check cannot leave a
// function that returns a value; the caller then compares against empty data.
QByteArray read_all(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Sorted by name and without subfolders, so a folder made by a test does not count as an exported
// file.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

using tx_test::answer_next_dialog;
using tx_test::choose_file;

class Files : public ivcplot_test::ShownPlot {
  protected:
    // The base must run first, because it creates the plot that is given the folder here. With
    // that folder set, exports made without a dialog stay inside the temporary directory.
    void SetUp() override {
        ShownPlot::SetUp();
        ASSERT_TRUE(tmp.isValid());
        plot->set_path_to_directory(tmp.path());
    }
    QTemporaryDir tmp;
};

TEST_F(Files, ExportWithoutAskingWritesTheDefaultFile) {
    PlotCurve* curve = plot->add_curve();
    curve->set_curve(Curve{{0.0, 1.0}, {0.0, 0.00001}});
    // Must be attached before the export, or the change of folder it reports would be missed.
    QSignalSpy spy(plot.get(), &IvcViewer::default_path_changed);
    ASSERT_TRUE(plot->export_ivc(false));

    const QStringList files = files_in(tmp.path());
    ASSERT_EQ(files.size(), 1);
    // The name carries the current time to the second, so it can be matched by pattern only.
    EXPECT_TRUE(QRegularExpression("^ivc_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$")
                    .match(files[0])
                    .hasMatch());
    // Numbers take the form of Python's repr: whole values keep ".0", and 0.00001 becomes 1e-05.
    // An unnamed curve is called by its number.
    EXPECT_EQ(read_all(tmp.filePath(files[0])),
              QByteArray("\"curve #1 Voltage, V\",\"curve #1 Current, A\"\n"
                         "0.0,0.0\n"
                         "1.0,1e-05\n"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QFileInfo(tmp.path()).absoluteFilePath());
    EXPECT_EQ(plot->dir_path(), QFileInfo(tmp.path()).absoluteFilePath());
}

TEST_F(Files, CurvesWithoutDataAreSkippedAndShortCurvesLeaveEmptyFields) {
    PlotCurve* empty = plot->add_curve();
    PlotCurve* three = plot->add_curve(QString("ref"));
    PlotCurve* two = plot->add_curve(QString("test"));
    (void)empty;
    three->set_curve(Curve{{-0.5, 0.0, 0.5}, {-0.000015, 0.0, 0.000015}});
    two->set_curve(Curve{{1.0, 2.0}, {0.001, 0.002}});
    const QByteArray csv = ivcplot::curves_csv({three, two}, "V", "A");
    // Rows run to the longest curve. The second curve has two points against three, so the last
    // row ends in two empty fields: "0.5,1.5e-05,,".
    EXPECT_EQ(csv, QByteArray("\"ref Voltage, V\",\"ref Current, A\","
                              "\"test Voltage, V\",\"test Current, A\"\n"
                              "-0.5,-1.5e-05,1.0,0.001\n"
                              "0.0,0.0,2.0,0.002\n"
                              "0.5,1.5e-05,,\n"));

    ASSERT_TRUE(plot->export_ivc(false));
    const QStringList files = files_in(tmp.path());
    ASSERT_EQ(files.size(), 1);
    // The plot holds three curves but the file equals the text made from two, so the empty one
    // leaves neither columns nor a header.
    EXPECT_EQ(read_all(tmp.filePath(files[0])), csv);
}

TEST_F(Files, NothingToExportWritesNoFile) {
    plot->add_curve();
    EXPECT_FALSE(plot->export_ivc(false));
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

TEST_F(Files, ValuesAreRoundedToSevenPlacesOnTheirDecimalValue) {
    PlotCurve* curve = plot->add_curve(QString("r"));
    // Cases where scaling by 1e7 and rounding would go wrong. 0.00390625 is exactly a tie and goes
    // to the even digit, 0.0039062, where rounding half up gives 0.0039063. 12.34567845 is stored
    // slightly below the tie and goes down. -1e-9 keeps its sign as -0.0, and 1e16 times 1e7 is
    // beyond a 64-bit integer.
    curve->set_curve(Curve{{0.00390625, 2.5e-7, 1234567.123456789, 0.1 + 0.2, 12.34567845},
                           {5e-8, -1e-9, 0.12345675, -0.33333333333, 1e16}});
    EXPECT_EQ(ivcplot::curves_csv({curve}, "V", "A"),
              QByteArray("\"r Voltage, V\",\"r Current, A\"\n"
                         "0.0039062,0.0\n"
                         "2e-07,-0.0\n"
                         "1234567.1234568,0.1234568\n"
                         "0.3,-0.3333333\n"
                         "12.3456784,1e+16\n"));
}

TEST_F(Files, AskingUsesTheSaveDialogAndAppendsTheExtension) {
    plot->add_curve()->set_curve(Curve{{0.0, 1.0}, {0.0, 0.001}});
    QDir(tmp.path()).mkpath("chosen");
    const QString typed = tmp.filePath("chosen/typed_name");
    QString caption;
    QString start_dir;
    // Set up before the export, because export_ivc does not return until its dialog is closed.
    // Caption and folder are copied out, as the dialog may be gone afterwards.
    answer_next_dialog([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        start_dir = dialog->directory().absolutePath();
        // The test reaches into the dialog's widgets, which a native dialog would not offer.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->nameFilters(), QStringList{"CSV files (*.csv)"});
        choose_file(dialog, typed);
        static_cast<QDialog*>(dialog)->accept();  // public through QDialog
    });
    QSignalSpy spy(plot.get(), &IvcViewer::default_path_changed);
    ASSERT_TRUE(plot->export_ivc());
    EXPECT_EQ(caption, "Экспортировать сигнатуры в файл");
    EXPECT_EQ(start_dir, QFileInfo(tmp.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(typed + ".csv"));
    EXPECT_FALSE(QFileInfo::exists(typed));
    ASSERT_EQ(spy.count(), 1);
    // The folder of the chosen file becomes the new default, not the file's path.
    EXPECT_EQ(spy[0][0].toString(), QFileInfo(tmp.filePath("chosen")).absoluteFilePath());

    // The extension test is case-sensitive.
    answer_next_dialog([&](QFileDialog* dialog) {
        choose_file(dialog, tmp.filePath("upper.CSV"));
        static_cast<QDialog*>(dialog)->accept();  // public through QDialog
    });
    ASSERT_TRUE(plot->export_ivc());
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("upper.CSV.csv")));
}

TEST_F(Files, ACancelledDialogChangesNothing) {
    plot->add_curve()->set_curve(Curve{{0.0, 1.0}, {0.0, 0.001}});
    const QString before = plot->dir_path();
    QSignalSpy spy(plot.get(), &IvcViewer::default_path_changed);
    // One handler answers one dialog, so the screenshot below needs its own.
    answer_next_dialog([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(plot->export_ivc());
    answer_next_dialog([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(plot->save_screenshot());
    EXPECT_EQ(plot->dir_path(), before);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

// The default folder was replaced by a plain file: it cannot be made again, and the export
// says it wrote nothing.
TEST_F(Files, AnUnwritablePlaceIsReportedNotClaimed) {
    plot->add_curve()->set_curve(Curve{{0.0, 1.0}, {0.0, 0.001}});
    QDir(tmp.path()).mkpath("gone");
    plot->set_path_to_directory(tmp.filePath("gone"));
    // The folder still exists when its path is set, so it is the export and not the setter that
    // meets the missing folder.
    QDir(tmp.filePath("gone")).removeRecursively();
    QFile blocker(tmp.filePath("gone"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(plot->export_ivc(false));
    // Just the blocking file is left: the export did not fall back to the parent folder.
    EXPECT_EQ(files_in(tmp.path()), QStringList{"gone"});
}

TEST_F(Files, ScreenshotCapturesTheOwner) {
    // Deliberately different from the plot's 800 by 600, so the size of the saved image tells the
    // owner from the plot.
    owner->resize(640, 480);
    plot->add_curve()->set_curve(Curve{{0.0, 1.0}, {0.0, 0.001}});
    const QString target = tmp.filePath("shot.png");
    QString caption;
    answer_next_dialog([&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Images (*.png)"});
        // The suggested name is read before choose_file replaces it.
        EXPECT_TRUE(QRegularExpression("^image_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.png$")
                        .match(QFileInfo(dialog->selectedFiles().value(0)).fileName())
                        .hasMatch())
            << dialog->selectedFiles().value(0).toStdString();
        choose_file(dialog, target);
        static_cast<QDialog*>(dialog)->accept();  // public through QDialog
    });
    QSignalSpy spy(plot.get(), &IvcViewer::default_path_changed);
    ASSERT_TRUE(plot->save_screenshot());
    EXPECT_EQ(caption, "Сохранить скриншот");
    EXPECT_EQ(spy.count(), 1);
    const QImage image(target);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), owner->size());

    // No known image extension: nothing written, nothing reported beyond the result.
    answer_next_dialog([&](QFileDialog* dialog) {
        choose_file(dialog, tmp.filePath("shot.unknown"));
        static_cast<QDialog*>(dialog)->accept();  // public through QDialog
    });
    EXPECT_FALSE(plot->save_screenshot());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("shot.unknown")));
}

// The file must read back with Python's csv module, strictly, with every value the
// correctly rounded 7-place value in its shortest form (Python's repr(round(v, 7))).
TEST_F(Files, PythonCsvReadsItBack) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 not installed (scripts/setup.sh installs it)";
    }
    // Seven points here and three in the second curve, so the file must have seven data rows, four
    // of them with empty fields at the end.
    const std::vector<double> v1 = {0.0, 1.0, -2.5e-7, 0.00390625, 3.3, 12.34567845, 1e16};
    const std::vector<double> i1 = {0.0, 0.00001, -0.012345675, 1.5e-5, 0.1 + 0.2, -1e-9, 7e-8};
    const std::vector<double> v2 = {4.75, -4.75, 1.0 / 3.0};
    const std::vector<double> i2 = {0.025, -0.025, 2.0 / 3.0};
    // Quotes and a comma force CSV quoting with doubled quotes, and the Cyrillic letters check
    // that the file is UTF-8.
    plot->add_curve(QString("Эталон \"A\", 1 кГц"))->set_curve(Curve{v1, i1});
    plot->add_curve();  // no data: not in the file
    plot->add_curve(QString("test"))->set_curve(Curve{v2, i2});
    ASSERT_TRUE(plot->export_ivc(false));
    const QString csv_path = tmp.filePath(files_in(tmp.path()).value(0));

    const auto array = [](const std::vector<double>& values) {
        QJsonArray a;
        for (double v : values) {
            a.append(v);
        }
        return a;
    };
    const QJsonArray columns{array(v1), array(i1), array(v2), array(i2)};
    // The raw bytes are checked first, because the csv module would hide a CR line end. The
    // expected text is computed by Python from the original numbers, not from the program's
    // output. float() matters there: JSON may carry 0.0 as 0, whose repr would lack the ".0".
    const QString script = R"PY(
import csv, json, sys
path, columns = sys.argv[1], json.loads(sys.argv[2])
raw = open(path, 'rb').read()
assert not raw.startswith(b'\xef\xbb\xbf'), 'byte-order mark'
assert b'\r' not in raw, 'CR on this platform'
with open(path, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, strict=True))
assert rows[0] == ['Эталон "A", 1 кГц Voltage, V', 'Эталон "A", 1 кГц Current, A',
                   'test Voltage, V', 'test Current, A'], rows[0]
data = rows[1:]
assert len(data) == max(len(c) for c in columns), len(data)
for r, row in enumerate(data):
    assert len(row) == 4, row
    for k, column in enumerate(columns):
        want = repr(round(float(column[r]), 7)) if r < len(column) else ''
        assert row[k] == want, (r, k, row[k], want)
print('ok', len(data))
)PY";
    QProcess process;
    // Started without a shell, so the script's quotes and line breaks and the JSON text need no
    // escaping.
    process.start(python,
                  {"-c", script, csv_path,
                   QString::fromUtf8(QJsonDocument(columns).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(process.waitForFinished(30000));
    // A failed assert in the script ends Python with status 1 and puts the row, column and both
    // values on standard error, which is shown here.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), "ok 7");
}

}  // namespace
