// WavFile on files written here with libsndfile, and on the product's own sounds.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txsound/wav_file.h"

namespace {

// Writes `frames` frames of a ramp to a new file of the given format; answers its path.
std::string write_sound(const QTemporaryDir& dir, const char* name, int format, int channels,
                        int rate, int frames) {
    const std::string path = dir.filePath(name).toStdString();
    // libsndfile reads the rate, channel count and format from this record when it opens a file
    // for writing, so they are set before sf_open.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The index runs across channels, so the ramp climbs by 37 per sample, from -10000 up to
        // at most 9999: i = 540 gives 9980 and i = 541 wraps to -9983. The cast to int comes
        // before the subtraction because i is unsigned and would not go below zero.
        samples[i] = static_cast<short>(static_cast<int>(i * 37 % 20000) - 10000);
    }
    EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    // Closing completes the header and flushes the data, so the path can be read back as soon as
    // it is returned.
    sf_close(file);
    return path;
}

// The width is in bytes per sample of one channel, so 24-bit PCM has 3 and float has 4.
struct FormatCase {
    const char* name;
    int format;
    int channels;
    int rate;
    int frames;
    int width;
};

TEST(WavFile, ReadsTheFormatAndTheFrames) {
    QTemporaryDir dir;
    const FormatCase cases[] = {
        {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 400, 2},
        {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 1000, 3},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050, 333, 1},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 96, 4},
        {"empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, 0, 2},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_sound(dir, c.name, c.format, c.channels, c.rate, c.frames);
        const txsound::WavFile sound(path);
        EXPECT_EQ(sound.file_name(), path);
        EXPECT_EQ(sound.width(), c.width);
        EXPECT_EQ(sound.channels(), c.channels);
        EXPECT_EQ(sound.rate(), c.rate);
        EXPECT_EQ(sound.frames(), c.frames);
        EXPECT_DOUBLE_EQ(sound.duration(), static_cast<double>(c.frames) / c.rate);
        // The raw data counts bytes while wave_object() counts samples: stereo24.wav has 1000 * 2
        // * 3 = 6000 bytes but 2000 samples.
        EXPECT_EQ(sound.data().size(), static_cast<std::size_t>(c.frames * c.channels * c.width));
        ASSERT_NE(sound.wave_object(), nullptr);
        EXPECT_EQ(sound.wave_object()->channels, c.channels);
        EXPECT_EQ(sound.wave_object()->rate, c.rate);
        EXPECT_EQ(sound.wave_object()->samples.size(),
                  static_cast<std::size_t>(c.frames * c.channels));
    }
}

TEST(WavFile, DataHoldsTheFramesAsStored) {
    QTemporaryDir dir;
    const std::string path =
        write_sound(dir, "raw.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 50);
    const txsound::WavFile sound(path);
    // 16-bit WAV data is little-endian; the decoded copy holds the same samples.
    const std::vector<std::uint8_t>& data = sound.data();
    const std::vector<std::int16_t>& samples = sound.wave_object()->samples;
    ASSERT_EQ(data.size(), samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The first sample, -10000, is stored as the bytes F0 D8. They combine to 55536 as an int,
        // and the cast to 16 bits turns that back into -10000.
        const auto stored = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        ASSERT_EQ(stored, samples[i]) << i;
        ASSERT_EQ(samples[i], static_cast<short>(static_cast<int>(i * 37 % 20000) - 10000));
    }
}

TEST(WavFile, RefusesWhatIsNotAReadableWavFile) {
    QTemporaryDir dir;
    EXPECT_THROW(txsound::WavFile(dir.filePath("missing.wav").toStdString()),
                 txcore::FileNotFoundError);
    EXPECT_THROW(txsound::WavFile(dir.path().toStdString()), txcore::FileNotFoundError);

    QFile text(dir.filePath("text.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The text starts with the RIFF mark of a real WAV file, so a check of the first four bytes
    // alone would let it through.
    text.write("RIFF this is not a sound at all");
    text.close();
    EXPECT_THROW(txsound::WavFile(text.fileName().toStdString()), txcore::ValueError);

    const std::string aiff =
        write_sound(dir, "sound.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 10);
    // Braces are needed here: with parentheses around a plain name, the statement would declare a
    // variable called aiff instead of constructing a WavFile from it.
    EXPECT_THROW(txsound::WavFile{aiff}, txcore::ValueError);
    const std::string alaw =
        write_sound(dir, "alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 10);
    EXPECT_THROW(txsound::WavFile{alaw}, txcore::ValueError);
}

// Frequency of the loudest part of a tone from its rising zero crossings in the first 60 ms.
double pitch(const txsound::WavFile& sound) {
    const std::vector<std::int16_t>& samples = sound.wave_object()->samples;
    // The window counts samples as if they were frames, which holds for mono sounds. At 8000 Hz it
    // covers 480 samples.
    const std::size_t window = static_cast<std::size_t>(sound.rate() * 0.06);
    int crossings = 0;
    for (std::size_t i = 1; i < window && i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            ++crossings;
        }
    }
    // One crossing is worth about 16.7 Hz, so 30 crossings give 500 Hz. A sound shorter than the
    // window is still divided by the full 0.06 s and reads too low.
    return crossings / 0.06;
}

TEST(ProductSounds, AreShortMonoTonesRisingWithTheirNumber) {
    double previous_pitch = 0.0;
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const txsound::WavFile sound(
            txcore::data_path(QString("tarnix_q/audio/%1.wav").arg(n)).toStdString());
        EXPECT_EQ(sound.channels(), 1);
        EXPECT_EQ(sound.width(), 2);
        // Score sounds follow each other at 0.2 s at most; one must end before the next.
        EXPECT_GT(sound.duration(), 0.05);
        EXPECT_LT(sound.duration(), 0.2);
        const double p = pitch(sound);
        // Each sound must be over 5 % higher than the one before. The first is compared with 0, so
        // a single crossing is enough for it.
        EXPECT_GT(p, previous_pitch * 1.05);
        previous_pitch = p;
    }
    for (const char* name : {"tarnix_q/audio/test.wav", "tarnix_q/audio/compare.wav"}) {
        const txsound::WavFile sound(txcore::data_path(name).toStdString());
        EXPECT_GT(sound.duration(), 0.1) << name;
        EXPECT_LT(sound.duration(), 0.5) << name;
    }
    // The check sound is silent: it only proves that something can be played.
    const txsound::WavFile check(txcore::data_path("txsound/void.wav").toStdString());
    // Without a frame the loop below would have nothing to check and would pass.
    EXPECT_GT(check.frames(), 0);
    for (const std::int16_t s : check.wave_object()->samples) {
        ASSERT_EQ(s, 0);
    }
}

}  // namespace
