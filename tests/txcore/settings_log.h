#pragma once
// What the board emulator's --settings-log shows: the max_voltage of every settings record the
// board received, in order, refused ones included.

#include <QString>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace txtest {

inline std::vector<double> voltages_sent(const QString& settings_log) {
    std::ifstream in(settings_log.toStdString());
    std::vector<double> voltages;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            if (field.rfind("max_voltage=", 0) == 0) {
                voltages.push_back(std::stod(field.substr(12)));
            }
        }
    }
    return voltages;
}

}  // namespace txtest
