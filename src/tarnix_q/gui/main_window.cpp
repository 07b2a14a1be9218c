/*
 * Drives the measuring window: it takes pairs of curves, draws them as channels A and B, scores
 * their difference, and handles tabs, operating modes, freezing, sounds, screenshots and the
 * recording of test plan passes. A typical setter stores a value, updates its widget without
 * triggering that widget's handler, then emits a changed signal. Frames enter through set_curves,
 * whose result depends on the mode, freeze, tab and pin state that the other methods maintain.
 * bind_form must run before the form's widgets are used, and add_curves before the first frame is
 * drawn.
 */
#include "tarnix_q/gui/main_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/board_photo_view.h"
#include "tarnix_q/gui/score_label.h"
#include "tarnix_q/oscilloscope/compare_ivc.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "tarnix_q/support_contact.h"
#include "tarnix_q/testplan/plan_pass_recorder.h"
#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txresults/results_store.h"
#include "txsound/wav_player.h"

namespace tarnixq {

namespace {

// Seconds since the system clock's epoch, with a fraction. play_match_wav uses only the difference
// between two readings, to space its sounds apart.
double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Python-style round(value, 2): ties go to the even neighbour.
double round2(double value) {
    // nearbyint follows the current rounding mode, which by default sends ties to even. Rounding
    // after each threshold step keeps binary error from piling up: 0.15 + 0.05 scales to about 20,
    // is rounded to 20 and comes back as 0.2.
    return std::nearbyint(value * 100.0) / 100.0;
}

// Used where a set of allowed modes was not given: absent means that every mode is allowed, which
// differs from an empty set.
template <class Enum, std::size_t N>
std::set<Enum> all_members(const std::array<Enum, N>& members) {
    return std::set<Enum>(members.begin(), members.end());
}

// Shows value as the checked mode without emitting toggled. A value that has no button is passed
// over silently. Another button that gets unchecked as a result may still emit toggled(false),
// which the mode handlers ignore.
template <class Enum>
void check_button(const std::map<Enum, QAbstractButton*>& buttons, Enum value) {
    const auto it = buttons.find(value);
    if (it != buttons.end()) {
        // The setter that checks the button has already done what the button's handler
        // would do; the handler must not run a second time.
        const QSignalBlocker blocker(it->second);
        it->second->setChecked(true);
    }
}

// A widget of the loaded form by its object name; throws when there is none.
template <class Widget>
Widget* find_in_form(const QObject& window, const QString& name) {
    // findChild searches all descendants, so the nesting depth in the form does not matter. A
    // widget with the right name but another class is also treated as missing.
    auto* widget = window.findChild<Widget*>(name);
    if (widget == nullptr) {
        throw txcore::RuntimeError("The window form has no widget " + name.toStdString());
    }
    return widget;
}

// The mode buttons are named after the modes: "<prefix>current_250ua" for CURRENT_250UA.
template <class Enum, std::size_t N>
std::map<Enum, QAbstractButton*> find_mode_buttons(const QObject& window, const char* prefix,
                                                   const std::array<Enum, N>& members) {
    // A missing button makes find_in_form throw, so a map that is returned holds a button for each
    // member.
    std::map<Enum, QAbstractButton*> buttons;
    for (Enum value : members) {
        buttons[value] = find_in_form<QAbstractButton>(
            window, prefix + QString::fromStdString(name(value)).toLower());
    }
    return buttons;
}

// Routes the toggled signal of each button to one handler, together with the mode that the button
// stands for. The init capture value = value is needed because a structured binding cannot be
// captured directly in C++17. Naming window as the context object makes Qt drop the connections
// when the window is destroyed.
template <class Enum>
void connect_mode_buttons(MainWindow* window, const std::map<Enum, QAbstractButton*>& buttons,
                          void (MainWindow::*handler)(Enum, bool)) {
    for (const auto& [value, button] : buttons) {
        QObject::connect(
            button, &QAbstractButton::toggled, window,
            [window, handler, value = value](bool checked) { (window->*handler)(value, checked); });
    }
}

// A button is enabled exactly when its mode is in values, so an empty set disables the whole
// group.
template <class Enum>
void enable_buttons(const std::map<Enum, QAbstractButton*>& buttons, const std::set<Enum>& values) {
    for (const auto& [value, button] : buttons) {
        button->setEnabled(values.count(value) > 0);
    }
}

}  // namespace

const QColor MainWindow::TEST_CURVE_COLOR(0, 0, 255, 200);

// _set_score puts the whole percent in place of the braces, and finds the spot for the pin details
// by the closing paragraph and body tags. Both markers must survive any restyling, or the number
// or the details silently disappear.
const QString MainWindow::SCORE_GOOD_FORMAT =
    "<html><head/><body><p><span style=\"font-size:48pt;color:#73d216;\">{}%</span></p></body>"
    "</html>";
const QString MainWindow::SCORE_BAD_FORMAT =
    "<html><head/><body><p><span style=\"font-size:48pt;color:#cc0000;\">{}%</span></p></body>"
    "</html>";
const QString MainWindow::SCORE_EMPTY =
    "<html><head/><body><p><span style=\"font-size:48pt;color:#73d216;\">-</span></p></body>"
    "</html>";

// Axis scales by voltage and current mode, x in volts and y in milliamperes to match the axis
// titles: 3.3 V with 2.5 mA gives 4.0 and 1.0. _set_curves reads the table with at(), so a new
// mode without its rows here throws std::out_of_range as soon as a live curve is drawn in it.
const std::map<std::pair<Voltage, Current>, AxisScale> MainWindow::ADJUST_SCALE_TABLE = {
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_250UA}, {1.5, 0.04}},
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_2_5MA}, {1.5, 0.4}},
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_25MA}, {1.5, 4.0}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_250UA}, {4.0, 0.15}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_2_5MA}, {4.0, 1.0}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA}, {4.0, 10.0}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_250UA}, {6.0, 0.18}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA}, {6.0, 1.5}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_25MA}, {6.0, 15.0}},
    {{Voltage::VOLTAGE_12V, Current::CURRENT_250UA}, {14.0, 0.35}},
    {{Voltage::VOLTAGE_12V, Current::CURRENT_2_5MA}, {14.0, 2.8}},
    {{Voltage::VOLTAGE_12V, Current::CURRENT_25MA}, {14.0, 28.0}},
};

// ------------------------------------------------------------------ mute scope

MainWindow::WithoutSound::WithoutSound(MainWindow& window)
    : window_(window), enable_sound_(window.get_enable_sound()) {
    // The previous value is read in the initialiser list, before this call overwrites it. The
    // second argument leaves the sound button as it is, so the operator does not see it switch off
    // for a short mute, but enable_sound_changed is still emitted.
    window_.set_enable_sound(false, false);
}

// Runs on every way out of the scope, early returns and exceptions included. Scopes can nest: the
// inner one saves and restores false, and the outermost brings back the operator's choice.
MainWindow::WithoutSound::~WithoutSound() {
    window_.set_enable_sound(enable_sound_);
}

// ------------------------------------------------------------------ construction

