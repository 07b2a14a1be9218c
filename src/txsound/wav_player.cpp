/*
 * Keeps loaded sounds by name and sends each playback down one of three ways, fixed at
 * construction: a child process, a Windows system call or a thread. The first two hand over the
 * path of the file, so it must still be there at play time; the thread uses the samples already
 * decoded in memory. Threads gather in a list that is joined by stop(), which the destructor calls
 * as well.
 */
#include "txsound/wav_player.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <system_error>

#include "txbase/data_root.h"
#include "txbase/log.h"

#if defined(_WIN32)
#include <mmsystem.h>
#include <windows.h>
#endif

#if !defined(_WIN32) && __has_include(<sys/soundcard.h>)
#define TXSOUND_HAVE_OSS 1
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace txsound {

namespace {

// Plays a decoded sound on the OSS device; runs on a playback thread, so it reports by log.
void play_on_device(const std::shared_ptr<const WaveObject>& wave) {
#if defined(TXSOUND_HAVE_OSS)
    const int fd = ::open("/dev/dsp", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        TXLOG_WARNING("Can not open /dev/dsp: {}", std::strerror(errno));
        return;
    }
    // Each ioctl writes back the value the driver settled on, so success alone is not enough: a
    // mono device may accept the call for 2 channels and answer 1. OSS expects the order format,
    // channels, rate, since a later setting can depend on an earlier one.
    int format = AFMT_S16_NE;
    int channels = wave->channels;
    int rate = wave->rate;
    if (::ioctl(fd, SNDCTL_DSP_SETFMT, &format) < 0 || format != AFMT_S16_NE ||
        ::ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) < 0 || channels != wave->channels ||
        ::ioctl(fd, SNDCTL_DSP_SPEED, &rate) < 0) {
        TXLOG_WARNING("The sound device does not take {} channels of 16-bit samples at {} Hz",
                      wave->channels, wave->rate);
        ::close(fd);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(wave->samples.data());
    std::size_t left = wave->samples.size() * sizeof(std::int16_t);
    // The device may take less than it was offered: if 1024 of 4000 bytes go through, the next
    // round offers the remaining 2976. A write interrupted by a signal before it moved any data is
    // simply repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            TXLOG_WARNING("Writing to /dev/dsp failed: {}", std::strerror(errno));
            break;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
#else
    (void)wave;
    TXLOG_WARNING("This system has no sound output for the player");
#endif
}

}  // namespace

PlayMethod WavPlayer::system_method() {
#if defined(_WIN32)
    return PlayMethod::PLAY_SOUND;
#elif defined(__linux__)
    return PlayMethod::APLAY;
#else
    return PlayMethod::THREAD;
#endif
}

WavPlayer::WavPlayer(bool wait, std::optional<std::string> device, std::optional<int> channels)
    : WavPlayer(system_method(), wait, std::move(device), channels) {}

WavPlayer::WavPlayer(PlayMethod method, bool wait, std::optional<std::string> device,
                     std::optional<int> channels)
    : method_(method), wait_(wait) {
    // Going through the setters gives constructor arguments the same treatment as later changes:
    // an empty device or a count of 0 becomes absent.
    set_device(std::move(device));
    set_channels(channels);
}

WavPlayer::~WavPlayer() {
    // Destroying a std::thread that is still joinable terminates the program, so the threads are
    // joined before the members go.
    stop();
}

void WavPlayer::add_sound(const std::string& file_name, const std::string& sound_name) {
    // The file is loaded before the map is touched; if loading throws, a sound already registered
    // under this name stays.
    WavFile sound(file_name);
    sounds_.insert_or_assign(sound_name, std::move(sound));
}

void WavPlayer::set_device(std::optional<std::string> device) {
    if (device && device->empty()) {
        device.reset();
    }
    device_ = std::move(device);
}

void WavPlayer::set_channels(std::optional<int> channels) {
    if (channels && *channels == 0) {
        channels.reset();
    }
    channels_ = channels;
}

void WavPlayer::play(const std::string& sound_name) {
    // Muting is tested before the lookup, so a muted player does not complain about an unknown
    // name either.
    if (mute_) {
        return;
    }
    const auto found = sounds_.find(sound_name);
    if (found == sounds_.end()) {
        throw txcore::IndexError("Unknown sound: " + sound_name);
    }
    switch (method_) {
        case PlayMethod::APLAY:
            play_aplay(found->second);
            break;
        case PlayMethod::PLAY_SOUND:
            play_play_sound(found->second);
            break;
        case PlayMethod::THREAD:
            play_thread(found->second);
            break;
    }
}

bool WavPlayer::check_sound_available() {
    // Loading stands outside the try block: a missing or unreadable check sound is an error for
    // the caller, not an answer of false.
    add_sound(txcore::data_path(CHECK_SOUND_FILE).toStdString(), CHECK_SOUND_NAME);
    try {
        play(CHECK_SOUND_NAME);
    } catch (const PlaybackError& error) {
        TXLOG_WARNING("Sound is not available: {}", error.what());
        return false;
    }
    return true;
}

void WavPlayer::stop() {
    for (std::thread& thread : threads_) {
        // A joined thread stays in the list but is no longer joinable, which lets stop() run
        // again, for instance from the destructor.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// Options come before the file. Device "hw:0", 2 channels and the file "-a.wav" give: --device
// hw:0 --channels 2 ./-a.wav.
std::vector<std::string> WavPlayer::aplay_arguments(const std::string& file_name) const {
    std::vector<std::string> arguments;
    if (device_) {
        arguments.insert(arguments.end(), {"--device", *device_});
    }
    if (channels_) {
        arguments.insert(arguments.end(), {"--channels", std::to_string(*channels_)});
    }
    // A relative name that starts with "-" would read as an option.
    arguments.push_back(!file_name.empty() && file_name[0] == '-' ? "./" + file_name : file_name);
    return arguments;
}

void WavPlayer::play_aplay(const WavFile& sound) {
    QStringList arguments;
    for (const std::string& argument : aplay_arguments(sound.file_name())) {
        arguments << QString::fromStdString(argument);
    }
    QProcess aplay;
    aplay.setProgram(QStringLiteral("aplay"));
    aplay.setArguments(arguments);
    // The null devices cut the child off from our own streams: it can not take our input, and its
    // messages do not mix with our output.
    aplay.setStandardInputFile(QProcess::nullDevice());
    aplay.setStandardOutputFile(QProcess::nullDevice());
    aplay.setStandardErrorFile(QProcess::nullDevice());
    if (!wait_) {
        // A detached child is not ours to reap: nothing is left behind and nothing blocks.
        if (!aplay.startDetached()) {
            throw txcore::OSError("Can not start aplay: " + aplay.errorString().toStdString());
        }
        return;
    }
    aplay.start();
    if (!aplay.waitForStarted(-1)) {
        throw txcore::OSError("Can not start aplay: " + aplay.errorString().toStdString());
    }
    // The QProcess is local and its destructor kills a child that still runs, so the wait must end
    // before this scope does. -1 means no time limit.
    aplay.waitForFinished(-1);
}

void WavPlayer::play_play_sound(const WavFile& sound) {
#if defined(_WIN32)
    const std::wstring path = QString::fromStdString(sound.file_name()).toStdWString();
    // With SND_NOSTOP a sound already playing is not cut off; the call fails instead and ends in
    // the PlaybackError below. Without SND_ASYNC it returns after the sound has ended.
    DWORD flags = SND_FILENAME | SND_NOSTOP;
    if (!wait_) {
        flags |= SND_ASYNC;
    }
    if (!::PlaySoundW(path.c_str(), nullptr, flags)) {
        throw PlaybackError("PlaySound could not play " + sound.file_name());
    }
#else
    throw PlaybackError("PlaySound exists on Windows only, not for " + sound.file_name());
#endif
}

void WavPlayer::play_thread(const WavFile& sound) {
    try {
        // The thread holds its own shared pointer to the samples, so replacing the sound in the
        // map does not pull them away. Nothing waits here, whatever wait_ says; joining is left to
        // stop().
        threads_.emplace_back(play_on_device, sound.wave_object());
    } catch (const std::system_error& error) {
        throw PlaybackError(std::string("Can not start a playback thread: ") + error.what());
    }
}

}  // namespace txsound
