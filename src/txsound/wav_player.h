#pragma once
// Plays short WAV files by name. Sounds are registered once under names and played later; the
// way of playing suits the operating system and is chosen when the player is made:
//   Linux    the ALSA player "aplay" as a child process (started directly, never by a shell);
//   Windows  the system call PlaySound;
//   others   a thread per sound that writes the decoded samples to the OSS device /dev/dsp.
// A player belongs to the thread that made it.

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "txbase/errors.h"
#include "txsound/wav_file.h"

namespace txsound {

// The player reported that it could not play (PlaySound refused, a thread could not start).
class PlaybackError : public txcore::RuntimeError {
  public:
    explicit PlaybackError(std::string message = {}) : Error(std::move(message)) {}
};

enum class PlayMethod { APLAY, PLAY_SOUND, THREAD };

class WavPlayer {
  public:
    // The check sound: "void.wav" in the sound library's data folder, under this name.
    static constexpr const char* CHECK_SOUND_NAME = "txsound_test_sound_for_driver_checking";
    static constexpr const char* CHECK_SOUND_FILE = "txsound/void.wav";

    // The way of playing of this operating system.
    static PlayMethod system_method();

    // wait: play() returns only after the sound was played (aplay and PlaySound ways).
    // device and channels: "aplay" options; absent leaves them to aplay.
    explicit WavPlayer(bool wait = true, std::optional<std::string> device = std::nullopt,
                       std::optional<int> channels = std::nullopt);
    // The same with a given way of playing.
    WavPlayer(PlayMethod method, bool wait, std::optional<std::string> device = std::nullopt,
              std::optional<int> channels = std::nullopt);
    // Waits for the playback threads (see stop()).
    ~WavPlayer();

    WavPlayer(const WavPlayer&) = delete;
    WavPlayer& operator=(const WavPlayer&) = delete;

    // Loads the file (errors of WavFile) and registers it, replacing a sound of the same name.
    void add_sound(const std::string& file_name, const std::string& sound_name);

    // Plays a registered sound; nothing at all while muted. IndexError for an unknown name,
    // PlaybackError when the system refuses to play, OSError when "aplay" cannot be started.
    void play(const std::string& sound_name);

    // Registers and plays the check sound: true when it could be started, false when the
    // player reported a playback error. Other errors (no "aplay" at all) go to the caller.
    bool check_sound_available();

    void set_mute(bool state = true) { mute_ = state; }
    bool is_mute() const { return mute_; }
    // An empty or absent device clears it.
    void set_device(std::optional<std::string> device);
    void remove_device() { device_.reset(); }
    // 0 or absent clears the channel count.
    void set_channels(std::optional<int> channels);
    void remove_channels() { channels_.reset(); }

    // Blocks until every playback thread ever started has finished.
    void stop();

    PlayMethod method() const { return method_; }
    bool wait() const { return wait_; }
    const std::optional<std::string>& device() const { return device_; }
    const std::optional<int>& channels() const { return channels_; }
    const std::map<std::string, WavFile>& sounds() const { return sounds_; }
    // Playback threads started so far; the list is never emptied.
    std::size_t thread_count() const { return threads_.size(); }

    // The arguments of "aplay" for a file with the present device and channel count.
    std::vector<std::string> aplay_arguments(const std::string& file_name) const;

  private:
    void play_aplay(const WavFile& sound);
    void play_play_sound(const WavFile& sound);
    void play_thread(const WavFile& sound);

    PlayMethod method_;
    bool wait_;
    std::optional<std::string> device_;
    std::optional<int> channels_;
    bool mute_ = false;
    std::map<std::string, WavFile> sounds_;
    std::vector<std::thread> threads_;
};

}  // namespace txsound
