// The ASA binding with our client library against the analyser emulator: every function over
// real XML-RPC on the loopback network, statuses and their error classes, the library's
// loading and exports, coefficient table files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <typeinfo>

#include "asa_emulator_process.h"
#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/asa/asa_library.h"

namespace asa = txcore::asa;

namespace {

// One row gives the three arguments of library_files and the answer expected for them. When folder
// is null the loop stops at the empty result, so the other two expected names may be null as well.
struct PlatformCase {
    const char* system;
    const char* machine;
    int bits;
    const char* folder;  // nullptr: no library on that platform
    const char* first;
    const char* library;
};

TEST(AsaLibraryFiles, FollowThePlatform) {
    const PlatformCase cases[] = {
        {"linux", "x86_64", 64, "libasa-debian", "libxmlrpc_util.so.4.51", "libasa.so"},
        {"linux", "i686", 32, "libasa-debian", "libxmlrpc_util.so.4.51", "libasa.so"},
        {"linux", "aarch64", 64, nullptr, nullptr, nullptr},
        {"windows", "AMD64", 64, "libasa-win64", "libxmlrpc_util.dll", "asa.dll"},
        {"windows", "x86", 32, "libasa-win32", "libxmlrpc_util.dll", "asa.dll"},
    };
    for (const PlatformCase& c : cases) {
        const auto files = asa::library_files(c.system, c.machine, c.bits);
        if (c.folder == nullptr) {
            // A known system on a machine without a library yields an empty optional. That differs
            // from an unknown system, which raises, as the darwin test below expects.
            EXPECT_FALSE(files.has_value()) << c.system << " " << c.machine;
            continue;
        }
        ASSERT_TRUE(files.has_value()) << c.system << " " << c.machine;
        EXPECT_EQ(files->folder.toStdString(), c.folder);
        EXPECT_EQ(files->library.toStdString(), c.library);
        // ASSERT ends the test here on a wrong count, because front() on an empty list in the
        // check after it would be undefined behaviour.
        ASSERT_EQ(files->preload.size(), 5);
        EXPECT_EQ(files->preload.front().toStdString(), c.first);
    }
    const auto linux_files = asa::library_files("linux", "x86_64", 64);
    // Joining the list checks names and order in one comparison. The order matters when the files
    // are loaded one after another: the utility library comes first and the client library, which
    // builds on the others, comes last.
    EXPECT_EQ(linux_files->preload.join(',').toStdString(),
              "libxmlrpc_util.so.4.51,libxmlrpc_xmltok.so.3.51,libxmlrpc_xmlparse.so.3.51,"
              "libxmlrpc.so.3.51,libxmlrpc_client.so.3.51");
}

TEST(AsaLibraryFiles, OtherSystemsAreUnsupported) {
    // Caught by hand instead of with EXPECT_THROW, since the text of the message is checked too.
    // FAIL() leaves the test when nothing was raised.
    try {
        asa::library_files("darwin", "arm64", 64);
        FAIL() << "no error";
    } catch (const txcore::NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "Unsupported platform darwin");
    }
}

TEST(AsaLibrary, ExportsExactlyTheAnalyserInterface) {
    // Loaded directly through QLibrary, not through the asa:: functions, so the lookups below ask
    // the shared object itself.
    QLibrary library(txcore::data_path("txcore/ivmeasurer/libasa-debian/libasa.so"));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    for (const char* name :
         {"Calibrate", "TriggerMeasurement", "GetLastOperationResult", "SetSettings", "GetSettings",
          "GetIVCurve", "GetNumberPointsForSinglePeriod", "GetStatusButtons", "GetTempProbes",
          "GetCoefficients", "SetCoefficients", "LoadCoefficientTable", "SaveCoefficientTable",
          "SetMinVarVC", "CompareIVC", "GetAPIVersion", "GetLibraryVersion"}) {
        EXPECT_NE(library.resolve(name), nullptr) << name;
    }
    // Helpers of the library and of the comparison code stay inside.
    for (const char* name : {"call", "valid_host", "parse_table", "global_setup"}) {
        // On Linux a symbol lookup through a library handle also searches the libraries it depends
        // on, so these names must be missing from those as well.
        EXPECT_EQ(library.resolve(name), nullptr) << name;
    }
}

