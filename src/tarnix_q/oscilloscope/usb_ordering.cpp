/*
 * Turns a board's URL into its place in the USB hub tree and sorts measurers by that place. The
 * URL is cut down to a tty name, the name is looked up among the ports listed from sysfs, and the
 * location is read back out of the port's hardware-id text, so the code that writes that text and
 * the code that parses it must keep the same format. Each lookup lists the ports afresh; no port
 * list is kept between calls.
 */
#include "tarnix_q/oscilloscope/usb_ordering.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace tarnixq {

namespace {

// The kernel names a USB device after its bus and the hub ports leading to it (1-1.2);
// root hubs are usbN, interfaces carry a ":config.interface" suffix.
const QRegularExpression& usb_device_name() {
    // Both anchors matter: without the final one the interface folder 1-1.2:1.0 would match too,
    // and its name would end up as the location.
    static const QRegularExpression re(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    return re;
}

// A missing or unreadable attribute gives an empty string. Trimming drops the newline that ends a
// sysfs attribute, which would otherwise break the hardware id into several lines.
QString read_attribute(const QDir& dir, const QString& name) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The hardware-id text of a tty whose sysfs device entry is `device_dir`: the USB device
// above it (its interface, or the interface's child for some adapters) gives the location.
QString hardware_id(const QString& device_dir, const QString& sysfs_root) {
    // The walk starts from a canonical path, so the root must be canonical as well for the
    // comparison below to recognise it.
    const QString stop = QFileInfo(sysfs_root).canonicalFilePath();
    QDir dir(device_dir);
    while (true) {
        // Climbing from the tty upwards, the nearest match wins: from .../1-1/1-1.2/1-1.2:1.0 the
        // first step up reaches 1-1.2, and the hub 1-1 above it is not looked at.
        if (usb_device_name().match(dir.dirName()).hasMatch()) {
            QString id = QStringLiteral("USB VID:PID=%1:%2")
                             .arg(read_attribute(dir, QStringLiteral("idVendor")),
                                  read_attribute(dir, QStringLiteral("idProduct")));
            const QString serial = read_attribute(dir, QStringLiteral("serial"));
            if (!serial.isEmpty()) {
                id += QStringLiteral(" SER=") + serial;
            }
            return id + QStringLiteral(" LOCATION=") + dir.dirName();
        }
        // The tests run left to right, so cdUp() moves the directory only when it is neither the
        // sysfs root nor the file system root.
        if (dir.absolutePath() == stop || dir.isRoot() || !dir.cdUp()) {
            return QStringLiteral("n/a");
        }
    }
}

}  // namespace

DeviceTree DeviceTree::system() {
    DeviceTree tree;
    // An unset variable and an empty one both keep the default folder.
    const QString dev_dir = qEnvironmentVariable(DEV_DIR_VARIABLE);
    if (!dev_dir.isEmpty()) {
        tree.dev_dir = QDir::cleanPath(dev_dir);
    }
    const QString sysfs_root = qEnvironmentVariable(SYSFS_ROOT_VARIABLE);
    if (!sysfs_root.isEmpty()) {
        tree.sysfs_root = QDir::cleanPath(sysfs_root);
    }
    return tree;
}

std::vector<SerialPortEntry> list_serial_ports(const DeviceTree& tree) {
    std::vector<SerialPortEntry> ports;
    const QDir class_tty(tree.sysfs_root + QStringLiteral("/class/tty"));
    const QStringList names =
        class_tty.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // exists() follows the link, so a dangling one is skipped as well.
        const QFileInfo device(class_tty.filePath(name + QStringLiteral("/device")));
        if (!device.exists()) {
            continue;  // a virtual terminal or a pseudo-terminal: no hardware behind it
        }
        // The resolved path leads into the real device tree, whose parent folders are the USB
        // devices; the parents of the unresolved path are only the class folders.
        ports.push_back({QDir(tree.dev_dir).filePath(name),
                         hardware_id(device.canonicalFilePath(), tree.sysfs_root)});
    }
    return ports;
}

PortNaming system_port_naming() {
#if defined(Q_OS_WIN)
    return PortNaming::WINDOWS;
#elif defined(Q_OS_LINUX)
    return PortNaming::LINUX;
#else
    return PortNaming::OTHER;
#endif
}

std::optional<QString> get_port(const QString& url, PortNaming naming, const QString& dev_dir) {
    QRegularExpression form;
    switch (naming) {
        case PortNaming::LINUX:
            // The folder is escaped so that a dot in it matches only a dot, and cleaned so that
            // "/dev/" and "/dev" give the same pattern.
            form.setPattern(QStringLiteral("^com://") +
                            QRegularExpression::escape(QDir::cleanPath(dev_dir)) +
                            QStringLiteral("/(.+)$"));
            break;
        case PortNaming::WINDOWS:
            // "com:", two backslashes, any one character, a backslash, the port.
            form.setPattern(QStringLiteral("^com:\\\\\\\\.\\\\(.+)$"));
            break;
        case PortNaming::OTHER:
            // Returns before the match, because the pattern is still empty here and would match
            // any URL.
            return std::nullopt;
    }
    const auto match = form.match(url);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

std::optional<QString> find_address_in_usb_hubs_tree(const QString& url, const DeviceTree& tree) {
    const auto port = get_port(url, system_port_naming(), tree.dev_dir);
    if (!port) {
        return std::nullopt;
    }
    for (const SerialPortEntry& entry : list_serial_ports(tree)) {
        // The whole name: a substring test would take ttyACM10 for ttyACM1 and swap the
        // channels.
        if (QFileInfo(entry.device).fileName() != *port) {
            continue;
        }
        const QString key = QStringLiteral("LOCATION=");
        const int at = entry.hardware_id.indexOf(key);
        // A port whose hardware id is "n/a" ends up here.
        if (at < 0) {
            return std::nullopt;
        }
        // In "USB VID:PID=0483:5740 LOCATION=1-1.2" the key is found at 22 and is 9 long, so the
        // text from 31 on, "1-1.2", is taken.
        QString location = entry.hardware_id.mid(at + key.size());
        const int end = location.indexOf(QLatin1Char('\n'));
        return end < 0 ? location : location.left(end);
    }
    return std::nullopt;
}

Measurers sort_devices_by_usb_numbers(Measurers measurers, bool reverse, const DeviceTree& tree) {
    // Filled in two passes: the first only reads the URLs, the second moves the measurers in.
    // Ownership thus stays in `measurers` until every board has a location, and the early return
    // hands back the complete set. No element may be null, since each is asked for its URL.
    std::vector<std::pair<QString, std::unique_ptr<txcore::IVMeasurerBase>>> located;
    for (auto& measurer : measurers) {
        const auto location =
            find_address_in_usb_hubs_tree(QString::fromStdString(measurer->url()), tree);
        if (!location) {
            return measurers;
        }
        located.emplace_back(*location, nullptr);
    }
    for (std::size_t k = 0; k < measurers.size(); ++k) {
        located[k].second = std::move(measurers[k]);
    }
    // Reversing swaps the operands instead of turning the sorted result round, so boards with
    // equal locations keep their incoming order in both directions.
    std::stable_sort(located.begin(), located.end(), [reverse](const auto& a, const auto& b) {
        return reverse ? b.first < a.first : a.first < b.first;
    });
    Measurers sorted;
    for (auto& entry : located) {
        sorted.push_back(std::move(entry.second));
    }
    return sorted;
}

}  // namespace tarnixq
