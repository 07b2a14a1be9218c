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
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "../txresults/store_fixtures.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"
#include "txresults/results_store.h"
#include "txresults/run_recorder.h"
#include "txresults/run_writer.h"
#include "ui_pcmainwindow.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

using txcore::IVCurve;

// The plan: three pins measured at 1 kHz, 3.3 V, 25 mA, pin k holding resistor(100 + k).
txcore::Board plan_board() {
    std::vector<txcore::Pin> pins;
    for (int k = 0; k < 3; ++k) {
        pins.emplace_back(
            0, 0, std::nullopt,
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

}  // namespace
}  // namespace tarnixq
