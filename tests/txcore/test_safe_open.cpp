// Safe opening: strict versions and masks, the INI dialect of "cur.ini", and the checking
// chain with every error and force_open, on a handle type whose board answers as each case
// needs (the chain is generic over the handle type; the real binding against a board
// emulator is tested in test_vortan_board.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txcore/ivmeasurer/safe_open.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

using txcore::check_version;

namespace {

// ---------------------------------------------------------------- versions and masks

TEST(CheckVersion, MaskTable) {
    struct Case {
        const char* mask;
        const char* version;
        bool matches;
    };
    // Both ends of a range belong to it: for "1.2.0-1.4.0", versions 1.2.0 and 1.4.0 match while
    // 1.1.9 and 1.4.1 do not. Text that is not a strict version, on either side, answers false
    // instead of throwing. The letter of a pre-release outranks its number, so 1.2a9 lies below
    // 1.2b1 although 9 is greater than 1.
    const Case cases[] = {
        {"1.2.0-1.4.0", "1.2.0", true},
        {"1.2.0-1.4.0", "1.3.7", true},
        {"1.2.0-1.4.0", "1.4.0", true},
        {"1.2.0-1.4.0", "1.4.1", false},
        {"1.2.0-1.4.0", "1.1.9", false},
        {"1.2", "1.2.0", true},  // a missing patch is 0
        {"1.2.0", "1.2", true},
        {"1.2.3", "1.2.3", true},
        {"1.2.3", "1.2.4", false},
        {"1.2.0 - 1.4.0", "1.3.0", false},      // blanks around "-"
        {"1.2.0-1.3.0-1.4.0", "1.3.0", false},  // two "-"
        {"1.2.0-", "1.3.0", false},
        {"-1.4.0", "1.3.0", false},
        {"1.10.0-1.20.0", "1.9.0", false},  // numbers, not text
        {"1.10.0-1.20.0", "1.11.0", true},
        {"1.2b1-1.2", "1.2a9", false},  // a pre-release orders before its release
        {"1.2b1-1.2", "1.2b3", true},
        {"1.2a1-1.2b1", "1.2.0", false},
        {"1.2", "1.2a1", false},
        {"1.02", "1.2.0", true},
        {"1.2.3.4", "1.2.3", false},  // not strict versions
        {"v1.2", "1.2.0", false},
        {"1", "1.0.0", false},
        {"1.2c1", "1.2.0", false},
        {"", "1.2.0", false},
        {"1.2.0", "", false},
        {"1.2.0", "1.2.0 ", false},
        {"1.2.0", "x", false},
    };
    for (const Case& c : cases) {
        // check_version takes the version first and the mask second, the reverse of the order in
        // the table. Both are strings, so the compiler would not notice a swap.
        EXPECT_EQ(check_version(c.version, c.mask), c.matches)
            << "mask '" << c.mask << "' version '" << c.version << "'";
    }
}

// ---------------------------------------------------------------- the INI dialect

TEST(DeviceConfigDialect, SectionsKeysAndValues) {
    // One text carries the whole dialect: both comment signs, "=" and ":" as separators, blanks
    // around a value, a section without keys and a value continued on an indented line.
    const txcore::DeviceConfig config = txcore::parse_device_config(
        "; comment\n"
        "# another\n"
        "[Global]\n"
        "Name = VortanIVM  \n"
        "\n"
        "[1.0.2]\n"
        "b = 1.3.0-1.3.9\n"
        "A=1.2.3\n"
        "c: 2.0\n"
        "[empty]\n"
        "[last]\n"
        "long = first\n"
        "  second\n");
    // Sections keep the order of the file (Global, 1.0.2, empty, last), which is what makes the
    // index 2 below meaningful. The ASSERT guards that indexing.
    ASSERT_EQ(config.sections.size(), 4u);
    EXPECT_EQ(config.sections[2].title, "empty");
    EXPECT_TRUE(config.sections[2].entries.empty()) << "a section without keys exists";
    // A key is found whatever its letter case, and the two blanks after the value in the file are
    // gone.
    EXPECT_EQ(config.section("Global")->value("NAME"), "VortanIVM");
    EXPECT_EQ(config.section("global"), nullptr) << "titles are matched exactly";
    // Entries stay in file order, b before a, and are not sorted; the masks of the checking chain
    // are reported in this order too. Keys are stored in lower case, so the file's "A" comes back
    // as "a".
    const auto& versions = config.section("1.0.2")->entries;
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0], (std::pair<std::string, std::string>("b", "1.3.0-1.3.9")));
    EXPECT_EQ(versions[1], (std::pair<std::string, std::string>("a", "1.2.3")));
    EXPECT_EQ(versions[2], (std::pair<std::string, std::string>("c", "2.0")));
    // An indented line continues the value above it: its indentation is dropped and the two parts
    // are joined by a line break.
    EXPECT_EQ(config.section("last")->value("long"), "first\nsecond");
}

