/*
 * Exercises curve processing, the simulated measurers and the system that groups them. The first
 * tests feed interpolation and smoothing with data whose result can be worked out by hand. The
 * measurer tests follow the cycle of trigger, readiness question and curve retrieval, where the
 * question itself moves a finished measurement to ready, and compare noise-free curves with the
 * circuit equations. Small subclasses script failures or count calls to show how errors close a
 * device and how the system addresses its measurers. Timing tests use the real clock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "txbase/errors.h"
#include "txcore/ivmeasurer/curve_processing.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/iv_measurer_virtual_bad.h"
#include "txcore/measurementmanager/measurement_system.h"

using txcore::IVCurve;
using txcore::IVMeasurerVirtual;
using txcore::IVMeasurerVirtualBad;
using txcore::MeasurementSettings;
using txcore::MeasurementSystem;

namespace {

using namespace std::chrono_literals;

// Value of the cubic through four points (Lagrange form).
double cubic_through(const double (&x)[4], const double (&y)[4], double at) {
    double sum = 0.0;
    // Each term equals y[i] at x[i] and zero at the other three points, so the sum passes through
    // all four. The x values must be distinct, or a divisor is zero.
    for (int i = 0; i < 4; ++i) {
        double term = y[i];
        for (int j = 0; j < 4; ++j) {
            if (j != i) {
                term *= (at - x[j]) / (x[i] - x[j]);
            }
        }
        sum += term;
    }
    return sum;
}

// ---------------------------------------------------------------- interpolate_curve

TEST(InterpolateCurve, ReproducesACubicExactly) {
    // A not-a-knot spline reproduces any cubic polynomial; a natural one would not.
    auto cubic = [](double t) { return 0.5 * t * t * t - 2.0 * t * t + t - 3.0; };
    std::vector<double> v, i;
    v.push_back(1234.0);  // the first sample is dropped
    i.push_back(-1234.0);
    for (int k = 0; k < 8; ++k) {
        v.push_back(cubic(k));
        i.push_back(-2.0 * cubic(k));
    }
    const IVCurve result = txcore::interpolate_curve(IVCurve(i, v), 50);
    ASSERT_EQ(result.voltages.size(), 50u);
    ASSERT_EQ(result.currents.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        // The positions are rounded to float, and the expected value must be taken there too. Near
        // t = 7 the cubic has a slope of about 46, so a rounding of 2e-7 moves it by about 1e-5,
        // far more than the allowed 1e-9.
        const double t = static_cast<float>(7.0 * k / 49.0);
        EXPECT_NEAR(result.voltages[k], cubic(t), 1e-9) << k;
        EXPECT_NEAR(result.currents[k], -2.0 * cubic(t), 1e-9) << k;
    }
    EXPECT_DOUBLE_EQ(result.voltages.front(), cubic(0));
    EXPECT_DOUBLE_EQ(result.voltages.back(), cubic(7));
}

TEST(InterpolateCurve, EndSegmentsAreOneCubicEach) {
    // Not-a-knot: across the second and the second-to-last knot the spline is one cubic.
    const std::vector<double> data = {9.0, 0.0, 2.0, -1.0, 3.0, 1.0, 4.0};      // 6 after the drop
    const IVCurve result = txcore::interpolate_curve(IVCurve(data, data), 21);  // step 0.25
    // Six knots span t = 0 to 5 and 21 points give a step of 5 / 20 = 0.25, so index t * 4 is the
    // point at t. Only multiples of 0.25 can be asked for.
    auto at = [&](double t) { return result.voltages[static_cast<std::size_t>(t * 4)]; };
    // Each start covers two end segments, 0 to 2 and 3 to 5. Four points fix a cubic, and the five
    // others must lie on it; a break in the third derivative at t = 1 or t = 4 would push them
    // off.
    for (double start : {0.0, 3.0}) {
        const double x[4] = {start, start + 0.5, start + 1.5, start + 2.0};
        const double y[4] = {at(x[0]), at(x[1]), at(x[2]), at(x[3])};
        for (double t : {start + 0.25, start + 0.75, start + 1.0, start + 1.25, start + 1.75}) {
            EXPECT_NEAR(at(t), cubic_through(x, y, t), 1e-9) << "t = " << t;
        }
    }
    // And it interpolates: at the knots it has the data values.
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(at(k), data[static_cast<std::size_t>(k + 1)], 1e-12);
    }
}

TEST(InterpolateCurve, TakesSamplesInSinglePrecision) {
    // 0.1 is not exact in float: the knot value comes back as float(0.1), not 0.1.
    const std::vector<double> data = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
    // Five samples remain and five points are asked for, so each point falls on a knot and exact
    // comparison is possible.
    const IVCurve result = txcore::interpolate_curve(IVCurve(data, data), 5);
    EXPECT_EQ(result.voltages[0], static_cast<double>(0.1f));
    EXPECT_EQ(result.currents[4], static_cast<double>(0.5f));
}

TEST(InterpolateCurve, NeedsFourSamplesAfterTheFirst) {
    EXPECT_THROW(txcore::interpolate_curve(IVCurve({0, 1, 2, 3}, {0, 1, 2, 3}), 100),
                 txcore::ValueError);
    EXPECT_NO_THROW(txcore::interpolate_curve(IVCurve({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}), 100));
    EXPECT_THROW(txcore::interpolate_curve(IVCurve(), 100), txcore::ValueError);
}

// ---------------------------------------------------------------- smooth_curve

TEST(SmoothCurve, PeriodicMovingMean) {
    struct Case {
        int kernel;
        std::vector<double> in, out;
    };
    // The window wraps round the ends. With kernel 3, the first value of 0, 3, 6, 9 becomes (9 + 0
    // + 3) / 3 = 4 and the last (6 + 9 + 0) / 3 = 5. In the final row the last value is the only
    // one whose window misses the 10.
    const Case cases[] = {
        {1, {1, 5, 2, 8}, {1, 5, 2, 8}},
        {3, {0, 3, 6, 9}, {4, 3, 6, 5}},
        {5, {7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7}},
        {5, {0, 0, 10, 0, 0, 0}, {2, 2, 2, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        // The voltages are the currents reversed. A symmetric window gives the mirrored result, so
        // they are checked from the back, and a mix-up of the two sequences shows.
        IVCurve curve(c.in, std::vector<double>(c.in.rbegin(), c.in.rend()));
        IVCurve& same = txcore::smooth_curve(curve, c.kernel);
        EXPECT_EQ(&same, &curve);
        for (std::size_t k = 0; k < c.out.size(); ++k) {
            EXPECT_NEAR(curve.currents[k], c.out[k], 1e-12) << "kernel " << c.kernel;
            EXPECT_NEAR(curve.voltages[c.out.size() - 1 - k], c.out[k], 1e-12);
        }
    }
}

TEST(SmoothCurve, RejectsEvenKernel) {
    IVCurve curve({1, 2, 3}, {1, 2, 3});
    try {
        txcore::smooth_curve(curve, 4);
        FAIL();
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(), "kernel_size should be odd");
    }
    // The kernel is checked before anything is written, so a refused call leaves the curve as it
    // was.
    EXPECT_EQ(curve, IVCurve({1, 2, 3}, {1, 2, 3}));
}

// ---------------------------------------------------------------- simulated measurer

MeasurementSettings settings_at(int frequency, int sampling) {
    return MeasurementSettings(sampling, 4750, 5, frequency);
}

IVCurve measure_now(IVMeasurerVirtual& m) {
    // The order matters: the curve can be fetched only after measurement_is_ready has answered
    // true. If ten seconds pass without that, the expectation fails and the fetch throws.
    m.trigger_measurement();
    EXPECT_TRUE(txcore::wait_until_ready([&] { return m.measurement_is_ready(); }, 10s));
    return m.get_last_iv_curve();
}

// Every device operation of a simulated measurer (all but open, close and reconnect).
std::vector<std::function<void()>> device_operations(IVMeasurerVirtual& m) {
    // The closures hold a reference to the measurer, so it must outlive the list. Absent settings
    // serve to call set_settings without altering the device.
    return {[&m] { m.trigger_measurement(); },      [&m] { m.measurement_is_ready(); },
            [&m] { m.get_last_iv_curve(); },        [&m] { m.get_settings(); },
            [&m] { m.set_settings(std::nullopt); }, [&m] { m.calibrate(); },
            [&m] { m.get_identity_information(); }};
}

TEST(IVMeasurerVirtual, IdentityAndDefaults) {
    IVMeasurerVirtual m;
    EXPECT_TRUE(m.is_open());
    EXPECT_EQ(m.get_settings(), MeasurementSettings(10000, 4750, 5, 100));
    EXPECT_EQ(m.calibrate(), std::optional<int>(0));
    const auto id = m.get_identity_information();
    EXPECT_EQ(id.manufacturer, "Norvale");
    EXPECT_EQ(id.device_class, "Tarnix virtual device");
    EXPECT_EQ(id.device_name, "Virtual IV Measurer");
    EXPECT_EQ(id.hardware_version, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(id.name, "Virtual");
    EXPECT_EQ(id.rank, 0);
}

TEST(IVMeasurerVirtual, ClosedDeviceFailsAndReconnectRestoresDefaults) {
    IVMeasurerVirtual m("", "", /*defer_open=*/true);
    for (const auto& op : device_operations(m)) {
        try {
            op();
            FAIL() << "no error";
        } catch (const txcore::Error& e) {
            EXPECT_EQ(typeid(e), typeid(txcore::RuntimeError));
            EXPECT_STREQ(e.what(), "Device is not opened");
        }
    }
    m.open_device();
    m.set_settings(settings_at(1000, 100000));
    m.set_settings(std::nullopt);  // absent changes nothing
    EXPECT_EQ(m.get_settings(), settings_at(1000, 100000));
    m.close_device();
    EXPECT_THROW(m.get_settings(), txcore::RuntimeError);
    EXPECT_TRUE(m.reconnect());
    EXPECT_EQ(m.get_settings(), IVMeasurerVirtual::default_settings());
}

