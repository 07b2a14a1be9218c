// The parts of the board library binding that need no library: records, named values,
// result codes, library lookup, text decoding, the logging callback, the profile buffers and
// the closed handle.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace vortan = txcore::vortan;

namespace {

// The comparison covers every byte of the object, padding included, so a record with unset padding
// would fail even if all its fields were zero. It reads raw memory and therefore suits only plain
// records without hidden members.
template <class Record>
bool all_zero(const Record& record) {
    std::vector<unsigned char> zero(sizeof(Record), 0);
    return std::memcmp(&record, zero.data(), sizeof(Record)) == 0;
}

// ---------------------------------------------------------------- records

TEST(VortanRecords, BracesMakeZeroFilledRecords) {
    // Fill the memory with garbage first, so that a record that leaves a field alone shows it.
    alignas(vortan::MeasurementSettingsRequest) unsigned char storage[512];
    // The storage is refilled before each placement because the previous record left zeros behind;
    // without that, a later record that initialises nothing would still pass. No destructor is
    // called, since the plain records own nothing and the next one simply takes over the bytes.
    std::memset(storage, 0xAB, sizeof(storage));
    auto* settings = new (storage) vortan::MeasurementSettingsRequest{};
    EXPECT_TRUE(all_zero(*settings));
    std::memset(storage, 0xAB, sizeof(storage));
    auto* identity = new (storage) vortan::GetIdentityInformationResponse{};
    EXPECT_TRUE(all_zero(*identity));
    std::memset(storage, 0xAB, sizeof(storage));
    auto* calibration = new (storage) vortan::CalibrationSettingsRequest{};
    EXPECT_TRUE(all_zero(*calibration));
}

TEST(VortanRecords, FieldsLieWhereTheLibraryReadsThem) {
    // The static_asserts check offsets; this checks that the bytes the library reads are the
    // values written (native order, value types as wide as their fields).
    vortan::MeasurementSettingsRequest r{};
    // The four bytes all differ, so a swapped byte order or a shifted field changes the number
    // that is read back.
    r.number_points = 0x01020304u;
    r.current_sensor_mode = vortan::CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH;
    r.output_mode = vortan::OutputMode::OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING;
    r.reserved1[18] = 0x77;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    std::uint32_t points = 0, mode = 0;
    // Copying the bytes out avoids reading an integer through a pointer of another type, and it
    // works at whatever alignment the offset has.
    std::memcpy(&points, bytes + 8, 4);
    std::memcpy(&mode, bytes + 24, 4);
    EXPECT_EQ(points, 0x01020304u);
    EXPECT_EQ(mode, 3u);
    // The output mode takes a single byte at 28, so the reserved array starts at 29 and its
    // element 18 lies at 29 + 18 = 47. A wider mode field would shift both checks.
    EXPECT_EQ(bytes[28], 2);
    EXPECT_EQ(bytes[47], 0x77);
}

TEST(VortanRecords, NamedValueTestsAndTheFieldWithTheConstant) {
    struct Case {
        // The tests are plain function pointers, which only lambdas without captures convert to.
        // The written return type is needed too, because the pointer type demands exactly unsigned
        // whatever the tested method returns.
        unsigned value;
        unsigned (*test)(unsigned);
        unsigned expected;
        const char* what;
    };
    // A test does not ask whether the value equals the constant. The value 3, which is the high
    // current mode in the layout test above, still answers 2 to the mid test, as 3 & 2 does. A
    // constant of 0 can never answer anything but 0, so "not complete" has to be found by
    // comparing values.
    const Case cases[] = {
        {3, [](unsigned v) -> unsigned { return vortan::ReadyStatus(v).measurement_complete(); }, 1,
         "measurement_complete of 3"},
        {3,
         [](unsigned v) -> unsigned { return vortan::ReadyStatus(v).measurement_not_complete(); },
         0, "measurement_not_complete is always 0"},
        {0, [](unsigned v) -> unsigned { return vortan::ReadyStatus(v).measurement_complete(); }, 0,
         "measurement_complete of 0"},
        {3,
         [](unsigned v) -> unsigned {
             return vortan::CurrentSensorMode(v).current_sense_mode_i_mid();
         },
         2, "current_sense_mode_i_mid of 3"},
        {1,
         [](unsigned v) -> unsigned {
             return vortan::CurrentSensorMode(v).current_sense_mode_i_high();
         },
         1, "current_sense_mode_i_high of 1"},
        {1, [](unsigned v) -> unsigned { return vortan::Rank(v).rank_primary(); }, 1,
         "rank_primary of 1"},
        {1, [](unsigned v) -> unsigned { return vortan::Result(v).calibration_ok(); }, 0,
         "calibration_ok is always 0"},
        {1000, [](unsigned v) -> unsigned { return vortan::NumberPoints(v).max_number_points(); },
         1000, "max_number_points of 1000"},
        {25, [](unsigned v) -> unsigned { return vortan::FrameNumber(v).frame_size(); }, 25,
         "frame_size of 25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.test(c.value), c.expected) << c.what;
    }
    // The field takes a plain number and still compares with the named constant, so callers can
    // use either form.
    vortan::CheckMeasurementStatusResponse status{};
    status.ready_status = 1;
    EXPECT_EQ(status.ready_status, vortan::ReadyStatus::MEASUREMENT_COMPLETE);
}

TEST(VortanRecords, ArrayFieldsTakeAtMostTheirLength) {
    vortan::GetMeasurementResponse r{};
    // The array is filled with 9 first so that the elements after the given ten prove to be set to
    // zero, not merely left alone.
    r.voltage.fill(9.0f);
    std::vector<double> ten(10, 1.5);
    txcore::assign_array(r.voltage, ten);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(r.voltage[i], i < 10 ? 1.5f : 0.0f) << i;
    }
    r.voltage.fill(9.0f);
    // One element more than the 25 that fit. The length has to be checked before the first element
    // is written, or the old 9 in element 0 would be gone.
    EXPECT_THROW(txcore::assign_array(r.voltage, std::vector<double>(26, 1.0)), txcore::ValueError);
    EXPECT_EQ(r.voltage[0], 9.0f) << "a refused sequence changes nothing";

    // Byte fields follow the same rule as number arrays: two characters leave the last two bytes
    // zero, and five characters for four bytes are refused, not cut.
    txcore::Bytes<4> reserved{};
    txcore::assign_array(reserved, std::string_view("ab"));
    EXPECT_EQ(reserved, (txcore::Bytes<4>{'a', 'b', 0, 0}));
    EXPECT_THROW(txcore::assign_array(reserved, std::string_view("abcde")), txcore::ValueError);
}

// ---------------------------------------------------------------- result codes and errors

TEST(VortanErrors, ResultCodesRaiseTheirClasses) {
    // The reference to the type information may be kept here, since such objects live until the
    // program ends.
    struct Case {
        std::int32_t code;
        const std::type_info& type;
        const char* message;  // names the call, the code and what the code means
    };
    // Codes without a class of their own, positive ones and the smallest integer included, become
    // the unknown error. Only 0 counts as success, so a positive code is a failure as well.
    const Case cases[] = {
        {-1, typeid(vortan::Errors::QorbDeviceUndefinedError),
         "get_status failed: code -1 (device error)"},
        {-2, typeid(vortan::Errors::QorbNotImplementedError),
         "get_status failed: code -2 (not implemented)"},
        {-3, typeid(vortan::Errors::QorbValueError), "get_status failed: code -3 (invalid value)"},
        {-4, typeid(vortan::Errors::QorbNoDeviceError), "get_status failed: code -4 (no device)"},
        {-5, typeid(vortan::Errors::QorbUnknownError),
         "get_status failed: code -5 (unknown error)"},
        {1, typeid(vortan::Errors::QorbUnknownError), "get_status failed: code 1 (unknown error)"},
        {INT32_MIN, typeid(vortan::Errors::QorbUnknownError),
         "get_status failed: code -2147483648 (unknown error)"},
    };
    for (const Case& c : cases) {
        try {
            vortan::Errors::validate_call(c.code, "get_status");
            ADD_FAILURE() << c.code << " raised nothing";
        } catch (const vortan::Errors::QorbError& e) {
            // The error is caught by its base, and the exact class is compared here. An
            // EXPECT_THROW would also accept a class derived from the expected one.
            EXPECT_EQ(typeid(e), c.type) << c.code;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_NO_THROW(vortan::Errors::validate_call(0, "get_status"));
}

TEST(VortanErrors, CategoriesDecideWhoCatches) {
    // Invalid values leave a board open; runtime errors close it (close_on_error).
    EXPECT_THROW(throw vortan::Errors::QorbValueError(), txcore::ValueError);
    // This error belongs to two categories, so a handler for either takes it. Where both are
    // written for one try block, the one for the not implemented error has to come first to be
    // reached.
    EXPECT_THROW(throw vortan::Errors::QorbNotImplementedError(), txcore::NotImplementedError);
    EXPECT_THROW(throw vortan::Errors::QorbNotImplementedError(), txcore::RuntimeError);
    EXPECT_THROW(throw vortan::Errors::QorbNoDeviceError(), txcore::RuntimeError);
    EXPECT_THROW(throw vortan::Errors::QorbDeviceUndefinedError(), txcore::RuntimeError);
    EXPECT_THROW(throw vortan::Errors::QorbUnknownError(), txcore::RuntimeError);
    // The order of the handlers matters: the runtime error stands first, so a class that belonged
    // to both categories would land there and fail the test.
    try {
        throw vortan::Errors::QorbValueError();
    } catch (const txcore::RuntimeError&) {
        FAIL() << "an invalid value is not a runtime error";
    } catch (const txcore::ValueError&) {
    }
}

TEST(VortanErrors, AnotherBindingsFamilyIsNotCaughtAsThisOne) {
    using Other = txcore::QorbErrors<struct OtherLibraryTag>;
    // The tag type makes a separate set of classes out of the same template, so equal class names
    // do not make equal types. The inner handler must let the error pass and the outer one must
    // take it; an error that neither takes would escape and fail the test.
    try {
        try {
            throw Other::QorbDeviceUndefinedError();
        } catch (const vortan::Errors::QorbDeviceUndefinedError&) {
            FAIL() << "caught another library's error";
        }
    } catch (const Other::QorbDeviceUndefinedError&) {
    }
}

// ---------------------------------------------------------------- library lookup

TEST(VortanLibrary, LookupTable) {
    struct Case {
        const char* system;
        const char* machine;
        int bits;
        const char* subpath;
    };
    // On Windows the word size picks the folder, so ARM64 with 64 bits gets the win64 library.
    // Elsewhere the machine name decides: aarch64 gets the arm64 folder and other names get the
    // debian one, even armv7l with its 32 bits.
    const Case cases[] = {
        {"windows", "x86", 32, "ivm-win32/ivm.dll"},
        {"windows", "AMD64", 64, "ivm-win64/ivm.dll"},
        {"windows", "ARM64", 64, "ivm-win64/ivm.dll"},
        {"linux", "x86_64", 64, "ivm-debian/libivm.so"},
        {"linux", "aarch64", 64, "ivm-arm64/libivm.so"},
        {"linux", "armv7l", 32, "ivm-debian/libivm.so"},
        {"freebsd", "amd64", 64, "ivm-debian/libivm.so"},
        {"freebsd", "aarch64", 64, "ivm-arm64/libivm.so"},
        {"gnu/linux", "x86_64", 64, "ivm-debian/libivm.so"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(txcore::qorb_library_subpath("ivm", c.system, c.machine, c.bits),
                  QString::fromLatin1(c.subpath))
            << c.system << " " << c.machine << " " << c.bits;
    }
    // The same scheme with another prefix serves the other libraries.
    EXPECT_EQ(txcore::qorb_library_subpath("txmux", "windows", "x86", 32),
              QStringLiteral("txmux-win32/txmux.dll"));
    // An unknown system is refused by name, with no fallback to the debian folder that the other
    // systems outside Windows share.
    try {
        txcore::qorb_library_subpath("ivm", "darwin", "arm64", 64);
        FAIL();
    } catch (const txcore::NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "Unsupported platform darwin");
    }
}

TEST(VortanLibrary, LibraryLiesUnderTheDataRoot) {
    // The expected folder is the one for a machine that is neither Windows nor 64-bit ARM, so this
    // check presumes such a host.
    EXPECT_EQ(txcore::qorb_library_path("ivm", "txcore/ivmeasurer/vortan"),
              QDir(txcore::data_root()).filePath("txcore/ivmeasurer/vortan/ivm-debian/libivm.so"));
}

// ---------------------------------------------------------------- texts

TEST(VortanTexts, DecodingIsBoundedAndStrict) {
    const char sixteen[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                              'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    // No zero byte: the text ends with the field, not somewhere in the memory after it.
    EXPECT_EQ(txcore::decode_utf8(sixteen, sizeof(sixteen)), "ABCDEFGHIJKLMNOP");
    // The length gives the upper bound and the first zero byte ends the text earlier, so the "cd"
    // behind it is dropped.
    EXPECT_EQ(txcore::decode_utf8("ab\0cd", 5), "ab");
    EXPECT_EQ(txcore::decode_utf8("\xD0\x9F\xD1\x80", 4), "\xD0\x9F\xD1\x80");  // "Пр"
    // In order: a byte that UTF-8 never uses, zero written in two bytes instead of one, half of a
    // surrogate pair, a code point just above U+10FFFF, and a lead byte with nothing after it.
    // None contains a zero byte, so strlen gives the full length.
    for (const char* bad : {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xD0"}) {
        EXPECT_THROW(txcore::decode_utf8(bad, std::strlen(bad)), txcore::ValueError)
            << QByteArray(bad).toHex().toStdString();
    }
    // A multi-byte character cut by the end of the field is not valid either.
    EXPECT_THROW(txcore::decode_utf8("a\xD0\x9F", 2), txcore::ValueError);
    // This variant takes the whole length and keeps zero bytes. The expected string needs its
    // explicit length too, or it would end after "a".
    EXPECT_EQ(txcore::decode_utf8_all("a\0b", 3), std::string("a\0b", 3));
}

// ---------------------------------------------------------------- logging callback

class LibraryLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registering a name twice throws in spdlog, and an earlier test may have left a logger
        // under this one, so the name is freed first.
        spdlog::drop(vortan::VortanBinding::LOGGER);
        // The sink keeps a reference to the stream, which therefore has to outlive the registered
        // logger. TearDown drops the logger before the fixture and its stream are destroyed.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink->set_pattern("%l|%v");
        auto logger = std::make_shared<spdlog::logger>(vortan::VortanBinding::LOGGER, sink);
        // With the lowest level set, the logger passes everything on, so a line missing from the
        // output was dropped by the callback itself.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    void TearDown() override { spdlog::drop(vortan::VortanBinding::LOGGER); }

    std::ostringstream out_;
};

TEST_F(LibraryLog, LevelsOneToFourAreMappedOthersDropped) {
    vortan::Library::logging_callback(1, L"broken", nullptr);
    vortan::Library::logging_callback(2, L"odd", nullptr);
    vortan::Library::logging_callback(3, L"\u043f\u043e\u0440\u0442", nullptr);  // "порт"
    vortan::Library::logging_callback(4, L"bytes", nullptr);
    vortan::Library::logging_callback(0, L"level zero", nullptr);
    vortan::Library::logging_callback(5, L"level five", nullptr);
    vortan::Library::logging_callback(-1, L"negative", nullptr);
    // A null text at a valid level must neither crash nor write an empty line.
    vortan::Library::logging_callback(2, nullptr, nullptr);
    // The whole output is compared, so one line from the dropped levels or from the null text
    // would fail the test. It also shows that wide characters come out as UTF-8.
    EXPECT_EQ(out_.str(),
              "error|broken\nwarning|odd\ninfo|\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82\ndebug|bytes\n");
}

TEST_F(LibraryLog, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                vortan::Library::logging_callback(3, L"x", nullptr);
            }
        });
    }
    // The threads are joined before the stream is read, because the sink's lock covers its writes
    // but not a direct look at the stream.
    for (auto& t : threads) {
        t.join();
    }
    const std::string text = out_.str();
    // Four threads with 200 calls each give 800 line ends; a lost line would lower the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
}

