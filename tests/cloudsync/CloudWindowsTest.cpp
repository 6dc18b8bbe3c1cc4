// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud management window and its notebooks list on the real server: sections, the
// bookmarks notebook left out, downloads, deletions and their confirmation, the tabs and the
// status line with its error button. Screenshots of the states go to CORVANELLE_SCREENSHOTS.
#include "CloudDevices.h"

#include <cloudsync/CloudManageWindow.h>
#include <cloudsync/CloudNotebooksList.h>
#include <cloudsync/CloudQueries.h>
#include <cloudsync/NotebookCloudPanel.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/FlatSegmentedControl.h>

#include <QAbstractItemModel>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace clouddevices;

namespace {

// Shared helpers for the tests below. The device `a`, the `server`, its `db` and the `user` aren't
// declared here, so they come from the base fixture.
class CloudWindowsTest : public CloudDevicesTest
{
protected:
    // Writes raw JSON straight to the server with admin rights, past the device's engine, so a
    // test can plant records the device has never seen. The id goes into the path unescaped and
    // must already be fit for a URL. A failed ASSERT leaves this helper only; the calling test
    // runs on.
    void putDoc(const QString &database, const QString &id, const QString &json)
    {
        QByteArray answer;
        ASSERT_EQ(server->admin("PUT", database + QLatin1Char('/') + id, json.toUtf8(), &answer) / 100, 2) << answer.constData();
    }
    // Reads the top-level rows in display order. A section header is a row like a notebook, so its
    // title turns up in the result too.
    QStringList visibleTitles(CloudNotebooksList &list)
    {
        QStringList out;
        QAbstractItemModel *m = list.view()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }
    // Starts a refresh and waits until the queries have ended and the expected number of sections
    // is there. It says nothing about the rows inside them, so callers poll the titles separately.
    void refreshed(CloudNotebooksList &list, int sections)
    {
        list.refreshAllTopics();
        const bool ok = waitFor([&] { return !list.querying() && list.sections().size() == sections; }, 20000);
        ASSERT_TRUE(ok) << "querying " << list.querying() << " sections " << list.sections().size();
    }
    // Saves nothing unless the environment variable names a folder, so an ordinary run leaves no
    // files behind. The folder is created on demand, and the name is given without its extension.
    void shot(QWidget &w, const char *name)
    {
        const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        w.grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
};

TEST_F(CloudWindowsTest, NotebooksListSectionsDownloadsAndDeletions)
{
    start(a);
    // Our notebooks, one of them local; the bookmarks notebook in the cloud too.
    topic(a, QStringLiteral("W1"), QStringLiteral("Zoology"));
    note(a, QStringLiteral("W1"), QStringLiteral("W1-n"), QStringLiteral("x"));
    // The notebook has to be saved before the upload. W1 then exists on both sides, while W2,
    // planted below, exists in the cloud alone until it is downloaded.
    ASSERT_TRUE(a.main->save());
    ASSERT_FALSE(upload(a, QStringLiteral("W1")));
    // The flags value 2 is the same one the list is given through setFlags further down.
    putDoc(db, QStringLiteral("W2"), QStringLiteral(R"({"recordType":"Topic","creator":"%1","fields":{"title":"Algebra","flags":2}})").arg(user));
    putDoc(db, SyncKeys::BookmarksTopicId,
           QStringLiteral(R"({"recordType":"Topic","creator":"%1","fields":{"title":"Bookmarks","flags":2}})").arg(user));
    // This note does two jobs: its text proves that a download brings the notes along, and its 404
    // later proves that deleting the notebook takes them too.
    putDoc(db, QStringLiteral("W2-n"), QStringLiteral(R"({"recordType":"BookNote","creator":"%1","fields":{"topicid":"W2","highlight_text":"marker-w2"}})").arg(user));

    CloudNotebooksList list(a.engine.get());
    QStringList deletedLocally;
    CloudNotebooksList::Hooks hooks;
    // Records each alert and replies with the next scripted answer. With none left it replies 1,
    // the "No" of the deletion prompt, so an unplanned prompt can't confirm a cloud deletion.
    hooks.alert = [this](const AlertRequest &r) {
        a.alerts << r;
        return a.answers.isEmpty() ? 1 : a.answers.takeFirst();
    };
    hooks.hasLocalTopic = [this](const QString &id) {
        return QlModelTool::sharedInstanceWith(a.main.get())->hasTopic(id);
    };
    // Notes the id and deletes nothing, so W2 stays in the local database even after the list has
    // asked for its removal.
    hooks.deleteLocal = [&](const QString &id, bool) { deletedLocally << id; };
    QList<QStringList> deletions;
    // One entry per call, so the checks see how many times the list reported as well as which ids
    // it named.
    hooks.deleted = [&deletions](const QStringList &ids) { deletions << ids; };
    list.setHooks(hooks);
    list.resize(600, 400);
    list.setFlags(2);

    // No shared zone: one section, no header; sorted by title; the bookmarks never listed.
    refreshed(list, 1);
    const QStringList mine{QStringLiteral("Algebra"), QStringLiteral("Zoology")};
    // Zoology was created first and is expected last, so the order can't simply be that of
    // creation.
    EXPECT_TRUE(waitFor([&] { return visibleTitles(list) == mine; }, 20000));
    EXPECT_EQ(visibleTitles(list), mine);

    // A zone another account shares with us: its section with the owner's name comes first.
    const QString shareDb = SyncTestServer::uniqueName(QStringLiteral("share"));
    ASSERT_EQ(server->admin("PUT", shareDb) / 100, 2);
    // The account is named among the members but not among the admins: it may open the shared
    // database without administering it.
    putDoc(shareDb, QStringLiteral("_security"),
           QStringLiteral(R"({"admins":{"names":["owner"],"roles":[]},"members":{"names":["owner","%1"],"roles":[]}})").arg(user));
    putDoc(shareDb, QStringLiteral("S1"), QStringLiteral(R"({"recordType":"Topic","creator":"owner","fields":{"title":"Their notes","flags":2}})"));
    // The share is found through this record in the user's own database, whose `database` field
    // points at the other one. Both values go into a single arg() call, which fills %1 and %2 in
    // one pass and never rescans inserted text for placeholders.
    putDoc(db, QStringLiteral("accepted-1"),
           QStringLiteral(R"({"recordType":"AcceptedShare","creator":"%1","fields":{"database":"%2","owner":"owner","title":"Their notes","topicid":"S1"}})")
               .arg(user, shareDb));
    // A share that was stopped since: its database is gone, so no section.
    putDoc(db, QStringLiteral("accepted-2"),
           QStringLiteral(R"({"recordType":"AcceptedShare","creator":"%1","fields":{"database":"share-gone-0","owner":"owner","topicid":"S0"}})").arg(user));
    {
        // Held by a shared pointer that the callback copies, so an answer arriving after a failed
        // ASSERT has left this block still writes to live memory.
        auto zones = std::make_shared<Answer<std::pair<int, int>>>();
        a.engine->queries()->querySharedZones([zones](const std::optional<QList<CloudZone>> &z, const cloud::CloudError &e) {
            // A failed query gives -1, which keeps it apart from a query that succeeded and found
            // no zones. Two accepted shares are on record here, and the one whose database is gone
            // must not count, hence 1 below.
            zones->set({z ? int(z->size()) : -1, e.code});
        });
        ASSERT_TRUE(waitFor([&] { return zones->has(); }));
        ASSERT_EQ(zones->get().first, 1) << "error " << zones->get().second;
    }
    refreshed(list, 2);
    // Five rows: two headers, one shared notebook and two of our own.
    ASSERT_TRUE(waitFor([&] { return list.sections().size() == 2 && visibleTitles(list).size() == 5; }, 20000));
    EXPECT_EQ(visibleTitles(list), (QStringList{QStringLiteral("owner"), QStringLiteral("Their notes"),
                                                 QStringLiteral("My Notebooks"), QStringLiteral("Algebra"),
                                                 QStringLiteral("Zoology")}));
    shot(list, "cloud-notebooks-list");

    // Only a shared row selected: download and local deletion yes, cloud deletion no.
    list.selectTopics({QStringLiteral("S1")});
    EXPECT_TRUE(list.manageEnabled());
    EXPECT_FALSE(list.deleteEnabled());
    // The shared S1 no longer blocks deletion once our own notebooks are selected with it, but it
    // is left out of the confirmation. Two titles are numbered, each on a new line; a single one,
    // as with W2 below, stands bare.
    list.selectTopics({QStringLiteral("S1"), QStringLiteral("W2"), QStringLiteral("W1")});
    EXPECT_TRUE(list.deleteEnabled());
    EXPECT_EQ(list.deleteConfirmationText(), QStringLiteral("\n1: Algebra\n2: Zoology"));
    list.selectTopics({QStringLiteral("W2")});
    EXPECT_EQ(list.deleteConfirmationText(), QStringLiteral("Algebra"));

    // Download: the notebook comes into the local database.
    list.download();
    ASSERT_TRUE(waitFor([&] { return hooks.hasLocalTopic(QStringLiteral("W2")); }, 20000));
    a.main->reset();
    EXPECT_EQ(noteText(a, QStringLiteral("W2-n")), QStringLiteral("marker-w2"));

    // "No" deletes nothing; "Yes" deletes from the cloud, then the local copy.
    list.selectTopics({QStringLiteral("W2")});
    // Button 1 is "No" and button 0 is "Yes".
    a.answers = {1};
    list.deleteFromServer();
    waitFor([] { return false; }, 300); // the wait is the check: nothing is deleted
    EXPECT_TRUE(deletedLocally.isEmpty());
    EXPECT_TRUE(deletions.isEmpty());
    a.answers = {0};
    list.deleteFromServer();
    // Comparing the whole list also catches a second call or a wrong id, which a mere search for
    // W2 would miss.
    ASSERT_TRUE(waitFor([&] { return deletedLocally == QStringList{QStringLiteral("W2")}; }, 20000));
    // The window is told, so that a reader showing the notebook goes back to the library.
    EXPECT_EQ(deletions, QList<QStringList>{QStringList{QStringLiteral("W2")}});
    QByteArray gone;
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/W2"), {}, &gone), 404);
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/W2-n"), {}, &gone), 404);

    // A local deletion tells the window too; the cloud keeps the notebook.
    list.selectTopics({QStringLiteral("W1")});
    // The checks follow without a wait, so both hooks have to run before this call returns.
    list.deleteFromLocal();
    EXPECT_EQ(deletedLocally.last(), QStringLiteral("W1"));
    EXPECT_EQ(deletions.last(), QStringList{QStringLiteral("W1")});
    EXPECT_EQ(server->admin("GET", db + QStringLiteral("/W1"), {}, &gone), 200);
}

TEST_F(CloudWindowsTest, TabsAreRememberedAndALastingErrorBringsTheErrorsButton)
{
    start(a);
    {
        // The inner scope destroys this window before the next one is built, so the next can learn
        // the tab from the stored defaults alone.
        CloudManageWindow window(a.engine.get(), a.defaults.get());
        window.show();
        EXPECT_EQ(window.selectedIndex(), 0);
        EXPECT_TRUE(a.engine->inManage());
        EXPECT_EQ(a.engine->defaultQOS(), 33);
        EXPECT_EQ(window.statusText(), QStringLiteral("Documents: not available"));
        shot(window, "cloud-window-documents");
        // The tab number also reaches the list as its flags and is stored at once: tab 3 gives
        // flags 3 and a saved index of 3, with no need to close the window first.
        window.selectTab(3);
        EXPECT_EQ(window.notebooksList()->flags(), 3);
        EXPECT_EQ(a.defaults->integerForKey(CloudManageWindow::IndexKey), 3);
        window.updateStatus();
        EXPECT_EQ(window.statusText(), QStringLiteral("Database synced"));

        // A short error spell leaves the title; a lasting one shows it with the button.
        a.engine->suspend();
        // A suspended engine counts as an error for the status line, so the test needs no real
        // failure on the server.
        window.updateStatus();
        EXPECT_EQ(window.statusText(), QStringLiteral("Database synced"));
        EXPECT_FALSE(window.errorsButtonShown());
        waitFor([] { return false; }, CloudManageWindow::kErrorDelayMs + 200); // past the delay
        window.updateStatus();
        EXPECT_EQ(window.statusText(), QStringLiteral("Database sync error"));
        EXPECT_TRUE(window.errorsButtonShown());
        // The search below is for "too large" with a space, so it matches the message and not the
        // code "too_large".
        a.engine->reportError(cloud::CloudError::make(cloud::LimitExceeded, QStringLiteral("too_large"),
                                                      QStringLiteral("the request was too large")), QStringLiteral("upload"));
        EXPECT_TRUE(waitFor([&] { return window.errorReportText().contains(QLatin1String("too large")); }, 20000))
            << window.errorReportText().toStdString();
        shot(window, "cloud-window-error");
        // On the documents tab the button never shows.
        window.selectTab(0);
        window.updateStatus();
        // The engine is still suspended here, so it is the change of tab that hides the button and
        // not a recovery.
        EXPECT_FALSE(window.errorsButtonShown());
        a.engine->resume();
        window.hide();
        // Hiding is enough to end the engine's manage state; the window object still exists at
        // this point.
        EXPECT_FALSE(a.engine->inManage());
    }
    // The next window opens on the tab used last.
    CloudManageWindow again(a.engine.get(), a.defaults.get());
    // The last tab used was 0, not 3. As 0 is also what a first window opens on, this check alone
    // can't show that the stored value is read; the third window, opening on 2, does.
    EXPECT_EQ(again.selectedIndex(), 0);
    a.defaults->setIntegerForKey(2, CloudManageWindow::IndexKey);
    CloudManageWindow third(a.engine.get(), a.defaults.get());
    EXPECT_EQ(third.selectedIndex(), 2);
}

TEST_F(CloudWindowsTest, NotebookPanelFollowsTheEngineAndSetsTheSyncMode)
{
    start(a);
    topic(a, QStringLiteral("P1"), QStringLiteral("Panel"));
    ASSERT_TRUE(a.main->save());
    NotebookCloudPanel panel(a.engine.get(), a.defaults.get(), a.main.get());
    panel.setTopic(QStringLiteral("P1"));
    panel.show();
    // Segment numbers and stored sync modes differ. Segment 0 (kept here) is syncmode 1, segment 1
    // (through the cloud) is syncmode 0, and segment 2 (the note service) is syncmode 2.
    EXPECT_EQ(panel.notebookSegment()->selectedSegmentIndex(), 1) << "mode 0 syncs through the cloud";
    EXPECT_EQ(panel.notebookSegment()->numberOfSegments(), 2);
    // No hooks are set on this panel yet; the next test supplies the document hooks and finds the
    // segment enabled.
    EXPECT_FALSE(panel.documentsSegment()->isEnabled()) << "no cloud drive here";
    panel.updateButton();
    EXPECT_EQ(panel.statusText(), QStringLiteral("Database synced"));
    EXPECT_TRUE(panel.syncButton()->isEnabled());
    // isHidden() asks about the button's own hidden state, so the answer doesn't depend on whether
    // its parents are on screen.
    EXPECT_TRUE(panel.reportButton()->isHidden());

    // A non-empty upload status marks an upload in progress and blocks "sync now"; clearing it
    // lifts the block.
    a.engine->setUploadStatus(QStringLiteral("Uploading notebook to iCloud: Panel"));
    panel.updateButton();
    EXPECT_FALSE(panel.syncButton()->isEnabled());
    a.engine->setUploadStatus({});
    a.engine->suspend();
    // The panel shows its report button at the first update after the suspension, with no delay
    // such as the cloud window has.
    panel.updateButton();
    EXPECT_FALSE(panel.reportButton()->isHidden());
    shot(panel, "notebook-cloud-panel-error");
    a.engine->resume();
    panel.updateButton();
    shot(panel, "notebook-cloud-panel");

    // "Only here" makes the notebook local; "Through the cloud" syncs it again.
    panel.notebookModeChosen(0);
    // The context is reset before reading, so that the value comes from the saved database and not
    // from objects it still holds.
    a.main->reset();
    EXPECT_EQ(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("P1"))
                  ->valueForKey(QStringLiteral("syncmode")).toInt(), 1);
    // Setting the same topic again makes the panel take up the stored mode: syncmode 1 selects
    // segment 0.
    panel.setTopic(QStringLiteral("P1"));
    EXPECT_EQ(panel.notebookSegment()->selectedSegmentIndex(), 0);
    panel.notebookModeChosen(1);
    a.main->reset();
    EXPECT_EQ(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("P1"))
                  ->valueForKey(QStringLiteral("syncmode")).toInt(), 0);

