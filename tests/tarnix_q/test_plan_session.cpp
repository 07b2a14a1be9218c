// The plan session without a window: real board files in a temporary folder, the operator's
// answers scripted, what the session announces recorded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "tarnix_q/meta_types.h"
#include "tarnix_q/screenshot/screenshot_file_manager.h"
#include "tarnix_q/testplan/plan_session.h"
#include "txcore/filemanager/board_file.h"

namespace tarnixq {
namespace {

using txcore::Board;
using txcore::Element;
using txcore::IVCurve;
using txcore::Measurement;
using txcore::Pin;
using Outcome = PlanSession::Outcome;

// Samples one full period of a unit sine, with each current being the voltage divided by the
// resistance. With 8 points, k = 2 gives v = 1, so resistor(100) holds 0.01 there. Equal arguments
// give equal curves, which is why the tests can compare a curve read back from a file with a
// freshly built one.
IVCurve resistor(double ohms, int points = 8) {
    std::vector<double> currents;
    std::vector<double> voltages;
    for (int k = 0; k < points; ++k) {
        const double v = std::sin(2 * M_PI * k / points);
        voltages.push_back(v);
        currents.push_back(v / ohms);
    }
    // Currents go first. Both vectors have the same type, so a swap would still compile.
    return IVCurve(currents, voltages);
}

// The mode of every pin built without one of its own; the showing test expects it back after a
// round trip through the file.
const OperatingMode MODE{Current::CURRENT_25MA, Frequency::FREQUENCY_1KHZ, Voltage::VOLTAGE_3_3V};

// Builds a pin with exactly one measurement, so the tests may use measurements.front() on it. The
// mode is stored only as measurement settings, and the session has to work it out again from
// those.
Pin pin_of(double ohms, std::optional<std::string> comment = std::nullopt,
           const OperatingMode& mode = MODE) {
    // The settings take frequency, voltage, current, while OperatingMode lists current first.
    return Pin(0, 0, std::move(comment),
               {Measurement(measurement_settings_for(mode.frequency, mode.voltage, mode.current),
                            resistor(ohms), std::nullopt, std::nullopt, true)});
}

// Puts one pin per value into a single element, the element that pins_on_disk reads. Position in
// the list is the pin index: board_of({100, 200}) has 200 ohms at index 1.
Board board_of(const std::vector<double>& ohms) {
    std::vector<Pin> pins;
    for (double value : ohms) {
        pins.push_back(pin_of(value));
    }
    return Board({Element(pins)});
}

// The pins of the plan in the file, as another program would read them.
std::vector<Pin> pins_on_disk(const QString& path) {
    // Goes around the session on purpose, so a test sees what was really written and not what the
    // session remembers. The board must have at least one element.
    return txcore::load_board_from_ufiv(path).elements.front().pins;
}

// Answers the session's questions from a script and writes down what it was told.
class ScriptedDialogs : public PlanSession::Dialogs {
  public:
    QString choose_file_to_save(const QString& proposal) override {
        proposals.push_back(proposal);
        return next_answer();
    }
    QString choose_file_to_open(const QString& folder) override {
        proposals.push_back(folder);
        return next_answer();
    }
    void tell(const QString& text) override { told.push_back(text); }

    // Used up from the front, one per dialog. Assigning a new list replaces whatever was left, and
    // a null QString stands for a cancelled dialog.
    std::deque<QString> answers;
    std::vector<QString> proposals;
    std::vector<QString> told;

