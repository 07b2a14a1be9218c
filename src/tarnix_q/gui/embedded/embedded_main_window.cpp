#include "tarnix_q/gui/embedded/embedded_main_window.h"

#include <QSignalBlocker>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/viewer.h"
#include "ui_embeddedmainwindow.h"

namespace tarnixq {

EmbeddedMainWindow::EmbeddedMainWindow(ScreenshotFileManager* screenshot_file_manager,
                                       const MainWindowSettings& settings, QWidget* parent)
    : MainWindow(screenshot_file_manager, settings, parent),
      ui_(std::make_unique<Ui::EmbeddedMainWindow>()) {
    ui_->setupUi(this);
    set_icons();
    bind_common_widgets();

    viewer_ = new ivcplot::Viewer(this);
    _update_ivc_viewer();
    _update_labels_stylesheets();
    ui_->main_frame->layout()->addWidget(viewer_);

    add_curves();

    set_button_maps(
        {
            {Current::CURRENT_250UA, ui_->push_button_current_250ua},
            {Current::CURRENT_2_5MA, ui_->push_button_current_2_5ma},
            {Current::CURRENT_25MA, ui_->push_button_current_25ma},
        },
        {
            {Frequency::FREQUENCY_1HZ, ui_->push_button_frequency_1hz},
            {Frequency::FREQUENCY_10HZ, ui_->push_button_frequency_10hz},
            {Frequency::FREQUENCY_100HZ, ui_->push_button_frequency_100hz},
            {Frequency::FREQUENCY_1KHZ, ui_->push_button_frequency_1khz},
            {Frequency::FREQUENCY_10KHZ, ui_->push_button_frequency_10khz},
            {Frequency::FREQUENCY_100KHZ, ui_->push_button_frequency_100khz},
        },
        {
            {Voltage::VOLTAGE_1_2V, ui_->push_button_voltage_1_2v},
            {Voltage::VOLTAGE_3_3V, ui_->push_button_voltage_3_3v},
            {Voltage::VOLTAGE_5V, ui_->push_button_voltage_5v},
            {Voltage::VOLTAGE_12V, ui_->push_button_voltage_12v},
        });

    show_initial_state();
    make_connections();
    refresh_main_widget();
}

EmbeddedMainWindow::~EmbeddedMainWindow() = default;

void EmbeddedMainWindow::set_icons() {
    setWindowIcon(gui_icon("icon.png"));
    QTabWidget* tabs = ui_->tab_widget;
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

void EmbeddedMainWindow::make_connections() {
    connect_mode_buttons();
    connect(ui_->push_button_freeze_curve_a, &QPushButton::toggled, this,
            &MainWindow::handle_freeze_curve_a_toggle);
    connect(ui_->push_button_freeze_curve_b, &QPushButton::toggled, this,
            &MainWindow::handle_freeze_curve_b_toggle);
    connect(ui_->push_button_sound_enable, &QPushButton::toggled, this,
            &EmbeddedMainWindow::handle_button_sound_enable_toggle);
    connect(ui_->push_button_save_image, &QPushButton::clicked, this,
            [this] { make_screenshot(); });
    connect(ui_->tab_widget, &QTabWidget::currentChanged, this,
            &EmbeddedMainWindow::handle_tab_changed);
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
    connect(ui_->push_button_save_write_plan, &QPushButton::clicked, this,
            [this] { save_test_plan_to_file(false); });
    connect(ui_->push_button_new_point_write_plan, &QPushButton::clicked, this,
            [this] { create_pin_on_plan(false); });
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

void EmbeddedMainWindow::handle_tab_changed(int index) {
    switch (index) {
        case 0:
            switch_compare_tab();
            break;
        case 1:
            switch_write_plan_tab();
            break;
        case 2:
            switch_test_plan_tab();
            break;
        case 3:
            switch_settings_tab();
            break;
        default:
            break;
    }
}

void EmbeddedMainWindow::handle_button_sound_enable_toggle(bool checked) {
    set_enable_sound(checked);
}

void EmbeddedMainWindow::test_plan_ui_refresh(int index, int max_num, bool left, bool right,
                                              bool file_found) {
    const QString number =
        file_found
            ? QString("%1<span style=\" font-size:12pt;\">/%2</span>").arg(index + 1).arg(max_num)
            : QString();
    ui_->zp_label_num->setTextFormat(Qt::RichText);
    ui_->tp_label_num->setTextFormat(Qt::RichText);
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

// The instrument has no comment field.
void EmbeddedMainWindow::_set_comment(const std::optional<QString>& /*text*/) {}

void EmbeddedMainWindow::_set_enable_sound(bool value) {
    const QSignalBlocker blocker(ui_->push_button_sound_enable);
    ui_->push_button_sound_enable->setChecked(value);
}

void EmbeddedMainWindow::_set_enable_sound_support(bool value) {
    ui_->push_button_sound_enable->setEnabled(value);
}

void EmbeddedMainWindow::_set_external_freeze_state(CurveState state) {
    const bool normal = state == CurveState::NORMAL;
    // The curve states were set without their setters; the buttons only show them.
    const QSignalBlocker block_a(ui_->push_button_freeze_curve_a);
    const QSignalBlocker block_b(ui_->push_button_freeze_curve_b);
    ui_->push_button_freeze_curve_a->setEnabled(normal);
    ui_->push_button_freeze_curve_b->setEnabled(normal);
    ui_->push_button_freeze_curve_a->setChecked(get_reference_curve_state() == CurveState::FROZEN);
    ui_->push_button_freeze_curve_b->setChecked(get_test_curve_state() == CurveState::FROZEN);
}

void EmbeddedMainWindow::_set_reference_curve_state(CurveState state) {
    const QSignalBlocker blocker(ui_->push_button_freeze_curve_a);
    ui_->push_button_freeze_curve_a->setChecked(state == CurveState::FROZEN);
}

void EmbeddedMainWindow::_set_test_curve_state(CurveState state) {
    const QSignalBlocker blocker(ui_->push_button_freeze_curve_b);
    ui_->push_button_freeze_curve_b->setChecked(state == CurveState::FROZEN);
}

void EmbeddedMainWindow::_set_screenshots_allowed(bool value) {
    ui_->push_button_save_image->setEnabled(value);
    ui_->tab_write_plan->setEnabled(value);
    ui_->tab_test_plan->setEnabled(value);
    if (!value) {
        ui_->zp_label_num->clear();
        ui_->tp_label_num->clear();
    }
}

}  // namespace tarnixq
