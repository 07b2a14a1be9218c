// The real program from outside: it measures frame after frame, logs the frame rate with
// --debug, ends with status 0 on SIGINT and SIGTERM, and its command line ends it early.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <vector>

#include "txbase/data_root.h"

namespace {

// The time stamp that opens a log line, with a comma before the milliseconds, as in
// "12:34:56,789". It must stay above the two patterns that insert it, because globals of one
// source file are initialised from top to bottom.
const QString STAMP = QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})");
// Every log line of the program.
const QRegularExpression LOG_LINE(
    QStringLiteral(R"(^%1 - (DEBUG|INFO|WARNING|ERROR|CRITICAL) - \w+\.\w+: .*$)").arg(STAMP));
// This pattern searches the whole collected text, so it needs the multiline option for ^ and $ to
// match at each line; LOG_LINE is applied to one line at a time and does without. The captured
// group is the rate itself, such as "29.7".
const QRegularExpression FRAME_RATE_LINE(
    QStringLiteral(R"(^%1 - INFO - application\.count_frame: Frame rate: (\d+\.\d) fps$)")
        .arg(STAMP),
    QRegularExpression::MultilineOption);

// The name as the program prints it in its usage and error texts.
const QString PROGRAM = QStringLiteral(TX_APP_EXECUTABLE);

QString executable(const QString& name) {
    // The folder is looked up in the test process. A test that gives its child another
    // TARNIXQ_DATA_ROOT therefore still starts the real program, and only the data come from the
    // copy.
    return QDir(txcore::data_root()).filePath(name);
}

// The program or the harness, running, with its standard error collected as it comes.
class Running {
  public:
    // The environment has to be set before the start to reach the child. Standard error is made
    // the read channel because waitForReadyRead() watches just the current one; standard output is
    // still buffered for out().
    explicit Running(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env = environment()) {
        process_.setProcessEnvironment(env);
        process_.setReadChannel(QProcess::StandardError);
        process_.start(executable(program), args);
    }
    ~Running() {
        // A failed ASSERT leaves the test at once, possibly with the program still running; it
        // must not outlive its test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    static QProcessEnvironment environment() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    bool started() { return process_.waitForStarted(10000); }

    // Reads standard error until `done` holds for it or the time is up.
    bool wait_for(const std::function<bool(const QString&)>& done, int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            // Each round collects, tests, then sleeps until new output or 100 ms. A predicate that
            // stays false turns this into a plain delay that keeps reading.
            collect();
            if (done(stderr_)) {
                return true;
            }
            if (clock.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning) {
                // Output may have arrived between the last test and the end of the process, so the
                // text is collected and judged once more before giving up.
                collect();
                return done(stderr_);
            }
            // No event loop runs here. This call also lets QProcess notice that the child has
            // ended, which the state test above relies on.
            process_.waitForReadyRead(100);
        }
    }

    void send(int signal_number) {
        ::kill(static_cast<pid_t>(process_.processId()), signal_number);
    }

    // Waits for the end; answers the exit status, or -1 when it did not end normally in time.
    int finish(int timeout_ms) {
        // waitForFinished() also answers false for a process already known to have ended, so call
        // this while it still counts as running, and once per run.
        if (!process_.waitForFinished(timeout_ms)) {
            return -1;
        }
        collect();
        // The exit code means something after a normal exit only. A program killed by a signal it
        // did not handle gives -1, which sets it apart from one that caught the signal and ended
        // with 0.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const QString& err() const { return stderr_; }
    // Reading empties the buffer: a second call returns just what came since, so keep the result
    // when it is needed twice.
    QString out() { return QString::fromUtf8(process_.readAllStandardOutput()); }

  private:
    void collect() { stderr_ += QString::fromUtf8(process_.readAllStandardError()); }

    QProcess process_;
    QString stderr_;
};

int count(const QString& text, const QRegularExpression& re) {
    int n = 0;
    // The loop's step consumes the match that hasNext() announced; without it the loop would not
    // end.
    for (auto it = re.globalMatch(text); it.hasNext(); it.next()) {
        ++n;
    }
    return n;
}

QStringList log_lines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The test is loose on purpose: a line with a year but a malformed rest is kept, so that
        // the strict LOG_LINE can fail on it. Text without a stamp, such as the later lines of a
        // long message, is dropped.
        if (QRegularExpression(QStringLiteral("^\\d{4}-")).match(line).hasMatch()) {
            lines << line;
        }
    }
    return lines;
}

