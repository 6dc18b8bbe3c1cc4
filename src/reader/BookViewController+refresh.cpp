// SPDX-License-Identifier: AGPL-3.0-or-later
// Keeping the notes drawn on the pages in step with the notebook: reloading the visible
// pages' notes, redrawing their layers, dropping and re-tiling page views, and the window
// notifications that ask for it.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderEpub.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QElapsedTimer>
#include <QLoggingCategory>

// The timing of each reload, shown when the category's debug messages are turned on.
Q_LOGGING_CATEGORY(lcReaderRefresh, "reader.refresh", QtInfoMsg)

namespace {

// Notifications bound in registerRefreshObservers end in refreshes of different depth:
// RefreshHighlights fetches notes from the store again, refreshUserLayers redraws what the pages
// already hold, and refreshPages drops the page views and tiles them anew. Handlers that receive
// the notification first decide by window, sender or notebook id whether it concerns this reader.
// Some reloads wait in DelayedCall under fixed names, and the note line ones can be cancelled by
// those names. RefreshHighlights serves a chapter page, a video or PDF pages, whichever is open.
const QString kRefreshHighlights = QStringLiteral("RefreshHighlights");
constexpr qint64 kEpubEditSettleMs = 2000;
const QString kRefreshNotelineDirty = QStringLiteral("refreshNotelineDirty");

bool infoFlag(const Notification &n, const char *key)
{
    // A missing key reads as false, so a flag the sender leaves out counts as off.
    return n.userInfo.value(QLatin1String(key)).toBool();
}

} // namespace

// The callbacks capture this, so the registration must not outlive the reader. RefreshPages,
// RefreshPageEdit and RefreshDrawingPolicy act whatever the sender or user info; the other
// handlers receive the notification to judge it themselves.
void BookViewController::registerRefreshObservers()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    nc->addObserver(this, QStringLiteral("RefreshAfterDBChange"), nullptr,
                    [this](const Notification &n) { RefreshAfterDBChange(n); });
    nc->addObserver(this, QStringLiteral("ReloadDigestNotes"), nullptr,
                    [this](const Notification &n) { ReloadDigestNotes(n); });
    nc->addObserver(this, QStringLiteral("RefreshSearchResult"), nullptr,
                    [this](const Notification &n) { RefreshSearchResult(n); });
    nc->addObserver(this, QStringLiteral("RefreshTextLinks"), nullptr,
                    [this](const Notification &n) { refreshTextLinks(n); });
    nc->addObserver(this, QStringLiteral("RefreshPages"), nullptr,
                    [this](const Notification &) { refreshPages(); });
    nc->addObserver(this, QStringLiteral("RefreshPageEdit"), nullptr,
                    [this](const Notification &) { refreshPageEdit(); });
    nc->addObserver(this, QStringLiteral("SketchModeChange"), nullptr,
                    [this](const Notification &n) { sketchModeChange(n); });
    nc->addObserver(this, QStringLiteral("RefreshDrawingPolicy"), nullptr,
                    [this](const Notification &) { refreshDrawingPolicy(); });
    nc->addObserver(this, QStringLiteral("CloseAllFootBadge"), nullptr,
                    [this](const Notification &n) { closeAllFootBadge(n); });
}

// Only cancels note line refreshes that are still waiting; it draws nothing and closes no view
// itself.
void BookViewController::closeAllFootBadge(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n)
        || !ReaderHosts::isMainReader(this))
        return;
    // The plain, scroll and rebuild refreshes, under the names noteLineRefreshSoon and
    // refreshNotelineDirtySoon keep them by.
    for (const QString &name : {QStringLiteral("refreshNoteline"), QStringLiteral("refreshNoteline|inScroll"),
                                QStringLiteral("refreshNoteline|NotesDirty"), kRefreshNotelineDirty})
        DelayedCall::cancel(this, name);
}

QList<QlBookNote *> BookViewController::notesOfPage(int pageNo) const
{
    auto tool = QlModelTool::globalInstance();
    // With no store or no book the list is empty, and a page given that list shows no notes.
    if (!tool || !m_book)
        return {};
    // Fetches by currRealTopicId(), whereas the notification handlers compare against
    // m_currTopicId; keep the two apart when changing either.
    return tool->getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
        m_book->md5, currRealTopicId(), pageNo, m_focusNoteIds, m_tempBookNotes, m_manyBooks);
}

void BookViewController::setEditingTextBox(const QString &noteid, int subIndex, QWidget *editingView)
{
    EditingTextBox box;
    box.noteid = noteid;
    // A zero-based position in the note's notes(), which closeEditingTextBoxIfGone relies on when
    // it compares sizes.
    box.subIndex = subIndex;
    box.editingView = editingView;
    m_editingTextBox = box;
}

