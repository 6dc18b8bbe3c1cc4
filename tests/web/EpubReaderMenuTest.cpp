// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's chapter page and its note menu: the corpus book opened by the reader through
// the real chapter view, whose menu opens only when the reader's menu check lets it (link
// popup, note editors, the research browser over the point, the display mode, a chapter view
// that is not the reader's page).
#include <web/EPubWebView.h>
#include <web/EPubWebViewDelegate.h>
#include <web/ReaderChapterObserver.h>
#include <web/ReaderEpubViews.h>

#include <widgets/PopupActionMenu.h>

#include "../db/NotebookFixture.h"
#include "../reader/StandInPane.h"
#include "WebWait.h"
#include "ReaderStandIns.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <reader/BookViewController.h>
#include <reader/ReaderEpub.h>
#include <reader/ReaderServices.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/NotedBookPdfExport.h>
#include <web/EpubPackageWriter.h>

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace {

const char *const kMenuBook = CORVANELLE_CORPUS_DIR "/epub/live-manual.en.epub";
// The book the store gives the reader; empty: the corpus book above.
QString g_bookPath;

class MenuStore final : public ReaderStore
{
public:
    QString bookPath(const QString &) override
    {
        return g_bookPath.isEmpty() ? QString::fromUtf8(kMenuBook) : g_bookPath;
    }
    ReadingState readingState(const QString &) override { return {}; }
    void setFontScale(const QString &, double) override {}
    void setFontName(const QString &, const QString &) override {}
    QVariantMap topicOptions(const QString &) override { return {}; }
    void setTopicOptions(const QString &, const QVariantMap &) override {}
    int bookCountOfTopic(const QString &) override { return 1; }
    QVariantMap uiStatus() override { return {}; }
    void setUiStatusValue(const QString &, const QVariant &) override {}
    QVariantMap settingsCropMaps() override { return {}; }
    void stampVisit(const QString &, const QString &) override {}
    NoteAnchor noteAnchor(const QString &) override { return {}; }
    int notesCountBetween(const QString &, const QString &, int, int) override { return 0; }
    OutlineNoteInfo outlineNote(const QString &) override { return {}; }
};

class MenuBoard final : public StandInBoard
{
public:
    int display = 1;
    QWidget *widget = nullptr;
    bool readOnly = false;
    int studyMode() const override { return 1; }
    int displayMode() const override { return display; }
    bool notEditable() const override { return readOnly; }
    QWidget *boardWidget() const override { return widget; }
};

// A chapter view's observer that lets every menu show, over `host`.
class OpenObserver final : public EPubWebViewDelegate
{
public:
    explicit OpenObserver(QWidget *host) : m_host(host) {}
    QWidget *menuHostView(EPubWebView *) override { return m_host; }

private:
    QWidget *m_host;
};

class EpubReaderMenuTest : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        savedMakers = ReaderEpubMakers::installed();
        installReaderEpub();
        ReaderStore::setShared(std::make_unique<MenuStore>());
        ReaderHosts &hosts = ReaderHosts::shared();
        savedHosts = hosts;
        hosts.studyBoard = [this](const QObject *) -> ReaderStudyBoard * { return &board; };
        hosts.documentPane = [this](const QObject *) -> ReaderDocumentPane * { return &pane; };
        hosts.researchBrowserView = [this](const BookViewController *) { return browser; };
        window.resize(1000, 760);
        board.widget = &window;
    }
    void TearDown() override
    {
        if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
            menu->dismissAnimated(false);
        reader.reset();
        g_bookPath.clear();
        ReaderHosts::shared() = savedHosts;
        ReaderStore::setShared(nullptr);
        ReaderEpubMakers::installed() = savedMakers;
        NotebookFixture::TearDown();
    }

    // Focuses a highlight of the page as the page's scripts report it.
    static void focusHighlight(EPubWebView *view, QlBookNote *note)
    {
        view->setBookNotes({note});
        QJsonObject state = view->pageState();
        state.insert("focus", note->noteid());
        state.insert("focusPoints", QJsonArray{120, 200, 300, 240});
        view->findChild<EPubBridge *>()->state(state);
    }
    // Whether the page has answered every highlight list sent to it (a view without a page
    // is sent none): its answer to a list is the state that follows it, which also ends a
    // focus the test pushed before it came.
    static bool pageTookLists(EPubWebView *view)
    {
        const auto answered = [view] {
            return view->pageState().value(QStringLiteral("listSeq")).toInt(-1) == view->listSequence();
        };
        return !view->loaded() || webtest::waitUntil(answered, 20000);
    }
    // Whether asking the chapter view for the focused highlight's note menu shows one (closed
    // again at once). Focusing sent the page the note's list: the next case starts once the
    // page has answered it.
    static bool menuOpens(EPubWebView *view, QlBookNote *note)
    {
        focusHighlight(view, note);
        view->refreshContextMenu();
        PopupActionMenu *menu = PopupActionMenu::currentMenu();
        if (menu)
            menu->dismissAnimated(false);
        EXPECT_TRUE(pageTookLists(view)) << "the page did not answer its highlight list";
        return menu != nullptr;
    }

    ReaderEpubMakers savedMakers;
    ReaderHosts savedHosts;
    MenuBoard board;
    readertest::StandInPane pane;
    QWidget *browser = nullptr;
    QWidget window;
    std::unique_ptr<BookViewController> reader;
};