// Meant for the two signals these tests send; a value other than SIGINT reads as SIGTERM.
const char* signal_name(int s) {
    return s == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

TEST(AppEndToEnd, MeasuresLogsTheFrameRateAndEndsCleanlyOnSigintAndSigterm) {
    const std::vector<QStringList> command_lines = {
        {"-r", "virtual", "-t", "virtual", "--debug"},
        {"-a", "virtual", "--debug"},
    };
    // Two command lines times two signals make four separate runs, each with a fresh process.
    for (const QStringList& args : command_lines) {
        for (const int signal_number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(args.join(' ').toStdString() + " / " + signal_name(signal_number));
            Running program(QStringLiteral(TX_APP_EXECUTABLE), args);
            ASSERT_TRUE(program.started());
            // One frame rate line could come from a program that then hangs; a second one shows
            // that measuring continues. The signal is sent after that, to a program in full work.
            ASSERT_TRUE(program.wait_for(
                [](const QString& e) { return count(e, FRAME_RATE_LINE) >= 2; }, 30000))
                << program.err().toStdString();
            for (auto it = FRAME_RATE_LINE.globalMatch(program.err()); it.hasNext();) {
                EXPECT_GT(it.next().captured(1).toDouble(), 0.0);
            }

            QElapsedTimer clock;
            clock.start();
            program.send(signal_number);
            // Status 0 proves that the signal was handled: its default action would end the
            // process abnormally, and finish() would answer -1.
            EXPECT_EQ(program.finish(25000), 0) << program.err().toStdString();
            EXPECT_LT(clock.elapsed(), 25000);
            EXPECT_TRUE(program.err().contains(
                QStringLiteral(" - INFO - application.on_unix_signal: %1 received, closing")
                    .arg(signal_name(signal_number))))
                << program.err().toStdString();
            // Checks the form of what was logged over the whole run, from the start to the
            // messages of closing.
            for (const QString& line : log_lines(program.err())) {
                EXPECT_TRUE(LOG_LINE.match(line).hasMatch()) << line.toStdString();
            }
            // Neither command line has --en, so the Russian translation is the expected one.
            EXPECT_TRUE(program.err().contains("Russian translation installed"));
        }
    }
}

TEST(AppEndToEnd, WithoutDebugNoFrameRateIsLogged) {
    Running program(QStringLiteral(TX_APP_EXECUTABLE), {"-r", "virtual", "-t", "virtual"});
    ASSERT_TRUE(program.started());
    // The predicate never holds, so this lets the program run for 2.5 seconds while its output is
    // collected. The result is ignored; a program that ended early shows up below, where finish()
    // would not return 0.
    program.wait_for([](const QString&) { return false; }, 2500);
    program.send(SIGTERM);
    EXPECT_EQ(program.finish(25000), 0) << program.err().toStdString();
    EXPECT_EQ(count(program.err(), FRAME_RATE_LINE), 0) << program.err().toStdString();
    EXPECT_TRUE(program.err().contains("SIGTERM received, closing"));
}

TEST(AppEndToEnd, CommandLineErrorsEndWithTwoBeforeAnythingStarts) {
    // One case for each kind of mistake: a word where a number belongs, an unknown option, an
    // option without its value, a stray argument, and a fraction for a GPIO number.
    const std::vector<QStringList> command_lines = {
        {"--freeze-gpio", "abc", "-r", "virtual"},
        {"-r", "virtual", "--no-such-option"},
        {"-r"},
        {"-r", "virtual", "stray"},
        {"--screenshot-gpio", "1.5"},
    };
    for (const QStringList& args : command_lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Running program(QStringLiteral(TX_APP_EXECUTABLE), args);
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.finish(20000), 2);
        EXPECT_TRUE(program.err().contains(PROGRAM + QStringLiteral(": error: ")))
            << program.err().toStdString();
        // The error text itself carries no time stamp, so it does not count as a log line. A
        // stamped line here would mean that the program had begun its work before it rejected the
        // arguments.
        EXPECT_TRUE(log_lines(program.err()).isEmpty()) << "something started:\n"
                                                        << program.err().toStdString();
        EXPECT_TRUE(program.out().isEmpty());
    }
}

