// The multiplexer library binding: records and named values, and every library function
// against our libtxmux.so (loaded from the data root as the program loads it) and the
// multiplexer emulator, a real process on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/txcore/mux_emulator.h"
#include "txbase/errors.h"
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txmux = txcore::txmux;
using txmux::TxmuxDeviceHandle;
using txtest::MuxEmulator;

namespace {

// Captures the binding's logger for one test.
class LibraryLogCapture {
  public:
    // The name is dropped first because spdlog throws when a logger is registered under a name
    // already in use. Tests build the capture before the handle, so that messages from opening the
    // device are caught too.
    LibraryLogCapture() {
        spdlog::drop(txmux::TxmuxBinding::LOGGER);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        // Gives lines such as "info|Device ...", which lets a test check level and text with one
        // search.
        sink->set_pattern("%l|%v");
        auto logger = std::make_shared<spdlog::logger>(txmux::TxmuxBinding::LOGGER, sink);
        // A new spdlog logger starts at info, which would lose the debug and trace messages.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    // The sink writes to out_ by reference. The destructor body runs before the members are
    // destroyed, so the logger leaves the registry while the stream still exists.
    ~LibraryLogCapture() { spdlog::drop(txmux::TxmuxBinding::LOGGER); }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

// ---------------------------------------------------------------- records

TEST(TxmuxRecords, ChainLengthTestsAreTheFieldAndTheConstant) {
    // Each test returns the bitwise AND of the field with its constant, not a true or false. For 3
    // that is 3 & 1 = 1, 3 & 2 = 2, 3 & 0 = 0 and 3 & 16 = 0; so the test for no module gives 0
    // here, and a length of 3 answers to both module types.
    txmux::GetChainStructureResponse chain{};
    chain.chain_length = 3;
    EXPECT_EQ(chain.chain_length.module_type_a(), 1);
    EXPECT_EQ(chain.chain_length.module_type_ab(), 2);
    EXPECT_EQ(chain.chain_length.no_module(), 0);
    EXPECT_EQ(chain.chain_length.max_chain_length(), 0);
    chain.chain_length = 16;
    EXPECT_EQ(chain.chain_length.max_chain_length(), 16);
    EXPECT_EQ(chain.chain_length.module_type_a(), 0);
}

// The last string repeats the three numbers, so a change of version has to touch them together.
// EXPECT_STREQ compares the characters, not the pointers.
TEST(TxmuxRecords, GeneratorVersion) {
    EXPECT_EQ(txmux::qorb_builder_version_major, 0);
    EXPECT_EQ(txmux::qorb_builder_version_minor, 10);
    EXPECT_EQ(txmux::qorb_builder_version_bugfix, 12);
    EXPECT_STREQ(txmux::qorb_builder_version_suffix, "");
    EXPECT_STREQ(txmux::qorb_builder_version, "0.10.12");
}

TEST(TxmuxRecords, ErrorCategories) {
    // The multiplexer decides by category: invalid values keep the device open, the rest
    // closes it.
    const txmux::Errors::QorbValueError value;
    // Going through a reference to the base makes dynamic_cast look at the real class of the
    // object, as a handler that catches the base would have to.
    const txcore::Error& as_error = value;
    EXPECT_NE(dynamic_cast<const txcore::ValueError*>(&as_error), nullptr);
    // The negative check counts as well: an error belonging to both categories would be handled
    // according to whichever was asked first.
    EXPECT_EQ(dynamic_cast<const txcore::RuntimeError*>(&as_error), nullptr);
    const txmux::Errors::QorbDeviceUndefinedError undefined;
    const txcore::Error& undefined_as_error = undefined;
    EXPECT_NE(dynamic_cast<const txcore::RuntimeError*>(&undefined_as_error), nullptr);
    EXPECT_EQ(dynamic_cast<const txcore::ValueError*>(&undefined_as_error), nullptr);
}

// ---------------------------------------------------------------- against the emulator

TEST(TxmuxBinding, LibraryVersionNeedsNoDevice) {
    // With true as second argument the handle stays closed until open_device is called; without it
    // the constructor opens the line, and would fail here.
    TxmuxDeviceHandle handle("com:///dev/nothing-here", true);
    EXPECT_EQ(handle.lib_version(), "1.0.0");
    EXPECT_FALSE(handle.is_open());
}

TEST(TxmuxBinding, OpeningNothingIsDeviceUndefined) {
    TxmuxDeviceHandle handle("com:///dev/nothing-here", true);
    EXPECT_THROW(handle.open_device(), txmux::Errors::QorbDeviceUndefinedError);
    EXPECT_FALSE(handle.is_open());
    // A request on a closed handle fails the same way without a library call.
    EXPECT_THROW(handle.all_channels_off(), txmux::Errors::QorbDeviceUndefinedError);
}

TEST(TxmuxBinding, SwitchingLineAIsWhatTheMultiplexerReports) {
    // The list gives the chain by position, counted from 1: type A, type AB, an empty place, type
    // A.
    MuxEmulator mux("A,AB,0,A");
    TxmuxDeviceHandle handle(mux.uri());
    EXPECT_EQ(mux.line_a(), "off");
    handle.set_channel_for_line_a(2, 17);
    // line_a() asks the emulator for its state as "module:channel", so the check does not depend
    // on the library reading back what it wrote.
    EXPECT_EQ(mux.line_a(), "2:17");
    EXPECT_EQ(mux.line_b(), "off");
    // The same state read through the library, which covers the way back from the device.
    const auto line = handle.get_channel_for_line_a();
    EXPECT_EQ(line.module_number, 2);
    EXPECT_EQ(line.channel_number, 17);
    for (const auto byte : line.reserved) {
        EXPECT_EQ(byte, 0);
    }
}

TEST(TxmuxBinding, EveryFunctionReachesTheMultiplexerAndBack) {
    // The serial number is set to a value of the test's own, so the identity read below must come
    // from this emulator.
    MuxEmulator mux("A,AB,0,A", {"--serial", "4242"});
    TxmuxDeviceHandle handle(mux.uri(), true);
    // open_device returns whether it did open the device, so the second call gives false and the
    // emulator counts a single request.
    EXPECT_TRUE(handle.open_device());
    EXPECT_FALSE(handle.open_device());  // already open: no library call
    EXPECT_EQ(mux.requests("open_device"), 1);

    const auto chain = handle.get_chain_structure();
    EXPECT_EQ(chain.chain_length, 4);
    // Takes one entry more than the chain length of 4, to see that the place behind the last
    // module is 0. The codes are 1 for A, 2 for AB and 0 for an empty place.
    const std::vector<int> codes(chain.chain_structure.begin(), chain.chain_structure.begin() + 5);
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 0, 1, 0}));

