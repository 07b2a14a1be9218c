#pragma once
// A scripted operator for end-to-end tests and documentation screenshots: when the variable
// TARNIXQ_WINDOW_SCRIPT names a file, the application runs its commands against the real
// window, one per line, and writes what the window shows to the log ("Window script: ...").
//
// Commands:
//   wait_frames N      wait until N more frames have reached the window (at most 30 s)
//   wait_ms N          wait N milliseconds
//   click NAME         click the button with that object name (a synthesised click)
//   press NAME         press that button and keep it down; release NAME lets it go
//   write PATH TEXT    write TEXT and a line break to the file PATH (a GPIO value, say)
//   move SRC DST       rename a file or folder (a medium pulled from or put into the media
//                      folder)
//   copy SRC DST       copy a file, replacing DST (a snapshot to check after the run)
//   tab INDEX          show the page INDEX of tab_widget
//   resize W H         resize the window
//   report             log the window's state: score, mode, curves, axes, freeze, main area
//   grab PATH          write a picture of the window to PATH
//   screenshot         the save-image operation, as the button does it
//   close              close the window (the application then ends)
// Blank lines and lines starting with "#" are skipped. An unknown command or a missing
// widget is logged as an error and ends the script.

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace tarnixq {

class MainWindow;

class WindowScript : public QObject {
    Q_OBJECT
  public:
    // Name of the environment variable that names the script file.
    static constexpr const char* ENVIRONMENT_VARIABLE = "TARNIXQ_WINDOW_SCRIPT";

    // Reads the script; starts running it when the event loop runs. A file that cannot be
    // read is logged and nothing runs.
    WindowScript(MainWindow* window, const QString& path);

    // The window's state as one log line: key=value pairs separated by "; ".
    static QString describe(const MainWindow& window);

  private:
    void next();
    void step();

    MainWindow* window_;
    QStringList lines_;
    int line_ = 0;
    int frames_target_ = -1;
    qint64 wait_started_ms_ = 0;
    QTimer* timer_;
};

}  // namespace tarnixq
