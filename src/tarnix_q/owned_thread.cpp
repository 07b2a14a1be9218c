#include "tarnix_q/owned_thread.h"

#include <QThread>

namespace tarnixq {

OwnedThread::OwnedThread(const QString& name) : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(name);
}

OwnedThread::~OwnedThread() {
    if (!thread_) {
        return;
    }
    if (thread_->isRunning()) {
        stop();
    }
    if (thread_->isRunning()) {
        // Destroying it now would abort the process; the process ends soon anyway.
        static_cast<void>(thread_.release());
    }
}

void OwnedThread::start() {
    thread_->start();
}

void OwnedThread::adopt(QObject* object) {
    object->moveToThread(thread_.get());
    // Deferred deletions still run on the thread after `finished`, so the object dies on the
    // thread it lives on, timers and all.
    QObject::connect(thread_.get(), &QThread::finished, object, &QObject::deleteLater);
}

bool OwnedThread::stop(int timeout_ms) {
    thread_->quit();
    const bool ended = thread_->wait(static_cast<unsigned long>(timeout_ms));
    if (!ended) {
        abandoned_ = true;
    }
    return ended;
}

}  // namespace tarnixq
