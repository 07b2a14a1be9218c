// Passes of the test-plan tab kept as runs of the results store: the real windows on the
// offscreen platform, the real run writer on a thread of its own (as the application runs it),
// the runs read back from a SQLite store; a store that refuses and a shared store that is away
// are shown to the operator while the measurement goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "../txreport/poppler.h"
#include "../txresults/store_fixtures.h"
#include "common/file_dialogs.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"
#include "txresults/results_store.h"
#include "txresults/run_recorder.h"
#include "txresults/run_writer.h"
#include "ui_embeddedmainwindow.h"
#include "ui_pcmainwindow.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

using txcore::IVCurve;

// The plan: three pins measured at 1 kHz, 3.3 V, 25 mA, pin k holding resistor(100 + k); pin 2
// has a comment.
txcore::Board plan_board() {
    std::vector<txcore::Pin> pins;
    for (int k = 0; k < 3; ++k) {
        pins.emplace_back(
            0, 0, k == 1 ? std::optional<std::string>("near C7") : std::nullopt,
            std::vector<txcore::Measurement>{txcore::Measurement(
                measurement_settings_for(Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_3_3V,
                                         Current::CURRENT_25MA),
                resistor(100.0 + k, 1.0, 40), std::nullopt, std::nullopt, true)});
    }
    txcore::Board board({txcore::Element(pins)});
    board.pcb = txcore::PCBInfo("amp board", std::nullopt, std::nullopt);
    return board;
}

class PlanResults : public ::testing::Test {
  protected:
    void SetUp() override {
        register_meta_types();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
        // The window's settings file of this test alone.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
        txcore::save_board_to_ufiv(dir.filePath("Reference/board.uzf"), plan_board());
        manager =
            std::make_unique<ScreenshotFileManager>("Tarnix Q", std::nullopt, dir.path(), false);
        writer = new txresults::RunWriter(dir.filePath("spool.sqlite"));
        writer->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
        thread.start();
    }
    void TearDown() override {
        thread.quit();
        thread.wait();
    }

    std::string store_url() const {
        return "sqlite://" + dir.filePath("results.sqlite").toStdString();
    }

    MainWindowSettings settings(const std::string& results_url) const {
        MainWindowSettings s;
        s.score_threshold = 0.15;
        s.current = Current::CURRENT_2_5MA;
        s.frequency = Frequency::FREQUENCY_100HZ;
        s.voltage = Voltage::VOLTAGE_5V;
        s.screenshots_show_save_as_dialog = false;
        s.results_url = results_url;
        s.measurer_address = "virtual";
        return s;
    }

    // The window connected to the writer as the application connects them.
    std::unique_ptr<PcWindow> window(const std::string& results_url) {
        auto w = std::make_unique<PcWindow>(manager.get(), settings(results_url));
        QObject::connect(w.get(), &MainWindow::run_to_record, writer,
                         &txresults::RunWriter::record);
        QObject::connect(writer, &txresults::RunWriter::recorded, w.get(),
                         &MainWindow::show_run_recorded);
        QObject::connect(writer, &txresults::RunWriter::failed, w.get(),
                         &MainWindow::show_run_not_recorded);
        return w;
    }

