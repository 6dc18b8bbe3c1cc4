// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteServiceModule.h"

#include <app/AppDelegate.h>
#include <app/NoteServiceSettings.h>
#include <app/ShellServices.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/DocumentPaneParts.h>
#include <editor/NoteEditView.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/Modules.h>
#include <platform/foundation/UserDefaults.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

Q_LOGGING_CATEGORY(lcNoteServiceModule, "notesync.module", QtInfoMsg)

namespace notesync {

namespace {

struct State
{
    std::function<const NoteServiceTable *()> load;
    const NoteServiceTable *table = nullptr;
    bool tried = false;
    bool loading = false;
    QPointer<AppDelegate> app;
};

State &state()
{
    static State s;
    return s;
}

const NoteServiceTable *loadModule()
{
    QElapsedTimer timer;
    timer.start();
    // Every symbol it takes from the program is bound as it loads: a module built for another
    // program is refused here rather than failing at its first call.
    const auto *table = loadModuleTable<NoteServiceTable>(QStringLiteral("corvanelle_note_service"),
                                                          "corvanelle_note_service", true);
    if (table)
        qCInfo(lcNoteServiceModule) << "note service loaded in" << timer.elapsed() << "ms";
    return table;
}

// The settings a signed-in account and a configured service leave (the session's own keys):
// without them nothing needs the service to answer.
bool accountKept()
{
    return !UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::NoteStoreKey).isEmpty();
}

bool maybeConfigured()
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    return !defaults->stringForKey(NoteServiceSettings::HostKey).isEmpty()
           && !defaults->stringForKey(NoteServiceSettings::ConsumerKeyKey).isEmpty();
}

// The shell's view of the note service until and after it is loaded: what needs no service is
// answered here; the rest loads it and asks the service's own.
class DeferredNoteServiceShell final : public SyncServices
{
public:
    bool isAvailable() const override
    {
        SyncServices *real = maybeConfigured() ? shell() : nullptr;
        return real && real->isAvailable();
    }
    bool isAuthenticated() const override { return noteServiceSignedIn(); }
    QString userName() const override
    {
        SyncServices *real = accountKept() ? shell() : nullptr;
        return real ? real->userName() : QString();
    }
    void authenticate() override
    {
        if (SyncServices *real = shell())
            real->authenticate();
    }
    void authenticateWithBlock(std::function<void(bool)> done) override
    {
        if (SyncServices *real = shell())
            real->authenticateWithBlock(std::move(done));
        else if (done)
            done(false);
    }
    void logout() override
    {
        if (SyncServices *real = loadedNoteService() ? shell() : nullptr)
            real->logout();
    }
    void setSyncInterval(double seconds) override
    {
        // Already in the defaults, where the service reads it when it starts.
        if (SyncServices *real = loadedNoteService() ? shell() : nullptr)
            real->setSyncInterval(seconds);
    }

    SyncServices *shell() const
    {
        const NoteServiceTable *table = noteService();
        if (table && !m_real)
            m_real.reset(table->makeShell());
        return m_real.get();
    }

private:
    mutable std::unique_ptr<SyncServices> m_real;
};

// Loads the service for a call made before it was; answers whether its own hook is now in
// place (false when it was loaded already: the hook reached is then nobody's).
bool loadForHook()
{
    return !loadedNoteService() && noteService();
}

void installStandIns(AppDelegate &app)
{
    app.setSyncServices(std::make_unique<DeferredNoteServiceShell>());
    // Each stand-in is replaced by the service's own hook as the service starts; they capture
    // nothing, as the one running is let go while it loads the service.
    NotebookPaneServices::noteServiceChooser() = [](QWidget *view, const QString &topicid) {
        return loadForHook() && NotebookPaneServices::noteServiceChooser()
               && NotebookPaneServices::noteServiceChooser()(view, topicid);
    };
    NotebookPaneServices::noteServiceImport() = [](const QStringList &ids, const QString &topicid,
                                                   QObject *requester) {
        return loadForHook() && NotebookPaneServices::noteServiceImport()
               && NotebookPaneServices::noteServiceImport()(ids, topicid, requester);
    };
    NoteEditView::noteServiceChooser() = [](QWidget *over) {
        return loadForHook() && NoteEditView::noteServiceChooser() && NoteEditView::noteServiceChooser()(over);
    };
    NoteEditView::noteServiceImport() = [](const QStringList &ids, const QString &topicid,
                                           const QString &rootNoteId, QObject *requester) {
        return loadForHook() && NoteEditView::noteServiceImport()
               && NoteEditView::noteServiceImport()(ids, topicid, rootNoteId, requester);
    };
    // The panel is the service's own once loaded; the root window keeps this maker.
    QlUIRootViewController::setNoteServicePanel([](const QVariantMap &info, bool importBook) -> QWidget * {
        const NoteServiceTable *table = noteService();
        return table ? table->panel(info, importBook) : nullptr;
    });
    // The document pane's queue calls its exporters off the main thread; the service loads on
    // the main thread.
    DocumentPaneMakers::installed().exporters.insert(QStringLiteral("Evernote"), [](const QVariantMap &request) {
        runOnMainThread(nullptr, [request] {
            if (!loadForHook())
                return;
            const auto exporter = DocumentPaneMakers::installed().exporters.value(QStringLiteral("Evernote"));
            if (exporter)
                exporter(request);
        });
    });
}

} // namespace

void setNoteServiceLoader(std::function<const NoteServiceTable *()> load)
{
    State &s = state();
    s.load = std::move(load);
    s.table = nullptr;
    s.tried = false;
}

const NoteServiceTable *noteService()
{
    State &s = state();
    if (s.table || s.tried || s.loading || !onMainThread())
        return s.table;
    s.tried = true;
    s.loading = true;
    const NoteServiceTable *table = s.load ? s.load() : loadModule();
    if (table && s.app) {
        table->start(*s.app);
        s.table = table;
    } else {
        qCWarning(lcNoteServiceModule) << "the note service is not available";
    }
    s.loading = false;
    return s.table;
}

const NoteServiceTable *loadedNoteService()
{
    return state().table;
}

bool noteServiceSignedIn()
{
    if (!accountKept())
        return false;
    const NoteServiceTable *table = noteService();
    return table && table->isAuthenticated();
}

void startDeferredNoteSync(AppDelegate &app)
{
    State &s = state();
    s.app = &app;
    installStandIns(app);
    if (!accountKept())
        return;
    // A signed-in account syncs as before: the service starts once the main window shows.
    if (UIKitBridgeAppDelegate *scene = app.uikitBridgeApp(); scene && scene->window()) {
        QTimer::singleShot(0, &app, [] { noteService(); });
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&app, &AppDelegate::sceneStarted, &app, [&app, connection] {
        UIKitBridgeAppDelegate *scene = app.uikitBridgeApp();
        if (!scene || !scene->window())
            return;
        QObject::disconnect(*connection);
        QTimer::singleShot(0, &app, [] { noteService(); });
    });
}

void stopDeferredNoteSync()
{
    State &s = state();
    if (s.table)
        s.table->stop();
    s.table = nullptr;
    s.tried = false;
    s.app = nullptr;
}

} // namespace notesync