TEST(AppEndToEnd, HelpGoesToStandardOutputWithStatusZero) {
    for (const QString& flag : {QStringLiteral("-h"), QStringLiteral("--help")}) {
        // The flag follows a valid option, so help has to win although the rest of the line would
        // start a measurement.
        Running program(QStringLiteral(TX_APP_EXECUTABLE), {"-r", "virtual", flag});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.finish(20000), 0);
        // Taken once into a variable, since out() hands over its text a single time.
        const QString out = program.out();
        EXPECT_TRUE(out.startsWith(QStringLiteral("Tarnix Q\nUsage: ") + PROGRAM +
                                   QStringLiteral(" [OPTIONS]")))
            << out.toStdString();
        for (const char* text : {"-a,-r,-c,--reference-oscilloscope", "-b,-t,--test-oscilloscope",
                                 "--screenshot-no-save-as-dialog", "Window type"}) {
            EXPECT_TRUE(out.contains(QLatin1String(text))) << text;
        }
        EXPECT_TRUE(log_lines(program.err()).isEmpty()) << program.err().toStdString();
    }
}

// A copy of the data files of the real data root (not its programs), so that a test can
// change one of them.
bool copy_data_files(const QString& from, const QString& to) {
    const QDir source(from);
    // Just the folders of the root are walked; files lying directly in it, where executable()
    // finds the programs, are left out.
    for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator it(entry.filePath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The path relative to the root is kept: <from>/a/b/c.txt becomes <to>/a/b/c.txt.
            const QString target = QDir(to).filePath(source.relativeFilePath(file));
            // QFile::copy() creates no folders and refuses to overwrite, so the path is made first
            // and the target must be new.
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) {
                return false;
            }
        }
    }
    return true;
}

