// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SceneDocument.h"
#include <platform/foundation/ProviderSlot.h>

#include "AppDelegate.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "QlPanes.h"
#include "QlTheme.h"
#include "QlWindow.h"
#include "UIKitBridgeAppDelegate.h"
#include "WindowFrame.h"

#include <db/AsyncTaskManager.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Keeps additional windows alive across starts, each as a scene file holding an archive of what
// the window shows. A document, new or read from a file, waits until the application has started,
// creates its window delegate and becomes its child. Once the window is built, it is painted,
// placed and shown, and the activity read from the file is continued in it. The settings hold the
// list of open scenes and the window frames, which must stay in step with the files: closing one
// window of several removes all three, closing the last one saves them for the next start.
const QString kHome = QStringLiteral("Ambrel.Tamsel.HomeLibrary");
const QString kOpenScenes = QStringLiteral("quillon_scenedocuments");
// Where each window stood, by its scene file's name: without a window manager to place them,
// every window would come back over the main one at the screen's corner, whatever its size.
const QString kSceneFrames = QStringLiteral("quillon_sceneframes");

SceneDocument::ActivityProvider &provider()
{
    static SceneDocument::ActivityProvider p;
    return p;
}

QString privateDocuments()
{
    return AppFolders::supportFolder() + QStringLiteral("/Private Documents");
}

// The path is removed before it is added, so it is listed at most once and moves to the end:
// listing a in [a, b, c] gives [b, c, a].
void setListed(const QString &path, bool listed)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || path.isEmpty())
        return;
    QStringList open = app->defaults()->objectForKey(kOpenScenes).toStringList();
    open.removeAll(path);
    if (listed)
        open << path;
    app->defaults()->setObjectForKey(open, kOpenScenes);
    if (!listed) {
        // Frames are keyed by the bare file name and go with the listing, so closed scenes leave
        // no entries behind. The settings are written only if there was a frame to drop.
        QVariantMap frames = app->defaults()->objectForKey(kSceneFrames).toMap();
        if (frames.remove(QFileInfo(path).fileName()))
            app->defaults()->setObjectForKey(frames, kSceneFrames);
    }
}

void paintWindow(UIKitBridgeAppDelegate *d, QlTheme::Role role)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !d || !d->window())
        return;
    d->window()->setPalette(QlTheme::windowPalette(d->window()->palette(), app->color(role)));
}

} // namespace

// The application object is the first parent, so a document still waiting for the start is deleted
// with it; launchView later hands the document to its window delegate.
SceneDocument::SceneDocument()
    : QObject(AppDelegate::sharedInstance())
{
    setObjectName(QStringLiteral("sceneDocument"));
}

void SceneDocument::setActivityProvider(ActivityProvider p)
{
    provider() = std::move(p);
}

PROVIDER_SLOT("SceneDocument::setActivityProvider", [] { return !provider(); });

SceneDocument *SceneDocument::newDocument()
{
    if (!AppDelegate::sharedInstance())
        return nullptr;
    auto *document = new SceneDocument;
    document->launchView();
    return document;
}

SceneDocument *SceneDocument::openDocument(const QString &path)
{
    if (!AppDelegate::sharedInstance())
        return nullptr;
    // The path is set only after the content was accepted, and before launchView, which would
    // otherwise give the document a new file of its own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto *document = new SceneDocument;
    // There is no window yet, so the activity read here waits in m_pending until windowBuilt.
    if (!document->readFromData(file.readAll())) {
        qCWarning(lcApp) << "not a window activity archive:" << path;
        delete document;
        return nullptr;
    }
    document->m_path = QFileInfo(path).absoluteFilePath();
    document->launchView();
    return document;
}

void SceneDocument::restoreScenes()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    // The loop runs over its own copy of the list, because opening a scene and dropping an
    // unreadable one both rewrite the stored list.
    const QStringList open = app->defaults()->objectForKey(kOpenScenes).toStringList();
    for (const QString &path : open) {
        if (!openDocument(path))
            setListed(path, false);
    }
}

