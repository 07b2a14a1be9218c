// WavPlayer with a fake "aplay" first on PATH: a real script that records its arguments, so the
// tests see what the player runs, whether it waits, and that no child is left behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <string>
#include <vector>

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txsound/wav_player.h"

namespace {

// The fake player appends one line per run: its arguments joined by "|". Then it waits for the
// release file (at most 10 s) when FAKE_APLAY_HOLD is set, and appends "done" to the done file.
// FAKE_APLAY_STATUS is its exit status (a machine without a sound card makes aplay fail).
constexpr const char* FAKE_APLAY = R"(#!/bin/sh
line=""
for a in "$@"; do line="$line$a|"; done
printf '%s\n' "$line" >> "$FAKE_APLAY_LOG"
if [ -n "$FAKE_APLAY_HOLD" ]; then
  i=0
  while [ ! -e "$FAKE_APLAY_RELEASE" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
fi
echo done >> "$FAKE_APLAY_DONE"
exit ${FAKE_APLAY_STATUS:-0}
)";

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

std::string write_tone(const QString& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    std::vector<short> samples(80, 1000);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path.toStdString();
}

// Processes whose parent is this process: all of them, or only those that have ended but were
// not reaped.
int children(bool zombies_only) {
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so read after the last ")".
        const QString text = QString::fromLocal8Bit(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self && (!zombies_only || fields[0] == "Z")) {
            ++count;
        }
    }
    return count;
}

class WavPlayerWithFakeAplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile script(dir_.filePath("aplay"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(FAKE_APLAY);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_ = std::make_unique<ScopedEnv>("PATH",
                                            QFile::encodeName(dir_.path()) + ":" + qgetenv("PATH"));
        log_ = std::make_unique<ScopedEnv>("FAKE_APLAY_LOG", QFile::encodeName(log_path()));
        done_ = std::make_unique<ScopedEnv>("FAKE_APLAY_DONE", QFile::encodeName(done_path()));
        release_ = std::make_unique<ScopedEnv>("FAKE_APLAY_RELEASE",
                                               QFile::encodeName(dir_.filePath("release")));
        sound_ = write_tone(dir_.filePath("tone.wav"));
        other_sound_ = write_tone(dir_.filePath("other tone.wav"));
    }

    QString log_path() const { return dir_.filePath("log"); }
    QString done_path() const { return dir_.filePath("done"); }

    // The runs recorded so far, each as its list of arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> result;
        QFile log(log_path());
        if (!log.open(QIODevice::ReadOnly)) {
            return result;
        }
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            std::vector<std::string> arguments;
            for (const QByteArray& argument : line.split('|')) {
                arguments.push_back(argument.toStdString());
            }
            arguments.pop_back();  // after the last "|"
            result.push_back(arguments);
        }
        return result;
    }

    int done_count() const {
        QFile done(done_path());
        return done.open(QIODevice::ReadOnly) ? done.readAll().count('\n') : 0;
    }

    bool wait_for_done(int count) const {
        QElapsedTimer clock;
        clock.start();
        while (done_count() < count && clock.elapsed() < 15000) {
            QThread::msleep(20);
        }
        return done_count() >= count;
    }

    QTemporaryDir dir_;
    std::unique_ptr<ScopedEnv> path_, log_, done_, release_;
    std::string sound_;
    std::string other_sound_;
};

TEST_F(WavPlayerWithFakeAplay, RunsAplayWithDeviceChannelsAndFile) {
    txsound::WavPlayer player(true, std::string("plughw:1,0"), 1);
    EXPECT_EQ(player.method(), txsound::PlayMethod::APLAY);
    player.add_sound(sound_, "tone");
    player.play("tone");
    player.remove_device();
    player.play("tone");
    player.set_device(std::string("default"));
    player.remove_channels();
    player.play("tone");
    player.set_device(std::string());
    player.play("tone");
    const std::vector<std::vector<std::string>> expected = {
        {"--device", "plughw:1,0", "--channels", "1", sound_},
        {"--channels", "1", sound_},
        {"--device", "default", sound_},
        {sound_},
    };
    EXPECT_EQ(runs(), expected);
}

TEST_F(WavPlayerWithFakeAplay, EmptyDeviceAndZeroChannelsClearThem) {
    txsound::WavPlayer player(true, std::string(""), 0);
    EXPECT_FALSE(player.device().has_value());
    EXPECT_FALSE(player.channels().has_value());
    player.set_device(std::string("hw:0"));
    player.set_channels(2);
    EXPECT_EQ(player.aplay_arguments("a.wav"),
              (std::vector<std::string>{"--device", "hw:0", "--channels", "2", "a.wav"}));
    player.set_device(std::string(""));
    player.set_channels(0);
    EXPECT_EQ(player.aplay_arguments("a.wav"), std::vector<std::string>{"a.wav"});
    player.set_device(std::string("hw:0"));
    player.set_channels(2);
    player.set_device(std::nullopt);
    player.set_channels(std::nullopt);
    EXPECT_EQ(player.aplay_arguments("a.wav"), std::vector<std::string>{"a.wav"});
    // A file name that would read as an option is made a path.
    EXPECT_EQ(player.aplay_arguments("-x.wav"), std::vector<std::string>{"./-x.wav"});
}

