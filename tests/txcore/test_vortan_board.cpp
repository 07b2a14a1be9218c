// The binding, the safe opening and the measurer of the current board model against our
// board library (loaded as the program loads it, from the data root) and the board emulator,
// a real process on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <thread>

#include "common/emulator_process.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace vortan = txcore::vortan;
using txcore::IVCurve;
using txcore::MeasurementSettings;
using txtest::EmulatorProcess;
using vortan::IvmDeviceHandle;
using vortan::IVMeasurerVortan;

namespace {

using namespace std::chrono_literals;

// The emulator's defaults, which the installed cur.ini accepts.
constexpr const char* CONTROLLER_NAME = "VortanIVM";
// This value belongs to the library, not to the emulator: the version test below reads it with no
// board present.
constexpr const char* LIBRARY_VERSION = "1.0.2";

std::vector<std::string> with_defaults(std::vector<std::string> args) {
    // Without noise the measured curves can be held to tight tolerances, and the debug log is what
    // requests() counts in. The defaults go in front, so a test's own options follow them.
    args.insert(args.begin(), {"--noise", "0", "--debug"});
    return args;
}

struct Board : EmulatorProcess {
    explicit Board(const std::vector<std::string>& args = {})
        : EmulatorProcess(IVM_EMULATOR_PATH, with_defaults(args)) {}

