#pragma once
// The canvas of the IV plot. The background, the items beneath the curves (axis cross, grid)
// and the frame change only with the scales, the size or the look, while the curves change
// with every frame. That lower layer is painted once into a picture kept here; each paint
// copies the picture and draws only the items above it. Drawing lines is the dear part of a
// frame with Qt's raster engine (the grid alone is dozens of long dotted lines, the sunken
// frame a few more), so a frame no longer pays for them.
//
// The result is the same picture QwtPlotCanvas paints: background, items in z order clipped
// to the contents, frame. Whenever that cannot be guaranteed (style sheets, rounded borders,
// a layered item above another visible item) the canvas paints the ordinary way.

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_item.h>
#include <QPixmap>
#include <QSize>
#include <QVector>
#include <optional>
#include <vector>

namespace ivcplot {

class IvcCanvas : public QwtPlotCanvas {
    Q_OBJECT

  public:
    explicit IvcCanvas(QwtPlot* plot);

    // The items kept in the lower layer while they are attached and visible. Changes the
    // canvas cannot see from outside (pens, styles, values) must be reported through
    // invalidate_layer; LayeredItem does that for itself.
    void set_layered_items(std::vector<const QwtPlotItem*> items);
    void invalidate_layer();

    // Off, every paint draws all items as QwtPlotCanvas does.
    void set_layer_enabled(bool enabled);
    bool layer_enabled() const { return layer_enabled_; }

    // How often the lower layer has been painted since construction.
    int layer_paint_count() const { return layer_paint_count_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Everything the lower layer's pixels depend on besides the items' own state.
    struct LayerKey {
        QSize size;
        qreal device_pixel_ratio = 1.0;
        QRect contents;
        qint64 palette = 0;
        const void* style = nullptr;
        int frame_style = 0;
        int line_width = 0;
        int mid_line_width = 0;
        unsigned attached = 0;
        QVector<double> maps;
        unsigned revision = 0;
        bool operator==(const LayerKey& other) const;
    };

    // Absent when the layer cannot give the picture QwtPlotCanvas would paint.
    std::optional<LayerKey> layer_key() const;
    bool is_layered(const QwtPlotItem* item) const;
    // Draws the visible items of the plot that are (or are not) layered, as QwtPlot does.
    void draw_items(QPainter* painter, bool layered) const;
    void paint_layer();

    std::vector<const QwtPlotItem*> layered_items_;
    bool layer_enabled_ = true;
    unsigned revision_ = 0;
    std::optional<LayerKey> layer_key_;
    QPixmap layer_;
    int layer_paint_count_ = 0;
};

// A plot item kept in the lower layer of an IvcCanvas: each change of the item drops the
// kept picture, so pens, styles and values set later are drawn.
template <typename Item>
class LayeredItem : public Item {
  public:
    using Item::Item;

    void itemChanged() override {
        if (QwtPlot* plot = this->plot()) {
            if (auto* canvas = dynamic_cast<IvcCanvas*>(plot->canvas())) {
                canvas->invalidate_layer();
            }
        }
        Item::itemChanged();
    }
};

}  // namespace ivcplot