TEST(LibraryLogDefault, OwnLoggerShowsOnlyWarningsAndErrorsAsBareText) {
    // A logger left by another test is removed first, so that the one examined below is the one
    // made here.
    spdlog::drop(vortan::VortanBinding::LOGGER);
    txcore::ensure_library_logger(vortan::VortanBinding::LOGGER);
    const auto logger = spdlog::get(vortan::VortanBinding::LOGGER);
    ASSERT_TRUE(logger);
    ASSERT_EQ(logger->sinks().size(), 1u);
    // The limit sits on the sink and not on the logger. A further sink attached to the same logger
    // can therefore still receive info and debug lines.
    EXPECT_EQ(logger->sinks()[0]->level(), spdlog::level::warn);
    EXPECT_TRUE(logger->should_log(spdlog::level::debug)) << "the logger itself drops nothing";
    // If no logger has that name, the lookup gives null and the check holds as well; it fails only
    // when both names share one logger.
    EXPECT_NE(logger, spdlog::get("tarnix-q"));
}

// ---------------------------------------------------------------- profile buffers

// A library's get_profile stand-in for each case; `allocator` is the binding's.
struct ProfileCase {
    const char* what;
    std::function<std::int32_t(char**, txcore::QorbAllocator)> library;
    std::optional<std::string> text;  // absent: an error is expected
};

