// Shows the IV plot on its own: a reference and a test curve, two markers, the legend and a
// lower text, inside a window that is the plot's screenshot owner.
//   ivcplot_demo [--png FILE] [--size WxH] [--center TEXT]
// With --png the window is rendered to FILE and the program exits.
#include <QApplication>
#include <QCommandLineParser>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <cstdio>

#include "ivcplot/viewer.h"

namespace {

constexpr int POINTS = 100;

// A capacitor-like ellipse: current leads voltage by a quarter period.
ivcplot::Curve reference_curve() {
    ivcplot::Curve c;
    for (int k = 0; k < POINTS; ++k) {
        const double t = 2.0 * M_PI * k / POINTS;
        c.voltages.push_back(4.5 * std::sin(t));
        c.currents.push_back(0.004 * std::sin(t) + 0.009 * std::cos(t));
    }
    return c;
}

// A diode with some capacitance: conducts above 0.6 V, a thin loop below.
ivcplot::Curve test_curve() {
    ivcplot::Curve c;
    for (int k = 0; k < POINTS; ++k) {
        const double t = 2.0 * M_PI * k / POINTS;
        const double v = 4.5 * std::sin(t);
        const double conducting = v > 0.6 ? (v - 0.6) * 0.0035 : 0.0;
        c.voltages.push_back(conducting > 0 ? 0.6 + (v - 0.6) * 0.25 : v);
        c.currents.push_back(conducting + 0.0015 * std::cos(t));
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("The IV plot widget on its own.");
    parser.addHelpOption();
    const QCommandLineOption png_option("png", "Render the window to FILE and exit.", "FILE");
    const QCommandLineOption size_option("size", "Window size, WxH (default 800x600).", "WxH",
                                         "800x600");
    const QCommandLineOption center_option("center", "Show TEXT as the centre text.", "TEXT");
    parser.addOptions({png_option, size_option, center_option});
    parser.process(app);

    const QStringList size = parser.value(size_option).split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad --size: %s\n", qUtf8Printable(parser.value(size_option)));
        return 2;
    }

    QWidget window;
    window.setWindowTitle("ivcplot demo");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new ivcplot::Viewer(&window);
    layout->addWidget(frame);
    ivcplot::IvcViewer* plot = frame->plot();

    ivcplot::PlotCurve* reference = plot->add_curve("Эталон (A)");
    ivcplot::PlotCurve* test = plot->add_curve("Тест (B)");
    test->set_curve_params(QColor(0, 0, 255, 200));
    reference->set_curve(reference_curve());
    test->set_curve(test_curve());
    plot->set_min_borders(1.5, 5.0);
    plot->set_scale(6.0, 15.0);
    plot->show_legend();
    plot->set_lower_text("5 В, 2.5 мА, 100 Гц");
    plot->cursors().add_cursor({-2.5, -7.5});
    plot->cursors().add_cursor({2.0, 8.0});
    if (parser.isSet(center_option)) {
        plot->set_center_text(parser.value(center_option));
    }

    window.resize(width, height);
    window.show();
    if (!parser.isSet(png_option)) {
        return app.exec();
    }
    QApplication::processEvents();
    plot->replot();
    const QString file = parser.value(png_option);
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(file));
        return 1;
    }
    return 0;
}
