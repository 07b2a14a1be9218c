// A test program around the real Application: it adds a light worker of its own and raises
// errors from event handlers on the GUI thread and on the measurer thread, so that the
// end-to-end tests can see from outside (in the log) what the shell does with them. It
// runs for the number of milliseconds in TX_HARNESS_RUN_MS (default 2500), then closes the
// way the window will. With TX_HARNESS_FRAME_ERRORS set it raises instead one error in the
// handling of every frame, after the next frame has been requested.
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "tarnix_q/application.h"
#include "tarnix_q/logger.h"
#include "txbase/errors.h"
#include "txbase/log.h"

namespace {

std::string thread_name() {
    return QThread::currentThread()->objectName().toStdString();
}

class EchoWorker : public QObject {
    Q_OBJECT

  public:
    ~EchoWorker() override { TXLOG_INFO("light worker deleted on {}", thread_name()); }

  public slots:
    void start() { TXLOG_INFO("light worker started on {}", thread_name()); }
    void stop() { TXLOG_INFO("light worker stopped on {}", thread_name()); }
};

}  // namespace

int main(int argc, char** argv) {
    tarnixq::set_logger();
    tarnixq::Application app(argc, argv);
    app.add_workers(std::vector<EchoWorker*>{new EchoWorker});

    auto* on_measurer = new QObject;
    on_measurer->moveToThread(app.measurer_thread());
    QObject::connect(app.measurer_thread(), &QThread::finished, on_measurer, &QObject::deleteLater);

    if (std::getenv("TX_HARNESS_FRAME_ERRORS") != nullptr) {
        // Connected after the application's own frame slot, so it runs after it.
        QObject::connect(app.oscilloscope_measurer(), &tarnixq::OscilloscopeMeasurer::curves_ready,
                         &app, [] {
                             TXLOG_INFO("harness: raising in a frame");
                             throw txcore::ValueError("raised in a frame");
                         });
    } else {
        QTimer::singleShot(300, &app, [] { throw txcore::ValueError("raised on the GUI thread"); });
        QTimer::singleShot(400, &app, [on_measurer] {
            QMetaObject::invokeMethod(
                on_measurer, [] { throw txcore::OSError("raised on the measurer thread"); },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(500, &app, [] { throw 7; });
    }

    const char* run_ms = std::getenv("TX_HARNESS_RUN_MS");
    QTimer::singleShot(run_ms ? std::atoi(run_ms) : 2500, &app, [&app] {
        app.on_close();
        app.quit();
    });
    return app.start_app();
}

#include "app_harness.moc"
