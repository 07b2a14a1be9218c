// The measurement worker: frames, modes, freezing, device errors and reconnection, errors of
// other kinds, and the worker on its own thread in a demand-driven frame loop.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "common/qt_print.h"
#include "device_tree_test_support.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/oscilloscope/oscilloscope_measurer.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/iv_measurer_virtual_bad.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

using namespace tarnixq;
using namespace std::chrono_literals;
using txcore::MeasurementSettings;

namespace {

// What a test does to a scripted measurer while the worker owns it. Atomics, because the
// threaded tests change them from the test thread.
struct Control {
    std::atomic<bool> fail{false};    // trigger_measurement raises `error`
    // This alone does not make measuring fail. An unplugged board needs `fail` set and `plugged`
    // cleared: with `fail` alone the next reconnect still succeeds.
    std::atomic<bool> plugged{true};  // what reconnect answers
    std::atomic<bool> never_ready{false};
    std::atomic<int> triggers{0};
    std::atomic<int> reconnects{0};
    std::atomic<int> calibrations{0};
    // Steady clock time in nanoseconds, kept as a plain integer so that it fits in an atomic.
    std::atomic<long long> last_trigger_ns{0};
    // Readiness questions, those asked before half the expected measuring time had passed
    // since the trigger, and curves read without a "ready" answer since the trigger.
    std::atomic<int> polls{0};
    std::atomic<int> early_polls{0};
    std::atomic<int> reads_before_ready{0};
    // Stays true from the first "ready" answer until the next trigger clears it.
    std::atomic<bool> said_ready{false};
    // The device takes this long beyond what the measurer expects (a board slower than its
    // settings say).
    std::atomic<long long> extra_measuring_us{0};
    // The default is an error the worker takes for a lost device. A test that wants another kind
    // replaces this before it sets `fail`.
    std::function<void()> error = [] { throw txcore::OSError("device lost"); };
    // Settings sent by the worker (not by opening); read in single-thread tests only.
    std::vector<MeasurementSettings> sent;
    // Single-thread tests only: called with each setting sent by the worker before the
    // measurer takes it; may throw as a board refusing a value would.
    std::function<void(const MeasurementSettings&)> on_settings;
    // Single-thread tests only: the first `not_ready_answers` readiness questions answer
    // false; what calibrate answers; and, when set, a journal of the device calls
    // ("trigger a", "ready? a=0", "read a", "close a") shared by several measurers.
    int not_ready_answers = 0;
    std::optional<int> calibration_result = 0;
    std::shared_ptr<QStringList> journal;
    QString tag;
    // Without a journal nothing is recorded. The threaded tests leave it unset, because the list
    // has no lock of its own.
    void note(const QString& event) {
        if (journal) {
            *journal << event + " " + tag;
        }
    }
};

class ScriptedMeasurer : public txcore::IVMeasurerVirtual {
  public:
    // The base is told not to open, because a virtual call made from its constructor would not
    // reach the overrides here, and c_ is not yet set at that time. The device is opened in the
    // body, once the control is in place and the noise is off.
    explicit ScriptedMeasurer(std::shared_ptr<Control> control, const QString& url = {})
        : IVMeasurerVirtual(url.toStdString(), "", /*defer_open=*/true), c_(std::move(control)) {
        noise_factor = 0.0;
        open_device();
    }
    // The counter goes up before the error is raised, so failed attempts count as triggers too.
    // Tests rely on this when they wait for several triggers while `fail` is set.
    void trigger_measurement() override {
        c_->note("trigger");
        ++c_->triggers;
        c_->last_trigger_ns = std::chrono::steady_clock::now().time_since_epoch().count();
        c_->said_ready = false;
        if (c_->fail) {
            c_->error();
        }
        IVMeasurerVirtual::trigger_measurement();
    }
    // Answers ready once the base agrees and the expected time plus the extra time has passed
    // since the trigger. With extra_measuring_us at 30000 a board stays not ready for 30 ms longer
    // than its settings suggest. A question asked before half the expected time is counted as
    // early, whatever the answer.
    bool measurement_is_ready() override {
        const auto since_trigger = std::chrono::nanoseconds(
            std::chrono::steady_clock::now().time_since_epoch().count() - c_->last_trigger_ns);
        const auto expected = expected_measuring_time(get_settings());
        ++c_->polls;
        if (since_trigger < expected / 2) {
            ++c_->early_polls;
        }
        bool ready = !c_->never_ready && IVMeasurerVirtual::measurement_is_ready() &&
                     since_trigger >= expected + std::chrono::microseconds(c_->extra_measuring_us);
        // The forced answers override a true result and are used up one per question: with a count
        // of 2 the first two questions get false, and the third gets the real answer.
        if (c_->not_ready_answers > 0) {
            --c_->not_ready_answers;
            ready = false;
        }
        c_->note(QString("ready=%1").arg(ready));
        c_->said_ready = c_->said_ready || ready;
        return ready;
    }
    // A read without an earlier ready answer is counted and still served, so the test sees the
    // mistake in the counter and not as an exception.
    txcore::IVCurve get_last_iv_curve() override {
        c_->note("read");
        if (!c_->said_ready) {
            ++c_->reads_before_ready;
        }
        return IVMeasurerVirtual::get_last_iv_curve();
    }
    void close_device() override {
        c_->note("close");
        IVMeasurerVirtual::close_device();
    }
    // Settings that the base applies while it opens are kept out of `sent`, which holds what the
    // worker sent. The value is recorded before on_settings runs: a refused mode therefore appears
    // in `sent`, but the throw keeps it from reaching the base.
    void set_settings(const std::optional<MeasurementSettings>& s) override {
        if (s && !opening_) {
            c_->sent.push_back(*s);
            if (c_->on_settings) {
                c_->on_settings(*s);
            }
        }
        IVMeasurerVirtual::set_settings(s);
    }
    void open_device() override {
        opening_ = true;
        IVMeasurerVirtual::open_device();
        opening_ = false;
    }
    // An unplugged device closes itself and answers false, and that attempt is counted as well.
    // The mode is not restored here; the tests check that the worker sends it again.
    bool reconnect() override {
        ++c_->reconnects;
        if (!c_->plugged) {
            close_device();
            return false;
        }
        return IVMeasurerVirtual::reconnect();
    }
    // The base still calibrates, but its answer is dropped in favour of the scripted one.
    std::optional<int> calibrate() override {
        ++c_->calibrations;
        IVMeasurerVirtual::calibrate();
        return c_->calibration_result;
    }

  private:
    std::shared_ptr<Control> c_;
    bool opening_ = false;
};

// Paths "a" and "b" give scripted measurers; everything else goes the usual way.
OscilloscopeMeasurer::MeasurerFactory scripted(std::shared_ptr<Control> a,
                                               std::shared_ptr<Control> b = nullptr) {
    // The controls are captured by shared pointer, so a measurer made again for the same path
    // continues with the same counters and switches as the one before it.
    return [a, b](const QString& path, int index,
                  bool force) -> std::unique_ptr<txcore::IVMeasurerBase> {
        if (path == "a") {
            return std::make_unique<ScriptedMeasurer>(a);
        }
        if (path == "b") {
            return std::make_unique<ScriptedMeasurer>(b);
        }
        return OscilloscopeMeasurer::default_measurer_for_path(path, index, force);
    };
}

// Everything the worker says, in order.
struct Recorder {
    QStringList events;
    std::vector<std::pair<CurvePayload, CurvePayload>> frames;
    std::vector<std::tuple<Frequency, Voltage, Current>> modes;
    std::vector<std::pair<QString, QString>> unexpected;
    // The values of each devices_not_correct(true, ...): name, versions, masks.
    std::vector<QStringList> not_correct_values;