TEST_F(WavPlayerWithFakeAplay, MutedPlaysNothingAndKnowsNoUnknownNames) {
    txsound::WavPlayer player;
    player.add_sound(sound_, "tone");
    player.set_mute();
    EXPECT_TRUE(player.is_mute());
    EXPECT_NO_THROW(player.play("tone"));
    EXPECT_NO_THROW(player.play("never registered"));
    EXPECT_TRUE(runs().empty());
    player.set_mute(false);
    EXPECT_THROW(player.play("never registered"), txcore::IndexError);
    player.play("tone");
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(WavPlayerWithFakeAplay, ASecondFileUnderTheSameNameReplacesTheFirst) {
    txsound::WavPlayer player;
    player.add_sound(sound_, "tone");
    player.add_sound(other_sound_, "tone");
    EXPECT_EQ(player.sounds().size(), 1u);
    player.play("tone");
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], std::vector<std::string>{other_sound_});
}

TEST_F(WavPlayerWithFakeAplay, WaitingPlayReturnsAfterAplayEnded) {
    ScopedEnv hold("FAKE_APLAY_HOLD", "1");
    QFile release(dir_.filePath("release"));
    // Released a moment after play() began: play must still be waiting then.
    QThread* releaser = QThread::create([&release] {
        QThread::msleep(300);
        release.open(QIODevice::WriteOnly);
        release.close();
    });
    txsound::WavPlayer player(true);
    player.add_sound(sound_, "tone");
    releaser->start();
    player.play("tone");
    EXPECT_EQ(done_count(), 1);
    releaser->wait();
    delete releaser;
}

TEST_F(WavPlayerWithFakeAplay, NonWaitingPlayReturnsAtOnceAndLeavesNoChild) {
    ScopedEnv hold("FAKE_APLAY_HOLD", "1");
    txsound::WavPlayer player(false);
    player.add_sound(sound_, "tone");
    player.play("tone");
    player.play("tone");
    // Both players are still held: play() did not wait for them, and they are not our children,
    // so there is nothing to reap.
    EXPECT_EQ(done_count(), 0);
    EXPECT_EQ(children(false), 0);
    QFile release(dir_.filePath("release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    ASSERT_TRUE(wait_for_done(2));
    EXPECT_EQ(runs().size(), 2u);
    QThread::msleep(100);  // the shell's own exit after its last line
    EXPECT_EQ(children(true), 0);
}

TEST_F(WavPlayerWithFakeAplay, AFailingAplayIsHarmless) {
    ScopedEnv status("FAKE_APLAY_STATUS", "1");
    for (const bool wait : {true, false}) {
        txsound::WavPlayer player(wait);
        player.add_sound(sound_, "tone");
        EXPECT_NO_THROW(player.play("tone"));
        EXPECT_TRUE(player.check_sound_available());
    }
    ASSERT_TRUE(wait_for_done(4));
    const std::vector<std::vector<std::string>> all = runs();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], std::vector<std::string>{
                          txcore::data_path(txsound::WavPlayer::CHECK_SOUND_FILE).toStdString()});
}

TEST_F(WavPlayerWithFakeAplay, NoAplayAtAllGoesToTheCaller) {
    ScopedEnv path("PATH", QFile::encodeName(dir_.filePath("nothing here")));
    for (const bool wait : {true, false}) {
        txsound::WavPlayer player(wait);
        player.add_sound(sound_, "tone");
        EXPECT_THROW(player.play("tone"), txcore::OSError);
        EXPECT_THROW(player.check_sound_available(), txcore::OSError);
    }
}

TEST(WavPlayer, ARefusingSystemPlayerMeansNoSound) {
    // PlaySound exists only on Windows: elsewhere it always refuses, as it does on Windows while
    // another sound plays.
    txsound::WavPlayer player(txsound::PlayMethod::PLAY_SOUND, false);
    EXPECT_FALSE(player.check_sound_available());
    EXPECT_EQ(player.sounds().count(txsound::WavPlayer::CHECK_SOUND_NAME), 1u);
}

TEST(WavPlayer, TheThreadWayStartsAThreadPerSoundAndStopWaitsForThem) {
    txsound::WavPlayer player(txsound::PlayMethod::THREAD, true);
    EXPECT_TRUE(player.check_sound_available());
    player.play(txsound::WavPlayer::CHECK_SOUND_NAME);
    EXPECT_EQ(player.thread_count(), 2u);
    player.stop();
    player.play(txsound::WavPlayer::CHECK_SOUND_NAME);
    EXPECT_EQ(player.thread_count(), 3u);
}

TEST(WavPlayer, TheRealAplayWithoutASoundCardIsHarmless) {
    if (QStandardPaths::findExecutable("aplay").isEmpty()) {
        GTEST_SKIP() << "no aplay on this machine";
    }
    for (const bool wait : {true, false}) {
        txsound::WavPlayer player(wait);
        EXPECT_TRUE(player.check_sound_available());
        player.add_sound(txcore::data_path("tarnix_q/audio/1.wav").toStdString(), "1");
        EXPECT_NO_THROW(player.play("1"));
    }
}

}  // namespace
