#include "ivcplot/ivc_canvas.h"

#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace ivcplot {

IvcCanvas::IvcCanvas(QwtPlot* plot) : QwtPlotCanvas(plot) {
    // The lower layer takes the place of Qwt's picture of the whole canvas: keeping both
    // would cost a fill and a copy of the canvas per frame for nothing.
    setPaintAttribute(QwtPlotCanvas::BackingStore, false);
}

bool IvcCanvas::LayerKey::operator==(const LayerKey& other) const {
    return size == other.size && device_pixel_ratio == other.device_pixel_ratio &&
           contents == other.contents && palette == other.palette && style == other.style &&
           frame_style == other.frame_style && line_width == other.line_width &&
           mid_line_width == other.mid_line_width && attached == other.attached &&
           maps == other.maps && revision == other.revision;
}

void IvcCanvas::set_layered_items(std::vector<const QwtPlotItem*> items) {
    layered_items_ = std::move(items);
    invalidate_layer();
}

void IvcCanvas::invalidate_layer() {
    ++revision_;
}

void IvcCanvas::set_layer_enabled(bool enabled) {
    layer_enabled_ = enabled;
    update();
}

bool IvcCanvas::is_layered(const QwtPlotItem* item) const {
    return std::find(layered_items_.begin(), layered_items_.end(), item) != layered_items_.end();
}

std::optional<IvcCanvas::LayerKey> IvcCanvas::layer_key() const {
    const QwtPlot* owner = plot();
    // Style sheets and rounded borders paint the background and the frame in ways that
    // depend on more than the key holds; a background taken from the parent as well.
    if (!layer_enabled_ || owner == nullptr || layered_items_.empty() ||
        testAttribute(Qt::WA_StyledBackground) || borderRadius() > 0.0 || !autoFillBackground()) {
        return std::nullopt;
    }

    LayerKey key;
    // The layer is only right when every layered item lies beneath every other visible one.
    bool above_layer = false;
    for (const QwtPlotItem* item : owner->itemList()) {
        if (!item->isVisible()) {
            continue;
        }
        const auto it = std::find(layered_items_.begin(), layered_items_.end(), item);
        if (it == layered_items_.end()) {
            above_layer = true;
        } else if (above_layer) {
            return std::nullopt;
        } else {
            key.attached |= 1u << std::min<std::size_t>(it - layered_items_.begin(), 31);
        }
    }

    key.size = size();
    key.device_pixel_ratio = devicePixelRatioF();
    key.contents = contentsRect();
    key.palette = palette().cacheKey();
    key.style = style();
    key.frame_style = frameStyle();
    key.line_width = lineWidth();
    key.mid_line_width = midLineWidth();
    key.maps.reserve(QwtPlot::axisCnt * 4);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        const QwtScaleMap map = owner->canvasMap(axis);
        key.maps << map.s1() << map.s2() << map.p1() << map.p2();
    }
    key.revision = revision_;
    return key;
}

void IvcCanvas::draw_items(QPainter* painter, bool layered) const {
    const QwtPlot* owner = plot();
    QwtScaleMap maps[QwtPlot::axisCnt];
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        maps[axis] = owner->canvasMap(axis);
    }
    const QRectF canvas_rect = contentsRect();
    // The same steps as QwtPlot::drawItems, restricted to one layer.
    for (QwtPlotItem* item : owner->itemList()) {
        if (!item->isVisible() || is_layered(item) != layered) {
            continue;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing,
                               item->testRenderHint(QwtPlotItem::RenderAntialiased));
        item->draw(painter, maps[item->xAxis()], maps[item->yAxis()], canvas_rect);
        painter->restore();
    }
}

void IvcCanvas::paint_layer() {
    // As QwtPlotCanvas fills and draws its picture of the canvas: background, items clipped
    // to the contents, frame.
    layer_ = QwtPainter::backingStore(this, size());
    QwtPainter::fillPixmap(this, layer_);
    QPainter painter(&layer_);
    painter.save();
    painter.setClipRect(contentsRect(), Qt::IntersectClip);
    draw_items(&painter, true);
    painter.restore();
    if (frameWidth() > 0) {
        drawBorder(&painter);
    }
    ++layer_paint_count_;
}

void IvcCanvas::paintEvent(QPaintEvent* event) {
    const std::optional<LayerKey> key = layer_key();
    if (!key) {
        // The kept picture stays: its key still tells whether it fits when the layer is
        // usable again.
        QwtPlotCanvas::paintEvent(event);
        return;
    }
    if (!layer_key_ || !(*layer_key_ == *key)) {
        paint_layer();
        layer_key_ = key;
    }

    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, layer_);
    painter.save();
    painter.setClipRect(contentsRect(), Qt::IntersectClip);
    draw_items(&painter, false);
    painter.restore();
    if (hasFocus() && focusIndicator() == QwtPlotCanvas::CanvasFocusIndicator) {
        drawFocusIndicator(&painter);
    }
}

}  // namespace ivcplot
