// The board photo in the plan tabs of both operator windows, shown offscreen at the built-in
// screen's size: a touch on a marker shows its pin, "place pin" writes the touched place in
// photo pixels into the plan file, the verdicts of a test pass colour the markers, "add
// photo" stores a photo, and a plan without a photo shows what it showed before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <type_traits>

#include "common/file_dialogs.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/board_photo_view.h"
#include "tarnix_q/gui/photo_chooser.h"
#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txcore/filemanager/board_file.h"
#include "ui_embeddedmainwindow.h"
#include "ui_pcmainwindow.h"
#include "window_test_support.h"

namespace tarnixq {
namespace {

using txcore::Board;
using txcore::Element;
using txcore::IVCurve;
using txcore::Measurement;
using txcore::Pin;

// The mode that pin_at gives a pin unless told otherwise. Tests compare against it to see whether
// the window has returned from another pin's mode.
const Frequency PLAN_FREQUENCY = Frequency::FREQUENCY_1KHZ;
const Voltage PLAN_VOLTAGE = Voltage::VOLTAGE_3_3V;
const Current PLAN_CURRENT = Current::CURRENT_25MA;

// The pin carries a single measurement, and its mode is stored in the form of measurement
// settings. The window has to find the mode again from these.
Pin pin_at(double x, double y, const IVCurve& curve, Frequency frequency = PLAN_FREQUENCY,
           Voltage voltage = PLAN_VOLTAGE, Current current = PLAN_CURRENT) {
    return Pin(x, y, std::nullopt,
               {Measurement(measurement_settings_for(frequency, voltage, current), curve,
                            std::nullopt, std::nullopt, true)});
}

// Pins 0, 1 and 2 get 100, 150 and 200, so a curve taken from the wrong pin does not compare
// equal.
IVCurve pin_curve(int i) {
    return resistor(100.0 + 50 * i, 1.0, 40);
}

// 400 x 300, grey, a blue square at (350..360, 250..260).
QImage known_photo() {
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(60, 60, 60));
    QPainter painter(&photo);
    painter.fillRect(QRect(350, 250, 10, 10), QColor(0, 0, 255));
    return photo;
}

// Three pins at (60, 50), (200, 150) and (340, 120); the third in another mode.
Board placed_plan(bool with_photo) {
    Board board({Element({pin_at(60, 50, pin_curve(0)), pin_at(200, 150, pin_curve(1)),
                          pin_at(340, 120, pin_curve(2), Frequency::FREQUENCY_10KHZ,
                                 Voltage::VOLTAGE_12V, Current::CURRENT_250UA)})});
    if (with_photo) {
        board.image = known_photo();
    }
    return board;
}

// The tolerance holds for each channel separately: a difference of 12 still passes, 13 in a single
// channel does not.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Handling one event may post others, such as a repaint after a layout change, so a few rounds are
// run instead of one.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

class PlanPhotoWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        register_meta_types();
        ASSERT_TRUE(dir.isValid());
        // Message boxes close themselves while this is set. Otherwise a click that leads to one
        // would not return, as nobody is there to answer it.
        qputenv("TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS", "50");
        // The windows receive this as a plain pointer. They are locals of the test bodies, so they
        // are gone before the fixture destroys it.
        storage =
            std::make_unique<ScreenshotFileManager>("Tarnix Q", std::nullopt, dir.path(), false);
    }
    void TearDown() override { qunsetenv("TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS"); }

    static MainWindowSettings settings() { return plan_test_settings(); }
    static void feed(MainWindow& window, const IVCurve& a) { feed_channel_a(window, a); }

    template <class W>
    static void show(W& window) {
        // The fixed size comes first, because the places of the markers in the view follow from
        // the layout.
        window.resize(1366, 768);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    QString plan_path() const { return dir.filePath("Reference/board.uzf"); }
    // The file is read anew on each call, so the checks see what was really stored and not the
    // window's own copy of the plan.
    Board plan_on_disk() const { return txcore::load_board_from_ufiv(plan_path()); }
    void write_plan(const Board& board) const {
        ASSERT_TRUE(QDir(dir.path()).mkpath("Reference"));
        txcore::save_board_to_ufiv(plan_path(), board);
    }

    // The photo on screen: on the instrument its button brings it in place of the plot.
    static void look_at_photo(PcWindow&) {}
    // The overload is chosen by the window's type at compile time, so the shared test bodies can
    // call it for both windows.
    static void look_at_photo(EmbeddedWindow& window) {
        window.ui().push_button_photo_test_plan->setChecked(true);
        settle();
    }

    static QPoint on_view(const MainWindow& window, double x, double y) {
        // A mouse event needs whole view pixels, so the place is rounded. Converting it back can
        // give a slightly different photo pixel.
        return window.photo_view()->image_to_view(QPointF(x, y)).toPoint();
    }

    // Runs a check on the desktop window, then on the instrument's.
    template <class Check>
    static void in_both_windows(Check check) {
        {
            SCOPED_TRACE("desktop");
            check(static_cast<PcWindow*>(nullptr));
        }
        {
            SCOPED_TRACE("instrument");
            check(static_cast<EmbeddedWindow*>(nullptr));
        }
    }

    // A TEST_F body cannot be a template, so the bodies are member templates and the tests below
    // start them once for each window type.
    template <class W>
    void place_pin_writes_the_touched_place();
    template <class W>
    void a_marker_shows_its_pin();
    template <class W>
    void verdicts_colour_the_markers();
    template <class W>
    void a_plan_without_photo_looks_as_before();

    QTemporaryDir dir;
    std::unique_ptr<ScreenshotFileManager> storage;
};

