// The multiplexer library is loaded when the first real multiplexer is made, not before: a
// program that never makes one (the operator window) starts without the file. Its own
// executable, so that no other test has loaded the library first.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/analog_multiplexer.h"
#include "txcore/analogmultiplexer/analog_multiplexer_virtual.h"
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/measurementmanager/device_libraries.h"

namespace {

TEST(MultiplexerLibraryLoading, OnlyWhenTheFirstRealMultiplexerIsMade) {
    const std::string real_root = std::getenv("TARNIXQ_DATA_ROOT");
    QTemporaryDir empty_root;
    ASSERT_TRUE(empty_root.isValid());
    ::setenv("TARNIXQ_DATA_ROOT", empty_root.path().toLocal8Bit().constData(), 1);

    // Without the file, everything but a real multiplexer works: the start of the program, a
    // measurer, the simulated multiplexer, the end of the program.
    txcore::detach_device_libraries();
    auto measurer = txcore::create_measurer("virtual");
    txcore::AnalogMultiplexerVirtual simulated;
    simulated.connect_channel(txcore::MultiplexerOutput(1, 1));
    EXPECT_FALSE(txcore::txmux::Library::is_loaded());

    EXPECT_THROW(txcore::AnalogMultiplexer("com:///dev/nothing-here", true), txcore::OSError);
    EXPECT_FALSE(txcore::txmux::Library::is_loaded());

    // A later attempt, with the file in place, loads it.
    ::setenv("TARNIXQ_DATA_ROOT", real_root.c_str(), 1);
    txcore::AnalogMultiplexer deferred("com:///dev/nothing-here", true);
    EXPECT_TRUE(txcore::txmux::Library::is_loaded());
    EXPECT_FALSE(deferred.is_open());
    txcore::detach_device_libraries();
}

}  // namespace