MainWindow::MainWindow(ScreenshotFileManager* screenshot_file_manager,
                       const MainWindowSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      screenshot_file_manager_(screenshot_file_manager),
      current_(settings.current),
      frequency_(settings.frequency),
      voltage_(settings.voltage),
      current_enabled_(settings.current_enabled.value_or(all_members(ALL_CURRENTS))),
      frequency_enabled_(settings.frequency_enabled.value_or(all_members(ALL_FREQUENCIES))),
      voltage_enabled_(settings.voltage_enabled.value_or(all_members(ALL_VOLTAGES))),
      current_enabled_original_(current_enabled_),
      frequency_enabled_original_(frequency_enabled_),
      voltage_enabled_original_(voltage_enabled_),
      score_threshold_(settings.score_threshold),
      enable_score_(settings.enable_score),
      enable_sound_(settings.enable_sound),
      enable_sound_support_(settings.enable_sound_support),
      screenshots_allowed_(settings.screenshots_allowed),
      screenshots_show_save_as_dialog_(settings.screenshots_show_save_as_dialog),
      debug_(settings.debug) {
    // Each tab remembers its own modes. Seeding all four entries means that a tab opened for the
    // first time restores the modes given in the settings, not default-constructed ones.
    const TabParams start{current_, frequency_, voltage_};
    for (TabName tab : {TabName::COMPARE_TAB, TabName::SETTING_TAB, TabName::TEST_PLAN_TAB,
                        TabName::WRITE_PLAN_TAB}) {
        prev_params_[tab] = start;
    }

    // Single shot, so one start leads to at most one move. The handler restarts the timer itself
    // while a plan action has to wait, which turns the delay into a poll until the dialog is gone.
    next_pin_timer_ = new QTimer(this);
    next_pin_timer_->setSingleShot(true);
    next_pin_timer_->setInterval(DELAY_TO_GO_TO_NEXT_PIN_MS);
    connect(next_pin_timer_, &QTimer::timeout, this, [this] {
        // The move belongs to the pin saved in the write-plan tab; anywhere else it would put a
        // stored pin curve in place of channel B.
        if (tab_name_ != TabName::WRITE_PLAN_TAB) {
            return;
        }
        if (plan_action_must_wait()) {
            // The operation that opened the dialog writes into the pin on show when it opened
            // it; the move follows once the dialog is closed.
            next_pin_timer_->start();
            return;
        }
        refresh_test_plan_pin(1);
    });
    scroller_ = new Scroller(this);
    // Has to run before the recorder and the connections below, because they use plan_.
    create_plan_session();
    // The command line wins over the kept address, and the kept address over the store's default.
    // The flag is remembered because add_results_setting locks the address field by it and
    // set_kept_results_url refuses changes while it is set.
    results_url_from_command_line_ = !settings.results_url.empty();
    results_url_ = results_url_from_command_line_ ? QString::fromStdString(settings.results_url)
                                                  : kept_results_url();
    if (results_url_.isEmpty()) {
        results_url_ = QString::fromStdString(txresults::default_store_url());
    }
    pass_recorder_ = new PlanPassRecorder(*plan_, settings.measurer_address, this);
    // The lambda reads results_url_ when a run finishes, not when the connection is made, so an
    // address changed in the settings tab applies from the next finished run on.
    connect(pass_recorder_, &PlanPassRecorder::run_finished, this,
            [this](const txresults::RunRecord& run) { emit run_to_record(results_url_, run); });
    // Another plan in the test-plan tab is another pass.
    connect(plan_, &PlanSession::plan_loaded, this, [this] {
        if (tab_name_ == TabName::TEST_PLAN_TAB) {
            // The old pass is closed before the new one opens, so that readings from two plans do
            // not end up in one pass.
            pass_recorder_->end();
            pass_recorder_->begin();
        }
    });
    connect(plan_, &PlanSession::plan_closed, pass_recorder_, &PlanPassRecorder::end);
    create_photo_view();

    // Within one thread this connection is direct, so the handler runs inside the emit in
    // switch_tab, while tab_name_ still names the tab being left. A queued connection would run
    // later and store the modes under the wrong tab.
    connect(this, &MainWindow::tab_changed, this, &MainWindow::handle_tab_change);

    // Non-waiting, default output device, each file's own channel count.
    audio_player_ = std::make_unique<txsound::WavPlayer>(false);
    std::vector<std::string> names = {"compare", "test"};
    // play_match_wav builds these same names from a band index plus one, so the numbering has to
    // start at 1 and end at SOUNDS_FOR_SCORES. The name is both the file name and the key for
    // play.
    for (int i = 1; i <= SOUNDS_FOR_SCORES; ++i) {
        names.push_back(std::to_string(i));
    }
    for (const std::string& name : names) {
        const QString path = txcore::data_path(QString("tarnix_q/audio/%1.wav").arg(name.c_str()));
        audio_player_->add_sound(path.toStdString(), name);
    }

    // These texts are translated once, here. A translator therefore has to be installed before the
    // window is constructed, and one installed later does not change them.
    pin_without_curve_text_ = QCoreApplication::translate("t", "Нет сигнатуры точки");
    photo_unreadable_text_ = QCoreApplication::translate(
        "t",
        "Не удалось прочитать изображение %1. Подойдёт файл PNG, JPEG или BMP не больше "
        "67 мегапикселей.");
    pin_mode_unknown_text_ = QCoreApplication::translate("t", "Неизвестный режим точки");
    curve_of_old_mode_text_ =
        QCoreApplication::translate("t", "Дождитесь сигнатуры в новом режиме");
    save_image_caption_ = QCoreApplication::translate("t", "Сохранить изображение");

    // Placeholders %1..%5: device name, library version, firmware, compatible firmwares,
    // support address. Built from translatable pieces once, filled on every report.
    dev_not_correct_template_ =
        QCoreApplication::translate("t", "Версия библиотеки ") + "%1: %2\n\n" +
        QCoreApplication::translate("t", "Версия прошивки: ") + "%3\n\n" +
        QCoreApplication::translate("t", "Эта версия библиотеки не подходит для данной прошивки.") +
        "\n" +
        QCoreApplication::translate("t",
                                    "Версии прошивок, которые совместимы с данной библиотекой: ") +
        "%4\n" +
        QCoreApplication::translate("t", "За помощью обращайтесь в техническую поддержку") + "\n" +
        QCoreApplication::translate("t", "Норвейл по email адресу ") + "%5";
}

// Defined here and not in the header because destroying audio_player_ through its unique_ptr needs
// WavPlayer as a complete type, which the includes above provide.
MainWindow::~MainWindow() = default;

// A missing icon file costs only a warning: the caller gets an empty QIcon and the window still
// opens.
QIcon MainWindow::gui_icon(const QString& relative) {
    const QString path = txcore::data_path("tarnix_q/gui/" + relative);
    if (!QFileInfo::exists(path)) {
        TXLOG_WARNING("Icon file {} is missing", path.toStdString());
        return QIcon();
    }
    return QIcon(path);
}

// Looks up the widgets that the other methods reach through member pointers, and throws at the
// first one that is absent. Names that differ between forms come from the table, the others are
// fixed. It has to follow the loading of the form and precede show_initial_state and
// connect_controls, which dereference these pointers.
void MainWindow::bind_form(const FormTable& form) {
    label_score_ = find_in_form<ScoreLabel>(*this, "label_score");
    label_score_threshold_value_ = find_in_form<QLabel>(*this, "label_score_threshold_value");
    push_button_score_threshold_minus_ =
        find_in_form<QPushButton>(*this, "push_button_score_threshold_minus");
    push_button_score_threshold_plus_ =
        find_in_form<QPushButton>(*this, "push_button_score_threshold_plus");
    label_device_status_ = find_in_form<QLabel>(*this, "label_DeviceStatus");
    label_file_not_found_ = find_in_form<QLabel>(*this, "label_FileNotFound");
    version_error_group_box_ = find_in_form<QGroupBox>(*this, "version_error_group_box");
    label_dev_not_correct_ = find_in_form<QLabel>(*this, "label_DevNotCorrect");
    tab_widget_ = find_in_form<QTabWidget>(*this, "tab_widget");
    main_frame_ = find_in_form<QWidget>(*this, "main_frame");
    place_pin_button_ = find_in_form<QAbstractButton>(*this, "push_button_place_pin_write_plan");
    // The text contains strings passed in by the caller, such as the device name and firmware. As
    // plain text they are shown literally and cannot be taken for markup.
    label_dev_not_correct_->setTextFormat(Qt::PlainText);

    current_to_button_ = find_mode_buttons(*this, form.mode_button_prefix, ALL_CURRENTS);
    frequency_to_button_ = find_mode_buttons(*this, form.mode_button_prefix, ALL_FREQUENCIES);
    voltage_to_button_ = find_mode_buttons(*this, form.mode_button_prefix, ALL_VOLTAGES);
    freeze_curve_a_ = find_in_form<QAbstractButton>(*this, form.freeze_curve_a);
    freeze_curve_b_ = find_in_form<QAbstractButton>(*this, form.freeze_curve_b);
    sound_enable_ = find_in_form<QAbstractButton>(*this, form.sound_enable);
    sound_support_ = find_in_form<QWidget>(*this, form.sound_support);
    pin_number_with_count_ = form.pin_number_with_count;
    // These two put extra widgets into layouts of the form, so the layouts named in them must
    // exist as well, or find_in_form throws here.
    add_results_controls();
    add_results_setting();
}

namespace {

constexpr char RESULTS_URL_KEY[] = "results/url";

QSettings window_settings() {
    // QSettings cannot be copied. Returning it works because C++17 constructs the returned
    // temporary directly in the caller's object.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnix-q"),
                     QStringLiteral("tarnix-q"));
}

// Why url is no store address; absent when it is one.
std::optional<QString> store_address_problem(const QString& url) {
    // Parsing serves only as a check and its result is dropped. Only ValueError counts as a bad
    // address; any other exception passes on to the caller.
    try {
        txresults::StoreAddress::parse(url.toStdString());
    } catch (const txcore::ValueError& e) {
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}

}  // namespace

// Returns an empty string both when nothing is kept and when the kept value does not parse. The
// constructor then falls back to the default store, so a damaged settings file does not keep the
// window from opening.
QString MainWindow::kept_results_url() {
    const QString url = window_settings().value(RESULTS_URL_KEY).toString().trimmed();
    if (url.isEmpty()) {
        return QString();
    }
    if (const auto problem = store_address_problem(url)) {
        TXLOG_WARNING("The results store kept in the settings is ignored: {}",
                      problem->toStdString());
        return QString();
    }
    return url;
}

// Checks, writes and only then adopts the address, returning true only if all of it worked. An
// empty url means going back to the default store. On a bad address or a failed write the reason
// appears under the field, and results_url_ keeps its former value.
bool MainWindow::set_kept_results_url(const QString& url) {
    if (results_url_from_command_line_) {
        return false;
    }
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty()) {
        if (const auto problem = store_address_problem(trimmed)) {
            label_results_url_problem_->setText(
                QCoreApplication::translate("t", "Адрес не принят: %1").arg(*problem));
            label_results_url_problem_->setVisible(true);
            return false;
        }
    }
    QSettings kept = window_settings();
    // The key is removed instead of storing the default address, so a later change of the default
    // reaches users who never chose a store.
    if (trimmed.isEmpty()) {
        kept.remove(RESULTS_URL_KEY);
    } else {
        kept.setValue(RESULTS_URL_KEY, trimmed);
    }
    // setValue and remove may only change memory at first. sync forces the write, so the status
    // read next reflects whether the file could be written.
    kept.sync();
    if (kept.status() != QSettings::NoError) {
        label_results_url_problem_->setText(
            QCoreApplication::translate("t", "Настройки не записаны в %1").arg(kept.fileName()));
        label_results_url_problem_->setVisible(true);
        return false;
    }
    label_results_url_problem_->setVisible(false);
    // Reached only after a successful write, which keeps the running window and the settings file
    // in agreement.
    results_url_ =
        trimmed.isEmpty() ? QString::fromStdString(txresults::default_store_url()) : trimmed;
    TXLOG_INFO("Results store set to {}", results_url_.toStdString());
    return true;
}

