/*
 * Fills the form of the built-in touch screen with icons, a plot viewer and hold-to-scroll arrows,
 * and leaves the shared window logic to MainWindow. The constructor does the wiring in a fixed
 * order: widgets first, then the viewer, then state and signal connections. Later changes arrive
 * through the overrides at the end, such as the one that disables the plan tabs when screenshots
 * are not allowed.
 */
#include "tarnix_q/gui/embedded/embedded_main_window.h"

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "ui_embeddedmainwindow.h"

namespace tarnixq {

namespace {

// The names of the built-in screen form's controls: one button stands for sound support too.
const FormTable EMBEDDED_FORM = {
    "push_button_",
    "push_button_freeze_curve_a",
    "push_button_freeze_curve_b",
    "push_button_sound_enable",
    "push_button_sound_enable",
    true,
};

}  // namespace

EmbeddedMainWindow::EmbeddedMainWindow(ScreenshotFileManager* screenshot_file_manager,
                                       const MainWindowSettings& settings, QWidget* parent)
    : MainWindow(screenshot_file_manager, settings, parent),
      ui_(std::make_unique<Ui::EmbeddedMainWindow>()) {
    // Creates the widgets behind the ui_ pointers. set_icons and make_connections dereference
    // them, so neither may run earlier.
    ui_->setupUi(this);
    set_icons();
    bind_form(EMBEDDED_FORM);

    // Until this assignment ivc_viewer() returns null, so steps that reach the plot through it
    // belong below. Adding the widget to the layout makes main_frame its parent, and Qt deletes it
    // with that parent; viewer_ does not own it.
    viewer_ = new ivcplot::Viewer(this);
    _update_ivc_viewer();
    _update_labels_stylesheets();
    ui_->main_frame->layout()->addWidget(viewer_);

    add_curves();

    show_initial_state();
    make_connections();
    refresh_main_widget();
}

// Defaulted here because the header only forward-declares Ui::EmbeddedMainWindow, and unique_ptr
// needs the complete type to delete it.
EmbeddedMainWindow::~EmbeddedMainWindow() = default;

void EmbeddedMainWindow::set_icons() {
    setWindowIcon(gui_icon("icon.png"));
    QTabWidget* tabs = ui_->tab_widget;
    // Icons go to tabs by position, so a change of the page order in the form must be repeated
    // here.
    tabs->setTabIcon(0, gui_icon("embedded/test_plan_tab_c_icon.png"));
    tabs->setTabIcon(1, gui_icon("embedded/test_plan_tab_zp_icon.png"));
    tabs->setTabIcon(2, gui_icon("embedded/test_plan_tab_tp_icon.png"));
    tabs->setTabIcon(3, gui_icon("embedded/test_plan_tab_s_icon.png"));
    const QIcon left = gui_icon("embedded/arrow_left.png");
    const QIcon right = gui_icon("embedded/arrow_right.png");
    const QSize arrow_size(28, 28);
    for (QPushButton* button :
         {ui_->push_button_left_write_plan, ui_->push_button_left_test_plan}) {
        button->setIcon(left);
        button->setIconSize(arrow_size);
    }
    for (QPushButton* button :
         {ui_->push_button_right_write_plan, ui_->push_button_right_test_plan}) {
        button->setIcon(right);
        button->setIconSize(arrow_size);
    }
    const QSize icon_size(30, 30);
    auto put = [&icon_size](QPushButton* button, const QString& file) {
        button->setIcon(gui_icon(file));
        button->setIconSize(icon_size);
    };
    put(ui_->push_button_sound_enable, "embedded/speaker.png");
    put(ui_->push_button_save_image, "embedded/camera.png");
    put(ui_->push_button_save_test_plan, "embedded/camera.png");
    put(ui_->push_button_freeze_curve_a, "embedded/snowflake.png");
    put(ui_->push_button_freeze_curve_b, "embedded/snowflake.png");
    put(ui_->push_button_save_write_plan, "embedded/save.png");
    put(ui_->push_button_new_point_write_plan, "embedded/plus_point.png");
    put(ui_->push_button_calibrate, "embedded/calibrate.png");
    put(ui_->push_button_force_start, "embedded/power.png");
}

// Holding an arrow button scrolls: pressed starts the scroller and released stops it. Qt also
// emits released when the finger slides off the held button, so that stops it too.
void EmbeddedMainWindow::make_connections() {
    connect_controls();
    for (QPushButton* button :
         {ui_->push_button_left_write_plan, ui_->push_button_left_test_plan}) {
        connect(button, &QPushButton::pressed, scroller(), &Scroller::scroll_left);
        connect(button, &QPushButton::released, scroller(), &Scroller::stop);
    }
    for (QPushButton* button :
         {ui_->push_button_right_write_plan, ui_->push_button_right_test_plan}) {
        connect(button, &QPushButton::pressed, scroller(), &Scroller::scroll_right);
        connect(button, &QPushButton::released, scroller(), &Scroller::stop);
    }
}

// The instrument has no comment field.
void EmbeddedMainWindow::_set_comment(const std::optional<QString>& /*text*/) {}

// Plans live on the same medium as screenshots.
void EmbeddedMainWindow::_set_screenshots_allowed(bool value) {
    MainWindow::_set_screenshots_allowed(value);
    ui_->tab_write_plan->setEnabled(value);
    ui_->tab_test_plan->setEnabled(value);
    // The numbers are cleared when the tabs are disabled; nothing here writes them back when value
    // is true again.
    if (!value) {
        ui_->zp_label_num->clear();
        ui_->tp_label_num->clear();
    }
}

}  // namespace tarnixq
