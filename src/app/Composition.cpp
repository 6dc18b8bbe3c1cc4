// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Composition.h"

#include "AppDelegate.h"
#include "QlCoachTaskManager.h"
#include "QlPanes.h"
#include "ShellServices.h"
#include "scripting/ScriptObjects.h"

#include <board/DocumentPaneParts.h>
#include <board/NoteLineColumn.h>
#include <board/ReaderInkLayers.h>
#include <board/PageToolMakers.h>
#include <cards/CardNotePhotoSource.h>
#include <addons/AddonScripts.h>
#include <cloudsync/CloudManageWindow.h>
#include <cloudsync/CloudSyncStartup.h>
#include <cloudsync/ShareThumbnail.h>
#include <cloudsync/SyncServerPreferences.h>
#include <platform/foundation/NotificationCenter.h>
#include <cloudsync/iCloudSyncManager.h>
#include <notesync/NoteServiceModule.h>
#include <board/QlUIZizidozevuController.h>
#include <editor/RichRenderMap.h>
#include <guidance/GuidedTours.h>
#include <ink/SketchHelpers.h>
#include <ink/VectorRenderer.h>
#include <library/QlUITopicSelectController.h>
#include <editor/InkDrawingPad.h>
#include <editor/NoteEditorServices.h>
#include <editor/NoteEditViewHost.h>
#include <editor/NotePopoverEditor.h>
#include <media/MediaBackend.h>
#include <model/QlMedia.h>
#include <media/MediaInstall.h>
#include <media/QlAudioPlayer.h>
#include <media/VideoBookView.h>
#include <media/VideoTimelineHost.h>
#include <media/VideoPlayerView.h>
#include <library/LibraryUpgrades.h>
#include <library/MediaRemovalQueue.h>
#include <library/QlUIBookShelfViewController.h>
#include <platform/ui/ContextMenuKey.h>
#include <platform/ui/ControlTabFocus.h>
#include <platform/ui/KeyboardFocusRing.h>
#include <platform/ui/MenuBarFocusReturn.h>
#include <platform/ui/MenuTypeAhead.h>
#include <platform/ui/WindowFocusReturn.h>
#include <widgets/PopupActionMenu.h>
#include <library/QlUIHashtagViewController.h>
#include <library/QlUIHomeNotesController.h>
#include <library/QlUINotebookShareController.h>
#include <sharing/AvahiDiscovery.h>
#include <library/QlUIBookSwitchController.h>
#include <library/QlUITopicSwitchController.h>
#include <library/QlUIBookBoardView.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MediaComposite.h>
#include <export/ExportInstall.h>
#include <export/anki/AnkiExportOperation.h>
#include <mindmap/MediaImageLoader.h>
#include <mindmap/MindMapPdfPages.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapThumbnail.h>
#include <mindmap/MapEnvironment.h>
#include <mindmap/MapSketchMedia.h>
#include <pageview/PageEditHosts.h>
#include <pageview/PageNoteHosts.h>
#include <platform/web/WebBrowsing.h>
#include <search/NotificationController.h>
#include <pageview/BookThumbOperation.h>
#include <outline/OutlinePdfPages.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>
#include <reader/ReaderServices.h>
#include <rootwindow/QlUIRootViewController.h>
#include <search/CVDictionaryTool.h>
#include <search/PDFSearchQueryOperation.h>
#include <sidenotes/FootNoteEntryViews.h>
#include <studytools/BoardToolCommands.h>
#include <studytools/StudyTools.h>
#include <studytools/TextLinks.h>
#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/QtPoolThreads.h>
#include <platform/foundation/UserDefaults.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QApplication>

#include <optional>
#include <utility>

