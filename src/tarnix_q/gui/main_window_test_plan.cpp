// The test-plan operations of the main window: what the plan session holds, shown in the
// window; the pedal, removable media and press-and-hold stepping.
//
// The plan session reads and writes the plan; the window makes the pins it stores (from the
// curve on screen and the window's mode), shows the pin on show and answers the session's
// questions with its dialogs. Buttons and the pedal write only into the plan on show.
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <limits>

#include "tarnix_q/gui/main_window.h"
#include "tarnix_q/gui/score_label.h"
#include "tarnix_q/message_windows.h"
#include "txbase/log.h"

namespace tarnixq {

namespace {

constexpr char BOARD_FILE_FILTER[] = "UFIV file (*.uzf)";

// The session's questions as the window's modal dialogs.
class WindowPlanDialogs : public PlanSession::Dialogs {
  public:
    explicit WindowPlanDialogs(QWidget* window)
        : window_(window),
          save_caption_(QCoreApplication::translate("t", "Сохранить план тестирования")),
          open_caption_(QCoreApplication::translate("t", "Открыть план тестирования")) {}

    QString choose_file_to_save(const QString& proposal) override {
        return QFileDialog::getSaveFileName(window_, save_caption_, proposal, BOARD_FILE_FILTER);
    }
    QString choose_file_to_open(const QString& folder) override {
        return QFileDialog::getOpenFileName(window_, open_caption_, folder, BOARD_FILE_FILTER);
    }
    void tell(const QString& text) override { show_message(QStringLiteral("Tarnix Q7"), text); }

  private:
    QWidget* window_;
    QString save_caption_;
    QString open_caption_;
};

// The outcomes after which the plan found is shown.
bool shows_plan(PlanSession::Outcome outcome) {
    return outcome != PlanSession::Outcome::NO_PLACE && outcome != PlanSession::Outcome::STOPPED;
}

}  // namespace

void MainWindow::create_plan_session() {
    plan_ = new PlanSession(screenshot_file_manager_, show_save_as_dialog(),
                            std::make_unique<WindowPlanDialogs>(this), this);
    connect(plan_, &PlanSession::media_change_due, this, [this](bool connected) {
        if (connected) {
            on_flash_connected();
        } else {
            on_flash_disconnect();
        }
    });
    connect(plan_, &PlanSession::pin_requested, this, [this](int index) {
        if (plan_action_must_wait()) {
            return;
        }
        refresh_test_plan_pin(index - plan_->get_shown_pin());
    });
}

// ------------------------------------------------------------------ pins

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

void MainWindow::create_pin_on_plan(bool only_if_empty) {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    const PlanSession::Outcome outcome =
        plan_->add_pin(only_if_empty, [this](int index) { return make_pin(true, index); });
    if (!shows_plan(outcome)) {
        return;
    }
    if (outcome == PlanSession::Outcome::WRITTEN) {
        // The new pin was made in the window's mode; the worker hears it once more.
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
    if (const std::optional<int> pin = plan_->frame_stored_in_other_pin(shown_reference_->frame)) {
        // One measured curve belongs to the one point it was probed on.
        return std::make_pair(
            std::string("the curve on screen is already stored in pin ") + std::to_string(*pin + 1),
            QCoreApplication::translate("t", "Уже в точке %1").arg(*pin + 1));
    }
    return std::nullopt;
}

void MainWindow::refuse_save(const std::string& why, const QString& text) {
    TXLOG_INFO("The pin is not saved: {}", why);
    save_refusal_ = text;
    show_pin_problem(text);
}

bool MainWindow::save_test_plan_to_file(bool create_new_file) {
    PlanSession::Operation operation(*plan_);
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
    const PlanSession::Outcome outcome = plan_->store_pin(std::move(*pin), frame, create_new_file);
    if (!shows_plan(outcome)) {
        return false;
    }
    refresh_test_plan_pin(0);
    return outcome == PlanSession::Outcome::WRITTEN;
}

void MainWindow::open_test_plan_from_file() {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    if (!reference_curve_) {
        return;
    }
    if (plan_->open_plan()) {
        refresh_test_plan_pin(0);
    }
}

void MainWindow::refresh_test_plan_pin(int index_diff) {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    save_refusal_.reset();
    const std::optional<PlanSession::ShownPin> shown = plan_->show_pin(index_diff);
    if (!shown) {
        return;
    }
    const int index = shown->index;
    const int count = shown->count;
    comment_pin_ = shown->comment;
    // Without a stored curve set_curves shows no curve for channel B.
    test_curve_override_ = shown->curve;
    pin_problem_.reset();
    if (shown->problem == PlanSession::PinProblem::NO_CURVE) {
        pin_problem_ = pin_without_curve_text_;
    } else if (shown->problem == PlanSession::PinProblem::UNKNOWN_MODE) {
        pin_problem_ = pin_mode_unknown_text_;
    }

    refresh_main_widget();
    test_plan_ui_refresh(index, count, index > 0, index < count - 1, true);
    if (index == 0 || index == count - 1) {
        scroller_->stop();
    }
    if (shown->mode) {
        set_current(shown->mode->current);
        set_frequency(shown->mode->frequency);
        set_voltage(shown->mode->voltage);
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

bool MainWindow::plan_action_must_wait() {
    return QApplication::activeModalWidget() != nullptr;
}

void MainWindow::handle_pedal_change(bool high) {
    if (high && plan_action_must_wait() && tab_widget_->currentIndex() != 0) {
        TXLOG_INFO("Pedal pressed while a dialog is open; ignored");
        return;
    }
    PlanSession::Operation operation(*plan_);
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
    plan_->drop();
    // The curve of a pin of the plan just dropped must not stay on show.
    test_curve_override_.reset();
    pin_problem_.reset();
    save_refusal_.reset();
    next_pin_timer_->stop();
}

void MainWindow::on_flash_connected() {
    if (plan_->defer_media_change(true)) {
        return;
    }
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    drop_plan();
    if (tab_name_ == TabName::TEST_PLAN_TAB) {
        switch_test_plan_tab();
    } else if (tab_name_ == TabName::WRITE_PLAN_TAB) {
        switch_write_plan_tab();
    } else {
        plan_->set_file_not_found(false);
    }
    // A plan tab keeps file_not_found as entering it found the new medium.
    refresh_main_widget();
}

void MainWindow::on_flash_disconnect() {
    if (plan_->defer_media_change(false)) {
        return;
    }
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    // The plan lived on the medium just gone: nothing may be written into it elsewhere.
    drop_plan();
    if (tab_name_ != TabName::TEST_PLAN_TAB && tab_name_ != TabName::WRITE_PLAN_TAB) {
        return;
    }
    plan_->set_file_not_found(true);
    test_plan_ui_refresh(0, 0, false, false, false);
    refresh_main_widget();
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
