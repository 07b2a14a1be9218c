/*
 * Turns a type name into a new main window: create_main_window finds the name in a constant map
 * and calls the factory stored there, which passes its arguments on to the window's constructor.
 */
#include "tarnix_q/gui/main_window_by_type.h"

#include "tarnix_q/gui/embedded/embedded_main_window.h"
#include "tarnix_q/gui/pc/pc_main_window.h"
#include "txbase/errors.h"

namespace tarnixq {

namespace {

// Returning the base pointer gives each instance the one signature that MainWindowFactory accepts.
template <class Window>
std::unique_ptr<MainWindow> make(ScreenshotFileManager* manager,
                                 const MainWindowSettings& settings) {
    return std::make_unique<Window>(manager, settings);
}

}  // namespace

// Keys match exactly, so "PC" is not found. A key added here must also go into the error text
// below, which spells the known types out by hand.
const std::map<std::string, MainWindowFactory> MAIN_WINDOW_BY_TYPE = {
    {"pc", make<PcMainWindow>},
    {"embedded", make<EmbeddedMainWindow>},
};

std::unique_ptr<MainWindow> create_main_window(const std::string& type,
                                               ScreenshotFileManager* screenshot_file_manager,
                                               const MainWindowSettings& settings) {
    const auto it = MAIN_WINDOW_BY_TYPE.find(type);
    if (it == MAIN_WINDOW_BY_TYPE.end()) {
        throw txcore::ValueError("Unknown window type \"" + type +
                                 "\"; known types are \"pc\" and \"embedded\"");
    }
    return it->second(screenshot_file_manager, settings);
}

}  // namespace tarnixq
