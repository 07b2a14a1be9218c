#pragma once
// The message boxes of the application, and the last stop of errors that nothing else handled:
// exception_hook shows such an error to the operator, show_error_window is the fatal variant
// for a failed start. Widgets: GUI thread only.

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

class QApplication;

namespace tarnixq {

// Header of the error windows.
inline constexpr const char* ERROR_WINDOW_HEADER = "Tarnix Q7";

// A modal, rich-text message box with the application icon, not yet shown. The buttons, in this
// order: "Да" (accept role) with yes_button, else "OK" (accept role); "Нет" (no role) with
// no_button; "Отмена" (reject role) with cancel_button. Empty additional or detailed texts are
// left out.
std::unique_ptr<QMessageBox> create_message_box(
    const QString& header, const QString& message,
    const std::optional<QString>& additional_info = std::nullopt,
    const std::optional<QString>& detailed_info = std::nullopt,
    QMessageBox::Icon icon = QMessageBox::Warning, bool no_button = false,
    bool cancel_button = false, bool yes_button = false);

// Builds the box with create_message_box, runs it modally and answers the result of exec().
//
// Unattended runs (end-to-end tests, scripted demonstrations) have nobody to press a button:
// in a build with tests (TX_TEST_SEAMS), when TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS holds a number of
// milliseconds, or else when the scripted operator of TARNIXQ_WINDOW_SCRIPT drives the program
// (then after 500 ms), the box logs its title and texts and presses its first button by itself
// after that time.
inline constexpr const char* MESSAGE_BOX_AUTO_CLOSE_VARIABLE = "TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS";
int show_message(const QString& header, const QString& message,
                 const std::optional<QString>& additional_info = std::nullopt,
                 const std::optional<QString>& detailed_text = std::nullopt,
                 QMessageBox::Icon icon = QMessageBox::Warning, bool no_button = false,
                 bool cancel_button = false, bool yes_button = false);

// The operator's request for an error: photograph it and call technical support. English when
// the command line has "--en", Russian otherwise; wrapped dark blue and one size larger.
QString unexpected_error_message(bool english);

// The report of an error: its call stack when one is known, then "kind: message".
QString error_report(const QString& kind, const QString& message, const QString& call_stack = {});

// Shows an error that nothing handled: prints its report to standard error, then shows the
// critical box with the request to the operator, the error's message and the report in the
// details, and waits until it is closed. The program goes on afterwards. GUI thread only.
void exception_hook(const QString& kind, const QString& message, const QString& call_stack = {});

// The window of a failed start: exception_hook, then the event loop of `application` for as
// long as another of its windows is open. The caller ends the process with status 1.
void show_error_window(QApplication& application, const QString& kind, const QString& message,
                       const QString& call_stack = {});

}  // namespace tarnixq
