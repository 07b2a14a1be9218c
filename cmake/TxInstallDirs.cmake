# Where an installed Tarnix Q keeps its files, and what the program needs to know to find
# them again from its own location (a staged install under any prefix works as well).
#
#   bin/                                   the user programs tarnix-*
#   share/tarnix-q/                        data root: schemas, sounds, icons, translations,
#                                          options, cur.ini, in the folders of the source layout
#   lib/<triplet>/tarnix-q/                library root: the device libraries, in the same
#                                          folders (txcore/ivmeasurer/vortan/ivm-debian/...)
#   libexec/tarnix-q/                      the device emulators (component "emulators")
#
# The library folder is the multiarch one under every prefix, not only /usr, so that the
# relative layout the program computes is the same for a package and for a staged install.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
        "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(TX_INSTALL_DATA_ROOT "${CMAKE_INSTALL_DATADIR}/tarnix-q")
set(TX_INSTALL_LIBRARY_ROOT "${CMAKE_INSTALL_LIBDIR}/tarnix-q")
set(TX_INSTALL_EMULATOR_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarnix-q")

# The roots as seen from the folder of the programs, compiled into the program.
file(RELATIVE_PATH TX_BIN_TO_DATA_ROOT "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_DATADIR}/tarnix-q")
file(RELATIVE_PATH TX_BIN_TO_LIBRARY_ROOT "${CMAKE_INSTALL_FULL_BINDIR}"
    "${CMAKE_INSTALL_FULL_LIBDIR}/tarnix-q")

# The one version of the project (project(... VERSION ...)) and the two relative roots, for
# every program.
configure_file("${PROJECT_SOURCE_DIR}/src/txbase/build_config.h.in"
    "${PROJECT_BINARY_DIR}/generated/txbase/build_config.h" @ONLY)
