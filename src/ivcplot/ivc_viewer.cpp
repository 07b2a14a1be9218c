/*
 * Puts the plot together from its grid, axis cross, curves, texts and markers, and turns mouse and
 * menu input into changes of them. Positions arrive in plot widget pixels and are converted to
 * plot units for the markers. Changes ask for a redraw through request_replot(), which folds
 * several requests into one. A centre text takes the other contents off the plot, and center_text_
 * is the state that mouse and menu handling test for this. Export and screenshot share the
 * remembered directory and the file name rule.
 */
#include "ivcplot/ivc_viewer.h"

#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>
#include <qwt_text.h>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "ivcplot/csv_export.h"
#include "ivcplot/ivc_canvas.h"
#include "txbase/data_root.h"

namespace ivcplot {

const QColor IvcViewer::DEFAULT_BACK_COLOR = QColor(225, 237, 235);
const QColor IvcViewer::DEFAULT_GRID_COLOR = QColor(0, 0, 0);
const QColor IvcViewer::DEFAULT_TEXT_COLOR = QColor(255, 0, 0);
const QString IvcViewer::DEFAULT_X_TITLE = QStringLiteral("Напряжение, В");
const QString IvcViewer::DEFAULT_X_UNIT = QStringLiteral("V");
const QString IvcViewer::DEFAULT_Y_TITLE = QStringLiteral("Ток, мА");
const QString IvcViewer::DEFAULT_Y_UNIT = QStringLiteral("A");
// The same keys index the menu texts and are set as object names of the menu actions, so they have
// to agree in all these places.
const QStringList IvcViewer::MENU_KEYS = {"export_ivc", "save_screenshot", "add_cursor",
                                          "remove_cursor", "remove_all_cursors"};

namespace {

QFont default_font(int point_size) {
    return QFont(QGuiApplication::font().family(), point_size);
}

// Qt's own dialog everywhere but on Windows, where the native one is the familiar one.
QFileDialog::Options dialog_options() {
#ifdef Q_OS_WIN
    return {};
#else
    return QFileDialog::DontUseNativeDialog;
#endif
}

}  // namespace

IvcViewer::IvcViewer(QWidget* owner, QWidget* parent, const Options& options)
    : QwtPlot(parent),
      owner_(owner),
      axis_font_(options.axis_font.value_or(default_font(DEFAULT_AXIS_FONT_SIZE))),
      title_font_(options.title_font.value_or(default_font(DEFAULT_TITLE_FONT_SIZE))),
      grid_color_(options.grid_color.value_or(DEFAULT_GRID_COLOR)),
      text_color_(options.text_color.value_or(DEFAULT_TEXT_COLOR)),
      grid_(std::make_unique<LayeredItem<QwtPlotGrid>>()),
      xy_axis_(std::make_unique<LayeredItem<QwtPlotMarker>>()),
      x_title_(options.x_title.value_or(DEFAULT_X_TITLE)),
      y_title_(options.y_title.value_or(DEFAULT_Y_TITLE)),
      x_label_(options.x_label),
      y_label_(options.y_label),
      x_unit_(options.x_unit.value_or(DEFAULT_X_UNIT)),
      y_unit_(options.y_unit.value_or(DEFAULT_Y_UNIT)),
      cursors_(this, options.cursor_font, options.color_for_rest_cursors,
               options.color_for_selected_cursor, options.x_label, options.y_label,
               options.accuracy) {
    // The canvas is replaced before anything else is set up, because the background, mouse shape,
    // tracking and event filter below apply to the canvas in place at that moment. The plot takes
    // ownership of it.
    auto* ivc_canvas = new IvcCanvas(this);
    setCanvas(ivc_canvas);
    // The canvas holds plain pointers; the two items stay owned by grid_ and xy_axis_.
    ivc_canvas->set_layered_items({grid_.get(), xy_axis_.get()});

    grid_->enableXMin(true);
    grid_->enableYMin(true);
    if (options.solid_axis_enabled) {
        grid_->setMajorPen(grid_color_, 0, Qt::SolidLine);
    } else {
        grid_->setMajorPen(QColor(128, 128, 128), 0, Qt::DotLine);
    }
    grid_->setMinorPen(QColor(128, 128, 128), 0, Qt::DotLine);
    grid_->attach(this);

    setCanvasBackground(QBrush(options.back_color.value_or(DEFAULT_BACK_COLOR)));
    canvas()->setCursor(Qt::ArrowCursor);

    // Beneath the grid, the curves and the markers.
    xy_axis_->setLineStyle(QwtPlotMarker::Cross);
    xy_axis_->setLinePen(grid_color_, 2);
    xy_axis_->setValue(0.0, 0.0);
    // The canvas can reuse its kept picture only while the cross and the grid lie below the other
    // visible items, so this order matters for speed too.
    xy_axis_->setZ(0.0);
    xy_axis_->attach(this);

    for (const int axis : {QwtPlot::xBottom, QwtPlot::yLeft}) {
        setAxisFont(axis, axis_font_);
        setAxisMaxMajor(axis, 5);
        setAxisMaxMinor(axis, 5);
        enableAxis(axis, options.axis_label_enabled);
    }

    // The default texts, shown as long as localize_widget() has supplied no translation for the
    // key.
    items_for_localization_ = {
        {"export_ivc", {QStringLiteral("Экспортировать сигнатуры в файл"), std::nullopt}},
        {"save_screenshot", {QStringLiteral("Сохранить скриншот"), std::nullopt}},
        {"add_cursor", {QStringLiteral("Добавить метку"), std::nullopt}},
        {"remove_cursor", {QStringLiteral("Удалить метку"), std::nullopt}},
        {"remove_all_cursors", {QStringLiteral("Удалить все метки"), std::nullopt}},
    };
    enable_context_menu();
    apply_axis_titles();
    adjust_scale();

    // Without tracking Qt reports moves only while a button is held, and the hand shape over a
    // marker would not appear.
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    // Moves over the canvas are handled in eventFilter(), as the canvas and not the plot is under
    // the mouse there.
    canvas()->installEventFilter(this);
}

IvcViewer::~IvcViewer() {
    canvas()->removeEventFilter(this);
    // The override shape belongs to the whole application and would outlast this widget.
    if (override_cursor_set_) {
        set_cursor_shape(std::nullopt);
    }
}

IvcCanvas* IvcViewer::ivc_canvas() {
    return dynamic_cast<IvcCanvas*>(canvas());
}

// --- scales ----------------------------------------------------------------------------------

namespace {

// The sign of a request is dropped and the border is the lower limit: with a border of 0.5, a
// request of -5 gives 5, while 0.2 or none gives 0.5.
double half_range(const std::optional<double>& requested, double min_border) {
    return requested && std::abs(*requested) > min_border ? std::abs(*requested) : min_border;
}

}  // namespace

double IvcViewer::x_scale() const {
    return half_range(requested_x_scale_, min_border_x_);
}

double IvcViewer::y_scale() const {
    return half_range(requested_y_scale_, min_border_y_);
}

// An absent value drops the earlier request, so that axis goes back to its minimum border.
void IvcViewer::set_scale(std::optional<double> x_scale, std::optional<double> y_scale) {
    requested_x_scale_ = x_scale;
    requested_y_scale_ = y_scale;
    adjust_scale();
}

void IvcViewer::set_min_borders(double min_x, double min_y) {
    // Stored without sign, since half_range() compares and returns the border as it is.
    min_border_x_ = std::abs(min_x);
    min_border_y_ = std::abs(min_y);
    adjust_scale();
    emit min_borders_changed();
}

void IvcViewer::clear_min_borders() {
    set_min_borders(MIN_BORDER_X, MIN_BORDER_Y);
}

void IvcViewer::adjust_scale() {
    const double xs = x_scale();
    const double ys = y_scale();
    // The axes run from minus to plus the half range, so this is the lower left corner: half
    // ranges of 5 and 2 put the text at (-5, -2). It has to move with each change of scale.
    if (lower_text_marker_) {
        lower_text_marker_->setValue(-xs, -ys);
    }
    // Each frame asks for the ranges of its mode, which are nearly always the ones shown;
    // working the axes out again (divisions, tick label sizes) would be a good part of the
    // frame's cost. The axes are set nowhere else.
    const std::pair<double, double> ranges{xs, ys};
    // An exact comparison is enough, as an unchanged request yields the very same doubles.
    if (applied_ranges_ != ranges) {
        setAxisScale(QwtPlot::xBottom, -xs, xs);
        setAxisScale(QwtPlot::yLeft, -ys, ys);
        // The scale maps are current at once, so pixel transforms right after a change of
        // scale already use the new ranges; only the drawing waits for the folded replot.
        updateAxes();
        applied_ranges_ = ranges;
    }
    request_replot();
}

// --- curves ----------------------------------------------------------------------------------

PlotCurve* IvcViewer::add_curve(const std::optional<QString>& title) {
    // The default number is the count plus one: with two curves present the next is "curve #3".
    const QString name =
        title.value_or(QStringLiteral("curve #%1").arg(static_cast<int>(curves_.size()) + 1));
    auto curve = std::make_unique<PlotCurve>(this, nullptr, name);
    // An alpha of 200 out of 255 lets curves that lie beneath show through a little.
    curve->set_curve_params(QColor(255, 0, 0, 200));
    curve->attach(this);
    connect(curve.get(), &PlotCurve::curve_changed, this, &IvcViewer::curve_changed);
    curves_.push_back(std::move(curve));
    request_replot();
    // The viewer keeps ownership. The pointer stays valid when the vector grows, because only the
    // unique_ptr moves and not the curve.
    return curves_.back().get();
}

bool IvcViewer::check_non_empty_curves() const {
    return std::any_of(curves_.begin(), curves_.end(),
                       [](const auto& c) { return !c->is_empty(); });
}

std::vector<PlotCurve*> IvcViewer::curves() const {
    std::vector<PlotCurve*> list;
    list.reserve(curves_.size());
    for (const auto& c : curves_) {
        list.push_back(c.get());
    }
    return list;
}

// --- titles and texts ------------------------------------------------------------------------

void IvcViewer::apply_axis_titles() {
    QwtText x_title(x_title_);
    x_title.setFont(title_font_);
    setAxisTitle(QwtPlot::xBottom, x_title);
    QwtText y_title(y_title_);
    y_title.setFont(title_font_);
    setAxisTitle(QwtPlot::yLeft, y_title);
    // Absent or empty names leave those of the markers alone, so a title can change without its
    // label.
    cursors_.set_axis_labels(x_label_, y_label_);
    request_replot();
}

void IvcViewer::set_x_axis_title(const QString& title, const std::optional<QString>& label) {
    x_title_ = title;
    // An absent label keeps the stored one; an empty one is stored, but the markers ignore it.
    if (label) {
        x_label_ = label;
    }
    apply_axis_titles();
}

void IvcViewer::set_y_axis_title(const QString& title, const std::optional<QString>& label) {
    y_title_ = title;
    if (label) {
        y_label_ = label;
    }
    apply_axis_titles();
}

void IvcViewer::set_center_text(const QString& text, const std::optional<QFont>& font,
                                const std::optional<QColor>& color) {
    // Only the text is compared: a repeat with another font or colour returns here as well.
    if (center_text_ && *center_text_ == text) {
        return;
    }
    // Removes an earlier text and puts the contents back first, so the steps below start from the
    // same state each time.
    clear_center_text();

    // Detaching only takes the items off the plot. Their owners keep them, and clear_center_text()
    // attaches the same objects again.
    grid_->detach();
    xy_axis_->detach();
    cursors_.detach();
    for (const auto& c : curves_) {
        c->detach();
    }

    QwtText label(text);
    label.setFont(font.value_or(default_font(DEFAULT_CENTER_TEXT_FONT_SIZE)));
    label.setColor(color.value_or(text_color_));
    center_text_marker_ = std::make_unique<QwtPlotMarker>();
    center_text_marker_->setLabel(label);
    // The origin is the middle of the canvas, because both axes are symmetric about zero.
    center_text_marker_->setValue(0.0, 0.0);
    center_text_marker_->attach(this);
    // From here on clicks, hover shapes, dragging and the context menu are switched off.
    center_text_ = text;
    request_replot();
}

void IvcViewer::clear_center_text() {
    if (!center_text_) {
        return;
    }
    // Destroying the marker also detaches it from the plot.
    center_text_marker_.reset();
    center_text_.reset();
    grid_->attach(this);
    xy_axis_->attach(this);
    for (const auto& c : curves_) {
        c->attach(this);
    }
    cursors_.attach(this);
    request_replot();
}

void IvcViewer::set_lower_text(const QString& text, const std::optional<QFont>& font,
                               const std::optional<QColor>& color) {
    // As with the centre text, an equal text returns early whatever its font and colour.
    if (lower_text_ && *lower_text_ == text) {
        return;
    }
    clear_lower_text();
    QwtText label(text);
    label.setFont(font.value_or(default_font(DEFAULT_LOWER_TEXT_FONT_SIZE)));
    label.setColor(color.value_or(grid_color_));
    label.setRenderFlags(Qt::AlignLeft);
    lower_text_marker_ = std::make_unique<QwtPlotMarker>();
    lower_text_marker_->setLabel(label);
    lower_text_marker_->setSpacing(10);
    // The label extends up and to the right of its anchor, so from the lower left corner it lies
    // inside the canvas.
    lower_text_marker_->setLabelAlignment(Qt::AlignTop | Qt::AlignRight);
    lower_text_marker_->attach(this);
    lower_text_ = text;
    // Gives the new marker its position, so it has to come after the marker is created; it also
    // requests the redraw.
    adjust_scale();
}

void IvcViewer::clear_lower_text() {
    if (!lower_text_marker_ && !lower_text_) {
        return;
    }
    lower_text_marker_.reset();
    lower_text_.reset();
    request_replot();
}

void IvcViewer::show_legend(const std::optional<QFont>& legend_font) {
    auto* legend = new QwtLegend();
    if (legend_font) {
        legend->setFont(*legend_font);
    }
    // The plot takes ownership of the legend and deletes the one it had before.
    insertLegend(legend, QwtPlot::TopLegend);
    request_replot();
}

// --- markers ---------------------------------------------------------------------------------

Point IvcViewer::transform_point(const QPoint& pos) const {
    // Rounds to hundredths, so markers land on short coordinates: 1.237 becomes 1.24. An exact
    // half goes to the even neighbour in the default rounding mode, so 0.125 becomes 0.12.
    const auto on_grid = [](double v) { return std::nearbyint(v * 100.0) / 100.0; };
    // The inverse of the marker's own pixel conversion: the canvas offset is taken off before the
    // scale is applied.
    const double x = invTransform(QwtPlot::xBottom, pos.x() - canvas()->x());
    const double y = invTransform(QwtPlot::yLeft, pos.y() - canvas()->y());
    return {on_grid(x), on_grid(y)};
}

bool IvcViewer::is_inside_canvas(const QPoint& pos) const {
    const QRect g = canvas()->geometry();
    // Both ends are inclusive: a canvas at left 60 with width 200 accepts x from 60 to 260.
    return g.left() <= pos.x() && pos.x() <= g.left() + g.width() && g.top() <= pos.y() &&
           pos.y() <= g.top() + g.height();
}

void IvcViewer::add_cursor(const QPoint& position) {
    cursors_.add_cursor(transform_point(position));
}

void IvcViewer::remove_cursor() {
    cursors_.remove_current_cursor();
}

void IvcViewer::remove_all_cursors() {
    cursors_.remove_all_cursors();
}

void IvcViewer::redraw_cursors() {
    cursors_.paint_current_cursor();
}

void IvcViewer::set_state_adding_cursor(bool state) {
    add_cursor_mode_ = state;
    // At most one of the two modes is on. Switching one off leaves the other as it is.
    if (state) {
        remove_cursor_mode_ = false;
    }
}

void IvcViewer::set_state_removing_cursor(bool state) {
    remove_cursor_mode_ = state;
    if (state) {
        add_cursor_mode_ = false;
    }
}

// --- mouse -----------------------------------------------------------------------------------

void IvcViewer::set_cursor_shape(std::optional<Qt::CursorShape> shape) {
    // Empties the application's whole stack of override shapes, including those set elsewhere. As
    // this runs on every mouse move, pushing without it would pile up entries.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
    override_cursor_set_ = shape.has_value();
    if (shape) {
        QApplication::setOverrideCursor(QCursor(*shape));
    }
}

std::optional<Qt::CursorShape> IvcViewer::hover_shape(const QPoint& pos) const {
    // Markers hidden behind a centre text are not offered.
    if (!center_text_ && cursors_.find_cursor_at_point(pos)) {
        return Qt::PointingHandCursor;
    }
    return std::nullopt;
}

void IvcViewer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // While a centre text is shown the markers are off the plot, so a click must not select or
    // change them.
    if (event->button() != Qt::LeftButton || center_text_) {
        return;
    }
    const QPoint pos = event->pos();
    // Selects before the modes are looked at: the tests below rely on the current index telling
    // whether this press hit a marker. A press on empty space clears the selection.
    cursors_.set_current_cursor(pos);
    const bool hit = cursors_.current_index().has_value();
    if (add_cursor_mode_) {
        if (hit) {
            // Even in adding mode a press on a marker grabs it for dragging, so no second marker
            // is put on top of it.
            left_button_pressed_ = true;
        } else {
            // The new marker becomes current but is not being dragged, since left_button_pressed_
            // stays false.
            add_cursor(pos);
        }
    } else if (remove_cursor_mode_) {
        if (hit) {
            // Acts on the marker that the selection above has just made current.
            cursors_.remove_current_cursor();
        }
    } else if (hit) {
        left_button_pressed_ = true;
    }
    set_cursor_shape(left_button_pressed_ ? std::optional(Qt::ClosedHandCursor) : std::nullopt);
}

