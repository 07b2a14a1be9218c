/*
 * Shows a board photo with pin markers and turns touches, drags, pinches and wheel turns into a
 * changed view or into signals about pins. The view is two values, scale_ (view pixels per photo
 * pixel) and centre_ (the photo point in the middle of the widget), and painting and hit testing
 * go through the same two conversions based on them. While fitted_ is set, a resize refits the
 * whole photo. touch_target_, derived from the screen's density, sizes buttons, markers, touch
 * reach and drag threshold alike. Painting uses prepared smaller copies of the photo and cached
 * marker sprites.
 */
#include "tarnix_q/gui/board_photo_view.h"

#include <QCoreApplication>
#include <QGestureEvent>
#include <QHash>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tarnixq {

namespace {

const QColor BACKGROUND(40, 40, 40);
const QColor HIGHLIGHT(255, 200, 0);

// A 48 pixel target gives a ring of 4 pixels; below 24 the minimum of 2 applies.
double marker_ring_width(int touch_target) {
    return std::max(2.0, touch_target / 12.0);
}

double marker_dot_radius(int touch_target) {
    return std::max(2.0, touch_target / 14.0);
}

// Two sprites per verdict, plain at the even index and highlighted at the odd one: verdict value 1
// has 2 and 3. make_sprites() and paint_markers() must share this mapping.
int sprite_index(MarkerVerdict verdict, bool shown) {
    return static_cast<int>(verdict) * 2 + (shown ? 1 : 0);
}

// Markers without a finite position are left out of painting, touching and centring; a NaN would
// otherwise reach the casts to cell numbers.
bool usable(const std::optional<QPointF>& position) {
    return position && std::isfinite(position->x()) && std::isfinite(position->y());
}

enum class IconKind { ZOOM_IN, ZOOM_OUT, FIT };

// Drawn rather than typed: the fonts of the instrument are not known to carry a "fit" glyph.
QIcon zoom_icon(IconKind kind, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, std::max(2.0, side / 12.0), Qt::SolidLine, Qt::RoundCap));
    // For a side of 32 the strokes run from 8 to 24 and cross at 16.
    const double m = side * 0.25;
    const double c = side / 2.0;
    if (kind == IconKind::FIT) {
        const double k = side * 0.12;
        const QRectF box(m, m, side - 2 * m, side - 2 * m);
        for (const QPointF& corner :
             {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}) {
            // The signs point both arms of each bracket into the box: the top left corner goes
            // right and down, the bottom right one left and up.
            const double sx = corner.x() < c ? 1 : -1;
            const double sy = corner.y() < c ? 1 : -1;
            painter.drawLine(corner, corner + QPointF(sx * k, 0));
            painter.drawLine(corner, corner + QPointF(0, sy * k));
        }
    } else {
        painter.drawLine(QPointF(m, c), QPointF(side - m, c));
        if (kind == IconKind::ZOOM_IN) {
            painter.drawLine(QPointF(c, m), QPointF(c, side - m));
        }
    }
    return QIcon(pixmap);
}

}  // namespace

QColor BoardPhotoView::verdict_color(MarkerVerdict verdict) {
    switch (verdict) {
        case MarkerVerdict::PASS:
            return QColor(0, 200, 0);
        case MarkerVerdict::OVER_THRESHOLD:
            return QColor(230, 0, 0);
        case MarkerVerdict::NOT_TESTED:
            break;
    }
    return QColor(225, 225, 225);
}

int BoardPhotoView::touch_target_pixels(double physical_dpi, double logical_dpi) {
    // Virtual and some external screens report a made-up physical size; a real panel lies
    // between a large monitor (about 50 dpi) and a phone (well under 1000 dpi).
    const auto plausible = [](double dpi) {
        return std::isfinite(dpi) && dpi >= 50 && dpi <= 1000;
    };
    // The first plausible density wins: physical 0 with logical 120 gives 120, and two implausible
    // values give 96. Millimetres are then converted through 25.4 per inch and rounded up, so the
    // target is never smaller than intended.
    const double dpi = plausible(physical_dpi)  ? physical_dpi
                       : plausible(logical_dpi) ? logical_dpi
                                                : 96.0;
    return static_cast<int>(std::ceil(TOUCH_TARGET_MM / 25.4 * dpi));
}

