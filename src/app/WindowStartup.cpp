// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowStartup.h"

#include "SampleContent.h"

#include "QlCoachTaskManager.h"
#include "ShellServices.h"
#include "AddonLoader.h"
#include "AppDelegate.h"
#include "SharedWebPages.h"
#include "AppDocuments.h"
#include "AppLog.h"
#include "AppPrompts.h"
#include "DocumentHooks.h"
#include "DocumentImport.h"
#include "PackageOpener.h"
#include "QlPanes.h"
#include "UIKitBridgeAppDelegate.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Brings a newly launched window into use: caches, notification observers, sample notebooks,
// add-ons and, for the main window, reopening and delayed background work. windowDidLaunch()
// drives the rest, and its order matters because later steps post notifications that the observers
// registered earlier answer. The last-run flag of the application steers several steps: after a
// crash the add-ons wait for a question, deferred text recognition is dropped and nothing is
// reopened. The two globals here are shared by all windows, while each window has its own
// WindowStartup as a child object.
bool g_crashGuardAsked = false;
QString g_sampleFolder;

// Compared for equality with the version kept in the defaults, so changing it in either direction
// imports the samples again at the next start.
const char *const kSampleVersion = "3.3.0";
constexpr double kUserGuideVersion = 2.2;

// Missing defaults, a missing key and bytes that do not decode all give an invalid QVariant, which
// a caller's toMap() turns into an empty map.
QVariant archived(UserDefaults *defaults, const QString &key)
{
    if (!defaults)
        return {};
    const QByteArray bytes = defaults->dataForKey(key);
    if (bytes.isEmpty())
        return {};
    Result<QVariant> value = Archive::decode(bytes);
    return value ? *value : QVariant();
}

// The folder set through setSampleFolder() wins. Otherwise it is found relative to the program:
// with the program in /opt/app/bin, the samples are read from /opt/app/share/corvanelle/samples.
QString sampleFolder()
{
    if (!g_sampleFolder.isEmpty())
        return g_sampleFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvanelle/samples");
}

// Replaces `to` by a copy of `from`; failures are left to the caller's next step.
bool replaceFile(const QString &from, const QString &to)
{
    // QFile::copy() refuses a target that exists, so the old file has to go first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Copies a folder with its sub-folders and carries on after a failure, so true means that every
// entry was copied. Files already at the target are not overwritten and count as failures.
bool copyFolder(const QString &from, const QString &to)
{
    QDir source(from);
    if (!source.exists())
        return false;
    QDir().mkpath(to);
    bool ok = true;
    // Symbolic links are left out, so the recursion cannot leave the source folder or run in
    // circles through a link.
    const QFileInfoList entries =
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // The copy stands to the left of &&, so it runs even when an earlier entry failed; the
        // other way round, the first failure would skip all the rest.
        ok = (entry.isDir() ? copyFolder(entry.filePath(), target)
                            : QFile::copy(entry.filePath(), target)) &&
             ok;
    }
    return ok;
}

} // namespace

WindowStartup::WindowStartup(UIKitBridgeAppDelegate *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("windowStartup"));
}

// One object per window: the first call makes it as the window's child and later calls find it
// again, so its state is shared by all callers. Only direct children are searched, which keeps
// objects deeper in the window's tree out of it.
WindowStartup *WindowStartup::of(UIKitBridgeAppDelegate *window)
{
    if (!window)
        return nullptr;
    if (auto *existing = window->findChild<WindowStartup *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowStartup(window);
}

// Lets the question after a crash be asked once more within the same process.
void WindowStartup::resetCrashGuard()
{
    g_crashGuardAsked = false;
}

// Passing an empty folder goes back to the one beside the program.
void WindowStartup::setSampleFolder(const QString &folder)
{
    g_sampleFolder = folder;
}

// Leaves it to the window to say whether a notification is meant for it. Observers made through
// routed() ask this first; those for loading and unloading extensions do not.
bool WindowStartup::accepts(const Notification &n) const
{
    return m_window->checkNotifyObject(&n);
}

// The observers must be registered before the crash question, whose answer is carried out through
// the LoadExtension notification. The main window's work comes last, when the caches, samples and
// add-on decision are in place. Without the application nothing is set up.
void WindowStartup::windowDidLaunch()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    std::shared_ptr<QlModelTool> tool = m_window->dbTool();
    // The document view opens in its default mode until the user picks another.
    QVariantMap status = QlModelTool::getUiStatus();
    // Written only when the key is absent, so a mode the user picked is never replaced.
    if (!status.contains(QStringLiteral("bookviewmode"))) {
        status.insert(QStringLiteral("bookviewmode"), 1);
        QlModelTool::setUiStatus(status);
    }
    // Every window replaces the shared tool's caches: they hold main-context records only.
    tool->installWindowCaches();
    registerObservers();
    checkImportSampleNotebooks();
    // The flag stays set until two seconds after the main window's work, so a window opened in
    // between takes this branch too and loads no add-ons.
    if (app->lastRunning())
        runCrashGuard();
    else
        AddonLoader::instance().loadExtensions(m_window);
    if (m_window->isMain())
        mainWindowWork();
}

