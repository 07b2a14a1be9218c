// The light workers inside the real program: the GPIO readers made from --freeze-gpio and
// --screenshot-gpio, and the removable-media watch of --screenshot-external-media-path, seen
// through the program's log while files of a simulated GPIO tree and a media folder change.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// The program with two simulated channels and the offscreen platform, its standard error
// read as it comes.
class Program {
  public:
    Program(const QStringList& args, const QString& gpio_root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNIXQ_GPIO_ROOT", gpio_root);
        process_.setProcessEnvironment(env);
        process_.setReadChannel(QProcess::StandardError);
        process_.start(TX_APP_EXECUTABLE, QStringList{"-r", "virtual", "-t", "virtual"} + args);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() { return process_.waitForStarted(10000); }

    // Waits until the log holds `text` after what earlier waits found.
    bool wait_for(const QString& text, int timeout_ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            log_ += QString::fromUtf8(process_.readAllStandardError());
            const int at = log_.indexOf(text, seen_);
            if (at >= 0) {
                seen_ = at + text.size();
                return true;
            }
            if (clock.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning) {
                return false;
            }
            process_.waitForReadyRead(100);
        }
    }
    // Ends the program as an operator's SIGTERM does; answers its exit status.
    int terminate() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(30000)) {
            return -1;
        }
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const QString& log() const { return log_; }

  private:
    QProcess process_;
    QString log_;
    int seen_ = 0;
};

const QString PEDAL =
    "INFO - application.on_pedal_gpio_state_changed: Pedal GPIO state changed to ";
const QString BUTTON =
    "INFO - application.on_screenshot_gpio_state_changed: Screenshot GPIO state changed to ";

TEST(LightWorkersInProgram, GpioReadersFollowTheirValueFiles) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* gpio : {"gpio17", "gpio27"}) {
        ASSERT_TRUE(QDir(root.path()).mkdir(gpio));
        ASSERT_TRUE(write_file(root.path() + "/" + gpio + "/value", "0\n"));
    }
    Program program(
        {"--freeze-gpio", "17", "--screenshot-gpio", "27", "--screenshot-gpio-inverted"},
        root.path());
    ASSERT_TRUE(program.started());
    // The first read announces LOW too; inverted, a LOW button takes a screenshot.
    EXPECT_TRUE(program.wait_for(PEDAL + "LOW\n")) << program.log().toStdString();
    EXPECT_TRUE(program.wait_for(BUTTON + "LOW => need to take a screenshot\n"))
        << program.log().toStdString();

    ASSERT_TRUE(write_file(root.path() + "/gpio17/value", "1\n"));
    EXPECT_TRUE(program.wait_for(PEDAL + "HIGH\n")) << program.log().toStdString();
    ASSERT_TRUE(write_file(root.path() + "/gpio27/value", "1\n"));
    EXPECT_TRUE(program.wait_for(BUTTON + "HIGH => no  need to take a screenshot\n"))
        << program.log().toStdString();

    EXPECT_EQ(program.terminate(), 0) << program.log().toStdString();
    EXPECT_EQ(program.log().count("GPIO state changed"), 4) << program.log().toStdString();
}

TEST(LightWorkersInProgram, GpioOptionWithoutNumberMakesNoReader) {
    QTemporaryDir root;  // no value files at all: a reader would say so
    ASSERT_TRUE(root.isValid());
    Program program({"--freeze-gpio", "--screenshot-gpio", "5"}, root.path());
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.wait_for("Can not read GPIO value file " + root.path() + "/gpio5/value"))
        << program.log().toStdString();
    QThread::msleep(1000);  // five more ticks of the reader
    EXPECT_EQ(program.terminate(), 0) << program.log().toStdString();
    // One line for the one unreadable file, however many ticks passed; none for a pedal.
    EXPECT_EQ(program.log().count("Can not read GPIO value file"), 1)
        << program.log().toStdString();
    EXPECT_FALSE(program.log().contains("Pedal")) << program.log().toStdString();
}

TEST(LightWorkersInProgram, RemovableMediumIsAnnouncedWhenPluggedAndPulled) {
    if (QSysInfo::currentCpuArchitecture() != "x86_64") {
        GTEST_SKIP() << "only desktops count every entry of the media folder as mounted";
    }
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    Program program({"--screenshot-external-media-path", media.path() + "/"}, media.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(QDir(media.path()).mkdir("STICK"));
    EXPECT_TRUE(program.wait_for("External media state is CONNECTED\n"))
        << program.log().toStdString();
    ASSERT_TRUE(QDir(media.path()).rmdir("STICK"));
    EXPECT_TRUE(program.wait_for("External media state is DISCONNECTED\n"))
        << program.log().toStdString();
    EXPECT_EQ(program.terminate(), 0) << program.log().toStdString();
}

}  // namespace
