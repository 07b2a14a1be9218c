#include "tarnix_q/gui/score_label.h"

#include <QBackingStore>
#include <QEvent>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QPixmap>

namespace tarnixq {

ScoreLabel::ScoreLabel(QWidget* parent) : QLabel(parent) {}

bool ScoreLabel::Look::operator==(const Look& other) const {
    return size == other.size && place_in_window == other.place_in_window &&
           device_pixel_ratio == other.device_pixel_ratio && active == other.active &&
           enabled == other.enabled && alignment == other.alignment && margin == other.margin &&
           indent == other.indent && word_wrap == other.word_wrap &&
           text_format == other.text_format && frame_style == other.frame_style &&
           line_width == other.line_width && mid_line_width == other.mid_line_width;
}

ScoreLabel::Look ScoreLabel::current_look() const {
    Look look = hints_look();
    look.size = size();
    look.place_in_window = mapTo(window(), QPoint(0, 0));
    look.active = isActiveWindow();
    look.enabled = isEnabled();
    look.alignment = static_cast<int>(alignment());
    return look;
}

ScoreLabel::Look ScoreLabel::hints_look() const {
    Look look;
    look.device_pixel_ratio = devicePixelRatioF();
    look.margin = margin();
    look.indent = indent();
    look.word_wrap = wordWrap();
    look.text_format = static_cast<int>(textFormat());
    look.frame_style = frameStyle();
    look.line_width = lineWidth();
    look.mid_line_width = midLineWidth();
    return look;
}

void ScoreLabel::set_keeping(bool keeping) {
    keeping_ = keeping;
    pictures_.clear();
    hints_.clear();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool ScoreLabel::keeps_for_current_content() const {
    const Qt::TextInteractionFlags drawn_interaction =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable |
        Qt::LinksAccessibleByKeyboard;
    return keeping_ && movie() == nullptr && pixmap(Qt::ReturnByValue).isNull() &&
           picture(Qt::ReturnByValue).isNull() && !(textInteractionFlags() & drawn_interaction);
}

void ScoreLabel::check_look() {
    const Look look = current_look();
    if (look != look_) {
        pictures_.clear();
        look_ = look;
    }
}

void ScoreLabel::show_text(const QString& text) {
    check_look();
    // Opaque only with a picture that covers the whole label, beneath it included.
    setAttribute(Qt::WA_OpaquePaintEvent, keeps_for_current_content() && pictures_.contains(text));
    setText(text);
}

bool ScoreLabel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::ParentChange:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange:
        case QEvent::LanguageChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::LocaleChange:
        case QEvent::ContentsRectChange:
        case QEvent::Polish:
        case QEvent::ScreenChangeInternal:
        case QEvent::ThemeChange:
        case QEvent::ApplicationFontChange:
        case QEvent::ApplicationPaletteChange:
            // The next paint lets the window paint beneath the label again.
            pictures_.clear();
            hints_.clear();
            setAttribute(Qt::WA_OpaquePaintEvent, false);
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

ScoreLabel::Hints ScoreLabel::hints() const {
    if (!keeps_for_current_content() || wordWrap()) {
        return {QLabel::sizeHint(), QLabel::minimumSizeHint()};
    }
    const Look look = hints_look();
    if (look != hints_look_ || hints_.size() >= MAX_KEPT_HINTS) {
        hints_.clear();
        hints_look_ = look;
    }
    const QString key = text();
    auto kept = hints_.constFind(key);
    if (kept == hints_.constEnd()) {
        kept = hints_.insert(key, {QLabel::sizeHint(), QLabel::minimumSizeHint()});
    }
    return *kept;
}

QSize ScoreLabel::sizeHint() const {
    return hints().size_hint;
}

QSize ScoreLabel::minimumSizeHint() const {
    return hints().minimum_size_hint;
}

const QImage* ScoreLabel::window_store(QPoint* place) const {
    QPoint offset;
    const QPaintDevice* device = redirected(&offset);
    QBackingStore* store = backingStore();
    if (device == nullptr || store == nullptr || device != store->paintDevice() ||
        device->devType() != QInternal::Image) {
        return nullptr;
    }
    // The painting is redirected by the negated place of the label in the backing store.
    if (place != nullptr) {
        *place = -offset;
    }
    return static_cast<const QImage*>(device);
}

QImage ScoreLabel::picture_from_window() const {
    QPoint place;
    const QImage* image = window_store(&place);
    if (image == nullptr) {
        return QImage();
    }
    const qreal ratio = image->devicePixelRatio();
    const QRect pixels = QRectF(QPointF(place) * ratio, QSizeF(size()) * ratio).toAlignedRect();
    if (!image->rect().contains(pixels)) {
        return QImage();
    }
    QImage picture = image->copy(pixels);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void ScoreLabel::keep_picture(const QImage& picture) {
    const int cost = static_cast<int>(picture.sizeInBytes() / 1024) + 1;
    if (picture.isNull() || cost > pictures_.maxCost()) {
        return;
    }
    pictures_.insert(text(), new QImage(picture), cost);
}

void ScoreLabel::draw_text(QPaintEvent* event) {
    ++text_drawings_;
    QLabel::paintEvent(event);
}

void ScoreLabel::paintEvent(QPaintEvent* event) {
    check_look();
    const bool keeps = keeps_for_current_content();
    const QImage* kept = keeps ? pictures_.object(text()) : nullptr;

    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Nothing beneath the label was painted: the picture covers it all.
        if (kept != nullptr) {
            QPainter painter(this);
            painter.drawImage(QPoint(0, 0), *kept);
            return;
        }
        // A text without a picture came by setText(), or the look changed since show_text():
        // the label lets the window paint beneath it again, in one more pass. The window
        // keeps its last picture until then; elsewhere (a grab) the text is drawn at once.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        update();
        if (window_store() == nullptr) {
            draw_text(event);
        }
        return;
    }

    draw_text(event);
    // A paint that covered the whole label leaves the picture of this text in the window.
    if (keeps && kept == nullptr && (QRegion(rect()) - event->region()).isEmpty()) {
        keep_picture(picture_from_window());
    }
}

}  // namespace tarnixq
