// The board photo view on its own, shown offscreen: where its markers land on the screen,
// what a touch selects, the positions "place pin" gives and the colours of the verdicts, all
// read from the pixels the view paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGestureEvent>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "tarnix_q/gui/board_photo_view.h"

namespace tarnixq {
namespace {

const QColor PHOTO_GREY(60, 60, 60);
const QColor NEUTRAL(225, 225, 225);
const QColor GREEN(0, 200, 0);
const QColor RED(230, 0, 0);
const QColor YELLOW(255, 200, 0);
const QColor BLUE(0, 0, 255);

// 400 x 300, grey, with a blue square at (350..360, 250..260) as a landmark.
QImage known_photo() {
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(PHOTO_GREY);
    QPainter painter(&photo);
    painter.fillRect(QRect(350, 250, 10, 10), BLUE);
    return photo;
}

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c) {
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

#define EXPECT_PIXEL(image, x, y, colour)                                                       \
    EXPECT_TRUE(near((image).pixelColor((x), (y)), (colour)))                                   \
        << "pixel (" << (x) << ", " << (y) << ") is " << describe((image).pixelColor((x), (y))) \
        << ", expected " << describe(colour)

PhotoMarker marker(double x, double y, MarkerVerdict verdict = MarkerVerdict::NOT_TESTED,
                   QString label = {}) {
    PhotoMarker m;
    m.position = QPointF(x, y);
    m.verdict = verdict;
    m.label = label;
    return m;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

// The photo 400 x 300 in a view of 800 x 600: shown whole, one photo pixel is two screen
// pixels and the photo fills the view.
class BoardPhotoViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(800, 600);
        view.set_photo(known_photo());
        view.set_markers({marker(100, 50), marker(300, 200, MarkerVerdict::PASS), PhotoMarker{}});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }

    QImage frame() {
        settle();
        return view.grab().toImage();
    }

    void click(const QPoint& at) { QTest::mouseClick(&view, Qt::LeftButton, {}, at); }

    void drag(const QPoint& from, const QPoint& to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &move);
        }
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }

    void wheel(const QPoint& at, int notches) {
        QWheelEvent event(QPointF(at), QPointF(view.mapToGlobal(at)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&view, &event);
    }

    int radius() const { return view.touch_target() / 2; }

    BoardPhotoView view;
};

TEST(BoardPhotoViewTouchTarget, IsNineMillimetresOnTheScreen) {
    struct Case {
        double physical_dpi;
        double logical_dpi;
        int pixels;
    };
    const Case cases[] = {
        {100.45, 96, 36},  // 1366 x 768 on a 15.6" panel
        {135.06, 96, 48},  // 1366 x 768 on an 11.6" panel
        {155.5, 96, 56},   // 1366 x 768 on a 10.1" panel
        {0, 96, 35},       // no physical size reported: the logical resolution
        {5000, 96, 35},    // a made-up physical size
        {NAN, 0, 35},      // nothing usable at all: 96 dpi
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoardPhotoView::touch_target_pixels(c.physical_dpi, c.logical_dpi), c.pixels)
            << c.physical_dpi << " dpi";
        EXPECT_GE(BoardPhotoView::touch_target_pixels(c.physical_dpi, c.logical_dpi) * 25.4 /
                      (c.physical_dpi >= 50 && c.physical_dpi <= 1000 ? c.physical_dpi : 96),
                  BoardPhotoView::TOUCH_TARGET_MM);
    }
}

