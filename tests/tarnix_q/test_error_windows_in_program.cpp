// The error windows in the running program: a failed start and errors escaping event handlers
// on each thread end in the boxes of message_windows.h. The boxes answer themselves
// (TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS) and log what they showed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "tarnix_q/message_windows.h"

namespace {

struct ProgramRun {
    bool finished = false;
    int exit_code = -1;
    QString log;
};

ProgramRun run_program(const QString& program, const QStringList& arguments,
                       const QStringList& extra_environment = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(tarnixq::MESSAGE_BOX_AUTO_CLOSE_VARIABLE, "100");
    environment.remove("TARNIXQ_WINDOW_SCRIPT");
    environment.remove("TX_HARNESS_FRAME_ERRORS");
    for (const QString& setting : extra_environment) {
        const int eq = setting.indexOf('=');
        environment.insert(setting.left(eq), setting.mid(eq + 1));
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun result;
    result.finished = process.waitForFinished(60000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exit_code = process.exitCode();
    result.log = QString::fromUtf8(process.readAllStandardError());
    return result;
}

constexpr const char* ANSWERED = "Message box answered by itself: Tarnix Q7: ";

TEST(ErrorWindowsInProgram, AFailedStartShowsTheFatalWindowAndEndsWithStatusOne) {
    const struct {
        QStringList arguments;
        const char* request;
    } cases[] = {
        {{"-r", "no-such-device"}, "При работе приложения произошла ошибка."},
        {{"-r", "no-such-device", "--en"}, "An error occurred while running the application."},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_program(TX_PROGRAM, c.arguments);
        ASSERT_TRUE(r.finished) << r.log.toStdString();
        EXPECT_EQ(r.exit_code, 1) << r.log.toStdString();
        const int box = r.log.indexOf(ANSWERED);
        ASSERT_GE(box, 0) << r.log.toStdString();
        const QString line = r.log.mid(box, r.log.indexOf('\n', box) - box);
        EXPECT_TRUE(line.contains(c.request)) << line.toStdString();
        EXPECT_TRUE(line.contains("no-such-device")) << line.toStdString();
        // The report, printed before the box: kind and message.
        EXPECT_TRUE(r.log.contains("ValueError: Device path \"no-such-device\""))
            << r.log.toStdString();
    }
}

TEST(ErrorWindowsInProgram, ErrorsOfEveryThreadAreShownAndTheProgramGoesOn) {
    // The harness raises a ValueError on the GUI thread, an OSError on the measurer thread and
    // an int on the GUI thread, then runs on and closes.
    const ProgramRun r = run_program(TX_HARNESS, {"-r", "virtual", "-t", "virtual", "--debug"});
    ASSERT_TRUE(r.finished) << r.log.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.log.toStdString();
    for (const char* error :
         {"| raised on the GUI thread | ValueError: raised on the GUI thread",
          "| raised on the measurer thread | OSError: raised on the measurer", "|  | int"}) {
        EXPECT_EQ(r.log.count(ANSWERED), 3) << r.log.toStdString();
        EXPECT_TRUE(r.log.contains(error)) << error << "\n" << r.log.toStdString();
    }
    // Frames went on after the last box.
    const int last_box = r.log.lastIndexOf(ANSWERED);
    EXPECT_TRUE(r.log.indexOf("Frame rate:", last_box) > last_box) << r.log.toStdString();
}

TEST(ErrorWindowsInProgram, AnErrorInEveryFrameShowsOneWindowAtATime) {
    // Every frame fails while the box of the first failure is open; frames go on meanwhile,
    // because the next one is requested before a frame is handled.
    const int run_ms = 3000;
    const int box_ms = 500;
    const ProgramRun r =
        run_program(TX_HARNESS, {"-r", "virtual", "-t", "virtual", "--debug"},
                    {"TX_HARNESS_FRAME_ERRORS=1", QString("TX_HARNESS_RUN_MS=%1").arg(run_ms),
                     QString("%1=%2").arg(tarnixq::MESSAGE_BOX_AUTO_CLOSE_VARIABLE).arg(box_ms)});
    ASSERT_TRUE(r.finished) << r.log.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.log.toStdString();
    // Each box stays open box_ms and a box of the same kind only follows a closed one (the
    // last one may still be open when the program closes).
    const int boxes = r.log.count("Unexpected error: ValueError: raised in a frame");
    EXPECT_GE(r.log.count(ANSWERED), 1) << r.log.toStdString();
    EXPECT_LE(r.log.count(ANSWERED), boxes);
    EXPECT_LE(boxes, run_ms / box_ms + 1) << r.log.toStdString();
    // Many more frames failed meanwhile; they opened no window of their own.
    EXPECT_GT(r.log.count("harness: raising in a frame"), 2 * boxes) << r.log.toStdString();
}

}  // namespace