void MainWindow::add_results_setting() {
    auto* layout = find_in_form<QVBoxLayout>(*this, "tab_settings_layout");
    auto* caption = new QLabel(QCoreApplication::translate("t", "База результатов:"));
    results_url_edit_ = new QLineEdit();
    results_url_edit_->setObjectName(QStringLiteral("line_edit_results_url"));
    results_url_edit_->setPlaceholderText(QString::fromStdString(txresults::default_store_url()));
    caption->setBuddy(results_url_edit_);
    label_results_url_problem_ = new QLabel();
    label_results_url_problem_->setObjectName(QStringLiteral("label_results_url_problem"));
    label_results_url_problem_->setTextFormat(Qt::PlainText);
    label_results_url_problem_->setWordWrap(true);
    label_results_url_problem_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // The label is hidden until there is a problem. Later only set_kept_results_url shows it, and
    // it hides it again after an accepted address.
    label_results_url_problem_->setVisible(false);
    // An address from the command line is shown but locked, with a tool tip saying where it came
    // from. Otherwise the field shows the kept address, and if that is empty the placeholder shows
    // the default in use.
    if (results_url_from_command_line_) {
        results_url_edit_->setText(results_url_);
        results_url_edit_->setEnabled(false);
        results_url_edit_->setToolTip(
            QCoreApplication::translate("t", "Задано в командной строке (--results)"));
    } else {
        results_url_edit_->setText(kept_results_url());
    }
    // Above the spacer that closes the tab's column.
    const int at = std::max(0, layout->count() - 1);
    // With five items in the column, at is 4: the three widgets land at 4, 5 and 6, and the former
    // last item moves to 7. For an empty layout the max gives 0 where the subtraction alone would
    // give -1.
    layout->insertWidget(at, caption);
    layout->insertWidget(at + 1, results_url_edit_);
    layout->insertWidget(at + 2, label_results_url_problem_);
    // editingFinished comes on Enter and when the field loses focus, so the address is checked
    // once per edit and not at each keystroke.
    connect(results_url_edit_, &QLineEdit::editingFinished, this,
            [this] { set_kept_results_url(results_url_edit_->text()); });
}

void MainWindow::add_results_controls() {
    auto* layout = find_in_form<QVBoxLayout>(*this, "tab_test_plan_layout");
    // The caption above the field: the instrument's column is too narrow for both on one line.
    auto* row = new QVBoxLayout();
    auto* caption = new QLabel(QCoreApplication::translate("t", "Серийный номер платы:"));
    board_serial_edit_ = new QLineEdit();
    board_serial_edit_->setObjectName(QStringLiteral("line_edit_board_serial"));
    caption->setBuddy(board_serial_edit_);
    row->addWidget(caption);
    row->addWidget(board_serial_edit_);
    label_results_ = new QLabel();
    label_results_->setObjectName(QStringLiteral("label_results"));
    label_results_->setTextFormat(Qt::PlainText);
    label_results_->setWordWrap(true);
    // Above the spacer that closes the tab's column.
    const int at = std::max(0, layout->count() - 1);
    // The button as wide and tall as the tab's other buttons, its outcome below it.
    auto* report_row = new QVBoxLayout();
    auto* report_button = new QPushButton(QCoreApplication::translate("t", "Отчёт"));
    report_button->setObjectName(QStringLiteral("push_button_report_test_plan"));
    // Looked up with findChild and not find_in_form: the button serves only as a model for size,
    // so a form without it is acceptable and the report button keeps its own size.
    if (const auto* snapshot =
            findChild<QPushButton*>(QStringLiteral("push_button_save_test_plan"))) {
        report_button->setMinimumHeight(snapshot->minimumHeight());
        report_button->setSizePolicy(snapshot->sizePolicy());
    }
    report_button->setToolTip(
        QCoreApplication::translate("t", "Отчёт о проверке платы по измеренным точкам"));
    label_report_ = new QLabel();
    label_report_->setObjectName(QStringLiteral("label_report"));
    label_report_->setTextFormat(Qt::PlainText);
    label_report_->setWordWrap(true);
    report_row->addWidget(report_button);
    report_row->addWidget(label_report_, 1);
    // Same scheme as in add_results_setting: consecutive positions keep the order serial number,
    // result, report, all ahead of the item that was last.
    layout->insertLayout(at, row);
    layout->insertWidget(at + 1, label_results_);
    layout->insertLayout(at + 2, report_row);
    connect(report_button, &QPushButton::clicked, this, [this] { write_pass_report(); });
    // Typed or scanned (a scanner ends with Enter): the next board's pass begins.
    connect(board_serial_edit_, &QLineEdit::editingFinished, this,
            [this] { pass_recorder_->set_serial(board_serial_edit_->text()); });
}