TEST(IVMeasurerVirtual, ReadinessTakesTwoProbePeriods) {
    IVMeasurerVirtual m;
    m.set_settings(settings_at(1, 100));  // two seconds
    m.trigger_measurement();
    EXPECT_FALSE(m.measurement_is_ready());
    try {
        m.get_last_iv_curve();
        FAIL();
    } catch (const txcore::Error& e) {
        EXPECT_EQ(typeid(e), typeid(txcore::RuntimeError));
        EXPECT_STREQ(e.what(), "Measurement is not ready");
    }
    // New settings replace the two-second ones, and the new trigger starts a measurement of 2 /
    // 100 Hz = 20 ms, which the 40 ms sleep outlasts.
    m.set_settings(IVMeasurerVirtual::default_settings());  // 20 ms
    m.trigger_measurement();
    std::this_thread::sleep_for(40ms);
    // Time alone does not make it ready: only the question does.
    EXPECT_THROW(m.get_last_iv_curve(), txcore::RuntimeError);
    EXPECT_TRUE(m.measurement_is_ready());
    EXPECT_EQ(m.get_last_iv_curve().voltages.size(), 100u);
}

TEST(IVMeasurerVirtual, FreshMeasurerIsReadyButHasNoCurve) {
    IVMeasurerVirtual m;
    // Nothing was triggered, so nothing is pending and the answer is yes. The missing curve is
    // then a ValueError, unlike the RuntimeError for an unfinished measurement.
    EXPECT_TRUE(m.measurement_is_ready());
    EXPECT_THROW(m.get_last_iv_curve(), txcore::ValueError);
}

