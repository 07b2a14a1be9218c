/*
 * Owns the markers and tracks the current one by its index in the list. Selecting, adding and
 * removing set or clear that index, and repainting derives the colours from it. The fonts, names
 * and accuracy are stored as well, because each new marker is built from them.
 */
#include "ivcplot/ivc_cursors.h"

#include <cmath>

#include "ivcplot/replot.h"

namespace ivcplot {

const QColor IvcCursors::COLOR_FOR_REST = QColor(102, 255, 0);
const QColor IvcCursors::COLOR_FOR_SELECTED = QColor(255, 0, 0);

IvcCursors::IvcCursors(QwtPlot* ivc_viewer, const std::optional<QFont>& font,
                       const std::optional<QColor>& color_for_rest,
                       const std::optional<QColor>& color_for_selected,
                       const std::optional<QString>& x_label, const std::optional<QString>& y_label,
                       std::optional<int> accuracy)
    : ivc_viewer_(ivc_viewer),
      color_for_rest_(color_for_rest.value_or(COLOR_FOR_REST)),
      color_for_selected_(color_for_selected.value_or(COLOR_FOR_SELECTED)),
      font_(font),
      x_label_(x_label),
      y_label_(y_label),
      accuracy_(accuracy) {}

// The markers detach themselves when destroyed, so a plot that outlives the collection never
// draws or deletes them.
IvcCursors::~IvcCursors() = default;

// Takes an optional index so that current_index_ can be passed straight in: no current marker
// simply gives null.
IvcCursor* IvcCursors::operator[](std::optional<int> i) const {
    if (!i || *i < 0 || *i >= count()) {
        return nullptr;
    }
    return cursors_[static_cast<std::size_t>(*i)].get();
}

std::vector<IvcCursor*> IvcCursors::cursors() const {
    std::vector<IvcCursor*> list;
    list.reserve(cursors_.size());
    for (const auto& c : cursors_) {
        list.push_back(c.get());
    }
    return list;
}

void IvcCursors::add_cursor(const Point& pos) {
    // All existing markers take the rest colour first, so the new one is the only marker in the
    // selected colour.
    for (const auto& c : cursors_) {
        c->paint(color_for_rest_);
    }
    auto cursor =
        std::make_unique<IvcCursor>(pos, ivc_viewer_, font_, x_label_, y_label_, accuracy_);
    cursor->paint(color_for_selected_);
    cursor->attach(ivc_viewer_);
    cursors_.push_back(std::move(cursor));
    // Must follow the push_back, since the index of the new marker is the count less one.
    current_index_ = count() - 1;
}

void IvcCursors::attach(QwtPlot* plot) {
    ivc_viewer_ = plot;
    for (const auto& c : cursors_) {
        c->attach(plot);
    }
}

// The markers stay in the list and the viewer pointer is kept, so attach() can show the same
// markers again.
void IvcCursors::detach() {
    for (const auto& c : cursors_) {
        c->detach();
    }
    request_replot(ivc_viewer_);
}

std::optional<int> IvcCursors::find_cursor_at_point(const QPoint& pos) const {
    std::optional<int> found;
    double best = 0.0;
    for (int i = 0; i < count(); ++i) {
        const QPoint p = cursors_[static_cast<std::size_t>(i)]->get_cursor_coordinates_in_px();
        // Both positions are in plot widget pixels. The limit of 3 is inclusive: an offset of (2,
        // 2) is 2.83 away and hits, (3, 1) is 3.16 away and misses.
        const double distance = std::hypot(p.x() - pos.x(), p.y() - pos.y());
        // Strictly smaller only: among equal distances the earliest marker stays.
        if (distance <= DISTANCE_FOR_SELECTION && (!found || distance < best)) {
            found = i;
            best = distance;
        }
    }
    return found;
}

// A miss leaves the current marker as it was, whereas set_current_cursor() clears it.
bool IvcCursors::find_cursor_for_context_menu(const QPoint& pos) {
    const auto index = find_cursor_at_point(pos);
    if (!index) {
        return false;
    }
    current_index_ = index;
    paint_current_cursor();
    return true;
}

void IvcCursors::move_cursor(const Point& pos) {
    if (auto* cursor = (*this)[current_index_]) {
        cursor->move(pos);
    }
}

void IvcCursors::paint_current_cursor() {
    for (const auto& c : cursors_) {
        c->paint(color_for_rest_);
    }
    if (auto* cursor = (*this)[current_index_]) {
        cursor->paint(color_for_selected_);
    }
}

void IvcCursors::remove_all_cursors() {
    // Each marker detaches itself on destruction.
    cursors_.clear();
    current_index_.reset();
    request_replot(ivc_viewer_);
}

void IvcCursors::remove_current_cursor() {
    if (!current_index_) {
        return;
    }
    // The index is in range here: it comes from a search of the list or from the last addition,
    // and both kinds of removal clear it. Afterwards no marker is current, so the neighbours do
    // not inherit the selection.
    cursors_.erase(cursors_.begin() + *current_index_);
    current_index_.reset();
    request_replot(ivc_viewer_);
}

void IvcCursors::set_axis_labels(const std::optional<QString>& x_label,
                                 const std::optional<QString>& y_label) {
    if (x_label && !x_label->isEmpty()) {
        // The names are stored as well as passed on, so markers added later carry them too.
        x_label_ = x_label;
    }
    if (y_label && !y_label->isEmpty()) {
        y_label_ = y_label;
    }
    for (const auto& c : cursors_) {
        c->set_axis_labels(x_label_, y_label_);
    }
}

// A miss clears the index, and the repaint then gives all markers the rest colour.
void IvcCursors::set_current_cursor(const QPoint& pos) {
    current_index_ = find_cursor_at_point(pos);
    paint_current_cursor();
}

}  // namespace ivcplot
