#include "tarnix_q/gui/pc/pc_main_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "ui_pcmainwindow.h"

namespace tarnixq {

PcMainWindow::PcMainWindow(ScreenshotFileManager* screenshot_file_manager,
                           const MainWindowSettings& settings, QWidget* parent)
    : MainWindow(screenshot_file_manager, settings, parent),
      ui_(std::make_unique<Ui::PcMainWindow>()) {
    ui_->setupUi(this);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    set_icons();
    bind_common_widgets();

    viewer_ = new ivcplot::Viewer();
    _update_ivc_viewer();
    _update_labels_stylesheets();
    ui_->main_frame->layout()->addWidget(viewer_);

    add_curves();

    set_button_maps(
        {
            {Current::CURRENT_250UA, ui_->radio_button_current_250ua},
            {Current::CURRENT_2_5MA, ui_->radio_button_current_2_5ma},
            {Current::CURRENT_25MA, ui_->radio_button_current_25ma},
        },
        {
            {Frequency::FREQUENCY_1HZ, ui_->radio_button_frequency_1hz},
            {Frequency::FREQUENCY_10HZ, ui_->radio_button_frequency_10hz},
            {Frequency::FREQUENCY_100HZ, ui_->radio_button_frequency_100hz},
            {Frequency::FREQUENCY_1KHZ, ui_->radio_button_frequency_1khz},
            {Frequency::FREQUENCY_10KHZ, ui_->radio_button_frequency_10khz},
            {Frequency::FREQUENCY_100KHZ, ui_->radio_button_frequency_100khz},
        },
        {
            {Voltage::VOLTAGE_1_2V, ui_->radio_button_voltage_1_2v},
            {Voltage::VOLTAGE_3_3V, ui_->radio_button_voltage_3_3v},
            {Voltage::VOLTAGE_5V, ui_->radio_button_voltage_5v},
            {Voltage::VOLTAGE_12V, ui_->radio_button_voltage_12v},
        });

    _set_save_as_dialog(show_save_as_dialog());
    show_initial_state();
    make_connections();
    refresh_main_widget();
}

PcMainWindow::~PcMainWindow() = default;

void PcMainWindow::set_icons() {
    setWindowIcon(gui_icon("icon.png"));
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
    connect_mode_buttons();
    connect(ui_->check_box_freeze_curve_a, &QCheckBox::toggled, this,
            &MainWindow::handle_freeze_curve_a_toggle);
    connect(ui_->check_box_freeze_curve_b, &QCheckBox::toggled, this,
            &MainWindow::handle_freeze_curve_b_toggle);
    connect(ui_->check_box_sound_enable, &QCheckBox::stateChanged, this,
            &PcMainWindow::handle_check_box_sound_enable_changed);
    connect(ui_->line_edit_comment_pin, &QLineEdit::textChanged, this,
            &PcMainWindow::set_text_comment);
    connect(ui_->push_button_save_image, &QPushButton::clicked, this,
            [this] { make_screenshot(); });
    connect(ui_->tab_widget, &QTabWidget::currentChanged, this, &PcMainWindow::handle_tab_changed);
    connect(ui_->push_button_left_write_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(-1); });
    connect(ui_->push_button_left_test_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(-1); });
    connect(ui_->push_button_right_write_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(1); });
    connect(ui_->push_button_right_test_plan, &QPushButton::clicked, this,
            [this] { refresh_test_plan_pin(1); });
    connect(ui_->push_button_save_write_plan, &QPushButton::clicked, this,
            [this] { save_test_plan_to_file(false); });
    connect(ui_->push_button_new_point_write_plan, &QPushButton::clicked, this,
            [this] { create_pin_on_plan(false); });
    connect(ui_->push_button_save_new_file_write_plan, &QPushButton::clicked, this,
            [this] { save_test_plan_to_file(true); });
    connect(ui_->push_button_open_file_write_plan, &QPushButton::clicked, this,
            [this] { open_test_plan_from_file(); });
    connect(ui_->push_button_save_test_plan, &QPushButton::clicked, this,
            [this] { make_screenshot(); });
    connect(ui_->push_button_force_start, &QPushButton::clicked, this,
            [this] { start_ivm_force(); });
    connect(ui_->push_button_calibrate, &QPushButton::clicked, this, [this] { calibrate(); });
    connect(ui_->push_button_score_threshold_minus, &QPushButton::clicked, this,
            [this] { increase_or_decrease_score_threshold(false); });
    connect(ui_->push_button_score_threshold_plus, &QPushButton::clicked, this,
            [this] { increase_or_decrease_score_threshold(true); });
}

