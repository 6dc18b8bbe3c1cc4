// SPDX-License-Identifier: AGPL-3.0-or-later
// The cloud sync started as the program starts it, over a launched shell and the real server
// (behind the fault proxy): the notebook menu's force sync row, pressed like a user presses it,
// and the participants of a shared notebook where the study board asks for them.
#include "../app/ShellFixture.h"
#include "SyncTestServer.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <app/ShellServices.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlPreferenceHost.h>
#include <app/ui/QlUIMenuCell.h>
#include <app/ui/QlUIMenuController.h>
#include <cloudsync/CloudNotebooksList.h>
#include <cloudsync/CloudSyncStartup.h>
#include <cloudsync/NotebookSharing.h>
#include <cloudsync/SyncServerPreferences.h>
#include <cloudsync/iCloudSyncManager.h>
#include <db/QlModelTool.h>
#include <library/QlShelfHost.h>
#include <library/QlTopicCollectionViewCell.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <widgets/QlUIPopoverController.h>

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace cloudsync;
using synctest::FaultProxy;
using synctest::SyncTestServer;
using synctest::waitFor;

namespace {

// Calls `seen` for each event of `type` its watched object gets.
class EventWatch final : public QObject
{
public:
    EventWatch(QObject *parent, QEvent::Type type, std::function<void()> seen)
        : QObject(parent), m_type(type), m_seen(std::move(seen))
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

class ShellKeyring final : public SecretBackend
{
public:
    explicit ShellKeyring(QHash<QString, QString> values) : m_values(std::move(values)) {}
    SecretAnswer read(const QString &key) override
    {
        if (!m_values.contains(key))
            return {SecretAnswer::Kind::Missing, {}};
        return {SecretAnswer::Kind::Found, m_values.value(key)};
    }
    bool write(const QString &key, const QString &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override { return m_values.remove(key) > 0; }

private:
    QHash<QString, QString> m_values;
};

// The preferences' host over the defaults the engines read.
class StandardPrefsHost final : public QlPreferenceHost
{
public:
    UserDefaults *defaults() override { return UserDefaults::standardUserDefaults(); }
    QString currentTheme() override { return {}; }
    void rawSetCurrentTheme(const QString &) override {}
    void refreshAfterStyleChanged() override {}
    QString noteFont() override { return {}; }
    void rawSetNoteFont(const QString &) override {}
    QString highlightFont() override { return {}; }
    void rawSetHighlightFont(const QString &) override {}
    double baseFontSize() override { return 14; }
    void setBaseFontSize(double) override {}
    bool uppercaseTitle() override { return false; }
    void rawSetUppercaseTitle(bool) override {}
    bool metalSupported() override { return false; }
    void setMetalSupported(bool) override {}
    int runAlert(const AlertRequest &) override { return 0; }
    void exitProcess() override {}
    void terminate() override {}
};

class ShellBoard final : public QlStudyBoard
{
public:
    ShellBoard() { setView(new QWidget); }
    ~ShellBoard() override { delete view(); }
};

class ShellPaneHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return const_cast<ShellBoard *>(&board); }
    QString shelfCurrentTag() const override { return {}; }
    void shelfSetCurrentTag(const QString &) override {}
    void shelfOpen(const QVariantMap &) override {}
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
    ShellBoard board;
};

// The standard settings the engine reads, put back as they were.
const QStringList kEngineKeys{SyncKeys::UseCloudSync, SyncKeys::ServerAddress, SyncKeys::AccountName};

class CloudShellTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!synctest::setUpAccount(QStringLiteral("shell"), password, server, user, db, proxy))
            return;
        UserDefaults *standard = UserDefaults::standardUserDefaults();
        for (const QString &key : kEngineKeys)
            saved.insert(key, standard->objectForKey(key));
        for (UserDefaults *d : {standard, shell.defaults.get()}) {
            d->setBoolForKey(true, SyncKeys::UseCloudSync);
            d->setStringForKey(proxy->url().toString(), SyncKeys::ServerAddress);
            d->setStringForKey(user, SyncKeys::AccountName);
        }
        // The keyring holds the password, as the preferences leave it.
        SecretStore::setSharedForTesting(
            std::make_unique<ShellKeyring>(QHash<QString, QString>{
                {QStringLiteral("cloudsync:") + proxy->url().toString() + QLatin1Char('|') + user, password}}),
            keyringFolder.path());
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
    }
    void TearDown() override
    {
        pane.reset();
        stopCloudSync();
        shell.end();
        UserDefaults *standard = UserDefaults::standardUserDefaults();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isValid())
                standard->setObjectForKey(it.value(), it.key());
            else
                standard->removeObjectForKey(it.key());
        }
    }
    // Starts the program's engine and waits until it is set up, signed in and idle.
    void startEngine()
    {
        startCloudSync(*shell.app);
        engine = cloudSyncEngine();
        ASSERT_TRUE(engine);
        ASSERT_TRUE(waitFor([&] {
            return engine->isAuthenticated() && !engine->needsFetchRecordChangesAfterAppLaunch()
                && engine->suspendCount() == 0 && !engine->inFlight();
        }, 30000));
    }
    QlTopic *addNotebook(const QString &id, const QString &title)
    {
        auto *t = dynamic_cast<QlTopic *>(tool->managedObjectContext()->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(title);
        t->setLocalbookmd5(QString(32, QLatin1Char('a')));
        t->setSyncmode(0);
        t->setDate(shell.clock);
        auto *n = dynamic_cast<QlBookNote *>(tool->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id + QStringLiteral("-note"));
        n->setTopicid(id);
        n->setNotetitle(QStringLiteral("marker-") + id);
        EXPECT_TRUE(tool->managedObjectContext()->save().ok());
        return t;
    }
    QlUITopicSelectController *makePane()
    {
        pane = std::make_unique<QlUITopicSelectController>(&host);
        pane->view()->resize(1000, 700);
        pane->setJobRunners({}, {});
        pane->view()->show();
        return pane.get();
    }
    // The rows of the notebook's menu as a user meets them: the menu cells, by accessible name.
    QlUIMenuCell *menuRow(QlTopicCollectionViewCell &cell, const QString &name)
    {
        pane->removePopover();
        cell.more();
        if (!pane->popover())
            return nullptr;
        auto *menu = qobject_cast<QlUIMenuController *>(pane->popover()->contentViewController());
        if (!menu)
            return nullptr;
        for (QlUIMenuCell *row : menu->menuTableView()->visibleCells())
            if (row->accessibleName() == name)
                return row;
        return nullptr;
    }
    int serverStatus(const QString &id)
    {
        return server->admin("GET", db + QLatin1Char('/') + id);
    }

    SyncTestServer *server = nullptr;
    std::unique_ptr<FaultProxy> proxy;
    QString user;
    QString db;
    const QString password = QStringLiteral("she11-Secret");
    QHash<QString, QVariant> saved;
    QTemporaryDir keyringFolder;
    ShellFixture shell;
    ShellPaneHost host;
    std::shared_ptr<QlModelTool> tool;
    std::unique_ptr<QlUITopicSelectController> pane;
    iCloudSyncManager *engine = nullptr;
};

} // namespace

