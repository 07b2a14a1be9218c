// The pieces the application object is built from: its threads, the Unix signal watch and
// the description of errors nobody handled.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tarnix_q/owned_thread.h"
#include "tarnix_q/unexpected_error.h"
#include "tarnix_q/unix_signal_watcher.h"
#include "txbase/errors.h"

using tarnixq::OwnedThread;

namespace {

// Records the thread it is destroyed on.
class Probe : public QObject {
  public:
    explicit Probe(std::atomic<QThread*>* died_on) : died_on_(died_on) {}
    ~Probe() override { died_on_->store(QThread::currentThread()); }

  private:
    std::atomic<QThread*>* died_on_;
};

}  // namespace

TEST(OwnedThread, StopEndsTheThreadAndDeletesAdoptedObjectsOnIt) {
    std::atomic<QThread*> died_on{nullptr};
    QThread* thread = nullptr;
    QPointer<QObject> probe;
    {
        OwnedThread owned(QStringLiteral("test-thread"));
        thread = owned.thread();
        EXPECT_EQ(thread->objectName(), QStringLiteral("test-thread"));
        owned.start();
        auto* p = new Probe(&died_on);
        probe = p;
        owned.adopt(p);
        EXPECT_EQ(p->thread(), thread);
        EXPECT_TRUE(owned.stop(5000));
        EXPECT_FALSE(owned.abandoned());
        EXPECT_TRUE(thread->isFinished());
        EXPECT_EQ(died_on.load(), thread) << "the object must die on its own thread";
        EXPECT_TRUE(owned.stop(5000)) << "stopping twice is harmless";
    }
    EXPECT_TRUE(probe.isNull());
}

TEST(OwnedThread, AThreadThatDoesNotEndInTimeIsAbandonedNotDestroyed) {
    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    auto owned = std::make_unique<OwnedThread>(QStringLiteral("stuck"));
    owned->start();
    QObject* worker = new QObject;
    owned->adopt(worker);
    // A frame that takes far longer than the wait.
    QMetaObject::invokeMethod(
        worker,
        [&] {
            busy = true;
            while (!release) {
                QThread::msleep(5);
            }
        },
        Qt::QueuedConnection);
    while (!busy) {
        QThread::msleep(1);
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(owned->stop(200));
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(owned->abandoned());
    EXPECT_TRUE(owned->thread()->isRunning());
    // Once the frame ends, the thread ends by itself and can be destroyed normally.
    release = true;
    ASSERT_TRUE(owned->thread()->wait(5000));
    owned.reset();
}

TEST(UnixSignalWatcher, DeliversSigintAndSigtermThroughTheEventLoop) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        tarnixq::UnixSignalWatcher watcher;
        QSignalSpy spy(&watcher, &tarnixq::UnixSignalWatcher::received);
        ASSERT_EQ(::kill(::getpid(), signal_number), 0);
        ASSERT_TRUE(spy.wait(5000)) << signal_number;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signal_number);

        // The same request again at once (sent to the process group and passed on by a parent
        // script too): one shutdown answers both, and the process lives on to do it.
        ASSERT_EQ(::kill(::getpid(), signal_number), 0);
        ASSERT_EQ(::kill(::getpid(), signal_number == SIGINT ? SIGTERM : SIGINT), 0);
        QTest::qWait(200);
        EXPECT_EQ(spy.count(), 1) << signal_number;
    }
}

// A second request after the first has had time to be acted on means the shutdown hangs: the
// signal then ends the process at once, the default way.
TEST(UnixSignalWatcherDeathTest, ALaterSecondRequestEndsTheProcessByItsSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal_number : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                tarnixq::UnixSignalWatcher watcher;
                ::kill(::getpid(), signal_number);
                QTest::qWait(static_cast<int>(tarnixq::UnixSignalWatcher::REPEAT_WINDOW_MS) + 300);
                ::kill(::getpid(), signal_number);
                QTest::qWait(2000);
                std::exit(0);  // not reached when the second signal ends the process
            },
            ::testing::KilledBySignal(signal_number), "")
            << signal_number;
    }
}

TEST(UnixSignalWatcher, OnlyOneAtATimeAndDefaultsRestoredWhenDestroyed) {
    {
        tarnixq::UnixSignalWatcher watcher;
        struct sigaction current {};
        ::sigaction(SIGTERM, nullptr, &current);
        EXPECT_NE(current.sa_handler, SIG_DFL);
        EXPECT_THROW(tarnixq::UnixSignalWatcher second, std::logic_error);
    }
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        ::sigaction(signal_number, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
    tarnixq::UnixSignalWatcher again;  // the slot is free again
}

namespace some_module {
struct DeviceFault : std::runtime_error {
    DeviceFault() : std::runtime_error("port vanished") {}
};
}  // namespace some_module

TEST(UnexpectedError, DescribesTheErrorBeingHandled) {
    struct Case {
        std::function<void()> raise;
        const char* kind;
        const char* message;
        const char* report;
    };
    const std::vector<Case> cases = {
        {[] { throw txcore::ValueError("bad settings"); }, "ValueError", "bad settings",
         "ValueError: bad settings"},
        {[] { throw txcore::FileNotFoundError("board.uzf"); }, "FileNotFoundError", "board.uzf",
         "FileNotFoundError: board.uzf"},
        {[] { throw txcore::RuntimeError(); }, "RuntimeError", "", "RuntimeError"},
        {[] { throw some_module::DeviceFault(); }, "DeviceFault", "port vanished",
         "DeviceFault: port vanished"},
        {[] { throw std::out_of_range("index 3"); }, "out_of_range", "index 3",
         "out_of_range: index 3"},
        {[] { throw 42; }, "int", "", "int"},
    };
    for (const Case& c : cases) {
        tarnixq::ErrorDescription d;
        try {
            c.raise();
        } catch (...) {
            d = tarnixq::describe_current_exception();
        }
        EXPECT_EQ(d.kind.toStdString(), c.kind);
        EXPECT_EQ(d.message.toStdString(), c.message);
        EXPECT_EQ(d.report.toStdString(), c.report);
    }
}
