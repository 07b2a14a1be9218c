// The canvas keeps background, grid, axis cross and frame as one picture. Whatever happens to
// the plot, a paint must give the pixels of a canvas that draws every item each time.
#include <gtest/gtest.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <QImage>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ivcplot/ivc_canvas.h"
#include "plot_fixture.h"

namespace {

using ivcplot::Curve;
using ivcplot::IvcCanvas;
using ivcplot::IvcViewer;
using ivcplot_test::settle;

Curve loop(double ohms, double phase, int points = 100) {
    Curve curve;
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        curve.voltages.push_back(5.0 * std::sin(t));
        curve.currents.push_back(5.0 * std::sin(t + phase) / ohms);
    }
    return curve;
}

QImage picture(IvcViewer& plot) {
    settle(plot);
    return plot.grab().toImage();
}

// The plot drawn with the kept picture, then the same plot with every item drawn; the kept
// picture itself survives the second paint, so a missed change would show on the next step.
void expect_same_pixels(IvcViewer& plot, const std::string& step) {
    IvcCanvas* canvas = plot.ivc_canvas();
    ASSERT_NE(canvas, nullptr);
    const QImage layered = picture(plot);
    canvas->set_layer_enabled(false);
    const QImage plain = picture(plot);
    canvas->set_layer_enabled(true);
    ASSERT_EQ(layered.size(), plain.size()) << step;
    EXPECT_TRUE(layered == plain) << "pixels differ after: " << step;
}

class IvcCanvasTest : public ivcplot_test::ShownPlot {
  protected:
    void SetUp() override {
        ShownPlot::SetUp();
        reference = plot->add_curve();
        test = plot->add_curve();
        test->set_curve_params(ivcplot::PaintParam(QColor(0, 0, 255, 200)));
    }

    ivcplot::PlotCurve* reference = nullptr;
    ivcplot::PlotCurve* test = nullptr;
};

TEST_F(IvcCanvasTest, EveryChangeGivesThePixelsOfAPlainCanvas) {
    struct Step {
        std::string name;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"curves and scales of a frame",
         [&] {
             reference->set_curve(loop(1000, 0.0));
             test->set_curve(loop(800, 0.3));
             plot->set_min_borders(6.0, 0.5);
             plot->set_scale(6.0, 1.5);
         }},
        {"next frame, curves only", [&] { reference->set_curve(loop(1000, 0.05)); }},
        {"other scales", [&] { plot->set_scale(14.0, 28.0); }},
        {"smaller minimum borders", [&] { plot->set_min_borders(1.0, 0.5); }},
        {"grid pen", [&] { plot->grid()->setMajorPen(QColor(0, 0, 255), 0, Qt::DashLine); }},
        {"grid without minor lines", [&] { plot->grid()->enableXMin(false); }},
        {"axis cross pen", [&] { plot->xy_axis()->setLinePen(QColor(0, 128, 0), 3); }},
        {"canvas background", [&] { plot->setCanvasBackground(QBrush(QColor(255, 255, 200))); }},
        {"canvas frame",
         [&] {
             auto* canvas = plot->ivc_canvas();
             canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
             canvas->setLineWidth(3);
         }},
        {"smaller plot", [&] { plot->resize(640, 480); }},
        {"marker and lower text",
         [&] {
             plot->add_cursor(canvas_center() + QPoint(40, -30));
             plot->set_lower_text("lower text");
         }},
        {"centre text hides grid and axis cross", [&] { plot->set_center_text("No signal"); }},
        {"centre text gone", [&] { plot->clear_center_text(); }},
        {"grid hidden", [&] { plot->grid()->setVisible(false); }},
        {"grid shown again", [&] { plot->grid()->setVisible(true); }},
        {"axis cross above the curves", [&] { plot->xy_axis()->setZ(100.0); }},
        {"curves cleared",
         [&] {
             reference->clear_curve();
             test->clear_curve();
         }},
    };
    for (const Step& step : steps) {
        step.apply();
        expect_same_pixels(*plot, step.name);
    }
}

TEST_F(IvcCanvasTest, NewCurvesReuseTheKeptPictureAndNewScalesRepaintIt) {
    IvcCanvas* canvas = plot->ivc_canvas();
    ASSERT_NE(canvas, nullptr);
    plot->set_scale(6.0, 1.5);
    reference->set_curve(loop(1000, 0.0));
    const QImage first = picture(*plot);
    const int paints = canvas->layer_paint_count();
    ASSERT_GT(paints, 0);

    // Frames that change only the curves draw new curves on the kept picture.
    reference->set_curve(loop(1000, 0.5));
    const QImage second = picture(*plot);
    test->set_curve(loop(500, 0.2));
    picture(*plot);
    EXPECT_EQ(canvas->layer_paint_count(), paints);
    EXPECT_FALSE(first == second);

    // A new scale moves the grid: the picture is painted again, once.
    plot->set_scale(14.0, 2.8);
    picture(*plot);
    EXPECT_EQ(canvas->layer_paint_count(), paints + 1);
    picture(*plot);
    EXPECT_EQ(canvas->layer_paint_count(), paints + 1);
}

TEST_F(IvcCanvasTest, StyleSheetsArePaintedTheOrdinaryWay) {
    IvcCanvas* canvas = plot->ivc_canvas();
    ASSERT_NE(canvas, nullptr);
    reference->set_curve(loop(1000, 0.0));
    picture(*plot);
    const int paints = canvas->layer_paint_count();
    canvas->setStyleSheet("border: 4px solid rgb(200, 0, 0); border-radius: 10px;");
    const QImage styled = picture(*plot);
    EXPECT_EQ(canvas->layer_paint_count(), paints);
    // The style sheet's red border is drawn.
    EXPECT_EQ(QColor(styled.pixel(canvas->geometry().center().x(), canvas->geometry().top() + 1)),
              QColor(200, 0, 0));
}

}  // namespace
