// IVMeasurerASA against the analyser emulator on the loopback network: addresses, the settings
// tables and their messages, conversions both ways, curves of the debug components, and how
// failures of the analyser reach the caller. IVMeasurerVirtualASA at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <typeinfo>

#include "asa_emulator_process.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#include "txcore/ivmeasurer/asa/iv_measurer_virtual_asa.h"
#include "txcore/ivmeasurer/measurer_address.h"

namespace asa = txcore::asa;
using txcore::IVMeasurerASA;
using txcore::MeasurementSettings;

namespace {

// ---- addresses ------------------------------------------------------------------------

struct AddressCase {
    const char* url;
    const char* host;
    const char* port;  // nullptr: absent
};

// The scheme is matched without regard to case, the port is optional, and the two ends of its
// range, 1 and 65535, are accepted. Parsing is a static function, so no analyser is needed.
TEST(AsaAddress, ParsesHostAndPort) {
    const AddressCase cases[] = {
        {"xmlrpc://127.0.0.1:8080", "127.0.0.1", "8080"},
        {"XMLRPC://analyser.local:1", "analyser.local", "1"},
        {"XmlRpc://10.0.0.2", "10.0.0.2", nullptr},
        {"xmlrpc://h:65535", "h", "65535"},
    };
    for (const AddressCase& c : cases) {
        const auto [host, port] = IVMeasurerASA::parse_address(c.url);
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port.has_value(), c.port != nullptr) << c.url;
        // Checked for both sides, so that neither an empty optional nor a null pointer is read
        // when the expectation above has already failed.
        if (port && c.port) {
            EXPECT_EQ(*port, c.port) << c.url;
        }
    }
}

TEST(AsaAddress, RefusesOtherForms) {
    // The rows separate three refusals. Text without any colon, or with one too many after the
    // host, is a wrong address; a scheme not followed by two slashes is a wrong protocol; and a
    // port must be plain digits from 1 to 65535, so "+80" and an empty port fail.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080", "Wrong protocol for ASA measurer"},
        {"xmlrpc:127.0.0.1:8080", "Wrong protocol for ASA measurer"},
        {"xmlrpc:/127.0.0.1", "Wrong protocol for ASA measurer"},
        {"xmlrpc", "Wrong address for ASA measurer: \"xmlrpc\" (expected xmlrpc://host[:port])"},
        {"", "Wrong address for ASA measurer: \"\" (expected xmlrpc://host[:port])"},
        {"xmlrpc://a:1:2",
         "Wrong address for ASA measurer: \"xmlrpc://a:1:2\" (expected xmlrpc://host[:port])"},
        {"xmlrpc://a:0", "Wrong port for ASA measurer: \"0\" (expected 1 to 65535)"},
        {"xmlrpc://a:65536", "Wrong port for ASA measurer: \"65536\" (expected 1 to 65535)"},
        {"xmlrpc://a:", "Wrong port for ASA measurer: \"\" (expected 1 to 65535)"},
        {"xmlrpc://a:+80", "Wrong port for ASA measurer: \"+80\" (expected 1 to 65535)"},
        {"xmlrpc://a:http", "Wrong port for ASA measurer: \"http\" (expected 1 to 65535)"},
    };
    for (const auto& [url, message] : cases) {
        try {
            // The full constructor is used, and a ValueError shows that the text was refused,
            // since a failed connection would raise another class.
            IVMeasurerASA measurer(url);
            ADD_FAILURE() << "no error for " << url;
        } catch (const txcore::ValueError& e) {
            EXPECT_STREQ(e.what(), message) << url;
        }
    }
}

// An empty host gets a message of its own instead of the general one about the address, with or
// without a port. Deferring the opening, the third argument, does not postpone this refusal.
TEST(AsaAddress, AnEmptyHostIsRefusedByTheConstructor) {
    for (const char* url : {"xmlrpc://", "xmlrpc://:8888"}) {
        try {
            IVMeasurerASA measurer(url, "", true);
            ADD_FAILURE() << "no error for " << url;
        } catch (const txcore::ValueError& e) {
            EXPECT_STREQ(e.what(), "Server host is empty") << url;
        }
    }
}

