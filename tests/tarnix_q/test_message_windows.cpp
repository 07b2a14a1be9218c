// The message boxes on real widgets (offscreen platform). Nobody clicks: a timer finds the box
// once it runs, looks at it and presses one of its buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "tarnix_q/config.h"
#include "tarnix_q/message_windows.h"
#include "txbase/data_root.h"

namespace {

using tarnixq::create_message_box;
using tarnixq::show_message;

// The visible texts of the box's buttons, left to right.
QStringList button_texts(QMessageBox& box) {
    // buttons() gives no promise about screen order, so the list is sorted by the global x of each
    // button's top left corner. The positions come from the layout, so the box has to be shown and
    // its events processed before this is called.
    QList<QAbstractButton*> buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

// The text must match exactly. The result is null when no button has it, which when_box_shows
// turns into a test failure.
QAbstractButton* button_with_text(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Waits (in the event loop of whatever runs) for a message box to show, hands it to `inspect`,
// then clicks the button with the text `press`. Gives up after 10 s.
void when_box_shows(std::function<void(QMessageBox&)> inspect, QString press) {
    // The timer has no parent and outlives this function, which returns at once. So the helper has
    // to be called before the call that opens the box and blocks. The timer deletes itself once it
    // has found a box or given up.
    auto* timer = new QTimer;
    // The lambda is not mutable, so a count captured by value could not be raised. The shared
    // pointer lets it count across ticks and keeps the number alive after this function has
    // returned.
    auto started = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, started, inspect, press] {
        QMessageBox* box = nullptr;
        // A box that exists but is hidden does not count. If several are visible, the last one in
        // the list is taken.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                candidate != nullptr && candidate->isVisible()) {
                box = candidate;
            }
        }
        if (box == nullptr) {
            // With a tick each 10 ms, the 1001st tick without a box comes after about 10 s and
            // records the failure.
            if (++*started > 1000) {
                ADD_FAILURE() << "no message box showed";
                timer->deleteLater();
            }
            return;
        }
        // The timer stops before the box is touched, because `inspect` or the click may process
        // events and a further tick would handle the same box again. It is deleted later, not
        // here, since this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        inspect(*box);
        QAbstractButton* button = button_with_text(*box, press);
        if (button == nullptr) {
            ADD_FAILURE() << "no button " << press.toStdString();
            // The box still has to be closed when the button is missing, or the caller would stay
            // blocked in the box's event loop and the test would hang.
            box->reject();
            return;
        }
        // Closing the box lets the blocked caller go on. Until then its locals exist, which is why
        // the tests can let `inspect` capture them by reference.
        button->click();
    });
    timer->start(10);
}

// The flags stand in the order in which create_message_box takes them: no, cancel, yes. `texts` is
// the expected row of buttons from left to right.
struct ButtonCase {
    bool no_button;
    bool cancel_button;
    bool yes_button;
    QStringList texts;
};

TEST(CreateMessageBox, ButtonsInTheirOrder) {
    // Without the yes flag an "OK" button takes the first place: {true, false, false} gives "OK",
    // "Нет", while {true, true, true} gives "Да", "Нет", "Отмена". So no combination leaves the
    // box without an accepting button.
    const ButtonCase cases[] = {
        {false, false, false, {"OK"}},          {true, true, true, {"Да", "Нет", "Отмена"}},
        {false, false, true, {"Да"}},           {true, false, false, {"OK", "Нет"}},
        {false, true, false, {"OK", "Отмена"}}, {true, true, false, {"OK", "Нет", "Отмена"}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.texts.join(",").toStdString());
        std::unique_ptr<QMessageBox> box =
            create_message_box("Header", "Message", std::nullopt, std::nullopt,
                               QMessageBox::Warning, c.no_button, c.cancel_button, c.yes_button);
        // The box comes back hidden and without a parent, so the unique_ptr is its sole owner and
        // the caller decides when it is shown.
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->parent(), nullptr);
        // button_texts compares positions on screen, and these are settled once the box is shown
        // and its pending events are handled.
        box->show();
        QApplication::processEvents();
        EXPECT_EQ(button_texts(*box), c.texts);
        // The first expected text is "OK" or "Да", whichever the case has, and both must carry the
        // accept role.
        const QString first = c.texts.first();
        EXPECT_EQ(box->buttonRole(button_with_text(*box, first)), QMessageBox::AcceptRole);
        if (c.no_button) {
            EXPECT_EQ(box->buttonRole(button_with_text(*box, "Нет")), QMessageBox::NoRole);
        }
        if (c.cancel_button) {
            EXPECT_EQ(box->buttonRole(button_with_text(*box, "Отмена")), QMessageBox::RejectRole);
        }
        box->hide();
    }
}

