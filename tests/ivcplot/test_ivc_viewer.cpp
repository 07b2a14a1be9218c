/*
 * These tests check the plot widget through its public state: axis ranges, curves, texts, marker
 * modes, legend and file names. Most build a plot without showing it, change it through its
 * setters and read the result back from the Qwt items and axes. The later ones cover the frame
 * widget that holds a plot, and the rule that several changes are gathered into one replot at the
 * next turn of the event loop. That last test shows the plot and reads pixels, because it must
 * prove that the changes reach the canvas.
 */
#include <gtest/gtest.h>
#include <qwt_legend.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_text.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "ivcplot/viewer.h"
#include "plot_fixture.h"

namespace {

using ivcplot::Curve;
using ivcplot::IvcViewer;
using ivcplot::PlotCurve;
using ivcplot::Point;

// Reads the bounds from the axis itself, lower first, so the tests see the range in use and not
// just the value handed to a setter.
std::pair<double, double> range(const IvcViewer& plot, int axis) {
    const QwtScaleDiv& div = plot.axisScaleDiv(axis);
    return {div.lowerBound(), div.upperBound()};
}

using Pair = std::pair<double, double>;

// Each axis runs from -s to s, where s is the larger of the requested scale's magnitude and the
// minimum border.
TEST(IvcViewer, AxesAreSymmetricAndFollowTheScaleRule) {
    IvcViewer plot(nullptr);
    EXPECT_EQ(range(plot, QwtPlot::xBottom), Pair(-1.0, 1.0));
    EXPECT_EQ(range(plot, QwtPlot::yLeft), Pair(-0.5, 0.5));

    plot.set_min_borders(0.4, 0.05);
    // With borders 0.4 and 0.05, the x request of 1.5 wins over 0.4, but the y request of 0.04 is
    // too small and is raised to 0.05.
    plot.set_scale(1.5, 0.04);
    EXPECT_EQ(range(plot, QwtPlot::xBottom), Pair(-1.5, 1.5));
    EXPECT_EQ(range(plot, QwtPlot::yLeft), Pair(-0.05, 0.05));

    // The sign of a scale is dropped, so -3.0 gives the same axis as 3.0 and the bounds cannot
    // come out reversed.
    plot.set_scale(-3.0, 2.0);
    EXPECT_EQ(plot.x_scale(), 3.0);
    EXPECT_EQ(plot.y_scale(), 2.0);
    EXPECT_EQ(range(plot, QwtPlot::xBottom), Pair(-3.0, 3.0));

    // An absent scale falls back to the minimum border of that axis. Automatic scaling stays off,
    // so curve data cannot change the range.
    plot.set_scale(std::nullopt, std::nullopt);
    EXPECT_EQ(plot.x_scale(), 0.4);
    EXPECT_EQ(plot.y_scale(), 0.05);
    EXPECT_FALSE(plot.axisAutoScale(QwtPlot::xBottom));
}

TEST(IvcViewer, MinimumBordersAreStoredAsMagnitudesAndAnnounced) {
    IvcViewer plot(nullptr);
    QSignalSpy spy(&plot, &IvcViewer::min_borders_changed);
    // The negative border is stored as 2.0 and takes effect at once: the x axis widens from 1.0 to
    // 2.0 without a call to set_scale.
    plot.set_min_borders(-2, 1);
    EXPECT_EQ(plot.get_min_borders(), Pair(2.0, 1.0));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(range(plot, QwtPlot::xBottom), Pair(-2.0, 2.0));
    // Clearing restores the defaults 1.0 and 0.5 and counts as a change, so listeners get a second
    // signal.
    plot.clear_min_borders();
    EXPECT_EQ(plot.get_min_borders(), Pair(1.0, 0.5));
    EXPECT_EQ(spy.count(), 2);
}

// Curves without a title are named by number in the order they are added, and curves() returns
// them in that same order.
TEST(IvcViewer, CurvesAreNumberedRedAndForwardTheirChanges) {
    IvcViewer plot(nullptr);
    PlotCurve* a = plot.add_curve();
    PlotCurve* b = plot.add_curve();
    PlotCurve* c = plot.add_curve(QString("mine"));
    EXPECT_EQ(a->curve_title(), "curve #1");
    EXPECT_EQ(b->curve_title(), "curve #2");
    EXPECT_EQ(c->curve_title(), "mine");
    EXPECT_EQ(plot.curves(), (std::vector<PlotCurve*>{a, b, c}));
    EXPECT_EQ(a->pen().color(), QColor(255, 0, 0, 200));
    EXPECT_EQ(a->pen().widthF(), 4.0);
    EXPECT_EQ(a->plot(), &plot);

    // The spy listens to the plot, not to the curve, so the count of 1 shows that the plot passes
    // on its curves' change signals.
    QSignalSpy spy(&plot, &IvcViewer::curve_changed);
    // Three curves exist here but none has points, so the check looks at their data and not at how
    // many there are.
    EXPECT_FALSE(plot.check_non_empty_curves());
    b->set_curve(Curve{{0, 1}, {0, 0.001}});
    EXPECT_TRUE(plot.check_non_empty_curves());
    EXPECT_EQ(spy.count(), 1);
}

// Pins what a plot looks like when no options are given, then checks that a few options change
// just their own settings.
TEST(IvcViewer, ConstructionDefaults) {
    IvcViewer plot(nullptr);
    EXPECT_EQ(plot.canvasBackground().color(), QColor(225, 237, 235));
    EXPECT_EQ(plot.axisTitle(QwtPlot::xBottom).text(), "Напряжение, В");
    EXPECT_EQ(plot.axisTitle(QwtPlot::yLeft).text(), "Ток, мА");
    EXPECT_EQ(plot.axisTitle(QwtPlot::yLeft).font().pointSize(), 20);
    EXPECT_EQ(plot.axisFont(QwtPlot::xBottom).pointSize(), 20);
    EXPECT_EQ(plot.axisMaxMajor(QwtPlot::xBottom), 5);
    EXPECT_EQ(plot.axisMaxMinor(QwtPlot::yLeft), 5);
    EXPECT_TRUE(plot.axisEnabled(QwtPlot::xBottom));
    EXPECT_EQ(plot.grid()->majorPen().color(), QColor(0, 0, 0));
    EXPECT_EQ(plot.grid()->majorPen().style(), Qt::SolidLine);
    EXPECT_EQ(plot.grid()->minorPen().style(), Qt::DotLine);
    EXPECT_EQ(plot.xy_axis()->lineStyle(), QwtPlotMarker::Cross);
    EXPECT_EQ(plot.xy_axis()->linePen().widthF(), 2.0);
    EXPECT_EQ(plot.xy_axis()->z(), 0.0);
    EXPECT_EQ(plot.dir_path(), ".");
    EXPECT_EQ(plot.x_unit(), "V");
    EXPECT_EQ(plot.y_unit(), "A");
    EXPECT_TRUE(plot.hasMouseTracking());
    EXPECT_TRUE(plot.canvas()->hasMouseTracking());
    EXPECT_EQ(plot.canvas()->cursor().shape(), Qt::ArrowCursor);

    IvcViewer::Options options;
    // Turning off the solid axis changes the pen of the grid: its major lines go from solid black
    // to grey dots.
    options.solid_axis_enabled = false;
    // This one switch hides both axes, the bottom and the left.
    options.axis_label_enabled = false;
    options.back_color = QColor(1, 2, 3);
    options.x_unit = QString("mV");
    IvcViewer other(nullptr, nullptr, options);
    EXPECT_EQ(other.grid()->majorPen().color(), QColor(128, 128, 128));
    EXPECT_EQ(other.grid()->majorPen().style(), Qt::DotLine);
    EXPECT_FALSE(other.axisEnabled(QwtPlot::xBottom));
    EXPECT_FALSE(other.axisEnabled(QwtPlot::yLeft));
    EXPECT_EQ(other.canvasBackground().color(), QColor(1, 2, 3));
    EXPECT_EQ(other.x_unit(), "mV");
}

// Each axis title setter takes an optional second argument, the short name shown in the cursor
// texts. Without it only the title changes and the markers keep their names.
TEST(IvcViewer, AxisTitlesAndMarkerNames) {
    IvcViewer plot(nullptr);
    plot.cursors().add_cursor({1.25, -0.5});
    plot.set_x_axis_title("Напряжение (В)");
    EXPECT_EQ(plot.axisTitle(QwtPlot::xBottom).text(), "Напряжение (В)");
    EXPECT_EQ(plot.cursors()[0]->cursor_text(), "U = 1.25, I = -0.5");
    // The name J has to reach the marker already on the plot and also be remembered for markers
    // added later, as the one at (0.5, 0.5) shows.
    plot.set_y_axis_title("Ток (мА)", QString("J"));
    EXPECT_EQ(plot.axisTitle(QwtPlot::yLeft).text(), "Ток (мА)");
    EXPECT_EQ(plot.cursors()[0]->cursor_text(), "U = 1.25, J = -0.5");
    plot.cursors().add_cursor({0.5, 0.5});
    EXPECT_EQ(plot.cursors()[1]->cursor_text(), "U = 0.5, J = 0.5");
}

// While a centre text is shown, grid, axis cross, curves and cursors are detached from the plot
// but not destroyed, so clearing the text can attach the same objects again.
TEST(IvcViewer, CentreTextHidesThePictureUntilCleared) {
    IvcViewer plot(nullptr);
    PlotCurve* curve = plot.add_curve();
    curve->set_curve(Curve{{0, 1}, {0, 0.001}});
    plot.cursors().add_cursor({0.1, 0.1});

    plot.set_center_text("Нет устройств");
    EXPECT_EQ(plot.grid()->plot(), nullptr);
    EXPECT_EQ(plot.xy_axis()->plot(), nullptr);
    EXPECT_EQ(curve->plot(), nullptr);
    EXPECT_EQ(plot.cursors()[0]->plot(), nullptr);
    ASSERT_NE(plot.center_text_marker(), nullptr);
    EXPECT_EQ(plot.center_text_marker()->plot(), &plot);
    EXPECT_EQ(plot.center_text_marker()->label().text(), "Нет устройств");
    EXPECT_EQ(plot.center_text_marker()->label().color(), QColor(255, 0, 0));
    EXPECT_EQ(plot.center_text_marker()->label().font().pointSize(), 40);
    EXPECT_EQ(plot.center_text_marker()->labelAlignment(), Qt::AlignCenter);
    // The axes are symmetric about zero, so (0, 0) stays in the middle of the canvas whatever the
    // scale is.
    EXPECT_EQ(plot.center_text_marker()->value(), QPointF(0, 0));

    // The same text again, in another colour: nothing changes.
    QwtPlotMarker* shown = plot.center_text_marker();
    // The text alone decides whether there is anything to do. A call that differs just in colour
    // is ignored, so the marker stays the same object and stays red.
    plot.set_center_text("Нет устройств", std::nullopt, QColor(0, 0, 255));
    EXPECT_EQ(plot.center_text_marker(), shown);
    EXPECT_EQ(plot.center_text_marker()->label().color(), QColor(255, 0, 0));

    // A different text does take the new font and colour.
    plot.set_center_text("Другое", QFont("DejaVu Sans", 12), QColor(0, 0, 255));
    EXPECT_EQ(plot.center_text_marker()->label().text(), "Другое");
    EXPECT_EQ(plot.center_text_marker()->label().color(), QColor(0, 0, 255));
    // One marker in all: the former text is gone, and the axis cross and the cursor are still
    // detached.
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotMarker).size(), 1);

    plot.clear_center_text();
    EXPECT_EQ(plot.center_text_marker(), nullptr);
    EXPECT_FALSE(plot.center_text().has_value());
    EXPECT_EQ(plot.grid()->plot(), &plot);
    EXPECT_EQ(plot.xy_axis()->plot(), &plot);
    EXPECT_EQ(curve->plot(), &plot);
    EXPECT_EQ(plot.cursors()[0]->plot(), &plot);
}