    // How many requests of that command the emulator has answered (its --debug log).
    int requests(const std::string& command) const {
        const std::string text = log();
        // The space at the end keeps similar names apart: a search for get_measurement must not
        // count get_measurement_raw or get_measurement_settings. Opening a board may already send
        // requests, so tests that need an exact number mostly compare counts taken before and
        // after.
        const std::string needle = "request " + command + " ";
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }
    int all_requests() const { return requests(""); }
};

// Polls the board until its measurement is done (bounded).
void wait_until_complete(IvmDeviceHandle& handle) {
    // The sleeps alone allow 500 × 2 ms = 1 second, and the time of the requests comes on top.
    for (int i = 0; i < 500; ++i) {
        if (handle.check_measurement_status().ready_status.measurement_complete()) {
            return;
        }
        std::this_thread::sleep_for(2ms);
    }
    // This marks the test as failed but leaves only this function; the calling test goes on with
    // its next line.
    FAIL() << "the board never finished";
}

// How often `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Captures the binding's logger for one test.
class LibraryLogCapture {
  public:
    // The logger is replaced under its own name, so a test can start capturing at any moment, even
    // with a handle already open. Text logged earlier is not included.
    LibraryLogCapture() {
        spdlog::drop(vortan::VortanBinding::LOGGER);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink->set_pattern("%l|%v");
        auto logger = std::make_shared<spdlog::logger>(vortan::VortanBinding::LOGGER, sink);
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    // The registry lets go of the logger here, before the stream member that its sink writes to is
    // destroyed.
    ~LibraryLogCapture() { spdlog::drop(vortan::VortanBinding::LOGGER); }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

// ================================================================ binding

TEST(VortanBindingOnBoard, LibraryVersionNeedsNoBoard) {
    // The port does not exist and opening is deferred, so an answer can come only from the library
    // itself.
    IvmDeviceHandle handle("com:///dev/nothing-here", true);
    EXPECT_EQ(handle.lib_version(), LIBRARY_VERSION);
}

TEST(VortanBindingOnBoard, EveryFunctionReachesTheBoardAndBack) {
    // These values differ from the emulator's defaults and mostly from each other, so a constant,
    // a stale answer or two swapped fields would show.
    Board board({"--controller-name", "BoardX", "--firmware", "1.2.7", "--hardware", "3.4.5",
                 "--serial", "4242", "--rank", "1", "--calibration-result", "7"});
    IvmDeviceHandle handle(board.uri());  // opens at once
    ASSERT_TRUE(handle.is_open());

    const auto identity = handle.get_identity_information();
    EXPECT_EQ(txcore::decode_utf8(identity.controller_name), "BoardX");
    EXPECT_EQ(identity.firmware_major, 1);
    EXPECT_EQ(identity.firmware_minor, 2);
    EXPECT_EQ(identity.firmware_bugfix, 7);
    EXPECT_EQ(identity.hardware_major, 3);
    EXPECT_EQ(identity.hardware_bugfix, 5);
    EXPECT_EQ(identity.serial_number, 4242u);

    EXPECT_EQ(handle.get_device_rank().rank.rank_primary(), 1u);
    // The 7 is the board's calibration result and not the code of the call; as a call code it
    // would have raised the unknown error.
    EXPECT_EQ(handle.start_autocalibration(), 7);
    EXPECT_EQ(handle.get_status().status, vortan::Status::STATUS_OK);

    // Settings by field values, with a short reserved value (the rest is zero).
    handle.set_measurement_settings(10000, 200, 50, 0, 3.3f, "ab", 3, 0, "");
    vortan::MeasurementSettingsResponse settings{};
    settings.reserved1[5] = 0xEE;
    // The answer arrives twice, as the return value and in the record passed in. Both are checked
    // because a caller may use either one.
    const auto returned = handle.get_measurement_settings(&settings);
    EXPECT_EQ(returned.number_points, 50u);
    EXPECT_EQ(settings.number_points, 50u) << "the destination record is filled";
    EXPECT_EQ(settings.probe_signal_frequency, 200.0f);
    // Exact comparison is right here: the value is a float on both sides and travels without
    // conversion or arithmetic.
    EXPECT_EQ(settings.max_voltage, 3.3f);
    EXPECT_EQ(settings.current_sensor_mode, 3u);

    handle.start_measurement();
    wait_until_complete(handle);
    const auto frame0 = handle.get_measurement(0);
    // The request record is the second way to name a frame. Fifty points fill two frames of 25, so
    // indexes 0 and 1 are the valid ones.
    const auto frame1 = handle.get_measurement(vortan::GetMeasurementRequest{1});
    EXPECT_NE(frame0.voltage, frame1.voltage) << "two frames, two parts of the period";
    const auto raw = handle.get_measurement_raw(0);
    // A single code may well be zero where the signal crosses the end of its range, so one nonzero
    // code among them is enough.
    EXPECT_TRUE(std::any_of(raw.adc_high_code.begin(), raw.adc_high_code.end(),
                            [](std::uint16_t c) { return c != 0; }));

    handle.set_calibration_settings("", 1.5f, 0.25f, 1, 0, 1, 0, 1, 0, "");
    const auto calibration = handle.get_calibration_settings();
    EXPECT_EQ(calibration.adc_mult, 1.5f);
    EXPECT_EQ(calibration.adcv_offset, 0.25f);

    // The Cyrillic letters take two bytes each, which makes the text 22 bytes but only 18
    // characters. A length counted in characters would cut it.
    const std::string profile = "board profile \xD0\xBF\xD1\x80\xD0\xBE\xD1\x84";
    handle.set_profile(profile);
    EXPECT_EQ(handle.get_profile(), profile);

    LibraryLogCapture log;
    // These two calls belong to the library as a whole and take no handle. They return nothing to
    // check here, so the log line at info level is the evidence that they ran.
    vortan::Library::reset_locks();
    vortan::Library::fix_usbser_sys();
    EXPECT_NE(log.text().find("info|reset_locks"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("info|fix_usbser_sys"), std::string::npos) << log.text();

    for (const char* command :
         {"get_identity_information", "get_device_rank", "start_autocalibration", "get_status",
          "set_measurement_settings", "get_measurement_settings", "start_measurement",
          "check_measurement_status", "get_measurement", "get_measurement_raw",
          "set_calibration_settings", "get_calibration_settings", "set_profile", "get_profile"}) {
        // At least one is all that can be asked, because opening may use some of these commands
        // and the wait above polls the status an unknown number of times.
        EXPECT_GE(board.requests(command), 1) << command;
    }
}

TEST(VortanBindingOnBoard, ResultCodesBecomeTheirClasses) {
    // Each code is tied to a different command, so one board can show all five. Opening still
    // succeeds, as none of these commands is needed for it.
    Board board({"--fail", "get_status=-1", "--fail", "get_device_rank=-2", "--fail",
                 "get_measurement_raw=-3", "--fail", "get_calibration_settings=-4", "--fail",
                 "start_autocalibration=-5"});
    IvmDeviceHandle handle(board.uri());
    const std::vector<std::pair<std::function<void()>, const std::type_info*>> cases = {
        {[&] { handle.get_status(); }, &typeid(vortan::Errors::QorbDeviceUndefinedError)},
        {[&] { handle.get_device_rank(); }, &typeid(vortan::Errors::QorbNotImplementedError)},
        {[&] { handle.get_measurement_raw(0); }, &typeid(vortan::Errors::QorbValueError)},
        {[&] { handle.get_calibration_settings(); }, &typeid(vortan::Errors::QorbNoDeviceError)},
        {[&] { handle.start_autocalibration(); }, &typeid(vortan::Errors::QorbUnknownError)},
    };
    for (const auto& [call, type] : cases) {
        try {
            call();
            ADD_FAILURE() << type->name() << " expected";
        } catch (const vortan::Errors::QorbError& e) {
            // The exact class matters, because the handler accepts the whole family and would also
            // take a wrong member of it.
            EXPECT_EQ(typeid(e), *type);
        }
    }
    // Even the general device error leaves the handle open. Whoever uses the handle has to decide
    // to close it, as the measurer does in its unplug test.
    EXPECT_TRUE(handle.is_open()) << "the binding itself closes nothing";
}

TEST(VortanBindingOnBoard, OpenAndCloseTwice) {
    Board board;
    IvmDeviceHandle handle(board.uri(), true);
    // The result tells whether the call changed anything: true when it opened or closed the board,
    // false when the board was already in that state. Neither case is an error.
    EXPECT_TRUE(handle.open_device());
    EXPECT_FALSE(handle.open_device());
    EXPECT_TRUE(handle.close_device());
    EXPECT_FALSE(handle.close_device());
    EXPECT_TRUE(handle.open_device()) << "a closed handle opens again";
}

// A closed handle answers by itself. A call with the number it held would not reach the
// board either (the library answers a number it does not hold with -1, the same error), but
// the library logs every such call: that is where one would show.
TEST(VortanBindingOnBoard, AClosedHandleMakesNoLibraryCall) {
    Board board;
    // The capture starts before the board is opened, so library messages from the whole life of
    // the handle are counted.
    LibraryLogCapture log;
    IvmDeviceHandle handle(board.uri());
    handle.get_status();
    handle.close_device();
    const int before = board.all_requests();
    EXPECT_THROW(handle.get_status(), vortan::Errors::QorbDeviceUndefinedError);
    EXPECT_THROW(handle.start_measurement(), vortan::Errors::QorbDeviceUndefinedError);
    EXPECT_FALSE(handle.close_device());
    EXPECT_EQ(board.all_requests(), before);
    EXPECT_EQ(occurrences(log.text(), "is not open"), 0) << log.text();
    // What one such call leaves behind.
    vortan::GetStatusResponse status{};
    // This goes past the handle with a number the library does not hold. It proves that such a
    // call does leave the message, without which the zero count above could simply mean that the
    // text searched for is wrong.
    EXPECT_EQ(vortan::Library::instance().functions().get_status(INT32_MAX, &status), -1);
    EXPECT_EQ(occurrences(log.text(), "is not open"), 1) << log.text();
}

TEST(VortanBindingOnBoard, ArraysTooLongNeverReachTheBoard) {
    Board board;
    IvmDeviceHandle handle(board.uri());
    const int before = board.all_requests();
    // The handle is open this time, so the length check has to refuse the call on its own and
    // cannot lean on the closed state.
    EXPECT_THROW(
        handle.set_measurement_settings(10000, 100, 100, 0, 5, "", 2, 0, std::string(20, 'x')),
        txcore::ValueError);
    EXPECT_EQ(board.all_requests(), before);
}

TEST(VortanBindingOnBoard, ASecondHandleCannotTakeAHeldBoard) {
    Board board;
    IvmDeviceHandle first(board.uri());
    // Opening is deferred because the constructor would otherwise throw, and there would be no
    // handle left to examine or to open later.
    IvmDeviceHandle second(board.uri(), true);
    EXPECT_THROW(second.open_device(), vortan::Errors::QorbDeviceUndefinedError);
    EXPECT_FALSE(second.is_open());
    // Closing the first handle has to release the board at once, since the second tries only a
    // single time.
    first.close_device();
    EXPECT_TRUE(second.open_device());
}

TEST(VortanBindingOnBoard, ALateReplyIsNotTakenForTheNextAnswer) {
    // The delay is longer than the library waits for a reply, so the request fails while its
    // answer is still on the way.
    Board board({"--controller-name", "LateBoard", "--delay", "get_device_rank=1500"});
    IvmDeviceHandle handle(board.uri());
    EXPECT_THROW(handle.get_device_rank(),
                 vortan::Errors::QorbDeviceUndefinedError);  // deadline passed
    // The rank's reply arrives while the next request waits for its own.
    std::this_thread::sleep_for(600ms);
    // The name can only come from a true identity reply. Had the late rank reply been accepted,
    // the text would be wrong or the call would fail.
    EXPECT_EQ(txcore::decode_utf8(handle.get_identity_information().controller_name), "LateBoard");
    // A second request shows that the answers are still paired with their questions and have not
    // merely slipped by one.
    EXPECT_EQ(handle.get_status().status, 0u);
}

TEST(VortanBindingOnBoard, AnUnpluggedBoardIsTheGeneralFailure) {
    // The board is held by pointer so that it can go away before the handle does. As plain locals
    // the handle, declared later, would be destroyed first.
    auto board = std::make_unique<Board>();
    IvmDeviceHandle handle(board->uri());
    board.reset();  // SIGTERM: the board is gone
    EXPECT_THROW(handle.get_status(), vortan::Errors::QorbDeviceUndefinedError);
    // The destructor closes the handle; its failure must not escape.
}

TEST(VortanBindingOnBoard, OpeningNothingFails) {
    // With deferred opening the failure happens in a call of its own, and the handle remains to
    // show that it stayed closed.
    IvmDeviceHandle handle("com:///dev/tx-no-such-port", true);
    EXPECT_THROW(handle.open_device(), vortan::Errors::QorbDeviceUndefinedError);
    EXPECT_FALSE(handle.is_open());
}

// ================================================================ safe opening

TEST(VortanSafeOpen, TheInstalledConfigurationAcceptsTheEmulator) {
    Board board;
    auto result = txcore::open_device_safe<IvmDeviceHandle>(board.uri(), "cur.ini",
                                                            &vortan::Library::logging_callback);
    // The status tells whether name and versions match the configuration. It is separate from the
    // handle being open, as the forced opening below shows.
    EXPECT_TRUE(result.status);
    EXPECT_TRUE(result.handle->is_open());
    EXPECT_EQ(result.controller_name, CONTROLLER_NAME);
    EXPECT_EQ(result.library_version, LIBRARY_VERSION);
    EXPECT_EQ(result.firmware_version, "1.2.3");
}

TEST(VortanSafeOpen, IncompatibleFirmwareCarriesItsValues) {
    // Only the firmware differs from the accepted default of 1.2.3, so the refusal can have no
    // other cause.
    Board board({"--firmware", "1.4.0"});
    try {
        txcore::open_device_safe<IvmDeviceHandle>(board.uri(), "cur.ini",
                                                  &vortan::Library::logging_callback);
        FAIL();
    } catch (const txcore::BadFirmwareVersion& e) {
        EXPECT_EQ(e.controller_name(), CONTROLLER_NAME);
        EXPECT_EQ(e.library_version(), LIBRARY_VERSION);
        EXPECT_EQ(e.firmware_version(), "1.4.0");
        // The error carries what the configuration would have accepted as well as what was found,
        // so a message to the user can name both.
        EXPECT_FALSE(e.firmware_masks().empty());
    }
    // Closed again: another handle can take the board.
    IvmDeviceHandle handle(board.uri());
    // This constructor opens the board and would throw if the refused opening still held it.
    EXPECT_TRUE(handle.is_open());
}

TEST(VortanSafeOpen, ForceOpenKeepsAnIncompatibleBoardOpen) {
    Board board({"--controller-name", "Stranger"});
    auto result = txcore::open_device_safe<IvmDeviceHandle>(
        board.uri(), "cur.ini", &vortan::Library::logging_callback, /*force_open=*/true);
    // Forcing does not hide the mismatch: the status stays false while the handle is open, and the
    // caller has to look at it.
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(result.handle->is_open());
    EXPECT_EQ(result.controller_name, "Stranger");
}

TEST(VortanSafeOpen, UnterminatedIdentityTextIsReadWithinItsField) {
    Board board({"--identity-unterminated"});
    IvmDeviceHandle handle(board.uri());
    const auto identity = handle.get_identity_information();
    // The name fills all 16 bytes with no zero at the end. Exactly 16 characters means that
    // nothing was lost and nothing behind the field was read.
    EXPECT_EQ(txcore::decode_utf8(identity.controller_name).size(), 16u);
}

// ================================================================ measurer

std::unique_ptr<IVMeasurerVortan> measurer_on(const Board& board, bool defer_open = false) {
    // A pointer is returned so that a test can destroy the measurer early and free the board for
    // another opening.
    return std::make_unique<IVMeasurerVortan>(board.uri(), "ref", "cur.ini", defer_open);
}

TEST(VortanMeasurer, OpensWithTheDefaultSettings) {
    Board board;
    auto m = measurer_on(board);
    EXPECT_TRUE(m->is_open());
    // The values are the sampling rate in Hz, the internal resistance in Ohm, the largest voltage
    // and the probe frequency in Hz. An optional fifth value is the precharge delay in seconds.
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 4750, 5, 100));
    m.reset();  // the safe opening needs the board to itself
    auto deferred = measurer_on(board, true);
    EXPECT_FALSE(deferred->is_open());
}

TEST(VortanMeasurer, TheFactoryMakesOneFromAComAddress) {
    Board board;
    txcore::MeasurerAddressOptions options;
    options.defer_open = true;
    auto m = txcore::create_measurer(board.uri(), options);
    // The factory returns the general measurer type, so the cast shows which class was made. A
    // null here ends the test before the pointer is used.
    ASSERT_NE(dynamic_cast<IVMeasurerVortan*>(m.get()), nullptr);
    m->open_device();
    EXPECT_EQ(m->get_identity_information().device_name, CONTROLLER_NAME);
}

TEST(VortanMeasurer, ConstructionFailsOnIncompatibleFirmwareUnlessForced) {
    Board board({"--firmware", "2.0.0"});
    // The refusal comes although opening is deferred: the constructor checks the board in any case
    // and only then leaves it closed.
    EXPECT_THROW(measurer_on(board, true), txcore::BadFirmwareVersion);
    // Forcing lets the same board through, and without deferral it is open as soon as it is
    // constructed.
    IVMeasurerVortan forced(board.uri(), "", "cur.ini", false, /*force_open=*/true);
    EXPECT_TRUE(forced.is_open());
}

TEST(VortanMeasurer, SettingsLimits) {
    Board board;
    auto m = measurer_on(board);
    struct Case {
        MeasurementSettings settings;
        // nullptr: accepted; BOARD_REFUSES: passed by the measurer, refused by the board
        // (QorbValueError); else the measurer's own message.
        const char* error;
    };
    static constexpr const char* BOARD_REFUSES =
        "set_measurement_settings failed: code -3 (invalid value)";
    // The limits are tried at both ends and one step outside. For a rate of 10000 the highest
    // frequency the measurer lets pass is 10000 / 5 = 2000, and 2001 is refused. A resistance of
    // 475.9 still counts as 475 while 476 does not, so fractions are not rounded up. NaN and
    // infinity have to be refused as well, although comparisons with NaN are all false.
    const Case cases[] = {
        {{100, 4750, 5, 1}, nullptr},
        {{2000000, 4750, 5, 100000}, nullptr},
        {{99, 4750, 5, 1}, "Invalid value for sampling rate: 99. Should be in [100, 2000000]."},
        {{2000001, 4750, 5, 100},
         "Invalid value for sampling rate: 2000001. Should be in [100, 2000000]."},
        // One fifth of the sampling rate passes the measurer; 5 points a period are below the
        // board's minimum of 10, which is the board's to refuse.
        {{10000, 4750, 5, 2000}, BOARD_REFUSES},
        {{10000, 4750, 5, 2001},
         "Invalid value for probe signal frequency: 2001.0. Should be in [1, 100000] and also "
         "should be much less than sampling rate."},
        {{10000, 4750, 5, 0},
         "Invalid value for probe signal frequency: 0.0. Should be in [1, 100000] and also should "
         "be much less than sampling rate."},
        {{2000000, 4750, 5, 150000},
         "Invalid value for probe signal frequency: 150000.0. Should be in [1, 100000] and also "
         "should be much less than sampling rate."},
        {{10000, 475.9, 5, 100}, nullptr},
        {{10000, 476, 5, 100},
         "Tarnix IVM measurer has only three internal resistances: 475 Ohm, 4750 Ohm and 47500 "
         "Ohm. Got internal resistance 476.0 Ohm."},
        {{10000, std::nan(""), 5, 100},
         "Tarnix IVM measurer has only three internal resistances: 475 Ohm, 4750 Ohm and 47500 "
         "Ohm. Got internal resistance nan Ohm."},
        {{10000, 4750, 5, 100, -1.0},
         "Invalid value for precharge delay: -1.0. Should give from 0 to 4294967295 charge "
         "points."},
        {{10000, 4750, 5, 100, std::numeric_limits<double>::infinity()},
         "Invalid value for precharge delay: inf. Should give from 0 to 4294967295 charge "
         "points."},
    };
    for (const Case& c : cases) {
        // Settings and write count are taken anew for each case, because the accepted cases change
        // both.
        const MeasurementSettings before = m->get_settings();
        const int writes = board.requests("set_measurement_settings");
        try {
            m->set_settings(c.settings);
            EXPECT_EQ(c.error, nullptr) << "accepted: " << c.settings.to_json().dump();
        } catch (const txcore::ValueError& e) {
            // This stops the test before a null message is compared or turned into a string below.
            ASSERT_NE(c.error, nullptr) << c.settings.to_json().dump() << ": " << e.what();
            EXPECT_STREQ(e.what(), c.error);
            const bool board_refused = std::string(c.error) == BOARD_REFUSES;
            // Both kinds of refusal are a ValueError and reach the same handler. The class tells
            // them apart: only the board's own refusal is the library's invalid value error.
            EXPECT_EQ(dynamic_cast<const vortan::Errors::QorbValueError*>(&e) != nullptr,
                      board_refused);
            if (!board_refused) {
                EXPECT_EQ(board.requests("set_measurement_settings"), writes) << "not written";
            }
            // After either refusal the earlier settings still apply, even when the board itself
            // said no.
            EXPECT_EQ(m->get_settings(), before);
            EXPECT_TRUE(m->is_open()) << "invalid values leave the board open";
        }
    }
}

TEST(VortanMeasurer, PrechargeAndReservedBytes) {
    Board board;
    auto m = measurer_on(board);
    // The spy stays closed for now, since the measurer holds the board and two handles cannot
    // share it.
    IvmDeviceHandle spy(board.uri(), true);  // reads the record the measurer wrote
    m->set_settings(MeasurementSettings(10000, 4750, 5, 100, 0.5));
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 4750, 5, 100))
        << "under a second reads back absent";
    // A delay of 1.5 seconds survives the round trip. The charge points that carry it are 1.5 ×
    // 10000 = 15000, which the raw record confirms below.
    m->set_settings(MeasurementSettings(10000, 47500, 12, 100, 1.5));
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 47500, 12, 100, 1.5));
    m->close_device();
    // The measurer had to close first. The board keeps its settings between the two openings, so
    // the record read here is the one the measurer wrote.
    spy.open_device();
    const auto record = spy.get_measurement_settings();
    EXPECT_EQ(record.number_charge_points, 15000u);
    // One period of the probe signal is 10000 / 100 = 100 points.
    EXPECT_EQ(record.number_points, 100u);
    // The largest resistance goes with the lowest current range, so the order of the two scales is
    // reversed.
    EXPECT_EQ(record.current_sensor_mode, vortan::CurrentSensorMode::CURRENT_SENSE_MODE_I_LOW);
    EXPECT_EQ(record.output_mode, vortan::OutputMode::OUT_MODE_PROBE_SIGNAL_CONTINUOUS);
}