TEST(AsaAddress, NothingListeningFailsTheConstructorAlsoWhenDeferred) {
    // Deferring does not avoid contact with the analyser either: both forms raise from the
    // constructor, so a caller must be ready for a connection error there. The factory function
    // lets the same error through.
    for (bool defer : {false, true}) {
        EXPECT_THROW(IVMeasurerASA("xmlrpc://127.0.0.1:1", "", defer), txcore::AsaConnectionError)
            << defer;
    }
    EXPECT_THROW(txcore::create_measurer("xmlrpc://127.0.0.1:1"), txcore::AsaConnectionError);
}

// ---- settings tables -------------------------------------------------------------------

struct SettingsCase {
    double voltage;
    double resistance;
    int frequency;
    const char* message;  // nullptr: allowed
};

// The allowed voltages shrink as the frequency rises: the highest is 10 V at 100 Hz, 6.7 V at 3
// MHz, 3 V at 6 MHz and 2 V at 12 MHz. The allowed resistances then depend on the voltage. The
// match is exact, so 670.5 Ohm is refused where 670 is allowed.
TEST(AsaSettingsCheck, FollowsTheTables) {
    const SettingsCase cases[] = {
        {10, 111, 100, nullptr},
        {10.0, 2000, 1, nullptr},
        {6.7, 670, 3000000, nullptr},
        {1.5, 300, 6000000, nullptr},
        {2, 2000, 12000000, nullptr},
        {2.5, 100, 3000000, nullptr},
        {1, 100, 100, nullptr},
        {7.5, 100, 3000000,
         "Invalid value of max voltage 7.5 V at the given value of probe signal frequency "
         "3000000 Hz.\nAllowable max voltage values: (1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 6, 6.7) V."},
        {3, 200, 12000000,
         "Invalid value of max voltage 3.0 V at the given value of probe signal frequency "
         "12000000 Hz.\nAllowable max voltage values: (1, 1.5, 2) V."},
        {4, 400, 6000000,
         "Invalid value of max voltage 4.0 V at the given value of probe signal frequency "
         "6000000 Hz.\nAllowable max voltage values: (1, 1.5, 2, 2.5, 3) V."},
        {12, 475, 100,
         "Invalid value of max voltage 12.0 V at the given value of probe signal frequency "
         "100 Hz.\nAllowable max voltage values: (1, 1.5, 2, 2.5, 3, 4, 4.5, 5, 6, 6.7, 7.5, 10) "
         "V."},
        {5, 150, 100,
         "Invalid value of internal resistance 150.0 Ohm at the given value of max voltage 5.0 "
         "V.\nAllowable resistance values: (100, 200, 1000) Ohm."},
        {10, 112, 100,
         "Invalid value of internal resistance 112.0 Ohm at the given value of max voltage 10.0 "
         "V.\nAllowable resistance values: (111, 200, 400, 1000, 2000) Ohm."},
        {6.7, 670.5, 100,
         "Invalid value of internal resistance 670.5 Ohm at the given value of max voltage 6.7 "
         "V.\nAllowable resistance values: (670) Ohm."},
    };
    for (const SettingsCase& c : cases) {
        // Mind the order: the constructor takes sampling rate, resistance, voltage and frequency,
        // while a row of the table starts with the voltage.
        const MeasurementSettings settings(12254, c.resistance, c.voltage, c.frequency);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(IVMeasurerASA::check_settings(settings))
                << c.voltage << " V " << c.resistance << " Ohm " << c.frequency << " Hz";
            continue;
        }
        try {
            IVMeasurerASA::check_settings(settings);
            ADD_FAILURE() << "no error for " << c.voltage << " V " << c.resistance << " Ohm";
        } catch (const txcore::ValueError& e) {
            // The whole text is compared, including number formats: the refused value is printed
            // with a decimal part, as in 3.0, but the allowed ones without it where they are
            // whole.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// ---- against the emulator --------------------------------------------------------------

class AsaMeasurer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(emulator_.port(), 0);
        // The constructor opens the device and sends the initial settings, so the emulator must be
        // up first, and each test starts with an opened measurer.
        measurer_ = std::make_unique<IVMeasurerASA>(emulator_.url(), "asa");
    }

    // One measurement, read raw or processed.
    txcore::IVCurve measure(bool raw) {
        measurer_->trigger_measurement();
        // EXPECT is used because the fatal macros need a function returning void. An error raised
        // while polling passes through wait_until_ready to the test, which the tests of failures
        // rely on.
        EXPECT_TRUE(txcore::wait_until_ready([&] { return measurer_->measurement_is_ready(); },
                                             std::chrono::seconds(20)));
        return measurer_->get_last_iv_curve(raw);
    }

    // The error class a call raises, checked by exact type.
    template <class F>
    static std::string raised(F&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            // The dynamic type's name is compared by the caller, so a derived class does not pass
            // for its base, as it would with EXPECT_THROW.
            return typeid(e).name();
        }
        return "nothing";
    }

    // Members are destroyed in reverse order, so the measurer goes first, while the emulator it is
    // connected to still runs.
    txtest::AsaEmulatorProcess emulator_;
    std::unique_ptr<IVMeasurerASA> measurer_;
};