TEST(AsaLibrary, PreloadedNamesAreLinksToTheXmlrpcLibraries) {
    const auto files = asa::library_files("linux", "x86_64", 64);
    // The names are tried in the order library_files gives. QLibrary does not unload in its
    // destructor, so a library loaded in one round is still in the process when the next one needs
    // it.
    for (const QString& name : files->preload) {
        QLibrary library(txcore::data_path("txcore/ivmeasurer/libasa-debian/" + name));
        EXPECT_TRUE(library.load())
            << name.toStdString() << ": " << library.errorString().toStdString();
    }
}

// The type is held by reference, which is sound because the objects typeid yields live until the
// program ends. The flag picks which of the two base classes the error must have.
struct StatusCase {
    int status;
    const std::type_info& type;
    bool runtime;  // else a value error
};

// Covers the six named failures and one unknown status on either side of them. Both -7 and the
// positive 5 must fall back to the server response class.
TEST(AsaStatus, EachNegativeStatusRaisesItsClass) {
    const StatusCase cases[] = {
        {asa::SERVER_RESPONSE_ERROR, typeid(txcore::AsaServerResponseError), true},
        {asa::INTERNAL_SERVER_ERROR, typeid(txcore::AsaInternalServerError), true},
        {asa::ASA_VALUE_ERROR, typeid(txcore::AsaValueError), false},
        {asa::ASA_TYPE_ERROR, typeid(txcore::AsaTypeError), false},
        {asa::ASA_FORMAT_ERROR, typeid(txcore::AsaFormatError), false},
        {asa::ASA_CONNECTION_ERROR, typeid(txcore::AsaConnectionError), true},
        {-7, typeid(txcore::AsaServerResponseError), true},
        {5, typeid(txcore::AsaServerResponseError), true},
    };
    for (const StatusCase& c : cases) {
        try {
            // The call must throw, so reaching the next statement is a failure. ADD_FAILURE
            // records it and lets the remaining rows run, where FAIL would end the test.
            asa::raise_for_status(c.status, "call");
            ADD_FAILURE() << "no error for " << c.status;
        } catch (const txcore::AsaError& e) {
            // Catching by reference keeps the dynamic type, and typeid compares it exactly: a base
            // class or a class derived from the expected one would fail here.
            EXPECT_EQ(typeid(e), c.type) << c.status;
            // Together with the check after it, this proves that the error is a RuntimeError or a
            // ValueError but not both, so callers can rely on catching one of the two.
            EXPECT_EQ(dynamic_cast<const txcore::RuntimeError*>(&e) != nullptr, c.runtime)
                << c.status;
            EXPECT_EQ(dynamic_cast<const txcore::ValueError*>(&e) != nullptr, !c.runtime)
                << c.status;
            // Known statuses run from -6 to -1 and leave the message as given. Outside that range
            // the number is appended: -7 gives "call (unknown status -7)" and 5 gives "call
            // (unknown status 5)".
            const bool known = c.status < 0 && c.status >= -6;
            EXPECT_EQ(std::string(e.what()),
                      known ? "call" : "call (unknown status " + std::to_string(c.status) + ")");
        }
    }
    // Neither success nor an operation still in progress is an error, so code that polls may pass
    // its status through this function without catching anything.
    EXPECT_NO_THROW(asa::raise_for_status(asa::ASA_OK, "call"));
    EXPECT_NO_THROW(asa::raise_for_status(asa::ASA_IN_PROGRESS, "call"));
}

