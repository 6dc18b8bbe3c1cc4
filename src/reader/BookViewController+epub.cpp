// SPDX-License-Identifier: AGPL-3.0-or-later
// EPUB books in the reader: the open (unpacking into the EPUB cache, the book model, the
// reading record's font), the pagination cycle with its watch, the chapter page view and the
// answers to it, font size and family.
#include "reader/BookViewController.h"

#include "reader/BookTocModel.h"
#include "reader/EpubReaderState.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <app/QlTheme.h>
#include <pageview/PageTheme.h>
#include <platform/foundation/Modules.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/media/NotePlayer.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWidget>


namespace {

// How long the pages' view keeps a new size before the book is counted for it.
constexpr int kEpubResizeSettleMs = 300;

void postEpub(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

} // namespace

bool BookViewController::isEpubOpen() const
{
    return m_epub && m_epub->book != nullptr;
}

ReaderEpubBook *BookViewController::epubDocument() const
{
    return m_epub ? m_epub->book.get() : nullptr;
}

ReaderEpubPage *BookViewController::epubPage() const
{
    return m_epub ? m_epub->page.get() : nullptr;
}

QString BookViewController::epubSelectedText() const
{
    return isEpubOpen() && m_epub->page ? m_epub->page->selectedText() : QString();
}

QString BookViewController::epubFolder() const
{
    return isEpubOpen() ? m_epub->folder : QString();
}

QHash<int, int> BookViewController::pageLoadingMap() const
{
    return m_epub ? m_epub->pageLoadingMap : QHash<int, int>();
}

int BookViewController::epubSliderMaximum() const
{
    return m_epub ? m_epub->sliderMaximum : 0;
}

bool BookViewController::epubOpenBook(const ReaderDocument &doc, const QString &noteid,
                                      std::optional<BookLocation> location)
{
    ReaderStore &store = ReaderStore::shared();
    const ReaderEpubMakers &makers = ReaderEpubMakers::installed();
    if (!makers.openBook || !makers.makePage)
        WebViewsModule::ensureLoaded();
    if (!makers.openBook || !makers.makePage) {
        m_location.reset();
        failOpen(tr("EPUB documents cannot be opened: reading them is not available."));
        return false;
    }
    // A note's sound from the document before does not play on over the book.
    NotePlayer::sharedInstance().stopPlay();
    m_queue->setMaxThreadCount(1);
    DelayedCall::perform(this, QStringLiteral("delayResumeQueue"), 1000, [this] { delayResumeQueue(); });
    const QString path = store.bookPath(doc.md5);
    if (path.isEmpty()) {
        m_location.reset();
        failOpen(tr("The file of \"%1\" was not found.").arg(doc.file));
        return false;
    }
    // Only a complete unpacking is ever taken for the book.
    const Result<QString> unpacked = ArchiveExtract::unpackEpub(path, doc.md5);
    if (!unpacked) {
        m_location.reset();
        failOpen(unpacked.error().message);
        return false;
    }
    std::unique_ptr<ReaderEpubBook> book = makers.openBook(*unpacked, doc.md5.left(32), doc.md5);
    if (!book || book->pageCount() < 1) {
        m_location.reset();
        failOpen(tr("\"%1\" cannot be opened: it is damaged or not an EPUB book.").arg(QFileInfo(path).fileName()));
        return false;
    }
    removeAllPages();
    m_epub->folder = *unpacked;
    m_epub->book = std::move(book);
    m_epub->ranges.clear();
    m_epub->pageLoadingMap.clear();
    m_epub->sliderMaximum = 0;
    m_epub->countedSize = QSizeF();
    // The chapter page covers the paging scroll view, which shows no PDF pages meanwhile.
    m_epub->page = makers.makePage(this, m_pagingScrollView);
    // The pagination lays chapters out beneath the chapter page, in this window.
    m_epub->book->setHostView(m_pagingScrollView);
    if (m_epub->page && m_epub->page->widget()) {
        // It stays over the view: the offset that view keeps for PDF pages (a chapter's widths
        // in, once a layout switch or a resize places the current position) is none of its own.
        ZoomingScrollView::setFixedOverlay(m_epub->page->widget());
        m_epub->page->widget()->setGeometry(m_pagingScrollView->rect());
        m_epub->page->widget()->show();
    }
    if (m_fSlider) {
        m_fSlider->setMinimum(1);
        m_fSlider->setMaximum(m_epub->book->pageCount());
    }
    showSlider(false);
    m_epub->disableRefreshEpubPages = true;
    m_book = doc;
    const ReadingState state = store.readingState(doc.md5);
    if (location) {
        m_location = location;
    } else {
        BookLocation l;
        l.currpage = state.currpage;
        l.currpageoff = state.currpageoff;
        l.currpagepercent = state.currpagepercent;
        l.currpagemark = EpubReading::readingMarkOf(
            store.uiStatus().value(QString::fromLatin1(EpubReading::kReadingMarksKey)), doc.md5,
            state.currpage, state.currpageoff, state.currpagepercent);
        m_location = l;
    }
    // Font: the family is the default at every open unless the record names one; the size is
    // the record's (its whole part) or, when it has none, the reader's, which is stored.
    m_epub->fontName = QString::fromLatin1(EpubReading::kDefaultFontName);
    if (state.fontName.isEmpty())
        store.setFontName(doc.md5, m_epub->fontName);
    else
        m_epub->fontName = state.fontName;
    if (const int size = EpubReading::fontSizeFromScale(state.fontScale))
        setEpubFontSize(size);
    else
        store.setFontScale(doc.md5, m_epub->fontSize);
    if (m_epub->page) {
        m_epub->page->setFontSize(m_epub->fontSize);
        m_epub->page->setFontName(m_epub->fontName);
    }
    applyEpubColours();
    store.stampVisit(doc.md5, m_currTopicId);
    // Position: the note's chapter, else the stored one.
    int chapter = 0;
    QString anchorNote;
    const NoteAnchor anchor = noteid.isEmpty() ? NoteAnchor() : store.noteAnchor(noteid);
    if (anchor.valid && !anchor.startpage.isNull()) {
        chapter = anchor.startpage.toInt() - 1;
        anchorNote = noteid;
    } else if (m_location && !m_location->currpage.isNull()) {
        chapter = m_location->currpage.toInt() - 1;
    }
    chapter = std::clamp(chapter, 0, m_epub->book->pageCount() - 1);
    showEpubChapter(chapter);
    if (m_epub->page) {
        if (!anchorNote.isEmpty()) {
            m_epub->page->setAnchorNote(anchorNote);
        } else if (m_location && anchor.startpage.isNull()) {
            // Paged, the screen comes back by its words: the book may be laid out for another
            // size now (the notebook beside it or not, another text size), where the screen
            // number and the share of the chapter name other words.
            const bool paged = m_epub->page->paged();
            if (paged && !m_location->currpagemark.isEmpty())
                m_epub->page->setReadingMark(m_location->currpagemark,
                                             m_location->currpagepercent.toDouble());
            else if (paged && m_location->currpageoff.toInt() > 0)
                m_epub->page->setPageOff(m_location->currpageoff.toInt());
            else if (m_location->currpagepercent.toDouble() > 0)
                m_epub->page->setPercent(m_location->currpagepercent.toDouble());
        }
    }
    loadTableOfContents();
    if (m_tocModel)
        m_tocModel->reload();
    // A reset model shows its sections closed: the book's contents open, as they do when the
    // table is handed to the reader.
    if (auto *tree = qobject_cast<QTreeView *>(m_tocView.data()))
        tree->expandAll();
    DelayedCall::perform(this, QStringLiteral("delayStopHUD"), 3000,
                         [this] { postEpub(QStringLiteral("StopWaitHUD"), this); });
    m_epub->disableRefreshEpubPages = false;
    refreshEpubPages(EpubReading::kOpenCountDelaySeconds);
    DelayedCall::perform(this, QStringLiteral("epubNotesDirty"), 200, [this] {
        if (isEpubOpen() && m_epub->page)
            m_epub->page->updateNoteline(false);
    });
    return true;
}

void BookViewController::keepReadingMark()
{
    if (!isEpubOpen() || !m_book || !m_location)
        return;
    ReaderStore &store = ReaderStore::shared();
    const QString key = QString::fromLatin1(EpubReading::kReadingMarksKey);
    const QVariant marks = store.uiStatus().value(key);
    const QVariantMap kept =
        EpubReading::withReadingMark(marks, m_book->md5, m_location->currpage, m_location->currpageoff,
                                     m_location->currpagepercent, m_location->currpagemark,
                                     QDateTime::currentMSecsSinceEpoch());
    if (kept != marks.toMap())
        store.setUiStatusValue(key, kept);
}

void BookViewController::closeEpub()
{
    if (!m_epub)
        return;
    if (m_epub->checkOverTimer)
        m_epub->checkOverTimer->deleteLater();
    m_epub->checkOverTimer = nullptr;
    if (m_epub->book)
        m_epub->book->stopRefresh();
    m_epub->page.reset();
    m_epub->book.reset();
    m_epub->folder.clear();
    m_epub->ranges.clear();
    m_epub->pageLoadingMap.clear();
    m_epub->lockSlider = false;
    m_epub->keepCountMeanwhile = false;
    m_epub->sliderMaximum = 0;
    m_epub->countedSize = QSizeF();
    m_epub->bookmarkPictures.clear();
}

void BookViewController::applyEpubColours()
{
    if (!m_epub || !m_epub->page)
        return;
    const PageTheme theme = PageTheme::current();
    // A book's words stay black on a light page, as the book sets them; a dark page needs light
    // words, which the chapter's dark-page rule then gives the book's own colours too.
    const QColor text = QlTheme::isDark(theme.pageColor) ? theme.textColor : QColor(Qt::black);
    m_epub->page->setPageColours(theme.pageColor.name().toUpper(), text.name().toUpper());
}

bool BookViewController::showEpubChapter(int index, const QString &anchor)
{
    if (!isEpubOpen() || index < 0 || index >= m_epub->book->pageCount() || !m_epub->page)
        return false;
    ReaderEpubPage *page = m_epub->page.get();
    const QString url = m_epub->book->pageUrl(index);
    page->index = index;
    page->pageNo = index + 1;
    m_currPageIndex = index;
    m_currPageNo = index + 1;
    // Turns asked for from the chapter left behind do not carry into this one.
    m_epub->pendingTurns = 0;
    // The chapter draws the notebook's excerpts of it, the ones stored before this start too.
    page->setNotes(notesOfPage(index + 1));
    page->loadChapter(url, url == m_epub->book->coverUrl() ? 1 : 0);
    if (!anchor.isEmpty())
        page->setAnchor(anchor);
    if (m_fSlider && !m_lockSliderLabel) {
        if (const int v = EpubReading::valueOfPlace(epubRanges(), index, 0))
            m_fSlider->setValue(v);
        refreshScrollButton();
    }
    return true;
}

void BookViewController::refreshEpubPages(double delaySeconds, bool keepCount)
{
    if (!isEpubOpen())
        return;
    m_epub->lockSlider = true;
    m_epub->keepCountMeanwhile = keepCount && !m_epub->ranges.isEmpty();
    m_epub->bookmarkPictures.clear();
    const double margin = m_epub->page ? m_epub->page->marginPro() : 0;
    m_epub->countedSize = m_pagingScrollView->size();
    m_epub->book->refreshPages(m_epub->countedSize, m_epub->fontSize, m_epub->fontName, margin,
                               delaySeconds);
    if (m_epub->checkOverTimer)
        m_epub->checkOverTimer->deleteLater();
    auto *timer = new QTimer(this);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, [this] { checkRefreshOver(); });
    timer->start();
    m_epub->checkOverTimer = timer;
    checkRefreshOver(); // a cached pagination is complete at once
}

