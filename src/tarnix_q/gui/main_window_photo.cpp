// The board photo of the plan tabs: shown for a plan that has one, a touch on a pin's marker
// shows that pin, "place pin" stores where the pin is on the photo and "add photo" gives the
// plan its photo. Both changes are written like any other change of the plan.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include "tarnix_q/gui/board_photo_view.h"
#include "tarnix_q/gui/main_window.h"
#include "tarnix_q/gui/plan_photo.h"
#include "tarnix_q/message_windows.h"
#include "txcore/elements/board.h"
#include "txbase/log.h"

namespace tarnixq {

namespace {

// The wait cursor while a plan with a new photo is written (a camera's photo takes seconds
// to encode).
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void MainWindow::create_photo_view() {
    photo_view_ = new BoardPhotoView(this);
    photo_view_->setObjectName("board_photo_view");
    photo_view_->hide();
    plan_photo_ = new PlanPhoto(plan_, photo_view_, this);
    connect(plan_photo_, &PlanPhoto::photo_changed, this, [this] { refresh_photo_area(); });
    connect(photo_view_, &BoardPhotoView::pin_position_chosen, this, &MainWindow::place_pin_at);
}

bool MainWindow::get_photo_available() const {
    return (tab_name_ == TabName::WRITE_PLAN_TAB || tab_name_ == TabName::TEST_PLAN_TAB) &&
           plan_photo_->has_photo();
}

void MainWindow::refresh_photo_area() {
    // Called while a variant is still being built, before its form is bound.
    if (place_pin_button_ == nullptr) {
        return;
    }
    const bool available = get_photo_available();
    plan_photo_->set_show_verdicts(tab_name_ == TabName::TEST_PLAN_TAB);
    if (!available) {
        photo_view_->set_place_pin_mode(false);
    }
    _set_photo_available(available);
    place_pin_button_->setCheckable(true);
    place_pin_button_->setChecked(photo_view_->place_pin_mode());
    place_pin_button_->setEnabled(available && tab_name_ == TabName::WRITE_PLAN_TAB &&
                                  !plan_->get_file_not_found() && plan_->get_plan_loaded());
}

void MainWindow::place_pin_on_photo() {
    if (!get_photo_available()) {
        refresh_photo_area();
        return;
    }
    const bool on = !photo_view_->place_pin_mode();
    if (on) {
        _bring_photo_forward();
    }
    photo_view_->set_place_pin_mode(on);
    refresh_photo_area();
}

void MainWindow::place_pin_at(const QPointF& position) {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    refresh_photo_area();
    if (tab_name_ != TabName::WRITE_PLAN_TAB) {
        return;
    }
    const PlanSession::Outcome outcome = plan_->place_shown_pin(position.x(), position.y());
    if (outcome == PlanSession::Outcome::UNCHANGED ||
        outcome == PlanSession::Outcome::CHANGED_ELSEWHERE) {
        // The plan found is not the one on show: show it.
        refresh_test_plan_pin(0);
    }
}

void MainWindow::add_photo_to_plan() {
    PlanSession::Operation operation(*plan_);
    WithoutSound mute(*this);
    const QString path = choose_photo_file();
    if (path.isEmpty()) {
        return;
    }
    QImage photo;
    try {
        photo = txcore::read_upright_image(path);
    } catch (const txcore::Error& error) {
        // A file gone meanwhile, not an image, or larger than a board photo may be.
        TXLOG_WARNING("The board photo is not added: {}", error.what());
        show_message(QStringLiteral("Tarnix Q7"), photo_unreadable_text_.arg(path));
        return;
    }
    PlanSession::Outcome outcome;
    {
        WaitCursor wait;
        outcome = plan_->set_photo(photo);
    }
    if (outcome == PlanSession::Outcome::WRITTEN) {
        TXLOG_INFO("Board photo {} added to the plan {}", path.toStdString(),
                   plan_->get_board_path().toStdString());
    } else if (outcome == PlanSession::Outcome::UNCHANGED ||
               outcome == PlanSession::Outcome::CHANGED_ELSEWHERE) {
        refresh_test_plan_pin(0);
    }
}

}  // namespace tarnixq