    // The lambdas are connected without a receiver object, so they run at once in the thread that
    // emits. With the worker on the test's own thread, everything a call to async_measure reports
    // is in the lists when the call returns.
    explicit Recorder(OscilloscopeMeasurer& worker) {
        QObject::connect(
            &worker, &OscilloscopeMeasurer::devices_not_correct,
            [this](bool not_correct, QString name, QString library, QString firmware,
                   QStringList list) {
                // The values are kept for real reports alone, because the signal is also sent with
                // false ahead of ordinary frames and would fill the list with empty entries.
                if (not_correct) {
                    not_correct_values.push_back(QStringList{name, library, firmware} + list);
                }
                // The second number is the count of version masks: two masks give
                // "not_correct(1,2)", and a report without a problem gives "not_correct(0,0)".
                events << QString("not_correct(%1,%2)").arg(not_correct).arg(list.size());
            });
        QObject::connect(&worker, &OscilloscopeMeasurer::devices_ready,
                         [this](bool ready) { events << QString("ready(%1)").arg(ready); });
        QObject::connect(
            &worker, &OscilloscopeMeasurer::curves_ready,
            [this](CurvePayload ref, CurvePayload test, Frequency f, Voltage v, Current c) {
                events << "curves";
                frames.emplace_back(ref, test);
                modes.emplace_back(f, v, c);
            });
        QObject::connect(&worker, &OscilloscopeMeasurer::unexpected_error,
                         [this](QString kind, QString message) {
                             events << "unexpected";
                             unexpected.emplace_back(kind, message);
                         });
    }
    // Compares whole entries, so "ready(1)" does not match a longer text that contains it.
    int count(const QString& event) const { return events.count(event); }
};

// Runs the event loop until `done` or the timeout.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock and before any event is handled. A condition that
    // already holds returns true at once, and one that comes true in the last pass still counts.
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        // The worker's timed retries run from here when it lives on the test thread, so a test
        // that only slept would see no reconnection.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Waits for a condition that is never true, so the events are handled for the full time. Tests use
// it to show that something does not happen.
void spin(int ms) {
    wait_for([] { return false; }, ms);
}

// Ohm's law of a noiseless simulated resistor: the nominal from every point of the payload.
void expect_resistor(const CurvePayload& payload, double nominal) {
    // A failed ASSERT leaves this helper but not the test that called it. It is still needed,
    // because the loop below dereferences both arrays up to index 99.
    ASSERT_FALSE(payload.is_no_curve());
    ASSERT_EQ(payload.voltages()->size(), 100u);
    for (std::size_t k = 0; k < 100; ++k) {
        // With a nominal of 100, a point at 5.0 V must carry 0.05 A. The tolerance of 1e-9 holds
        // just for curves without noise, so the measurers have noise_factor at zero.
        EXPECT_NEAR((*payload.currents())[k], (*payload.voltages())[k] / nominal, 1e-9);
    }
}

TEST(OscilloscopeMeasurer, TwoSimulatedChannelsGiveOneFramePerRequest) {
    OscilloscopeMeasurer worker("virtual", "virtual", Frequency::FREQUENCY_1KHZ,
                                Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA);
    // The noise has to go before the first measurement, or the exact comparison with Ohm's law
    // below would fail.
    for (const auto& m : worker.measurement_system().measurers()) {
        m->set_value_to_parameter("noise_factor", 0.0);
    }
    EXPECT_EQ(worker.measurement_system().measurer(0).name(), "ref");
    EXPECT_EQ(worker.measurement_system().measurer(1).name(), "test");
    Recorder rec(worker);
    worker.start();
    worker.async_measure();
    // No event loop runs between the request and this check: on the same thread the whole frame is
    // measured inside async_measure.
    ASSERT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(1)", "curves"}));
    expect_resistor(rec.frames[0].first, 1000.0);
    expect_resistor(rec.frames[0].second, 100.0);
    EXPECT_EQ(rec.modes[0], std::make_tuple(Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_3_3V,
                                            Current::CURRENT_25MA));
    EXPECT_EQ(worker.measurement_system().measurer(1).get_settings(),
              measurement_settings_for(Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_3_3V,
                                       Current::CURRENT_25MA));
    spin(50);  // no frame comes without a request
    EXPECT_EQ(rec.count("curves"), 1);
}

TEST(OscilloscopeMeasurer, SinglePathBecomesChannelA) {
    struct Case {
        QString reference, test;
        double nominal;
    };
    // The simulated resistor depends on which argument held the path, not on the channel it ends
    // up in: the second argument gives 100 ohms even when it becomes channel A.
    for (const Case& c : {Case{"virtual", "", 1000.0}, Case{"", "virtual", 100.0}}) {
        OscilloscopeMeasurer worker(c.reference, c.test);
        ASSERT_EQ(worker.measurement_system().size(), 1u);
        worker.measurement_system().measurer(0).set_value_to_parameter("noise_factor", 0.0);
        EXPECT_EQ(worker.measurement_system().measurer(0).name(), "ref");
        Recorder rec(worker);
        worker.async_measure();
        ASSERT_EQ(rec.frames.size(), 1u);
        expect_resistor(rec.frames[0].first, c.nominal);
        // A channel with no path is reported as having no curve, which differs from a lost device.
        EXPECT_TRUE(rec.frames[0].second.is_no_curve());
    }
}

TEST(OscilloscopeMeasurer, UnsupportedPathFailsClearly) {
    // A plain device path lacks the "com:" prefix, and "Virtual" differs from the accepted word in
    // its first letter, so both are refused like any other text.
    for (const char* path : {"something", "/dev/ttyACM0", "Virtual"}) {
        try {
            OscilloscopeMeasurer worker("virtual", path);
            FAIL() << path;
        } catch (const txcore::ValueError& e) {
            // The message has to quote the refused path, so that the user can tell which of the
            // two arguments was wrong.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// The program's log, caught for the life of the object.
class LogCapture {
  public:
    // The new logger takes the program's logger name, so code that looks the logger up by name
    // writes into text_. The old one is kept to be put back.
    LogCapture() : old_(txcore::app_logger()) {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::ostream_sink_mt>(text_),
                               spdlog::level::info);
    }
    // The name must be dropped first, because register_logger throws when the name is taken. The
    // sink also refers to text_, so its logger has to leave the registry before the members are
    // destroyed.
    ~LogCapture() {
        spdlog::drop(txcore::APP_LOGGER_NAME);
        spdlog::register_logger(old_);
    }
    std::string str() const { return text_.str(); }
    int count(const std::string& needle) const {
        const std::string all = str();
        int n = 0;
        // The search resumes one character after the last hit, so overlapping occurrences are
        // counted as well.
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
    // Counts line ends, so it equals the number of log entries as long as no message contains a
    // line break.
    int lines() const { return count("\n"); }

  private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::logger> old_;
};

TEST(OscilloscopeMeasurer, NoDevicePathsDoNotSpin) {
    OscilloscopeMeasurer worker("", "");
    Recorder rec(worker);
    worker.async_measure();
    EXPECT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(0)"}));
    // With no path at all both channels show a lost device, unlike the second channel of a worker
    // that was given one path, which has no curve.
    EXPECT_TRUE(worker.reference_curve().is_lost_device());
    EXPECT_TRUE(worker.test_curve().is_lost_device());
    // Nothing could ever appear: no retry is scheduled.
    spin(300);
    EXPECT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(0)"}));
}

// Board paths ("com:...") of the tests: each path's behaviour is set by the test; every
// creation is journalled as "create <path> force=<0|1>".
struct Boards {
    // Makes the measurer of a path; the argument is the force flag.
    std::map<QString, std::function<std::unique_ptr<txcore::IVMeasurerBase>(bool)>> make;
    // Shared with the control of each scripted board, so creations and device calls stand in one
    // list in the order they happened.
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::atomic<int> creations{0};

    // A scripted measurer for `path`, journalled under `tag`.
    void scripted(const QString& path, std::shared_ptr<Control> control, const QString& tag) {
        control->journal = journal;
        control->tag = tag;
        // The maker captures the control, so a board made again for this path keeps its counters.
        // A second call for the same path replaces the behaviour, which is how a test "plugs in" a
        // board that failed before.
        make[path] = [control, path](bool) {
            return std::make_unique<ScriptedMeasurer>(control, path);
        };
    }
    void failing(const QString& path, std::function<void()> raise) {
        // The given function is expected to throw; the return after it just satisfies the return
        // type.
        make[path] = [raise](bool) -> std::unique_ptr<txcore::IVMeasurerBase> {
            raise();
            return nullptr;
        };
    }
};

OscilloscopeMeasurer::MeasurerFactory boards_factory(std::shared_ptr<Boards> boards) {
    return [boards](const QString& path, int index,
                    bool force) -> std::unique_ptr<txcore::IVMeasurerBase> {
        if (!path.startsWith("com:")) {
            return OscilloscopeMeasurer::default_measurer_for_path(path, index, force);
        }
        // Counted and journalled before the maker runs, so that an attempt which ends in an
        // exception is seen too.
        ++boards->creations;
        *boards->journal << QString("create %1 force=%2").arg(path).arg(force);
        // A path the test did not set up makes at() throw, so a misspelled path cannot pass for a
        // working board.
        return boards->make.at(path)(force);
    };
}

TEST(OscilloscopeMeasurer, IncompatibleFirmwareIsReportedUntilForceStart) {
    auto boards = std::make_shared<Boards>();
    auto a = std::make_shared<Control>();
    boards->scripted("com://b", std::make_shared<Control>(), "b");
    // The firmware is refused unless the force flag is set. The measurer made afterwards has a
    // control without a journal, so channel A shows in the journal by its creation alone.
    boards->make["com://a"] = [a](bool force) -> std::unique_ptr<txcore::IVMeasurerBase> {
        if (!force) {
            throw txcore::BadFirmwareVersion("VortanIVM", "1.0.2", "0.9.0",
                                             {"1.2.3", "1.3.0-1.3.9"});
        }
        return std::make_unique<ScriptedMeasurer>(a, "com://a");
    };
    OscilloscopeMeasurer worker("com://a", "com://b", Frequency::FREQUENCY_10KHZ,
                                Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA,
                                boards_factory(boards));
    // The other path is not looked at.
    EXPECT_EQ(*boards->journal, QStringList{"create com://a force=0"});
    EXPECT_TRUE(worker.measurement_system().empty());
    Recorder rec(worker);
    worker.async_measure();
    // One report with two version masks, then "not ready". The request stays unanswered at this
    // point.
    EXPECT_EQ(rec.events, (QStringList{"not_correct(1,2)", "ready(0)"}));
    ASSERT_EQ(rec.not_correct_values.size(), 1u);
    EXPECT_EQ(rec.not_correct_values[0],
              (QStringList{"VortanIVM", "1.0.2", "0.9.0", "1.2.3", "1.3.0-1.3.9"}));
    EXPECT_EQ(rec.count("curves"), 0);

    // Start anyway: both boards are made with the checks relaxed, and measured.
    boards->journal->clear();
    worker.force_start_ivm();
    EXPECT_EQ(*boards->journal, (QStringList{"create com://a force=1", "create com://b force=1"}));
    // No new request is made: the one from before the force start is still waiting, and the frame
    // answers it.
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") >= 1; }));
    expect_resistor(rec.frames.back().first, 100.0);
    worker.stop();
}

TEST(OscilloscopeMeasurer, TriggersEveryLiveChannelBeforeWaiting) {
    struct Case {
        bool freeze_a, freeze_b;
        int not_ready_a, not_ready_b;
        QStringList calls;
    };
    // The questions go in rounds over the channels that have not yet answered ready. With counts 2
    // and 1, round one gives 0 and 0, round two gives 0 and 1, and round three asks A alone.
    // Reading starts after the last ready answer, and a frozen channel gets no call at all.
    const Case cases[] = {
        {false,
         false,
         1,
         1,
         {"trigger a", "trigger b", "ready=0 a", "ready=0 b", "ready=1 a", "ready=1 b", "read a",
          "read b"}},
        // A channel that said ready is not asked again while the other one is waited for.
        {false,
         false,
         2,
         1,
         {"trigger a", "trigger b", "ready=0 a", "ready=0 b", "ready=0 a", "ready=1 b", "ready=1 a",
          "read a", "read b"}},
        {true, false, 1, 1, {"trigger b", "ready=0 b", "ready=1 b", "read b"}},
        {false, true, 1, 1, {"trigger a", "ready=0 a", "ready=1 a", "read a"}},
        {true, true, 1, 1, {}},
    };
    for (const Case& c : cases) {
        auto boards = std::make_shared<Boards>();
        auto a = std::make_shared<Control>();
        auto b = std::make_shared<Control>();
        boards->scripted("com://a", a, "a");
        boards->scripted("com://b", b, "b");
        OscilloscopeMeasurer worker("com://a", "com://b", Frequency::FREQUENCY_10KHZ,
                                    Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA,
                                    boards_factory(boards));
        Recorder rec(worker);
        // Both channels get a real curve before any is frozen, which is why the resistor checks at
        // the end hold for frozen channels too.
        worker.async_measure();  // sends the mode, measures both
        ASSERT_EQ(rec.count("curves"), 1);
        worker.set_freeze_reference_curve(c.freeze_a);
        worker.set_freeze_test_curve(c.freeze_b);
        a->not_ready_answers = c.not_ready_a;
        b->not_ready_answers = c.not_ready_b;
        // Clears the creations and the calls of the first frame, so the comparison below covers
        // the second frame alone.
        boards->journal->clear();
        worker.async_measure();
        EXPECT_EQ(*boards->journal, c.calls) << c.freeze_a << c.freeze_b << c.not_ready_a;
        ASSERT_EQ(rec.count("curves"), 2);
        EXPECT_EQ(rec.events.mid(rec.events.size() - 3),
                  (QStringList{"not_correct(0,0)", "ready(1)", "curves"}));
        expect_resistor(rec.frames.back().first, 100.0);
        expect_resistor(rec.frames.back().second, 100.0);
    }
}

TEST(OscilloscopeMeasurer, BoardThatCannotBeOpenedLeavesBothChannelsEmpty) {
    LogCapture log;
    QTemporaryDir dir;
    QFile port(dir.filePath("ttyACM7"));  // there, but no board answers
    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    const QString board = "com://" + port.fileName();
    auto boards = std::make_shared<Boards>();
    boards->failing(board, [] { throw txcore::OSError("cannot open the port"); });
    OscilloscopeMeasurer worker("virtual", board, Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, boards_factory(boards));
    // One board that fails empties the whole system: the simulated channel, which could have been
    // measured, is not kept on its own.
    EXPECT_TRUE(worker.measurement_system().empty());
    EXPECT_EQ(log.count("Try to create IVM for " + board.toStdString() + " (force open = False)"),
              1);
    EXPECT_EQ(log.count("Device on " + board.toStdString() +
                        ": cannot be used: OSError: cannot open the port"),
              1)
        << log.str();
    Recorder rec(worker);
    worker.async_measure();
    EXPECT_EQ(rec.count("curves"), 0);
    EXPECT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(0)"}));
    worker.stop();
}

// A board whose device file is not there is not opened (the library would only fail and
// say so) until the file appears; the board on the other path, made once, waits closed.
TEST(OscilloscopeMeasurer, MissingBoardIsWaitedForWithoutOpeningAnything) {
    LogCapture log;
    QTemporaryDir dir;
    const QString a = "com://" + dir.filePath("ttyACM0");
    const QString b = "com://" + dir.filePath("ttyACM1");
    QFile a_file(dir.filePath("ttyACM0"));
    ASSERT_TRUE(a_file.open(QIODevice::WriteOnly));
    auto boards = std::make_shared<Boards>();
    boards->scripted(a, std::make_shared<Control>(), "a");
    boards->scripted(b, std::make_shared<Control>(), "b");
    OscilloscopeMeasurer worker(a, b, Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, boards_factory(boards));
    Recorder rec(worker);
    worker.async_measure();
    spin(1300);  // two rebuilds and more
    // Equality with a single entry says more than one creation: board A got no trigger and no
    // close in all that time either.
    EXPECT_EQ(*boards->journal, QStringList{"create " + a + " force=0"});
    EXPECT_EQ(rec.count("curves"), 0);
    // The worker looks for the file several times within this wait, but the unchanged condition is
    // logged once.
    EXPECT_EQ(log.count("Device on " + b.toStdString() + ": missing: no device file yet"), 1)
        << log.str();

    QFile b_file(dir.filePath("ttyACM1"));  // plugged in
    // Opening for writing creates the file, and that is all the worker needs to see before it
    // tries the board.
    ASSERT_TRUE(b_file.open(QIODevice::WriteOnly));
    // The single request from the start of the test is answered now, without a new one.
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }, 3000));
    // Board A was made once, and opened once, when B had come.
    EXPECT_EQ(boards->journal->count("create " + a + " force=0"), 1)
        << boards->journal->join("; ").toStdString();
    EXPECT_EQ(boards->journal->count("create " + b + " force=0"), 1);
    EXPECT_EQ(log.count("Device on " + b.toStdString() +
                        ": measuring (was missing: no device file yet for "),
              1)
        << log.str();
    worker.stop();
}

TEST(OscilloscopeMeasurer, FailingBoardIsTriedAtGrowingIntervalsAndLoggedOnce) {
    LogCapture log;
    auto boards = std::make_shared<Boards>();
    auto a = std::make_shared<Control>();
    boards->failing("com://a", [] { throw txcore::OSError("no such port"); });
    OscilloscopeMeasurer worker("com://a", "", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, boards_factory(boards));
    Recorder rec(worker);
    QElapsedTimer clock;
    clock.start();
    worker.async_measure();
    // The attempts fall at about 0, 0.5 and 1.5 s, so a wait of 1.3 s ends between the second and
    // the third. A different interval in the worker needs a different wait here.
    spin(1300);
    // At start, after 0.5 s, then 1 s after that.
    EXPECT_EQ(boards->creations, 2);
    EXPECT_EQ(rec.count("curves"), 0);
    // The second attempt is silent: neither the try nor the unchanged failure is written again.
    EXPECT_EQ(log.count("Try to create IVM for com://a"), 1) << log.str();
    EXPECT_EQ(log.count("Device on com://a: cannot be used: OSError: no such port"), 1)
        << log.str();

    // Plugged in: frames resume by themselves, and the end is logged with what it took.
    boards->scripted("com://a", a, "a");
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }, 3000));
    EXPECT_EQ(boards->creations, 3);
    EXPECT_EQ(log.count("Device on com://a: measuring (was cannot be used: OSError: no such "
                        "port for "),
              1)
        << log.str();
    // The count covers the failed attempts alone; the third one, which succeeded, is not included.
    EXPECT_EQ(log.count(" s, 2 attempts)"), 1) << log.str();
    worker.stop();
}