void BookViewController::epubPagesResized()
{
    if (!isEpubOpen() || m_epub->countedSize.isEmpty())
        return;
    // Once the size has settled: a window dragged to a size, or an export that lays the pages
    // out for its canvas a moment and gives them back their size, counts once or not at all.
    DelayedCall::perform(this, QStringLiteral("epubPagesResized"), kEpubResizeSettleMs, [this] {
        if (!isEpubOpen() || m_syncmode || m_epub->disableRefreshEpubPages
            || m_epub->countedSize.isEmpty()
            || m_epub->countedSize == QSizeF(m_pagingScrollView->size()))
            return;
        // The screens of every chapter are counted again for this size (the store gives them
        // at once for a size counted before): the chapter on screen alone, laid out anew,
        // moved only the slider's end, and the slider went on counting the other chapters'
        // screens of the size before, a place and a range of another layout. Meanwhile the
        // slider stays on the count before, the chapter on screen counted anew in it: fallen
        // to a step a chapter, it and its label jumped as the chapters came in.
        refreshEpubPages(EpubReading::kResizeCountDelaySeconds, true);
    });
}

void BookViewController::checkRefreshOver()
{
    auto stopWatch = [this] {
        if (m_epub->checkOverTimer)
            m_epub->checkOverTimer->deleteLater();
        m_epub->checkOverTimer = nullptr;
    };
    if (!isEpubOpen()) {
        stopWatch();
        return;
    }
    ReaderEpubBook *book = m_epub->book.get();
    if (!book->pageRangeOK()) {
        // The book reads while its pages are counted: the slider runs over the chapters
        // counted so far and a step for each of the others, and grows as they are counted
        // (or, counted again for another size, over the count before).
        if (m_fSlider) {
            m_fSlider->setEnabled(true);
            m_fSlider->setToolTip(tr("Counting pages: %1 of %2 chapters")
                                      .arg(book->pageRanges().size())
                                      .arg(book->pageCount()));
        }
        epubUpdateSlider();
        return;
    }
    stopWatch();
    m_epub->ranges = book->pageRanges();
    if (!m_epub->ranges.isEmpty()) {
        m_epub->sliderMaximum = int(m_epub->ranges.last().location + m_epub->ranges.last().length);
        if (m_fSlider) {
            m_fSlider->setMinimum(1);
            m_fSlider->setMaximum(std::max(1, m_epub->sliderMaximum));
            m_fSlider->setToolTip(QString());
        }
    }
    m_epub->lockSlider = false;
    m_epub->keepCountMeanwhile = false;
    showSlider(true);
    if (m_epub->page)
        epubChapterPageCountChanged(m_epub->page.get());
    epubUpdateSlider();
}