template <class W>
void PlanPhotoWindow::place_pin_writes_the_touched_place() {
    Board board = placed_plan(true);
    // A pin at (0, 0) counts as not placed: its marker has no position, as the last check on the
    // first marker below confirms.
    for (Pin& pin : board.elements[0].pins) {
        pin.x = 0;
        pin.y = 0;
    }
    write_plan(board);
    W window(storage.get(), settings());
    show(window);
    feed(window, resistor(500));
    // Tab 1 is the one for writing plans. The second pin is then selected, so the touch must
    // change index 1 and leave its neighbours alone.
    window.ui().tab_widget->setCurrentIndex(1);
    window.refresh_test_plan_pin(1);
    BoardPhotoView* view = window.photo_view();
    ASSERT_TRUE(window.ui().push_button_place_pin_write_plan->isEnabled());

    window.ui().push_button_place_pin_write_plan->click();
    settle();
    // Pressing the button has to bring up the photo as well. On the instrument the plot may have
    // been in its place, and there would be nothing to touch.
    ASSERT_TRUE(view->isVisible());
    ASSERT_TRUE(view->place_pin_mode());
    EXPECT_TRUE(window.ui().push_button_place_pin_write_plan->isChecked());
    const QPoint touched = on_view(window, 250, 120);
    // The window will compute the place from the rounded view pixel, not from (250, 120). The same
    // conversion is made here, so the comparisons below can be exact.
    const QPointF expected = view->view_to_image(QPointF(touched));
    ASSERT_LE(std::abs(expected.x() - 250), 1.0);
    QTest::mouseClick(view, Qt::LeftButton, {}, touched);
    settle();

    // Read back from the file: the second pin's place, in photo pixels; the others unplaced.
    Board saved = plan_on_disk();
    // The comparison is exact, so the file has to keep the fraction of a photo pixel.
    EXPECT_EQ(saved.elements[0].pins[1].x, expected.x());
    EXPECT_EQ(saved.elements[0].pins[1].y, expected.y());
    EXPECT_EQ(saved.elements[0].pins[0].x, 0.0);
    EXPECT_EQ(saved.elements[0].pins[2].x, 0.0);
    EXPECT_TRUE(saved.image.has_value());
    // One touch ends the mode and releases the button, so a second touch does not move the pin
    // again.
    EXPECT_FALSE(view->place_pin_mode());
    EXPECT_FALSE(window.ui().push_button_place_pin_write_plan->isChecked());
    ASSERT_TRUE(view->markers().at(1).position.has_value());
    EXPECT_EQ(*view->markers()[1].position, expected);
    EXPECT_FALSE(view->markers()[0].position.has_value());

    // A new curve stored in the pin keeps its place.
    feed(window, resistor(700));
    // Saving replaces the measurement of the selected pin. The place belongs to the same pin and
    // must survive that.
    window.ui().push_button_save_write_plan->click();
    saved = plan_on_disk();
    EXPECT_EQ(saved.elements[0].pins[1].measurements.at(0).ivc, resistor(700));
    EXPECT_EQ(saved.elements[0].pins[1].x, expected.x());
    EXPECT_EQ(saved.elements[0].pins[1].y, expected.y());
}

