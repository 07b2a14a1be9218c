#include "tarnix_q/testplan/plan_session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/filemanager/default_path_manager.h"
#include "txcore/measurementmanager/compare_ivc.h"
#include "txcore/measurementmanager/pin_score.h"

namespace tarnixq {

namespace {

constexpr char BOARD_FILE_NAME[] = "board.uzf";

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

// The threshold a pin learns from the spread of its references, in the noise tolerance of their
// mode; absent for a single reference, unusable references or a mode this program lacks (the
// board's threshold applies there).
std::optional<double> learned_threshold_of(const txcore::Pin& pin) {
    std::vector<txcore::Measurement> references;
    try {
        references = pin.get_reference_measurements();
    } catch (const txcore::ValueError& error) {
        TXLOG_WARNING("A pin's references cannot be used: {}", error.what());
        return std::nullopt;
    }
    if (references.empty()) {
        return std::nullopt;
    }
    const auto voltage = find_voltage(references.front().settings.max_voltage);
    const auto current = find_current(references.front().settings.internal_resistance);
    if (!voltage || !current) {
        return std::nullopt;
    }
    return txcore::learned_threshold(
        pin, [&](const txcore::IVCurve& reference, const txcore::IVCurve& test) {
            return txcore::compare_ivc(reference, test, *voltage, *current);
        });
}

}  // namespace

PlanSession::PlanSession(ScreenshotFileManager* storage, bool save_as_dialogs,
                         std::unique_ptr<Dialogs> dialogs, QObject* parent)
    : QObject(parent),
      storage_(storage),
      save_as_dialogs_(save_as_dialogs),
      dialogs_(std::move(dialogs)) {
    bad_plan_file_text_ = QCoreApplication::translate(
        "t",
        "Файл плана тестирования не соответствует требуемому формату. Он сохранён под именем "
        "%1, начат новый план.");
    plan_not_readable_text_ = QCoreApplication::translate(
        "t",
        "Файл плана тестирования не удалось прочитать: он не соответствует требуемому "
        "формату. Открытым остаётся прежний план.");
    plan_changed_text_ = QCoreApplication::translate("t",
                                                     "План тестирования изменён другой программой. "
                                                     "Точка не сохранена, план прочитан заново.");
}

PlanSession::~PlanSession() = default;

// ------------------------------------------------------------------ locations

// The program's own folder may be read-only (/usr/bin): default plans go to the user's data.
QString PlanSession::get_dir_name() {
    return txcore::user_data_dir();
}

QString PlanSession::get_default_path() {
    return join(get_dir_name(), QStringLiteral("Reference"));
}

QString PlanSession::plan_not_moved_text() {
    return QCoreApplication::translate(
        "t",
        "Файл плана тестирования %1 не удалось прочитать и не удалось переименовать. Новый план "
        "не создан. Чтобы сохранить файл, извлеките накопитель и воспользуйтесь ПК.");
}

std::optional<PlanSession::Location> PlanSession::locate(bool create_new_file, bool open_file) {
    Operation operation(*this);
    const bool file_not_found_before = file_not_found_;
    file_not_found_ = true;
    std::optional<QString> reference_path = storage_->get_reference_path();
    const std::optional<QString> previous_reference_path = reference_path;
    const bool has_reference = reference_path && !reference_path->isEmpty();
    std::optional<QString> default_dir;
    bool file_chosen = false;

    if (create_new_file || open_file) {
        const QString start = has_reference ? *reference_path : get_dir_name();
        QString chosen;
        if (create_new_file) {
            chosen = dialogs_->choose_file_to_save(join(start, QStringLiteral("board")));
            // Plans are written as ".uzf" whatever the name typed; remember that name, so the
            // plan is found again where it was written.
            if (!chosen.isEmpty() && !chosen.endsWith(QStringLiteral(".uzf"))) {
                chosen += QStringLiteral(".uzf");
            }
        } else {
            chosen = dialogs_->choose_file_to_open(start);
        }
        if (!chosen.isEmpty()) {
            reference_path = chosen;
            file_chosen = true;
        } else if (create_new_file) {
            // Cancel means nothing is written, not even into the plan remembered before.
            file_not_found_ = file_not_found_before;
            Location cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
    } else if (save_as_dialogs_ && !has_reference) {
        default_dir = get_default_path();
    }
    storage_->set_last_reference_path(reference_path);

    const bool have_reference = reference_path && !reference_path->isEmpty();
    if (!have_reference && !default_dir) {
        return std::nullopt;
    }

    Location location;
    if (!save_as_dialogs_ || default_dir) {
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
            set_board(std::move(loaded), location.board_path, std::move(stamp));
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
            storage_->set_last_reference_path(previous_reference_path);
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

std::optional<txcore::Measurement> PlanSession::reference_measurement(const txcore::Pin& pin) {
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

std::optional<int> PlanSession::frame_stored_in_pin(long frame) const {
    if (last_saved_frame_pin_ && last_saved_frame_pin_->first == frame) {
        return last_saved_frame_pin_->second;
    }
    return std::nullopt;
}

std::optional<int> PlanSession::frame_stored_in_other_pin(long frame) const {
    if (last_saved_frame_pin_ && last_saved_frame_pin_->first == frame &&
        last_saved_frame_pin_->second != shown_pin_) {
        return last_saved_frame_pin_->second;
    }
    return std::nullopt;
}

bool PlanSession::write_board(const QString& board_path, const txcore::Board& board,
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

std::optional<txcore::FileStamp> PlanSession::expected_stamp(const QString& board_path) const {
    if (board_path == board_path_) {
        return board_stamp_;
    }
    return std::nullopt;
}

PlanSession::Outcome PlanSession::changed_elsewhere() {
    // Another program wrote the plan since it was read here: what it wrote is to be shown.
    set_board(std::nullopt, QString(), std::nullopt);
    dialogs_->tell(plan_changed_text_);
    return Outcome::CHANGED_ELSEWHERE;
}

bool PlanSession::move_aside(const QString& board_path) {
    TXLOG_INFO("We have board file, but it is not valid");
    // Never deleted: what cannot be read here may still be mended on a PC.
    const QString aside = txcore::moved_aside_path(board_path, QDateTime::currentDateTime());
    if (!QFile::rename(board_path, aside)) {
        TXLOG_ERROR("Cannot move the unreadable plan {} aside to {}", board_path.toStdString(),
                    aside.toStdString());
        dialogs_->tell(plan_not_moved_text().arg(board_path));
        file_not_found_ = true;
        return false;
    }
    TXLOG_WARNING("The unreadable plan {} was moved aside to {}", board_path.toStdString(),
                  aside.toStdString());
    synchronize();
    dialogs_->tell(bad_plan_file_text_.arg(aside));
    return true;
}

PlanSession::Outcome PlanSession::add_pin(bool only_if_empty, const PinMaker& make_pin) {
    Operation operation(*this);
    std::optional<Location> location = locate();
    if (!location) {
        file_not_found_ = true;
        return Outcome::NO_PLACE;
    }
    if (!location->has_plan && QFileInfo(location->board_path).isFile()) {
        if (!move_aside(location->board_path)) {
            return Outcome::STOPPED;
        }
        location = locate();
        if (!location) {
            return Outcome::NO_PLACE;
        }
    }
    if (!only_if_empty && location->loaded_now) {
        // A new point belongs to the plan on show; the plan found here is shown first.
        TXLOG_INFO("The plan {} was not on show; no point added",
                   location->board_path.toStdString());
        return Outcome::UNCHANGED;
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
        std::optional<txcore::Pin> pin = make_pin(index);
        if (!pin) {
            return Outcome::STOPPED;
        }
        element.pins.push_back(std::move(*pin));
        added = index;
    }
    // The plan in memory is what is on disk: a change stays only once it has been written.
    if (new_board) {
        // A new plan is written where there is no plan file (any more): one made meanwhile by
        // another program stays.
        if (!write_board(location->board_path, *new_board, txcore::FileStamp{})) {
            return changed_elsewhere();
        }
        set_board(std::move(new_board), board_path_, board_stamp_);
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
            return changed_elsewhere();
        }
        verdicts_.resize(plan_element().pins.size());
    }
    if (!added) {
        return Outcome::UNCHANGED;
    }
    set_shown_pin(*added);
    emit pin_added(*added);
    return Outcome::WRITTEN;
}

PlanSession::Outcome PlanSession::store_pin(txcore::Pin pin, long frame, bool create_new_file) {
    Operation operation(*this);
    const std::optional<Location> location = locate(create_new_file);
    if (!location) {
        file_not_found_ = true;
        return Outcome::NO_PLACE;
    }
    if (location->cancelled) {
        TXLOG_INFO("Saving to a new file was cancelled; nothing is written");
        return Outcome::STOPPED;
    }
    if (location->has_plan && location->loaded_now) {
        // The pin on show belongs to another plan than the one found here now.
        TXLOG_INFO("The plan {} was not on show; the pin is not saved",
                   location->board_path.toStdString());
        return Outcome::UNCHANGED;
    }
    if (!location->has_plan || shown_pin_ < 0 ||
        shown_pin_ >= static_cast<int>(plan_element().pins.size())) {
        return Outcome::UNCHANGED;
    }
    const auto index = static_cast<std::size_t>(shown_pin_);
    // A new curve for the same point: the point stays where it was placed on the photo.
    pin.x = plan_element().pins[index].x;
    pin.y = plan_element().pins[index].y;
    std::swap(plan_element().pins[index], pin);
    bool stored = false;
    try {
        stored = write_board(location->board_path, *board_, expected_stamp(location->board_path));
    } catch (...) {
        // Not on the medium, so not in the plan: stepping back compares with what is.
        std::swap(plan_element().pins[index], pin);
        throw;
    }
    if (!stored) {
        return changed_elsewhere();
    }
    last_saved_frame_pin_ = std::make_pair(frame, shown_pin_);
    if (index < verdicts_.size()) {
        verdicts_[index].reset();
    }
    emit pin_saved(shown_pin_);
    return Outcome::WRITTEN;
}

PlanSession::Outcome PlanSession::rewrite_plan(const std::function<bool()>& apply,
                                               const std::function<void()>& undo) {
    Operation operation(*this);
    const std::optional<Location> location = locate();
    if (!location) {
        file_not_found_ = true;
        return Outcome::NO_PLACE;
    }
    if (!location->has_plan || location->loaded_now) {
        // No plan, or not the plan on show: the operator sees the plan found first.
        return Outcome::UNCHANGED;
    }
    if (!apply()) {
        return Outcome::UNCHANGED;
    }
    bool written = false;
    try {
        written = write_board(location->board_path, *board_, expected_stamp(location->board_path));
    } catch (...) {
        // Not on the medium, so not in the plan.
        undo();
        throw;
    }
    if (!written) {
        undo();
        return changed_elsewhere();
    }
    return Outcome::WRITTEN;
}

PlanSession::Outcome PlanSession::place_shown_pin(double x, double y) {
    const int index = shown_pin_;
    std::pair<double, double> before;
    const Outcome outcome = rewrite_plan(
        [&] {
            if (index < 0 || index >= static_cast<int>(plan_element().pins.size())) {
                return false;
            }
            txcore::Pin& pin = plan_element().pins[static_cast<std::size_t>(index)];
            before = {pin.x, pin.y};
            pin.x = x;
            pin.y = y;
            return true;
        },
        [&] {
            txcore::Pin& pin = plan_element().pins[static_cast<std::size_t>(index)];
            std::tie(pin.x, pin.y) = before;
        });
    if (outcome == Outcome::WRITTEN) {
        emit pin_placed(index);
    }
    return outcome;
}

PlanSession::Outcome PlanSession::set_photo(const QImage& photo) {
    std::optional<QImage> before;
    const Outcome outcome = rewrite_plan(
        [&] {
            before = board_->image;
            board_->image = photo;
            return true;
        },
        [&] { board_->image = std::move(before); });
    if (outcome == Outcome::WRITTEN) {
        emit photo_changed();
    }
    return outcome;
}

PlanSession::Outcome PlanSession::learn_tolerances() {
    std::vector<std::optional<double>> before;
    int with_threshold = 0;
    const Outcome outcome = rewrite_plan(
        [&] {
            // All learned before any is set: a comparison that fails leaves the plan as it was.
            std::vector<std::optional<double>> learned;
            for (const txcore::Pin& pin : plan_element().pins) {
                learned.push_back(learned_threshold_of(pin));
            }
            std::vector<txcore::Pin>& pins = plan_element().pins;
            for (std::size_t i = 0; i < pins.size(); ++i) {
                before.push_back(pins[i].threshold);
                pins[i].threshold = learned[i];
                with_threshold += learned[i] ? 1 : 0;
            }
            return true;
        },
        [&] {
            std::vector<txcore::Pin>& pins = plan_element().pins;
            for (std::size_t i = 0; i < before.size() && i < pins.size(); ++i) {
                pins[i].threshold = before[i];
            }
        });
    if (outcome == Outcome::WRITTEN) {
        TXLOG_INFO("Thresholds learned for {} of {} pins", with_threshold, before.size());
        std::fill(verdicts_.begin(), verdicts_.end(), std::nullopt);
        emit tolerances_learned();
    }
    return outcome;
}

bool PlanSession::open_plan() {
    Operation operation(*this);
    const std::optional<Location> location = locate(false, true);
    if (!location) {
        file_not_found_ = false;
        return false;
    }
    if (location->open_failed) {
        dialogs_->tell(plan_not_readable_text_);
    }
    return true;
}

std::optional<PlanSession::ShownPin> PlanSession::show_pin(int index_diff) {
    Operation operation(*this);
    const std::optional<Location> location = locate();
    if (!location) {
        return std::nullopt;
    }
    if (!location->has_plan || plan_element().pins.empty()) {
        file_not_found_ = true;
        return std::nullopt;
    }
    file_not_found_ = false;
    const std::vector<txcore::Pin>& pins = plan_element().pins;
    ShownPin shown;
    shown.count = static_cast<int>(pins.size());
    // Steps of a long press grow without bound; clamp in wide arithmetic.
    const long long wanted = static_cast<long long>(shown_pin_) + index_diff;
    set_shown_pin(static_cast<int>(std::clamp<long long>(wanted, 0, shown.count - 1)));
    shown.index = shown_pin_;
    const txcore::Pin& pin = pins[static_cast<std::size_t>(shown.index)];

    if (pin.comment) {
        shown.comment = QString::fromStdString(*pin.comment);
    }
    shown.stored = pin;
    const std::optional<txcore::Measurement> measurement = reference_measurement(pin);
    if (!measurement) {
        TXLOG_WARNING("Pin {} has no stored curve", shown.index + 1);
        shown.problem = PinProblem::NO_CURVE;
        return shown;
    }
    shown.curve = measurement->ivc;
    const std::optional<Current> current = find_current(measurement->settings.internal_resistance);
    const std::optional<Frequency> frequency =
        find_frequency(measurement->settings.probe_signal_frequency);
    const std::optional<Voltage> voltage = find_voltage(measurement->settings.max_voltage);
    if (!current || !frequency || !voltage) {
        TXLOG_WARNING(
            "Pin {} was measured in a mode this program does not have (internal "
            "resistance {} Ohm, probe signal frequency {} Hz, max voltage {} V); the mode "
            "stays as it is",
            shown.index + 1, measurement->settings.internal_resistance,
            measurement->settings.probe_signal_frequency, measurement->settings.max_voltage);
        shown.problem = PinProblem::UNKNOWN_MODE;
        return shown;
    }
    shown.mode = OperatingMode{*current, *frequency, *voltage};
    return shown;
}

void PlanSession::request_pin(int index) {
    emit pin_requested(index);
}

void PlanSession::record_test(std::optional<double> score, double threshold) {
    if (!board_ || shown_pin_ < 0 || shown_pin_ >= static_cast<int>(verdicts_.size())) {
        return;
    }
    PinVerdict verdict = PinVerdict::NOT_COMPARABLE;
    if (score && *score >= 0.0) {
        verdict = *score < threshold ? PinVerdict::PASS : PinVerdict::OVER_THRESHOLD;
    }
    verdicts_[static_cast<std::size_t>(shown_pin_)] = verdict;
    emit pin_tested(shown_pin_, score, threshold, verdict);
}

void PlanSession::drop() {
    set_board(std::nullopt, QString(), std::nullopt);
    set_shown_pin(0);
    last_saved_frame_pin_.reset();
}

void PlanSession::set_board(std::optional<txcore::Board> board, const QString& path,
                            std::optional<txcore::FileStamp> stamp) {
    const bool had_board = board_.has_value();
    board_ = std::move(board);
    board_path_ = path;
    board_stamp_ = std::move(stamp);
    verdicts_.assign(board_ && !board_->elements.empty() ? board_->elements.front().pins.size() : 0,
                     std::nullopt);
    if (board_) {
        emit plan_loaded(board_path_);
    } else if (had_board) {
        emit plan_closed();
    }
    if (had_board != board_.has_value()) {
        emit plan_loaded_changed(board_.has_value());
    }
}

void PlanSession::set_shown_pin(int index) {
    if (index == shown_pin_) {
        return;
    }
    shown_pin_ = index;
    emit shown_pin_changed(index);
}

// ------------------------------------------------------------------ media

bool PlanSession::defer_media_change(bool connected) {
    if (operation_depth_ == 0) {
        return false;
    }
    TXLOG_DEBUG("Removable medium {} during a plan operation; handled after it",
                connected ? "connected" : "disconnected");
    deferred_media_connected_ = connected;
    return true;
}

void PlanSession::apply_deferred_media_change() {
    if (!deferred_media_connected_) {
        return;
    }
    const bool connected = *deferred_media_connected_;
    deferred_media_connected_.reset();
    emit media_change_due(connected);
}

PlanSession::Operation::Operation(PlanSession& session) : session_(session) {
    ++session_.operation_depth_;
}

PlanSession::Operation::~Operation() {
    if (--session_.operation_depth_ == 0 && session_.deferred_media_connected_) {
        // Queued: run once the caller of the operation has returned as well, and never
        // from a destructor.
        QMetaObject::invokeMethod(
            &session_, [session = &session_] { session->apply_deferred_media_change(); },
            Qt::QueuedConnection);
    }
}

}  // namespace tarnixq