// The measuring time the measurer expects is the board's own (the emulator's timing stands
// for the board's): a readiness answer given before that time has passed since the trigger
// is "not ready", a question asked after it is "ready". The clock is read around each call,
// so a busy machine can make a question prove nothing but never make it prove wrong.
TEST(VortanMeasurer, ExpectedMeasuringTimeIsTheBoards) {
    Board board;
    auto m = measurer_on(board);
    struct Case {
        MeasurementSettings settings;
        std::chrono::microseconds expected;
        int repeats;
    };
    // The time is two periods of the probe signal plus the precharge. At 100 Hz that is 2 × 10 ms
    // = 20000 us and at 100000 Hz it is 20 us. The last case adds 1.5 s and gives 1500000 + 20000
    // = 1520000 us, and runs once because it is slow.
    const Case cases[] = {
        {{10000, 4750, 5, 100}, 20000us, 3},
        {{100000, 4750, 5, 1000}, 2000us, 5},
        {{2000000, 475, 12, 100000}, 20us, 5},
        {{10000, 47500, 12, 100, 1.5}, 1520000us, 1},
    };
    // Questions that prove something are counted on both sides, because a machine slow enough to
    // miss one side would otherwise pass without having tested it.
    int early = 0;
    int late = 0;
    for (const Case& c : cases) {
        m->set_settings(c.settings);
        EXPECT_EQ(m->expected_measuring_time(c.settings), c.expected)
            << c.settings.probe_signal_frequency;
        for (int k = 0; k < c.repeats; ++k) {
            // The board starts at some unknown moment between sending the trigger and receiving
            // its answer, so both ends are recorded.
            const auto trigger_sent = std::chrono::steady_clock::now();
            m->trigger_measurement();
            const auto trigger_answered = std::chrono::steady_clock::now();
            bool ready = false;
            while (!ready) {
                const auto asked = std::chrono::steady_clock::now();
                ready = m->measurement_is_ready();
                const auto answered = std::chrono::steady_clock::now();
                // This is the longest time that can have passed since the start. If even that is
                // too short, for example 12 ms of 20 ms, the board cannot be finished.
                if (answered - trigger_sent < c.expected) {
                    EXPECT_FALSE(ready) << "ready before its time at "
                                        << c.settings.probe_signal_frequency << " Hz";
                    ++early;
                }
                // This is the shortest time that can have passed. Once it exceeds the expected
                // time the board must be finished. A question that falls between the two
                // conditions is not judged.
                if (asked - trigger_answered > c.expected) {
                    EXPECT_TRUE(ready) << "not ready after its time at "
                                       << c.settings.probe_signal_frequency << " Hz";
                    ++late;
                }
                // A board that never becomes ready ends the test ten seconds after its time, where
                // the loop would otherwise run forever.
                ASSERT_LT(answered - trigger_sent, c.expected + 10s);
                // An eighth of the expected time gives several questions per measurement: 2500 us
                // for the first case. For 20 us it would be only 2 us, so the lower bound of 10 us
                // applies.
                std::this_thread::sleep_for(
                    std::max<std::chrono::microseconds>(c.expected / 8, 10us));
            }
            m->get_last_iv_curve();
        }
    }
    // Both sides were seen (the first question after a 20 ms trigger comes well before).
    EXPECT_GT(early, 0);
    EXPECT_GT(late, 0);
}