void IvcViewer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    left_button_pressed_ = false;
    // The drag shape gives way to whatever fits the place of release: a pointing hand over a
    // marker, otherwise no override.
    set_cursor_shape(hover_shape(event->pos()));
}

bool IvcViewer::eventFilter(QObject* object, QEvent* event) {
    if (object == canvas() && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The event counts from the canvas, while the marker search and transform_point() expect
        // plot widget pixels.
        const QPoint pos = canvas()->mapTo(this, move->pos());
        set_cursor_shape(left_button_pressed_ ? std::optional(Qt::ClosedHandCursor)
                                              : hover_shape(pos));
        // A drag that leaves the canvas keeps the marker at its last place inside and goes on when
        // the mouse returns.
        if (left_button_pressed_ && !center_text_ && is_inside_canvas(pos)) {
            cursors_.move_cursor(transform_point(pos));
        }
        // Ends the handling here: neither the canvas nor the base class filter sees the move.
        return true;
    }
    return QwtPlot::eventFilter(object, event);
}

// --- context menu ----------------------------------------------------------------------------

void IvcViewer::enable_context_menu() {
    // Dropping existing connections first keeps repeated calls from opening several menus per
    // click. It removes all receivers of this signal, not only the viewer's own.
    disconnect(this, &QWidget::customContextMenuRequested, nullptr, nullptr);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &IvcViewer::show_context_menu);
}