void BookViewController::epubChapterLoaded(ReaderEpubPage *page)
{
    if (!page || !isEpubOpen())
        return;
    m_epub->pageLoadingMap.insert(page->index + 1, int(page->pageCount()));
    if (page->index == m_currPageIndex) {
        DelayedCall::perform(this, QStringLiteral("epubNoteline"), 50, [this] {
            if (isEpubOpen() && m_epub->page)
                m_epub->page->updateNoteline(false);
        });
        // The turns asked for while it loaded, one after the other; a turn into another
        // chapter keeps the rest for that one.
        const int pending = std::exchange(m_epub->pendingTurns, 0);
        for (int i = 0; i < std::abs(pending); ++i)
            epubTurnPage(pending > 0 ? 1 : -1);
        epubUpdateSlider();
    }
}

void BookViewController::epubChapterPageCountChanged(ReaderEpubPage *page)
{
    // A paged chapter only, once the pagination has finished: a chapter that now takes more
    // or fewer screens moves the chapters after it and the slider's end. The chapter page
    // pages whichever layout the reader keeps for PDF pages: held to that layout, a reader
    // set to scroll kept the slider's end of the size before.
    if (!page || !isEpubOpen() || !page->paged()
        || !(m_epub->book->pageRangeOK() || m_epub->keepCountMeanwhile))
        return;
    // A chapter still loading has no count of its own yet (none, or its predecessor's): taken
    // as it stands, a count read from the store while the first chapter loaded made that
    // chapter take no screens, and the slider's start showed the second chapter.
    if (page->inLoading() || page->pageCount() == 0)
        return;
    const int d = EpubReading::resizeRange(m_epub->ranges, page->index, page->pageCount());
    if (d == 0)
        return;
    m_epub->sliderMaximum += d;
    if (m_fSlider)
        m_fSlider->setMaximum(std::max(1, m_epub->sliderMaximum));
    epubUpdateSlider();
}

