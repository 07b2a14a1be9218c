#pragma once
// The operator window for the instrument's built-in touch screen: checkable push buttons big
// enough for a finger, icon tabs, press-and-hold stepping through plan pins, no dialogs.

#include <memory>

#include "tarnix_q/gui/main_window.h"

namespace Ui {
class EmbeddedMainWindow;
}

namespace tarnixq {

class EmbeddedMainWindow : public MainWindow {
    Q_OBJECT

  public:
    explicit EmbeddedMainWindow(ScreenshotFileManager* screenshot_file_manager,
                                const MainWindowSettings& settings = {}, QWidget* parent = nullptr);
    ~EmbeddedMainWindow() override;

    ivcplot::Viewer* ivc_viewer() const override { return viewer_; }
    Ui::EmbeddedMainWindow& ui() const { return *ui_; }

  protected:
    void _set_comment(const std::optional<QString>& text) override;
    void _set_screenshots_allowed(bool value) override;

  private:
    void set_icons();
    void make_connections();

    std::unique_ptr<Ui::EmbeddedMainWindow> ui_;
    ivcplot::Viewer* viewer_ = nullptr;
};

}  // namespace tarnixq
