// SPDX-License-Identifier: AGPL-3.0-or-later
// Video documents: the page view made through the installed maker, fed with the document's
// clip notes, and the reading place kept as a fraction of the duration.
#include "BookViewController.h"
#include "QlUIBookScrollView.h"
#include "ReaderServices.h"
#include "ReaderVideo.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QPointer>
#include <QTimer>

#include <QAbstractButton>
#include <QFileInfo>
#include <QLoggingCategory>

// Opening a video swaps the pages for a player view held in m_videoView, which the other video
// methods check before they act. The reading place goes round in a loop: playback ticks write it
// into m_location as a share of the duration, and the next opening turns that share back into
// seconds once the file has loaded. Clip notes and web page excerpts are made by one shared
// routine that inserts, processes and saves the note at once, then leaves refreshes, merging and
// sync checks to short timers. Those timers hold guarded pointers, because the reader or page may
// be gone when they fire.
Q_LOGGING_CATEGORY(lcReaderVideo, "reader.video")

bool BookViewController::videoOpenBook(const ReaderDocument &doc, const QString &noteid,
                                       std::optional<BookLocation> location)
{
    ReaderStore &store = ReaderStore::shared();
    const ReaderVideoMakers &makers = ReaderVideoMakers::installed();
    // The suffix is lowered first, so "talk.CVVLINK" counts as online too.
    const bool online = QFileInfo(doc.file).suffix().toLower() == QLatin1String("cvvlink");
    if (!makers.makeView) {
        m_location.reset();
        failOpen(tr("Video documents cannot be opened: playing them is not available."));
        return false;
    }
    const QString path = store.bookPath(doc.md5);
    if (path.isEmpty()) {
        m_location.reset();
        failOpen(tr("The file of \"%1\" was not found.").arg(doc.file));
        return false;
    }
    // The old pages go only after the maker and the path are known, so those two refusals leave
    // them in place.
    removeAllPages();
    ReaderVideoView *view = makers.makeView(this, online, m_pagingScrollView);
    if (!view) {
        m_location.reset();
        failOpen(tr("Video documents cannot be opened: playing them is not available."));
        return false;
    }
    // Set before whenLoaded is called, because the callback compares its view with this member.
    m_videoView = view;
    // This is the first fit; eventFilter repeats it whenever the pages' view is resized.
    view->setGeometry(m_pagingScrollView->rect());
    view->setBookmd5(doc.md5);
    view->setTopicid(m_currTopicId);
    view->setUrl(path);
    view->setBookNotes(videoNotesOfDocument(doc.md5));
    view->show();
    m_book = doc;
    showSlider(false);
    // A player has no pages to turn: the page controls go at once, where the document before
    // it may have left them showing.
    hideVideoPageControls();
    const ReadingState state = store.readingState(doc.md5);
    // A place given by the caller wins over the stored one. A video counts as a single page, so
    // the stored place is page 1 plus the saved fraction.
    if (location)
        m_location = location;
    else
        m_location = BookLocation{QVariant(1), QVariant(), state.currpagepercent};
    store.stampVisit(doc.md5, m_currTopicId);
    const double fraction = m_location ? m_location->currpagepercent.toDouble() : 0.0;
    QPointer<ReaderVideoView> guard(view);
    view->whenLoaded([this, guard, fraction, noteid] {
        // Loading can finish after this video was closed or another one opened; the late callback
        // must not move a player that is no longer current.
        if (!guard || guard != m_videoView)
            return;
        guard->loadSliderPos();
        // A fraction of 0.25 in a 1200 second video seeks to 300. At exactly 0 or 1 no seek is
        // made, and the position from loadSliderPos stands.
        if (fraction > 0 && fraction < 1)
            guard->seekToTime(fraction * guard->duration());
        // The note comes last so that its position overrides both earlier ones.
        if (!noteid.isEmpty())
            if (QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(noteid))
                guard->loadPosFromNote(note);
    });
    return true;
}

void BookViewController::closeVideo()
{
    if (!m_videoView)
        return;
    // The position is saved while the view still exists. deleteLater puts off the destruction, so
    // a close that starts inside the view's own event does not delete it under its caller.
    m_videoView->stopPlayVideo();
    m_videoView->saveSliderPos();
    m_videoView->hide();
    m_videoView->deleteLater();
    m_videoView = nullptr;
}

// Null means no video is open; showSliderLabel relies on this to keep the page controls hidden.
ReaderVideoView *BookViewController::videoBookView() const
{
    return m_videoView;
}

QList<QVariantMap> BookViewController::videoNotesOfDocument(const QString &md5) const
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!tool || md5.isEmpty())
        return {};
    // A clip is recognised by the prefix of its start position, so a note saved with any other
    // startpos is not listed here.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(
        QStringLiteral("topicid = %@ and bookmd5 = %@ and startpos beginswith %@"),
        {currRealTopicId(), md5, QStringLiteral("DA3DAVIV")});
    request.setPropertiesToFetch(ReaderVideoView::propertiesOfNote());
    QList<QVariantMap> rows;
    // Rows marked as deleted are dropped after the fetch. The test reads noteid, so the fetched
    // properties have to include it.
    for (const QVariantMap &row : tool->fetchRows(request))
        if (!row.value(QStringLiteral("noteid")).toString().startsWith(QLatin1String("DELETED_")))
            rows.append(row);
    return rows;
}