TEST_F(AsaMeasurer, OpensWithTheInitialSettings) {
    EXPECT_EQ(measurer_->get_settings(), MeasurementSettings(12254, 1000, 5, 100));
    EXPECT_EQ(measurer_->host(), "127.0.0.1");
    // The result is an optional holding a variant. std::get throws when the variant holds another
    // type, so these lines check the parameter's type as well as its value.
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("model_type")),
              "capacitor");
    EXPECT_EQ(std::get<int>(*measurer_->get_current_value_of_parameter("n_points")), 512);
    EXPECT_EQ(measurer_->get_identity_information(),
              (txcore::IVMeasurerIdentityInformation{
                  "Halvern", "ASA device", "ASA device", {}, {1, 0, 1}, "ASA device", 1}));
}

TEST_F(AsaMeasurer, ConvertsToTheAnalysersRecord) {
    struct Case {
        double voltage, resistance, current;
    };
    // The current in mA is 1000 times the voltage divided by the resistance: 1 V over 2000 Ohm
    // gives 0.5, and 1.5 V over 100 Ohm gives 15. The pair of 10 V and 111 Ohm would give 90.09
    // but must be sent as exactly 90.
    for (const Case& c : {Case{10, 111, 90}, Case{1, 2000, 0.5}, Case{5, 1000, 5}, Case{1, 1000, 1},
                          Case{1.5, 100, 15}, Case{6.7, 670, 10}}) {
        const asa::AsaSettings s = measurer_->convert_to_asa_settings(
            MeasurementSettings(12254, c.resistance, c.voltage, 100));
        EXPECT_EQ(s.max_current_m_a, c.current) << c.voltage << " V " << c.resistance << " Ohm";
        EXPECT_EQ(s.voltage_ampl_v, c.voltage);
    }
    const asa::AsaSettings s =
        measurer_->convert_to_asa_settings(MeasurementSettings(12254.9, 1000, 5, 100.7));
    // Sampling rate and frequency are cut to whole numbers, not rounded: 12254.9 becomes 12254 and
    // 100.7 becomes 100.
    EXPECT_EQ(s.sampling_rate_hz, 12254);
    EXPECT_EQ(s.probe_signal_frequency_hz, 100);
    EXPECT_EQ(s.number_points, 512u);
    EXPECT_EQ(s.number_charge_points, 512u);
    EXPECT_EQ(s.measure_flags, 1u);
    EXPECT_EQ(s.debug_model_type, asa::COMPONENT_MODEL_TYPE_CAPACITOR);
    // Read back from the analyser when opening: XML-RPC's decimal text of about 16 digits.
    EXPECT_NEAR(s.debug_model_nominal, 1e-7, 1e-20);
    EXPECT_EQ(s.trigger_mode, asa::MODE_MANUAL);
    // These fields are not sent by themselves; they take effect through the next conversion. Names
    // are matched without regard to case.
    measurer_->model_type = "RESISTOR";
    measurer_->mode = "Auto";
    EXPECT_EQ(measurer_->convert_to_asa_settings(MeasurementSettings(12254, 1000, 5, 100))
                  .debug_model_type,
              asa::COMPONENT_MODEL_TYPE_RESISTOR);
    EXPECT_EQ(
        measurer_->convert_to_asa_settings(MeasurementSettings(12254, 1000, 5, 100)).trigger_mode,
        asa::MODE_AUTO);
    // A model name that is not known raises nothing and turns into the type for no model.
    measurer_->model_type = "inductor";
    EXPECT_EQ(measurer_->convert_to_asa_settings(MeasurementSettings(12254, 1000, 5, 100))
                  .debug_model_type,
              asa::COMPONENT_MODEL_TYPE_NONE);
}

