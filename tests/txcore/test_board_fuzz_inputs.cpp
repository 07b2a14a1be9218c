// The seeds of the board-file fuzz target (real board files of every form) run through the
// same harness in the normal suite: they must load, so the harness and its seeds stay
// meaningful. Inputs the fuzzer finds to crash belong in a regressions/ folder beside the
// seeds, run by the second test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "load_board_input.h"

namespace {

void run_inputs(const QString& folder, bool must_load) {
    QTemporaryDir work;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = file.readAll();
        const auto outcome =
            board_fuzz::load_board_input(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                         static_cast<std::size_t>(data.size()), work.path());
        if (must_load) {
            EXPECT_EQ(outcome, board_fuzz::Outcome::LOADED) << name.toStdString();
        }
    }
}

TEST(BoardFuzzInputs, SeedsLoad) {
    const QDir seeds(BOARD_FUZZ_DIR "/seeds");
    ASSERT_GE(seeds.entryList(QDir::Files).size(), 6);
    run_inputs(seeds.path(), true);
}

TEST(BoardFuzzInputs, FoundInputsFailCleanly) {
    run_inputs(BOARD_FUZZ_DIR "/regressions", false);
}

}  // namespace