TEST_F(BoardPhotoViewTest, MarkersLandOnTheirPhotoPixelsAtTwoZoomLevels) {
    // Whole photo: scale 2, photo (x, y) at screen (2x, 2y).
    QImage image = frame();
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    EXPECT_PIXEL(image, 200, 100, NEUTRAL);
    EXPECT_PIXEL(image, 600, 400, GREEN);
    EXPECT_PIXEL(image, 710, 510, BLUE);
    EXPECT_PIXEL(image, 400, 250, PHOTO_GREY);
    // Inside the ring the photo shows through: the solid colour is only at the point.
    EXPECT_FALSE(near(image.pixelColor(200 + radius() / 2, 100), NEUTRAL));
    EXPECT_FALSE(near(image.pixelColor(200 + radius() / 2, 100), PHOTO_GREY));
    EXPECT_FALSE(near(image.pixelColor(600, 400 - radius() / 2), GREEN));

    // One step in around the centre: scale 2.5, the photo's centre (200, 150) stays at (400, 300).
    view.zoom_in();
    image = frame();
    EXPECT_DOUBLE_EQ(view.scale(), 2.5);
    EXPECT_PIXEL(image, 150, 50, NEUTRAL);  // (100 - 200) * 2.5 + 400, (50 - 150) * 2.5 + 300
    EXPECT_PIXEL(image, 650, 425, GREEN);   // (300 - 200) * 2.5 + 400, (200 - 150) * 2.5 + 300
    EXPECT_PIXEL(image, 787, 562, BLUE);    // (355 - 200) * 2.5 + 400, (255 - 150) * 2.5 + 300
    EXPECT_PIXEL(image, 200, 100, PHOTO_GREY);

    // The wheel zooms around the pointer: the pin under it stays where it is.
    wheel(QPoint(650, 425), 1);
    image = frame();
    EXPECT_DOUBLE_EQ(view.scale(), 2.5 * 1.25);
    EXPECT_PIXEL(image, 650, 425, GREEN);
    EXPECT_PIXEL(image, 150, 50, PHOTO_GREY);
    wheel(QPoint(650, 425), -1);
    image = frame();
    EXPECT_DOUBLE_EQ(view.scale(), 2.5);
    EXPECT_PIXEL(image, 650, 425, GREEN);

    // Out as far as it goes: the whole photo, no further.
    for (int i = 0; i < 5; ++i) {
        view.zoom_out();
    }
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    EXPECT_PIXEL(frame(), 200, 100, NEUTRAL);
}

TEST_F(BoardPhotoViewTest, DraggingPansTheZoomedPhoto) {
    view.zoom_in();  // scale 2.5; pin 0 at (150, 50)
    drag(QPoint(400, 300), QPoint(300, 280));
    const QImage image = frame();
    EXPECT_PIXEL(image, 50, 30, NEUTRAL);
    EXPECT_PIXEL(image, 150, 50, PHOTO_GREY);
    // The photo does not leave the view: dragging far to the right stops at its left edge.
    drag(QPoint(100, 300), QPoint(700, 300));
    EXPECT_DOUBLE_EQ(view.image_to_view(QPointF(0, 0)).x(), 0.0);
}