TEST(OscilloscopeMeasurer, LostDeviceIsLoggedWhenItStartsAndWhenItEnds) {
    LogCapture log;
    auto a = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a));
    Recorder rec(worker);
    worker.async_measure();
    // Both switches are needed: `fail` ends the measurement, and the cleared `plugged` makes the
    // reconnections fail, so the loss lasts.
    a->fail = true;
    a->plugged = false;
    worker.async_measure();
    // Ten failed reconnections lie behind the single line checked next, which shows that repeats
    // are not logged.
    ASSERT_TRUE(wait_for([&] { return a->reconnects >= 10; }));
    EXPECT_EQ(log.count("Device on a: lost: OSError: device lost"), 1) << log.str();
    a->fail = false;
    a->plugged = true;
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 2; }));
    EXPECT_EQ(log.count("Device on a: measuring (was lost: OSError: device lost for "), 1)
        << log.str();
    // A second loss is news again.
    a->fail = true;
    a->plugged = false;
    worker.async_measure();
    ASSERT_TRUE(wait_for([&] { return log.count("Device on a: lost:") == 2; }));
    worker.stop();
    // Three lines are the loss, the recovery and the second loss. Anything above that would be a
    // repeated message.
    EXPECT_LE(log.lines(), 3) << log.str();
}

