#pragma once
// Errors that nothing handled: what is known of them, and the one place each kind is
// reported: in the log (standard error) and in the error windows of message_windows.h.

#include <QString>

namespace tarnixq {

struct ErrorDescription {
    // The error class without namespaces ("ValueError", "bad_alloc", "int").
    QString kind;
    // The error's own message; empty when it has none.
    QString message;
    // The report for the details area: kind and message (C++ exceptions carry no call stack).
    QString report;
};

// Describes the exception being handled. Call it only inside a catch block.
ErrorDescription describe_current_exception();

// Describes an error by its kind and message (errors that arrive as signal arguments).
ErrorDescription describe_error(const QString& kind, const QString& message);

// An error escaped an event handler or a slot after start: logged, then shown in the
// unexpected-error box until the operator closes it; the program goes on running.
// GUI thread only (Application hands errors of other threads over to it).
void report_unexpected_error(const ErrorDescription& error);

// Building the application or running it failed: logged, then the fatal error window on the
// existing QApplication (main() makes one to host it when building failed); the process
// ends with status 1 after this.
void report_fatal_error(const ErrorDescription& error);

}  // namespace tarnixq