TEST_F(EpubReaderMenuTest, TheChapterPageShowsItsNoteMenuOnlyWhereTheReaderLetsIt)
{
    reader = std::make_unique<BookViewController>();
    reader->view()->setParent(&window);
    reader->view()->setGeometry(0, 0, 700, 760);
    window.show();
    ASSERT_TRUE(reader->openDocument({dbtest::docA(), QStringLiteral("live-manual.en.epub"), true}, dbtest::topicA,
                                     QString(), std::nullopt))
        << reader->lastOpenError().toStdString();
    auto *page = reader->view()->findChild<EPubWebView *>(QStringLiteral("epubChapterPage"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::waitUntil([&] { return !page->inLoading() && !page->pageState().isEmpty(); }, 30000));
    ASSERT_TRUE(pageTookLists(page)) << "the page did not answer the reader's highlight list";
    QlBookNote *note = insertNote(mainContext(), {{"noteid", "MENUNOTE"}, {"topicid", dbtest::topicA},
                                                  {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"}});

    // Views the side-notes column and the research browser show over the window.
    QWidget popup(&window), editor(&window), browserView(&window);
    popup.setGeometry(720, 0, 280, 300);
    editor.setGeometry(720, 320, 280, 300);
    // The focused highlight's menu point, in the window.
    ASSERT_TRUE(menuOpens(page, note));
    const QPoint menuPoint = page->mapTo(&window, page->popoverPoint().toPoint());

    enum Editor { NoEditor, PlainEditor, NoteLineEditor, ModalNoteLineEditor };
    struct Case
    {
        const char *name;
        bool popupShown;
        Editor editor;
        int browserOver; // 0 none, 1 over the menu point, 2 elsewhere
        int display;
        bool menu;
    } cases[] = {
        {"nothing over the page", false, NoEditor, 0, 1, true},
        {"book mode", false, NoEditor, 0, 2, true},
        {"notebook pane alone", false, NoEditor, 0, 0, false},
        {"a link popup shown", true, NoEditor, 0, 1, false},
        {"the research browser over the point", false, NoEditor, 1, 1, false},
        {"the research browser, the point outside it", false, NoEditor, 2, 1, true},
        {"a plain note editor", false, PlainEditor, 0, 1, false},
        {"a modal note editor", false, ModalNoteLineEditor, 0, 1, false},
        // The check allows it, but the note menu never opens while a note editor is open.
        {"a note-line editor", false, NoteLineEditor, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pane.popup = c.popupShown ? &popup : nullptr;
        pane.editor = c.editor == NoEditor ? nullptr : &editor;
        pane.editorHasNoteLine = c.editor == NoteLineEditor || c.editor == ModalNoteLineEditor;
        pane.editorModal = c.editor == ModalNoteLineEditor;
        board.display = c.display;
        browser = c.browserOver ? &browserView : nullptr;
        browserView.setVisible(c.browserOver != 0);
        if (c.browserOver == 1)
            browserView.setGeometry(QRect(menuPoint - QPoint(40, 40), QSize(80, 80)));
        else if (c.browserOver == 2)
            browserView.setGeometry(QRect(menuPoint + QPoint(60, 60), QSize(80, 80)));
        EXPECT_EQ(menuOpens(page, note), c.menu);
    }

    // Another chapter view asking the same reader lies outside the reader's page (observed by
    // one that lets it, it shows its menu).
    pane = readertest::StandInPane();
    board.display = 1;
    browser = nullptr;
    EPubWebView other(&window);
    other.setGeometry(0, 0, 700, 760);
    other.show();
    OpenObserver open(&window);
    other.setControllerThatObserves(&open);
    EXPECT_TRUE(menuOpens(&other, note));
    ReaderChapterObserver observer(reader.get());
    other.setControllerThatObserves(&observer);
    EXPECT_FALSE(menuOpens(&other, note));
    other.setControllerThatObserves(nullptr);
    EXPECT_TRUE(menuOpens(page, note));

    // Without the book the reader lets no chapter view show its menu.
    reader->closeBook();
    other.setControllerThatObserves(&observer);
    EXPECT_FALSE(menuOpens(&other, note));
    other.setControllerThatObserves(nullptr);
}

// The window's note commands (keys and menu items, through the document pane) reach a book's
// focused highlight: the reader handed them to its PDF focus, which a book never has.
TEST_F(EpubReaderMenuTest, TheReadersNoteCommandsActOnTheChaptersFocusedHighlight)
{
    reader = std::make_unique<BookViewController>();
    reader->view()->setParent(&window);
    reader->view()->setGeometry(0, 0, 700, 760);
    window.show();
    ASSERT_TRUE(reader->openDocument({dbtest::docA(), QStringLiteral("live-manual.en.epub"), true}, dbtest::topicA,
                                     QString(), std::nullopt))
        << reader->lastOpenError().toStdString();
    auto *page = reader->view()->findChild<EPubWebView *>(QStringLiteral("epubChapterPage"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::waitUntil([&] { return !page->inLoading() && !page->pageState().isEmpty(); }, 30000));
    ASSERT_TRUE(pageTookLists(page));
    QlBookNote *note = insertNote(mainContext(), {{"noteid", "KEYNOTE"}, {"topicid", dbtest::topicA},
                                                  {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"},
                                                  {"highlight_style", "quills-annotation13"}});
    focusHighlight(page, note);
    ASSERT_EQ(page->currNote(), note);
    EXPECT_TRUE(reader->doCommand(QStringLiteral("EditColorNoteIndex12")));
    EXPECT_EQ(note->highStyleColorType(), 12);
    EXPECT_TRUE(reader->doCommand(QStringLiteral("EditFillNoteIndex2")));
    EXPECT_EQ(note->highStyleFillType(), 2);
    EXPECT_EQ(note->highlight_style(), QStringLiteral("quills-annotation2c"));
    EXPECT_TRUE(pageTookLists(page));
}

// What a chapter's selection may do follows the reader's window: a read-only board takes no
// excerpts, the in-app browser covering the window leaves the selection no commands, and a
// comment typed beside a note in the side-notes column is where the selection's comment goes.
TEST_F(EpubReaderMenuTest, TheChaptersSelectionFollowsTheReadersWindow)
{
    reader = std::make_unique<BookViewController>();
    EPubWebView view(&window);
    ReaderChapterObserver observer(reader.get());
    view.setControllerThatObserves(&observer);
    QJsonObject state = view.pageState();
    state.insert("selection", QJsonObject{{"collapsed", false},
                                          {"record", QJsonObject{{"start", "t1|0"}}},
                                          {"text", "chapter words"}});
    view.findChild<EPubBridge *>()->state(state);
    ASSERT_FALSE(view.isSelectionEmpty());
    bool covering = false;
    ReaderHosts::shared().browserFullScreen = [&](const BookViewController *r) {
        return r == reader.get() && covering;
    };
    struct Case
    {
        const char *what;
        std::function<void(bool)> set;
        std::function<bool()> answer;
    };
    const Case cases[] = {
        {"a read-only board", [&](bool on) { board.readOnly = on; },
         [&] { return observer.notEditable(&view); }},
        {"the in-app browser covering the window", [&](bool on) { covering = on; },
         [&] { return !view.canPerformAction(QStringLiteral("copy:")); }},
        {"a comment typed beside a note",
         [&](bool on) { pane.inlineNoteId = on ? QStringLiteral("SIDE") : QString(); },
         [&] { return view.commandState().editingFootNote; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.answer());
        c.set(true);
        EXPECT_TRUE(c.answer());
        c.set(false);
    }
    view.setControllerThatObserves(nullptr);
}

TEST_F(EpubReaderMenuTest, DeletingAChapterNoteHandsTheNoteItselfToTheNotebookViews)
{
    reader = std::make_unique<BookViewController>();
    QlBookNote *note = insertNote(mainContext(), {{"noteid", "DELNOTE"}, {"topicid", dbtest::topicA},
                                                  {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"}});
    tool()->savedb();
    QObject listener;
    QList<Notification> posts;
    for (const char *name : {"ReloadDigestNotes", "RefreshAfterDBChange"})
        NotificationCenter::defaultCenter()->addObserver(&listener, QString::fromLatin1(name), nullptr,
                                                         [&](const Notification &n) { posts << n; });
    ReaderChapterObserver observer(reader.get());
    observer.webViewDeleteBookNote(nullptr, note);

    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("DELNOTE")), nullptr);
    ASSERT_EQ(posts.size(), 2);
    // The notebook pane, the forum map and the other readers find the note, its notebook and
    // what happened to it under these keys; the reader is the sender they route by.
    const Notification &reload = posts.at(0);
    EXPECT_EQ(reload.name, QStringLiteral("ReloadDigestNotes"));
    EXPECT_EQ(reload.object, reader.get());
    EXPECT_EQ(reload.userInfo.value(QStringLiteral("note")).value<QlBookNote *>(), note);
    EXPECT_EQ(reload.userInfo.value(QStringLiteral("command")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(posts.at(1).name, QStringLiteral("RefreshAfterDBChange"));
    EXPECT_EQ(posts.at(1).userInfo.value(QStringLiteral("topicid")).toString(), dbtest::topicA);
}

// The page numbers a PDF's pages show, as text: the last line of each page that is a number
// alone (0 for a page without one).
QList<int> pageBadges(const QString &pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    tool.waitForFinished(60000);
    QList<int> badges;
    QStringList pages = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\f'));
    // Every page ends in a form feed: what follows the last one is no page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (const QString &text : pages) {
        int badge = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (const auto m = QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s*$")).match(line); m.hasMatch())
                badge = m.captured(1).toInt();
        badges << badge;
    }
    return badges;
}

// An EPUB gives the annotated export its screens, chapter after chapter. Asked for the whole
// book, every screen of every chapter is a page, its badge numbered on through the book; asked
// for pages with notes, only the screens of the chapter holding a note, numbered as they were
// in the whole book. Each page carries the screen as the chapter drew it, and the reader is
// back on the chapter it showed.
TEST_F(EpubReaderMenuTest, AnEpubGivesTheAnnotatedExportItsScreensNumberedThroughTheBook)
{
    QTemporaryDir dir;
    EpubPackageWriter writer;
    EpubPackageWriter::Metadata metadata;
    metadata.title = QStringLiteral("Export book");
    writer.setMetadata(metadata);
    const auto chapter = [](const char *word, int paragraphs) {
        QByteArray body;
        for (int i = 0; i < paragraphs; ++i)
            body += "<p>" + QByteArray(word) + " " + QByteArray::number(i)
                + " Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor"
                  " incididunt ut labore et dolore magna aliqua.</p>";
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
               "<head><title>" + QByteArray(word) + "</title></head><body>" + body + "</body></html>";
    };
    const QString xhtml = QStringLiteral("application/xhtml+xml");
    writer.addItem({QStringLiteral("one.xhtml"), chapter("alpha", 90), xhtml, true, QStringLiteral("One")});
    writer.addItem({QStringLiteral("two.xhtml"), chapter("beta", 60), xhtml, true, QStringLiteral("Two")});
    writer.addItem({QStringLiteral("three.xhtml"), chapter("gamma", 8), xhtml, true, QStringLiteral("Three")});
    g_bookPath = dir.filePath(QStringLiteral("export.epub"));
    ASSERT_TRUE(writer.write(dir.filePath(QStringLiteral("work")), g_bookPath).ok());

    const QString md5 = QString(64, QLatin1Char('c'));
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    // The pause after the pane takes the canvas is the program's own: the engine takes the
    // new size a moment later, and a chapter loaded before would be laid out for the old one.
    NotedBookPdfExport::timing() = {0, NotedBookPdfExport::Timing().setupMs, 0, 0, 100, 300, 250};
    NotedBookPdfExport::savePanel() = [&](QWidget *, const QString &) { return saved; };
    NotedBookPdfExport::tellSaved() = [](const QString &, const QString &) {};
    const auto restore = qScopeGuard([] {
        NotedBookPdfExport::timing() = NotedBookPdfExport::Timing();
        NotedBookPdfExport::savePanel() = nullptr;
        NotedBookPdfExport::tellSaved() = nullptr;
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_exportpdfsetting"));
    });

    reader = std::make_unique<BookViewController>();
    reader->view()->setParent(&window);
    reader->view()->setGeometry(0, 0, 700, 760);
    window.show();
    ASSERT_TRUE(reader->openDocument({md5, QStringLiteral("export.epub"), true}, dbtest::topicA, QString(),
                                     std::nullopt))
        << reader->lastOpenError().toStdString();
    ReaderEpubPage *page = reader->epubPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::waitUntil([&] { return !page->inLoading() && page->pageCount() > 0; }, 30000));
    // An excerpt in the second chapter, and a point note (a place mark) in the third.
    insertNote(mainContext(), {{"noteid", "EXPNOTE"}, {"topicid", dbtest::topicA}, {"bookmd5", md5},
                               {"startpage", 2}, {"endpage", 2}, {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"},
                               {"highlight_text", "beta 0"}});
    insertNote(mainContext(), {{"noteid", "EXPMARK"}, {"topicid", dbtest::topicA}, {"bookmd5", md5},
                               {"startpage", 3}, {"endpage", 3}, {"startpos", "t1|0|0.1"}, {"endpos", "t1|0|0.1"}});
    tool()->savedb();

    // Runs the export; the pages written when each chapter was done.
    const auto run = [&](bool allBook, QList<int> *afterChapters) {
        UserDefaults::standardUserDefaults()->setObjectForKey(
            QVariantMap{{"ExportAllbook", allBook}, {"ExportHighlightedPages", true}, {"ExportMargin", true}},
            QStringLiteral("quillon_exportpdfsetting"));
        QFile::remove(saved);
        if (!reader->renderNotedBookToPdf(0))
            return false;
        NotedBookPdfExport *e = reader->pdfExport();
        QEventLoop loop;
        QObject::connect(e, &NotedBookPdfExport::done, &loop, &QEventLoop::quit);
        QObject::connect(e, &NotedBookPdfExport::progress, &loop,
                         [e, afterChapters] { *afterChapters << e->outcome().documentPages; });
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        loop.exec();
        return !e->running() && e->outcome().written;
    };
    QList<int> whole, noted;
    ASSERT_TRUE(run(true, &whole));
    ASSERT_EQ(whole.size(), 3);
    const int pages = whole.last();
    ASSERT_GT(whole.at(0), 1) << "the first chapter takes several screens";
    ASSERT_GT(whole.at(1), whole.at(0));
    ASSERT_GT(pages, whole.at(1));
    QList<int> numbers;
    for (int i = 1; i <= pages; ++i)
        numbers << i;
    EXPECT_EQ(pageBadges(saved), numbers);
    // Every page holds the chapter's screen as a picture.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), saved});
    images.waitForFinished(60000);
    const QStringList rows = QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSet<int> pictured;
    for (const QString &row : rows.mid(2))
        pictured.insert(row.simplified().section(QLatin1Char(' '), 0, 0).toInt());
    EXPECT_EQ(pictured.size(), pages);
    EXPECT_EQ(page->index, 0) << "back on the chapter it showed";

    ASSERT_TRUE(run(false, &noted));
    numbers.clear();
    for (int i = whole.at(0) + 1; i <= whole.at(1); ++i)
        numbers << i;
    EXPECT_EQ(pageBadges(saved), numbers) << "the second chapter's screens, numbered on from the first's";
    EXPECT_EQ(reader->pdfExport()->outcome().documentPages, int(numbers.size()));
}

} // namespace