TEST_F(PlanPhotoWindow, PlacePinWritesTheTouchedPlaceInPhotoPixels) {
    in_both_windows([this](auto* window) {
        // `window` is a pointer tag, so the pointer is stripped from its type to get the class for
        // the template.
        place_pin_writes_the_touched_place<std::remove_pointer_t<decltype(window)>>();
    });
}

template <class W>
void PlanPhotoWindow::a_marker_shows_its_pin() {
    write_plan(placed_plan(true));
    W window(storage.get(), settings());
    show(window);
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    look_at_photo(window);
    BoardPhotoView* view = window.photo_view();
    ASSERT_TRUE(view->isVisible());
    // The test tab, number 2, opens on the first pin. The touches below are judged against that
    // start.
    EXPECT_EQ(view->shown_pin(), 0);

    // Between the markers: nothing happens.
    QTest::mouseClick(view, Qt::LeftButton, {}, on_view(window, 130, 100));
    // The touch at (130, 100) is midway between the markers at (60, 50) and (200, 150), as far
    // from either as the line between them allows.
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);

    // The third pin, as stepping to it would show it: number, stored curve, mode.
    QTest::mouseClick(view, Qt::LeftButton, {}, on_view(window, 340, 120));
    settle();
    EXPECT_EQ(window.get_test_plan_pin_index(), 2);
    EXPECT_EQ(view->shown_pin(), 2);
    EXPECT_EQ(window.get_test_curve_override(), pin_curve(2));
    // The third pin was stored in another mode than the first two, so the window must switch all
    // three settings to show it.
    EXPECT_EQ(window.get_frequency(), Frequency::FREQUENCY_10KHZ);
    EXPECT_EQ(window.get_voltage(), Voltage::VOLTAGE_12V);
    EXPECT_EQ(window.get_current(), Current::CURRENT_250UA);
    // Index 2 is the last of three pins, so there is nothing further to step to.
    EXPECT_FALSE(window.ui().push_button_right_test_plan->isEnabled());
    const QString label = window.ui().tp_label_num->text();

    // A second window on the same storage reaches the pin by index instead of by touch. Equal
    // labels show that both ways end in the same state.
    W stepped(storage.get(), settings());
    feed(stepped, resistor(500));
    stepped.ui().tab_widget->setCurrentIndex(2);
    stepped.refresh_test_plan_pin(2);
    EXPECT_EQ(label, stepped.ui().tp_label_num->text());

    // And back to the first.
    QTest::mouseClick(view, Qt::LeftButton, {}, on_view(window, 60, 50));
    EXPECT_EQ(window.get_test_plan_pin_index(), 0);
    // Going back also restores the first pin's mode, not just its number.
    EXPECT_EQ(window.get_frequency(), PLAN_FREQUENCY);
}

TEST_F(PlanPhotoWindow, AMarkerTouchedShowsItsPinAsSteppingWould) {
    in_both_windows([this](auto* window) {
        a_marker_shows_its_pin<std::remove_pointer_t<decltype(window)>>();
    });
}

