// An older-model library that cannot be loaded does not stop the program: the start, a
// simulated measurer and the end work without it, and only making an older-model measurer
// fails, naming the missing file. Its own executable, so that no other test has loaded the
// library first.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "txbase/errors.h"
#include "txcore/ivmeasurer/measurer_address.h"
#include "txcore/ivmeasurer/pellix/iv_measurer_pellix.h"
#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"
#include "txcore/measurementmanager/device_libraries.h"

namespace fs = std::filesystem;

namespace {

TEST(PellixLibraryLoading, MissingLibraryFailsOnlyTheOlderModelMeasurer) {
    const fs::path real_root = std::getenv("TARNIXQ_DATA_ROOT");
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const fs::path root = copy.path().toStdString();
    fs::copy(real_root / "txcore", root / "txcore", fs::copy_options::recursive);
    const fs::path pellix_library = root / "txcore/ivmeasurer/pellix/ivm-debian/libivm.so";
    ASSERT_TRUE(fs::exists(pellix_library));
    ASSERT_TRUE(fs::exists(root / "txcore/ivmeasurer/vortan/ivm-debian/libivm.so"));
    fs::remove(pellix_library);
    ::setenv("TARNIXQ_DATA_ROOT", root.c_str(), 1);

    EXPECT_NO_THROW(txcore::load_device_libraries());
    EXPECT_FALSE(txcore::pellix::Library::is_loaded());

    auto measurer = txcore::create_measurer("virtual");
    ASSERT_NE(measurer, nullptr);
    const auto curve = measurer->measure_iv_curve();
    EXPECT_FALSE(curve.voltages.empty());

    try {
        txcore::pellix::IVMeasurerPellix pellix("com:///dev/nothing-here", "", "", true);
        ADD_FAILURE() << "an older-model measurer was made without its library";
    } catch (const txcore::OSError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(pellix_library.string()), std::string::npos) << text;
    }
    EXPECT_FALSE(txcore::pellix::Library::is_loaded());

    EXPECT_NO_THROW(txcore::detach_device_libraries());
    ::setenv("TARNIXQ_DATA_ROOT", real_root.c_str(), 1);
}

}  // namespace
