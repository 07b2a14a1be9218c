// The older board model's binding and measurer against our older-model library (loaded from
// the data root as the program loads it) and the board emulator in its older-model mode, a
// real process on a real pseudo-terminal; and both board models driven in one process.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "common/emulator_process.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/pellix/iv_measurer_pellix.h"
#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace pellix = txcore::pellix;
namespace vortan = txcore::vortan;
using pellix::IVMeasurerPellix;
using pellix::PellixDeviceHandle;
using txcore::IVCurve;
using txcore::MeasurementSettings;
using txtest::EmulatorProcess;

namespace {

using namespace std::chrono_literals;

// Each test starts its own emulator process, talks to it through a PellixDeviceHandle (binding) or
// an IVMeasurerPellix (measurer) on the board's uri, and compares three views: what the calls
// return, the requests in the emulator's log, and the state file of the lights. The emulator's
// options set up the part being measured, the failures and the odd replies. The board is declared
// before the handle or measurer that uses it, so the device side is destroyed while its board
// still exists. The last test runs a board of each model side by side.
constexpr const char* CONFIG = "pellix/pellix.ini";

struct Board : EmulatorProcess {
    explicit Board(std::vector<std::string> args = {})
        : EmulatorProcess(IVM_EMULATOR_PATH, with_model(std::move(args))) {}

    // Static because it runs before the base class is constructed, and because a replugged board
    // needs the same fixed options. They go in front, so a test's own options follow them:
    // {"--firmware", "1.2.3"} becomes seven arguments.
    static std::vector<std::string> with_model(std::vector<std::string> args) {
        args.insert(args.begin(), {"--model", "pellix", "--noise", "0", "--debug"});
        return args;
    }
    int requests(const std::string& command) const {
        const std::string text = log();
        // The space after the name ends the match there, so a longer command that begins with the
        // same letters is not counted.
        const std::string needle = "request " + command + " ";
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }
};

// A board with a state file for its lights.
struct LitBoard : Board {
    explicit LitBoard(const std::string& path) : Board({"--state-file", path}), path_(path) {}
    // The paths are fixed names under /tmp, so the file is removed to keep one run's lights out of
    // the next. The result is ignored: a file that was never written is no error here.
    ~LitBoard() { std::remove(path_.c_str()); }
    // Reads the file afresh at each call, so it shows the lights as last written. A file that
    // cannot be opened gives an empty string, which fails the comparison instead of throwing.
    std::string lights() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path_;
};

// Amperes per volt of a curve through the origin (least squares): 1/R for a resistor.
double slope(const IVCurve& curve) {
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < curve.voltages.size(); ++i) {
        sxy += curve.voltages[i] * curve.currents[i];
        sxx += curve.voltages[i] * curve.voltages[i];
    }
    // For 1 V at 1 mA and 2 V at 2 mA the sums are 0.005 and 5, giving 0.001 A/V, or 1000 Ohm. A
    // curve without points would be 0/0, so callers assert the number of points first.
    return sxy / sxx;
}

// The constructor opens the board at once, so an opening failure is thrown from here. Only the uri
// is passed on: the measurer does not own the emulator, and the caller has to keep the board
// alive.
std::unique_ptr<IVMeasurerPellix> measurer_on(const Board& board) {
    return std::make_unique<IVMeasurerPellix>(board.uri(), "pellix", CONFIG);
}

// ================================================================ binding

TEST(PellixBindingOnBoard, LibraryVersionIsTheOlderLibrarys) {
    // The second argument defers the opening, so a path with no device behind it does no harm: the
    // version is asked of the library, not of a board.
    PellixDeviceHandle handle("com:///dev/nothing-here", true);
    EXPECT_EQ(handle.lib_version(), "0.2.2");
}