// The lines of a lasting condition, on a clock of the test's own.
TEST(LastingCondition, StartRemindersChangeAndEnd) {
    LogCapture log;
    using std::chrono::seconds;
    // Times are passed in as arguments, so minutes pass without waiting. The start lies an hour
    // after a default time point, which keeps it distinct from an unset one.
    const auto t0 = LastingCondition::Clock::time_point{} + std::chrono::hours(1);
    LastingCondition condition("Device on com:///dev/ttyACM1");
    condition.ended("measuring", t0);  // nothing was going on
    EXPECT_EQ(log.lines(), 0);
    // The first call writes the line; the other three come within the same minute and just raise
    // the attempt count to 4.
    for (int s : {0, 1, 30, 59}) {
        condition.found("missing: no device file yet", t0 + seconds(s));
    }
    EXPECT_EQ(log.lines(), 1) << log.str();
    EXPECT_EQ(log.count("WARNING"), 1);
    EXPECT_EQ(condition.attempts(), 4);
    // Counts an attempt without stating a reason. It is the fifth, exactly 60 s after the start,
    // so the reminder says "60.0 s, 5 attempts". The call at 90 s is the sixth and stays silent,
    // being 30 s after that reminder.
    condition.again(t0 + seconds(60));  // a minute after the first line
    condition.found("missing: no device file yet", t0 + seconds(90));
    EXPECT_EQ(log.count("Device on com:///dev/ttyACM1: still missing: no device file yet (for "
                        "60.0 s, 5 attempts)"),
              1)
        << log.str();
    // The seventh attempt, 61 s after the last reminder, brings the second one. The lines are now
    // the start and two reminders.
    condition.found("missing: no device file yet", t0 + seconds(121));
    EXPECT_EQ(log.lines(), 3) << log.str();
    // A new reason closes the old one with its totals, 130.0 s and 7 attempts, and starts its own
    // time and count. The attempt that found the new reason belongs to the new one, so the end a
    // second later reports 1.0 s and 1 attempt.
    condition.found("cannot be used: OpenDeviceError", t0 + seconds(130));
    EXPECT_EQ(log.count("Device on com:///dev/ttyACM1: cannot be used: OpenDeviceError (was "
                        "missing: no device file yet for 130.0 s, 7 attempts)"),
              1)
        << log.str();
    condition.ended("measuring", t0 + seconds(131));
    EXPECT_EQ(log.count("Device on com:///dev/ttyACM1: measuring (was cannot be used: "
                        "OpenDeviceError for 1.0 s, 1 attempt)"),
              1)
        << log.str();
    EXPECT_FALSE(condition.active());
    EXPECT_EQ(log.lines(), 5) << log.str();
}