void IvcViewer::disable_context_menu() {
    setContextMenuPolicy(Qt::NoContextMenu);
    disconnect(this, &QWidget::customContextMenuRequested, nullptr, nullptr);
}

void IvcViewer::localize_widget(const QMap<QString, QString>& translations) {
    for (auto it = items_for_localization_.begin(); it != items_for_localization_.end(); ++it) {
        const auto found = translations.constFind(it.key());
        // A key missing from the map loses its earlier translation, so the default text returns
        // instead of a mix of two languages.
        it->translation = found != translations.constEnd() ? std::optional(*found) : std::nullopt;
    }
}

QString IvcViewer::menu_text(const QString& key) const {
    // An unknown key gives an empty text.
    const auto it = items_for_localization_.constFind(key);
    if (it == items_for_localization_.constEnd()) {
        return {};
    }
    return it->translation.value_or(it->default_text);
}

std::unique_ptr<QMenu> IvcViewer::build_context_menu(const QPoint& pos) {
    // No menu over a centre text, during a drag or outside the canvas, for instance on the axis
    // titles.
    if (center_text_ || left_button_pressed_ || !is_inside_canvas(pos)) {
        return nullptr;
    }
    const bool has_data = check_non_empty_curves();
    // Does more than test: a marker under the mouse becomes current, and that is the one the
    // remove entry deletes. A miss leaves the selection alone.
    const bool cursor_hit = cursors_.find_cursor_for_context_menu(pos);

    // No Qt parent: the caller owns the menu alone.
    auto menu = std::make_unique<QMenu>();
    const auto add_entry = [&](const QString& key, const QString& icon_file, bool enabled,
                               auto&& action) {
        QAction* entry = menu->addAction(menu_text(key));
        // The key identifies the entry whatever language its text is in.
        entry->setObjectName(key);
        entry->setData(key);
        const QString icon_path = txcore::data_path("ivcplot/media/" + icon_file);
        // Icons are optional; without the file the entry shows its text only.
        if (QFileInfo::exists(icon_path)) {
            entry->setIcon(QIcon(icon_path));
        }
        entry->setEnabled(enabled);
        // With the viewer as context object, the connection ends when the viewer is destroyed.
        connect(entry, &QAction::triggered, this, action);
    };

    add_entry("export_ivc", "export.png", has_data, [this] { export_ivc(true); });
    if (owner_) {
        add_entry("save_screenshot", "screen.png", has_data, [this] { save_screenshot(); });
    }
    // The position is captured by value: the marker goes where the menu was opened, not where the
    // entry was clicked.
    add_entry("add_cursor", "add_cursor.png", has_data, [this, pos] { add_cursor(pos); });
    if (!cursors_.is_empty() && cursor_hit) {
        add_entry("remove_cursor", "remove_cursor.png", true, [this] { remove_cursor(); });
    }
    if (!cursors_.is_empty()) {
        add_entry("remove_all_cursors", "remove_all_cursors.png", true,
                  [this] { remove_all_cursors(); });
    }
    return menu;
}