TEST_F(AsaMeasurer, ConvertsFromTheAnalysersRecord) {
    asa::AsaSettings s;
    s.sampling_rate_hz = 12254.8;
    s.probe_signal_frequency_hz = 1000.9;
    s.voltage_ampl_v = 10;
    // 10 V at 90 mA is 111.1 Ohm, which must come back as the nominal 111.
    s.max_current_m_a = 90;
    s.number_points = 300;
    // 512 points at this rate last about 0.04 s. A precharge that short is not reported as a
    // delay, so the result equals settings built without one.
    s.number_charge_points = 512;
    s.measure_flags = 3;
    s.debug_model_type = asa::COMPONENT_MODEL_TYPE_RESISTOR;
    s.debug_model_nominal = 470;
    s.trigger_mode = asa::MODE_AUTO;
    EXPECT_EQ(measurer_->get_from_asa_settings(s), MeasurementSettings(12254, 111, 10, 1000));
    // The conversion has a side effect: besides returning the settings, it stores mode, model,
    // flags and point count in the measurer, and the next set_settings sends them.
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("mode")), "auto");
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("model_type")),
              "resistor");
    EXPECT_EQ(std::get<int>(*measurer_->get_current_value_of_parameter("flags")), 3);
    EXPECT_EQ(std::get<int>(*measurer_->get_current_value_of_parameter("n_points")), 300);
    EXPECT_EQ(std::get<double>(*measurer_->get_current_value_of_parameter("model_nominal")), 470);
    // 110 to 112 ohms are the 111-ohm resistor; a precharge of a whole second and more is kept.
    for (double current : {1000 * 10 / 110.5, 1000 * 10 / 112.9}) {
        // The resistance is worked back from the current, so these give 110.5 and 112.9 Ohm, near
        // the two ends of the range that is taken for 111.
        s.max_current_m_a = current;
        EXPECT_EQ(measurer_->get_from_asa_settings(s).internal_resistance, 111) << current;
    }
    s.max_current_m_a = 1000 * 10 / 113.5;
    // Just past that range the value is only cut to a whole number, so 113.5 becomes 113.
    EXPECT_EQ(measurer_->get_from_asa_settings(s).internal_resistance, 113);
    s.number_charge_points = 30000;
    s.debug_model_type = 7;
    // 30000 points at 12254.8 Hz take about 2.45 s, enough to be reported. The division uses the
    // rate as received, not the 12254 shown in the settings.
    EXPECT_EQ(measurer_->get_from_asa_settings(s).precharge_delay, 30000 / 12254.8);
    // An unknown type number maps to "none", the mirror of the unknown name when sending.
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("model_type")),
              "none");
}

TEST_F(AsaMeasurer, SettingsOf10VoltsAnd111OhmsRoundTrip) {
    // The awkward pair: 111 Ohm leaves as 90 mA and returns as 111.1 Ohm, so equality here needs
    // both conversions to agree.
    measurer_->set_settings(MeasurementSettings(12254, 111, 10, 100));
    EXPECT_EQ(measurer_->get_settings(), MeasurementSettings(12254, 111, 10, 100));
    measurer_->set_settings(MeasurementSettings(12254, 2000, 1, 100));
    EXPECT_EQ(measurer_->get_settings(), MeasurementSettings(12254, 2000, 1, 100));
    EXPECT_THROW(measurer_->set_settings(MeasurementSettings(12254, 150, 5, 100)),
                 txcore::ValueError);
    // The refused settings must not have reached the analyser, so the read-back still shows the
    // last accepted ones.
    EXPECT_EQ(measurer_->get_settings(), MeasurementSettings(12254, 2000, 1, 100));
}