    // Frames of channel A in the window's present mode (two are dropped after a mode change).
    static void feed(MainWindow& w, const IVCurve& a) {
        for (int i = 0; i < 3; ++i) {
            w.set_devices_ready(true);
            w.set_curves(a, std::nullopt, w.get_frequency(), w.get_voltage(), w.get_current(),
                         OperatingMode{w.get_current(), w.get_frequency(), w.get_voltage()});
        }
    }
    static QLineEdit* serial_field(MainWindow& w) {
        return w.findChild<QLineEdit*>("line_edit_board_serial");
    }
    static QLabel* results_line(MainWindow& w) { return w.findChild<QLabel*>("label_results"); }
    static void type_serial(MainWindow& w, const QString& serial) {
        serial_field(w)->setText(serial);
        emit serial_field(w)->editingFinished();
    }
    // Until the results line says something new (the writer's answer came back).
    static QString wait_for_answer(MainWindow& w, const QString& before = QString()) {
        QElapsedTimer clock;
        clock.start();
        while (results_line(w)->text() == before && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return results_line(w)->text();
    }

    QTemporaryDir dir;
    std::unique_ptr<ScreenshotFileManager> manager;
    QThread thread;
    txresults::RunWriter* writer = nullptr;
};

TEST_F(PlanResults, APassThroughThePlanIsKeptWithItsPinsCurvesAndSerial) {
    auto w = window(store_url());
    ASSERT_TRUE(serial_field(*w));
    ASSERT_TRUE(results_line(*w));
    type_serial(*w, "SN-42");
    w->ui().tab_widget->setCurrentIndex(2);
    // Pin 1 matches its reference, pin 2 is another component, pin 3 matches.
    feed(*w, resistor(100, 1.0, 40));
    w->ui().push_button_right_test_plan->click();
    feed(*w, resistor(1e9, 1.0, 40));  // an open circuit
    w->ui().push_button_right_test_plan->click();
    feed(*w, resistor(102, 1.0, 40));
    EXPECT_TRUE(results_line(*w)->text().isEmpty());  // the pass is still on
    w->ui().tab_widget->setCurrentIndex(0);

    const QString said = wait_for_answer(*w);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Проход записан"))) << said.toStdString();
    txresults::ResultsStore store(store_url());
    const auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto run = store.read_run(runs[0].id);
    ASSERT_TRUE(run);
    EXPECT_TRUE(said.contains(QString::fromStdString(run->id.substr(0, 8))));
    EXPECT_EQ(run->tool, "tarnix-q");
    EXPECT_EQ(run->board_name, "amp board");
    EXPECT_EQ(run->serial, "SN-42");
    EXPECT_EQ(run->kind, txresults::RunKind::TEST);
    EXPECT_EQ(run->result, txresults::RunResult::FAIL);
    EXPECT_EQ(run->plan_hash,
              txresults::file_hash(dir.filePath("Reference/board.uzf").toStdString()));
    ASSERT_EQ(run->measurers.size(), 1u);
    EXPECT_EQ(run->measurers[0].address, "virtual");
    ASSERT_EQ(run->pins.size(), 3u);
    const std::vector<txresults::PinVerdict> verdicts = {txresults::PinVerdict::PASS,
                                                         txresults::PinVerdict::OVER_THRESHOLD,
                                                         txresults::PinVerdict::PASS};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& pin = run->pins[k];
        EXPECT_EQ(pin.plan_index, static_cast<int>(k) + 1);
        EXPECT_EQ(pin.verdict, verdicts[k]) << k;
        ASSERT_TRUE(pin.score && pin.curve && pin.reference_curve && pin.settings) << k;
        EXPECT_EQ(*pin.reference_curve, resistor(100.0 + k, 1.0, 40));
        EXPECT_EQ(pin.settings->probe_signal_frequency, 1000);
        EXPECT_EQ(*pin.threshold, 0.15);
    }
    EXPECT_EQ(*run->pins[1].curve, resistor(1e9, 1.0, 40));
    EXPECT_GE(*run->pins[1].score, 0.15);
}

TEST_F(PlanResults, ANewSerialEndsThePassAndUnvisitedPinsMakeItInterrupted) {
    auto w = window(store_url());
    type_serial(*w, "SN-1");
    w->ui().tab_widget->setCurrentIndex(2);
    feed(*w, resistor(100, 1.0, 40));
    // The next board goes under the probe: its serial is scanned in.
    type_serial(*w, "SN-2");
    const QString first = wait_for_answer(*w);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Проход записан"))) << first.toStdString();
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            w->ui().push_button_right_test_plan->click();
        }
        feed(*w, resistor(100.0 + k, 1.0, 40));
    }
    // Closing the window ends the pass as leaving the tab does.
    w->close();
    wait_for_answer(*w, first);

    txresults::ResultsStore store(store_url());
    auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 2u);
    // Both may have begun in the same millisecond: told apart by their serials.
    if (runs[0].serial == std::optional<std::string>("SN-1")) {
        std::swap(runs[0], runs[1]);
    }
    EXPECT_EQ(runs[1].serial, "SN-1");
    EXPECT_EQ(runs[1].result, txresults::RunResult::INTERRUPTED);
    EXPECT_EQ(runs[1].pins, 1);
    EXPECT_EQ(runs[0].serial, "SN-2");
    EXPECT_EQ(runs[0].result, txresults::RunResult::PASS);
    EXPECT_EQ(runs[0].pins, 3);
}

