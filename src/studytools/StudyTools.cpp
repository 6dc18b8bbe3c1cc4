// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudyTools.h"
#include "StudyTexts.h"

#include "FlashcardsSettingController.h"
#include "KeyCommands.h"
#include "RecognitionCommands.h"
#include "ImageRecognition.h"
#include "NoteRecognition.h"
#include "RecorderHosting.h"
#include "ReviewReminderHooks.h"
#include "SpeechManager.h"
#include "StudyCommands.h"
#include "TextLinks.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <export/ExportOperation.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <reader/BookViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/media/MediaDevices.h>
#include <widgets/QlUIPopoverController.h>

#include <QLineEdit>
#include <model/QlBookNote.h>
#include <QPointer>
#include <QWidget>

namespace {

// Connects the notebook pane to the study tools: the card filter, text recognition, annotation
// import, reading aloud and exports. The pane calls a NotebookPaneServices method, and later
// results come back by notification: the filter's text as ChangeSearchText, a recognized note as
// EndOCRForNote. installStudyTools() installs a single StudyNotebookPaneServices, so its popover
// and its export queue are shared by the windows. When no callback was given, the filter's text
// goes to the pane found here through the view's window and board, which is null if any of these
// is absent.
NoteSearchViewController *notebookPaneOf(QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *window = view ? CheckNotify::windowOfView(view) : nullptr;
    if (!app || !window)
        return nullptr;
    auto *board = dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window));
    return board ? board->fSearchViewController() : nullptr;
}

// Deletes a popover and its panel once it has closed.
class PanelPopoverKeeper final : public QObject, public QlUIPopoverControllerDelegate
{
public:
    using QObject::QObject;
    // Deletion waits for the event loop, since the popover is still in the middle of calling its
    // delegate. The panel and this keeper are children of the popover and go with it; Qt drops the
    // keeper's own pending deletion if the popover goes first.
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override
    {
        popover->deleteLater();
        deleteLater();
    }
};

class StudyNotebookPaneServices final : public NotebookPaneServices
{
public:
    bool showCardFilterPanel(QWidget *view, const QRect &anchor, const QString &topicid,
                             const QString &filter, FilterChosen chosen = {}) override
    {
        if (!view)
            return false;
        // One popover is held for all windows, so opening the filter in a second window closes it
        // in the first.
        QlUIPopoverController::dismissAndRelease(m_popover, false);
        auto *panel = new FlashcardsSettingController(makeWindowFilterContext(view));
        panel->setSearchBookMarkMode(true);
        panel->setCurrTopic(topicid);
        // The asker (else the notebook pane's search field) takes the composed text and runs
        // its search.
        QPointer<QWidget> host(view);
        // Observing with the panel as the object keeps out texts posted by other panels. The view
        // is held by QPointer because it may be deleted while the panel is still open.
        NotificationCenter::defaultCenter()->addObserver(
            panel, QStringLiteral("ChangeSearchText"), panel,
            [host, chosen = std::move(chosen)](const Notification &n) {
                if (!host)
                    return;
                const QString text = n.userInfo.value(QStringLiteral("searchText")).toString();
                if (chosen)
                    chosen(text);
                else if (NoteSearchViewController *pane = notebookPaneOf(host)) {
                    if (QLineEdit *field = pane->searchBar())
                        field->setText(text);
                    pane->loadNotes(text);
                }
            });
        auto *popover = new QlUIPopoverController(panel, 0);
        panel->setParent(popover);
        auto *keeper = new PanelPopoverKeeper(popover);
        popover->setDelegate(keeper);
        // The panel keeps its own height up to three quarters of the view's: in a view 800 high
        // the limit is 600, so a panel of 900 is cut to 600 and one of 400 stays. A view without
        // height gives a limit of 0, which is ignored.
        const double limit = view->height() * 0.75;
        const QSize size(320, int(std::min(panel->height(), limit > 0 ? limit : panel->height())));
        panel->setPreferredContentSize(size);
        popover->setPopoverPreferContentSize(size);
        m_popover = popover;
        popover->presentPopoverFromRect(anchor, view, PopoverArrow::Any, true);
        panel->updateFromText(filter);
        return true;
    }
    void dismissCardFilterPanel() override
    {
        QlUIPopoverController::dismissAndRelease(m_popover, false);
        m_popover = nullptr;
    }