void BookViewController::reloadVideoNotes()
{
    if (m_videoView && m_book)
        m_videoView->setBookNotes(videoNotesOfDocument(m_book->md5));
}

void BookViewController::updateFromVideoTimeScrollVisible(double seconds, bool scrollVisible)
{
    if (!m_videoView)
        return;
    const double duration = m_videoView->duration();
    // While the duration is still zero the old place is kept, which also avoids dividing by zero.
    // At 300 of 1200 seconds the fraction is 0.25, the form videoOpenBook reads.
    if (duration > 0) {
        if (!m_location)
            m_location = BookLocation{};
        m_location->currpage = 1;
        m_location->currpagepercent = seconds / duration;
    }
    m_videoView->refreshPointer(scrollVisible);
}

QlBookNote *BookViewController::createNewVideoNote(const QString &noteid, const QString &startpos,
                                                   const QString &endpos)
{
    // A clip always sits on the video's one page; its positions are the caller's own strings.
    return newDocumentExcerpt(noteid, 1, startpos, endpos, true, nullptr);
}

// No positions are set here; the page view is handed on so that it can be refreshed later.
QlBookNote *BookViewController::webViewNewBookNote(QObject *pageView, int pageNo, const QString &noteid)
{
    return newDocumentExcerpt(noteid, pageNo, QString(), QString(), false, pageView);
}

// Returns null when no note was made. withPositions separates positions that are left unset from
// ones set to empty strings.
QlBookNote *BookViewController::newDocumentExcerpt(const QString &noteid, int pageNo,
                                                   const QString &startpos, const QString &endpos,
                                                   bool withPositions, QObject *epubPageView)
{
    auto t = QlModelTool::globalInstance();
    // A note without an identity could never be found again: none is made.
    if (noteid.isEmpty() || !t || !t->managedObjectContext() || !m_book)
        return nullptr;
    const QString md5 = m_book->md5;
    t->addBookToTopic(md5, m_currTopicId);
    auto *note = dynamic_cast<QlBookNote *>(
        t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTime();
    note->setBookmd5(md5);
    note->setNoteid(noteid);
    note->setTopicid(m_currTopicId);
    note->setStartpage(pageNo);
    note->setEndpage(pageNo);
    if (withPositions) {
        note->setStartpos(startpos);
        note->setEndpos(endpos);
    }
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setHidden(!ReaderHosts::board(this)->addToMapMode());
    processNewNote(note);
    QPointer<BookViewController> self(this);
    // The notice carries the note's id, not its pointer, so the timer holds nothing that could
    // dangle.
    QTimer::singleShot(200, this, [self, noteid] {
        if (self)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("ReloadDigestNotes"), self,
                {{QStringLiteral("note"), noteid}, {QStringLiteral("command"), QStringLiteral("new")}});
    });
    t->setTopicDirty(m_currTopicId);
    t->savedb();
    if (epubPageView) {
        QPointer<QObject> page(epubPageView);
        QTimer::singleShot(200, this, [self, page] {
            if (self && page)
                self->delayUpdateForNewNote(page);
        });
    }
    // A new note may be merged into the focused one, but not during a highlight from a selection,
    // nor with itself.
    if (!m_inHighlightFromSelection) {
        const QString visible = ReaderHosts::board(this)->visibleFocusNoteId();
        if (!visible.isEmpty() && visible != noteid)
            QTimer::singleShot(10, this, [self, noteid, visible] {
                if (self)
                    self->delayCheckMergeToFocusNote(noteid, visible);
            });
    }
    if (!m_iCloudSyncChecked)
        DelayedCall::perform(this, QStringLiteral("delayCheckiCloudSyncing"), 500,
                             [self] { if (self) self->delayCheckiCloudSyncing(); });
    // Margin editing does not start by itself: the request is kept to one pending call.
    DelayedCall::perform(this, QStringLiteral("delayAutoStartMarginEditing"), 500, [] {});
    return note;
}

// While the application reports a running loop, this tries again every 200 ms. Busy at the first
// two checks, it gets through on the third, about 600 ms after the note was made. If the page dies
// meanwhile, nothing is posted.
void BookViewController::delayUpdateForNewNote(QObject *epubPageView)
{
    QPointer<QObject> page(epubPageView);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->inRunLoop()) {
        QPointer<BookViewController> self(this);
        QTimer::singleShot(200, this, [self, page] {
            if (self && page)
                self->delayUpdateForNewNote(page);
        });
        return;
    }
    if (!page)
        return;
    // A chapter still on screen shows its new highlight itself.
    ReaderEpubPage *current = epubPage();
    if (current && current->widget() == page)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), page, {{QStringLiteral("topicid"), m_currTopicId}});
}
