#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the thread that owns the watcher, so that an
// interrupt or a kill ends the program the same orderly way as closing its window. The
// handler only writes one byte into a socket pair (async-signal-safe); a QSocketNotifier
// reads it in the event loop. A second request ends a shutdown that hangs at once (the
// default action of the signal), unless it comes within REPEAT_WINDOW_MS of the first: that is
// the same request delivered twice, as when a terminal, `timeout` or a service manager signals
// a whole process group and a parent passes the signal on as well.

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace tarnixq {

class UnixSignalWatcher : public QObject {
    Q_OBJECT

  public:
    static constexpr long long REPEAT_WINDOW_MS = 1000;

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