TEST(IVMeasurerVirtual, EveryModeGivesHundredPoints) {
    IVMeasurerVirtual m;
    // The first two modes sample 100 times a period, the last only 2000000 / 100000 = 20 times,
    // yet the curve has 100 points in each.
    for (auto [f, rate] : {std::pair{1000, 100000}, {10000, 1000000}, {100000, 2000000}}) {
        m.set_settings(settings_at(f, rate));
        const IVCurve c = measure_now(m);
        EXPECT_EQ(c.voltages.size(), 100u) << f;
        EXPECT_EQ(c.currents.size(), 100u) << f;
    }
}

TEST(IVMeasurerVirtual, ResistorModelIsOhmsLaw) {
    IVMeasurerVirtual m;
    m.noise_factor = 0.0;
    m.nominal = 1000.0;
    const IVCurve c = measure_now(m);
    // The resistor and the internal resistance divide the 5 V: 5 * 1000 / 5750 is about 0.87 V at
    // the peak.
    const double amplitude = 5.0 * 1000.0 / (1000.0 + 4750.0);
    double peak = 0.0;
    for (std::size_t k = 0; k < c.voltages.size(); ++k) {
        EXPECT_NEAR(c.currents[k], c.voltages[k] / 1000.0, 1e-9);
        peak = std::max(peak, std::fabs(c.voltages[k]));
    }
    // A 5-point mean over 99 samples per period lowers the peak by well under 2 %.
    EXPECT_NEAR(peak, amplitude, 0.02 * amplitude);
}

