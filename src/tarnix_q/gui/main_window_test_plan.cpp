// The test-plan operations of the main window: pins on a board file, the pedal, removable
// media and press-and-hold stepping. Not built yet: the widgets of the plan pages are
// already connected to these slots, which only log that they were asked.
#include "tarnix_q/gui/main_window.h"
#include "txcore/log.h"

namespace tarnixq {

void MainWindow::create_pin_on_plan(bool only_if_empty) {
    TXLOG_INFO("Test plans are not available yet (create pin, only_if_empty={})", only_if_empty);
}

void MainWindow::save_test_plan_to_file(bool create_new_file) {
    TXLOG_INFO("Test plans are not available yet (save, create_new_file={})", create_new_file);
}

void MainWindow::open_test_plan_from_file() {
    TXLOG_INFO("Test plans are not available yet (open)");
}

void MainWindow::refresh_test_plan_pin(int index_diff) {
    TXLOG_INFO("Test plans are not available yet (show pin, step {})", index_diff);
}

void MainWindow::handle_pedal_change(bool high) {
    TXLOG_INFO("Test plans are not available yet (pedal {})", high ? "pressed" : "released");
}

void MainWindow::on_flash_connected() {
    TXLOG_INFO("Test plans are not available yet (removable medium connected)");
}

void MainWindow::on_flash_disconnect() {
    TXLOG_INFO("Test plans are not available yet (removable medium disconnected)");
}

MainWindow::Scroller::Scroller(MainWindow* window) : QObject(window), window_(window) {}

void MainWindow::Scroller::scroll_left() {
    TXLOG_INFO("Test plans are not available yet (scroll left)");
}

void MainWindow::Scroller::scroll_right() {
    TXLOG_INFO("Test plans are not available yet (scroll right)");
}

void MainWindow::Scroller::stop() {}

}  // namespace tarnixq
