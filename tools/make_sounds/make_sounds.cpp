// Writes the product's sounds: tarnix_q/audio/{compare,test,1..10}.wav and txsound/void.wav.
//
// The score sounds "1" to "10" are played for ever worse scores, at most five times a second,
// at a workbench, so they are short (150 ms, shorter than the 200 ms between two of them), not
// loud (peaks about 11 dB below full scale) and bell-like: a quick rise and an exponential decay,
// with a little of the second and third harmonic. Their pitch climbs the major pentatonic scale
// from C5 to A6, and from "6" on each tone is struck twice, so a worse score is both higher and
// busier. "test" (the plan tabs: the curve became good) is a rising fourth, E5 to A5. "compare"
// is a single low G4. "void" is 50 ms of silence for checking that sound can be played.
//
// Usage: make_sounds <folder for the product sounds> <folder for void.wav>
// The WAV files are committed; run this after changing a sound.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr double PEAK = 0.4;
constexpr double PI = 3.14159265358979323846;

struct Note {
    double start;      // seconds
    double frequency;  // Hz
    double length;     // seconds
};

// One struck tone: 4 ms raised-cosine attack, then a decay that reaches about -40 dB at the end
// of the note, ending in a 4 ms fade so that nothing clicks.
double tone(double t, const Note& note) {
    const double local = t - note.start;
    if (local < 0.0 || local >= note.length) {
        return 0.0;
    }
    const double attack = 0.004;
    double envelope = local < attack ? 0.5 - 0.5 * std::cos(PI * local / attack) : 1.0;
    envelope *= std::exp(-4.6 * local / note.length);
    const double tail = note.length - local;
    if (tail < attack) {
        envelope *= tail / attack;
    }
    const double w = 2.0 * PI * note.frequency * local;
    return envelope * (std::sin(w) + 0.25 * std::sin(2.0 * w) + 0.08 * std::sin(3.0 * w)) / 1.33;
}

std::vector<short> render(const std::vector<Note>& notes, double length) {
    std::vector<short> samples(static_cast<std::size_t>(std::lround(length * RATE)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        double value = 0.0;
        for (const Note& note : notes) {
            value += tone(t, note);
        }
        samples[i] = static_cast<short>(std::lround(PEAK * 32767.0 * value));
    }
    return samples;
}

bool write_wav(const std::string& path, const std::vector<short>& samples) {
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "make_sounds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_write_short(file, samples.data(), count) == count;
    sf_close(file);
    if (!ok) {
        std::fprintf(stderr, "make_sounds: could not write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sounds <product sound folder> <void.wav folder>\n");
        return 2;
    }
    const std::string audio = argv[1];
    const std::string check = argv[2];
    // C5 D5 E5 G5 A5 C6 D6 E6 G6 A6
    const double scale[10] = {523.25,  587.33,  659.26,  783.99,  880.00,
                              1046.50, 1174.66, 1318.51, 1567.98, 1760.00};
    bool ok = true;
    for (int n = 1; n <= 10; ++n) {
        const double f = scale[n - 1];
        const std::vector<Note> notes = n < 6
                                            ? std::vector<Note>{{0.0, f, 0.15}}
                                            : std::vector<Note>{{0.0, f, 0.07}, {0.075, f, 0.075}};
        ok = write_wav(audio + "/" + std::to_string(n) + ".wav", render(notes, 0.15)) && ok;
    }
    ok = write_wav(audio + "/test.wav", render({{0.0, 659.26, 0.12}, {0.11, 880.0, 0.24}}, 0.35)) &&
         ok;
    ok = write_wav(audio + "/compare.wav", render({{0.0, 392.0, 0.25}}, 0.25)) && ok;
    ok = write_wav(check + "/void.wav", std::vector<short>(RATE / 20, 0)) && ok;
    return ok ? 0 : 1;
}