void BookViewController::closeEditingTextBoxIfGone()
{
    if (!m_editingTextBox)
        return;
    auto tool = QlModelTool::globalInstance();
    // A missing store or an empty id leaves note null, which counts as gone below, so the editor
    // is closed in those cases too.
    QlBookNote *note = tool && !m_editingTextBox->noteid.isEmpty()
                           ? tool->getNoteFromId(m_editingTextBox->noteid)
                           : nullptr;
    // Index 2 needs at least three entries: with two left, 2 < 3 holds and the box is gone. The
    // null test comes first because the others use the note.
    const bool gone = !note || note->isDeleted() || note->noteid().isEmpty()
                      || note->notes().size() < m_editingTextBox->subIndex + 1;
    if (!gone)
        return;
    if (QWidget *editor = m_editingTextBox->editingView.data()) {
        // Hidden at once, but deleted only when control returns to the event loop, since the
        // editor may still be handling an event.
        editor->hide();
        editor->deleteLater();
    }
    m_editingTextBox.reset();
}

// Tries the chapter page, then the video, then the PDF pages, and serves only the first that is
// open. The argument does not affect the reload; it is merely passed on when the call is put off.
void BookViewController::RefreshHighlights(const QVariant &arg)
{
    if (isEpubOpen()) {
        // The chapter draws the notes the store holds now (a note deleted, recoloured or undone
        // elsewhere); within 2 s of an edit on the page it waits, its list being the newer.
        ReaderEpubPage *page = epubPage();
        if (!page)
            return;
        const qint64 since = page->msSinceHighlightEdit();
        if (since >= 0 && since < kEpubEditSettleMs) {
            // Waits for the rest of the settle time: 500 ms after an edit, the call is put off by
            // 1500 ms. It then checks again, so a further edit in between delays it once more. A
            // negative time since the edit does not hold it back.
            DelayedCall::perform(this, kRefreshHighlights, int(kEpubEditSettleMs - since),
                                 [this, arg] { RefreshHighlights(arg); });
            return;
        }
        page->setNotes(notesOfPage(page->pageNo));
        return;
    }
    if (m_videoView) {
        // The timeline shows the clips the store holds now.
        reloadVideoNotes();
        return;
    }
    if (!m_pdfViewHandle)
        return;
    QElapsedTimer timer;
    timer.start();
    // Done before the pages reload, so an editor whose note has vanished does not stay above the
    // fresh drawing.
    closeEditingTextBoxIfGone();
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (!v)
            continue;
        // The notes have to be set before the redraws that follow, or the layers would be drawn
        // from the old list.
        v->setBookNotes(notesOfPage(v->pageNo()));
        v->refreshUserLayer();
        v->refreshPaintViews();
        page->loadBookSketch();
    }
    qCDebug(lcReaderRefresh) << "RefreshHighlights:" << timer.nsecsElapsed() / 1e6 << "ms";
    // Searches the lists set in the loop above; run earlier, it would judge the focus by outdated
    // notes.
    checkFocus();
}

void BookViewController::scheduleRefreshHighlights(int delayMs)
{
    // Uses the same name as the chapter page's wait in RefreshHighlights, so both count as one
    // kind of pending call.
    DelayedCall::perform(this, kRefreshHighlights, delayMs, [this] { RefreshHighlights({}); });
}

// Fetches nothing from the store, so it suits changes in how notes are drawn; changed notes need
// RefreshHighlights.
void BookViewController::refreshUserLayers()
{
    for (PDFPageScrollView *page : visiblePages())
        if (PDFPageView *v = page->imageView())
            v->refreshUserLayer();
}

void BookViewController::refreshHotWords()
{
    for (PDFPageScrollView *page : visiblePages())
        if (PDFPageView *v = page->imageView())
            v->processHotWordsForPage();
}

void BookViewController::refreshTextLinks(const Notification &n)
{
    // Here the id has to match. RefreshAfterDBChange, by contrast, takes a notification without an
    // id as meant for this notebook.
    if (n.userInfo.value(QStringLiteral("topicid")).toString() == m_currTopicId)
        refreshHotWords();
}

void BookViewController::RefreshSearchResult(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    // Without the summary on screen only a forced refresh is worth the redraw.
    if (!ReaderHosts::pane(this)->summaryViewShown() && !infoFlag(n, "force"))
        return;
    if (!m_pdfViewHandle)
        return;
    for (PDFPageScrollView *page : visiblePages()) {
        if (PDFPageView *v = page->imageView()) {
            // The pages keep the notes they have; the filter is renewed first so that the redraw
            // comes after it.
            v->refreshFilter();
            v->refreshUserLayer();
        }
    }
}