  private:
    // An unexpected dialog fails the test but still returns, with the same null string as a
    // cancel, so the session can finish its operation instead of hanging.
    QString next_answer() {
        if (answers.empty()) {
            ADD_FAILURE() << "a file dialog nobody expected";
            return QString();
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Gives each test its own folder. The session is a local of the test and the storage a member
// here, so the session goes first and its plain pointer to the storage stays valid.
class PlanSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The spies record the session's own types inside QVariant, which needs them registered
        // with Qt first.
        register_meta_types();
        ASSERT_TRUE(dir.isValid());
    }

    // A session as on the instrument: the plan is Reference/board.uzf of the storage's place.
    std::unique_ptr<PlanSession> make_session(bool save_as_dialogs = false) {
        // No external medium is given, so the temporary folder is the only place for the plan.
        // Call make_session once per test: a second call destroys the storage that the first
        // session still points to.
        storage = std::make_unique<ScreenshotFileManager>("Tarnix Q", std::nullopt, dir.path(),
                                                          save_as_dialogs);
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The pointer is taken before the move, as the session owns the dialogs afterwards. It may
        // be used only while that session lives.
        dialogs = scripted.get();
        return std::make_unique<PlanSession>(storage.get(), save_as_dialogs, std::move(scripted));
    }
    QString plan_path() const { return QDir(dir.path()).filePath("Reference/board.uzf"); }
    // Writes the file without telling the session, as another program would. The assertion leaves
    // only this helper, not the calling test.
    void write_plan(const Board& board) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(plan_path()).path()));
        txcore::save_board_to_ufiv(plan_path(), board);
    }
    // Adds the index to the resistance, so the curve shows which index the maker was given:
    // maker(300) called for index 1 yields 301 ohms.
    static PlanSession::PinMaker maker(double ohms) {
        return [ohms](int index) { return pin_of(ohms + index); };
    }

    QTemporaryDir dir;
    std::unique_ptr<ScreenshotFileManager> storage;
    ScriptedDialogs* dialogs = nullptr;
};

// Follows a plan from no file at all to two pins, checking at each step the outcome, the file and
// the signals.
TEST_F(PlanSessionTest, AddingPinsMakesAPlanAndWritesEachPin) {
    auto session = make_session();
    QSignalSpy loaded(session.get(), &PlanSession::plan_loaded);
    QSignalSpy added(session.get(), &PlanSession::pin_added);
    QSignalSpy shown(session.get(), &PlanSession::shown_pin_changed);

    EXPECT_EQ(session->add_pin(true, maker(100)), Outcome::WRITTEN);
    EXPECT_TRUE(session->get_plan_loaded());
    EXPECT_EQ(session->get_board_path(), plan_path());
    // After its own write the session holds the stamp of the file as it now stands. That lets the
    // later add go through instead of being taken for a change made elsewhere.
    EXPECT_EQ(session->get_board_stamp(), std::optional(txcore::file_stamp(plan_path())));
    ASSERT_EQ(pins_on_disk(plan_path()).size(), 1u);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toString(), plan_path());

    // A plan with pins takes no pin "only if empty"; the plan is shown as it is.
    EXPECT_EQ(session->add_pin(true, maker(200)), Outcome::UNCHANGED);
    EXPECT_EQ(pins_on_disk(plan_path()).size(), 1u);

    EXPECT_EQ(session->add_pin(false, maker(300)), Outcome::WRITTEN);
    const std::vector<Pin> pins = pins_on_disk(plan_path());
    ASSERT_EQ(pins.size(), 2u);
    // The maker got the index of the new pin.
    EXPECT_EQ(pins[1].measurements.front().ivc, resistor(301));
    EXPECT_EQ(session->get_shown_pin(), 1);
    // Two signals for three calls: the refused pin announced nothing.
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added.at(1).at(0).toInt(), 1);
    // The first pin landed on index 0, where the shown pin already stood, so only the move from 0
    // to 1 is announced.
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(dialogs->told.empty());
}

TEST_F(PlanSessionTest, NoPinMadeWritesNothing) {
    auto session = make_session();
    // A maker may return no pin. The session must then stop before it creates a plan, or an empty
    // file would be left behind.
    EXPECT_EQ(session->add_pin(true, [](int) { return std::optional<Pin>(); }), Outcome::STOPPED);
    EXPECT_FALSE(QFileInfo::exists(plan_path()));
    EXPECT_FALSE(session->get_plan_loaded());
}

