// The mouse on a real, shown plot: presses reach the plot through its canvas, moves go
// through the canvas event filter.
#include <gtest/gtest.h>

#include "plot_fixture.h"

namespace {

using ivcplot::IvcCursor;
using ivcplot::Point;
using ivcplot_test::override_shape;
using ivcplot_test::ShownPlot;

// Fixture for the mouse tests. The markers a test starts from are put straight into the
// collection, so that the press, move and release under test are the only mouse input.
class Mouse : public ShownPlot {
  protected:
    // Returns the pixel of the new marker, read back from the last element, so it relies on the
    // collection appending. The pixel is a whole number and need not map back to exactly p; the
    // tests use it only to aim the mouse.
    QPoint add_marker(const Point& p) {
        plot->cursors().add_cursor(p);
        return plot->cursors()[plot->cursors().count() - 1]->get_cursor_coordinates_in_px();
    }
};

TEST_F(Mouse, AddingModeAddsAtTheTransformedPosition) {
    plot->set_state_adding_cursor(true);
    // Widget y grows downwards, so -40 is above the centre and both plot coordinates must come out
    // positive.
    const QPoint at = canvas_center() + QPoint(100, -40);
    press(at);
    release(at);
    ASSERT_EQ(plot->cursors().count(), 1);
    EXPECT_EQ(plot->cursors().current_index(), 0);
    const Point expected = plot->transform_point(at);
    EXPECT_EQ(plot->cursors()[0]->position(), expected);
    // On the 0.01 grid of plot units.
    EXPECT_DOUBLE_EQ(expected.x * 100, std::nearbyint(expected.x * 100));
    EXPECT_GT(expected.x, 0.0);
    EXPECT_GT(expected.y, 0.0);

    // A second press elsewhere adds a second marker, which becomes current.
    press(at + QPoint(-300, 100));
    release(at + QPoint(-300, 100));
    EXPECT_EQ(plot->cursors().count(), 2);
    EXPECT_EQ(plot->cursors().current_index(), 1);
}

TEST_F(Mouse, AddingModeOnAMarkerDragsInstead) {
    plot->set_state_adding_cursor(true);
    const QPoint p = add_marker({0.2, 0.1});
    // One pixel off the marker still hits it, and the hit takes precedence over adding: the count
    // stays 1.
    press(p + QPoint(1, 0));
    EXPECT_EQ(plot->cursors().count(), 1);
    EXPECT_TRUE(plot->is_dragging());
    EXPECT_EQ(override_shape(), Qt::ClosedHandCursor);
    release(p + QPoint(1, 0));
    EXPECT_FALSE(plot->is_dragging());
    // The pointer is still over the marker after the release, so the closed hand gives way to the
    // pointing hand, not to no override.
    EXPECT_EQ(override_shape(), Qt::PointingHandCursor);
}

TEST_F(Mouse, DraggingMovesTheMarkerOnlyInsideTheCanvas) {
    const QPoint p = add_marker({-0.3, 0.2});
    plot->cursors().add_cursor({0.6, -0.3});  // current now, the press selects the first
    press(p);
    ASSERT_TRUE(plot->is_dragging());
    EXPECT_EQ(plot->cursors().current_index(), 0);

    const QPoint target = canvas_center() + QPoint(57, 33);
    move(target, Qt::LeftButton);
    const Point moved = plot->transform_point(target);
    // The press was on the marker's own pixel, so the marker has to land exactly on the plot point
    // under the pointer.
    EXPECT_EQ(plot->cursors()[0]->position(), moved);
    EXPECT_EQ(plot->cursors()[1]->position(), (Point{0.6, -0.3}));
    EXPECT_EQ(override_shape(), Qt::ClosedHandCursor);

    // Outside the canvas (the mouse is grabbed while the button is held): no move.
    move(plot->canvas()->geometry().topLeft() - QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(plot->cursors()[0]->position(), moved);

    release(target);
    EXPECT_FALSE(plot->is_dragging());
    // With the drag over, a move changes only the pointer shape: 40 pixels from the marker there
    // is no override, back on the marker the pointing hand.
    move(target + QPoint(40, 0));
    EXPECT_EQ(plot->cursors()[0]->position(), moved);
    EXPECT_EQ(override_shape(), std::nullopt);
    move(plot->cursors()[0]->get_cursor_coordinates_in_px());
    EXPECT_EQ(override_shape(), Qt::PointingHandCursor);
}

TEST_F(Mouse, RemovingModeRemovesTheHitMarkerOnly) {
    plot->set_state_removing_cursor(true);
    const QPoint a = add_marker({-0.5, 0.0});
    const QPoint b = add_marker({0.5, 0.0});

    press(b + QPoint(5, 0));  // 5 pixels away: nothing removed, selection cleared
    release(b + QPoint(5, 0));
    EXPECT_EQ(plot->cursors().count(), 2);
    EXPECT_FALSE(plot->cursors().current_index().has_value());
    EXPECT_FALSE(plot->is_dragging());

    press(a + QPoint(0, 2));
    release(a + QPoint(0, 2));
    ASSERT_EQ(plot->cursors().count(), 1);
    // The removed marker had index 0, so the survivor moves down to that index.
    EXPECT_EQ(plot->cursors()[0]->position(), (Point{0.5, 0.0}));
    EXPECT_FALSE(plot->is_dragging());
}

// The hit distance is Euclidean and includes its limit: (3, 1) is sqrt(10) away and misses, (3, 0)
// hits. The miss comes first because the hit removes the only marker.
TEST_F(Mouse, TheThreePixelBoundaryHolds) {
    plot->set_state_removing_cursor(true);
    const QPoint p = add_marker({0.0, 0.0});
    press(p + QPoint(3, 1));  // 3.16 pixels
    EXPECT_EQ(plot->cursors().count(), 1);
    press(p + QPoint(3, 0));  // exactly 3
    EXPECT_EQ(plot->cursors().count(), 0);
}

TEST_F(Mouse, NormalModeSelectsAndDragsButNeverAdds) {
    const QPoint p = add_marker({0.0, 0.25});
    press(canvas_center() + QPoint(-200, 0));
    EXPECT_EQ(plot->cursors().count(), 1);
    EXPECT_FALSE(plot->cursors().current_index().has_value());
    EXPECT_FALSE(plot->is_dragging());
    // The colour follows the selection: green while the marker is not current, red once a press
    // selects it.
    EXPECT_EQ(plot->cursors()[0]->label().color(), QColor(102, 255, 0));

    press(p);
    EXPECT_TRUE(plot->is_dragging());
    EXPECT_EQ(plot->cursors()[0]->label().color(), QColor(255, 0, 0));
    release(p);
}

TEST_F(Mouse, OtherButtonsDoNothing) {
    // Adding mode is used because there a left press at an empty place would leave a visible
    // marker.
    plot->set_state_adding_cursor(true);
    const QPoint at = canvas_center();
    press(at, Qt::RightButton);
    release(at, Qt::RightButton);
    press(at, Qt::MiddleButton);
    EXPECT_TRUE(plot->cursors().is_empty());
}

TEST_F(Mouse, NothingHappensWhileACentreTextIsShown) {
    const QPoint p = add_marker({0.3, 0.3});
    // A point far from the marker clears the selection that adding made; otherwise the check for
    // no current index after the press would prove nothing.
    plot->cursors().set_current_cursor(QPoint(-100, -100));
    plot->set_center_text("Нет устройств");

    move(p);  // hidden markers offer no pointing hand
    EXPECT_EQ(override_shape(), std::nullopt);
    press(p);  // normal mode on a marker
    EXPECT_FALSE(plot->is_dragging());
    EXPECT_FALSE(plot->cursors().current_index().has_value());
    release(p);

    plot->set_state_adding_cursor(true);
    press(canvas_center());
    release(canvas_center());
    EXPECT_EQ(plot->cursors().count(), 1);

    plot->set_state_removing_cursor(true);
    press(p);
    EXPECT_EQ(plot->cursors().count(), 1);

    // Dragging that began before the text appeared moves nothing while it is shown.
    plot->clear_center_text();
    plot->set_state_removing_cursor(false);
    // The press starts a drag whether or not adding mode is still on, since a press on a marker
    // drags in both modes.
    press(p);
    ASSERT_TRUE(plot->is_dragging());
    plot->set_center_text("Подождите");
    move(canvas_center() + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(plot->cursors()[0]->position(), (Point{0.3, 0.3}));
    release(p);
}

TEST_F(Mouse, PressesOutsideTheCanvasStillCount) {
    // Left of the canvas, over the axis: the plot widget itself gets the press.
    plot->set_state_adding_cursor(true);
    const QRect canvas = plot->canvas()->geometry();
    const QPoint outside(canvas.left() - 10, canvas.center().y());
    // Sent to the plot itself, because the canvas does not cover this point.
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, outside);
    ASSERT_EQ(plot->cursors().count(), 1);
    EXPECT_LT(plot->cursors()[0]->position().x, -1.0);
}

}  // namespace