// An activity without a type is stored as the home library alone, and its other fields are
// dropped; activityOfData would refuse an archive with no type.
QByteArray SceneDocument::dataOfActivity(const QVariantMap &activity)
{
    QVariantMap archive;
    if (activity.value(QStringLiteral("type")).toString().isEmpty()) {
        archive.insert(QStringLiteral("type"), kHome);
    } else {
        for (const char *key : {"type", "title", "keywords", "info"}) {
            // Absent and null values are left out, so a reader finds either a real value or no
            // key.
            const QVariant value = activity.value(QLatin1String(key));
            if (value.isValid() && !value.isNull())
                archive.insert(QLatin1String(key), value);
        }
    }
    return Archive::encode(archive);
}

// An empty map is the sign of failure. It cannot be confused with a good result, which holds at
// least a non-empty type.
QVariantMap SceneDocument::activityOfData(const QByteArray &data)
{
    Result<QVariant> decoded = Archive::decodeAs(data, Archive::Type::Map);
    if (!decoded)
        return {};
    QVariantMap activity = decoded->toMap();
    const QVariant type = activity.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString || type.toString().isEmpty())
        return {};
    return activity;
}

QByteArray SceneDocument::dataOfType() const
{
    QVariantMap activity;
    // Without a provider or a window the activity stays empty, and the scene is saved as the home
    // library.
    if (provider() && m_delegate)
        activity = provider()(m_delegate);
    return dataOfActivity(activity);
}

bool SceneDocument::readFromData(const QByteArray &data)
{
    const QVariantMap activity = activityOfData(data);
    if (activity.isEmpty())
        return false;
    // With a window open the activity is continued at once; before that it is kept for
    // windowBuilt.
    if (m_delegate)
        AppDocuments::continueUserActivity(m_delegate, activity);
    else
        m_pending = activity;
    return true;
}

void SceneDocument::save()
{
    if (m_path.isEmpty())
        return;
    // The frame goes to the settings and not into the scene file, so it is kept even if writing
    // the file fails.
    saveFrame();
    QDir().mkpath(QFileInfo(m_path).path());
    QSaveFile file(m_path);
    const QByteArray bytes = dataOfType();
    // The earlier scene file is replaced only by a successful commit; after a failed write its old
    // content is still there to reopen.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qCWarning(lcApp) << "scene file not written:" << m_path << file.errorString();
}

void SceneDocument::saveFrame()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *window = m_delegate ? m_delegate->window() : nullptr;
    // A window not yet shown has no place of its own: what was kept for it stays.
    if (!app || m_path.isEmpty() || !window || !window->isVisible())
        return;
    QVariantMap frames = app->defaults()->objectForKey(kSceneFrames).toMap();
    frames.insert(QFileInfo(m_path).fileName(), WindowFrame::saved(window));
    app->defaults()->setObjectForKey(frames, kSceneFrames);
}

void SceneDocument::launchView()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    // Tries again every 0.2 s until the application has started. The guarded pointer ends the
    // retries if the document is deleted meanwhile.
    if (!app->appStarted()) {
        QPointer<SceneDocument> self = this;
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (self)
                    self->launchView();
            },
            0.2);
        return;
    }
    auto *delegate = new UIKitBridgeAppDelegate(app);
    m_delegate = delegate;
    setParent(delegate); // the document lives as long as its window
    QPointer<SceneDocument> self = this;
    // Building the window is put off, so the path and the listing below are settled before
    // windowBuilt looks up the frame by that path.
    AsyncTaskManager::performBlockDelay(
        [self] {
            if (self && self->m_delegate)
                self->windowBuilt();
        },
        0.1);
    // A new document gets its file at once: restoreScenes drops a listed path that it cannot open,
    // so the path must not be listed without a file behind it.
    if (m_path.isEmpty()) {
        m_path = privateDocuments() + QLatin1Char('/') + app->GetUUID() +
                 QStringLiteral(".cvscene");
        save();
    }
    setListed(m_path, true);
}

