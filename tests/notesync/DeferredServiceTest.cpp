// SPDX-License-Identifier: AGPL-3.0-or-later
// The program's stand-ins for the note service until its module is loaded: what needs no
// service is answered without loading it, and the first call that needs it loads it once and
// reaches the service's own hook (the stand-in replaced while it runs); a service that cannot
// be loaded leaves every call answering no, and a kept account loads it once the window shows.
#include "../app/ShellFixture.h"
#include "FakeNoteStore.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <editor/NoteEditView.h>
#include <notebookpane/NotebookPaneServices.h>
#include <notesync/NoteServiceModule.h>
#include <platform/foundation/UserDefaults.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the fake service saw.
struct Seen
{
    int loads = 0;
    int starts = 0;
    int chooser = 0;
    int imports = 0;
} seen;

class FakeShell final : public SyncServices
{
public:
    bool isAvailable() const override { return true; }
    bool isAuthenticated() const override { return true; }
    QString userName() const override { return QStringLiteral("reader"); }
};

void fakeStart(AppDelegate &)
{
    ++seen.starts;
    // As the service does: its own hooks replace the stand-ins.
    NotebookPaneServices::noteServiceChooser() = [](QWidget *, const QString &) {
        ++seen.chooser;
        return true;
    };
    NoteEditView::noteServiceImport() = [](const QStringList &, const QString &, const QString &, QObject *) {
        ++seen.imports;
        return true;
    };
}

const notesync::NoteServiceTable fakeTable{
    notesync::NoteServiceTable::Version, &fakeStart, [] {}, []() -> SyncServices * { return new FakeShell; },
    [] { return true; }, [] { return false; }, [](const QVariantMap &, bool) -> QWidget * { return nullptr; }};

struct Case
{
    const char *name;
    bool accountKept;
    bool configured;
    bool loads;                    // the module can be had
    std::function<bool(AppDelegate &)> call;
    bool answer;
    int loadsAfter;
};

class DeferredNoteService : public testing::TestWithParam<Case>
{
};

const QStringList kKeys{QStringLiteral("quillon_evernotenotestoreurl"), QStringLiteral("quillon_evernotehost"),
                        QStringLiteral("quillon_evernoteconsumerkey")};

TEST_P(DeferredNoteService, LoadsOnlyWhenNeededAndReachesTheServicesOwn)
{
    const Case &c = GetParam();
    seen = {};
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    UserDefaults *d = UserDefaults::standardUserDefaults();
    for (const QString &key : kKeys)
        d->removeObjectForKey(key);
    if (c.accountKept)
        d->setStringForKey(QStringLiteral("https://notes.example.org/shard/s1/notestore"), kKeys[0]);
    if (c.configured) {
        d->setStringForKey(QStringLiteral("notes.example.org"), kKeys[1]);
        d->setStringForKey(QStringLiteral("key"), kKeys[2]);
    }
    const bool loads = c.loads;
    notesync::setNoteServiceLoader([loads]() -> const notesync::NoteServiceTable * {
        ++seen.loads;
        return loads ? &fakeTable : nullptr;
    });
    notesync::startDeferredNoteSync(*f.app);
    EXPECT_EQ(c.call(*f.app), c.answer) << c.name;
    EXPECT_EQ(seen.loads, c.loadsAfter) << c.name;
    EXPECT_EQ(seen.starts, c.loads ? c.loadsAfter : 0) << c.name;
    // Asked again: never loaded twice, and a failed load is not tried again.
    c.call(*f.app);
    EXPECT_EQ(seen.loads, c.loadsAfter) << c.name;
    notesync::stopDeferredNoteSync();
    notesync::setNoteServiceLoader(nullptr);
    NotebookPaneServices::noteServiceChooser() = nullptr;
    NotebookPaneServices::noteServiceImport() = nullptr;
    NoteEditView::noteServiceChooser() = nullptr;
    NoteEditView::noteServiceImport() = nullptr;
    for (const QString &key : kKeys)
        d->removeObjectForKey(key);
    f.end();
}

bool signedIn(AppDelegate &app)
{
    return app.syncServices().isAuthenticated();
}
bool available(AppDelegate &app)
{
    return app.syncServices().isAvailable();
}
bool chooser(AppDelegate &)
{
    return NotebookPaneServices::noteServiceChooser() && NotebookPaneServices::noteServiceChooser()(nullptr, QStringLiteral("T"));
}
bool editorImport(AppDelegate &)
{
    return NoteEditView::noteServiceImport()
           && NoteEditView::noteServiceImport()({QStringLiteral("g")}, QStringLiteral("T"), QString(), nullptr);
}
bool userName(AppDelegate &app)
{
    return app.syncServices().userName() == QLatin1String("reader");
}

INSTANTIATE_TEST_SUITE_P(
    Needs, DeferredNoteService,
    testing::Values(Case{"noAccountIsNotSignedInWithoutLoading", false, true, true, signedIn, false, 0},
                    Case{"noAccountHasNoNameWithoutLoading", false, true, true, userName, false, 0},
                    Case{"unconfiguredIsUnavailableWithoutLoading", false, false, true, available, false, 0},
                    Case{"configuredAsksTheService", false, true, true, available, true, 1},
                    Case{"keptAccountAsksTheService", true, true, true, signedIn, true, 1},
                    Case{"theChooserReachesTheServicesOwn", false, false, true, chooser, true, 1},
                    Case{"theEditorsImportReachesTheServicesOwn", false, false, true, editorImport, true, 1},
                    Case{"aServiceThatCannotLoadAnswersNo", false, true, false, chooser, false, 1},
                    Case{"aServiceThatCannotLoadIsNotSignedIn", true, true, false, signedIn, false, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// A kept account syncs as before: the service is loaded and started once the window shows,
// with no call asking for it.
TEST(DeferredNoteServiceStart, AKeptAccountLoadsTheServiceOnceTheWindowShows)
{
    seen = {};
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(notesynctest::waitFor([&f] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    UserDefaults *d = UserDefaults::standardUserDefaults();
    d->setStringForKey(QStringLiteral("https://notes.example.org/shard/s1/notestore"), kKeys[0]);
    notesync::setNoteServiceLoader([]() -> const notesync::NoteServiceTable * {
        ++seen.loads;
        return &fakeTable;
    });
    notesync::startDeferredNoteSync(*f.app);
    EXPECT_TRUE(notesynctest::waitFor([] { return seen.starts == 1; }, 5000));
    EXPECT_EQ(seen.loads, 1);
    notesync::stopDeferredNoteSync();
    notesync::setNoteServiceLoader(nullptr);
    NotebookPaneServices::noteServiceChooser() = nullptr;
    NoteEditView::noteServiceImport() = nullptr;
    d->removeObjectForKey(kKeys[0]);
    f.end();
}

} // namespace