TEST(DeviceConfigDialect, TheReadersOwnErrors) {
    struct Case {
        const char* what;
        const char* text;
        // nullptr marks the row whose over-long line is built in the loop; for that row the
        // exception type alone is checked.
        const char* line;  // expected in the message
    };
    const Case cases[] = {
        {"key before the first section", "Name = x\n[Global]\n", "line 1"},
        {"section given twice", "[Global]\nName = x\n[1.0]\na = 1.0\n[Global]\n", "line 5"},
        {"empty section given twice", "[A]\n[A]\n", "line 2"},
        {"key given twice", "[Global]\nName = x\nname = y\n", "line 3"},
        {"line without a value", "[Global]\nName\n", "line 2"},
        {"section without closing bracket", "[Global\nName = x\n", "line 1"},
        {"line too long", "[Global]\nName = x\n[1.0]\na = 1.0.0\n", nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        if (c.line == nullptr) {
            // Makes a line of 304 characters, "b = " and 300 digits, which exceeds what the reader
            // accepts for one line.
            text += "b = " + std::string(300, '1') + "\n";
        }
        // Written out instead of EXPECT_THROW because the message has to be inspected. An
        // exception of another type leaves the loop and fails the whole test.
        try {
            txcore::parse_device_config(text, "cur.ini");
            ADD_FAILURE() << c.what;
        } catch (const txcore::ConfigParseError& e) {
            if (c.line != nullptr) {
                EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos)
                    << c.what << ": " << e.what();
            }
        }
    }
}

TEST(DeviceConfigDialect, FileMustBeUtf8Text) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cur.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The byte 0xFF occurs in no valid UTF-8 text. The backslash of the line break ends the hex
    // escape; a hex digit straight after FF would be read as part of it.
    file.write("[Global]\nName = \xFF\n");
    file.close();
    EXPECT_THROW(txcore::read_device_config(path.toStdString()), txcore::ConfigParseError);
    // A file that cannot be opened is told apart from one that cannot be understood: OSError here,
    // ConfigParseError above.
    EXPECT_THROW(txcore::read_device_config(dir.filePath("missing.ini").toStdString()),
                 txcore::OSError);
}