TEST(CreateMessageBox, TextsAndIcon) {
    std::unique_ptr<QMessageBox> box =
        create_message_box("Заголовок", "<b>Главное</b>", QString("Подробнее"),
                           QString("line 1\nline 2"), QMessageBox::Information);
    EXPECT_EQ(box->windowTitle(), "Заголовок");
    // The markup stays in text() as it was given. The rich text format makes the label render it,
    // and the text browser flags allow selecting text and following links.
    EXPECT_EQ(box->text(), "<b>Главное</b>");
    EXPECT_EQ(box->textFormat(), Qt::RichText);
    EXPECT_EQ(box->textInteractionFlags(), Qt::TextBrowserInteraction);
    EXPECT_EQ(box->informativeText(), "Подробнее");
    EXPECT_EQ(box->detailedText(), "line 1\nline 2");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // The icon must be missing exactly when its file is missing, so the test holds with and
    // without the data folder installed.
    EXPECT_EQ(box->windowIcon().isNull(),
              !QFile::exists(txcore::data_path("tarnix_q/gui/icon.png")));

    // Empty extra texts are left out.
    box = create_message_box("H", "M", QString(""), QString(""));
    // A text that is given but empty must end up like one that is not given at all. The icon is
    // left out of this call too, so the check below covers its default.
    EXPECT_TRUE(box->informativeText().isEmpty());
    EXPECT_TRUE(box->detailedText().isEmpty());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
}

TEST(ShowMessage, RunsModallyAndAnswersWhichButtonClosedIt) {
    // exec() answers the place of the pressed button among those added.
    const std::pair<QString, int> presses[] = {{"Да", 0}, {"Нет", 1}, {"Отмена", 2}};
    for (const auto& [press, result] : presses) {
        // The expectations inside the lambda count for nothing if it does not run, so the flag
        // proves that the box was really inspected.
        bool seen = false;
        // This is armed before show_message, which does not return until the box is closed.
        when_box_shows(
            [&seen](QMessageBox& box) {
                seen = true;
                EXPECT_TRUE(box.isModal());
                EXPECT_EQ(QApplication::activeModalWidget(), &box);
            },
            press);
        EXPECT_EQ(show_message("H", "Вопрос?", std::nullopt, std::nullopt, QMessageBox::Question,
                               true, true, true),
                  result)
            << press.toStdString();
        EXPECT_TRUE(seen);
    }
}

TEST(ShowMessage, AnswersByItselfInUnattendedRuns) {
    // Nobody clicks here: the box presses its first button, "Да", by itself.
    for (const char* variable :
         {tarnixq::MESSAGE_BOX_AUTO_CLOSE_VARIABLE, "TARNIXQ_WINDOW_SCRIPT"}) {
        // The variable's name is compared through std::string, since == on two char pointers would
        // compare addresses and not texts.
        qputenv(variable, variable == std::string("TARNIXQ_WINDOW_SCRIPT") ? "script" : "20");
        EXPECT_EQ(show_message("H", "Вопрос?", std::nullopt, std::nullopt, QMessageBox::Question,
                               true, true, true),
                  0)
            << variable;
        // The variable is removed before the next pass, so each one is shown to work alone. Left
        // set, it would also make the boxes of later tests close themselves while when_box_shows
        // is waiting for them.
        qunsetenv(variable);
    }
}

TEST(UnexpectedErrorMessage, NamesTechnicalSupportInBothLanguages) {
    // The address is built from pointer and length, so nothing here relies on a terminating zero.
    const QString email =
        QString::fromUtf8(tarnixq::config::technical_support_email.data(),
                          static_cast<int>(tarnixq::config::technical_support_email.size()));
    // True selects the English text and false the Russian one. Both carry the same address and the
    // same line break and font markup.
    EXPECT_EQ(tarnixq::unexpected_error_message(true),
              "<font color=\"#003399\" size=\"+1\">An error occurred while running the "
              "application. Take a photo of the error message<br>and contact technical support (" +
                  email + ").</font>");
    EXPECT_EQ(tarnixq::unexpected_error_message(false),
              "<font color=\"#003399\" size=\"+1\">При работе приложения произошла ошибка. "
              "Сфотографируйте сообщение с ошибкой<br>и обратитесь в техподдержку (" +
                  email + ").</font>");
}

