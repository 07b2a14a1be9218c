#pragma once
// The generated test_seams.h of a build without tests: TX_TEST_SEAMS is not defined. The
// release seam probe (tests/tarnix_q/CMakeLists.txt) compiles the files with a seam against it.