TEST(OscilloscopeMeasurer, OneDeviceIsNeverGivenToBothChannels) {
    LogCapture log;
    QTemporaryDir dir;
    // Ordinary files stand in for the device files, because whether two paths are the same device
    // is decided from the file system.
    for (const char* name : {"pts1", "pts2"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile::link(dir.filePath("pts1"), dir.filePath("ttyACM0"));
    QFile::link(dir.filePath("ttyACM0"), dir.filePath("alias"));  // a link to a link
    const QString pts1 = "com://" + dir.filePath("pts1");
    const QString pts2 = "com://" + dir.filePath("pts2");
    const QString acm0 = "com://" + dir.filePath("ttyACM0");
    const QString alias = "com://" + dir.filePath("alias");
    struct Case {
        QString a, b;
        std::size_t measurers;
    };
    // ttyACM0 leads to pts1, and alias leads to pts1 through ttyACM0, so the first three rows name
    // one file twice and keep one measurer. In the last two rows pts2 is a file of its own.
    const Case cases[] = {
        {acm0, acm0, 1}, {acm0, alias, 1}, {pts1, alias, 1}, {acm0, pts2, 2}, {pts2, pts1, 2}};
    for (const Case& c : cases) {
        auto boards = std::make_shared<Boards>();
        for (const QString& path : {pts1, pts2, acm0, alias}) {
            boards->scripted(path, std::make_shared<Control>(), "x");
        }
        OscilloscopeMeasurer worker(c.a, c.b, Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                    Current::CURRENT_2_5MA, boards_factory(boards));
        ASSERT_EQ(worker.measurement_system().size(), c.measurers) << c.a.toStdString();
        // The measurer keeps the path as it was given; the resolved target serves for the
        // comparison and does not replace the url.
        EXPECT_EQ(worker.measurement_system().measurer(0).url(), c.a.toStdString());
        // The duplicate is noticed before a second measurer is made, so the port is not opened
        // twice even for a moment.
        EXPECT_EQ(boards->creations, static_cast<int>(c.measurers));
    }
    EXPECT_EQ(log.count(": the same device as "), 3) << log.str();
}

TEST(OscilloscopeMeasurer, TwoBoardsAreOrderedByTheirUsbLocation) {
    tarnixq::testing::FakeDeviceTree fake;
    fake.add_usb_tty("ttyACM1", "1-1.2");
    fake.add_usb_tty("ttyACM10", "1-1.10");
    fake.add_platform_tty("ttyS0");
    // The worker takes no device tree argument, so the fake tree reaches it through the
    // environment. The variables must be set before the first worker is built.
    qputenv(DeviceTree::DEV_DIR_VARIABLE, fake.dev_dir().toUtf8());
    qputenv(DeviceTree::SYSFS_ROOT_VARIABLE, fake.sysfs_root().toUtf8());
    const QString acm1 = fake.url("ttyACM1"), acm10 = fake.url("ttyACM10"), s0 = fake.url("ttyS0");
    for (const QString& url : {acm1, acm10, s0}) {
        QFile node(url.mid(6));  // the device files are there
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    struct Case {
        QString reference, test;
        QString channel_a, channel_b;
    };
    // The boards are swapped when both have a location. In the rows with ttyS0 or a simulated
    // measurer one of the two has none, so the order of the arguments stands.
    const Case cases[] = {
        {acm1, acm10, acm10, acm1},                        // the board at 1-1.10 is channel A
        {acm10, acm1, acm10, acm1}, {acm1, s0, acm1, s0},  // one without a location: the path order
        {s0, acm10, s0, acm10},     {"virtual", acm10, "", acm10},
    };
    for (const Case& c : cases) {
        auto boards = std::make_shared<Boards>();
        for (const QString& path : {acm1, acm10, s0}) {
            boards->scripted(path, std::make_shared<Control>(), "x");
        }
        // The log names what each channel is, a simulated one included.
        const std::string channels_line =
            "Channel A: " +
            (c.channel_a.isEmpty() ? std::string("virtual") : c.channel_a.toStdString()) +
            ", channel B: " + c.channel_b.toStdString() + "\n";
        // One log spans all rows, and the first two rows end with the same channels and so the
        // same line. The check therefore looks for one more than before, not for exactly one.
        const int logged_before = log.count(channels_line);
        OscilloscopeMeasurer worker(c.reference, c.test, Frequency::FREQUENCY_10KHZ,
                                    Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA,
                                    boards_factory(boards));
        ASSERT_EQ(worker.measurement_system().size(), 2u);
        EXPECT_EQ(QString::fromStdString(worker.measurement_system().measurer(0).url()),
                  c.channel_a);
        EXPECT_EQ(QString::fromStdString(worker.measurement_system().measurer(1).url()),
                  c.channel_b);
        // The names belong to the channel position after sorting, not to the argument that a board
        // came from.
        EXPECT_EQ(worker.measurement_system().measurer(0).name(), "ref");
        EXPECT_EQ(worker.measurement_system().measurer(1).name(), "test");
        EXPECT_EQ(log.count(channels_line), logged_before + 1) << log.str();
    }
    // The environment is shared by the whole process, so tests that run later would otherwise
    // still look into this fake tree after it is gone.
    qunsetenv(DeviceTree::DEV_DIR_VARIABLE);
    qunsetenv(DeviceTree::SYSFS_ROOT_VARIABLE);
}

TEST(OscilloscopeMeasurer, FailedAutocalibrationIsLogged) {
    struct Case {
        std::optional<int> result;
        int warnings;
    };
    // Zero and an absent result both count as no failure; any warning has to come from a real
    // nonzero code, here 3.
    for (const Case& c : {Case{0, 0}, Case{std::nullopt, 0}, Case{3, 1}}) {
        LogCapture log;
        auto a = std::make_shared<Control>();
        auto b = std::make_shared<Control>();
        b->calibration_result = c.result;
        OscilloscopeMeasurer worker("a", "b", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                    Current::CURRENT_2_5MA, scripted(a, b));
        // Calibration is called directly and start() is not, because start() calibrates as well
        // and the counts below would be two.
        worker.calibrate_oscilloscopes();
        EXPECT_EQ(a->calibrations, 1);
        EXPECT_EQ(b->calibrations, 1);
        EXPECT_EQ(log.count("Autocalibration of channel test"), c.warnings) << log.str();
        if (c.warnings) {
            EXPECT_EQ(log.count("failed with result code 3"), 1);
            EXPECT_EQ(log.count("WARNING"), 1);
        }
    }
}

TEST(OscilloscopeMeasurer, LostDeviceReconnectsAndResendsTheMode) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "b", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a, b));
    const MeasurementSettings mode = measurement_settings_for(
        Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA);
    Recorder rec(worker);
    worker.start();
    // Starting calibrates the boards once, before the first frame is requested.
    EXPECT_EQ(a->calibrations, 1);
    worker.async_measure();
    ASSERT_EQ(rec.count("curves"), 1);
    EXPECT_EQ(a->sent, std::vector<MeasurementSettings>{mode});

    // Unplugged: the frame is not reported, live channels show the lost device.
    a->fail = true;
    a->plugged = false;
    // Board B keeps working, but a reconnect aimed at it would now close it and fail. This makes a
    // needless reconnection of the healthy channel visible.
    b->plugged = false;
    rec.events.clear();
    worker.async_measure();
    // Both channels are marked as lost although A alone failed, because a frame needs both of its
    // curves.
    EXPECT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(0)"}));
    EXPECT_TRUE(worker.reference_curve().is_lost_device());
    EXPECT_TRUE(worker.test_curve().is_lost_device());
    EXPECT_FALSE(worker.error_handler().all_ok());
    const int b_triggers = b->triggers;
    ASSERT_TRUE(wait_for([&] { return a->reconnects >= 4; }));
    EXPECT_EQ(b->reconnects, 0);  // the healthy channel is neither closed nor reopened
    EXPECT_EQ(rec.count("curves"), 0);
    EXPECT_EQ(b->triggers, b_triggers);  // channel B is not measured after A failed
    EXPECT_EQ(a->sent.size(), 1u);       // nothing is sent while the device is lost

    // Plugged back: the mode goes again and frames resume by themselves.
    a->fail = false;
    a->plugged = true;
    b->plugged = true;
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }));
    EXPECT_TRUE(worker.error_handler().all_ok());
    EXPECT_EQ(a->sent, (std::vector<MeasurementSettings>{mode, mode}));
    // B gets the mode a second time although it was not lost, so after a recovery both boards are
    // known to be in the same mode.
    EXPECT_EQ(b->sent, (std::vector<MeasurementSettings>{mode, mode}));
    // The number of failed attempts varies with timing, so the comparison starts after the last of
    // them. The first pair of events belongs to the reconnection and the second to the frame that
    // follows it.
    const int last_false = rec.events.lastIndexOf("ready(0)");
    EXPECT_EQ(
        rec.events.mid(last_false + 1),
        (QStringList{"not_correct(0,0)", "ready(1)", "not_correct(0,0)", "ready(1)", "curves"}));
    expect_resistor(rec.frames.back().first, 100.0);
    expect_resistor(rec.frames.back().second, 100.0);
    spin(50);
    EXPECT_EQ(rec.count("curves"), 1);  // back to one frame per request
}