void WindowStartup::registerObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    UIKitBridgeAppDelegate *window = m_window;
    // Wraps a handler so that it runs only for notifications this window accepts. The handler is
    // captured by value because the observer outlives this function.
    auto routed = [this, center](const char *name, std::function<void(const Notification &)> fn) {
        center->addObserver(this, QLatin1String(name), nullptr, [this, fn](const Notification &n) {
            if (accepts(n))
                fn(n);
        });
    };
    routed("SwitchExtension", [window](const Notification &n) {
        // A missing "on" reads as false and so switches the extension off.
        AddonLoader::instance().switchExtension(window,
                                                n.userInfo.value(QStringLiteral("path")).toString(),
                                                n.userInfo.value(QStringLiteral("on")).toBool());
    });
    // Loading and unloading reach every open window.
    center->addObserver(this, QStringLiteral("UnloadExtension"), nullptr,
                        [window](const Notification &n) {
                            AddonLoader::instance().unloadExtension(
                                window, n.userInfo.value(QStringLiteral("path")).toString());
                        });
    center->addObserver(this, QStringLiteral("LoadExtension"), nullptr,
                        [window](const Notification &n) {
                            QlStudyBoard *board = window->existingZizidozevuController();
                            if (board && !board->isViewHidden())
                                board->goRoot(QVariant());
                            // The loader applies the add-on's disabled state and checks.
                            AddonLoader::instance().loadExtension(
                                window, n.userInfo.value(QStringLiteral("path")).toString());
                        });
    routed("OpenAddon", [window](const Notification &n) {
        const QVariant url = n.userInfo.value(QStringLiteral("url"));
        const QString path = url.canConvert<QUrl>() && url.toUrl().isLocalFile()
                                 ? url.toUrl().toLocalFile()
                                 : url.toString();
        AddonLoader::instance().openAddon(window, path,
                                          n.userInfo.value(QStringLiteral("silent")).toBool());
    });
    routed("openMindmap", [window](const Notification &n) {
        PackageOpener::openMindmap(window, n.userInfo);
    });
    routed("openNotebook", [window](const Notification &n) {
        PackageOpener::openNotebook(window, n.userInfo);
    });
    routed("openBookByNote", [window](const Notification &n) {
        PackageOpener::openBookByNote(window, n.userInfo);
    });
    routed("openBookByInfo", [window](const Notification &n) {
        PackageOpener::openBookByInfo(window, n.userInfo);
    });
    routed("saveDatabase", [window](const Notification &) { window->dbTool()->savedb(); });
    // Changed tag trees and item metadata are saved here until the cloud sync answers this
    // itself; a burst (every step of a tag drag) saves once, a second after the last.
    routed("BookMetaDirty", [this, window](const Notification &) {
        // The window may be busy with a drag when this arrives, so the save is put off under a key
        // of its own, separate from the immediate "saveDatabase" above.
        DelayedCall::perform(this, QStringLiteral("saveBookMeta"), 1000,
                             [window] { window->dbTool()->savedb(); });
    });
}