TEST(AsaLibrary, VersionsAndComparison) {
    EXPECT_EQ(asa::GetAPIVersion(), std::make_tuple(1, 0, 0));
    EXPECT_EQ(asa::GetLibraryVersion(), std::make_tuple(1, 0, 0));
    std::vector<double> v(100);
    std::vector<double> c(100);
    std::vector<double> flat(100, 0.0);
    // One full sine period with a peak of 5, and a current of a thousandth of the voltage: at i =
    // 25 the pair is 5 and 0.005. This is the straight line of a resistor, while flat carries no
    // current at all.
    for (int i = 0; i < 100; ++i) {
        v[i] = 5 * std::sin(2 * M_PI * i / 100);
        c[i] = v[i] / 1000;
    }
    // The comparison functions take no thresholds, so these are set beforehand and the scores
    // below do not depend on what ran earlier in the process.
    asa::SetMinVC(asa::MIN_VAR_V_DEFAULT, asa::MIN_VAR_C_DEFAULT);
    // Identical curves must score exactly zero, so no tolerance is given. The two spellings,
    // CompareIvc here and CompareIVC next, are both called.
    EXPECT_EQ(asa::CompareIvc(v.data(), c.data(), 100, v.data(), c.data(), 100), 0.0);
    EXPECT_GT(asa::CompareIVC(v.data(), c.data(), 100, v.data(), flat.data(), 100), 0.3);
}

TEST(AsaLibrary, PointsInOnePeriod) {
    asa::AsaSettings s;
    s.sampling_rate_hz = 12254;
    s.probe_signal_frequency_hz = 100;
    // 12254 / 100 is 122.54, and the fraction is dropped: a period holds 122 whole samples.
    EXPECT_EQ(asa::GetNumberPointsForSinglePeriod(&s), 122u);
    s.probe_signal_frequency_hz = 0;
    // A zero frequency has no period. The answer is 0 points instead of a division by zero, and a
    // null record gives the same 0.
    EXPECT_EQ(asa::GetNumberPointsForSinglePeriod(&s), 0u);
    EXPECT_EQ(asa::GetNumberPointsForSinglePeriod(nullptr), 0u);
}

// GoogleTest builds a new fixture for each test, so each one starts its own emulator process, and
// faults set by command in one test cannot leak into the next.
class AsaLibraryWithEmulator : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = emulator_.port_text();
        // The record is built from raw character pointers into host_ and port_. Both strings are
        // members for that reason: they must outlive server_ and must not be changed after this
        // point.
        server_ = asa::Server{host_.c_str(), port_.c_str()};
        // A port of 0 means that there is nothing to talk to. A fatal failure in SetUp makes
        // GoogleTest skip the test body.
        ASSERT_NE(emulator_.port(), 0);
    }

    // Waits for the operation in progress; the analyser reports it at least once.
    int finish() {
        // The first answer after an accepted operation must be "in progress", so call this once
        // per operation: a second call would meet the finished status and fail the expectation.
        int status = asa::GetLastOperationResult(&server_);
        EXPECT_EQ(status, asa::ASA_IN_PROGRESS);
        // At most 200 polls, 10 ms apart, so the sleeps add up to about two seconds. An operation
        // that is still running then returns ASA_IN_PROGRESS, which fails the caller's comparison
        // with ASA_OK instead of hanging the test.
        for (int i = 0; i < 200 && status == asa::ASA_IN_PROGRESS; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = asa::GetLastOperationResult(&server_);
        }
        return status;
    }

    txtest::AsaEmulatorProcess emulator_;
    std::string host_ = "127.0.0.1";
    std::string port_;
    asa::Server server_;
};

TEST_F(AsaLibraryWithEmulator, SettingsRoundTrip) {
    asa::AsaSettings sent;
    sent.sampling_rate_hz = 50000;
    sent.probe_signal_frequency_hz = 1000;
    sent.number_points = 300;
    sent.number_charge_points = 20;
    sent.voltage_ampl_v = 2.5;
    sent.max_current_m_a = 25;
    sent.measure_flags = 1;
    sent.debug_model_type = asa::COMPONENT_MODEL_TYPE_RESISTOR;
    sent.debug_model_nominal = 470;
    sent.trigger_mode = asa::MODE_MANUAL;
    // ASA_OK here means that the settings were accepted. The finish() that follows waits for the
    // operation itself, and the read-back comes after it.
    ASSERT_EQ(asa::SetSettings(&server_, &sent), asa::ASA_OK);
    EXPECT_EQ(finish(), asa::ASA_OK);
    asa::AsaSettings read;
    ASSERT_EQ(asa::GetSettings(&server_, &read), asa::ASA_OK);
    // Compares the bytes from the start of the record through the four bytes of trigger_mode,
    // leaving out anything behind them, such as tail padding. Exact equality is fair because the
    // doubles sent, such as 2.5, have short exact decimal forms. Padding between fields would be
    // compared too, so mind this when the layout changes.
    EXPECT_EQ(std::memcmp(&read, &sent, offsetof(asa::AsaSettings, trigger_mode) + 4), 0);

    asa::AsaSettings refused = sent;
    // The copy differs from the accepted settings in this one field, so the refusal can come from
    // nothing else.
    refused.number_points = 1001;
    EXPECT_EQ(asa::SetSettings(&server_, &refused), asa::ASA_VALUE_ERROR);
    refused.number_points = 3000000000u;  // beyond what the wire carries
    EXPECT_EQ(asa::SetSettings(&server_, &refused), asa::ASA_VALUE_ERROR);
}

