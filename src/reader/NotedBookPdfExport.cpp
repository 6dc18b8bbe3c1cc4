// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotedBookPdfExport.h"
#include <platform/foundation/ProviderSlot.h>

#include "BookViewController.h"
#include "ReaderEpub.h"
#include "ReaderServices.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/SaveNotice.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfPageEditor.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <pageview/ExcerptDrawing.h>
#include <pageview/ExportPDFViewController.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PDFSelTiledView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/FileCopy.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QSlider>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

// Prints a notebook and its documents into one PDF, in timed steps that use the reader's own
// window. start() schedules setUp(), which puts the reader into its export look, has the notebook
// parts written as separate files and schedules step(). step() then draws the documents page by
// page through beginPage() and m_painter until m_books is empty. finish() joins the files, adds
// the notes as annotations, puts the window back and calls offerSave(). The functions in PdfExport
// hold the rules that need no reader; m_outcome gathers page counts and errors along the way.
Q_LOGGING_CATEGORY(lcPdfExport, "corvanelle.reader.export")

namespace PdfExport {

// Missing keys read as false, so with nothing stored every switch is off. The mode is compared by
// its two low bits alone, so flags outside them do not hide OutlineOnly or MindMapOnly.
Setting settingFor(const QVariantMap &stored, int renderMode)
{
    Setting s;
    s.allBook = stored.value(QStringLiteral("ExportAllbook")).toBool();
    s.mindMap = stored.value(QStringLiteral("ExportMindMap")).toBool();
    s.outline = stored.value(QStringLiteral("ExportOutline")).toBool();
    s.highlightedPages = stored.value(QStringLiteral("ExportHighlightedPages")).toBool();
    s.margin = stored.value(QStringLiteral("ExportMargin")).toBool();
    // Outline only or mind map only replace the whole setting for this export.
    if ((renderMode & 3) == OutlineOnly)
        s = Setting{false, false, true, false, false};
    else if ((renderMode & 3) == MindMapOnly)
        s = Setting{false, true, false, false, false};
    return s;
}

// A ratio of exactly 1 counts as upright: 1.4 and 1 give 1024 x 1366, 0.7 gives 1366 x 1024.
// setUp() uses the result both as the size of the widget drawn from and as the page size in
// points.
QSizeF canvasSize(double verticalPageRatio)
{
    return verticalPageRatio >= 1 ? QSizeF(1024, 1366) : QSizeF(1366, 1024);
}

// A note that starts and ends at the same place and has no annotation covers nothing and is not
// counted. A sketch with comments, a note from page 3 to page 4 and one such empty note give 2.
// The callers just test whether the result is 0.
int printableCount(bool sketchHasComments, const QList<NoteExtent> &notes)
{
    int count = sketchHasComments ? 1 : 0;
    for (const NoteExtent &n : notes)
        if (n.startPage != n.endPage || n.startPos != n.endPos || n.annotation)
            ++count;
    return count;
}

// The suffix is added after the cut, so a title of 200 characters gives 150 and the suffix. "a/b:
// c" becomes "a_b_ c"; a title that is empty, or holds nothing but spaces or nothing but dots,
// becomes "Notebook".
QString outputFileName(const QString &notebookTitle)
{
    QString name;
    for (const QChar c : notebookTitle) {
        // Folder separators and characters file systems or shells trip over become "_".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?')
            || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('|'))
            name += QLatin1Char('_');
        else
            name += c;
    }
    name = name.trimmed();
    // A leading dot would make the file a hidden one on Unix-like systems.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Long titles are cut so the whole name stays within common file-name limits.
    if (name.size() > 150)
        name.truncate(150);
    if (name.isEmpty())
        name = QStringLiteral("Notebook");
    return name + QStringLiteral("_withCorvanelles.pdf");
}

// Study mode 2 takes the notebook's own document first and then the "|"-separated list; the other
// modes take the open document alone. A local "a" with the list "b|a|c" gives a, b, c. Entries
// whose file is gone or is neither PDF nor EPUB drop out silently, so the list can be empty;
// step() then goes straight to finish().
QStringList booksToPrint(int studyMode, const QString &localBookMd5, const QString &bookList,
                         const QString &openMd5,
                         const std::function<QString(const QString &md5)> &pathOf)
{
    const auto printable = [&](const QString &md5) {
        if (md5.isEmpty() || !pathOf)
            return false;
        const QString path = pathOf(md5);
        const QString ext = QFileInfo(path).suffix().toLower();
        return !path.isEmpty() && (ext == QLatin1String("pdf") || ext == QLatin1String("epub"))
            && QFileInfo::exists(path);
    };
    QStringList out;
    if (studyMode == 2) {
        if (printable(localBookMd5))
            out << localBookMd5;
        for (const QString &md5 : bookList.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            if (!out.contains(md5) && printable(md5))
                out << md5;
    } else if (printable(openMd5)) {
        out << openMd5;
    }
    return out;
}

// Turns the pieces of one note on one page into at most two annotations: the mark itself and, when
// there are comments, a sticky note. Pieces are clipped to `within`; a note with nothing left
// inside it gives an empty list, its comments included.
QList<PdfPageEditor::Annotation> noteAnnotations(int page, PdfPageEditor::Annotation::Kind kind,
                                                 const QList<QRectF> &pieces, const QRectF &within,
                                                 const QString &title, const QString &excerpt,
                                                 const QStringList &comments, const QColor &colour)
{
    using PdfPageEditor::Annotation;
    QList<QRectF> kept;
    QRectF reach;
    for (const QRectF &r : pieces) {
        const QRectF n = r.normalized().intersected(within);
        if (n.width() <= 0 || n.height() <= 0)
            continue;
        kept << n;
        reach = reach.isNull() ? n : reach.united(n);
    }
    if (kept.isEmpty())
        return {};
    QList<Annotation> out;
    Annotation mark;
    mark.kind = kind;
    mark.page = page;
    // Kinds other than Square keep one quad a piece, so an excerpt over two lines is not marked
    // across the gap between them. A square has a single rectangle, the union of the pieces.
    if (kind != Annotation::Square)
        mark.quads = kept;
    else
        mark.rect = reach;
    mark.colour = colour;
    QStringList text;
    if (!title.trimmed().isEmpty())
        text << title.trimmed();
    // Emphasis is the excerpt's own markup, not its words.
    const QString plain = QString(excerpt).remove(QStringLiteral("**")).trimmed();
    if (!plain.isEmpty())
        text << plain;
    mark.contents = text.join(QLatin1Char('\n'));
    out << mark;

    QStringList said;
    for (const QString &c : comments)
        if (!c.trimmed().isEmpty())
            said << c.trimmed();
    if (!said.isEmpty()) {
        // The sticky note at the excerpt's top right corner, inside the page.
        constexpr double kIcon = 20;
        // Half the icon stands above the excerpt's top edge, and the limits keep it on the page.
        // With the page's right edge at 1024, an excerpt ending at 900 gives x 902, while one
        // ending at 1015 gives 1004 instead of 1017.
        double x = std::min(reach.right() + 2, within.right() - kIcon);
        double y = std::max(reach.top() - kIcon / 2, within.top());
        x = std::max(x, within.left());
        y = std::min(y, within.bottom() - kIcon);
        Annotation note;
        note.kind = Annotation::Text;
        note.page = page;
        note.rect = QRectF(x, y, kIcon, kIcon);
        note.contents = said.join(QStringLiteral("\n\n"));
        note.colour = colour;
        out << note;
    }
    return out;
}

// *error is left untouched on success; offerSave() relies on this when it passes an empty reason
// on to mean "saved".
bool saveCopy(const QString &source, const QString &target, QString *error)
{
    const Result<void> copied = placeCopy(source, target);
    if (!copied && error)
        *error = copied.error().message;
    return copied.ok();
}

} // namespace PdfExport

