// SPDX-License-Identifier: AGPL-3.0-or-later
// The pointer to migrate from the earlier major version: where it counts as installed, and the
// bubble shown once at the library's More button.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <library/QlUIBookShelfViewController.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <rootwindow/MigrationPointer.h>
#include <widgets/BubbleTooltipView.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Writes a file for the tests, making its parent folders first, as for vendor/old.desktop in an
// empty folder. A failed open is a fatal failure, but it leaves just this helper and the calling
// test goes on. The file is closed when the helper returns.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// The handler type is in mixed case and comes second in the list, so a match has to ignore case
// and look past the first type.
const QByteArray kOldEntry = "[Desktop Entry]\nType=Application\nName=Corvanelle 2\n"
                             "Exec=corvanelle2 %u\nMimeType=application/pdf;X-Scheme-Handler/corvanelleapp;\n";

TEST(MigrationPointerTable, AnEntryThatOpensTheEarlierAddressesCounts)
{
    struct Case
    {
        const char *why;
        const char *file;
        QByteArray bytes;
        bool installed;
    };
    const QList<Case> cases{
        {"the earlier version's entry", "corvanelle2.desktop", kOldEntry, true},
        {"in a vendor subfolder", "vendor/old.desktop", kOldEntry, true},
        {"our own scheme only", "corvanelle.desktop",
         "[Desktop Entry]\nMimeType=x-scheme-handler/corvanelle3app;application/pdf;\n", false},
        {"a longer scheme's name", "other.desktop",
         "[Desktop Entry]\nMimeType=x-scheme-handler/corvanelleapp2;\n", false},
        {"named outside the types", "comment.desktop",
         "[Desktop Entry]\nComment=opens x-scheme-handler/corvanelleapp\n", false},
        {"the desktop database lists it", "mimeinfo.cache",
         "[MIME Cache]\nx-scheme-handler/corvanelleapp=corvanelle2.desktop;\n", true},
    };
    // A fresh folder for each case keeps one case's entry or cache from deciding the next.
    for (const Case &c : cases) {
        QTemporaryDir dir;
        write(dir.filePath(QLatin1String(c.file)), c.bytes);
        EXPECT_EQ(MigrationPointer::earlierVersionInstalled({dir.path()}), c.installed) << c.why;
    }
    // The cache stands for the folder's entries: an entry it does not list does not count.
    QTemporaryDir cached;
    // The same entry counted in the table above, where no cache lay beside it. Here the cache
    // lists another program for another type, and that turns the answer to false.
    write(cached.filePath(QStringLiteral("mimeinfo.cache")), "[MIME Cache]\napplication/pdf=a.desktop;\n");
    write(cached.filePath(QStringLiteral("corvanelle2.desktop")), kOldEntry);
    EXPECT_FALSE(MigrationPointer::earlierVersionInstalled({cached.path()}));
    // A folder that does not exist is taken as holding nothing.
    EXPECT_FALSE(MigrationPointer::earlierVersionInstalled({QStringLiteral("/nonexistent/applications")}));
}

class RootMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        f.root()->setTimers(&timers);
        // The session's application folders are the test's own.
        const QByteArray was = qgetenv("XDG_DATA_HOME"), wasDirs = qgetenv("XDG_DATA_DIRS");
        // The old values are captured by copy. A null value means the variable was unset, which
        // differs from set but empty, so it is unset again and not written back as empty.
        restore = [was, wasDirs] {
            for (const auto &[name, value] : {std::pair{"XDG_DATA_HOME", was}, std::pair{"XDG_DATA_DIRS", wasDirs}}) {
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
        };
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_DATA_DIRS", data.filePath(QStringLiteral("system")).toUtf8());
        // Start as if the pointer had not been shown, since a set flag would keep it away.
        defaults()->setBoolForKey(false, QStringLiteral("quillon_migrateprompt_shown"));
    }
    // The window lets go of the timers before they are destroyed, and the environment is put back
    // for the tests that follow in this process.
    void TearDown() override
    {
        f.root()->setTimers(nullptr);
        restore();
    }
    UserDefaults *defaults() const { return f.shell.app->defaults(); }
    // Writes to the applications folder under the test's data home, one of the places the window
    // is expected to search.
    void installEarlierVersion() { write(data.filePath(QStringLiteral("applications/corvanelle2.desktop")), kOldEntry); }
    RootFixture f;
    RootManualTimers timers;
    QTemporaryDir data;
    std::function<void()> restore;
};

TEST_F(RootMigrationTest, ShownOnceAtTheMoreButtonWhileTheLibraryShows)
{
    // Not installed: nothing, and nothing remembered.
    f.root()->showMigration();
    // Two seconds is well past the one second delay, so a missing tip means it was declined and
    // not that it is still to come.
    timers.advance(2);
    EXPECT_FALSE(f.root()->migrationTip());
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_migrateprompt_shown")));

    installEarlierVersion();
    // Over a notebook nothing shows, and the pointer waits for the next start.
    f.board()->setViewHidden(false);
    f.root()->showMigration();
    timers.advance(2);
    EXPECT_FALSE(f.root()->migrationTip());
    EXPECT_FALSE(defaults()->boolForKey(QStringLiteral("quillon_migrateprompt_shown")));
    f.board()->setViewHidden(true);

    f.root()->showMigration();
    // 0.9 is short of the delay, and 0.2 more makes 1.1, just past it.
    timers.advance(0.9);
    EXPECT_FALSE(f.root()->migrationTip()) << "a second after the start";
    timers.advance(0.2);
    auto *tip = qobject_cast<BubbleTooltipView *>(f.root()->migrationTip());
    ASSERT_TRUE(tip);
    QlUIBookShelfViewController *home = f.root()->fShelfController();
    EXPECT_EQ(tip->targetView(), home->moreButton());
    // The tip points at the button but is a child of the whole library view.
    EXPECT_EQ(tip->parentWidget(), home->view());
    EXPECT_EQ(tip->requestedWidth(), 350);
    EXPECT_EQ(tip->font().pointSizeF(), 18);
    EXPECT_FALSE(tip->accessibleName().isEmpty());
    EXPECT_EQ(f.board()->bookToolTip(), tip) << "held in the window's one tip slot";
    EXPECT_TRUE(defaults()->boolForKey(QStringLiteral("quillon_migrateprompt_shown")));
    // The guarded pointer turns null if the tip is deleted after hiding, so the last check can
    // compare against it either way.
    QPointer<QWidget> first(tip);
    tip->hideAnimated(false);

    // The entry is still installed and the library still shows, so the stored flag is what holds a
    // second tip back.
    f.root()->showMigration();
    timers.advance(2);
    EXPECT_TRUE(!f.root()->migrationTip() || f.root()->migrationTip() == first.data()) << "never shown twice";
}

} // namespace