template <class W>
void PlanPhotoWindow::verdicts_colour_the_markers() {
    write_plan(placed_plan(true));
    W window(storage.get(), settings());
    show(window);
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    look_at_photo(window);
    // The first pin probed where it should be, the second on something else entirely.
    feed(window, pin_curve(0));
    // The verdict on the first pin is settled by the curve fed just before this step. It has to
    // stay with that pin when the second one is shown.
    window.refresh_test_plan_pin(1);
    // The second pin was stored with 150 and is now probed with 20, far enough apart to exceed the
    // threshold.
    feed(window, resistor(20, 1.0, 40));
    settle();
    const auto colour_at = [&window](double x, double y) {
        // The view is drawn afresh on each call, so one lambda serves before and after the tab
        // changes. The pixel is taken at the middle of the marker.
        return window.photo_view()->grab().toImage().pixelColor(on_view(window, x, y));
    };
    EXPECT_TRUE(near(colour_at(60, 50), BoardPhotoView::verdict_color(MarkerVerdict::PASS)));
    EXPECT_TRUE(
        near(colour_at(200, 150), BoardPhotoView::verdict_color(MarkerVerdict::OVER_THRESHOLD)));
    // The pass did not visit the third pin, so its marker keeps the neutral colour.
    EXPECT_TRUE(
        near(colour_at(340, 120), BoardPhotoView::verdict_color(MarkerVerdict::NOT_TESTED)));

    // Verdicts belong to the test pass: the write-plan tab shows plain markers, and the test
    // pass is still there on coming back.
    window.ui().tab_widget->setCurrentIndex(1);
    // The button is looked up for the instrument alone. `if constexpr` drops the branch from the
    // desktop version, which then need not have such a button.
    if constexpr (std::is_same_v<W, EmbeddedWindow>) {
        window.ui().push_button_photo_write_plan->setChecked(true);
    }
    settle();
    ASSERT_TRUE(window.photo_view()->isVisible());
    EXPECT_TRUE(near(colour_at(60, 50), BoardPhotoView::verdict_color(MarkerVerdict::NOT_TESTED)));
    window.ui().tab_widget->setCurrentIndex(2);
    settle();
    EXPECT_TRUE(near(colour_at(60, 50), BoardPhotoView::verdict_color(MarkerVerdict::PASS)));
}

TEST_F(PlanPhotoWindow, VerdictsOfATestPassColourTheMarkers) {
    in_both_windows([this](auto* window) {
        verdicts_colour_the_markers<std::remove_pointer_t<decltype(window)>>();
    });
}

template <class W>
void PlanPhotoWindow::a_plan_without_photo_looks_as_before() {
    write_plan(placed_plan(false));
    W window(storage.get(), settings());
    show(window);
    feed(window, resistor(500));
    QWidget* main_frame = window.ui().main_frame;
    // Tab 1 is visited again after tab 2, to catch a photo area that stays behind after the test
    // tab.
    for (int tab : {0, 1, 2, 1}) {
        window.ui().tab_widget->setCurrentIndex(tab);
        feed(window, resistor(500));
        settle();
        SCOPED_TRACE(tab);
        EXPECT_FALSE(window.get_photo_available());
        EXPECT_FALSE(window.photo_view()->isVisible());
        EXPECT_EQ(window.visible_main_widget(), window.ivc_viewer()->plot());
        // The plot has the whole area, as before there was a photo view.
        EXPECT_EQ(window.ivc_viewer()->size(), main_frame->contentsRect().size());
        EXPECT_FALSE(window.ui().push_button_place_pin_write_plan->isEnabled());
    }
    // A photo can be added to this plan, though a pin cannot be placed while there is no photo to
    // touch.
    EXPECT_TRUE(window.ui().push_button_add_photo_write_plan->isEnabled());
    feed(window, resistor(700));
    window.ui().push_button_save_write_plan->click();
    EXPECT_FALSE(plan_on_disk().image.has_value());
}

TEST_F(PlanPhotoWindow, APlanWithoutPhotoLooksAsBefore) {
    in_both_windows([this](auto* window) {
        a_plan_without_photo_looks_as_before<std::remove_pointer_t<decltype(window)>>();
    });
    // The instrument's photo button is checked outside the shared body. The plan left on disk by
    // that body still has no photo.
    EmbeddedWindow window(storage.get(), settings());
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(2);
    EXPECT_FALSE(window.ui().push_button_photo_test_plan->isEnabled());
}

