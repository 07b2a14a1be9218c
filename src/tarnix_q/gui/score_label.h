#pragma once
// The big score label of the operator windows. Its 48 pt rich text costs about as much as both
// curves of a frame: glyphs that large bypass Qt's glyph cache and are filled as outlines every
// time, and the text is parsed and laid out again to measure it. While a probe rests on a point
// the score takes the same few values again and again, so show_text() draws each new text once,
// as QLabel draws it, into a transparent pixmap and notes its size hints; afterwards the label
// paints that pixmap and answers those hints. What lies beneath the label is painted by the
// window as for any label: the pixmap holds the label's own drawing alone. (The pixmap is made
// when the text is shown because a widget cannot render itself while it paints.)
//
// A pixmap depends on the text and on the label's look (size, font, palette, style, state,
// text settings, pixel ratio). Under another look the label draws and measures its text as a
// plain label does until the text is shown again. A few texts are kept.

#include <QCache>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPixmap>
#include <QSize>

namespace tarnixq {

class ScoreLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ScoreLabel(QWidget* parent = nullptr);

    // Texts kept at most: more than the values a resting probe's score takes.
    static constexpr int MAX_KEPT_PICTURES = 16;

    // Shows the text, as setText() does, and keeps a pixmap of it.
    void show_text(const QString& text);

    // Whether the label keeps pixmaps of its texts (it does unless told otherwise); without, it
    // draws every text afresh, as a plain label.
    void set_keeping(bool keeping);

    // How many pixmaps are kept, and how many times the label drew its text.
    int kept_pictures() const { return pictures_.count(); }
    int text_drawings() const { return text_drawings_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // What besides the text decides the label's drawing; the style is followed by its event.
    struct Look {
        QSize size;
        qreal pixel_ratio = 0.0;
        QFont font;
        qint64 palette = 0;
        bool enabled = false;
        bool active = false;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        bool word_wrap = false;
        int text_format = 0;
        QMargins contents_margins;
        int frame_style = 0;
        int line_width = 0;
        int mid_line_width = 0;

        bool operator==(const Look& other) const;
    };
    struct Picture {
        QPixmap pixmap;
        QSize size_hint;
        QSize minimum_size_hint;
    };

    Look current_look() const;
    // A label showing a pixmap, a movie or selectable text draws more than its text.
    bool shows_text_only() const;
    // The picture of the text shown, when one was made under the current look.
    const Picture* kept_picture() const;
    QPixmap draw_picture();

    QCache<QString, Picture> pictures_{MAX_KEPT_PICTURES};
    Look look_;
    bool keeping_ = true;
    bool drawing_picture_ = false;
    int text_drawings_ = 0;
};

}  // namespace tarnixq
