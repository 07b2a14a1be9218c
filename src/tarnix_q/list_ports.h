#pragma once
// The port selection at start-up: when no device was named on the command line, the program
// probes the serial ports for compatible measurer boards and lets the operator choose the two
// channels in a small window, before the main window and the worker exist.
//
// The candidate ports come from the device folder of a DeviceTree (/dev unless moved for
// tests and emulated runs) and the probe is injectable, so the dialog can be tried on a
// folder of links to emulated boards, never on the machine's own ports.

#include <QCheckBox>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "tarnix_q/oscilloscope/usb_ordering.h"

namespace tarnixq {

// Answers normally when a compatible board answers at `address`, and leaves it closed;
// throws (any error) when not.
using PortProbe = std::function<void(const QString& address)>;

// The probe of the program: an IVMeasurerVortan on the address with the device configuration
// file and deferred opening (the safe opening checks the board), closed again at once.
void probe_vortan_board(const QString& address);

// The device files of the folder that may be serial ports: tty followed by a letter (so not
// the virtual consoles tty0..tty63), in name order, each device once (by its real path).
QStringList candidate_ports(const DeviceTree& tree = DeviceTree::system());

// The candidates that can be opened as serial ports.
QStringList serial_ports(const DeviceTree& tree = DeviceTree::system());

// The device address of a port: "com://" and the absolute path on Linux. Absent elsewhere.
std::optional<QString> port_address(const QString& port);

// The addresses of the openable ports on which `probe` succeeds, in port order. Each failed
// probe prints "<address> is not Kestro controller" on standard output.
QStringList find_ivm_ports(const PortProbe& probe = probe_vortan_board,
                           const DeviceTree& tree = DeviceTree::system());

// The selection window: one check box per board found, then "Virtual" and "None", and OK.
class Window : public QMainWindow {
    Q_OBJECT
  public:
    // Probes the ports at once; the window is to be shown afterwards.
    explicit Window(const PortProbe& probe = probe_vortan_board,
                    const DeviceTree& tree = DeviceTree::system(), QWidget* parent = nullptr);

    const std::vector<QCheckBox*>& check_boxes() const { return check_boxes_; }
    const QStringList& choices() const { return choices_; }
    // Built when OK is pressed: device addresses, "virtual" and "" (no device).
    const QStringList& selection() const { return selection_; }
    bool ok_pressed() const { return ok_pressed_; }
    QAbstractButton* ok_button() const { return ok_button_; }

  public slots:
    void on_ok();

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::vector<QCheckBox*> check_boxes_;
    QStringList choices_;
    QStringList selection_;
    bool ok_pressed_ = false;
    QAbstractButton* ok_button_ = nullptr;
};

// Shows the window and waits in a local event loop (not the application's: its
// quit-on-last-window and aboutToQuit must not fire) until it is closed. Answers the first
// two entries of the selection; an empty list when the window was closed without OK.
//
// For end-to-end runs (a build with tests, TX_TEST_SEAMS), the variable TARNIXQ_PORT_DIALOG_SCRIPT
// may name a file of commands run against the shown window, one per line: "check TEXT" (the check
// box labelled TEXT), "ok", "close".
QStringList list_ports(const PortProbe& probe = probe_vortan_board,
                       const DeviceTree& tree = DeviceTree::system());

}  // namespace tarnixq
