// The measurement plan on the simulated measurer and the simulated multiplexer: walking the
// ring, editing, storing curves, callbacks and restore, and the faults of the walk: a pin without
// a reachable channel must not leave the previous channel on, a failed switch must not move the
// plan, the board's information must survive a save, and a restore must not leave the index
// behind the pins.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/analog_multiplexer_virtual.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/measurementmanager/measurement_plan.h"
#include "txcore/measurementmanager/measurement_system.h"

namespace {

using txcore::AnalogMultiplexerVirtual;
using txcore::Board;
using txcore::Element;
using txcore::IVMeasurerVirtual;
using txcore::MeasurementPlan;
using txcore::MultiplexerOutput;
using txcore::Pin;

// Pins are told apart by their comment; the channel is module 1, channel = position + 1,
// unless given.
Pin pin(const std::string& name, std::optional<MultiplexerOutput> output) {
    return Pin(0.0, 0.0, name, {}, output);
}

// Takes the module first, as in the 1:2 notation, while the constructor takes the channel first.
// Swapping them would go unnoticed for 1:1 but not for 1:2.
MultiplexerOutput out(int module, int channel) {
    return MultiplexerOutput(channel, module);
}

// [a, b] and [c, d] on channels 1:1 .. 1:4.
Board board_abcd() {
    // The pin at index n is on channel n + 1 of module 1. The tests that work out the expected
    // channel from the index depend on this.
    return Board({Element({pin("a", out(1, 1)), pin("b", out(1, 2))}),
                  Element({pin("c", out(1, 3)), pin("d", out(1, 4))})});
}

std::vector<std::string> sequence(const MeasurementPlan& plan) {
    std::vector<std::string> names;
    // Walks the pins in plan order across element borders, so the result shows the flat sequence
    // but not which element owns a pin; element_names shows that.
    for (const auto& [index, p] : plan.all_pins_iterator()) {
        names.push_back(p.comment.value_or("?"));
    }
    return names;
}

// Reads the elements directly instead of the plan's sequence. Comparing both views reveals an edit
// that reached only one of them. A plan can be passed here because it is accepted as a Board.
std::vector<std::vector<std::string>> element_names(const Board& board) {
    std::vector<std::vector<std::string>> names;
    for (const Element& element : board.elements) {
        names.emplace_back();
        for (const Pin& p : element.pins) {
            names.back().push_back(p.comment.value_or("?"));
        }
    }
    return names;
}

std::string current_name(const MeasurementPlan& plan) {
    const auto p = plan.get_current_pin();
    return p ? p->comment.value_or("?") : "<none>";
}

// What the observers saw.
struct Recorder {
    // An entry without a value records a notification sent while the plan had no pins.
    std::vector<std::optional<int>> pin_changes;
    std::vector<MultiplexerOutput> mux_changes;

    // The callbacks hold the address of this recorder, so it must stay in place while the plan can
    // call them. Assigning an empty recorder over it, as the tests do, clears the lists but keeps
    // the address and therefore the subscription.
    void attach(MeasurementPlan& plan) {
        plan.add_callback_func_for_pin_changes(
            [this](std::optional<int> index) { pin_changes.push_back(index); });
        plan.add_callback_func_for_mux_output_change(
            [this](const MultiplexerOutput& output) { mux_changes.push_back(output); });
    }
};

struct Fixture {
    // The plan is constructed from the measurer and the multiplexer, so both must be declared
    // before it: members are built in this order and destroyed in reverse, which keeps the devices
    // alive longer than the plan.
    IVMeasurerVirtual measurer;
    AnalogMultiplexerVirtual multiplexer;
    MeasurementPlan plan;
    Recorder seen;

