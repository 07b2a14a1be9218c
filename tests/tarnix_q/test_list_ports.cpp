// The port selection dialog on a temporary device folder whose tty links lead to real
// pseudo-terminals of the test (never the machine's own /dev): candidates, openable ports,
// probing, the choices and the operator's selection.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include "common/qt_print.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <iostream>
#include <sstream>

#include "tarnix_q/list_ports.h"
#include "txbase/errors.h"

using namespace tarnixq;

namespace {

// A pseudo-terminal pair; the slave is a serial line as far as a port opener can tell.
class PseudoTerminal {
  public:
    // A failure of posix_openpt, grantpt or unlockpt leaves slave_ empty, so a test can check
    // slave() before it relies on the pair. O_NOCTTY keeps the new terminal from becoming the
    // controlling terminal of the test process.
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            // ptsname may answer in a static buffer that the next call overwrites; the copy into a
            // QString lets several pairs live side by side.
            slave_ = QString::fromLocal8Bit(ptsname(master_));
        }
    }
    // The master stays open for the life of the object, because the slave's device node is of use
    // only while its master is held.
    ~PseudoTerminal() {
        if (master_ >= 0) {
            close(master_);
        }
    }
    const QString& slave() const { return slave_; }

  private:
    int master_ = -1;
    QString slave_;
};