void IvcViewer::show_context_menu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu = build_context_menu(pos);
    if (!menu) {
        return;
    }
    // The menu is a child of the plot, so it cannot outlive it; it goes once it is closed
    // (the chosen action has run by then).
    QMenu* shown = menu.release();
    // The window flags are passed along because setParent() with a parent alone resets them, and
    // the menu would become an embedded child instead of a popup.
    shown->setParent(this, shown->windowFlags());
    connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
    // popup() returns at once, so the menu has to outlive this method and is deleted through its
    // own signal.
    shown->popup(mapToGlobal(pos));
}

// --- files -----------------------------------------------------------------------------------

void IvcViewer::set_path_to_directory(const QString& dir_path) {
    // A path that is no existing directory is ignored and the earlier one stays.
    if (QFileInfo(dir_path).isDir()) {
        dir_path_ = dir_path;
    }
}

QString IvcViewer::default_file_path(const QString& base, const QString& extension) const {
    QDir dir(dir_path_);
    if (!dir.exists()) {
        // When this fails the dialog starts in a missing folder and writing there fails;
        // both are reported where the file is written.
        QDir().mkpath(dir_path_);
    }
    // Hyphens part the time fields because Windows allows no colon in file names. Names made in
    // different seconds differ.
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss");
    return dir.filePath(base + "_" + stamp + extension);
}