TEST_F(PlanPhotoWindow, TheDesktopAddsAPhotoChosenInItsDialog) {
    write_plan(placed_plan(false));
    ASSERT_TRUE(known_photo().save(dir.filePath("board photo.jpg"), "JPEG", 95));
    PcWindow window(storage.get(), settings());
    show(window);
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    ASSERT_FALSE(window.photo_view()->isVisible());

    // The answer is prepared before the click, because the dialog opens and is answered within it.
    tx_test::answer_next_dialog_with(dir.filePath("board photo.jpg"));
    window.ui().push_button_add_photo_write_plan->click();
    settle();
    const Board saved = plan_on_disk();
    ASSERT_TRUE(saved.image.has_value());
    EXPECT_EQ(saved.image->size(), QSize(400, 300));
    // Adding the photo rewrites the plan file, so the pins are checked too.
    EXPECT_EQ(saved.elements[0].pins.size(), 3u);
    EXPECT_TRUE(window.photo_view()->isVisible());
    EXPECT_EQ(window.photo_view()->photo_size(), QSize(400, 300));
    EXPECT_TRUE(window.ui().push_button_place_pin_write_plan->isEnabled());

    // A file that is no image: the operator is told, the plan stays as it is.
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Closing the file writes its content to disk before the window reads it.
    bad.close();
    // The bytes are compared instead of the loaded board, so even rewriting the plan with equal
    // content could be noticed.
    const QByteArray before = [this] {
        QFile f(plan_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    tx_test::answer_next_dialog_with(dir.filePath("bad.png"));
    window.ui().push_button_add_photo_write_plan->click();
    QFile after(plan_path());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(PlanPhotoWindow, TheInstrumentAddsAPhotoFromTheRootOfTheMedium) {
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    MountProbe probe;
    // The folder STICK stands in for a medium. Nothing is mounted there, so the probe is told to
    // accept each entry as mounted.
    probe.every_entry_mounted = true;
    // The folder is passed as the place of the media and the fixed folder is left empty, the
    // reverse of the storage made in SetUp.
    ScreenshotFileManager on_media("Tarnix Q", media.path(), std::nullopt, false, 5.0, nullptr,
                                   probe);
    ASSERT_TRUE(QDir(media.path()).mkpath("STICK/Reference"));
    const QString stick_plan = media.filePath("STICK/Reference/board.uzf");
    txcore::save_board_to_ufiv(stick_plan, placed_plan(false));
    ASSERT_TRUE(known_photo().save(media.filePath("STICK/board.png")));
    // This image lies beside the plan and not at the root of the medium, so it must not be
    // offered.
    ASSERT_TRUE(known_photo().save(media.filePath("STICK/Reference/elsewhere.png")));

    EmbeddedWindow window(&on_media, settings());
    show(window);
    feed(window, resistor(500));
    window.ui().tab_widget->setCurrentIndex(1);
    QStringList offered;
    // The click below blocks in the chooser. The queued lambda runs in that loop and copies the
    // offer before accepting, while the chooser still exists.
    QTimer::singleShot(0, [&offered] {
        auto* chooser = qobject_cast<PhotoChooser*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        offered = chooser->offered();
        chooser->choose(0);
        chooser->accept();
    });
    window.ui().push_button_add_photo_write_plan->click();
    settle();
    EXPECT_EQ(offered, QStringList{media.filePath("STICK/board.png")});
    const Board saved = txcore::load_board_from_ufiv(stick_plan);
    ASSERT_TRUE(saved.image.has_value());
    EXPECT_EQ(saved.image->size(), QSize(400, 300));
    // The photo button is there now; the plot keeps the area until it is pressed.
    EXPECT_TRUE(window.ui().push_button_photo_write_plan->isEnabled());
    EXPECT_FALSE(window.photo_view()->isVisible());
    window.ui().push_button_photo_write_plan->click();
    settle();
    EXPECT_TRUE(window.photo_view()->isVisible());
    EXPECT_FALSE(window.ivc_viewer()->isVisible());
    // The photo button was pressed on the write-plan tab, and the one on the test tab follows, so
    // the choice holds for both tabs.
    EXPECT_TRUE(window.ui().push_button_photo_test_plan->isChecked());
}

}  // namespace
}  // namespace tarnixq
