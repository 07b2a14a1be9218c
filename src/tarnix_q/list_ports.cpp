/*
 * Finds serial ports with a compatible board and lets the operator pick two channels before the
 * main window exists. Names pass through a chain of filters: candidate_ports() lists them,
 * serial_ports() keeps those that open, and find_ivm_ports() keeps those whose address passes the
 * probe. Window runs this chain in its constructor and shows one check box per result.
 * list_ports() then waits in its own event loop until closed() is emitted, and reads the selection
 * that on_ok() left behind.
 */
#include "tarnix_q/list_ports.h"

#include <glob.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QSerialPort>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>

#include "tarnix_q/oscilloscope/device_config.h"
#include "tarnix_q/test_seams.h"
#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/ivmeasurer/measurer_address.h"

namespace tarnixq {

namespace {

// These two texts are both the labels of the check boxes and the keys that on_ok() compares with.
const QString VIRTUAL_CHOICE = QStringLiteral("Virtual");
const QString NONE_CHOICE = QStringLiteral("None");

// glob(3) sees device nodes, which QDir's listing hides. The folder part is escaped, so a
// folder name with pattern characters is taken literally.
QStringList glob_files(const QString& folder, const QString& pattern) {
    // A folder "/tmp/a[1]" becomes "/tmp/a\[1\]"; without the escapes the brackets would match the
    // single character 1.
    QString escaped;
    for (const QChar c : folder) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    const QByteArray full = (escaped + '/' + pattern).toLocal8Bit();
    glob_t found{};
    QStringList files;
    // glob() returns non-zero when nothing matches as well as on errors, and both give an empty
    // list. Matches come sorted by name, an order that candidate_ports() relies on when it drops
    // duplicates.
    if (glob(full.constData(), 0, nullptr, &found) == 0) {
        for (std::size_t k = 0; k < found.gl_pathc; ++k) {
            files << QString::fromLocal8Bit(found.gl_pathv[k]);
        }
    }
    globfree(&found);
    return files;
}

#ifdef TX_TEST_SEAMS
// Runs the commands of TARNIXQ_PORT_DIALOG_SCRIPT against the shown window.
void run_script(Window* window, const QString& path) {
    // All commands run in one go, up to the first "ok", "close" or error, each of which closes the
    // window. A script that ends without one of them leaves the window open.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        TXLOG_ERROR("Port dialog script {} cannot be read", path.toStdString());
        return;
    }
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith(QLatin1String("check "))) {
            // The text after "check " must equal a choice in full. The index found also serves for
            // check_boxes(), which has the same order as choices().
            const int index = window->choices().indexOf(line.mid(6));
            if (index < 0) {
                TXLOG_ERROR("Port dialog script: no choice \"{}\"", line.mid(6).toStdString());
                window->close();
                return;
            }
            window->check_boxes()[static_cast<std::size_t>(index)]->setChecked(true);
        } else if (line == QLatin1String("ok")) {
            window->ok_button()->click();
            return;
        } else if (line == QLatin1String("close")) {
            window->close();
            return;
        } else {
            TXLOG_ERROR("Port dialog script: unknown command \"{}\"", line.toStdString());
            window->close();
            return;
        }
    }
}
#endif

}  // namespace

// An exception from creating or closing the measurer is let through on purpose: find_ivm_ports()
// takes it as "no board here".
void probe_vortan_board(const QString& address) {
    txcore::MeasurerAddressOptions options;
    options.defer_open = true;
    options.config = device_config_path().toStdString();
    auto measurer = txcore::create_measurer(address.toStdString(), options);
    measurer->close_device();
}

QStringList candidate_ports(const DeviceTree& tree) {
    QStringList names;
    switch (system_port_naming()) {
        case PortNaming::WINDOWS:
            // The names are made up without asking whether such ports exist; serial_ports() drops
            // those that do not open. They are not file paths either, so the check for links below
            // is skipped.
            for (int k = 1; k <= 256; ++k) {
                names << QStringLiteral("COM%1").arg(k);
            }
            return names;
        case PortNaming::LINUX:
            names = glob_files(tree.dev_dir, QStringLiteral("tty[A-Za-z]*"));
            break;
        case PortNaming::OTHER:
#if defined(Q_OS_MACOS)
            names = glob_files(tree.dev_dir, QStringLiteral("tty.*"));
            break;
#else
            throw txcore::OSError("Unsupported platform");
#endif
    }
    // A device reached through two names (a udev alias, a link) is offered once: two
    // channels on one line would be two handles on one board.
    QStringList unique;
    QSet<QString> seen;
    for (const QString& name : names) {
        // The real path is empty for a link that leads nowhere, and the name then stands for
        // itself. With ttyBoard linked to ttyACM0, both have the key of ttyACM0 and only the first
        // in name order is kept, under its own name.
        const QString real = QFileInfo(name).canonicalFilePath();
        const QString key = real.isEmpty() ? name : real;
        if (!seen.contains(key)) {
            seen.insert(key);
            unique << name;
        }
    }
    return unique;
}

