#pragma once
// A data root of its own for one test, holding the recording comparison library (built from
// ivcmp_recorder.c; its path comes in IVCMP_RECORDER_PATH) where the comparator looks for the
// comparison library. TARNIXQ_DATA_ROOT points at it while the object lives.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <string>

#include "txbase/data_root.h"
#include "txcore/measurementmanager/ivc_comparator.h"

namespace txtest {

class RecorderDataRoot {
  public:
    RecorderDataRoot() : previous_(qgetenv("TARNIXQ_DATA_ROOT")) {
        qputenv("TARNIXQ_DATA_ROOT", QFile::encodeName(dir_.path()));
        library_path_ = txcore::ivcmp_library_path();
        QDir().mkpath(QFileInfo(library_path_).path());
        EXPECT_TRUE(QFile::copy(QStringLiteral(IVCMP_RECORDER_PATH), library_path_));
        library_.setFileName(library_path_);
        EXPECT_TRUE(library_.load()) << library_.errorString().toStdString();
    }

    ~RecorderDataRoot() { qputenv("TARNIXQ_DATA_ROOT", previous_); }

    RecorderDataRoot(const RecorderDataRoot&) = delete;
    RecorderDataRoot& operator=(const RecorderDataRoot&) = delete;

    // The calls the library got so far, one per line.
    std::string log() {
        auto function = reinterpret_cast<const char* (*)()>(library_.resolve("RecorderLog"));
        return function != nullptr ? std::string(function()) : std::string("<no recorder>");
    }

    const QString& library_path() const { return library_path_; }

  private:
    QByteArray previous_;
    QTemporaryDir dir_;
    QString library_path_;
    QLibrary library_;
};

}  // namespace txtest