    // The cloud window opens with an account; without one the user is told why instead.
    int windows = 0;
    NotebookCloudPanel::Hooks opens;
    opens.openCloudWindow = [&windows] { ++windows; };
    // These hooks carry no alert function, so the alert awaited below reaches `a.alerts` by
    // another way than the panel's hooks.
    panel.setHooks(opens);
    panel.settingsButton()->click();
    EXPECT_EQ(windows, 1);
    // Kept so the account can be put back afterwards; the rest of the test needs it.
    const QString user = a.defaults->stringForKey(SyncKeys::CurrentUser);
    a.defaults->removeObjectForKey(SyncKeys::CurrentUser);
    a.alerts.clear();
    panel.settingsButton()->click();
    EXPECT_EQ(windows, 1);
    ASSERT_TRUE(waitFor([&] { return !a.alerts.isEmpty(); }, 5000));
    EXPECT_EQ(a.alerts.first().title, QStringLiteral("You're not signed into iCloud."));
    a.defaults->setStringForKey(user, SyncKeys::CurrentUser);

    // With cloud sync off the note service is offered, and says it is not available.
    a.defaults->setBoolForKey(false, SyncKeys::UseCloudSync);
    // A new panel is built after the setting has changed, and it has the third segment for the
    // note service.
    NotebookCloudPanel off(a.engine.get(), a.defaults.get(), a.main.get());
    // The hooks are filled by position: the alert function comes first and the other seven stay
    // empty. Adding or reordering members of Hooks changes what this line sets.
    off.setHooks({[this](const AlertRequest &r) { a.alerts << r; return 0; }, {}, {}, {}, {}, {}, {}, {}});
    off.setTopic(QStringLiteral("P1"));
    EXPECT_EQ(off.notebookSegment()->numberOfSegments(), 3);
    a.alerts.clear();
    // There is no sign-in hook here, so choosing the note service ends in one alert and the stored
    // mode stays 0.
    off.notebookModeChosen(2);
    ASSERT_EQ(a.alerts.size(), 1);
    EXPECT_TRUE(a.alerts.first().message.contains(QLatin1String("not available")));
    a.main->reset();
    EXPECT_EQ(find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("P1"))
                  ->valueForKey(QStringLiteral("syncmode")).toInt(), 0);
    a.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);
}