BoardPhotoView::BoardPhotoView(QWidget* parent) : QWidget(parent) {
    // Qt then does not clear the background, so paintEvent() has to fill the whole exposed area,
    // even without a photo.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    setMouseTracking(false);
    const auto make_button = [this](const QString& tip, void (BoardPhotoView::*slot)()) {
        auto* button = new QToolButton(this);
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    zoom_in_button_ =
        make_button(QCoreApplication::translate("t", "Увеличить"), &BoardPhotoView::zoom_in);
    zoom_out_button_ =
        make_button(QCoreApplication::translate("t", "Уменьшить"), &BoardPhotoView::zoom_out);
    fit_button_ =
        make_button(QCoreApplication::translate("t", "Вся плата"), &BoardPhotoView::fit_photo);
    // Holding a zoom button keeps zooming; fitting again would change nothing.
    zoom_in_button_->setAutoRepeat(true);
    zoom_out_button_->setAutoRepeat(true);
    // Has to follow the creation of the buttons, which it sizes and places.
    update_touch_target();
}

// Runs again when the widget is shown or changes screens, because the density may differ there.
// The marker sprites are not rebuilt here: the next paintEvent() notices the new target.
void BoardPhotoView::update_touch_target() {
    const QScreen* s = screen();
    const int target = s ? touch_target_pixels(s->physicalDotsPerInch(), s->logicalDotsPerInch())
                         : touch_target_pixels(0, 0);
    if (target == touch_target_) {
        return;
    }
    touch_target_ = target;
    const int icon = touch_target_ * 2 / 3;
    zoom_in_button_->setIcon(zoom_icon(IconKind::ZOOM_IN, icon));
    zoom_out_button_->setIcon(zoom_icon(IconKind::ZOOM_OUT, icon));
    fit_button_->setIcon(zoom_icon(IconKind::FIT, icon));
    for (QToolButton* button : {zoom_in_button_, zoom_out_button_, fit_button_}) {
        button->setIconSize(QSize(icon, icon));
        button->setFixedSize(touch_target_, touch_target_);
    }
    place_buttons();
    updateGeometry();
    update();
}

void BoardPhotoView::place_buttons() {
    // With a 48 pixel target the gap is 8, so the buttons start at y 8, 64 and 120, with their
    // left edge 56 pixels from the right side.
    const int gap = std::max(4, touch_target_ / 6);
    int y = gap;
    for (QToolButton* button : {zoom_in_button_, zoom_out_button_, fit_button_}) {
        button->move(width() - touch_target_ - gap, y);
        y += touch_target_ + gap;
    }
}

// levels_ holds the photo at full size first, then copies of half the size each, such as
// 4000x3000, 2000x1500, 1000x750, until the longer side is within SMALLEST_COPY_SIDE.
// paint_photo() picks among them. A null photo leaves the list empty, which is the "no photo"
// state.
void BoardPhotoView::set_photo(const QImage& photo) {
    levels_.clear();
    if (!photo.isNull()) {
        // The painter draws these two formats without converting every frame.
        QImage level = photo.hasAlphaChannel()
                           ? photo.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           : photo.convertToFormat(QImage::Format_RGB32);
        levels_.push_back(level);
        while (std::max(level.width(), level.height()) > SMALLEST_COPY_SIDE) {
            // Without the minimum of 1 a very narrow photo would be halved to a width of 0.
            level = level.scaled(std::max(1, level.width() / 2), std::max(1, level.height() / 2),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            levels_.push_back(level);
        }
    }
    fit_photo();
}

QSize BoardPhotoView::photo_size() const {
    return levels_.empty() ? QSize() : levels_.front().size();
}

void BoardPhotoView::set_markers(std::vector<PhotoMarker> markers) {
    markers_ = std::move(markers);
    // The shown pin is an index into markers_, so it is dropped when the new list is too short and
    // otherwise points at whatever marker now has that index.
    if (shown_pin_ && *shown_pin_ >= static_cast<int>(markers_.size())) {
        shown_pin_.reset();
    }
    update();
}

void BoardPhotoView::set_verdict(int pin, MarkerVerdict verdict) {
    // Called for every scored frame: only a verdict that changes is painted anew.
    if (pin >= 0 && pin < static_cast<int>(markers_.size()) && markers_[pin].verdict != verdict) {
        markers_[pin].verdict = verdict;
        update();
    }
}

void BoardPhotoView::set_shown_pin(std::optional<int> pin) {
    if (pin && (*pin < 0 || *pin >= static_cast<int>(markers_.size()))) {
        pin.reset();
    }
    shown_pin_ = pin;
    if (pin && has_photo() && usable(markers_[*pin].position)) {
        const QPointF position = *markers_[*pin].position;
        const double r = touch_target_ / 2.0;
        // The view moves only if the marker is not wholly visible. In an 800 pixel wide widget
        // with a 48 pixel target, x from 24 to 776 counts as visible.
        if (!QRectF(rect()).adjusted(r, r, -r, -r).contains(image_to_view(position))) {
            centre_ = position;
            clamp_view();
        }
    }
    update();
}

void BoardPhotoView::set_place_pin_mode(bool on) {
    // Without this return, setting the same mode again would emit the change signal.
    if (on == place_pin_mode_) {
        return;
    }
    place_pin_mode_ = on;
    if (on) {
        setCursor(Qt::CrossCursor);
    } else {
        unsetCursor();
    }
    emit place_pin_mode_changed(on);
}

// The smaller ratio lets the whole photo fit: 4000x2000 in 800x600 gives min(0.2, 0.3) = 0.2. The
// 1.0 for a missing photo or an empty widget keeps scale_ usable as a divisor.
double BoardPhotoView::fit_scale() const {
    if (!has_photo() || width() <= 0 || height() <= 0) {
        return 1.0;
    }
    const QSize size = photo_size();
    return std::min(width() / double(size.width()), height() / double(size.height()));
}

void BoardPhotoView::fit_photo() {
    fitted_ = true;
    scale_ = fit_scale();
    if (has_photo()) {
        centre_ = QPointF(photo_size().width() / 2.0, photo_size().height() / 2.0);
    }
    update();
}

void BoardPhotoView::zoom_in() {
    zoom_by(ZOOM_STEP, QPointF(width() / 2.0, height() / 2.0));
}

void BoardPhotoView::zoom_out() {
    zoom_by(1 / ZOOM_STEP, QPointF(width() / 2.0, height() / 2.0));
}

void BoardPhotoView::zoom_by(double factor, const QPointF& anchor) {
    if (!has_photo() || !std::isfinite(factor) || factor <= 0) {
        return;
    }
    const double least = fit_scale();
    // A small photo in a large widget may need more than the usual maximum just to fit. Raising
    // the upper limit keeps it from falling below the lower one, which std::clamp requires.
    const double most = std::max(least, MAX_SCREEN_PIXELS_PER_PHOTO_PIXEL);
    const double scale = std::clamp(scale_ * factor, least, most);
    // The photo point under the anchor stays under it.
    const QPointF fixed = view_to_image(anchor);
    // Only now may scale_ change: the fixed point had to be computed with the old one.
    scale_ = scale;
    // Solves view_to_image(anchor) == fixed for the centre. In an 800 wide view with the anchor at
    // 600 over photo x 1000, going from scale 0.5 to 1 moves the centre from 600 to 1000 - 200 / 1
    // = 800.
    centre_ = fixed - (anchor - QPointF(width() / 2.0, height() / 2.0)) / scale_;
    // Zooming out to the limit counts as fitted again, so later resizes refit the photo.
    fitted_ = scale_ <= least;
    // Near the photo's edges this may shift the anchored point, as filling the view takes
    // precedence.
    clamp_view();
    update();
}

void BoardPhotoView::clamp_view() {
    if (!has_photo()) {
        return;
    }
    const QSize size = photo_size();
    const auto clamp_axis = [this](double centre, double photo, double view) {
        // Half the view measured in photo pixels. For a 4000 pixel photo at scale 0.5 in an 800
        // pixel view it is 800, so the centre may lie between 800 and 3200. An axis shorter than
        // the view is centred instead, which also keeps the clamp limits in order.
        const double half = view / (2 * scale_);
        if (photo * scale_ <= view) {
            return photo / 2;
        }
        return std::clamp(centre, half, photo - half);
    };
    centre_ = QPointF(clamp_axis(centre_.x(), size.width(), width()),
                      clamp_axis(centre_.y(), size.height(), height()));
}

// view_to_image() is the inverse of this. Both must change together, or touches would miss the
// markers as painted.
QPointF BoardPhotoView::image_to_view(const QPointF& image_point) const {
    return (image_point - centre_) * scale_ + QPointF(width() / 2.0, height() / 2.0);
}

QPointF BoardPhotoView::view_to_image(const QPointF& view_point) const {
    return (view_point - QPointF(width() / 2.0, height() / 2.0)) / scale_ + centre_;
}

std::optional<int> BoardPhotoView::pin_at(const QPointF& view_point) const {
    if (!has_photo()) {
        return std::nullopt;
    }
    const double reach = touch_target_ / 2.0;
    std::optional<int> best;
    // Distances are compared squared: a 48 pixel target reaches 24 pixels, so the search starts at
    // 576. An offset of (10, 20) gives 500 and hits; (20, 15) gives 625 and misses.
    double best_distance = reach * reach;
    for (int i = 0; i < static_cast<int>(markers_.size()); ++i) {
        if (!usable(markers_[i].position)) {
            continue;
        }
        const QPointF d = image_to_view(*markers_[i].position) - view_point;
        const double distance = QPointF::dotProduct(d, d);
        // With equal distances the later marker wins, which is also the one painted later, unless
        // one of them is the shown pin.
        if (distance <= best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

QSize BoardPhotoView::sizeHint() const {
    return QSize(touch_target_ * 12, touch_target_ * 9);
}

QSize BoardPhotoView::minimumSizeHint() const {
    // Room for the three buttons.
    return QSize(touch_target_ * 3, touch_target_ * 4);
}

bool BoardPhotoView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            // The event still goes on to QWidget below, which does its own handling.
            update_touch_target();
            break;
        case QEvent::Gesture:
            return gesture_event(static_cast<QGestureEvent*>(event));
        case QEvent::NativeGesture: {
            const auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // The native gesture reports a relative change: 0.1 means a factor of 1.1.
                zoom_by(1 + gesture->value(), gesture->localPos());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

bool BoardPhotoView::gesture_event(QGestureEvent* event) {
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch) {
        return false;
    }
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
        // The factor is relative to the previous step of the pinch, so it multiplies the current
        // scale.
        zoom_by(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint().toPoint()));
    }
    // Two fingers zoom; they do not also drag the photo about.
    press_point_.reset();
    // With the press forgotten, a mouse release that follows the pinch does not count as touching
    // a pin.
    dragging_ = false;
    event->accept(pinch);
    return true;
}

void BoardPhotoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_buttons();
    if (fitted_) {
        fit_photo();
    } else {
        // A zoomed view keeps its scale unless the enlarged widget needs more: at 0.2 with a new
        // fit scale of 0.3 it rises to 0.3.
        scale_ = std::max(scale_, fit_scale());
        clamp_view();
    }
}

void BoardPhotoView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press is undecided at first: mouseMoveEvent() may make it a drag, otherwise
    // mouseReleaseEvent() treats it as a touch.
    press_point_ = event->localPos();
    last_drag_point_ = event->localPos();
    dragging_ = false;
}

void BoardPhotoView::mouseMoveEvent(QMouseEvent* event) {
    if (!press_point_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // A finger wobbles: a touch becomes a drag only after it has moved a good part of a
    // marker, so that touching a marker does not nudge the photo instead.
    const double threshold = touch_target_ / 4.0;
    // With a 48 pixel target the drag starts after 12 pixels, horizontal and vertical movement
    // added up. Once it has started, small moves count too.
    if (!dragging_ && (event->localPos() - *press_point_).manhattanLength() < threshold) {
        return;
    }
    dragging_ = true;
    if (has_photo()) {
        // Dividing by the scale gives photo pixels, and subtracting makes the photo follow the
        // finger: at scale 0.5, 10 pixels to the right move the centre 20 photo pixels to the
        // left. The first step covers all the movement since the press, as last_drag_point_ stood
        // still until then.
        centre_ -= (event->localPos() - last_drag_point_) / scale_;
        fitted_ = false;
        clamp_view();
        update();
    }
    last_drag_point_ = event->localPos();
}

void BoardPhotoView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_point_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press is cleared before touch_released() emits its signals, so their receivers find it
    // finished.
    const bool was_drag = dragging_;
    press_point_.reset();
    dragging_ = false;
    if (!was_drag) {
        touch_released(event->localPos());
    }
}

void BoardPhotoView::touch_released(const QPointF& view_point) {
    if (!has_photo()) {
        return;
    }
    if (place_pin_mode_) {
        const QPointF image_point = view_to_image(view_point);
        // A touch beside the photo is ignored and the mode stays on for another try.
        if (QRectF(QPointF(0, 0), QSizeF(photo_size())).contains(image_point)) {
            // Left before the position is announced, so that a receiver may turn the mode on again
            // for the next pin.
            set_place_pin_mode(false);
            emit pin_position_chosen(image_point);
        }
        return;
    }
    if (const std::optional<int> pin = pin_at(view_point)) {
        emit pin_clicked(*pin);
    }
}

void BoardPhotoView::wheelEvent(QWheelEvent* event) {
    // One notch of a common wheel is 120 units. Finer devices send parts of it: 60 gives half a
    // notch, and two of those zoom as far as one whole.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) {
        zoom_by(std::pow(ZOOM_STEP, notches), event->position());
    }
    event->accept();
}

void BoardPhotoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), BACKGROUND);
    if (!has_photo()) {
        return;
    }
    paint_photo(painter, event->rect());
    // Hundreds of antialiased rings per frame cost tens of milliseconds; copies of them cost
    // a fraction of one.
    if (sprites_ratio_ != devicePixelRatioF() || sprites_target_ != touch_target_) {
        make_sprites();
    }
    paint_markers(painter);
}

void BoardPhotoView::paint_photo(QPainter& painter, const QRect& exposed) const {
    const QSize size = photo_size();
    // Only the exposed part is drawn, converted to photo coordinates and cut to the photo. The
    // extra pixel is needed because QRect::bottomRight() is the last pixel inside, not the edge.
    const QRectF visible = QRectF(view_to_image(QPointF(exposed.topLeft())),
                                  view_to_image(QPointF(exposed.bottomRight()) + QPointF(1, 1)))
                               .intersected(QRectF(QPointF(0, 0), QSizeF(size)));
    if (visible.isEmpty()) {
        return;
    }
    // The smallest copy with at least one of its pixels to each screen pixel.
    int level = 0;
    while (level + 1 < static_cast<int>(levels_.size()) && scale_ * (1 << (level + 1)) <= 1.0) {
        ++level;
    }
    const QImage& image = levels_[level];
    // Measured rather than taken as a power of two, because halving rounds down: 1001 pixels
    // become 500, a factor just below 0.5.
    const double fx = image.width() / double(size.width());
    const double fy = image.height() / double(size.height());
    const QRectF source(visible.x() * fx, visible.y() * fy, visible.width() * fx,
                        visible.height() * fy);
    const QRectF target(image_to_view(visible.topLeft()), image_to_view(visible.bottomRight()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, source);
}

void BoardPhotoView::paint_markers(QPainter& painter) const {
    const double d = touch_target_;
    const double r = d / 2;
    // Widened by a whole marker, so that markers partly in view are painted and those just outside
    // still count as overlapping.
    const QRectF area = QRectF(rect()).adjusted(-d, -d, d, d);

    struct Placed {
        int pin;
        QPointF at;
    };
    std::vector<Placed> placed;
    // Grid of cells one marker wide, holding indices into placed. Markers closer than that lie in
    // the same or in adjoining cells, so crowded() looks at nine cells instead of comparing every
    // pair.
    QHash<quint64, std::vector<int>> cells;
    const auto cell_of = [d](const QPointF& p) {
        // floor, not truncation: with a 48 pixel marker, x = -10 belongs to cell -1, whereas a
        // plain cast would put it into cell 0.
        return std::make_pair(static_cast<qint32>(std::floor(p.x() / d)),
                              static_cast<qint32>(std::floor(p.y() / d)));
    };
    const auto key = [](qint32 cx, qint32 cy) {
        // Going through quint32 keeps a negative cy from extending its sign into the half that
        // holds cx.
        return (quint64(quint32(cx)) << 32) | quint32(cy);
    };
    for (int i = 0; i < static_cast<int>(markers_.size()); ++i) {
        if (!usable(markers_[i].position)) {
            continue;
        }
        const QPointF at = image_to_view(*markers_[i].position);
        if (!area.contains(at)) {
            continue;
        }
        const auto [cx, cy] = cell_of(at);
        cells[key(cx, cy)].push_back(static_cast<int>(placed.size()));
        placed.push_back({i, at});
    }
    // A label is written only on a marker that no other marker overlaps.
    const auto crowded = [&](const Placed& p) {
        const auto [cx, cy] = cell_of(p.at);
        for (qint32 dx = -1; dx <= 1; ++dx) {
            for (qint32 dy = -1; dy <= 1; ++dy) {
                const auto found = cells.constFind(key(cx + dx, cy + dy));
                if (found == cells.constEnd()) {
                    continue;
                }
                for (int other : *found) {
                    const QPointF delta = placed[other].at - p.at;
                    // A marker is told from itself by its pin. Centres exactly one diameter apart
                    // only touch and do not count as crowded.
                    if (placed[other].pin != p.pin && QPointF::dotProduct(delta, delta) < d * d) {
                        return true;
                    }
                }
            }
        }
        return false;
    };

    QFont font = painter.font();
    font.setPixelSize(std::max(8, static_cast<int>(d * 0.3)));
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double ring = marker_ring_width(touch_target_);
    const double dot = marker_dot_radius(touch_target_);

    const auto draw = [&](const Placed& p, bool shown) {
        const PhotoMarker& marker = markers_[p.pin];
        const QPixmap& sprite = sprites_[sprite_index(marker.verdict, shown)];
        // Pixmap widths are in device pixels: 136 at a ratio of 2 is 68 logical pixels, so half is
        // 34.
        const double half = sprite.width() / sprite.devicePixelRatioF() / 2;
        // Whole positions keep the sprite from being resampled and blurred.
        painter.drawPixmap(QPointF(std::round(p.at.x()) - half, std::round(p.at.y()) - half),
                           sprite);
        if (crowded(p)) {
            return;
        }
        // Above the point, inside the ring.
        const double room = d - 2 * ring - 2;
        QString text;
        // The full label is preferred, then the short one, then none. A 48 pixel marker with a
        // ring of 4 leaves 38 pixels of width.
        if (!marker.label.isEmpty() && metrics.horizontalAdvance(marker.label) <= room) {
            text = marker.label;
        } else if (!marker.short_label.isEmpty() &&
                   metrics.horizontalAdvance(marker.short_label) <= room) {
            text = marker.short_label;
        }
        if (text.isEmpty()) {
            return;
        }
        // The space between the ring's inner edge and the top of the dot, so the text covers
        // neither.
        const QRectF box(p.at.x() - r, p.at.y() - r + ring, d, r - ring - dot);
        painter.setPen(QColor(0, 0, 0));
        // A black copy one pixel down and to the right keeps the white text readable on a light
        // photo.
        painter.drawText(box.translated(1, 1), Qt::AlignHCenter | Qt::AlignBottom, text);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, text);
    };
    const Placed* shown = nullptr;
    for (const Placed& p : placed) {
        if (shown_pin_ && p.pin == *shown_pin_) {
            // The pointer stays valid because placed no longer grows at this point.
            shown = &p;
        } else {
            draw(p, false);
        }
    }
    // The shown pin on top of its neighbours.
    if (shown) {
        draw(*shown, true);
    }
}

