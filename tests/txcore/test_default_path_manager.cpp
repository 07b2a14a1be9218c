/*
 * Checks how files numbered as prefix, underscore, digits, dot and extension are found in a folder
 * of a device, using real temporary directories. The parameterised suite fills a folder, then asks
 * the manager for the next path to save to and the last one to open. The other tests cover literal
 * matching, defaults, creation of the folder, and failures when the device or folder is
 * unavailable. Files are put in place before the manager is asked, as its answers come from the
 * disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "txbase/errors.h"
#include "txcore/filemanager/default_path_manager.h"

using txcore::DefaultPathError;
using txcore::DefaultPathManager;

namespace {

// Creates an empty file. The folder must exist already, as opening a QFile creates no parents. A
// failed ASSERT_TRUE leaves this helper only, and the calling test runs on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// One state of the folder and the two answers expected for it. The names are relative to the
// folder, and a trailing slash in present asks for a subfolder instead of a file.
struct SeriesCase {
    const char* title;
    QStringList present;
    QString next;
    QString last;  // empty: no last file
};

class Series : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(Series, NextAndLastFileFollowTheNumbers) {
    const SeriesCase& c = GetParam();
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    const QString dir = device.path() + "/Tarnix Q";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString& name : c.present) {
        if (name.endsWith('/')) {
            ASSERT_TRUE(QDir().mkdir(dir + "/" + name));
        } else {
            touch(dir + "/" + name);
        }
    }
    const DefaultPathManager manager(device.path(), "Tarnix Q", "screen", "png");
    // Numbers are compared by value: with screen_3.png and screen_10.png the highest is 10,
    // although 3 sorts later as text, so the next name is screen_11.png. The last file is asked
    // for afterwards, which also shows that asking for a save path creates no file.
    EXPECT_EQ(manager.save_file_path(), dir + "/" + c.next);
    const auto last = manager.open_file_path();
    if (c.last.isEmpty()) {
        EXPECT_FALSE(last.has_value());
    } else {
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, dir + "/" + c.last);
    }
}

// The title becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    DefaultPathManager, Series,
    ::testing::Values(
        SeriesCase{"empty", {}, "screen_0.png", ""},
        SeriesCase{"numeric_order_and_strays",
                   {"screen_3.png", "screen_10.png", "screen_7.png.bak", "screen_x.png"},
                   "screen_11.png",
                   "screen_10.png"},
        // What follows the extension is not looked at, so a backup still holds its number.
        SeriesCase{"suffix_after_extension",
                   {"screen_12.png.bak", "screen_3.png"},
                   "screen_13.png",
                   "screen_12.png.bak"},
        SeriesCase{"not_of_the_series",
                   {"screen_.png", "screen_4.jpg", "xscreen_9.png", "Screen_9.png", "screen_-9.png",
                    "board_9.png", "screen_9png", "screen_٣.png"},
                   "screen_0.png",
                   ""},
        SeriesCase{
            "leading_zeros", {"screen_007.png", "screen_2.png"}, "screen_8.png", "screen_007.png"},
        SeriesCase{"folders_count_too", {"screen_5.png/"}, "screen_6.png", "screen_5.png"},
        // More digits than any integer holds: still one past, never an overwrite.
        SeriesCase{"huge_number",
                   {"screen_99999999999999999999999.png", "screen_8.png"},
                   "screen_100000000000000000000000.png",
                   "screen_99999999999999999999999.png"}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.title); });

// Read as a pattern, a+b would also match aab, and the dot in x.y would match the z of xzy, giving
// 10 or 7. Taken literally only number 4 counts, hence 5.
TEST(DefaultPathManager, PrefixIsTakenLiterally) {
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    touch(device.path() + "/a+b_4.x.y");
    touch(device.path() + "/aab_9.x.y");
    touch(device.path() + "/a+b_6.xzy");
    const DefaultPathManager manager(device.path(), "", "a+b", "x.y");
    EXPECT_EQ(manager.save_file_path(), device.path() + "/a+b_5.x.y");
}

TEST(DefaultPathManager, DefaultsAreBoardFilesInTheDevice) {
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    touch(device.path() + "/board_1.uzf");
    const DefaultPathManager manager(device.path() + "/");
    EXPECT_EQ(manager.directory(), device.path() + "/");
    EXPECT_EQ(manager.save_file_path(), device.path() + "/board_2.uzf");
    EXPECT_EQ(manager.open_file_path(), device.path() + "/board_1.uzf");
}

TEST(DefaultPathManager, CreatesTheDirectoryWithItsParents) {
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    const DefaultPathManager manager(device.path(), "Tarnix Q/plans");
    EXPECT_FALSE(manager.open_file_path().has_value());
    EXPECT_TRUE(QFileInfo(device.path() + "/Tarnix Q/plans").isDir());
}

TEST(DefaultPathManager, MissingDeviceFailsAndCreatesNothing) {
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString device = parent.path() + "/STICK";
    const DefaultPathManager manager(device, "Tarnix Q");
    EXPECT_FALSE(manager.is_default_path_available());
    try {
        manager.save_file_path();
        FAIL() << "no error";
    } catch (const txcore::OSError& e) {
        // Caught as OSError, so callers that handle only that type see this failure too; the cast
        // confirms the more exact type.
        EXPECT_NE(dynamic_cast<const DefaultPathError*>(&e), nullptr);
        EXPECT_EQ(e.message(), "Directory " + device.toStdString() + " does not exists");
    }
    EXPECT_THROW(manager.open_file_path(), DefaultPathError);
    EXPECT_FALSE(QFileInfo::exists(device));
}

TEST(DefaultPathManager, UncreatableDirectoryFails) {
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    touch(device.path() + "/Tarnix Q");  // a file where the folder should be
    // The device exists, so availability is true; the failure comes only when the folder is to be
    // made below a plain file.
    const DefaultPathManager manager(device.path(), "Tarnix Q/sub");
    EXPECT_TRUE(manager.is_default_path_available());
    EXPECT_THROW(manager.save_file_path(), DefaultPathError);
}

TEST(DefaultPathManager, AvailabilityMeansAnExistingDirectory) {
    QTemporaryDir device;
    ASSERT_TRUE(device.isValid());
    touch(device.path() + "/file");
    EXPECT_TRUE(DefaultPathManager(device.path()).is_default_path_available());
    EXPECT_FALSE(DefaultPathManager(device.path() + "/file").is_default_path_available());
    EXPECT_FALSE(DefaultPathManager(device.path() + "/none").is_default_path_available());
}

TEST(JoinPath, BehavesLikeTheFileNamesNeed) {
    EXPECT_EQ(txcore::join_path("/media/usb/", "STICK"), "/media/usb/STICK");
    EXPECT_EQ(txcore::join_path("/media/usb", "STICK"), "/media/usb/STICK");
    EXPECT_EQ(txcore::join_path("./", "Tarnix Q"), "./Tarnix Q");
    // An empty second part still gets the slash, while an empty first part adds none; an absolute
    // second part replaces the first.
    EXPECT_EQ(txcore::join_path("dev", ""), "dev/");
    EXPECT_EQ(txcore::join_path("", "a"), "a");
    EXPECT_EQ(txcore::join_path("/x", "/abs"), "/abs");
}

}  // namespace
