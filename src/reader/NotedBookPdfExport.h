// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Writing a notebook's documents, page by page with their notes beside them, into one PDF:
// first the notebook's own pages (mind map, outline and their drafts, made by the panes above
// the reader through NotebookPdfPages), then every document page that carries notes (or all
// of them), each drawn on a fixed canvas with its excerpts and the side-notes column.
//
// The export turns the reader to each page in turn and lets it load and lay the page out
// between captures, so it is a chain of short steps on the main thread's event loop. It
// persists nothing while it runs: hidden links and highlights and the plain theme are
// render-time choices of the export (the reader's export flag), so a crash or kill leaves
// every setting as it was. The pages go to a private temporary folder; the file the user
// chooses is written beside its place and renamed over it, and only then shown.

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <engine/fitz/PdfPageEditor.h>

#include <functional>
#include <memory>

class BookViewController;
class PDFPageView;
class QlBookNote;
class QPainter;
class QPdfWriter;
class QProgressDialog;
class QTemporaryDir;
class QWidget;

namespace PdfExport {

// The render mode's bits: value & 3 picks what is written, 4 limits it to the focus notes.
enum Mode { DocumentsAfterNotebook = 0, OutlineOnly = 1, MindMapOnly = 2, NotebookOnly = 3 };
constexpr int FocusOnly = 4;

// The export setting as this export reads it.
struct Setting
{
    bool allBook = false;
    bool mindMap = true;
    bool outline = true;
    bool highlightedPages = true;
    bool margin = false;
};
// From the stored setting (the export dialog's, defaults applied; keys missing from a stored
// dictionary read as off) and the render mode's override (outline only, mind map only).
Setting settingFor(const QVariantMap &stored, int renderMode);

// The page canvas: 1024 x 1366 for documents whose typical page is at least as tall as wide,
// 1366 x 1024 otherwise.
QSizeF canvasSize(double verticalPageRatio);

// A note as the page filter sees it.
struct NoteExtent
{
    int startPage = 0;
    int endPage = 0;
    QString startPos;
    QString endPos;
    bool annotation = false;
};
// The count of printable things on a page: 1 for a map sketch with comments, 1 for each note
// that spans pages or positions or is an annotation. Point notes (bookmarks, page anchors)
// count nothing.
int printableCount(bool sketchHasComments, const QList<NoteExtent> &notes);

// The output file's name for a notebook title: a plain file name (no folders, no control
// characters, not hidden) ending in "_withCorvanelles.pdf".
QString outputFileName(const QString &notebookTitle);

// The documents to print, in order: the notebook's own document, then (study mode 2 only)
// those of its list; outside study mode 2 only the open document. Only PDF and EPUB files that
// exist count, each once.
QStringList booksToPrint(int studyMode, const QString &localBookMd5, const QString &bookList,
                         const QString &openMd5,
                         const std::function<QString(const QString &md5)> &pathOf);

// A note of a printed page as the annotations other PDF readers list, on `page` of the
// output: its excerpt as a highlight (or, for a text excerpt drawn without fill, an
// underline) over the line pieces, or as a square around a picture, with the title and the
// excerpt's text; its comments as a sticky note beside it. `pieces` are the excerpt's pieces
// on this page, already on the canvas; `within` is the page's place on the canvas, where the
// sticky note stays. The page leaves that mark undrawn, so the annotation is the one mark.
QList<PdfPageEditor::Annotation> noteAnnotations(int page, PdfPageEditor::Annotation::Kind kind,
                                                 const QList<QRectF> &pieces, const QRectF &within,
                                                 const QString &title, const QString &excerpt,
                                                 const QStringList &comments, const QColor &colour);

// Puts a copy of `source` at `target` (placeCopy: the target is never removed before a complete
// copy is in place, and nothing partial stays). False with the reason, in words for the user.
bool saveCopy(const QString &source, const QString &target, QString *error);

} // namespace PdfExport

// The notebook's own pages, made by the panes above the reader (the mind map, the outline).
// Each writes a PDF of pages of the given size to `path` and answers the number of pages
// written: 0 for nothing to show (an outline without rows), -1 for a failure. Unset: the
// pages are not available and the export goes on without them, saying so.
struct NotebookPdfPages
{
    struct Request
    {
        QString topicid;
        QString bookmd5;
        QString draftNoteId; // empty: the notebook's own map or outline
        bool focusMode = false; // honour the notebook's focus (not for drafts)
        QSizeF pageSize;
        QString path;
        QWidget *host = nullptr; // the view the pane's throw-away views are built in
    };
    std::function<int(const Request &)> mindMap;
    std::function<int(const Request &)> outline;