// The row is there only with the cloud account signed in; pressing it uploads the notebook at
// once under a wait display naming it over the pane, and the row is disabled while that runs.
// A first window's start is not held up by the engines': they start once it has drawn its first
// frame, however long after its showing that comes, or a second on without one.
struct FirstFrameCase
{
    const char *name;
    int paintAfterMs; // the window's painting held back this long; -1: never
    int startsBeforeMs;
};

class CloudSyncStart : public testing::TestWithParam<FirstFrameCase>
{};

TEST_P(CloudSyncStart, TheEnginesWaitForTheFirstWindowsFirstFrame)
{
    const FirstFrameCase &c = GetParam();
    ShellFixture shell;
    ASSERT_TRUE(shell.launch(true));
    startCloudSync(*shell.app);
    EXPECT_EQ(cloudSyncEngine(), nullptr); // the window is still to come
    std::optional<bool> engineAtFirstPaint;
    QPointer<QWidget> window;
    QObject::connect(shell.app.get(), &AppDelegate::sceneStarted, shell.app.get(),
                     [&](UIKitBridgeAppDelegate *scene) {
                         window = scene->window();
                         window->installEventFilter(new EventWatch(window, QEvent::Paint, [&] {
                             if (!engineAtFirstPaint)
                                 engineAtFirstPaint = cloudSyncEngine() != nullptr;
                         }));
                         // As the program's start shows it, here with its painting held back.
                         window->setUpdatesEnabled(false);
                         window->show();
                     });
    ASSERT_TRUE(waitFor([&] { return !window.isNull(); }, 5000));
    QElapsedTimer shown;
    shown.start();
    if (c.paintAfterMs >= 0) {
        QTest::qWait(c.paintAfterMs);
        EXPECT_EQ(cloudSyncEngine(), nullptr) << "started before the window drew anything";
        window->setUpdatesEnabled(true);
        window->update();
    }
    ASSERT_TRUE(waitFor([] { return cloudSyncEngine() != nullptr; }, 5000));
    EXPECT_LT(shown.elapsed(), c.startsBeforeMs);
    if (c.paintAfterMs >= 0) {
        ASSERT_TRUE(engineAtFirstPaint.has_value());
        EXPECT_FALSE(*engineAtFirstPaint);
    }
    stopCloudSync();
    shell.end();
}

