// IVCComparator: where it finds the comparison library, and what it hands over to it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "../platform/recorder_data_root.h"
#include "../platform/simulated_curves.h"
#include "txbase/errors.h"
#include "txcore/measurementmanager/ivc_comparator.h"

namespace {

// IVCurve takes the currents first, then the voltages.
txcore::IVCurve to_iv_curve(const txtest::Curve& curve) {
    return txcore::IVCurve(curve.currents, curve.voltages);
}

struct PlatformCase {
    const char* system;
    const char* machine;
    int bits;
    const char* subpath;
};

// The word size decides only on Windows, where AMD64 with 32 bits gets the win32 library. In the
// other rows aarch64 picks the arm64 folder and the remaining machines, even armv7l, share the
// debian one.
TEST(IvcmpLibrarySubpath, FollowsThePlatform) {
    const PlatformCase cases[] = {
        {"linux", "x86_64", 64, "ivcmp-debian/libivcmp.so"},
        {"linux", "i686", 32, "ivcmp-debian/libivcmp.so"},
        {"linux", "aarch64", 64, "ivcmp-arm64/libivcmp.so"},
        {"gnu/linux", "armv7l", 32, "ivcmp-debian/libivcmp.so"},
        {"freebsd", "amd64", 64, "ivcmp-debian/libivcmp.so"},
        {"freebsd", "aarch64", 64, "ivcmp-arm64/libivcmp.so"},
        {"windows", "AMD64", 64, "ivcmp-win64/ivcmp.dll"},
        {"windows", "AMD64", 32, "ivcmp-win32/ivcmp.dll"},
    };
    for (const PlatformCase& c : cases) {
        EXPECT_EQ(txcore::ivcmp_library_subpath(c.system, c.machine, c.bits).toStdString(),
                  c.subpath)
            << c.system << " " << c.machine << " " << c.bits;
    }
}

TEST(IvcmpLibrarySubpath, OtherSystemsAreUnsupported) {
    try {
        txcore::ivcmp_library_subpath("darwin", "arm64", 64);
        FAIL() << "no error";
    } catch (const txcore::RuntimeError& error) {
        EXPECT_STREQ(error.what(), "Unsupported platform darwin");
    }
}

TEST(IVCComparator, ComparesWithTheLibraryOfTheDataRoot) {
    txcore::IVCComparator comparator;
    const txcore::IVCurve resistor =
        to_iv_curve(txtest::measure(txtest::resistor(1000), 5, 4750, 100));
    const txcore::IVCurve open = to_iv_curve(txtest::measure(txtest::open_circuit(), 5, 4750, 60));
    comparator.set_min_ivc(0.3, 0.0005);
    // A curve against itself must give exactly zero, so no tolerance is used; a resistor against
    // an open circuit must be clearly apart.
    EXPECT_EQ(comparator.compare_ivc(resistor, resistor), 0.0);
    EXPECT_GT(comparator.compare_ivc(resistor, open), 0.5);
}

TEST(IVCComparator, AMissingLibraryIsAnOSError) {
    QTemporaryDir empty;
    // The environment belongs to the whole process, so the old root is kept and put back for the
    // tests that follow.
    const QByteArray previous = qgetenv("TARNIXQ_DATA_ROOT");
    qputenv("TARNIXQ_DATA_ROOT", QFile::encodeName(empty.path()));
    try {
        txcore::IVCComparator comparator;
        ADD_FAILURE() << "loaded a library that is not there";
    } catch (const txcore::OSError& error) {
        EXPECT_NE(std::string(error.what()).find("libivcmp"), std::string::npos) << error.what();
    }
    qputenv("TARNIXQ_DATA_ROOT", previous);
}

TEST(IVCComparator, ALibraryWithoutAFunctionIsAnOSError) {
    // The recorder built without SetMinVarVC, in a data root of its own: a path loaded once
    // stays loaded, so it must not be a path the complete recorder had.
    QTemporaryDir root;
    const QByteArray previous = qgetenv("TARNIXQ_DATA_ROOT");
    qputenv("TARNIXQ_DATA_ROOT", QFile::encodeName(root.path()));
    // Asked for after the root was changed, so the path lies inside the temporary folder. Its
    // parent folders must be made first because QFile::copy creates none.
    const QString path = txcore::ivcmp_library_path();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(IVCMP_INCOMPLETE_PATH), path));
    EXPECT_THROW(txcore::IVCComparator(), txcore::OSError);
    qputenv("TARNIXQ_DATA_ROOT", previous);
}

TEST(IVCComparator, HandsBothCurvesOverInOrderWithTheirOwnCounts) {
    // Set up before the comparator, whose constructor already loads the library.
    txtest::RecorderDataRoot root;
    txcore::IVCComparator comparator;
    const txcore::IVCurve first({0.001, 0.002, 0.003}, {1.0, 2.0, 3.5});
    const txcore::IVCurve second({-0.001, -0.004}, {-1.0, -2.5});
    comparator.set_min_ivc(0.6, 0.008);
    const double result = comparator.compare_ivc(first, second);
    // Each curve is logged as its count, last voltage and last current, so the log shows both
    // sequences reaching the right arguments although IVCurve is built currents first. Seventeen
    // significant digits show that the doubles arrive unrounded.
    EXPECT_EQ(root.log(),
              "SetMinVarVC 0.59999999999999998 0.0080000000000000002\n"
              "CompareIVC 3 3.5 0.0030000000000000001 2 -2.5 -0.0040000000000000001\n");
    // The recorder's result encodes both counts: 3 / 1000 + 2 / 1e6 = 0.003002, which swapped
    // curves would turn into 0.002003.
    EXPECT_DOUBLE_EQ(result, 3 / 1000.0 + 2 / 1e6);
}

TEST(IVCComparator, RefusesACurveWithMismatchedSequences) {
    txtest::RecorderDataRoot root;
    txcore::IVCComparator comparator;
    const txcore::IVCurve good({0.001, 0.002}, {1.0, 2.0});
    txcore::IVCurve bad = good;
    bad.voltages.push_back(3.0);
    EXPECT_THROW(comparator.compare_ivc(good, bad), txcore::ValueError);
    EXPECT_THROW(comparator.compare_ivc(bad, good), txcore::ValueError);
    // The empty log shows that the lengths are checked before any library call, with the bad curve
    // in either position.
    EXPECT_EQ(root.log(), "");
}

}  // namespace
