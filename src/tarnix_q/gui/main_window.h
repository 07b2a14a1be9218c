#pragma once
// The common base of the two operator windows (desktop and built-in screen). It holds the
// operator-visible state (operating mode, enabled modes, freezing, sound switches, score
// threshold, screenshots), handles every measured frame (drawing, score, graded sounds),
// chooses what the main area shows and takes screenshots. The variants load their forms,
// create the plot, fill the button maps and override the protected hooks to show the state.
//
// State follows one pattern, declared as Qt properties: get_x() reads, set_x() stores, calls
// the hook _set_x() (which shows it in the form's controls) and emits x_changed.
//
// Everything runs on the GUI thread; the application connects the mode and freeze signals to
// the measurement worker through queued connections.

#include <QColor>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "tarnix_q/product/operating_modes.h"
#include "tarnix_q/testplan/plan_session.h"
#include "txcore/elements/board.h"
#include "txcore/elements/iv_curve.h"
#include "txcore/measurementmanager/pin_score.h"
#include "txresults/run_record.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace ivcplot {
class PlotCurve;
class Viewer;
}  // namespace ivcplot

namespace txsound {
class WavPlayer;
}

namespace tarnixq {

class PlanPassRecorder;

class BoardPhotoView;
class PlanPhoto;
class ScoreLabel;
class ScreenshotFileManager;

// The work tabs. The compare tabs are COMPARE_TAB and SETTING_TAB; the plan tabs are
// WRITE_PLAN_TAB and TEST_PLAN_TAB.
enum class TabName { COMPARE_TAB = 1, SETTING_TAB = 2, TEST_PLAN_TAB = 3, WRITE_PLAN_TAB = 4 };

enum class SoundMode { TEST_SOUND_MODE = 0, COMPARE_SOUND_MODE = 1, DEFAULT_SOUND_MODE = 2 };

using CurrentSet = std::set<Current>;
using FrequencySet = std::set<Frequency>;
using VoltageSet = std::set<Voltage>;

// The settings a main window is created with; absent enabled sets mean every member.
struct MainWindowSettings {
    bool debug = false;
    bool enable_score = true;
    bool enable_sound = false;
    bool enable_sound_support = false;
    bool screenshots_allowed = true;
    bool screenshots_show_save_as_dialog = true;
    double score_threshold = 0.0;
    Current current = Current::CURRENT_250UA;
    std::optional<CurrentSet> current_enabled;
    Frequency frequency = Frequency::FREQUENCY_100HZ;
    std::optional<FrequencySet> frequency_enabled;
    Voltage voltage = Voltage::VOLTAGE_3_3V;
    std::optional<VoltageSet> voltage_enabled;
    // Where the passes of the test-plan tab are kept (a results store address); empty for the
    // user's own store.
    std::string results_url;
    // Channel A's device, recorded with each pass.
    std::string measurer_address;
};

// The operating mode one tab remembers.
using TabParams = OperatingMode;

// What a variant's form calls the controls that the shared code drives, where the two forms
// name them differently (the controls both forms name alike are found by that name), and how
// it shows the number of the pin on show.
struct FormTable {
    // Prefix of the mode buttons' names: "<prefix>current_250ua", "<prefix>frequency_1khz",
    // "<prefix>voltage_3_3v", ...
    const char* mode_button_prefix;
    const char* freeze_curve_a;
    const char* freeze_curve_b;
    const char* sound_enable;
    // The widget enabled while sound is supported.
    const char* sound_support;
    // The pin number comes with the number of pins ("3/12", rich text).
    bool pin_number_with_count;
};

// Half-ranges of the plot axes for one mode: volts and milliamperes.
struct AxisScale {
    double x;
    double y;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
    // The operator-visible state; each setter shows the value through its hook _set_x.
    Q_PROPERTY(tarnixq::Current current READ get_current WRITE set_current NOTIFY current_changed)
    Q_PROPERTY(tarnixq::Frequency frequency READ get_frequency WRITE set_frequency NOTIFY
                   frequency_changed)
    Q_PROPERTY(tarnixq::Voltage voltage READ get_voltage WRITE set_voltage NOTIFY voltage_changed)
    Q_PROPERTY(bool debug READ get_debug WRITE set_debug NOTIFY debug_changed)
    Q_PROPERTY(
        bool enable_sound READ get_enable_sound WRITE set_enable_sound NOTIFY enable_sound_changed)
    Q_PROPERTY(bool enable_sound_support READ get_enable_sound_support WRITE
                   set_enable_sound_support NOTIFY enable_sound_support_changed)
    Q_PROPERTY(double fps READ get_fps WRITE set_fps NOTIFY fps_changed)
    Q_PROPERTY(bool screenshots_allowed READ get_screenshots_allowed WRITE set_screenshots_allowed
                   NOTIFY screenshots_allowed_changed)
    Q_PROPERTY(double score_threshold READ get_score_threshold WRITE set_score_threshold)
    Q_PROPERTY(tarnixq::CurveState external_freeze_state READ get_external_freeze_state WRITE
                   set_external_freeze_state NOTIFY external_freeze_state_changed)
    Q_PROPERTY(tarnixq::CurveState reference_curve_state READ get_reference_curve_state WRITE
                   set_reference_curve_state NOTIFY reference_curve_state_changed)
    Q_PROPERTY(tarnixq::CurveState test_curve_state READ get_test_curve_state WRITE
                   set_test_curve_state NOTIFY test_curve_state_changed)

