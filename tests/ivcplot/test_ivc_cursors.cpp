/*
 * These tests check cursor markers at three levels: one marker without a plot, a collection built
 * on a null plot, and the collection of a shown plot. The plotless tests cover text, colours and
 * selection, plus a marker drawn by hand into an image through its own scale maps. The last group
 * uses the fixture's plot, because hit testing and pixel positions depend on a laid-out canvas.
 * Most of its tests first ask a marker for its pixel position and then probe at offsets from it,
 * so they hold at whatever place the layout gives the canvas.
 */
#include <gtest/gtest.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>
#include <QImage>
#include <QPainter>

#include "ivcplot/ivc_cursors.h"
#include "plot_fixture.h"

namespace {

using ivcplot::IvcCursor;
using ivcplot::IvcCursors;
using ivcplot::Point;
using ivcplot_test::ShownPlot;

// The colours a collection uses when its constructor is given none: this one for markers that are
// not current, the next for the current one.
const QColor GREEN(102, 255, 0);
const QColor RED(255, 0, 0);

// Without an accuracy a whole number keeps one decimal (2.0), and very small or large values
// switch to exponent form (1e-05, 1e+16). With an accuracy the count of decimals is fixed, so
// 0.00001 at 2 becomes 0.00. 0.125 is exact in binary, so rounding to 2 decimals is a true tie and
// goes to the even digit: 0.12, not 0.13.
TEST(IvcCursor, TextFollowsTheNumberRuleOrTheAccuracy) {
    const struct {
        Point pos;
        std::optional<int> accuracy;
        const char* text;
    } cases[] = {
        {{1.25, -0.5}, std::nullopt, "U = 1.25, I = -0.5"},
        {{2.0, 0.0}, std::nullopt, "U = 2.0, I = 0.0"},
        {{2.0, 0.0}, 3, "U = 2.000, I = 0.000"},
        {{1.5, -0.25}, 2, "U = 1.50, I = -0.25"},
        {{0.125, 0.00001}, 2, "U = 0.12, I = 0.00"},
        {{0.00001, 1e16}, std::nullopt, "U = 1e-05, I = 1e+16"},
    };
    for (const auto& c : cases) {
        // The accuracy is the last constructor argument; the three empty optionals before it leave
        // the other settings at their defaults.
        IvcCursor cursor(c.pos, nullptr, std::nullopt, std::nullopt, std::nullopt, c.accuracy);
        EXPECT_EQ(cursor.cursor_text(), c.text);
        EXPECT_EQ(cursor.label().text(), c.text);
    }
}

// An empty string and an absent optional both mean "keep the name in use". The names therefore go
// U, J to U, V to E, V, one replaced at each step.
TEST(IvcCursor, AxisNamesReplaceOnlyWhenNonEmpty) {
    IvcCursor cursor({1.25, -0.5}, nullptr, std::nullopt, QString(""), QString("J"));
    EXPECT_EQ(cursor.cursor_text(), "U = 1.25, J = -0.5");
    cursor.set_axis_labels(QString(""), QString("V"));
    EXPECT_EQ(cursor.cursor_text(), "U = 1.25, V = -0.5");
    cursor.set_axis_labels(QString("E"), std::nullopt);
    EXPECT_EQ(cursor.label().text(), "E = 1.25, V = -0.5");
    // A move rebuilds the label from the new position, and names set earlier must survive it.
    cursor.move({-3.0, 0.75});
    EXPECT_EQ(cursor.label().text(), "E = -3.0, V = 0.75");
}

// A marker has two pens: linePen for the long cross-hair and pen_for_cross for the short centre
// cross. The two forms of paint treat them differently.
TEST(IvcCursor, FixedSettingsAndPaint) {
    IvcCursor cursor({0.0, 0.0}, nullptr);
    EXPECT_EQ(cursor.lineStyle(), QwtPlotMarker::Cross);
    EXPECT_EQ(cursor.spacing(), 5);
    EXPECT_EQ(cursor.labelAlignment(), Qt::AlignTop | Qt::AlignRight);
    EXPECT_EQ(cursor.label().renderFlags(), static_cast<int>(Qt::AlignLeft));
    EXPECT_EQ(cursor.label().font().pointSize(), 10);
    EXPECT_EQ(cursor.symbol(), nullptr);
    EXPECT_EQ(cursor.plot(), nullptr);
    EXPECT_EQ(cursor.pen_for_cross(), QPen(QBrush(QColor(255, 255, 255)), 2, Qt::SolidLine));

    // A bare colour goes to the text and the cross-hair, which stays dotted and 2 wide; the centre
    // cross keeps its white.
    cursor.paint(QColor(10, 20, 30));
    EXPECT_EQ(cursor.label().color(), QColor(10, 20, 30));
    EXPECT_EQ(cursor.linePen().color(), QColor(10, 20, 30));
    EXPECT_EQ(cursor.linePen().style(), Qt::DotLine);
    EXPECT_EQ(cursor.linePen().widthF(), 2.0);
    EXPECT_EQ(cursor.pen_for_cross().color(), QColor(255, 255, 255));

    const QPen line(QColor(1, 2, 3), 5, Qt::DashLine);
    // A full pen replaces the cross-hair pen as it is, style and width included, and lends its
    // colour to the text. The brush recolours the centre cross, whose width stays 2.
    cursor.paint(line, QBrush(QColor(9, 9, 9)));
    EXPECT_EQ(cursor.linePen(), line);
    EXPECT_EQ(cursor.label().color(), QColor(1, 2, 3));
    EXPECT_EQ(cursor.pen_for_cross().color(), QColor(9, 9, 9));
    EXPECT_EQ(cursor.pen_for_cross().widthF(), 2.0);
}

// The marker's own drawing: dotted cross-hair through the whole canvas, a solid centre cross
// of 10 pixels per arm, the text above and to the right.
TEST(IvcCursor, DrawsCrossHairCentreCrossAndText) {
    const QColor background(128, 128, 128);
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(background);
    QwtScaleMap x_map;
    x_map.setPaintInterval(0, 200);
    x_map.setScaleInterval(-1, 1);
    // Image rows grow downwards, so the paint interval runs from 200 to 0 to put larger values
    // higher. Value 0 in [-1, 1] falls on pixel 100 on both axes.
    QwtScaleMap y_map;
    y_map.setPaintInterval(200, 0);
    y_map.setScaleInterval(-1, 1);

    IvcCursor cursor({0.0, 0.0}, nullptr);
    cursor.paint(QColor(0, 255, 0));
    {
        QPainter painter(&image);
        cursor.draw(&painter, x_map, y_map, QRectF(0, 0, 200, 200));
    }
    const QColor white(255, 255, 255);
    // Offsets 5 and 9 on either side lie inside the 10 pixel arms, so a missing or shortened arm
    // shows up as a pixel that is not white.
    for (int d : {-9, -5, 5, 9}) {
        EXPECT_EQ(image.pixelColor(100 + d, 100), white) << d;
        EXPECT_EQ(image.pixelColor(100, 100 + d), white) << d;
    }
    // Dotted green line beyond the centre cross, across to the canvas edge.
    int green_on_line = 0;
    // The scan starts at 112 because the white arm ends near 110. It covers 88 columns, so a solid
    // line would count 88 and fail the upper bound below.
    for (int x = 112; x < 200; ++x) {
        green_on_line += image.pixelColor(x, 100) == QColor(0, 255, 0) ? 1 : 0;
    }
    EXPECT_GT(green_on_line, 20);
    EXPECT_LT(green_on_line, 88);  // dotted, not solid
    // Green text pixels above and to the right of the position, none below-left.
    int text_pixels = 0;
    // This box stops short of row 100 and column 100, where the green cross-hair runs, so its dots
    // cannot be counted as text.
    for (int y = 60; y < 98; ++y) {
        for (int x = 104; x < 200; ++x) {
            // Thresholds are used instead of an exact colour because smoothed glyph edges mix
            // green with the grey background. Plain grey (128, 128, 128) fails both conditions.
            text_pixels +=
                image.pixelColor(x, y).green() > 200 && image.pixelColor(x, y).red() < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(text_pixels, 20);
}

// A newly added marker becomes the current one and turns red, and the marker that was current goes
// back to green.
TEST(IvcCursors, AddSelectRemove) {
    IvcCursors cursors(nullptr);
    cursors.add_cursor({0.1, 0.1});
    cursors.add_cursor({0.2, 0.2});
    ASSERT_EQ(cursors.count(), 2);
    EXPECT_EQ(cursors.current_index(), 1);
    EXPECT_EQ(cursors[0]->label().color(), GREEN);
    EXPECT_EQ(cursors[1]->label().color(), RED);
    // An index past the end, a negative one and an absent one all give null, so the result of
    // current_index() can be passed straight in.
    EXPECT_EQ(cursors[2], nullptr);
    EXPECT_EQ(cursors[-1], nullptr);
    EXPECT_EQ(cursors[std::nullopt], nullptr);

    // The pointer is kept to show that the survivor is the same object, moved down to index 0 and
    // not built anew.
    IvcCursor* first = cursors[0];
    cursors.remove_current_cursor();
    ASSERT_EQ(cursors.count(), 1);
    EXPECT_EQ(cursors[0], first);
    EXPECT_FALSE(cursors.current_index().has_value());
    // Removal leaves nothing selected, so a second call removes nothing; it does not fall back to
    // the remaining marker.
    cursors.remove_current_cursor();
    EXPECT_EQ(cursors.count(), 1);

    cursors.move_cursor({0.5, 0.5});  // nothing current: nothing moves
    EXPECT_EQ(first->position(), (Point{0.1, 0.1}));
}

TEST(IvcCursors, SettingsHandedToNewMarkers) {
    QFont font("DejaVu Sans", 14);
    IvcCursors cursors(nullptr, font, QColor(1, 1, 1), QColor(2, 2, 2), QString("X"), std::nullopt,
                       1);
    cursors.add_cursor({1.0, 2.0});
    cursors.add_cursor({3.0, 4.0});
    EXPECT_EQ(cursors[0]->cursor_text(), "X = 1.0, I = 2.0");
    EXPECT_EQ(cursors[0]->label().font().pointSize(), 14);
    EXPECT_EQ(cursors[0]->label().color(), QColor(1, 1, 1));
    EXPECT_EQ(cursors[1]->label().color(), QColor(2, 2, 2));

    // The collection has no vertical name: markers keep their own.
    cursors.set_axis_labels(QString(""), QString("V"));
    // The new vertical name reaches markers that were already added, while the empty first name
    // leaves X in place.
    EXPECT_EQ(cursors[0]->cursor_text(), "X = 1.0, V = 2.0");
}

using CursorsOnPlot = ShownPlot;

TEST_F(CursorsOnPlot, PixelPositionIsInPlotWidgetCoordinates) {
    plot->cursors().add_cursor({0.5, -0.25});
    IvcCursor* c = plot->cursors()[0];
    EXPECT_EQ(c->plot(), plot.get());
    const QPoint px = c->get_cursor_coordinates_in_px();
    const QWidget* canvas = plot->canvas();
    // transform() counts from the canvas corner, so the canvas offset inside the plot widget is
    // added. The sum is cut to an integer, not rounded, and the expectation has to do the same.
    EXPECT_EQ(px.x(), static_cast<int>(plot->transform(QwtPlot::xBottom, 0.5) + canvas->x()));
    EXPECT_EQ(px.y(), static_cast<int>(plot->transform(QwtPlot::yLeft, -0.25) + canvas->y()));
    // Right of and below the centre of the plot widget's canvas.
    EXPECT_GT(px.x(), canvas->geometry().center().x());
    EXPECT_GT(px.y(), canvas->geometry().center().y());
}

// Reach is the straight-line distance, up to and including 3 pixels: (2, 2) is a hit, while (3, 1)
// is a miss although neither offset exceeds 3.
TEST_F(CursorsOnPlot, HitRuleIncludesThreePixelsAndPrefersTheEarliest) {
    IvcCursors& cursors = plot->cursors();
    cursors.add_cursor({0.0, 0.0});
    const QPoint p = cursors[0]->get_cursor_coordinates_in_px();
    EXPECT_EQ(cursors.find_cursor_at_point(p), 0);
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(3, 0)), 0);
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(0, -3)), 0);
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(2, 2)), 0);  // 2.83
    EXPECT_FALSE(cursors.find_cursor_at_point(p + QPoint(3, 1)));  // 3.16
    EXPECT_FALSE(cursors.find_cursor_at_point(p + QPoint(4, 0)));

    // A second marker exactly 4 pixels to the right: the point between them is 2 pixels
    // from both, and the one added first wins, whichever that is.
    const QWidget* canvas = plot->canvas();
    // The aim is the middle of the target pixel, 4.5 and not 4, because the marker's position is
    // cut to an integer. A tiny error in converting to a value and back then cannot drop it to 3.
    // The canvas offset is taken off because invTransform() expects canvas coordinates.
    const double right_x = plot->invTransform(QwtPlot::xBottom, p.x() + 4.5 - canvas->x());
    cursors.add_cursor({right_x, 0.0});
    ASSERT_EQ(cursors[1]->get_cursor_coordinates_in_px(), p + QPoint(4, 0));
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(2, 0)), 0);
    // This point is 3 pixels from the first marker and 1 from the second. Both are within reach,
    // so distance decides before the order of adding does.
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(3, 0)), 1);  // nearer wins

    // The same two places are filled in reverse order, so that index 0 is now the right-hand
    // marker. It must win the tie too, which rules out a preference for the left one.
    cursors.remove_all_cursors();
    cursors.add_cursor({right_x, 0.0});
    cursors.add_cursor({0.0, 0.0});
    EXPECT_EQ(cursors.find_cursor_at_point(p + QPoint(2, 0)), 0);
}

