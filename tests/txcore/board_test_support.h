/*
 * Builds boards with known values in memory, moves raw bytes to and from disk, and catches log
 * output for tests to inspect. A full board takes its measurements from the measurement helper,
 * which in turn uses the settings helper, and its picture from the sample image. LogCapture swaps
 * the sink of the program's shared logger, so captures must not overlap.
 */
#pragma once
// Fixtures shared by the board tests: sample boards and small real files.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <sstream>
#include <stdexcept>
#include <string>

#include "txbase/log.h"
#include "txcore/elements/board.h"

namespace board_test {

inline txcore::MeasurementSettings settings(double resistance = 4750.0, int frequency = 100) {
    return txcore::MeasurementSettings(10000, resistance, 5.0, frequency);
}

// A false reference leaves the flag absent instead of storing false. The values 0.1 + 0.2, 1.0 /
// 3.0 and 5e-324 show up any rounding on a trip through a file. Scale touches just the first
// current: -3.0 turns 0.001 into -0.003.
inline txcore::Measurement measurement(bool reference, double resistance = 4750.0,
                                       double scale = 1.0) {
    return txcore::Measurement(
        settings(resistance),
        txcore::IVCurve({0.001 * scale, -0.002, 0.1 + 0.2}, {1.0 / 3.0, -5.0, 5e-324}),
        std::nullopt, std::nullopt, reference ? std::optional<bool>(true) : std::nullopt);
}

// A 3x2 image whose pixels all differ, so that a turned or mirrored copy cannot pass.
inline QImage sample_image() {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            image.setPixelColor(x, y, QColor(40 * x + 10, 100 * y + 20, 7 * x + 3 * y, 255));
        }
    }
    return image;
}

// A board that uses every field of every record.
inline txcore::Board full_board() {
    using namespace txcore;
    Pin first(1.5, -2.25, std::string("Комментарий 😀 \"quoted\"\n"), {}, MultiplexerOutput(3, 2));
    first.measurements.push_back(measurement(true));
    Measurement test = measurement(false, 475.0, -3.0);
    test.settings.precharge_delay = 0.0001;
    test.comment = "after repair";
    test.is_dynamic = false;
    // The pin gets a copy, so every change to the measurement has to come before this line.
    first.measurements.push_back(test);
    Pin second(0.0, 1e-05);
    Element element({first, second});
    element.name = "R1";
    element.package = "0805";
    element.bounding_zone = std::vector<Element::Point>{{0.0, 0.0}, {10.0, 0.0}, {10.0, 5.5}};
    element.rotation = 90.0;
    element.width = 2.0;
    element.height = 1.25;
    element.set_automatically = true;
    Element bare({Pin(7.0, 8.0)});
    bare.bounding_zone = std::vector<Element::Point>{};
    return Board({element, bare}, sample_image(), PCBInfo("Плата", 37.8, "rev. B"));
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure too, so no test goes on with a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file " + path.toStdString());
    }
}

inline void write_file(const QString& path, const std::string& text) {
    write_file(path, QByteArray::fromStdString(text));
}

// A file that cannot be opened gives the same empty result as an empty file.
inline QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The same pixels, whatever the storage format.
inline bool same_pixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// Captures what the program's logger writes while it lives.
class LogCapture {
  public:
    LogCapture() {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_),
                               spdlog::level::info);
    }
    // Runs before stream_ is destroyed, so the logger is moved to stderr while the old sink's
    // stream still exists.
    ~LogCapture() {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                               spdlog::level::info);
    }
    std::string text() const { return stream_.str(); }

  private:
    std::ostringstream stream_;
};

}  // namespace board_test