// Keeps the focus as long as some visible page lists the focused note, and clears it otherwise.
// Pages out of sight are not searched, so a note that exists only there loses the focus as well.
void BookViewController::checkFocus()
{
    if (!m_pdfViewHandle || m_pdfFocusNoteId.isEmpty())
        return;
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (!v)
            continue;
        for (QlBookNote *note : v->bookNotes())
            if (note && note->noteid() == m_pdfFocusNoteId)
                return;
    }
    setPdfFocusNote(nullptr);
}

void BookViewController::refreshPages()
{
    // The old views go first, so tiling has to build them again and cannot keep one that is out of
    // date.
    removeAllPages();
    tilePages();
}

// Works from data to display: page and link maps first, then the sizes and the slider range, and
// the page views last. Tiling earlier would place pages by the old layout.
void BookViewController::refreshPageEdit()
{
    readPageMaps();
    verifyLinkBookMap();
    publishSnapshot();
    calcViewportSizeArray();
    applyPagingContentSize();
    refeshSliderRange();
    refreshPages();
}

void BookViewController::setCurrentNoteImageNoteIdCurrentIndex(const QImage &image,
                                                               const QString &noteid, int index)
{
    // None of the arguments is used: the call only signals that something changed, and the notes
    // are read from the store 100 ms later.
    Q_UNUSED(image)
    Q_UNUSED(noteid)
    Q_UNUSED(index)
    scheduleRefreshHighlights(100);
}

bool BookViewController::viewContains(const QObject *object) const
{
    const QWidget *root = view();
    // Climbs the parent chain, so the view itself counts as contained. A null object or a reader
    // without a view gives false.
    for (const QObject *o = object; o && root; o = o->parent())
        if (o == root)
            return true;
    return false;
}

void BookViewController::refreshNotelineDirtySoon()
{
    // Note mode is tested when the refresh is asked for, not when it runs 50 ms later.
    if (!ReaderHosts::pane(this)->noteMode())
        return;
    DelayedCall::perform(this, kRefreshNotelineDirty, 50, [this] {
        refreshNoteline({{QStringLiteral("NotesDirty"), true}});
    });
}

void BookViewController::RefreshAfterDBChange(const Notification &n)
{
    const auto *self = static_cast<const QlUIViewController *>(this);
    // A change meant for the other windows.
    if (infoFlag(n, "onlyOthers")) {
        // The test is turned round here: a notification that concerns this window is the one to
        // ignore, as the change is meant for the others.
        if (CheckNotify::checkNotifyObject(self, &n))
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = view() ? qobject_cast<QlWindow *>(view()->window()) : nullptr;
        // A window in the background skips the refresh entirely; nothing is queued for later here.
        if (app && window && app->appInBackground(window))
            return;
    }
    // The reader itself made the change and has already drawn it.
    if (viewContains(n.object))
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // The board shows the notebook alone; the pages are not on screen.
    if (board->displayMode() == 0) {
        closeHighlightEdit(true);
        // This happens before the notebook check, so a change in another notebook also drops the
        // pages. The method then goes on, as the note line may still need its refresh.
        removeAllPages();
    }
    const QVariant topic = n.userInfo.value(QStringLiteral("topicid"));
    // A notification without a notebook id passes and is treated as concerning this one.
    if (topic.isValid() && topic.toString() != m_currTopicId)
        return;
    // Even when the pages are left alone, by the flag or by the display mode, the note line
    // refresh below is still requested.
    if (!infoFlag(n, "norefreshhighlights") && board->displayMode() > 0)
        RefreshHighlights(QVariant::fromValue(n.name));
    refreshNotelineDirtySoon();
}

void BookViewController::ReloadDigestNotes(const Notification &n)
{
    // A chapter page speaks for the reader whose view holds it.
    auto *other = qobject_cast<BookViewController *>(n.object);
    // If the sender is not itself a reader, its parents are searched for a book scroll view, whose
    // controller is then taken as the sender. If none is found, other stays null and no reload is
    // scheduled.
    for (const QObject *o = n.object; !other && o; o = o->parent())
        if (const auto *pages = qobject_cast<const QlUIBookScrollView *>(o))
            other = pages->controller();
    if (other && other != this) {
        // The note may arrive as a pointer or as a map of its fields; the notebook id is read from
        // whichever is present.
        const QVariant noteVar = n.userInfo.value(QStringLiteral("note"));
        QString topicid;
        if (auto *note = noteVar.value<QlBookNote *>())
            topicid = note->topicid();
        else
            topicid = noteVar.toMap().value(QStringLiteral("topicid")).toString();
        // Another reader changed a note of this notebook: one reload after the burst.
        if (topicid.isEmpty() || topicid == m_currTopicId)
            scheduleRefreshHighlights(1000);
    }
    // Requested for this reader's own changes too, which skip the delayed reload above.
    refreshNotelineDirtySoon();
}

void BookViewController::sketchModeChange(const Notification &n)
{
    // Only asks whether it concerns this window; this reader draws no sketch mode of its own.
    (void)CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n);
}
