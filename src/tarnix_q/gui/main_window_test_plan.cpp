// The test-plan operations of the main window: pins on a board file, the pedal, removable
// media and press-and-hold stepping.
//
// A plan is the first element of a board file. The board is cached once loaded, together with
// the file it came from; the file is read again only when the operator opens one, a medium is
// plugged in or pulled, or plans are to be found in another place, and it is written after
// every change of a pin. Buttons and the pedal write only into the plan on show.
#include <QCoreApplication>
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
#include "txcore/data_root.h"
#include "txcore/errors.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/log.h"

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
            txcore::Board loaded = txcore::load_board_from_ufiv(location.board_path);
            if (loaded.elements.empty()) {
                throw txcore::ValueError("the board has no elements");
            }
            board_ = std::move(loaded);
            board_path_ = location.board_path;
            location.loaded_now = true;
            cached_here = true;
        } catch (const txcore::ImageNotFoundError& error) {
            TXLOG_INFO("Parsing of file {} failed", location.board_path.toStdString());
            TXLOG_DEBUG("Board file error: {}", error.what());
        } catch (const txcore::FileNotFoundError&) {
            TXLOG_INFO("There is no file {}", location.board_path.toStdString());
        } catch (const std::exception& error) {
            // Anything in a board file from a medium may be wrong; it is then not a plan.
            TXLOG_INFO("Parsing of file {} failed", location.board_path.toStdString());
            TXLOG_DEBUG("Board file error: {}", error.what());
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
    TabParams mode = reference_curve_mode_.value_or(TabParams{current_, frequency_, voltage_});
    if (default_values) {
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
        curve = txcore::IVCurve(std::vector<double>(n, 0.0), voltages);
        // A placeholder was measured in no mode; it gets the one the window is in.
        mode = TabParams{current_, frequency_, voltage_};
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

void MainWindow::write_board(const QString& board_path) {
    txcore::save_board_to_ufiv(board_path, *board_);
    board_path_ = board_path;
    synchronize();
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
        show_message(QStringLiteral("Tarnix Q7"), bad_plan_file_text_);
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
    bool to_write = new_board.has_value();
    if (!only_if_empty || element.pins.empty()) {
        const int index = static_cast<int>(element.pins.size());
        std::optional<txcore::Pin> pin = make_pin(true, index);
        if (!pin) {
            return;
        }
        element.pins.push_back(std::move(*pin));
        test_plan_pin_index_ = index;
        set_current(current_);
        set_frequency(frequency_);
        set_voltage(voltage_);
        to_write = true;
    }
    if (to_write) {
        // A loaded plan keeps its other elements, its image and its board information.
        if (new_board) {
            board_ = std::move(new_board);
        }
        write_board(location->board_path);
    }
    refresh_test_plan_pin(0);
}

bool MainWindow::save_test_plan_to_file(bool create_new_file) {
    PlanOperation operation(*this);
    WithoutSound mute(*this);
    std::optional<txcore::Pin> pin = make_pin(false);
    if (!pin) {
        return false;
    }
    if (!(reference_curve_mode_ == TabParams{current_, frequency_, voltage_})) {
        // The frames right after a mode change still carry curves of the old mode: stored
        // now, the pin would hold a curve the operator did not mean, or (labelled with the
        // new mode) a wrong one.
        TXLOG_INFO("The live curve was measured before the mode change; the pin is not saved");
        show_pin_problem(curve_of_old_mode_text_);
        return false;
    }
    const std::optional<PlanLocation> location = get_path_and_element(create_new_file);
    if (!location) {
        file_not_found_ = true;
        return false;
    }
    bool written = false;
    if (location->has_plan && location->loaded_now) {
        // The pin on show belongs to another plan than the one found here now.
        TXLOG_INFO("The plan {} was not on show; the pin is not saved",
                   location->board_path.toStdString());
    } else if (location->has_plan && test_plan_pin_index_ >= 0 &&
               test_plan_pin_index_ < static_cast<int>(plan_element().pins.size())) {
        plan_element().pins[static_cast<std::size_t>(test_plan_pin_index_)] = std::move(*pin);
        write_board(location->board_path);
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

void MainWindow::show_pin_problem(const QString& text) {
    label_score_->show_text(QStringLiteral("<html><head/><body><p><span style=\"font-size:18pt;"
                                           "color:#ce5c00;\">%1</span></p></body></html>")
                                .arg(text.toHtmlEscaped()));
}

// ------------------------------------------------------------------ pedal and media

void MainWindow::handle_pedal_change(bool high) {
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
    test_plan_pin_index_ = 0;
    // The curve of a pin of the plan just dropped must not stay on show.
    test_curve_override_.reset();
    pin_problem_.reset();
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