void BookViewController::epubPageMoved(ReaderEpubPage *page)
{
    if (!isEpubOpen() || page != m_epub->page.get() || page->inLoading())
        return;
    epubUpdateSlider();
    // The side notes follow the screen shown, as they follow a scroll of a PDF's pages: the
    // chapter's places are mapped anew onto it. The page reports its state for many reasons;
    // only a move asks for this.
    const QString shown = QStringLiteral("%1|%2|%3").arg(page->index).arg(page->contentOffsetX()).arg(page->bookmarkString());
    if (shown != m_epub->notesShownFor) {
        m_epub->notesShownFor = shown;
        noteLineRefreshSoon(0.05, {{QStringLiteral("inScroll"), true}});
        // The contents on screen mark the section read as it changes.
        if (m_tocView && m_tocView->isVisible())
            refreshFocusOfTOC();
    }
}

QList<ReaderEpubBook::Range> BookViewController::epubRanges() const
{
    if (!isEpubOpen())
        return {};
    if ((!m_epub->lockSlider || m_epub->keepCountMeanwhile) && !m_epub->ranges.isEmpty())
        return m_epub->ranges;
    return EpubReading::provisionalRanges(m_epub->book->pageRanges(), m_epub->book->pageCount(),
                                          m_epub->pageLoadingMap);
}