TEST(OscilloscopeMeasurer, ChannelFrozenWhileLostKeepsTheLostCurve) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "b", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a, b));
    Recorder rec(worker);
    a->fail = true;
    a->plugged = false;
    worker.async_measure();
    // Channel A holds the lost-device mark at this moment, and freezing keeps exactly that, so the
    // mark is still there after the board is back.
    worker.set_freeze_reference_curve(true);
    spin(30);
    a->fail = false;
    a->plugged = true;
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }));
    EXPECT_TRUE(rec.frames[0].first.is_lost_device());
    expect_resistor(rec.frames[0].second, 100.0);
    // Once released, the channel is measured again with the next request and the mark is replaced
    // by a real curve.
    worker.set_freeze_reference_curve(false);
    worker.async_measure();
    ASSERT_EQ(rec.count("curves"), 2);
    expect_resistor(rec.frames[1].first, 100.0);
}

TEST(OscilloscopeMeasurer, OnlyTheLastModeIsSentOnce) {
    auto a = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "", Frequency::FREQUENCY_100HZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a));
    Recorder rec(worker);
    worker.async_measure();
    ASSERT_EQ(a->sent.size(), 1u);
    worker.async_measure();  // unchanged mode: nothing sent
    EXPECT_EQ(a->sent.size(), 1u);
    // The setters only note the wish; sending waits for the next frame. The two frequencies in
    // between therefore never reach the board, and five calls result in one message.
    worker.set_frequency(Frequency::FREQUENCY_1HZ);
    worker.set_frequency(Frequency::FREQUENCY_1KHZ);
    worker.set_frequency(Frequency::FREQUENCY_100KHZ);
    worker.set_voltage(Voltage::VOLTAGE_12V);
    worker.set_current(Current::CURRENT_250UA);
    worker.async_measure();
    ASSERT_EQ(a->sent.size(), 2u);
    // The last two values are the voltage and the frequency that were requested last, 12 V and 100
    // kHz.
    EXPECT_EQ(a->sent[1], MeasurementSettings(2000000, 47500.0, 12.0, 100000));
    EXPECT_EQ(rec.modes.back(), std::make_tuple(Frequency::FREQUENCY_100KHZ, Voltage::VOLTAGE_12V,
                                                Current::CURRENT_250UA));
    EXPECT_EQ(worker.oscilloscope_settings(), a->sent[1]);
}

TEST(OscilloscopeMeasurer, BothFrozenFramesTouchNoDevice) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "b", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a, b));
    Recorder rec(worker);
    worker.async_measure();
    const auto first = rec.frames.back();
    worker.set_freeze_reference_curve(true);
    worker.set_freeze_test_curve(true);
    // Changed while both channels are frozen: the reported mode follows at once, but the kept
    // curves stay equal to the first frame.
    worker.set_voltage(Voltage::VOLTAGE_12V);
    const int triggers = a->triggers + b->triggers;
    for (int k = 0; k < 20; ++k) {
        worker.async_measure();
    }
    EXPECT_EQ(a->triggers + b->triggers, triggers);
    // One frame from before the freeze and twenty after it: each request is answered even when
    // nothing is measured, which keeps a frame-driven display running.
    ASSERT_EQ(rec.count("curves"), 21);
    EXPECT_EQ(rec.frames.back(), first);
    // The mode reported is the one requested now, also for frozen channels.
    EXPECT_EQ(std::get<1>(rec.modes.back()), Voltage::VOLTAGE_12V);
}

// The wait sleeps through most of the measuring time the measurers expect and only then
// asks them, at a short interval; a curve is read only after its measurer said ready, also
// when the device is slower than its settings say.
TEST(OscilloscopeMeasurer, ReadinessIsAskedOnlyNearTheExpectedMeasuringTime) {
    struct Case {
        Frequency frequency;
        long long extra_us;
    };
    const Case cases[] = {
        {Frequency::FREQUENCY_100HZ, 0},
        {Frequency::FREQUENCY_1KHZ, 0},
        {Frequency::FREQUENCY_100HZ, 30000},
    };
    for (const Case& c : cases) {
        auto a = std::make_shared<Control>();
        auto b = std::make_shared<Control>();
        // Makes the boards of the third row 30 ms slower than their settings say, so the wait has
        // to go on past the expected end without treating the board as lost.
        a->extra_measuring_us = c.extra_us;
        b->extra_measuring_us = c.extra_us;
        OscilloscopeMeasurer worker("a", "b", c.frequency, Voltage::VOLTAGE_5V,
                                    Current::CURRENT_2_5MA, scripted(a, b));
        Recorder rec(worker);
        constexpr int FRAMES = 6;
        for (int k = 0; k < FRAMES; ++k) {
            worker.async_measure();
        }
        ASSERT_EQ(rec.count("curves"), FRAMES) << static_cast<int>(c.frequency);
        for (const auto& control : {a, b}) {
            EXPECT_EQ(control->triggers, FRAMES);
            EXPECT_EQ(control->early_polls, 0) << static_cast<int>(c.frequency);
            EXPECT_EQ(control->reads_before_ready, 0);
            EXPECT_GE(control->polls, FRAMES);
            // The bound is 24 questions per board for 6 frames. It is left out for the slow
            // boards, because they are asked over and over during the extra 30 ms.
            if (c.extra_us == 0) {
                // Woken just before the end, the wait asks once or twice more at most.
                EXPECT_LE(control->polls, 4 * FRAMES) << static_cast<int>(c.frequency);
            }
        }
    }
}

TEST(OscilloscopeMeasurer, ErrorKindsInAFrame) {
    struct Case {
        const char* kind;
        std::function<void()> raise;
        bool device_error;
    };
    // The flag tells the two ways of handling apart: a device error leads to "not ready" and
    // reconnection without a message, any other error is reported by kind and text.
    // FileNotFoundError belongs to the second group, unlike OSError.
    const Case cases[] = {
        {"OSError", [] { throw txcore::OSError("m"); }, true},
        {"RuntimeError", [] { throw txcore::RuntimeError("m"); }, true},
        {"IndexError", [] { throw txcore::IndexError("m"); }, true},
        {"NotImplementedError", [] { throw txcore::NotImplementedError("m"); }, false},
        {"FileNotFoundError", [] { throw txcore::FileNotFoundError("m"); }, false},
        {"ValueError", [] { throw txcore::ValueError("m"); }, false},
        // The board library's general failure is a lost device; its other errors are not.
        {"QorbDeviceUndefinedError",
         [] { throw txcore::vortan::Errors::QorbDeviceUndefinedError("m"); }, true},
        {"QorbNoDeviceError", [] { throw txcore::vortan::Errors::QorbNoDeviceError("m"); }, false},
    };
    for (const Case& c : cases) {
        auto a = std::make_shared<Control>();
        OscilloscopeMeasurer worker("a", "", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                    Current::CURRENT_2_5MA, scripted(a));
        Recorder rec(worker);
        a->error = c.raise;
        a->fail = true;
        worker.async_measure();
        EXPECT_EQ(rec.count("curves"), 0) << c.kind;
        EXPECT_EQ(rec.count("ready(0)"), c.device_error ? 1 : 0) << c.kind;
        // An error that is not the device's leaves the handler in order, so the channels are not
        // shown as lost because of it.
        EXPECT_EQ(worker.error_handler().all_ok(), !c.device_error) << c.kind;
        if (c.device_error) {
            EXPECT_TRUE(rec.unexpected.empty()) << c.kind;
        } else {
            ASSERT_EQ(rec.unexpected.size(), 1u) << c.kind;
            EXPECT_EQ(rec.unexpected[0].first, c.kind);
            EXPECT_EQ(rec.unexpected[0].second, "m");
        }
        worker.stop();
    }
}