// The marker is anchored at the lower left corner of the axes, and the text grows up and to the
// right from there, into the picture.
TEST(IvcViewer, LowerTextSitsInTheLowerLeftCorner) {
    IvcViewer plot(nullptr);
    plot.set_lower_text("5 В");
    QwtPlotMarker* marker = plot.lower_text_marker();
    ASSERT_NE(marker, nullptr);
    // The corner is minus the scale on each axis, here the default 1.0 and 0.5.
    EXPECT_EQ(marker->value(), QPointF(-1.0, -0.5));
    EXPECT_EQ(marker->label().color(), QColor(0, 0, 0));
    EXPECT_EQ(marker->label().font().pointSize(), 10);
    EXPECT_EQ(marker->label().renderFlags(), static_cast<int>(Qt::AlignLeft));
    EXPECT_EQ(marker->labelAlignment(), Qt::AlignTop | Qt::AlignRight);
    EXPECT_EQ(marker->spacing(), 10);

    // As with the centre text, repeating the same text keeps the marker and ignores the new
    // colour.
    plot.set_lower_text("5 В", std::nullopt, QColor(0, 0, 255));
    EXPECT_EQ(plot.lower_text_marker(), marker);
    EXPECT_EQ(marker->label().color(), QColor(0, 0, 0));

    // The anchor is a plot value, not a pixel, so a change of scale has to move it to the new
    // corner, here (-3, -2). Otherwise the text would be left inside the picture.
    plot.set_scale(3.0, 2.0);
    EXPECT_EQ(plot.lower_text_marker()->value(), QPointF(-3.0, -2.0));
    // A new text starts at the corner of the current scale, not at the default one.
    plot.set_lower_text("12 В");
    EXPECT_EQ(plot.lower_text_marker()->label().text(), "12 В");
    EXPECT_EQ(plot.lower_text_marker()->value(), QPointF(-3.0, -2.0));
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotMarker).size(), 2);  // with the axis cross

    plot.clear_lower_text();
    EXPECT_EQ(plot.lower_text_marker(), nullptr);
    EXPECT_EQ(plot.itemList(QwtPlotItem::Rtti_PlotMarker).size(), 1);
}

