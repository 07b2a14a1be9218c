#pragma once
// The photo of the board under test with a marker on each test point, for finding a pin on
// the board and going to it by touch. Pin positions are in image pixels of the photo
// (0, 0 is the top-left corner of its top-left pixel).
//
// A board photo can have 20 megapixels or more while the view has a few hundred thousand
// pixels: the view keeps the photo and a chain of halved copies, made once when the photo is
// set, and paints only the visible part from the smallest copy that still has at least the
// shown resolution. A frame therefore costs in proportion to the view's own pixels, whatever
// the photo's size and the zoom.
//
// Markers are as large as a finger on the screen the view is on (TOUCH_TARGET_MM, from the
// screen's physical resolution) at every zoom, so that each can be touched; a touch selects
// the marker whose centre is nearest within that reach, a touch elsewhere selects nothing.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QGestureEvent;
class QToolButton;

namespace tarnixq {

// What a marker tells of its pin: the last comparison in a test pass, if any.
enum class MarkerVerdict { NOT_TESTED, PASS, OVER_THRESHOLD };

struct PhotoMarker {
    // Absent (or not finite, as a damaged file may give): the pin has no place on the photo
    // and no marker is drawn.
    std::optional<QPointF> position;
    // Drawn on the marker when it fits (for example element and pin number), else short_label
    // when that fits, else nothing.
    QString label;
    QString short_label;
    MarkerVerdict verdict = MarkerVerdict::NOT_TESTED;
};

class BoardPhotoView : public QWidget {
    Q_OBJECT

  public:
    // The least width of a marker on the screen: about a fingertip.
    static constexpr double TOUCH_TARGET_MM = 9.0;
    // Each zoom step (a button, one wheel notch) scales the view by this factor.
    static constexpr double ZOOM_STEP = 1.25;
    // Zooming in stops where one photo pixel covers this many screen pixels.
    static constexpr double MAX_SCREEN_PIXELS_PER_PHOTO_PIXEL = 8.0;
    // The halved copies stop once the longest side is no more than this.
    static constexpr int SMALLEST_COPY_SIDE = 256;

    // The width in pixels of TOUCH_TARGET_MM on a screen of physical_dpi pixels per inch
    // (rounded up). A screen that reports no plausible physical size (virtual screens, some
    // projectors) is taken at logical_dpi.
    static int touch_target_pixels(double physical_dpi, double logical_dpi);
    // The colour of a marker: pass green, over the threshold red, not tested light grey.
    static QColor verdict_color(MarkerVerdict verdict);

    explicit BoardPhotoView(QWidget* parent = nullptr);

    // Sets the photo (a null image: none) and shows it whole. The halved copies are made here.
    void set_photo(const QImage& photo);
    bool has_photo() const { return !levels_.empty(); }
    QSize photo_size() const;
    // The number of copies kept, the photo itself included.
    int photo_levels() const { return static_cast<int>(levels_.size()); }

    // Markers by pin index.
    void set_markers(std::vector<PhotoMarker> markers);
    const std::vector<PhotoMarker>& markers() const { return markers_; }
    void set_verdict(int pin, MarkerVerdict verdict);

    // The highlighted pin (absent: none). When its marker is outside the visible part, the
    // view moves to centre it, keeping the zoom.
    void set_shown_pin(std::optional<int> pin);
    std::optional<int> shown_pin() const { return shown_pin_; }

    // While on, the next touch on the photo gives its position (pin_position_chosen) instead
    // of selecting a marker, and turns the mode off. Dragging still pans.
    void set_place_pin_mode(bool on);
    bool place_pin_mode() const { return place_pin_mode_; }

    // Zoom around the centre of the view (the buttons) or around a point of the view.
    void zoom_in();
    void zoom_out();
    void zoom_by(double factor, const QPointF& anchor);
    // The whole photo in view.
    void fit_photo();
    // Screen pixels per photo pixel.
    double scale() const { return scale_; }
    // The photo point at the centre of the view.
    QPointF view_centre() const { return centre_; }

    QPointF image_to_view(const QPointF& image_point) const;
    QPointF view_to_image(const QPointF& view_point) const;

    // Marker width in pixels on the present screen.
    int touch_target() const { return touch_target_; }
    // The pin whose marker a touch at view_point hits, if any.
    std::optional<int> pin_at(const QPointF& view_point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void pin_clicked(int pin);
    void pin_position_chosen(QPointF image_position);
    void place_pin_mode_changed(bool on);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void update_touch_target();
    void place_buttons();
    void clamp_view();
    double fit_scale() const;
    void touch_released(const QPointF& view_point);
    bool gesture_event(QGestureEvent* event);
    void paint_photo(QPainter& painter, const QRect& exposed) const;
    void paint_markers(QPainter& painter) const;
    void make_sprites();

    // levels_[k] is the photo halved k times.
    std::vector<QImage> levels_;
    std::vector<PhotoMarker> markers_;
    std::optional<int> shown_pin_;
    bool place_pin_mode_ = false;
    double scale_ = 1.0;
    QPointF centre_;
    bool fitted_ = true;
    int touch_target_ = 0;
    // A marker of each verdict, plain and ringed as the shown pin, drawn once.
    std::array<QPixmap, 6> sprites_;
    qreal sprites_ratio_ = 0;
    int sprites_target_ = 0;

    std::optional<QPointF> press_point_;
    QPointF last_drag_point_;
    bool dragging_ = false;

    QToolButton* zoom_in_button_;
    QToolButton* zoom_out_button_;
    QToolButton* fit_button_;
};

}  // namespace tarnixq