TEST(DeviceConfigDialect, RelativePathsAreTakenFromTheUserConfigurationOrTheMeasurerFolder) {
    QTemporaryDir config_home;
    ASSERT_TRUE(config_home.isValid());
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Points the user configuration at a new, empty folder, so that a cur.ini of whoever runs the
    // test cannot decide the first lookup. The variable belongs to the whole process, hence the
    // value saved before.
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
    const std::string installed =
        QDir(txcore::data_root()).filePath("txcore/ivmeasurer/cur.ini").toStdString();
    // With no file in the user's folder the lookup falls back to the one under data_root().
    EXPECT_EQ(txcore::resolve_device_config_path("cur.ini"), installed);
    // The user's own file, once there, overrides the installed one.
    ASSERT_TRUE(QDir(config_home.path()).mkpath("tarnix-q"));
    QFile own(config_home.filePath("tarnix-q/cur.ini"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // The file stays empty: being there is enough to win over the installed one, since resolving a
    // path does not parse the contents.
    own.close();
    EXPECT_EQ(txcore::resolve_device_config_path("cur.ini"),
              config_home.filePath("tarnix-q/cur.ini").toStdString());
    // An absolute path comes back unchanged, without being searched for in either folder.
    EXPECT_EQ(txcore::resolve_device_config_path("/etc/x/cur.ini"), "/etc/x/cur.ini");
    qputenv("XDG_CONFIG_HOME", old);
}

// ---------------------------------------------------------------- the checking chain

// What the board behind FakeHandle does; one per test.
struct FakeBoard {
    // With open_fails set, open_device() throws and leaves the board closed. With close_fails set,
    // close_device() throws after the board has already been marked closed.
    bool open_fails = false;
    bool close_fails = false;
    std::function<void()> identity_error;  // throws when set
    std::string library_version = "1.0.2";
    std::string controller_name = "VortanIVM";
    unsigned firmware[3] = {1, 2, 3};

    // The open state and both counters belong to the board and not to the handle, so a test can
    // still read them after the chain has destroyed its handle.
    bool open = false;
    // Attempts are counted, including those that then throw; closes below is counted the same way,
    // but closing a closed board does not count.
    int opens = 0;
    int closes = 0;
};
// open_device_safe creates the handle itself from a URI and a flag, so a test has no argument
// through which to pass its board. The fixture sets this pointer instead. It must stay valid as
// long as a FakeHandle lives, because the destructor reads it.
FakeBoard* board = nullptr;

// Offers the members that the chain, a template over the handle type, is run with here. The
// answers come from *board, and the handle itself keeps nothing but its URI.
class FakeHandle {
  public:
    FakeHandle(std::string uri, bool defer_open) : uri_(std::move(uri)) {
        EXPECT_TRUE(defer_open) << "the chain opens the board itself";
    }
    ~FakeHandle() {
        // A destructor is noexcept by default, so an exception from a failing close would end the
        // process if it got out of here. After an explicit close this call finds the board closed
        // and counts nothing.
        try {
            close_device();
        } catch (...) {
        }
    }
    bool open_device() {
        if (board->open) {
            return false;
        }
        ++board->opens;
        if (board->open_fails) {
            throw txcore::vortan::Errors::QorbDeviceUndefinedError();
        }
        board->open = true;
        return true;
    }
    bool close_device() {
        if (!board->open) {
            return false;
        }
        ++board->closes;
        // Cleared before the possible throw, so that a failed close leaves the board closed. When
        // the destructor then calls again, it returns at the top and closes stays at 1.
        board->open = false;
        if (board->close_fails) {
            throw txcore::vortan::Errors::QorbDeviceUndefinedError();
        }
        return true;
    }
    const std::string& uri() const { return uri_; }
    std::string lib_version() { return board->library_version; }
    txcore::vortan::GetIdentityInformationResponse get_identity_information() {
        if (board->identity_error) {
            board->identity_error();
        }
        // Value-initialised, so the response fields that are not filled in below are zero instead
        // of indeterminate.
        txcore::vortan::GetIdentityInformationResponse r{};
        txcore::assign_array(r.controller_name, std::string_view(board->controller_name));
        r.firmware_major = static_cast<std::uint8_t>(board->firmware[0]);
        r.firmware_minor = static_cast<std::uint8_t>(board->firmware[1]);
        r.firmware_bugfix = static_cast<std::uint16_t>(board->firmware[2]);
        return r;
    }

  private:
    std::string uri_;
};

constexpr const char* URI = "com:///dev/ttyFAKE0";

// The members are public because the lambdas of the tables take a SafeOpen&. TEST_F derives a
// class from the fixture, and a derived class may not reach protected members through a reference
// to its base.
class SafeOpen : public ::testing::Test {
  public:  // the case tables below set the board up through these
    // GoogleTest builds a new fixture for each test, so every test starts with the default,
    // compatible board.
    void SetUp() override { board = &board_; }
    void TearDown() override { board = nullptr; }

    // Writes the text to one fixed file, replacing what an earlier call put there, and returns its
    // path. The QFile is closed when it goes out of scope, so the text is on disk before a caller
    // reads it.
    std::string config(const std::string& text) {
        const QString path = dir_.filePath("cur.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path.toStdString();
    }
    // Fits the default board: library 1.0.2 has its section and firmware 1.2.3 equals fw1.
    // Changing one board value is therefore enough to make one particular check fail.
    std::string good_config() {
        return config("[Global]\nName = VortanIVM\n[1.0.2]\nfw1 = 1.2.3\nfw2 = 1.3.0-1.3.9\n");
    }

    // Runs the chain on FakeHandle and collects each log call in log_ as a level and a text,
    // converted from wide characters. Errors pass through to the caller.
    txcore::SafeOpenResult<FakeHandle> open(const std::string& path, bool force = false) {
        return txcore::open_device_safe<FakeHandle>(
            URI, path,
            [this](std::int32_t level, const wchar_t* text, void* user) {
                EXPECT_EQ(user, nullptr);
                log_.emplace_back(level, QString::fromWCharArray(text).toStdString());
            },
            force);
    }

    // Runs the call expecting error E; returns it.
    template <class E>
    E expect_error(const std::string& path, bool force = false) {
        try {
            open(path, force);
        } catch (const E& e) {
            // The catch clause also accepts classes derived from E; comparing the dynamic type
            // makes the check exact.
            EXPECT_EQ(typeid(e), typeid(E));
            return e;
        }
        ADD_FAILURE() << "no " << typeid(E).name();
        // Something has to leave the function when no error came, and E need not have a default
        // constructor, so there is nothing to return.
        throw std::logic_error("unreachable");
    }

    FakeBoard board_;
    QTemporaryDir dir_;
    std::vector<std::pair<int, std::string>> log_;
};

TEST_F(SafeOpen, ACompatibleBoardIsReturnedOpenWithEverythingFound) {
    auto result = open(good_config());
    ASSERT_TRUE(result.handle);
    EXPECT_TRUE(result.status);
    EXPECT_TRUE(board_.open);
    EXPECT_EQ(result.handle->uri(), URI);
    EXPECT_EQ(result.controller_name, "VortanIVM");
    EXPECT_EQ(result.library_version, "1.0.2");
    EXPECT_EQ(result.firmware_version, "1.2.3");
    EXPECT_EQ(result.firmware_masks, (std::vector<std::string>{"1.2.3", "1.3.0-1.3.9"}));
    // A board that passes the checks leaves no log line.
    EXPECT_TRUE(log_.empty());
    result.handle.reset();
    EXPECT_FALSE(board_.open) << "the temporary handle closes the board when dropped";
}

TEST_F(SafeOpen, ControllerNameIsComparedWithoutLetterCase) {
    board_.controller_name = "vortanivm";
    EXPECT_TRUE(open(good_config()).status);
}

TEST_F(SafeOpen, FirmwareRangeMatches) {
    // Makes the firmware 1.3.9, the upper end of fw2. It does not equal fw1, so one matching mask
    // out of the two is enough.
    board_.firmware[1] = 3;
    board_.firmware[2] = 9;
    EXPECT_TRUE(open(good_config()).status);
}

TEST_F(SafeOpen, ABoardThatCannotBeOpenedFailsEvenWithForce) {
    board_.open_fails = true;
    // Force covers failed checks, not a failed opening: without an open board there is no handle
    // to return.
    for (bool force : {false, true}) {
        expect_error<txcore::OpenDeviceError>(good_config(), force);
    }
    EXPECT_FALSE(board_.open);
}

TEST_F(SafeOpen, EachFailingCheckClosesTheBoardAndNamesWhatFailed) {
    struct Case {
        const char* what;
        std::function<std::string(SafeOpen&)> setup;  // answers the config path
        // Has to make the call itself, since the expected error type differs from row to row.
        // Where it calls config() again, it rewrites the same file with the same text.
        std::function<void()> expect;                 // runs the call, checks the error
    };
    const std::string missing = dir_.filePath("nothing/cur.ini").toStdString();
    const std::vector<Case> cases = {
        {"no configuration file", [&](SafeOpen&) { return missing; },
         [&] { EXPECT_EQ(expect_error<txcore::ConfigNotFound>(missing).path(), missing); }},
        {"library version not a section",
         [](SafeOpen& t) {
             t.board_.library_version = "9.9";
             return t.good_config();
         },
         [&] {
             EXPECT_STREQ(expect_error<txcore::BadConfig>(good_config()).what(),
                          "Library version 9.9 not found in config");
         }},
        {"identity request fails",
         [](SafeOpen& t) {
             t.board_.identity_error = [] {
                 throw txcore::vortan::Errors::QorbNotImplementedError();
             };
             return t.good_config();
         },
         [&] {
             // The text of the original error comes first in the message. This one contributes
             // nothing, so the message starts with the blank; the next row shows "bad bytes" in
             // that place.
             EXPECT_STREQ(expect_error<txcore::GINFError>(good_config()).what(),
                          " occurred while reading identity information (GINF not implemented?)");
         }},
        {"identity text not decodable",
         [](SafeOpen& t) {
             t.board_.identity_error = [] { throw txcore::ValueError("bad bytes"); };
             return t.good_config();
         },
         [&] {
             EXPECT_STREQ(expect_error<txcore::GINFError>(good_config()).what(),
                          "bad bytes occurred while reading identity information (GINF not "
                          "implemented?)");
         }},
        {"no Name in Global",
         [](SafeOpen& t) { return t.config("[Global]\nname2 = x\n[1.0.2]\nfw = 1.2.3\n"); },
         [&] {
             EXPECT_STREQ(expect_error<txcore::BadConfig>(
                              config("[Global]\nname2 = x\n[1.0.2]\nfw = 1.2.3\n"))
                              .what(),
                          "Section Global parameter Name not found");
         }},
        {"another controller",
         [](SafeOpen& t) {
             t.board_.controller_name = "Other";
             return t.good_config();
         },
         [&] {
             const auto e = expect_error<txcore::BadControllerName>(good_config());
             EXPECT_EQ(e.controller_name(), "Other");
             EXPECT_EQ(e.library_version(), "1.0.2");
             EXPECT_EQ(e.firmware_version(), "1.2.3");
             // Empty although the section has two masks: the name is compared before the masks are
             // collected.
             EXPECT_TRUE(e.firmware_masks().empty());
         }},
        {"firmware below every mask",
         [](SafeOpen& t) {
             // Firmware 0.2.3 lies below 1.2.3 and below the range from 1.3.0.
             t.board_.firmware[0] = 0;
             return t.good_config();
         },
         [&] {
             const auto e = expect_error<txcore::BadFirmwareVersion>(good_config());
             EXPECT_EQ(e.controller_name(), "VortanIVM");
             EXPECT_EQ(e.library_version(), "1.0.2");
             EXPECT_EQ(e.firmware_version(), "0.2.3");
             EXPECT_EQ(e.firmware_masks(), (std::vector<std::string>{"1.2.3", "1.3.0-1.3.9"}));
         }},
        {"library-version section without keys",
         [](SafeOpen& t) { return t.config("[Global]\nName = VortanIVM\n[1.0.2]\n"); },
         [&] {
             // A section without keys is a valid one that offers no mask, so no firmware can match
             // it. This is a firmware error and not BadConfig.
             const auto e = expect_error<txcore::BadFirmwareVersion>(
                 config("[Global]\nName = VortanIVM\n[1.0.2]\n"));
             EXPECT_TRUE(e.firmware_masks().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the counters and settings of the previous row. Assigning keeps the address of
        // board_, so the global pointer remains valid.
        board_ = FakeBoard{};
        log_.clear();
        c.setup(*this);
        c.expect();
        // Holds for the missing file too: the board is opened before the configuration is looked
        // at.
        EXPECT_EQ(board_.opens, 1);
        EXPECT_FALSE(board_.open) << "closed before the error is raised";
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].first, 2);
        // rfind with position 0 can match at the start only, which makes it a test for the prefix.
        EXPECT_EQ(log_[0].second.rfind(std::string("Try to open device on port ") + URI + ": ", 0),
                  0u)
            << log_[0].second;
    }
}

TEST_F(SafeOpen, TheLogNamesTheErrorWithItsValues) {
    // Firmware 2.2.3 lies above both masks.
    board_.firmware[0] = 2;
    expect_error<txcore::BadFirmwareVersion>(good_config());
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].second, std::string("Try to open device on port ") + URI +
                                  ": BadFirmwareVersion('VortanIVM', '1.0.2', '2.2.3', "
                                  "['1.2.3', '1.3.0-1.3.9'])");
}

TEST_F(SafeOpen, ForceOpenLogsAndLeavesTheBoardOpen) {
    board_.firmware[0] = 2;
    auto result = open(good_config(), /*force=*/true);
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(board_.open);
    // The failed check must not close the board on the way, not even to open it again.
    EXPECT_EQ(board_.closes, 0);
    EXPECT_EQ(result.firmware_version, "2.2.3");
    EXPECT_EQ(result.firmware_masks.size(), 2u);
    ASSERT_EQ(log_.size(), 2u);
    // The failed check is logged at level 2 as in an unforced call, followed by the notice at
    // level 1.
    EXPECT_EQ(log_[0].first, 2);
    EXPECT_EQ(log_[1], (std::pair<int, std::string>(
                           1,
                           "Error occurred, but device will be opened because force_open flag "
                           "is set to True")));
}

TEST_F(SafeOpen, ForceOpenWithoutNameStopsBeforeComparingNames) {
    board_.controller_name = "Other";  // would be BadControllerName
    auto result = open(config("[Global]\n[1.0.2]\nfw = 1.2.3\n"), true);
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(board_.open);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_NE(log_[0].second.find("BadConfig('Section Global parameter Name not found')"),
              std::string::npos);
    // The chain stopped at the missing Name, before collecting masks, while the controller name
    // had already been read from the board.
    EXPECT_TRUE(result.firmware_masks.empty());
    EXPECT_EQ(result.controller_name, "Other");
}

TEST_F(SafeOpen, ForceOpenWithoutConfigurationLeavesLaterValuesAbsent) {
    // The configuration is the first thing needed after opening. When it is missing, a forced call
    // skips the remaining steps, and the values they would have found stay empty.
    auto result = open(dir_.filePath("none.ini").toStdString(), true);
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(board_.open);
    EXPECT_FALSE(result.library_version);
    EXPECT_FALSE(result.controller_name);
    EXPECT_FALSE(result.firmware_version);
}

TEST_F(SafeOpen, AFailingCloseDoesNotReplaceTheOriginalError) {
    // The firmware panel needs the values of BadFirmwareVersion, whatever closing does.
    board_.firmware[0] = 2;
    board_.close_fails = true;
    const auto e = expect_error<txcore::BadFirmwareVersion>(good_config());
    EXPECT_EQ(e.firmware_version(), "2.2.3");
    // One close and no more: the handle's destructor finds the board already marked closed.
    EXPECT_EQ(board_.closes, 1);
    EXPECT_FALSE(board_.open);
}

TEST_F(SafeOpen, AnUnreadableConfigurationPassesTheReadersErrorAndClosesTheBoard) {
    // The key before the first section makes the reader throw. The error reaches the caller with
    // its own type, and the board is closed on the way out.
    EXPECT_THROW(open(config("Name = x\n[Global]\n")), txcore::ConfigParseError);
    EXPECT_FALSE(board_.open);
    EXPECT_TRUE(log_.empty()) << "not one of the checks' errors";
}

}  // namespace