// Works out which add-ons a normal start would run, asks once per process whether to prohibit
// them, and loads them only on "No". Windows launched after the question load nothing by
// themselves here.
void WindowStartup::runCrashGuard()
{
    const QString folder = AddonLoader::addonFolder();
    // Hidden entries and plain files are listed too; they only matter for the emptiness test, as
    // the loop below picks out the real add-on folders.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (g_crashGuardAsked || entries.isEmpty())
        return; // nothing loads in this window, and nothing is asked
    // Set before the candidates are gathered, so a run in which none is found also counts as
    // asked.
    g_crashGuardAsked = true;
    AddonLoader &loader = AddonLoader::instance();
    // Compared by folder name, so an add-on already loaded in this window is neither named in the
    // question nor loaded twice.
    QSet<QString> loaded;
    for (const QString &path : loader.loadedPaths(m_window))
        loaded.insert(QFileInfo(path).fileName());
    // "No" means "load as usual": an add-on the user disabled, or one failing its checks,
    // stays unloaded as it would at a normal start. The question names those that would run.
    QStringList candidates;
    QStringList names;
    for (const QFileInfo &entry : entries) {
        // An add-on is a real folder, not a link, with a main.js directly inside it.
        if (loaded.contains(entry.fileName()) || entry.isSymLink() || !entry.isDir() ||
            !QFileInfo::exists(entry.filePath() + QStringLiteral("/main.js")))
            continue;
        if (!loader.mayLoad(entry.filePath())) {
            qCInfo(lcApp) << "add-on stays unloaded after the crash question:" << entry.filePath();
            continue;
        }
        candidates << entry.filePath();
        // The manifest serves only for the title. One of 1 MiB or more, one that is missing and
        // one that is not a JSON object all leave the title empty, and the folder name is used
        // instead.
        QFile manifest(entry.filePath() + QStringLiteral("/cvaddon.json"));
        QString title;
        if (manifest.size() < (1 << 20) && manifest.open(QIODevice::ReadOnly))
            title = QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("title")).toString();
        // Line breaks and runs of spaces become single spaces and the length is capped, so that
        // one title cannot distort the question.
        title = title.simplified().left(100);
        // The folder name goes along with a title that differs from it, which keeps two add-ons of
        // the same title apart: "Mind Tools" in folder "mt" is shown as "Mind Tools (mt)".
        names << (title.isEmpty() || title == entry.fileName() ? entry.fileName()
                                                                : tr("%1 (%2)").arg(title, entry.fileName()));
    }
    if (candidates.isEmpty())
        return; // no extension would run: nothing to prohibit
    AppDelegate *app = AppDelegate::sharedInstance();
    AlertRequest ask;
    ask.message = tr("The software crashed during the last run. Do you want to prohibit the "
                     "extension from running?");
    ask.informative = tr("Extensions that would run: %1").arg(names.join(QStringLiteral(", ")));
    ask.buttons = {tr("No"), tr("Yes")};
    // The result is compared with the position of "No" in the button list, so the order of the
    // buttons must stay as it is. Any other answer leaves the add-ons unloaded.
    if (app->prompts()->runAlert(ask) != 0)
        return; // prohibited until the next start
    // Posted rather than called, so each path passes through the LoadExtension observer and the
    // checks made there.
    for (const QString &path : std::as_const(candidates))
        AppDocuments::post(QStringLiteral("LoadExtension"), m_window->rootViewController(),
                           {{QStringLiteral("path"), path}});
}

