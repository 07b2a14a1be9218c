// Where the data is read from and where the user's files go. The installed layout (data and
// libraries found relative to a moved executable) is tested on a real installed tree by
// tests/e2e/test_installed_tree.sh.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "txbase/data_root.h"

namespace {

// Sets (or, with no value, removes) an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<QByteArray>& value) {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(DataRoot, TheVariableComesFirstForDataAndLibrariesAlike) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnv root("TARNIXQ_DATA_ROOT", dir.path().toLocal8Bit());
    EXPECT_EQ(txcore::data_root(), dir.path());
    EXPECT_EQ(txcore::library_root(), dir.path());
    EXPECT_EQ(txcore::data_path("txcore/doc/ufiv.schema.json"),
              dir.path() + "/txcore/doc/ufiv.schema.json");
    EXPECT_EQ(txcore::library_path("txcore/x/libx.so"), dir.path() + "/txcore/x/libx.so");
}

TEST(DataRoot, WithoutTheVariableTheBuildTreeBesideTheExecutableIsTheRoot) {
    // The suites run from the build's data root, which holds the data.
    const ScopedEnv root("TARNIXQ_DATA_ROOT", std::nullopt);
    EXPECT_EQ(txcore::data_root(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(txcore::library_root(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QFileInfo::exists(txcore::data_path("txcore/doc/ufiv.schema.json")));
}

TEST(UserFolders, FollowTheXdgVariablesAndIgnoreRelativeOnes) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedEnv home_env("HOME", home.path().toLocal8Bit());
    struct Case {
        std::optional<QByteArray> data_home;
        std::optional<QByteArray> config_home;
        QString data;
        QString config;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, home.path() + "/.local/share/tarnix-q",
         home.path() + "/.config/tarnix-q"},
        {QByteArray(""), QByteArray(""), home.path() + "/.local/share/tarnix-q",
         home.path() + "/.config/tarnix-q"},
        {QByteArray("/srv/d"), QByteArray("/srv/c/"), "/srv/d/tarnix-q", "/srv/c/tarnix-q"},
        // Relative values are invalid in the XDG base directory rules.
        {QByteArray("rel/d"), QByteArray("rel/c"), home.path() + "/.local/share/tarnix-q",
         home.path() + "/.config/tarnix-q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_home.value_or("<unset>").toStdString());
        const ScopedEnv data("XDG_DATA_HOME", c.data_home);
        const ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(txcore::user_data_dir(), c.data);
        EXPECT_EQ(txcore::user_config_dir(), c.config);
    }
    // Only named, never made.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.local"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config"));
}

}  // namespace