TEST(VortanMeasurer, AbsentSettingsAndAFrozenMeasurerMakeNoCall) {
    Board board;
    auto m = measurer_on(board);
    const int before = board.all_requests();
    m->set_settings(std::nullopt);
    // A frozen measurer accepts the trigger without an error but does not pass it on, and it
    // reports that nothing is ready.
    m->freeze();
    m->trigger_measurement();
    EXPECT_FALSE(m->measurement_is_ready());
    EXPECT_EQ(board.all_requests(), before);
    m->unfreeze();
    m->trigger_measurement();
    // Exactly one start has reached the board, so the trigger given while frozen was neither sent
    // nor kept for later.
    EXPECT_EQ(board.requests("start_measurement"), 1);
}

// Slope (A/V) and largest deviation from the fitted line, by least squares.
std::pair<double, double> fit_line(const IVCurve& curve) {
    // The curve must hold points and its voltages must not all be equal, or the divisions by the
    // count and by the voltage spread below have no meaning.
    const auto n = static_cast<double>(curve.voltages.size());
    const double mv = std::accumulate(curve.voltages.begin(), curve.voltages.end(), 0.0) / n;
    const double mi = std::accumulate(curve.currents.begin(), curve.currents.end(), 0.0) / n;
    double svv = 0, svi = 0;
    for (std::size_t k = 0; k < curve.voltages.size(); ++k) {
        svv += (curve.voltages[k] - mv) * (curve.voltages[k] - mv);
        svi += (curve.voltages[k] - mv) * (curve.currents[k] - mi);
    }
    // The fitted line passes through the mean point (mv, mi), so it needs no separate offset and a
    // constant current error does not change the slope.
    const double slope = svi / svv;
    double worst = 0;
    for (std::size_t k = 0; k < curve.voltages.size(); ++k) {
        // The deviation is measured along the current axis, in amperes, which is why the callers
        // compare it with a current.
        worst =
            std::max(worst, std::abs(curve.currents[k] - (mi + slope * (curve.voltages[k] - mv))));
    }
    return {slope, worst};
}