// One set of makers for the whole process. A maker that is not set does not fail the export:
// renderNotebookPart() notes its part as unavailable and the rest goes on.
NotebookPdfPages &NotebookPdfPages::shared()
{
    static NotebookPdfPages pages;
    return pages;
}

// Both checks answer true while their maker is unset.
PROVIDER_SLOT("NotebookPdfPages.mindMap", [] { return !NotebookPdfPages::shared().mindMap; });
PROVIDER_SLOT("NotebookPdfPages.outline", [] { return !NotebookPdfPages::shared().outline; });

// Handed out by reference: a changed delay takes effect at the next schedule() call, since the
// steps read the values anew at each call.
NotedBookPdfExport::Timing &NotedBookPdfExport::timing()
{
    static Timing t;
    return t;
}

// Returned by reference, so the panel can be replaced. It gives the chosen path, or an empty
// string when the user backs out, which offerSave() takes as a wish not to save.
std::function<QString(QWidget *, const QString &)> &NotedBookPdfExport::savePanel()
{
    static std::function<QString(QWidget *, const QString &)> panel =
        [](QWidget *parent, const QString &proposed) {
            return QFileDialog::getSaveFileName(parent, QObject::tr("Save PDF"), proposed,
                                                QObject::tr("PDF documents (*.pdf)"));
        };
    return panel;
}

// An empty reason means that the file was saved; other text is told to the user as the cause of
// the failure.
std::function<void(const QString &, const QString &)> &NotedBookPdfExport::tellSaved()
{
    static std::function<void(const QString &, const QString &)> tell = [](const QString &path,
                                                                        const QString &reason) {
        AppDelegate *app = AppDelegate::sharedInstance();
        AppPrompts *prompts = app ? app->prompts() : nullptr;
        if (reason.isEmpty())
            savenotice::tellSaved(prompts, path, savenotice::Saved::Export);
        else
            savenotice::tellNotSaved(prompts, path, reason, savenotice::Saved::Export);
    };
    return tell;
}

// The reader is the parent, so the export ends with it at the latest. The observer is there before
// start() and after finish() too, hence the test of m_running in it.
NotedBookPdfExport::NotedBookPdfExport(BookViewController *reader, int renderMode)
    : QObject(reader), m_reader(reader), m_mode(renderMode)
{
    // Escape in the reader's window stops the export after the current step.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("EscapeCommand"), nullptr, [this](const Notification &n) {
            if (m_running && m_reader && CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(m_reader.data()), &n))
                m_cancelled = true;
        });
}

// The observer and a pending step both hold `this` and have to go. The painter is ended here,
// while m_writer still exists, because a QPainter must not stay active on a device that is being
// destroyed.
NotedBookPdfExport::~NotedBookPdfExport()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    delete m_hud.data();
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

QProgressDialog *NotedBookPdfExport::progressDisplay() const
{
    return m_hud.data();
}

// All waits of the export pass through here, with this object as their owner, so the destructor's
// cancelAll() reaches whichever is pending.
void NotedBookPdfExport::schedule(int ms, void (NotedBookPdfExport::*fn)())
{
    DelayedCall::perform(this, QStringLiteral("exportStep"), std::max(0, ms), [this, fn] {
        (this->*fn)();
    });
}

// Returns before any work is done; setUp() follows from the event loop. The answer is false while
// an export runs, without an open document, or while the reader is in sync mode, which setUp()
// switches on for the export and finish() switches off.
bool NotedBookPdfExport::start()
{
    if (m_running || !m_reader || !m_reader->isOpen() || m_reader->syncmode())
        return false;
    m_running = true;
    m_cancelled = false;
    m_outcome = Outcome();
    m_annotations.clear();
    m_reader->clearFocus();
    schedule(timing().prepareMs, &NotedBookPdfExport::setUp);
    return true;
}

// beginPage() renders this widget, and the place of the page in it is measured against the same
// widget. Were the two to differ, the page would land beside its notes column.
QWidget *NotedBookPdfExport::canvasView() const
{
    if (!m_reader)
        return nullptr;
    if (QWidget *pane = ReaderHosts::pane(m_reader)->exportCanvas())
        return pane;
    return m_reader->view();
}