TEST(IVMeasurerVirtual, CapacitorModelIsAnEllipse) {
    IVMeasurerVirtual m;
    m.noise_factor = 0.0;
    m.model = "capacitor";
    m.nominal = 1e-6;
    const double w = 2 * 3.14159265358979 * 100;
    // The capacitor's reactance 1 / (w * C) is about 1592 ohms and stands at right angles to the
    // 4750 ohms in series, so z is about 5010 ohms. The peak charge q0 is the peak current 5 / z
    // divided by w, about 1.59e-6 C.
    const double z = std::sqrt(std::pow(w * 1e-6, -2) + 4750.0 * 4750.0);
    const double q0 = 5.0 / (w * z);
    const IVCurve c = measure_now(m);
    for (std::size_t k = 0; k < c.voltages.size(); ++k) {
        // Voltage peaks at q0 / C, about 1.59 V, and current at w * q0, about 1 mA, a quarter
        // period apart, so the squares of the scaled values add up to 1. Smoothing shrinks both a
        // little, which the tolerance of 0.04 allows for.
        const double r =
            std::pow(c.voltages[k] / (q0 / 1e-6), 2) + std::pow(c.currents[k] / (w * q0), 2);
        EXPECT_NEAR(r, 1.0, 0.04) << k;
    }
}

TEST(IVMeasurerVirtual, NoiseMakesRunsDifferAndUnknownModelFails) {
    IVMeasurerVirtual m;
    EXPECT_NE(measure_now(m), measure_now(m));
    m.model = "inductor";
    EXPECT_THROW(m.trigger_measurement(), txcore::NotImplementedError);
}

TEST(IVMeasurerVirtual, FrozenNeverReadyAndMeasuresFromCache) {
    IVMeasurerVirtual m;
    m.freeze();
    EXPECT_TRUE(m.is_freezed());
    try {
        // A frozen measurer answers from its cache, which is empty until a first measurement has
        // been made.
        m.measure_iv_curve();
        FAIL();
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(), "Cache is empty");
    }
    m.unfreeze();
    const IVCurve first = m.measure_iv_curve();
    m.freeze();
    m.trigger_measurement();  // ignored while frozen
    EXPECT_FALSE(m.measurement_is_ready());
    EXPECT_EQ(m.measure_iv_curve(), first);
    EXPECT_EQ(m.get_last_cached_iv_curve(), first);
}

TEST(IVMeasurerVirtual, ParametersByName) {
    IVMeasurerVirtual m;
    EXPECT_EQ(m.get_current_value_of_parameter("model"), txcore::ParameterValue("resistor"));
    EXPECT_EQ(m.get_current_value_of_parameter("nominal"), txcore::ParameterValue(100.0));
    EXPECT_FALSE(m.get_current_value_of_parameter("url").has_value());
    m.set_value_to_parameter("nominal", 470);  // an integer is taken as a number
    EXPECT_EQ(m.nominal, 470.0);
    m.set_value_to_parameter("model", std::string("capacitor"));
    EXPECT_EQ(m.model, "capacitor");
    m.set_value_to_parameter("no_such_parameter", 1.0);  // nothing happens
    // A known name with a value of the wrong type is an error, unlike an unknown name, and the old
    // value stays.
    EXPECT_THROW(m.set_value_to_parameter("phase", std::string("x")), txcore::ValueError);
    EXPECT_EQ(m.phase, 0.0);
}

// Differs from the simulator only in the device class it reports, which get_all_settings uses to
// find the description file.
class OtherClassMeasurer : public IVMeasurerVirtual {
  public:
    std::string device_class;
    txcore::IVMeasurerIdentityInformation get_identity_information() override {
        auto id = IVMeasurerVirtual::get_identity_information();
        id.device_class = device_class;
        return id;
    }
};