class DeviceFolder {
  public:
    DeviceFolder() { QDir(dir_.path()).mkpath("dev"); }
    DeviceTree tree() const { return DeviceTree{dir_.filePath("dev"), dir_.filePath("sys")}; }
    QString path(const QString& name) const { return dir_.filePath("dev/" + name); }
    QString address(const QString& name) const { return "com://" + path(name); }
    // QFile::link takes the target first and the link's name second. The target need not exist,
    // which is how a dangling link is made.
    void link(const QString& name, const QString& target) { QFile::link(target, path(name)); }
    void file(const QString& name) {
        QFile f(path(name));
        // ASSERT_TRUE returns from the function it stands in, which must therefore return void; it
        // ends this helper, not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

  private:
    QTemporaryDir dir_;
};

// Three pseudo-terminals linked as ttyACM0..2.
struct ThreeBoards {
    // Members are destroyed in reverse order, so the folder with the links goes first, while the
    // terminals they lead to are still open.
    PseudoTerminal pty[3];
    DeviceFolder dev;
    ThreeBoards() {
        for (int k = 0; k < 3; ++k) {
            dev.link(QString("ttyACM%1").arg(k), pty[k].slave());
        }
    }
};

// A probe rejects a port by throwing; one that simply returns, like this one, accepts whatever
// address it is given.
void accept_all(const QString&) {}

TEST(ListPorts, CandidatesAreTtyLetterNamesOncePerDevice) {
    PseudoTerminal a, b, c;
    ASSERT_FALSE(a.slave().isEmpty());
    DeviceFolder dev;
    dev.link("ttyACM0", a.slave());
    dev.link("ttyACM1", b.slave());
    dev.link("ttyZalias", a.slave());  // the same device as ttyACM0 under a second name
    dev.link("tty5", c.slave());       // a virtual console's name: not a candidate
    dev.link("ttygone", dev.path("nothing"));
    // Its target is a real terminal, but the name does not begin with "tty", so it is no
    // candidate.
    dev.link("cua0", c.slave());
    dev.file("ttyFile");

    // The result is in name order, not in order of creation: "ttyFile" precedes "ttygone" because
    // capitals sort first. ttyZalias is missing because its device is already listed as ttyACM0.
    EXPECT_EQ(candidate_ports(dev.tree()), (QStringList{dev.path("ttyACM0"), dev.path("ttyACM1"),
                                                        dev.path("ttyFile"), dev.path("ttygone")}));
    // A plain file and a dangling link cannot be opened as serial ports.
    EXPECT_EQ(serial_ports(dev.tree()), (QStringList{dev.path("ttyACM0"), dev.path("ttyACM1")}));
}

TEST(ListPorts, AddressesOfBoardsThatAnswer) {
    ThreeBoards boards;
    EXPECT_EQ(port_address(boards.dev.path("ttyACM0")), boards.dev.address("ttyACM0"));
    EXPECT_TRUE(port_address("/dev/ttyACM0")->startsWith("com:///dev/"));

    QStringList probed;
    // The probe records each address before it may throw, so `probed` shows that a rejected board
    // does not stop the search: ttyACM0 fails, yet ttyACM1 and ttyACM2 are still asked.
    auto probe = [&](const QString& address) {
        probed << address;
        if (!address.endsWith("ttyACM1")) {
            throw txcore::OSError("no board");
        }
    };
    std::ostringstream out;
    // The rejections are printed to std::cout, so its buffer is swapped to read them. The old one
    // must be put back before `out` is destroyed, or std::cout would keep a dangling buffer.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const QStringList found = find_ivm_ports(probe, boards.dev.tree());
    std::cout.rdbuf(old);
    EXPECT_EQ(probed, (QStringList{boards.dev.address("ttyACM0"), boards.dev.address("ttyACM1"),
                                   boards.dev.address("ttyACM2")}));
    EXPECT_EQ(found, QStringList{boards.dev.address("ttyACM1")});
    EXPECT_EQ(out.str(),
              boards.dev.address("ttyACM0").toStdString() + " is not Kestro controller\n" +
                  boards.dev.address("ttyACM2").toStdString() + " is not Kestro controller\n");
}

TEST(ListPorts, WindowOffersBoardsThenVirtualThenNone) {
    ThreeBoards boards;
    Window window(
        [&](const QString& a) {
            // This probe throws another type than the OSError of the test above, and the port must
            // be left out all the same: three boards less ttyACM1 leave two, and "Virtual" and
            // "None" make four choices.
            if (a.endsWith("ttyACM1")) {
                throw txcore::ValueError("incompatible");
            }
        },
        boards.dev.tree());
    EXPECT_EQ(window.windowTitle(), "Select COM-ports");
    EXPECT_EQ(window.width(), 300);
    const QStringList expected{boards.dev.address("ttyACM0"), boards.dev.address("ttyACM2"),
                               "Virtual", "None"};
    EXPECT_EQ(window.choices(), expected);
    ASSERT_EQ(window.check_boxes().size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(window.check_boxes()[k]->text(), expected[k]);
    }
    EXPECT_TRUE(window.selection().isEmpty());
    EXPECT_FALSE(window.ok_pressed());
}

TEST(ListPorts, SelectionCases) {
    ThreeBoards boards;
    const QString x = boards.dev.address("ttyACM0"), y = boards.dev.address("ttyACM1"),
                  z = boards.dev.address("ttyACM2");
    struct Case {
        QStringList checked;
        QStringList first_two;
    };
    // Each row gives the boxes to check and the first two entries expected. "Virtual" alone fills
    // both places, a lone board is padded with an empty string, and "None" adds nothing to another
    // choice.
    const Case cases[] = {
        {{x, "Virtual"}, {x, "virtual"}},
        {{"Virtual"}, {"virtual", "virtual"}},
        {{"None"}, {"", ""}},
        {{}, {"", ""}},
        {{x}, {x, ""}},
        {{x, "None"}, {x, ""}},
        {{"Virtual", "None"}, {"virtual", "virtual"}},
        {{x, y, z}, {x, y}},
        {{z, y}, {y, z}},  // top to bottom, whatever the order of checking
    };
    for (const Case& c : cases) {
        Window window(accept_all, boards.dev.tree());
        for (const QString& text : c.checked) {
            // Box and choice share one index, so the position of the text in choices() finds the
            // box to check.
            window.check_boxes()[window.choices().indexOf(text)]->setChecked(true);
        }
        QSignalSpy closed(&window, &Window::closed);
        window.show();
        window.ok_button()->click();
        EXPECT_TRUE(window.ok_pressed());
        // Only the first two entries are compared, since three checked boards may give a longer
        // selection; the next check sets the lower bound of two.
        EXPECT_EQ(window.selection().mid(0, 2), c.first_two) << c.checked.join(",").toStdString();
        EXPECT_GE(window.selection().size(), 2);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(window.isVisible());
    }
}

// list_ports as the program runs it, driven by the dialog script.
QStringList run_list_ports(const DeviceTree& tree, const QString& script) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dialog.script");
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    // Closing writes out the buffered script before the dialog opens the file by its path.
    file.close();
    qputenv("TARNIXQ_PORT_DIALOG_SCRIPT", path.toUtf8());
    const QStringList result = list_ports(accept_all, tree);
    // The variable belongs to the whole process, so it is removed before a later dialog could pick
    // up this script.
    qunsetenv("TARNIXQ_PORT_DIALOG_SCRIPT");
    return result;
}

TEST(ListPorts, ListPortsRunsItsOwnLoop) {
    ThreeBoards boards;
    // Both spies watch the application object from before the first dialog, so a quit or a
    // last-window signal from any of the three runs would be counted.
    QSignalSpy about_to_quit(qApp, &QCoreApplication::aboutToQuit);
    QSignalSpy last_window(qApp, &QGuiApplication::lastWindowClosed);
    const QString y = boards.dev.address("ttyACM1");
    EXPECT_EQ(run_list_ports(boards.dev.tree(), "check " + y + "\ncheck Virtual\nok\n"),
              (QStringList{y, "virtual"}));
    // OK with "None" gives two empty strings, whereas closing the dialog gives an empty list; a
    // caller can tell the two apart by size.
    EXPECT_EQ(run_list_ports(boards.dev.tree(), "check None\nok\n"), (QStringList{"", ""}));
    // Closed without OK: nothing chosen.
    EXPECT_EQ(run_list_ports(boards.dev.tree(), "check Virtual\nclose\n"), QStringList{});
    // The application's own loop and shutdown were not touched.
    EXPECT_EQ(about_to_quit.count(), 0);
    EXPECT_EQ(last_window.count(), 0);
}

}  // namespace