TEST_F(BoardPhotoViewTest, ATouchSelectsTheNearestMarkerWithinReach) {
    // A fourth pin 20 screen pixels right of pin 0: their targets overlap. A fifth with a
    // position that is no number, as a damaged file may hold, has no marker to touch.
    auto markers = view.markers();
    markers.push_back(marker(110, 50));
    markers.push_back(marker(NAN, NAN));
    markers.push_back(marker(INFINITY, -INFINITY));
    view.set_markers(markers);
    settle();
    const int r = radius();
    struct Case {
        QPoint at;
        std::optional<int> pin;
    };
    const Case cases[] = {
        {{200, 100}, 0},
        {{200 - r + 2, 100}, 0},  // the edge of the target
        {{200, 100 + r - 2}, 0},
        {{212, 100}, 3},  // nearer the fourth pin
        {{600, 400}, 1},
        {{600 + r - 3, 400 + 2}, 1},
        {{400, 250}, std::nullopt},  // between the markers
        {{200, 100 + r + 3}, std::nullopt},
        {{600 + r + 3, 400}, std::nullopt},
    };
    for (const Case& c : cases) {
        QSignalSpy clicked(&view, &BoardPhotoView::pin_clicked);
        click(c.at);
        if (c.pin) {
            ASSERT_EQ(clicked.count(), 1) << c.at.x() << ", " << c.at.y();
            EXPECT_EQ(clicked.at(0).at(0).toInt(), *c.pin) << c.at.x() << ", " << c.at.y();
        } else {
            EXPECT_EQ(clicked.count(), 0) << c.at.x() << ", " << c.at.y();
        }
    }
    // Shown, a pin without a usable position leaves the view where it is.
    view.zoom_in();
    for (int pin : {4, 5}) {
        view.set_shown_pin(pin);
        EXPECT_EQ(view.view_centre(), QPointF(200, 150)) << pin;
    }
    EXPECT_PIXEL(frame(), 150, 50, NEUTRAL);
    // A drag that starts on a marker pans, it does not select.
    QSignalSpy clicked(&view, &BoardPhotoView::pin_clicked);
    drag(QPoint(150, 50), QPoint(250, 150));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(BoardPhotoViewTest, AFingerOnAMarkerSelectsIt) {
    QTouchDevice* screen = QTest::createTouchDevice();
    QSignalSpy clicked(&view, &BoardPhotoView::pin_clicked);
    QTest::touchEvent(&view, screen).press(0, QPoint(598, 402), &view);
    QTest::touchEvent(&view, screen).release(0, QPoint(598, 402), &view);
    settle();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
}

TEST_F(BoardPhotoViewTest, PinchAndNativeZoomGesturesZoomAroundTheFingers) {
    // Two fingers closing in on pin 1 (at (600, 400)): 1.5 times larger, pin 1 where it was.
    QPinchGesture pinch;
    pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
    pinch.setScaleFactor(1.5);
    pinch.setCenterPoint(QPointF(view.mapToGlobal(QPoint(600, 400))));
    QGestureEvent gesture({&pinch});
    QApplication::sendEvent(&view, &gesture);
    EXPECT_DOUBLE_EQ(view.scale(), 3.0);
    QImage image = frame();
    EXPECT_PIXEL(image, 600, 400, GREEN);
    EXPECT_PIXEL(image, 200, 100, PHOTO_GREY);

    // A touchpad's zoom, as some platforms give it.
    QNativeGestureEvent native(Qt::ZoomNativeGesture, QTest::createTouchDevice(), QPointF(600, 400),
                               QPointF(600, 400), QPointF(view.mapToGlobal(QPoint(600, 400))), 0.5,
                               0, 0);
    QApplication::sendEvent(&view, &native);
    EXPECT_DOUBLE_EQ(view.scale(), 4.5);
    EXPECT_PIXEL(frame(), 600, 400, GREEN);
}

TEST_F(BoardPhotoViewTest, PlacePinGivesTheTouchedPhotoPixelOnce) {
    QSignalSpy chosen(&view, &BoardPhotoView::pin_position_chosen);
    QSignalSpy clicked(&view, &BoardPhotoView::pin_clicked);
    QSignalSpy mode(&view, &BoardPhotoView::place_pin_mode_changed);

    view.set_place_pin_mode(true);
    click(QPoint(201, 101));  // on pin 0's marker, which is not selected in this mode
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toPointF(), QPointF(100.5, 50.5));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(view.place_pin_mode());
    ASSERT_EQ(mode.count(), 2);
    EXPECT_FALSE(mode.at(1).at(0).toBool());

    // The mode is over: the next touch selects again.
    click(QPoint(201, 101));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(clicked.count(), 1);

    // Zoomed in and panned, the position is still in photo pixels.
    view.zoom_in();  // scale 2.5, photo (200, 150) at (400, 300)
    view.set_place_pin_mode(true);
    click(QPoint(650, 50));
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toPointF(), QPointF(300, 50));
    view.set_place_pin_mode(true);
    drag(QPoint(400, 300), QPoint(300, 250));  // a drag pans and keeps the mode
    EXPECT_TRUE(view.place_pin_mode());
    click(QPoint(400, 300));
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen.at(2).at(0).toPointF(), QPointF(240, 170));
}

TEST_F(BoardPhotoViewTest, PlacePinIgnoresATouchBesideThePhoto) {
    view.resize(800, 700);  // the photo (scale 2, 600 high) leaves 50 pixels above and below
    settle();
    QSignalSpy chosen(&view, &BoardPhotoView::pin_position_chosen);
    view.set_place_pin_mode(true);
    click(QPoint(400, 20));
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_TRUE(view.place_pin_mode());
    click(QPoint(400, 60));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toPointF(), QPointF(200, 5));
}

TEST_F(BoardPhotoViewTest, VerdictsColourTheMarkersAndTheShownPinIsRinged) {
    struct Case {
        MarkerVerdict verdict;
        QColor colour;
    };
    for (const Case& c :
         {Case{MarkerVerdict::NOT_TESTED, NEUTRAL}, Case{MarkerVerdict::PASS, GREEN},
          Case{MarkerVerdict::OVER_THRESHOLD, RED}}) {
        view.set_verdict(0, c.verdict);
        EXPECT_PIXEL(frame(), 200, 100, c.colour);
    }
    view.set_verdict(0, MarkerVerdict::OVER_THRESHOLD);
    view.set_verdict(1, MarkerVerdict::NOT_TESTED);
    QImage image = frame();
    EXPECT_PIXEL(image, 200, 100, RED);
    EXPECT_PIXEL(image, 600, 400, NEUTRAL);

    // The highlight lies just outside the marker's ring.
    const int ring = radius() + std::max(2, view.touch_target() / 12) + 1;
    EXPECT_FALSE(near(image.pixelColor(200 + ring, 100), YELLOW));
    view.set_shown_pin(0);
    image = frame();
    EXPECT_PIXEL(image, 200 + ring, 100, YELLOW);
    EXPECT_PIXEL(image, 200, 100 - ring - 1, YELLOW);
    EXPECT_FALSE(near(image.pixelColor(600 + ring, 400), YELLOW));
    view.set_shown_pin(1);
    image = frame();
    EXPECT_PIXEL(image, 600 + ring, 400, YELLOW);
    EXPECT_FALSE(near(image.pixelColor(200 + ring, 100), YELLOW));
}