    const auto identity = handle.get_identity_information();
    EXPECT_EQ(txcore::decode_utf8(identity.manufacturer), "Norvale");
    EXPECT_EQ(identity.serial_number, 4242u);

    // Line B only reaches a module of type AB.
    handle.set_channel_for_line_b(2, 64);
    EXPECT_EQ(mux.line_b(), "2:64");
    EXPECT_EQ(handle.get_channel_for_line_b().channel_number, 64);
    // Module 1 is of type A and has no line B. The refusal must leave the channel set before as it
    // was, which the next check confirms.
    EXPECT_THROW(handle.set_channel_for_line_b(1, 1), txmux::Errors::QorbValueError);
    EXPECT_EQ(mux.line_b(), "2:64");

    // The overload that takes a whole record. Module 4 lies behind the empty third place, so
    // module numbers count places and not fitted modules.
    handle.set_channel_for_line_a(txmux::ChannelForLineARequest{4, 1, {}});
    EXPECT_EQ(mux.line_a(), "4:1");
    handle.all_channels_off();
    EXPECT_EQ(mux.line_a(), "off");
    EXPECT_EQ(mux.line_b(), "off");
    // Switches a channel on first, so that reset has something to turn off.
    handle.set_channel_for_line_a(1, 5);
    handle.reset();
    EXPECT_EQ(mux.line_a(), "off");