// The order matters. The temporary folder is made before anything in the window changes, so its
// failure can return without restoring a thing. The two early returns emit both signals
// themselves, since finish() and offerSave() are not reached.
void NotedBookPdfExport::setUp()
{
    BookViewController *r = m_reader;
    if (!r) {
        m_running = false;
        emit finished();
        emit done();
        return;
    }
    m_setting = PdfExport::settingFor(ExportPDFViewController::storedSetting(), m_mode);
    m_canvas = PdfExport::canvasSize(r->verticalPageRatio());

    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(r->currTopicId()) : nullptr;
    const QString title = topic ? topic->title() : QString();

    // A private folder: nothing else can read, replace or be replaced by the pages meanwhile.
    m_dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(
        QStringLiteral("corvanelle-export-XXXXXX")));
    if (!m_dir->isValid()) {
        m_outcome.error = tr("No temporary folder could be made for the export.");
        m_running = false;
        emit finished();
        emit done();
        return;
    }
    m_outcome.tempFile = m_dir->filePath(PdfExport::outputFileName(title));

    // The pane takes its export look; without a pane of its own the reader's view is the canvas.
    m_restorePane = ReaderHosts::pane(r)->enterExportLook(m_canvas, m_setting.margin);
    // m_backSize is set in this case alone; finish() resizes the view when it finds the size
    // valid.
    if (!ReaderHosts::pane(r)->exportCanvas()) {
        m_backSize = r->view()->size();
        r->view()->resize(m_canvas.toSize());
    }
    // Layout 0 is switched for the export and other layouts are left alone. The number is kept so
    // that finish() knows whether to switch back.
    m_backLayout = r->pageLayout();
    if (m_backLayout == 0)
        r->transLayoutDir();
    r->layoutBookView(true);

    // Page views made from here on draw for the export (whole pages, no links or hot words,
    // the plain theme); the ones on screen are dropped so fresh ones are made.
    r->setSyncmode(true);
    r->setCancelPdfExport(false);
    r->refreshPages();

    m_pagesPath = m_dir->filePath(QStringLiteral("pages.pdf"));
    m_writer = std::make_unique<QPdfWriter>(m_pagesPath);
    // At 72 dots an inch one painter unit is one point, so m_canvas serves as page size and as
    // drawing area without scaling.
    m_writer->setResolution(72);
    m_writer->setCreator(QStringLiteral("Corvanelle"));
    m_writer->setTitle(title);
    m_writer->setPageLayout(QPageLayout(QPageSize(m_canvas, QPageSize::Point),
                                        QPageLayout::Portrait, QMarginsF()));

    // Comes after the change of the window, since the makers are given canvasView() as their host
    // and m_canvas as their page size.
    exportNotebook();

    if (m_mode & PdfExport::FocusOnly) {
        QStringList ids;
        if (tool)
            for (QlBookNote *n : tool->getFocusNotesFromTopicFocus(r->currTopicId(), true))
                ids << n->noteid();
        r->setFocusNoteIds(ids);
    }
    // Taken before the first step, because step() opens the other documents in this same reader.
    // finish() uses the three values to return to the document, page and screen.
    m_origBook = r->isPdf() || r->isEpubOpen() ? r->currentBookMd5() : QString();
    m_origPageNo = r->currPageNo();
    m_origScreen = -1;
    if (ReaderEpubPage *chapter = r->isEpubOpen() ? r->epubPage() : nullptr) {
        const QWidget *w = chapter->widget();
        m_origScreen = EpubReading::screenAt(chapter->contentOffsetX(), w ? w->width() : 0);
    }
    m_books = PdfExport::booksToPrint(
        ReaderHosts::board(r)->studyMode(), topic ? topic->localbookmd5() : QString(),
        topic ? topic->booklist() : QString(), r->currentBookMd5(),
        [](const QString &md5) { return ReaderStore::shared().bookPath(md5); });
    m_progress = 0;
    m_epubPassed = 0;
    // The chapter on screen was laid out for the window, not for the canvas: the first step
    // loads it again.
    m_epubScreen = -1;
    m_epubSettled = false;
    m_epubScreenShown = false;

    // The progress display over the window; its Cancel button stops after the current step.
    m_hud = new QProgressDialog(tr("Exporting PDF..."), tr("Cancel"), 0, 1000, r->view()->window());
    m_hud->setWindowTitle(tr("Export to PDF"));
    m_hud->setAccessibleName(tr("Export to PDF progress"));
    m_hud->setWindowModality(Qt::WindowModal);
    m_hud->setMinimumDuration(0);
    // With its defaults the dialog would reset and close itself at 1000, which the last page of a
    // document can reach although another document is still to come.
    m_hud->setAutoClose(false);
    m_hud->setAutoReset(false);
    connect(m_hud, &QProgressDialog::canceled, this, [this] { m_cancelled = true; });
    // A fraction of 0.25 shows as 250. A visible modal progress dialog processes events inside
    // setValue(), so Cancel may be handled during an emit of progress(); the steps' test of
    // m_cancelled has to stay after that emit.
    connect(this, &NotedBookPdfExport::progress, m_hud, [hud = m_hud](double f) {
        hud->setValue(int(f * 1000));
    });
    m_hud->show();
    schedule(timing().setupMs, &NotedBookPdfExport::step);
}

// Gives the ids of the topic's notes that have this zindex bit set, ordered by title without
// regard to case. The stable sort leaves notes of equal titles in the order they were fetched.
// Without a model or a topic the list is empty.
QStringList NotedBookPdfExport::draftList() const
{
    auto tool = QlModelTool::globalInstance();
    if (!tool || !m_reader || m_reader->currTopicId().isEmpty())
        return {};
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("topicid = %@ and (zindex & 134217728) != 0"),
                               {m_reader->currTopicId()});
    QList<QPair<QString, QString>> drafts;
    for (store::Record *rec : tool->fetchRecords(request))
        if (auto *n = dynamic_cast<QlBookNote *>(rec))
            drafts.append({n->notetitle(), n->noteid()});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(drafts.begin(), drafts.end(), [&](const auto &a, const auto &b) {
        return collator.compare(a.first, b.first) < 0;
    });
    QStringList ids;
    for (const auto &d : drafts)
        ids << d.second;
    return ids;
}

