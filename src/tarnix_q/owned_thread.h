#pragma once
// A worker thread that its owner can always destroy safely. Qt aborts the process when a
// running QThread is destroyed, and a frame of the measurer thread may block for a long time
// (a 1 Hz probe, a device that does not answer), so stopping waits a bounded time and a
// thread that does not end is abandoned: it is left running, never destroyed, and the
// process ends without tearing down what that thread may still be using.

#include <QString>
#include <memory>

class QThread;
class QObject;

namespace tarnixq {

class OwnedThread {
  public:
    // How long stop() waits by default for the thread to end.
    static constexpr int STOP_TIMEOUT_MS = 10000;

    // Creates the thread (not started) with `name` as its object name.
    explicit OwnedThread(const QString& name);
    // Stops the thread as stop() does when it is still running.
    ~OwnedThread();

    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    void start();
    QThread* thread() const { return thread_.get(); }

    // Moves `object` to this thread and makes the thread its owner: the object is deleted on
    // this thread when the thread's event loop has ended. Its creator keeps at most a
    // QPointer to it. `object` must have no parent.
    void adopt(QObject* object);

    // Asks the thread's event loop to quit and waits up to `timeout_ms` for the thread to
    // end. Answers whether it ended; if not, the thread is abandoned. Safe to call again.
    bool stop(int timeout_ms = STOP_TIMEOUT_MS);

    // True once a stop() gave up waiting while the thread was still running.
    bool abandoned() const { return abandoned_; }

  private:
    std::unique_ptr<QThread> thread_;
    bool abandoned_ = false;
};

}  // namespace tarnixq