TEST_F(AsaLibraryWithEmulator, MeasurementReportsInProgressThenGivesTheCurve) {
    ASSERT_EQ(asa::TriggerMeasurement(&server_), asa::ASA_OK);
    ASSERT_EQ(finish(), asa::ASA_OK);
    // The curve record carries its sample arrays inside itself, so it goes on the heap instead of
    // the test's stack.
    auto curve = std::make_unique<asa::IvCurve>();
    EXPECT_EQ(curve->length, asa::MAX_NUM_POINTS);
    ASSERT_EQ(asa::GetIVCurve(&server_, curve.get(), 512), asa::ASA_OK);
    // A new record starts with its length at MAX_NUM_POINTS, and a successful read overwrites that
    // with the number of points received.
    EXPECT_EQ(curve->length, 512u);
    // The default debug component, a capacitor, gives a curve that is not a line.
    double max_voltage = 0;
    for (std::size_t i = 0; i < curve->length; ++i) {
        max_voltage = std::max(max_voltage, std::abs(curve->voltages[i]));
    }
    // A record left full of zeros would fail the lower bound, and wrongly scaled samples the upper
    // one.
    EXPECT_GT(max_voltage, 1.0);
    EXPECT_LE(max_voltage, 5.0);
    // Fewer points when fewer are asked for; never more than the curve holds.
    ASSERT_EQ(asa::GetIVCurve(&server_, curve.get(), 7), asa::ASA_OK);
    EXPECT_EQ(curve->length, 7u);
    ASSERT_EQ(asa::GetIVCurve(&server_, curve.get(), 5000), asa::ASA_OK);
    // Asking for 5000 yields the 512 points that exist. All three reads follow a single trigger,
    // so reading does not use the curve up.
    EXPECT_EQ(curve->length, 512u);
}

TEST_F(AsaLibraryWithEmulator, ButtonsAndTemperatures) {
    // The two buttons get different states, so fields swapped in the binding would show. The
    // temperatures below, 35 and 36, differ for the same reason.
    emulator_.command("buttons 1 0");
    asa::Buttons buttons;
    ASSERT_EQ(asa::GetStatusButtons(&server_, &buttons), asa::ASA_OK);
    EXPECT_EQ(buttons.gray_button, 1u);
    EXPECT_EQ(buttons.blue_button, 0u);
    asa::Temperature t;
    ASSERT_EQ(asa::GetTempProbes(&server_, &t), asa::ASA_OK);
    EXPECT_EQ(t.gray_temp, 35u);
    EXPECT_EQ(t.blue_temp, 36u);
    EXPECT_EQ(t.overheat_gray, 0u);
}