// Has one map or outline written to a file of its own and returns its page count, or -1 without a
// maker. The count must match the file: finish() shifts the annotations by the sum in
// notebookPages, so a wrong count would put the marks on the wrong pages. `name` must differ from
// call to call, or two entries of m_notebookFiles would mean the same file.
int NotedBookPdfExport::renderNotebookPart(bool map, const QString &draft, const QString &name)
{
    const auto &maker = map ? NotebookPdfPages::shared().mindMap : NotebookPdfPages::shared().outline;
    if (!maker) {
        const QString part = map ? tr("mind map") : tr("outline");
        if (!m_outcome.unavailable.contains(part))
            m_outcome.unavailable << part;
        return -1;
    }
    NotebookPdfPages::Request req;
    req.topicid = m_reader->currTopicId();
    req.bookmd5 = m_reader->currBookMd5Real();
    req.draftNoteId = draft;
    // The focus flag is passed on for the notebook itself, not for a draft.
    req.focusMode = draft.isEmpty() && (m_mode & PdfExport::FocusOnly);
    req.pageSize = m_canvas;
    req.path = m_dir->filePath(name);
    req.host = canvasView();
    const int pages = maker(req);
    if (pages > 0 && QFileInfo::exists(req.path)) {
        m_notebookFiles << req.path;
        m_outcome.notebookPages += pages;
    }
    return pages;
}

// Adds the files in the order their pages take in the result: map, drafts of the map, outline,
// drafts of the outline. The index keeps the names apart, as in map.pdf, map-0.pdf, map-1.pdf. An
// export of the focus leaves the drafts out, and study modes other than 2 have no notebook part.
void NotedBookPdfExport::exportNotebook()
{
    if (ReaderHosts::board(m_reader)->studyMode() != 2)
        return;
    const bool full = !(m_mode & PdfExport::FocusOnly);
    const QStringList drafts = full ? draftList() : QStringList();
    if (m_setting.mindMap) {
        renderNotebookPart(true, QString(), QStringLiteral("map.pdf"));
        for (int i = 0; i < drafts.size() && NotebookPdfPages::shared().mindMap; ++i)
            renderNotebookPart(true, drafts.at(i), QStringLiteral("map-%1.pdf").arg(i));
    }
    if (m_setting.outline) {
        renderNotebookPart(false, QString(), QStringLiteral("outline.pdf"));
        for (int i = 0; i < drafts.size() && NotebookPdfPages::shared().outline; ++i)
            renderNotebookPart(false, drafts.at(i), QStringLiteral("outline-%1.pdf").arg(i));
    }
}

// One turn of the export's loop. Going back to the event loop between turns lets the window
// repaint and lets Cancel and Escape be noticed. stepPdf() and stepEpub() return true when they
// have scheduled the next turn themselves; scheduling another one then would run two loops over
// the same state.
void NotedBookPdfExport::step()
{
    BookViewController *r = m_reader;
    if (!r) {
        finish();
        return;
    }
    if (r->cancelPdfExport())
        m_cancelled = true;
    // A document that does not open leaves the reader's md5 different from the list's. sameDoc is
    // then false, the entry is dropped and the export goes on with the next one.
    if (!m_books.isEmpty() && m_books.first() != r->currentBookMd5()) {
        auto tool = QlModelTool::globalInstance();
        QlBook *book = tool ? tool->getBookFromMd5(m_books.first()) : nullptr;
        if (!book || !r->openBookTopicidNoteidBookLocation(book, r->currTopicId(), QString(), std::nullopt))
            qCWarning(lcPdfExport) << "document not opened for the export:" << m_books.first();
    }
    const bool sameDoc = !m_books.isEmpty() && m_books.first() == r->currentBookMd5();
    // After a cancel, or for an outline or a mind map alone, no document page is drawn: the list
    // is worked off one entry a turn until finish() is reached.
    if (sameDoc && (m_mode & 3) == 0 && !m_cancelled) {
        if (!m_setting.highlightedPages && !m_setting.allBook)
            m_cancelled = true;
        else if (r->isPdf() && stepPdf())
            return;
        else if (r->isEpubOpen() && stepEpub())
            return;
    }
    // The next document, or the end.
    if (!m_books.isEmpty())
        m_books.removeFirst();
    m_progress = 0;
    m_epubPassed = 0;
    m_epubScreen = 0;
    m_epubScreenShown = false;
    if (!m_books.isEmpty()) {
        schedule(timing().stepMs, &NotedBookPdfExport::step);
        return;
    }
    finish();
}

// Draws at most one page a call. Pages without anything to print are passed over within the call,
// and m_progress keeps the index to resume at. With 5 pages of which indexes 1 and 3 are printed,
// the first call draws 1 and leaves 2, the second draws 3 and leaves 4, and the third finds
// nothing and returns false.
bool NotedBookPdfExport::stepPdf()
{
    BookViewController *r = m_reader;
    auto tool = QlModelTool::globalInstance();
    const long long count = r->imageCount();
    for (long long i = m_progress; i < count && !m_cancelled; ++i) {
        // The index counts the reader's pages; notes, sketches and the printed label go by the
        // page number, which the reader maps from it.
        const int pageNo = r->pageNoFromIndex(i);
        bool printed = m_setting.allBook;
        if (!printed) {
            QlBookNote *sketch = tool ? tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                                            r->currTopicId(), QString(), r->currBookMd5Real(), pageNo, false)
                                      : nullptr;
            QList<PdfExport::NoteExtent> notes;
            for (QlBookNote *n : r->notesOfPage(pageNo))
                notes.append({n->startpage().toInt(), n->endpage().toInt(), n->startpos(),
                              n->endpos(), n->annotation()});
            printed = PdfExport::printableCount(sketch && !sketch->comments().isEmpty(), notes) > 0;
        }
        if (!printed)
            continue;
        // The reader has to show the page first: renderPage() takes the current page view and the
        // notes column as they stand.
        r->setPageAtIndex(i);
        r->tilePages();
        r->refreshNoteline();
        renderPage(pageNo);
        emit progress(double(i + 1) / double(count));
        m_progress = i + 1;
        if (m_progress < count && !m_cancelled) {
            schedule(r->lowMemoryMode() ? timing().lowMemoryStepMs : timing().stepMs,
                     &NotedBookPdfExport::step);
            return true;
        }
        return false;
    }
    return false;
}

