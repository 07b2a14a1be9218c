/*
 * Loads a sound in one constructor pass: it checks the file and its header, copies the stored
 * bytes, then reads the same frames again as 16-bit samples. Both reads share one libsndfile
 * handle and its position, so their order matters. A failure on the way throws, so no half-loaded
 * object is left.
 */
#include "txsound/wav_file.h"

#include <sndfile.h>

#include <QFile>
#include <QFileInfo>

#include "txbase/errors.h"

namespace txsound {

namespace {

// Sounds are short; a file claiming more is broken or not ours, and must not make us allocate
// whatever its header says.
constexpr std::int64_t MAX_SAMPLES = std::int64_t{1} << 26;

// Encodings outside this list, such as ADPCM, give 0, which the constructor turns into an error.
int sample_width(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

bool is_wav(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

WavFile::WavFile(const std::string& file_name) : file_name_(file_name) {
    const QString path = QString::fromStdString(file_name);
    if (!QFileInfo(path).isFile()) {
        throw txcore::FileNotFoundError("No such sound file: " + file_name);
    }
    SF_INFO info{};
    // The holder closes the handle on a later throw as well as at the normal end.
    std::unique_ptr<SNDFILE, SndFileCloser> file(
        sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        // There is no handle to ask after a failed open; a null argument fetches the error of that
        // open.
        throw txcore::ValueError("Can not read sound file " + file_name + ": " +
                                 sf_strerror(nullptr));
    }
    if (!is_wav(info.format)) {
        throw txcore::ValueError("Not a WAV file: " + file_name);
    }
    width_ = sample_width(info.format);
    if (width_ == 0) {
        throw txcore::ValueError("Unsupported sample format in " + file_name);
    }
    // Dividing the limit avoids an overflowing product: with 2 channels at most 33554432 frames
    // pass. The channel test comes first because it rules out a division by zero.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0 ||
        info.frames > MAX_SAMPLES / info.channels) {
        throw txcore::ValueError("Bad or too long sound in " + file_name);
    }
    channels_ = info.channels;
    rate_ = info.samplerate;
    frames_ = info.frames;

    const std::int64_t samples = frames_ * channels_;
    data_.resize(static_cast<std::size_t>(samples * width_));
    if (sf_read_raw(file.get(), data_.data(), static_cast<sf_count_t>(data_.size())) !=
        static_cast<sf_count_t>(data_.size())) {
        throw txcore::ValueError("Truncated sound file: " + file_name);
    }

    auto wave = std::make_shared<WaveObject>();
    wave->channels = channels_;
    wave->rate = rate_;
    wave->samples.resize(static_cast<std::size_t>(samples));
    // The raw read moved the position to the end, so decoding has to go back to frame 0. The count
    // here is in frames, not in single samples.
    if (sf_seek(file.get(), 0, SEEK_SET) != 0 ||
        sf_readf_short(file.get(), wave->samples.data(), frames_) != frames_) {
        throw txcore::ValueError("Can not decode sound file: " + file_name);
    }
    wave_object_ = std::move(wave);
}

}  // namespace txsound