// Shows the outcome of a pass that was kept, either in the store or in the local spool. The tool
// tip is set first in both cases, so an empty note also clears the text of an earlier outcome.
void MainWindow::show_run_recorded(const QString& run_id, bool spooled, const QString& note) {
    label_results_->setToolTip(note);
    if (!spooled) {
        TXLOG_INFO("Test plan pass recorded as run {}", run_id.toStdString());
        // Clears the orange or red that an earlier spooled or failed pass left on the label.
        label_results_->setStyleSheet(QString());
        label_results_->setText(
            QCoreApplication::translate("t", "Проход записан: %1").arg(run_id.left(8)));
        // The present pass is stored at this point; a note that comes with it concerns earlier
        // passes which are still waiting.
        if (!note.isEmpty()) {
            TXLOG_WARNING("Earlier passes not sent: {}", note.toStdString());
        }
        return;
    }
    TXLOG_WARNING("Test plan pass {} waits in the spool: {}", run_id.toStdString(),
                  note.toStdString());
    label_results_->setStyleSheet(QStringLiteral("color: rgb(200, 120, 0);"));
    label_results_->setText(QCoreApplication::translate(
        "t", "База результатов недоступна: проход сохранён здесь и будет отправлен позже"));
}

void MainWindow::show_run_not_recorded(const QString& run_id, const QString& message) {
    TXLOG_ERROR("Test plan pass {} not recorded: {}", run_id.toStdString(), message.toStdString());
    // The store's own words come last ("<store>: cannot write run <id>: <reason>"); the whole
    // message, store address included, is in the tool tip and the log.
    label_results_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    label_results_->setToolTip(message);
    // section with -1 takes the part after the last colon and space: from "store: cannot write run
    // 7: disk full" the label shows "disk full". A message without that separator is shown whole.
    label_results_->setText(QCoreApplication::translate("t", "Проход не записан: %1")
                                .arg(message.section(QStringLiteral(": "), -1)));
}

void MainWindow::_update_ivc_viewer() {
    ivcplot::IvcViewer* plot = ivc_viewer()->plot();
    plot->disable_context_menu();
    plot->set_x_axis_title(QCoreApplication::translate("t", "Напряжение (В)"));
    plot->set_y_axis_title(QCoreApplication::translate("t", "Ток (мА)"));
}

void MainWindow::_update_labels_stylesheets() {
    label_dev_not_correct_->setStyleSheet("color: rgb(255, 0, 0); font: bold 14px;");
}

// Creates the two curve plots that _set_curves draws into. Only the test curve gets an explicit
// colour, slightly transparent at alpha 200, so a curve under it stays visible.
void MainWindow::add_curves() {
    ivcplot::IvcViewer* plot = ivc_viewer()->plot();
    reference_curve_plot_ = plot->add_curve();
    test_curve_plot_ = plot->add_curve();
    test_curve_plot_->set_curve_params(ivcplot::PaintParam(TEST_CURVE_COLOR));
}

// Copies the fields into the widgets through the hooks, not the public setters. Those would emit
// changed signals, and the mode setters would also make set_curves drop the next frames, although
// nothing has changed yet.
void MainWindow::show_initial_state() {
    _set_score(score_);
    _set_comment(QString());
    _set_enable_sound_support(enable_sound_support_);
    _set_enable_sound(enable_sound_);
    set_frequency_checked(frequency_);
    set_frequency_buttons_enabled(frequency_enabled_);
    set_voltage_checked(voltage_);
    set_voltage_buttons_enabled(voltage_enabled_);
    set_current_checked(current_);
    set_current_buttons_enabled(current_enabled_);
    _set_reference_curve_state(reference_curve_state_);
    _set_test_curve_state(test_curve_state_);
    // Has to follow the two calls above: it sets both freeze buttons again from the stored states
    // and decides whether they are enabled.
    _set_external_freeze_state(external_freeze_state_);
    _set_screenshots_allowed(screenshots_allowed_);
    _set_debug(debug_);
    _set_fps(fps_);
}

// Connects the widgets found by bind_form to their handlers. The remaining buttons are looked up
// here by name, so a button absent from the form throws during setup and not at the first click.
void MainWindow::connect_controls() {
    connect_mode_buttons(this, current_to_button_, &MainWindow::handle_button_current_toggle);
    connect_mode_buttons(this, frequency_to_button_, &MainWindow::handle_button_frequency_toggle);
    connect_mode_buttons(this, voltage_to_button_, &MainWindow::handle_button_voltage_toggle);
    connect(freeze_curve_a_, &QAbstractButton::toggled, this,
            &MainWindow::handle_freeze_curve_a_toggle);
    connect(freeze_curve_b_, &QAbstractButton::toggled, this,
            &MainWindow::handle_freeze_curve_b_toggle);
    connect(sound_enable_, &QAbstractButton::toggled, this,
            [this](bool checked) { set_enable_sound(checked); });
    connect(tab_widget_, &QTabWidget::currentChanged, this, &MainWindow::handle_tab_changed);
    const std::pair<const char*, std::function<void()>> clicks[] = {
        {"push_button_save_image", [this] { make_screenshot(); }},
        {"push_button_save_write_plan", [this] { save_test_plan_to_file(false); }},
        {"push_button_add_reference_write_plan", [this] { add_reference_to_pin(); }},
        {"push_button_learn_tolerance_write_plan", [this] { learn_tolerances(); }},
        {"push_button_new_point_write_plan", [this] { create_pin_on_plan(false); }},
        {"push_button_place_pin_write_plan", [this] { place_pin_on_photo(); }},
        {"push_button_add_photo_write_plan", [this] { add_photo_to_plan(); }},
        {"push_button_save_test_plan", [this] { make_screenshot(); }},
        {"push_button_force_start", [this] { start_ivm_force(); }},
        {"push_button_calibrate", [this] { calibrate(); }},
        {"push_button_score_threshold_minus",
         [this] { increase_or_decrease_score_threshold(false); }},
        {"push_button_score_threshold_plus",
         [this] { increase_or_decrease_score_threshold(true); }},
    };
    // Each action is copied into its connection, so the local table may go out of scope when the
    // method returns.
    for (const auto& [name, action] : clicks) {
        connect(find_in_form<QAbstractButton>(*this, name), &QAbstractButton::clicked, this,
                action);
    }
}

// ------------------------------------------------------------------ modes

template <class Enum>
void MainWindow::record_mode_change(Enum& field, Enum value) {
    // Every mode change makes set_curves drop two frames. Resetting the counter matters when modes
    // change in quick succession: the two frames are then counted from the last change.
    skip_curve_ = true;
    skip_number_ = 0;
    // The outgoing value is remembered for the current tab, so this has to happen before field is
    // overwritten at the end.
    TabParams& remembered = prev_params_[tab_name_];
    if constexpr (std::is_same_v<Enum, Current>) {
        remembered.current = field;
    } else if constexpr (std::is_same_v<Enum, Frequency>) {
        remembered.frequency = field;
    } else {
        remembered.voltage = field;
    }
    field = value;
}

// The common path for a button click, a tab switch and code that sets a mode. The mode is recorded
// first, then the button is checked with its signals blocked, then listeners are told, so they
// already see the new state. A pending save refusal is dropped because the situation it described
// has changed.
void MainWindow::set_current(Current value) {
    save_refusal_.reset();
    record_mode_change(current_, value);
    set_current_checked(value);
    emit current_changed(value);
}

void MainWindow::set_frequency(Frequency value) {
    save_refusal_.reset();
    record_mode_change(frequency_, value);
    set_frequency_checked(value);
    emit frequency_changed(value);
}

void MainWindow::set_voltage(Voltage value) {
    save_refusal_.reset();
    record_mode_change(voltage_, value);
    set_voltage_checked(value);
    emit voltage_changed(value);
}

