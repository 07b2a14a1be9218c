/*
 * Runs a text file of commands against the main window, one at a time, and logs what the window
 * shows. The constructor reads all lines and arms a single-shot timer. Each shot enters step(),
 * which either polls a pending frame wait or runs the line at line_, and next() moves on and arms
 * the timer again. A path through step() that leaves the timer unarmed ends the script, which is
 * how a missing button or an unknown command stops it. The window's events are handled between
 * commands, because step() returns to the event loop.
 */
#include "tarnix_q/gui/window_script.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ivcplot/ivc_viewer.h"
#include "ivcplot/plot_curve.h"
#include "ivcplot/viewer.h"
#include "tarnix_q/gui/main_window.h"
#include "txbase/log.h"

namespace tarnixq {

namespace {

// While a frame wait is pending, step() looks at the frame counter at this interval, so a wait may
// end up to about this much after the last frame.
constexpr int POLL_MS = 10;
// Counted from the moment the wait_frames line is run. When it runs out, the error is logged and
// the script still goes on with the next line.
constexpr qint64 FRAME_WAIT_LIMIT_MS = 30000;

// Lets Qt parse the markup, so a label text such as "<b>0.12</b>" comes out as "0.12".
QString plain(const QString& rich) {
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText().trimmed();
}

// Peaks are taken over absolute values, and the current is scaled by 1000 for the mA figure:
// currents of -0.002 and 0.0015 give "max |I| 2 mA". A null plot and an empty curve both read
// "none".
QString curve_text(const ivcplot::PlotCurve* curve) {
    if (curve == nullptr || curve->is_empty()) {
        return "none";
    }
    const ivcplot::Curve& data = *curve->curve();
    double max_current = 0.0;
    double max_voltage = 0.0;
    for (double i : data.currents) {
        max_current = std::max(max_current, std::abs(i));
    }
    for (double v : data.voltages) {
        max_voltage = std::max(max_voltage, std::abs(v));
    }
    return QString("%1 points, max |V| %2, max |I| %3 mA")
        .arg(curve->length())
        .arg(max_voltage, 0, 'g', 4)
        .arg(max_current * 1000.0, 0, 'g', 4);
}

// A label that is not found gives an empty string, so describe() keeps the key and leaves its
// value blank.
QString plain_label(const MainWindow& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(name);
    return label == nullptr ? QString() : plain(label->text());
}

// Works on a map whose values are button pointers. A null pointer counts as not enabled.
template <class Map>
int enabled_buttons(const Map& buttons) {
    return static_cast<int>(std::count_if(buttons.begin(), buttons.end(), [](const auto& entry) {
        return entry.second != nullptr && entry.second->isEnabled();
    }));
}

// Writes text to a file, replacing it (a GPIO value file of a test, say).
bool write_text(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Only a negative result is an error. The file is closed when the function returns, so the
    // text is written out before the next command runs.
    return file.write(text.toUtf8()) >= 0;
}

}  // namespace

// The window is the parent, so the script and its timer are destroyed with it. When the file
// cannot be read, the timer is neither connected nor started, and step() is never entered.
WindowScript::WindowScript(MainWindow* window, const QString& path)
    : QObject(window), window_(window), timer_(new QTimer(this)) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        TXLOG_ERROR("Window script: cannot read {}", path.toStdString());
        return;
    }
    // Empty lines stay in the list and are skipped in step(). An empty file gives one empty line,
    // so it simply runs to "done".
    lines_ = QString::fromUtf8(file.readAll()).split('\n');
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &WindowScript::step);
    timer_->start(0);
}

