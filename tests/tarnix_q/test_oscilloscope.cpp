// Operating modes and their tables, the curve payload, the device-error guard and the
// registration of cross-thread types.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <stdexcept>

#include "tarnix_q/meta_types.h"
#include "tarnix_q/oscilloscope/curve_payload.h"
#include "tarnix_q/oscilloscope/device_errors_handler.h"
#include "tarnix_q/product/operating_modes.h"
#include "txbase/errors.h"

using namespace tarnixq;

namespace {

TEST(OperatingModes, ValuesAndIterationOrder) {
    EXPECT_EQ(static_cast<int>(Frequency::FREQUENCY_1HZ), 5);
    EXPECT_EQ(static_cast<int>(Voltage::VOLTAGE_1_2V), 3);
    EXPECT_EQ(static_cast<int>(Current::CURRENT_25MA), 2);
    EXPECT_EQ(static_cast<int>(CurveState::FROZEN), 1);
    // Each table holds value k at place k, so the values run from 0 without gaps and can serve as
    // indexes. Frequency::FREQUENCY_1HZ, for example, is 5 and stands at ALL_FREQUENCIES[5].
    for (std::size_t k = 0; k < ALL_FREQUENCIES.size(); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(ALL_FREQUENCIES[k]), k);
    }
    for (std::size_t k = 0; k < ALL_VOLTAGES.size(); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(ALL_VOLTAGES[k]), k);
    }
    for (std::size_t k = 0; k < ALL_CURRENTS.size(); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(ALL_CURRENTS[k]), k);
    }
    // name() gives the enumerator exactly as spelled in the code, without the type in front.
    EXPECT_EQ(name(Frequency::FREQUENCY_100KHZ), "FREQUENCY_100KHZ");
    EXPECT_EQ(name(Voltage::VOLTAGE_3_3V), "VOLTAGE_3_3V");
    EXPECT_EQ(name(Current::CURRENT_250UA), "CURRENT_250UA");
    EXPECT_EQ(name(CurveState::NORMAL), "NORMAL");
}

TEST(OperatingModes, SettingsForEveryMode) {
    // A frequency mode decides two of the settings, the sampling rate and the probe signal
    // frequency. The other two come from the voltage and current modes.
    struct Case {
        Frequency f;
        int rate, probe;
    };
    // For the first five rows the rate is 100 times the probe frequency, as in 1000 / 10. The last
    // row breaks the pattern with 2000000 / 100000 = 20, so the rate cannot be computed from the
    // frequency by one factor.
    const Case cases[] = {
        {Frequency::FREQUENCY_1HZ, 100, 1},
        {Frequency::FREQUENCY_10HZ, 1000, 10},
        {Frequency::FREQUENCY_100HZ, 10000, 100},
        {Frequency::FREQUENCY_1KHZ, 100000, 1000},
        {Frequency::FREQUENCY_10KHZ, 1000000, 10000},
        {Frequency::FREQUENCY_100KHZ, 2000000, 100000},
    };
    // The size matches the number of rows above, so a frequency added to the table without a row
    // here makes the test fail.
    ASSERT_EQ(FREQUENCY_TO_MEASURER_SETTINGS.size(), 6u);
    for (const Case& c : cases) {
        // Voltage and current stay fixed in this loop, so 12.0 and 47500.0 are expected in each
        // row while rate and probe frequency change.
        const auto s = measurement_settings_for(c.f, Voltage::VOLTAGE_12V, Current::CURRENT_250UA);
        EXPECT_EQ(s, txcore::MeasurementSettings(c.rate, 47500.0, 12.0, c.probe)) << name(c.f);
        EXPECT_FALSE(s.precharge_delay.has_value());
        // Stored settings find their way back to the mode.
        EXPECT_EQ(find_frequency(s.probe_signal_frequency), c.f);
    }
    // Here the voltage and current modes differ from those in the loop, which shows that they
    // decide the 1.2 and the 475.0.
    EXPECT_EQ(measurement_settings_for(Frequency::FREQUENCY_100HZ, Voltage::VOLTAGE_1_2V,
                                       Current::CURRENT_25MA),
              txcore::MeasurementSettings(10000, 475.0, 1.2, 100));
}

