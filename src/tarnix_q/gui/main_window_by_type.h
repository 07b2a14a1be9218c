#pragma once
// The window-type table: the application looks up the type given at start-up ("pc" or
// "embedded") and creates that window.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tarnix_q/gui/main_window.h"

namespace tarnixq {

using MainWindowFactory = std::function<std::unique_ptr<MainWindow>(
    ScreenshotFileManager* screenshot_file_manager, const MainWindowSettings& settings)>;

extern const std::map<std::string, MainWindowFactory> MAIN_WINDOW_BY_TYPE;

// The window of the type; a type outside the table is a txcore::ValueError.
std::unique_ptr<MainWindow> create_main_window(const std::string& type,
                                               ScreenshotFileManager* screenshot_file_manager,
                                               const MainWindowSettings& settings);

}  // namespace tarnixq