TEST_F(AsaLibraryWithEmulator, CoefficientsRoundTripAndCalibrationSavesIntoThem) {
    auto table = std::make_unique<asa::AsaCoefficients>();
    ASSERT_EQ(asa::GetCoefficients(&server_, table.get()), asa::ASA_OK);
    EXPECT_GT(table->probe_freq_array[0], 0);
    // 123.25 is exact both in binary and in short decimal text, so this one element can be
    // compared without a tolerance further down.
    table->probe_freq_array[379] = 123.25;
    table->volt_calibration_kz_array[0] = 77;
    ASSERT_EQ(asa::SetCoefficients(&server_, table.get()), asa::ASA_OK);
    auto read = std::make_unique<asa::AsaCoefficients>();
    ASSERT_EQ(asa::GetCoefficients(&server_, read.get()), asa::ASA_OK);
    // xmlrpc-c writes doubles as decimal text of about 16 digits: equal to within that.
    const auto expect_near = [](const double* got, const double* sent) {
        for (std::size_t i = 0; i < asa::NUM_COMBINATION; ++i) {
            // The tolerance is relative: a value of 100 may be off by 1e-11. A sent value of 0
            // gets a tolerance of 0 and must come back exactly.
            EXPECT_NEAR(got[i], sent[i], 1e-13 * std::abs(sent[i])) << i;
        }
    };
    expect_near(read->probe_freq_array, table->probe_freq_array);
    expect_near(read->voltage_ampl_array, table->voltage_ampl_array);
    expect_near(read->max_current_array, table->max_current_array);
    EXPECT_EQ(read->probe_freq_array[379], 123.25);
    // From limit_resistor_array to the end of the record there must be integers, which the wire
    // carries exactly, so they are compared as bytes. A floating-point array added behind that
    // field would need the tolerant comparison instead.
    const std::size_t integers = offsetof(asa::AsaCoefficients, limit_resistor_array);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(read.get()) + integers,
                          reinterpret_cast<const char*>(table.get()) + integers,
                          sizeof(asa::AsaCoefficients) - integers),
              0);

    ASSERT_EQ(asa::Calibrate(&server_, asa::FAST_CLOSE_CALIBRATE_AND_SAVE), asa::ASA_OK);
    EXPECT_EQ(finish(), asa::ASA_OK);
    ASSERT_EQ(asa::GetCoefficients(&server_, read.get()), asa::ASA_OK);
    // 77 was written above, and the emulator's calibration with saving raises this element by one.
    // Reading 78 shows that the result reached the stored table and was fetched again after
    // finish().
    EXPECT_EQ(read->volt_calibration_kz_array[0], 78u);
    // A calibration type of 6 is refused at once with a status, so there is no operation to wait
    // for.
    EXPECT_EQ(asa::Calibrate(&server_, 6), asa::ASA_VALUE_ERROR);
}

TEST_F(AsaLibraryWithEmulator, EveryStatusOfTheAnalyserReachesTheCaller) {
    // Each command replaces the status set in the round before. The list includes a positive 1, so
    // a non-negative answer must also come through unchanged.
    for (int status : {-1, -2, -3, -4, -5, -6, 1}) {
        emulator_.command("status get_settings " + std::to_string(status));
        asa::AsaSettings s;
        // A marker value: it must survive the failing call, which proves that the record is not
        // partly filled.
        s.sampling_rate_hz = 42;
        EXPECT_EQ(asa::GetSettings(&server_, &s), status);
        EXPECT_EQ(s.sampling_rate_hz, 42) << "a failed call leaves the record";
    }
    emulator_.command("status get_iv_curve -5");
    auto curve = std::make_unique<asa::IvCurve>();
    // Again a marker, unlike both the initial length and the 512 points asked for.
    curve->length = 3;
    EXPECT_EQ(asa::GetIVCurve(&server_, curve.get(), 512), asa::ASA_FORMAT_ERROR);
    EXPECT_EQ(curve->length, 3u);
    emulator_.command("status trigger_measurement -2");
    EXPECT_EQ(asa::TriggerMeasurement(&server_), asa::INTERNAL_SERVER_ERROR);
}

TEST_F(AsaLibraryWithEmulator, ADroppedConnectionIsAConnectionError) {
    emulator_.command("drop get_iv_curve");
    auto curve = std::make_unique<asa::IvCurve>();
    // The link is cut without a reply, which must be told apart from a reply with bad content:
    // that has a status of its own, as the next test shows.
    EXPECT_EQ(asa::GetIVCurve(&server_, curve.get(), 512), asa::ASA_CONNECTION_ERROR);
    // The analyser still answers other calls.
    asa::Buttons buttons;
    EXPECT_EQ(asa::GetStatusButtons(&server_, &buttons), asa::ASA_OK);
}