TEST(VortanMeasurer, AResistorIsAStraightLineAtEveryCurrentRange) {
    Board board({"--component", "resistor:1000"});
    auto m = measurer_on(board);
    for (double sense : {475.0, 4750.0, 47500.0}) {
        SCOPED_TRACE(sense);
        m->set_settings(MeasurementSettings(10000, sense, 5, 100));
        const IVCurve curve = m->measure_iv_curve();
        // The size is settled before the fit, which cannot work on an empty curve.
        ASSERT_EQ(curve.voltages.size(), 100u);
        const auto [slope, worst] = fit_line(curve);
        EXPECT_NEAR(slope, 1e-3, 1e-5) << "1 mA/V, in amperes per volt";
        // The internal resistance is in series with the resistor, so the largest current depends
        // on the range: 5 / 1475 = 3.4 mA with 475 Ohm, but 5 / 48500 = 0.1 mA with 47500 Ohm. A
        // fixed limit for the deviation would be too loose for the small one.
        const double full_current = 5.0 / (1000.0 + sense);
        EXPECT_LT(worst, 0.01 * full_current);
        // The whole period is there: the probe swings both ways.
        const auto [low, high] = std::minmax_element(curve.voltages.begin(), curve.voltages.end());
        // The resistor gets its share of the 5 V: 5 × 1000 / 1475 = 3.4 V with 475 Ohm and about
        // 0.1 V with 47500 Ohm. Reaching half of it on both sides is enough to show a full swing.
        EXPECT_LT(*low, -0.5 * 5.0 * 1000.0 / (1000.0 + sense));
        EXPECT_GT(*high, 0.5 * 5.0 * 1000.0 / (1000.0 + sense));
    }
}

