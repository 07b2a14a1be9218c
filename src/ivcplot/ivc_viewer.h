#pragma once
// The IV plot: a QwtPlot whose axes are symmetric about the origin (volts horizontally,
// milliamperes vertically), with a grid, an axis cross, curves, operator markers, a large
// centre text that replaces the picture, a small lower-left text, mouse handling for the
// markers and a context menu with CSV export and screenshots.
//
// Redraws are folded: every change (curve data, pens, markers, texts, scales) asks for a
// replot, and all requests of one event-loop turn end in a single replot. A frame that sets
// both curves and the scales is therefore drawn once, however fast frames arrive.

#include <qwt_plot.h>
#include <QColor>
#include <QFont>
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ivcplot/curve.h"
#include "ivcplot/ivc_cursors.h"
#include "ivcplot/plot_curve.h"

class QMenu;
class QwtPlotGrid;
class QwtPlotMarker;

namespace ivcplot {

// The settings of an IvcViewer besides owner and parent; absent means the default.
struct IvcViewerOptions {
    bool solid_axis_enabled = true;
    std::optional<QColor> grid_color;
    std::optional<QColor> back_color;
    std::optional<QColor> text_color;
    std::optional<QColor> color_for_rest_cursors;
    std::optional<QColor> color_for_selected_cursor;
    bool axis_label_enabled = true;
    std::optional<QFont> axis_font;
    std::optional<QFont> cursor_font;
    std::optional<QFont> title_font;
    std::optional<QString> x_title;
    std::optional<QString> y_title;
    std::optional<QString> x_label;
    std::optional<QString> y_label;
    std::optional<QString> x_unit;
    std::optional<QString> y_unit;
    std::optional<int> accuracy;
};

class IvcCanvas;

class IvcViewer : public QwtPlot {
    Q_OBJECT

  public:
    static constexpr int DEFAULT_AXIS_FONT_SIZE = 20;
    static const QColor DEFAULT_BACK_COLOR;
    static constexpr int DEFAULT_CENTER_TEXT_FONT_SIZE = 40;
    static const QColor DEFAULT_GRID_COLOR;
    static constexpr int DEFAULT_LOWER_TEXT_FONT_SIZE = 10;
    static const QColor DEFAULT_TEXT_COLOR;
    static constexpr int DEFAULT_TITLE_FONT_SIZE = 20;
    static const QString DEFAULT_X_TITLE;
    static const QString DEFAULT_X_UNIT;
    static const QString DEFAULT_Y_TITLE;
    static const QString DEFAULT_Y_UNIT;
    static constexpr double MIN_BORDER_X = 1.0;
    static constexpr double MIN_BORDER_Y = 0.5;

    // The five entries of the context menu, in menu order.
    static const QStringList MENU_KEYS;

    using Options = IvcViewerOptions;

    // owner: the widget a screenshot captures; null offers no screenshot.
    explicit IvcViewer(QWidget* owner, QWidget* parent = nullptr, const Options& options = {});
    ~IvcViewer() override;

    // Effective half-ranges: the requested scale when it exceeds the minimum border, else the
    // minimum border.
    double x_scale() const;
    double y_scale() const;
    void set_scale(std::optional<double> x_scale, std::optional<double> y_scale);
    void set_min_borders(double min_x, double min_y);
    void clear_min_borders();
    std::pair<double, double> get_min_borders() const { return {min_border_x_, min_border_y_}; }
    void adjust_scale();

    // A new curve owned by the plot: red with alpha 200, titled "curve #n" without a title.
    PlotCurve* add_curve(const std::optional<QString>& title = std::nullopt);
    bool check_non_empty_curves() const;
    std::vector<PlotCurve*> curves() const;

    void set_x_axis_title(const QString& title, const std::optional<QString>& label = {});
    void set_y_axis_title(const QString& title, const std::optional<QString>& label = {});

    void set_center_text(const QString& text, const std::optional<QFont>& font = {},
                         const std::optional<QColor>& color = {});
    void clear_center_text();
    const std::optional<QString>& center_text() const { return center_text_; }
    QwtPlotMarker* center_text_marker() const { return center_text_marker_.get(); }

    void set_lower_text(const QString& text, const std::optional<QFont>& font = {},
                        const std::optional<QColor>& color = {});
    void clear_lower_text();
    const std::optional<QString>& lower_text() const { return lower_text_; }
    QwtPlotMarker* lower_text_marker() const { return lower_text_marker_.get(); }

    void show_legend(const std::optional<QFont>& legend_font = {});

    IvcCursors& cursors() { return cursors_; }
    const IvcCursors& cursors() const { return cursors_; }
    void redraw_cursors();
    std::vector<IvcCursor*> get_list_of_all_cursors() const { return cursors_.cursors(); }