TEST(IVMeasurerVirtual, SettingsDescriptionFile) {
    IVMeasurerVirtual m;
    const txcore::Json all = m.get_all_settings();
    ASSERT_TRUE(all.is_object());
    EXPECT_EQ(all.at("model").at("default"), "resistor");

    OtherClassMeasurer other;
    other.device_class = "No such device";
    EXPECT_EQ(other.get_all_settings(), txcore::Json::object());

    // A broken file in the data root is reported, not taken as empty.
    const QByteArray old_root = qgetenv("TARNIXQ_DATA_ROOT");
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("txcore/ivmeasurer"));
    // The file name is the device class with its space replaced by an underscore, followed by
    // _settings.json.
    QFile broken(root.filePath("txcore/ivmeasurer/Broken_device_settings.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[1, 2");
    broken.close();
    qputenv("TARNIXQ_DATA_ROOT", root.path().toLocal8Bit());
    other.device_class = "Broken device";
    EXPECT_THROW(other.get_all_settings(), txcore::ValueError);
    qputenv("TARNIXQ_DATA_ROOT", old_root);
}

// ---------------------------------------------------------------- bad simulated measurer

TEST(IVMeasurerVirtualBad, FailsUntilReconnected) {
    // With a chance of 1.0 opening inside the constructor fails, and the error leaves the
    // constructor instead of giving a failed object.
    try {
        IVMeasurerVirtualBad doomed("", "", false, 1.0);
        FAIL() << "constructor should fail when opening fails";
    } catch (const txcore::Error& e) {
        EXPECT_EQ(typeid(e), typeid(txcore::RuntimeError));
        EXPECT_STREQ(e.what(), "");
    }

    IVMeasurerVirtualBad m("", "", false, 0.0);
    EXPECT_FALSE(m.calibrate().has_value());
    EXPECT_EQ(m.measure_iv_curve().voltages.size(), 100u);
    m.set_fail_chance(1.0);
    EXPECT_THROW(m.trigger_measurement(), txcore::RuntimeError);
    m.set_fail_chance(0.0);
    // Once failed it stays failed, whatever the chance.
    for (const auto& op : device_operations(m)) {
        EXPECT_THROW(op(), txcore::RuntimeError);
    }
    m.set_fail_chance(1.0);
    EXPECT_FALSE(m.reconnect());  // reopening applies settings, which fails again
    EXPECT_TRUE(m.is_failed());
    m.set_fail_chance(0.0);
    EXPECT_TRUE(m.reconnect());
    EXPECT_FALSE(m.is_failed());
    EXPECT_EQ(m.get_settings(), IVMeasurerVirtual::default_settings());
}

TEST(IVMeasurerVirtualBad, FailureRateFollowsChance) {
    IVMeasurerVirtualBad m("", "", false, 0.0);
    m.set_fail_chance(0.25);
    int failures = 0;
    for (int k = 0; k < 2000; ++k) {
        try {
            m.get_settings();
        } catch (const txcore::RuntimeError&) {
            ++failures;
            // Reconnecting draws on the chance as well, so it is set to zero meanwhile; without a
            // reconnect the sticky failure would count every later round.
            m.set_fail_chance(0.0);
            ASSERT_TRUE(m.reconnect());
            m.set_fail_chance(0.25);
        }
    }
    // Of 2000 calls 500 should fail on average, with a standard deviation of sqrt(2000 * 0.25 *
    // 0.75), about 19. The limits lie 120 away, some six deviations, so chance hardly ever breaks
    // the test.
    EXPECT_GT(failures, 380);
    EXPECT_LT(failures, 620);
}

// ---------------------------------------------------------------- wrappers

// A measurer whose device operation fails with the error it is told to throw.
class ThrowingMeasurer : public IVMeasurerVirtual {
  public:
    std::function<void()> failure;
    int closes = 0;
    void close_device() override {
        ++closes;
        IVMeasurerVirtual::close_device();
    }
    MeasurementSettings get_settings() override {
        // close_on_error runs the lambda, closes the device for certain error types and lets the
        // error go on to the caller. Closing goes through the virtual close_device, so the
        // override counts it.
        return close_on_error([this] {
            failure();
            return IVMeasurerVirtual::get_settings();
        });
    }
};