bool BookViewController::epubTurnPage(int direction)
{
    if (!isEpubOpen() || !m_epub->page || !m_epub->page->widget())
        return false;
    ReaderEpubPage *page = m_epub->page.get();
    if (page->inLoading()) {
        // Its screens are not known yet: the turn waits for the load.
        m_epub->pendingTurns += direction > 0 ? 1 : -1;
        return true;
    }
    const double w = page->widget()->width();
    int screens = int(page->screenCount());
    if (screens <= 0 && w > 0)
        screens = int(std::lround(page->contentWidth() / w));
    const int screen = EpubReading::screenAt(page->contentOffsetX(), w);
    EpubReading::BookPlace to;
    bool toEnd = false;
    if (!EpubReading::turnPage(page->index, screen, std::max(1, screens), m_epub->book->pageCount(),
                               direction, &to, &toEnd))
        return false;
    if (to.chapter != page->index) {
        showEpubChapter(to.chapter);
        if (toEnd)
            page->setPercent(1.0); // the last screen, whatever the chapter turns out to take
    } else {
        page->setPageOff(to.screen);
        epubUpdateSlider();
    }
    return true;
}

bool BookViewController::epubShowChapterEnd(bool last)
{
    if (!isEpubOpen() || !m_epub->page || !m_epub->page->widget() || m_epub->page->inLoading())
        return false;
    ReaderEpubPage *page = m_epub->page.get();
    // The last screen whatever the chapter turns out to take, as a turn back into it does.
    if (last)
        page->setPercent(1.0);
    else
        page->setPageOff(0);
    epubUpdateSlider();
    return true;
}

void BookViewController::epubGoToSliderValue(int value)
{
    if (!isEpubOpen() || !m_epub->page)
        return;
    const EpubReading::BookPlace place = EpubReading::placeOfValue(epubRanges(), value);
    ReaderEpubPage *page = m_epub->page.get();
    if (place.chapter != page->index)
        showEpubChapter(place.chapter);
    page->setPageOff(place.screen);
    if (!page->inLoading())
        epubUpdateSlider();
}