    // Three bytes go out and the fourth comes back as 0, so the unused part of the record is
    // filled with zeros.
    handle.debug_write(std::string("\x01\x02\x03", 3));
    const auto debug = handle.debug_read();
    EXPECT_EQ(debug.debug_data[0], 1);
    EXPECT_EQ(debug.debug_data[2], 3);
    EXPECT_EQ(debug.debug_data[3], 0);

    handle.set_profile("{\"relay_delay_ms\": 2}");
    // The profile comes back as exactly the text that was set, with no padding from a fixed-size
    // buffer.
    EXPECT_EQ(handle.get_profile(), "{\"relay_delay_ms\": 2}");

    // These calls return nothing to compare, so the request counts below are the evidence that
    // they arrived.
    handle.save_settings();
    handle.read_settings();
    handle.reboot_to_bootloader();
    // Lists only functions called exactly once above; another call to one of them in this test
    // changes its count.
    for (const char* name : {"save_settings", "read_settings", "reboot_to_bootloader", "reset",
                             "debug_write", "debug_read", "set_profile", "get_profile"}) {
        EXPECT_EQ(mux.requests(name), 1) << name;
    }
    // Static calls that need no handle; the test asks only that they return without throwing.
    txmux::Library::reset_locks();
    txmux::Library::fix_usbser_sys();

    // Mirrors open_device: true when it closed the device, false without a request when it was
    // already closed.
    EXPECT_TRUE(handle.close_device());
    EXPECT_FALSE(handle.close_device());
    EXPECT_EQ(mux.requests("close_device"), 1);
}

TEST(TxmuxBinding, RequestRecordGoesOutWithFourteenZeroReservedBytes) {
    MuxEmulator mux;
    TxmuxDeviceHandle handle(mux.uri());
    // Fills the debug record to its limits, 128 data bytes and 8 reserved bytes, all nonzero. The
    // channel request that follows therefore does not come after a record of zeros.
    handle.debug_write(std::string(128, '\x7f'), std::string(8, '\x7f'));
    // A reserved value longer than its field fails before any library call.
    EXPECT_THROW(handle.set_channel_for_line_a(2, 17, std::string(15, 'x')), txcore::ValueError);
    // A count of zero shows that the 15 bytes, one more than the field holds, were refused before
    // anything was sent.
    EXPECT_EQ(mux.requests("set_channel_for_line_a"), 0);
    handle.set_channel_for_line_a(2, 17, "");
    EXPECT_EQ(mux.line_a(), "2:17");
    // The emulator's own log confirms that the accepted request arrived with the right module and
    // channel.
    EXPECT_NE(mux.process().log().find("module 2 channel 17 -> 0"), std::string::npos);
}

TEST(TxmuxBinding, DebugWriteOfTooManyBytesFailsBeforeTheLibrary) {
    MuxEmulator mux;
    TxmuxDeviceHandle handle(mux.uri());
    // One byte over the limit of 128; a write of exactly 128 is accepted in the test above.
    EXPECT_THROW(handle.debug_write(std::string(129, 'x')), txcore::ValueError);
    // The data is empty here, so only the reserved part, 9 bytes for a field of 8, can cause the
    // error.
    EXPECT_THROW(handle.debug_write("", std::string(9, 'x')), txcore::ValueError);
    EXPECT_EQ(mux.requests("debug_write"), 0);
}

