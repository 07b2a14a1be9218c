/*
 * Dispatches a redraw on the plot's run-time type, falling back to an immediate replot.
 */
#include "ivcplot/replot.h"

#include "ivcplot/ivc_viewer.h"

namespace ivcplot {

void request_replot(QwtPlot* plot) {
    // A Qwt item that is not attached has a null plot().
    if (plot == nullptr) {
        return;
    }
    if (auto* viewer = dynamic_cast<IvcViewer*>(plot)) {
        viewer->request_replot();
    } else {
        plot->replot();
    }
}

}  // namespace ivcplot