    // The selected notes go through the board's note recognition one after another; progress
    // counts the notes done.
    bool recogniseText(const QList<QlBookNote *> &notes, std::function<void(double)> progress,
                       std::function<void(bool)> done) override
    {
        BoardRecognition *recognition = boardRecognition();
        if (!recognition || notes.isEmpty())
            return false;
        auto *center = NotificationCenter::defaultCenter();
        auto *watcher = new QObject;
        // Shared, because a std::function can be copied and its copies must count down the same
        // number.
        auto remaining = std::make_shared<int>(int(notes.size()));
        const int total = *remaining;
        // Observed before the first request goes out, so that a note which ends during the loop
        // below is counted too.
        center->addObserver(watcher, QStringLiteral("EndOCRForNote"), nullptr,
                            [watcher, remaining, total, progress, done](const Notification &n) {
                                // The end of a note is heard from any sender; the `multiocr` mark
                                // leaves out notes recognized singly. With four notes progress
                                // gets 0.25, 0.5, 0.75 and 1.0, then done is called and the
                                // watcher goes.
                                if (!n.userInfo.value(QStringLiteral("multiocr")).toBool())
                                    return;
                                --*remaining;
                                if (progress)
                                    progress(double(total - *remaining) / total);
                                if (*remaining == 0) {
                                    if (done)
                                        done(true);
                                    watcher->deleteLater();
                                }
                            });
        for (QlBookNote *note : notes) {
            QVariantMap request{{QStringLiteral("note"), QVariant::fromValue(note)},
                                {QStringLiteral("silent"), true},
                                {QStringLiteral("multiocr"), true}};
            // A note that canOCR() turns down is still requested, with `correction` set: left out,
            // it would never report its end and the count could not reach zero.
            if (!note->canOCR())
                request.insert(QStringLiteral("correction"), true);
            recognition->notes().OCRForNote(request);
        }
        return true;
    }

    // The reader's own import of the open PDF's annotations.
    int importPdfAnnotations(QObject *reader, const QString &topicid) override
    {
        auto *bookView = qobject_cast<BookViewController *>(reader);
        // -1 says that nothing was tried, because the reader is no book view or is open on another
        // notebook.
        if (!bookView || bookView->currTopicId() != topicid)
            return -1;
        return bookView->importPdfAnnots();
    }

    // Reading aloud is the one speech manager's; the pane's reading drives the pane's window.
    bool isSpeaking() const override { return SpeechService::shared().speaking(); }
    void stopSpeech() override { SpeechService::shared().stopSpeech(); }
    bool startSpeech(QWidget *window, const QList<QlBookNote *> &notes, QlBookNote *start,
                     double lockSeconds) override
    {
        SpeechService &speech = SpeechService::shared();
        // Lock and window are set before the start, so that they hold from the first note on. A
        // lockSeconds of zero or less asks for no lock.
        if (lockSeconds > 0)
            speech.lockNoteSwitch(lockSeconds);
        speech.setSceneWindow(window);
        return speech.startSpeechNotes(notes, start);
    }

    // The flashcard package and the rich-text folder run on the exporters' frame, on the
    // reading window's queue after the pane's other exports (on a queue of their own when no
    // window has a document pane); the notes go by id.
    bool exportFlashcardPackage(const QList<QlBookNote *> &notes, const QString &title,
                                const QVariantMap &settings, const QVariantMap &options) override
    {
        QVariantMap config = settings;
        // Options win over settings: {a: 1} with {a: 2} exports with a = 2. The caller's settings
        // stay unchanged, as config is a copy.
        for (auto [key, value] : options.asKeyValueRange())
            config.insert(key, value);
        return startExport(QStringLiteral("Anki"), notes, title, config);
    }
    bool exportRichTextFolder(const QList<QlBookNote *> &notes, const QString &title) override
    {
        return startExport(QStringLiteral("DEVONthink"), notes, title, {});
    }

private:
    bool startExport(const QString &kind, const QList<QlBookNote *> &notes, const QString &title,
                     const QVariantMap &config)
    {
        // The first note names the notebook for the whole export, so it must not be null; later
        // nulls are just skipped.
        if (notes.isEmpty() || !notes.first())
            return false;
        QStringList ids;
        for (QlBookNote *note : notes)
            if (note)
                ids << note->noteid();
        std::shared_ptr<ExportOperation> operation = ExportOperations::make(
            kind, {{QStringLiteral("topic"), notes.first()->topicid()},
                   {QStringLiteral("config"), config},
                   {QStringLiteral("noteIds"), ids},
                   {QStringLiteral("title"), title}});
        if (!operation)
            return false;
        // started() runs here, before the work is queued, and run() on the queue. The lambda's
        // shared pointer keeps the operation alive until then, and the true returned means queued,
        // not finished.
        operation->started();
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *pane = app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(nullptr)) : nullptr;
        SerialQueue &queue = pane ? pane->queue() : m_exports;
        queue.async([operation] { operation->run(); });
        return true;
    }

    // Becomes null by itself when the keeper deletes the popover, so a later dismissal never gets
    // a dangling pointer.
    QPointer<QlUIPopoverController> m_popover;
    SerialQueue m_exports;
};

} // namespace

void installStudyTools()
{
    installStudyTexts();
    installMediaDevices();
    NotebookPaneServices::install(std::make_shared<StudyNotebookPaneServices>());
    installVoiceRecorder();
    SpeechService::install(SpeechManager::sharedInstance());
    // Only sets the maker: no board has to exist yet, and the command table is first asked for
    // when a board's commands are made.
    installStudyCommands();
    reviewreminders::installRefresh();
    installTextLinkHosts();
    installKeyCommands();
    installTextRecognition();
}