    explicit Fixture(Board board, bool with_multiplexer = true)
        : plan(std::move(board), measurer, with_multiplexer ? &multiplexer : nullptr) {
        seen.attach(plan);
    }
};

struct MoveCase {
    const char* what;
    int start;
    std::function<void(MeasurementPlan&)> move;
    int index;
};

TEST(MeasurementPlan, MovesWalkTheRingAndSwitchTheChannel) {
    const std::vector<MoveCase> cases = {
        {"next from 0", 0, [](MeasurementPlan& p) { p.go_next_pin(); }, 1},
        {"next from the last wraps", 3, [](MeasurementPlan& p) { p.go_next_pin(); }, 0},
        {"prev from 0 wraps", 0, [](MeasurementPlan& p) { p.go_prev_pin(); }, 3},
        {"prev from 2", 2, [](MeasurementPlan& p) { p.go_prev_pin(); }, 1},
        {"jump", 0, [](MeasurementPlan& p) { p.go_pin(2); }, 2},
        {"jump to itself", 3, [](MeasurementPlan& p) { p.go_pin(3); }, 3},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(board_abcd());
        f.plan.go_pin(c.start);
        // Drops the notifications of the move to the start position, so that the checks below
        // count only the move under test.
        f.seen = {};
        c.move(f.plan);
        EXPECT_EQ(f.plan.get_current_index(), c.index);
        // Exactly one notification is expected, even for a jump to the pin that is already
        // current: from 3 to 3 still reports index 3 and switches to 1:4 again.
        EXPECT_EQ(f.seen.pin_changes, (std::vector<std::optional<int>>{c.index}));
        const MultiplexerOutput expected = out(1, c.index + 1);
        EXPECT_EQ(f.seen.mux_changes, (std::vector<MultiplexerOutput>{expected}));
        EXPECT_EQ(f.multiplexer.get_connected_channel(), expected);
    }
}

TEST(MeasurementPlan, JumpOutsideTheSequenceFailsAndChangesNothing) {
    // With four pins, 4 is the first index past the end. -1 is refused too, although
    // get_pin_with_index accepts it as the last pin.
    for (const int bad : {4, -1, 100}) {
        Fixture f(board_abcd());
        f.plan.go_pin(1);
        f.seen = {};
        // The exception is caught by hand because its message is compared as well; ADD_FAILURE
        // covers the case where nothing is thrown.
        try {
            f.plan.go_pin(bad);
            ADD_FAILURE() << bad;
        } catch (const txcore::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Pin " + std::to_string(bad) + " does not exist");
        }
        EXPECT_EQ(f.plan.get_current_index(), 1);
        EXPECT_TRUE(f.seen.pin_changes.empty());
        // Still the channel of index 1, so the index was refused without touching the multiplexer.
        EXPECT_EQ(f.multiplexer.get_connected_channel(), out(1, 2));
    }
}

TEST(MeasurementPlan, QueriesOfPinsAndIndexes) {
    Fixture f(board_abcd());
    EXPECT_EQ(f.plan.pins_number(), 4);
    EXPECT_EQ(sequence(f.plan), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Negative indexes count from the end: with four pins, -1 is index 3 and -4 is index 0. One
    // step further on either side, 4 or -5, gives no pin instead of an exception.
    const std::vector<std::pair<int, std::string>> lookups = {
        {0, "a"}, {3, "d"}, {-1, "d"}, {-4, "a"}, {4, "<none>"}, {-5, "<none>"}};
    for (const auto& [index, name] : lookups) {
        const auto p = f.plan.get_pin_with_index(index);
        EXPECT_EQ(p ? *p->comment : "<none>", name) << index;
    }
    EXPECT_TRUE(f.plan.check_pin_indices_change());
    f.plan.go_pin(3);
    EXPECT_FALSE(f.plan.check_pin_indices_change());

    Fixture empty{Board()};
    EXPECT_EQ(empty.plan.get_current_index(), std::nullopt);
    EXPECT_EQ(empty.plan.get_current_pin(), std::nullopt);
    EXPECT_FALSE(empty.plan.check_pin_indices_change());
    // Moving in an empty plan must not fail. Each move still notifies the pin observers, with no
    // index, while the multiplexer observers hear nothing because there is no channel to switch
    // to.
    empty.plan.go_next_pin();
    empty.plan.go_prev_pin();
    EXPECT_EQ(empty.seen.pin_changes,
              (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    EXPECT_TRUE(empty.seen.mux_changes.empty());
}

struct EditCase {
    const char* what;
    int start;
    bool append;  // else remove
    // The expected state after the edit, held twice: as the flat order of pins and as their
    // grouping into elements.
    std::vector<std::string> sequence;
    std::vector<std::vector<std::string>> elements;
    std::string current;
};

TEST(MeasurementPlan, InsertAndRemoveKeepElementsAndSequenceInStep) {
    // A new pin goes right behind the current one, into the same element, and becomes current:
    // after b it ends the first element instead of opening the second. A removal keeps the index,
    // so the following pin moves up into it: removing c at 2 makes d current. Only removing the
    // last pin lowers the index, here from 3 to 2.
    const std::vector<EditCase> cases = {
        {"append after c", 2, true, {"a", "b", "c", "x", "d"}, {{"a", "b"}, {"c", "x", "d"}}, "x"},
        {"append after d", 3, true, {"a", "b", "c", "d", "x"}, {{"a", "b"}, {"c", "d", "x"}}, "x"},
        {"append after b", 1, true, {"a", "b", "x", "c", "d"}, {{"a", "b", "x"}, {"c", "d"}}, "x"},
        {"remove c", 2, false, {"a", "b", "d"}, {{"a", "b"}, {"d"}}, "d"},
        {"remove the last", 3, false, {"a", "b", "c"}, {{"a", "b"}, {"c"}}, "c"},
        {"remove a", 0, false, {"b", "c", "d"}, {{"b"}, {"c", "d"}}, "b"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(board_abcd());
        f.plan.go_pin(c.start);
        f.seen = {};
        if (c.append) {
            f.plan.append_pin(pin("x", out(2, 1)));
        } else {
            f.plan.remove_current_pin();
        }
        EXPECT_EQ(sequence(f.plan), c.sequence);
        EXPECT_EQ(element_names(f.plan), c.elements);
        EXPECT_EQ(current_name(f.plan), c.current);
        // ASSERT rather than EXPECT, because the next line reads element 0. One edit gives one
        // notification, which must already carry the new index.
        ASSERT_EQ(f.seen.pin_changes.size(), 1u);
        EXPECT_EQ(f.seen.pin_changes[0], f.plan.get_current_index());
        EXPECT_TRUE(f.seen.mux_changes.empty());  // editing does not switch
    }
}

TEST(MeasurementPlan, EmptyBoardGetsAnElementForItsFirstPinAndLosesItsLastOne) {
    Fixture f{Board()};
    // There is no current pin to insert behind, so the plan has to create an element to hold this
    // one.
    f.plan.append_pin(pin("x", out(1, 1)));
    EXPECT_EQ(element_names(f.plan), (std::vector<std::vector<std::string>>{{"x"}}));
    EXPECT_EQ(f.plan.get_current_index(), 0);
    f.plan.append_pin(pin("y", out(1, 2)));
    EXPECT_EQ(f.plan.get_current_index(), 1);
    f.plan.remove_current_pin();
    f.plan.remove_current_pin();
    EXPECT_EQ(f.plan.pins_number(), 0);
    EXPECT_EQ(f.plan.get_current_index(), std::nullopt);
    f.plan.remove_current_pin();  // nothing to remove, still told
    // In order: x appended gives 0, y appended gives 1, y removed falls back to 0, x removed
    // leaves no index, and the removal from the empty plan reports no index once more.
    EXPECT_EQ(f.seen.pin_changes,
              (std::vector<std::optional<int>>{0, 1, 0, std::nullopt, std::nullopt}));
}

TEST(MeasurementPlan, StoresTheLastCurveOnTheCurrentPin) {
    Fixture f(board_abcd());
    f.plan.go_pin(2);
    f.measurer.nominal = 1000.0;
    // Measuring also leaves the curve cached in the measurer, and the save calls of the plan take
    // it from there. So a measurement has to come before each save that is meant to store
    // something new.
    const txcore::IVCurve first = f.measurer.measure_iv_curve();
    f.plan.save_last_measurement_as_test();
    f.measurer.measure_iv_curve();
    f.plan.save_last_measurement_as_test();
    // This is a copy of the pin, so later saves do not show in it; it has to be fetched again
    // after each change.
    auto c = *f.plan.get_current_pin();
    ASSERT_EQ(c.measurements.size(), 1u);  // the second test replaced the first
    EXPECT_EQ(c.measurements[0].is_reference, false);
    // The count alone would also fit a second save that was ignored; the differing curve shows
    // that the newer one took the place of the first.
    EXPECT_NE(c.measurements[0].ivc, first);

    // Unlike saving, appending keeps the test that is already there, so the pin now has two.
    f.plan.append_last_measurement_as_test();
    EXPECT_EQ(f.plan.get_current_pin()->get_non_reference_measurements().size(), 2u);

    f.measurer.measure_iv_curve();
    f.plan.save_last_measurement_as_reference();  // tests stay
    c = *f.plan.get_current_pin();
    // The two tests plus the new reference.
    EXPECT_EQ(c.measurements.size(), 3u);
    ASSERT_TRUE(c.get_reference_measurement());
    EXPECT_EQ(c.get_reference_measurement()->settings, f.measurer.get_settings());
    EXPECT_EQ(c.get_reference_measurement()->ivc, f.measurer.get_last_cached_iv_curve());

    // With true, the two tests and the previous reference are dropped, which takes the count from
    // three to one.
    f.plan.save_last_measurement_as_reference(true);  // only the new reference stays
    EXPECT_EQ(f.plan.get_current_pin()->measurements.size(), 1u);
    // Only the current pin was touched.
    for (int other : {0, 1, 3}) {
        EXPECT_TRUE(f.plan.get_pin_with_index(other)->measurements.empty()) << other;
    }

    Fixture empty{Board()};
    // A curve is measured first, so the error below can only come from the missing pin and not
    // from a missing measurement.
    empty.measurer.measure_iv_curve();
    try {
        empty.plan.save_last_measurement_as_reference();
        ADD_FAILURE();
    } catch (const txcore::ValueError& e) {
        EXPECT_STREQ(e.what(), "There are no pins in measurement plan");
    }
    EXPECT_TRUE(empty.seen.pin_changes.empty());
}

TEST(MeasurementPlan, CallbacksRunInOrderOverACopyOfTheirList) {
    Fixture f(board_abcd());
    std::vector<std::string> calls;
    // This also unsubscribes the fixture's recorder, leaving only the callbacks added below.
    f.plan.remove_all_callback_funcs_for_pin_changes();
    f.plan.add_callback_func_for_pin_changes([&](std::optional<int>) {
        calls.push_back("first");
        // Editing the list while it is being called must neither crash nor skip the second.
        f.plan.remove_all_callback_funcs_for_pin_changes();
        // Added during the first move, so it must wait for the second. That move goes from 1 to 2
        // and finds it alone in the list, hence "third 2" and no further "first" or "second".
        f.plan.add_callback_func_for_pin_changes(
            [&](std::optional<int> index) { calls.push_back("third " + std::to_string(*index)); });
    });
    f.plan.add_callback_func_for_pin_changes(
        [&](std::optional<int>) { calls.push_back("second"); });
    f.plan.go_next_pin();
    f.plan.go_next_pin();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third 2"}));

    // A callback may edit the plan it observes.
    Fixture g(board_abcd());
    // Removing b at index 1 moves c into index 1 and notifies again with 1. Without this flag, set
    // before the removal, the nested call would go on to remove c and then d.
    bool removed = false;
    g.plan.add_callback_func_for_pin_changes([&](std::optional<int> index) {
        if (!removed && index == 1) {
            removed = true;
            g.plan.remove_current_pin();
        }
    });
    g.plan.go_next_pin();
    EXPECT_EQ(sequence(g.plan), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(current_name(g.plan), "c");
}

// Fault: a pin without a channel (or with one the chain cannot reach) used to leave the
// previous pin's channel on, so a curve stored there was the previous pin's.
TEST(MeasurementPlan, PinWithoutReachableChannelSwitchesEverythingOff) {
    struct Case {
        const char* what;
        std::optional<MultiplexerOutput> output;
    };
    for (const Case& c :
         std::vector<Case>{{"no output", std::nullopt},
                           {"module beyond the chain", out(4, 1)},
                           {"channel 65", out(1, 65)},
                           {"half an address", MultiplexerOutput(5, std::nullopt)}}) {
        SCOPED_TRACE(c.what);
        Fixture f(Board({Element({pin("a", out(1, 1)), pin("b", c.output)})}));
        f.plan.go_pin(0);
        // Makes sure a channel really is on beforehand; otherwise finding none after the move
        // would prove nothing.
        ASSERT_EQ(f.multiplexer.get_connected_channel(), out(1, 1));
        f.seen = {};
        f.plan.go_next_pin();
        EXPECT_EQ(f.multiplexer.get_connected_channel(), std::nullopt);
        // Multiplexer observers are told about connected channels only, so switching off is silent
        // for them. The pin observers still learn that the plan has moved.
        EXPECT_TRUE(f.seen.mux_changes.empty());
        EXPECT_EQ(f.seen.pin_changes, (std::vector<std::optional<int>>{1}));
        EXPECT_EQ(f.plan.get_pins_without_multiplexer_outputs(), (std::vector<int>{1}));
    }
    // Without a multiplexer only a missing output counts.
    Fixture f(Board({Element({pin("a", out(9, 1)), pin("b", std::nullopt)})}), false);
    // Output 9:1 is not listed here because there is no chain to check it against; only the pin at
    // index 1, which has no output, is.
    EXPECT_EQ(f.plan.get_pins_without_multiplexer_outputs(), (std::vector<int>{1}));
}

// A multiplexer whose device fails on demand.
class FailingMultiplexer : public AnalogMultiplexerVirtual {
  public:
    bool fail = false;
    void connect_channel(const MultiplexerOutput& output) override {
        // Throws before the base class is called, so the simulated device keeps the channel it
        // had.
        if (fail) {
            throw txcore::OSError("line lost");
        }
        AnalogMultiplexerVirtual::connect_channel(output);
    }
};

// Fault: a failed switch used to move the index without telling anyone, so the next store
// landed on a pin the operator was not shown.
TEST(MeasurementPlan, FailedSwitchLeavesThePlanWhereItWas) {
    IVMeasurerVirtual measurer;
    FailingMultiplexer multiplexer;
    // Built by hand because Fixture holds a plain AnalogMultiplexerVirtual by value and cannot
    // take a derived one.
    MeasurementPlan plan(board_abcd(), measurer, &multiplexer);
    Recorder seen;
    seen.attach(plan);
    plan.go_pin(1);
    seen = {};
    // Turned on only after the move to pin 1 has succeeded, so there is a known position to stay
    // at.
    multiplexer.fail = true;
    // From index 1 these aim at 2, 0 and 3. The index is checked after each, so every attempt
    // starts from the same place.
    for (const auto& move : std::vector<std::function<void()>>{
             [&] { plan.go_next_pin(); }, [&] { plan.go_prev_pin(); }, [&] { plan.go_pin(3); }}) {
        EXPECT_THROW(move(), txcore::OSError);
        EXPECT_EQ(plan.get_current_index(), 1);
    }
    EXPECT_TRUE(seen.pin_changes.empty());
    EXPECT_TRUE(seen.mux_changes.empty());
    measurer.measure_iv_curve();
    // Storing shows where the plan really stands: the curve has to land on pin 1 and not on pin 2,
    // the target of the first failed move.
    plan.save_last_measurement_as_reference();
    EXPECT_TRUE(plan.get_pin_with_index(1)->get_reference_measurement());
    EXPECT_FALSE(plan.get_pin_with_index(2)->get_reference_measurement());
}

// Fault: a move whose switch succeeded but whose multiplexer callback then threw put the index
// back and left the new pin's channel on, so the next store recorded one pin as another.
TEST(MeasurementPlan, CallbackFailingAfterTheSwitchPutsTheChannelBackToo) {
    Fixture f(board_abcd());
    f.plan.go_pin(1);
    bool fail = true;
    // Registered after the move to pin 1, which would otherwise fail as well. By the time this
    // runs the device has already switched, so the plan has to undo the index and the channel, not
    // just the index.
    f.plan.add_callback_func_for_mux_output_change([&](const MultiplexerOutput&) {
        if (fail) {
            throw txcore::RuntimeError("observer failed");
        }
    });
    for (const auto& move : std::vector<std::function<void()>>{[&] { f.plan.go_next_pin(); },
                                                               [&] { f.plan.go_prev_pin(); },
                                                               [&] { f.plan.go_pin(3); }}) {
        EXPECT_THROW(move(), txcore::RuntimeError);
        EXPECT_EQ(f.plan.get_current_index(), 1);
        const auto connected = f.multiplexer.get_connected_channel();
        ASSERT_TRUE(connected);
        // 1:2 belongs to index 1. Index and channel must agree after each failed move, or the next
        // curve would be stored on the wrong pin.
        EXPECT_EQ(*connected, out(1, 2));
    }
    // Once the observer stops throwing, the same plan must move normally again; index 2 connects
    // 1:3.
    fail = false;
    f.plan.go_pin(2);
    EXPECT_EQ(*f.multiplexer.get_connected_channel(), out(1, 3));
}

// Fault: the plan dropped the board's information, so a plan saved as a board file lost the
// board's name, resolution and comment.
TEST(MeasurementPlan, SavedPlanKeepsTheBoardInformation) {
    Board board = board_abcd();
    board.pcb = txcore::PCBInfo("Power supply rev. 3", 118.5, "left half only");
    IVMeasurerVirtual measurer;
    // No multiplexer is passed, so the moves change only the index.
    MeasurementPlan plan(std::move(board), measurer);
    plan.go_pin(2);
    measurer.measure_iv_curve();
    plan.save_last_measurement_as_reference();

    // The directory and the saved file are deleted when this goes out of scope, so the board must
    // be loaded before then.
    QTemporaryDir dir;
    // Loads from the path that the save returns rather than from the one it was given, so the test
    // does not assume that they are equal.
    const QString path = txcore::save_board_to_ufiv(dir.filePath("plan.uzf"), plan);
    const Board loaded = txcore::load_board_from_ufiv(path);
    ASSERT_TRUE(loaded.pcb);
    EXPECT_EQ(loaded.pcb->pcb_name, "Power supply rev. 3");
    // Exact comparison works because 118.5 has an exact binary form, so any difference would come
    // from the saving or loading.
    EXPECT_EQ(loaded.pcb->image_resolution_ppcm, 118.5);
    EXPECT_EQ(loaded.pcb->comment, "left half only");
    ASSERT_EQ(element_names(loaded), element_names(plan));
    // Index 2 of the plan is the first pin of the second element, the one that received the
    // reference; the pin at index 0 must come back without measurements.
    EXPECT_TRUE(loaded.elements[1].pins[0].get_reference_measurement());
    EXPECT_TRUE(loaded.elements[0].pins[0].measurements.empty());
}

TEST(MeasurementPlan, RestorePutsTheBoardBackAndActsOnTheRestoredPins) {
    Fixture f(board_abcd());
    f.plan.go_pin(1);
    // The new pin lands at index 2 and becomes current, so the reference saved below goes to x and
    // not to b.
    f.plan.append_pin(pin("x", out(2, 1)));
    f.measurer.measure_iv_curve();
    f.plan.save_last_measurement_as_reference();
    f.plan.save_comment_to_pin_with_index(0, "edited");
    f.seen = {};
    f.plan.restore_original_board();
    EXPECT_EQ(sequence(f.plan), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Compares whole elements, so the edited comment and the stored curve must be gone too, not
    // just the extra pin.
    EXPECT_EQ(f.plan.elements, board_abcd().elements);
    // The index was 2 before the restore and is still within the four pins, so it stays, now
    // pointing at c instead of x.
    EXPECT_EQ(f.plan.get_current_index(), 2);
    f.plan.go_pin(1);
    // No new measurement is needed: the measurer still has the last curve, since restoring affects
    // only the board. The test must land on a pin of the restored board.
    f.plan.save_last_measurement_as_test();
    EXPECT_EQ(f.plan.get_pin_with_index(1)->measurements.size(), 1u);
    // Restoring again gives a fresh copy, not the one just edited.
    f.plan.restore_original_board();
    // If the plan had handed out its stored original instead of a copy, the test curve saved above
    // would have changed it and would still be here.
    EXPECT_TRUE(f.plan.get_pin_with_index(1)->measurements.empty());
}

// Fault: restoring a board with fewer pins left the index past the end, and the observers
// still showed pins that no longer existed.
TEST(MeasurementPlan, RestoreClampsTheIndexAndTellsTheObservers) {
    struct Case {
        const char* what;
        Board board;
        int appended;
        std::optional<int> index;
    };
    // In the first case two appends to two pins take the index to 3; restored to two pins, it is
    // cut to 1. In the second, three pins are added to an empty board and the restore leaves none,
    // so there is no index.
    std::vector<Case> cases;
    cases.push_back({"two pins, walked to the fourth",
                     Board({Element({pin("a", out(1, 1)), pin("b", out(1, 2))})}), 2, 1});
    cases.push_back({"empty board", Board(), 3, std::nullopt});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(std::move(c.board));
        for (int i = 0; i < c.appended; ++i) {
            // On the empty board the first round has no pin to go to, and go_pin would throw.
            if (f.plan.pins_number() > 0) {
                f.plan.go_pin(f.plan.pins_number() - 1);
            }
            f.plan.append_pin(pin("x" + std::to_string(i), out(2, i + 1)));
        }
        f.seen = {};
        f.plan.restore_original_board();
        EXPECT_EQ(f.plan.get_current_index(), c.index);
        EXPECT_EQ(f.plan.get_current_pin().has_value(), c.index.has_value());
        // The observers hear of the restore once, with the corrected index.
        EXPECT_EQ(f.seen.pin_changes, (std::vector<std::optional<int>>{c.index}));
    }
}

// A multiplexer whose reopening fails on demand, counting how often it was opened.
class CountingMultiplexer : public AnalogMultiplexerVirtual {
  public:
    explicit CountingMultiplexer(bool fail_open) : fail_open_(fail_open) {}
    int opened = 0;
    void open_device() override {
        // Counted before the possible throw, so a failed attempt is counted as well.
        ++opened;
        if (fail_open_) {
            throw txcore::OSError("no such device");
        }
        AnalogMultiplexerVirtual::open_device();
    }
    // The real device's rule: a device error while reopening is a failed reconnection.
    bool reconnect() override { return txcore::AnalogMultiplexerBase::reconnect(); }

  private:
    bool fail_open_;
};

TEST(MeasurementSystemMultiplexers, SwitchesEveryMultiplexerAndReconnectsEachOne) {
    struct Case {
        const char* what;
        std::vector<bool> fail_open;
        bool result;
    };
    // A failure in first place shows whether the remaining multiplexers are still tried; one in
    // last place shows that earlier successes do not hide it.
    for (const Case& c : std::vector<Case>{{"all reopen", {false, false, false}, true},
                                           {"the first fails", {true, false, false}, false},
                                           {"the last fails", {false, false, true}, false}}) {
        SCOPED_TRACE(c.what);
        txcore::MeasurementSystem::Measurers measurers;
        measurers.push_back(std::make_unique<IVMeasurerVirtual>());
        txcore::MeasurementSystem::Multiplexers multiplexers;
        std::vector<CountingMultiplexer*> seen;
        for (const bool fail : c.fail_open) {
            auto multiplexer = std::make_unique<CountingMultiplexer>(fail);
            // Ownership passes to the system below. The plain pointers are kept for looking at the
            // devices and are valid only while that system exists.
            seen.push_back(multiplexer.get());
            multiplexers.push_back(std::move(multiplexer));
        }
        txcore::MeasurementSystem system(std::move(measurers), std::move(multiplexers));
        EXPECT_TRUE(system.has_active_analog_multiplexers());
        system.set_multiplexer_output(out(3, 64));
        for (auto* multiplexer : seen) {
            EXPECT_EQ(multiplexer->get_connected_channel(), out(3, 64));
            // Reset so that only openings caused by the reconnect below are counted.
            multiplexer->opened = 0;
        }
        // One multiplexer that fails to reopen makes the whole result false, and its error is
        // reported through that result instead of being thrown.
        EXPECT_EQ(system.reconnect(), c.result);
        for (auto* multiplexer : seen) {
            EXPECT_EQ(multiplexer->opened, 1);  // asked even after a failure
        }
        // The system passes on the refusal of an unreachable address, whereas a plan that moves to
        // a pin with such an address just switches the channel off.
        EXPECT_THROW(system.set_multiplexer_output(out(4, 1)), txcore::BadMultiplexerOutputError);
    }
    EXPECT_FALSE(txcore::MeasurementSystem().has_active_analog_multiplexers());
}

}  // namespace