QString IvcViewer::ask_file_name(const QString& caption, const QString& start,
                                 const QString& filter) {
    // A cancelled dialog gives an empty path, which both callers take as the end of the action.
    return QFileDialog::getSaveFileName(this, caption, start, filter, nullptr, dialog_options());
}

void IvcViewer::remember_directory_of(const QString& file_path) {
    // The next default path starts in this directory, and listeners of the signal learn of the
    // change.
    dir_path_ = QFileInfo(file_path).absolutePath();
    emit default_path_changed(dir_path_);
}

bool IvcViewer::export_ivc(bool ask_where_to_export) {
    std::vector<const PlotCurve*> with_data;
    for (const auto& c : curves_) {
        if (!c->is_empty()) {
            with_data.push_back(c.get());
        }
    }
    // The menu offers no export then; a direct call writes no file of headers only.
    if (with_data.empty()) {
        return false;
    }

    QString path = default_file_path("ivc", ".csv");
    if (ask_where_to_export) {
        path = ask_file_name(menu_text("export_ivc"), path, "CSV files (*.csv)");
        if (path.isEmpty()) {
            return false;
        }
    }
    // The ending is appended, not exchanged: "a.txt" becomes "a.txt.csv".
    if (!path.endsWith(".csv")) {
        path += ".csv";
    }
    // Happens before the file is written, so the chosen directory is kept even when writing fails.
    remember_directory_of(path);

    // Writes to a temporary file that takes the place of the target only on commit, so a failed
    // export leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Cannot write the curves to %s: %s", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()));
        return false;
    }
    file.write(curves_csv(with_data, x_unit_, y_unit_));
    // Also fails when the write before it failed, which is why the result of write() is not tested
    // separately.
    if (!file.commit()) {
        qWarning("Cannot write the curves to %s: %s", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

bool IvcViewer::save_screenshot() {
    // Without an owner there is nothing to capture (the menu offers no screenshot then).
    if (!owner_) {
        return false;
    }
    QString path = default_file_path("image", ".png");
    path = ask_file_name(menu_text("save_screenshot"), path, "Images (*.png)");
    if (path.isEmpty()) {
        return false;
    }
    remember_directory_of(path);
    // A replot still waiting would leave the canvas's cached picture out of date.
    if (replot_pending_) {
        replot();
    }
    // Captures the owner widget with all its children, not just the plot; a failed save is
    // reported through the return value alone.
    return owner_->grab().save(path);
}

// --- redraw ----------------------------------------------------------------------------------

void IvcViewer::request_replot() {
    // One queued redraw serves all requests made before it runs: a change of scale, title and
    // curve in one go draws once.
    if (replot_pending_) {
        return;
    }
    replot_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct replot() in the meantime has cleared the flag, and the queued call then has
            // nothing left to draw.
            if (replot_pending_) {
                replot();
            }
        },
        Qt::QueuedConnection);
}

void IvcViewer::replot() {
    // Cleared before drawing, so a request made while the plot is being drawn queues a new redraw
    // and is not swallowed.
    replot_pending_ = false;
    QwtPlot::replot();
}

std::pair<std::optional<double>, std::optional<double>> IvcViewer::get_minor_axis_step() const {
    const auto smallest_step = [](const QwtScaleDiv& div) -> std::optional<double> {
        QList<double> ticks = div.ticks(QwtScaleDiv::MinorTick);
        // A step needs two ticks; with fewer there is none to report.
        if (ticks.size() < 2) {
            return std::nullopt;
        }
        std::sort(ticks.begin(), ticks.end());
        double step = ticks[1] - ticks[0];
        for (int i = 2; i < ticks.size(); ++i) {
            // The smallest gap is taken because minor ticks leave out the major positions: with
            // ticks at 0.6, 0.8, 1.2 and 1.4 around a major tick at 1, the gaps are 0.2, 0.4 and
            // 0.2, and the step is 0.2.
            step = std::min(step, ticks[i] - ticks[i - 1]);
        }
        return step;
    };
    return {smallest_step(grid_->xScaleDiv()), smallest_step(grid_->yScaleDiv())};
}

}  // namespace ivcplot