TEST_F(CloudWindowsTest, NotebookPanelMovesDocumentsAndSignsInToTheNoteServiceFirst)
{
    start(a);
    topic(a, QStringLiteral("P2"), QStringLiteral("Panel two"));
    ASSERT_TRUE(a.main->save());
    QList<std::pair<QString, bool>> moves;
    bool inCloud = true;
    NotebookCloudPanel panel(a.engine.get(), a.defaults.get(), a.main.get());
    NotebookCloudPanel::Hooks hooks;
    hooks.alert = [this](const AlertRequest &r) { a.alerts << r; return 0; };
    hooks.moveDocuments = [&moves](const QString &id, bool into) { moves.append({id, into}); };
    // Reads the variable at the time of the call. True selects segment 1, the cloud side; choosing
    // segment 0 then asks for a move with `into` false.
    hooks.documentsInCloud = [&inCloud](const QString &) { return inCloud; };
    panel.setHooks(hooks);
    panel.setTopic(QStringLiteral("P2"));
    EXPECT_TRUE(panel.documentsSegment()->isEnabled());
    EXPECT_EQ(panel.documentsSegment()->selectedSegmentIndex(), 1);
    panel.documentsModeChosen(0);
    EXPECT_EQ(moves, (QList<std::pair<QString, bool>>{{QStringLiteral("P2"), false}}));

    // With cloud sync off: a refused sign-in changes nothing; a signed-in one asks, then sets
    // the note service's mode; the panel closes for the sign-in.
    a.defaults->setBoolForKey(false, SyncKeys::UseCloudSync);
    NotebookCloudPanel off(a.engine.get(), a.defaults.get(), a.main.get());
    bool answer = false;
    int signIns = 0;
    // Answers before it returns, so the checks after notebookModeChosen need no wait. `answer` is
    // captured by reference, which lets the test turn a refusal into a success between two calls.
    hooks.signInNoteService = [&](std::function<void(bool)> done) {
        ++signIns;
        done(answer);
    };
    off.setHooks(hooks);
    off.setTopic(QStringLiteral("P2"));
    int closes = 0;
    QObject observer;
    // Listens for notifications from `off` alone, as another panel is alive in this test. The
    // callback holds a reference to the local counter, so the observer has to be removed before
    // that goes out of scope.
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ClearCloudSetting"), &off,
                                                     [&closes](const Notification &) { ++closes; });
    // Resets the context on each call, so every reading reflects what was saved.
    auto mode = [this] {
        a.main->reset();
        return find(a, QStringLiteral("Topic"), QStringLiteral("topicid"), QStringLiteral("P2"))
            ->valueForKey(QStringLiteral("syncmode")).toInt();
    };
    a.alerts.clear();
    // Even a refused sign-in closes the panel once, but it raises no confirmation and leaves the
    // stored mode at 0.
    off.notebookModeChosen(2);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(a.alerts.isEmpty());
    EXPECT_EQ(mode(), 0);
    // Now the sign-in succeeds and the alert hook's reply of 0 confirms the switch, so mode 2 is
    // stored.
    answer = true;
    off.notebookModeChosen(2);
    EXPECT_EQ(signIns, 2);
    ASSERT_EQ(a.alerts.size(), 1) << "the switch to the note service is confirmed";
    EXPECT_EQ(mode(), 2);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    a.defaults->setBoolForKey(true, SyncKeys::UseCloudSync);

    // Without the drive the documents segment is off and looks it.
    NotebookCloudPanel bare(a.engine.get(), a.defaults.get(), a.main.get());
    bare.setTopic(QStringLiteral("P2"));
    bare.show();
    EXPECT_FALSE(bare.documentsSegment()->isEnabled());
    // The two pictures show the same control with the same selection and differ in its enabled
    // state, so a difference between them means the disabled state is drawn differently. The state
    // is put back before the screenshot.
    const QImage faded = bare.documentsSegment()->grab().toImage();
    bare.documentsSegment()->setEnabled(true);
    const QImage on = bare.documentsSegment()->grab().toImage();
    bare.documentsSegment()->setEnabled(false);
    EXPECT_NE(on, faded);
    shot(bare, "notebook-cloud-panel-no-drive");
}