// The two ways of selecting by point differ on a miss: the context menu search keeps the current
// marker, while set_current_cursor clears it.
TEST_F(CursorsOnPlot, SelectionByPointAndForTheContextMenu) {
    IvcCursors& cursors = plot->cursors();
    cursors.add_cursor({-0.5, 0.0});
    cursors.add_cursor({0.5, 0.0});
    const QPoint first = cursors[0]->get_cursor_coordinates_in_px();

    EXPECT_FALSE(cursors.find_cursor_for_context_menu(first + QPoint(50, 50)));
    EXPECT_EQ(cursors.current_index(), 1);  // unchanged on a miss

    EXPECT_TRUE(cursors.find_cursor_for_context_menu(first + QPoint(1, 1)));
    EXPECT_EQ(cursors.current_index(), 0);
    EXPECT_EQ(cursors[0]->label().color(), RED);
    EXPECT_EQ(cursors[1]->label().color(), GREEN);

    cursors.set_current_cursor(first + QPoint(100, 100));
    EXPECT_FALSE(cursors.current_index().has_value());
    EXPECT_EQ(cursors[0]->label().color(), GREEN);
    EXPECT_EQ(cursors[1]->label().color(), GREEN);

    cursors.set_current_cursor(first);
    EXPECT_EQ(cursors.current_index(), 0);
    // Only the current marker moves, so the selection just above is needed for this call to have
    // an effect.
    cursors.move_cursor({-0.25, 0.125});
    EXPECT_EQ(cursors[0]->position(), (Point{-0.25, 0.125}));
    EXPECT_EQ(cursors[0]->cursor_text(), "U = -0.25, I = 0.125");
}

TEST_F(CursorsOnPlot, DetachKeepsTheListAndRemoveAllDropsIt) {
    IvcCursors& cursors = plot->cursors();
    cursors.add_cursor({0.1, 0.1});
    cursors.add_cursor({0.2, 0.2});
    // Asks the plot itself which markers it holds, since the collection's own count stays at 2
    // while its markers are detached.
    const auto markers_on_plot = [&] {
        return plot->itemList(QwtPlotItem::Rtti_PlotMarker).size();
    };
    const int others = markers_on_plot() - 2;  // the axis cross

    cursors.detach();
    EXPECT_EQ(cursors.count(), 2);
    EXPECT_EQ(markers_on_plot(), others);
    cursors.attach(plot.get());
    EXPECT_EQ(markers_on_plot(), others + 2);

    cursors.remove_all_cursors();
    EXPECT_TRUE(cursors.is_empty());
    EXPECT_FALSE(cursors.current_index().has_value());
    EXPECT_EQ(markers_on_plot(), others);
}

}  // namespace