TEST_F(BoardPhotoViewTest, TheViewFollowsTheShownPin) {
    for (int i = 0; i < 4; ++i) {
        view.zoom_by(BoardPhotoView::ZOOM_STEP, view.image_to_view(QPointF(100, 50)));
    }
    view.set_shown_pin(0);
    const QPointF before = view.view_centre();
    // Pin 1 is out of sight: the view centres it.
    ASSERT_FALSE(QRectF(view.rect()).contains(view.image_to_view(QPointF(300, 200))));
    EXPECT_EQ(view.view_centre(), before);  // in sight: nothing moves
    view.set_shown_pin(1);
    EXPECT_EQ(view.view_centre(), QPointF(300, 200));
    EXPECT_PIXEL(frame(), 400, 300, GREEN);
    // Pin 0 is out of sight again. Centred, the view would show beyond the photo's top edge:
    // it stops there, with the pin still in sight.
    view.set_shown_pin(0);
    EXPECT_EQ(view.view_centre(), QPointF(100, 600 / (2 * view.scale())));
    EXPECT_PIXEL(frame(), 400, int(view.image_to_view(QPointF(100, 50)).y()), NEUTRAL);
}

// Counts the pixels of the white label text in the upper half of a marker.
int label_pixels(const QImage& image, const QPoint& centre, int r) {
    int count = 0;
    for (int y = centre.y() - r; y < centre.y(); ++y) {
        for (int x = centre.x() - r; x <= centre.x() + r; ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 245 && c.green() > 245 && c.blue() > 245;
        }
    }
    return count;
}

TEST_F(BoardPhotoViewTest, LabelsOnlyWhereThereIsRoom) {
    const int r = radius();
    PhotoMarker long_label = marker(100, 150, MarkerVerdict::NOT_TESTED, "R1-very-long 12");
    long_label.short_label = "12";
    view.set_markers({marker(100, 50, MarkerVerdict::NOT_TESTED, "7"),
                      marker(300, 50, MarkerVerdict::NOT_TESTED),
                      // Two pins 8 screen pixels apart: no room for either label.
                      marker(100, 250, MarkerVerdict::NOT_TESTED, "8"),
                      marker(104, 250, MarkerVerdict::NOT_TESTED, "9"), long_label,
                      marker(300, 150, MarkerVerdict::NOT_TESTED, "R1-very-long 12")});
    const QImage image = frame();
    EXPECT_GT(label_pixels(image, QPoint(200, 100), r), 0);
    EXPECT_EQ(label_pixels(image, QPoint(600, 100), r), 0);
    EXPECT_EQ(label_pixels(image, QPoint(200, 500), r), 0);
    EXPECT_EQ(label_pixels(image, QPoint(208, 500), r), 0);
    EXPECT_GT(label_pixels(image, QPoint(200, 300), r), 0);  // the short label fits
    EXPECT_EQ(label_pixels(image, QPoint(600, 300), r), 0);  // the long one does not
}

TEST(BoardPhotoViewPhoto, ALargePhotoIsHalvedOnceIntoACopyChain) {
    BoardPhotoView view;
    view.resize(600, 400);
    QImage photo(5472, 3648, QImage::Format_RGB888);  // 20 megapixels, as a camera gives
    photo.fill(QColor(10, 20, 30));
    view.set_photo(photo);
    ASSERT_EQ(view.photo_levels(), 6);  // 5472, 2736, 1368, 684, 342, 171 wide
    EXPECT_EQ(view.photo_size(), QSize(5472, 3648));
    EXPECT_DOUBLE_EQ(view.scale(), 400.0 / 3648);
    view.set_markers({marker(5000, 3000, MarkerVerdict::PASS)});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.grab().toImage();
    const QPointF at = view.image_to_view(QPointF(5000, 3000));
    EXPECT_PIXEL(image, int(at.x()), int(at.y()), GREEN);
    EXPECT_PIXEL(image, 100, 100, QColor(10, 20, 30));

    view.set_photo(QImage());
    EXPECT_FALSE(view.has_photo());
    QSignalSpy clicked(&view, &BoardPhotoView::pin_clicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(clicked.count(), 0);
}

}  // namespace
}  // namespace tarnixq