TEST_F(PlanResults, AStoreThatFailsIsShownAndMeasuringGoesOn) {
    ASSERT_NO_THROW(txtest::make_store_refuse_runs(dir.filePath("results.sqlite"),
                                                   "the disk of this store is full"));
    struct Case {
        std::string url;
        QString said;  // how the results line starts
        QString reason;
    };
    const std::vector<Case> cases = {
        {store_url(), QStringLiteral("Проход не записан: the disk"),
         QStringLiteral("the disk of this store is full")},
        {"postgresql://tarnix@127.0.0.1:1/results", QStringLiteral("База результатов недоступна"),
         QStringLiteral("отправлен позже")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto w = window(c.url);
        w->ui().tab_widget->setCurrentIndex(2);
        feed(*w, resistor(100, 1.0, 40));
        w->ui().tab_widget->setCurrentIndex(0);
        const QString said = wait_for_answer(*w);
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
        // The whole message, the store's address with it, one hover away.
        EXPECT_TRUE(results_line(*w)->toolTip().contains(QString::fromStdString(c.url)));
        // The window measures and scores on.
        w->ui().tab_widget->setCurrentIndex(2);
        feed(*w, resistor(100, 1.0, 40));
        EXPECT_TRUE(w->get_score().has_value());
        EXPECT_LT(*w->get_score(), 0.15);
    }
    EXPECT_TRUE(results_line(*window(store_url()))->text().isEmpty());
}

// --- the report of a pass

// Pin 1 scored as a match, pin 2 as another component (over the threshold), pin 3 not visited:
// the test-plan tab of w, with its plan loaded, is on show.
template <class Window>
void score_two_of_three(Window& w) {
    w.ui().tab_widget->setCurrentIndex(2);
    feed_channel_a(w, resistor(100, 1.0, 40));
    w.ui().push_button_right_test_plan->click();
    feed_channel_a(w, resistor(1e9, 1.0, 40));
}

QAbstractButton* report_button(MainWindow& w) {
    return w.findChild<QAbstractButton*>("push_button_report_test_plan");
}
QLabel* report_line(MainWindow& w) {
    return w.findChild<QLabel*>("label_report");
}

// What the report of score_two_of_three's pass says: the board, the failing pin's row with its
// comment, the passing pin; the pin not visited is not in it.
void expect_pass_report(const QString& text) {
    EXPECT_TRUE(text.contains(QStringLiteral("amp board"))) << text.toStdString();
    const QStringList lines = text.split('\n');
    const auto row = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("near C7")) &&
               line.contains(QStringLiteral("over threshold"));
    });
    ASSERT_NE(row, lines.end()) << text.toStdString();
    EXPECT_TRUE(row->contains(QRegularExpression(QStringLiteral("(^|\\s)2\\s"))))
        << row->toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("pin 3"), Qt::CaseInsensitive));
}