// An absent value allows all modes, while an empty set allows none. The original set from the
// settings stays untouched, so restore_enabled_sets can undo this later.
void MainWindow::set_current_enabled(std::optional<CurrentSet> values) {
    current_enabled_ = values.value_or(all_members(ALL_CURRENTS));
    set_current_buttons_enabled(current_enabled_);
    emit current_enabled_changed(current_enabled_);
}

void MainWindow::set_frequency_enabled(std::optional<FrequencySet> values) {
    frequency_enabled_ = values.value_or(all_members(ALL_FREQUENCIES));
    set_frequency_buttons_enabled(frequency_enabled_);
    emit frequency_enabled_changed(frequency_enabled_);
}

void MainWindow::set_voltage_enabled(std::optional<VoltageSet> values) {
    voltage_enabled_ = values.value_or(all_members(ALL_VOLTAGES));
    set_voltage_buttons_enabled(voltage_enabled_);
    emit voltage_enabled_changed(voltage_enabled_);
}

// Like its two neighbours, it changes only the stored set; the buttons are not updated and no
// signal is emitted.
void MainWindow::clear_current_enabled() {
    current_enabled_ = all_members(ALL_CURRENTS);
}
void MainWindow::clear_frequency_enabled() {
    frequency_enabled_ = all_members(ALL_FREQUENCIES);
}
void MainWindow::clear_voltage_enabled() {
    voltage_enabled_ = all_members(ALL_VOLTAGES);
}

void MainWindow::set_current_checked(Current value) {
    check_button(current_to_button_, value);
}
void MainWindow::set_frequency_checked(Frequency value) {
    check_button(frequency_to_button_, value);
}
void MainWindow::set_voltage_checked(Voltage value) {
    check_button(voltage_to_button_, value);
}

void MainWindow::set_current_buttons_enabled(const CurrentSet& values) {
    enable_buttons(current_to_button_, values);
}
void MainWindow::set_frequency_buttons_enabled(const FrequencySet& values) {
    enable_buttons(frequency_to_button_, values);
}
void MainWindow::set_voltage_buttons_enabled(const VoltageSet& values) {
    enable_buttons(voltage_to_button_, values);
}

// When one mode replaces another, the old button reports false and the new one true. Acting only
// on true makes that a single mode change.
void MainWindow::handle_button_current_toggle(Current value, bool checked) {
    if (checked) {
        set_current(value);
    }
}

void MainWindow::handle_button_frequency_toggle(Frequency value, bool checked) {
    if (checked) {
        set_frequency(value);
    }
}

void MainWindow::handle_button_voltage_toggle(Voltage value, bool checked) {
    if (checked) {
        set_voltage(value);
    }
}

// ------------------------------------------------------------------ plain attributes

void MainWindow::set_debug(bool value) {
    debug_ = value;
    _set_debug(value);
    emit debug_changed(value);
}

// With notify_derived false the sound button keeps its look, which is how WithoutSound mutes for a
// moment. Listeners are told either way.
void MainWindow::set_enable_sound(bool value, bool notify_derived) {
    enable_sound_ = value;
    if (notify_derived) {
        _set_enable_sound(value);
    }
    emit enable_sound_changed(value);
}

void MainWindow::set_enable_sound_support(bool value) {
    enable_sound_support_ = value;
    _set_enable_sound_support(value);
    emit enable_sound_support_changed(value);
}

void MainWindow::set_fps(double value) {
    fps_ = value;
    _set_fps(value);
    emit fps_changed(value);
}

// Emits no signal and does not refresh the threshold label. Callers that need the label and the
// buttons updated call refresh_score_threshold_gui afterwards.
void MainWindow::set_score_threshold(double value) {
    score_threshold_ = value;
    _set_score_threshold(value);
}

void MainWindow::set_screenshots_allowed(bool value) {
    screenshots_allowed_ = value;
    _set_screenshots_allowed(value);
    emit screenshots_allowed_changed(value);
}

// ------------------------------------------------------------------ freezing

void MainWindow::set_reference_curve_state(CurveState state) {
    // While the external freeze holds, the state belongs to it and requests are ignored. Otherwise
    // a change made now would be overwritten by the backup when the freeze ends.
    if (external_freeze_state_ == CurveState::FROZEN) {
        return;
    }
    save_refusal_.reset();
    reference_curve_state_ = state;
    _set_reference_curve_state(state);
    emit reference_curve_state_changed(state);
}

void MainWindow::set_test_curve_state(CurveState state) {
    if (external_freeze_state_ == CurveState::FROZEN) {
        return;
    }
    test_curve_state_ = state;
    _set_test_curve_state(state);
    emit test_curve_state_changed(state);
}

// Freezes both channels over the operator's own choice and gives that choice back afterwards. If
// only channel A was frozen before, then after the thaw A is frozen again and B is live.
void MainWindow::set_external_freeze_state(CurveState state) {
    // This check protects the backups. A second FROZEN would save the already frozen states over
    // them, and the thaw would then leave both channels frozen.
    if (state == external_freeze_state_) {
        return;
    }
    save_refusal_.reset();
    external_freeze_state_ = state;
    if (state == CurveState::FROZEN) {
        reference_curve_state_backup_ = reference_curve_state_;
        test_curve_state_backup_ = test_curve_state_;
        reference_curve_state_ = CurveState::FROZEN;
        test_curve_state_ = CurveState::FROZEN;
    } else {
        reference_curve_state_ = reference_curve_state_backup_;
        test_curve_state_ = test_curve_state_backup_;
    }
    // The hook reads both curve states to set the buttons, so it may run only after they have been
    // assigned above.
    _set_external_freeze_state(state);
    emit external_freeze_state_changed(state);
}

void MainWindow::handle_freeze_curve_a_toggle(bool checked) {
    set_reference_curve_state(checked ? CurveState::FROZEN : CurveState::NORMAL);
}

void MainWindow::handle_freeze_curve_b_toggle(bool checked) {
    set_test_curve_state(checked ? CurveState::FROZEN : CurveState::NORMAL);
}

// ------------------------------------------------------------------ operations

void MainWindow::calibrate() {
    // The mute lasts as long as the emit does, so it covers the slots that run directly inside it.
    WithoutSound mute(*this);
    emit auto_calibration();
}

void MainWindow::start_ivm_force() {
    WithoutSound mute(*this);
    emit force_start();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The pass is ended before window_closed goes out, so a run reported at this moment is still
    // passed on ahead of the closing signal.
    pass_recorder_->end();
    emit window_closed();
    QMainWindow::closeEvent(event);
}

// ------------------------------------------------------------------ tabs

SoundMode MainWindow::get_sound_mode() const {
    // The two plan tabs sound when a match begins, the other two sound by the size of the
    // difference; play_match_wav holds both rules.
    switch (tab_name_) {
        case TabName::WRITE_PLAN_TAB:
        case TabName::TEST_PLAN_TAB:
            return SoundMode::TEST_SOUND_MODE;
        case TabName::COMPARE_TAB:
        case TabName::SETTING_TAB:
            return SoundMode::COMPARE_SOUND_MODE;
    }
    return SoundMode::DEFAULT_SOUND_MODE;
}

// The common part of every tab change. tab_changed is emitted before tab_name_ is assigned,
// because handle_tab_change files the current modes under the tab being left. Swapping those two
// lines would overwrite the memory of the tab being entered.
void MainWindow::switch_tab(TabName tab) {
    if (tab_name_ == TabName::TEST_PLAN_TAB) {
        pass_recorder_->end();
    }
    // A pedal's move to the next pin still pending belongs to the tab being left.
    next_pin_timer_->stop();
    save_refusal_.reset();
    emit tab_changed();
    tab_name_ = tab;
    // Starting from no match lets the first matching pin in the new tab count as a change, and so
    // be heard.
    tab_curve_match_ = false;
    photo_view_->set_place_pin_mode(false);
    refresh_photo_area();
}