// Reads the window through its getters and through labels looked up by object name, and changes
// nothing. Labels that are missing leave an empty value instead of dropping the key, so the keys
// of a report stay the same, apart from firmware_text.
QString WindowScript::describe(const MainWindow& window) {
    const ivcplot::IvcViewer* plot = window.ivc_viewer()->plot();
    const QWidget* shown = window.visible_main_widget();
    const std::optional<double> score = window.get_score();
    const auto* threshold = window.findChild<QLabel*>("label_score_threshold_value");
    const auto* score_label = window.findChild<QLabel*>("label_score");
    QStringList parts;
    // The score colour is recognised by the colour code inside the label's rich text, so a change
    // of those codes in the label has to be repeated here. The pin index is raised by one for the
    // report: index 0 reads "pin=1". The pin count covers the first element of the board, and is 0
    // without a board or elements.
    parts << QString("window=") + window.metaObject()->className() << "x_title=" + plot->x_title()
          << "score_label=" + (score_label ? plain(score_label->text()) : QString())
          << "score_color=" + (score_label == nullptr                    ? QString()
                               : score_label->text().contains("#cc0000") ? QString("red")
                               : score_label->text().contains("#73d216") ? QString("green")
                                                                         : QString("other"))
          << "score=" + (score ? QString::number(*score, 'g', 6) : QString("none"))
          << "current=" + QString::fromStdString(name(window.get_current()))
          << "frequency=" + QString::fromStdString(name(window.get_frequency()))
          << "voltage=" + QString::fromStdString(name(window.get_voltage()))
          << "tab=" + QString::number(static_cast<int>(window.get_tab_name()))
          << "reference=" + curve_text(window.reference_curve_plot())
          << "test=" + curve_text(window.test_curve_plot())
          << "x_scale=" + QString::number(plot->x_scale(), 'g', 6)
          << "y_scale=" + QString::number(plot->y_scale(), 'g', 6)
          << "reference_state=" + QString::fromStdString(name(window.get_reference_curve_state()))
          << "test_state=" + QString::fromStdString(name(window.get_test_curve_state()))
          << "threshold=" + (threshold ? threshold->text() : QString())
          << "main=" + (shown == nullptr ? QString("none")
                        : shown == plot  ? QString("plot")
                                         : shown->objectName())
          << "frames=" + QString::number(window.get_frames_received())
          << "fps=" + QString::number(window.get_fps(), 'f', 1) << "title=" + window.windowTitle()
          << "pin=" + QString::number(window.get_test_plan_pin_index() + 1)
          << "pins=" + QString::number(window.get_board() && !window.get_board()->elements.empty()
                                           ? window.get_board()->elements.front().pins.size()
                                           : 0)
          << "file_not_found=" + QString(window.get_file_not_found() ? "yes" : "no")
          << "pin_label=" + plain_label(window, "tp_label_num") << "mode_buttons=" +
                 QString::number(enabled_buttons(window.current_to_button()) +
                                 enabled_buttons(window.frequency_to_button()) +
                                 enabled_buttons(window.voltage_to_button()))
          << "external_freeze=" + QString::fromStdString(name(window.get_external_freeze_state()))
          << "size=" + QString("%1x%2").arg(window.width()).arg(window.height());
    // The firmware text is added only while the version error box fills the main area. Its line
    // breaks become " | " because the report has to stay on one log line.
    if (shown != nullptr && shown->objectName() == "version_error_group_box") {
        const auto* text = window.findChild<QLabel*>("label_DevNotCorrect");
        parts << "firmware_text=" + (text ? text->text().replace('\n', " | ") : QString());
    }
    return parts.join("; ");
}

// Goes through the timer even without a delay, so that the window can handle its events before the
// next command, and step() does not call itself.
void WindowScript::next() {
    ++line_;
    timer_->start(0);
}

