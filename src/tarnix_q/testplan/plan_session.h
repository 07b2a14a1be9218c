#pragma once
// The test plan an operator window works on: which board file is the plan, the board cached
// from it, the pin on show, and every change of a pin written safely to the file. The window
// shows what the session holds and asks it to act; the session never touches a widget, so it
// is driven directly in tests. Questions to the operator (a file to choose, a message to read)
// go through Dialogs, which the window answers with its dialogs and a test with its own answers.
//
// A plan is the first element of a board file. The board is cached once loaded, together with
// the file it came from; the file is read again only when the operator opens one, a medium is
// plugged in or pulled, or plans are to be found in another place, and it is written after
// every change of a pin. The plan in memory changes only once the file is written; a save
// refuses to write over a file another program changed since it was read.
//
// GUI thread only: dialogs open nested event loops, and media changes that arrive while an
// operation runs wait until the outermost operation has ended (Operation).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tarnix_q/product/operating_modes.h"
#include "txcore/elements/board.h"
#include "txcore/filemanager/board_file.h"

namespace tarnixq {

class ScreenshotFileManager;

// How a pin's curve compared with its stored reference in the test-plan tab.
enum class PinVerdict { PASS, OVER_THRESHOLD, NOT_COMPARABLE };

class PlanSession : public QObject {
    Q_OBJECT
    // The pin on show, counted from 0 (0 also without a plan).
    Q_PROPERTY(int shown_pin READ get_shown_pin NOTIFY shown_pin_changed)
    // There is a cached plan (the first element of a board read from or written to board_path).
    Q_PROPERTY(bool plan_loaded READ get_plan_loaded NOTIFY plan_loaded_changed)
    // The file the cached board was read from or last written to; empty without one.
    Q_PROPERTY(QString board_path READ get_board_path NOTIFY plan_loaded_changed)
    // The last look for a plan found none (or the operator gave up on one): the plan tabs show
    // "file not found" instead of the plot.
    Q_PROPERTY(bool file_not_found READ get_file_not_found WRITE set_file_not_found)

  public:
    // What the session asks of the operator.
    class Dialogs {
      public:
        virtual ~Dialogs() = default;
        // A file to write a plan to, proposing `proposal`; empty when cancelled.
        virtual QString choose_file_to_save(const QString& proposal) = 0;
        // A plan file to open, starting in `folder`; empty when cancelled.
        virtual QString choose_file_to_open(const QString& folder) = 0;
        // A message the operator must read before the operation goes on.
        virtual void tell(const QString& text) = 0;
    };

    // Where the plan is. The plan itself is the first element of the cached board; callers
    // reach it through the board when they use it, never through a pointer kept across calls
    // that may replace the board (a dialog, a message box, a medium coming or going).
    struct Location {
        QString board_path;
        // The cached board was read from board_path and has an element.
        bool has_plan = false;
        // The cached board was (re)read from board_path by this call: it is not the plan that
        // was on show before.
        bool loaded_now = false;
        // With open_file: the chosen file could not be read; the previous path and plan stay.
        bool open_failed = false;
        // With create_new_file: the operator cancelled the dialog; nothing is to be written.
        bool cancelled = false;
    };

    // Why a pin cannot be compared.
    enum class PinProblem { NO_CURVE, UNKNOWN_MODE };

    // The pin on show after show_pin: what the window shows of it.
    struct ShownPin {
        int index = 0;
        int count = 0;
        std::optional<QString> comment;
        // The pin's reference curve; absent with PinProblem::NO_CURVE.
        std::optional<txcore::IVCurve> curve;
        // The mode it was measured in; absent with a problem.
        std::optional<OperatingMode> mode;
        std::optional<PinProblem> problem;
    };

    // What became of an operation that may change the plan on disk.
    enum class Outcome {
        // There is no place for a plan (no medium, a folder that cannot be made).
        NO_PLACE,
        // Stopped before anything was written or found: the operator cancelled, no pin could
        // be made, an unreadable plan could not be moved aside.
        STOPPED,
        // Nothing written; the plan found is to be shown as it is (it may not be the one that
        // was on show).
        UNCHANGED,
        WRITTEN,
        // Another program changed the file: nothing written, the plan is to be read anew.
        CHANGED_ELSEWHERE,
    };

    // Makes the pin to add at index; absent when none can be made.
    using PinMaker = std::function<std::optional<txcore::Pin>(int index)>;

    // With save_as_dialogs the operator chooses plan files; without, the plan is
    // Reference/board.uzf in the place the storage gives.
    PlanSession(ScreenshotFileManager* storage, bool save_as_dialogs,
                std::unique_ptr<Dialogs> dialogs, QObject* parent = nullptr);
    ~PlanSession() override;

    // The program folder: where plans go on a desktop until the operator chooses a file.
    static QString get_dir_name();
    // The program folder joined with "Reference".
    static QString get_default_path();
    // The message for an unreadable plan that could not be moved aside (%1: its path).
    static QString plan_not_moved_text();
    // The pin's first reference measurement, else its first measurement.
    static std::optional<txcore::Measurement> reference_measurement(const txcore::Pin& pin);