TEST(PellixBindingOnBoard, EveryFunctionReachesTheBoardAndBack) {
    const std::string state = "/tmp/tx-pellix-lights-every";
    LitBoard board(state);
    PellixDeviceHandle handle(board.uri());
    ASSERT_TRUE(handle.is_open());
    const auto identity = handle.get_identity_information();
    EXPECT_EQ(txcore::decode_utf8(identity.controller_name), "PellixIVM");
    EXPECT_EQ(identity.firmware_minor, 2);
    EXPECT_EQ(handle.calibrate(), 0);
    EXPECT_EQ(handle.get_status().status, 0u);

    // The seven values all differ, so two arguments swapped on the way to the board would show in
    // the fields read back.
    handle.set_measure_settings(10000, 200, 50, 15, 3.5f, 9.0f, 2);
    const auto settings = handle.get_measure_settings();
    EXPECT_EQ(settings.number_points, 50u);
    EXPECT_EQ(settings.number_charge_points, 15u);
    EXPECT_EQ(settings.max_current, 9.0f);
    EXPECT_EQ(settings.measure_flags.current_sense_mode_2_m5_a(), 2u);
    handle.save_robust_settings();
    // Overwrites the 50 points with 100 after saving. Without this step the check below would pass
    // even if reading the saved settings did nothing.
    handle.set_measure_settings(10000, 100, 100, 0, 5, 0, 3);
    handle.read_robust_settings();
    EXPECT_EQ(handle.get_measure_settings().number_points, 50u) << "the saved settings are back";

    handle.start_measurement();
    bool ready = false;
    // Polls at most 500 times with a 2 ms pause, so about a second at least is allowed before the
    // test gives up. The frames are read only once the board reports ready.
    for (int i = 0; i < 500 && !ready; ++i) {
        ready = handle.measurement_ready().ready_status != 0;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(ready);
    const auto frame0 = handle.get_measurement(0);
    const auto frame1 = handle.get_measurement(1);
    // Two frames that differ show that the frame number reaches the board and that the reply is
    // not one frame repeated.
    EXPECT_NE(frame0.voltage, frame1.voltage);
    const auto analog = handle.analog_data(0);
    EXPECT_NE(analog.voltage_code[5], 0);
    EXPECT_NE(analog.voltage_code[5], analog.voltage_code[15]);

    handle.main_light(1);
    handle.head_light(0);
    // One light on and the other off: if the two commands were crossed, the file would read the
    // other way round.
    EXPECT_EQ(board.lights(), "main_light=1\nhead_light=0\n");

    const std::string profile = "older profile";
    handle.set_profile(profile);
    EXPECT_EQ(handle.get_profile(), profile);
    // These two belong to the library, not to a handle, so they take no device. The test asks only
    // that they return, and they are absent from the list of requests below.
    pellix::Library::reset_locks();
    pellix::Library::fix_usbser_sys();
    for (const char* command :
         {"get_identity_information", "calibrate", "get_status", "set_measure_settings",
          "get_measure_settings", "save_robust_settings", "read_robust_settings",
          "start_measurement", "measurement_ready", "get_measurement", "analog_data", "main_light",
          "head_light", "set_profile", "get_profile"}) {
        EXPECT_GE(board.requests(command), 1) << command;
    }
}

TEST(PellixBindingOnBoard, ResultCodesBecomeTheirOwnClasses) {
    Board board({"--fail", "get_status=-1", "--fail", "analog_data=-2", "--fail",
                 "measurement_ready=-3", "--fail", "calibrate=-4", "--fail", "main_light=-5"});
    PellixDeviceHandle handle(board.uri());
    // The emulator is told to answer each of these commands with its own code from -1 to -5. The
    // types are held by pointer because a std::type_info cannot be copied.
    const std::vector<std::pair<std::function<void()>, const std::type_info*>> cases = {
        {[&] { handle.get_status(); }, &typeid(pellix::Errors::QorbDeviceUndefinedError)},
        {[&] { handle.analog_data(0); }, &typeid(pellix::Errors::QorbNotImplementedError)},
        {[&] { handle.measurement_ready(); }, &typeid(pellix::Errors::QorbValueError)},
        {[&] { handle.calibrate(); }, &typeid(pellix::Errors::QorbNoDeviceError)},
        {[&] { handle.main_light(1); }, &typeid(pellix::Errors::QorbUnknownError)},
    };
    for (const auto& [call, type] : cases) {
        try {
            call();
            ADD_FAILURE() << type->name() << " expected";
        } catch (const vortan::Errors::QorbError&) {
            // The current model's handler stands first, so it would take the error if the two
            // families shared a base class.
            ADD_FAILURE() << "a current-model handler caught an older-model error";
        } catch (const pellix::Errors::QorbError& e) {
            // The handler accepts the whole older family, so the exact dynamic type is compared:
            // code -3 has to arrive as QorbValueError and not merely as some QorbError.
            EXPECT_EQ(typeid(e), *type);
        }
    }
    // An error code alone does not close a handle, not even -1, whose class is also the one a
    // closed handle throws.
    EXPECT_TRUE(handle.is_open());
}

// A closed handle answers by itself: a call with the number it held would be answered by
// the library with -1 all the same, but the library logs every call on a number it does not
// hold.
TEST(PellixBindingOnBoard, AClosedHandleMakesNoLibraryCall) {
    Board board;
    std::ostringstream log;
    // spdlog refuses to register a second logger under a name in use, so an earlier one is dropped
    // first.
    spdlog::drop(pellix::PellixBinding::LOGGER);
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto logger = std::make_shared<spdlog::logger>(pellix::PellixBinding::LOGGER, sink);
    // At trace level the logger filters nothing, so a line about an unknown number cannot be
    // missed because of its level.
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
    const auto not_open = [&log] {
        const std::string text = log.str();
        int count = 0;
        for (auto at = text.find("is not open"); at != std::string::npos;
             at = text.find("is not open", at + 1)) {
            ++count;
        }
        return count;
    };
    PellixDeviceHandle handle(board.uri());
    handle.close_device();
    const int before = board.requests("");
    EXPECT_THROW(handle.head_light(1), pellix::Errors::QorbDeviceUndefinedError);
    EXPECT_THROW(handle.measurement_ready(), pellix::Errors::QorbDeviceUndefinedError);
    EXPECT_EQ(board.requests(""), before);
    EXPECT_EQ(not_open(), 0) << log.str();
    // What one such call leaves behind.
    pellix::GetStatusResponse status{};
    // Goes past the handle with a number that no device holds. The single line it leaves proves
    // that the capture works, so the zero above means that no such call was made.
    EXPECT_EQ(pellix::Library::instance().functions().get_status(INT32_MAX, &status), -1);
    EXPECT_EQ(not_open(), 1) << log.str();
    // The registry would otherwise keep a sink that refers to the local stream after the test has
    // ended.
    spdlog::drop(pellix::PellixBinding::LOGGER);
}

TEST(PellixBindingOnBoard, TheCurrentLibraryRefusesAnOlderBoard) {
    Board board;
    // Opening is deferred so that construction succeeds and the refusal falls on open_device,
    // inside the expectation.
    vortan::IvmDeviceHandle handle(board.uri(), true);
    EXPECT_THROW(handle.open_device(), vortan::Errors::QorbDeviceUndefinedError);
}

// ================================================================ measurer

TEST(PellixMeasurer, OpensWithTheDefaultSettings) {
    Board board;
    auto m = measurer_on(board);
    EXPECT_TRUE(m->is_open());
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 475, 5, 100));
    EXPECT_EQ(IVMeasurerPellix::default_settings(), MeasurementSettings(10000, 475, 5, 100, 0.0));
}

