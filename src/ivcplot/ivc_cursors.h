#pragma once
// The operator markers of one plot, in the order they were added, at most one of them
// current (red, the others green), and the rule that finds the marker under the mouse.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "ivcplot/curve.h"
#include "ivcplot/ivc_cursor.h"

class QwtPlot;

namespace ivcplot {

class IvcCursors {
  public:
    static const QColor COLOR_FOR_REST;
    static const QColor COLOR_FOR_SELECTED;
    static constexpr int DISTANCE_FOR_SELECTION = 3;

    explicit IvcCursors(QwtPlot* ivc_viewer, const std::optional<QFont>& font = {},
                        const std::optional<QColor>& color_for_rest = {},
                        const std::optional<QColor>& color_for_selected = {},
                        const std::optional<QString>& x_label = {},
                        const std::optional<QString>& y_label = {},
                        std::optional<int> accuracy = std::nullopt);
    ~IvcCursors();
    IvcCursors(const IvcCursors&) = delete;
    IvcCursors& operator=(const IvcCursors&) = delete;

    // The marker at index i, or null when i is absent or out of range.
    IvcCursor* operator[](std::optional<int> i) const;

    std::vector<IvcCursor*> cursors() const;
    std::vector<IvcCursor*> get_list_of_all_cursors() const { return cursors(); }
    int count() const { return static_cast<int>(cursors_.size()); }
    std::optional<int> current_index() const { return current_index_; }

    // A new marker at pos, attached and current; the others turn green.
    void add_cursor(const Point& pos);
    void attach(QwtPlot* plot);
    void detach();

    std::optional<int> find_cursor_at_point(const QPoint& pos) const;
    bool find_cursor_for_context_menu(const QPoint& pos);
    bool is_empty() const { return cursors_.empty(); }
    void move_cursor(const Point& pos);
    void paint_current_cursor();
    void remove_all_cursors();
    void remove_current_cursor();
    void set_axis_labels(const std::optional<QString>& x_label,
                         const std::optional<QString>& y_label);
    void set_current_cursor(const QPoint& pos);

    const QColor& color_for_rest() const { return color_for_rest_; }
    const QColor& color_for_selected() const { return color_for_selected_; }
    QwtPlot* ivc_viewer() const { return ivc_viewer_; }

  private:
    std::vector<std::unique_ptr<IvcCursor>> cursors_;
    std::optional<int> current_index_;
    QwtPlot* ivc_viewer_;
    QColor color_for_rest_;
    QColor color_for_selected_;
    std::optional<QFont> font_;
    std::optional<QString> x_label_;
    std::optional<QString> y_label_;
    std::optional<int> accuracy_;
};

}  // namespace ivcplot