TEST(OperatingModes, ReverseTablesAndBorders) {
    EXPECT_EQ(find_frequency(100), Frequency::FREQUENCY_100HZ);  // an integer finds 100.0
    EXPECT_EQ(find_frequency(1.0), Frequency::FREQUENCY_1HZ);
    // There is no rounding to the nearest mode: a value between two entries finds nothing, and
    // neither does 3.30001 although it is close to 3.3.
    EXPECT_FALSE(find_frequency(50.0).has_value());
    EXPECT_EQ(find_voltage(3.3), Voltage::VOLTAGE_3_3V);
    EXPECT_EQ(find_voltage(12), Voltage::VOLTAGE_12V);
    EXPECT_FALSE(find_voltage(3.30001).has_value());
    EXPECT_EQ(find_current(4750), Current::CURRENT_2_5MA);
    EXPECT_EQ(find_current(47500.0), Current::CURRENT_250UA);
    EXPECT_FALSE(find_current(1000.0).has_value());
    // The values are taken from the forward tables and looked up again, so the two directions
    // cannot drift apart when an entry is changed.
    for (Voltage v : ALL_VOLTAGES) {
        EXPECT_EQ(find_voltage(VOLTAGE_TO_MAX_VOLTAGE.at(v)), v);
    }
    for (Current c : ALL_CURRENTS) {
        EXPECT_EQ(find_current(CURRENT_TO_RESISTANCE.at(c)), c);
    }
    // The border grows with the current range: from 250 uA to 25 mA is a factor of 100, and so is
    // 0.05 to 5.0.
    EXPECT_EQ(CURRENT_TO_MIN_BORDER.at(Current::CURRENT_250UA), 0.05);
    EXPECT_EQ(CURRENT_TO_MIN_BORDER.at(Current::CURRENT_25MA), 5.0);
    EXPECT_EQ(VOLTAGE_TO_MIN_BORDER.at(Voltage::VOLTAGE_1_2V), 0.4);
    EXPECT_EQ(VOLTAGE_TO_MIN_BORDER.at(Voltage::VOLTAGE_5V), 1.5);
    EXPECT_EQ(VOLTAGE_TO_MIN_BORDER.size(), 4u);
}

TEST(CurvePayload, NoCurveLostDeviceAndMeasured) {
    // A default payload is the "no curve" state and yields an empty optional, not an empty curve.
    const CurvePayload none;
    EXPECT_TRUE(none.is_no_curve());
    EXPECT_FALSE(none.to_iv_curve().has_value());
    EXPECT_EQ(none, CurvePayload::no_curve());

    // A lost device is a state of its own. Unlike "no curve" it does turn into a curve, one of two
    // points at zero, so code that needs something to draw gets a value.
    const CurvePayload lost = CurvePayload::lost_device();
    EXPECT_TRUE(lost.is_lost_device());
    EXPECT_FALSE(lost.is_no_curve());
    EXPECT_EQ(lost.to_iv_curve(), txcore::IVCurve({0.0, 0.0}, {0.0, 0.0}));

    const txcore::IVCurve curve({1e-3, 2e-3, 3e-3}, {1.0, 2.0, 3.0});
    const CurvePayload measured = CurvePayload::from_curve(curve);
    EXPECT_FALSE(measured.is_lost_device());
    EXPECT_EQ(measured.currents(), curve.currents);
    EXPECT_EQ(measured.to_iv_curve(), curve);
    // Sequences that do not make a curve are carried, and rejected when turned into one.
    EXPECT_THROW(CurvePayload({1.0, 2.0}, {1.0}).to_iv_curve(), txcore::ValueError);
}

// ---------------------------------------------------------------- error guard

TEST(DeviceErrorsHandler, SwallowsExactlyTheDeviceKinds) {
    // `swallowed` decides all expectations in the loop: a swallowed error makes run() return false
    // and marks the guard as failed, any other passes through and leaves the guard ok.
    struct Case {
        const char* what;
        std::function<void()> raise;
        bool swallowed;
    };
    const Case cases[] = {
        {"RuntimeError", [] { throw txcore::RuntimeError("x"); }, true},
        {"OSError", [] { throw txcore::OSError("x"); }, true},
        {"IndexError", [] { throw txcore::IndexError("x"); }, true},
        {"NotImplementedError", [] { throw txcore::NotImplementedError("x"); }, false},
        {"FileNotFoundError", [] { throw txcore::FileNotFoundError("x"); }, false},
        {"ValueError", [] { throw txcore::ValueError("x"); }, false},
        {"std::runtime_error", [] { throw std::runtime_error("x"); }, false},
        {"int", [] { throw 42; }, false},
    };
    for (const Case& c : cases) {
        // Each row gets a new guard, because a failure stays recorded and would spoil the all_ok()
        // check of the following rows.
        DeviceErrorsHandler guard;
        bool escaped = false;
        try {
            // The comparison is reached just for swallowed errors, where run() has to return
            // false. For the others the exception leaves the statement first.
            EXPECT_EQ(guard.run(c.raise), !c.swallowed) << c.what;
        } catch (...) {
            // One row throws an int, which a handler for std::exception would miss.
            escaped = true;
        }
        EXPECT_EQ(escaped, !c.swallowed) << c.what;
        EXPECT_EQ(guard.all_ok(), !c.swallowed) << c.what;
        // The scope has to be left in both cases, or the next run() on the same guard would count
        // as nested.
        EXPECT_FALSE(guard.in_scope()) << c.what;
    }
}