// A player shows what its notebook's clips drew, from the board of the player's window (its
// cache; "RefreshPlayerStrokes" follows a load): in a document view the reader's document and
// notebook, elsewhere the played note's document and notebook (in the exercise mode the
// notebook pane's, for a note that is not a flashcard and has no strokes of its own).
std::optional<QVariantMap> boardVideoStrokes(const media::VideoPlayer *player)
{
    BoardToolCommands *tools = BoardToolCommands::ofWindow(player->window());
    auto *board = tools ? qobject_cast<QlUIZizidozevuController *>(tools->parent()) : nullptr;
    if (!board)
        return std::nullopt;
    if (player->inBookView) {
        for (QObject *o = player->parent(); o; o = o->parent())
            if (auto *reader = qobject_cast<BookViewController *>(o)) {
                if (reader->currentBookMd5().isEmpty() || reader->currTopicId().isEmpty())
                    return std::nullopt;
                return tools->strokeTimelines().loadVideoStrokes(reader->currentBookMd5(),
                                                                 reader->currRealTopicId(), false);
            }
        return std::nullopt;
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool ? tool->getNoteFromId(player->noteId) : nullptr;
    if (!note)
        return std::nullopt;
    const QString notebook =
        media::VideoPlayer::strokesNotebookFor(note, board->studyMode(), board->currTopic());
    return tools->strokeTimelines().loadVideoStrokes(note->bookmd5(), notebook, false);
}

namespace {

// Pictures that clip and sketch edits replaced go to the library's deferred removal.
void removeReplacedMedias(const QStringList &hashes)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (auto *shelf = qobject_cast<QlUIBookShelfViewController *>(
            app ? app->bookshelfController(app->window()) : nullptr))
        shelf->removeMedias(hashes);
    else
        MediaRemovalQueue::shared().removeMedias(hashes, UserDefaults::standardUserDefaults());
}

class LibrarySketchMediaRemoval final : public mindmap::SketchMediaRemoval
{
public:
    void removeMedias(const QStringList &hashes) override { removeReplacedMedias(hashes); }
};

// The activity feed marks the user's own activities by the note service's signed-in name.
class NoteServiceFeedAccount final : public FeedAccount
{
public:
    std::optional<QString> userName() const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        const QString name = app ? app->syncServices().userName() : QString();
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
};

void installVideoStrokeSource()
{
    media::VideoPlayerView::setStrokeSource(
        [](media::VideoPlayerView *player) { return boardVideoStrokes(player); });
}

// A card editor's note media plays through its window's board, which picks the pane that plays
// a clip as it does for every study action.
void installCardMediaOnBoard()
{
    NoteEditViewHost::setBoardMedia([](const QObject *window, QlBookNote *note) {
        BoardToolCommands *tools = BoardToolCommands::ofWindow(window);
        if (!tools)
            return false;
        tools->media().playVideoOrAudio(note);
        return true;
    });
}

// The guidance's first completions and periodic counts go to the application's usage client.
class AppUsageSink final : public QlCoachUsageSink
{
public:
    void event(const QString &name, const QVariantMap &properties) override
    {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(name, properties);
    }
    void setUserProperty(const QString &name, const QVariant &value) override
    {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().setUserProperty(name, value);
    }
};

} // namespace

namespace {

// A stroke of a picture made from a note, drawn with the weighted stroke the pages draw.
void drawWeightedStroke(QPainter *painter, const QVector<QPointF> &points,
                        const QVector<double> &weights, const QColor &color, double tolerance,
                        double maxWeightStep)
{
    QVector<QPointF> drawn = points;
    QVector<double> widths = weights;
    // A stroke stored without a width per point (scripts write some) is drawn one unit wide
    // rather than not at all.
    if (widths.size() != drawn.size())
        widths = QVector<double>(drawn.size(), widths.isEmpty() ? 1.0 : widths.first());
    if (drawn.size() > 64) {
        ink::WeightedPoints thin = ink::simplifyPointsAndWeights(drawn, widths, tolerance);
        drawn = std::move(thin.points);
        widths = std::move(thin.weights);
    }
    VectorRenderer().renderWeightedCatmullRom(drawn, widths, painter, color, true, true,
                                              maxWeightStep);
}

} // namespace

void composePageNoteBrowsing()
{
    // Asks only a browser already made (none before the web views load): a page's menu must not
    // load the web views.
    PageNoteHosts::shared().browserMode = [](const QWidget *view) {
        return view ? WebBrowsing::loaded().browserModeOfWindow(view->window()) : 0;
    };
}