TEST_F(AsaMeasurer, AResistorModelGivesALineOfItsResistance) {
    // Model and nominal are set before set_settings because that call carries them to the
    // analyser.
    measurer_->set_value_to_parameter("model_type", std::string("resistor"));
    measurer_->set_value_to_parameter("model_nominal", 470.0);
    measurer_->set_settings(MeasurementSettings(12254, 1000, 5, 100));
    const txcore::IVCurve raw = measure(true);
    ASSERT_EQ(raw.voltages.size(), 122u);  // one period at 12254 Hz
    double vi = 0;
    double ii = 0;
    double max_voltage = 0;
    for (std::size_t k = 0; k < raw.voltages.size(); ++k) {
        vi += raw.voltages[k] * raw.currents[k];
        ii += raw.currents[k] * raw.currents[k];
        max_voltage = std::max(max_voltage, std::abs(raw.voltages[k]));
    }
    // The sum of v*i over the sum of i*i is the least-squares slope of a line through the origin,
    // in other words the resistance. It uses all the samples, so points near zero do not spoil it
    // as single quotients would.
    EXPECT_NEAR(vi / ii, 470, 1e-6);
    // The resistor forms a divider with the internal 1000 Ohm: 5 * 470 / 1470 is about 1.599 V.
    // The tolerance allows for samples that miss the exact peak.
    EXPECT_NEAR(max_voltage, 5 * 470 / 1470.0, 0.01);
    const txcore::IVCurve processed = measure(false);
    EXPECT_EQ(processed.voltages.size(), 122u);
}

TEST_F(AsaMeasurer, HighFrequencyCurvesAreResampled) {
    measurer_->set_settings(MeasurementSettings(1000000, 1000, 5, 50000));
    // 1000000 / 50000 is 20 samples a period. The raw curve keeps them, while processing brings
    // the same measurement setup up to 100 points.
    EXPECT_EQ(measure(true).voltages.size(), 20u);
    EXPECT_EQ(measure(false).voltages.size(), 100u);
}

TEST_F(AsaMeasurer, ThePointCountIsBoundByTheCurve) {
    // At 1 Hz a period has 12254 samples; the analyser sends 512 (or 1000 when its record
    // claims more than it can hold).
    measurer_->set_settings(MeasurementSettings(12254, 1000, 5, 1));
    // The raw curve stops at the 512 points measured, far short of the full period of 12254.
    EXPECT_EQ(measure(true).voltages.size(), 512u);
    emulator_.command("setting number_points 5000");
    EXPECT_EQ(measure(true).voltages.size(), 1000u);
    // A period of one sample is no curve.
    emulator_.command("setting number_points 512");
    // 12254 / 10000 leaves one whole sample per period. The record is changed on the emulator
    // directly, so the measurer's own check of settings is not involved and the failure shows up
    // when the curve is read.
    emulator_.command("setting probe_signal_frequency_hz 10000");
    EXPECT_THROW(measure(true), txcore::AsaServerResponseError);
}

// Fault: a quarter period from the analyser was taken as a good curve.
TEST_F(AsaMeasurer, LessThanOnePeriodIsAFailedRead) {
    // 12254 Hz at 100 Hz: 122 points a period.
    EXPECT_EQ(measure(true).voltages.size(), 122u);
    // 30 points are about a quarter of the 122 needed. Both the raw and the processed read must
    // refuse them; 0 further down returns the emulator to its normal count.
    emulator_.command("curve_points 30");
    EXPECT_THROW(measure(false), txcore::RuntimeError);
    EXPECT_THROW(measure(true), txcore::RuntimeError);
    emulator_.command("curve_points 0");
    EXPECT_EQ(measure(true).voltages.size(), 122u);
}

