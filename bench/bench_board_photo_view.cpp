// The board photo view with a 20-megapixel photo (5472 x 3648, a camera's size) and 500
// pins, in a 660 x 560 view (about the plot's place on the 1366 x 768 screen), offscreen.
//
// BM_SetPhoto: what opening a plan costs the view once (the chain of halved copies).
// BM_PanFrame: one frame while the operator drags the photo: the pan and a synchronous
// paint of the whole view, at the zoom reached by range(0) steps in from the whole photo.
// BM_ZoomFrame: one frame while zooming (a pinch or the wheel): alternately in and out by a
// small factor around the view's centre, then the paint.
// For comparison, what a view without the copies would pay per frame at the whole-photo zoom:
// BM_FrameFromWholePhoto draws straight from the full photo (the painter samples it, skipping
// most pixels: cheap but shimmering while panning); BM_ScaleWholePhotoPerFrame scales the
// full photo properly for each frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>

#include "tarnix_q/gui/board_photo_view.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"

namespace {

const QSize PHOTO_SIZE(5472, 3648);
const QSize VIEW_SIZE(660, 560);

QImage camera_photo() {
    QImage photo(PHOTO_SIZE, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, PHOTO_SIZE.width(), PHOTO_SIZE.height());
    gradient.setColorAt(0, QColor(20, 90, 40));
    gradient.setColorAt(1, QColor(200, 180, 60));
    painter.fillRect(photo.rect(), gradient);
    // Some detail, so that scaling has edges to work on.
    painter.setPen(QColor(230, 230, 230));
    for (int x = 0; x < PHOTO_SIZE.width(); x += 37) {
        painter.drawLine(x, 0, x + 200, PHOTO_SIZE.height());
    }
    painter.end();
    // Sensor noise: a real photo compresses far worse than a drawing.
    std::uint32_t seed = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = static_cast<int>(seed >> 28) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return photo;
}

const QImage& shared_photo() {
    static const QImage photo = camera_photo();
    return photo;
}

std::vector<tarnixq::PhotoMarker> pins() {
    std::vector<tarnixq::PhotoMarker> markers;
    for (int i = 0; i < 500; ++i) {
        tarnixq::PhotoMarker m;
        m.position = QPointF(100 + (i % 25) * 210.0, 100 + (i / 25) * 170.0);
        m.label = QString("U%1 %2").arg(i / 25 + 1).arg(i % 25 + 1);
        m.short_label = QString::number(i % 25 + 1);
        m.verdict = static_cast<tarnixq::MarkerVerdict>(i % 3);
        markers.push_back(m);
    }
    return markers;
}

struct ViewUnderTest {
    explicit ViewUnderTest(int zoom_steps) {
        view.resize(VIEW_SIZE);
        view.set_photo(shared_photo());
        view.set_markers(pins());
        view.set_shown_pin(260);
        view.show();
        QApplication::processEvents();
        for (int i = 0; i < zoom_steps; ++i) {
            view.zoom_in();
        }
        view.repaint();
    }

    void mouse(QEvent::Type type, const QPoint& at) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    tarnixq::BoardPhotoView view;
};

void BM_SetPhoto(benchmark::State& state) {
    const QImage& photo = shared_photo();
    tarnixq::BoardPhotoView view;
    view.resize(VIEW_SIZE);
    for (auto _ : state) {
        view.set_photo(photo);
    }
    state.counters["copies"] = view.photo_levels();
}
BENCHMARK(BM_SetPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanFrame(benchmark::State& state) {
    ViewUnderTest v(static_cast<int>(state.range(0)));
    const QPoint centre(VIEW_SIZE.width() / 2, VIEW_SIZE.height() / 2);
    v.mouse(QEvent::MouseButtonPress, centre);
    int step = 0;
    for (auto _ : state) {
        // Back and forth by 30 pixels in 3-pixel moves, as a finger drags.
        const int phase = step++ % 20;
        const int dx = phase < 10 ? phase * 3 : (20 - phase) * 3;
        v.mouse(QEvent::MouseMove, centre + QPoint(40 + dx, 40 + dx));
        v.view.repaint();
    }
    v.mouse(QEvent::MouseButtonRelease, centre);
    state.counters["scale"] = v.view.scale();
}
BENCHMARK(BM_PanFrame)->Arg(0)->Arg(6)->Arg(14)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ZoomFrame(benchmark::State& state) {
    ViewUnderTest v(static_cast<int>(state.range(0)));
    const QPointF centre(VIEW_SIZE.width() / 2.0, VIEW_SIZE.height() / 2.0);
    bool in = true;
    for (auto _ : state) {
        v.view.zoom_by(in ? 1.05 : 1 / 1.05, centre);
        in = !in;
        v.view.repaint();
    }
    state.counters["scale"] = v.view.scale();
}
BENCHMARK(BM_ZoomFrame)->Arg(1)->Arg(6)->Arg(14)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameFromWholePhoto(benchmark::State& state) {
    const QImage& photo = shared_photo();
    QImage frame(VIEW_SIZE, QImage::Format_RGB32);
    const double scale = std::min(VIEW_SIZE.width() / double(PHOTO_SIZE.width()),
                                  VIEW_SIZE.height() / double(PHOTO_SIZE.height()));
    for (auto _ : state) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, PHOTO_SIZE.width() * scale, PHOTO_SIZE.height() * scale),
                          photo, QRectF(photo.rect()));
    }
}
BENCHMARK(BM_FrameFromWholePhoto)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ScaleWholePhotoPerFrame(benchmark::State& state) {
    const QImage& photo = shared_photo();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            photo.scaled(VIEW_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_ScaleWholePhotoPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a change of a plan with this photo costs on disk: the board file is written whole (a
// plan of 10 pins). range(0): 0 without the photo; 1 with the photo unchanged since it was
// read or written (its PNG is written as it is); 2 with the photo changed before each save,
// so that it is encoded as PNG again, as every save did before.
void BM_SavePlanWithPhoto(benchmark::State& state) {
    QTemporaryDir dir;
    std::vector<txcore::Pin> plan_pins;
    for (int i = 0; i < 10; ++i) {
        plan_pins.emplace_back(100.0 * i, 50.0, std::nullopt, std::vector<txcore::Measurement>{});
    }
    txcore::Board board({txcore::Element(plan_pins)},
                        state.range(0) ? std::optional<QImage>(shared_photo()) : std::nullopt);
    const QString path = dir.filePath("board.uzf");
    txcore::save_board_to_ufiv(path, board);
    int change = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            board.image->setPixel(0, 0, qRgb(++change % 256, 0, 0));
        }
        txcore::save_board_to_ufiv(path, board);
    }
    state.counters["file_mib"] = QFileInfo(path).size() / 1048576.0;
}
BENCHMARK(BM_SavePlanWithPhoto)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