TEST(VortanProfile, BuffersAreReleasedWhateverHappens) {
    // Static storage lets the lambda below use the array without a capture.
    static char foreign[] = "not ours";
    const ProfileCase cases[] = {
        {"one buffer",
         [](char** text, txcore::QorbAllocator allocate) {
             char* b = static_cast<char*>(allocate(5));
             std::memcpy(b, "hello", 5);  // n bytes exactly: the extra byte ends the text
             *text = b;
             return 0;
         },
         "hello"},
        {"several calls, the last one used",
         [](char** text, txcore::QorbAllocator allocate) {
             // The first two buffers are never handed back through the text pointer, so the reader
             // has to keep account of each allocation to release them all.
             allocate(100);
             allocate(3);
             // Eight bytes are asked for and seven written, yet the text must end after "profile".
             // This relies on the allocator handing out memory filled with zeros.
             char* b = static_cast<char*>(allocate(8));
             std::memcpy(b, "profile", 7);
             *text = b;
             return 0;
         },
         "profile"},
        {"failure after allocation",
         [](char** text, txcore::QorbAllocator allocate) {
             *text = static_cast<char*>(allocate(64));
             // The buffer is allocated and the pointer set, but the failure code wins: the text is
             // ignored and an error is raised.
             return -1;
         },
         std::nullopt},
        {"no text pointer",
         [](char**, txcore::QorbAllocator allocate) {
             // Success with the pointer left untouched means an empty profile, not an error, even
             // though a buffer was allocated.
             allocate(16);
             return 0;
         },
         ""},
        {"a pointer into the middle of a buffer",
         [](char** text, txcore::QorbAllocator allocate) {
             // The text runs from the pointer to the end of the buffer it lies in: 6 - 2 = 4
             // characters, "cdef". A length counted from the start of the buffer would read past
             // its end.
             char* b = static_cast<char*>(allocate(6));
             std::memcpy(b, "abcdef", 6);
             *text = b + 2;
             return 0;
         },
         "cdef"},
        {"a pointer that is not one of the buffers",
         [](char** text, txcore::QorbAllocator) {
             *text = foreign;
             return 0;
         },
         std::nullopt},
    };
    for (const ProfileCase& c : cases) {
        // The result stays absent when the read throws, which keeps an error apart from an empty
        // text. An exception from outside this error family would escape the handler and fail the
        // test.
        std::optional<std::string> got;
        try {
            // The first callable turns the result code into an exception. The second is for text
            // that cannot be accepted: the foreign pointer comes with code 0, so only that
            // callable can raise its error.
            got = txcore::read_library_profile(
                c.library, [](std::int32_t code) { vortan::Errors::validate_call(code); },
                [] { throw vortan::Errors::QorbUnknownError(); });
        } catch (const vortan::Errors::QorbError&) {
        }
        EXPECT_EQ(got, c.text) << c.what;
    }
    // Leaks of any case show in the sanitizer build.
}