void PcMainWindow::handle_tab_changed(int index) {
    switch (index) {
        case 0:
            switch_compare_tab();
            ui_->line_edit_comment_pin->clear();
            break;
        case 1:
            switch_write_plan_tab();
            break;
        case 2:
            switch_test_plan_tab();
            break;
        case 3:
            ui_->line_edit_comment_pin->clear();
            switch_settings_tab();
            break;
        default:
            break;
    }
}

void PcMainWindow::handle_check_box_sound_enable_changed(int state) {
    set_enable_sound(state != Qt::Unchecked);
}

void PcMainWindow::set_text_comment(const QString& text) {
    comment_pin_ = text;
}

void PcMainWindow::test_plan_ui_refresh(int index, int /*max_num*/, bool left, bool right,
                                        bool file_found) {
    const QString number = file_found ? QString::number(index + 1) : QString();
    ui_->zp_label_num->setTextFormat(Qt::PlainText);
    ui_->tp_label_num->setTextFormat(Qt::PlainText);
    ui_->zp_label_num->setText(number);
    ui_->tp_label_num->setText(number);
    ui_->push_button_left_write_plan->setEnabled(file_found && left);
    ui_->push_button_left_test_plan->setEnabled(file_found && left);
    ui_->push_button_right_write_plan->setEnabled(file_found && right);
    ui_->push_button_right_test_plan->setEnabled(file_found && right);
    ui_->push_button_save_write_plan->setEnabled(file_found);
    ui_->push_button_new_point_write_plan->setEnabled(file_found);
    ui_->push_button_save_test_plan->setEnabled(file_found);
}

void PcMainWindow::_set_comment(const std::optional<QString>& text) {
    ui_->line_edit_comment_pin->setText(text.value_or(QString()));
}

void PcMainWindow::_set_debug(bool value) {
    ui_->group_box_debug->setVisible(value);
}

void PcMainWindow::_set_fps(double value) {
    ui_->label_fps_value->setText(QString::number(value, 'f', 1));
}

void PcMainWindow::_set_enable_sound(bool value) {
    const QSignalBlocker blocker(ui_->check_box_sound_enable);
    ui_->check_box_sound_enable->setChecked(value);
}

void PcMainWindow::_set_enable_sound_support(bool value) {
    ui_->group_box_sound->setEnabled(value);
}

void PcMainWindow::_set_external_freeze_state(CurveState state) {
    const bool normal = state == CurveState::NORMAL;
    // The curve states were set without their setters; the boxes only show them.
    const QSignalBlocker block_a(ui_->check_box_freeze_curve_a);
    const QSignalBlocker block_b(ui_->check_box_freeze_curve_b);
    ui_->check_box_freeze_curve_a->setEnabled(normal);
    ui_->check_box_freeze_curve_b->setEnabled(normal);
    ui_->check_box_freeze_curve_a->setChecked(get_reference_curve_state() == CurveState::FROZEN);
    ui_->check_box_freeze_curve_b->setChecked(get_test_curve_state() == CurveState::FROZEN);
}

void PcMainWindow::_set_reference_curve_state(CurveState state) {
    const QSignalBlocker blocker(ui_->check_box_freeze_curve_a);
    ui_->check_box_freeze_curve_a->setChecked(state == CurveState::FROZEN);
}

void PcMainWindow::_set_test_curve_state(CurveState state) {
    const QSignalBlocker blocker(ui_->check_box_freeze_curve_b);
    ui_->check_box_freeze_curve_b->setChecked(state == CurveState::FROZEN);
}

void PcMainWindow::_set_screenshots_allowed(bool value) {
    ui_->push_button_save_image->setEnabled(value);
}

void PcMainWindow::_set_save_as_dialog(bool value) {
    ui_->push_button_open_file_write_plan->setEnabled(value);
    ui_->push_button_save_new_file_write_plan->setEnabled(value);
}

}  // namespace tarnixq