TEST_F(PlanResults, OnTheDesktopTheReportOfThePassGoesWhereTheOperatorChooses) {
    ScreenshotFileManager desktop("Tarnix Q", std::nullopt, std::nullopt, true);
    MainWindowSettings s = settings(store_url());
    s.screenshots_show_save_as_dialog = true;
    PcWindow w(&desktop, s);
    QObject::connect(&w, &MainWindow::run_to_record, writer, &txresults::RunWriter::record);
    QObject::connect(writer, &txresults::RunWriter::recorded, &w, &MainWindow::show_run_recorded);
    feed(w, resistor(500));
    tx_test::answer_next_dialog_with(dir.filePath("Reference/board.uzf"));
    w.ui().tab_widget->setCurrentIndex(1);
    w.ui().push_button_open_file_write_plan->click();
    ASSERT_TRUE(w.get_board());
    score_two_of_three(w);
    ASSERT_TRUE(report_button(w) && report_line(w));
    EXPECT_EQ(report_button(w)->text(), QStringLiteral("Отчёт"));

    struct Case {
        QString name;  // as typed in the dialog
        QString file;  // written, or empty when none is
        QString said;  // how the line beside the button starts
    };
    const std::vector<Case> cases = {
        {QStringLiteral("amp report.pdf"), QStringLiteral("amp report.pdf"),
         QStringLiteral("Отчёт записан: amp report.pdf")},
        {QStringLiteral("amp report"), QStringLiteral("amp report.pdf"),
         QStringLiteral("Отчёт записан: amp report.pdf")},
        {QStringLiteral("amp report.html"), QStringLiteral("amp report.html"),
         QStringLiteral("Отчёт записан: amp report.html")},
        {QStringLiteral("amp report.txt"), QString(), QStringLiteral("Отчёт не записан: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        tx_test::answer_next_dialog_with(out.filePath(c.name));
        report_button(w)->click();
        EXPECT_TRUE(report_line(w)->text().startsWith(c.said))
            << report_line(w)->text().toStdString();
        const QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        if (c.file.isEmpty()) {
            EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
            EXPECT_TRUE(report_line(w)->styleSheet().contains(QStringLiteral("255, 0, 0")));
            continue;
        }
        // Only the report: nothing staged is left beside it.
        EXPECT_EQ(left, QStringList{c.file});
        if (c.file.endsWith(QStringLiteral(".pdf"))) {
            expect_pass_report(txtest::pdf_text(out.filePath(c.file)));
        } else {
            QFile html(out.filePath(c.file));
            ASSERT_TRUE(html.open(QIODevice::ReadOnly));
            const QString page = QString::fromUtf8(html.readAll());
            EXPECT_TRUE(page.contains(QStringLiteral("amp board")));
            EXPECT_TRUE(page.contains(QStringLiteral("near C7")));
        }
    }
    // A cancelled dialog writes nothing and says nothing new.
    const QString before = report_line(w)->text();
    tx_test::answer_next_dialog_with(QString());
    report_button(w)->click();
    EXPECT_EQ(report_line(w)->text(), before);

    // The pass goes on: pin 3 is scored, and the pass is kept whole when the tab is left.
    w.ui().push_button_right_test_plan->click();
    feed(w, resistor(102, 1.0, 40));
    ASSERT_TRUE(w.get_score());
    EXPECT_LT(*w.get_score(), 0.15);
    w.ui().tab_widget->setCurrentIndex(0);
    wait_for_answer(w);
    const auto runs = txresults::ResultsStore(store_url()).list_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].pins, 3);
}

TEST_F(PlanResults, OnTheInstrumentTheReportGoesToTheSticksRoot) {
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    MountProbe probe;
    probe.every_entry_mounted = true;
    ScreenshotFileManager on_stick("Tarnix Q", media.path(), std::nullopt, false, 5.0, nullptr,
                                   probe);
    ASSERT_TRUE(QDir(media.path()).mkpath("STICK/Reference"));
    txcore::save_board_to_ufiv(media.filePath("STICK/Reference/board.uzf"), plan_board());

    EmbeddedWindow w(&on_stick, settings(store_url()));
    score_two_of_three(w);
    ASSERT_TRUE(w.get_board());
    ASSERT_TRUE(report_button(w));
    report_button(w)->click();
    EXPECT_TRUE(
        report_line(w)->text().startsWith(QStringLiteral("Отчёт записан: report_amp_board_")))
        << report_line(w)->text().toStdString();
    const QStringList written =
        QDir(media.filePath("STICK")).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(written.size(), 1u) << written.join(',').toStdString();
    EXPECT_TRUE(report_line(w)->text().endsWith(written[0]));
    expect_pass_report(txtest::pdf_text(media.filePath("STICK/" + written[0])));
    // A second report in the same second gets a name of its own.
    report_button(w)->click();
    EXPECT_EQ(
        QDir(media.filePath("STICK")).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);
    EXPECT_TRUE(w.get_score().has_value());

    // Without a stick (the plan under the fallback path) the operator is told to insert one.
    EmbeddedWindow no_stick(manager.get(), settings(store_url()));
    score_two_of_three(no_stick);
    ASSERT_TRUE(no_stick.get_board());
    report_button(no_stick)->click();
    EXPECT_TRUE(report_line(no_stick)->text().startsWith(QStringLiteral("Вставьте флешку")))
        << report_line(no_stick)->text().toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());

    // Nothing scored yet: nothing to report.
    EmbeddedWindow fresh(&on_stick, settings(store_url()));
    fresh.ui().tab_widget->setCurrentIndex(2);
    report_button(fresh)->click();
    EXPECT_TRUE(report_line(fresh)->text().startsWith(QStringLiteral("Нет измеренных точек")));
}

