#pragma once
// The frame that holds one IvcViewer in a vertical layout. The plot's owner (the widget its
// screenshots capture) is this frame's parent, so without a parent there is no screenshot.

#include <QWidget>

#include "ivcplot/ivc_viewer.h"

namespace ivcplot {

class Viewer : public QWidget {
    Q_OBJECT

  public:
    explicit Viewer(QWidget* parent = nullptr, const IvcViewer::Options& options = {});

    IvcViewer* plot() const { return plot_; }

  private:
    IvcViewer* plot_;
};

}  // namespace ivcplot
