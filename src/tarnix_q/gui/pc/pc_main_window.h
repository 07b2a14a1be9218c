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
    void handle_tab_changed(int index);
    void handle_check_box_sound_enable_changed(int state);
    void set_text_comment(const QString& text);

  protected:
    void test_plan_ui_refresh(int index, int max_num, bool left, bool right,
                              bool file_found) override;
    void _set_comment(const std::optional<QString>& text) override;
    void _set_debug(bool value) override;
    void _set_fps(double value) override;
    void _set_enable_sound(bool value) override;
    void _set_enable_sound_support(bool value) override;
    void _set_external_freeze_state(CurveState state) override;
    void _set_reference_curve_state(CurveState state) override;
    void _set_test_curve_state(CurveState state) override;
    void _set_screenshots_allowed(bool value) override;
    void _set_save_as_dialog(bool value);

  private:
    void set_icons();
    void make_connections();

    std::unique_ptr<Ui::PcMainWindow> ui_;
    ivcplot::Viewer* viewer_ = nullptr;
};

}  // namespace tarnixq