TEST_F(CloudWindowsTest, TheManageMenuFollowsTheTabAndUploadFromLibraryChoosesThePane)
{
    start(a);
    QWidget host;
    // Owned by `host`, which deletes it at the end of the test.
    auto *window = new CloudManageWindow(a.engine.get(), a.defaults.get(), &host);
    // The second value of a row is true when the row is disabled, so a list of true means nothing
    // can be chosen.
    auto rowsDisabled = [window] {
        QList<bool> out;
        for (const auto &r : window->manageMenuRows())
            out << r.second;
        return out;
    };
    // Nothing chosen, no upload hook: every row is off.
    window->selectTab(2);
    EXPECT_EQ(rowsDisabled(), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(window->manageMenuRows().first().first, QStringLiteral("Upload from library"));

    QList<bool> uploads;
    // Set on the class and not on one window, so it outlasts this test unless cleared. It refers
    // to the local `uploads`, which is why the last line empties it.
    CloudManageWindow::setUploadFromLibrary([&uploads](QWidget *, bool documents) { uploads << documents; });
    // The window already existed when the hook was set, so the rows are worked out anew when asked
    // for. Uploading needs no selected notebook.
    EXPECT_FALSE(window->manageMenuRows().first().second);
    window->show();
    window->upload();
    EXPECT_FALSE(window->isVisible()) << "the window closes for the library";
    window->selectTab(0);
    window->upload();
    // Tab 2 asks for the notebooks pane (false) and tab 0 for the documents pane (true). The
    // second call works although the first has already hidden the window.
    EXPECT_EQ(uploads, (QList<bool>{false, true}));
    CloudManageWindow::setUploadFromLibrary({});
}

} // namespace

