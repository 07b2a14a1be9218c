#include "ivcplot/viewer.h"

#include <QVBoxLayout>

namespace ivcplot {

Viewer::Viewer(QWidget* parent, const IvcViewer::Options& options)
    : QWidget(parent), plot_(new IvcViewer(parent, nullptr, options)) {
    auto* layout = new QVBoxLayout(this);
    // The layout makes the plot a child of this frame, which then deletes it.
    layout->addWidget(plot_);
}

}  // namespace ivcplot