void BookViewController::epubUpdateSlider()
{
    if (!isEpubOpen() || !m_epub->page || !m_epub->page->widget())
        return;
    ReaderEpubPage *page = m_epub->page.get();
    if (page->inLoading())
        return; // the place is set once the chapter has loaded
    const QList<ReaderEpubBook::Range> ranges = epubRanges();
    if (ranges.isEmpty())
        return;
    const double w = page->widget()->width();
    const int screen = EpubReading::screenAt(page->contentOffsetX(), w);
    const int value = EpubReading::valueOfPlace(ranges, page->index, screen);
    const int maximum = int(ranges.last().location + ranges.last().length);
    if (m_fSlider) {
        if (m_fSlider->maximum() != std::max(1, maximum)) {
            m_fSlider->setMinimum(1);
            m_fSlider->setMaximum(std::max(1, maximum));
        }
        // The user's own drag is not overridden.
        const bool moved = value != m_fSlider->value();
        if (!m_lockSliderLabel && value > 0)
            m_fSlider->setValue(value);
        refreshScrollButton();
        if (moved)
            showSliderLabel();
    }
    const double contentWidth = page->contentWidth();
    const double fraction = contentWidth > 0 ? std::clamp(page->contentOffsetX() / contentWidth, 0.0, 1.0) : 0;
    setPageLabelText(QStringLiteral("(%1:%2) %3 / %4")
                         .arg(page->index + 1)
                         .arg(EpubReading::percentOfFraction(fraction), 2, 10, QLatin1Char('0'))
                         .arg(value)
                         .arg(maximum));
    ReaderStudyBoard *board = ReaderHosts::board(this);
    if (m_location && board->studyMode() <= 2 && !board->loading() && validateCurrBook()) {
        // The reader's layout is its PDF pages': a chapter page pages whichever it is.
        const bool paged = page->paged();
        const QString mark = paged ? EpubReading::markOfScreen(page->readingMark(), fraction) : QString();
        // A page with no words of its own to answer for the place (reloading, torn down as the
        // window closes) leaves the words of the same place as they were.
        const bool samePlace = m_location->currpage == QVariant(page->index + 1)
                               && m_location->currpageoff == QVariant(screen)
                               && m_location->currpagepercent == QVariant(fraction);
        if (!mark.isEmpty() || !samePlace || !paged)
            m_location->currpagemark = mark;
        m_location->currpage = page->index + 1;
        m_location->currpageoff = screen;
        m_location->currpagepercent = fraction;
        postEpub(QStringLiteral("UpdateUserActivityDic"), this);
        postEpub(QStringLiteral("SetNotebookViewUserActivity"), this);
    }
}

void BookViewController::openEpubLink(const QString &path, const QString &anchor)
{
    if (!isEpubOpen() || !m_epub->page)
        return;
    addCurrToAnchorHistory();
    int index = m_epub->book->findUrlIndex(path);
    if (index < 0)
        index = int(m_currPageIndex);
    const QString fragment = QUrl::fromPercentEncoding(anchor.toUtf8());
    if (index != m_epub->page->index)
        showEpubChapter(index, fragment);
    else if (!fragment.isEmpty())
        m_epub->page->setAnchor(fragment);
}

void BookViewController::openEpubTocLink(const QString &link)
{
    if (!isEpubOpen())
        return;
    // A book may list a place inside a file as a chapter of its own: the link is that chapter.
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    const int listed = hash < 0 ? -1 : m_epub->book->findUrlIndex(link);
    if (listed >= 0 && m_epub->book->pageUrl(listed).contains(QLatin1Char('#'))) {
        addCurrToAnchorHistory();
        if (!m_epub->page || listed != m_epub->page->index)
            showEpubChapter(listed);
        else
            m_epub->page->setAnchor(QUrl::fromPercentEncoding(link.mid(hash + 1).toUtf8()));
        return;
    }
    openEpubLink(hash < 0 ? link : link.left(hash), hash < 0 ? QString() : link.mid(hash + 1));
}