TEST(AppEndToEnd, EnglishTranslationIsInstalledFromTheDataRootOrReportedMissing) {
    QTemporaryDir with_translation;
    QTemporaryDir without_translation;
    ASSERT_TRUE(with_translation.isValid() && without_translation.isValid());
    const QString qm = QStringLiteral("tarnix_q/gui/super_translate_en.qm");
    for (const QTemporaryDir* dir : {&with_translation, &without_translation}) {
        ASSERT_TRUE(copy_data_files(txcore::data_root(), dir->path()));
        // Removed from both copies: one must lack the file, and in the other an existing one would
        // make the copy below fail. The result is not checked, as the real root need not contain
        // the file.
        QFile::remove(dir->filePath(qm));
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral(TX_TEST_TRANSLATION), with_translation.filePath(qm)));

    struct Case {
        QString data_root;
        QStringList args;
        QStringList expected;  // in this order
        QStringList unexpected;
    };
    // The cases are: English asked for and present; asked for but missing, where an error is
    // logged and Russian takes over; and not asked for, where Russian is used although the English
    // file lies ready.
    const std::vector<Case> cases = {
        {with_translation.path(),
         {"--en", "-r", "virtual"},
         {"- INFO - application.install_translation: English translation installed"},
         {"Can not install translation!", "Russian translation installed"}},
        {without_translation.path(),
         {"--en", "-r", "virtual"},
         {"- ERROR - application.install_translation: Can not install translation!",
          "- INFO - application.install_translation: Russian translation installed"},
         {"English translation installed"}},
        {with_translation.path(),
         {"-r", "virtual"},
         {"- INFO - application.install_translation: Russian translation installed"},
         {"English translation installed", "Can not install translation!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.data_root + " " + c.args.join(' ')).toStdString());
        auto env = Running::environment();
        env.insert(QStringLiteral("TARNIXQ_DATA_ROOT"), c.data_root);
        Running program(QStringLiteral(TX_APP_EXECUTABLE), c.args, env);
        ASSERT_TRUE(program.started());
        // This text ends both success messages but is not part of "Can not install translation!".
        // In the fallback case the wait therefore goes on past the error until Russian is
        // installed.
        ASSERT_TRUE(program.wait_for(
            [](const QString& e) { return e.contains(QStringLiteral("translation installed")); },
            20000))
            << program.err().toStdString();
        program.send(SIGTERM);
        EXPECT_EQ(program.finish(25000), 0) << program.err().toStdString();
        // Each search starts where the previous text was found, which checks the order. With hits
        // at 200 and 320, from goes 0, 200, 320; a second text found just at 150 would give -1 and
        // fail. std::max keeps the old position after such a miss.
        int from = 0;
        for (const QString& text : c.expected) {
            const int at = program.err().indexOf(text, from);
            EXPECT_GE(at, 0) << text.toStdString() << "\n" << program.err().toStdString();
            from = std::max(from, at);
        }
        for (const QString& text : c.unexpected) {
            EXPECT_FALSE(program.err().contains(text)) << text.toStdString();
        }
    }
}

TEST(AppEndToEnd, WithoutTheBoardLibraryTheStartStops) {
    // The board library is loaded at start, before any board could be opened; without it the
    // program does not start, even on simulated channels.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(copy_data_files(txcore::data_root(), root.path()));
    const QString library =
        root.filePath(QStringLiteral("txcore/ivmeasurer/vortan/ivm-debian/libivm.so"));
    // Makes sure the library was in the copy at this path; otherwise the test could pass without
    // having taken anything away.
    ASSERT_TRUE(QFile::exists(library));
    ASSERT_TRUE(QFile::remove(library));
    auto env = Running::environment();
    env.insert(QStringLiteral("TARNIXQ_DATA_ROOT"), root.path());
    env.insert(QStringLiteral("TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS"), QStringLiteral("0"));
    Running program(QStringLiteral(TX_APP_EXECUTABLE), {"-r", "virtual"}, env);
    ASSERT_TRUE(program.started());
    // Status 1 is a failed start, distinct from the 2 of a command line error and the -1 that
    // finish() gives for a crash or a timeout.
    EXPECT_EQ(program.finish(25000), 1) << program.err().toStdString();
    EXPECT_TRUE(program.err().contains(QStringLiteral("libivm.so"))) << program.err().toStdString();
    EXPECT_FALSE(program.err().contains(QStringLiteral("Frame rate")));
}

TEST(AppEndToEnd, ErrorsEscapingEventHandlersAreReportedAndTheProgramGoesOn) {
    auto env = Running::environment();
    // The harness throws at 300, 400 and 500 ms and closes at 2500 ms, which leaves about two
    // seconds for frame rate lines after the last error. A shorter run could end before one is
    // logged.
    env.insert(QStringLiteral("TX_HARNESS_RUN_MS"), QStringLiteral("2500"));
    Running harness(QStringLiteral("tarnix_q_app_harness"),
                    {"-r", "virtual", "-t", "virtual", "--debug"}, env);
    ASSERT_TRUE(harness.started());
    EXPECT_EQ(harness.finish(40000), 0) << harness.err().toStdString();
    const QString& err = harness.err();

    // One report each, at ERROR, through the one reporting function; the program went on
    // measuring afterwards.
    const QString report = QStringLiteral(" - ERROR - unexpected_error.report_unexpected_error: ");
    // The third error is a thrown int, not an exception object, so the report can name its type
    // but has no message to add.
    for (const QString& text :
         {QStringLiteral("Unexpected error: ValueError: raised on the GUI thread"),
          QStringLiteral("Unexpected error: OSError: raised on the measurer thread"),
          QStringLiteral("Unexpected error: int")}) {
        // The line break pins the end of the message, so extra text after it fails the test. A
        // count of exactly 1 catches a lost report as well as a doubled one.
        EXPECT_EQ(err.count(report + text + "\n"), 1) << text.toStdString() << "\n"
                                                      << err.toStdString();
    }
    // Cutting the text at the last report leaves out frame rates logged earlier, which would prove
    // nothing about going on.
    const int last_error = err.lastIndexOf(report);
    EXPECT_GE(count(err.mid(last_error), FRAME_RATE_LINE), 1) << "no frames after the errors\n"
                                                              << err.toStdString();

    // The light worker ran on the light-worker thread, was started once, stopped at the end
    // and deleted on its thread.
    EXPECT_EQ(err.count("light worker started on light-workers\n"), 1) << err.toStdString();
    EXPECT_EQ(err.count("light worker stopped on light-workers\n"), 1) << err.toStdString();
    EXPECT_EQ(err.count("light worker deleted on light-workers\n"), 1) << err.toStdString();
    // Comparing positions is meaningful because the counts above have established that both lines
    // exist; a missing one would give -1.
    EXPECT_LT(err.indexOf("light worker stopped"), err.indexOf("light worker deleted"));
}