TEST(OscilloscopeMeasurer, UnexpectedErrorIsReportedOnceAndTheLoopGoesOn) {
    auto log = std::make_shared<std::ostringstream>();
    auto old_logger = txcore::app_logger();
    txcore::install_logger(txcore::APP_LOGGER_NAME,
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(*log),
                           spdlog::level::info);

    auto a = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a));
    Recorder rec(worker);
    a->error = [] { throw txcore::ValueError("bad settings"); };
    a->fail = true;
    worker.async_measure();
    ASSERT_EQ(rec.unexpected.size(), 1u);
    EXPECT_EQ(rec.unexpected[0], std::make_pair(QString("ValueError"), QString("bad settings")));
    EXPECT_NE(log->str().find("ValueError: bad settings"), std::string::npos) << log->str();
    // The worker tries again by itself; the same fault is not reported again.
    ASSERT_TRUE(wait_for([&] { return a->triggers >= 3; }, 3000));
    EXPECT_EQ(rec.unexpected.size(), 1u);
    EXPECT_EQ(rec.count("curves"), 0);
    // Once the fault is gone a frame arrives without any new request.
    a->fail = false;
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }, 3000));
    // After a good frame the next fault is shown again.
    a->fail = true;
    worker.async_measure();
    // The text is the same as before, yet it is reported: the good frame in between ended the
    // first fault, and this counts as a new one.
    EXPECT_EQ(rec.unexpected.size(), 2u);
    worker.stop();

    spdlog::drop(txcore::APP_LOGGER_NAME);
    spdlog::register_logger(old_logger);
}

TEST(OscilloscopeMeasurer, EachCurveCarriesTheModeItWasReallyMeasuredIn) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "b", Frequency::FREQUENCY_100HZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a, b));
    Recorder rec(worker);
    // The fields go current, frequency, voltage, while the worker's constructor takes frequency,
    // voltage, current.
    const OperatingMode at_5v{Current::CURRENT_2_5MA, Frequency::FREQUENCY_100HZ,
                              Voltage::VOLTAGE_5V};
    const OperatingMode at_12v{Current::CURRENT_2_5MA, Frequency::FREQUENCY_100HZ,
                               Voltage::VOLTAGE_12V};
    worker.start();
    worker.async_measure();
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0].first.mode(), at_5v);
    EXPECT_EQ(rec.frames[0].second.mode(), at_5v);

    // Channel A frozen, then 12 V: A's curve keeps the mode it was measured in, B's is new.
    worker.set_freeze_reference_curve(true);
    worker.set_voltage(Voltage::VOLTAGE_12V);
    worker.async_measure();
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[1].first, rec.frames[0].first);
    EXPECT_EQ(rec.frames[1].first.mode(), at_5v);
    EXPECT_EQ(rec.frames[1].second.mode(), at_12v);
    EXPECT_EQ(std::get<1>(rec.modes[1]), Voltage::VOLTAGE_12V);
    worker.set_freeze_reference_curve(false);

    // A board answering the value-error code to 3.3 V: the mode is not applied, and the curves
    // measured meanwhile are in no known mode, not labelled 3.3 V.
    b->on_settings = [](const MeasurementSettings& s) {
        if (s.max_voltage == 3.3) {
            throw txcore::ValueError("value error");
        }
    };
    worker.set_voltage(Voltage::VOLTAGE_3_3V);
    worker.async_measure();
    ASSERT_EQ(rec.unexpected.size(), 1u);
    EXPECT_FALSE(worker.applied_mode().has_value());
    // Counted after the refused attempt, so the two frames that follow are seen by themselves:
    // measuring goes on even though the mode is unknown.
    const std::size_t frames = rec.frames.size();
    worker.async_measure();
    worker.async_measure();
    ASSERT_EQ(rec.frames.size(), frames + 2);
    EXPECT_FALSE(rec.frames.back().first.mode().has_value());
    EXPECT_FALSE(rec.frames.back().second.mode().has_value());
    // The refused mode is not sent again at every frame, and the fault is shown once.
    EXPECT_EQ(rec.unexpected.size(), 1u);
    // A refused setting is counted in `sent` too, so an unchanged size proves that it was not even
    // tried again.
    const std::size_t sent = b->sent.size();
    worker.async_measure();
    EXPECT_EQ(b->sent.size(), sent);

    // A mode the boards take labels the curves again.
    worker.set_voltage(Voltage::VOLTAGE_12V);
    worker.async_measure();
    EXPECT_EQ(rec.frames.back().first.mode(), at_12v);
    EXPECT_EQ(rec.frames.back().second.mode(), at_12v);
    worker.stop();
}

TEST(OscilloscopeMeasurer, NeverReadyCountsAsLostDevice) {
    auto a = std::make_shared<Control>();
    OscilloscopeMeasurer worker("a", "", Frequency::FREQUENCY_10KHZ, Voltage::VOLTAGE_5V,
                                Current::CURRENT_2_5MA, scripted(a));
    EXPECT_EQ(worker.ready_wait_min(), OscilloscopeMeasurer::READY_WAIT_MIN);
    // The shortened limit also becomes the lower bound of the elapsed time checked below, since
    // async_measure blocks until the wait gives up.
    worker.set_ready_wait_min(200ms);
    Recorder rec(worker);
    a->never_ready = true;
    QElapsedTimer timer;
    timer.start();
    worker.async_measure();
    // Less than 200 ms would mean that the worker gave up before the limit it was given.
    EXPECT_GE(timer.elapsed(), 200);
    EXPECT_EQ(rec.events, (QStringList{"not_correct(0,0)", "ready(0)", "not_correct(0,0)",
                                       "ready(1)"}));  // the reconnection itself succeeded
    EXPECT_EQ(rec.count("curves"), 0);
    a->never_ready = false;
    // The request that timed out is still open, so the frame comes through the worker's own retry.
    ASSERT_TRUE(wait_for([&] { return rec.count("curves") == 1; }));
}

TEST(OscilloscopeMeasurer, ForceStartRebuildsTheSystem) {
    OscilloscopeMeasurer worker("virtual", "virtual", Frequency::FREQUENCY_1KHZ,
                                Voltage::VOLTAGE_12V, Current::CURRENT_25MA);
    // A mark on the old measurer: the new one is made afresh from the path.
    worker.measurement_system().measurer(0).set_value_to_parameter("nominal", 5.0);
    Recorder rec(worker);
    worker.async_measure();
    worker.force_start_ivm();
    // The first path's default nominal of 1000 is back in place of the 5 set above, so the
    // measurer was replaced and not reused.
    EXPECT_EQ(worker.measurement_system().measurer(0).get_current_value_of_parameter("nominal"),
              txcore::ParameterValue(1000.0));
    EXPECT_EQ(worker.measurement_system().size(), 2u);
    // The new measurers measure in the mode their curves are labelled with.
    const auto mode = measurement_settings_for(Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_12V,
                                               Current::CURRENT_25MA);
    // Checked before the next request: the force start itself must send the mode, because a fresh
    // measurer knows nothing of the one sent before.
    for (const auto& measurer : worker.measurement_system().measurers()) {
        EXPECT_EQ(measurer->get_settings(), mode);
    }
    worker.async_measure();
    EXPECT_EQ(rec.count("curves"), 2);
    EXPECT_EQ(
        rec.frames.back().first.mode(),
        (OperatingMode{Current::CURRENT_25MA, Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_12V}));
}