    void set_state_adding_cursor(bool state);
    void set_state_removing_cursor(bool state);
    bool get_state_adding_cursor() const { return add_cursor_mode_; }
    bool get_state_removing_cursor() const { return remove_cursor_mode_; }
    bool is_dragging() const { return left_button_pressed_; }

    void enable_context_menu();
    void disable_context_menu();

    // The context menu for a position in plot-widget coordinates, not shown; null when no
    // menu opens there (centre text shown, marker being dragged, position outside the
    // canvas). Building it makes a marker hit at the position current. The menu has no Qt
    // parent; the caller owns it.
    std::unique_ptr<QMenu> build_context_menu(const QPoint& pos);

    // Translations of the menu entries by key; keys not given fall back to the defaults.
    void localize_widget(const QMap<QString, QString>& translations);
    // The text of a menu entry: its translation when set, else its default; empty for an
    // unknown key.
    QString menu_text(const QString& key) const;

    void set_path_to_directory(const QString& dir_path);
    const QString& dir_path() const { return dir_path_; }

    // base + "_" + local time + extension inside dir_path, which is created when missing.
    QString default_file_path(const QString& base, const QString& extension) const;

    // Smallest distance between neighbouring minor grid ticks of each axis; absent for an
    // axis with fewer than two minor ticks.
    std::pair<std::optional<double>, std::optional<double>> get_minor_axis_step() const;

    // The plot position of a pixel in plot-widget coordinates, on a 0.01 grid.
    Point transform_point(const QPoint& pos) const;
    bool is_inside_canvas(const QPoint& pos) const;

    QWidget* owner() const { return owner_; }
    const QString& x_unit() const { return x_unit_; }
    const QString& y_unit() const { return y_unit_; }
    const QString& x_title() const { return x_title_; }
    const QString& y_title() const { return y_title_; }
    const QFont& axis_font() const { return axis_font_; }
    const QFont& title_font() const { return title_font_; }
    QwtPlotGrid* grid() const { return grid_.get(); }
    // The canvas this plot made; null after another canvas was set.
    IvcCanvas* ivc_canvas();
    QwtPlotMarker* xy_axis() const { return xy_axis_.get(); }

    // Asks for a replot at the next turn of the event loop; any number of requests before
    // then give one replot.
    void request_replot();
    bool replot_pending() const { return replot_pending_; }

  public slots:
    void replot() override;
    void add_cursor(const QPoint& position);
    void remove_cursor();
    void remove_all_cursors();
    void show_context_menu(const QPoint& pos);
    // Writes the curves that hold data to a CSV file; true when a file was written.
    bool export_ivc(bool ask_where_to_export = true);
    // Saves an image of the owner; true when a file was written.
    bool save_screenshot();

  signals:
    void curve_changed();
    void default_path_changed(const QString& dir_path);
    void min_borders_changed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    struct MenuItem {
        QString default_text;
        std::optional<QString> translation;
    };

    void apply_axis_titles();
    void set_cursor_shape(std::optional<Qt::CursorShape> shape);
    std::optional<Qt::CursorShape> hover_shape(const QPoint& pos) const;
    QString ask_file_name(const QString& caption, const QString& start, const QString& filter);
    void remember_directory_of(const QString& file_path);

    QPointer<QWidget> owner_;
    QFont axis_font_;
    QFont title_font_;
    QColor grid_color_;
    QColor text_color_;
    std::unique_ptr<QwtPlotGrid> grid_;
    std::unique_ptr<QwtPlotMarker> xy_axis_;
    double min_border_x_ = MIN_BORDER_X;
    double min_border_y_ = MIN_BORDER_Y;
    std::optional<double> requested_x_scale_;
    std::optional<double> requested_y_scale_;
    // The half-ranges the axes were last set to.
    std::optional<std::pair<double, double>> applied_ranges_;
    QString x_title_;
    QString y_title_;
    std::optional<QString> x_label_;
    std::optional<QString> y_label_;
    QString x_unit_;
    QString y_unit_;
    std::vector<std::unique_ptr<PlotCurve>> curves_;
    IvcCursors cursors_;
    std::optional<QString> center_text_;
    std::unique_ptr<QwtPlotMarker> center_text_marker_;
    std::optional<QString> lower_text_;
    std::unique_ptr<QwtPlotMarker> lower_text_marker_;
    bool add_cursor_mode_ = false;
    bool remove_cursor_mode_ = false;
    bool left_button_pressed_ = false;
    QString dir_path_ = QStringLiteral(".");
    QMap<QString, MenuItem> items_for_localization_;
    bool replot_pending_ = false;
    bool override_cursor_set_ = false;
};

}  // namespace ivcplot
