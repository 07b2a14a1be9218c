/*
 * Paints label text from a cache of pixmaps keyed by text, all made under the single look stored
 * in look_. Only show_text() fills the cache and records the look; painting and size hints look
 * pictures up through kept_picture() and fall back to QLabel when it returns null. A changed look
 * makes lookups miss at once, and the next show_text() that keeps pictures drops the old ones.
 */
#include "tarnix_q/gui/score_label.h"

#include <QEvent>
#include <QMovie>
#include <QPainter>
#include <QPicture>

namespace tarnixq {

ScoreLabel::ScoreLabel(QWidget* parent) : QLabel(parent) {}

// Must compare every field of Look: one left out would let a pixmap made under an older setting be
// painted.
bool ScoreLabel::Look::operator==(const Look& other) const {
    return size == other.size && pixel_ratio == other.pixel_ratio && font == other.font &&
           palette == other.palette && enabled == other.enabled && active == other.active &&
           alignment == other.alignment && margin == other.margin && indent == other.indent &&
           word_wrap == other.word_wrap && text_format == other.text_format &&
           contents_margins == other.contents_margins && frame_style == other.frame_style &&
           line_width == other.line_width && mid_line_width == other.mid_line_width;
}

ScoreLabel::Look ScoreLabel::current_look() const {
    Look look;
    look.size = size();
    look.pixel_ratio = devicePixelRatioF();
    look.font = font();
    look.palette = palette().cacheKey();
    look.enabled = isEnabled();
    look.active = isActiveWindow();
    look.alignment = static_cast<int>(alignment());
    look.margin = margin();
    look.indent = indent();
    look.word_wrap = wordWrap();
    look.text_format = static_cast<int>(textFormat());
    look.contents_margins = contentsMargins();
    look.frame_style = frameStyle();
    look.line_width = lineWidth();
    look.mid_line_width = midLineWidth();
    return look;
}

bool ScoreLabel::shows_text_only() const {
    // Links reached by mouse are not in this set, so a label with QLabel's default interaction
    // flags still qualifies.
    const Qt::TextInteractionFlags drawn_interaction =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable |
        Qt::LinksAccessibleByKeyboard;
    return movie() == nullptr && pixmap(Qt::ReturnByValue).isNull() &&
           picture(Qt::ReturnByValue).isNull() && !(textInteractionFlags() & drawn_interaction);
}

const ScoreLabel::Picture* ScoreLabel::kept_picture() const {
    // While draw_picture() renders, the lookup must fail so that paintEvent() takes the QLabel
    // path and really draws the text.
    if (drawing_picture_ || !keeping_ || !shows_text_only() || !(current_look() == look_)) {
        return nullptr;
    }
    return pictures_.object(text());
}

void ScoreLabel::show_text(const QString& text) {
    setText(text);
    // The text is set in any case. One set while the label is hidden gets no pixmap until it is
    // passed to show_text() again while visible.
    if (!keeping_ || !isVisible() || !shows_text_only()) {
        return;
    }
    const Look look = current_look();
    if (!(look == look_)) {
        pictures_.clear();
        look_ = look;
    }
    if (!pictures_.contains(text)) {
        // The cache owns the picture. Each entry costs 1, so a 17th text evicts the least recently
        // used one.
        pictures_.insert(
            text, new Picture{draw_picture(), QLabel::sizeHint(), QLabel::minimumSizeHint()});
    }
}

void ScoreLabel::set_keeping(bool keeping) {
    keeping_ = keeping;
    pictures_.clear();
}

void ScoreLabel::changeEvent(QEvent* event) {
    // A style sheet can change the label's frame without touching its font or palette.
    if (event->type() == QEvent::StyleChange) {
        // look_ needs no reset, since an empty cache already makes every lookup miss.
        pictures_.clear();
    }
    QLabel::changeEvent(event);
}

QPixmap ScoreLabel::draw_picture() {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: a 200 by 60 label at ratio 1.5 needs 300 by 90.
    // Setting the ratio keeps drawing in label coordinates.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // The label's own drawing only: the window paints what lies beneath as usual.
    drawing_picture_ = true;
    render(&picture, QPoint(), QRegion(), RenderFlags());
    drawing_picture_ = false;
    return picture;
}

QSize ScoreLabel::sizeHint() const {
    const Picture* kept = kept_picture();
    return kept != nullptr ? kept->size_hint : QLabel::sizeHint();
}

QSize ScoreLabel::minimumSizeHint() const {
    const Picture* kept = kept_picture();
    return kept != nullptr ? kept->minimum_size_hint : QLabel::minimumSizeHint();
}

void ScoreLabel::paintEvent(QPaintEvent* event) {
    const Picture* kept = kept_picture();
    if (kept == nullptr) {
        // Counts the renders made for draw_picture() too, since they also arrive here.
        ++text_drawings_;
        QLabel::paintEvent(event);
        return;
    }
    QPainter(this).drawPixmap(0, 0, kept->pixmap);
}

}  // namespace tarnixq
