/*
 * Translates the state of a plan session into calls on a photo view, and marker clicks into pin
 * requests. Plan and photo signals lead to reload(), which replaces the photo and then the
 * markers; pin edits rebuild the markers alone, and a test result changes one marker. Marker index
 * and pin index are the same number throughout, so refresh_markers() must produce one marker for
 * each pin.
 */
#include "tarnix_q/gui/plan_photo.h"

namespace tarnixq {

PlanPhoto::PlanPhoto(PlanSession* session, BoardPhotoView* view, QObject* parent)
    : QObject(parent), session_(session), view_(view) {
    connect(session_, &PlanSession::plan_loaded, this, &PlanPhoto::reload);
    connect(session_, &PlanSession::plan_closed, this, &PlanPhoto::reload);
    connect(session_, &PlanSession::photo_changed, this, &PlanPhoto::reload);
    connect(session_, &PlanSession::pin_added, this, &PlanPhoto::refresh_markers);
    connect(session_, &PlanSession::pin_saved, this, &PlanPhoto::refresh_markers);
    connect(session_, &PlanSession::pin_placed, this, &PlanPhoto::refresh_markers);
    connect(session_, &PlanSession::shown_pin_changed, view_,
            [this](int index) { view_->set_shown_pin(index); });
    connect(session_, &PlanSession::pin_tested, view_,
            [this](int index, std::optional<double>, double, PinVerdict verdict) {
                // A result skipped here can still appear later: turning verdicts on rebuilds the
                // markers from get_pin_verdicts().
                if (show_verdicts_) {
                    view_->set_verdict(index, marker_verdict(verdict));
                }
            });
    connect(view_, &BoardPhotoView::pin_clicked, session_, &PlanSession::request_pin);
    // Picks up a plan that was loaded before this object existed. Nobody can be connected to
    // photo_changed yet, so the owner reads has_photo() for the starting state.
    reload();
}

// A pin without a verdict and one that is not comparable both give NOT_TESTED, so the photo does
// not tell them apart.
MarkerVerdict PlanPhoto::marker_verdict(const std::optional<PinVerdict>& verdict) {
    if (!verdict) {
        return MarkerVerdict::NOT_TESTED;
    }
    switch (*verdict) {
        case PinVerdict::PASS:
            return MarkerVerdict::PASS;
        case PinVerdict::OVER_THRESHOLD:
            return MarkerVerdict::OVER_THRESHOLD;
        case PinVerdict::NOT_COMPARABLE:
            break;
    }
    return MarkerVerdict::NOT_TESTED;
}

void PlanPhoto::set_show_verdicts(bool show) {
    if (show != show_verdicts_) {
        show_verdicts_ = show;
        refresh_markers();
    }
}

void PlanPhoto::reload() {
    const std::optional<txcore::Board>& board = session_->get_board();
    // Read before set_photo() replaces the photo. Going from photo to none emits false, one photo
    // to another emits true, and none to none emits nothing.
    const bool had_photo = view_->has_photo();
    // The photo is scaled here, once for each plan read, never while painting.
    view_->set_photo(board && board->image ? *board->image : QImage());
    refresh_markers();
    if (had_photo || view_->has_photo()) {
        emit photo_changed(view_->has_photo());
    }
}

void PlanPhoto::refresh_markers() {
    const std::optional<txcore::Board>& board = session_->get_board();
    std::vector<PhotoMarker> markers;
    // Only the first element of the board gets markers; without a board or elements an empty list
    // clears the old ones.
    if (board && !board->elements.empty()) {
        const txcore::Element& element = board->elements.front();
        const std::vector<std::optional<PinVerdict>>& verdicts = session_->get_pin_verdicts();
        const QString name = element.name ? QString::fromStdString(*element.name) : QString();
        for (std::size_t i = 0; i < element.pins.size(); ++i) {
            const txcore::Pin& pin = element.pins[i];
            PhotoMarker marker;
            // A pin written without a place (a new one) lies at (0, 0): it has no marker.
            if (pin.x != 0.0 || pin.y != 0.0) {
                marker.position = QPointF(pin.x, pin.y);
            }
            // Labels count from 1 while indexes count from 0: pin index 2 of an element named U1
            // gets "3" and "U1 3".
            marker.short_label = QString::number(i + 1);
            marker.label = name.isEmpty() ? marker.short_label : name + " " + marker.short_label;
            // The verdict list may be shorter than the pin list; pins beyond its end keep the
            // marker's default verdict.
            if (show_verdicts_ && i < verdicts.size()) {
                marker.verdict = marker_verdict(verdicts[i]);
            }
            markers.push_back(std::move(marker));
        }
    }
    // The markers go in first, since the shown pin is an index into them.
    view_->set_markers(std::move(markers));
    view_->set_shown_pin(board ? std::optional<int>(session_->get_shown_pin()) : std::nullopt);
}

}  // namespace tarnixq