// Switching one mode on switches the other off, so a click cannot mean both adding and removing.
TEST(IvcViewer, MarkerModesExcludeEachOther) {
    IvcViewer plot(nullptr);
    plot.set_state_adding_cursor(true);
    EXPECT_TRUE(plot.get_state_adding_cursor());
    plot.set_state_removing_cursor(true);
    EXPECT_TRUE(plot.get_state_removing_cursor());
    EXPECT_FALSE(plot.get_state_adding_cursor());
    // Switching off a mode that is already off must not disturb the active one, so removing stays
    // on.
    plot.set_state_adding_cursor(false);
    EXPECT_TRUE(plot.get_state_removing_cursor());
    plot.set_state_adding_cursor(true);
    EXPECT_FALSE(plot.get_state_removing_cursor());
}

TEST(IvcViewer, LegendAndMinorSteps) {
    IvcViewer plot(nullptr);
    // There is no legend until it is asked for, so callers have to expect null here.
    EXPECT_EQ(plot.legend(), nullptr);
    plot.add_curve(QString("A"));
    plot.show_legend(QFont("DejaVu Sans", 15));
    ASSERT_NE(plot.legend(), nullptr);
    EXPECT_EQ(plot.legend()->font().pointSize(), 15);

    // [-1, 1] in at most 5 major steps of 0.5, each in minor steps of 0.1.
    const auto [x_step, y_step] = plot.get_minor_axis_step();
    ASSERT_TRUE(x_step.has_value());
    ASSERT_TRUE(y_step.has_value());
    EXPECT_NEAR(*x_step, 0.1, 1e-12);
    EXPECT_GT(*y_step, 0.0);
    // The y axis spans [-0.5, 0.5]. Its step is only bounded, above zero and below 0.25, so the
    // test does not depend on the exact division chosen.
    EXPECT_LT(*y_step, 0.25);
}

