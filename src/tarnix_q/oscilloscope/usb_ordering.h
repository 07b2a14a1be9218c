#pragma once
// Which physical board is channel A. Two boards are told apart by where they are plugged
// into the USB hub tree (1-1.2, 1-1.10, ...), so that channel A stays the same board however
// the operator named the ports and whichever one the system enumerated first.
//
// The location comes from the system's device tree: on Linux the tty's entry in sysfs
// points into the USB device that carries it. The device folder and the sysfs root are a
// seam (DeviceTree): the program uses /dev and /sys, tests and emulated runs point them at
// folders of their own, since pseudo-terminals have no USB location.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "txcore/ivmeasurer/iv_measurer_base.h"

namespace tarnixq {

// Where the serial device files and the system's device tree are.
struct DeviceTree {
    // Names of the environment variables that move the two folders (tests, emulated runs).
    static constexpr const char* DEV_DIR_VARIABLE = "TARNIXQ_DEV_DIR";
    static constexpr const char* SYSFS_ROOT_VARIABLE = "TARNIXQ_SYSFS_ROOT";

    QString dev_dir = QStringLiteral("/dev");
    QString sysfs_root = QStringLiteral("/sys");

    // /dev and /sys unless the environment variables above name other folders.
    static DeviceTree system();
};

// One serial port as the system lists it: the device file and the hardware-id text
// ("USB VID:PID=0483:5740 SER=... LOCATION=1-1.2" for a USB serial device, "n/a" else).
struct SerialPortEntry {
    QString device;
    QString hardware_id;
};

// The serial ports of the device tree that sit on real hardware (a tty entry with a device
// link; consoles and pseudo-terminals have none), sorted by name.
std::vector<SerialPortEntry> list_serial_ports(const DeviceTree& tree = DeviceTree::system());

enum class PortNaming { LINUX, WINDOWS, OTHER };
// The naming of the running system.
PortNaming system_port_naming();

// The port name inside a board's device path: for com:///dev/ttyACM0 it is ttyACM0 (Linux,
// `dev_dir` "/dev"), for com:\\.\COM3 it is COM3 (Windows). Absent for any other form.
std::optional<QString> get_port(const QString& url, PortNaming naming = system_port_naming(),
                                const QString& dev_dir = QStringLiteral("/dev"));

// The USB location (the text after "LOCATION=" in the port's hardware id, up to the end of
// its line) of the board at `url`; absent when the path names no port of the tree or the
// port has no location. The port is found by its exact name: ttyACM1 is not ttyACM10.
std::optional<QString> find_address_in_usb_hubs_tree(const QString& url,
                                                     const DeviceTree& tree = DeviceTree::system());

using Measurers = std::vector<std::unique_ptr<txcore::IVMeasurerBase>>;
// The measurers ordered by USB location, compared as text (1-1.10 before 1-1.2), stable;
// in their incoming order when any of them has no location.
Measurers sort_devices_by_usb_numbers(Measurers measurers, bool reverse = false,
                                      const DeviceTree& tree = DeviceTree::system());

}  // namespace tarnixq
