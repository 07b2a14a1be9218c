/*
 * Exercises a reader that polls a GPIO value file and signals when the level changes. Most tests
 * point it at a temporary folder, write the file, call read() directly and compare the announced
 * states, so they do not depend on timing. The last one runs the reader on its own thread with its
 * timer and receives the signals through the event loop. The reader remembers its last level
 * between reads, so the order of the writes decides what is announced.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <vector>

#include "light_worker_test_support.h"
#include "tarnix_q/gpio/gpio_reader.h"
#include "tarnix_q/meta_types.h"
#include "txbase/errors.h"

using tarnixq::GpioReader;
using tarnixq::GpioState;
using tarnixq::testing::LogCapture;
using tarnixq::testing::write_file;

namespace {

const char* const UNREADABLE = "Can not read GPIO value file";
const char* const READABLE_AGAIN = "can be read again";

// A sysfs-like GPIO root in a temporary folder with gpio17/value.
class Gpio : public ::testing::Test {
  protected:
    // Creates the folder but not the value file, which the test of the unreadable file relies on.
    // The types are registered first because the states travel through QVariant and queued
    // signals.
    void SetUp() override {
        tarnixq::register_meta_types();
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(root_.path() + "/gpio17"));
    }
    QString value_path() const { return root_.path() + "/gpio17/value"; }
    void set_value(const QByteArray& content) { ASSERT_TRUE(write_file(value_path(), content)); }

    // Reads once per content and collects what was announced.
    std::vector<GpioState> read_each(GpioReader& reader, const std::vector<QByteArray>& contents) {
        // The spy lives for one call and collects only that call's signals, while the reader keeps
        // its level from earlier calls.
        QSignalSpy spy(&reader, &GpioReader::state_changed);
        for (const QByteArray& content : contents) {
            set_value(content);
            reader.read();
        }
        std::vector<GpioState> states;
        for (const QList<QVariant>& args : spy) {
            states.push_back(args.at(0).value<GpioState>());
        }
        return states;
    }

    QTemporaryDir root_;
};

using States = std::vector<GpioState>;
constexpr GpioState LOW = GpioState::LOW;
constexpr GpioState HIGH = GpioState::HIGH;

TEST(GpioReader, BuildsTheSysfsPathAndTimer) {
    // The environment variable would replace the default root, so it is cleared before the default
    // path is checked.
    qunsetenv(GpioReader::GPIO_ROOT_VARIABLE);
    const GpioReader reader(17);
    EXPECT_EQ(reader.file_path(), "/sys/class/gpio/gpio17/value");
    EXPECT_EQ(reader.interval_ms(), 200);
    EXPECT_EQ(reader.state(), std::nullopt);
    // The second argument is a rate per second: 1000 / 3.0 gives 333 whole milliseconds. A rate of
    // zero has no interval and is refused.
    EXPECT_EQ(GpioReader(4, 3.0).interval_ms(), 333);
    EXPECT_THROW(GpioReader(4, 0.0), txcore::ValueError);
    EXPECT_STREQ(tarnixq::gpio_state_name(HIGH), "HIGH");
    EXPECT_STREQ(tarnixq::gpio_state_name(LOW), "LOW");

    qputenv(GpioReader::GPIO_ROOT_VARIABLE, "/tmp/gpio-sim");
    EXPECT_EQ(GpioReader(4).file_path(), "/tmp/gpio-sim/gpio4/value");
    // The environment belongs to the whole process, so the override must not remain for later
    // tests.
    qunsetenv(GpioReader::GPIO_ROOT_VARIABLE);
}

TEST_F(Gpio, FirstByteOneIsHighAnythingElseLow) {
    struct Case {
        QByteArray content;
        GpioState level;
    };
    for (const Case& c : {Case{"1\n", HIGH}, Case{"1", HIGH}, Case{"10", HIGH}, Case{"0\n", LOW},
                          Case{"", LOW}, Case{" 1", LOW}, Case{"x", LOW}, Case{"\n", LOW}}) {
        // A new reader for each content: it has no level yet, so its first read is announced even
        // when the level is LOW.
        GpioReader reader(17, 5.0, nullptr, root_.path());
        EXPECT_EQ(read_each(reader, {c.content}), States{c.level}) << c.content.toStdString();
        EXPECT_EQ(reader.state(), c.level);
    }
}

TEST_F(Gpio, AnnouncesChangesOnly) {
    GpioReader reader(17, 5.0, nullptr, root_.path());
    EXPECT_EQ(read_each(reader, {"0", "0", "1", "1", "0"}), (States{LOW, HIGH, LOW}));
    // The reader is still LOW from the line above, so the "0" is silent and only the first "1" is
    // announced.
    EXPECT_EQ(read_each(reader, {"0", "1\n", "1"}), (States{HIGH}));
}

TEST_F(Gpio, UnreadableFileIsNoChangeAndLoggedOncePerChange) {
    LogCapture log;
    GpioReader reader(17, 5.0, nullptr, root_.path());
    QSignalSpy spy(&reader, &GpioReader::state_changed);
    for (int i = 0; i < 4; ++i) {
        reader.read();  // no value file yet
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(reader.state(), std::nullopt);
    EXPECT_EQ(log.count(UNREADABLE), 1) << log.text();
    EXPECT_NE(log.text().find(value_path().toStdString()), std::string::npos) << log.text();

    set_value("1\n");
    reader.read();
    reader.read();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<GpioState>(), HIGH);
    EXPECT_EQ(log.count(READABLE_AGAIN), 1) << log.text();

    // Lost again (a folder where the file was): the last level stays, one more line.
    ASSERT_TRUE(QFile::remove(value_path()));
    // A folder in place of the file makes reading fail without depending on file permissions,
    // which would not stop a privileged user.
    ASSERT_TRUE(QDir().mkdir(value_path()));
    for (int i = 0; i < 3; ++i) {
        reader.read();
    }
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(reader.state(), HIGH);
    EXPECT_EQ(log.count(UNREADABLE), 2) << log.text();

    ASSERT_TRUE(QDir().rmdir(value_path()));
    set_value("0");
    reader.read();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<GpioState>(), LOW);
    EXPECT_EQ(log.count(READABLE_AGAIN), 2) << log.text();
}

// The reader on its own thread with its real timer; its signal reaches this thread queued,
// as it reaches the application.
TEST_F(Gpio, PollsOnItsThreadAndAnnouncesQueued) {
    set_value("0\n");
    // Created without a parent, because Qt does not move an object with a parent to another
    // thread. It is deleted through deleteLater when the thread finishes.
    auto* reader = new GpioReader(17, 50.0, nullptr, root_.path());
    QThread thread;
    reader->moveToThread(&thread);
    QObject receiver;
    std::vector<GpioState> seen;
    std::vector<QThread*> threads;
    // The receiver belongs to the test's thread, so the lambda runs there and the vectors need no
    // lock.
    QObject::connect(reader, &GpioReader::state_changed, &receiver, [&](GpioState s) {
        seen.push_back(s);
        threads.push_back(QThread::currentThread());
    });
    QObject::connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(reader, &GpioReader::start, Qt::QueuedConnection);

    // qWaitFor processes events, without which queued signals would not arrive. Each level is
    // awaited before the next write, since a value overwritten between two polls would go unseen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 3000));
    set_value("1\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 3000));
    set_value("0\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, 3000));
    EXPECT_EQ(seen, (States{LOW, HIGH, LOW}));
    for (QThread* t : threads) {
        EXPECT_EQ(t, QThread::currentThread());
    }

    // Runs stop on the reader's own thread and returns only when it is done, so the write below
    // comes after the last poll. At 50 reads per second, the 200 ms wait would have covered about
    // ten polls.
    QMetaObject::invokeMethod(reader, &GpioReader::stop, Qt::BlockingQueuedConnection);
    set_value("1\n");
    QTest::qWait(200);
    EXPECT_EQ(seen.size(), 3u);  // stopped: the change is not seen
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
}

}  // namespace
