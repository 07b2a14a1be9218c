/*
 * Polls the value file of one GPIO on a timer and signals only when the level differs from the
 * remembered one. Each read opens the file afresh; a failed one keeps the last level, and a flag
 * limits logging to the moments when failure begins and ends.
 */
#include "tarnix_q/gpio/gpio_reader.h"

#include <QFile>
#include <QTimer>

#include "tarnix_q/screenshot/external_media_watchdog.h"
#include "txbase/log.h"

namespace tarnixq {

QString GpioReader::default_gpio_root() {
    const QString root = qEnvironmentVariable(GPIO_ROOT_VARIABLE);
    return root.isEmpty() ? QString::fromLatin1(SYSFS_GPIO_ROOT) : root;
}

GpioReader::GpioReader(int pin, double frequency, QObject* parent, const QString& gpio_root)
    : QObject(parent),
      pin_(pin),
      file_path_(QStringLiteral("%1/gpio%2/value").arg(gpio_root).arg(pin)),
      timer_(new QTimer(this)) {
    timer_->setInterval(polling_interval_ms(frequency));
    connect(timer_, &QTimer::timeout, this, &GpioReader::read);
}

int GpioReader::interval_ms() const {
    return timer_->interval();
}

void GpioReader::start() {
    timer_->start();
}

void GpioReader::stop() {
    timer_->stop();
}

void GpioReader::read() {
    QFile file(file_path_);
    char first = 0;
    // Stays -1 if the file cannot be opened, the same as a failed read. An empty file gives 0,
    // which is a successful read.
    qint64 count = -1;
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        count = file.read(&first, 1);
    }
    if (count < 0) {
        if (!unreadable_) {
            unreadable_ = true;
            TXLOG_WARNING("Can not read GPIO value file {}: {}", file_path_.toStdString(),
                          file.errorString().toStdString());
        }
        return;
    }
    if (unreadable_) {
        unreadable_ = false;
        TXLOG_INFO("GPIO value file {} can be read again", file_path_.toStdString());
    }
    const GpioState level = (count == 1 && first == '1') ? GpioState::HIGH : GpioState::LOW;
    // An absent state_ differs from both levels, so even a first LOW is announced.
    if (state_ != level) {
        state_ = level;
        emit state_changed(level);
    }
}

}  // namespace tarnixq