// Fault: an HTTP error reply was classed as a connection error, though an answer came; it is
// an answer that is not XML-RPC.
TEST_F(AsaLibraryWithEmulator, AnHttpErrorReplyIsAResponseError) {
    emulator_.command("http_error get_status_buttons");
    asa::Buttons buttons;
    EXPECT_EQ(asa::GetStatusButtons(&server_, &buttons), asa::SERVER_RESPONSE_ERROR);
    // Removes the fault again, so the same call to the same server succeeds, and an earlier error
    // reply has no lasting effect on the client.
    emulator_.command("clear all");
    EXPECT_EQ(asa::GetStatusButtons(&server_, &buttons), asa::ASA_OK);
}

TEST_F(AsaLibraryWithEmulator, AStalledAnalyserHitsTheCallLimit) {
    emulator_.command("stall get_last_operation_result");
    // The steady clock is used because a change of the system time must not distort the measured
    // duration.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(asa::GetLastOperationResult(&server_), asa::ASA_CONNECTION_ERROR);
    // Bounded: the call gives up by itself (its limit is seconds, not forever).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Faults can be present from the start of the process as well as set by command. Two kinds on two
// methods show that the options do not disturb each other.
TEST(AsaEmulatorOptions, FaultsFromTheCommandLine) {
    txtest::AsaEmulatorProcess emulator(
        {"--status", "get_temp_probes=-4", "--drop", "get_status_buttons"});
    // Named strings keep the characters alive for as long as server points at them.
    const std::string host = "127.0.0.1";
    const std::string port = emulator.port_text();
    asa::Server server{host.c_str(), port.c_str()};
    asa::Temperature temperature;
    EXPECT_EQ(asa::GetTempProbes(&server, &temperature), asa::ASA_TYPE_ERROR);
    asa::Buttons buttons;
    EXPECT_EQ(asa::GetStatusButtons(&server, &buttons), asa::ASA_CONNECTION_ERROR);
    // Clearing also removes faults that were given on the command line.
    emulator.command("clear all");
    EXPECT_EQ(asa::GetTempProbes(&server, &temperature), asa::ASA_OK);
}

TEST(AsaLibraryAddress, NothingListeningIsAConnectionError) {
    // Port 1 on the loopback interface: nothing of ours or of the system listens there.
    asa::Server server{"127.0.0.1", "1"};
    EXPECT_EQ(asa::GetLastOperationResult(&server), asa::ASA_CONNECTION_ERROR);
}

// Host and port end up in a URL, so characters that would alter its structure, such as a slash or
// an at sign, must be refused. Ports 0 and 65536 lie just outside the valid range at either end.
TEST(AsaLibraryAddress, AddressesThatWouldChangeTheUrlAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1/evil", "8888"}, {"user@127.0.0.1", "8888"}, {"", "8888"},
        {"127.0.0.1", "80/x"},      {"127.0.0.1", "0"},         {"127.0.0.1", "65536"},
        {"127.0.0.1", ""},
    };
    for (const auto& [host, port] : cases) {
        asa::Server server{host, port};
        // A value error, not a connection error, shows that the address itself was refused.
        EXPECT_EQ(asa::GetLastOperationResult(&server), asa::ASA_VALUE_ERROR)
            << host << ":" << port;
    }
    asa::Server no_host{nullptr, "8888"};
    EXPECT_EQ(asa::TriggerMeasurement(&no_host), asa::ASA_VALUE_ERROR);
    EXPECT_EQ(asa::TriggerMeasurement(nullptr), asa::ASA_VALUE_ERROR);
}

// Needs no emulator: the tests work on files in a temporary folder, which QTemporaryDir deletes
// with the fixture.
class AsaCoefficientFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (std::size_t i = 0; i < asa::NUM_COMBINATION; ++i) {
            table_->probe_freq_array[i] = 100.0 * (i + 1);
            table_->voltage_ampl_array[i] = 0.1 * i;
            // Thirds, like the tenths in the line above, have no finite binary form, so the exact
            // comparison after loading holds only if the file keeps enough digits to restore the
            // same double.
            table_->max_current_array[i] = 1.0 / 3 + i;
            table_->limit_resistor_array[i] = static_cast<std::uint32_t>(i);
            // Larger than a signed 32-bit integer can hold, so a reader or writer going through
            // int would damage it.
            table_->sense_resistor_array[i] = 4000000000u;
            table_->cur_calibration_array[i] = 1;
            table_->volt_calibration_array[i] = 2;
            table_->cur_calibration_kz_array[i] = 3;
            table_->volt_calibration_kz_array[i] = static_cast<std::uint32_t>(i * 7);
        }
    }
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    QTemporaryDir dir_;
    std::unique_ptr<asa::AsaCoefficients> table_ = std::make_unique<asa::AsaCoefficients>();
};

