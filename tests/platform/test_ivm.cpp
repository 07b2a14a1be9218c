// Our board library against the board emulator, at the C level: a real process on a real
// pseudo-terminal, the library linked as the program would load it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator_process.h"
#include "ivm.h"
#include "ivm_wire.h"

namespace {

using txtest::EmulatorProcess;

// The library as the program loads it: by full path, every function resolved once.
struct Library {
// The pointer types come from the declarations in ivm.h, so a changed signature there changes the
// member here too. Each name must also stand in the IVM_RESOLVE list in lib(): one that is listed
// only here stays null and crashes at its first call, one listed only there does not compile.
#define IVM_FUNCTION(name) decltype(&ivm_##name) name = nullptr;
    IVM_FUNCTION(open_device)
    IVM_FUNCTION(close_device)
    IVM_FUNCTION(libversion)
    IVM_FUNCTION(set_logging_callback)
    IVM_FUNCTION(reset_locks)
    IVM_FUNCTION(fix_usbser_sys)
    IVM_FUNCTION(get_profile)
    IVM_FUNCTION(set_profile)
    IVM_FUNCTION(get_measurement_raw)
    IVM_FUNCTION(get_measurement_settings)
    IVM_FUNCTION(get_measurement)
    IVM_FUNCTION(get_identity_information)
    IVM_FUNCTION(start_autocalibration)
    IVM_FUNCTION(get_status)
    IVM_FUNCTION(start_measurement)
    IVM_FUNCTION(check_measurement_status)
    IVM_FUNCTION(get_device_rank)
    IVM_FUNCTION(set_measurement_settings)
    IVM_FUNCTION(get_calibration_settings)
    IVM_FUNCTION(set_calibration_settings)
#undef IVM_FUNCTION
    void* handle = nullptr;
};

// Loads the library on the first call and hands out the same table afterwards. The initialiser of
// a local static runs once even if several threads arrive together. The handle is not closed, so
// the function pointers stay valid until the process ends.
const Library& lib() {
    static const Library library = [] {
        Library l;
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of some test.
        // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later,
        // which the side by side test relies on.
        l.handle = dlopen(IVM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // Without the library no test that uses the table can run, and gtest's fatal assertions
        // need a function that returns void, so the process ends here with the loader's message.
        if (l.handle == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
// The name is pasted into the type and turned into text for the lookup: open_device gives the
// symbol "ivm_open_device" and the type of &ivm_open_device.
#define IVM_RESOLVE(name)                                                            \
    l.name = reinterpret_cast<decltype(&ivm_##name)>(dlsym(l.handle, "ivm_" #name)); \
    if (l.name == nullptr) {                                                         \
        std::fprintf(stderr, "ivm_" #name " missing\n");                             \
        std::abort();                                                                \
    }
        IVM_RESOLVE(open_device)
        IVM_RESOLVE(close_device)
        IVM_RESOLVE(libversion)
        IVM_RESOLVE(set_logging_callback)
        IVM_RESOLVE(reset_locks)
        IVM_RESOLVE(fix_usbser_sys)
        IVM_RESOLVE(get_profile)
        IVM_RESOLVE(set_profile)
        IVM_RESOLVE(get_measurement_raw)
        IVM_RESOLVE(get_measurement_settings)
        IVM_RESOLVE(get_measurement)
        IVM_RESOLVE(get_identity_information)
        IVM_RESOLVE(start_autocalibration)
        IVM_RESOLVE(get_status)
        IVM_RESOLVE(start_measurement)
        IVM_RESOLVE(check_measurement_status)
        IVM_RESOLVE(get_device_rank)
        IVM_RESOLVE(set_measurement_settings)
        IVM_RESOLVE(get_calibration_settings)
        IVM_RESOLVE(set_calibration_settings)
#undef IVM_RESOLVE
        return l;
    }();
    return library;
}

// An emulated board for one test. Unplugging it ends the emulator cleanly (status 0, which in
// sanitizer builds also means no error or leak was found in it).
struct Board {
    // A list given by a test replaces the default, it does not add to it. A test that compares
    // exact samples must therefore repeat "--noise", "0" beside its own options.
    explicit Board(const std::vector<std::string>& args = {"--noise", "0"})
        : process(IVM_EMULATOR_PATH, args) {}
    // The emulator is stopped first because its exit status exists only after it has ended. For a
    // test that ended the emulator itself this is a further stop, and the status judged is still
    // that of the process. The check is an EXPECT since a fatal assertion cannot return from a
    // destructor.
    ~Board() {
        process.stop();
        if (expect_clean_exit) {
            EXPECT_TRUE(WIFEXITED(process.exit_status()) && WEXITSTATUS(process.exit_status()) == 0)
                << "emulator status " << process.exit_status() << ": " << process.log();
        }
    }
    EmulatorProcess process;
    // Set to false by a test that ends the emulator in a way that cannot give status 0, such as
    // SIGKILL; otherwise the destructor reports a failure.
    bool expect_clean_exit = true;
};

// Collects what the library logs.
struct LogRecorder {
    // The library gets the address of this object, so a recorder must stay where it was built
    // while it is registered. The destructor clears the callback without asking whose it is: use
    // one recorder at a time.
    LogRecorder() { lib().set_logging_callback(&LogRecorder::callback, this); }
    ~LogRecorder() { lib().set_logging_callback(nullptr, nullptr); }

    // Static, so that it fits a C function pointer; the recorder comes back through user_data. The
    // text is copied, so nothing here depends on how long the library keeps it, and a null text is
    // replaced because a std::wstring cannot be built from null.
    static void callback(int32_t level, const wchar_t* text, void* user_data) {
        auto* self = static_cast<LogRecorder*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back({level, text != nullptr ? std::wstring(text) : L"(null)"});
    }
    // Looks for a part of a message at exactly this level. It takes the mutex itself, and
    // std::mutex is not recursive, so a caller that already holds the lock would block for good.
    bool contains(int32_t level, const std::wstring& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [l, text] : lines) {
            if (l == level && text.find(part) != std::wstring::npos) {
                return true;
            }
        }
        return false;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, std::wstring>> lines;
};

// A field may use all 16 bytes and have no terminator, so the length is bounded by strnlen. The
// parameter is a reference to an array of exactly 16, which makes a field of another size a
// compile error.
std::string text16(const uint8_t (&field)[16]) {
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), 16));
}

// Waits (bounded) for a started measurement; the emulator needs two probe periods.
bool wait_ready(device_t device) {
    // 1000 rounds with a pause of 5 ms give a limit of at least 5 seconds, plus the time of the
    // requests themselves.
    for (int i = 0; i < 1000; ++i) {
        CheckMeasurementStatusResponse status{};
        // A failed request ends the wait at once; the caller sees the same false as after a
        // timeout.
        if (lib().check_measurement_status(device, &status) != IVM_OK) {
            return false;
        }
        if (status.ready_status & IVM_MEASUREMENT_COMPLETE) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Curve {
    std::vector<float> voltage;
    std::vector<float> current;
};

// Reads the curve in whole frames and cuts it to the number of points the board reports. It does
// not start a measurement or wait for one; a caller that needs fresh data does that first. The
// checks are EXPECTs because a fatal assertion cannot be used in a function that returns a value.
Curve read_curve(device_t device) {
    MeasurementSettingsResponse settings{};
    EXPECT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
    Curve curve;
    // Frames are requested until they cover number_points, so the last one may be only partly
    // used. A count that is an exact multiple of the frame size asks for no extra frame.
    for (uint16_t frame = 0; frame * IVM_FRAME_SIZE < settings.number_points; ++frame) {
        GetMeasurementRequest request{frame};
        GetMeasurementResponse response{};
        EXPECT_EQ(lib().get_measurement(device, &request, &response), IVM_OK);
        curve.voltage.insert(curve.voltage.end(), response.voltage,
                             response.voltage + IVM_FRAME_SIZE);
        curve.current.insert(curve.current.end(), response.current,
                             response.current + IVM_FRAME_SIZE);
    }
    // Each response brings IVM_FRAME_SIZE values whatever the count, so the tail of the last frame
    // is cut off here.
    curve.voltage.resize(settings.number_points);
    curve.current.resize(settings.number_points);
    return curve;
}

TEST(IvmLibrary, EveryFunctionReachesTheBoardAndBack) {
    Board board({"--noise", "0", "--firmware", "3.4.517", "--hardware", "2.1.9",
                 "--controller-name", "BoardUnderTest", "--serial", "4242", "--rank", "0",
                 "--calibration-result", "7", "--debug"});
    char version[9] = "00.00.00";
    ASSERT_EQ(lib().libversion(version), IVM_OK);
    EXPECT_STREQ(version, "1.0.2");

    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);

    GetIdentityInformationResponse id{};
    ASSERT_EQ(lib().get_identity_information(device, &id), IVM_OK);
    EXPECT_EQ(text16(id.controller_name), "BoardUnderTest");
    EXPECT_EQ(text16(id.manufacturer), "Tarnix");
    EXPECT_EQ((std::vector<int>{id.firmware_major, id.firmware_minor, id.firmware_bugfix}),
              (std::vector<int>{3, 4, 517}));
    EXPECT_EQ((std::vector<int>{id.hardware_major, id.hardware_minor, id.hardware_bugfix}),
              (std::vector<int>{2, 1, 9}));
    EXPECT_EQ(id.serial_number, 4242u);

    GetDeviceRankResponse rank{};
    ASSERT_EQ(lib().get_device_rank(device, &rank), IVM_OK);
    EXPECT_EQ(rank.rank, static_cast<uint32_t>(IVM_RANKING_NOT_SUPPORTED));
    GetStatusResponse status{};
    // A value the board does not send: if the call returned IVM_OK without filling the structure,
    // the next check would see 99.
    status.status = 99;
    ASSERT_EQ(lib().get_status(device, &status), IVM_OK);
    EXPECT_EQ(status.status, static_cast<uint32_t>(IVM_STATUS_OK));
    StartAutocalibrationResponse calibration{};
    ASSERT_EQ(lib().start_autocalibration(device, &calibration), IVM_OK);
    EXPECT_EQ(calibration.result, 7);

    // Settings go to the board and come back with the reserved bytes as written.
    MeasurementSettingsRequest settings{};
    // Reading first and changing single fields keeps everything else as the board had it. The
    // request structure can be passed to the reading call because both names stand for one layout.
    ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
    EXPECT_EQ(settings.number_points, 100u);
    settings.sampling_rate = 5000.0f;
    settings.probe_signal_frequency = 100.0f;
    settings.number_points = 50;
    settings.number_charge_points = 12;
    settings.max_voltage = 3.3f;
    settings.current_sensor_mode = IVM_CURRENT_SENSE_MODE_I_HIGH;
    // A reserved byte gets a pattern of its own, so that the comparison of the whole structure
    // below fails if the library or the board drops or clears reserved bytes.
    settings.reserved1[18] = 0x5A;
    ASSERT_EQ(lib().set_measurement_settings(device, &settings), IVM_OK);
    MeasurementSettingsResponse back{};
    ASSERT_EQ(lib().get_measurement_settings(device, &back), IVM_OK);
    EXPECT_EQ(std::memcmp(&back, &settings, sizeof back), 0);

    // The order matters: the settings must be on the board before the start, and the curve is read
    // only once the board reports completion, so that it belongs to these settings.
    ASSERT_EQ(lib().start_measurement(device), IVM_OK);
    ASSERT_TRUE(wait_ready(device));
    const Curve curve = read_curve(device);
    ASSERT_EQ(curve.voltage.size(), 50u);
    // 1 kOhm (default component) behind 475 Ohm at 3.3 V: one period, 1 mA per volt.
    float peak = 0.0f;
    for (size_t k = 0; k < curve.voltage.size(); ++k) {
        EXPECT_NEAR(curve.current[k], curve.voltage[k], 1e-5) << k;
        peak = std::max(peak, curve.voltage[k]);
    }
    // 5000 samples per second at 100 Hz make 50 samples a period. The crest would lie at sample
    // 12.5, so the largest values are samples 12 and 13, at sin(86.4 degrees) = 0.998 of the
    // amplitude: 3.3 * 1000 / 1475 = 2.2373 V gives about 2.2329 V.
    EXPECT_NEAR(peak, 3.3 * 1000 / 1475 * std::sin(2 * M_PI * 12 / 50), 1e-5);

    GetMeasurementRawRequest raw_request{1};
    GetMeasurementRawResponse raw{};
    ASSERT_EQ(lib().get_measurement_raw(device, &raw_request, &raw), IVM_OK);
    // Two codes ten samples apart must differ; a response left at its zeros or filled with one
    // constant would fail here.
    EXPECT_NE(raw.adc_high_code[0], raw.adc_high_code[10]);

    CalibrationSettingsRequest coefficients{};
    ASSERT_EQ(lib().get_calibration_settings(device, &coefficients), IVM_OK);
    EXPECT_EQ(coefficients.adc_mult, 1.0f);
    coefficients.current_sense2_offset = -0.25f;
    coefficients.reserved1[71] = 3;
    ASSERT_EQ(lib().set_calibration_settings(device, &coefficients), IVM_OK);
    CalibrationSettingsResponse coefficients_back{};
    ASSERT_EQ(lib().get_calibration_settings(device, &coefficients_back), IVM_OK);
    EXPECT_EQ(std::memcmp(&coefficients_back, &coefficients, sizeof coefficients), 0);

    // The name holds multi-byte UTF-8, so the length passed is a count of bytes, not of letters,
    // and the text must come back byte for byte.
    const std::string profile = "[profile]\nname = \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0\n";
    ASSERT_EQ(lib().set_profile(device, profile.data(), static_cast<int32_t>(profile.size())),
              IVM_OK);
    char* text = nullptr;
    // The allocator has to be a plain function pointer, so its lambda cannot capture anything; a
    // static vector can be used without a capture. It keeps its content between runs of the test
    // in one process, hence the clear.
    static std::vector<size_t> asked;
    asked.clear();
    auto allocator = [](size_t size) -> void* {
        asked.push_back(size);
        // One zeroed byte more than asked for, so that the std::string built below ends inside the
        // buffer even if the library wrote no terminator.
        return std::calloc(size + 1, 1);
    };
    ASSERT_EQ(lib().get_profile(device, &text, allocator), IVM_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), profile);
    // Exactly one allocation, of the profile's bytes plus one for the terminator. A library that
    // asked twice or forgot the terminator would fail here.
    EXPECT_EQ(asked, std::vector<size_t>{profile.size() + 1});
    // The buffer came from our allocator, so it is ours to release, with the counterpart of
    // calloc.
    std::free(text);

    EXPECT_EQ(lib().reset_locks(), IVM_OK);
    EXPECT_EQ(lib().fix_usbser_sys(), IVM_OK);

    // close_device writes -1 through its pointer. Closing through a copy keeps the old number in
    // device for the two checks that a closed number is refused.
    device_t held = device;
    ASSERT_EQ(lib().close_device(&held), IVM_OK);
    EXPECT_EQ(held, -1);
    // A closed board's number reaches nothing any more.
    EXPECT_EQ(lib().get_status(device, &status), IVM_ERR_GENERAL);
    EXPECT_EQ(lib().close_device(&device), IVM_ERR_GENERAL);

    const std::string log = board.process.log();
    // Proof from the other side: the emulator, started with --debug, logged the requests it
    // received. The space after "get_measurement " is needed, for without it the entry would also
    // be satisfied by get_measurement_raw or get_measurement_settings.
    for (const char* request :
         {"open_device", "get_identity_information", "get_device_rank", "get_status",
          "start_autocalibration", "set_measurement_settings", "start_measurement",
          "check_measurement_status", "get_measurement ", "get_measurement_raw",
          "get_calibration_settings", "set_calibration_settings", "set_profile", "get_profile",
          "close_device"}) {
        EXPECT_NE(log.find(std::string("request ") + request), std::string::npos) << request;
    }
}

// Result codes that the board gives are handed on unchanged, whichever request failed.
TEST(IvmLibrary, BoardResultCodesReachTheCaller) {
    struct Case {
        const char* command;
        int32_t code;
    };
    // Each case gets its own board, told to fail one command with one code, for example
    // "get_status=-1".
    for (const Case c : {Case{"get_status", -1}, Case{"get_identity_information", -2},
                         Case{"set_measurement_settings", -3}, Case{"get_measurement", -4},
                         Case{"check_measurement_status", -5}, Case{"get_device_rank", -17}}) {
        SCOPED_TRACE(c.command);
        Board board({"--fail", std::string(c.command) + "=" + std::to_string(c.code)});
        device_t device = lib().open_device(board.process.uri().c_str());
        ASSERT_GE(device, 0);
        GetStatusResponse status{};
        GetIdentityInformationResponse id{};
        MeasurementSettingsRequest settings{};
        // The settings are read from the board so that the request sent back in the
        // set_measurement_settings case is a valid one, and the error can only be the one that was
        // ordered.
        ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
        GetMeasurementRequest frame{0};
        GetMeasurementResponse points{};
        CheckMeasurementStatusResponse ready{};
        GetDeviceRankResponse rank{};
        const std::string command = c.command;
        // Only the chosen branch is evaluated, so one request is sent. The last branch takes every
        // name not listed before it: a new case needs a branch of its own, or it will call
        // get_device_rank.
        const int32_t result =
            command == "get_status"                 ? lib().get_status(device, &status)
            : command == "get_identity_information" ? lib().get_identity_information(device, &id)
            : command == "set_measurement_settings"
                ? lib().set_measurement_settings(device, &settings)
            : command == "get_measurement"          ? lib().get_measurement(device, &frame, &points)
            : command == "check_measurement_status" ? lib().check_measurement_status(device, &ready)
                                                    : lib().get_device_rank(device, &rank);
        EXPECT_EQ(result, c.code);
        // The board still answers everything else.
        EXPECT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
        EXPECT_EQ(lib().close_device(&device), IVM_OK);
    }
}

TEST(IvmLibrary, FailedGreetingOrGoodbye) {
    {
        Board board({"--fail", "open_device=-3"});
        // The caller gets -1 in place of a device number, not the -3 that the board answered.
        EXPECT_EQ(lib().open_device(board.process.uri().c_str()), -1);
    }
    Board board({"--fail", "close_device=-5"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    // The board's refusal is reported, but the number is given up all the same: the variable is -1
    // afterwards and must not be closed again.
    EXPECT_EQ(lib().close_device(&device), IVM_ERR_UNKNOWN);
    EXPECT_EQ(device, -1);
    // The line was released all the same.
    device = lib().open_device(board.process.uri().c_str());
    EXPECT_GE(device, 0);
    // The result is not checked, since this board refuses each goodbye.
    lib().close_device(&device);
}

// A board that does not greet has no device number yet: the messages name its line.
TEST(IvmLibrary, ASilentBoardIsNamedByItsLine) {
    LogRecorder log;
    // The greeting is held back for 1.5 seconds, longer than the library waits, so the open fails
    // by its deadline while the line itself is fine.
    Board board({"--delay", "open_device=1500"});
    board.expect_clean_exit = false;  // stopped while it still holds back its greeting
    EXPECT_EQ(lib().open_device(board.process.uri().c_str()), -1);
    const std::string narrow = board.process.uri();
    // Widening char by char is enough for a path in plain ASCII; it would not be right for UTF-8.
    const std::wstring uri(narrow.begin(), narrow.end());
    // This must come before the lock below, because contains() takes the same mutex. The result is
    // checked only at the end, when the collected log can be shown with a failure.
    const bool named = log.contains(IVM_LOG_ERROR, uri + L": no answer to open_device within");
    std::lock_guard<std::mutex> lock(log.mutex);
    std::wstring all;
    for (const auto& [level, text] : log.lines) {
        // No number was handed out, so a message that speaks of device 0 would point the reader to
        // a board that may be another one.
        EXPECT_EQ(text.find(L"Device 0"), std::wstring::npos) << level;
        all += text + L"\n";
    }
    EXPECT_TRUE(named) << std::string(all.begin(), all.end());
}

TEST(IvmLibrary, LateReplyIsNotTakenForTheNextAnswer) {
    LogRecorder log;
    // Our reply comes 200 ms after the stale one, so the two are read apart: the empty read
    // between them is no end of the line.
    Board board(
        {"--noise", "0", "--delay", "get_status=1400", "--delay", "get_measurement_settings=200"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    GetStatusResponse status{};
    // The request gives up before the 1400 ms are over, so its reply is still on the way when the
    // next request is sent.
    EXPECT_EQ(lib().get_status(device, &status), IVM_ERR_GENERAL);
    EXPECT_TRUE(log.contains(IVM_LOG_ERROR, L"no answer to get_status"));
    // The late status reply arrives while this request waits; the settings reply follows.
    MeasurementSettingsResponse settings{};
    ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
    // The structure started as zeros, so 100 points and the middle current range show that the
    // settings reply was decoded and not the late status.
    EXPECT_EQ(settings.number_points, 100u);
    EXPECT_EQ(settings.current_sensor_mode, static_cast<uint32_t>(IVM_CURRENT_SENSE_MODE_I_MID));
    EXPECT_TRUE(log.contains(IVM_LOG_DEBUG, L"discarded a stale reply"));
    lib().close_device(&device);
}

TEST(IvmLibrary, LostLineFailsAtOnceAndStaysFailed) {
    // On SIGTERM the emulator can end in an orderly way; SIGKILL cannot be caught, so the line
    // disappears without any tidying. The library must report both alike, while only the first can
    // leave status 0.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        LogRecorder log;
        Board board;
        device_t device = lib().open_device(board.process.uri().c_str());
        ASSERT_GE(device, 0);
        board.process.stop(signal);
        board.expect_clean_exit = signal == SIGTERM;
        MeasurementSettingsResponse settings{};
        // Two requests in a row: the first meets the lost line, the second shows that the device
        // stays failed and does not fall back to waiting.
        EXPECT_EQ(lib().get_measurement_settings(device, &settings), IVM_ERR_GENERAL);
        EXPECT_EQ(lib().start_measurement(device), IVM_ERR_GENERAL);
        // Lost, not merely silent: no request waited for its deadline.
        EXPECT_TRUE(log.contains(IVM_LOG_ERROR, L"lost"));
        EXPECT_FALSE(log.contains(IVM_LOG_ERROR, L"no answer"));
        // Closing a board that is gone only releases the line.
        EXPECT_EQ(lib().close_device(&device), IVM_OK);
        EXPECT_EQ(lib().open_device(board.process.uri().c_str()), -1);
    }
}

TEST(IvmLibrary, UnplugTimerEndsTheEmulator) {
    Board board({"--unplug-after", "0.2"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    // The 10 seconds are only a limit for a hanging emulator. The assertion is fatal because the
    // exit status below means nothing while the process still runs.
    ASSERT_TRUE(board.process.wait_for_exit(std::chrono::seconds(10)));
    EXPECT_TRUE(WIFEXITED(board.process.exit_status()));
    EXPECT_EQ(WEXITSTATUS(board.process.exit_status()), 0);
    EXPECT_NE(::access(board.process.link().c_str(), F_OK), 0) << "link left behind";
    GetStatusResponse status{};
    EXPECT_EQ(lib().get_status(device, &status), IVM_ERR_GENERAL);
    lib().close_device(&device);
}

TEST(IvmLibrary, OpeningFailures) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/tx-ivm-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/not-a-line";
    { std::ofstream(file) << "x"; }
    // In order: a path that does not exist, a regular file that is no terminal, a scheme with no
    // path, a relative path and an empty string.
    for (const std::string& uri :
         {std::string("com://") + folder + "/missing", "com://" + file, std::string("virtual"),
          std::string("com:relative"), std::string("")}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(lib().open_device(uri.c_str()), -1);
    }
    EXPECT_EQ(lib().open_device(nullptr), -1);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(file.c_str());
    ::rmdir(folder);
}

TEST(IvmLibrary, OneHostPerLineAndNumbersAreNeverReused) {
    Board board;
    device_t first = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(first, 0);
    EXPECT_EQ(lib().open_device(board.process.uri().c_str()), -1);
    // Kept aside because the close sets first to -1, and the old number is needed to show that it
    // does not reach the newly opened board.
    const device_t old = first;
    ASSERT_EQ(lib().close_device(&first), IVM_OK);
    device_t second = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(second, 0);
    EXPECT_NE(second, old);
    GetStatusResponse status{};
    EXPECT_EQ(lib().get_status(old, &status), IVM_ERR_GENERAL);
    EXPECT_EQ(lib().get_status(second, &status), IVM_OK);
    lib().close_device(&second);
}

TEST(IvmLibrary, TerminalSettingsAreRestoredOnClose) {
    Board board;
    // Our own view of the line, held open across the library's open and close so that the settings
    // can be read before, during and after. O_NOCTTY keeps the pseudo-terminal from becoming the
    // test's controlling terminal.
    const int fd = ::open(board.process.link().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(fd, &before), 0);
    termios cooked = before;
    // Switches on what a binary protocol cannot use, so that the library has something to change
    // and something to put back. On a line that was already raw, a missing restore would go
    // unnoticed.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    // tcsetattr reports success even if only some of the changes were made, so the settings are
    // read back and the later comparison uses what the terminal really took.
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);

    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    termios during{};
    ASSERT_EQ(::tcgetattr(fd, &during), 0);
    // Line mode would hold bytes back until a line end, and echo would send the board's own
    // replies back to it.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    lib().close_device(&device);

    termios after{};
    ASSERT_EQ(::tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    ::tcsetattr(fd, TCSANOW, &before);
    ::close(fd);
}

// Two boards, each read by its own thread: each thread sees only its own board.
TEST(IvmLibrary, TwoBoardsFromTwoThreads) {
    Board resistor({"--noise", "0", "--component", "resistor:1000"});
    Board shorted({"--noise", "0", "--component", "short"});
    device_t a = lib().open_device(resistor.process.uri().c_str());
    device_t b = lib().open_device(shorted.process.uri().c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both threads count their mismatches here, and the total is compared once, after they have
    // been joined.
    std::atomic<int> wrong{0};
    auto run = [&wrong](device_t device, bool expect_short) {
        for (int i = 0; i < 30; ++i) {
            const Curve curve = read_curve(device);
            // A curve of another length counts as wrong and is skipped, so the index below stays
            // inside the vector.
            if (curve.voltage.size() != 100) {
                ++wrong;
                continue;
            }
            // 5 V through 4750 Ohm: a short drops nothing; 1 kOhm drops 0.87 V at the peak.
            const float v = curve.voltage[25];
            // The default curve has 100 samples to a period, so sample 25 is the crest: 5 * 1000 /
            // 5750 = 0.8696 V for the resistor and exactly 0 for the short. Curves swapped between
            // the threads would fail on both sides.
            if (expect_short ? v != 0.0f : std::fabs(v - 5.0f * 1000 / 5750) > 1e-4) {
                ++wrong;
            }
        }
    };
    std::thread ta(run, a, false);
    std::thread tb(run, b, true);
    // Both threads must have ended before the count is read and before the devices they use are
    // closed.
    ta.join();
    tb.join();
    EXPECT_EQ(wrong, 0);
    lib().close_device(&a);
    lib().close_device(&b);
}

// The sense resistor follows the current range, the component stays in series with it.
TEST(IvmEmulator, ResistorMeasuresItsOwnResistanceInEveryCurrentRange) {
    Board board({"--noise", "0", "--component", "resistor:2200"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    struct Range {
        uint32_t mode;
        double sense;
    };
    // The sense resistor falls by a factor of ten from range to range, so one component gives
    // three different voltages while its resistance must come out the same.
    for (const Range r :
         {Range{IVM_CURRENT_SENSE_MODE_I_LOW, 47500}, Range{IVM_CURRENT_SENSE_MODE_I_MID, 4750},
          Range{IVM_CURRENT_SENSE_MODE_I_HIGH, 475}}) {
        SCOPED_TRACE(r.mode);
        MeasurementSettingsRequest settings{};
        // Read anew in each round, so that only the range and the voltage are changed.
        ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
        settings.current_sensor_mode = r.mode;
        settings.max_voltage = 12.0f;
        ASSERT_EQ(lib().set_measurement_settings(device, &settings), IVM_OK);
        const Curve curve = read_curve(device);
        const float v = curve.voltage[25];  // a quarter period: the peak
        // The voltage divider: in the middle range 12 * 2200 / 6950 = 3.7986 V. The current there
        // is 12 V / 6950 Ohm = 1.7266 mA, and the quotient below is again 2.2.
        EXPECT_NEAR(v, 12.0 * 2200 / (2200 + r.sense), 1e-4);
        EXPECT_NEAR(v / curve.current[25], 2.2, 1e-4);  // kOhm: volts per milliampere
    }
    lib().close_device(&device);
}

TEST(IvmEmulator, DiodeConductsForwardOnly) {
    Board board({"--noise", "0", "--component", "diode"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    const Curve curve = read_curve(device);
    // Forward at the peak: the knee holds the voltage near 0.7 V; backward: no current.
    EXPECT_GT(curve.voltage[25], 0.5f);
    EXPECT_LT(curve.voltage[25], 0.8f);
    // What the diode does not hold drops across the 4.75 kOhm sense resistor and sets the current:
    // at 0.7 V it would be 4.3 / 4.75 = 0.905 mA.
    EXPECT_NEAR(curve.current[25], (5.0 - curve.voltage[25]) / 4.75, 1e-3);
    // Sample 75 is the negative crest. With no current there is no drop across the sense resistor,
    // so the full -5 V stands on the diode.
    EXPECT_NEAR(curve.voltage[75], -5.0f, 1e-4);
    EXPECT_NEAR(curve.current[75], 0.0f, 1e-6);
    lib().close_device(&device);
}

TEST(IvmEmulator, MeasurementIsReadyAfterTwoPeriodsAndAStartRestartsIt) {
    Board board({"--noise", "0"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    // At 2 Hz two periods take a second: that is the window in which a status check, a round
    // trip of well under a millisecond, must see the measurement unfinished.
    MeasurementSettingsRequest settings{};
    ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
    // 200 samples per second at 2 Hz keep 100 samples to a period, so the slower signal still fits
    // the point count the board already has.
    settings.sampling_rate = 200.0f;
    settings.probe_signal_frequency = 2.0f;
    ASSERT_EQ(lib().set_measurement_settings(device, &settings), IVM_OK);
    CheckMeasurementStatusResponse status{};
    // The second round starts from a finished measurement: its start must take back the ready
    // state, or the status check would report the old completion.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(lib().start_measurement(device), IVM_OK);
        ASSERT_EQ(lib().check_measurement_status(device, &status), IVM_OK);
        EXPECT_EQ(status.ready_status, IVM_MEASUREMENT_NOT_COMPLETE);
        EXPECT_TRUE(wait_ready(device));
    }
    lib().close_device(&device);
}

TEST(IvmEmulator, RefusesPointCountsOutsideTheProtocolRange) {
    Board board;
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    // Zero, a value just outside each end, and the largest 32-bit number, which would turn into -1
    // if it were taken as signed.
    for (const uint32_t points : {0u, 9u, 1001u, 0xFFFFFFFFu}) {
        MeasurementSettingsRequest settings{};
        // Fresh settings each time, so that the point count is the only thing the board can object
        // to.
        ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
        settings.number_points = points;
        EXPECT_EQ(lib().set_measurement_settings(device, &settings), IVM_ERR_INVALID_VALUE)
            << points;
    }
    lib().close_device(&device);
}

TEST(IvmEmulator, FaultyIdentityAndPointCount) {
    Board board(
        {"--identity-unterminated", "--identity-invalid-utf8", "--report-points", "4294967295"});
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    GetIdentityInformationResponse id{};
    ASSERT_EQ(lib().get_identity_information(device, &id), IVM_OK);
    // No zero among the 16 bytes: the library passes the field on as it came, so a reader must
    // bound the length itself, as text16 does.
    EXPECT_EQ(std::memchr(id.controller_name, 0, 16), nullptr);
    EXPECT_EQ(std::memchr(id.product_name, 0, 16), nullptr);
    // The byte 0xFF does not occur in valid UTF-8, so its presence shows that the text was neither
    // repaired nor cut.
    EXPECT_NE(std::memchr(id.manufacturer, 0xFF, 16), nullptr);
    MeasurementSettingsResponse settings{};
    ASSERT_EQ(lib().get_measurement_settings(device, &settings), IVM_OK);
    // The count also arrives unchanged. Do not call read_curve on this board, for it takes the
    // number of frames from this value.
    EXPECT_EQ(settings.number_points, 0xFFFFFFFFu);
    lib().close_device(&device);
}

TEST(IvmLibrary, ProfileWithoutBufferAndBadArguments) {
    Board board;
    device_t device = lib().open_device(board.process.uri().c_str());
    ASSERT_GE(device, 0);
    // A value that is not null and is not dereferenced: it shows that a failed get_profile sets
    // the pointer to null and does not leave the caller's old value in it.
    char* text = reinterpret_cast<char*>(0x1);
    // The return type must be written out; without it the lambda would return std::nullptr_t and
    // not fit the allocator's type.
    EXPECT_EQ(lib().get_profile(device, &text, [](size_t) -> void* { return nullptr; }),
              IVM_ERR_GENERAL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(lib().get_profile(device, nullptr, [](size_t n) { return std::malloc(n); }),
              IVM_ERR_INVALID_VALUE);
    // From here on the device is open and working, so each refusal comes from the argument alone:
    // a negative size, then a null text with a size above zero, then missing output pointers.
    EXPECT_EQ(lib().set_profile(device, "x", -1), IVM_ERR_INVALID_VALUE);
    EXPECT_EQ(lib().set_profile(device, nullptr, 3), IVM_ERR_INVALID_VALUE);
    EXPECT_EQ(lib().get_status(device, nullptr), IVM_ERR_INVALID_VALUE);
    EXPECT_EQ(lib().close_device(nullptr), IVM_ERR_INVALID_VALUE);
    EXPECT_EQ(lib().libversion(nullptr), IVM_ERR_INVALID_VALUE);
    lib().close_device(&device);
}

TEST(IvmLibrary, LogsThroughTheCallbackUntilItIsRemoved) {
    Board board;
    std::string uri = board.process.uri();
    {
        // The inner scope is what the test is about: at its end the recorder's destructor removes
        // the callback, before the open below produces another message.
        LogRecorder log;
        device_t device = lib().open_device(uri.c_str());
        ASSERT_GE(device, 0);
        lib().close_device(&device);
        EXPECT_TRUE(
            log.contains(IVM_LOG_INFO, L"opened on " + std::wstring(uri.begin(), uri.end())));
        EXPECT_TRUE(log.contains(IVM_LOG_INFO, L"closed"));
        for (const auto& [level, text] : log.lines) {
            EXPECT_GE(level, 1);
            EXPECT_LE(level, 4);
        }
    }
    // Removed: nothing is called any more (a dangling callback would crash here).
    EXPECT_EQ(lib().open_device("com:///nonexistent/\xD0\xBF"), -1);
}

// What the program loads: exactly the interface's functions, nothing of the protocol code.
TEST(IvmLibrary, ExportsExactlyTheInterface) {
    void* library = lib().handle;
    for (const char* name : {"ivm_open_device",
                             "ivm_close_device",
                             "ivm_libversion",
                             "ivm_set_logging_callback",
                             "ivm_reset_locks",
                             "ivm_fix_usbser_sys",
                             "ivm_get_profile",
                             "ivm_set_profile",
                             "ivm_get_measurement",
                             "ivm_get_identity_information",
                             "ivm_start_autocalibration",
                             "ivm_get_status",
                             "ivm_start_measurement",
                             "ivm_check_measurement_status",
                             "ivm_get_measurement_raw",
                             "ivm_get_device_rank",
                             "ivm_get_measurement_settings",
                             "ivm_set_measurement_settings",
                             "ivm_get_calibration_settings",
                             "ivm_set_calibration_settings"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // The test program has these functions itself, for the framing test below. A lookup through
    // the library's handle does not search the program, so it finds them only if the library
    // exports them.
    for (const char* name : {"ivm_wire_encode", "ivm_wire_crc16", "ivm_wire_decoder_feed"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
}

// The older model's library has the same file name and is loaded into the same process: two
// files of that name load side by side, each with its own state.
TEST(IvmLibrary, TwoLibrariesOfOneNameLoadSideBySide) {
    char folder[] = "/tmp/tx-ivm-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // A real copy in another folder, with the same file name. The loader recognises a file it
    // already has by its identity on disk, so a link to the original would give back the first
    // handle.
    const std::string copy = std::string(folder) + "/libivm.so";
    {
        // The block closes the output stream, and so writes out its buffer, before the copy is
        // loaded.
        std::ifstream in(IVM_LIBRARY_PATH, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    void* other = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr) << dlerror();
    EXPECT_NE(other, lib().handle);
    auto other_open = reinterpret_cast<decltype(&ivm_open_device)>(dlsym(other, "ivm_open_device"));
    ASSERT_NE(other_open, nullptr);
    // Different addresses show that the second handle leads to code of its own and was not bound
    // to the first library's function.
    EXPECT_NE(other_open, lib().open_device);
    {
        LogRecorder log;  // registered with the first library only
        EXPECT_EQ(other_open("com:///nonexistent/other"), -1);
        EXPECT_FALSE(log.contains(IVM_LOG_ERROR, L"/nonexistent/other"));
        // The counterpart to the check above: the same kind of failure in the first library does
        // reach the recorder, so the silence about the other one means something.
        EXPECT_EQ(lib().open_device("com:///nonexistent/first"), -1);
        EXPECT_TRUE(log.contains(IVM_LOG_ERROR, L"/nonexistent/first"));
    }
    // After this other_open points to unloaded code and must not be called.
    dlclose(other);
    std::remove(copy.c_str());
    ::rmdir(folder);
}

// The framing survives line noise: garbage, a damaged frame and a false sync byte before a
// good frame cost only themselves.
TEST(IvmWire, DecoderSkipsNoiseAndDamagedFrames) {
    // The payload holds 0xA5 itself, the sync byte, so a decoder that began anew at each such byte
    // would break up a good frame.
    const uint8_t payload[] = {1, 2, 3, 0xA5, 5};
    uint8_t good[64];
    const size_t good_size =
        ivm_wire_encode(good, sizeof good, 0x24, 0x1234, payload, sizeof payload);
    ASSERT_GT(good_size, 0u);
    std::vector<uint8_t> damaged(good, good + good_size);
    // One flipped bit is enough: the decoder must reject the whole frame and not hand out a
    // payload with a wrong byte.
    damaged[7] ^= 0x40;
    std::vector<uint8_t> stream = {0x00, 0xA5, 0xA5, 0x11};
    stream.insert(stream.end(), damaged.begin(), damaged.end());
    // A false start directly before the good frame. A decoder that takes these bytes for a header
    // reads on into the good frame, and must still find its beginning when the false one fails.
    stream.insert(stream.end(), {0xA5, 0x01, 0x00});
    stream.insert(stream.end(), good, good + good_size);
    ivm_wire_decoder decoder;
    ivm_wire_decoder_init(&decoder);
    int frames = 0;
    for (const uint8_t byte : stream) {
        // The call returns true at the byte that completes a frame. The decoder's fields are read
        // right then, before the next byte is fed in.
        if (ivm_wire_decoder_feed(&decoder, byte)) {
            ++frames;
            EXPECT_EQ(decoder.command, 0x24);
            EXPECT_EQ(decoder.sequence, 0x1234);
            // Fatal, because the comparison below reads that many bytes of the decoded payload.
            ASSERT_EQ(decoder.payload_size, sizeof payload);
            EXPECT_EQ(std::memcmp(decoder.payload, payload, sizeof payload), 0);
        }
    }
    // Zero would mean that the noise swallowed the good frame, two that the damaged one was
    // accepted.
    EXPECT_EQ(frames, 1);
}

}  // namespace
