/*
 * Builds and runs the program's modal message boxes, and turns an unexpected error into a report
 * on standard error and in a window. show_message() has create_message_box() fill a box, runs it
 * and returns the result of exec(). An error goes from show_error_window() to exception_hook(),
 * which puts its texts together with error_report() and unexpected_error_message() and hands them
 * to show_message(). In builds with TX_TEST_SEAMS a timer can answer a box, so that an unattended
 * run is not held up.
 */
#include "tarnix_q/message_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPushButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "tarnix_q/config.h"
#include "tarnix_q/test_seams.h"
#include "txbase/data_root.h"
#include "txbase/log.h"

namespace tarnixq {

// The caller owns the box, which has no parent. Exactly one button has the accept role, either
// "OK" or "Да", and answer_by_itself() finds it by that role.
std::unique_ptr<QMessageBox> create_message_box(const QString& header, const QString& message,
                                                const std::optional<QString>& additional_info,
                                                const std::optional<QString>& detailed_info,
                                                QMessageBox::Icon icon, bool no_button,
                                                bool cancel_button, bool yes_button) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(header);
    // A missing icon file gives an empty icon, which is all we lose.
    box->setWindowIcon(QIcon(txcore::data_path(QStringLiteral("tarnix_q/gui/icon.png"))));
    box->setIcon(icon);
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->setText(message);
    if (additional_info && !additional_info->isEmpty()) {
        box->setInformativeText(*additional_info);
    }
    // Empty text is treated like absent text, since setting a detailed text also gives the box a
    // button to unfold it.
    if (detailed_info && !detailed_info->isEmpty()) {
        box->setDetailedText(*detailed_info);
    }
    if (yes_button) {
        box->addButton(QCoreApplication::translate("t", "Да"), QMessageBox::AcceptRole);
    } else {
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    }
    if (no_button) {
        box->addButton(QCoreApplication::translate("t", "Нет"), QMessageBox::NoRole);
    }
    if (cancel_button) {
        box->addButton(QCoreApplication::translate("t", "Отмена"), QMessageBox::RejectRole);
    }
    return box;
}

#ifdef TX_TEST_SEAMS
namespace {

// Milliseconds after which a box answers itself in an unattended run; absent when someone is
// there to answer.
std::optional<int> auto_close_ms() {
    // An unset variable or one that is not a number leaves ok false. A negative number is passed
    // over too, so -1 during a window script still gives 500, while 0 answers as soon as the box
    // runs.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(MESSAGE_BOX_AUTO_CLOSE_VARIABLE, &ok);
    if (ok && ms >= 0) {
        return ms;
    }
    // A window script cannot go on while a click it made is held up by a modal box, so boxes
    // answer themselves during such a run.
    if (!qEnvironmentVariableIsEmpty("TARNIXQ_WINDOW_SCRIPT")) {
        return 500;
    }
    return std::nullopt;
}

// The box is the timer's context object, so nothing fires if the box is destroyed first.
void answer_by_itself(QMessageBox* box, int ms) {
    QTimer::singleShot(ms, box, [box] {
        // One log line: the texts without markup and line breaks.
        auto line = [](QString text) {
            text.replace(QChar::LineSeparator, QLatin1Char(' '));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            return text.toStdString();
        };
        auto plain = [&line](const QString& text) {
            return line(QTextDocumentFragment::fromHtml(text).toPlainText());
        };
        TXLOG_INFO("Message box answered by itself: {}: {} | {} | {}",
                   box->windowTitle().toStdString(), plain(box->text()),
                   plain(box->informativeText()), line(box->detailedText()));
        // The first button added: "OK" or "Да".
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        }
        // Reached only when no button has the accept role; the box must still close, or exec()
        // would not return.
        box->reject();
    });
}

}  // namespace
#endif

int show_message(const QString& header, const QString& message,
                 const std::optional<QString>& additional_info,
                 const std::optional<QString>& detailed_text, QMessageBox::Icon icon,
                 bool no_button, bool cancel_button, bool yes_button) {
    const std::unique_ptr<QMessageBox> box =
        create_message_box(header, message, additional_info, detailed_text, icon, no_button,
                           cancel_button, yes_button);
#ifdef TX_TEST_SEAMS
    // Must come before exec(), which blocks; the timer then fires in the box's own event loop.
    if (const std::optional<int> ms = auto_close_ms()) {
        answer_by_itself(box.get(), *ms);
    }
#endif
    // The buttons were added with custom texts, so the result is not a QMessageBox::StandardButton
    // value and must not be compared with one.
    return box->exec();
}

QString unexpected_error_message(bool english) {
    // The size is passed along, so the text need not end in a null character.
    const QString email =
        QString::fromUtf8(config::technical_support_email.data(),
                          static_cast<int>(config::technical_support_email.size()));
    const QString text = english
                             ? QStringLiteral(
                                   "An error occurred while running the application. Take a photo "
                                   "of the error message<br>and contact technical support (%1).")
                             : QStringLiteral(
                                   "При работе приложения произошла ошибка. Сфотографируйте "
                                   "сообщение с ошибкой<br>и обратитесь в техподдержку (%1).");
    // The address is filled into the sentence first, and the finished sentence then takes the
    // place of %1 in the font tag.
    return QStringLiteral("<font color=\"#003399\" size=\"+1\">%1</font>").arg(text.arg(email));
}

// The error itself comes last, on a line of its own: kind "IOError" and message "no port" end the
// report with "IOError: no port". With an empty message the kind stands alone, without a colon.
QString error_report(const QString& kind, const QString& message, const QString& call_stack) {
    QString report;
    if (!call_stack.isEmpty()) {
        report = QStringLiteral("Call stack (most recent call first):\n") + call_stack;
        if (!report.endsWith(QLatin1Char('\n'))) {
            report += QLatin1Char('\n');
        }
    }
    report += message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
    return report;
}

void exception_hook(const QString& kind, const QString& message, const QString& call_stack) {
    const QString report = error_report(kind, message, call_stack);
    // Written and flushed before the window opens, so the report is out even if the window cannot
    // be shown or is left standing.
    std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
    std::fflush(stderr);

    // The language is read from the command line itself, and only the exact argument "--en"
    // selects English.
    const bool english = QCoreApplication::arguments().contains(QStringLiteral("--en"));
    // The error's text is shown as it is: the informative label would otherwise take markup in
    // it (a message quoting "<pin>") for rich text.
    const std::optional<QString> additional_info =
        message.isEmpty() ? std::nullopt
                          : std::optional<QString>(Qt::convertFromPlainText(message));
    show_message(QString::fromUtf8(ERROR_WINDOW_HEADER), unexpected_error_message(english),
                 additional_info, report, QMessageBox::Critical);
}

// The message box blocks until it is answered and is gone by the time the loop looks for visible
// windows. If one is left, the event loop runs once to keep it usable until the application quits;
// otherwise the function returns at once.
void show_error_window(QApplication& application, const QString& kind, const QString& message,
                       const QString& call_stack) {
    exception_hook(kind, message, call_stack);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            application.exec();
            break;
        }
    }
}

}  // namespace tarnixq