TEST(ExceptionHook, ShowsTheErrorInACriticalBox) {
    // The lambda copies the box's properties into these locals while the box is open.
    // exception_hook returns after the box is closed, so the checks below work on the copies and
    // not on the box.
    QString text;
    QString informative;
    QString detailed;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    when_box_shows(
        [&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            informative = box.informativeText();
            detailed = box.detailedText();
            icon = box.icon();
            // "OK" and Qt's own button that opens the details.
            QStringList roles;
            for (QAbstractButton* button : box.buttons()) {
                // The text of Qt's details button is Qt's own matter, so any button without the
                // accept role is entered as "other".
                roles << (box.buttonRole(button) == QMessageBox::AcceptRole ? button->text()
                                                                            : "other");
            }
            // Sorting makes the comparison independent of button order: the capital "O" of "OK"
            // comes before the small "o" of "other".
            roles.sort();
            EXPECT_EQ(roles, QStringList({"OK", "other"}));
        },
        "OK");
    tarnixq::exception_hook("ValueError", "Bad <pin> in board file", "#0 main\n#1 start");
    EXPECT_EQ(title, "Tarnix Q7");
    // This process was started without "--en".
    EXPECT_EQ(text, tarnixq::unexpected_error_message(false));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The error's own text, shown as text even where it looks like markup.
    EXPECT_EQ(informative, Qt::convertFromPlainText("Bad <pin> in board file"));
    // The details are the heading, the given stack and a last line joining kind and message with a
    // colon.
    EXPECT_EQ(detailed,
              "Call stack (most recent call first):\n#0 main\n#1 start\n"
              "ValueError: Bad <pin> in board file");
}

TEST(ExceptionHook, AnErrorWithoutMessageHasNoInformativeText) {
    // The start value is not empty, so the isEmpty() check below also proves that the lambda ran
    // and replaced it.
    QString informative = "unset";
    QString detailed;
    when_box_shows(
        [&](QMessageBox& box) {
            informative = box.informativeText();
            detailed = box.detailedText();
        },
        "OK");
    tarnixq::exception_hook("RuntimeError", "", "#0 worker");
    EXPECT_TRUE(informative.isEmpty());
    // With an empty message the last line is the bare kind, without a colon.
    EXPECT_EQ(detailed, "Call stack (most recent call first):\n#0 worker\nRuntimeError");
}

TEST(ExceptionHook, LeavesAnOpenWindowUsable) {
    QWidget window;
    auto* button = new QPushButton("Press", &window);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&presses] { ++presses; });
    window.show();
    // Nothing is inspected here. The helper is needed just to press "OK", without which
    // exception_hook would not return.
    when_box_shows([](QMessageBox&) {}, "OK");
    tarnixq::exception_hook("RuntimeError", "in a slot");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isEnabled());
    // No modal widget may remain, since it would keep the user's input from reaching the window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // click() does nothing on a disabled button, so a count of one also shows that the button
    // stayed enabled.
    button->click();
    EXPECT_EQ(presses, 1);
}

TEST(ShowErrorWindow, RunsTheEventLoopWhileAnotherWindowIsOpen) {
    // instance() returns a QCoreApplication pointer, while show_error_window takes the widget
    // application. The assertion ends the test before a null pointer could be dereferenced below.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    {
        // No other window: back as soon as the box is closed.
        when_box_shows([](QMessageBox&) {}, "OK");
        tarnixq::show_error_window(*app, "RuntimeError", "start failed");
    }
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        bool closed_by_timer = false;
        when_box_shows(
            [&window, &closed_by_timer](QMessageBox&) {
                // The window stays open after the box; the loop ends when it is closed.
                QTimer::singleShot(200, [&window, &closed_by_timer] {
                    closed_by_timer = true;
                    window->close();
                });
            },
            "OK");
        tarnixq::show_error_window(*app, "RuntimeError", "start failed");
        // The timer is started while the box is open and fires 200 ms later, after "OK" has been
        // pressed. It can fire before this check because show_error_window is still running the
        // event loop for the open window.
        EXPECT_TRUE(closed_by_timer);
        EXPECT_FALSE(window->isVisible());
    }
}

// Run as a child with "--en" (see the next test): shows an error and checks its language.
TEST(ExceptionHookChild, EnglishWithEn) {
    // The expected language depends on "--en" among the program's arguments, which an ordinary run
    // lacks. The parent test sets this variable and passes the argument together.
    if (!qEnvironmentVariableIsSet("TX_MESSAGE_WINDOWS_CHILD")) {
        GTEST_SKIP() << "runs only as the child of EnglishWhenStartedWithEn";
    }
    QString text;
    when_box_shows([&text](QMessageBox& box) { text = box.text(); }, "OK");
    tarnixq::exception_hook("RuntimeError", "child error");
    EXPECT_EQ(text, tarnixq::unexpected_error_message(true));
}

TEST(ExceptionHook, EnglishWhenStartedWithEnAndTheReportOnStandardError) {
    QProcess child;
    // The child starts from a copy of this process's environment, so settings it needs to load its
    // libraries carry over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TX_MESSAGE_WINDOWS_CHILD", "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    // The program starts itself again. The filter picks the one child test, so the child does not
    // come back to this test and start children of its own.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExceptionHookChild.EnglishWithEn", "--en"});
    // The limit of 60 s is well above the 10 s after which when_box_shows gives up, so a box that
    // fails to show is reported by the child itself.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << errors.toStdString();
    // The exit code alone is not enough: a skipped test also ends with 0, but is not counted as
    // passed in this line.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(errors.contains("RuntimeError: child error")) << errors.toStdString();
}

}  // namespace