TEST(OscilloscopeMeasurer, ForceStartClosesTheOldBoardsBeforeMakingNewOnes) {
    auto boards = std::make_shared<Boards>();
    boards->scripted("com://a", std::make_shared<Control>(), "a");
    boards->scripted("com://b", std::make_shared<Control>(), "b");
    OscilloscopeMeasurer worker("com://a", "com://b", Frequency::FREQUENCY_10KHZ,
                                Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA,
                                boards_factory(boards));
    Recorder rec(worker);
    worker.async_measure();
    boards->journal->clear();
    worker.force_start_ivm();
    // Both closings come before the first creation. A serial port still held by the old measurer
    // could refuse to be opened by its successor.
    EXPECT_EQ(*boards->journal, (QStringList{"close a", "close b", "create com://a force=1",
                                             "create com://b force=1"}));
    worker.async_measure();
    EXPECT_EQ(rec.count("curves"), 2);
}

// ---------------------------------------------------------------- on its own thread

// Stands in for the application: owns the measurer thread and requests the next frame as
// soon as a frame arrives, before it "draws" the frame.
class FrameLoop : public QObject {
    Q_OBJECT
  public:
    explicit FrameLoop(OscilloscopeMeasurer* worker) : worker_(worker) {
        // The signals cross threads as queued events, and Qt can queue an argument only if its
        // type is registered.
        register_meta_types();
        // Has to be called from the thread the worker lives in now. From here on its slots run on
        // the new thread, and the connections below are queued.
        worker_->moveToThread(&thread_);
        connect(this, &FrameLoop::measure_required, worker_, &OscilloscopeMeasurer::async_measure);
        connect(this, &FrameLoop::start_operations, worker_, &OscilloscopeMeasurer::start);
        connect(worker_, &OscilloscopeMeasurer::curves_ready, this, &FrameLoop::on_curves_ready);
        // With `this` as the context the lambda runs on the test thread, so ready_events is
        // written and read by one thread and needs no lock.
        connect(worker_, &OscilloscopeMeasurer::devices_ready, this,
                [this](bool ready) { ready_events.push_back(ready); });
        thread_.start();
    }
    ~FrameLoop() override {
        // Stop the worker on its thread, hand it back, and end the thread.
        QThread* home = thread();
        QMetaObject::invokeMethod(
            worker_,
            [w = worker_, home] {
                w->stop();
                w->moveToThread(home);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_.wait(20000);
    }
    // Both signals are queued to the same object and arrive in this order, so the boards are
    // calibrated before the first frame.
    void begin() {
        emit start_operations();
        emit measure_required();
    }

    std::vector<std::pair<CurvePayload, CurvePayload>> frames;
    std::vector<bool> ready_events;
    // Runs on the test thread and may block it, as real drawing would.
    std::function<void()> draw = [] {};

  signals:
    void measure_required();
    void start_operations();

  private:
    // The request goes out first, so the worker can measure while draw() holds this thread. The
    // frame is stored before draw() is called, so the drawing can already find it in the list.
    void on_curves_ready(CurvePayload ref, CurvePayload test, Frequency, Voltage, Current) {
        emit measure_required();
        frames.emplace_back(std::move(ref), std::move(test));
        draw();
    }

    OscilloscopeMeasurer* worker_;
    QThread thread_;
};

TEST(OscilloscopeMeasurerThread, MeasuresTheNextFrameWhileThisOneIsDrawn) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    // The worker has no owner but the test, and it is deleted after the inner block: leaving the
    // block destroys the loop, which stops the worker and brings it back to this thread.
    auto* worker =
        new OscilloscopeMeasurer("a", "b", Frequency::FREQUENCY_100KHZ, Voltage::VOLTAGE_5V,
                                 Current::CURRENT_2_5MA, scripted(a, b));
    std::vector<bool> measured_while_drawing;
    {
        FrameLoop loop(worker);
        // Frame k is drawn while measurement k + 1 is under way: its trigger comes before the
        // drawing ends (it may even come before the drawing starts). The frame is "drawn"
        // until then, however busy the machine; a worker that measures only between frames
        // never triggers meanwhile, and each frame then ends after 2 s without it.
        int drawn = 0;
        // On the first frame drawn is 1, and a second trigger must come before the drawing ends.
        // This thread handles no events while it sleeps, so the trigger can only stem from the
        // request made before draw() was called.
        loop.draw = [&] {
            ++drawn;
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            while (a->triggers <= drawn && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
            }
            measured_while_drawing.push_back(a->triggers > drawn);
        };
        loop.begin();
        ASSERT_TRUE(wait_for([&] { return loop.frames.size() >= 4; }, 30000));
    }
    delete worker;
    ASSERT_GE(measured_while_drawing.size(), 4u);
    for (bool overlapped : measured_while_drawing) {
        EXPECT_TRUE(overlapped);
    }
}

// Boards much faster than the display: frames come no faster than 60 a second, and each frame
// costs one measurement per channel (no measurement is made for nobody to see).
TEST(OscilloscopeMeasurerThread, FramesAreCappedAtTheDisplayRate) {
    auto a = std::make_shared<Control>();
    auto b = std::make_shared<Control>();
    auto* worker =
        new OscilloscopeMeasurer("a", "b", Frequency::FREQUENCY_100KHZ, Voltage::VOLTAGE_5V,
                                 Current::CURRENT_2_5MA, scripted(a, b));
    std::size_t frames = 0;
    double seconds = 0;
    {
        FrameLoop loop(worker);
        QElapsedTimer timer;
        timer.start();
        loop.begin();
        spin(1000);
        // Taken before the block ends, so that the time for stopping the worker is not part of the
        // rate.
        frames = loop.frames.size();
        seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    }
    delete worker;
    ASSERT_GT(frames, 0u);
    // A busy machine gives fewer frames, never more.
    EXPECT_LE(static_cast<double>(frames), 60.0 * seconds + 2);
    // The allowance of two covers measurements whose frame had not arrived when the count was
    // taken. Without the cap on requests the number of triggers would run far ahead of the frames.
    EXPECT_LE(a->triggers, static_cast<int>(frames) + 2);
    EXPECT_LE(b->triggers, static_cast<int>(frames) + 2);
}

TEST(OscilloscopeMeasurerThread, RandomlyFailingMeasurersKeepTheLoopGoing) {
    // Ignores the path, so the word "bad" is never looked up as a device and both channels get a
    // measurer that fails at random.
    auto factory = [](const QString&, int, bool) -> std::unique_ptr<txcore::IVMeasurerBase> {
        auto m = std::make_unique<txcore::IVMeasurerVirtualBad>("", "", false, 0.0);
        m->set_fail_chance(0.08);
        return m;
    };
    auto* worker = new OscilloscopeMeasurer("bad", "bad", Frequency::FREQUENCY_1KHZ,
                                            Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA, factory);
    std::size_t frames_before_first_failure = 0;
    {
        FrameLoop loop(worker);
        loop.begin();
        // Up to the first "not ready" the condition keeps noting the number of frames and answers
        // false. With 5 frames noted at that point, it holds once there are 8, so three frames
        // have to arrive after the failure.
        ASSERT_TRUE(wait_for(
            [&] {
                const auto& r = loop.ready_events;
                const auto failure = std::find(r.begin(), r.end(), false);
                if (failure == r.end()) {
                    frames_before_first_failure = loop.frames.size();
                    return false;
                }
                // Recovered, and frames came after the recovery.
                return loop.frames.size() >= frames_before_first_failure + 3;
            },
            30000));
        // An interrupted measurement must not reach the application as a partial frame, so all the
        // delivered curves have their full 100 points.
        for (const auto& [ref, test] : loop.frames) {
            EXPECT_EQ(ref.voltages()->size(), 100u);
            EXPECT_EQ(test.voltages()->size(), 100u);
        }
    }
    delete worker;
}

}  // namespace

#include "test_worker.moc"