namespace {

// How many times a chapter's layout is waited for before its count is taken as it stands.
constexpr int kLayoutWaits = 25;

// Whether the chapter's screens side by side fill its laid-out width at the view's width.
bool chapterFitsItsView(ReaderEpubPage &page)
{
    const QWidget *view = page.widget();
    const double width = view ? view->width() : 0;
    const double content = page.contentWidth();
    if (width <= 0 || content <= 0)
        return true; // nothing to compare: taken as it is
    // A width of 3072 in a view of 1024 makes 3 screens, so a count of 3 fits and a count of 2,
    // made for a wider view, does not. The tolerance lets a partly filled last screen pass: 2900 /
    // 1024 is 2.83, still within 1 of 3.
    return std::abs(content / width - double(page.pageCount())) < 1.0;
}

} // namespace

// A state machine entered anew at each turn: m_progress is the chapter, m_epubScreen the screen in
// it, and m_epubScreenShown tells that this screen is already on view and waits to be drawn. Each
// wait schedules a turn and returns true, with the state left so that the next call comes back to
// the same point. False means that the book is done, is not there, or the export was cancelled.
bool NotedBookPdfExport::stepEpub()
{
    BookViewController *r = m_reader;
    ReaderEpubBook *book = r->epubDocument();
    ReaderEpubPage *page = r->epubPage();
    if (!book || !page)
        return false;
    const int count = book->pageCount();
    while (m_progress < count && !m_cancelled) {
        const int chapter = int(m_progress);
        // The chapter on screen and loaded; a chapter that never loads keeps the export
        // waiting until it is cancelled.
        if (page->index != chapter || m_epubScreen < 0) {
            r->showEpubChapter(chapter);
            m_epubScreen = 0;
            m_epubScreenShown = false;
        }
        if (page->index != chapter || page->inLoading()) {
            schedule(timing().epubLoadMs, &NotedBookPdfExport::step);
            return true;
        }
        // Once, after the first chapter loaded: its layout and notes settle.
        if (!m_epubSettled) {
            m_epubSettled = true;
            schedule(timing().epubSettleMs, &NotedBookPdfExport::step);
            return true;
        }
        // A count the chapter made before its view took the canvas's width numbers the pages
        // wrongly: the chapter is given a few moments to lay itself out again.
        if (m_epubScreen == 0 && !m_epubScreenShown && !chapterFitsItsView(*page)
            && m_epubLayoutWaits < kLayoutWaits) {
            ++m_epubLayoutWaits;
            schedule(timing().epubLoadMs, &NotedBookPdfExport::step);
            return true;
        }
        // Set back once the chapter fits or its waits are used up, so the next chapter gets its
        // full number of waits.
        m_epubLayoutWaits = 0;
        // At least one, so that a chapter reporting no screens still takes a page number.
        const int screens = std::max(1, int(page->pageCount()));
        // A chapter without printable notes is passed over whole, its screens still counted.
        if (!m_setting.allBook && m_epubScreen == 0 && !m_epubScreenShown) {
            QList<PdfExport::NoteExtent> notes;
            // Notes number the chapters from 1, m_progress from 0.
            for (QlBookNote *n : r->notesOfPage(chapter + 1))
                notes.append({n->startpage().toInt(), n->endpage().toInt(), n->startpos(),
                              n->endpos(), n->annotation()});
            if (PdfExport::printableCount(false, notes) == 0) {
                // Counted although not printed, which keeps the numbers of later pages those of
                // the whole book.
                m_epubPassed += screens;
                ++m_progress;
                continue;
            }
        }
        if (m_epubScreen < screens) {
            // A screen is shown, then drawn once the page and its side notes have caught up.
            if (!m_epubScreenShown) {
                page->setPageOff(m_epubScreen);
                r->refreshNoteline();
                m_epubScreenShown = true;
                schedule(timing().epubScreenMs, &NotedBookPdfExport::step);
                return true;
            }
            m_epubScreenShown = false;
            // From here on m_epubScreen is the next screen and `screen` the one being drawn, so
            // the comparisons with `screens` below ask whether another one is left.
            const int screen = m_epubScreen++;
            // Without the side-notes column on the canvas nothing tells which screens hold the
            // notes: every screen of a chapter with notes is printed rather than one lost.
            if (m_setting.allBook || ReaderHosts::pane(r)->exportNotesShown() != 0) {
                // The screen as the chapter draws it, excerpts and all: the engine gives no
                // vectors of it.
                QWidget *canvas = canvasView();
                QWidget *shownView = page->widget();
                const QImage shown = page->picture();
                // The chapter's widget is left out of the canvas's rendering and comes in as its
                // picture, at the place the widget has within the canvas.
                if (beginPage(canvas, shownView)) {
                    QPainter &p = *m_painter;
                    if (shownView && !shown.isNull() && (shownView == canvas || canvas->isAncestorOf(shownView))) {
                        const QRectF at(shownView->mapTo(canvas, QPoint(0, 0)), QSizeF(shownView->size()));
                        p.setRenderHint(QPainter::SmoothPixmapTransform);
                        p.drawImage(at, shown);
                    }
                    // The numbers run through the book: after one chapter of 4 screens, the second
                    // screen of the next (screen 1) is labelled 4 + 1 + 1 = 6.
                    drawMargin(m_epubPassed + screen + 1);
                    // Closes the save() that beginPage() left open.
                    p.restore();
                    ++m_outcome.documentPages;
                }
                if (m_epubScreen < screens && !m_cancelled) {
                    schedule(timing().stepMs, &NotedBookPdfExport::step);
                    return true;
                }
            } else if (m_epubScreen < screens) {
                // A screen passed over needs no pause for drawing. The loop goes round to put the
                // next one on view, and that returns with a turn scheduled.
                continue;
            }
        }
        // The chapter is done.
        emit progress(double(chapter + 1) / double(count));
        m_epubPassed += screens;
        m_epubScreen = 0;
        ++m_progress;
        if (m_progress < count && !m_cancelled) {
            schedule(timing().stepMs, &NotedBookPdfExport::step);
            return true;
        }
        return false;
    }
    return false;
}

