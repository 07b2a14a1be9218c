/*
 * Checks the path of a curve from a record in volts and amperes to the samples that are drawn, and
 * the rounding helpers for decimal texts. A curve keeps the record as it was given and draws a
 * separate copy in milliamperes, closed by repeating the first point; xs and ys read that copy
 * back, while curve() returns the record. Changes are announced by the curve and again by its
 * viewer, which then has a replot pending until events are processed. The pen tests cover the
 * three kinds of paint argument and the refusal of others.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>

#include "ivcplot/decimal.h"
#include "ivcplot/ivc_viewer.h"
#include "ivcplot/paint_param.h"
#include "ivcplot/plot_curve.h"
#include "txbase/errors.h"
#include "txcore/elements/iv_curve.h"

namespace {

using ivcplot::Curve;
using ivcplot::IvcViewer;
using ivcplot::PlotCurve;

// Reads the drawn samples, so a curve that is not empty gives one value more than length(), the
// closing point.
std::vector<double> xs(const PlotCurve& c) {
    std::vector<double> out;
    for (size_t i = 0; i < c.dataSize(); ++i) {
        out.push_back(c.sample(i).x());
    }
    return out;
}

std::vector<double> ys(const PlotCurve& c) {
    std::vector<double> out;
    for (size_t i = 0; i < c.dataSize(); ++i) {
        out.push_back(c.sample(i).y());
    }
    return out;
}

TEST(PlotCurve, IsDrawnAsAClosedLoopInMilliamperes) {
    IvcViewer plot(nullptr);
    PlotCurve* curve = plot.add_curve();
    // The current 0.002 A is drawn as 2.0 mA, and the first point (0, 0) comes again as the third
    // sample.
    const Curve data{{0.0, 1.0}, {0.0, 0.002}};
    curve->set_curve(data);
    EXPECT_EQ(xs(*curve), (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_EQ(ys(*curve), (std::vector<double>{0.0, 2.0, 0.0}));
    EXPECT_EQ(curve->length(), 2);
    EXPECT_FALSE(curve->is_empty());
    // The stored curve keeps amperes and has no closing point.
    EXPECT_EQ(curve->curve(), data);
}

TEST(PlotCurve, ClearLeavesNothingDrawnAndStillAnnouncesAndRescales) {
    IvcViewer plot(nullptr);
    PlotCurve* curve = plot.add_curve();
    curve->set_curve(Curve{{0.0, 1.0, 2.0}, {0.0, 0.001, 0.0}});
    QSignalSpy curve_spy(curve, &PlotCurve::curve_changed);
    QSignalSpy plot_spy(&plot, &IvcViewer::curve_changed);
    // Lets the replot requested by set_curve run first, so that a pending replot at the end can
    // only come from clear_curve.
    QApplication::processEvents();
    ASSERT_FALSE(plot.replot_pending());

    curve->clear_curve();
    EXPECT_TRUE(curve->is_empty());
    EXPECT_EQ(curve->length(), 0);
    // An empty curve gets no closing point either, as there is no first point to repeat.
    EXPECT_EQ(curve->dataSize(), 0u);
    EXPECT_FALSE(curve->curve().has_value());
    EXPECT_EQ(curve_spy.count(), 1);
    EXPECT_EQ(plot_spy.count(), 1);
    EXPECT_TRUE(plot.replot_pending());
}

TEST(PlotCurve, AcceptsAnyRecordWithVoltagesAndCurrents) {
    IvcViewer plot(nullptr);
    PlotCurve* curve = plot.add_curve();
    // IVCurve takes the currents first and the voltages second, the reverse of Curve; swapped
    // lists would still compile.
    curve->set_curve(txcore::IVCurve({0.0, 0.001, -0.001}, {0.0, 1.0, -1.0}));
    EXPECT_EQ(curve->curve(), (Curve{{0.0, 1.0, -1.0}, {0.0, 0.001, -0.001}}));
    EXPECT_EQ(ys(*curve), (std::vector<double>{0.0, 1.0, -1.0, 0.0}));

    // An optional without a value clears the curve, while a default record counts as data and has
    // two points.
    curve->set_curve(std::optional<txcore::IVCurve>());
    EXPECT_TRUE(curve->is_empty());
    curve->set_curve(std::optional<txcore::IVCurve>(txcore::IVCurve()));
    EXPECT_EQ(curve->length(), 2);
}

TEST(PlotCurve, ListsOfDifferentLengthsAreRefusedAndChangeNothing) {
    IvcViewer plot(nullptr);
    PlotCurve* curve = plot.add_curve();
    const Curve good{{0.0, 1.0}, {0.0, 0.001}};
    curve->set_curve(good);
    // The lengths must be checked before anything is stored or drawn: afterwards both the record
    // and its three drawn samples are still those of the good curve.
    EXPECT_THROW(curve->set_curve(Curve{{0.0, 1.0, 2.0}, {0.0}}), txcore::ValueError);
    EXPECT_EQ(curve->curve(), good);
    EXPECT_EQ(curve->dataSize(), 3u);
}

TEST(PlotCurve, PenFromColourBrushOrPen) {
    IvcViewer plot(nullptr);
    PlotCurve curve(&plot, nullptr, QString("mine"));
    EXPECT_EQ(curve.curve_title(), "mine");
    EXPECT_TRUE(curve.is_empty());

    curve.set_curve_params();
    EXPECT_EQ(curve.pen().color(), QColor(0, 0, 0, 200));
    EXPECT_EQ(curve.pen().widthF(), 4.0);
    EXPECT_EQ(curve.pen().style(), Qt::SolidLine);

    // A brush supplies only the colour and the default width of 4 stays; a pen is taken whole,
    // with its own width and dashes.
    curve.set_curve_params(QBrush(QColor(0, 128, 0)));
    EXPECT_EQ(curve.pen().color(), QColor(0, 128, 0));
    EXPECT_EQ(curve.pen().widthF(), 4.0);

    const QPen pen(QColor(0, 0, 255), 7, Qt::DashLine);
    curve.set_curve_params(pen);
    EXPECT_EQ(curve.pen(), pen);
}

TEST(PaintParam, OnlyColourBrushAndPenAreAccepted) {
    EXPECT_EQ(ivcplot::PaintParam::from_variant(QVariant(QColor(1, 2, 3))).color(),
              QColor(1, 2, 3));
    EXPECT_EQ(ivcplot::PaintParam::from_variant(QVariant(QBrush(QColor(4, 5, 6)))).color(),
              QColor(4, 5, 6));
    EXPECT_TRUE(ivcplot::PaintParam::from_variant(QVariant(QPen(Qt::red))).is_pen());
    // A colour name is refused although QColor could be made from it, and so is an empty variant.
    for (const QVariant& bad : {QVariant(42), QVariant(QString("red")), QVariant()}) {
        try {
            ivcplot::PaintParam::from_variant(bad);
            ADD_FAILURE() << "accepted " << bad.typeName();
        } catch (const txcore::ValueError& e) {
            EXPECT_STREQ(e.what(),
                         "Invalid type of argument passed. Allowed types: QBrush, QColor and QPen");
        }
    }
}

// Ties are judged on the binary value. 0.00390625 is exactly 2^-8, so at 7 places it is a true tie
// and goes to the even digit 2. A negative value that rounds to zero keeps its minus sign.
TEST(Decimal, RoundsTheExactValueWithTiesToEven) {
    const struct {
        double value;
        int places;
        const char* fixed;
    } cases[] = {
        {0.125, 2, "0.12"},  // exact tie: even digit
        {0.375, 2, "0.38"},  // exact tie: even digit upwards
        {2.5, 0, "2"},       //
        {0.00390625, 7, "0.0039062"},
        {0.12345675, 7, "0.1234568"},  // not a tie in binary
        {-1e-9, 7, "-0.0000000"},
        {1.0 / 3.0, 3, "0.333"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ivcplot::fixed_text(c.value, c.places), c.fixed) << c.value;
    }
    EXPECT_EQ(ivcplot::round_to_places(0.00390625, 7), 0.0039062);
    // The sign bit is tested because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(ivcplot::round_to_places(-1e-9, 7)));
    // Scaling the largest double by 10^7 would overflow to infinity; the value must come back
    // unchanged.
    EXPECT_EQ(ivcplot::round_to_places(1.7976931348623157e308, 7), 1.7976931348623157e308);
}

}  // namespace
