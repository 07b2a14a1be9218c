#pragma once
// One emulated measurer board (ivm_emulator) on a link the test names, for the end-to-end
// tests of the program on boards: stopping it unplugs the board, starting it again (with other
// options, if need be) plugs a board in at the same place. With --debug among the options the
// emulator logs every request it answers to a file beside the link; requests() counts them
// over all its runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <memory>

#include "txbase/data_root.h"

namespace txe2e {

class Emulator {
  public:
    Emulator(QString link, QStringList options) : link_(std::move(link)), options_(options) {
        start();
    }
    ~Emulator() { stop(); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void start() {
        process_ = std::make_unique<QProcess>();
        if (options_.contains("--debug")) {
            process_->setStandardErrorFile(link_ + ".log", QIODevice::Append);
        } else {
            process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process_->start(QDir(txcore::data_root()).filePath("ivm_emulator"),
                        QStringList{"--link", link_} + options_);
        EXPECT_TRUE(process_->waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(link_) && clock.elapsed() < 5000) {
            QThread::msleep(10);
        }
        EXPECT_TRUE(QFileInfo::exists(link_)) << link_.toStdString();
    }
    // Starts a board with other options at the same place.
    void start(QStringList options) {
        stop();
        options_ = std::move(options);
        start();
    }
    void stop() {
        if (process_ && process_->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
            process_->waitForFinished(5000);
        }
        process_.reset();
    }
    const QString& link() const { return link_; }
    QString url() const { return "com://" + link_; }

    // Requests of `command` ("open_device", "close_device", ...) answered so far.
    int requests(const QString& command) const {
        QFile log(link_ + ".log");
        if (!log.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return QString::fromUtf8(log.readAll()).count("request " + command + " ");
    }

  private:
    QString link_;
    QStringList options_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace txe2e
