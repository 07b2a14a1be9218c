#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the thread that owns the watcher, so that an
// interrupt or a kill ends the program the same orderly way as closing its window. The
// handler only writes one byte into a socket pair (async-signal-safe); a QSocketNotifier
// reads it in the event loop. The handler resets itself after the first signal, so a
// second Ctrl+C ends a shutdown that hangs.

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace tarnixq {

class UnixSignalWatcher : public QObject {
    Q_OBJECT

  public:
    // Installs the handlers. Only one watcher may exist at a time (std::logic_error).
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    // Restores the default handlers.
    ~UnixSignalWatcher() override;

  signals:
    // SIGINT or SIGTERM arrived; `signal_number` tells which.
    void received(int signal_number);

  private:
    void on_readable();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tarnixq
