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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const char *const kMenuBook = CORVANELLE_CORPUS_DIR "/epub/live-manual.en.epub";

class MenuStore final : public ReaderStore
{
public:
    QString bookPath(const QString &) override { return QString::fromUtf8(kMenuBook); }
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
    int studyMode() const override { return 1; }
    int displayMode() const override { return display; }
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

} // namespace
