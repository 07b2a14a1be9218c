#pragma once
// The ASA analyser emulator (tools/asa_emulator) as a child process on a free loopback port,
// for the suites of the ASA binding and measurer. Faults are staged through its standard
// input; every command waits for the emulator's "ok", so the fault is in force before the
// test goes on.

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace txtest {

class AsaEmulatorProcess {
  public:
    explicit AsaEmulatorProcess(const QStringList& arguments = {}) {
        process_.setProgram(QStringLiteral(ASA_EMULATOR_PATH));
        process_.setArguments(QStringList{"--port", "0", "--exit-with-parent"} + arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            ADD_FAILURE() << "asa_emulator did not start";
            return;
        }
        const QString line = read_line();
        const QString prefix = QStringLiteral("listening 127.0.0.1:");
        if (!line.startsWith(prefix)) {
            ADD_FAILURE() << "asa_emulator said: " << line.toStdString();
            return;
        }
        port_ = line.mid(prefix.size()).toInt();
    }

    ~AsaEmulatorProcess() {
        process_.kill();
        process_.waitForFinished(10000);
    }

    int port() const { return port_; }
    std::string url() const { return "xmlrpc://127.0.0.1:" + std::to_string(port_); }
    std::string port_text() const { return std::to_string(port_); }

    // One command line ("status get_iv_curve -3", "clear all", ...); fails the test unless
    // the emulator answers "ok".
    void command(const std::string& line) {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(10000);
        const QString answer = read_line();
        EXPECT_EQ(answer.toStdString(), "ok") << "command: " << line;
    }

  private:
    QString read_line() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) {
                return QStringLiteral("(no answer)");
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    int port_ = 0;
};

}  // namespace txtest