// Runs for the main window only. Most steps are put off by 50 milliseconds to a minute, and their
// callbacks check that the window or the application still exists before using it.
void WindowStartup::mainWindowWork()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app->defaults();
    QPointer<UIKitBridgeAppDelegate> window = m_window;
    QlRootController *root = m_window->rootViewController();
    // Read once at the start, so that all the decisions below agree.
    const bool crashed = app->lastRunning();
    // The library scan.
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(root)) {
        // The interface pointer gives no sign when its object is destroyed. The guard watches the
        // root controller, which is the same object, and so covers both.
        QPointer<QlRootController> guard = root;
        DelayedCall::perform(root, QStringLiteral("delayPopulate"), 50, [guard, opening] {
            if (guard)
                opening->delayPopulate();
        });
    }
    // Deferred text recognition: dropped after a crash, resumed otherwise.
    if (crashed) {
        // What was waiting when the program crashed is not tried again.
        defaults->removeObjectForKey(QStringLiteral("quillon_delayocrmap"));
    } else if (!defaults->objectForKey(QStringLiteral("quillon_delayocrmap")).isNull()) {
        // The board carries it out: made then, not with the window.
        QPointer<UIKitBridgeAppDelegate> owner = m_window;
        DelayedCall::perform(m_window, QStringLiteral("clearDelayOCR"), 1000, [owner] {
            if (auto *review = owner ? dynamic_cast<QlStudyBoardReview *>(owner->zizidozevuController())
                                     : nullptr)
                review->clearDelayOCR();
        });
    }
    // Hashtag lists and review reminders.
    AppDocuments::post(QStringLiteral("UpdateHashtags"), root);
    // The window is checked when the five seconds are over, and its root controller is fetched
    // only then.
    DelayedCall::perform(m_window, QStringLiteral("delayUpdateRepetition"), 5000, [window] {
        if (window)
            AppDocuments::post(QStringLiteral("UpdateRepetitionNotifications"),
                               window->rootViewController());
    });
    // Reopening.
    if (DocumentImport::openingFilesAtLaunch())
        m_hasOpenFiles = true;
    // Files handed over at the launch take precedence over the last session. After a crash the
    // last session is not reopened, so whatever was showing then cannot cause trouble again at
    // once.
    if (!m_hasOpenFiles && !crashed)
        reopen();
    // Windows opened later load their add-ons normally.
    if (crashed) {
        // The delay keeps the flag up while the start is still under way; the application is
        // looked up again because it may be gone by then.
        AsyncTaskManager::performBlockDelay(
            [] {
                if (AppDelegate *a = AppDelegate::sharedInstance())
                    a->setLastRunning(false);
            },
            2.0);
    }
    // A user who made many highlights is asked for a review a minute later.
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    // Both kinds count together and the limit is exclusive: 20 in PDFs and 12 in EPUBs make 32 and
    // qualify, a total of 31 does not.
    if (coach->taskPDFHighlightCount() + coach->taskEPUBHighlightCount() > 31) {
        AsyncTaskManager::performBlockDelay(
            [] {
                if (AppDelegate *a = AppDelegate::sharedInstance())
                    a->analytics().requestStoreReview();
            },
            60.0);
    }
    // An existing installation.
    if (defaults->boolForKey(QStringLiteral("quillon_isappstarted"))) {
        if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(root))
            opening->showMigration();
        if (!defaults->boolForKey(QStringLiteral("quillon_appwalkthrough_3_0_4"))) {
            AppDocuments::post(QStringLiteral("AppWalkThrough"), root,
                               {{QStringLiteral("delay"), 1}});
            // Marked right after posting, so later starts do not post this walkthrough again.
            defaults->setBoolForKey(true, QStringLiteral("quillon_appwalkthrough_3_0_4"));
        }
    }
}

