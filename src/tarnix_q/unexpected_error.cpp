/*
 * Reduces an error to a kind, a message and a joined report, then logs and presents it. Caught
 * exceptions are rethrown to be read, then join errors already known by kind and message in
 * describe_error. The description goes on to the exception hook, or for fatal errors to a window,
 * with stderr as fallback.
 */
#include "tarnix_q/unexpected_error.h"

#include <cxxabi.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "tarnix_q/message_windows.h"
#include "txbase/log.h"

namespace tarnixq {

namespace {

QString type_name(const std::type_info* type) {
    if (type == nullptr) {
        return QStringLiteral("unknown");
    }
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free; on failure the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
    // "txcore::ValueError" -> "ValueError"; template arguments keep their namespaces.
    const int template_start = name.indexOf(QLatin1Char('<'));
    // Searching backwards from '<' skips arguments: "std::vector<txcore::Pin>" has '<' at 11 and
    // "::" at 3, giving "vector<txcore::Pin>". Without '<', -1 searches from the end.
    const int separator = name.lastIndexOf(QStringLiteral("::"), template_start);
    if (separator >= 0 && (template_start < 0 || separator < template_start)) {
        name = name.mid(separator + 2);
    }
    return name;
}

}  // namespace

ErrorDescription describe_current_exception() {
    QString kind = type_name(abi::__cxa_current_exception_type());
    QString message;
    try {
        // Rethrowing gives typed access to the exception; one not derived from std::exception
        // keeps the kind found above and an empty message.
        throw;
    } catch (const std::exception& e) {
        kind = type_name(&typeid(e));
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return describe_error(kind, message);
}

ErrorDescription describe_error(const QString& kind, const QString& message) {
    ErrorDescription d;
    d.kind = kind;
    d.message = message;
    d.report = message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
    return d;
}

void report_unexpected_error(const ErrorDescription& error) {
    TXLOG_ERROR("Unexpected error: {}", error.report.toStdString());
    exception_hook(error.kind, error.message);
}

void report_fatal_error(const ErrorDescription& error) {
    TXLOG_ERROR("Fatal error: {}", error.report.toStdString());
    txcore::app_logger()->flush();
    // The cast also yields null for a plain QCoreApplication, which cannot show widgets.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        show_error_window(*application, error.kind, error.message);
        return;
    }
    std::fprintf(stderr, "tarnix_q: fatal error: %s\n", error.report.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace tarnixq