// Without a sync account nothing syncs: the notebook's panel shows it kept here, as the Study
// menu does, and both ways to the cloud from the panel say why instead of doing nothing.
TEST(NotebookPanelWithoutAccount, ShowsTheNotebookKeptHereAndSaysWhyNothingSyncs)
{
    DeviceWithoutAccount device(true);
    ASSERT_TRUE(device.engine);
    // The record gets no sync mode, and the checks at the end read it as 0.
    store::Record *t = device.main->insertNewObject(QStringLiteral("Topic"));
    t->setValueForKey(QStringLiteral("topicid"), QStringLiteral("P1"));
    t->setValueForKey(QStringLiteral("title"), QStringLiteral("Panel"));
    t->setValueForKey(QStringLiteral("localbookmd5"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(device.main->save());
    NotebookCloudPanel panel(device.engine.get(), device.defaults.get(), device.main.get());
    panel.setTopic(QStringLiteral("P1"));
    panel.show();
    FlatSegmentedControl *mode = panel.notebookSegment();
    // Mode 0 selects segment 1 when there is an account, as the panel test above shows. Without
    // one the panel must show segment 0, though the stored mode is the same.
    EXPECT_EQ(mode->selectedSegmentIndex(), 0) << "shown as syncing through the cloud";

    struct Step
    {
        const char *what;
        std::function<void()> press;
    };
    // The first step is a real mouse click on the middle of segment 1, so it also goes through the
    // control's own change of selection, which calling notebookModeChosen directly would skip. The
    // second presses the sync button.
    const Step steps[] = {
        {"Through the cloud", [&] { QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center().toPoint()); }},
        {"Sync now", [&] { panel.syncButton()->click(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        device.alerts.clear();
        step.press();
        ASSERT_TRUE(waitFor([&] { return !device.alerts.isEmpty(); }, 5000)) << "nothing was said";
        EXPECT_EQ(device.alerts.first().title, QStringLiteral("You're not signed into iCloud."));
        // The click must not leave the control on segment 1, since nothing syncs.
        EXPECT_EQ(mode->selectedSegmentIndex(), 0);
        device.main->reset();
        store::FetchRequest request(QStringLiteral("Topic"));
        auto rows = device.main->fetch(request);
        ASSERT_TRUE(rows && rows.value().size() == 1);
        // The panel's "kept here" is display only. Were it written as syncmode 1, the notebook
        // would stay local even after an account is added.
        EXPECT_EQ(rows.value().first()->valueForKey(QStringLiteral("syncmode")).toInt(), 0)
            << "the notebook still syncs once an account is set up";
    }
}