// Fault: the analyser's extras were copied into the measurer before the read-back was checked,
// so a refused read-back still changed what the next set_settings sends.
TEST_F(AsaMeasurer, ARefusedReadBackLeavesTheParametersAlone) {
    emulator_.command("setting debug_model_type 1");
    // 7 V lies between the allowed 6.7 and 7.5, so the read-back fails its check. The model type
    // was changed along with it and must not slip into the measurer.
    emulator_.command("setting voltage_ampl_v 7");
    EXPECT_THROW(measurer_->get_settings(), txcore::ValueError);
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("model_type")),
              "capacitor");
    // With an allowed voltage the same record is accepted, and now the model type is taken over.
    // This shows that the changed type was really there to be read the first time.
    emulator_.command("setting voltage_ampl_v 5");
    measurer_->get_settings();
    EXPECT_EQ(std::get<std::string>(*measurer_->get_current_value_of_parameter("model_type")),
              "resistor");
}

// Fault: readiness gave up a fixed time after the last trigger: too soon for a slow
// measurement, and already spent when asked again about a later calibration.
TEST_F(AsaMeasurer, TheReadinessLimitFollowsTheSettingsAndEachOperation) {
    // Shorter than the measurement itself, which takes 1.024 s. The wait can succeed only if the
    // expected measuring time is added to this limit.
    measurer_->set_completion_time_limit(std::chrono::milliseconds(600));
    // (512 precharge + 512 points) at 1000 Hz: about a second on the analyser.
    measurer_->set_settings(MeasurementSettings(1000, 1000, 5, 100));
    // 1000 Hz sampling at 100 Hz gives 10 points a period.
    EXPECT_EQ(measure(true).voltages.size(), 10u);
    // Longer than the 600 ms limit, counted from the last operation. The calibration that follows
    // must start a limit of its own, or its first readiness question would already be too late.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_EQ(measurer_->calibrate_full_and_closed(), 0);
    EXPECT_TRUE(txcore::wait_until_ready([&] { return measurer_->measurement_is_ready(); },
                                         std::chrono::seconds(20)));
}

// The analyser charges its precharge points, then samples its 512 points: the worker sleeps
// through that time before it asks, so the estimate must never end before the analyser does.
TEST_F(AsaMeasurer, TheExpectedMeasuringTimeIsTheAnalysers) {
    using Clock = std::chrono::steady_clock;
    // (512 precharge + 512 points) at 1000 Hz sampling.
    const MeasurementSettings settings(1000, 1000, 5, 100);
    measurer_->set_settings(settings);
    const std::chrono::microseconds expected = measurer_->expected_measuring_time(settings);
    // 1024 points at 1000 Hz last 1.024 s; at 100 kHz the same points last 10.24 ms. The estimate
    // follows the settings passed in, not those on the analyser, as the second call shows.
    EXPECT_EQ(expected, std::chrono::microseconds(1024000));
    EXPECT_EQ(measurer_->expected_measuring_time(MeasurementSettings(100000, 1000, 5, 100)),
              std::chrono::microseconds(10240));

    const Clock::time_point start = Clock::now();
    measurer_->trigger_measurement();
    // Half the expected time is well before the end, so the answer should be "not ready". Asking
    // early must also leave the operation intact for the wait below.
    std::this_thread::sleep_for(expected / 2);
    const bool early = measurer_->measurement_is_ready();
    // Judged only when the question was surely asked before the analyser could be done.
    if (Clock::now() - start < expected * 9 / 10) {
        EXPECT_FALSE(early);
    }
    ASSERT_TRUE(txcore::wait_until_ready([&] { return measurer_->measurement_is_ready(); },
                                         std::chrono::seconds(20)));
    // The clock was started before the trigger, so the analyser finishing earlier than the
    // estimate would show here as too short a time.
    EXPECT_GE(Clock::now() - start, expected);
}