TEST(VortanMeasurer, ADiodeShowsItsKnee) {
    Board board({"--component", "diode"});
    auto m = measurer_on(board);
    const IVCurve curve = m->measure_iv_curve();
    // The forward voltage starts below anything the 5 V probe can give, so the first point
    // replaces it. The others can start at zero, because a working curve passes zero in both
    // directions.
    double reverse_current = 0, forward_voltage = -10, forward_current = 0, reverse_voltage = 0;
    for (std::size_t k = 0; k < curve.voltages.size(); ++k) {
        const double v = curve.voltages[k], i = curve.currents[k];
        // Only points well below zero count as blocking, which keeps the region around the knee
        // out of the reverse current.
        if (v < -1.0) {
            reverse_current = std::max(reverse_current, std::abs(i));
        }
        forward_voltage = std::max(forward_voltage, v);
        forward_current = std::max(forward_current, i);
        reverse_voltage = std::min(reverse_voltage, v);
    }
    EXPECT_LT(reverse_voltage, -4.0) << "blocking: the probe voltage stands across it";
    EXPECT_LT(reverse_current, 1e-5);
    EXPECT_GT(forward_voltage, 0.4) << "conducting above the knee";
    EXPECT_LT(forward_voltage, 1.0);
    // With under 1 V across the diode, about 4 V remain for the 4750 Ohm at the peak, which makes
    // some 0.8 mA. The limit of 0.5 mA leaves room for points that miss the peak.
    EXPECT_GT(forward_current, 0.5e-3);
}