TEST(VortanProfile, AllocatorOutsideAReadGivesNothing) {
    txcore::QorbAllocator captured = nullptr;
    txcore::read_library_profile(
        [&](char**, txcore::QorbAllocator allocate) {
            // The allocator is a plain function pointer and cannot carry the state of one read, so
            // it can be kept and called after the read is over.
            captured = allocate;
            return 0;
        },
        [](std::int32_t) {}, [] {});
    ASSERT_NE(captured, nullptr);
    // With no read in progress there is no list to enter a buffer in, so nobody would free it;
    // null is returned instead.
    EXPECT_EQ(captured(10), nullptr);
}

// ---------------------------------------------------------------- closed handle

TEST(VortanHandle, RequestsOnAClosedHandleFailWithoutTheLibrary) {
    // No library is needed for these: the closed handle answers before any call.
    vortan::IvmDeviceHandle handle("com:///dev/nothing", /*defer_open=*/true);
    EXPECT_FALSE(handle.is_open());
    EXPECT_EQ(handle.uri(), "com:///dev/nothing");
    // Each request is wrapped as a function without a result, so that calls with different return
    // types fit in one table.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"get_measurement", [&] { handle.get_measurement(0); }},
        {"get_identity_information", [&] { handle.get_identity_information(); }},
        {"start_autocalibration", [&] { handle.start_autocalibration(); }},
        {"get_status", [&] { handle.get_status(); }},
        {"start_measurement", [&] { handle.start_measurement(); }},
        {"check_measurement_status", [&] { handle.check_measurement_status(); }},
        {"get_measurement_raw", [&] { handle.get_measurement_raw(0); }},
        {"get_device_rank", [&] { handle.get_device_rank(); }},
        {"get_measurement_settings", [&] { handle.get_measurement_settings(); }},
        {"set_measurement_settings",
         [&] { handle.set_measurement_settings(vortan::MeasurementSettingsRequest{}); }},
        {"get_calibration_settings", [&] { handle.get_calibration_settings(); }},
        {"set_calibration_settings",
         [&] { handle.set_calibration_settings(vortan::CalibrationSettingsRequest{}); }},
        {"get_profile", [&] { handle.get_profile(); }},
        {"set_profile", [&] { handle.set_profile("x"); }},
    };
    for (const auto& [name, request] : requests) {
        try {
            // The failures reported here do not end the test, so one request with the wrong
            // behaviour does not hide those after it.
            request();
            ADD_FAILURE() << name << " did not fail";
        } catch (const vortan::Errors::QorbDeviceUndefinedError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << typeid(e).name();
        }
    }
    EXPECT_FALSE(handle.close_device()) << "closing a closed handle calls nothing";
}

TEST(VortanHandle, FieldValuesAreCheckedBeforeAnything) {
    vortan::IvmDeviceHandle handle("com:///dev/nothing", true);
    // The handle is closed, so the order of checks shows: had the open state been tested first,
    // the error would be a device error, which is not a ValueError. In each call only one text is
    // too long and the others are empty.
    EXPECT_THROW(handle.set_measurement_settings(10000, 100, 100, 0, 5, "12345", 2, 0, ""),
                 txcore::ValueError);
    EXPECT_THROW(
        handle.set_measurement_settings(10000, 100, 100, 0, 5, "", 2, 0, std::string(20, 'x')),
        txcore::ValueError);
    EXPECT_THROW(handle.set_calibration_settings(std::string(9, 'x'), 1, 0, 1, 0, 1, 0, 1, 0, ""),
                 txcore::ValueError);
}

TEST(VortanHandle, AUriWithAZeroByteIsRefused) {
    EXPECT_THROW(vortan::IvmDeviceHandle(std::string("com:///dev/tty\0../x", 19), true),
                 txcore::ValueError);
}

}  // namespace