INSTANTIATE_TEST_SUITE_P(CloudShell, CloudSyncStart,
                         testing::Values(FirstFrameCase{"paintedLate", 300, 900},
                                         FirstFrameCase{"neverPainted", -1, 3000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CloudShellTest, TheNotebookMenusForceSyncRowUploadsTheNotebookUnderAWaitDisplay)
{
    addNotebook(QStringLiteral("F1"), QStringLiteral("Forced along"));
    QlUITopicSelectController *p = makePane();
    QlTopicCollectionViewCell cell(p->view());
    cell.fill(p, QStringLiteral("F1"));
    EXPECT_FALSE(menuRow(cell, QStringLiteral("Force Sync"))) << "no engine, no signed-in cloud account";

    startEngine();
    // The engine's first pass uploads the notebook; an edit after it waits for the engine's
    // delay, which the force sync does not.
    ASSERT_TRUE(waitFor([&] { return serverStatus(QStringLiteral("F1-note")) == 200 && engine->canSyncTopic(QStringLiteral("F1")); },
                        30000));
    tool->managedObjectContext()->reset();
    QlBookNote *edited = tool->getNoteFromId(QStringLiteral("F1-note"));
    ASSERT_TRUE(edited);
    edited->setNotetitle(QStringLiteral("marker-F1-edited"));
    ASSERT_TRUE(tool->managedObjectContext()->save().ok());
    QlUIMenuCell *row = menuRow(cell, QStringLiteral("Force Sync"));
    ASSERT_TRUE(row);
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_FALSE(item->state().disabled);

    QObject observer;
    QList<std::pair<QString, QVariantMap>> shown;
    for (const char *name : {"WaitHUD", "StopWaitHUD"})
        NotificationCenter::defaultCenter()->addObserver(&observer, QString::fromLatin1(name), nullptr,
                                                         [&shown](const Notification &n) { shown.emplace_back(n.name, n.userInfo); });
    // The notebook's records are held on their way, so the row can be seen while it runs.
    proxy->setFault(FaultProxy::Fault::Delay, 1500, 1, "marker-F1-edited");
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_FALSE(p->popover()) << "the row closes the menu";
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown.front().first, QStringLiteral("WaitHUD"));
    EXPECT_EQ(shown.front().second.value(QStringLiteral("text")).toString(), QStringLiteral("Force Syncing Forced along..."));
    EXPECT_EQ(shown.front().second.value(QStringLiteral("view")).value<QObject *>(), p->view());
    QlUIMenuCell *busy = menuRow(cell, QStringLiteral("Force Sync"));
    ASSERT_TRUE(busy);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(busy)->state().disabled) << "one force sync at a time";
    pane->removePopover();

    ASSERT_TRUE(waitFor([&] { return shown.size() >= 2; }, 30000));
    EXPECT_EQ(shown.at(1).first, QStringLiteral("StopWaitHUD"));
    QByteArray note;
    ASSERT_EQ(server->admin("GET", db + QStringLiteral("/F1-note"), {}, &note), 200);
    EXPECT_TRUE(note.contains("marker-F1-edited")) << note.constData();
    ASSERT_TRUE(waitFor([&] { return engine->canSyncTopic(QStringLiteral("F1")); }, 10000));
    ASSERT_TRUE(menuRow(cell, QStringLiteral("Force Sync")));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(menuRow(cell, QStringLiteral("Force Sync")))->state().disabled);
    pane->removePopover();
}

