// The test-plan operations of the main window: pins on a board file, the pedal, removable
// media and press-and-hold stepping.
//
// A plan is the first element of a board file. The board is cached once loaded, together with
// the file it came from; the file is read again only when the operator opens one, a medium is
// plugged in or pulled, or plans are to be found in another place, and it is written after
// every change of a pin. Buttons and the pedal write only into the plan on show.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tarnix_q/gui/main_window.h"
#include "tarnix_q/gui/score_label.h"
#include "tarnix_q/message_windows.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/default_path_manager.h"

namespace tarnixq {

namespace {

constexpr char BOARD_FILE_NAME[] = "board.uzf";
constexpr char BOARD_FILE_FILTER[] = "UFIV file (*.uzf)";

QString join(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

// Creates the folder with its parents; the reason of a failure in error.
bool make_directory(const QString& path, std::string& error) {
    std::error_code code;
    const std::filesystem::path folder(path.toStdString());
    std::filesystem::create_directories(folder, code);
    if (!code && !std::filesystem::is_directory(folder, code)) {
        code = std::make_error_code(std::errc::not_a_directory);
    }
    if (code) {
        error = code.message();
        return false;
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ locations

// The program's own folder may be read-only (/usr/bin): default plans go to the user's data.
QString MainWindow::get_dir_name() {
    return txcore::user_data_dir();
}

QString MainWindow::get_default_path() {
    return join(get_dir_name(), QStringLiteral("Reference"));
}

std::optional<MainWindow::PlanLocation> MainWindow::get_path_and_element(bool create_new_file,
                                                                         bool open_file) {
    PlanOperation operation(*this);
    const bool file_not_found_before = file_not_found_;
    file_not_found_ = true;
    std::optional<QString> reference_path = screenshot_file_manager_->get_reference_path();
    const std::optional<QString> previous_reference_path = reference_path;
    const bool has_reference = reference_path && !reference_path->isEmpty();
    std::optional<QString> default_dir;
    bool file_chosen = false;

    if (create_new_file || open_file) {
        const QString start = has_reference ? *reference_path : get_dir_name();
        QString chosen;
        if (create_new_file) {
            chosen = QFileDialog::getSaveFileName(this, save_test_plan_caption_,
                                                  join(start, QStringLiteral("board")),
                                                  BOARD_FILE_FILTER);
            // Plans are written as ".uzf" whatever the name typed; remember that name, so the
            // plan is found again where it was written.
            if (!chosen.isEmpty() && !chosen.endsWith(QStringLiteral(".uzf"))) {
                chosen += QStringLiteral(".uzf");
            }
        } else {
            chosen = QFileDialog::getOpenFileName(this, open_test_plan_caption_, start,
                                                  BOARD_FILE_FILTER);
        }
        if (!chosen.isEmpty()) {
            reference_path = chosen;
            file_chosen = true;
        } else if (create_new_file) {
            // Cancel means nothing is written, not even into the plan remembered before.
            file_not_found_ = file_not_found_before;
            PlanLocation cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
    } else if (show_save_as_dialog() && !has_reference) {
        default_dir = get_default_path();
    }
    screenshot_file_manager_->set_last_reference_path(reference_path);

    const bool have_reference = reference_path && !reference_path->isEmpty();
    if (!have_reference && !default_dir) {
        return std::nullopt;
    }

    PlanLocation location;
    if (!show_save_as_dialog() || default_dir) {
        const QString folder = default_dir ? *default_dir : *reference_path;
        if (!QFileInfo(folder).isDir()) {
            std::string error;
            if (!make_directory(folder, error)) {
                TXLOG_ERROR("Failed to make directory {}: {}", folder.toStdString(), error);
                return std::nullopt;
            }
        }
        location.board_path = join(folder, BOARD_FILE_NAME);
    } else {
        location.board_path = *reference_path;
    }

    if (!QFileInfo(location.board_path).isFile()) {
        TXLOG_INFO("There is no {}", location.board_path.toStdString());
    }

    // The cached board is the plan of the file it came from. Another place (a medium pulled,
    // another one plugged in before its announcement arrived) has its own plan; only a save to
    // a new file takes the plan on show there.
    bool cached_here =
        board_ && ((create_new_file && file_chosen) || board_path_ == location.board_path);
    if (!cached_here || open_file) {
        try {
            // The window never shows the board photo: a bad one costs the plan nothing.
            // Taken first: a file changed while it is read then fails the check of the next
            // save, which only costs a reload.
            txcore::FileStamp stamp = txcore::file_stamp(location.board_path);
            txcore::Board loaded =
                txcore::load_board_from_ufiv(location.board_path, true, true, true);
            if (loaded.elements.empty()) {
                throw txcore::ValueError("the board has no elements");
            }
            board_ = std::move(loaded);
            board_path_ = location.board_path;
            board_stamp_ = std::move(stamp);
            location.loaded_now = true;
            cached_here = true;
        } catch (const txcore::FileNotFoundError&) {
            TXLOG_INFO("There is no file {}", location.board_path.toStdString());
        } catch (const std::exception& error) {
            // Anything in a board file from a medium may be wrong; it is then not a plan.
            TXLOG_INFO("Parsing of file {} failed", location.board_path.toStdString());
            TXLOG_WARNING("Board file {} cannot be used: {}", location.board_path.toStdString(),
                          error.what());
        }
        if (open_file && file_chosen && !location.loaded_now) {
            // The plan on show stays, and so does the place it is written to: remembering the
            // unreadable file would have the next save write the old plan over it.
            screenshot_file_manager_->set_last_reference_path(previous_reference_path);
            location.open_failed = true;
            return location;
        }
        if (!location.loaded_now) {
            return location;
        }
    }
    if (!cached_here || board_->elements.empty()) {
        return location;
    }
    location.has_plan = true;
    file_not_found_ = false;
    return location;
}

// ------------------------------------------------------------------ pins

std::optional<txcore::Measurement> MainWindow::_get_reference_measurement_for_pin(
    const txcore::Pin& pin) {
    for (const txcore::Measurement& measurement : pin.measurements) {
        if (measurement.reference()) {
            return measurement;
        }
    }
    if (!pin.measurements.empty()) {
        return pin.measurements.front();
    }
    return std::nullopt;
}

std::optional<txcore::Pin> MainWindow::make_pin(bool default_values, int index) const {
    if (!reference_curve_) {
        return std::nullopt;
    }
    txcore::IVCurve curve = *reference_curve_;
    OperatingMode mode{current_, frequency_, voltage_};
    if (!default_values) {
        if (!shown_reference_ || !shown_reference_->mode) {
            return std::nullopt;
        }
        curve = shown_reference_->curve;
        mode = *shown_reference_->mode;
    } else {
        const std::size_t n = reference_curve_->voltages.size();
        std::vector<double> voltages(n);
        for (std::size_t k = 0; k < n; ++k) {
            // N phases from 0 to 2π, both ends included (a single point sits at phase 0).
            const double phase =
                n > 1 ? 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n - 1) : 0.0;
            voltages[k] = std::sin(phase);
        }
        if (n > 0) {
            voltages[0] += 1e-06 * index;
        }
        // A placeholder was measured in no mode; it gets the one the window is in.
        curve = txcore::IVCurve(std::vector<double>(n, 0.0), voltages);
    }
    txcore::Measurement measurement(
        measurement_settings_for(mode.frequency, mode.voltage, mode.current), curve, std::nullopt,
        std::nullopt, true);
    std::optional<std::string> comment;
    if (comment_pin_) {
        comment = comment_pin_->toStdString();
    }
    return txcore::Pin(0.0, 0.0, comment, {measurement});
}

bool MainWindow::write_board(const QString& board_path, const txcore::Board& board,
                             const std::optional<txcore::FileStamp>& expected) {
    try {
        txcore::save_board_to_ufiv(board_path, board, expected);
    } catch (const txcore::BoardFileChangedError& error) {
        TXLOG_WARNING("The plan is not saved: {}", error.what());
        return false;
    }
    board_path_ = board_path;
    board_stamp_ = txcore::file_stamp(board_path);
    synchronize();
    return true;
}

void MainWindow::reload_changed_plan() {
    // Another program wrote the plan since it was read here: what it wrote is shown.
    board_.reset();
    board_path_.clear();
    board_stamp_.reset();
    show_message(QStringLiteral("Tarnix Q7"),
                 QCoreApplication::translate("t",
                                             "План тестирования изменён другой программой. "
                                             "Точка не сохранена, план прочитан заново."));
    refresh_test_plan_pin(0);
}

std::optional<txcore::FileStamp> MainWindow::expected_stamp(const QString& board_path) const {
    if (board_path == board_path_) {
        return board_stamp_;
    }
    return std::nullopt;
}

void MainWindow::create_pin_on_plan(bool only_if_empty) {
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    std::optional<PlanLocation> location = get_path_and_element();
    if (!location) {
        file_not_found_ = true;
        return;
    }
    if (!location->has_plan && QFileInfo(location->board_path).isFile()) {
        TXLOG_INFO("We have board file, but it is not valid");
        // Never deleted: what cannot be read here may still be mended on a PC.
        const QString aside =
            txcore::moved_aside_path(location->board_path, QDateTime::currentDateTime());
        if (!QFile::rename(location->board_path, aside)) {
            TXLOG_ERROR("Cannot move the unreadable plan {} aside to {}",
                        location->board_path.toStdString(), aside.toStdString());
            show_message(QStringLiteral("Tarnix Q7"),
                         plan_not_moved_text().arg(location->board_path));
            file_not_found_ = true;
            return;
        }
        TXLOG_WARNING("The unreadable plan {} was moved aside to {}",
                      location->board_path.toStdString(), aside.toStdString());
        synchronize();
        show_message(QStringLiteral("Tarnix Q7"), bad_plan_file_text_.arg(aside));
        location = get_path_and_element();
        if (!location) {
            return;
        }
    }
    if (!only_if_empty && location->loaded_now) {
        // A new point belongs to the plan on show; the plan found here is shown first.
        TXLOG_INFO("The plan {} was not on show; no point added",
                   location->board_path.toStdString());
        refresh_test_plan_pin(0);
        return;
    }
    // A new plan is a new board whose only element collects the pins; it replaces the cached
    // board when it is written.
    std::optional<txcore::Board> new_board;
    if (!location->has_plan) {
        new_board = txcore::Board({txcore::Element({})});
    }

    txcore::Element& element = new_board ? new_board->elements.front() : plan_element();
    std::optional<int> added;
    if (!only_if_empty || element.pins.empty()) {
        const int index = static_cast<int>(element.pins.size());
        std::optional<txcore::Pin> pin = make_pin(true, index);
        if (!pin) {
            return;
        }
        element.pins.push_back(std::move(*pin));
        added = index;
    }
    // The plan in memory is what is on disk: a change stays only once it has been written.
    if (new_board) {
        // A new plan is written where there is no plan file (any more): one made meanwhile by
        // another program stays.
        if (!write_board(location->board_path, *new_board, txcore::FileStamp{})) {
            reload_changed_plan();
            return;
        }
        board_ = std::move(new_board);
    } else if (added) {
        // A loaded plan keeps its other elements, its image and its board information.
        bool written = false;
        try {
            written =
                write_board(location->board_path, *board_, expected_stamp(location->board_path));
        } catch (...) {
            plan_element().pins.pop_back();
            throw;
        }
        if (!written) {
            plan_element().pins.pop_back();
            reload_changed_plan();
            return;
        }
    }
    if (added) {
        test_plan_pin_index_ = *added;
        set_current(current_);
        set_frequency(frequency_);
        set_voltage(voltage_);
    }
    refresh_test_plan_pin(0);
}

std::optional<std::pair<std::string, QString>> MainWindow::unsavable_reason() const {
    const OperatingMode present{current_, frequency_, voltage_};
    if (!shown_reference_->mode || *shown_reference_->mode != present) {
        // A pin is stored with the window's mode and shown in it: a curve of another mode
        // (the frames right after a mode change, a channel frozen before it, a mode the
        // devices refused) would be compared against curves it cannot match.
        // The texts are short: the instrument's score area shows some fifteen letters.
        if (reference_curve_state_ == CurveState::FROZEN) {
            return std::make_pair(std::string("channel A is frozen with a curve of another mode"),
                                  QCoreApplication::translate("t", "A заморожен в другом режиме"));
        }
        return std::make_pair(std::string("the curve on screen was measured in another mode"),
                              curve_of_old_mode_text_);
    }
    if (last_saved_frame_pin_ && last_saved_frame_pin_->first == shown_reference_->frame &&
        last_saved_frame_pin_->second != test_plan_pin_index_) {
        // One measured curve belongs to the one point it was probed on.
        return std::make_pair(std::string("the curve on screen is already stored in pin ") +
                                  std::to_string(last_saved_frame_pin_->second + 1),
                              QCoreApplication::translate("t", "Уже в точке %1")
                                  .arg(last_saved_frame_pin_->second + 1));
    }
    return std::nullopt;
}

void MainWindow::refuse_save(const std::string& why, const QString& text) {
    TXLOG_INFO("The pin is not saved: {}", why);
    save_refusal_ = text;
    show_pin_problem(text);
}

bool MainWindow::save_test_plan_to_file(bool create_new_file) {
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    save_refusal_.reset();
    if (!reference_curve_ || !shown_reference_) {
        return false;
    }
    if (const auto reason = unsavable_reason()) {
        refuse_save(reason->first, reason->second);
        return false;
    }
    std::optional<txcore::Pin> pin = make_pin(false);
    const long frame = shown_reference_->frame;
    if (!pin) {
        return false;
    }
    const std::optional<PlanLocation> location = get_path_and_element(create_new_file);
    if (!location) {
        file_not_found_ = true;
        return false;
    }
    if (location->cancelled) {
        TXLOG_INFO("Saving to a new file was cancelled; nothing is written");
        return false;
    }
    bool written = false;
    if (location->has_plan && location->loaded_now) {
        // The pin on show belongs to another plan than the one found here now.
        TXLOG_INFO("The plan {} was not on show; the pin is not saved",
                   location->board_path.toStdString());
    } else if (location->has_plan && test_plan_pin_index_ >= 0 &&
               test_plan_pin_index_ < static_cast<int>(plan_element().pins.size())) {
        const auto index = static_cast<std::size_t>(test_plan_pin_index_);
        std::swap(plan_element().pins[index], *pin);
        bool stored = false;
        try {
            stored =
                write_board(location->board_path, *board_, expected_stamp(location->board_path));
        } catch (...) {
            // Not on the medium, so not in the plan: stepping back compares with what is.
            std::swap(plan_element().pins[index], *pin);
            throw;
        }
        if (!stored) {
            reload_changed_plan();
            return false;
        }
        last_saved_frame_pin_ = std::make_pair(frame, test_plan_pin_index_);
        written = true;
    }
    refresh_test_plan_pin(0);
    return written;
}

void MainWindow::open_test_plan_from_file() {
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    if (!reference_curve_) {
        return;
    }
    const std::optional<PlanLocation> location = get_path_and_element(false, true);
    if (!location) {
        file_not_found_ = false;
        return;
    }
    if (location->open_failed) {
        show_message(QStringLiteral("Tarnix Q7"), plan_not_readable_text_);
    }
    refresh_test_plan_pin(0);
}

void MainWindow::refresh_test_plan_pin(int index_diff) {
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    save_refusal_.reset();
    const std::optional<PlanLocation> location = get_path_and_element();
    if (!location) {
        return;
    }
    if (!location->has_plan || plan_element().pins.empty()) {
        file_not_found_ = true;
        return;
    }
    file_not_found_ = false;
    const std::vector<txcore::Pin>& pins = plan_element().pins;
    const int count = static_cast<int>(pins.size());
    // Steps of a long press grow without bound; clamp in wide arithmetic.
    const long long wanted = static_cast<long long>(test_plan_pin_index_) + index_diff;
    test_plan_pin_index_ = static_cast<int>(std::clamp<long long>(wanted, 0, count - 1));
    const int index = test_plan_pin_index_;
    const txcore::Pin& pin = pins[static_cast<std::size_t>(index)];

    if (pin.comment) {
        comment_pin_ = QString::fromStdString(*pin.comment);
    } else {
        comment_pin_.reset();
    }
    const std::optional<txcore::Measurement> measurement = _get_reference_measurement_for_pin(pin);
    std::optional<Current> current;
    std::optional<Frequency> frequency;
    std::optional<Voltage> voltage;
    pin_problem_.reset();
    if (measurement) {
        test_curve_override_ = measurement->ivc;
        current = find_current(measurement->settings.internal_resistance);
        frequency = find_frequency(measurement->settings.probe_signal_frequency);
        voltage = find_voltage(measurement->settings.max_voltage);
        if (!current || !frequency || !voltage) {
            TXLOG_WARNING(
                "Pin {} was measured in a mode this program does not have (internal "
                "resistance {} Ohm, probe signal frequency {} Hz, max voltage {} V); the mode "
                "stays as it is",
                index + 1, measurement->settings.internal_resistance,
                measurement->settings.probe_signal_frequency, measurement->settings.max_voltage);
            pin_problem_ = pin_mode_unknown_text_;
        }
    } else {
        // Nothing to compare with; set_curves shows no curve for channel B then.
        test_curve_override_.reset();
        TXLOG_WARNING("Pin {} has no stored curve", index + 1);
        pin_problem_ = pin_without_curve_text_;
    }

    refresh_main_widget();
    test_plan_ui_refresh(index, count, index > 0, index < count - 1, true);
    if (index == 0 || index == count - 1) {
        scroller_->stop();
    }
    if (!pin_problem_) {
        set_current(*current);
        set_frequency(*frequency);
        set_voltage(*voltage);
    } else {
        show_pin_problem(*pin_problem_);
    }
    _set_comment(comment_pin_);
}

QString MainWindow::plan_not_moved_text() {
    return QCoreApplication::translate(
        "t",
        "Файл плана тестирования %1 не удалось прочитать и не удалось переименовать. Новый план "
        "не создан. Чтобы сохранить файл, извлеките накопитель и воспользуйтесь ПК.");
}

void MainWindow::show_pin_problem(const QString& text) {
    label_score_->show_text(QStringLiteral("<html><head/><body><p><span style=\"font-size:18pt;"
                                           "color:#ce5c00;\">%1</span></p></body></html>")
                                .arg(text.toHtmlEscaped()));
}

// ------------------------------------------------------------------ pedal and media

bool MainWindow::plan_action_must_wait() {
    return QApplication::activeModalWidget() != nullptr;
}

void MainWindow::handle_pedal_change(bool high) {
    if (high && plan_action_must_wait() && tab_widget_->currentIndex() != 0) {
        TXLOG_INFO("Pedal pressed while a dialog is open; ignored");
        return;
    }
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    switch (tab_widget_->currentIndex()) {
        case 0:
            set_external_freeze_state(high ? CurveState::FROZEN : CurveState::NORMAL);
            break;
        case 1:
            // On to the next pin only once this one is stored: a refused save leaves the
            // operator on the pin that still needs its curve.
            if (high && save_test_plan_to_file(false)) {
                next_pin_timer_->start();
            }
            break;
        case 2:
            if (high) {
                refresh_test_plan_pin(1);
            }
            break;
        default:
            break;
    }
}

void MainWindow::drop_plan() {
    board_.reset();
    board_path_.clear();
    board_stamp_.reset();
    test_plan_pin_index_ = 0;
    // The curve of a pin of the plan just dropped must not stay on show.
    test_curve_override_.reset();
    pin_problem_.reset();
    save_refusal_.reset();
    last_saved_frame_pin_.reset();
    next_pin_timer_->stop();
}

void MainWindow::on_flash_connected() {
    if (defer_media_change(true)) {
        return;
    }
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    drop_plan();
    if (tab_name_ == TabName::TEST_PLAN_TAB) {
        switch_test_plan_tab();
    } else if (tab_name_ == TabName::WRITE_PLAN_TAB) {
        switch_write_plan_tab();
    } else {
        file_not_found_ = false;
    }
    // A plan tab keeps file_not_found as entering it found the new medium.
    refresh_main_widget();
}

void MainWindow::on_flash_disconnect() {
    if (defer_media_change(false)) {
        return;
    }
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    // The plan lived on the medium just gone: nothing may be written into it elsewhere.
    drop_plan();
    if (tab_name_ != TabName::TEST_PLAN_TAB && tab_name_ != TabName::WRITE_PLAN_TAB) {
        return;
    }
    file_not_found_ = true;
    test_plan_ui_refresh(0, 0, false, false, false);
    refresh_main_widget();
}

bool MainWindow::defer_media_change(bool connected) {
    if (plan_operation_depth_ == 0) {
        return false;
    }
    TXLOG_DEBUG("Removable medium {} during a plan operation; handled after it",
                connected ? "connected" : "disconnected");
    deferred_media_connected_ = connected;
    return true;
}

void MainWindow::apply_deferred_media_change() {
    if (!deferred_media_connected_) {
        return;
    }
    const bool connected = *deferred_media_connected_;
    deferred_media_connected_.reset();
    if (connected) {
        on_flash_connected();
    } else {
        on_flash_disconnect();
    }
}

MainWindow::PlanOperation::PlanOperation(MainWindow& window) : window_(window) {
    ++window_.plan_operation_depth_;
}

MainWindow::PlanOperation::~PlanOperation() {
    if (--window_.plan_operation_depth_ == 0 && window_.deferred_media_connected_) {
        // Queued: run once the caller of the operation has returned as well, and never
        // from a destructor.
        QMetaObject::invokeMethod(
            &window_, [window = &window_] { window->apply_deferred_media_change(); },
            Qt::QueuedConnection);
    }
}

// ------------------------------------------------------------------ scroller

MainWindow::Scroller::Scroller(MainWindow* window)
    : QObject(window), window_(window), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &Scroller::on_timeout);
}

bool MainWindow::Scroller::is_active() const {
    return timer_->isActive();
}

void MainWindow::Scroller::scroll_left() {
    start(-1);
}

void MainWindow::Scroller::scroll_right() {
    start(1);
}

void MainWindow::Scroller::start(int direction) {
    direction_ = direction;
    armed_ = true;
    timer_->start(FIRST_INTERVAL_MS);
    window_->refresh_test_plan_pin(direction);
}

void MainWindow::Scroller::on_timeout() {
    if (armed_) {
        timer_->start(REPEAT_INTERVAL_MS);
    }
    if (plan_action_must_wait()) {
        return;
    }
    elapsed_ms_ += REPEAT_INTERVAL_MS;
    const double growth = std::exp(0.001 * elapsed_ms_);
    // Past the range of int the step only has to reach the end of any plan.
    int step = 0;
    if (std::isfinite(growth)) {
        step = growth < static_cast<double>(std::numeric_limits<int>::max())
                   ? static_cast<int>(std::lround(growth))
                   : std::numeric_limits<int>::max();
    }
    window_->refresh_test_plan_pin(direction_ * step);
}

void MainWindow::Scroller::stop() {
    elapsed_ms_ = 0.0;
    timer_->stop();
    armed_ = false;
}

}  // namespace tarnixq