void BookViewController::openLinkWithEpubPageNo(int pageNo, double percent, const QString &hitText, int hitRank)
{
    if (!isEpubOpen() || !m_epub->page)
        return;
    const int chapter = m_epub->book->chapterOfPageNo(pageNo);
    if (chapter < 0 || chapter >= m_epub->book->pageCount())
        return;
    if (chapter != m_epub->page->index)
        showEpubChapter(chapter);
    m_epub->page->setPercent(percent);
    if (hitRank >= 0)
        m_epub->page->showSearchHit(hitText, hitRank);
    epubUpdateSlider();
}

void BookViewController::userDidTapWebView(QPointF point)
{
    if (!isEpubOpen() || !m_epub->page || !m_epub->page->widget())
        return;
    if (!ReaderHosts::isMainReader(this)) {
        postEpub(QStringLiteral("ActiveBookViewController"), this,
                 {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}});
        return;
    }
    const double w = m_epub->page->widget()->width();
    const double m = scrollMarginWidth();
    if (point.x() < m && epubTurnPage(-1))
        return;
    if (point.x() > w - m && epubTurnPage(1))
        return;
    if (point.x() < m || point.x() > w - m)
        return; // an end of the book
    if (ReaderHosts::board(this)->studyMode() <= 1)
        ReaderHosts::pane(this)->toggleBar();
    else
        showSliderLabel();
}

int BookViewController::epubFontSize() const
{
    return m_epub ? m_epub->fontSize : EpubReading::kDefaultFontSize;
}

void BookViewController::setEpubFontSize(int size)
{
    m_epub->fontSize = EpubReading::clampFontSize(size);
    if (!isEpubOpen())
        return;
    ReaderStore::shared().setFontScale(m_book->md5, m_epub->fontSize);
    if (m_epub->page)
        m_epub->page->setFontSize(m_epub->fontSize);
    showSlider(false);
    if (!m_epub->disableRefreshEpubPages)
        refreshEpubPages(0.1);
}

QString BookViewController::epubFontName() const
{
    return m_epub ? m_epub->fontName : QString::fromLatin1(EpubReading::kDefaultFontName);
}

void BookViewController::setEpubFontName(const QString &name)
{
    m_epub->fontName = name;
    if (!isEpubOpen())
        return;
    ReaderStore::shared().setFontName(m_book->md5, name);
    if (m_epub->page)
        m_epub->page->setFontName(name);
    showSlider(false);
    if (!m_epub->disableRefreshEpubPages)
        refreshEpubPages(0.1);
}

int BookViewController::epubScrollToNext()
{
    if (!isEpubOpen() || !m_epub->page || !m_epub->page->widget())
        return 0;
    ReaderEpubPage *page = m_epub->page.get();
    double nextX = 0;
    const int answer = EpubReading::scrollToNext(page->contentOffsetX(), page->contentWidth(),
                                                 page->widget()->width(), page->index,
                                                 m_epub->book->pageCount(), &nextX);
    if (answer == 2)
        showEpubChapter(page->index + 1);
    else if (answer == 1)
        page->scrollToX(nextX);
    return answer;
}

bool BookViewController::isInLoading(int pageNo) const
{
    if (!isEpubOpen())
        return false;
    const ReaderEpubPage *page = m_epub->page.get();
    return !page || page->pageNo != pageNo || page->inLoading();
}

QString BookViewController::epubFindImage(const QString &image) const
{
    if (!isEpubOpen())
        return {};
    QStringList chapters;
    for (int i = 0; i < m_epub->book->pageCount(); ++i)
        chapters << m_epub->book->pageUrl(i);
    return EpubReading::chapterOfImage(chapters, image, m_epub->folder);
}