// The library's tag tree renames a tag and says the library's metadata changed, leaving the
// save to whoever hears it: the engine's pass reads only what is saved, so the change is saved
// at once and reaches the server with no other save in between.
TEST_F(CloudShellTest, ADocumentTagChangedInTheLibraryIsSavedAndReachesTheServer)
{
    startEngine();
    store::Record *tag = tool->managedObjectContext()->insertNewObject(QStringLiteral("BookTag"));
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("TAG-SHELL"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("Shelved"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookMetaDirty"), nullptr);
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges());
    auto onServer = [&] {
        QByteArray body;
        if (server->admin("GET", db + QStringLiteral("/TAG-SHELL"), {}, &body) != 200)
            return QString();
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("fields")).toObject()
            .value(QStringLiteral("tagname")).toString();
    };
    EXPECT_TRUE(waitFor([&] { return onServer() == QLatin1String("Shelved"); }, 40000)) << onServer().toStdString();
}

// A shared notebook's participants reach the study board through the shell's sync services, as
// the board asks when it opens the notebook: the owner under its profile's name, the participant
// under its account name, each with its permission; a notebook that is not shared gets no answer.
TEST_F(CloudShellTest, TheBoardAsksForASharedNotebooksParticipantsAndGetsThemFromTheServer)
{
    QByteArray why;
    ASSERT_EQ(server->admin("PUT", QStringLiteral("_config/admins/") + user, "\"" + password.toUtf8() + "\"", &why) / 100, 2)
        << why.constData();
    const QString reader = SyncTestServer::uniqueName(QStringLiteral("reader"));
    ASSERT_TRUE(server->makeAccount(reader, password));
    const QString profile =
        QStringLiteral(R"({"_id":"profile:%1","recordType":"Profile","creator":"%1","fields":{"name":"Owen Owner"}})").arg(user);
    ASSERT_EQ(server->admin("PUT", db + QStringLiteral("/profile:") + user, profile.toUtf8(), &why) / 100, 2) << why.constData();
    addNotebook(QStringLiteral("P1"), QStringLiteral("Shared course"));
    addNotebook(QStringLiteral("P2"), QStringLiteral("Kept to myself"));
    startEngine();
    ASSERT_TRUE(waitFor([&] { return serverStatus(QStringLiteral("P1-note")) == 200 && !engine->inFlight(); }, 30000));

    NotebookSharing *sharing = notebookSharing();
    ASSERT_TRUE(sharing);
    std::optional<NotebookSharing::Outcome> outcome;
    QString message;
    sharing->saveShare(QStringLiteral("P1"), {{reader, true}}, [&](NotebookSharing::Outcome o, const QString &m) {
        outcome = o;
        message = m;
    });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 60000));
    ASSERT_EQ(*outcome, NotebookSharing::Outcome::Saved) << message.toStdString();

    auto ask = [&](const QString &topicId, int ms) {
        std::optional<QVariantList> people;
        shell.app->syncServices().fetchShareParticipants(topicId, [&people](const QVariantList &list) { people = list; });
        waitFor([&] { return people.has_value(); }, ms);
        return people;
    };
    const std::optional<QVariantList> people = ask(QStringLiteral("P1"), 20000);
    ASSERT_TRUE(people.has_value());
    QStringList seen;
    for (const QVariant &p : *people) {
        const QVariantMap m = p.toMap();
        seen << QStringLiteral("%1=%2:%3").arg(m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("name")).toString())
                    .arg(m.value(QStringLiteral("permission")).toInt());
    }
    seen.sort();
    QStringList expected{QStringLiteral("%1=Owen Owner:%2").arg(user).arg(NotebookSharing::kReadWrite),
                         QStringLiteral("%1=%1:%2").arg(reader).arg(NotebookSharing::kReadOnly)};
    expected.sort();
    EXPECT_EQ(seen.join(QStringLiteral(", ")).toStdString(), expected.join(QStringLiteral(", ")).toStdString());

    EXPECT_FALSE(ask(QStringLiteral("P2"), 1500).has_value()) << "a notebook that is not shared has no participants";

    // The cloud notebooks list shows our own shared notebook among ours, though its records
    // moved to its share database, badged with its two people as a screen reader hears it; the
    // one kept to ourselves has no badge.
    CloudNotebooksList list(engine);
    CloudNotebooksList::Hooks hooks;
    hooks.hasLocalTopic = [this](const QString &id) {
        tool->managedObjectContext()->reset();
        return tool->hasTopic(id);
    };
    QStringList alerts;
    hooks.alert = [&alerts](const AlertRequest &r) {
        alerts << r.message;
        return 0;
    };
    list.setHooks(hooks);
    list.setFlags(2);
    list.refreshAllTopics();
    auto spoken = [&list] {
        QStringList out;
        QAbstractItemModel *m = list.view()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data(Qt::AccessibleTextRole).toString();
        return out;
    };
    const QStringList expectedRows{QStringLiteral("Kept to myself"), QStringLiteral("Shared course, shared by 2 people")};
    EXPECT_TRUE(waitFor([&] { return spoken() == expectedRows; }, 20000)) << spoken().join(QStringLiteral(" | ")).toStdString();

    // It is not deleted from the cloud from here (sharing is stopped first), and it downloads
    // from its share database: asked in the private one, it would be missing.
    list.selectTopics({QStringLiteral("P1")});
    EXPECT_TRUE(list.manageEnabled());
    EXPECT_FALSE(list.deleteEnabled());
    list.selectTopics({QStringLiteral("P1"), QStringLiteral("P2")});
    EXPECT_TRUE(list.deleteEnabled());
    EXPECT_EQ(list.deleteConfirmationText(), QStringLiteral("\n1: Kept to myself"));
    list.selectTopics({QStringLiteral("P1")});
    list.download();
    ASSERT_TRUE(waitFor([&] { return !engine->queries()->downloadingTopics().contains(QStringLiteral("P1")); }, 20000));
    // The answer comes to the main thread after the download ends: an error would be told then.
    EXPECT_FALSE(waitFor([&] { return !alerts.isEmpty(); }, 1500)) << alerts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(hooks.hasLocalTopic(QStringLiteral("P1")));
}