TEST_F(AsaCoefficientFiles, SaveAndLoadGiveTheSameTable) {
    asa::SaveCoefficients(path("table.txt"), table_.get());
    auto read = std::make_unique<asa::AsaCoefficients>();
    asa::LoadCoefficients(path("table.txt"), read.get());
    // No tolerance here, unlike the network round trip: a file must restore the table bit for bit.
    EXPECT_EQ(std::memcmp(read.get(), table_.get(), sizeof(asa::AsaCoefficients)), 0);
    // Saving again replaces the file; no temporary file stays behind.
    table_->probe_freq_array[0] = 1;
    asa::SaveCoefficients(path("table.txt"), table_.get());
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"table.txt"});
}

TEST_F(AsaCoefficientFiles, ABadFileRaisesAndLeavesTheRecord) {
    asa::SaveCoefficients(path("good.txt"), table_.get());
    QFile good(QString::fromStdString(path("good.txt")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray text = good.readAll();
    // Each text is the good file with one defect: cut in half, empty, another header line, a
    // letter or nan at the start of the first data line, or an additional row. QByteArray(text)
    // makes a copy first because replace() changes its object in place.
    const std::pair<const char*, QByteArray> bad_files[] = {
        {"truncated.txt", text.left(text.size() / 2)},
        {"empty.txt", QByteArray()},
        {"header.txt", "asa-coefficients 2" + text.mid(text.indexOf('\n'))},
        {"letters.txt", QByteArray(text).replace(text.indexOf('\n') + 1, 1, "x")},
        {"extra.txt", text + "1 2 3 4 5 6 7 8 9\n"},
        {"nan.txt", QByteArray(text).replace(text.indexOf('\n') + 1, 3, "nan")},
    };
    for (const auto& [name, content] : bad_files) {
        QFile file(QString::fromStdString(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the content to disk before the loader opens the same path.
        file.close();
        auto record = std::make_unique<asa::AsaCoefficients>();
        record->probe_freq_array[5] = 42;
        EXPECT_THROW(asa::LoadCoefficients(path(name), record.get()), txcore::OSError) << name;
        // The marker must survive, so a loader may fill the caller's record only once the whole
        // file has proved good.
        EXPECT_EQ(record->probe_freq_array[5], 42) << name;
    }
    auto record = std::make_unique<asa::AsaCoefficients>();
    // A missing file has its own error class, which lets a caller tell it from a file with bad
    // content.
    EXPECT_THROW(asa::LoadCoefficients(path("missing.txt"), record.get()),
                 txcore::FileNotFoundError);
}

TEST_F(AsaCoefficientFiles, ASaveThatCannotHappenRaisesAndKeepsTheOldFile) {
    EXPECT_THROW(asa::SaveCoefficients(path("no/such/folder/table.txt"), table_.get()),
                 txcore::OSError);
    // A good save comes first, so there is an old file for the refused save to endanger.
    asa::SaveCoefficients(path("table.txt"), table_.get());
    auto broken = std::make_unique<asa::AsaCoefficients>(*table_);
    // A single NaN among valid values must stop the save, just as the loader refuses nan in the
    // test above.
    broken->voltage_ampl_array[3] = std::nan("");
    EXPECT_THROW(asa::SaveCoefficients(path("table.txt"), broken.get()), txcore::OSError);
    auto read = std::make_unique<asa::AsaCoefficients>();
    asa::LoadCoefficients(path("table.txt"), read.get());
    // The table read back equals the one saved first, so the refused save neither truncated nor
    // replaced the file.
    EXPECT_EQ(std::memcmp(read.get(), table_.get(), sizeof(asa::AsaCoefficients)), 0);
}

}  // namespace
