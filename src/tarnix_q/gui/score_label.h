#pragma once
// The big score label of the operator windows. Drawing its 48 pt rich text (the glyphs come
// out as outlines at that size), measuring it for the window's layout and painting the
// rounded panel beneath it costs about as much as both curves of a frame. While a probe rests
// on a point (the score jitters by a percent or two), or goes back and forth between a few,
// the score takes the same few values over and over: the label keeps, for each text it has
// shown, the pixels that text made in the window (the label and everything beneath it) and
// its size hints, and puts them back instead of drawing and measuring it all again.
//
// show_text() makes the label opaque to the window when it holds a picture of the new text,
// so that nothing beneath it is painted; a text new to it is drawn as a plain label draws it,
// and the label keeps what the window then holds in its place. Any change that could alter
// how the label or what lies beneath it looks (size, place, font, palette, style, state,
// alignment, margins, screen) drops what it keeps. The memory it keeps is bounded.
//
// Other widgets overlapping the label are not covered (a picture would hold their old pixels,
// or paint over them); the operator windows have none.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QSize>

namespace tarnixq {

class ScoreLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ScoreLabel(QWidget* parent = nullptr);

    // Memory kept for pictures at most, in KiB: enough for every whole percent from 0 to 100
    // in the desktop window (a picture of its label takes about 130 KiB).
    static constexpr int MAX_KEPT_KIB = 16 * 1024;
    // Hints kept for this many texts at most.
    static constexpr int MAX_KEPT_HINTS = 512;

    // Shows the text, as setText() does, putting back a kept picture of it when there is one.
    void show_text(const QString& text);

    // Whether the label keeps pictures and hints (it does unless told otherwise); without, it
    // draws and measures every text afresh, as a plain label.
    void set_keeping(bool keeping);

    // How many pictures are kept, and how many times the label drew its text.
    int kept_pictures() const { return pictures_.count(); }
    int text_drawings() const { return text_drawings_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // What besides the text decides the label's pixels without sending it an event.
    struct Look {
        QSize size;
        QPoint place_in_window;
        qreal device_pixel_ratio = 0.0;
        bool active = false;
        bool enabled = false;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        bool word_wrap = false;
        int text_format = 0;
        int frame_style = 0;
        int line_width = 0;
        int mid_line_width = 0;

        bool operator==(const Look& other) const;
        bool operator!=(const Look& other) const { return !(*this == other); }
    };
    struct Hints {
        QSize size_hint;
        QSize minimum_size_hint;
    };

    Look current_look() const;
    // The look with what does not change the hints left out.
    Look hints_look() const;
    // A label showing a picture, a movie or selectable text draws more than its text says.
    bool keeps_for_current_content() const;
    // Drops the pictures when the look changed since they were taken.
    void check_look();
    Hints hints() const;
    // The window's backing store while the label paints into it (with the label's place in
    // it), or null when the label is painted elsewhere (a grab, a render).
    const QImage* window_store(QPoint* place = nullptr) const;
    // What the window's backing store holds in the label's place, just painted; a null image
    // when the label is painted elsewhere.
    QImage picture_from_window() const;
    void keep_picture(const QImage& picture);
    void draw_text(QPaintEvent* event);

    QCache<QString, QImage> pictures_{MAX_KEPT_KIB};
    Look look_;
    mutable QHash<QString, Hints> hints_;
    mutable Look hints_look_;
    bool keeping_ = true;
    int text_drawings_ = 0;
};

}  // namespace tarnixq