  public:
    static const QColor TEST_CURVE_COLOR;
    static constexpr int DELAY_TO_GO_TO_NEXT_PIN_MS = 500;

    static const QString SCORE_GOOD_FORMAT;
    static const QString SCORE_BAD_FORMAT;
    static const QString SCORE_EMPTY;
    static constexpr int SOUNDS_FOR_SCORES = 10;
    // Least time in seconds between two score-graded sounds.
    static constexpr double SOUND_DELAY_TIME = 0.2;
    static const std::map<std::pair<Voltage, Current>, AxisScale> ADJUST_SCALE_TABLE;

    // Silences sounds while an operation runs (dialogs included), so that a frame scored
    // meanwhile plays nothing. The sound control keeps showing the operator's choice; the
    // outermost scope restores it.
    class WithoutSound {
      public:
        explicit WithoutSound(MainWindow& window);
        ~WithoutSound();
        WithoutSound(const WithoutSound&) = delete;
        WithoutSound& operator=(const WithoutSound&) = delete;

      private:
        MainWindow& window_;
        bool enable_sound_;
    };

    // Press-and-hold stepping through a plan's pins with growing steps.
    class Scroller;

    // Throws when a sound file is missing or is not a readable WAV file.
    MainWindow(ScreenshotFileManager* screenshot_file_manager,
               const MainWindowSettings& settings = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- state
    Current get_current() const { return current_; }
    Frequency get_frequency() const { return frequency_; }
    Voltage get_voltage() const { return voltage_; }
    const CurrentSet& get_current_enabled() const { return current_enabled_; }
    const FrequencySet& get_frequency_enabled() const { return frequency_enabled_; }
    const VoltageSet& get_voltage_enabled() const { return voltage_enabled_; }
    bool get_debug() const { return debug_; }
    bool get_enable_sound() const { return enable_sound_; }
    bool get_enable_sound_support() const { return enable_sound_support_; }
    bool get_enable_score() const { return enable_score_; }
    CurveState get_external_freeze_state() const { return external_freeze_state_; }
    CurveState get_reference_curve_state() const { return reference_curve_state_; }
    CurveState get_test_curve_state() const { return test_curve_state_; }
    double get_fps() const { return fps_; }
    double get_score_threshold() const { return score_threshold_; }
    bool get_screenshots_allowed() const { return screenshots_allowed_; }
    std::optional<double> get_score() const { return score_; }
    bool show_save_as_dialog() const { return screenshots_show_save_as_dialog_; }
    TabName get_tab_name() const { return tab_name_; }
    const std::map<TabName, TabParams>& get_prev_params() const { return prev_params_; }
    bool get_tab_curve_match() const { return tab_curve_match_; }
    bool get_skip_curve() const { return skip_curve_; }
    int get_skip_number() const { return skip_number_; }
    bool get_devices_connected() const { return devices_connected_; }
    bool get_devices_not_correct() const { return devices_not_correct_; }
    bool get_file_not_found() const { return plan_->get_file_not_found(); }
    const std::optional<txcore::IVCurve>& get_reference_curve() const { return reference_curve_; }
    const std::optional<txcore::IVCurve>& get_test_curve() const { return test_curve_; }
    const std::optional<txcore::IVCurve>& get_test_curve_override() const {
        return test_curve_override_;
    }
    // Frames handed over through set_curves since construction.
    long get_frames_received() const { return frames_received_; }
    int get_test_plan_pin_index() const { return plan_->get_shown_pin(); }
    const std::optional<QString>& get_comment_pin() const { return comment_pin_; }
    // The plan board cached in memory, if any.
    const std::optional<txcore::Board>& get_board() const { return plan_->get_board(); }
    // What is wrong with the shown pin (no stored curve, a mode the window does not have);
    // shown in the score area instead of a score. Absent for a usable pin.
    const std::optional<QString>& get_pin_problem() const { return pin_problem_; }
    // The last frame's verdict at the shown pin in a plan tab: the closest of its references,
    // and the threshold in force there. Absent outside the plan tabs or without a score.
    const std::optional<txcore::PinScore>& get_pin_score() const { return pin_score_; }
    // The threshold colour, sound and verdicts use now: the shown pin's own in the plan tabs,
    // else the board's (score_threshold).
    double threshold_in_force() const;
    ScreenshotFileManager* screenshot_file_manager() const { return screenshot_file_manager_; }
    SoundMode get_sound_mode() const;

    const std::map<Current, QAbstractButton*>& current_to_button() const {
        return current_to_button_;
    }
    const std::map<Frequency, QAbstractButton*>& frequency_to_button() const {
        return frequency_to_button_;
    }
    const std::map<Voltage, QAbstractButton*>& voltage_to_button() const {
        return voltage_to_button_;
    }

    void set_current(Current value);
    void set_frequency(Frequency value);
    void set_voltage(Voltage value);
    void set_current_enabled(std::optional<CurrentSet> values);
    void set_frequency_enabled(std::optional<FrequencySet> values);
    void set_voltage_enabled(std::optional<VoltageSet> values);
    void clear_current_enabled();
    void clear_frequency_enabled();
    void clear_voltage_enabled();
    void set_debug(bool value);
    void set_enable_sound(bool value, bool notify_derived = true);
    void set_enable_sound_support(bool value);
    void set_external_freeze_state(CurveState state);
    void set_fps(double value);
    void set_reference_curve_state(CurveState state);
    void set_test_curve_state(CurveState state);
    void set_score_threshold(double value);
    void set_screenshots_allowed(bool value);
    void set_test_curve_override(std::optional<txcore::IVCurve> curve) {
        test_curve_override_ = std::move(curve);
    }

    // The plot frame; each variant creates it.
    virtual ivcplot::Viewer* ivc_viewer() const = 0;
    ivcplot::PlotCurve* reference_curve_plot() const { return reference_curve_plot_; }
    ivcplot::PlotCurve* test_curve_plot() const { return test_curve_plot_; }
    txsound::WavPlayer* audio_player() const { return audio_player_.get(); }

    // Which of the four main-area widgets is shown now (for tests and the debug log).
    QWidget* visible_main_widget() const;

    // --- test plans
    // The plan on show: its file, its pins, the pin on show and the signals of its changes.
    PlanSession& plan_session() const { return *plan_; }
    // The pass of the test-plan tab under way, kept as a run when it ends (run_to_record).
    PlanPassRecorder& pass_recorder() const { return *pass_recorder_; }
    // The store the passes go to: --results when given, else the address kept in the window's
    // settings file, else the user's own store.
    const QString& results_url() const { return results_url_; }
    // The address kept in the settings file (QSettings, user scope, "tarnix-q"); empty when
    // none is kept or the one kept is no store address.
    static QString kept_results_url();
    // The operator's address from the settings tab: empty for the user's own store. Kept and
    // in force for the passes that end from now on; an address that is no store address (or
    // holds a password) is refused and shown. Without effect while --results is given.
    bool set_kept_results_url(const QString& url);
    // What became of a pass handed out by run_to_record: kept (in the store, or waiting in the
    // local spool when a shared store is away), or kept nowhere. Shown in the test-plan tab;
    // the measurement goes on either way.
    void show_run_recorded(const QString& run_id, bool spooled, const QString& note);
    void show_run_not_recorded(const QString& run_id, const QString& message);
    // Removable media came or went (the application calls these directly; as slots their
    // names would look like auto-connection slots to the forms).
    void on_flash_connected();
    void on_flash_disconnect();
    // A pin with the present comment: the channel-A curve on screen with the mode it was
    // measured in, or with default_values a placeholder of as many points as the live curve
    // in the window's present mode. Absent without a channel-A curve (on screen, or live for
    // a placeholder); a curve on screen whose mode is not known gives none either.
    std::optional<txcore::Pin> make_pin(bool default_values, int index = 0) const;
    // The channel-A curve on screen: the one drawn last (frames dropped after a mode change
    // and frames of a frozen channel A draw nothing), with the mode it was measured in.
    struct ShownCurve {
        txcore::IVCurve curve;
        std::optional<OperatingMode> mode;
        // The frame that brought it (get_frames_received at the time).
        long frame = 0;
    };
    const std::optional<ShownCurve>& get_shown_reference_curve() const { return shown_reference_; }
    // Why the last save was refused; shown instead of the score in the plan tabs until the
    // operator does something else.
    const std::optional<QString>& get_save_refusal() const { return save_refusal_; }
    // The file the cached board was read from or last written to.
    const QString& get_board_path() const { return plan_->get_board_path(); }
    // The plan's board photo with its pins; each variant places it beside or instead of the
    // plot in the plan tabs. Shown only for a plan that has a photo.
    BoardPhotoView* photo_view() const { return photo_view_; }
    // A plan tab is on show with a plan that has a photo.
    bool get_photo_available() const;

  public slots:
    // One measured frame: draw, score, sound. The frame's mode sets the scales; reference_mode
    // is the mode the channel-A curve was really measured in (absent: not known, and such a
    // curve is never stored in a pin).
    void set_curves(std::optional<txcore::IVCurve> reference, std::optional<txcore::IVCurve> test,
                    tarnixq::Frequency frequency, tarnixq::Voltage voltage,
                    tarnixq::Current current,
                    std::optional<tarnixq::OperatingMode> reference_mode = std::nullopt);
    void set_devices_ready(bool connected);
    void set_devices_correct(bool not_correct, const QString& name, const QString& version,
                             const QString& firmware, const QStringList& compatible_firmwares);
    void make_screenshot();
    void calibrate();
    void start_ivm_force();
    void handle_button_current_toggle(tarnixq::Current value, bool checked);
    void handle_button_frequency_toggle(tarnixq::Frequency value, bool checked);
    void handle_button_voltage_toggle(tarnixq::Voltage value, bool checked);
    void handle_freeze_curve_a_toggle(bool checked);
    void handle_freeze_curve_b_toggle(bool checked);
    void increase_or_decrease_score_threshold(bool add);
    void refresh_score_threshold_gui();
    void refresh_main_widget();

    void switch_compare_tab();
    void switch_settings_tab();
    void switch_write_plan_tab();
    void switch_test_plan_tab();
    void handle_tab_change();
    // The form's tab widget went to tab `index`.
    virtual void handle_tab_changed(int index);

    void set_current_checked(tarnixq::Current value);
    void set_frequency_checked(tarnixq::Frequency value);
    void set_voltage_checked(tarnixq::Voltage value);
    void set_current_buttons_enabled(const tarnixq::CurrentSet& values);
    void set_frequency_buttons_enabled(const tarnixq::FrequencySet& values);
    void set_voltage_buttons_enabled(const tarnixq::VoltageSet& values);

    // Test plans (pins on a board file, the pedal, removable media).
    void create_pin_on_plan(bool only_if_empty);
    // True when the pin was written.
    bool save_test_plan_to_file(bool create_new_file = false);
    // Adds the curve on screen to the shown pin as a further reference (another good board);
    // true when written.
    bool add_reference_to_pin();
    // Sets each pin's threshold from the spread of its references; true when written.
    bool learn_tolerances();
    void open_test_plan_from_file();
    void refresh_test_plan_pin(int index_diff = 0);
    void handle_pedal_change(bool high);
    // The next touch on the photo places the pin on show (again: no longer).
    void place_pin_on_photo();
    // Asks for an image and makes it the plan's board photo.
    void add_photo_to_plan();
    // Writes the report of the pass under way (the pins scored so far): on the instrument
    // (no save dialogs) a PDF in the root of the removable medium, on a desktop where the
    // operator chooses (PDF or HTML by the name's extension). The outcome is shown beside
    // the button; measuring goes on either way.
    void write_pass_report();

  signals:
    void auto_calibration();
    void current_changed(tarnixq::Current value);
    void current_enabled_changed(const tarnixq::CurrentSet& values);
    void debug_changed(bool value);
    void enable_sound_changed(bool value);
    void enable_sound_support_changed(bool value);
    void external_freeze_state_changed(tarnixq::CurveState state);
    void force_start();
    void fps_changed(double value);
    void frequency_changed(tarnixq::Frequency value);
    void frequency_enabled_changed(const tarnixq::FrequencySet& values);
    void reference_curve_state_changed(tarnixq::CurveState state);
    void screenshots_allowed_changed(bool value);
    void tab_changed();
    void test_curve_state_changed(tarnixq::CurveState state);
    void voltage_changed(tarnixq::Voltage value);
    void voltage_enabled_changed(const tarnixq::VoltageSet& values);
    void window_closed();
    // A pass of the test-plan tab ended; the application writes it to the store at url.
    void run_to_record(const QString& url, const txresults::RunRecord& run);

  protected:
    void closeEvent(QCloseEvent* event) override;

    // Shows the number of the pin on show (index of max_num) and enables the plan buttons.
    void test_plan_ui_refresh(int index, int max_num, bool left, bool right, bool file_found);

    // Hooks: the base versions show the state in the controls of the form table, or do
    // nothing.
    virtual void _set_comment(const std::optional<QString>& text) = 0;
    virtual void _set_debug(bool value);
    virtual void _set_enable_sound(bool value);
    virtual void _set_enable_sound_support(bool value);
    virtual void _set_external_freeze_state(CurveState state);
    virtual void _set_fps(double value);
    virtual void _set_reference_curve_state(CurveState state);
    virtual void _set_score_threshold(double value);
    virtual void _set_screenshots_allowed(bool value);
    virtual void _set_test_curve_state(CurveState state);
    virtual std::optional<QPixmap> _make_screenshot();
    virtual void _set_curves(const std::optional<txcore::IVCurve>& reference,
                             const std::optional<txcore::IVCurve>& test, Voltage voltage,
                             Current current);
    virtual void _set_score(std::optional<double> score);
    // Shows the photo view where the variant puts it, or hides it (no photo, not a plan tab).
    virtual void _set_photo_available(bool available) = 0;
    // The photo view is to be seen now (placing a pin on it).
    virtual void _bring_photo_forward() {}
    // An image file for the board photo, chosen by the operator; empty when none.
    virtual QString choose_photo_file() = 0;

    // Construction helpers of the variants.
    // Switches the plot's context menu off and sets the axis titles.
    void _update_ivc_viewer();
    void _update_labels_stylesheets();
    // Finds the widgets the base uses by their object names in the loaded form (those of the
    // variant's table among them); throws when one is missing.
    void bind_form(const FormTable& form);
    // Adds the two curves to the plot (reference, then test in TEST_CURVE_COLOR).
    void add_curves();
    // Shows the initial state of step 7 of a variant's construction, up to the comment hook.
    void show_initial_state();
    // Connects the controls of the form that both variants handle alike to their handlers.
    void connect_controls();
    // Loads an icon of the window files (tarnix_q/gui/<relative>); a missing file gives an
    // empty icon.
    static QIcon gui_icon(const QString& relative);

    QTabWidget* tab_widget() const { return tab_widget_; }
    Scroller* scroller() const { return scroller_; }

    // Chooses the sound for a compared frame's score and starts it.
    void play_match_wav(double score);
    // Starts a sound; a sound that fails to start is logged and ignored.
    virtual void play_sound(const std::string& name);

    std::optional<QString> comment_pin_ = QString();

  private:
    void switch_tab(TabName tab);
    void restore_params_for_tab();
    void restore_enabled_sets();
    template <class Enum>
    void record_mode_change(Enum& field, Enum value);

    ScreenshotFileManager* screenshot_file_manager_;

    Current current_;
    Frequency frequency_;
    Voltage voltage_;
    CurrentSet current_enabled_;
    FrequencySet frequency_enabled_;
    VoltageSet voltage_enabled_;
    CurrentSet current_enabled_original_;
    FrequencySet frequency_enabled_original_;
    VoltageSet voltage_enabled_original_;
    std::map<TabName, TabParams> prev_params_;
    TabName tab_name_ = TabName::COMPARE_TAB;

    std::optional<txcore::IVCurve> reference_curve_;
    std::optional<ShownCurve> shown_reference_;
    std::optional<txcore::IVCurve> test_curve_;
    std::optional<txcore::IVCurve> test_curve_override_;
    CurveState reference_curve_state_ = CurveState::NORMAL;
    CurveState test_curve_state_ = CurveState::NORMAL;
    CurveState reference_curve_state_backup_ = CurveState::NORMAL;
    CurveState test_curve_state_backup_ = CurveState::NORMAL;
    CurveState external_freeze_state_ = CurveState::NORMAL;

    std::optional<double> score_ = 0.0;
    double score_threshold_;
    bool enable_score_;
    bool enable_sound_;
    bool enable_sound_support_;
    bool tab_curve_match_ = false;
    double sound_time_ = 0.0;
    bool skip_curve_ = false;
    int skip_number_ = 0;
    bool devices_connected_ = true;
    bool devices_not_correct_ = false;
    bool screenshots_allowed_;
    bool screenshots_show_save_as_dialog_;
    bool debug_;
    double fps_ = 0.0;
    long frames_received_ = 0;

    // The score area shows text instead of a score (a pin that cannot be compared, a save
    // refused).
    void show_pin_problem(const QString& text);
    // Refuses a save: logs why and keeps the text on show until the operator acts.
    void refuse_save(const std::string& why, const QString& text);
    // Shows the pin on show again after an operation that may have changed it; true when the
    // plan was written.
    bool show_changed_pin(PlanSession::Outcome outcome);
    // Why the curve on screen cannot be stored in the shown pin; absent when it can.
    std::optional<std::pair<std::string, QString>> unsavable_reason() const;
    // Forgets the cached plan and everything shown of it (a medium came or went).
    void drop_plan();
    // While a modal dialog or message is open (its nested event loop runs timers and queued
    // signals), plan actions that come from timers and the pedal must not change the plan or
    // the pin on show under the operation that opened it.
    static bool plan_action_must_wait();
    // Makes the plan session with the window's dialogs and connects it.
    void create_plan_session();
    // Makes the photo view and keeps it showing the session's plan.
    void create_photo_view();
    // Shows or hides the photo as the tab and the plan want it.
    void refresh_photo_area();
    // Stores the place touched on the photo for the pin on show.
    void place_pin_at(const QPointF& position);

    // The score of live curve A at the shown pin, against each of its references.
    std::optional<txcore::PinScore> score_shown_pin(const txcore::IVCurve& live, Voltage voltage,
                                                    Current current) const;

    PlanSession* plan_ = nullptr;
    PlanPassRecorder* pass_recorder_ = nullptr;
    QString results_url_;
    QLineEdit* board_serial_edit_ = nullptr;
    QLabel* label_results_ = nullptr;
    QLabel* label_report_ = nullptr;
    // The address came with --results: the settings tab shows it and cannot change it.
    bool results_url_from_command_line_ = false;
    QLineEdit* results_url_edit_ = nullptr;
    QLabel* label_results_url_problem_ = nullptr;
    // The results store field of the settings tab (the same in both forms).
    void add_results_setting();
    // Shows how writing a report went (an error in red).
    void show_report_outcome(bool written, const QString& text);
    // The board serial field, the results line and the report button, below the test-plan
    // tab's controls (the same in both forms, so made here rather than in each form).
    void add_results_controls();
    BoardPhotoView* photo_view_ = nullptr;
    PlanPhoto* plan_photo_ = nullptr;
    // The shown pin as stored, with its references and its own threshold.
    std::optional<txcore::Pin> shown_pin_;
    std::optional<txcore::PinScore> pin_score_;
    std::optional<QString> pin_problem_;
    std::optional<QString> save_refusal_;
    QTimer* next_pin_timer_ = nullptr;
    Scroller* scroller_ = nullptr;

    std::unique_ptr<txsound::WavPlayer> audio_player_;

    QString pin_without_curve_text_;
    QString photo_unreadable_text_;
    QString pin_mode_unknown_text_;
    QString curve_of_old_mode_text_;
    QString save_image_caption_;
    QString dev_not_correct_template_;

    std::map<Current, QAbstractButton*> current_to_button_;
    std::map<Frequency, QAbstractButton*> frequency_to_button_;
    std::map<Voltage, QAbstractButton*> voltage_to_button_;

    ivcplot::PlotCurve* reference_curve_plot_ = nullptr;
    ivcplot::PlotCurve* test_curve_plot_ = nullptr;

    // Widgets of the form that the base uses by name.
    QAbstractButton* freeze_curve_a_ = nullptr;
    QAbstractButton* freeze_curve_b_ = nullptr;
    QAbstractButton* sound_enable_ = nullptr;
    QWidget* sound_support_ = nullptr;
    bool pin_number_with_count_ = false;
    ScoreLabel* label_score_ = nullptr;
    QLabel* label_score_threshold_value_ = nullptr;
    QPushButton* push_button_score_threshold_minus_ = nullptr;
    QPushButton* push_button_score_threshold_plus_ = nullptr;
    QLabel* label_device_status_ = nullptr;
    QLabel* label_file_not_found_ = nullptr;
    QGroupBox* version_error_group_box_ = nullptr;
    QLabel* label_dev_not_correct_ = nullptr;
    QTabWidget* tab_widget_ = nullptr;
    QWidget* main_frame_ = nullptr;
    QAbstractButton* place_pin_button_ = nullptr;
};

// Press-and-hold stepping: one step at once, then steps that grow with the time held.
class MainWindow::Scroller : public QObject {
    Q_OBJECT
  public:
    explicit Scroller(MainWindow* window);

    // Interval of the first repetition and of those after it, in milliseconds.
    static constexpr int FIRST_INTERVAL_MS = 1000;
    static constexpr int REPEAT_INTERVAL_MS = 500;

    bool is_active() const;
    // The repetition timer (tests fire it by hand).
    QTimer* timer() const { return timer_; }

  public slots:
    void scroll_left();
    void scroll_right();
    void stop();

  private:
    void start(int direction);
    void on_timeout();

    MainWindow* window_;
    QTimer* timer_;
    int direction_ = 1;
    bool armed_ = false;
    double elapsed_ms_ = 0.0;
};

}  // namespace tarnixq

Q_DECLARE_METATYPE(tarnixq::CurrentSet)
Q_DECLARE_METATYPE(tarnixq::FrequencySet)
Q_DECLARE_METATYPE(tarnixq::VoltageSet)