TEST(TxmuxBinding, EachResultCodeRaisesItsClass) {
    // The predicates compare typeid, which matches the exact class only. Catching by type would
    // also let a derived class pass.
    struct Case {
        int code;
        std::function<bool(const std::exception&)> is_expected;
        const char* what;
    };
    // Codes -1 to -4 each have their own class. Both -5 and a code outside the known range, such
    // as 7, give QorbUnknownError, so a positive result is not taken for success.
    const Case cases[] = {
        {-1,
         [](const std::exception& e) {
             return typeid(e) == typeid(txmux::Errors::QorbDeviceUndefinedError);
         },
         "QorbDeviceUndefinedError"},
        {-2,
         [](const std::exception& e) {
             return typeid(e) == typeid(txmux::Errors::QorbNotImplementedError);
         },
         "QorbNotImplementedError"},
        {-3,
         [](const std::exception& e) { return typeid(e) == typeid(txmux::Errors::QorbValueError); },
         "QorbValueError"},
        {-4,
         [](const std::exception& e) {
             return typeid(e) == typeid(txmux::Errors::QorbNoDeviceError);
         },
         "QorbNoDeviceError"},
        {-5,
         [](const std::exception& e) {
             return typeid(e) == typeid(txmux::Errors::QorbUnknownError);
         },
         "QorbUnknownError"},
        {7,
         [](const std::exception& e) {
             return typeid(e) == typeid(txmux::Errors::QorbUnknownError);
         },
         "QorbUnknownError for a positive code"},
    };
    // One request of each kind: plain, with a request record, with a response record.
    const std::vector<std::pair<std::string, std::function<void(TxmuxDeviceHandle&)>>> calls = {
        {"all_channels_off", [](TxmuxDeviceHandle& h) { h.all_channels_off(); }},
        {"set_channel_for_line_a", [](TxmuxDeviceHandle& h) { h.set_channel_for_line_a(1, 1); }},
        {"get_chain_structure", [](TxmuxDeviceHandle& h) { h.get_chain_structure(); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fail;
        for (const auto& call : calls) {
            fail.push_back("--fail");
            // Builds arguments such as "--fail all_channels_off=-1", one pair for each call, so
            // all three fail with the code under test.
            fail.push_back(call.first + "=" + std::to_string(c.code));
        }
        // A new emulator for each code starts its request counts at zero, which the check for a
        // single request relies on. Opening is not made to fail, so the handle can be constructed.
        MuxEmulator mux("A", fail);
        TxmuxDeviceHandle handle(mux.uri());
        for (const auto& call : calls) {
            try {
                call.second(handle);
                // Reached only when no exception came; it records the failure and lets the other
                // calls run.
                ADD_FAILURE() << call.first << " with code " << c.code << " did not fail";
            } catch (const std::exception& e) {
                // Catching the common base turns a wrong class into a message with its name
                // instead of ending the test.
                EXPECT_TRUE(c.is_expected(e)) << call.first << ": expected " << c.what << ", got "
                                              << txcore::error_class_name(e);
            }
        }
        // The binding does not retry.
        for (const auto& call : calls) {
            EXPECT_EQ(mux.requests(call.first), 1) << call.first;
        }
    }
}

TEST(TxmuxBinding, LateAnswerIsALostDeviceAndIsNotTakenForTheNextOne) {
    // Only this one function answers late, by more than the library is willing to wait; the other
    // requests are answered as usual.
    MuxEmulator mux("A,A", {"--delay", "get_channel_for_line_a=1500"});
    TxmuxDeviceHandle handle(mux.uri());
    handle.set_channel_for_line_a(2, 3);
    EXPECT_THROW(handle.get_channel_for_line_a(), txmux::Errors::QorbDeviceUndefinedError);
    // The late reply arrives while the next request waits; it is discarded by its number.
    EXPECT_EQ(handle.get_chain_structure().chain_length, 2);
}

TEST(TxmuxBinding, UnpluggedMultiplexerFailsAtOnceUntilReopened) {
    MuxEmulator mux;
    TxmuxDeviceHandle handle(mux.uri());
    // Ends the emulator while the handle is still open, which takes the other end of the line away
    // as pulling the cable would.
    mux.process().stop();
    EXPECT_THROW(handle.all_channels_off(), txmux::Errors::QorbDeviceUndefinedError);
    // A second request fails in the same way, so the handle does not recover by itself after the
    // first error.
    EXPECT_THROW(handle.get_chain_structure(), txmux::Errors::QorbDeviceUndefinedError);
    handle.close_device();  // a line that is gone closes without an error
    // The emulator is still gone, so opening again fails with the same class as a port that never
    // existed.
    EXPECT_THROW(handle.open_device(), txmux::Errors::QorbDeviceUndefinedError);
}

TEST(TxmuxBinding, HeldLineCannotBeOpenedTwice) {
    MuxEmulator mux;
    TxmuxDeviceHandle first(mux.uri());
    // Constructed without opening, so the refusal comes from open_device inside EXPECT_THROW and
    // not from the declaration.
    TxmuxDeviceHandle second(mux.uri(), true);
    EXPECT_THROW(second.open_device(), txmux::Errors::QorbDeviceUndefinedError);
    first.close_device();
    // The same handle succeeds once the first has closed, so the failed attempt left nothing
    // behind that blocks it.
    EXPECT_TRUE(second.open_device());
}

TEST(TxmuxBinding, LibraryMessagesReachTheBindingsLogger) {
    LibraryLogCapture capture;
    // A reset that fails with -4 provokes a warning, while the other calls run normally.
    MuxEmulator mux("A", {"--fail", "reset=-4"});
    TxmuxDeviceHandle handle(mux.uri());
    EXPECT_THROW(handle.reset(), txmux::Errors::QorbNoDeviceError);
    const std::string text = capture.text();
    EXPECT_NE(text.find("info|Device "), std::string::npos) << text;
    EXPECT_NE(text.find("warning|Device "), std::string::npos) << text;
    // The message has to name the function and the code, since the exception class alone does not
    // tell which call failed.
    EXPECT_NE(text.find("reset failed with code -4"), std::string::npos) << text;
}

}  // namespace

namespace {

// Both libraries carry their own copy of the shared line code: each keeps its own device
// numbers and logging callback, in one process.
TEST(TxmuxBinding, BoardAndMultiplexerLibrariesKeepTheirOwnState) {
    // Both devices run at the same time, so state shared between the two libraries would show as a
    // request at the wrong device or a message in the wrong log.
    MuxEmulator mux("A");
    txtest::EmulatorProcess board(IVM_EMULATOR_PATH, {"--noise", "0"}, "ttyIVM0");
    LibraryLogCapture mux_log;
    std::ostringstream board_text;
    // LibraryLogCapture is tied to the multiplexer's logger name, so the same steps are done by
    // hand for the board's logger.
    spdlog::drop(txcore::vortan::VortanBinding::LOGGER);
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(board_text);
    sink->set_pattern("%v");
    auto board_logger =
        std::make_shared<spdlog::logger>(txcore::vortan::VortanBinding::LOGGER, sink);
    board_logger->set_level(spdlog::level::trace);
    // Registered before the board handle is made, because the message searched for below is
    // written on opening.
    spdlog::register_logger(board_logger);

    txcore::vortan::IvmDeviceHandle board_handle(board.uri());
    TxmuxDeviceHandle mux_handle(mux.uri());
    // The requests are made with both handles open and go to one library and then the other; a
    // mixed-up device number would reach the wrong emulator.
    mux_handle.set_channel_for_line_a(1, 9);
    EXPECT_EQ(mux.line_a(), "1:9");
    EXPECT_EQ(board_handle.get_identity_information().serial_number, 1001u);
    // The two versions differ, 1.0.2 and 1.0.0, so each answer shows which library gave it.
    EXPECT_EQ(board_handle.lib_version(), "1.0.2");
    EXPECT_EQ(mux_handle.lib_version(), "1.0.0");
    EXPECT_NE(mux_log.text().find("opened on " + mux.uri()), std::string::npos) << mux_log.text();
    // Each log must also be free of the other device's address; finding its own is not enough,
    // because one callback serving both would write both.
    EXPECT_EQ(mux_log.text().find(board.uri()), std::string::npos) << mux_log.text();
    EXPECT_NE(board_text.str().find("opened on " + board.uri()), std::string::npos)
        << board_text.str();
    EXPECT_EQ(board_text.str().find(mux.uri()), std::string::npos) << board_text.str();
    // board_text ends with this test, so its logger must leave the registry first; a later test
    // would otherwise find a logger that writes to a destroyed stream.
    spdlog::drop(txcore::vortan::VortanBinding::LOGGER);
}

}  // namespace