// Runs once per document, after launchView. The window exists only after sceneDidFinishLaunching;
// if none came of it, no observers are set up.
void SceneDocument::windowBuilt()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UIKitBridgeAppDelegate *d = m_delegate;
    d->sceneDidFinishLaunching();
    QlWindow *window = d->window();
    if (!window)
        return;
    paintWindow(d, QlTheme::Role::DarkBookHeader);
    // The frame is put back before show(), so the window appears in its old place instead of
    // jumping there.
    if (app && !m_path.isEmpty())
        WindowFrame::restore(window, app->defaults()->objectForKey(kSceneFrames).toMap().value(
                                         QFileInfo(m_path).fileName()));
    window->show();
    // The observers are registered under this document, a child of the delegate, and hold the
    // delegate as a plain pointer: the document does not outlive it. Most of them ask
    // checkNotifyObject first, because every open window hears the same notifications.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [d](const Notification &) { paintWindow(d, QlTheme::Role::DarkBookHeader); });
    center->addObserver(this, QStringLiteral("UpdateTopicTitle"), nullptr,
                        [d](const Notification &n) {
                            if (!d->checkNotifyObject(&n) || !d->window())
                                return;
                            const QString title = n.userInfo.value(QStringLiteral("title")).toString();
                            // The two-argument arg() fills both places in one pass, so a title
                            // that itself contains "%1" is shown unchanged. An empty title leaves
                            // the program's name alone.
                            d->window()->setWindowTitle(
                                title.isEmpty() ? AppDelegate::bundleName()
                                                : QStringLiteral("%1 - %2").arg(
                                                      AppDelegate::bundleName(), title));
                        });
    center->addObserver(this, QStringLiteral("UserActivityWillSave"), nullptr,
                        [this, d](const Notification &n) {
                            if (d->checkNotifyObject(&n))
                                save();
                        });
    center->addObserver(this, QStringLiteral("RefreshStatusView"), nullptr,
                        [d](const Notification &n) {
                            if (!d->checkNotifyObject(&n))
                                return;
                            QlStudyBoard *board = d->zizidozevuController();
                            QlDocumentPane *reader = d->readerController();
                            const int mode = board ? board->studyMode() : 0;
                            // Without a reader the bar counts as hidden. A true value therefore
                            // also proves that reader is not null, which the mode 3 test below
                            // relies on.
                            const bool barShown = reader && (!reader->navigationBarHidden() ||
                                                             reader->noteEditorOpen() ||
                                                             reader->linkPopupOpen());
                            QlTheme::Role role = QlTheme::Role::BookHeader;
                            // The first match wins. Mode 2 takes MindMap whether or not the bar is
                            // shown; mode 3 with the bar shown gives DarkBookHeader if reviewMode
                            // is 1 and keeps BookHeader if it is 0; mode 1 with the bar shown
                            // keeps BookHeader too.
                            if (!board || board->isViewHidden())
                                role = QlTheme::Role::DarkBookHeader;
                            else if (mode == 2)
                                role = QlTheme::Role::MindMap;
                            else if (!barShown)
                                role = QlTheme::Role::BookPage;
                            else if (mode == 0 || (mode == 3 && reader->reviewMode() != 0))
                                role = QlTheme::Role::DarkBookHeader;
                            paintWindow(d, role);
                        });
    connect(d, &UIKitBridgeAppDelegate::sceneWillClose, this, &SceneDocument::windowClosing);
    if (!m_pending.isEmpty() && !app->lastRunning()) {
        const QVariantMap activity = m_pending;
        m_pending.clear();
        QPointer<UIKitBridgeAppDelegate> guard = d;
        // The activity is continued half a second after the window is shown, and only if the
        // delegate still exists then.
        AsyncTaskManager::performBlockDelay(
            [guard, activity] {
                if (guard)
                    AppDocuments::continueUserActivity(guard, activity);
            },
            0.5);
    }
    // Cleared also when lastRunning() kept the activity from being continued, so a stored activity
    // is used at most once.
    m_pending.clear();
}

void SceneDocument::windowClosing(bool lastWindow)
{
    // Closed while other windows stay: it is not reopened at the next start.
    if (!lastWindow) {
        // Unlisting also drops the window's frame; the file goes next, so nothing of the scene
        // remains.
        setListed(m_path, false);
        QFile::remove(m_path);
        return;
    }
    // The last window stays listed, and its file takes the present activity, so restoreScenes can
    // bring it back.
    save();
}