TEST_F(AsaMeasurer, CompletionFailuresRaiseTheirClass) {
    struct Case {
        int status;
        const std::type_info& type;
        bool reconnect_answers;  // false: reconnect raises
    };
    // reconnect() turns the runtime kinds, -1, -2 and -6, into a plain false, but lets the value
    // kinds from -3 to -5 through as exceptions.
    const Case cases[] = {
        {-1, typeid(txcore::AsaServerResponseError), true},
        {-2, typeid(txcore::AsaInternalServerError), true},
        {-3, typeid(txcore::AsaValueError), false},
        {-4, typeid(txcore::AsaTypeError), false},
        {-5, typeid(txcore::AsaFormatError), false},
        {-6, typeid(txcore::AsaConnectionError), true},
    };
    for (const Case& c : cases) {
        emulator_.command("status get_last_operation_result " + std::to_string(c.status));
        // Passing no settings still makes the measurer send its own and wait for completion, and
        // that is where the forced status is met.
        EXPECT_EQ(raised([&] { measurer_->set_settings(std::nullopt); }), c.type.name())
            << c.status;
        if (c.reconnect_answers) {
            EXPECT_FALSE(measurer_->reconnect()) << c.status;
        } else {
            EXPECT_EQ(raised([&] { measurer_->reconnect(); }), c.type.name()) << c.status;
        }
        // The trigger itself succeeds, because the fault sits on the completion query alone. The
        // error surfaces at the readiness question.
        measurer_->trigger_measurement();
        EXPECT_EQ(raised([&] { measurer_->measurement_is_ready(); }), c.type.name()) << c.status;
    }
    emulator_.command("clear all");
    // After the faults are cleared the same object recovers, so none of these failures is final.
    EXPECT_TRUE(measurer_->reconnect());
}

TEST_F(AsaMeasurer, AnAnalyserStuckInProgressHitsTheLimit) {
    measurer_->set_completion_time_limit(std::chrono::milliseconds(500));
    // Status 1 means still in progress, so the emulator never reports an end and the measurer must
    // give up by its own limit.
    emulator_.command("status get_last_operation_result 1");
    EXPECT_THROW(measurer_->set_settings(std::nullopt), txcore::AsaTimeoutError);
    EXPECT_FALSE(measurer_->reconnect());
    measurer_->trigger_measurement();
    // The outer wait of 20 s is far longer than the measurer's limit, so the expected timeout
    // error can come from the measurer alone.
    EXPECT_THROW(txcore::wait_until_ready([&] { return measurer_->measurement_is_ready(); },
                                          std::chrono::seconds(20)),
                 txcore::AsaTimeoutError);
}

TEST_F(AsaMeasurer, AStalledAnalyserIsAConnectionError) {
    emulator_.command("stall get_last_operation_result");
    // No answer at all ends at the limit of the single call and counts as a lost connection,
    // unlike the timeout above, where the analyser kept answering.
    EXPECT_THROW(measurer_->measurement_is_ready(), txcore::AsaConnectionError);
    EXPECT_FALSE(measurer_->reconnect());
}

