# Small helpers shared by every folder of the project.

# Our own targets build with all warnings, as errors unless TX_WERROR is off.
function(tx_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(TX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # In a unity batch GCC takes every file but the batch's own as a header, and then reports
    # a class of another file that derives from an anonymous-namespace class (a test fixture)
    # as a header's class with a hidden base; for a source file that is no fault.
    if(TX_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    # GCC's flow analysis sees through the sanitizers' instrumentation badly and reports
    # std::optional and std::regex members as maybe-uninitialized; the normal build keeps
    # the warning as an error.
    if(TX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
endfunction()

# Copies data files into the data root, under the folder RELDIR (the folder of the source
# layout that the program loads them from), e.g.
#   tx_data_files(tarnix_q/audio compare.wav 1.wav)
# Files are copied at configure time and again whenever they change, and installed under the
# installed data root in the same folder.
function(tx_data_files reldir)
    foreach(f ${ARGN})
        get_filename_component(name "${f}" NAME)
        configure_file("${CMAKE_CURRENT_SOURCE_DIR}/${f}" "${TX_DATA_ROOT}/${reldir}/${name}" COPYONLY)
        install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/${f}" DESTINATION "${TX_INSTALL_DATA_ROOT}/${reldir}"
            COMPONENT runtime)
    endforeach()
endfunction()

# Installs a device library (our stand-in for one of the maker's) under the installed library
# root, in the folder RELDIR of the layout the bindings look up, e.g.
#   tx_install_device_library(ivm_vortan txcore/ivmeasurer/vortan/ivm-debian)
function(tx_install_device_library target reldir)
    install(TARGETS ${target} LIBRARY DESTINATION "${TX_INSTALL_LIBRARY_ROOT}/${reldir}"
        COMPONENT runtime)
endfunction()

# What the programs under test write for the user (plans, screenshots, the data folder itself)
# goes under the build tree, never into the home folder of whoever runs the tests.
set(TX_TEST_XDG_ENV "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data"
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config")

# Adds a GoogleTest executable that CTest runs, with the common main() of tests/common
# (a QApplication exists). GUI marks tests that show widgets: they get the offscreen platform.
#   tx_add_test(NAME name SOURCES a.cpp b.cpp LIBS txcore [GUI])
function(tx_add_test)
    cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    tx_warnings(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tx_test_main)
    if(TX_PCH)
        target_precompile_headers(${T_NAME} REUSE_FROM tx_pch_host_tests)
        tx_pch_skip_empty_moc(${T_NAME})
    endif()
    # A suite's own code is glue around the libraries it tests: -O1 compiles it in half the
    # time of -O2 (the libraries keep the build type's flags).
    target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set(env "TARNIXQ_DATA_ROOT=${TX_DATA_ROOT}" ${TX_TEST_XDG_ENV})
    if(T_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    # Sanitizer builds: leaks of Qt's offscreen platform plugin are not ours (the programs
    # a test starts inherit this too).
    list(APPEND env
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/common/lsan.supp:print_suppressions=0")
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# Precompiled headers (cmake/pch/): parsing Qt, nlohmann json, spdlog and GoogleTest again for
# each file was most of the build. The libraries precompile their own; executables share one
# per kind (tests, other programs), owned by a small host executable, because a precompiled
# header only serves code built with the same flags (position-independence included).
# Off by default: with the unity build a batch parses the headers once anyway, and a clean
# build went faster without them (186 s against 205 s); a precompiled header also holds the
# absolute paths of its tree, so a compiler cache could not share any file that used one
# between two clones. Worth turning on with TX_UNITY=OFF.
option(TX_PCH "Precompile the heavy third-party headers" OFF)
set(TX_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")

# Loading a precompiled header costs about a second, more than compiling the empty file of
# moc output that a target without Q_OBJECT classes of its own gets; such files go without.
# Call in the folder that made the target.
function(tx_pch_skip_empty_moc target)
    set_source_files_properties(
        "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

#   tx_precompile(target core|widgets)
function(tx_precompile target kind)
    if(TX_PCH)
        target_precompile_headers(${target} PRIVATE "${TX_PCH_DIR}/${kind}.h")
    endif()
endfunction()

# The host of the headers shared by executables of one kind (tests: with GoogleTest).
function(tx_pch_host kind)
    if(TX_PCH AND NOT TARGET tx_pch_host_${kind})
        add_executable(tx_pch_host_${kind} EXCLUDE_FROM_ALL "${TX_PCH_DIR}/host.cpp")
        tx_warnings(tx_pch_host_${kind})
        target_link_libraries(tx_pch_host_${kind} PRIVATE ${ARGN})
        target_precompile_headers(tx_pch_host_${kind} PRIVATE "${TX_PCH_DIR}/${kind}.h")
        tx_pch_skip_empty_moc(tx_pch_host_${kind})
    endif()
endfunction()

# An executable that links the core library reuses the programs' shared header. Those that
# define macros the headers look at (e.g. SPDLOG_ACTIVE_LEVEL) must not: the compiler would
# refuse the header, and -Winvalid-pch makes that an error.
function(tx_share_pch target)
    if(TX_PCH)
        tx_pch_host(programs Qt5::Core Qt5::Gui nlohmann_json::nlohmann_json spdlog::spdlog
            CLI11::CLI11)
        target_precompile_headers(${target} REUSE_FROM tx_pch_host_programs)
        tx_pch_skip_empty_moc(${target})
    endif()
endfunction()

# A library reuses the header precompiled by another one built with the same flags.
function(tx_reuse_pch target host)
    if(TX_PCH)
        target_precompile_headers(${target} REUSE_FROM ${host})
    endif()
endfunction()