TEST(PellixMeasurer, MeasureFlagsReadBack) {
    struct Case {
        const char* flags;
        std::optional<double> resistance;
    };
    // The word 19 is 16 + 3: its low two bits alone would read as 475 Ohm. Expecting an error
    // shows that the whole word is compared, and 0 is refused as well.
    for (const Case& c : {Case{"3", 475.0}, Case{"2", 4750.0}, Case{"1", 47500.0},
                          Case{"0", std::nullopt}, Case{"19", std::nullopt}}) {
        SCOPED_TRACE(c.flags);
        Board board({"--report-flags", c.flags});
        // The opening writes the defaults; only reading sees the reported word.
        auto m = measurer_on(board);
        if (c.resistance) {
            EXPECT_EQ(m->get_settings().internal_resistance, *c.resistance);
        } else {
            try {
                m->get_settings();
                ADD_FAILURE() << "expected the unexpected-flags error";
            } catch (const txcore::ValueError& e) {
                EXPECT_EQ(
                    std::string(e.what()),
                    std::string("Got unexpected measure_flags from IVM device: ") + c.flags + ".");
            }
        }
    }
}

TEST(PellixMeasurer, SettingsAreWrittenWhole) {
    Board board;
    auto m = measurer_on(board);
    // A delay of 0.0015 s at 10000 samples per second is 15 charge points, and 4750 Ohm is flag
    // word 2.
    m->set_settings(MeasurementSettings(10000, 4750, 5, 100, 0.0015));
    // The port is released before a second handle opens the same board to read the raw record.
    m->close_device();
    PellixDeviceHandle handle(board.uri());
    const auto record = handle.get_measure_settings();
    EXPECT_EQ(record.number_charge_points, 15u);
    EXPECT_EQ(record.measure_flags.value, 2u) << "the whole word";
    EXPECT_EQ(record.max_current, 25.0f) << "kept as read";
    EXPECT_EQ(record.reserved[0], 0xB0) << "kept as read";
}

