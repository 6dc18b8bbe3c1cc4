// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderEpubViews.h"

#include "EPubDocument.h"
#include "EPubWebView.h"
#include "EpubChapterPass.h"
#include "ReaderChapterObserver.h"

#include <db/QlModelTool.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <reader/ReaderEpub.h>

#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QQuickWidget>
#include <QWebEngineView>
#include <QTimer>
#include <QUrl>

namespace {

// Adapts the EPUB book and the chapter view to the two interfaces the document reader works with.
// installReaderEpub registers one maker for books and one for pages, and the caller of a maker
// owns what it returns. Requests travel down from the reader through the page object to its
// EPubWebView; events travel back through the observer the page holds, or through the view's
// signals, and end in calls on the BookViewController. The page keeps its view, its timer and the
// reader in QPointers, because each of them can be deleted by another owner while the page still
// exists.
class ReaderBook final : public ReaderEpubBook
{
public:
    explicit ReaderBook(std::unique_ptr<EPubDocument> doc) : m_doc(std::move(doc)) {}
    int pageCount() const override { return m_doc->pageCount(); }
    QString pageUrl(int index) const override { return m_doc->getPageUrl(index); }
    QString coverUrl() const override { return m_doc->getCoverUrl(); }
    int findUrlIndex(const QString &path) const override { return m_doc->findUrlIndex(path); }
    // Turns a page number counted from 1 into an index counted from 0, after the book has
    // translated it. For page 5 the book is asked about 4: an answer of 7 is returned as it is,
    // while a negative answer falls back to 4.
    int chapterOfPageNo(int pageNo) const override
    {
        const int index = m_doc->transPageToMem(pageNo - 1);
        return index >= 0 ? index : pageNo - 1;
    }
    // The same contents as tocTree, passed through transTOC, so both shapes come from the one
    // getTOC result.
    QVariantList flatToc() const override { return EPubDocument::transTOC(m_doc->getTOC()); }
    QVariantList tocTree() const override { return m_doc->getTOC(); }
    void setHostView(QWidget *host) override { m_doc->pass()->setHost(host); }
    QString sourceUrl() const override { return m_doc->getSourceUrl(); }
    void refreshPages(const QSizeF &size, int fontSize, const QString &fontName, double marginPro,
                      double delaySeconds) override
    {
        m_doc->refreshPages(size, fontSize, fontName, marginPro, delaySeconds);
    }
    void stopRefresh() override { m_doc->stopRefresh(); }
    // Copies each range into the reader's own Range type, in the book's order, so the caller's
    // list stays valid whatever the book does to its own afterwards.
    QList<Range> pageRanges() const override
    {
        QList<Range> out;
        for (const auto &r : m_doc->pageRangeLst())
            out << Range{r.location, r.length};
        return out;
    }
    bool pageRangeOK() const override { return m_doc->pageRangeOK(); }

private:
    std::unique_ptr<EPubDocument> m_doc;
};

class ReaderPage;

// The reader as the observer of its chapter page: loads and page counts go to the reader,
// links into other chapters open them there.
class ReaderPageObserver final : public ReaderChapterObserver
{
public:
    // The reader is kept here a second time because the base class holds its own pointer
    // privately. The page is still under construction when it passes itself in, so the pointer may
    // only be stored here, not used.
    ReaderPageObserver(BookViewController *reader, ReaderPage *page) : ReaderChapterObserver(reader), m_reader(reader), m_page(page) {}
    void webViewLoadedWithSuccess(EPubWebView *, bool) override;
    void webViewRefreshPageCount(EPubWebView *) override;
    // Asks the reader on every call, so a change of its editable state takes effect at once; with
    // the reader gone, nothing can be highlighted.
    bool webViewCanHighlight(EPubWebView *) override
    {
        return m_reader && m_reader->isNoteEditableInBookView(QString());
    }
    void webViewOpenLink(EPubWebView *, const QString &path, const QString &anchor) override;
    void webViewTap(EPubWebView *, const QPointF &point) override
    {
        if (m_reader)
            m_reader->userDidTapWebView(point);
    }
    void webViewTurnPage(EPubWebView *, int direction) override
    {
        if (m_reader)
            m_reader->epubTurnPage(direction);
    }
    // Reader and book are both checked, since a reader may have no EPUB open; the answer is then
    // an empty string.
    QString sourceUrl(EPubWebView *) override
    {
        return m_reader && m_reader->epubDocument() ? m_reader->epubDocument()->sourceUrl() : QString();
    }

private:
    QPointer<BookViewController> m_reader;
    // Plain pointer without a guard: the page holds this observer as a member and detaches it from
    // the view in its destructor, so the observer never outlives the page.
    ReaderPage *m_page;
};

// One chapter view wrapped as the reader's page. It is a QObject so that it can filter the
// parent's events, and it deletes the view itself unless the parent widget has already done so.
class ReaderPage final : public QObject, public ReaderEpubPage
{
public:
    ReaderPage(BookViewController *reader, QWidget *parent)
        : m_view(new EPubWebView(parent))
        , m_observer(reader, this)
        , m_reader(reader)
    {
        m_view->setObjectName(QStringLiteral("epubChapterPage"));
        // The view gets the address of a member, so the destructor has to take it back before that
        // member goes.
        m_view->setControllerThatObserves(&m_observer);
        // The margin column takes the places from the reader it belongs to.
        QObject::connect(m_view, &EPubWebView::notelineUpdated, m_view, [this](const QVariantMap &info) {
            if (m_reader)
                NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateNoteline"),
                                                                          m_reader.data(), info);
        });
        // Whatever moved the page (its scripts, a link inside the chapter, a turn), the
        // reader's slider and reading place follow.
        QObject::connect(m_view, &EPubWebView::stateChanged, m_view, [this] {
            if (m_reader)
                m_reader->epubPageMoved(this);
        });
        // Here the constructor's argument is tested once; the lambdas above use the guarded
        // member, because they run later, when the reader may be gone.
        if (reader)
            m_view->setBookFolder(reader->epubFolder());
        // The page covers its parent, whatever size the reader takes.
        if (parent) {
            parent->installEventFilter(this);
            m_view->setGeometry(parent->rect());
        }
    }
    ~ReaderPage() override
    {
        // The reader's view may have taken the page along already.
        if (m_view) {
            // Detached before the delete, so that nothing the view does while being torn down
            // reaches the observer.
            m_view->setControllerThatObserves(nullptr);
            delete m_view.data();
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view is resized at once, but the costly new layout waits for the timer.
        if (event->type() == QEvent::Resize && watched == m_view->parentWidget()) {
            m_view->setGeometry(m_view->parentWidget()->rect());
            // A chapter laid out for another size is laid out again once the size has
            // settled, its highlights drawn anew where its text now lies.
            if (!m_relayout) {
                // Made on the first resize and owned by the view, so the timer and its pending
                // timeout go with it.
                m_relayout = new QTimer(m_view);
                m_relayout->setSingleShot(true);
                m_relayout->setInterval(100);
                QObject::connect(m_relayout, &QTimer::timeout, m_view, [this] {
                    // A chapter that is not loaded, or is loading at that moment, is not paginated
                    // from here.
                    if (m_view->loaded() && !m_view->inLoading())
                        m_view->rePaginate();
                });
            }
            // Each resize starts the 100 ms again: with resizes at 0, 60 and 120 ms, the only new
            // layout comes at about 220 ms.
            m_relayout->start();
        }
        // The event is only watched; returning false lets the parent handle its own resize as
        // well.
        return false;
    }
    QWidget *widget() override { return m_view; }
    bool viewPicture(const QString &path, bool showGrid) override { return m_view->viewPicture(path, showGrid); }
    void setNotes(const QList<QlBookNote *> &notes) override { m_view->setBookNotes(notes); }
    // Both index and pageNo are fields inherited from the page interface, so they must be set
    // before the call. They are handed to the view before the load starts, so that the chapter
    // loads under its own numbers.
    void loadChapter(const QString &path, int type) override
    {
        m_view->setIndex(unsigned(index));
        m_view->setPageNo(unsigned(pageNo));
        m_view->loadUrl(path, type);
    }
    bool inLoading() const override { return m_view->inLoading(); }
    QImage picture() override
    {
        // The engine view's quick widget holds the frame as shown; the widget tree drawn into
        // a pixmap may leave it out.
        QImage shown;
        // A focus proxy that is no quick widget, or none at all, makes the cast null, and the grab
        // of the widget below is used instead.
        if (auto *frames = qobject_cast<QQuickWidget *>(m_view->sysWebView()->focusProxy()))
            shown = frames->grabFramebuffer();
        if (shown.isNull())
            shown = m_view->sysWebView()->grab().toImage();
        return shown;
    }
    unsigned pageCount() const override { return m_view->pageCount(); }
    // Gives 0 for as long as a chapter is loading, where pageCount passes on whatever number the
    // view has at that time.
    unsigned screenCount() const override { return m_view->inLoading() ? 0 : m_view->pageCount(); }
    double marginPro() const override { return m_view->marginPro(); }
    void setFontSize(double size) override
    {
        // Setting the size the view already has is skipped, so a caller may repeat its settings
        // freely; the font name below is handled alike.
        if (size != m_view->fontSize())
            m_view->setFontSize(size);
    }
    void setFontName(const QString &name) override
    {
        if (name != m_view->fontName())
            m_view->setFontName(name);
    }
    void setPageColours(const QString &background, const QString &text) override
    {
        m_view->setPageColours(background, text);
    }
    void setPercent(double p) override { m_view->setPercent(p); }
    double percent() const override { return m_view->percent(); }
    double percentOfAnchor(const QString &fragment) const override { return m_view->percentOfAnchor(fragment); }
    void setPageOff(int page) override { m_view->setPageOff(page); }
    // Reads entry 0 of the view's scroll array, as contentWidth reads entry 2.
    double contentOffsetX() const override { return scroll(0); }
    double contentWidth() const override { return scroll(2); }
    void scrollToX(double x) override
    {
        // Rounds to the nearest page: at a width of 800, x = 1700 gives 2.125 + 0.5 and so page 2,
        // while x = 2000 gives 2.5 + 0.5 and so page 3. The lower bound of 1 prevents a division
        // by zero before the view has a width.
        m_view->setPageOff(int(x / std::max(1, m_view->width()) + 0.5));
    }
    void setAnchorNote(const QString &noteid, bool noselect, bool hasMenu) override
    {
        m_view->setAnchorNote(noteid, noselect, hasMenu);
    }
    void setCurrentNoteNoMenu(const QString &noteid) override { m_view->setCurrentNote(noteid, false); }
    QlBookNote *visibleFocusNote() override { return m_view->visibleFocusNote(); }
    qint64 msSinceHighlightEdit() const override { return m_view->msSinceHighlightEdit(); }
    void research(bool update) override { m_view->goWiki(update); }
    bool doCommand(const QString &command) override
    {
        // The view's command reports nothing back, so the result is true for any command.
        m_view->doCommand(command);
        return true;
    }
    void enablePanHighlight() override { m_view->enablePanHighlight(); }
    // The stroke's excerpting ends: a drag does again what the reader's tool says.
    void disablePanHighlight() override { m_view->refreshHighlightMode(); }
    void setScrollEnabled(bool on) override { m_view->setScrollEnabled(on); }
    QString selectedText() const override { return m_view->selectionText(); }
    void flushEdits() override { m_view->flushHighlightEdits(); }
    QString bookmarkString() const override
    {
        // While a chapter loads there is no settled place to name, so the result is empty.
        return m_view->inLoading() ? QString() : m_view->currentBookMarkString();
    }
    bool paged() const override { return m_view->pageLayout() != 0; }
    QString readingMark() const override { return m_view->readingMark(); }
    void setReadingMark(const QString &mark, double percent) override
    {
        m_view->setReadingMark(mark, percent);
    }
    bool placeOnScreen(const QString &pos) const override
    {
        // Tests whether the position lies between the bookmark of the current screen and the
        // bookmarkEnd of the page state. During a load the answer is false, without comparing
        // anything.
        return !m_view->inLoading()
               && EpubReading::placeWithin(pos, m_view->currentBookMarkString(),
                                           m_view->pageState().value(QStringLiteral("bookmarkEnd")).toString());
    }
    QlBookNote *highlightFromSelection() override { return m_view->highlightFromSelection(); }
    void setAnchor(const QString &fragment) override { m_view->setAnchor(fragment); }
    // The text given is not passed on: the view is told to refresh, and the text is available to
    // it through the observer's searchText.
    void setSearchText(const QString &) override { m_view->refreshSearchResult(); }
    void showSearchHit(const QString &text, int rank) override { m_view->showSearchHit(text, rank); }
    void updateNoteline(bool inScroll) override
    {
        m_view->updateNoteline({{QStringLiteral("inScroll"), inScroll}});
    }
    void refreshNoteline(const QVariantMap &params) override { m_view->updateNoteline(params); }
    BookViewController *reader() const { return m_reader; }

private:
    double scroll(int i) const
    {
        // A missing or short array gives 0 rather than an error, so the offsets can be asked for
        // before the page has reported any.
        const QJsonArray s = m_view->pageState().value(QStringLiteral("scroll")).toArray();
        return s.size() > i ? s.at(i).toDouble() : 0;
    }
    QPointer<EPubWebView> m_view;
    QPointer<QTimer> m_relayout;
    ReaderPageObserver m_observer;
    QPointer<BookViewController> m_reader;
};

void ReaderPageObserver::webViewLoadedWithSuccess(EPubWebView *, bool)
{
    if (m_reader)
        m_reader->epubChapterLoaded(m_page);
}

void ReaderPageObserver::webViewRefreshPageCount(EPubWebView *)
{
    if (m_reader)
        m_reader->epubChapterPageCountChanged(m_page);
}

void ReaderPageObserver::webViewOpenLink(EPubWebView *, const QString &path, const QString &anchor)
{
    if (!m_reader || !m_reader->epubDocument())
        return;
    // The view hands only paths inside the book folder; the book finds their chapter.
    m_reader->openEpubLink(path, anchor);
}

} // namespace

// Only stores the two makers, so no book or view is created until the reader calls one; it has to
// run before the reader opens its first EPUB.
void installReaderEpub()
{
    ReaderEpubMakers &makers = ReaderEpubMakers::installed();
    makers.openBook = [](const QString &folder, const QString &md5,
                         const QString &md5real) -> std::unique_ptr<ReaderEpubBook> {
        std::unique_ptr<EPubDocument> doc = EPubDocument::open(folder, md5, md5real);
        // A folder that does not open as a book gives null, which the caller must expect.
        if (!doc)
            return nullptr;
        // The database context is set before the book is wrapped, since the wrapper offers no way
        // to set it later. Without a model tool the book is still returned, only without a
        // context.
        if (auto tool = QlModelTool::globalInstance())
            doc->setManagedObjectContext(tool->managedObjectContext());
        return std::make_unique<ReaderBook>(std::move(doc));
    };
    makers.makePage = [](BookViewController *reader, QWidget *parent) -> std::unique_ptr<ReaderEpubPage> {
        return std::make_unique<ReaderPage>(reader, parent);
    };
}
