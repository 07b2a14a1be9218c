#pragma once
// The binding of the curve comparison library "ivcmp": finds the library for this platform
// beside the comparator, loads it by full path and calls its two functions. The library keeps
// the noise amplitudes of set_min_ivc for the comparisons that follow, so callers set them
// right before each comparison (see tarnixq::compare_ivc).

#include <QString>
#include <cstddef>
#include <string>

#include "txcore/devicebinding/closed_library.h"
#include "txcore/elements/iv_curve.h"

namespace txcore {

// The library file relative to the comparator's folder, for a system (lower-case kernel name,
// e.g. "linux", "freebsd", "windows"), the machine name the system reports ("x86_64",
// "aarch64") and the pointer width of the process in bits. RuntimeError "Unsupported platform
// <system>" for systems that have no library.
QString ivcmp_library_subpath(const QString& system, const QString& machine, int pointer_bits);

// The full path of the library for the running process, under the data root.
QString ivcmp_library_path();

class IVCComparator {
  public:
    // Loads the library and resolves both functions: OSError with the loader's message when the
    // file cannot be loaded or lacks a function, RuntimeError on an unsupported platform.
    IVCComparator();

    IVCComparator(const IVCComparator&) = delete;
    IVCComparator& operator=(const IVCComparator&) = delete;

    // The noise amplitudes (volts, amperes) that later comparisons tolerate (SetMinVarVC).
    void set_min_ivc(double var_v, double var_c);

    // The library's degree of difference of the two curves (CompareIVC), first curve first.
    // ValueError for a curve whose voltages and currents differ in number.
    double compare_ivc(const IVCurve& first, const IVCurve& second);

  private:
    using SetMinVarFunction = void (*)(double, double);
    using CompareFunction = double (*)(const double*, const double*, std::size_t, const double*,
                                       const double*, std::size_t);

    ClosedLibrary library_;
    SetMinVarFunction set_min_var_;
    CompareFunction compare_;
};

}  // namespace txcore
