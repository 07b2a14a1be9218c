#pragma once
// One sound, read at once from a WAV file with libsndfile: its format, its raw frames and a
// decoded copy for the players that feed an audio device themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace txsound {

// The decoded sound: interleaved signed 16-bit samples in native byte order.
struct WaveObject {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int rate = 0;
};

class WavFile {
  public:
    // Reads the file. FileNotFoundError when it does not exist, ValueError when it is not a WAV
    // file of integer or floating-point samples that libsndfile can read.
    explicit WavFile(const std::string& file_name);

    // The path it was loaded from; the players that run a system player hand over this path.
    const std::string& file_name() const { return file_name_; }
    // Shared, so that a playback still running keeps it alive after the sound was replaced.
    std::shared_ptr<const WaveObject> wave_object() const { return wave_object_; }
    // Bytes per sample.
    int width() const { return width_; }
    int channels() const { return channels_; }
    // Frames per second.
    int rate() const { return rate_; }
    std::int64_t frames() const { return frames_; }
    // All frames as stored in the file.
    const std::vector<std::uint8_t>& data() const { return data_; }
    // Seconds: frames / rate.
    double duration() const { return static_cast<double>(frames_) / rate_; }

  private:
    std::string file_name_;
    std::shared_ptr<const WaveObject> wave_object_;
    int width_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t frames_ = 0;
    std::vector<std::uint8_t> data_;
};

}  // namespace txsound