void MainWindow::handle_tab_change() {
    prev_params_[tab_name_] = {current_, frequency_, voltage_};
}

// Works on a copy, while the setters below write the outgoing modes back into the same entry.
void MainWindow::restore_params_for_tab() {
    const TabParams params = prev_params_[tab_name_];
    set_current(params.current);
    set_frequency(params.frequency);
    set_voltage(params.voltage);
}

void MainWindow::restore_enabled_sets() {
    set_current_enabled(current_enabled_original_);
    set_frequency_enabled(frequency_enabled_original_);
    set_voltage_enabled(voltage_enabled_original_);
}

// The indices follow the order of the tabs in the form: compare, write plan, test plan, settings.
// Moving a tab in the form requires the same change here. Other indices, such as the -1 Qt reports
// when no tab is left, are ignored.
void MainWindow::handle_tab_changed(int index) {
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

void MainWindow::switch_compare_tab() {
    switch_tab(TabName::COMPARE_TAB);
    restore_params_for_tab();
    restore_enabled_sets();
    // The notice about a missing plan file belongs to the plan tabs, and refresh_main_widget would
    // prefer it to the plot.
    plan_->set_file_not_found(false);
    // set_curves honours the override in every tab, so leaving it set would show a stored pin
    // curve here in place of the live channel B.
    test_curve_override_.reset();
    pin_problem_.reset();
}

void MainWindow::switch_settings_tab() {
    WithoutSound mute(*this);
    switch_tab(TabName::SETTING_TAB);
    restore_params_for_tab();
    restore_enabled_sets();
    plan_->set_file_not_found(false);
    test_curve_override_.reset();
    pin_problem_.reset();
    // The threshold label and buttons are brought up to date on entry, since set_score_threshold
    // does not touch them.
    refresh_score_threshold_gui();
}

void MainWindow::switch_write_plan_tab() {
    PlanSession::Operation operation(*plan_);
    switch_tab(TabName::WRITE_PLAN_TAB);
    // Both channels go live, because a frozen one would keep showing the curve of the previous
    // tab. Under an external freeze these two calls have no effect.
    set_reference_curve_state(CurveState::NORMAL);
    set_test_curve_state(CurveState::NORMAL);
    restore_enabled_sets();
    // The modes are restored before the pin is handled, so create_pin_on_plan starts from the
    // modes last used in this tab.
    restore_params_for_tab();
    create_pin_on_plan(true);
}

void MainWindow::switch_test_plan_tab() {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    switch_tab(TabName::TEST_PLAN_TAB);
    set_reference_curve_state(CurveState::NORMAL);
    set_test_curve_state(CurveState::NORMAL);
    // The tab's remembered modes are not restored here, unlike in the other tabs; the tab starts
    // from the pin, with a step of 0 where the pin timer uses 1.
    refresh_test_plan_pin(0);
    // Without a plan no pass is opened. If one is loaded while this tab is open, the plan_loaded
    // handler in the constructor begins the pass.
    if (plan_->get_plan_loaded()) {
        pass_recorder_->begin();
    }
    // Empty sets, not absent ones: all the mode buttons are disabled, so the operator cannot
    // change modes by them in this tab. The other tabs bring them back with restore_enabled_sets.
    set_current_enabled(CurrentSet());
    set_frequency_enabled(FrequencySet());
    set_voltage_enabled(VoltageSet());
}

// ------------------------------------------------------------------ frames

void MainWindow::set_curves(std::optional<txcore::IVCurve> reference,
                            std::optional<txcore::IVCurve> test, Frequency /*frequency*/,
                            Voltage voltage, Current current,
                            std::optional<OperatingMode> reference_mode) {
    // Handles one frame in a fixed order: choose what channel B shows, drop frames after a mode
    // change, remember channel A, draw, score, record, show. Each frame is counted, dropped ones
    // included, and the number later marks the frame that a shown curve came from.
    ++frames_received_;
    reference_curve_ = reference;
    test_curve_ = test;
    const bool plan_tab =
        tab_name_ == TabName::WRITE_PLAN_TAB || tab_name_ == TabName::TEST_PLAN_TAB;
    // A shown pin without a stored curve has nothing to stand in for channel B.
    if (test_curve_override_ || (plan_tab && pin_problem_)) {
        test = test_curve_override_;
    }
    // A pin learned from several good boards: channel B shows the one closest to curve A.
    pin_score_.reset();
    if (plan_tab && enable_score_ && reference && !pin_problem_ && !skip_curve_) {
        // pin_score_ was cleared just above, so a frame without a pin score falls back to the
        // general threshold and never uses that of an earlier pin.
        pin_score_ = score_shown_pin(*reference, voltage, current);
        // With a single reference the curve already chosen for channel B stays. Only with several
        // does the index of the best match decide which stored curve is drawn.
        if (pin_score_ && pin_score_->reference_count > 1) {
            test = shown_pin_->get_reference_measurements()[pin_score_->reference].ivc;
        }
    }

    // The frames measured around a mode change may still carry the old mode's curves.
    if (skip_curve_) {
        // A mode change sets the counter to 0. The next frame raises it to 1 and is dropped, the
        // one after raises it to 2, is dropped too and ends the skipping; the third is drawn and
        // scored.
        if (++skip_number_ >= 2) {
            skip_number_ = 0;
            skip_curve_ = false;
        }
        return;
    }

    // What a save stores is what channel A shows: a frozen channel keeps the curve drawn
    // before the freeze, whatever the worker still sends until it has heard of the freeze.
    if (reference_curve_state_ == CurveState::NORMAL) {
        // Cleared first, so a frame without a channel A curve leaves nothing to save instead of
        // the previous curve.
        shown_reference_.reset();
        if (reference) {
            shown_reference_ = ShownCurve{*reference, reference_mode, frames_received_};
        }
    }
    // Drawing comes before all the checks on the score, so the curves stay current even with
    // scoring switched off or a pin that cannot be compared.
    _set_curves(reference, test, voltage, current);
    if (!enable_score_) {
        return;
    }
    // With the plan file missing there is nothing to compare against, so the score is emptied and
    // the frame ends before anything is recorded.
    if (plan_tab && plan_->get_file_not_found()) {
        score_.reset();
        _set_score(score_);
        return;
    }
    // A refused save says why until the operator acts; a pin that cannot be compared says
    // why instead of a score.
    if (plan_tab && save_refusal_) {
        score_.reset();
        show_pin_problem(*save_refusal_);
        return;
    }
    if (plan_tab && pin_problem_) {
        score_.reset();
        show_pin_problem(*pin_problem_);
        return;
    }

    try {
        // An absent curve is sent through the same catch block as a failed comparison, so both
        // cases are decided in one place.
        if (!reference || !test) {
            throw txcore::ValueError("a curve is absent");
        }
        // A pin score already includes the comparison with the best reference, so it is used as it
        // is. Otherwise the two curves in hand are compared directly.
        const double score =
            pin_score_ ? pin_score_->score : compare_ivc(*reference, *test, voltage, current);
        // NaN compares false with any threshold and would pass for a mismatch. Such a score is
        // dropped here and plays no sound.
        if (!std::isfinite(score)) {
            TXLOG_WARNING("The comparison gave no usable score: {}", score);
            score_.reset();
        } else {
            score_ = score;
            play_match_wav(score);
        }
    } catch (const std::exception& error) {
        // Outside the plan tabs a missing curve is an ordinary situation and means no score,
        // without a warning in the log.
        if (!plan_tab && (!reference || !test)) {
            score_.reset();
        } else {
            score_ = -1.0;
            TXLOG_WARNING("Curves cannot be compared: {}", error.what());
        }
    }
    // Only frames that got past the returns above are recorded: not those dropped after a mode
    // change, nor those with a missing file, a refused save or a pin problem. The plan and the
    // pass recorder receive the same score and threshold, so they judge the pin alike.
    if (tab_name_ == TabName::TEST_PLAN_TAB) {
        plan_->record_test(score_, threshold_in_force());
        pass_recorder_->pin_scored(plan_->get_shown_pin(), score_, threshold_in_force(), reference,
                                   test);
    }
    _set_score(score_);
}

void MainWindow::_set_curves(const std::optional<txcore::IVCurve>& reference,
                             const std::optional<txcore::IVCurve>& test, Voltage voltage,
                             Current current) {
    // A frozen channel is skipped altogether, so its last curve stays on the plot, whereas a live
    // channel without a curve is cleared.
    const bool reference_live = reference_curve_state_ == CurveState::NORMAL;
    const bool test_live = test_curve_state_ == CurveState::NORMAL;
    if (reference_live) {
        if (reference) {
            reference_curve_plot_->set_curve(*reference);
        } else {
            reference_curve_plot_->clear_curve();
        }
    }
    if (test_live) {
        if (test) {
            test_curve_plot_->set_curve(*test);
        } else {
            test_curve_plot_->clear_curve();
        }
    }
    // With both channels frozen the borders and scale stay too. Otherwise a mode change would
    // rescale the axes under curves that were measured in the old mode.
    if (reference_live || test_live) {
        ivcplot::IvcViewer* plot = ivc_viewer()->plot();
        plot->set_min_borders(VOLTAGE_TO_MIN_BORDER.at(voltage), CURRENT_TO_MIN_BORDER.at(current));
        const AxisScale& scale = ADJUST_SCALE_TABLE.at({voltage, current});
        plot->set_scale(scale.x, scale.y);
    }
}

// Builds the whole label text from the score, the threshold in force and the pin details. An
// absent or non-finite score shows the dash.
void MainWindow::_set_score(std::optional<double> score) {
    QString text = SCORE_EMPTY;
    if (score && !std::isfinite(*score)) {
        // Not a number of percent at all: no score rather than a made-up one.
        TXLOG_WARNING("Score {} cannot be shown", *score);
    } else if (score) {
        // The percent is cut, not rounded, while the colour is decided on the exact score. With a
        // threshold of 0.15 a score of 0.157 shows 15% in red, and a score equal to the threshold
        // is red as well.
        const long percent = static_cast<long>(std::trunc(*score * 100.0));
        const QString& format =
            *score < threshold_in_force() ? SCORE_GOOD_FORMAT : SCORE_BAD_FORMAT;
        text = QString(format).replace("{}", QString::number(percent));
        if (pin_score_ && (pin_score_->reference_count > 1 || pin_score_->own_threshold)) {
            // Which good board the curve matched, and the pin's own threshold: small, under
            // the score.
            QStringList details;
            if (pin_score_->reference_count > 1) {
                // The index counts from 0 and the text from 1: index 1 among three references
                // reads as 2 of 3.
                details << QCoreApplication::translate("t", "эталон %1 из %2")
                               .arg(pin_score_->reference + 1)
                               .arg(pin_score_->reference_count);
            }
            if (pin_score_->own_threshold) {
                details << QCoreApplication::translate("t", "порог %1%")
                               .arg(static_cast<long>(std::trunc(pin_score_->threshold * 100.0)));
            }
            // The details go in as a second paragraph ahead of the closing tags. They are escaped
            // because the label interprets its text as HTML.
            text.replace("</p></body>", "</p><p><span style=\"font-size:11pt;\">" +
                                            details.join(", ").toHtmlEscaped() +
                                            "</span></p></body>");
        }
    }
    // Rich text is parsed and laid out again on every change; a steady score changes nothing.
    if (label_score_->text() != text) {
        label_score_->show_text(text);
    }
}

void MainWindow::play_sound(const std::string& name) {
    // A sound that fails to start must not cost the frame its score.
    try {
        audio_player_->play(name);
    } catch (const std::exception& error) {
        TXLOG_WARNING("Sound {} could not be played: {}", name, error.what());
    }
}

void MainWindow::play_match_wav(double score) {
    if (!enable_sound_support_ || !enable_sound_) {
        return;
    }
    // Uses the same strict comparison and the same threshold as _set_score, so the sound and the
    // colour agree.
    const bool match = score < threshold_in_force();
    const SoundMode mode = get_sound_mode();
    if (mode == SoundMode::COMPARE_SOUND_MODE && !match) {
        for (int i = 0; i < SOUNDS_FOR_SCORES; ++i) {
            // The bands are a tenth wide. A score of 0.37 lies between 0.3 and 0.4, so i is 3 and
            // sound 4 plays.
            if (i / 10.0 < score && score < (i + 1) / 10.0) {
                const double now = wall_clock_seconds();
                // Frames arrive faster than the sounds should repeat. A sound that comes too early
                // is left out, not queued, and sound_time_ moves only when one is played.
                if (now - sound_time_ > SOUND_DELAY_TIME) {
                    play_sound(std::to_string(i + 1));
                    sound_time_ = now;
                }
                break;
            }
        }
        return;
    }
    // Only the change from no match to match is heard. A pin that keeps matching stays silent, and
    // a mismatch in between arms the sound again.
    if (match != tab_curve_match_) {
        tab_curve_match_ = match;
        if (match && mode == SoundMode::TEST_SOUND_MODE) {
            play_sound("test");
        }
    }
}

// ------------------------------------------------------------------ threshold

double MainWindow::threshold_in_force() const {
    // pin_score_ is renewed with each frame, so this answer holds for the latest frame. Colour,
    // sound and recording all go through here, so they cannot use different limits.
    return pin_score_ ? pin_score_->threshold : score_threshold_;
}

std::optional<txcore::PinScore> MainWindow::score_shown_pin(const txcore::IVCurve& live,
                                                            Voltage voltage,
                                                            Current current) const {
    // Without a shown pin or stored references there is nothing to score. set_curves then compares
    // its two curves directly, and the same happens after a failure below.
    if (!shown_pin_ || !shown_pin_->has_reference()) {
        return std::nullopt;
    }
    try {
        // Channel A's curve first, as every frame compares.
        return txcore::score_pin(*shown_pin_, live, score_threshold_,
                                 [&](const txcore::IVCurve& stored, const txcore::IVCurve& a) {
                                     // score_pin passes the stored curve first and the live one
                                     // second; the swap gives compare_ivc the live channel A curve
                                     // first.
                                     return compare_ivc(a, stored, voltage, current);
                                 });
    } catch (const std::exception& error) {
        TXLOG_WARNING("The pin cannot be scored against its references: {}", error.what());
        return std::nullopt;
    }
}

void MainWindow::increase_or_decrease_score_threshold(bool add) {
    // Steps by 0.05 and stops at the ends: from 0.97 the sum 1.02 is held at 1.0, and from 0.03
    // the result -0.02 is held at 0.0.
    const double value = add ? std::min(1.0, round2(score_threshold_ + 0.05))
                             : std::max(0.0, round2(score_threshold_ - 0.05));
    set_score_threshold(value);
    refresh_score_threshold_gui();
}

void MainWindow::refresh_score_threshold_gui() {
    // The clamp serves only the buttons, and the label shows the stored value. A threshold of 1.2
    // from the settings disables plus, leaves minus enabled and reads 120%.
    const double threshold = std::clamp(score_threshold_, 0.0, 1.0);
    push_button_score_threshold_minus_->setEnabled(threshold > 0.0);
    push_button_score_threshold_plus_->setEnabled(threshold < 1.0);
    const long percent = static_cast<long>(std::trunc(score_threshold_ * 100.0));
    label_score_threshold_value_->setText(QString::number(percent) + "%");
}

// ------------------------------------------------------------------ main area

QWidget* MainWindow::visible_main_widget() const {
    for (QWidget* widget :
         {static_cast<QWidget*>(version_error_group_box_),
          static_cast<QWidget*>(label_device_status_), static_cast<QWidget*>(label_file_not_found_),
          static_cast<QWidget*>(ivc_viewer()->plot())}) {
        // isHidden tells whether a widget was hidden explicitly. isVisible would also be false
        // while the window itself is not yet shown, and no widget would be found then.
        if (!widget->isHidden()) {
            return widget;
        }
    }
    return nullptr;
}

// Shows exactly one of four widgets in the main area. Wrong firmware comes before a missing
// device, that before a missing plan file, and the plot appears only if none of them applies. Call
// it after changing any of these three conditions.
void MainWindow::refresh_main_widget() {
    QWidget* plot = ivc_viewer()->plot();
    QWidget* shown = plot;
    if (devices_not_correct_) {
        shown = version_error_group_box_;
    } else if (!devices_connected_) {
        shown = label_device_status_;
    } else if (plan_->get_file_not_found()) {
        shown = label_file_not_found_;
    }
    for (QWidget* widget : {static_cast<QWidget*>(version_error_group_box_),
                            static_cast<QWidget*>(label_device_status_),
                            static_cast<QWidget*>(label_file_not_found_), plot}) {
        widget->setVisible(widget == shown);
    }
    // The frame that holds the plot gives its room to the label shown instead.
    main_frame_->setVisible(shown == plot);
    refresh_photo_area();
}

void MainWindow::set_devices_ready(bool connected) {
    devices_connected_ = connected;
    refresh_main_widget();
    if (!connected) {
        // Only the display is emptied; score_ keeps its value until a frame changes it.
        _set_score(std::nullopt);
    }
}

void MainWindow::set_devices_correct(bool not_correct, const QString& name, const QString& version,
                                     const QString& firmware,
                                     const QStringList& compatible_firmwares) {
    devices_not_correct_ = not_correct;
    // The arg overload with several strings fills all five places in one pass, so a percent sign
    // followed by a digit inside a device name is not taken for a placeholder. The text is set in
    // either case but is visible only while not_correct is true.
    label_dev_not_correct_->setText(
        dev_not_correct_template_.arg(name, version, firmware, compatible_firmwares.join("\n"),
                                      QString::fromUtf8(TECHNICAL_SUPPORT_EMAIL)));
    refresh_main_widget();
    if (not_correct) {
        _set_score(std::nullopt);
    }
}

// ------------------------------------------------------------------ screenshots

std::optional<QPixmap> MainWindow::_make_screenshot() {
    // grab renders the window's own contents and not the screen, so other windows lying over it do
    // not appear in the picture.
    return grab(rect());
}

void MainWindow::make_screenshot() {
    WithoutSound mute(*this);
    // The picture is taken before the dialog opens, so it shows the curves at the moment of the
    // click, however long the operator takes to choose a name. The mute lasts until the method
    // returns, dialog included.
    const std::optional<QPixmap> picture = _make_screenshot();
    if (!picture) {
        return;
    }
    std::optional<QString> path = screenshot_file_manager_->get_next_screenshot_file_name();
    // Without a proposed name and without a dialog there is nowhere to save, so the picture is
    // dropped. With a dialog, a name built from the current time stands in as the proposal.
    if (!path && !show_save_as_dialog()) {
        return;
    }
    if (show_save_as_dialog()) {
        const QString proposal =
            path.value_or("./ivc_" + QDateTime::currentDateTime().toString("yyyy-MM-dd-HH.mm.ss"));
        const QString chosen =
            QFileDialog::getSaveFileName(this, save_image_caption_, proposal, "Images (*.png)");
        if (chosen.isEmpty()) {
            return;
        }
        path = chosen;
    }
    // The format follows the extension; a name without a known image extension (the
    // proposal has none) is still written, as PNG, which is what the dialog offers.
    const QByteArray suffix = QFileInfo(*path).suffix().toLower().toLatin1();
    // A null format makes Qt go by the extension: board.jpg becomes a JPEG. For a proposed name
    // that ends in .45 the suffix is 45, which is no image format, so PNG is forced.
    const char* format = QImageWriter::supportedImageFormats().contains(suffix) ? nullptr : "PNG";
    if (picture->save(*path, format)) {
        TXLOG_INFO("Screenshot saved to: {}", path->toStdString());
        // The name is committed only after the file has been written, so a failed save does not
        // count as a screenshot.
        screenshot_file_manager_->commit_screenshot(*path);
    } else {
        TXLOG_WARNING("Screenshot could not be written to: {}", path->toStdString());
    }
}

// ------------------------------------------------------------------ base hooks

void MainWindow::_set_debug(bool) {}
// The setters call these hooks unconditionally, so bodies that do nothing are needed where there
// is nothing to show.
void MainWindow::_set_fps(double) {}
void MainWindow::_set_score_threshold(double) {}

void MainWindow::_set_enable_sound(bool value) {
    // Without the blocker setChecked would emit toggled, whose handler calls set_enable_sound
    // again from inside itself.
    const QSignalBlocker blocker(sound_enable_);
    sound_enable_->setChecked(value);
}

void MainWindow::_set_enable_sound_support(bool value) {
    sound_support_->setEnabled(value);
}

void MainWindow::_set_external_freeze_state(CurveState state) {
    const bool normal = state == CurveState::NORMAL;
    // The curve states were set without their setters; the controls only show them.
    const QSignalBlocker block_a(freeze_curve_a_);
    const QSignalBlocker block_b(freeze_curve_b_);
    // The buttons are disabled during an external freeze, when the state setters would ignore a
    // click anyway.
    freeze_curve_a_->setEnabled(normal);
    freeze_curve_b_->setEnabled(normal);
    freeze_curve_a_->setChecked(reference_curve_state_ == CurveState::FROZEN);
    freeze_curve_b_->setChecked(test_curve_state_ == CurveState::FROZEN);
}

void MainWindow::_set_reference_curve_state(CurveState state) {
    const QSignalBlocker blocker(freeze_curve_a_);
    freeze_curve_a_->setChecked(state == CurveState::FROZEN);
}

void MainWindow::_set_test_curve_state(CurveState state) {
    const QSignalBlocker blocker(freeze_curve_b_);
    freeze_curve_b_->setChecked(state == CurveState::FROZEN);
}

void MainWindow::_set_screenshots_allowed(bool value) {
    find_in_form<QAbstractButton>(*this, "push_button_save_image")->setEnabled(value);
}

// Shows the position in the plan on both plan tabs at once, so the two never disagree. index
// counts from 0: index 2 of 10 reads 3, or 3/10 if the form asks for the count.
void MainWindow::test_plan_ui_refresh(int index, int max_num, bool left, bool right,
                                      bool file_found) {
    QString number;
    // Without a plan file the number stays empty, and all the buttons handled below are disabled
    // whatever left and right say.
    if (file_found) {
        number = pin_number_with_count_ ? QString("%1<span style=\" font-size:12pt;\">/%2</span>")
                                              .arg(index + 1)
                                              .arg(max_num)
                                        : QString::number(index + 1);
    }
    for (const char* name : {"zp_label_num", "tp_label_num"}) {
        auto* label = find_in_form<QLabel>(*this, name);
        // The version with the count contains a span tag for the smaller type and needs rich text;
        // a bare number is shown as plain text.
        label->setTextFormat(pin_number_with_count_ ? Qt::RichText : Qt::PlainText);
        label->setText(number);
    }
    for (const char* name : {"push_button_left_write_plan", "push_button_left_test_plan"}) {
        find_in_form<QAbstractButton>(*this, name)->setEnabled(file_found && left);
    }
    for (const char* name : {"push_button_right_write_plan", "push_button_right_test_plan"}) {
        find_in_form<QAbstractButton>(*this, name)->setEnabled(file_found && right);
    }
    for (const char* name :
         {"push_button_save_write_plan", "push_button_add_reference_write_plan",
          "push_button_learn_tolerance_write_plan", "push_button_new_point_write_plan",
          "push_button_save_test_plan", "push_button_add_photo_write_plan"}) {
        find_in_form<QAbstractButton>(*this, name)->setEnabled(file_found);
    }
    refresh_photo_area();
}

}  // namespace tarnixq
