#pragma once
// Polls one GPIO input of the instrument (the foot pedal, the screenshot button) through the
// Linux sysfs interface and announces each change of its level. Exporting the GPIO and making
// it an input is the system's job before the program starts. Created on the GUI thread and
// moved to the light-worker thread before `start`; its timer is its child, so it moves along.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

class QTimer;

namespace tarnixq {

enum class GpioState { LOW = 0, HIGH = 1 };

// "LOW" or "HIGH", as the log shows it.
inline const char* gpio_state_name(GpioState state) {
    return state == GpioState::HIGH ? "HIGH" : "LOW";
}

class GpioReader : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* SYSFS_GPIO_ROOT = "/sys/class/gpio";
    // Names another folder laid out like the sysfs one (a simulated GPIO tree; tests of the
    // whole program).
    static constexpr const char* GPIO_ROOT_VARIABLE = "TARNIXQ_GPIO_ROOT";

    // SYSFS_GPIO_ROOT, unless the environment variable GPIO_ROOT_VARIABLE names another.
    static QString default_gpio_root();

    // Reads <gpio_root>/gpio<pin>/value `frequency` times a second (Hz, > 0) once started.
    // Reads nothing yet.
    explicit GpioReader(int pin, double frequency = 5.0, QObject* parent = nullptr,
                        const QString& gpio_root = default_gpio_root());

    int pin() const { return pin_; }
    const QString& file_path() const { return file_path_; }
    // The level read last; absent before the first successful read.
    std::optional<GpioState> state() const { return state_; }
    int interval_ms() const;

  public slots:
    void start();
    void stop();
    // One read, as every timer tick does: "1" as the first byte is HIGH, anything else
    // (an empty file too) LOW. A file that cannot be read is no change; that it cannot, and
    // that it can again, is logged once each.
    void read();

  signals:
    // The level differs from the one read before; the first successful read always differs.
    void state_changed(tarnixq::GpioState state);

  private:
    int pin_;
    QString file_path_;
    std::optional<GpioState> state_;
    bool unreadable_ = false;
    QTimer* timer_;
};

}  // namespace tarnixq

Q_DECLARE_METATYPE(tarnixq::GpioState)
