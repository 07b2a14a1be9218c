#pragma once
// Items of the plot (curves, markers) ask for a redraw through this one function, so that an
// IvcViewer can fold all changes of one event-loop turn into a single replot while any other
// QwtPlot is simply replotted.

class QwtPlot;

namespace ivcplot {

void request_replot(QwtPlot* plot);

}  // namespace ivcplot