TEST(PellixMeasurer, BadAndAbsentSettingsLeaveTheBoardOpen) {
    Board board;
    auto m = measurer_on(board);
    const std::vector<MeasurementSettings> bad = {
        MeasurementSettings(50, 475, 5, 10), MeasurementSettings(10000, 475, 5, 2001),
        MeasurementSettings(10000, 1000, 5, 100), MeasurementSettings(10000, 475, 5, 100, -1.0)};
    // The entries are refused for what they hold: a rate of 50, a frequency of 2001, a resistance
    // of 1000 Ohm that is none of the three ranges, and a negative delay. A refused value is the
    // caller's error, so the connection stays.
    for (const auto& s : bad) {
        EXPECT_THROW(m->set_settings(s), txcore::ValueError);
        EXPECT_TRUE(m->is_open());
    }
    EXPECT_THROW(m->set_settings(std::nullopt), txcore::ValueError);
    // The board still has its defaults, so no refused record was written even in part.
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 475, 5, 100));
}

TEST(PellixMeasurer, LightsSwitchAsTheBoardReports) {
    const std::string state = "/tmp/tx-pellix-lights-measurer";
    LitBoard board(state);
    auto m = measurer_on(board);
    m->control_head_light(true);
    m->control_main_light(false);
    // The head light was switched first, yet the main light leads in the file: its order is fixed
    // and does not follow the calls.
    EXPECT_EQ(board.lights(), "main_light=0\nhead_light=1\n");
    m->control_main_light(true);
    m->control_head_light(false);
    EXPECT_EQ(board.lights(), "main_light=1\nhead_light=0\n");
}

TEST(PellixMeasurer, AResistorsSlope) {
    Board board({"--component", "resistor:1000"});
    auto m = measurer_on(board);
    const IVCurve curve = m->measure_iv_curve();
    ASSERT_EQ(curve.voltages.size(), 100u);
    EXPECT_NEAR(slope(curve), 1e-3, 1e-5);
    EXPECT_EQ(m->get_identity_information().rank, 0);
    EXPECT_EQ(m->calibrate(), 0);
}

TEST(PellixMeasurer, PointCountOutsideTheProtocolAndBadIdentity) {
    {
        Board board({"--report-points", "1001"});
        auto m = measurer_on(board);
        // A point count the measurer cannot accept closes the device, whereas the undecodable name
        // in the next block is a ValueError that leaves it open.
        EXPECT_THROW(m->get_last_iv_curve(), txcore::RuntimeError);
        EXPECT_FALSE(m->is_open());
    }
    {
        Board board({"--identity-invalid-utf8"});
        auto m = measurer_on(board);
        EXPECT_THROW(m->get_identity_information(), txcore::ValueError);
        EXPECT_TRUE(m->is_open());
    }
}