void BoardPhotoView::make_sprites() {
    const qreal ratio = devicePixelRatioF();
    const double d = touch_target_;
    const double ring = marker_ring_width(touch_target_);
    const double r = d / 2;
    // Outer radius of the highlight: its stroke is 1.5 rings wide around a circle 1.5 rings
    // outside r, so it ends at 2.25. For a 48 pixel target that is 24 + 9 = 33, and the sprite's
    // side becomes 68.
    const double highlight = r + ring * 2.25;
    // Even, so that the centre falls on a pixel corner, as a pin position on a whole pixel.
    const int side = 2 * static_cast<int>(std::ceil(highlight + 1));
    for (MarkerVerdict verdict :
         {MarkerVerdict::NOT_TESTED, MarkerVerdict::PASS, MarkerVerdict::OVER_THRESHOLD}) {
        for (bool shown : {false, true}) {
            // Allocated in device pixels for sharpness; the ratio set next lets all drawing below
            // use logical pixels.
            QPixmap sprite(QSize(side, side) * ratio);
            sprite.setDevicePixelRatio(ratio);
            sprite.fill(Qt::transparent);
            QPainter painter(&sprite);
            painter.setRenderHint(QPainter::Antialiasing);
            const QPointF at(side / 2.0, side / 2.0);
            const QColor color = verdict_color(verdict);
            QColor fill = color;
            fill.setAlpha(80);
            if (shown) {
                painter.setPen(QPen(HIGHLIGHT, ring * 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(at, r + ring * 1.5, r + ring * 1.5);
            }
            // A thin dark edge keeps the ring visible on a light photo.
            painter.setPen(QPen(QColor(0, 0, 0, 160), ring + 2));
            painter.setBrush(fill);
            // A stroke lies half on each side of its path, so this radius puts the ring's outer
            // edge at r. The coloured ring follows on the same path and leaves one dark pixel on
            // either side.
            painter.drawEllipse(at, r - ring / 2, r - ring / 2);
            painter.setPen(QPen(color, ring));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, r - ring / 2, r - ring / 2);
            // The point itself, for finding it on the board.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            const double dot = marker_dot_radius(touch_target_);
            painter.drawEllipse(at, dot, dot);
            // Painting has to end before the pixmap is copied into sprites_.
            painter.end();
            sprites_[sprite_index(verdict, shown)] = sprite;
        }
    }
    // Records what the sprites were made for; paintEvent() rebuilds them when either value
    // differs.
    sprites_ratio_ = ratio;
    sprites_target_ = touch_target_;
}

}  // namespace tarnixq