TEST(VortanMeasurer, HighFrequencyCurvesAreInterpolated) {
    Board board({"--component", "resistor:1000"});
    auto m = measurer_on(board);
    m->set_settings(MeasurementSettings(2000000, 4750, 5, 100000));
    m->trigger_measurement();
    ASSERT_TRUE(txcore::wait_until_ready([&] { return m->measurement_is_ready(); }, 5000ms));
    // The raw curve has just 2000000 / 100000 = 20 points, as the board measured them.
    const IVCurve raw = m->get_last_iv_curve(true);
    EXPECT_EQ(raw.voltages.size(), 20u);
    // The same measurement is read again without a new trigger; only the processing differs, and
    // it brings the curve to 100 points.
    const IVCurve processed = m->get_last_iv_curve();
    EXPECT_EQ(processed.voltages.size(), 100u);
    // The tolerance is twice that of the directly measured resistor curves, since most of these
    // points are calculated from 20 measured ones.
    EXPECT_NEAR(fit_line(processed).first, 1e-3, 2e-5);
    // At exactly 20 kHz nothing is interpolated: the board's own 100 points.
    m->set_settings(MeasurementSettings(2000000, 4750, 5, 20000));
    m->trigger_measurement();
    ASSERT_TRUE(txcore::wait_until_ready([&] { return m->measurement_is_ready(); }, 5000ms));
    // At this frequency the board gives 2000000 / 20000 = 100 points by itself.
    EXPECT_EQ(m->get_last_iv_curve().voltages.size(), 100u);
}

TEST(VortanMeasurer, ARawCurveIsCachedWithTheBoardsOwnPoints) {
    Board board;
    auto m = measurer_on(board);
    // The rate divided by the frequency is 101.01, cut to 101 points. Four frames of 25 hold 100
    // of them, so a fifth is needed for the last point; its unused places must not end up in the
    // curve.
    m->set_settings(MeasurementSettings(10000, 4750, 5, 99));  // 101 points, 5 frames
    const int frames_before = board.requests("get_measurement");
    m->trigger_measurement();
    ASSERT_TRUE(txcore::wait_until_ready([&] { return m->measurement_is_ready(); }, 5000ms));
    const IVCurve raw = m->get_last_iv_curve(true);
    EXPECT_EQ(raw.voltages.size(), 101u);
    EXPECT_EQ(board.requests("get_measurement") - frames_before, 5);
    m->freeze();
    // The cache holds the curve in the form last asked for, so after a raw read it is the raw one
    // with all 101 points.
    EXPECT_EQ(m->get_last_cached_iv_curve(), raw);
}