void composeBeforeLaunch()
{
    // Tab shows where the keys went: the hand-painted controls draw no focus of their own.
    KeyboardFocusRing::install();
    // A letter typed in an open menu chooses the items it begins.
    MenuTypeAhead::install();
    // Escape out of the menu bar gives the keys back to the control that had them.
    MenuBarFocusReturn::install();
    // Shift+F10 opens a context menu, as the Menu key does.
    ContextMenuKey::install();
    // A note's dark menu asked for by either key takes the keys.
    PopupActionMenu::watchKeyboardOpenings();
    // Ctrl+Tab leaves a control that takes Tab itself (the map, the outline).
    ControlTabFocus::install();
    // A closed dialog hands the keys back to the window it was opened from.
    WindowFocusReturn::install();
    // Panes above the shell install their makers before the first window is built.
    installStudyBoardMakers();
    media::installMediaPlayers();
    // Video documents open in the reader through the media library's page view; clip edits
    // hand replaced pictures to the library's deferred removal.
    media::VideoBookView::install();
    media::ClipMediaRemoval::installed().removeMedias = &removeReplacedMedias;
    installVideoStrokeSource();
    installCardMediaOnBoard();
    // Add-ons read a library document's page text and page count.
    BookPdfDocumentLoader::installDocumentPages();
    mindmap::SketchMediaRemoval::install(std::make_unique<LibrarySketchMediaRemoval>());
    CVDictionaryTool::install();
    PDFSearchQueryOperation::installPreviewRenderer();
    installPageToolMakers();
    // The document pane's PDF export runs the reader's annotated export.
    DocumentPaneMakers::installed().renderNotedBookToPdf = [](BookViewController *reader, int mode) {
        return reader && reader->renderNotedBookToPdf(mode);
    };
    installNoteLineColumn();
    installReaderInkLayers();
    ReaderInk::setRefreshActionList([] {
        if (media::QlAudioPlayer *player = media::QlAudioPlayer::sharedInstance())
            player->refreshActionList();
    });
    installFootNoteViews();
    installRootWindowMakers();
    guidance::GuidedTours::install();
    // The add-ons' script engine is loaded from its module when an add-on first needs it.
    addons::installDeferredAddons(&addons::loadAddonScriptsModule);
    // The window's notebooks pane is the document pane's notebook chooser.
    installNotebooksPane();
    // The study switchers: documents, notebooks and styles of the study view.
    installStudySwitchers();
    // The window's hashtag popover and suggestion list, lent by its document pane.
    installHashtagPanes();
    installHomeNotesPane();
    // Nearby devices are found and advertised through the Avahi daemon when one runs.
    PeerDiscovery::setInstance(std::make_unique<AvahiDiscovery>());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { PeerDiscovery::setInstance(nullptr); });
    QlUINotebookShareController::install();
    installStudyTools();
    mindmap::installMediaImageLoader();
    mindmap::installReaderDrawingBind();
    mindmap::installDraftThumbnails();
    mindmap::installQuestionPartsRenderer();
    mindmap::installCardMiniMap();
    mindmap::installNotebookPdfPages();
    installOutlinePdfPages();
    // The Word, MindManager and OmniOutliner exports of the document pane's menu.
    installOutlineExporters();
    // The flashcard package and the rich-text folder.
    installFlashcardExporters();
    installCardNotePhotoSource();
    installRichViewRenderer();
    // The web views' makers are installed when first asked for (WebViewsModule): a start maps
    // none of the web engine's libraries.
    composePageNoteBrowsing();
    // The comment editor's full-region pictures of page handwriting come from the mind map.
    NoteEditorServices::setPaintNoteImageLoader(&mindmap::loadImageFromPaintNote);
    // Scripts receive excerpt and comment pictures drawn as the map draws them, ink included.
    notescript::setPictureComposer(&mindmap::composeNotePicture);
    InkDrawingPad::install();
    QlMedia::setStrokeDrawer(&drawWeightedStroke);
    // The reader copies, pastes and records into notes through the popup note editor.
    ReaderHosts::shared().copyNote = [](QlBookNote *n) { NotePopoverEditor::sharedInstance()->copyHighlight(n); };
    ReaderHosts::shared().pasteNote = [](QlBookNote *n) { return NotePopoverEditor::sharedInstance()->pasteHighlight(n); };
    ReaderHosts::shared().recordAudio = [](QlBookNote *n, QWidget *view, QObject *target, const QRect &rect) {
        NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(n, view, target, rect, -1);
    };
}

