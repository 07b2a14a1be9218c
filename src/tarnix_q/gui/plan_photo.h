#pragma once
// Keeps a board photo view showing the plan of a plan session: the board's photo (set once
// each time a plan is read, which is when the view scales it), a marker on each pin of the
// plan, the pin on show, the verdicts of the last test pass. A touch on a marker asks the
// session for that pin, as stepping to it would.

#include <QObject>
#include <optional>

#include "tarnix_q/gui/board_photo_view.h"
#include "tarnix_q/testplan/plan_session.h"

namespace tarnixq {

class PlanPhoto : public QObject {
    Q_OBJECT

  public:
    PlanPhoto(PlanSession* session, BoardPhotoView* view, QObject* parent = nullptr);

    // The plan in memory has a photo.
    bool has_photo() const { return view_->has_photo(); }

    static MarkerVerdict marker_verdict(const std::optional<PinVerdict>& verdict);

    // The markers show the verdicts of the test pass (in the test-plan tab), or none.
    void set_show_verdicts(bool show);

  signals:
    // The photo came, went or changed.
    void photo_changed(bool has_photo);

  private:
    void reload();
    void refresh_markers();

    PlanSession* session_;
    BoardPhotoView* view_;
    bool show_verdicts_ = false;
};

}  // namespace tarnixq
