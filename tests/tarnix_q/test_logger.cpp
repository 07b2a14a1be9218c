// The application log line, read back from the real standard error.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cstdio>
#include <sstream>

#include "tarnix_q/logger.h"
#include "txbase/log.h"

namespace {

// Redirects standard error (the file descriptor, as the logger writes it) into a file for
// the lifetime of the object.
class StderrCapture {
  public:
    StderrCapture() {
        file_.open();
        // Text still buffered in stderr is flushed first, so that it goes to the real standard
        // error and not into the capture file.
        std::fflush(stderr);
        // The duplicate keeps the original target open while descriptor 2 points at the file;
        // restore() needs it to switch back.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so lines logged after this call are not in the file. The
    // file is read through a second QFile that starts at offset zero, because file_'s own
    // descriptor shares its offset with the writes.
    QString text() {
        restore();
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

  private:
    // Runs from both text() and the destructor; saved_ set to -1 makes the second call do nothing.
    // The flush comes before dup2 so that buffered text still lands in the file.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// The name of this function and of its file are part of the expected line, so renaming either
// means changing LINE too. The DEBUG record lies below the logger's level, so four calls give
// three lines.
void log_some_lines() {
    TXLOG_INFO("{} translation installed", "Russian");
    TXLOG_WARNING("value {}", 42);
    TXLOG_ERROR("Can not install translation!");
    TXLOG_DEBUG("not at INFO");
}

// Group 1 is the time stamp, group 2 the level and group 3 the message; the anchors make the whole
// line match.
const QString LINE =
    QStringLiteral(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}) - (INFO|WARNING|ERROR) - )"
                   R"(test_logger\.log_some_lines: (.*)$)");

}  // namespace

TEST(Logger, WritesTheLineFormatToStandardErrorAtInfo) {
    QString text;
    QDateTime before;
    QDateTime after;
    {
        StderrCapture capture;
        const auto logger = tarnixq::set_logger();
        before = QDateTime::currentDateTime();
        log_some_lines();
        after = QDateTime::currentDateTime();
        // Flushed while descriptor 2 still points at the file, since text() switches it back.
        logger->flush();
        text = capture.text();
    }
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fatal on a wrong count, because the loop uses the line's index in `levels` and `messages`,
    // which hold three entries each.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();

    const QRegularExpression line(LINE);
    const QStringList levels = {"INFO", "WARNING", "ERROR"};
    const QStringList messages = {"Russian translation installed", "value 42",
                                  "Can not install translation!"};
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = line.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), levels[i]);
        EXPECT_EQ(m.captured(3), messages[i]);
        // Local time to the millisecond.
        const QDateTime at =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        ASSERT_TRUE(at.isValid()) << m.captured(1).toStdString();
        // msecsTo is negative when its argument is earlier, so the two checks together mean before
        // <= at <= after. Zero is allowed, since all three times may fall in the same millisecond.
        EXPECT_GE(before.msecsTo(at), 0) << "stamped before it was logged";
        EXPECT_GE(at.msecsTo(after), 0) << "stamped after it was logged";
    }
}

// set_logger may already have run in this process for the test above; a repeated call must still
// leave one sink, or each line would be written twice. The comparisons with `logger` are of
// pointers, so they ask for the same object, not an equal one.
TEST(Logger, IsOneNamedLoggerWithOneSinkAndNotTheDefaultOne) {
    const auto logger = tarnixq::set_logger();
    EXPECT_EQ(logger->name(), "tarnix-q");
    EXPECT_EQ(spdlog::get("tarnix-q"), logger);
    EXPECT_EQ(txcore::app_logger(), logger);
    EXPECT_NE(spdlog::default_logger(), logger);
    EXPECT_EQ(logger->level(), spdlog::level::info);
    ASSERT_EQ(logger->sinks().size(), 1u);
    EXPECT_EQ(logger->sinks()[0]->level(), spdlog::level::info);
}

TEST(Logger, ModuleIsTheFileNameWithoutFoldersAndExtension) {
    // Records made without the macros have no source; the line still has its shape.
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto logger = txcore::install_logger("format-check", sink, spdlog::level::info);
    // The folder "b.c" holds a dot, so the extension must be cut from the last path component and
    // not at the first dot of the path.
    logger->log(spdlog::source_loc{"/a/b.c/dir/measurement_plan.cpp", 1, "walk"},
                spdlog::level::warn, "x");
    // Backslashes separate folders as well, whatever platform the test runs on.
    logger->log(spdlog::source_loc{"C:\\src\\gpio_reader.h", 1, "start"}, spdlog::level::critical,
                "y");
    // With neither folder nor extension the name is taken whole.
    logger->log(spdlog::source_loc{"Makefile", 1, "f"}, spdlog::level::err, "z");
    // A call without a source location gives "(unknown)" as the module and an empty function name,
    // hence "(unknown).:" in the expected line.
    logger->info("no source");
    // Takes the logger out of spdlog's global registry, because its sink refers to the local
    // stream `out`.
    spdlog::drop("format-check");
    const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(" - WARNING - measurement_plan.walk: x"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" - CRITICAL - gpio_reader.start: y")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(" - ERROR - Makefile.f: z")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(" - INFO - (unknown).: no source")) << lines[3].toStdString();
}
