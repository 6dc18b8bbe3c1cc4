// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncStartup.h"
#include "EverNoteSyncManager.h"
#include "EvernoteSession.h"
#include "NoteServiceHooks.h"
#include "NoteSyncOperations.h"
#include "TopicExportOperation.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlWindow.h>
#include <app/ShellServices.h>
#include <board/DocumentPaneParts.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <notesync/EvernoteSettingsController.h>
#include <platform/foundation/MainThread.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace notesync {

namespace {

std::unique_ptr<EverNoteSyncManager> g_manager;

// The root widget of the root window's note-service panel: it asks for the size of the page on
// top (a sign-in row and a sentence, or a chooser's long list) below the navigation bar, and
// asks again whenever the page or its size changes, so the panel never stands mostly blank.
class NoteServicePanelView final : public QWidget
{
public:
    explicit NoteServicePanelView(NavigationController *nav) : m_nav(nav)
    {
        QObject::connect(nav, &NavigationController::topViewControllerChanged, this,
                         [this](ViewController *top) {
                             QObject::connect(top, &ViewController::preferredContentSizeChanged, this,
                                              &QWidget::updateGeometry, Qt::UniqueConnection);
                             updateGeometry();
                         });
    }

    QSize sizeHint() const override
    {
        ViewController *top = m_nav ? m_nav->topViewController() : nullptr;
        const QSize page = top ? top->preferredContentSize() : QSize();
        if (page.isEmpty())
            return {500, 600};
        return page + QSize(0, m_nav->navigationBar()->sizeHint().height());
    }

private:
    QPointer<NavigationController> m_nav;
};

// The shell's view of the note service (preferences, notebook cells).
class NoteServiceShell final : public SyncServices
{
public:
    bool isAvailable() const override { return EvernoteSession::shared().isConfigured(); }
    bool isAuthenticated() const override { return EvernoteSession::shared().isAuthenticated(); }
    QString userName() const override
    {
        auto *m = EverNoteSyncManager::sharedInstance();
        return m ? m->userInfo().value(QStringLiteral("username")).toString() : QString();
    }
    void authenticate() override
    {
        if (auto *m = EverNoteSyncManager::sharedInstance())
            m->authenticate();
    }
    void authenticateWithBlock(std::function<void(bool)> done) override
    {
        if (auto *m = EverNoteSyncManager::sharedInstance())
            m->authenticateWithBlock(std::move(done));
        else if (done)
            done(false);
    }
    void logout() override
    {
        if (auto *m = EverNoteSyncManager::sharedInstance())
            m->logout();
    }
    void setSyncInterval(double seconds) override
    {
        if (auto *m = EverNoteSyncManager::sharedInstance())
            m->setSyncInterval(float(seconds));
    }
};

} // namespace

QByteArray renderMindMapPdf(const QString &topicid, bool onlyFocus, QWidget *window)
{
    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    const QString folder = AppFolders::processTemporaryFolder();
    if (!topic || folder.isEmpty())
        return {};
    QWidget host;
    host.resize(window ? window->size() : QSize(1024, 768));
    mindmap::MindMapScrollView view(&host);
    view.setGeometry(host.rect());
    view.setCurrBook(topic->localbookmd5());
    view.setCurrTopic(topicid);
    view.disableFocusMode = !onlyFocus;
    // Drawn for the export while the user waits for it: no question may stop it.
    view.setDrawingOnly(true);
    view.initTemplate();
    QTemporaryDir dir(folder + QStringLiteral("/mindmap-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("map.pdf"));
    if (!dir.isValid() || view.renderToPDFFile(path, QSizeF(host.size())) < 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<SyncServices> makeNoteServiceShell()
{
    return std::make_unique<NoteServiceShell>();
}

QWidget *makeNoteServicePanel(const QVariantMap &info, bool importBook)
{
    auto *settings = new EvernoteSettingsController;
    settings->setNotesMode(importBook);
    settings->setImportBookMode(importBook);
    settings->setConfig(info.value(QStringLiteral("config")).toMap());
    auto *nav = new NavigationController(settings);
    // The popover's frame deletes the widget it is given, and with it the controllers. Not
    // the navigation's own view: the controller deletes that view itself, and as a child of
    // it would do so while the view is being destroyed.
    auto *root = new NoteServicePanelView(nav);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav->view());
    nav->setParent(root);
    if (EvernoteSession::shared().isAuthenticated())
        QTimer::singleShot(200, settings, [settings] { settings->loadChooser(); });
    return root;
}

void startNoteSync(AppDelegate &app)
{
    if (g_manager)
        return;
    startNoteService(app);
    app.setSyncServices(makeNoteServiceShell());
}

void startNoteService(AppDelegate &app)
{
    if (g_manager)
        return;
    registerExportOperation();
    registerSyncOperations();
    installNoteServiceHooks();
    EverNoteSyncManager::Environment env;
    AppDelegate *a = &app;
    env.autoSync = [a] { return a->autoSync(); };
    env.syncMode = [a] { return a->syncMode(); };
    env.idleSeconds = [a] { return a->timerIntervalFromLastTouch(); };
    // The delegate outlives the manager (stopNoteSync runs first).
    env.prompts = std::shared_ptr<AppPrompts>(a->prompts(), [](AppPrompts *) {});
    env.analytics = [a](const QString &name, const QVariantMap &properties) {
        a->analytics().event(name, properties);
    };
    env.countSignIn = [] {
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        coach->setTaskViewEvernoteAuthCount(coach->taskViewEvernoteAuthCount() + 1);
    };
    env.window = [a]() -> QWidget * { return a->window(); };
    g_manager = std::make_unique<EverNoteSyncManager>(std::move(env));
    EverNoteSyncManager::setSharedInstance(g_manager.get());

    // The document pane's export to the note service (the pane's queue calls it off the main
    // thread): the export dialogue of the manager.
    DocumentPaneMakers::installed().exporters.insert(
        QStringLiteral("Evernote"), [](const QVariantMap &request) {
            runOnMainThread(nullptr, [request] {
                auto *m = EverNoteSyncManager::sharedInstance();
                if (!m)
                    return;
                QVariantMap r{{QStringLiteral("topicid"), request.value(QStringLiteral("topic"))},
                              {QStringLiteral("config"), request.value(QStringLiteral("config"))}};
                if (request.contains(QStringLiteral("notebookGuid")))
                    r.insert(QStringLiteral("notebookGuid"), request.value(QStringLiteral("notebookGuid")));
                m->exportNotebook(r);
            });
        });
    // The export's mind-map attachment: the notebook's map drawn off screen into a PDF.
    EverNoteSyncManager::setMindMapPdfRenderer(renderMindMapPdf);
    // The root window's panel: the settings table in a navigation controller, which opens the
    // chooser at once when already signed in.
    QlUIRootViewController::setNoteServicePanel(&makeNoteServicePanel);
}

void stopNoteSync()
{
    removeNoteServiceHooks();
    g_manager.reset();
}

} // namespace notesync