TEST(DeviceErrorsHandler, StaysFailedUntilReset) {
    DeviceErrorsHandler guard;
    // The return value speaks of this one run, while all_ok() sums up all runs since the last
    // reset. The two differ after the failure below: a clean run returns true and all_ok() stays
    // false.
    EXPECT_TRUE(guard.run([] {}));
    EXPECT_TRUE(guard.all_ok());
    guard.run([] { throw txcore::OSError("lost"); });
    EXPECT_FALSE(guard.all_ok());
    EXPECT_TRUE(guard.run([] {}));  // a clean scope does not clear the failure
    EXPECT_FALSE(guard.all_ok());
    guard.reset_error();
    EXPECT_TRUE(guard.all_ok());
}

TEST(DeviceErrorsHandler, NestingFailsAndIsNotSwallowed) {
    DeviceErrorsHandler guard;
    bool inner_ran = false;
    try {
        // The inner run() throws before it calls its function. The error then passes through the
        // outer run() without being taken for a device error, so the guard is neither failed nor
        // left in scope.
        guard.run([&] { guard.run([&] { inner_ran = true; }); });
        FAIL() << "nesting should fail";
    } catch (const DeviceErrorsHandlerNestingError& e) {
        EXPECT_STREQ(e.what(), "You should not use more than one level of nesting");
    }
    EXPECT_FALSE(inner_ran);
    EXPECT_TRUE(guard.all_ok());
    EXPECT_FALSE(guard.in_scope());
}

TEST(DeviceErrorsHandler, ExtraKindsCanBeAdded) {
    class LibraryFailure : public txcore::RuntimeError {
      public:
        // Error is initialised directly and not through RuntimeError. C++ allows this for a
        // virtual base, whose constructor is called by the most derived class.
        LibraryFailure() : Error("general failure") {}
    };
    DeviceErrorsHandler guard;
    // Deriving from RuntimeError is not enough to be swallowed, although RuntimeError itself is:
    // the kind has to be added first. The guard can go on being used after the error has passed
    // through it.
    EXPECT_THROW(guard.run([] { throw LibraryFailure(); }), LibraryFailure);
    guard.add_device_error_kind<LibraryFailure>();
    EXPECT_FALSE(guard.run([] { throw LibraryFailure(); }));
    EXPECT_FALSE(guard.all_ok());
}

// ---------------------------------------------------------------- meta types

class Sender : public QObject {
    Q_OBJECT
  signals:
    // moc records the parameter types as they are written, so they are spelled with their
    // namespace to agree with the registered type names.
    void frame(tarnixq::CurvePayload payload, tarnixq::Frequency frequency,
               tarnixq::Voltage voltage, tarnixq::Current current, tarnixq::CurveState state);
};

// The slot fills the fields in the worker thread and the test reads them after that thread has
// ended. The modes start at value 0 and the test sends 5, 3, 2 and 1, so a slot that did not run
// cannot pass for one that did.
class Receiver : public QObject {
    Q_OBJECT
  public:
    CurvePayload payload;
    Frequency frequency{};
    Voltage voltage{};
    Current current{};
    CurveState state{};
    QThread* thread = nullptr;
  public slots:
    void on_frame(tarnixq::CurvePayload p, tarnixq::Frequency f, tarnixq::Voltage v,
                  tarnixq::Current c, tarnixq::CurveState s) {
        payload = p;
        frequency = f;
        voltage = v;
        current = c;
        state = s;
        thread = QThread::currentThread();
        // Leaving the thread's event loop after the first frame is what lets the test's wait()
        // return.
        QThread::currentThread()->quit();
    }
};

TEST(MetaTypes, ModesAndPayloadsCrossThreads) {
    // Registration comes before the signal is emitted, since a queued delivery has to copy the
    // arguments by their registered types.
    register_meta_types();
    register_meta_types();  // harmless twice
    QThread thread;
    Receiver receiver;
    // With the default connection type Qt compares threads when the signal is emitted. The
    // receiver therefore has to belong to the other thread by then, or the slot would be called
    // directly in this one.
    receiver.moveToThread(&thread);
    Sender sender;
    QObject::connect(&sender, &Sender::frame, &receiver, &Receiver::on_frame);
    thread.start();
    const CurvePayload payload({1.0, 2.0}, {3.0, 4.0});
    // The new thread need not have reached its event loop yet: the call waits in its queue until
    // it does.
    emit sender.frame(payload, Frequency::FREQUENCY_1HZ, Voltage::VOLTAGE_1_2V,
                      Current::CURRENT_25MA, CurveState::FROZEN);
    // A finished wait() orders the slot's writes before the reads below, so no lock is needed. If
    // the frame does not arrive within 5 s, the test stops here.
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(receiver.thread, &thread);
    EXPECT_EQ(receiver.payload, payload);
    EXPECT_EQ(receiver.frequency, Frequency::FREQUENCY_1HZ);
    EXPECT_EQ(receiver.voltage, Voltage::VOLTAGE_1_2V);
    EXPECT_EQ(receiver.current, Current::CURRENT_25MA);
    EXPECT_EQ(receiver.state, CurveState::FROZEN);
}

}  // namespace

#include "test_oscilloscope.moc"