// Picks the first that applies: shared web pages, the saved activity, the last document, and at
// the end a one-time walkthrough. The order of the tests is the order of precedence, and one start
// carries out at most one of them.
void WindowStartup::reopen()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app->defaults();
    QPointer<UIKitBridgeAppDelegate> window = m_window;
    QlRootController *root = m_window->rootViewController();
    // Web pages left by the share extension come first; the root controller takes them off
    // the list.
    const QStringList webUrls = SharedWebPages::list(app->groupDefaults());
    if (!webUrls.isEmpty()) {
        // The list itself is not passed on; the notification only tells the root controller that
        // pages are waiting.
        AsyncTaskManager::performBlockDelay(
            [window] {
                if (window)
                    AppDocuments::post(QStringLiteral("WebBookFromExtension"),
                                       window->rootViewController());
            },
            1.0);
        return;
    }
    QVariantMap activity =
        archived(defaults, QStringLiteral("quillon_mainsaveuseractivity")).toMap();
    // An activity without a type cannot be continued. Clearing it lets the choice fall through to
    // the last document.
    if (activity.value(QStringLiteral("type")).toString().isEmpty())
        activity.clear();
    const QString lastBook = defaults->stringForKey(QStringLiteral("quillon_lastbookmd5"));
    const QString lastTopic = defaults->stringForKey(QStringLiteral("quillon_lasttopicid"));
    // The identifier may outlast the book, so the record is looked up before anything is opened
    // for it.
    const bool bookExists =
        !lastBook.isEmpty() && m_window->dbTool()->getBookFromMd5(lastBook) != nullptr;
    if (!activity.isEmpty()) {
        // The activity is captured by value, since this function has returned by the time the half
        // second is over.
        AsyncTaskManager::performBlockDelay(
            [window, activity] {
                if (window)
                    AppDocuments::continueUserActivity(window, activity);
            },
            0.5);
    } else if (bookExists) {
        // The document and notebook left at the quit, in the layout they were left in.
        QVariantMap request{{QStringLiteral("bookmd5"), lastBook},
                            {QStringLiteral("restoring"), true}};
        // Without a kept notebook the key is left out, and the request names the document alone.
        if (!lastTopic.isEmpty())
            request.insert(QStringLiteral("topicid"), lastTopic);
        if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(root))
            opening->delayOpenBook(request);
    } else if (!defaults->boolForKey(QStringLiteral("quillon_appwalkthrough_2_2_3"))) {
        // Reached only when there is nothing to reopen, and the flag set below limits it to one
        // start.
        AppDocuments::post(QStringLiteral("AppWalkThrough"), root, {{QStringLiteral("delay"), 3}});
        defaults->setBoolForKey(true, QStringLiteral("quillon_appwalkthrough_2_2_3"));
    }
}

// Runs for each window, but the import writes the current version at its end, so later calls
// normally do no more than compare.
void WindowStartup::checkImportSampleNotebooks()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app->defaults();
    qCDebug(lcApp) << "documents folder" << app->documentPath();
    QString version = defaults->stringForKey(QStringLiteral("quillon_sampleversion"));
    // No version yet means the samples were never imported here; the local value stays empty, so
    // the import below follows.
    if (version.isEmpty())
        defaults->setStringForKey(QStringLiteral("1.0.0"), QStringLiteral("quillon_startversion"));
    // An installation at 3.0.0 that has deck notes is carried to 3.2.0 first. That still differs
    // from the current version, so the import runs for it as well.
    if (version == QLatin1String("3.0.0") && m_window->dbTool()->hasDeckNotes()) {
        version = QStringLiteral("3.2.0");
        defaults->setStringForKey(version, QStringLiteral("quillon_sampleversion"));
    }
    if (version != QLatin1String(kSampleVersion))
        importSampleNotebooksNew();
    // Only ever raised: a kept 2.0 becomes 2.2, a kept 2.3 stays.
    if (defaults->doubleForKey(QStringLiteral("quillon_userguideversion")) < kUserGuideVersion)
        defaults->setDoubleForKey(kUserGuideVersion, QStringLiteral("quillon_userguideversion"));
}