TEST(VortanMeasurer, IdentityOfTheBoard) {
    Board board({"--hardware", "2.1.9", "--rank", "1"});
    auto m = measurer_on(board);
    const auto id = m->get_identity_information();
    EXPECT_EQ(id.device_name, CONTROLLER_NAME);
    EXPECT_EQ(id.name, CONTROLLER_NAME);
    // The three numbers differ, so a mixed-up order of major, minor and bugfix would show.
    EXPECT_EQ(id.hardware_version, (std::vector<int>{2, 1, 9}));
    EXPECT_EQ(id.firmware_version, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(id.rank, 1);
    EXPECT_FALSE(id.manufacturer.empty());
    EXPECT_EQ(m->calibrate(), 0);
}

TEST(VortanMeasurer, UndecodableIdentityIsAnInvalidValueAndTheBoardStaysOpen) {
    Board board({"--identity-invalid-utf8"});
    // The safe opening reads only the controller name, which is fine here.
    auto m = measurer_on(board);
    // The bad text counts as an invalid value and not as a device failure, and that category
    // leaves the board open.
    EXPECT_THROW(m->get_identity_information(), txcore::ValueError);
    EXPECT_TRUE(m->is_open());
}

TEST(VortanMeasurer, APointCountOutsideTheProtocolClosesTheBoard) {
    // The counts lie just outside the range of 10 to 1000, with zero and the largest 32-bit number
    // added. Read as a signed number the last would be -1 and could slip past a check of the upper
    // limit alone.
    for (const char* points : {"0", "9", "1001", "4294967295"}) {
        SCOPED_TRACE(points);
        Board board({"--report-points", points});
        auto m = measurer_on(board);
        m->trigger_measurement();
        ASSERT_TRUE(txcore::wait_until_ready([&] { return m->measurement_is_ready(); }, 5000ms));
        // The count is taken after the measurement is ready, so only frames requested by the
        // reading below can change it.
        const int frames = board.requests("get_measurement");
        try {
            m->get_last_iv_curve();
            FAIL();
        } catch (const txcore::RuntimeError& e) {
            // The handler would also take the library's own runtime errors. The exact type shows
            // that the measurer raised this one itself after looking at the count.
            EXPECT_EQ(typeid(e), typeid(txcore::RuntimeError)) << "a device error for the worker";
        }
        EXPECT_FALSE(m->is_open());
        // The count has to be checked before it is used to work out the number of frames, or the
        // largest one would start an almost endless run of requests.
        EXPECT_EQ(board.requests("get_measurement"), frames) << "no frame was asked for";
    }
}

TEST(VortanMeasurer, UnplugAndReconnect) {
    Board board({"--unplug-after", "0.7"});
    auto m = measurer_on(board);
    // Measure until the board goes away in the middle of the work.
    bool failed = false;
    // One measurement with the default settings takes at least 20 ms, so 500 rounds last about ten
    // seconds or more and cannot end before the board goes away.
    for (int i = 0; i < 500 && !failed; ++i) {
        try {
            m->measure_iv_curve();
        } catch (const txcore::RuntimeError&) {
            failed = true;
        }
    }
    ASSERT_TRUE(failed) << "the board never went away";
    EXPECT_FALSE(m->is_open()) << "closed by the error";
    ASSERT_TRUE(board.wait_for_exit(5000ms));

    // A failed reconnection is reported by the result and not by an exception, and it can be
    // repeated without harm.
    EXPECT_FALSE(m->reconnect());
    EXPECT_FALSE(m->is_open());
    EXPECT_FALSE(m->reconnect());

    // Plugged back in at the same place.
    QProcess again;
    // The new emulator is told to use the path of the old one, so the measurer finds it under the
    // address it already has.
    again.setProgram(QStringLiteral(IVM_EMULATOR_PATH));
    again.setArguments(
        {"--link", QString::fromStdString(board.link()), "--exit-with-parent", "--noise", "0"});
    again.start();
    ASSERT_TRUE(again.waitForStarted(5000));
    // A started process has not necessarily created its link yet, so the path is awaited for up to
    // 1000 × 5 ms = 5 seconds.
    for (int i = 0; i < 1000 && !QFileInfo::exists(QString::fromStdString(board.link())); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(m->reconnect());
    EXPECT_TRUE(m->is_open());
    // The new process knows nothing of the earlier session, so these settings have to be in force
    // again after the reconnection alone.
    EXPECT_EQ(m->get_settings(), MeasurementSettings(10000, 4750, 5, 100));
    EXPECT_EQ(m->measure_iv_curve().voltages.size(), 100u);
    m->close_device();
    // The measurer lets go of the port first. The process is then asked to end and awaited,
    // because destroying a QProcess that still runs kills it.
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(10000));
}

// The library's failed close is swallowed and the board counts as closed: staged with a
// board that refuses the goodbye, and with one that is gone (the library closes that one
// without a word).
TEST(VortanMeasurer, CloseNeverFails) {
    {
        Board board({"--fail", "close_device=-1"});
        auto m = measurer_on(board);
        // The safe opening may have closed the board once already, so only the difference from
        // this count is meaningful.
        const int closes = board.requests("close_device");
        EXPECT_NO_THROW(m->close_device());
        EXPECT_EQ(board.requests("close_device"), closes + 1) << "the library was asked";
        EXPECT_FALSE(m->is_open());
        EXPECT_NO_THROW(m->close_device());
        // The measurer counted as closed after the failed attempt, so the second call asks the
        // board nothing.
        EXPECT_EQ(board.requests("close_device"), closes + 1);
    }
    auto board = std::make_unique<Board>();
    auto m = measurer_on(*board);
    // The board disappears while the measurer is open and has had no error yet, so the close
    // itself is the first call to meet the loss.
    board.reset();
    EXPECT_NO_THROW(m->close_device());
    EXPECT_FALSE(m->is_open());
    EXPECT_NO_THROW(m->close_device());
}

}  // namespace
