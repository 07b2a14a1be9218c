/*
 * Checks how a mounted stick is recognised and how that decides where screenshots and plans go.
 * The fixture fakes the mount table, the device nodes and the media folder; is_mounted reads one
 * entry, find_external_media goes through the folder, and the watchdog repeats that search on a
 * timer. The manager searches too whenever it is asked for a place, and it relays the watchdog's
 * findings, so both feed one state and one signal. Most tests call the watchdog's check directly,
 * and one runs it on its own thread. The last tests cover the manager with dialogs, where it only
 * proposes names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "light_worker_test_support.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/external_media_watchdog.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txbase/errors.h"
#include "txcore/filemanager/default_path_manager.h"

using tarnixq::ExternalMediaState;
using tarnixq::ExternalMediaWatchdog;
using tarnixq::MountProbe;
using tarnixq::ScreenshotFileManager;
using tarnixq::testing::FakeMount;
using tarnixq::testing::LogCapture;

namespace {

// The start of the log message, counted by the tests to tell a failed search from one that merely
// found nothing.
const char* const SEARCH_ERROR = "Error occurred while searching for an external media: ";

// A temporary folder with a media directory, a fake mount table and device nodes sda1, sdb1.
class Media : public ::testing::Test {
  protected:
    void SetUp() override {
        tarnixq::register_meta_types();
        ASSERT_TRUE(tmp_.isValid());
        // Keeps the trailing slash, because the tests append entry names to it directly.
        media_ = tmp_.path() + "/media/";
        ASSERT_TRUE(QDir().mkpath(media_));
        // Creates the device folder and its mapper subfolder in one call. The nodes are empty
        // plain files.
        ASSERT_TRUE(QDir().mkpath(mount_.dev_directory() + "/mapper"));
        for (const char* node : {"sda1", "sdb1", "mapper/x"}) {
            ASSERT_TRUE(tarnixq::testing::write_file(mount_.dev_directory() + "/" + node, ""));
        }
    }
    // A stick mounted at media/<name> from /dev/<node>.
    void plug(const QString& name, const QString& node = "sda1") {
        // A stick needs both a folder and a line in the mount table. The table is replaced as a
        // whole, so plugging in a second stick unmounts the first, though its folder stays.
        ASSERT_TRUE(QDir().mkpath(media_ + name));
        ASSERT_TRUE(mount_.set_table("sysfs on /sys type sysfs (rw)\n/dev/" + node.toUtf8() +
                                     " on " + (media_ + name).toUtf8() + " type vfat (rw)\n"));
    }
    void pull(const QString& name) {
        // The table changes first. A watchdog on another thread may look between the two steps,
        // and it then finds a folder that is not mounted, which counts as no medium.
        ASSERT_TRUE(mount_.set_table("sysfs on /sys type sysfs (rw)\n"));
        ASSERT_TRUE(QDir(media_ + name).removeRecursively());
    }

    QTemporaryDir tmp_;
    // Must stay below tmp_: members are initialised in order of declaration, and this one needs
    // the folder's path.
    FakeMount mount_{tmp_.path()};
    QString media_;
};

// ---- is_mounted ------------------------------------------------------------------------

struct MountCase {
    // Becomes part of the test's name, so only letters, digits and underscores are allowed.
    const char* title;
    // Holds the placeholder MEDIA, because the temporary folder does not exist yet when the cases
    // are built.
    QByteArray table;
    bool mounted;
};

class MountTable : public Media, public ::testing::WithParamInterface<MountCase> {};

// Every case asks about the same entry, STICK; only the table differs.
TEST_P(MountTable, OnlyADeviceNodeDirectlyUnderDevMountedExactlyThereCounts) {
    QByteArray table = GetParam().table;
    // The replacement ends in a slash, so MEDIASTICK becomes the path of STICK inside the media
    // folder.
    table.replace("MEDIA", media_.toUtf8());
    ASSERT_TRUE(mount_.set_table(table));
    EXPECT_EQ(tarnixq::is_mounted(media_ + "STICK", mount_.probe()), GetParam().mounted);
}

// The first field must name an existing node directly in the device folder and the third must
// equal the entry's path. That is why the double space fails: the line splits into /dev/sda1, an
// empty field and "on", and "on" is compared with the path. STICK2 and STICK/sub show that a
// common beginning is not enough.
INSTANTIATE_TEST_SUITE_P(
    ExternalMedia, MountTable,
    ::testing::Values(
        MountCase{"device_node", "/dev/sda1 on MEDIASTICK type vfat (rw)\n", true},
        MountCase{"after_other_lines",
                  "proc on /proc type proc (rw)\n/dev/sdb1 on MEDIAOTHER type vfat (rw)\n"
                  "/dev/sda1 on MEDIASTICK type vfat (rw)\n",
                  true},
        MountCase{"no_final_line_break", "/dev/sda1 on MEDIASTICK type vfat (rw)", true},
        MountCase{"node_in_a_subfolder", "/dev/mapper/x on MEDIASTICK type ext4 (rw)\n", false},
        MountCase{"unknown_node", "/dev/sdz9 on MEDIASTICK type vfat (rw)\n", false},
        MountCase{"not_a_device", "tmpfs on MEDIASTICK type tmpfs (rw)\n", false},
        MountCase{"other_mount_point", "/dev/sda1 on MEDIASTICK2 type vfat (rw)\n", false},
        MountCase{"mount_point_prefix", "/dev/sda1 on MEDIASTICK/sub type vfat (rw)\n", false},
        MountCase{"empty_output", "", false},
        // A line of fewer than three fields ends the search.
        MountCase{"short_line_first", "none\n/dev/sda1 on MEDIASTICK type vfat (rw)\n", false},
        MountCase{"empty_line_first", "\n/dev/sda1 on MEDIASTICK type vfat (rw)\n", false},
        // Fields are split at every single space.
        MountCase{"double_space", "/dev/sda1  on MEDIASTICK type vfat (rw)\n", false}),
    [](const ::testing::TestParamInfo<MountCase>& info) { return std::string(info.param.title); });

TEST_F(Media, DesktopShortcutRunsNothing) {
    MountProbe probe = mount_.probe();
    // Starting this program would raise an error, so a plain true proves that it was not tried.
    probe.mount_program = tmp_.path() + "/no-such-program";
    probe.every_entry_mounted = true;
    EXPECT_TRUE(tarnixq::is_mounted("/anything", probe));
}

TEST(ExternalMedia, SystemProbeTakesTheShortcutOnDesktops) {
    const MountProbe probe = MountProbe::system();
    EXPECT_EQ(probe.mount_program, "mount");
    EXPECT_EQ(probe.dev_directory, "/dev");
#if defined(Q_OS_LINUX)
    // On Linux only x86_64 machines skip the mount check; any other architecture really asks.
    EXPECT_EQ(probe.every_entry_mounted, QSysInfo::currentCpuArchitecture() == "x86_64");
#else
    EXPECT_TRUE(probe.every_entry_mounted);
#endif
}

TEST_F(Media, MountFailuresAreErrorsOfTheSearch) {
    MountProbe missing = mount_.probe();
    missing.mount_program = tmp_.path() + "/no-such-program";
    // A program that cannot be started is an error and not "not mounted", so the caller can tell
    // the two apart.
    EXPECT_THROW(tarnixq::is_mounted(media_ + "STICK", missing), txcore::OSError);

    // The bytes ff fe are not valid UTF-8, so the output cannot be turned into text and the whole
    // reading fails.
    ASSERT_TRUE(mount_.set_table("/dev/sda1 on /media/\xff\xfe type vfat (rw)\n"));
    EXPECT_THROW(tarnixq::is_mounted(media_ + "STICK", mount_.probe()), txcore::ValueError);

    // Gives the search an entry to ask about, so that it runs into the missing program.
    plug("STICK");
    LogCapture log;
    // The search catches what is_mounted throws, logs it once and reports no medium. Callers of
    // the search need no handler for it.
    EXPECT_EQ(tarnixq::find_external_media(media_, missing), std::nullopt);
    EXPECT_EQ(log.count(SEARCH_ERROR), 1) << log.text();
}

TEST_F(Media, HangingMountIsKilled) {
    // With exec, the sleep replaces the shell, so killing the started process leaves no child
    // behind.
    ASSERT_TRUE(tarnixq::testing::write_file(tmp_.path() + "/hang", "#!/bin/sh\nexec sleep 30\n"));
    // The shell needs to read the script as well as the system to execute it, hence both
    // permissions.
    QFile::setPermissions(tmp_.path() + "/hang", QFile::ReadOwner | QFile::ExeOwner);
    MountProbe probe = mount_.probe();
    probe.mount_program = tmp_.path() + "/hang";
    // Far below the script's 30 seconds, so the error can only come from the time limit.
    probe.timeout_ms = 200;
    EXPECT_THROW(tarnixq::is_mounted(media_ + "STICK", probe), txcore::OSError);
}

// ---- find_external_media ---------------------------------------------------------------

TEST_F(Media, FindsTheMountedEntry) {
    LogCapture log;
    // Neither a missing setting nor an empty folder is an error; the count at the end confirms
    // that nothing was logged.
    EXPECT_EQ(tarnixq::find_external_media(std::nullopt, mount_.probe()), std::nullopt);
    EXPECT_EQ(tarnixq::find_external_media(media_, mount_.probe()), std::nullopt);

    // A folder left behind by an unplugged stick is no medium.
    ASSERT_TRUE(QDir().mkpath(media_ + "OLD"));
    EXPECT_EQ(tarnixq::find_external_media(media_, mount_.probe()), std::nullopt);
    plug("STICK");
    // OLD is still there beside STICK, so this also shows that unmounted entries are passed over.
    // The result is the bare name, not the path.
    EXPECT_EQ(tarnixq::find_external_media(media_, mount_.probe()), "STICK");
    // Without the trailing separator the joined path is the same.
    EXPECT_EQ(tarnixq::find_external_media(tmp_.path() + "/media", mount_.probe()), "STICK");
    EXPECT_EQ(log.count(SEARCH_ERROR), 0) << log.text();
}

TEST_F(Media, MissingMediaDirectoryIsLoggedAsNoMedium) {
    LogCapture log;
    // Unlike an empty folder, a missing one is logged, at error level and with its path, though
    // the result is the same.
    EXPECT_EQ(tarnixq::find_external_media(tmp_.path() + "/nowhere", mount_.probe()), std::nullopt);
    EXPECT_EQ(log.count(SEARCH_ERROR), 1) << log.text();
    EXPECT_NE(log.text().find("nowhere"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("ERROR"), std::string::npos) << log.text();
}

// ---- the watchdog ----------------------------------------------------------------------

TEST_F(Media, WatchdogAnnouncesChangesOfPresenceOnly) {
    // The first argument is a rate per second: 5.0 gives a look every 200 ms. The timer is not
    // started here.
    ExternalMediaWatchdog watchdog(5.0, media_, "Tarnix Q", std::nullopt, nullptr, mount_.probe());
    EXPECT_EQ(watchdog.interval_ms(), 200);
    QSignalSpy spy(&watchdog, &ExternalMediaWatchdog::external_media_state_changed);

    // Performs one look on this thread and returns only what that look announced, so each
    // expectation below stands for a single tick.
    const auto tick_and_take = [&] {
        spy.clear();
        watchdog.check();
        std::vector<ExternalMediaState> states;
        for (const QList<QVariant>& args : spy) {
            states.push_back(args.at(0).value<ExternalMediaState>());
        }
        return states;
    };
    using V = std::vector<ExternalMediaState>;
    EXPECT_EQ(tick_and_take(), V{});
    plug("STICK");
    EXPECT_EQ(tick_and_take(), V{ExternalMediaState::CONNECTED});
    EXPECT_EQ(watchdog.external_media_name(), "STICK");
    EXPECT_EQ(tick_and_take(), V{});
    // Swapped for another between two ticks: not announced.
    pull("STICK");
    plug("OTHER", "sdb1");
    // A medium was present at both ticks, so no signal is sent, yet the name is brought up to
    // date. Code that needs the current name cannot rely on the signal alone.
    EXPECT_EQ(tick_and_take(), V{});
    EXPECT_EQ(watchdog.external_media_name(), "OTHER");
    pull("OTHER");
    EXPECT_EQ(tick_and_take(), V{ExternalMediaState::DISCONNECTED});
    EXPECT_EQ(watchdog.external_media_name(), std::nullopt);
}

TEST(ExternalMediaWatchdog, IntervalIsTheWholeMillisecondsOfAPeriod) {
    EXPECT_EQ(ExternalMediaWatchdog(5.0, std::nullopt, "d").interval_ms(), 200);
    // 1000 / 3 is 333.33, and the fraction is cut off. A rate of zero or less has no interval and
    // is refused in the constructor.
    EXPECT_EQ(ExternalMediaWatchdog(3.0, std::nullopt, "d").interval_ms(), 333);
    EXPECT_EQ(ExternalMediaWatchdog(0.5, std::nullopt, "d").interval_ms(), 2000);
    EXPECT_THROW(ExternalMediaWatchdog(0.0, std::nullopt, "d"), txcore::ValueError);
    EXPECT_THROW(ExternalMediaWatchdog(-1.0, std::nullopt, "d"), txcore::ValueError);
}

// The watchdog on its own thread with its real timer, relayed through the manager on this
// thread, as the application runs it.
TEST_F(Media, WatchdogOnTheLightWorkerThreadAnnouncesPlugAndPull) {
    plug("STICK");  // already plugged in at start: the first tick announces it
    // A rate of 50 means a look every 20 ms, which keeps the waits below short.
    ScreenshotFileManager manager("Tarnix Q", media_, QString("./"), false, 50.0, nullptr,
                                  mount_.probe());
    QSignalSpy spy(&manager, &ScreenshotFileManager::external_media_state_changed);
    QThread thread;
    const auto workers = manager.lightweight_workers();
    ASSERT_EQ(workers.size(), 1);
    ExternalMediaWatchdog* watchdog = workers.front();
    // Qt refuses to move an object that has a parent to another thread, so the manager must hand
    // the watchdog out without one.
    EXPECT_EQ(watchdog->parent(), nullptr);
    // As the application adopts it: moved, and deleted on its thread when that ends.
    watchdog->moveToThread(&thread);
    // The watchdog has to be deleted on the thread it lives on, and this is the last chance to do
    // so.
    QObject::connect(&thread, &QThread::finished, watchdog, &QObject::deleteLater);
    // Turns null when the object is deleted, which is how the end of the test sees that the
    // deletion happened.
    QPointer<ExternalMediaWatchdog> alive(watchdog);
    thread.start();
    // Queued so that start runs on the watchdog's thread; a Qt timer cannot be started from
    // another one.
    QMetaObject::invokeMethod(watchdog, &ExternalMediaWatchdog::start, Qt::QueuedConnection);

    // Waiting runs this thread's event loop, which also delivers the watchdog's signal to the
    // manager.
    ASSERT_TRUE(spy.wait(3000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ExternalMediaState>(), ExternalMediaState::CONNECTED);
    // The manager keeps the one state that is announced.
    EXPECT_EQ(manager.external_media_state(), ExternalMediaState::CONNECTED);

    pull("STICK");
    ASSERT_TRUE(spy.wait(3000));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<ExternalMediaState>(), ExternalMediaState::DISCONNECTED);

    plug("STICK");
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.at(2).at(0).value<ExternalMediaState>(), ExternalMediaState::CONNECTED);

    // Blocks until stop has run over there, so no tick can follow the pull below. This would
    // deadlock if the watchdog lived on the calling thread.
    QMetaObject::invokeMethod(watchdog, &ExternalMediaWatchdog::stop, Qt::BlockingQueuedConnection);
    pull("STICK");
    EXPECT_FALSE(spy.wait(300));  // stopped: nothing more is seen
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    // Checked only after the thread has ended, as the deletion happens while it finishes.
    EXPECT_TRUE(alive.isNull());
}

// ---- the manager -----------------------------------------------------------------------

TEST_F(Media, EachChangeOfTheMediumIsAnnouncedOnceWhoeverSeesItFirst) {
    ScreenshotFileManager manager("Tarnix Q", media_, QString("./"), false, 5.0, nullptr,
                                  mount_.probe());
    QSignalSpy spy(&manager, &ScreenshotFileManager::external_media_state_changed);
    // Stays on this thread, so check and its signal act at once and the order of the two observers
    // is fixed.
    ExternalMediaWatchdog* watchdog = manager.lightweight_workers().front();
    // Hands over the signals since the last call and empties the spy, so each phase is judged on
    // its own.
    const auto announced = [&] {
        std::vector<ExternalMediaState> states;
        for (const QList<QVariant>& args : spy) {
            states.push_back(args.at(0).value<ExternalMediaState>());
        }
        spy.clear();
        return states;
    };
    using V = std::vector<ExternalMediaState>;
    // Plugged: the watchdog sees it first, then a screenshot asks for a place.
    plug("STICK");
    watchdog->check();
    // The manager looks for itself here and finds the state already known, so it stays silent.
    manager.get_next_screenshot_file_name();
    EXPECT_EQ(announced(), V{ExternalMediaState::CONNECTED});
    // Pulled: the plan tab asks for the plan's place first, the watchdog looks later.
    pull("STICK");
    // With the stick gone the place falls back at once, without waiting for the watchdog's next
    // tick.
    EXPECT_EQ(manager.get_reference_path(), QString("./Reference"));
    watchdog->check();
    manager.get_reference_path();
    EXPECT_EQ(announced(), V{ExternalMediaState::DISCONNECTED});
    EXPECT_EQ(manager.external_media_state(), ExternalMediaState::DISCONNECTED);
}

TEST_F(Media, WithoutDialogsScreenshotsAreNumberedOnTheMedium) {
    plug("STICK");
    ScreenshotFileManager manager("Tarnix Q", media_, QString("./"), false, 5.0, nullptr,
                                  mount_.probe());
    QSignalSpy spy(&manager, &ScreenshotFileManager::external_media_state_changed);
    // The stick is in, but nobody has looked yet; the state is what was last seen, not a fresh
    // reading.
    EXPECT_EQ(manager.external_media_state(), ExternalMediaState::DISCONNECTED);

    const QString dir = media_ + "STICK/Tarnix Q";
    // Without dialogs the folder is created along with the name, so the caller can write straight
    // away.
    EXPECT_EQ(manager.get_next_screenshot_file_name(), dir + "/screen_0.png");
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // The manager's own look announces through the same signal.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ExternalMediaState>(), ExternalMediaState::CONNECTED);
    EXPECT_EQ(manager.external_media_state(), ExternalMediaState::CONNECTED);

    ASSERT_TRUE(tarnixq::testing::write_file(dir + "/screen_0.png", "png"));
    // The number moves on only because screen_0.png now exists. Asking again without writing the
    // file is not what advances it.
    EXPECT_EQ(manager.get_next_screenshot_file_name(), dir + "/screen_1.png");
    EXPECT_EQ(manager.get_reference_path(), media_ + "STICK/Reference");
    // Two more looks at the same stick have added no signal.
    EXPECT_EQ(spy.count(), 1);

    pull("STICK");
    const QString fallback = tmp_.path() + "/fallback";
    ASSERT_TRUE(QDir().mkpath(fallback));
    // A second manager with a real fallback folder; the first one falls back to the working
    // directory instead and still has its own disconnect to announce.
    ScreenshotFileManager to_fallback("Tarnix Q", media_, fallback, false, 5.0, nullptr,
                                      mount_.probe());
    EXPECT_EQ(to_fallback.get_next_screenshot_file_name(), fallback + "/Tarnix Q/screen_0.png");
    EXPECT_EQ(to_fallback.get_reference_path(), fallback + "/Reference");

    EXPECT_EQ(manager.get_reference_path(), QString("./Reference"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<ExternalMediaState>(), ExternalMediaState::DISCONNECTED);
}

TEST_F(Media, WithoutDialogsAndFallbackThereIsNoPlace) {
    ScreenshotFileManager manager("Tarnix Q", media_, std::nullopt, false, 5.0, nullptr,
                                  mount_.probe());
    // No medium and no fallback is an ordinary answer without a value, which callers have to
    // expect.
    EXPECT_EQ(manager.get_next_screenshot_file_name(), std::nullopt);
    EXPECT_EQ(manager.get_reference_path(), std::nullopt);
}

TEST_F(Media, MissingFallbackFolderIsAnError) {
    ScreenshotFileManager manager("Tarnix Q", std::nullopt, tmp_.path() + "/gone", false, 5.0,
                                  nullptr, mount_.probe());
    // A fallback that is configured but does not exist throws instead. The folder itself is not
    // created, only the subfolder inside an existing one.
    EXPECT_THROW(manager.get_next_screenshot_file_name(), txcore::DefaultPathError);
}

TEST(ScreenshotFileManager, WithDialogsProposesTimeStampedNames) {
    ScreenshotFileManager manager("Tarnix Q", std::nullopt, QString("./"), true);
    // Matches the whole path with date and time, for instance ivc_2024-01-31-09.05.07.png, with
    // dots in the time.
    const QRegularExpression stamp(
        "^\\./Tarnix Q/ivc_\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.png$");
    const auto first = manager.get_next_screenshot_file_name();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(stamp.match(*first).hasMatch()) << first->toStdString();
    // Nothing is created for a proposal.
    EXPECT_FALSE(QFileInfo::exists("./Tarnix Q/" + QFileInfo(*first).fileName()));

    // Only the folder of the saved file is kept. The next proposal goes there directly, without
    // the program's subfolder.
    manager.commit_screenshot(QString("/home/u/pics/a.png"));
    EXPECT_EQ(manager.last_screenshot_path(), QString("/home/u/pics"));
    const auto next = manager.get_next_screenshot_file_name();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(QFileInfo(*next).path(), "/home/u/pics");
    EXPECT_TRUE(QFileInfo(*next).fileName().startsWith("ivc_"));

    manager.commit_screenshot();  // nothing saved: the last folder stays
    EXPECT_EQ(manager.last_screenshot_path(), QString("/home/u/pics"));
}

TEST(ScreenshotFileManager, WithDialogsTheHomeTildeIsExpanded) {
    ScreenshotFileManager manager("Tarnix Q", std::nullopt, QString("~/shots"), true);
    const auto name = manager.get_next_screenshot_file_name();
    ASSERT_TRUE(name.has_value());
    // The tilde is replaced before the program's folder is appended.
    EXPECT_EQ(QFileInfo(*name).path(), QDir::homePath() + "/shots/Tarnix Q");
    ScreenshotFileManager nowhere("Tarnix Q", std::nullopt, std::nullopt, true);
    EXPECT_EQ(nowhere.get_next_screenshot_file_name(), std::nullopt);
}

TEST(ScreenshotFileManager, WithDialogsThePlanLocationIsTheLastChosen) {
    ScreenshotFileManager manager("Tarnix Q", std::nullopt, QString("./"), true);
    // With dialogs there is no default plan, not even with a fallback given, until a path has been
    // set.
    EXPECT_EQ(manager.get_reference_path(), std::nullopt);
    manager.set_last_reference_path(QString("/plans/board.uzf"));
    EXPECT_EQ(manager.get_reference_path(), QString("/plans/board.uzf"));
}

TEST(ScreenshotFileManager, ExpandUser) {
    EXPECT_EQ(tarnixq::expand_user("~"), QDir::homePath());
    EXPECT_EQ(tarnixq::expand_user("~/x"), QDir::homePath() + "/x");
    // A tilde counts only at the very start, and there only alone or before a slash. So "~x",
    // which a shell would read as another user's home, is left as it is.
    EXPECT_EQ(tarnixq::expand_user("./~"), "./~");
    EXPECT_EQ(tarnixq::expand_user("~x"), "~x");
}

}  // namespace