TEST(PellixMeasurer, UnplugAndReconnect) {
    Board board({"--component", "resistor:1000"});
    auto m = measurer_on(board);
    // A range other than the default, so that the 475 Ohm read after the reconnection cannot be
    // this setting carried over.
    m->set_settings(MeasurementSettings(10000, 47500, 5, 100));
    board.stop();
    EXPECT_THROW(m->measure_iv_curve(), txcore::RuntimeError);
    EXPECT_FALSE(m->is_open());
    // With no board present, reconnect reports false rather than throwing, so it can be called
    // again later.
    EXPECT_FALSE(m->reconnect()) << "nothing is plugged in";
    EXPECT_FALSE(m->is_open());

    // Put back into the same socket (another part on it now): the measurer opens it again,
    // writes the default settings and measures what the new board sees.
    board.replug(IVM_EMULATOR_PATH, Board::with_model({"--component", "resistor:2000"}));
    EXPECT_TRUE(m->reconnect());
    EXPECT_TRUE(m->is_open());
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 475, 5, 100));
    const IVCurve curve = m->measure_iv_curve();
    ASSERT_EQ(curve.voltages.size(), 100u);
    // 2000 Ohm gives 0.0005 A/V. The tolerance of 0.00001 is far too narrow for the 0.001 of the
    // first board.
    EXPECT_NEAR(slope(curve), 0.5e-3, 1e-5);
    EXPECT_NO_THROW(m->close_device());
    EXPECT_FALSE(m->is_open());
}

TEST(PellixMeasurer, IncompatibleFirmwareFailsTheConstruction) {
    Board board({"--firmware", "1.2.3"});
    // The error leaves the constructor, so no measurer exists afterwards.
    EXPECT_THROW(measurer_on(board), txcore::SafeOpenError);
}

// ================================================================ both models

TEST(BothModels, OneBoardOfEachInOneProcess) {
    Board older({"--component", "resistor:1000"});
    // The third argument gives this emulator a terminal of its own beside the older board's.
    EmulatorProcess current(IVM_EMULATOR_PATH, {"--noise", "0", "--component", "resistor:2000"},
                            "ttyEMU1");
    IVMeasurerPellix p(older.uri(), "older", CONFIG);
    vortan::IVMeasurerVortan v(current.uri(), "current", "cur.ini");
    EXPECT_EQ(pellix::Library::instance().library().path().contains("/pellix/"), true);
    EXPECT_EQ(vortan::Library::instance().library().path().contains("/vortan/"), true);
    PellixDeviceHandle ph("com:///dev/none", true);
    vortan::IvmDeviceHandle vh("com:///dev/none", true);
    EXPECT_EQ(ph.lib_version(), "0.2.2");
    EXPECT_EQ(vh.lib_version(), "1.0.2");
    EXPECT_EQ(p.get_settings().internal_resistance, 475);
    EXPECT_EQ(v.get_settings().internal_resistance, 4750);
    const IVCurve a = p.measure_iv_curve();
    const IVCurve b = v.measure_iv_curve();
    // The loops are 1000 + 475 and 2000 + 4750 Ohm, so at equal source voltage the first current
    // is about 4.6 times the second, well above the 1.5 asked for. The absolute values leave the
    // sign out of it.
    EXPECT_GT(std::abs(a.currents[25]), 1.5 * std::abs(b.currents[25]))
        << "each measurer reads its own board";
    // An older-model error is not a current-model one.
    PellixDeviceHandle closed("com:///dev/none", true);
    // The flag proves that something was thrown: a call that simply returned would pass through
    // both handlers unnoticed.
    bool caught_by_older = false;
    try {
        closed.get_status();
    } catch (const vortan::Errors::QorbDeviceUndefinedError&) {
        ADD_FAILURE() << "caught by the current model's handler";
    } catch (const pellix::Errors::QorbDeviceUndefinedError&) {
        caught_by_older = true;
    }
    EXPECT_TRUE(caught_by_older);
}

}  // namespace