void composeAfterLaunch(AppDelegate &delegate)
{
    // Notebooks travel between the user's devices once the store is open.
    cloudsync::installSyncServerPreferences();
    cloudsync::startCloudSync(delegate);
    // The library's data upgrades wait while the sync engine brings notebooks in.
    libraryupgrades::setCloudDownloading([] {
        cloudsync::iCloudSyncManager *engine = cloudsync::cloudSyncEngine();
        return engine && engine->isDownloading();
    });
    // A notebook deleted from the guidance panel leaves the sync engine's local records too.
    BookBoardHost::topicCacheRemover() = [](const QString &topicid) {
        if (cloudsync::iCloudSyncManager *engine = cloudsync::cloudSyncEngine())
            engine->removeLocalCacheOfTopic(topicid);
    };
    DocumentPaneMakers::installed().cloudScreen = [](QWidget *view) { return cloudsync::showCloudWindow(view); };
    // The notebook cloud panel of the document pane, with the note service's state and sign-in.
    DocumentPaneMakers::installed().cloudPanel = [](QlUIDetailViewController *, const QString &topicId) {
        return cloudsync::makeCloudPanel(topicId);
    };
    cloudsync::setNoteServiceHooks(
        {[] { return notesync::noteServiceSignedIn(); },
         [] {
             const notesync::NoteServiceTable *service = notesync::loadedNoteService();
             return service && service->isSyncing();
         },
         [](std::function<void(bool)> done) {
             if (AppDelegate *app = AppDelegate::sharedInstance())
                 app->syncServices().authenticateWithBlock(std::move(done));
             else
                 done(false);
         },
         [] {
             AppDelegate *app = AppDelegate::sharedInstance();
             if (QlRootController *root = app ? app->rootViewController() : nullptr) {
                 root->setting(nullptr);
                 NotificationCenter::defaultCenter()->postNotificationName(
                     QStringLiteral("RefreshQuickDialog"), root, {{QStringLiteral("index"), QStringLiteral("cloudSetting")}});
             }
         }});
    // The picture of a share: the notebook's cover at left, its map at right, 480 × 320.
    cloudsync::setShareThumbnail([](const QString &topicId) {
        return cloudsync::shareThumbnailPng(topicId, QlModelTool::globalInstance(), mindmap::MapEnvironment::fromApplication());
    });
    // The cloud window's "Upload from library": back to the library, its documents or notebooks
    // pane in its cloud-upload choice.
    cloudsync::CloudManageWindow::setUploadFromLibrary([](QWidget *window, bool documents) {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app || !window)
            return;
        if (QlStudyBoard *board = app->zizidozevuController(window); board && !board->isViewHidden())
            board->goRoot({});
        QlRootController *root = app->rootViewController(window);
        auto *home = qobject_cast<QlUIBookShelfViewController *>(app->bookshelfController(window));
        if (!root || !home)
            return;
        if (documents) {
            root->goBook();
            if (QlUITopicSwitchController *pane = home->fBooksController(); pane && !pane->cloudSettingMode())
                pane->cloudSetting();
        } else {
            root->goNoteBook();
            if (QlUITopicSelectController *pane = home->fTopicsController(); pane && !pane->cloudSettingMode())
                pane->cloudSetting();
        }
    });
    // A missing medium of a page or an outline row is fetched again by the sync engine.
    PageEditHosts::shared().checkMedia = [](const QString &noteid, const QString &hash) {
        if (cloudsync::iCloudSyncManager *engine = cloudsync::cloudSyncEngine())
            engine->checkMedia(noteid, hash);
    };
    // The note service: sign-in, export and import.
    notesync::startDeferredNoteSync(delegate);
    FeedAccount::install(std::make_unique<NoteServiceFeedAccount>());
    QlCoachTaskManager::sharedInstance()->setUsageSink(std::make_shared<AppUsageSink>());

}

void decomposeAtExit()
{
    libraryupgrades::setCloudDownloading(nullptr);
    QlCoachTaskManager::sharedInstance()->setUsageSink(nullptr);
    notesync::stopDeferredNoteSync();
    cloudsync::stopCloudSync();
}
