#pragma once
// A fake device tree in a temporary folder: a device folder with tty links and a sysfs tree
// in which each tty points into a USB device at a given hub location, laid out as Linux lays
// out ttyACM (interface -> tty) and ttyUSB (interface -> ttyUSBn) devices.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "tarnix_q/oscilloscope/usb_ordering.h"

namespace tarnixq::testing {

class FakeDeviceTree {
  public:
    FakeDeviceTree() {
        QDir(dir_.path()).mkpath("dev");
        QDir(dir_.path()).mkpath("sys/class/tty");
        QDir(dir_.path()).mkpath("sys/devices/pci0000:00/0000:00:14.0/usb1");
    }

    DeviceTree tree() const { return DeviceTree{dir_.filePath("dev"), dir_.filePath("sys")}; }
    QString dev_dir() const { return dir_.filePath("dev"); }
    QString sysfs_root() const { return dir_.filePath("sys"); }
    // The board path of a tty of this tree: com://<dev>/<name>.
    QString url(const QString& name) const { return "com://" + dir_.filePath("dev/" + name); }

    // A USB serial tty at `location` (e.g. "1-1.2"); `nested` puts the tty one level below
    // the interface, as USB-serial adapters do.
    void add_usb_tty(const QString& name, const QString& location, bool nested = false) {
        const QString usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + hub_path(location);
        QString device = usb + "/" + location + ":1.0";
        if (nested) {
            device += "/" + name;
        }
        QDir(dir_.path()).mkpath(device + "/tty/" + name);
        write(usb + "/idVendor", "0483");
        write(usb + "/idProduct", "5740");
        link_class_entry(name, device);
    }

    // A tty on hardware that is not USB (a built-in UART).
    void add_platform_tty(const QString& name) {
        const QString device = "sys/devices/platform/serial8250";
        QDir(dir_.path()).mkpath(device + "/tty/" + name);
        link_class_entry(name, device);
    }

    // A tty without hardware (a virtual console): no device link.
    void add_virtual_tty(const QString& name) { QDir(dir_.path()).mkpath("sys/class/tty/" + name); }

  private:
    // 1-1.2 lies below 1-1, which lies below the root hub.
    static QString hub_path(const QString& location) {
        QStringList parts;
        QString prefix = location.section('.', 0, 0);
        parts << prefix;
        const QStringList ports = location.section('.', 1).split('.', Qt::SkipEmptyParts);
        for (const QString& port : ports) {
            prefix += "." + port;
            parts << prefix;
        }
        return parts.join('/');
    }

    void write(const QString& relative, const QByteArray& text) {
        QFile file(dir_.filePath(relative));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text + "\n");
        }
    }

    // sys/class/tty/<name> is a folder whose "device" link leads into the device tree, as
    // in the kernel's tree (a relative link).
    void link_class_entry(const QString& name, const QString& device) {
        QDir(dir_.path()).mkpath("sys/class/tty/" + name);
        QFile::link(
            QDir(dir_.filePath("sys/class/tty/" + name)).relativeFilePath(dir_.filePath(device)),
            dir_.filePath("sys/class/tty/" + name + "/device"));
    }

    QTemporaryDir dir_;
};

}  // namespace tarnixq::testing
