/*
 * Builds the desktop form and ties its controls to the plan and comment handling inherited from
 * MainWindow. The constructor creates the widgets, passes their names to the base, adds the curve
 * viewer and makes the signal connections near the end. From then on clicks call inherited
 * methods, and the _set_ methods write values into the form. The pin comment exists twice, in the
 * line edit and in comment_pin_; textChanged carries the first into the second.
 */
#include "tarnix_q/gui/pc/pc_main_window.h"

#include <QLineEdit>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "ui_pcmainwindow.h"

namespace tarnixq {

namespace {

// The names of the desktop form's controls.
const FormTable PC_FORM = {
    "radio_button_",          "check_box_freeze_curve_a", "check_box_freeze_curve_b",
    "check_box_sound_enable", "group_box_sound",          false,
};

}  // namespace

PcMainWindow::PcMainWindow(ScreenshotFileManager* screenshot_file_manager,
                           const MainWindowSettings& settings, QWidget* parent)
    : MainWindow(screenshot_file_manager, settings, parent),
      ui_(std::make_unique<Ui::PcMainWindow>()) {
    // Creates the widgets that ui_ points to, so it must come before every step that uses them.
    ui_->setupUi(this);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    set_icons();
    bind_form(PC_FORM);

    // ivc_viewer() returns null until this assignment. Adding the viewer to the layout makes
    // main_frame its parent and owner, so viewer_ is never deleted here.
    viewer_ = new ivcplot::Viewer();
    _update_ivc_viewer();
    _update_labels_stylesheets();
    ui_->main_frame->layout()->addWidget(viewer_);

    add_curves();

    _set_save_as_dialog(show_save_as_dialog());
    show_initial_state();
    // Connected after the initial state is shown, so values written to the form by that step do
    // not run the handlers connected here.
    make_connections();
    refresh_main_widget();
}

// Defaulted here because destroying ui_ needs the complete Ui::PcMainWindow, which the header only
// declares.
PcMainWindow::~PcMainWindow() = default;

void PcMainWindow::set_icons() {
    setWindowIcon(gui_icon("icon.png"));
    // The tab order is fixed by index: 0 compare, 1 write plan, 2 test plan, 3 settings.
    // handle_tab_changed() relies on the same numbers.
    QTabWidget* tabs = ui_->tab_widget;
    tabs->setTabIcon(0, gui_icon("pc/tab_compare.png"));
    tabs->setTabIcon(1, gui_icon("pc/tab_write_plan.png"));
    tabs->setTabIcon(2, gui_icon("pc/tab_test_plan.png"));
    tabs->setTabIcon(3, gui_icon("pc/tab_settings.png"));
    const QIcon left = gui_icon("pc/arrow_left.png");
    const QIcon right = gui_icon("pc/arrow_right.png");
    ui_->push_button_left_write_plan->setIcon(left);
    ui_->push_button_left_test_plan->setIcon(left);
    ui_->push_button_right_write_plan->setIcon(right);
    ui_->push_button_right_test_plan->setIcon(right);
    ui_->push_button_save_image->setIcon(gui_icon("pc/camera.png"));
    ui_->push_button_save_test_plan->setIcon(gui_icon("pc/camera.png"));
    ui_->push_button_save_write_plan->setIcon(gui_icon("pc/save.png"));
    ui_->push_button_save_new_file_write_plan->setIcon(gui_icon("pc/save.png"));
    ui_->push_button_open_file_write_plan->setIcon(gui_icon("pc/open.png"));
    ui_->push_button_new_point_write_plan->setIcon(gui_icon("pc/plus_point.png"));
    ui_->push_button_calibrate->setIcon(gui_icon("pc/calibrate.png"));
    ui_->push_button_force_start->setIcon(gui_icon("pc/power.png"));
}

void PcMainWindow::make_connections() {
    connect_controls();
    connect(ui_->line_edit_comment_pin, &QLineEdit::textChanged, this,
            &PcMainWindow::set_text_comment);
    connect(ui_->push_button_left_write_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(-1); });
    connect(ui_->push_button_left_test_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(-1); });
    connect(ui_->push_button_right_write_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(1); });
    connect(ui_->push_button_right_test_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(1); });
    connect(ui_->push_button_save_new_file_write_plan, &QPushButton::clicked, this,
            [this] { save_test_plan_to_file(true); });
    connect(ui_->push_button_open_file_write_plan, &QPushButton::clicked, this,
            [this] { open_test_plan_from_file(); });
}

// The comment belongs to a plan pin: the compare and settings tabs start without one.
void PcMainWindow::handle_tab_changed(int index) {
    // Clearing a filled field emits textChanged, so comment_pin_ is already empty when the base
    // handles the settings tab.
    if (index == 3) {
        ui_->line_edit_comment_pin->clear();
    }
    MainWindow::handle_tab_changed(index);
    // Here the field is cleared after the base call, which also removes a comment written during
    // that call.
    if (index == 0) {
        ui_->line_edit_comment_pin->clear();
    }
}

void PcMainWindow::set_text_comment(const QString& text) {
    comment_pin_ = text;
}

void PcMainWindow::_set_comment(const std::optional<QString>& text) {
    // No text empties the field. A changed text comes back through textChanged to
    // set_text_comment(), which keeps comment_pin_ in step.
    ui_->line_edit_comment_pin->setText(text.value_or(QString()));
}

void PcMainWindow::_set_debug(bool value) {
    ui_->group_box_debug->setVisible(value);
}

void PcMainWindow::_set_fps(double value) {
    // Fixed notation with one decimal: 24.96 is shown as 25.0.
    ui_->label_fps_value->setText(QString::number(value, 'f', 1));
}

void PcMainWindow::_set_save_as_dialog(bool value) {
    ui_->push_button_open_file_write_plan->setEnabled(value);
    ui_->push_button_save_new_file_write_plan->setEnabled(value);
}

}  // namespace tarnixq
