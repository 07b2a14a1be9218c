#pragma once
// A shown plot of a fixed size on the offscreen platform, with its layout and scale maps
// settled, so pixel positions in the tests are the ones a user would click.

#include <gtest/gtest.h>
#include <qwt_plot_canvas.h>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "ivcplot/ivc_viewer.h"

namespace ivcplot_test {

inline void settle(ivcplot::IvcViewer& plot) {
    QApplication::processEvents();
    plot.replot();
    QApplication::processEvents();
}

class ShownPlot : public ::testing::Test {
  protected:
    void SetUp() override {
        owner = std::make_unique<QWidget>();
        plot = std::make_unique<ivcplot::IvcViewer>(owner.get());
        plot->resize(800, 600);
        plot->show();
        settle(*plot);
    }
    void TearDown() override {
        plot.reset();
        owner.reset();
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    }

    // Plot-widget position to canvas position and back.
    QPoint to_canvas(const QPoint& p) const { return p - plot->canvas()->pos(); }

    void press(const QPoint& plot_pos, Qt::MouseButton button = Qt::LeftButton) {
        // Delivered to the canvas, which does not take presses: they reach the plot.
        QTest::mousePress(plot->canvas(), button, Qt::NoModifier, to_canvas(plot_pos));
    }
    void release(const QPoint& plot_pos, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(plot->canvas(), button, Qt::NoModifier, to_canvas(plot_pos));
    }
    void move(const QPoint& plot_pos, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, to_canvas(plot_pos), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(plot->canvas(), &event);
    }

    QPoint canvas_center() const { return plot->canvas()->geometry().center(); }

    std::unique_ptr<QWidget> owner;
    std::unique_ptr<ivcplot::IvcViewer> plot;
};

inline std::optional<Qt::CursorShape> override_shape() {
    const QCursor* c = QApplication::overrideCursor();
    if (c == nullptr) {
        return std::nullopt;
    }
    return c->shape();
}

}  // namespace ivcplot_test