// Saving the Sync Server preferences applies them at once: the engine starts again and signs in
// as the account now set, with the password typed there (no keyring needed: it is in memory).
TEST_F(CloudShellTest, SavingTheSyncServerPreferencesSignsInWithThemAtOnce)
{
    if (!server)
        return;
    startEngine();
    const QString other = SyncTestServer::uniqueName(QStringLiteral("shellb"));
    const QString otherPassword = QStringLiteral("0ther-Secret");
    ASSERT_TRUE(server->makeAccount(other, otherPassword));
    StandardPrefsHost prefsHost;
    SyncServerPreferences prefs(&prefsHost);
    prefs.refreshControls();
    auto field = [&](const char *name) { return prefs.view()->findChild<QLineEdit *>(QLatin1String(name)); };
    EXPECT_EQ(field("syncAccount")->text(), user);
    field("syncAccount")->setText(other);
    field("syncPassword")->setText(otherPassword);
    prefs.view()->findChild<QPushButton *>(QStringLiteral("syncServerSave"))->click();
    EXPECT_TRUE(prefs.message().startsWith(QStringLiteral("Saved"))) << prefs.message().toStdString();
    ASSERT_TRUE(waitFor([&] {
        iCloudSyncManager *now = cloudSyncEngine();
        return now && now->currentUser().endsWith(QLatin1Char('|') + other) && now->suspendCount() == 0;
    }, 30000));
    EXPECT_TRUE(cloudSyncEngine()->isAuthenticated());
}