namespace {

// The page's glyphs arrive as outlines, which nothing can search or copy: the page's text is
// laid over them once more, invisible, one run of characters per line piece, stretched to the
// place its glyphs take.
void drawTextLayer(QPainter &p, PdfObjCAPI &api, PDFPageView *image, const QRectF &at)
{
    const std::optional<QVariantMap> text = api.textContentsForPageNo2(int(image->pageNo()));
    if (!text)
        return;
    const QString string = text->value(QStringLiteral("string")).toString();
    const QVariantList rects = text->value(QStringLiteral("rectList")).toList();
    const QSizeF size = image->pageSize();
    // Characters and rectangles are matched by index. When their counts differ no letter can be
    // given its place, and the page goes without the layer.
    if (string.isEmpty() || rects.size() != string.size() || size.isEmpty())
        return;
    const double sx = at.width() / size.width(), sy = at.height() / size.height();
    // Leads from the engine's coordinates through the page view's to the canvas. For a page 500
    // wide drawn 1000 wide sx is 2, so a view x of 10 lands 20 to the right of at.x().
    const auto toCanvas = [&](const QRectF &cvt) {
        const QRectF v = image->cvtRectToView(cvt).normalized();
        return QRectF(at.x() + v.x() * sx, at.y() + v.y() * sy, v.width() * sx, v.height() * sy);
    };
    p.save();
    p.setPen(QColor(0, 0, 0, 0));
    QString run;
    QRectF box;
    // Draws the run gathered so far and empties it. A box 20 high and 150 wide gets a 16 pixel
    // font with its baseline 4 above the bottom; if the run measures 100 in that font, it is
    // stretched by 1.5. Blank runs and boxes of half a unit or less are dropped.
    const auto flush = [&] {
        if (!run.trimmed().isEmpty() && box.height() > 0.5 && box.width() > 0.5) {
            QFont f = p.font();
            f.setPixelSize(std::max(1, int(box.height() * 0.8)));
            p.setFont(f);
            const double natural = QFontMetricsF(f).horizontalAdvance(run);
            p.save();
            p.translate(box.left(), box.bottom() - box.height() * 0.2);
            if (natural > 0)
                p.scale(box.width() / natural, 1);
            p.drawText(QPointF(0, 0), run);
            p.restore();
        }
        run.clear();
        box = QRectF();
    };
    for (int i = 0; i < string.size(); ++i) {
        const QChar c = string.at(i);
        const QRectF cvt = rects.at(i).toRectF();
        // A space without a rectangle joins the run, so that words stay apart when searched or
        // copied. Line ends and other characters without a place close the run and are left out.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || cvt.isEmpty()) {
            if (c == QLatin1Char(' ') && !run.isEmpty())
                run += c;
            else
                flush();
            continue;
        }
        const QRectF r = toCanvas(cvt);
        // A character well off the run's line starts a new run.
        if (!box.isNull() && (std::abs(r.center().y() - box.center().y()) > box.height() / 2
                              || r.left() < box.left()))
            flush();
        run += c;
        box = box.isNull() ? r : box.united(r);
    }
    // No character follows the last run to close it.
    flush();
    p.restore();
}

} // namespace

// Starts a page with everything of the canvas but `leaveOut`, which may be null. On true the
// painter is left saved and clipped, and the caller must call restore() once; on false it must
// not. A file that cannot be written also cancels the export and leaves its message in
// m_outcome.error.
bool NotedBookPdfExport::beginPage(QWidget *canvas, QWidget *leaveOut)
{
    BookViewController *r = m_reader;
    if (!r || !canvas || !m_writer)
        return false;
    // begin() opens the first page by itself, so newPage() is for the later ones. The one painter
    // serves all documents until finish() ends it.
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get())) {
            m_outcome.error = tr("The PDF file could not be written.");
            m_cancelled = true;
            return false;
        }
    } else if (!m_writer->newPage()) {
        m_outcome.error = tr("The PDF file could not be written.");
        m_cancelled = true;
        return false;
    }
    QPainter &p = *m_painter;
    const QRectF page(QPointF(0, 0), m_canvas);
    p.save();
    p.setClipRect(page);
    p.fillRect(page, Qt::white);
    // The pane without the page (its side-notes column, the reader's margins); the page is
    // drawn on its own. The page label, slider and page buttons over the pages are the
    // reader's controls, not the page's.
    QList<QWidget *> hidden;
    for (QWidget *w : QList<QWidget *>{leaveOut} + r->pageControls()) {
        // Widgets hidden already stay off the list; otherwise the loop after the rendering would
        // show what the reader had hidden.
        if (w && !w->isHidden()) {
            w->hide();
            hidden << w;
        }
    }
    canvas->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    for (QWidget *w : hidden)
        w->show();
    return true;
}

// Builds the page from the bottom up: the canvas without the page, white, the page's vectors, the
// invisible text, the highlights, the two excerpt layers, then the margin. Without a page view the
// canvas and its margin still make a page.
void NotedBookPdfExport::renderPage(int pageNo)
{
    BookViewController *r = m_reader;
    QWidget *canvas = canvasView();
    PDFPageScrollView *scroll = r ? r->currPageView() : nullptr;
    PDFPageView *image = scroll ? scroll->imageView() : nullptr;
    if (!beginPage(canvas, image))
        return;
    QPainter &p = *m_painter;
    // The page itself drawn as vectors with its excerpt layers over it.
    if (image) {
        const QRectF at(image->mapTo(canvas, QPoint(0, 0)), QSizeF(image->size()));
        const bool blank = r->isPageNoBlank(pageNo);
        p.fillRect(at, Qt::white);
        // A blank page has nothing for the engine to draw, yet its excerpts are painted and its
        // notes collected below.
        if (!blank) {
            if (auto api = PdfObjCAPI::initWithViewHandle(r->pdfHandleRender())) {
                api->drawPageInPainter(int(image->pageNo()), p, at);
                drawTextLayer(p, *api, image, at);
            }
        }
        const QSizeF size = image->pageSize();
        if (size.width() > 0 && size.height() > 0) {
            // Within this block one unit is a unit of pageSize(), the space the excerpt layers
            // draw in. A page 400 wide shown 800 wide is scaled by 2.
            p.save();
            p.translate(at.topLeft());
            p.scale(at.width() / size.width(), at.height() / size.height());
            const QRectF bounds(QPointF(0, 0), size);
            image->highlightsView().paint(p, bounds);
            const QRectF layer(QPointF(0, 0), excerptLayerFrame(size).size());
            if (PDFSelView *sel = image->exportSelView(0)) {
                // Multiply darkens what lies beneath, so the words stay readable through a fill;
                // SourceOver lets the layer cover them. The mode is set back before the second
                // layer, which is drawn plainly.
                const bool multiply = image->selViewMultiplies()
                    && !ReaderHosts::board(r)->emphasisAsClozeOnBook();
                p.setCompositionMode(multiply ? QPainter::CompositionMode_Multiply
                                              : QPainter::CompositionMode_SourceOver);
                sel->drawRect(p, layer);
            }
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (PDFSelView *sel = image->exportSelView(1))
                sel->drawRect(p, layer);
            p.restore();
        }
        // Has to come before documentPages is raised, as collectAnnotations() takes that count for
        // the index of this page.
        collectAnnotations(image, at, pageNo);
    }
    drawMargin(pageNo);
    p.restore();
    ++m_outcome.documentPages;
}