void WindowScript::step() {
    // A target of zero or more means that a wait_frames line is still running. line_ stays on that
    // line until the wait ends, and the target must go back to -1 before next(), or the following
    // shot would take up the wait again.
    if (frames_target_ >= 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (window_->get_frames_received() < frames_target_ &&
            now - wait_started_ms_ < FRAME_WAIT_LIMIT_MS) {
            timer_->start(POLL_MS);
            return;
        }
        if (window_->get_frames_received() < frames_target_) {
            TXLOG_ERROR("Window script: frames did not arrive within {} ms", FRAME_WAIT_LIMIT_MS);
        }
        frames_target_ = -1;
        next();
        return;
    }
    if (line_ >= lines_.size()) {
        TXLOG_INFO("Window script: done");
        return;
    }
    const QString line = lines_[line_].trimmed();
    if (line.isEmpty() || line.startsWith('#')) {
        next();
        return;
    }
    // Runs of spaces collapse here, so an argument joined again below has single spaces. The line
    // is not blank at this point, so words[0] exists.
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    const QString& command = words[0];
    const QString argument = words.size() > 1 ? words.mid(1).join(' ') : QString();
    TXLOG_INFO("Window script: > {}", line.toStdString());
    if (command == "wait_frames") {
        // The target is relative to the frames already received: at 120 frames, "wait_frames 5"
        // waits for 125. Text that is not a number reads as 0, and the wait ends at the first
        // poll.
        frames_target_ = window_->get_frames_received() + argument.toInt();
        wait_started_ms_ = QDateTime::currentMSecsSinceEpoch();
        timer_->start(POLL_MS);
        return;
    }
    if (command == "wait_ms") {
        // Advances line_ itself instead of calling next(), which would start the timer with no
        // delay.
        ++line_;
        timer_->start(argument.toInt());
        return;
    }
    if (command == "click") {
        auto* button = window_->findChild<QAbstractButton*>(argument);
        if (button == nullptr) {
            TXLOG_ERROR("Window script: no button {}", argument.toStdString());
            return;
        }
        // Logged before the click because click() does nothing on a disabled button, and the log
        // is then the only trace of it.
        TXLOG_INFO("Window script: button {} enabled={}", argument.toStdString(),
                   button->isEnabled());
        // Runs the connected slots before it returns. If one of them opens a modal box, the script
        // stands still until the box is closed, as the timer is armed only afterwards.
        button->click();
    } else if ((command == "press" || command == "release") && words.size() == 2) {
        // Half a click: what a held button does (the instrument's arrows step while held).
        auto* button = window_->findChild<QAbstractButton*>(argument);
        if (button == nullptr) {
            TXLOG_ERROR("Window script: no button {}", argument.toStdString());
            return;
        }
        // setDown() changes the button's state but does not send pressed() or released(), so the
        // signal is invoked by name after it.
        button->setDown(command == "press");
        QMetaObject::invokeMethod(button, command == "press" ? "pressed" : "released");
    } else if (command == "write" && words.size() >= 2) {
        // write PATH TEXT: the outside world changes (a GPIO level, say).
        const QString text = words.size() > 2 ? words.mid(2).join(' ') : QString();
        if (!write_text(words[1], text + "\n")) {
            TXLOG_ERROR("Window script: cannot write {}", words[1].toStdString());
            return;
        }
    } else if ((command == "move" || command == "copy") && words.size() == 3) {
        // move SRC DST: a medium pulled out of the media folder or plugged back in;
        // copy SRC DST: a snapshot of a file for the checks after the run.
        bool done = false;
        if (command == "move") {
            done = QDir().rename(words[1], words[2]);
        } else {
            // QFile::copy() does not overwrite, so an earlier destination file has to go first.
            QFile::remove(words[2]);
            done = QFile::copy(words[1], words[2]);
        }
        // A failed move or copy is logged and the script continues, unlike a failed write, which
        // ends it.
        TXLOG_INFO("Window script: {} {}", command.toStdString(), done ? "done" : "failed");
    } else if (command == "tab") {
        window_->findChild<QTabWidget*>("tab_widget")->setCurrentIndex(argument.toInt());
    } else if (command == "resize" && words.size() == 3) {
        window_->resize(words[1].toInt(), words[2].toInt());
    } else if (command == "report") {
        TXLOG_INFO("Window script: state {}", describe(*window_).toStdString());
    } else if (command == "grab") {
        const bool saved = window_->grab().save(argument);
        TXLOG_INFO("Window script: grab {} {}", argument.toStdString(),
                   saved ? "written" : "failed");
    } else if (command == "screenshot") {
        window_->make_screenshot();
    } else if (command == "close") {
        // Returns without next(), so no later line runs against a closed window.
        window_->close();
        return;
    } else {
        TXLOG_ERROR("Window script: unknown command {}", line.toStdString());
        return;
    }
    next();
}

}  // namespace tarnixq