TEST_F(PlanSessionTest, ShowingPinsStepsWithinThePlanAndSaysWhatEachPinIs) {
    // Each of the four pins is a different case: a plain one, one with a comment and another mode,
    // one with settings that match no mode, and one without measurements.
    Board board = board_of({100, 200, 300});
    board.elements.front().pins[1] = pin_of(
        200, "R12", {Current::CURRENT_250UA, Frequency::FREQUENCY_10HZ, Voltage::VOLTAGE_12V});
    // Measured in a mode the program does not have.
    board.elements.front().pins[2].measurements.front().settings.internal_resistance = 12345.0;
    board.elements.front().pins.push_back(Pin(0, 0, std::nullopt, {}));
    write_plan(board);
    auto session = make_session();

    // One call of show_pin and what it must return. The diff is relative to the pin shown before,
    // so the steps depend on each other and on their order.
    struct Step {
        int diff;
        int index;
        std::optional<QString> comment;
        std::optional<OperatingMode> mode;
        std::optional<PlanSession::PinProblem> problem;
        bool has_curve;
    };
    // The large steps check that the index stops at the ends: from 2, a step of 1000000 gives 3,
    // the last pin, and from there -2147483647 gives 0. Neither wraps around.
    const std::vector<Step> steps = {
        {0, 0, std::nullopt, MODE, std::nullopt, true},
        {1, 1, QString("R12"),
         OperatingMode{Current::CURRENT_250UA, Frequency::FREQUENCY_10HZ, Voltage::VOLTAGE_12V},
         std::nullopt, true},
        {1, 2, std::nullopt, std::nullopt, PlanSession::PinProblem::UNKNOWN_MODE, true},
        {1000000, 3, std::nullopt, std::nullopt, PlanSession::PinProblem::NO_CURVE, false},
        {-2147483647, 0, std::nullopt, MODE, std::nullopt, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        const std::optional<PlanSession::ShownPin> shown = session->show_pin(step.diff);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->index, step.index);
        EXPECT_EQ(session->get_shown_pin(), step.index);
        EXPECT_EQ(shown->count, 4);
        EXPECT_EQ(shown->comment, step.comment);
        EXPECT_EQ(shown->mode, step.mode);
        EXPECT_EQ(shown->problem, step.problem);
        // An unknown mode still leaves a curve to show; only the pin without measurements has
        // none.
        EXPECT_EQ(shown->curve.has_value(), step.has_curve);
        EXPECT_FALSE(session->get_file_not_found());
    }
}

TEST_F(PlanSessionTest, WithoutAPlanNothingIsShownAndTheFileIsNotFound) {
    auto session = make_session();
    // Looking for a plan that is not there yields no pin and sets the flag, which the next
    // successful look clears again.
    EXPECT_FALSE(session->show_pin(0).has_value());
    EXPECT_TRUE(session->get_file_not_found());
    write_plan(board_of({100}));
    // Makes the session forget its state, so that the next call looks at the disk afresh.
    session->drop();
    EXPECT_TRUE(session->show_pin(0).has_value());
    EXPECT_FALSE(session->get_file_not_found());
}

TEST_F(PlanSessionTest, StoringReplacesThePinOnShowOnDisk) {
    write_plan(board_of({100, 200}));
    auto session = make_session();
    // Loads the plan and moves to index 1 in one call, since the diff counts from index 0.
    ASSERT_TRUE(session->show_pin(1).has_value());
    QSignalSpy saved(session.get(), &PlanSession::pin_saved);

    // The 7 identifies the frame whose curve is stored; the session remembers it together with pin
    // index 1 for the questions below. The last argument asks for no file dialog.
    EXPECT_EQ(session->store_pin(pin_of(999, "C3"), 7, false), Outcome::WRITTEN);
    std::vector<Pin> pins = pins_on_disk(plan_path());
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].measurements.front().ivc, resistor(100));
    EXPECT_EQ(pins[1].measurements.front().ivc, resistor(999));
    EXPECT_EQ(pins[1].comment, std::optional<std::string>("C3"));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).toInt(), 1);

    // The frame's curve belongs to pin 2; on pin 1 the session says where it went.
    EXPECT_FALSE(session->frame_stored_in_other_pin(7).has_value());
    ASSERT_TRUE(session->show_pin(-1).has_value());
    // The same frame now gives index 1, because pin 0 is on show. Frame 8 was never stored, so it
    // gives nothing on any pin.
    EXPECT_EQ(session->frame_stored_in_other_pin(7), std::optional<int>(1));
    EXPECT_FALSE(session->frame_stored_in_other_pin(8).has_value());
}