// pageNo is no more than the label printed in the badge: the page number for a PDF, the running
// number of the screen for an EPUB.
void NotedBookPdfExport::drawMargin(int pageNo)
{
    BookViewController *r = m_reader;
    if (!r || !m_setting.margin || !m_painter)
        return;
    QPainter &p = *m_painter;
    const double W = m_canvas.width(), H = m_canvas.height();
    // The notes column is the rightmost E units of the canvas, and the badge is centred in it.
    // With W 1024 and E 300 the badge starts at 852, which puts its centre at 874, 150 from the
    // edge.
    const double E = ReaderHosts::pane(r)->exportNotesWidth();
    // The page number in a round badge at the foot of the notes column.
    const QRectF badge(W - (44 + E) / 2, H - 50, 44, 44);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xC2, 0x42));
    p.drawEllipse(badge.adjusted(4.4, 4.4, -4.4, -4.4));
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPointSizeF(13);
    p.setFont(f);
    p.drawText(badge, Qt::AlignCenter, QString::number(pageNo));
    // The document's title at the head of the column, shrunk until it fits.
    auto tool = QlModelTool::globalInstance();
    QlBook *book = tool ? tool->getBookFromMd5(r->currBookMd5Real()) : nullptr;
    const QString docTitle = book ? tool->getBookTitle(book) : QString();
    const QRectF titleRect(W - E + 10, 5, std::max(0.0, E - 20), 40);
    if (!docTitle.isEmpty() && titleRect.width() > 0) {
        // The sizes tried are 16, 14.4, 12.96 and so on, each a tenth smaller. A title that fits
        // at none of them is drawn at the last one, a little over 2 points.
        double pt = 16;
        for (; pt > 2; pt *= 0.9) {
            f.setPointSizeF(pt);
            const QRectF need = QFontMetricsF(f).boundingRect(
                titleRect, Qt::TextWordWrap | Qt::AlignCenter, docTitle);
            if (need.width() <= titleRect.width() && need.height() <= titleRect.height())
                break;
        }
        p.setFont(f);
        p.drawText(titleRect, Qt::TextWordWrap | Qt::AlignCenter, docTitle);
    }
}

// Gathers the page's notes in m_annotations, in canvas coordinates. They are written by finish(),
// once the joined file exists.
void NotedBookPdfExport::collectAnnotations(PDFPageView *image, const QRectF &at, int pageNo)
{
    BookViewController *r = m_reader;
    const QSizeF size = image->pageSize();
    if (!r || size.width() <= 0 || size.height() <= 0)
        return;
    const double sx = at.width() / size.width(), sy = at.height() / size.height();
    const int enginePage = int(image->pageNo());
    std::unique_ptr<PdfObjCAPI> api;
    for (QlBookNote *note : r->notesOfPage(pageNo)) {
        if (!note || note->isDeleted())
            continue;
        // A note without selection data has it computed now. The engine is opened for the first
        // such note and kept for the rest of the page.
        if (!PDFPageView::hasSelectionData(note)) {
            if (!api)
                api = PdfObjCAPI::initWithViewHandle(r->pdfHandleRender());
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), false);
        }
        const QVariantMap data = PDFPageView::selectionData(note);
        QList<QRectF> pieces;
        for (const QVariant &v : data.value(QStringLiteral("selLst")).toList()) {
            const QVariantMap piece = v.toMap();
            // A note can run over several pages: its pieces on other pages are left to the calls
            // for those pages.
            if (piece.value(QStringLiteral("pageNo")).toInt() != enginePage)
                continue;
            const QRectF view = image->cvtRectToView(piece.value(QStringLiteral("rect")).toRectF()).normalized();
            pieces << QRectF(at.x() + view.x() * sx, at.y() + view.y() * sy, view.width() * sx,
                             view.height() * sy);
        }
        if (pieces.isEmpty())
            continue;
        QStringList comments;
        for (const QVariant &v : note->notes()) {
            const QVariantMap c = v.toMap();
            // Comments of other types do not reach the sticky note.
            if (c.value(QStringLiteral("type")).toString() == QLatin1String("TextNote"))
                comments << c.value(QStringLiteral("text")).toString();
        }
        using PdfPageEditor::Annotation;
        // A note that is not a text selection gets a rectangle. A text selection is highlighted
        // when its style fills the excerpt and underlined otherwise.
        const Annotation::Kind kind = !data.value(QStringLiteral("texSelMode")).toBool()
            ? Annotation::Square
            : excerptFilled(note->highlight_style(), true, !note->highlights().isEmpty())
            ? Annotation::Highlight
            : Annotation::Underline;
        // documentPages does not count this page yet, so it is the page's index from 0: the third
        // page drawn gets 2. With 4 notebook pages in front, finish() turns that into 6.
        m_annotations += PdfExport::noteAnnotations(
            m_outcome.documentPages, kind, pieces, at,
            note->notetitle(), note->highlight_text(), comments,
            QlHighlightStyle::highlightColorForExport(note->highlight_style(), QColor(0xF5, 0xC2, 0x42)));
    }
}