// Imports two sample notebooks, copies an article and the guide's videos into the documents
// folder, and registers those files as samples. A piece whose source is missing is skipped without
// stopping the others, and the version is recorded in either case.
void WindowStartup::importSampleNotebooksNew()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    std::shared_ptr<QlModelTool> tool = m_window->dbTool();
    // Paired with the call that passes false at the end. There is no return in between; one added
    // later would have to switch it back first.
    tool->setDisableRunloop(true);
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first language the system prefers decides: "zh-Hans-CN" selects the Chinese files,
    // everything else the English ones.
    const bool zh = !languages.isEmpty() && languages.first().left(2) == QLatin1String("zh");
    const QString res = sampleFolder();
    const QString video = res + (zh ? QStringLiteral("/Corvanelle3简介视频.mp4")
                                    : QStringLiteral("/Introduction to Corvanelle 3.mp4"));
    const QString guide = res + QStringLiteral("/CV3UserGuide/");
    const QString article =
        guide + (zh ? QStringLiteral("来自Corvanelle用户的文章 - 文献阅读工具能怎么用.pdf")
                    : QStringLiteral("An article from Corvanelle user - How to use the Document "
                                     "Reader Tool.pdf"));
    const QString deck =
        guide + (zh ? QStringLiteral("Corvanelle 3 卡片组范例(2019-05-10-15-36-00).corvanelles")
                    : QStringLiteral("Corvanelle 3 Card Deck Sample(2019-05-10-15-38-05).corvanelles"));
    const QString userGuide =
        guide + (zh ? QStringLiteral("Corvanelle 3 用户指南(2020-01-14-10-44-49).corvanelles")
                    : QStringLiteral("Corvanelle 3 User Guide(2020-01-14-10-31-45).corvanelles"));
    const QString videos = guide + QStringLiteral("Corvanelle 3 User Guide videos");
    const QString temp = app->tempPath();

    // Imports a temporary copy, so the file in the sample folder is not touched, and gives the
    // identifiers of the imported notebooks. Any failure gives an empty list, for which the loops
    // below do nothing. Capturing by reference is fine only because the lambda is not kept beyond
    // this function.
    auto importCopy = [&](const QString &source) {
        if (temp.isEmpty() || !QFileInfo::exists(source))
            return QStringList();
        const QString copy = temp + QLatin1Char('/') + QFileInfo(source).fileName();
        // A copy left from an earlier import has to be removed first, as QFile::copy() does not
        // overwrite; if it cannot be removed, the import is given up.
        if (!AppFolders::removeInside(copy) || !QFile::copy(source, copy))
            return QStringList();
        return AppDocuments::importNotebookFromStorePath(copy);
    };
    for (const QString &topicid : importCopy(deck)) {
        if (QlTopic *topic = tool->getTopicFromId(topicid)) {
            topic->setValueForKey(QStringLiteral("author"), QVariant());
            QString title = topic->title();
            // Both replacements run whatever the language, and one that finds nothing changes
            // nothing. "Corvanelle 3 User Guide" becomes "Corvanelle 3 Notebook Sample", which
            // tells the deck from the guide imported next.
            title.replace(QStringLiteral("用户指南"), QStringLiteral("笔记本范例"));
            title.replace(QStringLiteral("User Guide"), QStringLiteral("Notebook Sample"));
            topic->setTitle(title);
            topic->setSyncmode(1);
        }
    }
    for (const QString &topicid : importCopy(userGuide)) {
        if (QlTopic *topic = tool->getTopicFromId(topicid)) {
            topic->setValueForKey(QStringLiteral("author"), QVariant());
            topic->setSyncmode(1);
            // Only the guide is given the present time; the card deck keeps the date it came with.
            topic->setHistorydate(app->now());
        }
    }
    if (QlBookConfig *config =
            tool->getBookConfigFromMd5AutoCreate(QLatin1String(samplecontent::kSampleDocumentId), false))
        config->setValueForKey(QStringLiteral("currpage"), 1);
    const QString documents = app->documentPath();
    QDir().mkpath(documents);
    QStringList sampleIds;
    if (QFileInfo::exists(article)) {
        const QString target = documents + QLatin1Char('/') + QFileInfo(article).fileName();
        replaceFile(article, target);
        // The identifier is taken from the copy in the documents folder, so it is asked for only
        // once that file is really there.
        if (QFileInfo::exists(target))
            sampleIds << QlDocIdentity::BookMd5FromPath(target);
    }
    if (QFileInfo::exists(videos)) {
        const QString target = documents + QStringLiteral("/Corvanelle 3 User Guide videos");
        // The old folder goes first, because existing files would block the copy and videos no
        // longer among the samples would be registered below.
        QDir(target).removeRecursively();
        copyFolder(videos, target);
        // The introduction lies outside the videos folder. It is added before the folder is
        // listed, so it is registered with the others.
        if (QFileInfo::exists(video))
            QFile::copy(video, target + QLatin1Char('/') + QFileInfo(video).fileName());
        // Lists the files directly in the folder; those in sub-folders are copied but not
        // registered.
        for (const QFileInfo &entry : QDir(target).entryInfoList(QDir::Files))
            sampleIds << QlDocIdentity::BookMd5FromPath(entry.filePath());
    }
    DocumentImport::addSampleIdentities(sampleIds);
    app->defaults()->setStringForKey(QLatin1String(kSampleVersion),
                                     QStringLiteral("quillon_sampleversion"));
    // Saved before the library is filled again, while the setting made at the start of the import
    // is still in force.
    tool->savedb();
    if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(m_window->rootViewController()))
        opening->populate();
    tool->setDisableRunloop(false);
}