TEST_F(AsaMeasurer, RefusedCallsAreNotSuccesses) {
    // The refusal comes from the call itself, not from its completion. The message names the
    // function that failed.
    emulator_.command("status set_settings -3");
    try {
        measurer_->set_settings(std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const txcore::AsaValueError& e) {
        EXPECT_STREQ(e.what(), "SetSettings failed on ASA device");
    }
    emulator_.command("status trigger_measurement -6");
    EXPECT_THROW(measurer_->trigger_measurement(), txcore::AsaConnectionError);
    emulator_.command("status get_settings -2");
    EXPECT_THROW(measurer_->get_settings(), txcore::AsaInternalServerError);
    emulator_.command("clear all");
    // Values that cannot be converted: a current of 0 would divide by zero when the resistance is
    // worked out, a rate must be positive, and 1e300 does not fit an integer.
    for (const char* field : {"max_current_m_a 0", "sampling_rate_hz 0", "sampling_rate_hz -5",
                              "probe_signal_frequency_hz 1e300"}) {
        emulator_.command(std::string("setting ") + field);
        EXPECT_THROW(measurer_->get_settings(), txcore::AsaFormatError) << field;
        // All three fields are put back in every round, so the next one tests its own bad value
        // alone.
        emulator_.command("setting max_current_m_a 5");
        emulator_.command("setting sampling_rate_hz 12254");
        emulator_.command("setting probe_signal_frequency_hz 100");
    }
}

TEST_F(AsaMeasurer, AFailedCurveReadRaisesAndKeepsTheCachedCurve) {
    // A complete read fills the cache. The failing reads after it must leave this curve in place.
    const txcore::IVCurve first = measure(false);
    emulator_.command("drop get_iv_curve");
    measurer_->trigger_measurement();
    ASSERT_TRUE(txcore::wait_until_ready([&] { return measurer_->measurement_is_ready(); },
                                         std::chrono::seconds(20)));
    EXPECT_THROW(measurer_->get_last_iv_curve(), txcore::AsaConnectionError);
    // The status replaces the dropped connection, so the call now gets an answer, and that answer
    // is a refusal.
    emulator_.command("status get_iv_curve -3");
    // Whatever the analyser says, a curve that did not come is a device failure.
    try {
        measurer_->get_last_iv_curve();
        ADD_FAILURE() << "no error";
    } catch (const txcore::RuntimeError& e) {
        // Status -3 would normally be a value error. When reading a curve it must become a device
        // failure, so that callers do not blame their own arguments.
        EXPECT_EQ(typeid(e), typeid(txcore::AsaServerResponseError));
    }
    emulator_.command("clear all");
    emulator_.command("setting max_current_m_a 0");
    // The same zero current raises a format error from get_settings; met while reading a curve, it
    // is again reported as a bad response.
    EXPECT_THROW(measurer_->get_last_iv_curve(), txcore::AsaServerResponseError);
    measurer_->freeze();
    EXPECT_EQ(measurer_->get_last_cached_iv_curve(), first);
}

TEST_F(AsaMeasurer, CalibrationReturnsTheStatus) {
    EXPECT_EQ(measurer_->calibrate(), 0);
    EXPECT_EQ(measurer_->calibrate_full_and_open(), 0);
    // Calibration hands back the status instead of raising, so a caller has to check the result:
    // an unknown type and a failure on the analyser both arrive as plain numbers.
    EXPECT_EQ(measurer_->calibrate(9), asa::ASA_VALUE_ERROR);
    emulator_.command("status calibrate -2");
    EXPECT_EQ(measurer_->calibrate_fast_and_closed(), asa::INTERNAL_SERVER_ERROR);
}

TEST_F(AsaMeasurer, AddressesMakeAnalyserMeasurers) {
    for (const std::string& url :
         {emulator_.url(), "XMLRPC://127.0.0.1:" + emulator_.port_text()}) {
        auto measurer = txcore::create_measurer(url, {true});
        // The factory returns a general measurer, so the cast checks which class was made for the
        // scheme. ASSERT stops before a null pointer could be used.
        ASSERT_NE(dynamic_cast<IVMeasurerASA*>(measurer.get()), nullptr) << url;
        // The address is kept exactly as given, including the case of its scheme.
        EXPECT_EQ(measurer->url(), url);
        EXPECT_EQ(measurer->get_settings(), MeasurementSettings(12254, 1000, 5, 100));
    }
}

// ---- the simulated variant ----------------------------------------------------------------

TEST(VirtualAsa, HasTheAnalysersDefaultSettings) {
    txcore::IVMeasurerVirtualASA measurer;
    const MeasurementSettings defaults(12254, 1000.0, 5.0, 100);
    EXPECT_EQ(measurer.get_settings(), defaults);
    // The simulated variant takes 4750 Ohm at 5 V, a resistance the real analyser's table refuses.
    measurer.set_settings(MeasurementSettings(10000, 4750, 5, 1000));
    EXPECT_TRUE(measurer.reconnect());
    // Reconnecting discards the settings made above and returns to the defaults.
    EXPECT_EQ(measurer.get_settings(), defaults);
    EXPECT_EQ(measurer.measure_iv_curve().voltages.size(), 100u);

    txcore::IVMeasurerVirtualASA deferred("", "", true);
    // Here deferring does postpone the opening: until open_device() is called there are no
    // settings to read, and asking for them raises.
    EXPECT_THROW(deferred.get_settings(), txcore::RuntimeError);
    deferred.open_device();
    EXPECT_EQ(deferred.get_settings(), defaults);
}

}  // namespace