// Runs after a cancel too: the pages drawn up to then are still joined and offered for saving.
// When the reader is gone the file is made all the same, and the steps that restore its window are
// skipped.
void NotedBookPdfExport::finish()
{
    BookViewController *r = m_reader;
    if (r && !m_origBook.isEmpty() && m_origBook != r->currentBookMd5()) {
        auto tool = QlModelTool::globalInstance();
        if (QlBook *book = tool ? tool->getBookFromMd5(m_origBook) : nullptr)
            r->openBookTopicidNoteidBookLocation(book, r->currTopicId(), QString(), std::nullopt);
    }
    if (r) {
        // Switched off before refreshPages() below, so that the page views made there are for
        // reading again.
        r->setSyncmode(false);
        r->setCancelPdfExport(false);
    }
    m_outcome.cancelled = m_cancelled;
    // The painter ends first, then the writer goes, then the parts are joined: the PDF is
    // completed when the painter ends, and concatenate() works from the file on disk.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();

    // The notebook's parts lead and the document pages follow, the order on which the shift of the
    // annotations' page numbers rests. m_pagesPath joins in when a page was drawn; the writer has
    // no pages to give otherwise.
    QStringList parts = m_notebookFiles;
    if (m_outcome.documentPages > 0)
        parts << m_pagesPath;
    QString why;
    if (parts.isEmpty()) {
        if (m_outcome.error.isEmpty())
            m_outcome.error = tr("There were no pages to export.");
    } else if (PdfPageEditor::concatenate(parts, m_outcome.tempFile, &why)) {
        m_outcome.written = true;
        if (m_outcome.documentPages > 0 && !m_annotations.isEmpty()) {
            // The document pages follow the notebook's own.
            QList<PdfPageEditor::Annotation> placed = m_annotations;
            for (PdfPageEditor::Annotation &a : placed)
                a.page += m_outcome.notebookPages;
            QString failed;
            if (PdfPageEditor::annotate(m_outcome.tempFile, placed, &failed)) {
                m_outcome.annotations = int(placed.size());
            } else {
                // Not the end of the export: `written` stays true, and offerSave() tells the user
                // that the marks are missing.
                qCWarning(lcPdfExport) << "notes not written as annotations:" << failed;
                m_outcome.annotationError = failed;
            }
        }
    } else {
        m_outcome.error = tr("The PDF file could not be written: %1").arg(why);
    }

    // The window as it was.
    if (r) {
        if (m_restorePane)
            m_restorePane();
        m_restorePane = nullptr;
        if (m_backSize.isValid())
            r->view()->resize(m_backSize);
        if (m_backLayout == 0 && r->pageLayout() != 0)
            r->transLayoutDir();
        r->layoutBookView(true);
        r->setFocusNoteIds({});
        r->refreshPages();
        // The old place means something in the old document alone, so nothing is moved if another
        // one is open. For an EPUB m_origPageNo is the chapter counted from 1, hence the - 1, and
        // m_origScreen is the screen within it.
        if (!m_origBook.isEmpty() && m_origBook == r->currentBookMd5()) {
            if (ReaderEpubPage *chapter = r->isEpubOpen() ? r->epubPage() : nullptr) {
                if (chapter->index != m_origPageNo - 1)
                    r->showEpubChapter(m_origPageNo - 1);
                if (m_origScreen >= 0)
                    chapter->setPageOff(m_origScreen);
            } else {
                r->setPageAtIndex(r->indexFromPageNo(m_origPageNo));
            }
        }
        r->tilePages();
    }
    if (m_hud) {
        // Closing a progress dialog emits canceled(); disconnected first, it cannot set
        // m_cancelled after the run.
        m_hud->disconnect(this);
        m_hud->close();
        m_hud->deleteLater();
    }
    // Cleared before the signal, so that its slots see the export as over. finished() tells that
    // the window is back, while done() follows from offerSave() once the user has answered the
    // save panel.
    m_running = false;
    emit finished();
    offerSave();
}

// The result still lies in the export's temporary folder, which is removed with m_dir, so it has
// to be copied out here. The message boxes are shown with open() and do not block, so the save
// panel follows without waiting for them. Each way out emits done().
void NotedBookPdfExport::offerSave()
{
    QWidget *parent = m_reader ? m_reader->view() : nullptr;
    if (!m_outcome.written) {
        if (parent && !m_outcome.error.isEmpty()) {
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Export to PDF"), m_outcome.error,
                                        QMessageBox::Ok, parent);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        emit done();
        return;
    }
    if (parent && !m_outcome.annotationError.isEmpty()) {
        // The pages are whole; the notes' marks, which only their annotation objects draw,
        // are missing.
        auto *box = new QMessageBox(
            QMessageBox::Warning, tr("Export to PDF"),
            tr("The pages are written, but the notes' highlights could not be added to them: %1")
                .arg(m_outcome.annotationError),
            QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (parent && !m_outcome.unavailable.isEmpty()) {
        // Said plainly rather than left out silently.
        auto *box = new QMessageBox(
            QMessageBox::Information, tr("Export to PDF"),
            tr("The %1 pages are not available in this version; the file holds the other pages.")
                .arg(m_outcome.unavailable.join(tr(" and "))),
            QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    const QString folder = FilePanelFolder::savingStart(
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QString proposed = QDir(folder).filePath(QFileInfo(m_outcome.tempFile).fileName());
    // A panel that is not set counts as the user backing out: savedFile stays empty and no message
    // appears.
    QString chosen = savePanel() ? savePanel()(parent, proposed) : QString();
    if (chosen.isEmpty()) {
        emit done();
        return;
    }
    FilePanelFolder::remember(chosen);
    // "notes" becomes "notes.pdf" and "v1.2" becomes "v1.2.pdf", while "notes.PDF" stays as it is.
    if (QFileInfo(chosen).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        chosen += QStringLiteral(".pdf");
    QString why;
    // When just the copy fails, `written` remains true; an empty savedFile and the text in `error`
    // tell that the file did not reach the chosen place.
    if (PdfExport::saveCopy(m_outcome.tempFile, chosen, &why))
        m_outcome.savedFile = chosen;
    else
        m_outcome.error = why;
    // The user learns where the file is, or where and why it is not: there may be no file
    // manager to show it.
    if (tellSaved())
        tellSaved()(chosen, why);
    emit done();
}
