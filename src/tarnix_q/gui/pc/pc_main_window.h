#pragma once
// The operator window for a desktop PC: radio buttons and check boxes, a comment field for
// plan pins and file dialogs for plans; used with a mouse on a monitor.

#include <memory>

#include "tarnix_q/gui/main_window.h"

namespace Ui {
class PcMainWindow;
}

namespace tarnixq {

class PcMainWindow : public MainWindow {
    Q_OBJECT

  public:
    static constexpr int MIN_WIDTH = 700;
    static constexpr int MIN_HEIGHT = 400;

    explicit PcMainWindow(ScreenshotFileManager* screenshot_file_manager,
                          const MainWindowSettings& settings = {}, QWidget* parent = nullptr);
    ~PcMainWindow() override;

    ivcplot::Viewer* ivc_viewer() const override { return viewer_; }
    Ui::PcMainWindow& ui() const { return *ui_; }

  public slots:
    void handle_tab_changed(int index) override;
    void set_text_comment(const QString& text);

  protected:
    void _set_comment(const std::optional<QString>& text) override;
    void _set_debug(bool value) override;
    void _set_fps(double value) override;
    void _set_save_as_dialog(bool value);

  private:
    void set_icons();
    void make_connections();

    std::unique_ptr<Ui::PcMainWindow> ui_;
    ivcplot::Viewer* viewer_ = nullptr;
};

}  // namespace tarnixq