// Opening is the test, so a port that is in use or not permitted is left out. It is closed again
// at once because the probe opens the device by itself.
QStringList serial_ports(const DeviceTree& tree) {
    QStringList ports;
    for (const QString& name : candidate_ports(tree)) {
        QSerialPort port;
        port.setPortName(name);
        if (port.open(QIODevice::ReadWrite)) {
            port.close();
            ports << name;
        }
    }
    return ports;
}

std::optional<QString> port_address(const QString& port) {
    switch (system_port_naming()) {
        case PortNaming::LINUX:
            return QStringLiteral("com://") + QFileInfo(port).absoluteFilePath();
        case PortNaming::WINDOWS:
            return QStringLiteral("com:\\\\.\\") + port;
        case PortNaming::OTHER:
            break;
    }
    return std::nullopt;
}

QStringList find_ivm_ports(const PortProbe& probe, const DeviceTree& tree) {
    QStringList found;
    for (const QString& port : serial_ports(tree)) {
        const auto address = port_address(port);
        if (!address) {
            continue;
        }
        try {
            probe(*address);
            found << *address;
        } catch (...) {
            std::cout << address->toStdString() << " is not Kestro controller" << std::endl;
        }
    }
    return found;
}

Window::Window(const PortProbe& probe, const DeviceTree& tree, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Select COM-ports"));
    setWindowIcon(QIcon(txcore::data_path(QStringLiteral("tarnix_q/gui/icon.png"))));
    setFixedWidth(300);
    // Closing this window must not end the application, which has not started yet.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The ports are probed here, so the constructor returns only after every port has been tried.
    choices_ = find_ivm_ports(probe, tree);
    choices_ << VIRTUAL_CHOICE << NONE_CHOICE;
    TXLOG_INFO("Port selection offers: {}", choices_.join(QStringLiteral(", ")).toStdString());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    for (const QString& choice : choices_) {
        auto* box = new QCheckBox(choice, central);
        layout->addWidget(box);
        // Boxes are added in the order of choices_, and on_ok() pairs the two lists by index. Keep
        // them the same length and order.
        check_boxes_.push_back(box);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), central);
    ok->setObjectName(QStringLiteral("ok_button"));
    layout->addWidget(ok);
    ok_button_ = ok;
    setCentralWidget(central);
    connect(ok, &QPushButton::clicked, this, &Window::on_ok);
}

// Entries follow the order of the boxes, not of the clicks. A checked board together with
// "Virtual" gives board, "virtual", "virtual", of which list_ports() keeps the first two.
void Window::on_ok() {
    ok_pressed_ = true;
    selection_.clear();
    for (std::size_t k = 0; k < check_boxes_.size(); ++k) {
        if (!check_boxes_[k]->isChecked()) {
            continue;
        }
        const QString& choice = choices_[static_cast<int>(k)];
        if (choice == NONE_CHOICE) {
            selection_ << QString();
        } else if (choice == VIRTUAL_CHOICE) {
            // Both channels simulated when it is the only choice.
            selection_ << QStringLiteral("virtual") << QStringLiteral("virtual");
        } else {
            selection_ << choice;
        }
    }
    // Makes sure there are two entries to take: one board gives its address and two empty strings,
    // and nothing checked gives two empty strings.
    if (selection_.size() < 2) {
        selection_ << QString() << QString();
    }
    close();
}

// Runs however the window is closed, by OK or otherwise, and the signal ends the loop in
// list_ports().
void Window::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    emit closed();
}

QStringList list_ports(const PortProbe& probe, const DeviceTree& tree) {
    Window window(probe, tree);
    QEventLoop loop;
    QObject::connect(&window, &Window::closed, &loop, &QEventLoop::quit);
    window.show();
#ifdef TX_TEST_SEAMS
    const QString script = qEnvironmentVariable("TARNIXQ_PORT_DIALOG_SCRIPT");
    if (!script.isEmpty()) {
        // Queued so that it runs inside loop.exec(). A quit() sent before the loop has started
        // would be lost, and the wait would not end.
        QTimer::singleShot(0, &window, [&window, script] { run_script(&window, script); });
    }
#endif
    loop.exec();
    const QStringList& selection = window.selection();
    TXLOG_INFO(
        "Port selection: {}",
        window.ok_pressed()
            ? ("\"" + selection.mid(0, 2).join(QStringLiteral("\", \"")) + "\"").toStdString()
            : std::string("closed without OK"));
    // Without OK the selection is still empty, and so is the result. That differs from two empty
    // strings, which mean that OK was pressed with no device for either channel.
    return selection.mid(0, 2);
}

}  // namespace tarnixq
