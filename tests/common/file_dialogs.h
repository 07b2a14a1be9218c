#pragma once
// Answering the modal file dialogs of the code under test, which nobody clicks in a test.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>

namespace tx_test {

// Runs `answer` on the next modal file dialog once it is shown.
inline void answer_next_dialog(std::function<void(QFileDialog*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

// Types a file name into a shown dialog. QFileDialog::selectFile leaves the name field alone
// while that field has the keyboard focus, which the dialog may or may not have got by then;
// setting the field itself is what a typing user does either way.
inline void choose_file(QFileDialog* dialog, const QString& path) {
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        name->setText(path);
    }
}

// The next file dialog gets `path` and is accepted; an empty path cancels it.
inline void answer_next_dialog_with(const QString& path) {
    answer_next_dialog([path](QFileDialog* dialog) {
        if (path.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();  // public through QDialog
            return;
        }
        choose_file(dialog, path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

}  // namespace tx_test