    static NotebookPdfPages &shared();
};

class NotedBookPdfExport : public QObject
{
    Q_OBJECT
public:
    // The pauses of the chain; tests and benchmarks shorten them.
    struct Timing
    {
        int prepareMs = 100;
        int setupMs = 1000;
        int stepMs = 20;
        int lowMemoryStepMs = 2000;
        // EPUB: the wait for a chapter to load, the one settling wait after the first load,
        // and the wait for a screen of a chapter to be drawn with its side notes.
        int epubLoadMs = 200;
        int epubSettleMs = 1000;
        int epubScreenMs = 300;
    };
    static Timing &timing();
    // Where the user saves (empty: cancelled) and how the user is told where the file went, or
    // why it could not be put there (`reason` not empty); the defaults are a save panel in the
    // Downloads folder and the application's notice of saved files.
    static std::function<QString(QWidget *parent, const QString &proposedPath)> &savePanel();
    static std::function<void(const QString &path, const QString &reason)> &tellSaved();

    struct Outcome
    {
        bool written = false;    // a file was made (possibly with only some pages)
        bool cancelled = false;
        int notebookPages = 0;
        int documentPages = 0;
        QString tempFile;        // in the export's private folder
        QString savedFile;       // where the user saved it, when they did and it worked
        QString error;           // why writing or saving failed
        QStringList unavailable; // notebook parts that could not be made
        int annotations = 0;     // annotation objects written for the notes
        QString annotationError; // why the notes could not be written as annotations
    };

    NotedBookPdfExport(BookViewController *reader, int renderMode);
    ~NotedBookPdfExport() override;

    // Starts the chain; false when an export already runs for the reader or nothing is open.
    bool start();
    // Stops after the current step; the pages written so far are still offered.
    void cancel() { m_cancelled = true; }
    bool running() const { return m_running; }
    // The progress display while pages are written; its Cancel stops the export.
    QProgressDialog *progressDisplay() const;
    bool cancelled() const { return m_cancelled; }
    const Outcome &outcome() const { return m_outcome; }
    const PdfExport::Setting &setting() const { return m_setting; }
    QSizeF canvas() const { return m_canvas; }

signals:
    void progress(double fraction);
    // The file was written (or failed) and the window is back as it was; the save panel
    // follows.
    void finished();
    // The whole export is over, saved or not.
    void done();

private:
    void setUp();
    void step();
    void finish();
    void offerSave();
    bool stepPdf();
    bool stepEpub();
    void exportNotebook();
    int renderNotebookPart(bool map, const QString &draft, const QString &name);
    void renderPage(int pageNo);
    // Starts a page of the output and paints the pane around the reader's page (the page
    // itself left out); false when the file cannot take another page.
    bool beginPage(QWidget *canvas, QWidget *leaveOut);
    void drawMargin(int pageNo);
    void collectAnnotations(PDFPageView *image, const QRectF &at, int pageNo);
    QWidget *canvasView() const;
    void schedule(int ms, void (NotedBookPdfExport::*fn)());
    QStringList draftList() const;

    QPointer<BookViewController> m_reader;
    QPointer<QProgressDialog> m_hud;
    int m_mode = 0;
    PdfExport::Setting m_setting;
    QSizeF m_canvas;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    QString m_pagesPath;
    QStringList m_notebookFiles;
    QList<PdfPageEditor::Annotation> m_annotations; // pages counted among the document pages
    QStringList m_books;
    long long m_progress = 0;
    // EPUB: the screens of the chapters passed so far (page numbers run on from them), the
    // next screen of the chapter, whether the one settling wait was made, and whether the
    // screen is shown and waits to be drawn.
    int m_epubPassed = 0;
    int m_epubScreen = 0;
    bool m_epubSettled = false;
    bool m_epubScreenShown = false;
    int m_epubLayoutWaits = 0;
    QString m_origBook;
    int m_origPageNo = 0;
    int m_origScreen = -1;
    int m_backLayout = 1;
    QSize m_backSize;
    std::function<void()> m_restorePane;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_pageOpen = false;
    Outcome m_outcome;
};