TEST_F(PlanSessionTest, APlanChangedElsewhereIsNeitherOverwrittenNorKept) {
    write_plan(board_of({100, 200}));
    auto session = make_session();
    // The plan has to be read before the other program writes, or the session would have no
    // earlier state to compare with.
    ASSERT_TRUE(session->show_pin(0).has_value());
    QSignalSpy closed(session.get(), &PlanSession::plan_closed);
    // Another program writes the plan after it was read here.
    txcore::save_board_to_ufiv(plan_path(), board_of({100, 200, 300}));
    // Taken as bytes and before the session acts, so that even a rewrite with the same pins would
    // be noticed.
    const QByteArray theirs = [this] {
        QFile file(plan_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The store is refused, the plan is closed and the operator is told once. The new curve goes
    // nowhere.
    EXPECT_EQ(session->store_pin(pin_of(999), 1, false), Outcome::CHANGED_ELSEWHERE);
    QFile file(plan_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), theirs);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(session->get_plan_loaded());
    ASSERT_EQ(dialogs->told.size(), 1u);
    // Shown again, the plan is what the other program wrote.
    const std::optional<PlanSession::ShownPin> shown = session->show_pin(0);
    ASSERT_TRUE(shown.has_value());
    // Three pins prove that the plan was read again; the one held before had two.
    EXPECT_EQ(shown->count, 3);
}

TEST_F(PlanSessionTest, AnUnreadablePlanIsMovedAsideAndANewOneStarted) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plan_path()).path()));
    QFile bad(plan_path());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip archive");
    // Closing flushes the text to disk, so the session meets the whole file.
    bad.close();
    auto session = make_session();

    // The pin is written in spite of the bad file, because that file is first renamed and a new
    // plan takes its place.
    EXPECT_EQ(session->add_pin(true, maker(100)), Outcome::WRITTEN);
    EXPECT_EQ(pins_on_disk(plan_path()).size(), 1u);
    // The middle of the name varies, so the file is found by pattern. Its content must have
    // survived the renaming, and the message must name it so the operator can find it.
    const QStringList aside =
        QDir(QFileInfo(plan_path()).path()).entryList({"board.unreadable-*.uzf"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(QFileInfo(plan_path()).path()).filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a zip archive"));
    ASSERT_EQ(dialogs->told.size(), 1u);
    EXPECT_TRUE(dialogs->told.front().contains(aside.front()));
}

TEST_F(PlanSessionTest, DialogsChooseTheFileAndCancelWritesNothing) {
    // Dialogs are switched on in the storage and the session alike. This call also sets the
    // dialogs member, so it has to come before any answers are scripted.
    auto session = make_session(true);
    const QString chosen = QDir(dir.path()).filePath("line2");
    write_plan(board_of({100}));
    dialogs->answers = {plan_path()};
    ASSERT_TRUE(session->open_plan());
    ASSERT_TRUE(session->show_pin(0).has_value());

    // Cancelled: nothing is written, not even into the plan on show.
    dialogs->answers = {QString()};
    // The last argument makes the session ask for a file even though a plan is already open.
    EXPECT_EQ(session->store_pin(pin_of(555), 1, true), Outcome::STOPPED);
    EXPECT_EQ(pins_on_disk(plan_path()).front().measurements.front().ivc, resistor(100));

    // A name typed without extension is written as ".uzf", with the plan on show.
    dialogs->answers = {chosen};
    EXPECT_EQ(session->store_pin(pin_of(555), 2, true), Outcome::WRITTEN);
    // The session moves on to the new file. The plan opened first keeps its 100 ohms, as the check
    // on its path shows.
    EXPECT_EQ(session->get_board_path(), chosen + ".uzf");
    EXPECT_EQ(pins_on_disk(chosen + ".uzf").front().measurements.front().ivc, resistor(555));
    EXPECT_EQ(pins_on_disk(plan_path()).front().measurements.front().ivc, resistor(100));
}

TEST_F(PlanSessionTest, AnUnreadableFileOpenedLeavesThePlanOnShow) {
    auto session = make_session(true);
    write_plan(board_of({100, 200}));
    dialogs->answers = {plan_path()};
    ASSERT_TRUE(session->open_plan());
    const QString bad_path = QDir(dir.path()).filePath("bad.uzf");
    QFile bad(bad_path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();

    dialogs->answers = {bad_path};
    // The result is true even though the file could not be read, so it does not tell whether the
    // chosen file became the plan. The message and the unchanged path do.
    EXPECT_TRUE(session->open_plan());
    EXPECT_EQ(dialogs->told.size(), 1u);
    EXPECT_EQ(session->get_board_path(), plan_path());
    // The storage must not remember the bad file either, or it would be offered as the plan's
    // location from then on.
    EXPECT_EQ(storage->last_reference_path(), std::optional<QString>(plan_path()));
    const std::optional<PlanSession::ShownPin> shown = session->show_pin(0);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->count, 2);
}

TEST_F(PlanSessionTest, MediaChangesWaitForTheOutermostOperation) {
    auto session = make_session();
    QSignalSpy due(session.get(), &PlanSession::media_change_due);
    // With no operation running there is nothing to wait for: false means the change was not taken
    // over and the caller deals with it.
    EXPECT_FALSE(session->defer_media_change(true));
    {
        // Operations nest. Ending the inner one releases nothing while the outer one is open, so
        // the second deferral is accepted as well.
        PlanSession::Operation outer(*session);
        {
            PlanSession::Operation inner(*session);
            EXPECT_TRUE(session->defer_media_change(true));
        }
        // Only the last change counts.
        EXPECT_TRUE(session->defer_media_change(false));
        // Running the event loop inside the scope shows that the change is really held back, not
        // merely queued.
        QCoreApplication::processEvents();
        EXPECT_EQ(due.count(), 0);
    }
    EXPECT_EQ(due.count(), 0);  // queued: never from inside the scope's end
    QCoreApplication::processEvents();
    ASSERT_EQ(due.count(), 1);
    // The changes deferred were true and then false, and one signal carries the false.
    EXPECT_FALSE(due.at(0).at(0).toBool());
}

TEST_F(PlanSessionTest, TestsOfThePinOnShowGiveItsVerdict) {
    write_plan(board_of({100, 200}));
    auto session = make_session();
    // Without a plan nothing is tested.
    session->record_test(0.0, 0.15);
    // The score of 0.0 above would have passed, but no plan is loaded and so it is not recorded.
    EXPECT_TRUE(session->get_pin_verdicts().empty());
    ASSERT_TRUE(session->show_pin(1).has_value());
    QSignalSpy tested(session.get(), &PlanSession::pin_tested);

    struct Case {
        std::optional<double> score;
        PinVerdict verdict;
    };
    // The threshold is 0.15 throughout. A score equal to it is already over, while a negative
    // score and a missing one both count as not comparable.
    for (const Case& c : std::vector<Case>{{0.1, PinVerdict::PASS},
                                           {0.15, PinVerdict::OVER_THRESHOLD},
                                           {-1.0, PinVerdict::NOT_COMPARABLE},
                                           {std::nullopt, PinVerdict::NOT_COMPARABLE}}) {
        session->record_test(c.score, 0.15);
        ASSERT_EQ(session->get_pin_verdicts().size(), 2u);
        // The list has an entry for each pin, and the one not on show stays without a verdict.
        EXPECT_FALSE(session->get_pin_verdicts()[0].has_value());
        EXPECT_EQ(session->get_pin_verdicts()[1], std::optional<PinVerdict>(c.verdict));
        // Taking the record out leaves the spy empty for the next round, so each round reads its
        // own signal.
        const QList<QVariant> last = tested.takeLast();
        EXPECT_EQ(last.at(0).toInt(), 1);
        EXPECT_EQ(last.at(1).value<std::optional<double>>(), c.score);
        EXPECT_EQ(last.at(2).toDouble(), 0.15);
        EXPECT_EQ(last.at(3).value<PinVerdict>(), c.verdict);
    }
    // A new reference curve has not been tested yet.
    EXPECT_EQ(session->store_pin(pin_of(300), 1, false), Outcome::WRITTEN);
    // Storing a new reference clears the verdict at that index, since it was reached against the
    // old curve.
    EXPECT_FALSE(session->get_pin_verdicts()[1].has_value());
    session->drop();
    EXPECT_TRUE(session->get_pin_verdicts().empty());
    // Dropping the plan also returns the shown pin from 1 to 0.
    EXPECT_EQ(session->get_shown_pin(), 0);
}

TEST_F(PlanSessionTest, APinRequestIsPassedToWhoeverShowsThePlan) {
    auto session = make_session();
    QSignalSpy requested(session.get(), &PlanSession::pin_requested);
    // The session only passes the number on. It neither checks it against a plan, as none is
    // loaded here, nor moves the shown pin.
    session->request_pin(4);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toInt(), 4);
    // Read by name, so this covers the Qt property as well as the value.
    EXPECT_EQ(session->property("shown_pin").toInt(), 0);
}

}  // namespace
}  // namespace tarnixq