// --- the results store as a setting

TEST_F(PlanResults, TheResultsStoreIsASettingThatTheCommandLineOverrides) {
    const std::string kept = "sqlite://" + dir.filePath("kept.sqlite").toStdString();
    const auto field = [](MainWindow& w) {
        return w.findChild<QLineEdit*>("line_edit_results_url");
    };
    const auto problem = [](MainWindow& w) {
        return w.findChild<QLabel*>("label_results_url_problem");
    };
    const auto type_url = [&field](MainWindow& w, const QString& url) {
        field(w)->setText(url);
        emit field(w)->editingFinished();
    };
    // A pass through pin 1 of the plan, ended by leaving the tab.
    const auto one_pass = [](MainWindow& w, QTabWidget* tabs) {
        const QString before = results_line(w)->text();
        tabs->setCurrentIndex(2);
        feed(w, resistor(100, 1.0, 40));
        tabs->setCurrentIndex(0);
        return wait_for_answer(w, before);
    };
    const auto runs_in = [](const std::string& url) {
        return txresults::ResultsStore(url).list_runs().size();
    };

    {
        auto w = window("");
        ASSERT_TRUE(field(*w) && problem(*w));
        EXPECT_TRUE(field(*w)->isEnabled());
        EXPECT_TRUE(field(*w)->text().isEmpty());
        EXPECT_EQ(w->results_url().toStdString(), txresults::default_store_url());
        // Addresses that are none, or that hold a password, are refused and change nothing.
        for (const QString& bad : {QStringLiteral("ftp://host/results"),
                                   QStringLiteral("postgresql://tarnix:secret@host/results")}) {
            SCOPED_TRACE(bad.toStdString());
            type_url(*w, bad);
            EXPECT_FALSE(problem(*w)->isHidden());
            EXPECT_TRUE(problem(*w)->text().startsWith(QStringLiteral("Адрес не принят")));
            EXPECT_EQ(w->results_url().toStdString(), txresults::default_store_url());
            EXPECT_TRUE(MainWindow::kept_results_url().isEmpty());
        }
        type_url(*w, QString::fromStdString(" " + kept + " "));
        EXPECT_TRUE(problem(*w)->isHidden());
        EXPECT_EQ(w->results_url().toStdString(), kept);
        EXPECT_TRUE(one_pass(*w, w->ui().tab_widget).startsWith(QStringLiteral("Проход записан")));
        EXPECT_EQ(runs_in(kept), 1u);
    }
    // Kept for the next start, in both windows.
    {
        EmbeddedWindow w(manager.get(), settings(""));
        QObject::connect(&w, &MainWindow::run_to_record, writer, &txresults::RunWriter::record);
        QObject::connect(writer, &txresults::RunWriter::recorded, &w,
                         &MainWindow::show_run_recorded);
        EXPECT_EQ(w.results_url().toStdString(), kept);
        EXPECT_EQ(field(w)->text().toStdString(), kept);
        EXPECT_TRUE(one_pass(w, w.ui().tab_widget).startsWith(QStringLiteral("Проход записан")));
        EXPECT_EQ(runs_in(kept), 2u);
    }
    // --results wins, and the field cannot change it.
    {
        auto w = window(store_url());
        EXPECT_EQ(w->results_url().toStdString(), store_url());
        EXPECT_FALSE(field(*w)->isEnabled());
        EXPECT_EQ(field(*w)->text().toStdString(), store_url());
        EXPECT_FALSE(w->set_kept_results_url(QString::fromStdString(kept)));
        EXPECT_EQ(w->results_url().toStdString(), store_url());
        EXPECT_TRUE(one_pass(*w, w->ui().tab_widget).startsWith(QStringLiteral("Проход записан")));
        EXPECT_EQ(runs_in(store_url()), 1u);
        EXPECT_EQ(runs_in(kept), 2u);
    }
    // An empty field goes back to the user's own store.
    auto w = window("");
    type_url(*w, QString());
    EXPECT_EQ(w->results_url().toStdString(), txresults::default_store_url());
    EXPECT_TRUE(MainWindow::kept_results_url().isEmpty());
}

}  // namespace
}  // namespace tarnixq