    // --- state
    int get_shown_pin() const { return shown_pin_; }
    bool get_plan_loaded() const { return board_.has_value(); }
    const QString& get_board_path() const { return board_path_; }
    bool get_file_not_found() const { return file_not_found_; }
    void set_file_not_found(bool value) { file_not_found_ = value; }
    // What the plan file was when it was read or last written here (its SHA-256 among it).
    const std::optional<txcore::FileStamp>& get_board_stamp() const { return board_stamp_; }
    // The board cached in memory, if any; its first element is the plan.
    const std::optional<txcore::Board>& get_board() const { return board_; }
    // The verdict of the last test of each pin since the plan was loaded.
    const std::vector<std::optional<PinVerdict>>& get_pin_verdicts() const { return verdicts_; }
    // The pin in which the curve of `frame` was stored last, when it is not the pin on show.
    std::optional<int> frame_stored_in_other_pin(long frame) const;

    // --- operations
    // Finds the plan (asking in a dialog with create_new_file or open_file), loads it when no
    // board is cached or with open_file, and sets file_not_found until a plan is found.
    // Absent when there is no place for a plan.
    std::optional<Location> locate(bool create_new_file = false, bool open_file = false);
    // Adds a pin made by make_pin at the end of the plan (with only_if_empty only to a plan
    // without pins), making a new plan where there is none and moving an unreadable one
    // aside; the new pin is then on show.
    Outcome add_pin(bool only_if_empty, const PinMaker& make_pin);
    // Stores `pin` (holding the curve of `frame`) in place of the pin on show, choosing a new
    // file first with create_new_file.
    Outcome store_pin(txcore::Pin pin, long frame, bool create_new_file);
    // Asks for a plan file and opens it; false when there is no place for plans. A file that
    // cannot be read is told and the plan on show stays.
    bool open_plan();
    // Steps the pin on show by index_diff within the plan; absent without a plan with pins.
    std::optional<ShownPin> show_pin(int index_diff);
    // Asks whoever shows the plan to show pin `index` (as stepping to it would).
    void request_pin(int index);
    // The window scored a frame of the pin on show against its reference.
    void record_test(std::optional<double> score, double threshold);
    // Forgets the cached plan (a medium came or went).
    void drop();

    // A scope of a plan operation: media changes that arrive meanwhile (from a nested event
    // loop or straight from the storage's own check) wait until the outermost one has ended.
    class Operation {
      public:
        explicit Operation(PlanSession& session);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

      private:
        PlanSession& session_;
    };
    // True when the change is kept for the end of the running operation (announced then by
    // media_change_due).
    bool defer_media_change(bool connected);

  signals:
    void shown_pin_changed(int index);
    void plan_loaded_changed(bool loaded);
    // A board was read from board_path (or a new plan written there).
    void plan_loaded(const QString& board_path);
    // The cached plan was forgotten.
    void plan_closed();
    void pin_added(int index);
    // The pin's reference curve was replaced and written.
    void pin_saved(int index);
    void pin_tested(int index, std::optional<double> score, double threshold,
                    tarnixq::PinVerdict verdict);
    void pin_requested(int index);
    // A media change deferred by an operation is due now.
    void media_change_due(bool connected);

  private:
    // Writes the board to board_path and flushes the file systems. False, with nothing
    // written, when the file there is not the `expected` one (another program wrote it).
    bool write_board(const QString& board_path, const txcore::Board& board,
                     const std::optional<txcore::FileStamp>& expected);
    // What the file at board_path must still be for a save of the cached plan: the file it
    // was read from or last written as; absent for another file (chosen in a dialog).
    std::optional<txcore::FileStamp> expected_stamp(const QString& board_path) const;
    // Tells the operator that the plan was changed elsewhere and forgets it.
    Outcome changed_elsewhere();
    // Moves an unreadable plan aside; false (told) when it cannot be moved.
    bool move_aside(const QString& board_path);
    void set_board(std::optional<txcore::Board> board, const QString& path,
                   std::optional<txcore::FileStamp> stamp);
    void set_shown_pin(int index);
    txcore::Element& plan_element() { return board_->elements.front(); }
    void apply_deferred_media_change();

    ScreenshotFileManager* storage_;
    bool save_as_dialogs_;
    std::unique_ptr<Dialogs> dialogs_;

    std::optional<txcore::Board> board_;
    QString board_path_;
    std::optional<txcore::FileStamp> board_stamp_;
    int shown_pin_ = 0;
    bool file_not_found_ = false;
    std::vector<std::optional<PinVerdict>> verdicts_;
    // The frame whose curve was stored last, and the pin it went into.
    std::optional<std::pair<long, int>> last_saved_frame_pin_;
    int operation_depth_ = 0;
    std::optional<bool> deferred_media_connected_;

    QString bad_plan_file_text_;
    QString plan_not_readable_text_;
    QString plan_changed_text_;
};

}  // namespace tarnixq

Q_DECLARE_METATYPE(tarnixq::PinVerdict)
Q_DECLARE_METATYPE(std::optional<double>)
