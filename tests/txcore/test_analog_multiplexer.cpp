// The multiplexers: the real one against our library and the multiplexer emulator (a real
// process whose state file tells what is switched), the simulated one, and the address factory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/txcore/mux_emulator.h"
#include "txbase/errors.h"
#include "txcore/analogmultiplexer/analog_multiplexer.h"
#include "txcore/analogmultiplexer/analog_multiplexer_virtual.h"
#include "txcore/analogmultiplexer/multiplexer_address.h"
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"

using txcore::AnalogMultiplexer;
using txcore::AnalogMultiplexerBase;
using txcore::AnalogMultiplexerVirtual;
using txcore::BadMultiplexerOutputError;
using txcore::ModuleTypes;
using txcore::MultiplexerOutput;
using txtest::MuxEmulator;

namespace {

// MultiplexerOutput takes the channel first.
MultiplexerOutput output(std::optional<int> module, std::optional<int> channel) {
    // Callers write the module first, as the state file does: output(3, 64) is module 3, channel
    // 64, and reads "3:64" there. The swap happens here alone.
    return MultiplexerOutput(channel, module);
}

// Passes only if connecting throws the bad-output error with this exact message. An exception of
// another type is not caught here and fails the whole test, while a connection that succeeds is
// recorded as a failure and the test continues.
void expect_bad_output(AnalogMultiplexerBase& mux, const MultiplexerOutput& out,
                       const std::string& what) {
    try {
        mux.connect_channel(out);
        ADD_FAILURE() << what << ": connected";
    } catch (const BadMultiplexerOutputError& e) {
        EXPECT_STREQ(e.what(), "Invalid module or channel number") << what;
    }
}

// ---------------------------------------------------------------- output checks

struct OutputCase {
    // An absent number is a case of its own, passed on as an empty optional, not as zero.
    std::optional<int> module;
    std::optional<int> channel;
    bool correct;
};

// The same check for both multiplexers; the real one's chain here has a gap at position 2.
TEST(MultiplexerOutputs, CheckedAlikeByTheRealAndTheSimulatedMultiplexer) {
    MuxEmulator emulator("A,0,AB");
    AnalogMultiplexer real(emulator.uri());
    AnalogMultiplexerVirtual simulated;
    // Accepted rows come first, so by the time the refused ones run, module 3, channel 64 is
    // connected and a stray switch would be seen. Channels 1 and 64 are the accepted edges, 0 and
    // 65 the values just outside them.
    const OutputCase real_cases[] = {
        {1, 1, true},
        {1, 64, true},
        {3, 64, true},
        {2, 1, false},  // the empty slot: module numbers are positions, not counts
        {4, 1, false},
        {0, 1, false},
        {1, 0, false},
        {1, 65, false},
        {-1, 1, false},
        {std::nullopt, 1, false},
        {1, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    // The simulated chain has three modules, so module 3 is accepted and module 4 refused. The
    // last accepted row leaves 1:1 connected for the refused rows to preserve.
    const OutputCase simulated_cases[] = {
        {3, 64, true},
        {1, 1, true},
        {4, 1, false},
        {3, 65, false},
        {3, 0, false},
        {std::nullopt, 1, false},
        {1, std::nullopt, false},
    };
    // Asks is_correct_output first, then checks that connect_channel agrees with it. The line_a
    // callback reads the emulator's state file, so a wrong switch is noticed even if the library
    // reports the expected channel. An empty callback skips that part, as the simulated
    // multiplexer has no such file.
    const auto check = [](AnalogMultiplexerBase& mux, const OutputCase& c,
                          const std::function<std::string()>& line_a) {
        const std::string what = "module " + (c.module ? std::to_string(*c.module) : "absent") +
                                 ", channel " + (c.channel ? std::to_string(*c.channel) : "absent");
        EXPECT_EQ(mux.is_correct_output(output(c.module, c.channel)), c.correct) << what;
        if (c.correct) {
            mux.connect_channel(output(c.module, c.channel));
            EXPECT_EQ(mux.get_connected_channel(), output(c.module, c.channel)) << what;
            if (line_a) {
                EXPECT_EQ(line_a(), std::to_string(*c.module) + ":" + std::to_string(*c.channel));
            }
        } else {
            // Both views are taken before the attempt, because a refused output must leave the
            // earlier connection in place, not switch it off. In the real run the line has to stay
            // at "3:64" through all the refused rows.
            const auto before = mux.get_connected_channel();
            const std::string line_before = line_a ? line_a() : "";
            expect_bad_output(mux, output(c.module, c.channel), what);
            EXPECT_EQ(mux.get_connected_channel(), before) << what << ": something was switched";
            if (line_a) {
                EXPECT_EQ(line_a(), line_before) << what;
            }
        }
    };
    for (const OutputCase& c : real_cases) {
        check(real, c, [&] { return emulator.line_a(); });
    }
    EXPECT_TRUE(real.is_open());  // invalid values never close the device
    for (const OutputCase& c : simulated_cases) {
        // A null callback becomes an empty std::function, which tests as false inside the check.
        check(simulated, c, nullptr);
    }
}

// ---------------------------------------------------------------- the real multiplexer

TEST(AnalogMultiplexer, ReadsTheChainByPositionOnOpening) {
    struct Case {
        std::string chain;
        std::vector<ModuleTypes> expected;
    };
    // Empty slots before or between modules keep their place, since later modules are numbered by
    // position. Empty slots after the last module are dropped: "A,0,0" gives one entry and "0"
    // gives none.
    const Case cases[] = {
        {"A,AB", {ModuleTypes::MODULE_TYPE_A, ModuleTypes::MODULE_TYPE_AB}},
        {"A,0,AB",
         {ModuleTypes::MODULE_TYPE_A, ModuleTypes::NO_MODULE, ModuleTypes::MODULE_TYPE_AB}},
        {"0,A", {ModuleTypes::NO_MODULE, ModuleTypes::MODULE_TYPE_A}},
        {"A,0,0", {ModuleTypes::MODULE_TYPE_A}},
        {"0", {}},
    };
    for (const Case& c : cases) {
        MuxEmulator emulator(c.chain);
        // The second argument puts off opening, which lets the test see that the chain is empty
        // until open_device reads it.
        AnalogMultiplexer mux(emulator.uri(), true);
        EXPECT_TRUE(mux.get_chain_info().empty());
        mux.open_device();
        EXPECT_EQ(mux.get_chain_info(), c.expected) << c.chain;
    }
}

TEST(AnalogMultiplexer, GapChainSendsModuleTwoToPositionTwo) {
    // Chain [1, 0, 2]: module 2 is the empty slot and refused; module 3 is the AB module.
    MuxEmulator emulator("A,0,AB");
    AnalogMultiplexer mux(emulator.uri());
    expect_bad_output(mux, output(2, 5), "module 2 of A,0,AB");
    // No request at all reached the emulator, so the refusal came from the library's own check of
    // the chain and not from the device's answer.
    EXPECT_EQ(emulator.requests("set_channel_for_line_a"), 0);
    mux.connect_channel(output(3, 5));
    EXPECT_EQ(emulator.line_a(), "3:5");
}

TEST(AnalogMultiplexer, SwitchesLineAAndReadsItBack) {
    MuxEmulator emulator("A,AB,0,A");
    AnalogMultiplexer mux(emulator.uri());
    EXPECT_EQ(mux.get_connected_channel(), std::nullopt);  // module 0 from the device
    mux.connect_channel(output(2, 17));
    EXPECT_EQ(emulator.line_a(), "2:17");
    EXPECT_EQ(mux.get_connected_channel(), output(2, 17));
    mux.disconnect_all_channels();
    EXPECT_EQ(emulator.line_a(), "off");
    EXPECT_EQ(mux.get_connected_channel(), std::nullopt);
}

// A padding zero byte left at the end of a text would count towards its length and make these
// comparisons fail.
TEST(AnalogMultiplexer, IdentityTextsWithoutZeroBytes) {
    MuxEmulator emulator("A", {"--serial", "77"});
    AnalogMultiplexer mux(emulator.uri());
    const auto identity = mux.get_identity_information();
    EXPECT_EQ(identity.manufacturer, "Norvale");
    EXPECT_EQ(identity.product_name, "TXMUX emulator");
    EXPECT_EQ(identity.controller_name, "txmux-emu");
    EXPECT_EQ(identity.reserved, "");
    EXPECT_EQ(identity.firmware_version, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(identity.hardware_version, (std::array<int, 3>{1, 0, 2}));
    EXPECT_EQ(identity.serial_number, 77);
}

TEST(AnalogMultiplexer, AnyDeviceErrorClosesItAndReconnectReopensAndRereadsTheChain) {
    struct Case {
        std::string failing;
        int code;
        std::function<void(AnalogMultiplexer&)> operation;
        bool closes;
    };
    // Each row names the command the emulator is told to fail and the code it answers with. Module
    // 1, channel 1 exists in the chain "A,A", so the library's own check lets the request through
    // and the error really comes from the device.
    const Case cases[] = {
        {"set_channel_for_line_a", -1,
         [](AnalogMultiplexer& m) { m.connect_channel(output(1, 1)); }, true},
        {"all_channels_off", -4, [](AnalogMultiplexer& m) { m.disconnect_all_channels(); }, true},
        {"get_identity_information", -5, [](AnalogMultiplexer& m) { m.get_identity_information(); },
         true},
        {"get_channel_for_line_a", -2, [](AnalogMultiplexer& m) { m.get_connected_channel(); },
         true},
        // An invalid value answered by the device is not a device error.
        {"set_channel_for_line_a", -3,
         [](AnalogMultiplexer& m) { m.connect_channel(output(1, 1)); }, false},
    };
    for (const Case& c : cases) {
        MuxEmulator emulator("A,A", {"--fail", c.failing + "=" + std::to_string(c.code)});
        AnalogMultiplexer mux(emulator.uri());
        ASSERT_TRUE(mux.is_open());
        // Both kinds of failure throw the same type. What sets code -3 apart is that the device
        // stays open afterwards.
        EXPECT_THROW(c.operation(mux), txcore::txmux::Errors::QorbError) << c.failing;
        EXPECT_EQ(mux.is_open(), !c.closes) << c.failing << " " << c.code;
        if (c.closes) {
            // Counted before reconnect, so the one close seen here belongs to the failed operation
            // itself.
            EXPECT_EQ(emulator.requests("close_device"), 1) << c.failing;
            EXPECT_TRUE(mux.reconnect()) << c.failing;
            EXPECT_TRUE(mux.is_open());
            // One read of the chain comes from the constructor and the second from reconnect; a
            // count of 1 would mean the old chain was kept.
            EXPECT_EQ(emulator.requests("get_chain_structure"), 2) << c.failing;
        }
    }
}

TEST(AnalogMultiplexer, ReconnectSeesAChangedChainAndFailsWhileUnplugged) {
    // The program's address is a place of our own that we point at whichever emulator is
    // "plugged in" there.
    QTemporaryDir place;
    const std::string port = place.filePath("ttyPLACE").toStdString();
    const auto plug = [&](const MuxEmulator& emulator) {
        std::remove(port.c_str());
        ASSERT_EQ(
            ::symlink(emulator.uri().substr(std::string("com://").size()).c_str(), port.c_str()),
            0);
    };
    auto first = std::make_unique<MuxEmulator>("A");
    plug(*first);
    AnalogMultiplexer mux("com://" + port);
    EXPECT_EQ(mux.get_chain_info().size(), 1u);
    // Destroying the emulator stops its process, but the link at our address stays and now leads
    // nowhere useful.
    first.reset();  // unplugged
    EXPECT_THROW(mux.connect_channel(output(1, 1)), txcore::RuntimeError);
    EXPECT_FALSE(mux.is_open());
    // A failed reconnect is reported as false, not thrown, and leaves the multiplexer closed so
    // that it can be tried again later.
    EXPECT_FALSE(mux.reconnect());
    EXPECT_FALSE(mux.is_open());

    MuxEmulator second("A,AB,A");  // plugged back with a longer chain
    plug(second);
    EXPECT_TRUE(mux.reconnect());
    EXPECT_EQ(mux.get_chain_info(),
              (std::vector<ModuleTypes>{ModuleTypes::MODULE_TYPE_A, ModuleTypes::MODULE_TYPE_AB,
                                        ModuleTypes::MODULE_TYPE_A}));
    // Module 3 is not in the first chain, "A", so this output is accepted only if the check uses
    // the chain read on reconnecting.
    mux.connect_channel(output(3, 2));
    EXPECT_EQ(second.line_a(), "3:2");
    std::remove(port.c_str());
}

TEST(AnalogMultiplexer, OpeningWhereNothingAnswersIsADeviceError) {
    // Opening in the constructor throws, whereas a deferred object can be built for a dead address
    // and reports the failure through reconnect.
    EXPECT_THROW(AnalogMultiplexer("com:///dev/nothing-here"), txcore::RuntimeError);
    AnalogMultiplexer deferred("com:///dev/nothing-here", true);
    EXPECT_FALSE(deferred.reconnect());
    EXPECT_FALSE(deferred.is_open());
}

// ---------------------------------------------------------------- the simulated multiplexer

TEST(AnalogMultiplexerVirtual, FixedIdentityAndChain) {
    AnalogMultiplexerVirtual mux;
    EXPECT_TRUE(mux.is_open());
    EXPECT_EQ(mux.get_chain_info(), std::vector<ModuleTypes>(3, ModuleTypes::MODULE_TYPE_A));
    const auto identity = mux.get_identity_information();
    EXPECT_EQ(identity.controller_name, "Virtual controller name");
    EXPECT_EQ(identity.firmware_version, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(identity.hardware_version, (std::array<int, 3>{4, 5, 6}));
    EXPECT_EQ(identity.manufacturer, "Norvale");
    EXPECT_EQ(identity.product_name, "Virtual analog multiplexer");
    EXPECT_EQ(identity.reserved, "Reserved field");
    EXPECT_EQ(identity.serial_number, 123456789);
    // The simulated device honours deferred opening too, although it has no port to open.
    EXPECT_FALSE(AnalogMultiplexerVirtual("", true).is_open());
}

// Changing the object passed in or the one handed back must not reach the remembered output: after
// setting channel 1 on the first and module 2 on the second, it still reads 3:64. Closing, opening
// and reconnecting keep it as well, and disconnect_all_channels clears it.
TEST(AnalogMultiplexerVirtual, KeepsItsOutputAcrossCloseAndOpenAndHandsOutCopies) {
    AnalogMultiplexerVirtual mux;
    EXPECT_EQ(mux.get_connected_channel(), std::nullopt);
    MultiplexerOutput out = output(3, 64);
    mux.connect_channel(out);
    out.channel_number = 1;  // the caller's object is not the remembered one
    auto read = mux.get_connected_channel();
    ASSERT_TRUE(read.has_value());
    read->module_number = 2;
    EXPECT_EQ(mux.get_connected_channel(), output(3, 64));
    mux.close_device();
    EXPECT_FALSE(mux.is_open());
    mux.open_device();
    EXPECT_EQ(mux.get_connected_channel(), output(3, 64));
    EXPECT_TRUE(mux.reconnect());
    EXPECT_EQ(mux.get_connected_channel(), output(3, 64));
    mux.disconnect_all_channels();
    EXPECT_EQ(mux.get_connected_channel(), std::nullopt);
}

// ---------------------------------------------------------------- addresses

TEST(MultiplexerAddress, VirtualComAndUnknownForms) {
    auto simulated = txcore::create_multiplexer("virtual");
    EXPECT_NE(dynamic_cast<AnalogMultiplexerVirtual*>(simulated.get()), nullptr);

    MuxEmulator emulator("A,AB");
    auto real = txcore::create_multiplexer(emulator.uri());
    // The factory returns a base pointer, so the cast is what shows which class the address
    // selected.
    auto* as_real = dynamic_cast<AnalogMultiplexer*>(real.get());
    ASSERT_NE(as_real, nullptr);
    EXPECT_TRUE(as_real->is_open());
    EXPECT_EQ(real->get_chain_info().size(), 2u);
    // Nothing answers at this address, so creation succeeds only because the factory passes the
    // deferred flag on to the constructor.
    EXPECT_FALSE(dynamic_cast<AnalogMultiplexer&>(
                     *txcore::create_multiplexer("com:///dev/nothing-here", true))
                     .is_open());

    for (const char* address : {"", "xmlrpc://127.0.0.1", "/dev/ttyACM0", "Virtual"}) {
        try {
            txcore::create_multiplexer(address);
            ADD_FAILURE() << address;
        } catch (const txcore::ValueError& e) {
            // The message has to quote the refused address, so that a user can see which setting
            // was wrong.
            EXPECT_NE(std::string(e.what()).find(address), std::string::npos) << e.what();
        }
    }
}

}  // namespace