TEST(IVMeasurerBase, CloseOnErrorClosesForRuntimeAndOsErrors) {
    struct Case {
        std::function<void()> raise;
        bool closes;
        const char* what;
    };
    // Derived errors are treated as their bases. ValueError and IndexError leave the device open.
    const Case cases[] = {
        {[] { throw txcore::RuntimeError("runtime"); }, true, "runtime"},
        {[] { throw txcore::NotImplementedError("derived runtime"); }, true, "derived runtime"},
        {[] { throw txcore::OSError("os"); }, true, "os"},
        {[] { throw txcore::FileNotFoundError("derived os"); }, true, "derived os"},
        {[] { throw txcore::ValueError("value"); }, false, "value"},
        {[] { throw txcore::IndexError("index"); }, false, "index"},
    };
    for (const Case& c : cases) {
        ThrowingMeasurer m;
        m.failure = c.raise;
        try {
            m.get_settings();
            FAIL() << c.what;
        } catch (const txcore::Error& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(m.closes, c.closes ? 1 : 0) << c.what;
        EXPECT_EQ(m.is_open(), !c.closes) << c.what;
    }
}

TEST(IVMeasurerBase, WaitUntilReadyGivesUpAfterItsLimit) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(txcore::wait_until_ready([] { return false; }, 120ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    int asked = 0;
    EXPECT_TRUE(txcore::wait_until_ready([&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
}

// ---------------------------------------------------------------- measurement system

// Counts the questions it gets; readiness is scripted.
class CountingMeasurer : public IVMeasurerVirtual {
  public:
    explicit CountingMeasurer(std::string name = {}) : IVMeasurerVirtual("", std::move(name)) {}
    int ready_questions = 0;
    int reconnects = 0;
    bool ready_answer = true;
    bool reconnect_answer = true;
    bool measurement_is_ready() override {
        ++ready_questions;
        // The simulator's own answer comes first, so a scripted yes cannot make an unfinished
        // measurement ready, but a scripted no holds a finished one back.
        return IVMeasurerVirtual::measurement_is_ready() && ready_answer;
    }
    bool reconnect() override {
        ++reconnects;
        IVMeasurerVirtual::reconnect();
        return reconnect_answer;
    }
};

// Hands objects made with new over to the system. The tests keep the raw pointers to inspect the
// measurers and do not delete them, so they must not be used after the system is gone.
MeasurementSystem system_of(std::vector<CountingMeasurer*> measurers) {
    MeasurementSystem::Measurers owned;
    for (auto* m : measurers) {
        owned.emplace_back(m);
    }
    return MeasurementSystem(std::move(owned));
}

TEST(MeasurementSystem, SettingsAgreeWithinTolerance) {
    struct Case {
        double second_resistance;
        int second_rate;
        bool agree;
    };
    // The first measurer keeps the defaults, 4750 ohms and 10000 samples a second. A resistance
    // off by 0.04 still agrees and one off by 0.1 does not, while a sampling rate must match
    // exactly: 10001 is refused.
    const Case cases[] = {
        {4750.0, 10000, true},
        {4750.04, 10000, true},
        {4750.1, 10000, false},
        {4750.0, 10001, false},
    };
    for (const Case& c : cases) {
        auto* a = new CountingMeasurer();
        auto* b = new CountingMeasurer();
        b->set_settings(MeasurementSettings(c.second_rate, c.second_resistance, 5, 100));
        MeasurementSystem system = system_of({a, b});
        if (c.agree) {
            EXPECT_EQ(system.get_settings(), a->get_settings());
        } else {
            try {
                system.get_settings();
                FAIL();
            } catch (const txcore::ValueError& e) {
                EXPECT_STREQ(e.what(), "Settings are different for measurers");
            }
        }
    }
    MeasurementSystem empty;
    try {
        empty.get_settings();
        FAIL();
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(), "No ivc measurers");
    }
    EXPECT_THROW(empty.measurer(0), txcore::IndexError);
}

TEST(MeasurementSystem, AsksEveryoneAndSkipsFrozenForReadiness) {
    auto* a = new CountingMeasurer("a");
    auto* b = new CountingMeasurer("b");
    auto* c = new CountingMeasurer("a");  // same name: the later one wins the map
    MeasurementSystem system = system_of({a, b, c});
    EXPECT_EQ(system.measurers_map().size(), 2u);
    EXPECT_EQ(system.measurers_map().at("a"), c);

    a->ready_answer = false;
    EXPECT_FALSE(system.measurements_are_ready());
    EXPECT_EQ(b->ready_questions, 1);  // asked even though a said no
    EXPECT_EQ(c->ready_questions, 1);
    a->freeze();
    EXPECT_TRUE(system.measurements_are_ready());
    EXPECT_EQ(a->ready_questions, 1);  // a frozen measurer is not asked
    b->freeze();
    c->freeze();
    // With everyone frozen there is nobody left to wait for, so the answer is yes.
    EXPECT_TRUE(system.measurements_are_ready());
    system.unfreeze();
    EXPECT_FALSE(a->is_freezed());

    a->reconnect_answer = false;
    EXPECT_FALSE(system.reconnect());
    // The others are reconnected even though the first one failed, and only the overall answer is
    // no.
    EXPECT_EQ(b->reconnects, 1);
    EXPECT_EQ(c->reconnects, 1);
    a->reconnect_answer = true;
    EXPECT_TRUE(system.reconnect());
}

TEST(MeasurementSystem, MeasuresAllInOrder) {
    auto* a = new CountingMeasurer();
    auto* b = new CountingMeasurer();
    a->nominal = 1000.0;
    a->noise_factor = b->noise_factor = 0.0;
    MeasurementSystem system = system_of({a, b});
    system.set_settings(MeasurementSettings(100000, 475, 5, 1000));
    EXPECT_EQ(b->get_settings(), MeasurementSettings(100000, 475, 5, 1000));
    const auto curves = system.measure_iv_curves();
    ASSERT_EQ(curves.size(), 2u);
    // The slope tells the curves apart: the first measurer has 1000 ohms, the second the default
    // 100, so swapped curves would fail.
    EXPECT_NEAR(curves[0].currents[10], curves[0].voltages[10] / 1000.0, 1e-9);
    EXPECT_NEAR(curves[1].currents[10], curves[1].voltages[10] / 100.0, 1e-9);
}

// The simulator's measuring time is two probe periods whatever the precharge, and it is what
// the simulator takes: an answer given before that time after the trigger is "not ready",
// a question asked after it "ready" (the clock is read around each call).
TEST(IVMeasurerVirtual, ExpectedMeasuringTimeIsTwoPeriods) {
    IVMeasurerVirtual m;
    struct Case {
        MeasurementSettings settings;
        std::chrono::microseconds expected;
    };
    const Case cases[] = {
        {{10000, 4750, 5, 100}, 20000us},  {{10000, 4750, 5, 100, 0.5}, 20000us},
        {{100000, 475, 12, 1000}, 2000us}, {{2000000, 475, 12, 100000}, 20us},
        {{100, 47500, 5, 1}, 2000000us},
    };
    int early = 0;
    for (const Case& c : cases) {
        // Twice the period: 2 / 100 Hz = 20000 us and 2 / 100000 Hz = 20 us. The second case adds
        // a precharge of 0.5, which changes nothing.
        EXPECT_EQ(m.expected_measuring_time(c.settings), c.expected)
            << c.settings.probe_signal_frequency;
        // The 1 Hz case would take two seconds, so only its computed time is checked.
        if (c.expected > 100ms) {
            continue;
        }
        m.set_settings(c.settings);
        // The simulator starts its time somewhere between trigger_sent and trigger_answered.
        // Counting from the earlier reading overstates the elapsed time, so less than expected is
        // surely too early; counting from the later one understates it, so more is surely enough.
        // Answers in between are not judged, and a delay of the thread breaks neither check.
        const auto trigger_sent = std::chrono::steady_clock::now();
        m.trigger_measurement();
        const auto trigger_answered = std::chrono::steady_clock::now();
        bool ready = false;
        while (!ready) {
            const auto asked = std::chrono::steady_clock::now();
            ready = m.measurement_is_ready();
            const auto answered = std::chrono::steady_clock::now();
            if (answered - trigger_sent < c.expected) {
                EXPECT_FALSE(ready) << c.settings.probe_signal_frequency;
                ++early;
            }
            if (asked - trigger_answered > c.expected) {
                EXPECT_TRUE(ready) << c.settings.probe_signal_frequency;
            }
        }
    }
    // Ensures that at least one question really came early; otherwise the not-ready check might
    // never have run.
    EXPECT_GT(early, 0);
}

}  // namespace