TEST(IvcViewer, DirectoryAndDefaultFileNames) {
    QTemporaryDir tmp;
    IvcViewer plot(nullptr);
    // A folder that does not exist is refused without an error, and the path in use before, here
    // the default ".", stays.
    plot.set_path_to_directory(tmp.path() + "/missing");
    EXPECT_EQ(plot.dir_path(), ".");
    plot.set_path_to_directory(tmp.path());
    EXPECT_EQ(plot.dir_path(), tmp.path());

    const QString path = plot.default_file_path("ivc", ".csv");
    EXPECT_EQ(QFileInfo(path).absolutePath(), tmp.path());
    // The name is the prefix, a date, a time to the second and the suffix. The clock cannot be
    // fixed here, so the shape is matched and not the value.
    EXPECT_TRUE(QRegularExpression("^ivc_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$")
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
}

// A folder that disappeared since it was chosen is made again, with its parents.
TEST(IvcViewer, DefaultFileNameCreatesTheFolder) {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("a");
    IvcViewer plot(nullptr);
    plot.set_path_to_directory(tmp.path() + "/a");
    // The folder has to exist when it is set, or the path would be refused, so it is removed only
    // afterwards.
    QDir(tmp.path() + "/a").removeRecursively();
    const QString path = plot.default_file_path("image", ".png");
    // The folder is back as soon as the path is returned, so a caller can write to it straight
    // away.
    EXPECT_TRUE(QFileInfo(tmp.path() + "/a").isDir());
    EXPECT_TRUE(path.endsWith(".png"));
}

TEST(Viewer, HoldsThePlotWithItsParentAsOwner) {
    // The window is declared before the frame so that it is destroyed after it. In the reverse
    // order the window would try to delete a child that lives on the stack.
    QWidget window;
    ivcplot::Viewer frame(&window);
    ASSERT_NE(frame.plot(), nullptr);
    // Owner and parent are different widgets: the plot sits inside the frame, but its owner is the
    // widget the frame was given as parent.
    EXPECT_EQ(frame.plot()->owner(), &window);
    EXPECT_EQ(frame.plot()->parentWidget(), &frame);
    EXPECT_NE(qobject_cast<QVBoxLayout*>(frame.layout()), nullptr);

    // Without a parent the owner is null, while the plot still lives inside the frame.
    ivcplot::Viewer alone;
    EXPECT_EQ(alone.plot()->owner(), nullptr);
    EXPECT_EQ(alone.plot()->parentWidget(), &alone);

    IvcViewer::Options options;
    options.x_title = QString("X");
    ivcplot::Viewer titled(nullptr, options);
    EXPECT_EQ(titled.plot()->axisTitle(QwtPlot::xBottom).text(), "X");
}

// Counts replots; replot() is the one virtual every redraw goes through.
class CountingViewer : public IvcViewer {
  public:
    using IvcViewer::IvcViewer;
    // Passes the call on after counting it, so the plot is still drawn and the pixel check below
    // has something to read.
    void replot() override {
        ++replots;
        IvcViewer::replot();
    }
    int replots = 0;
};

// A whole frame (borders, scale, two curves, a marker move, a text) is drawn with one
// replot, and what it changed is on the canvas right after that event-loop turn.
TEST(IvcViewer, OneReplotPerFrameAndTheChangeIsVisible) {
    CountingViewer plot(nullptr);
    plot.resize(800, 600);
    plot.show();
    PlotCurve* reference = plot.add_curve();
    PlotCurve* test = plot.add_curve();
    test->set_curve_params(QColor(0, 0, 255));
    plot.cursors().add_cursor({0.9, 0.9});
    ivcplot_test::settle(plot);
    // Showing the plot and adding its items cause replots of their own. They are done once
    // settle() returns, so the count starts from zero for the frame alone.
    plot.replots = 0;

    plot.set_min_borders(1.0, 0.5);
    plot.set_scale(2.0, 1.0);
    // A flat loop at +0.5 mA from -1 V to 1 V, drawn in blue.
    test->set_curve(Curve{{-1.0, 1.0}, {0.0005, 0.0005}});
    // The reference curve is red and lies at -0.5 mA, well away from the blue one, so it cannot
    // cover the pixel that is read.
    reference->set_curve(Curve{{-1.0, 1.0}, {-0.0005, -0.0005}});
    plot.cursors().move_cursor({1.5, 0.8});
    plot.set_lower_text("frame");
    // The setters do not draw. Any replot before the event loop runs would mean the changes are no
    // longer gathered.
    EXPECT_EQ(plot.replots, 0);
    QApplication::processEvents();
    EXPECT_EQ(plot.replots, 1);

    const QImage canvas = plot.canvas()->grab().toImage();
    // 0.3 V lies within the curve's span of -1 V to 1 V and off the vertical axis line at 0.
    const int x = static_cast<int>(plot.transform(QwtPlot::xBottom, 0.3));
    // Curve currents are given in amperes but the y axis is in milliamperes, so 0.0005 A is found
    // at 0.5. No canvas offset is added, because the grabbed image is the canvas alone.
    const int y = static_cast<int>(plot.transform(QwtPlot::yLeft, 0.5));
    const QColor drawn = canvas.pixelColor(x, y);
    EXPECT_GT(drawn.blue(), 200) << drawn.name().toStdString();
    // The red limit is what proves the curve was drawn. The background (225, 237, 235) is blue
    // enough to pass the check above, but its red of 225 fails here.
    EXPECT_LT(drawn.red(), 100) << drawn.name().toStdString();

    // Nothing changed: no replot.
    QApplication::processEvents();
    // A further turn of the event loop must not replot, so the pending request has to be cleared
    // once it is served.
    EXPECT_EQ(plot.replots, 1);
}

}  // namespace
