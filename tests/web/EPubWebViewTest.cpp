// SPDX-License-Identifier: AGPL-3.0-or-later
// The chapter view with a real page: the corpus book unpacked with the safe extractor, its
// highlights made, reloaded and re-laid out; a hostile chapter whose own scripts never run.
#include <web/EPubWebView.h>
#include <web/EUIHighlightingView.h>
#include <web/EpubCoverViews.h>
#include <web/EpubChapter.h>
#include <web/LinkPopupView.h>

#include <platform/media/SpeechService.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <platform/web/EpubCoverRenderer.h>

#include "../db/NotebookFixture.h"
#include "WebWait.h"

#include <app/PackageOpener.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <TestWait.h>

namespace {

class FakeReader final : public EPubWebViewDelegate
{
public:
    explicit FakeReader(std::function<QlBookNote *(const QString &)> make) : m_make(std::move(make)) {}
    QlBookNote *webViewNewBookNote(EPubWebView *, const QString &id) override
    {
        made << id;
        return m_make(id);
    }
    void webViewDeleteBookNote(EPubWebView *, QlBookNote *note) override { deleted << note->noteid(); }
    bool notEditable(EPubWebView *) override { return readOnly; }
    void webViewOpenLink(EPubWebView *, const QString &path, const QString &anchor) override
    {
        opened << path + "#" + anchor;
    }
    QlBookNote *noteInEdit(EPubWebView *) override { return editing; }
    QString searchText(EPubWebView *) override { return search; }
    bool reportsSearchHits(EPubWebView *) override { return reportHits; }
    QlBookNote *noteFromId(EPubWebView *, const QString &id) override { return byId ? byId(id) : nullptr; }
    QString currTopicId(EPubWebView *) override { return dbtest::topicA; }
    void setTopicDirty(EPubWebView *, const QString &topic) override { dirty << topic; }
    void endUndoGroup(EPubWebView *) override { groups << "end"; }
    void beginUndoGroup(EPubWebView *, const QString &name, const QString &, const QString &) override
    {
        groups << name;
    }

    QWidget *menuHostView(EPubWebView *) override { return host; }
    void showMessage(EPubWebView *, const QString &message) override { messages << message; }
    void webViewTap(EPubWebView *, const QPointF &point) override { taps << point; }
    void setEpubFocusNote(EPubWebView *, QlBookNote *note) override { focused << (note ? note->noteid() : "none"); }
    bool dismissPopover(EPubWebView *) override { return std::exchange(popover, false); }
    bool isNoteEditableInBookView(EPubWebView *, QlBookNote *note) override
    {
        return !note || !lockedNotes.contains(note->noteid());
    }
    QString findImage(EPubWebView *, const QString &name) override { return pictureChapter.isEmpty() ? QString() : pictureChapter + "|" + name; }
    bool autoDictionaryMode(EPubWebView *) override { return autoDictionary; }
    QWidget *documentPaneView(EPubWebView *) override { return pane; }
    bool presentReference(EPubWebView *, const QString &text, const QRectF &) override
    {
        lookedUp << text;
        return true;
    }
    int studyMode(EPubWebView *) override { return mode; }
    int highlightMode(EPubWebView *) override { return tool; }
    void webViewRefreshPageCount(EPubWebView *view) override { pageCounts << view->pageCount(); }
    void webViewTurnPage(EPubWebView *, int direction) override { turns << direction; }
    bool noteColumnShown(EPubWebView *) override { return columnShown; }
    QStringList noteColumnKeys(EPubWebView *) override { return columnKeys; }

    int mode = 1;
    int tool = 1; // the reader's excerpt tool: 0 select, 1 text, 2 rectangle
    bool columnShown = false;
    QStringList columnKeys;

    bool readOnly = false;
    bool popover = false;
    bool autoDictionary = false;
    QWidget *pane = nullptr;
    QStringList lookedUp;
    QWidget *host = nullptr;
    QStringList messages, focused, lockedNotes;
    QString pictureChapter;
    QList<QPointF> taps;
    QStringList made, deleted, groups, opened, dirty;
    QList<unsigned> pageCounts; // as the reader was told them
    QList<int> turns;           // the page turns the page asked for
    QlBookNote *editing = nullptr;
    QString search;
    bool reportHits = false;
    std::function<QlBookNote *(const QString &)> byId;

private:
    std::function<QlBookNote *(const QString &)> m_make;
};

class EPubWebViewTest : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        ASSERT_TRUE(m_book.isValid());
        const auto extracted = PackageOpener::extractArchive(
            QStringLiteral(CORVANELLE_CORPUS_DIR "/epub/live-manual.en.epub"), m_book.path());
        ASSERT_TRUE(extracted.ok());
        m_reader = std::make_unique<FakeReader>([this](const QString &id) {
            const QDateTime now = QDateTime::currentDateTime();
            return insertNote(mainContext(), {{"noteid", id}, {"highlight_date", now}, {"note_date", now}});
        });
        m_view = std::make_unique<EPubWebView>();
        m_view->resize(900, 640);
        m_view->setBookFolder(m_book.path());
        m_view->setControllerThatObserves(m_reader.get());
        m_view->show();
    }
    void TearDown() override
    {
        m_view.reset();
        NotebookFixture::TearDown();
    }
    bool load(const QString &file)
    {
        QSignalSpy spy(m_view.get(), &EPubWebView::loadedWithSuccess);
        m_view->loadUrl(file, 0);
        return spy.wait(30000) && spy.first().first().toBool();
    }
    QVariant run(const QString &script)
    {
        QVariant out;
        bool done = false;
        m_view->evaluateJavaScript(script, [&](const QVariant &v) {
            out = v;
            done = true;
        });
        // Woken by the answer: a poll that naps would add its nap to every script.
        webtest::waitUntil([&] { return done; }, 10000);
        return out;
    }
    // The manual's long chapter laid out in pages, past the resets that follow its load: the
    // screens it takes side by side.
    double loadPagedChapter()
    {
        m_view->setPageLayout(1);
        [&] { ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/the-basics.xhtml")))); }();
        QTest::qWait(500);
        return run("Math.round(document.documentElement.scrollWidth / innerWidth)").toDouble();
    }
    // The script that selects the whole of a paragraph of the chapter shown, as a user would; a
    // negative index counts from the end.
    static QString selectParagraphScript(int index)
    {
        const QString at =
            index < 0 ? QStringLiteral("ps.length - %1").arg(-index) : QString::number(index);
        return QStringLiteral(
                   "var ps = document.querySelectorAll('#quills-bookinner p'); var p = ps[%1];"
                   "var r = document.createRange(); r.selectNodeContents(p);"
                   "getSelection().removeAllRanges(); getSelection().addRange(r);")
            .arg(at);
    }
    // Selects the paragraph and waits until the view has the selection.
    void selectParagraph(int index)
    {
        run(selectParagraphScript(index) + QStringLiteral("true;"));
        WAIT_FOR(!m_view->isSelectionEmpty(), 20000);
    }
    // Gives the note one text comment and shows it in the page of the chapter loaded: the page
    // answers a list with its state at once, under a sequence above every one it had.
    void showWithComment(QlBookNote *note, const QString &comment)
    {
        note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", comment}}});
        const int before = m_view->pageState().value(QStringLiteral("listSeq")).toInt(0);
        m_view->setBookNotes({note});
        WAIT_FOR(m_view->pageState().value(QStringLiteral("listSeq")).toInt(0) > before, 20000);
    }
    // Waits for a state the page pushes after every script sent before: the page runs scripts
    // in the order they are sent and its pushes reach the program in the order made, so a state
    // it pushes after answering a script sent now (a scroll event asks for one) comes after it
    // took, drew and answered every list and move sent before.
    void settledState()
    {
        const auto pushes = std::make_shared<int>(0);
        const auto atAnswer = std::make_shared<int>(-1);
        QObject watch;
        QObject::connect(m_view.get(), &EPubWebView::stateChanged, &watch, [pushes] { ++*pushes; });
        m_view->evaluateJavaScript(QStringLiteral("window.dispatchEvent(new Event('scroll')); true;"),
                                   [pushes, atAnswer](const QVariant &) { *atAnswer = *pushes; });
        EXPECT_TRUE(testwait::waitUntil([&] { return *atAnswer >= 0 && *pushes > *atAnswer; }, 20000))
            << "no state came after the page answered";
    }
    // The list the page reports once it reflects the program's last list.
    QJsonArray settledList()
    {
        settledState();
        return m_view->pageState().value(QStringLiteral("list")).toArray();
    }

    // The page's state as its scripts push it over the channel, from the page shown now
    // unless it names another.
    void pushState(QJsonObject state)
    {
        if (!state.contains("page"))
            state.insert("page", m_view->sysWebView()->url().fileName());
        m_view->findChild<EPubBridge *>()->state(state);
    }
    void selectText(const QString &text, const QString &rangeId = {})
    {
        QJsonObject state = m_view->pageState();
        state.insert("selection", QJsonObject{{"collapsed", false}, {"text", text}, {"percent", 0.5},
                                              {"record", QJsonObject{{"_startNode", "t7"}, {"_startOffset", 2},
                                                                     {"_endNode", "t7"}, {"_endOffset", 9}}}});
        state.insert("currRangeId", rangeId.isEmpty() ? QJsonValue() : QJsonValue(rangeId));
        pushState(state);
    }

    QTemporaryDir m_book;
    std::unique_ptr<FakeReader> m_reader;
    std::unique_ptr<EPubWebView> m_view;
};

TEST_F(EPubWebViewTest, HighlightsKeepTheirTextAcrossReloadAndFontChange)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    EXPECT_GE(m_view->pageCount(), 1u);
    // Select the text of the third paragraph, as a user would.
    ASSERT_NO_FATAL_FAILURE(selectParagraph(2));
    QlBookNote *note = m_view->highlightFromSelection();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(m_reader->groups, (QStringList{"newNote", "end"}));
    const QString text = note->highlight_text();
    const QString start = note->startpos().section(QLatin1Char('|'), 0, 1);
    const QString end = note->endpos();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(start.startsWith(QLatin1Char('t')));
    // The page lists it under the same id; reconciling makes no second note.
    WAIT_FOR(m_view->pageState().value("list").toArray().size() == 1, 20000);
    QTest::qWait(1300);
    EXPECT_EQ(m_reader->made.size(), 1);
    EXPECT_TRUE(m_reader->deleted.isEmpty());

    auto check = [&](const char *when) {
        const QJsonArray list = settledList();
        ASSERT_EQ(list.size(), 1) << when;
        const QJsonObject r = list.at(0).toObject();
        EXPECT_FALSE(r.value("_unplaced").toBool()) << when;
        EXPECT_EQ(r.value("_text").toString().simplified(), text.simplified()) << when;
        EXPECT_EQ(note->startpos().section(QLatin1Char('|'), 0, 1), start) << when;
        EXPECT_EQ(note->endpos(), end) << when;
    };
    m_view->setBookNotes({note});
    ASSERT_TRUE(load(chapter));
    check("reloaded");
    QSignalSpy again(m_view.get(), &EPubWebView::loadedWithSuccess);
    m_view->setFontSize(170);
    ASSERT_TRUE(again.wait(30000));
    check("larger font");
    m_view->setFontSize(170); // the same size: no reload
    EXPECT_FALSE(m_view->inLoading());
}

// The delete command waits 0.2 s before the page deletes the highlight (its menu goes
// first). Leaving the page, closing the book or the program's end in that time makes the
// deletion at once, so the store does not keep the note; without them the page deletes it
// after its wait. Each deletion reaches the store once.
TEST_F(EPubWebViewTest, ADeletionWaitingToStartIsMadeAtOnceWhenThePageGoes)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const QString other = m_book.filePath(QStringLiteral("OEBPS/about-project.xhtml"));
    struct Case
    {
        const char *name;
        std::function<void()> leave; // nullptr: nothing happens in the wait
        bool pageStays;
    };
    const Case cases[] = {
        {"the book closed", [&] { m_view->flushHighlightEdits(); }, true},
        {"the program ends",
         [&] {
             NotificationCenter::defaultCenter()->postNotificationName(
                 QStringLiteral("ApplicationResignActive"), nullptr);
         },
         true},
        {"another chapter", [&] { m_view->loadUrl(other, 0); }, false},
        {"left alone", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_view->setBookNotes({});
        ASSERT_TRUE(load(chapter));
        ASSERT_NO_FATAL_FAILURE(selectParagraph(2));
        QlBookNote *note = m_view->highlightFromSelection();
        ASSERT_NE(note, nullptr);
        const QString id = note->noteid();
        WAIT_FOR(m_view->pageState().value("list").toArray().size() == 1, 20000);
        QTest::qWait(1300); // the page's new highlight reconciled
        m_reader->deleted.clear();
        ASSERT_EQ(m_view->currNote(), note);

        m_view->delHighlight();
        EXPECT_EQ(m_view->pendingDeletion(), id);
        if (c.leave) {
            c.leave();
            EXPECT_EQ(m_reader->deleted, QStringList{id}) << "made at once";
            EXPECT_TRUE(m_view->pendingDeletion().isEmpty());
        } else {
            EXPECT_TRUE(m_reader->deleted.isEmpty()) << "the page waits before deleting";
        }
        if (!c.pageStays) {
            ASSERT_TRUE(QSignalSpy(m_view.get(), &EPubWebView::loadedWithSuccess).wait(30000));
        }
        WAIT_FOR(!m_reader->deleted.isEmpty(), 10000);
        QTest::qWait(1600); // the wait, the page's own deletion and its reconciliation
        EXPECT_EQ(m_reader->deleted, QStringList{id}) << "deleted once";
        if (c.pageStays) {
            EXPECT_TRUE(settledList().isEmpty()) << "the page draws it no more";
        }
    }
}

// A screen's place names a character on the screen and the screen's own share of the chapter,
// which the reader's label shows for it: the chapter's first text in document order on a
// screen can be a paragraph's number set in the book's margin, to the right of the text the
// screen starts with.
TEST_F(EPubWebViewTest, AScreensPlaceTellsTheScreensShareOfTheChapter)
{
    m_view->resize(1000, 640);
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
    WAIT_FOR(!m_view->resetScrollPending(), 20000);
    settledState();
    const QJsonArray first = m_view->pageState().value("scroll").toArray();
    const double width = m_view->pageState().value("inner").toArray().at(0).toDouble();
    const double length = first.at(2).toDouble();
    ASSERT_GT(width, 0);
    const int screens = int(std::lround(length / width));
    ASSERT_GE(screens, 5);
    for (const int screen : {0, 1, screens / 2, screens - 2, screens - 1}) {
        SCOPED_TRACE(screen);
        m_view->setPageOff(screen);
        WAIT_FOR(m_view->pageState().value("scroll").toArray().at(0).toDouble() == screen * width, 10000);
        settledState();
        const QStringList place = m_view->currentBookMarkString().split(QLatin1Char('|'));
        ASSERT_EQ(place.size(), 3);
        EXPECT_NEAR(place.at(2).toDouble(), screen * width / length, 1e-6);
        // The character it names is on this screen.
        const QVariantList box = run(QStringLiteral(
            "(function () { var w = document.createTreeWalker(document.getElementById('quills-bookinner'),"
            " NodeFilter.SHOW_TEXT), n, i = 0; while ((n = w.nextNode())) { if (i++ !== %1) continue;"
            " var r = document.createRange(); r.setStart(n, %2); r.setEnd(n, %2 + 1);"
            " var q = r.getClientRects()[0]; return q ? [q.left, innerWidth] : []; } return []; })()")
                                         .arg(place.at(0).mid(1).toInt())
                                         .arg(place.at(1).toInt()))
                                     .toList();
        ASSERT_EQ(box.size(), 2);
        EXPECT_GE(box.at(0).toDouble(), 0);
        EXPECT_LT(box.at(0).toDouble(), box.at(1).toDouble());
    }
}

// The screen read comes back by its first words in another layout (another width, another
// text size), where its screen number and its share of the chapter name other words; the page
// put at them keeps answering them until it moves.
TEST_F(EPubWebViewTest, AScreenComesBackByItsWordsInAnotherLayout)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/customizing-run-time-behaviours.xhtml"));
    const QString other = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const auto charOnScreen = [&](const QString &mark) {
        const QStringList p = mark.split(QLatin1Char('|'));
        const QVariantList box = run(QStringLiteral(
            "(function () { var w = document.createTreeWalker(document.getElementById('quills-bookinner'),"
            " NodeFilter.SHOW_TEXT), n, i = 0; while ((n = w.nextNode())) { if (i++ !== %1) continue;"
            " var r = document.createRange(); r.setStart(n, %2); r.setEnd(n, %2 + 1);"
            " var q = r.getClientRects()[0]; return q ? [q.left, innerWidth] : []; } return []; })()")
                                         .arg(p.value(0).mid(1).toInt())
                                         .arg(p.value(1).toInt()))
                                     .toList();
        return box.size() == 2 && box.at(0).toDouble() >= 0 && box.at(0).toDouble() < box.at(1).toDouble();
    };
    m_view->resize(1300, 900);
    ASSERT_TRUE(load(chapter));
    WAIT_FOR(!m_view->resetScrollPending(), 20000);
    m_view->setPageOff(7);
    settledState();
    const QString mark = m_view->readingMark();
    ASSERT_EQ(mark.split(QLatin1Char('|')).size(), 3) << mark.toStdString();
    ASSERT_TRUE(charOnScreen(mark));
    const double share = mark.section(QLatin1Char('|'), 2).toDouble();
    const struct
    {
        const char *name;
        QSize size;
        double font;
        bool whileLoading;
    } cases[] = {
        {"narrower, asked while the chapter loads", {640, 690}, 120, true},
        {"narrower, asked once it has loaded", {640, 690}, 120, false},
        {"a larger text", {1300, 900}, 160, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_view->resize(c.size);
        m_view->setFontSize(c.font);
        ASSERT_TRUE(load(other));
        if (c.whileLoading) {
            QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
            m_view->loadUrl(chapter, 0);
            m_view->setReadingMark(mark, share);
            ASSERT_TRUE(loaded.wait(30000));
        } else {
            ASSERT_TRUE(load(chapter));
            WAIT_FOR(!m_view->resetScrollPending(), 20000);
            m_view->setReadingMark(mark, share);
        }
        WAIT_FOR(charOnScreen(mark), 10000);
        QTest::qWait(500); // past the resets that follow the load
        settledState();
        EXPECT_TRUE(charOnScreen(mark)) << "the words read are off the screen shown";
        const double width = m_view->pageState().value("inner").toArray().at(0).toDouble();
        const double x = m_view->pageState().value("scroll").toArray().at(0).toDouble();
        EXPECT_GT(x, 0);
        EXPECT_EQ(int(x) % int(width), 0) << "the screen shown starts at a screen";
        EXPECT_EQ(m_view->readingMark(), mark.section(QLatin1Char('|'), 0, 1))
            << "unmoved, the screen is still read by the words it was put at";
    }
    // Moved on, it is read by its own first character.
    m_view->setPageOff(m_view->pageOff() + 1);
    settledState();
    EXPECT_NE(m_view->readingMark().section(QLatin1Char('|'), 0, 1), mark.section(QLatin1Char('|'), 0, 1));
    EXPECT_EQ(m_view->readingMark(), m_view->currentBookMarkString());
}

// A chapter's highlights are drawn as the page starts and come back with its first state; a
// list set while the chapter loads replaces the one the page started with.
TEST_F(EPubWebViewTest, HighlightsArriveWithThePagesFirstStateAndALaterListWins)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    auto make = [&](int first, int count) {
        QList<QlBookNote *> notes;
        for (int i = first; i < first + count; ++i) {
            QlBookNote *n = m_reader->webViewNewBookNote(m_view.get(), QStringLiteral("start-%1").arg(i));
            n->setStartpos(QStringLiteral("t%1|0|0.1").arg(i * 2));
            n->setEndpos(QStringLiteral("t%1|1").arg(i * 2 + 1));
            n->setHighlight_style(QStringLiteral("quills-annotation%1").arg(i % 16, 0, 16));
            notes << n;
        }
        return notes;
    };
    auto ids = [](const QJsonArray &list) {
        QStringList out;
        for (const QJsonValue &v : list)
            out << v.toObject().value("_id").toString();
        return out;
    };
    const QList<QlBookNote *> first = make(0, 5);
    // Texts the start list carries to the page as they are.
    const QStringList titles = {QStringLiteral("say \"hi\" \\ back \\\""), QStringLiteral("two\nlines\r\tand a tab"),
                                QStringLiteral("caf\u00e9 \u4e2d\u6587 \U0001F600 \u2028\u2029"),
                                QStringLiteral("</script><b>"), QString(QChar(1)) + QStringLiteral("'\\u0041'")};
    for (int i = 0; i < first.size(); ++i)
        first.at(i)->setNotetitle(titles.at(i));
    m_view->setBookNotes(first);
    QJsonArray atLoad;
    int seqAtLoad = -1;
    QMetaObject::Connection c = QObject::connect(m_view.get(), &EPubWebView::loadedWithSuccess, m_view.get(), [&] {
        atLoad = m_view->pageState().value("list").toArray();
        seqAtLoad = m_view->pageState().value("listSeq").toInt(-1);
    });
    ASSERT_TRUE(load(chapter));
    QObject::disconnect(c);
    EXPECT_EQ(ids(atLoad), (QStringList{"start-0", "start-1", "start-2", "start-3", "start-4"}));
    for (const QJsonValue &v : atLoad)
        EXPECT_FALSE(v.toObject().value("_unplaced").toBool());
    const QJsonArray pageTitles =
        QJsonDocument::fromJson(run("JSON.stringify(highlightList.map(function (h) { return h._title; }))")
                                    .toString()
                                    .toUtf8())
            .array();
    EXPECT_EQ(pageTitles.toVariantList(), QVariant(titles).toList());
    // Drawn once: no second list follows the first state.
    EXPECT_EQ(settledList().size(), 5);
    EXPECT_EQ(m_view->pageState().value("listSeq").toInt(-2), seqAtLoad);
    EXPECT_GT(run("document.querySelectorAll('#quills-under .quills-fill').length").toInt(), 0);

    // Notes changed while the next load runs: the page ends with the new ones only.
    m_view->loadUrl(chapter, 0);
    m_view->setBookNotes(make(10, 3));
    WAIT_FOR(!m_view->inLoading(), 30000);
    WAIT_FOR(ids(m_view->pageState().value("list").toArray()) ==
                 (QStringList{"start-10", "start-11", "start-12"}),
             20000);
    EXPECT_EQ(ids(settledList()), (QStringList{"start-10", "start-11", "start-12"}));
}

// The first state is what the reader and the passes go by until the page pushes another: its
// page count, anchors and highlight places must be those of the page as it shows once drawn,
// comments taking room included, and the chapter must show.
TEST_F(EPubWebViewTest, TheFirstStateReadsThePageAsItShowsOnceDrawn)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const auto restore = qScopeGuard([&] { defaults->setBoolForKey(false, "quillon_epubembedded"); });
    const struct
    {
        const char *name;
        bool comments;
    } cases[] = {{"boxes only", false}, {"comments taking room", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setBoolForKey(c.comments, "quillon_epubembedded");
        QList<QlBookNote *> notes;
        for (int i = 0; i < 6; ++i) {
            QlBookNote *note = m_reader->webViewNewBookNote(m_view.get(), QStringLiteral("first-%1").arg(++n));
            note->setStartpos(QStringLiteral("t%1|0|0.1").arg(i * 4));
            note->setEndpos(QStringLiteral("t%1|1").arg(i * 4 + 1));
            note->setHighlight_style(QStringLiteral("quills-annotation0%1").arg(i));
            // Comments long enough to move the text after them by lines.
            note->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "TextNote"}, {"text", QStringLiteral("a comment of some words ").repeated(12)}}});
            notes << note;
        }
        m_view->setBookNotes(notes);
        QJsonObject first;
        QMetaObject::Connection spy = QObject::connect(m_view.get(), &EPubWebView::loadedWithSuccess, m_view.get(),
                                                       [&] { first = m_view->pageState(); });
        ASSERT_TRUE(load(chapter));
        QObject::disconnect(spy);
        ASSERT_EQ(first.value("list").toArray().size(), notes.size());
        EXPECT_EQ(run("document.querySelectorAll('#quills-layer .quills-comment').length").toInt(),
                  c.comments ? notes.size() : 0);
        // Read again from the page as it is now, with its boxes and comments in place.
        const QJsonObject now =
            QJsonDocument::fromJson(
                run("(function () { var a = {}; Object.keys(" +
                    QString::fromUtf8(QJsonDocument(first.value("anchors").toObject()).toJson(QJsonDocument::Compact)) +
                    ").forEach(function (id) { a[id] = anchorPercent(id); });"
                    "var l = {}; highlightList.forEach(function (h) { l[h._id] = anchorNotePercent(h._id); });"
                    "var p = document.querySelector('#quills-bookinner p').getBoundingClientRect();"
                    "return JSON.stringify({anchors: a, list: l, pages: pageCount(), width: document.documentElement.scrollWidth,"
                    "shown: p.height > 0 && !document.documentElement.classList.contains('quills-loading')}); })()")
                    .toString()
                    .toUtf8())
                .object();
        EXPECT_TRUE(now.value("shown").toBool());
        EXPECT_EQ(first.value("pageCount").toInt(), now.value("pages").toInt());
        EXPECT_EQ(first.value("scroll").toArray().at(2).toDouble(), now.value("width").toDouble());
        const QJsonObject anchors = first.value("anchors").toObject();
        ASSERT_GT(anchors.size(), 10);
        int later = 0; // anchors after the chapter's start, which comments before them move
        for (auto it = anchors.begin(); it != anchors.end(); ++it) {
            EXPECT_NEAR(it.value().toDouble(), now.value("anchors").toObject().value(it.key()).toDouble(), 1e-9)
                << it.key().toStdString();
            later += it.value().toDouble() > 0 ? 1 : 0;
        }
        EXPECT_GT(later, 0);
        for (const QJsonValue &v : first.value("list").toArray()) {
            const QJsonObject h = v.toObject();
            EXPECT_NEAR(h.value("_percent").toDouble(), now.value("list").toObject().value(h.value("_id").toString()).toDouble(),
                        1e-9)
                << h.value("_id").toString().toStdString();
        }
    }
}

// A font the chapter's style sheet brings is fetched when the layout first asks for it, after
// the load: counted with the fallback font, the page count and anchors of the first state were
// those of a text laid out otherwise.
TEST_F(EPubWebViewTest, AChapterWithAFontOfItsOwnIsMeasuredWithIt)
{
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    if (!QFile::exists(font))
        GTEST_SKIP() << "no DejaVu Sans Mono";
    ASSERT_TRUE(QFile::copy(font, m_book.filePath("OEBPS/wide.ttf")));
    QFile css(m_book.filePath("OEBPS/wide.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("@font-face { font-family: 'Own Wide'; src: url(wide.ttf); }\n"
              "p { font-family: 'Own Wide', serif; font-size: 28px; }\n");
    css.close();
    QFile chapter(m_book.filePath("OEBPS/wide.xhtml"));
    ASSERT_TRUE(chapter.open(QIODevice::WriteOnly));
    chapter.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                  "<title>Wide</title><link rel=\"stylesheet\" type=\"text/css\" href=\"wide.css\"/></head><body>");
    for (int i = 0; i < 40; ++i)
        chapter.write(QStringLiteral("<p id=\"p%1\">Paragraph %1 of a chapter set in a font of its own, "
                                     "with words enough to fill lines of both columns.</p>")
                          .arg(i)
                          .toUtf8());
    chapter.write("</body></html>");
    chapter.close();

    QJsonObject first;
    QMetaObject::Connection spy = QObject::connect(m_view.get(), &EPubWebView::loadedWithSuccess, m_view.get(),
                                                   [&] { first = m_view->pageState(); });
    ASSERT_TRUE(load(chapter.fileName()));
    QObject::disconnect(spy);
    WAIT_FOR(run("document.fonts.status").toString() == QLatin1String("loaded"), 20000);
    const QJsonObject now =
        QJsonDocument::fromJson(run("JSON.stringify({font: document.fonts.check(\"28px 'Own Wide'\"),"
                                    "width: document.documentElement.scrollWidth, pages: pageCount(),"
                                    "last: anchorPercent('p39')})")
                                    .toString()
                                    .toUtf8())
            .object();
    EXPECT_TRUE(now.value("font").toBool());
    EXPECT_EQ(first.value("scroll").toArray().at(2).toDouble(), now.value("width").toDouble());
    EXPECT_EQ(first.value("pageCount").toInt(), now.value("pages").toInt());
    EXPECT_EQ(m_view->pageCount(), unsigned(now.value("pages").toInt()));
    EXPECT_NEAR(first.value("anchors").toObject().value("p39").toDouble(), now.value("last").toDouble(), 1e-9);
}

TEST_F(EPubWebViewTest, ALineTooLongForItsColumnBreaksInsideIt)
{
    // The manual's examples hold addresses in code lines wider than a column of a narrow view;
    // a paged chapter let them run over the next column and under the margin's numbers.
    m_view->resize(620, 640);
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/examples.xhtml"));
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "paged" : "scrolling");
        m_view->setPageLayout(paged ? 1 : 0);
        ASSERT_TRUE(load(chapter));
        const QJsonObject widths =
            QJsonDocument::fromJson(
                run("var over = 0, lines = 0, numbers = 0, split = 0;"
                    "document.querySelectorAll('#quills-bookinner p.code').forEach(function (p) {"
                    "  ++lines; if (p.scrollWidth > p.clientWidth + 1) ++over; });"
                    "document.querySelectorAll('#quills-bookinner a.lnkocn').forEach(function (a) {"
                    "  ++numbers; if (a.getClientRects().length > 1) ++split; });"
                    "JSON.stringify({lines: lines, over: over, numbers: numbers, split: split});")
                    .toString()
                    .toUtf8())
                .object();
        ASSERT_GT(widths.value("lines").toInt(), 0);
        EXPECT_EQ(widths.value("over").toInt(), 0);
        // The paragraph numbers float in boxes narrower than their digits: they stay whole.
        ASSERT_GT(widths.value("numbers").toInt(), 0);
        EXPECT_EQ(widths.value("split").toInt(), 0);
    }
}

// The theme's colours reach the chapter shown: laid out again in them at the place it showed,
// a dark page with light words and the book's own colours let go, a tinted page multiplying the
// book's white boxes with its tint; the colours it has already ask for no new layout.
TEST_F(EPubWebViewTest, PageColoursShowTheChapterAgainAtItsPlace)
{
    double screens = 0;
    ASSERT_NO_FATAL_FAILURE(screens = loadPagedChapter());
    ASSERT_GT(screens, 4);
    m_view->setPageOff(int(screens / 2));
    WAIT_FOR(run("scrollX").toDouble() > 0, 20000);
    settledState();
    const double place = m_view->percent();
    const struct
    {
        const char *background;
        const char *text;
        const char *pageShows; // the body's computed colours
        const char *wordsShow;
        const char *blend; // how the book's own boxes meet the page
    } themes[] = {
        {"#414141", "#D2D2D2", "rgb(65, 65, 65)", "rgb(210, 210, 210)", "normal"},
        {"#F5EFDC", "#000000", "rgb(245, 239, 220)", "rgb(0, 0, 0)", "multiply"},
        {"#FFFFFF", "#000000", "rgb(255, 255, 255)", "rgb(0, 0, 0)", "normal"},
    };
    for (const auto &t : themes) {
        SCOPED_TRACE(t.background);
        QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
        m_view->setPageColours(QString::fromLatin1(t.background), QString::fromLatin1(t.text));
        ASSERT_TRUE(loaded.wait(30000));
        QTest::qWait(500);
        settledState();
        const QJsonObject shown =
            QJsonDocument::fromJson(run("var b = getComputedStyle(document.body);"
                                        "JSON.stringify({page: b.backgroundColor, words: b.color,"
                                        "  blend: getComputedStyle(document.getElementById("
                                        "    'quills-bookinner')).mixBlendMode});")
                                        .toString()
                                        .toUtf8())
                .object();
        EXPECT_EQ(shown.value("page").toString(), QLatin1String(t.pageShows));
        EXPECT_EQ(shown.value("words").toString(), QLatin1String(t.wordsShow));
        EXPECT_EQ(shown.value("blend").toString(), QLatin1String(t.blend));
        EXPECT_NEAR(m_view->percent(), place, 1.0 / screens);
    }
    // The same colours again: nothing to lay out.
    QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
    m_view->setPageColours(QStringLiteral("#FFFFFF"), QStringLiteral("#000000"));
    EXPECT_FALSE(loaded.wait(1500));
}

TEST_F(EPubWebViewTest, AChaptersOwnScriptsNeverRun)
{
    QDir(m_book.path()).mkpath(QStringLiteral("hostile"));
    const QString file = m_book.filePath(QStringLiteral("hostile/evil.xhtml"));
    // A page of this computer that a book made from a page there links to, and one gone.
    QTemporaryDir pages;
    ASSERT_TRUE(pages.isValid());
    const QUrl there = QUrl::fromLocalFile(pages.filePath(QStringLiteral("there page.html")));
    {
        QFile page(there.toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>there</body></html>");
    }
    const QUrl gone = QUrl::fromLocalFile(pages.filePath(QStringLiteral("gone.html")));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(
                  "<html><head><title>Quiet</title><script>document.title='inline';</script></head>"
                  "<body onload=\"document.title='onload'\"><p>Text <a id=\"j\" "
                  "href=\"javascript:document.title='link'\">link</a></p>"
                  "<img src=\"missing.png\" onerror=\"document.title='onerror'\"/>"
                  "<a id=\"web\" href=\"https://Example.COM/Path/Page.HTML?Q=Mixed\">web</a>"
                  "<a id=\"app\" href=\"corvanelle3app://note/ABC\">app</a>"
                  "<a id=\"chap\" href=\"../OEBPS/bugs.xhtml#Some%20Place\">chapter</a>"
                  "<a id=\"local\" href=\"LOCAL\">there</a><a id=\"gone\" href=\"GONE\">gone</a>"
                  "<scr<script>x</script>ipt>document.title='split'</script></body></html>")
                  .replace("LOCAL", there.toEncoded())
                  .replace("GONE", gone.toEncoded()));
    out.close();
    ASSERT_TRUE(load(file));
    // The document's title, which every world of the page shares: set by any script of the
    // chapter that ran, inline or on the load (which the view's load waits for).
    EXPECT_EQ(run(QStringLiteral("document.title")).toString(), "Quiet");
    const QString dom = run(QStringLiteral(
        "document.querySelectorAll('script,[onload],[onerror]').length + '|' + "
        "(document.getElementById('j').getAttribute('href') || '')")).toString();
    EXPECT_EQ(dom, "0|");
    m_view->sysWebView()->page()->runJavaScript(QStringLiteral("document.getElementById('j').click();"));
    QTest::qWait(700);
    EXPECT_EQ(m_view->sysWebView()->title(), "Quiet");

    // Links: web addresses go to the browser as clicked, and so does a page of this computer
    // that is there (said to be a book's link to it); book pages go to the reader, anything
    // else nowhere.
    QStringList downloads;
    QObject watcher;
    NotificationCenter::defaultCenter()->addObserver(
        &watcher, QStringLiteral("WebDownload"), nullptr, [&](const Notification &n) {
            downloads << n.userInfo.value("url").toString() +
                             (n.userInfo.value("localLink").toBool()
                                  ? QStringLiteral(" (a book's link)")
                                  : QString());
        });
    // A link to a page that is gone says so.
    QStringList told;
    NotificationCenter::defaultCenter()->addObserver(
        &watcher, QStringLiteral("ShowHUD"), nullptr,
        [&](const Notification &n) { told << n.userInfo.value("message").toString(); });
    for (const char *id : {"web", "app", "chap", "local", "gone"}) {
        m_view->sysWebView()->page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(id)));
        QTest::qWait(800);
    }
    WAIT_FOR_EQ(downloads,
                (QStringList{"https://example.com/Path/Page.HTML?Q=Mixed",
                             there.toString() + QStringLiteral(" (a book's link)")}),
                20000);
    WAIT_FOR_EQ(m_reader->opened,
                QStringList{m_book.filePath("OEBPS/bugs.xhtml") + "#Some%20Place"}, 20000);
    EXPECT_EQ(
        told,
        QStringList{QStringLiteral("The page %1 is not on this computer").arg(gone.toLocalFile())});
}

// Without a folder of its own among the temporary files the view writes nothing, neither our
// page nor its pictures: the load is refused and the view says why. Once the folder can be
// made again, the same view loads.
TEST_F(EPubWebViewTest, WithoutItsTemporaryFolderTheViewRefusesTheLoadAndWritesNothing)
{
    const QString views = QlStorePaths::processTempFolder(QStringLiteral("EPubViews"));
    ASSERT_FALSE(views.isEmpty());
    const QString aside = views + QStringLiteral("-aside");
    ASSERT_TRUE(QDir().rename(views, aside));
    auto restore = qScopeGuard([&] {
        QFile::remove(views);
        QDir().rename(aside, views);
    });
    {
        // A file where the folder must go: no folder can be made there, whoever runs this.
        QFile blocker(views);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Pages went to the root of the file system, in a copy of the chapter's folder there.
    const auto rootFiles = [] {
        return QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const auto bookFiles = [&] {
        QStringList out;
        QDirIterator it(m_book.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    };
    const QStringList rootBefore = rootFiles(), bookBefore = bookFiles();

    EPubWebView view;
    view.resize(600, 400);
    view.setBookFolder(m_book.path());
    view.setControllerThatObserves(m_reader.get());
    view.show();
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    view.preparePage(chapter, 0);
    QSignalSpy loaded(&view, &EPubWebView::loadedWithSuccess);
    view.loadUrl(chapter, 0);
    EXPECT_FALSE(view.inLoading());
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_FALSE(view.loadError().isEmpty());
    auto *message = view.findChild<QLabel *>();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), view.loadError());
    EXPECT_EQ(rootFiles(), rootBefore);
    EXPECT_EQ(bookFiles(), bookBefore);
    EXPECT_TRUE(QFileInfo(views).isFile());
    if (const QString folder = qEnvironmentVariable("EPUB_SCREENS"); !folder.isEmpty())
        view.grab().save(folder + "/epub-load-refused.png");

    restore.dismiss();
    ASSERT_TRUE(QFile::remove(views));
    ASSERT_TRUE(QDir().rename(aside, views));
    QSignalSpy again(&view, &EPubWebView::loadedWithSuccess);
    view.loadUrl(chapter, 0);
    ASSERT_TRUE(again.wait(30000));
    EXPECT_TRUE(again.first().first().toBool());
    EXPECT_TRUE(view.loadError().isEmpty());
    EXPECT_FALSE(message->isVisible());
}

TEST_F(EPubWebViewTest, AHighlightDrawnOnAReadOnlyBoardLeavesNoNote)
{
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/bugs.xhtml"))));
    m_reader->readOnly = true;
    run(selectParagraphScript(1) +
        QStringLiteral("highlightSelection('quills-annotation0','PAGE-MADE'); true;"));
    // Made by the refresh of the added event, gone with the delete that follows.
    WAIT_FOR((m_reader->made) == (QStringList{"PAGE-MADE"}), 20000);
    WAIT_FOR((m_reader->deleted) == (QStringList{"PAGE-MADE"}), 20000);
    EXPECT_TRUE(m_view->bookNotes().isEmpty());
}

TEST_F(EPubWebViewTest, SelectionCommandsActOnTargetsAndGroups)
{
    auto make = [this](const QString &id, const QVariantMap &more) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
        QVariantMap v{{"noteid", id}, {"topicid", dbtest::topicA}, {"highlight_date", t}, {"note_date", t},
                      {"startpos", "t1|0|0.1"}, {"endpos", "t1|9"}};
        v.insert(more);
        return insertNote(mainContext(), v);
    };
    QlBookNote *group = make("GROUP", {{"highlight_text", "word and **word** and word"},
                                       {"highlight_style", "quills-annotation0b"}});
    QlBookNote *member = make("MEMBER", {{"groupnoteid", "GROUP"}, {"highlight_style", "quills-annotation3"}});
    QlBookNote *plain = make("PLAIN", {{"highlight_text", "a word"}, {"highlight_style", "quills-annotation2"}});
    m_reader->byId = [=](const QString &id) -> QlBookNote * {
        return id == "GROUP" ? group : id == "MEMBER" ? member : id == "PLAIN" ? plain : nullptr;
    };
    m_view->setBookNotes({group, member, plain});

    // A comment taken from the selection into a grouped note goes to its group note.
    m_reader->editing = member;
    selectText("first\nline");
    m_view->setCommentHighlight();
    ASSERT_EQ(group->notes().size(), 1);
    EXPECT_EQ(group->notes().at(0).toMap().value("text").toString(), "first line");
    EXPECT_TRUE(member->notes().isEmpty());
    EXPECT_EQ(m_reader->groups.first(), "addNoteComment");

    // Emphasis: every occurrence emphasised once; colour 9 on a colour-11 target, else 11.
    const struct
    {
        QString target;
        QString text;
        QString style;
    } cases[] = {{"GROUP", "**word** and **word** and **word**", "quills-annotation09"},
                 {"PLAIN", "a **word**", "quills-annotation0b"}};
    for (const auto &c : cases) {
        selectText(" word ", c.target == "GROUP" ? QStringLiteral("MEMBER") : c.target);
        const int before = m_view->bookNotes().size();
        m_view->setEmphasisHighlight();
        ASSERT_EQ(m_view->bookNotes().size(), before + 1) << c.target.toStdString();
        QlBookNote *made = m_view->bookNotes().last();
        QlBookNote *target = c.target == "GROUP" ? group : plain;
        EXPECT_EQ(target->highlight_text(), c.text);
        EXPECT_EQ(made->highlight_style(), c.style);
        EXPECT_EQ(made->startpos(), "t7|2|0.500000");
        EXPECT_EQ(made->endpos(), "t7|9");
    }

    // Nothing selected, or no target: nothing changes and no group opens.
    m_reader->groups.clear();
    m_reader->editing = nullptr;
    selectText("x", "NOBODY");
    m_view->setCommentHighlight();
    m_view->setEmphasisHighlight();
    m_view->mergeIntoNote();
    EXPECT_TRUE(m_reader->groups.isEmpty());
}

// With a note open in the editor beside the chapter, the selection's menu offers the words as
// that note's title or comment, or merged into it as an excerpt; its rows do so.
TEST_F(EPubWebViewTest, TheSelectionMenuOffersTheWordsToTheNoteInEdit)
{
    QWidget board;
    board.resize(1000, 700);
    board.show();
    m_reader->host = &board;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    QlBookNote *edited = insertNote(mainContext(), {{"noteid", "EDITED"}, {"topicid", dbtest::topicA},
                                                    {"highlight_date", t}, {"note_date", t},
                                                    {"startpos", "t1|0|0.1"}, {"endpos", "t1|9"}});
    m_view->setBookNotes({edited});
    auto rows = [&] {
        QStringList actions;
        m_view->openSelectionMenu();
        if (PopupActionMenu *menu = PopupActionMenu::currentMenu()) {
            for (const PopupActionMenuItemPtr &item : menu->items())
                actions << item->userInfo().toString();
            menu->dismissAnimated(false);
        }
        return actions;
    };
    const QStringList toNote{"setTitleHighlight:", "setCommentHighlight:", "mergeIntoNote:"};
    selectText("first\nline");
    const QStringList without = rows();
    ASSERT_TRUE(without.contains("copy:"));
    for (const QString &a : toNote)
        EXPECT_FALSE(without.contains(a)) << a.toStdString() << " with no note in edit";

    m_reader->editing = edited;
    const QStringList with = rows();
    for (const QString &a : toNote)
        EXPECT_TRUE(with.contains(a)) << a.toStdString() << " with a note in edit";
    EXPECT_TRUE(m_view->performSelectionAction("setCommentHighlight:"));
    ASSERT_EQ(edited->notes().size(), 1);
    EXPECT_EQ(edited->notes().at(0).toMap().value("text").toString(), "first line");
    m_reader->editing = nullptr;
}

// The selection's Speak hands the words, as the page selected them, to the speech service;
// only when no voice can read them does the reader hear that speech is not available.
TEST_F(EPubWebViewTest, TheSelectionMenuSpeaksTheSelectedWords)
{
    struct Voice final : SpeechService
    {
        bool playText(const QString &text, const QString &languageText) override
        {
            played << text + "|" + languageText;
            return speaks;
        }
        bool speaks = true;
        QStringList played;
    };
    QWidget board;
    board.resize(1000, 700);
    board.show();
    m_reader->host = &board;
    selectText("first\nline");
    m_view->openSelectionMenu();
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    ASSERT_TRUE(menu);
    QStringList actions;
    for (const PopupActionMenuItemPtr &item : menu->items())
        actions << item->userInfo().toString();
    menu->dismissAnimated(false);
    EXPECT_TRUE(actions.contains("speechText:")) << actions.join(',').toStdString();

    const struct
    {
        const char *selected;
        bool speaks;
        QStringList played;
        QStringList said;
    } cases[] = {
        {"first\nline", true, {"first\nline|first\nline"}, {}},
        {"first\nline", false, {"first\nline|first\nline"}, {"Speech is not available."}},
        {"  \n ", true, {}, {}}, // nothing to read: no voice is asked
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        Voice voice;
        voice.speaks = c.speaks;
        SpeechService::install(&voice);
        m_reader->messages.clear();
        selectText(c.selected);
        EXPECT_TRUE(m_view->performSelectionAction("speechText:"));
        SpeechService::install(nullptr);
        EXPECT_EQ(voice.played, c.played);
        EXPECT_EQ(m_reader->messages, c.said);
    }
    m_reader->host = nullptr;
}

TEST_F(EPubWebViewTest, InAutomaticDictionaryModeTheSelectionMenuLooksTheSelectionUpByItself)
{
    // The chapter inside its pane, as the reader shows it.
    QWidget pane;
    pane.resize(900, 640);
    m_view->setParent(&pane);
    m_view->move(0, 0);
    pane.show();
    m_reader->pane = &pane;
    struct Unparent
    {
        EPubWebView *view;
        ~Unparent() { view->setParent(nullptr); }
    } unparent{m_view.get()};
    selectText("first\nline");

    // Off: the command is offered and nothing is looked up by itself.
    EXPECT_TRUE(m_view->canPerformAction(QStringLiteral("goDictionary:")));
    QTest::qWait(300);
    EXPECT_TRUE(m_reader->lookedUp.isEmpty());

    // On: not offered; the look-up follows 0.2 s after the last menu check, once.
    m_reader->autoDictionary = true;
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    EXPECT_FALSE(m_view->canPerformAction(QStringLiteral("goDictionary:")));
    QTest::qWait(100);
    const bool inTime = testwait::beforeDelay(sinceCheck, 200); // else it looked up already
    sinceCheck.start();
    EXPECT_FALSE(m_view->canPerformAction(QStringLiteral("goDictionary:")));
    if (inTime) {
        EXPECT_BEFORE_DELAY(sinceCheck, 200, m_reader->lookedUp.isEmpty()) << "not before 0.2 s";
    }
    WAIT_FOR(!m_reader->lookedUp.isEmpty(), 20000);
    QTest::qWait(300);
    EXPECT_EQ(m_reader->lookedUp, QStringList{QStringLiteral("first line")});

    // A chapter moved out of its pane's sight looks nothing up.
    m_reader->lookedUp.clear();
    m_view->move(2000, 0);
    EXPECT_FALSE(m_view->canPerformAction(QStringLiteral("goDictionary:")));
    QTest::qWait(400);
    EXPECT_TRUE(m_reader->lookedUp.isEmpty());
}

TEST_F(EPubWebViewTest, ANoteMenuLetsTheResearchPaneFollowTheNoteOnlyInResearchMode)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    QlBookNote *note = insertNote(mainContext(), {{"noteid", "LOOK"}, {"topicid", dbtest::topicA},
                                                  {"highlight_date", t}, {"note_date", t},
                                                  {"highlight_text", "photosynthesis"},
                                                  {"startpos", "t1|0|0.1"}, {"endpos", "t1|9"}});
    m_reader->byId = [=](const QString &id) { return id == "LOOK" ? note : nullptr; };
    m_view->setBookNotes({note});
    QJsonObject state = m_view->pageState();
    state.insert("focus", "LOOK");
    pushState(state);
    QStringList followed;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("UpdateResearchOnWeb"), m_view.get(),
        [&](const Notification &n) { followed << n.userInfo.value(QStringLiteral("text")).toString(); });
    auto &hosts = PageNoteHosts::shared();
    const auto saved = hosts.browserMode;
    for (const int mode : {0, 1, 2}) {
        hosts.browserMode = [mode](const QWidget *) { return mode; };
        std::unique_ptr<PopupActionMenu> menu(m_view->createMenuForNote(note));
        ASSERT_TRUE(menu);
    }
    hosts.browserMode = saved;
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(followed, QStringList{QStringLiteral("photosynthesis")}) << "research mode (2) only";
}

TEST_F(EPubWebViewTest, HighlightEventsOpenTheMenuUnlessNewHighlightsHaveNone)
{
    QlBookNote *n = insertNote(mainContext(), {{"noteid", "FOCUSED"}, {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"}});
    m_view->setBookNotes({n});
    pushState(QJsonObject{{"focus", "FOCUSED"}, {"focusPoints", QJsonArray{120, 200, 300, 240}},
                          {"scroll", QJsonArray{0, 0, 900, 640}}});
    int menus = 0;
    QObject::connect(m_view.get(), &EPubWebView::contextMenuRequested, m_view.get(), [&] { ++menus; });
    // The note of the highlight is also shown in the other panes, menu or not.
    QStringList focused;
    QObject focusWatch;
    NotificationCenter::defaultCenter()->addObserver(&focusWatch, QStringLiteral("FocusNoteInDigestView"), nullptr,
                                                     [&](const Notification &n) {
                                                         if (auto *note = n.userInfo.value("note").value<QlBookNote *>())
                                                             focused << note->noteid();
                                                     });
    const auto unwatch = qScopeGuard([&] { NotificationCenter::defaultCenter()->removeObserver(&focusWatch); });
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const struct
    {
        const char *event;
        bool noMenuSetting;
        int menus;
        bool focuses;
    } cases[] = {
        {"/events/highlightAdded/FOCUSED", false, 1, true},
        {"/events/highlightAdded/FOCUSED", true, 0, true},
        {"/events/highlightFocusChanged", true, 1, true},
        {"/events/highlightChanged", false, 1, true},
        {"/events/highlightChangedNoMenu", false, 0, false},
        {"/events/delNote/FOCUSED", false, 0, false},
    };
    for (const auto &c : cases) {
        defaults->setBoolForKey(c.noMenuSetting, "quillon_nomenuonnewhighlight");
        menus = 0;
        focused.clear();
        m_view->findChild<EPubBridge *>()->event(QString::fromLatin1(c.event));
        QTest::qWait(50);
        EXPECT_EQ(menus, c.menus) << c.event << " " << c.noMenuSetting;
        EXPECT_TRUE(focused.isEmpty()) << "focused before the events settled: " << c.event;
        // The focus follows 0.3 s on; a loaded machine may run the timer later, and the next
        // case must not see it.
        if (c.focuses)
            WAIT_FOR_EQ(focused, QStringList{"FOCUSED"}, 5000);
        else
            QTest::qWait(400);
        EXPECT_EQ(focused, c.focuses ? QStringList{"FOCUSED"} : QStringList()) << c.event;
    }
    defaults->setBoolForKey(false, "quillon_nomenuonnewhighlight");
    EXPECT_EQ(m_view->popoverPoint(), QPointF(120, 200));
}

// Notifications the chapter view posts, by name, with their user info.
struct Posted
{
    explicit Posted(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(&owner, name, nullptr, [this, name](const Notification &n) {
                seen << name;
                info[name] = n.userInfo;
            });
    }
    ~Posted() { NotificationCenter::defaultCenter()->removeObserver(&owner); }
    QObject owner;
    QStringList seen;
    QHash<QString, QVariantMap> info;
};

QlBookNote *noteOf(const QVariant &v)
{
    return v.value<QlBookNote *>();
}

// A clicked footnote link pops its note up from the side-notes column, which a hidden column
// is switched on for (with no width) and off again; in exercise mode, or when the column holds
// no view of the footnote, the link is followed as any other.
TEST_F(EPubWebViewTest, AFootnoteLinkPopsItsNoteUpUnlessInExerciseMode)
{
    QDir(m_book.path()).mkpath(QStringLiteral("foot"));
    const auto write = [&](const QString &name, const QByteArray &body) {
        QFile out(m_book.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>" + body +
                  "</body></html>");
    };
    write("foot/text.xhtml", "<p>A claim.<a id=\"r1\" href=\"notes.xhtml#fn1\">1</a> See the "
                             "<a id=\"plain\" href=\"notes.xhtml\">notes</a>.</p>");
    write("foot/notes.xhtml", "<aside id=\"fn1\"><p>The source of the claim.</p></aside>");
    ASSERT_TRUE(load(m_book.filePath("foot/text.xhtml")));

    // The column as the pane keeps it: it holds a view for each place it was handed.
    bool columnFollows = true;
    QObject::connect(m_view.get(), &EPubWebView::notelineUpdated, m_view.get(), [&](const QVariantMap &info) {
        if (!columnFollows)
            return;
        m_reader->columnKeys.clear();
        for (const QVariant &v : info.value("noteline").toList())
            m_reader->columnKeys << v.toMap().value("key").toString();
    });
    m_view->updateNoteline();
    WAIT_FOR(!m_reader->columnKeys.isEmpty(), 20000);
    const QStringList chapterKeys = m_reader->columnKeys;
    ASSERT_EQ(chapterKeys.size(), 1);
    EXPECT_TRUE(chapterKeys.first().startsWith("notes.xhtml#fn1|")) << chapterKeys.first().toStdString();

    QStringList posted;
    QObject watcher;
    for (const char *name : {"PopupLink", "SwitchNoteLine"})
        NotificationCenter::defaultCenter()->addObserver(
            &watcher, QString::fromLatin1(name), nullptr, [&, name](const Notification &n) {
                posted << QString::fromLatin1(name) + " " +
                              n.userInfo.value(QString::fromLatin1(name) == "PopupLink" ? "linkKey" : "notemode").toString();
            });
    const QString popup = "PopupLink " + chapterKeys.first();
    const QString notes = m_book.filePath("foot/notes.xhtml");
    enum Held { Nothing, Chapter, Another };
    const struct
    {
        const char *what;
        int mode;
        bool shown;
        Held held;
        const char *link;
        QStringList posted;
        QString opened;
    } cases[] = {
        {"shown column", 1, true, Chapter, "r1", {popup}, {}},
        {"hidden column", 1, false, Nothing, "r1", {"SwitchNoteLine 1", popup, "SwitchNoteLine 0"}, {}},
        {"organising", 2, true, Chapter, "r1", {popup}, {}},
        {"exercise, shown column", 3, true, Chapter, "r1", {}, notes + "#fn1"},
        {"exercise, hidden column", 3, false, Nothing, "r1", {"SwitchNoteLine 1", "SwitchNoteLine 0"}, notes + "#fn1"},
        {"a column without its view", 1, true, Another, "r1", {}, notes + "#fn1"},
        {"a link without a fragment", 1, false, Nothing, "plain", {}, notes + "#"},
    };
    for (const auto &c : cases) {
        m_reader->mode = c.mode;
        m_reader->columnShown = c.shown;
        m_reader->columnKeys = c.held == Chapter ? chapterKeys
                               : c.held == Another ? QStringList{"other.xhtml#fn4|/p[1]/a[1]"}
                                                   : QStringList();
        columnFollows = c.held != Another;
        posted.clear();
        m_reader->opened.clear();
        m_view->sysWebView()->page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(c.link)));
        SCOPED_TRACE(c.what);
        QTest::qWait(900); // time for what should not come
        WAIT_FOR_EQ(posted.join(" / "), c.posted.join(" / "), 20000);
        WAIT_FOR_EQ(m_reader->opened.join(" / "), QString(c.opened), 20000);
    }
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
}

TEST_F(EPubWebViewTest, TheNoteMenuOpensOverTheBoardAndItsCommandsReachThePanes)
{
    QWidget board;
    board.resize(1000, 700);
    board.show();
    m_reader->host = &board;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    QlBookNote *group = insertNote(mainContext(), {{"noteid", "GROUP"}, {"topicid", dbtest::topicA}, {"note_date", t},
                                                   {"highlight_text", "group text"}});
    QlBookNote *member = insertNote(mainContext(), {{"noteid", "MEMBER"}, {"topicid", dbtest::topicA}, {"note_date", t},
                                                    {"groupnoteid", "GROUP"}, {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"},
                                                    {"highlight_text", "member text"}, {"highlight_style", "quills-annotation3"}});
    m_view->setBookNotes({member});
    pushState(QJsonObject{{"focus", "MEMBER"}, {"focusPoints", QJsonArray{120, 200, 300, 240}},
                          {"scroll", QJsonArray{0, 0, 900, 640}}});
    Posted posted({"DonateNoteShortcut", "PopupMenuOnNote", "ClosePopupMenuOnNote", "ChangeNoteColor", "EditTagOfNote",
                   "AddToReview", "NoteEditCommand", "PopupEditNote", "SendNoteToMap"});

    // The menu of the focused note, at its start, pointing down at it.
    m_view->refreshContextMenu();
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->arrowDirection(), 2u);
    QStringList actions, expected;
    for (const auto &item : menu->items())
        actions << item->userInfo().toString();
    for (const auto &row : EPubWebView::noteMenuRows(m_view->noteMenuInput(member)))
        expected << row.action;
    EXPECT_EQ(actions, expected);
    EXPECT_TRUE(actions.contains("highStyleColor3:")); // a board wider than 500 points
    const QPointF at = board.mapFromGlobal(m_view->mapToGlobal(QPointF(120, 200)));
    EXPECT_EQ(m_view->lastContextMenuRect(), QRectF(at.x() - 5, at.y() - 5, 10, 10));
    EXPECT_EQ(posted.seen.mid(0, 2), (QStringList{"DonateNoteShortcut", "PopupMenuOnNote"}));
    EXPECT_EQ(noteOf(posted.info["PopupMenuOnNote"].value("note")), member);
    menu->dismissAnimated(false);
    WAIT_FOR_EQ(posted.info["ClosePopupMenuOnNote"].value("noteid").toString(),
                QStringLiteral("MEMBER"), 20000);

    // The reader's command names, on the focused note or its group's.
    const struct
    {
        const char *command;
        const char *notification;
        QlBookNote *about;
    } cases[] = {
        {"EditColorNote", "ChangeNoteColor", nullptr},
        {"EditTagNote", "EditTagOfNote", group},
        {"EditReviewNote", "AddToReview", group},
        {"EditAddTitle", "NoteEditCommand", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        posted.seen.clear();
        m_view->doCommand(c.command);
        WAIT_FOR(posted.seen.contains(c.notification), 20000);
        if (c.about) {
            EXPECT_EQ(noteOf(posted.info[c.notification].value("note")), c.about);
        }
    }
    EXPECT_EQ(posted.info["NoteEditCommand"].value("command").toString(), "EditAddTitle");
    // The title command opens the editor on the note first.
    WAIT_FOR(posted.seen.contains("PopupEditNote"), 20000);
    EXPECT_EQ(noteOf(posted.info["PopupEditNote"].value("note")), member);
    EXPECT_TRUE(posted.info["PopupEditNote"].value("autoAddText").toBool());

    // Colours and fills by index: the index itself, not a place in the colour queue.
    m_view->doCommand("EditColorNoteIndex12");
    EXPECT_EQ(EpubChapter::highStyleColorType(member->highlight_style()) & 0xf, 12);
    m_view->doCommand("EditFillNoteIndex2");
    EXPECT_EQ(EpubChapter::highStyleFillType(member->highlight_style()), 2);
    EXPECT_EQ(EpubChapter::highStyleColorType(member->highlight_style()) & 0xf, 12);

    // Without a focused note nothing is posted.
    pushState(QJsonObject{{"focus", QJsonValue()}});
    posted.seen.clear();
    for (const char *command : {"EditColorNote", "EditTagNote", "EditReviewNote"})
        m_view->doCommand(command);
    QTest::qWait(300);
    EXPECT_TRUE(posted.seen.isEmpty()) << posted.seen.join(',').toStdString();
    m_view->refreshContextMenu();
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
    m_reader->host = nullptr;
}

// Taps: a note under the tap becomes the reader's focused note; a tap on the page body reaches
// the reader once no double tap follows, unless it closed a popover; a double tap opens an
// editable note, else the picture under it.
TEST_F(EPubWebViewTest, TapsFocusNotesReachTheReaderAndDoubleTapsOpenNotesOrPictures)
{
    QlBookNote *n = insertNote(mainContext(), {{"noteid", "N1"}, {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"}});
    QlBookNote *locked = insertNote(mainContext(), {{"noteid", "LOCKED"}, {"startpos", "t2|0|0.1"}, {"endpos", "t2|5"}});
    m_view->setBookNotes({n, locked});
    m_reader->lockedNotes = {"LOCKED"};
    EPubBridge *bridge = m_view->findChild<EPubBridge *>();
    Posted posted({"PopupEditNote"});

    bridge->event("/events/tap/40/50/N1");
    EXPECT_EQ(m_reader->focused, QStringList{"N1"});
    bridge->event("/events/tap/40/50/");
    EXPECT_EQ(m_reader->focused, (QStringList{"N1", "none"}));
    WAIT_FOR(m_reader->taps.size() == 1, 20000);
    EXPECT_EQ(m_view->lastBodyTap(), m_reader->taps.first());

    // A tap that closes a popover does nothing else.
    m_reader->popover = true;
    bridge->event("/events/tap/40/50/");
    QTest::qWait(300);
    EXPECT_EQ(m_reader->taps.size(), 1);

    // A double tap on an editable note opens it, and the body tap of its first tap is dropped.
    bridge->event("/events/tap/40/50/");
    bridge->event("/events/doubleTap/40/50/N1/");
    ASSERT_EQ(posted.seen.size(), 1);
    QTest::qWait(300);
    EXPECT_EQ(m_reader->taps.size(), 1);
    EXPECT_EQ(noteOf(posted.info["PopupEditNote"].value("note")), n);
    EXPECT_FALSE(posted.info["PopupEditNote"].value("autoAddText").toBool());

    // On a note the reader does not let the user edit, the picture under it opens instead.
    QDir(m_book.path()).mkpath("OEBPS/image");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_book.path() + "/OEBPS/image/red.png"));
    ASSERT_TRUE(load(m_book.path() + "/OEBPS/index.xhtml"));
    posted.seen.clear();
    bridge->event("/events/doubleTap/40/50/LOCKED/image%2Fred.png");
    EXPECT_TRUE(posted.seen.isEmpty());
    QWidget *viewer = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->accessibleName() == "Pictures of the chapter" && w->isVisible())
            viewer = w;
    ASSERT_TRUE(viewer);
    viewer->close();
    viewer->deleteLater();
}

// A click on a picture of the page shows it alone on the window's page panel, in place of a
// tap on the page body; not on a read-only board, and not when the click was the first of a
// double click, which opens the picture viewer.
TEST_F(EPubWebViewTest, ASingleTapOnAPictureShowsItOnThePagePanel)
{
    QDir(m_book.path()).mkpath("OEBPS/image");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(m_book.path() + "/OEBPS/image/red&1.png"));
    const QString chapter = m_book.filePath("OEBPS/pictures.xhtml");
    {
        QFile out(chapter);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                  "<head><title>Pictures</title></head><body><p>Before the picture.</p>"
                  "<img src=\"image/red&amp;1.png\" alt=\"red\" style=\"width: 200px; height: 150px\"/>"
                  "<p>After it.</p></body></html>");
    }
    ASSERT_TRUE(load(chapter));
    Posted posted({"OpenRichView"});
    // The page's own click on the picture: the page names it with the tap.
    run("(function () { var img = document.querySelector('img'); img.scrollIntoView();"
        "var r = img.getBoundingClientRect();"
        "img.dispatchEvent(new MouseEvent('mouseup', { button: 0, bubbles: true, clientX: r.left + 20,"
        "clientY: r.top + 20 })); return true; })()");
    WAIT_FOR(posted.seen.contains("OpenRichView"), 20000);
    const QVariantMap info = posted.info["OpenRichView"];
    const QString html = info.value("html").toString();
    EXPECT_TRUE(html.startsWith("<img src=\"image/red&amp;1.png\"")) << html.toStdString();
    const QSize root = m_view->window()->size();
    EXPECT_TRUE(html.contains(QStringLiteral("max-width: %1px; max-height: %2px;")
                                  .arg(root.width() - 60)
                                  .arg(root.height() - 110)))
        << html.toStdString();
    EXPECT_EQ(info.value("respath").toString(), m_view->resPath());
    QTest::qWait(300);
    EXPECT_TRUE(m_reader->taps.isEmpty());

    EPubBridge *bridge = m_view->findChild<EPubBridge *>();
    struct Case
    {
        const char *name;
        bool readOnly, doubleTap, opens;
    };
    const Case cases[] = {
        {"a tap", false, false, true},
        {"a double tap", false, true, false},
        {"a tap on a read-only board", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_reader->readOnly = c.readOnly;
        posted.seen.clear();
        bridge->event("/events/tap/40/50//image%2Fred%261.png");
        if (c.doubleTap)
            bridge->event("/events/doubleTap/40/50//image%2Fred%261.png");
        QTest::qWait(QApplication::doubleClickInterval() + 300);
        EXPECT_EQ(posted.seen.contains("OpenRichView"), c.opens);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->accessibleName() == "Pictures of the chapter" && w->isVisible()) {
                EXPECT_TRUE(c.doubleTap);
                w->close();
                w->deleteLater();
            }
    }
    m_reader->readOnly = false;
}

// The viewer shows the book's pictures beside the one tapped and below it, not the files we
// lay beside our pages; a picture outside the book opens nothing.
TEST_F(EPubWebViewTest, ThePictureViewerShowsTheBooksPicturesOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/OEBPS/image";
    QDir().mkpath(folder + "/sub");
    const QStringList files = {"b.JPG", "a.png", "sub/c.gif", "own.svg", "trash@2x.png", "loudspeaker-symbol.png",
                               "media_0123456789abcdef0123456789abcdef.png", "__x.png", ".hidden.png", "notes.txt"};
    for (const QString &f : files) {
        QFile out(folder + "/" + f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    int start = -1;
    QStringList shown;
    for (const QString &f : EPubWebView::picturesBeside(folder + "/own.svg", &start))
        shown << QDir(folder).relativeFilePath(f);
    EXPECT_EQ(shown, (QStringList{"a.png", "b.JPG", "own.svg", "sub/c.gif"}));
    EXPECT_EQ(start, 2);
    EPubWebView::picturesBeside(folder + "/gone.png", &start);
    EXPECT_EQ(start, 0);

    // Outside the book, or out of it through a link: refused.
    QTemporaryDir outside;
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(outside.path() + "/secret.png"));
    ASSERT_TRUE(QFile::link(outside.path() + "/secret.png", m_book.path() + "/OEBPS/linked.png"));
    EXPECT_FALSE(m_view->viewPicture(outside.path() + "/secret.png", false));
    EXPECT_FALSE(m_view->viewPicture(m_book.path() + "/OEBPS/../../" + QFileInfo(outside.path()).fileName() + "/secret.png", false));
    EXPECT_FALSE(m_view->viewPicture(m_book.path() + "/OEBPS/linked.png", false));
}

// The popup of a note's link into a chapter: closed by its button or a press outside its
// panel, "Go to Highlight" only for chapters of the open book, the chapter shown at the
// link's element, arrows scrolling a screenful at a time.
TEST_F(EPubWebViewTest, TheLinkPopupShowsTheChapterAtItsAnchorAndClosesFromOutside)
{
    QWidget board;
    board.resize(1000, 700);
    auto *popup = new LinkPopupView(QRectF(0, 0, 1000, 700), true, 200, &board);
    EXPECT_EQ(popup->editFrameView()->geometry(), QRect(50, 100, 700, 500));
    EXPECT_EQ(LinkPopupView(QRectF(0, 0, 1000, 700), false, 200).editFrameView()->geometry(), QRect(50, 100, 900, 500));
    board.show();
    Posted posted({"CancelPopupLink"});
    int cancels = 0;
    NotificationCenter::defaultCenter()->addObserver(&posted.owner, "CancelPopupLink", nullptr,
                                                     [&](const Notification &) { ++cancels; });
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(300, 300)); // inside the panel
    EXPECT_EQ(cancels, 0);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(20, 20)); // on the dimmed area
    EXPECT_EQ(cancels, 1);
    popup->closeButton()->click();
    EXPECT_EQ(cancels, 2);

    // A file that is not a chapter of the open book: no way into the reader.
    CustomWebview *web = popup->contentsLabel();
    web->setBookFolder(m_book.path());
    QList<QUrl> opened;
    web->openInReader = [&](const QUrl &url) { opened << url; };
    const QString chapter = m_book.path() + "/OEBPS/about-manual.xhtml";
    web->setLookup([&](const QString &path) {
        CustomWebview::Target t;
        t.index = path == chapter ? 4 : -1;
        t.pageNo = t.index + 1;
        return t;
    });
    QSignalSpy loaded(web, &EPubWebView::loadedWithSuccess);
    web->setUrl(QUrl());
    EXPECT_FALSE(loaded.wait(300));
    EXPECT_FALSE(popup->locationButton()->isEnabled());
    web->setUrl(QUrl::fromLocalFile(m_book.path() + "/OEBPS/index.xhtml"));
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(popup->locationButton()->isEnabled());
    popup->locationButton()->click();
    EXPECT_TRUE(opened.isEmpty());

    // A chapter of the book, at its element: scrolled past the top, one page down per arrow.
    QUrl link = QUrl::fromLocalFile(chapter);
    link.setFragment("o29");
    web->setUrl(link);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_EQ(web->index(), 4u);
    EXPECT_EQ(web->pageNo(), 5u);
    EXPECT_EQ(web->pageLayout(), 0);
    EXPECT_EQ(web->fragment(), "o29");
    ASSERT_TRUE(popup->locationButton()->isEnabled());
    const auto scrollY = [&] { return web->pageState().value("scroll").toArray().at(1).toDouble(); };
    WAIT_FOR(scrollY() > 0, 20000);
    popup->locationButton()->click();
    EXPECT_EQ(opened, QList<QUrl>{link});
    EXPECT_EQ(cancels, 3);
    NotificationCenter::defaultCenter()->removeObserver(&posted.owner);
}

TEST(LinkPopupKeys, ArrowsScrollAScreenfulWithinTheChapter)
{
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        double y, bounds, content, to;
    } cases[] = {
        {Qt::Key_Down, Qt::NoModifier, true, 0, 400, 1000, 364},
        {Qt::Key_Right, Qt::NoModifier, true, 500, 400, 1000, 600},  // not past the last screenful
        {Qt::Key_Down, Qt::NoModifier, true, 0, 400, 300, 0},        // shorter than the view
        {Qt::Key_Up, Qt::NoModifier, true, 100, 400, 1000, 0},       // not above the top
        {Qt::Key_Left, Qt::NoModifier, true, 700, 400, 1000, 336},
        {Qt::Key_Down, Qt::ShiftModifier, false, 0, 0, 0, 0},
        {Qt::Key_Up, Qt::ControlModifier, false, 0, 0, 0, 0},
        {Qt::Key_PageDown, Qt::NoModifier, false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CustomWebview::canProcessKeyDown(c.key, c.modifiers), c.handled) << c.key;
        if (c.handled) {
            EXPECT_DOUBLE_EQ(CustomWebview::arrowOffset(c.key, c.y, c.bounds, c.content), c.to) << c.key;
        }
    }
}

TEST_F(EPubWebViewTest, HidingANoteHidesItsSubtreeAndShowsItAgain)
{
    m_view->setBookNotes({note(1)});
    QJsonObject state;
    state.insert("focus", dbtest::nid(1));
    pushState(state);
    const QStringList family = QlModelTool::globalInstance()->getAllChildnotesOfNote(note(1));
    ASSERT_GE(family.size(), 3); // n01 with children n02|n03 (and n04 below n02)
    m_view->showHighlight();
    for (const QString &id : family)
        EXPECT_TRUE(QlModelTool::globalInstance()->getNoteFromId(id)->hidden()) << id.toStdString();
    m_view->showHighlight();
    for (const QString &id : family)
        EXPECT_FALSE(QlModelTool::globalInstance()->getNoteFromId(id)->hidden()) << id.toStdString();
}

// Notes handed again without the focused one (deleted or undone elsewhere): the page's focus
// goes with it, and a focus on a note still there stays.
TEST_F(EPubWebViewTest, ANoteGoneFromTheChapterTakesThePagesFocusWithIt)
{
    m_view->setBookNotes({note(1), note(2)});
    pushState(QJsonObject{{"focus", dbtest::nid(2)}});
    m_view->setBookNotes({note(2)});
    ASSERT_NE(m_view->currNote(), nullptr);
    EXPECT_EQ(m_view->currNote()->noteid(), dbtest::nid(2));
    m_view->setBookNotes({note(1)});
    EXPECT_EQ(m_view->currNote(), nullptr);
    EXPECT_TRUE(m_view->pageState().value("focus").isNull());
}

// The reader asks whether the focused highlight shows (script add-ons read it): its page
// rectangle is mapped through the scroll and the layout as the note line maps it.
TEST_F(EPubWebViewTest, TheFocusedNoteCountsAsVisibleOnlyWhileItsHighlightShows)
{
    m_view->setBookNotes({note(1)});
    struct Case { const char *what; int layout; QJsonValue focus; QJsonArray points; QJsonArray scroll; bool visible; };
    const QString id = dbtest::nid(1);
    const Case cases[] = {
        {"on the page", 0, id, {120, 200, 300, 240}, {0, 0}, true},
        {"scrolled above the view", 0, id, {120, 200, 300, 240}, {0, 1000}, false},
        {"below the view", 0, id, {120, 900, 300, 940}, {0, 0}, false},
        {"below, scrolled to", 0, id, {120, 900, 300, 940}, {0, 500}, true},
        {"on the next screen page", 1, id, {1020, 200, 1200, 240}, {0, 0}, false},
        {"on the screen page shown", 1, id, {1020, 200, 1200, 240}, {900, 0}, true},
        {"nothing focused", 0, QJsonValue(), {120, 200, 300, 240}, {0, 0}, false},
        {"a highlight of no chapter note", 0, "ELSEWHERE", {120, 200, 300, 240}, {0, 0}, false},
        {"no rectangle", 0, id, {}, {0, 0}, false},
    };
    for (const Case &c : cases) {
        m_view->setPageLayout(c.layout);
        pushState(QJsonObject{{"focus", c.focus}, {"focusPoints", c.points}, {"scroll", c.scroll}});
        QlBookNote *visible = m_view->visibleFocusNote();
        EXPECT_EQ(visible != nullptr, c.visible) << c.what;
        if (visible) {
            EXPECT_EQ(visible->noteid(), id) << c.what;
        }
    }
}

TEST_F(EPubWebViewTest, ColoursSearchMarksCommentEditsAndAnchorsReachThePage)
{
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
    ASSERT_NO_FATAL_FAILURE(selectParagraph(1));
    QlBookNote *note = m_view->highlightFromSelection();
    ASSERT_NE(note, nullptr);
    showWithComment(note, "first");
    m_view->setCurrentNote(note->noteid(), false);
    WAIT_FOR((m_view->pageState().value("focus").toString()) == (note->noteid()), 20000);

    // Colours: the queue takes a new colour once and keeps its order when locked.
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setBoolForKey(false, "quillon_colorqueue_lock");
    const struct
    {
        int colour;
        bool lock;
        QList<int> queue;
    } colours[] = {{2, false, {0, 1, 2, 3}}, {9, false, {9, 0, 1, 2}}, {12, true, {9, 0, 1, 2}}};
    QlColorQueue::write(defaults, {0, 1, 2, 3});
    // The notebook panes and the child maps learn of each recolouring from the note itself:
    // without it a pane cannot tell its own notebook's change from another's, nor select it.
    QObject reloadWatch;
    QList<QVariantMap> reloads;
    NotificationCenter::defaultCenter()->addObserver(&reloadWatch, QStringLiteral("ReloadDigestNotes"), nullptr,
                                                     [&](const Notification &n) { reloads << n.userInfo; });
    const auto unwatch = qScopeGuard([&] { NotificationCenter::defaultCenter()->removeObserver(&reloadWatch); });
    for (const auto &c : colours) {
        reloads.clear();
        defaults->setBoolForKey(c.lock, "quillon_colorqueue_lock");
        m_view->setColorType(c.colour, true, true);
        EXPECT_EQ(QlColorQueue::read(defaults), c.queue) << c.colour;
        EXPECT_EQ(EPubWebView::highStyleColorType(note->highlight_style()), c.colour);
        ASSERT_EQ(reloads.size(), 1) << c.colour;
        EXPECT_EQ(reloads.first().value("note").value<QlBookNote *>(), note) << c.colour;
        EXPECT_EQ(reloads.first().value("command").toString(), "modify") << c.colour;
    }
    // A fill is told the same way (it was told only as a change of the notebook).
    reloads.clear();
    m_view->setFillType(2);
    ASSERT_EQ(reloads.size(), 1);
    EXPECT_EQ(reloads.first().value("note").value<QlBookNote *>(), note);
    EXPECT_EQ(reloads.first().value("command").toString(), "modify");
    EXPECT_EQ(note->highlight_style(), "quills-annotation2c");
    EXPECT_EQ(m_view->tempHighlightStyle(), "quills-annotation2c");
    WAIT_FOR(m_view->tempHighlightStyle().isEmpty(), 20000);

    // Search marks: a text marks its matches, the skim marker clears them.
    auto marks = [&] { return run("document.querySelectorAll('#quills-under .quills-search').length").toInt(); };
    m_reader->search = "live";
    m_view->refreshSearchResult();
    WAIT_FOR(marks() > 3, 20000);
    m_reader->search = "###SKIM###";
    m_view->refreshSearchResult();
    WAIT_FOR((marks()) == (0), 20000);

    // A comment edit reaches the page only when it differs from what the page shows.
    QStringList events;
    QObject::connect(m_view.get(), &EPubWebView::pageEvent, m_view.get(),
                     [&](const QString &e) { events << e; });
    run("focusItem = null; true;");
    m_view->setCurrentNoteText("first", QString(), note->noteid(), 0);
    QTest::qWait(600);
    EXPECT_FALSE(events.contains("/events/highlightChangedNoMenu"));
    m_view->setCurrentNoteText("second\nline", QString(), note->noteid(), 0);
    WAIT_FOR(events.contains("/events/highlightChangedNoMenu"), 20000);
    EXPECT_EQ(run(QStringLiteral("focusId(%1); focusItem._noteLinks[0]._text").arg("'" + note->noteid() + "'")).toString(),
              "second<br/>line");

    // Anchors measured at load; an unknown one answers -1 and moves nothing.
    EXPECT_GE(m_view->percentOfAnchor("o8"), 0.0);
    const double before = m_view->percent();
    EXPECT_EQ(m_view->percentOfAnchor("no-such-anchor"), -1.0);
    m_view->setAnchor("no-such-anchor");
    EXPECT_EQ(m_view->percent(), before);
}
// What the comment editor saves on a note of the chapter reaches the highlight's comments on
// the page through the editor's callbacks: a picture (served beside the page, so it loads), an
// audio comment with its length, a comment replaced in place, and a comment gone, after which
// the page shows the note's comments as the store holds them. A hash of another shape names no
// file.
TEST_F(EPubWebViewTest, PictureAndAudioCommentsSavedByTheEditorShowBesideTheHighlight)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setBoolForKey(true, "quillon_epubembedded");
    const auto restore = qScopeGuard([&] { defaults->setBoolForKey(false, "quillon_epubembedded"); });
    ASSERT_TRUE(load(chapter));
    ASSERT_NO_FATAL_FAILURE(selectParagraph(1));
    QlBookNote *note = m_view->highlightFromSelection();
    ASSERT_NE(note, nullptr);
    ASSERT_NO_FATAL_FAILURE(showWithComment(note, "first words"));

    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QString pictureHash = QlDocIdentity::dataMD5(png);
    tool()->setMediaForHash(png, pictureHash);
    const QString audioHash = QlDocIdentity::dataMD5("no sound at all");
    tool()->setMediaForHash("no sound at all", audioHash);
    // 65 seconds of silence, 8-bit mono at 8 kHz: a sound whose length reads as 01:05.
    QByteArray wav;
    {
        const quint32 samples = 65 * 8000;
        auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
        auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
        wav.append("RIFF"); u32(36 + samples); wav.append("WAVEfmt "); u32(16); u16(1); u16(1);
        u32(8000); u32(8000); u16(1); u16(8); wav.append("data"); u32(samples);
        wav.append(QByteArray(int(samples), char(0x80)));
    }
    const QString soundHash = QlDocIdentity::dataMD5(wav);
    tool()->setMediaForHash(wav, soundHash);

    NotePopoverEditorDelegate *editorTarget = m_view.get();
    auto link = [&](int i) {
        return QJsonDocument::fromJson(
                   run(QStringLiteral("focusId(%1); JSON.stringify(focusItem._noteLinks[%2] || null)")
                           .arg("'" + note->noteid() + "'")
                           .arg(i))
                       .toString()
                       .toUtf8())
            .object();
    };
    const struct
    {
        const char *name;
        bool audio;
        QString hash;
        int index;
        int at; // where the comment then stands
        QString type, href, duration;
    } cases[] = {
        {"a picture added", false, pictureHash, -1, 1, "paint", "hnote_" + pictureHash + ".png", {}},
        {"the text replaced by a picture", false, pictureHash, 0, 0, "paint", "hnote_" + pictureHash + ".png", {}},
        {"the picture replaced by audio", true, audioHash, 1, 1, "audio", audioHash, "00:00"},
        {"audio of a length", true, soundHash, 1, 1, "audio", soundHash, "01:05"},
        {"a hash that is no hash", false, "../../escape", 0, 0, "paint", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.audio)
            editorTarget->setCurrentNoteAudioNoteIdCurrentIndex(c.hash, note->noteid(), c.index);
        else
            editorTarget->setCurrentNoteImageNoteIdCurrentIndex(c.hash, note->noteid(), c.index);
        WAIT_FOR(link(c.at).value("_href").toString() == c.href &&
                     link(c.at).value("_type").toString() == c.type, 20000);
        EXPECT_FALSE(link(c.at).contains("_text")) << "the comment still carries what it showed";
        EXPECT_EQ(link(c.at).value("_duration").toString(), c.duration);
    }
    EXPECT_FALSE(QFileInfo::exists(m_book.filePath("escape")));
    // The served picture loads beside the highlight.
    editorTarget->setCurrentNoteImageNoteIdCurrentIndex(pictureHash, note->noteid(), 0);
    WAIT_FOR(run(QStringLiteral("(function () { var im = document.querySelector("
                                "'img[src=\"hnote_%1.png\"]'); return !!im && im.complete && "
                                "im.naturalWidth === 24; })()").arg(pictureHash)).toBool(), 20000);
    // A comment gone: the page takes the store's comments again.
    note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "kept words"}}});
    editorTarget->setCurrentNoteImageNoteIdCurrentIndex(QString(), note->noteid(), 1);
    WAIT_FOR(link(0).value("_text").toString() == "kept words" && link(1).isEmpty(), 20000);
}

// The note audio player as the page's audio comments see it: what it plays, and where.
class ScriptedAudio final : public NotePlayer
{
public:
    bool available = true;
    QString playing, held;
    double at = 0;
    bool isAvailable() const override { return available; }
    bool playStopAudio(const QString &hash, const QString &, const MediaLoader &) override
    {
        held = hash;
        playing = playing == hash ? QString() : hash;
        return true;
    }
    QList<QStringList> lists;
    bool playStopAudioList(const QStringList &hashes, const QString &, const MediaLoader &) override
    {
        lists << hashes;
        held = hashes.value(0);
        playing = playing == held ? QString() : held;
        return true;
    }
    QString currentPlay() const override { return playing; }
    QString currentAudio() const override { return held; }
    double currentTime() const override { return at; }
};

// An audio comment played from the page shows that it plays and where it has got to, while it
// plays; once the player stops it shows its length alone.
TEST_F(EPubWebViewTest, AnAudioCommentPlayedFromThePageShowsWhereItHasGotTo)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setBoolForKey(true, "quillon_epubembedded");
    auto owned = std::make_unique<ScriptedAudio>();
    ScriptedAudio *audio = owned.get();
    NotePlayer::install(std::move(owned));
    const auto restore = qScopeGuard([&] {
        defaults->setBoolForKey(false, "quillon_epubembedded");
        audio->available = false; // as a program without playback, for the tests after
        audio->playing = audio->held = QString();
    });
    ASSERT_TRUE(load(chapter));
    ASSERT_NO_FATAL_FAILURE(selectParagraph(1));
    QlBookNote *note = m_view->highlightFromSelection();
    ASSERT_NE(note, nullptr);
    ASSERT_NO_FATAL_FAILURE(showWithComment(note, "first words"));
    const QString hash = QlDocIdentity::dataMD5("a sound");
    tool()->setMediaForHash("a sound", hash);
    static_cast<NotePopoverEditorDelegate *>(m_view.get())->setCurrentNoteAudioNoteIdCurrentIndex(hash, note->noteid(), -1);
    const auto shown = [&] {
        return run(QStringLiteral("(function () { var c = document.querySelector('.cv-audio');"
                                  "return c ? c.querySelector('img').getAttribute('src') + '|' + c.textContent : ''; })()"))
            .toString();
    };
    WAIT_FOR(shown() == QStringLiteral("loudspeaker-symbol.png| 00:00"), 20000);
    audio->at = 3.4;
    run(QStringLiteral("document.querySelector('.cv-audio img').click()"));
    WAIT_FOR(audio->playing == hash, 10000);
    WAIT_FOR(shown() == QStringLiteral("loudspeaker-symbol-active.gif| 00:03 / 00:00"), 10000);
    audio->at = 67.9; // minutes and seconds
    WAIT_FOR(shown() == QStringLiteral("loudspeaker-symbol-active.gif| 01:07 / 00:00"), 10000);
    audio->playing.clear(); // played to its end
    WAIT_FOR(shown() == QStringLiteral("loudspeaker-symbol.png| 00:00"), 10000);
    EXPECT_EQ(run(QStringLiteral("JSON.stringify(curr_playinfo)")).toString(),
              QStringLiteral("{\"_currentAudio\":\"%1\",\"_progress\":\"01:07\"}").arg(hash));
}

// A note with sound plays it as its menu opens, and the next opening stops it; a note without
// sound plays nothing.
TEST_F(EPubWebViewTest, ANotesMenuPlaysItsSound)
{
    QWidget board;
    board.resize(1000, 700);
    board.show();
    m_reader->host = &board;
    auto owned = std::make_unique<ScriptedAudio>();
    ScriptedAudio *audio = owned.get();
    NotePlayer::install(std::move(owned));
    const auto restore = qScopeGuard([&] {
        audio->available = false; // as a program without playback, for the tests after
        audio->playing = audio->held = QString();
    });
    QlBookNote *voiced = insertNote(mainContext(), {{"noteid", "VOICED"}, {"topicid", dbtest::topicA},
                                                    {"startpos", "t1|0|0.1"}, {"endpos", "t1|5"}, {"highlight_text", "words"}});
    voiced->setNotesAndUpdateMediaList({QVariantMap{{"type", "AudioNote"}, {"audio", "hashA"}},
                                        QVariantMap{{"type", "TextNote"}, {"text", "said"}}});
    QlBookNote *silent = insertNote(mainContext(), {{"noteid", "SILENT"}, {"topicid", dbtest::topicA},
                                                    {"startpos", "t1|6|0.1"}, {"endpos", "t1|9"}, {"highlight_text", "more"}});
    m_view->setBookNotes({voiced, silent});
    const auto openMenuOn = [&](const char *id) {
        pushState(QJsonObject{{"focus", id}, {"focusPoints", QJsonArray{120, 200, 300, 240}},
                              {"scroll", QJsonArray{0, 0, 900, 640}}});
        m_view->refreshContextMenu();
        ASSERT_TRUE(PopupActionMenu::currentMenu());
        PopupActionMenu::currentMenu()->dismissAnimated(false);
    };
    openMenuOn("VOICED");
    EXPECT_EQ(audio->lists, (QList<QStringList>{{"hashA"}}));
    EXPECT_EQ(audio->playing, "hashA");
    openMenuOn("VOICED");
    EXPECT_EQ(audio->lists.size(), 2);
    EXPECT_TRUE(audio->playing.isEmpty());
    openMenuOn("SILENT");
    EXPECT_EQ(audio->lists.size(), 2);
}

// A rectangle drawn over the page's text makes one highlight note of the text between its
// corners, which the page then lists; a read-only board makes none.
TEST_F(EPubWebViewTest, ARectangleSelectionBecomesOneHighlight)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    const QJsonArray box = QJsonDocument::fromJson(
        run("(function () { var r = document.createRange(); r.selectNodeContents("
            "document.querySelectorAll('#quills-bookinner p')[1]); var b = r.getClientRects()[0];"
            "return JSON.stringify([b.left + 1, b.top + b.height / 2, b.right - 1, "
            "b.top + b.height / 2]); })()").toString().toUtf8()).array();
    ASSERT_EQ(box.size(), 4);
    const QPointF from(box.at(0).toDouble(), box.at(1).toDouble());
    const QPointF to(box.at(2).toDouble(), box.at(3).toDouble());
    m_reader->readOnly = true;
    m_view->zoomSelectFromStartPoint(from, to);
    QTest::qWait(1500);
    EXPECT_TRUE(m_reader->made.isEmpty());
    m_reader->readOnly = false;
    m_view->zoomSelectFromStartPoint(from, to);
    WAIT_FOR(m_reader->made.size() == 1, 20000);
    const QString words = run("document.querySelectorAll('#quills-bookinner p')[1].textContent").toString()
                              .simplified();
    QlBookNote *made = tool()->getNoteFromId(m_reader->made.first());
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->highlight_text().isEmpty());
    EXPECT_TRUE(words.startsWith(made->highlight_text().simplified().left(20)))
        << made->highlight_text().toStdString();
    WAIT_FOR(m_view->pageState().value("list").toArray().size() == 1, 20000);
    m_view->stopZoomSelect();
    WAIT_FOR(run("getSelection().isCollapsed || getSelection().rangeCount === 0").toBool(), 20000);
}

// While a highlight is dragged out the overlay shows the words passed over in the default
// style's colour: filled, underlined or both, as the style's fill type says; the selection's
// own colour is hidden under it. Letting go hides it and makes the highlight.
TEST_F(EPubWebViewTest, AHighlightBeingDraggedOutShowsInItsColourUntilLetGo)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    EUIHighlightingView *overlay = m_view->highlightingView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());
    run(QStringLiteral("window.scrollTo(0, 0); document.dispatchEvent(new MouseEvent('mousedown', "
                       "{ button: 0, bubbles: true })); true;"));
    WAIT_FOR(m_view->highlighting(), 20000);
    EXPECT_TRUE(run("document.documentElement.classList.contains('quills-panning')").toBool());
    run(selectParagraphScript(2) + QStringLiteral("true;"));
    WAIT_FOR(!m_view->highlightingRects().isEmpty(), 20000);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), m_view->rect());
    // The first rectangle is where the page shows the paragraph's first line.
    const QJsonArray box = QJsonDocument::fromJson(
        run("(function () { var r = getSelection().getRangeAt(0).getClientRects()[0];"
            "return JSON.stringify([r.left, r.top, r.width, r.height]); })()").toString().toUtf8()).array();
    ASSERT_EQ(box.size(), 4);
    const QRectF first = m_view->highlightingRects().first();
    EXPECT_NEAR(first.left(), box.at(0).toDouble(), 1.0);
    EXPECT_NEAR(first.top(), box.at(1).toDouble(), 1.0);
    EXPECT_NEAR(first.width(), box.at(2).toDouble(), 1.0);
    EXPECT_NEAR(first.height(), box.at(3).toDouble(), 1.0);
    run(QStringLiteral("document.dispatchEvent(new MouseEvent('mouseup', { button: 0, bubbles: true })); true;"));
    WAIT_FOR(!m_view->highlighting(), 20000);
    EXPECT_TRUE(m_view->highlightingRects().isEmpty());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(run("document.documentElement.classList.contains('quills-panning')").toBool());
    WAIT_FOR(m_reader->made.size() == 1, 20000);

    // Rectangles reach the overlay from the page's state in either of its forms, less the
    // scroll; entries that are not rectangles are left out. A highlight event ends the drag.
    pushState(QJsonObject{{"scroll", QJsonArray{0, 300, 900, 2000}},
                          {"highlightingRects",
                           QJsonObject{{"0", QJsonObject{{"left", 10}, {"top", 320}, {"width", 50}, {"height", 18}}},
                                       {"1", QJsonValue("not a rectangle")},
                                       {"2", QJsonObject{{"left", 10}, {"top", "340"}, {"width", 5}, {"height", 1}}}}}});
    m_view->findChild<EPubBridge *>()->event(QStringLiteral("/events/onHighlighting"));
    EXPECT_EQ(m_view->highlightingRects(), (QList<QRectF>{QRectF(10, 20, 50, 18)}));
    EXPECT_TRUE(overlay->isVisible());
    m_view->findChild<EPubBridge *>()->event(QStringLiteral("/events/highlightChanged"));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(m_view->highlightingRects().isEmpty());
}

TEST(HighlightingOverlay, DrawsTheFillAndTheLineTheFillTypeAsksFor)
{
    const QColor colour(200, 40, 40);
    const struct
    {
        int fillType;
        bool filled, underlined;
    } cases[] = {{-1, true, true}, {0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto &c : cases) {
        for (const double scale : {1.0, 2.0}) {
            QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                // In page pixels: at scale 2 the view shows it at half the size.
                EUIHighlightingView::drawRects(p, {QRectF(20 * scale, 10 * scale, 100 * scale, 30 * scale)},
                                               scale, scale, colour, c.fillType);
            }
            const QColor middle = image.pixelColor(70, 25);
            const QColor line = image.pixelColor(70, 40);
            const QColor outside = image.pixelColor(150, 25);
            EXPECT_EQ(middle.alpha() > 0, c.filled) << c.fillType << " scale " << scale;
            if (c.filled) {
                EXPECT_NEAR(middle.alphaF(), 0.3, 0.02) << c.fillType;
                EXPECT_NEAR(middle.red(), 200, 2) << c.fillType;
            }
            // The underline at the bottom edge is the denser colour where it is drawn.
            EXPECT_EQ(line.alphaF() > 0.5, c.underlined) << c.fillType << " scale " << scale;
            EXPECT_EQ(outside.alpha(), 0) << c.fillType;
        }
    }
}

// The rectangle is drawn by the pointer on the page: with Alt held whatever the tool, by a plain
// drag with the rectangle tool. Its band shows while the button is down, and its corners make
// the highlight; a plain drag with another tool draws none, nor does a press without a drag.
TEST_F(EPubWebViewTest, APointerRectangleOverThePageMakesTheHighlight)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    const QJsonArray box = QJsonDocument::fromJson(
        run("(function () { var r = document.createRange(); r.selectNodeContents("
            "document.querySelectorAll('#quills-bookinner p')[1]); var b = r.getClientRects()[0];"
            "return JSON.stringify([b.left + 2, b.top + b.height / 2, b.right - 2, "
            "b.top + b.height / 2 + 2]); })()").toString().toUtf8()).array();
    ASSERT_EQ(box.size(), 4);
    const QPoint from(qRound(box.at(0).toDouble()), qRound(box.at(1).toDouble()));
    const QPoint to(qRound(box.at(2).toDouble()), qRound(box.at(3).toDouble()));
    QWidget *target = m_view->sysWebView()->focusProxy();
    ASSERT_NE(target, nullptr);
    const auto send = [target](QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers mods) {
        // The page's points are the view's: it is shown at its own size.
        const QPointF local(at);
        QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(target, &e);
    };
    const QString bandShown = QStringLiteral("!!document.querySelector('[data-quills-rect-select]')");

    struct Case
    {
        const char *name;
        int tool;
        Qt::KeyboardModifiers mods;
        bool drag; // to the far corner, or released where pressed
        bool band; // a rectangle is being drawn while the button is down
        bool makes;
    } cases[] = {
        {"alt with the select tool", 0, Qt::AltModifier, true, true, true},
        {"alt with the text tool", 1, Qt::AltModifier, true, true, true},
        {"plain with the rectangle tool", 2, Qt::NoModifier, true, true, true},
        {"plain with the select tool", 0, Qt::NoModifier, true, false, false},
        {"alt pressed and released in place", 0, Qt::AltModifier, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_reader->made.clear();
        m_reader->tool = c.tool;
        m_view->refreshHighlightMode();
        run("getSelection().removeAllRanges(); true;");
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, c.mods);
        const QPoint end = c.drag ? to : from;
        for (int i = 1; i <= 6; ++i)
            send(QEvent::MouseMove, from + (end - from) * i / 6, Qt::LeftButton, c.mods);
        const bool banded = webtest::waitUntil([&] { return run(bandShown).toBool(); }, c.band ? 10000 : 500);
        EXPECT_EQ(banded, c.band);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton, c.mods);
        if (c.makes) {
            WAIT_FOR(m_reader->made.size() == 1, 20000);
            QlBookNote *made = tool()->getNoteFromId(m_reader->made.first());
            ASSERT_NE(made, nullptr);
            EXPECT_FALSE(made->highlight_text().simplified().isEmpty());
            // Its highlight taken off the page again, so that the next row starts clean.
            run(QStringLiteral("focusId('%1');deleteFocus();true;").arg(made->noteid()));
        } else {
            QTest::qWait(800);
            EXPECT_TRUE(m_reader->made.isEmpty());
        }
        EXPECT_FALSE(run(bandShown).toBool()) << "the band stays after the release";
    }
}

// A note of this notebook that shows another notebook's note by reference is drawn where that
// note is: the reference keeps no place of its own.
TEST_F(EPubWebViewTest, AReferenceNoteIsDrawnAsTheNoteItShows)
{
    QlBookNote *ref = tool()->getNoteFromIdSwitchReference(dbtest::nid(13), false);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->refNote(), nullptr) << "the note is read as stored";
    // The shown note's place: the one a highlight of a paragraph of the chapter takes.
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    ASSERT_NO_FATAL_FAILURE(selectParagraph(1));
    QlBookNote *drawn = m_view->highlightFromSelection();
    ASSERT_NE(drawn, nullptr);
    QlBookNote *shown = tool()->getNoteFromIdSwitchReference(dbtest::nid(14), false);
    ASSERT_NE(shown, nullptr);
    shown->setStartpos(drawn->startpos());
    shown->setEndpos(drawn->endpos());
    m_view->setBookNotes({ref});
    ASSERT_TRUE(load(chapter));
    const QJsonArray list = settledList();
    ASSERT_EQ(list.size(), 1) << "the reference, which has no place of its own, is not drawn";
    EXPECT_FALSE(list.at(0).toObject().value("_unplaced").toBool());
    // A colour of its own is kept, as the reference's other own values are.
    EXPECT_EQ(list.at(0).toObject().value("_cssName").toString().toStdString(),
              "quills-annotation05");
}

// Moves to notes come in bursts (a list walked by its arrows): the focus each asks for a moment
// later is dropped once a later move has come, so a move that focuses nothing is not followed
// by the focus of the one before.
TEST_F(EPubWebViewTest, OnlyTheLastMoveToANoteFocusesIt)
{
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
    QStringList ids;
    for (int paragraph : {1, 3}) {
        ASSERT_NO_FATAL_FAILURE(selectParagraph(paragraph));
        QlBookNote *note = m_view->highlightFromSelection();
        ASSERT_NE(note, nullptr);
        ids << note->noteid();
        run("getSelection().removeAllRanges(); true;");
    }
    m_view->clearFocus();
    const struct
    {
        const char *name;
        bool secondSelects;
        QString focused;
    } bursts[] = {{"the last move focuses nothing", false, QString()},
                  {"the last move focuses its note", true, ids.at(1)}};
    for (const auto &b : bursts) {
        m_view->clearFocus();
        m_view->setAnchorNote(ids.at(0), false, false);
        m_view->setAnchorNote(ids.at(1), !b.secondSelects, false);
        QTest::qWait(600);
        EXPECT_EQ(m_view->pageState().value("focus").toString().toStdString(),
                  b.focused.toStdString())
            << b.name;
    }
}

// The search text reaches the page as it starts: marked with the load, its hits and layout in
// the first state when asked for, exactly as the page answers when asked after the load. A
// reader's page draws its marks with the load; a book search's (which asks for the report)
// leaves them to its first picture, and reports no layout where there is nothing to picture.
// The cases run one after the other in one view, so each load follows another text.
TEST_F(EPubWebViewTest, TheSearchHandedToThePageAtItsStartIsMarkedAndReportedWithItsFirstState)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const struct
    {
        QString search;
        bool report;
        bool marked;
    } cases[] = {
        {"live", true, true},
        {"live", false, true},
        {"", true, false},  // a skim: the layout alone
        {"Debian", true, true},
        {"", false, false},
        {"'\"</script>\u2028", true, false}, // reaches the page as text, matches nothing
        {"live", true, true},
    };
    auto marks = [&] { return run("document.querySelectorAll('#quills-under .quills-search').length").toInt(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString() + (c.report ? " reported" : ""));
        m_reader->search = c.search;
        m_reader->reportHits = c.report;
        ASSERT_TRUE(load(chapter));
        EXPECT_EQ(m_view->pageState().value("search").toString(), c.search);
        EXPECT_EQ(marks() > 0, c.marked && !c.report);
        const std::optional<EPubWebView::SearchReport> report = m_view->startSearchReport();
        ASSERT_EQ(report.has_value(), c.report);
        if (report) {
            EXPECT_EQ(report->hits, run("highlightSearchResultList()").toString());
            const bool pictured = c.marked || c.search.isEmpty();
            EXPECT_EQ(report->layout, pictured ? run("layoutSignature()").toString() : QString());
            EXPECT_EQ(QJsonDocument::fromJson(report->hits.toUtf8()).array().size() > 0, c.marked);
        }
        // The first picture draws what is not drawn yet, once; drawn marks stay as they are.
        const int before = marks();
        run("drawSearchOnce()");
        EXPECT_EQ(marks() > 0, c.marked);
        if (before > 0) {
            EXPECT_EQ(marks(), before);
        }
        if (report) {
            EXPECT_EQ(report->hits, run("highlightSearchResultList()").toString()) << "the drawing moved the hits";
        }
        // A search started over the loaded page marks its hits there, whatever text the page
        // before this load was marked with.
        m_reader->search = "Debian";
        m_view->refreshSearchResult();
        WAIT_FOR(marks() > 0, 20000);
    }
}

// A hit numbered by a search laid out in one page size is found again in the reader's other
// size and font: the page shown holds that very word, marked alone. A share of the chapter's
// length, measured in the search's layout, lands screens away from it.
TEST_F(EPubWebViewTest, ASearchHitIsShownOnTheScreenPageThatHoldsItWhateverTheLayout)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/customizing-run-time-behaviours.xhtml"));
    const QString word = QStringLiteral("persistence");
    m_view->resize(1300, 900);
    m_reader->search = word;
    m_reader->reportHits = true;
    ASSERT_TRUE(load(chapter));
    const QJsonArray hits = QJsonDocument::fromJson(run("highlightSearchResultList()").toString().toUtf8()).array();
    ASSERT_GT(hits.size(), 20);
    m_reader->search.clear();
    m_reader->reportHits = false;
    m_view->resize(700, 640);
    m_view->setFontSize(130);
    ASSERT_TRUE(load(chapter));
    // The layout made again for the new size has put its place back.
    WAIT_FOR(!m_view->resetScrollPending(), 20000);
    // The mark's box, relative to the screen page shown: [left, top, page width, page height].
    const auto markOnScreen = [&] {
        return run("(function () { var m = document.querySelectorAll('#quills-under .quills-search');"
                   "if (m.length !== 1) return [m.length];"
                   "var b = m[0].getBoundingClientRect(); return [1, b.left, b.top, innerWidth, innerHeight]; })()")
            .toList();
    };
    const auto shownFrom = [&] { return run("[scrollX, scrollY]").toList(); };
    const struct
    {
        const char *name;
        int index; // of the hit in the search's list; -1 the last
        bool whileLoading;
    } cases[] = {
        {"the first hit", 0, false},
        {"a hit of the middle", int(hits.size() / 2), false},
        {"the last hit", -1, false},
        {"a hit asked while its chapter loads", int(hits.size() / 3), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject hit = hits.at(c.index < 0 ? hits.size() - 1 : c.index).toObject();
        EXPECT_EQ(hit.value("_hitText").toString(), word);
        const int rank = hit.value("_hit").toInt(-1);
        ASSERT_GE(rank, 0);
        if (c.whileLoading) {
            ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
            QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
            m_view->loadUrl(chapter, 0);
            m_view->showSearchHit(word, rank);
            ASSERT_TRUE(loaded.wait(30000));
        } else {
            m_view->showSearchHit(word, rank);
        }
        QVariantList mark;
        WAIT_FOR((mark = markOnScreen()).size() == 5 && mark.at(1).toDouble() >= 0 &&
                     mark.at(1).toDouble() < mark.at(3).toDouble(),
                 10000);
        ASSERT_EQ(mark.size(), 5) << "marks drawn: " << mark.value(0).toInt();
        EXPECT_GE(mark.at(1).toDouble(), 0) << "the word lies left of the page shown";
        EXPECT_LT(mark.at(1).toDouble(), mark.at(3).toDouble()) << "the word lies right of the page shown";
        const int pageWidth = mark.at(3).toInt();
        EXPECT_EQ(int(shownFrom().at(0).toDouble()) % pageWidth, 0) << "the page shown starts at a page";
        settledState();
        EXPECT_EQ(m_view->pageState().value("scroll").toArray().at(0).toDouble(), shownFrom().at(0).toDouble())
            << "the mirror shows another place than the page";
    }
    // A rank the chapter does not have (the book changed since the search) leaves the page where
    // it is, unmarked.
    const QVariantList before = shownFrom();
    m_view->showSearchHit(word, int(hits.size()) + 5);
    EXPECT_EQ(markOnScreen().value(0).toInt(), 0);
    EXPECT_EQ(shownFrom(), before);
}

TEST_F(EPubWebViewTest, AStateOfThePageBeforeNeverPassesForTheNewPages)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    const QString before = m_view->sysWebView()->url().fileName();
    ASSERT_FALSE(before.isEmpty());
    // The page before's first state arriving late, while the next load runs (a load that
    // timed out waiting for it, say): with a search report and a page count of its own.
    const QJsonObject stale{{"ready", true},    {"page", before},         {"pageCount", 77},
                            {"search", "stale"}, {"hits", "[\"stale\"]"}, {"layout", "stale"}};
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "before the new page's first state" : "after it");
        QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
        m_view->loadUrl(chapter, 0);
        if (early)
            pushState(stale);
        ASSERT_TRUE(loaded.wait(30000));
        if (!early)
            pushState(stale);
        EXPECT_NE(m_view->sysWebView()->url().fileName(), before);
        EXPECT_FALSE(m_view->startSearchReport().has_value()) << "nobody asked this page for a report";
        EXPECT_NE(m_view->pageCount(), 77u);
        EXPECT_EQ(m_view->pageState().value("page").toString(), m_view->sysWebView()->url().fileName());
        EXPECT_NE(m_view->pageState().value("search").toString(), "stale");
    }
}

// A chapter asked for while another still loads is shown once that load is done: the one
// asked for last, a new font's reload of the first included.
TEST_F(EPubWebViewTest, AChapterAskedForDuringALoadIsShownAfterIt)
{
    const QString a = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const QString b = m_book.filePath(QStringLiteral("OEBPS/about-project.xhtml"));
    const QString textLength = QStringLiteral("document.getElementById('quills-bookinner').textContent.length");
    ASSERT_TRUE(load(b));
    const int shown = run(textLength).toInt();
    ASSERT_GT(shown, 0);
    ASSERT_TRUE(load(a));
    ASSERT_NE(run(textLength).toInt(), shown);
    QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
    m_view->setFontSize(150); // reloads a
    m_view->loadUrl(b, 0);
    WAIT_FOR(loaded.size() == 2, 30000);
    EXPECT_TRUE(loaded.at(1).first().toBool());
    EXPECT_EQ(m_view->currentUrl(), b);
    EXPECT_EQ(run(textLength).toInt(), shown);
}

// The place the reader gives right after asking for a chapter holds also when that chapter
// had to wait for another load to finish.
TEST_F(EPubWebViewTest, APlaceGivenForAWaitingChapterIsWhereItOpens)
{
    const QString a = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const QString b = m_book.filePath(QStringLiteral("OEBPS/about-project.xhtml"));
    ASSERT_TRUE(load(b));
    QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
    m_view->setFontSize(150); // reloads b
    ASSERT_TRUE(m_view->inLoading());
    m_view->loadUrl(a, 0);
    m_view->setPercent(0.6);
    WAIT_FOR(loaded.size() == 2, 30000);
    EXPECT_EQ(m_view->currentUrl(), a);
    WAIT_FOR(m_view->percent() > 0.3, 20000);
    QTest::qWait(500); // past the resets that follow the load
    EXPECT_GT(m_view->percent(), 0.3);
}

TEST_F(EPubWebViewTest, APreparedPageServesOnlyTheNextLoadOfItsAddressWithItsSettings)
{
    const QString a = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const QString b = m_book.filePath(QStringLiteral("OEBPS/about-project.xhtml"));
    const QString textLength = QStringLiteral("document.getElementById('quills-bookinner').textContent.length");
    // What each chapter shows loaded without a page made ahead.
    QHash<QString, int> shown;
    for (const QString &chapter : {a, b}) {
        ASSERT_TRUE(load(chapter));
        shown[chapter] = run(textLength).toInt();
    }
    ASSERT_NE(shown[a], shown[b]);
    // Our pages of this view, wherever they lie in its folder.
    const auto pages = [] {
        QStringList out;
        QDirIterator it(QlStorePaths::processTempFolder(QStringLiteral("EPubViews")), {"quills-page-*.html"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    };
    const struct
    {
        const char *name;
        QString prepared, loaded;
        double fontSize;
        QSize size;
    } cases[] = {
        {"the same address and settings", a, a, 120, {900, 640}},
        {"another font size (the view reloads)", a, a, 150, {900, 640}},
        {"another view size", a, a, 150, {700, 500}},
        {"another address", a, b, 150, {700, 500}},
        {"a place in the same file", a, a + "#o5", 150, {700, 500}},
        {"the same again", b, b, 150, {700, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_view->preparePage(c.prepared, 0);
        QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
        m_view->resize(c.size);
        m_view->setFontSize(c.fontSize);
        if (!m_view->inLoading())
            m_view->loadUrl(c.loaded, 0);
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(run(textLength).toInt(), shown[EPubWebView::splitAddress(c.loaded).file]);
        // The page shown was made with the settings of its load; no other page is left.
        const QStringList left = pages();
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        EXPECT_EQ(QFileInfo(left.first()).fileName(), m_view->sysWebView()->url().fileName());
        QFile page(left.first());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("font-size: %1%").arg(c.fontSize, 0, 'f', 6)));
        EXPECT_TRUE(html.contains(QStringLiteral("content=\"height=%1,").arg(c.size.height())));
    }
}

// A page copied from another view's serves a load only when that view has loaded the same
// file with the same settings; otherwise the page is made for the load as ever.
TEST_F(EPubWebViewTest, APageLikeAnotherViewsServesOnlyWhenThatViewShowsItWithTheSameSettings)
{
    const QString a = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    const QString b = m_book.filePath(QStringLiteral("OEBPS/about-project.xhtml"));
    const QString textLength = QStringLiteral("document.getElementById('quills-bookinner').textContent.length");
    QHash<QString, int> shown;
    for (const QString &chapter : {a, b}) {
        ASSERT_TRUE(load(chapter));
        shown[chapter] = run(textLength).toInt();
    }
    ASSERT_NE(shown[a], shown[b]);
    EPubWebView other;
    other.setBookFolder(m_book.path());
    other.show();
    const struct
    {
        const char *name;
        QString otherShows;
        double otherFont;
        QSize otherSize;
        bool otherLoading;
        QString loaded;
    } cases[] = {
        {"the same file and settings", a, 120, {900, 640}, false, a},
        {"a place in the file shown", a, 120, {900, 640}, false, a + "#o5"},
        {"another font size", a, 150, {900, 640}, false, a},
        {"another view size", a, 120, {700, 500}, false, a},
        {"another file", b, 120, {900, 640}, false, a},
        {"the file still loading", a, 120, {900, 640}, true, a},
        {"the same again", b, 120, {900, 640}, false, b},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy otherLoaded(&other, &EPubWebView::loadedWithSuccess);
        other.resize(c.otherSize);
        other.setFontSize(c.otherFont);
        if (!other.inLoading())
            other.loadUrl(c.otherShows, 0);
        if (!c.otherLoading) {
            WAIT_FOR(!otherLoaded.isEmpty(), 30000);
        }
        m_view->preparePageLike(other, c.loaded, 0);
        QSignalSpy loaded(m_view.get(), &EPubWebView::loadedWithSuccess);
        m_view->loadUrl(c.loaded, 0);
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(run(textLength).toInt(), shown[EPubWebView::splitAddress(c.loaded).file]);
        // The page shown has this view's settings, under a name of its own.
        EXPECT_NE(m_view->sysWebView()->url().fileName(), other.sysWebView()->url().fileName());
        QString html;
        QDirIterator it(QlStorePaths::processTempFolder(QStringLiteral("EPubViews")),
                        {m_view->sysWebView()->url().fileName()}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext());
        QFile page(it.next());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("font-size: %1%").arg(120.0, 0, 'f', 6)));
        EXPECT_TRUE(html.contains(QStringLiteral("content=\"height=%1,").arg(640)));
        WAIT_FOR(!otherLoaded.isEmpty(), 30000);
    }
}

TEST_F(EPubWebViewTest, TogglingCommentsFlipsTheSettingForThePageAndKeepsTheNoteInSight)
{
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
    ASSERT_NO_FATAL_FAILURE(selectParagraph(-1));
    QlBookNote *note = m_view->highlightFromSelection();
    ASSERT_NE(note, nullptr);
    showWithComment(note, "a comment");
    const double where = run(QStringLiteral("anchorNotePercent('%1')").arg(note->noteid())).toDouble();
    ASSERT_GT(where, 0.3); // the last paragraph, pages away from the start

    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setBoolForKey(false, "quillon_epubembedded");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        m_view->setPercent(0);
        WAIT_FOR(m_view->percent() < 0.3, 20000);
        m_view->findChild<EPubBridge *>()->event("/events/highlightToggle/" + note->noteid());
        EXPECT_EQ(defaults->boolForKey("quillon_epubembedded"), on);
        const QString shown = on ? "true" : "false";
        WAIT_FOR((run("highlightList.every(function (h) { return h._onoff; })").toString()) ==
                     (shown),
                 20000);
        WAIT_FOR(m_view->percent() > 0.3, 20000);
    }
    // An id of no note of the chapter still toggles, and moves nowhere.
    m_view->setPercent(0);
    WAIT_FOR(m_view->percent() < 0.3, 20000);
    m_view->findChild<EPubBridge *>()->event("/events/highlightToggle/NO-SUCH-NOTE");
    EXPECT_TRUE(defaults->boolForKey("quillon_epubembedded"));
    QTest::qWait(400);
    EXPECT_LT(m_view->percent(), 0.3);
    defaults->setBoolForKey(false, "quillon_epubembedded");
}

// A page moved off its layout's axis (by a script here; a focus or an element scrolled into
// view does the same) comes back onto it, the other coordinate kept: at once by the reset and
// by a page count, some time after highlights are drawn or the page is laid out again.
TEST_F(EPubWebViewTest, APageMovedOffItsLayoutsAxisComesBackOntoIt)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    int placed = 0; // layouts made again and placed before the last one asked for
    const struct
    {
        const char *name;
        std::function<void()> act;
        bool actsBeforeTheMove; // it settles the page itself first: only a later reset can act
        int within;             // ms
        std::function<bool()> settled; // acting before the move: once the page has settled
    } triggers[] = {
        {"reset", [&] { m_view->resetScroll(); }, false, 1000, {}},
        {"page count", [&] { m_view->refreshPageCount(); }, false, 1000, {}},
        {"highlights drawn", [&] { m_view->setBookNotes({}); }, true, 3000,
         [&] { return m_view->pageState().value("listSeq").toInt(-1) == m_view->listSequence(); }},
        {"laid out again",
         [&] {
             placed = m_view->relayoutsPlaced();
             m_view->lockPercent();
             m_view->rePaginate();
         },
         true, 3000, [&] { return m_view->relayoutsPlaced() > placed; }},
    };
    const auto mirrored = [&](int i) { return m_view->pageState().value("scroll").toArray().at(i).toDouble(); };
    for (const bool paged : {true, false}) {
        SCOPED_TRACE(paged ? "paged" : "scrolling");
        m_view->setPageLayout(paged ? 1 : 0);
        ASSERT_TRUE(load(chapter));
        // Room to scroll either way in both layouts; past the resets that follow the load (its
        // highlights are drawn then too).
        run("var d = document.createElement('div'); d.style.cssText = 'position:absolute;left:0;top:0;"
            "width:' + 3 * innerWidth + 'px;height:' + 3 * innerHeight + 'px;'; document.body.appendChild(d); true;");
        WAIT_FOR(!m_view->resetScrollPending(), 20000);
        const int off = paged ? 1 : 0, kept = paged ? 0 : 1; // indices of y, x in the mirror
        const QString offAxis = paged ? "scrollY" : "scrollX", onAxis = paged ? "scrollX" : "scrollY";
        for (const auto &t : triggers) {
            SCOPED_TRACE(t.name);
            run(paged ? "window.scrollTo(innerWidth, 0); true;" : "window.scrollTo(0, 300); true;");
            if (t.actsBeforeTheMove) {
                t.act();
                WAIT_FOR(t.settled(), 20000);
            }
            run(paged ? "window.scrollTo(scrollX, 200); true;" : "window.scrollTo(150, scrollY); true;");
            const double place = run(onAxis).toDouble();
            ASSERT_GT(place, 0);
            ASSERT_GT(run(offAxis).toDouble(), 0);
            WAIT_FOR(mirrored(off) > 0 && mirrored(kept) == place, 20000);
            if (!t.actsBeforeTheMove) {
                t.act();
                EXPECT_EQ(mirrored(off), 0); // the mirror follows at once
            }
            WAIT_FOR(run(offAxis).toDouble() == 0, t.within);
            EXPECT_EQ(run(onAxis).toDouble(), place);
            WAIT_FOR(mirrored(off) == 0 && mirrored(kept) == place, 20000);
        }
    }
}

// With its scrolling held (a pen stroke on it), the page stays where it was against the wheel,
// the page keys and a scroll from inside it (as a drag at an edge makes) and asks for no turn;
// let go, the same wheel turns or scrolls it again. Paged, and scrolling top to bottom.
TEST_F(EPubWebViewTest, APageWhoseScrollingIsHeldStaysPutUntilLetGo)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    QWidget *target = nullptr;
    const auto wheel = [&] {
        const QPointF at(m_view->width() / 2.0, m_view->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    const auto key = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    const auto place = [&] { return run("scrollX + ',' + scrollY").toString(); };
    for (const bool paged : {true, false}) {
        SCOPED_TRACE(paged ? "paged" : "scrolling");
        m_view->setPageLayout(paged ? 1 : 0);
        ASSERT_TRUE(load(chapter));
        target = m_view->sysWebView()->focusProxy();
        ASSERT_NE(target, nullptr);
        run("var d = document.createElement('div'); d.style.cssText = 'position:absolute;left:0;top:0;"
            "width:' + 3 * innerWidth + 'px;height:' + 3 * innerHeight + 'px;'; document.body.appendChild(d); true;");
        WAIT_FOR(!m_view->resetScrollPending(), 20000);
        m_view->sysWebView()->setFocus();
        m_reader->turns.clear();
        const QString before = place();

        m_view->setScrollEnabled(false);
        wheel();
        key();
        run(paged ? "window.scrollTo(innerWidth, 0); true;" : "window.scrollTo(0, 300); true;");
        QTest::qWait(800);
        EXPECT_EQ(place(), before);
        EXPECT_TRUE(m_reader->turns.isEmpty());

        m_view->setScrollEnabled(true);
        run("true;"); // the page has taken the release
        wheel();
        if (paged)
            WAIT_FOR(m_reader->turns == QList<int>{1}, 10000);
        else
            WAIT_FOR(run("scrollY").toDouble() > 0, 10000);
    }
}

// Of the text under the middle of the view, the first character of its line: its text node's
// index in the chapter (as served, so the same after a reload) and its offset, as "i|k".
constexpr const char *kTextAtMiddle = R"JS(
(function () {
  var inner = document.getElementById('quills-bookinner'), y = innerHeight / 2, best = null, i = 0, n;
  var walk = document.createTreeWalker(inner, NodeFilter.SHOW_TEXT, null);
  while ((n = walk.nextNode())) {
    var r = document.createRange(); r.selectNodeContents(n);
    Array.from(r.getClientRects()).forEach(function (b) {
      if (b.width < 1 || b.height < 1) return;
      var d = y < b.top ? b.top - y : y > b.bottom ? y - b.bottom : 0;
      if (!best || d < best.d) best = { d: d, i: i, node: n, top: b.top };
    });
    ++i;
  }
  if (!best) return '';
  for (var k = 0; k < best.node.length; ++k) {
    var c = document.createRange(); c.setStart(best.node, k); c.setEnd(best.node, k + 1);
    var b = c.getBoundingClientRect();
    if (b.width > 0 && Math.abs(b.top - best.top) < 1) return best.i + '|' + k;
  }
  return best.i + '|0';
})())JS";

// Where that character is now, as a fraction of the view's height from its top.
constexpr const char *kHeightOfText = R"JS(
(function (i, k) {
  var walk = document.createTreeWalker(document.getElementById('quills-bookinner'), NodeFilter.SHOW_TEXT, null), n;
  while ((n = walk.nextNode()) && i > 0) --i;
  if (!n) return -1;
  var c = document.createRange(); c.setStart(n, k); c.setEnd(n, k + 1);
  var b = c.getBoundingClientRect();
  return (b.top + b.bottom) / 2 / innerHeight;
}))JS";

// Laid out again, by a new font size (a reload) or by new margins, a chapter keeps the place
// its reader reads in view: scrolling, the text at the middle of the view stays near the
// middle, change after change, at the start, within and at the end of the chapter; paged, the
// page shown is the one that holds the place read (the middle of the page before), from its
// start.
TEST_F(EPubWebViewTest, TheReadingPlaceStaysInViewWhenTheChapterIsLaidOutAgain)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/the-basics.xhtml"));
    const struct
    {
        const char *name;
        std::function<void(int)> change; // the i-th of four, larger and smaller
    } changes[] = {
        {"font size",
         [&](int i) {
             QSignalSpy reloaded(m_view.get(), &EPubWebView::loadedWithSuccess);
             m_view->setFontSize(QList<double>{140, 110, 150, 120}.at(i));
             ASSERT_TRUE(reloaded.wait(30000));
             settledState(); // the place the reload put back, as the page reports it
         }},
        {"margins",
         [&](int i) {
             // As the reader does it: the place frozen before the layout changes.
             const int placed = m_view->relayoutsPlaced();
             m_view->lockPercent();
             m_view->setMarginPro(QList<double>{30, 140, 20, 90}.at(i));
             m_view->rePaginate();
             WAIT_FOR(m_view->relayoutsPlaced() > placed, 20000);
             settledState(); // the place put back, as the page reports it
         }},
    };
    const char *places[] = {"start", "within", "end"};
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "paged" : "scrolling");
        m_view->setPageLayout(paged ? 1 : 0);
        ASSERT_TRUE(load(chapter));
        QTest::qWait(500); // past the resets that follow the load
        const double axis = run(paged ? "document.documentElement.scrollWidth / innerWidth"
                                      : "document.documentElement.scrollHeight / innerHeight")
                                .toDouble();
        ASSERT_GT(axis, 4); // screens to move through
        for (const auto &c : changes) {
            SCOPED_TRACE(c.name);
            for (int at = 0; at < 3; ++at) {
                SCOPED_TRACE(places[at]);
                const double f = at * 0.5;
                run(paged ? QStringLiteral("window.scrollTo(innerWidth * Math.round(%1 * (Math.round("
                                           "document.documentElement.scrollWidth / innerWidth) - 1)), 0); true;")
                                .arg(f)
                          : QStringLiteral("window.scrollTo(0, %1 * document.documentElement.scrollHeight); true;")
                                .arg(f));
                const double shown = run(paged ? "scrollX" : "scrollY").toDouble();
                WAIT_FOR(
                    m_view->pageState().value("scroll").toArray().at(paged ? 0 : 1).toDouble() ==
                        shown,
                    20000);
                const QStringList text = run(kTextAtMiddle).toString().split('|');
                ASSERT_EQ(text.size(), 2);
                const QString where = QStringLiteral("%1(%2,%3)").arg(kHeightOfText, text.at(0), text.at(1));
                for (int i = 0; i < 4; ++i) {
                    SCOPED_TRACE(i);
                    const double read = m_view->percent();
                    c.change(i);
                    if (HasFatalFailure())
                        return;
                    if (!paged) {
                        // The place comes back once the page is laid out again and its state
                        // has followed: later on a loaded machine.
                        double height = -1;
                        if (!testwait::waitUntil([&] {
                                height = run(where).toDouble();
                                return height > 0.15 && height < 0.85;
                            }, 10000)) {
                            ADD_FAILURE() << "the place read is at " << height << " of the view's height";
                        }
                        continue;
                    }
                    const double x = run("scrollX").toDouble(), w = run("innerWidth").toDouble();
                    const double content = run("document.documentElement.scrollWidth").toDouble();
                    EXPECT_NEAR(x / w, std::round(x / w), 0.01);
                    EXPECT_GE(read * content, x - 0.02 * w);
                    EXPECT_LE(read * content, x + w);
                }
            }
        }
    }
}

// Where a paged chapter's text ends: the columns it fills and the columns a page holds.
constexpr const char *kTextColumns = R"JS(
(function () {
  var col = innerWidth < 1.33 * innerHeight ? innerWidth : innerWidth / 2, right = 0, n;
  var walk = document.createTreeWalker(document.getElementById('quills-bookinner'), NodeFilter.SHOW_TEXT, null);
  while ((n = walk.nextNode())) {
    if (!/\S/.test(n.data)) continue;
    var r = document.createRange(); r.selectNodeContents(n);
    Array.from(r.getClientRects()).forEach(function (b) { if (b.width >= 1) right = Math.max(right, b.right + scrollX); });
  }
  return Math.ceil(right / col - 0.01) + ',' + Math.round(innerWidth / col);
})())JS";

// Paged, a chapter whose text ends on half a page (an odd number of columns, two a page) is
// shown on its last page from that page's start, and laid out again there, time after time, it
// stays there: the place read at the middle of that page is on it.
TEST_F(EPubWebViewTest, AChapterEndingOnHalfAPageStaysOnItsLastPageWhenLaidOutAgain)
{
    m_view->setPageLayout(1);
    QString chapter;
    for (const char *name : {"about-manual", "bugs", "installation", "examples", "the-basics", "style-guide",
                             "customizing-contents", "managing-a-configuration", "overview-of-tools"}) {
        ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/%1.xhtml").arg(name))));
        const QStringList columns = run(kTextColumns).toString().split(',');
        ASSERT_EQ(columns.size(), 2);
        ASSERT_EQ(columns.at(1), "2"); // a view wide enough for two columns a page
        if (columns.at(0).toInt() > 2 && columns.at(0).toInt() % 2 == 1) {
            chapter = name;
            break;
        }
    }
    ASSERT_FALSE(chapter.isEmpty()) << "no chapter of the book ends on half a page";
    SCOPED_TRACE(chapter.toStdString());
    QTest::qWait(500); // past the resets that follow the load
    const double w = run("innerWidth").toDouble();
    const int last = int(m_view->pageCount()) - 1;
    ASSERT_GT(last, 0);
    const auto onLastPage = [&] {
        const double x = run("scrollX").toDouble();
        const QStringList columns = run(kTextColumns).toString().split(',');
        // The page starts at a page's edge and holds the chapter's last column.
        EXPECT_NEAR(x, last * w, 0.5);
        EXPECT_EQ(columns.value(0).toInt(), 2 * last + 1);
    };
    m_view->setPageOff(last); // as the reader shows the last page
    WAIT_FOR(m_view->pageState().value("scroll").toArray().at(0).toDouble() ==
                 run("scrollX").toDouble(),
             20000);
    onLastPage();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int placed = m_view->relayoutsPlaced();
        m_view->lockPercent();
        m_view->rePaginate();
        WAIT_FOR(m_view->relayoutsPlaced() > placed, 20000);
        onLastPage();
        EXPECT_EQ(m_view->pageCount(), unsigned(last + 1));
    }
}

// The character at the middle of the first column of the page shown, kept in the page, and
// whether it is on the page shown now: the text a reader reads first on a page of columns.
constexpr const char *kMarkFirstColumn = R"JS(
(function () {
  var w = parseFloat(getComputedStyle(document.getElementById('quills-book')).columnWidth);
  var columns = w > 0 ? Math.max(1, Math.round(innerWidth / w)) : 1;
  var c = document.caretRangeFromPoint(innerWidth / columns / 2, innerHeight / 2);
  if (!c || c.startContainer.nodeType !== Node.TEXT_NODE) return false;
  c.setEnd(c.startContainer, Math.min(c.startOffset + 1, c.startContainer.length));
  window.readHere = c;
  return true;
})())JS";
constexpr const char *kMarkOnPage = R"JS(
(function () {
  var b = window.readHere.getClientRects()[0];
  return !!b && b.left >= -0.5 && b.right <= innerWidth + 0.5;
})())JS";

// Narrowed in several steps, as the side notes sliding in narrow it, a paged chapter laid out
// again between the steps (each time the size rests for a moment) still shows the page that
// holds the text read first on the page read before the first step (the middle of its first
// column): each layout takes that place, not the one a page already laid out anew for a size on
// the way reports.
TEST_F(EPubWebViewTest, APlaceReadStaysInViewThroughSeveralResizesInARow)
{
    double screens = 0;
    ASSERT_NO_FATAL_FAILURE(screens = loadPagedChapter());
    ASSERT_GT(screens, 6);
    const struct
    {
        const char *name;
        int pause; // ms between a step's layout and the next step, within the layout's placing
        QList<int> widths;
    } glides[] = {
        {"narrower", 30, {860, 800, 740, 680, 620}},
        {"wider again", 30, {680, 760, 840, 900}},
        {"a layout overtaken as it is placed", 200, {800, 700, 620}},
    };
    for (const auto &g : glides) {
        SCOPED_TRACE(g.name);
        m_view->setPageOff(int(screens / 2));
        const double x0 = run("scrollX").toDouble();
        WAIT_FOR(m_view->pageState().value("scroll").toArray().at(0).toDouble() == x0 && x0 > 0, 20000);
        settledState();
        ASSERT_TRUE(run(kMarkFirstColumn).toBool());
        const int placed = m_view->relayoutsPlaced();
        for (const int w : g.widths) {
            m_view->resize(w, 640);
            // The size rests long enough for the reader to lay the chapter out again.
            QTest::qWait(120);
            m_view->rePaginate();
            QTest::qWait(g.pause);
        }
        // Every layout of the run has placed the page, the last one last.
        WAIT_FOR(m_view->relayoutsPlaced() >= placed + int(g.widths.size()), 20000);
        settledState();
        const double x = run("scrollX").toDouble(), w = run("innerWidth").toDouble();
        const double content = run("document.documentElement.scrollWidth").toDouble();
        EXPECT_NEAR(x / w, std::round(x / w), 0.01);
        EXPECT_TRUE(run(kMarkOnPage).toBool()) << "page " << x / w << " of " << content / w;
    }
}

// A chapter laid out wider and back, as the page widens for the document alone and narrows
// again beside the notebook, shows again the place it showed: the wider page starts before
// that place and ends after it, so a place read anew from it lands a screen or more away from
// where the reading was. While wide, a page turned is the place read from then on, its first
// column being what is read, and a place gone to (a note's, the slider's) is the one shown once
// narrow, even in a wide page's first column, left of the middle the screen is read at.
TEST_F(EPubWebViewTest, AChapterLaidOutWiderAndBackShowsThePlaceItShowed)
{
    enum WhileWide { Nothing, PageTurned, PlaceGoneTo };
    const struct
    {
        const char *name;
        int layout;
        WhileWide whileWide;
    } cases[] = {
        {"paged", 1, Nothing},
        {"top to bottom", 0, Nothing},
        {"paged, a page turned while wide", 1, PageTurned},
        {"paged, a place in a first column gone to while wide", 1, PlaceGoneTo},
    };
    unsigned told = 0; // the chapter's count of screens as the reader has it
    const auto relaidAt = [&](int width) {
        // Taller than wide when narrow: the page's margins change with the shape, so the count
        // the page reflows to at once is not the one its layout for the new size gives.
        m_view->resize(width, 700);
        QTest::qWait(120); // the size rests, as the reader waits before laying the chapter out
        const int placed = m_view->relayoutsPlaced();
        m_view->rePaginate();
        WAIT_FOR(m_view->relayoutsPlaced() > placed, 20000);
        settledState();
        // The reader's slider and page label count the screens of the layout now shown.
        if (!m_reader->pageCounts.isEmpty())
            told = m_reader->pageCounts.last();
        EXPECT_EQ(told, unsigned(run("pageCount()").toInt())) << "at width " << width;
    };
    const auto scrolledTo = [&](const QString &axis) {
        const int at = axis == QLatin1String("scrollY") ? 1 : 0;
        WAIT_FOR(m_view->pageState().value("scroll").toArray().at(at).toDouble() == run(axis).toDouble(), 20000);
        settledState();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_view->resize(640, 700);
        m_view->setPageLayout(c.layout);
        ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/the-basics.xhtml"))));
        QTest::qWait(500); // past the resets that follow the load
        m_reader->pageCounts.clear();
        told = m_view->pageCount(); // the reader takes the loaded page's count with the load
        const QString axis = c.layout == 0 ? QStringLiteral("scrollY") : QStringLiteral("scrollX");
        for (int place = 1; place <= 6; ++place) {
            SCOPED_TRACE(place);
            if (c.layout == 0)
                m_view->setPercent(place / 8.0);
            else
                m_view->setPageOff(place);
            scrolledTo(axis);
            ASSERT_GT(run(axis).toDouble(), 0);
            const double before = run(axis).toDouble();
            relaidAt(1280);
            double wanted = -1; // the place the narrow page must show
            if (c.whileWide == PageTurned) {
                m_view->setPageOff(m_view->pageOff() + 1);
                scrolledTo(axis);
                // Of the two columns the page turned to shows, the first is the one read: its
                // text, not the second column's, is what the narrow page shows.
                ASSERT_TRUE(run(kMarkFirstColumn).toBool());
            } else if (c.whileWide == PlaceGoneTo) {
                const double w = run("innerWidth").toDouble();
                const double content = run("document.documentElement.scrollWidth").toDouble();
                wanted = (m_view->pageOff() * w + w / 4) / content;
                m_view->setPercent(wanted);
                scrolledTo(axis);
            }
            relaidAt(640);
            const double x = run(axis).toDouble();
            if (c.whileWide == Nothing) {
                EXPECT_NEAR(x, before, 1);
                continue;
            }
            const double w = run("innerWidth").toDouble();
            const double content = run("document.documentElement.scrollWidth").toDouble();
            if (c.whileWide == PageTurned) {
                EXPECT_TRUE(run(kMarkOnPage).toBool()) << "page " << x / w << " of " << content / w;
                continue;
            }
            EXPECT_GE(wanted * content, x - 0.02 * w) << "page " << x / w << " of " << content / w;
            EXPECT_LE(wanted * content, x + w) << "page " << x / w << " of " << content / w;
        }
    }
}

// A reset still pending when its view goes never runs.
TEST_F(EPubWebViewTest, AResetPendingWhenTheViewGoesNeverRuns)
{
    ASSERT_TRUE(load(m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"))));
    const int views = EPubWebView::webViewCount();
    m_view->setBookNotes({}); // the reset follows 2 s after
    m_view.reset();
    EXPECT_EQ(EPubWebView::webViewCount(), views - 1);
    QTest::qWait(2500);
}

// The page's account of where the chapter's text lines and the shown comments lie, in content
// pixels: the comments that cover a line, lie outside the page (in columns: outside the text's
// height) or across two columns, or away
// from their highlight (before its last line, or more than one column after it).
constexpr const char *kCommentLayout = R"JS(
(function () {
  var inner = document.getElementById('quills-bookinner'), sx = scrollX, sy = scrollY;
  var paged = document.documentElement.classList.contains('quills-paged');
  var col = paged ? (innerWidth < 1.33 * innerHeight ? innerWidth : innerWidth / 2) : 1e9;
  var colOf = function (x) { return Math.floor(x / col); };
  var book = document.getElementById('quills-book').getBoundingClientRect();
  var lines = [], texts = 0, n;
  var walk = document.createTreeWalker(inner, NodeFilter.SHOW_TEXT, null);
  while ((n = walk.nextNode())) {
    ++texts;
    var r = document.createRange(); r.selectNodeContents(n);
    Array.from(r.getClientRects()).forEach(function (b) {
      if (b.width >= 0.5 && b.height >= 0.5) lines.push([b.left + sx, b.top + sy, b.right + sx, b.bottom + sy]);
    });
  }
  var out = { lines: lines.map(function (l) { return l.map(Math.round).join(','); }).join(';'), texts: texts,
              comments: 0, covering: 0, outside: 0, astray: 0 };
  document.querySelectorAll('#quills-layer .quills-comment').forEach(function (c) {
    ++out.comments;
    var b = c.getBoundingClientRect(), box = [b.left + sx, b.top + sy, b.right + sx, b.bottom + sy];
    lines.forEach(function (l) {
      if (Math.min(box[2], l[2]) - Math.max(box[0], l[0]) > 0.5 && Math.min(box[3], l[3]) - Math.max(box[1], l[1]) > 0.5)
        ++out.covering;
    });
    if (box[1] < 0 || colOf(box[0] + 0.5) !== colOf(box[2] - 0.5) || (paged && b.bottom > book.bottom + 0.5))
      ++out.outside;
    var saved = focusItem; focusId(c.getAttribute('data-id'));
    var end = getFocusPoints().split(',').map(Number); focusItem = saved;
    var after = colOf(box[0] + 0.5) - colOf(end[2] - 0.5);
    if (after < 0 || after > 1 || (after === 0 && box[1] < end[3] - 0.5)) ++out.astray;
  });
  return JSON.stringify(out);
})())JS";

// The node, from and to of words a..b of the first text of a paragraph, by the identifier
// scheme the page scripts use; "end" takes the paragraph whose last line ends nearest above
// the bottom of a column, and its last words.
constexpr const char *kWordsOf = R"JS(
(function (which, a, b) {
  var inner = document.getElementById('quills-bookinner');
  var ps = Array.from(inner.querySelectorAll('p')).filter(function (p) {
    return p.firstChild && p.firstChild.nodeType === 3 && /\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+/.test(p.firstChild.data);
  });
  var t = ps[which] && ps[which].firstChild;
  if (which < 0) {
    var book = document.getElementById('quills-book').getBoundingClientRect();
    var paged = document.documentElement.classList.contains('quills-paged');
    var best = 1e9;
    inner.querySelectorAll('p').forEach(function (q) {
      var w = document.createTreeWalker(q, NodeFilter.SHOW_TEXT, null), n, last = null;
      while ((n = w.nextNode())) if (/\S+\s+\S+\s+\S+/.test(n.data)) last = n;
      if (!last) return;
      var r = document.createRange(); r.selectNodeContents(last);
      var rects = r.getClientRects(), end = rects[rects.length - 1];
      if (!end || end.left + scrollX > 3 * innerWidth || end.bottom + scrollY > 3 * innerHeight) return;
      var y = end.bottom + scrollY;
      var gap = paged ? book.top + book.height - end.bottom : innerHeight * Math.ceil(y / innerHeight) - y;
      if (gap >= 0 && gap < best) { best = gap; t = last; }
    });
  }
  var words = [], m, re = /\S+/g;
  while ((m = re.exec(t.data))) words.push([m.index, m.index + m[0].length]);
  if (which < 0) { b = words.length - 1; a = b - 2; }
  var walk = document.createTreeWalker(inner, NodeFilter.SHOW_TEXT, null), i = 0, n;
  while ((n = walk.nextNode()) && n !== t) ++i;
  return ['t' + i, words[a][0], words[b][1]].join('|');
}))JS";

// Comments shown with their highlights take room of their own in the chapter's flow: no line
// of the chapter lies under one, in either layout, on a dark page, with several comments in
// one paragraph and with one at the bottom of a column. Off, the page is laid out as it is bare.
// Either way the text keeps its identifiers, the comments are neither found nor copied, and the
// anchors follow the room taken.
TEST_F(EPubWebViewTest, ShownCommentsTakeRoomInTheFlowAndCoverNoLine)
{
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const auto restore = qScopeGuard([&] { defaults->setBoolForKey(false, "quillon_epubembedded"); });
    // Highlights: paragraph (-1 for the one ending at a column's bottom), first and last word,
    // comments.
    struct Mark
    {
        int paragraph, from, to;
        QStringList comments;
    };
    const QList<Mark> spread = {
        {0, 2, 5, {"Zanzibar first comment"}},
        {2, 0, 3, {"Zanzibar one of three in a paragraph"}},
        {2, 8, 12, {"Zanzibar two of three", "with a second comment under it"}},
        {2, 20, 22, {"Zanzibar three of three, long enough to take more lines than a screen can spare: " +
                         QStringLiteral("and then some more words, ").repeated(150)}},
        {4, 1, 2, {}},
    };
    const QList<Mark> columnEnd = {{-1, 0, 0, {"Zanzibar at the column's end"}}};
    const struct
    {
        const char *name;
        int layout;
        bool dark;
        QList<Mark> marks;
        bool morePages;
    } cases[] = {
        {"scrolling", 0, false, spread, true},
        {"two columns", 1, false, spread, true},
        {"two columns, dark", 1, true, spread, true},
        {"two columns, a comment at a column's end", 1, false, columnEnd, false},
        {"scrolling, a comment at a screen's end", 0, false, columnEnd, false},
    };
    auto layout = [&] { return QJsonDocument::fromJson(run(kCommentLayout).toString().toUtf8()).object(); };
    auto list = [&] {
        QStringList out;
        for (const QJsonValue &v : settledList())
            out << v.toObject().value("_id").toString() + "=" + v.toObject().value("_text").toString() +
                       (v.toObject().value("_unplaced").toBool() ? "?" : "");
        return out;
    };
    // The record the page gives a selection of the paragraph after the first commented one.
    auto selectionRecord = [&] {
        run("getSelection().removeAllRanges(); true;");
        EXPECT_TRUE(testwait::waitUntil([&] { return m_view->isSelectionEmpty(); }, 20000));
        run(selectParagraphScript(3) + QStringLiteral("true;"));
        EXPECT_TRUE(testwait::waitUntil([&] { return !m_view->isSelectionEmpty(); }, 20000));
        const QJsonObject record = m_view->pageState().value("selection").toObject().value("record").toObject();
        run("getSelection().removeAllRanges(); true;");
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setBoolForKey(false, "quillon_epubembedded");
        m_view->setPageLayout(c.layout);
        m_view->setBackGroundColor(c.dark ? "#1E1E1E" : "#FFFFFF");
        m_view->setTextColor(c.dark ? "#D0D0D0" : "#000000");
        m_view->setBookNotes({});
        ASSERT_TRUE(load(chapter));
        settledState(); // the load's empty list drawn, its page count reported
        const QJsonObject bare = layout();
        const unsigned barePages = m_view->pageCount();
        QList<QlBookNote *> notes;
        int shown = 0;
        for (const Mark &m : c.marks) {
            const QStringList where =
                run(QString(kWordsOf) + QStringLiteral("(%1, %2, %3)").arg(m.paragraph).arg(m.from).arg(m.to))
                    .toString()
                    .split('|');
            ASSERT_EQ(where.size(), 3);
            QlBookNote *note = m_reader->webViewNewBookNote(m_view.get(), QStringLiteral("room-%1").arg(++n));
            note->setStartpos(where.at(0) + "|" + where.at(1) + "|0.1");
            note->setEndpos(where.at(0) + "|" + where.at(2));
            note->setHighlight_style("quills-annotation03");
            QVariantList comments;
            for (const QString &text : m.comments)
                comments << QVariantMap{{"type", "TextNote"}, {"text", text}};
            note->setNotesAndUpdateMediaList(comments);
            shown += m.comments.isEmpty() ? 0 : 1;
            notes << note;
        }
        m_view->setBookNotes(notes);
        const QStringList placed = list();
        ASSERT_EQ(placed.size(), notes.size());
        for (const QString &p : placed)
            EXPECT_FALSE(p.endsWith("?")) << p.toStdString();
        const QByteArray recordOff = selectionRecord();
        const QJsonObject off = layout();
        EXPECT_EQ(off.value("comments").toInt(), 0);
        EXPECT_TRUE(off.value("lines") == bare.value("lines"));
        EXPECT_EQ(m_view->pageCount(), barePages);

        defaults->setBoolForKey(true, "quillon_epubembedded");
        m_view->setBookNotes(notes);
        WAIT_FOR(layout().value("comments").toInt() == shown, 20000);
        EXPECT_EQ(list(), placed);
        const QJsonObject on = layout();
        EXPECT_EQ(on.value("covering").toInt(), 0);
        EXPECT_EQ(on.value("outside").toInt(), 0);
        EXPECT_EQ(on.value("astray").toInt(), 0);
        EXPECT_EQ(on.value("texts").toInt(), bare.value("texts").toInt());
        EXPECT_TRUE(on.value("lines") != bare.value("lines"));
        const unsigned onPages = unsigned(run("pageCount()").toInt());
        EXPECT_TRUE(testwait::waitUntil([&] { return m_view->pageCount() == onPages; }, 20000))
            << m_view->pageCount();
        if (c.morePages)
            EXPECT_GT(onPages, barePages);
        else
            EXPECT_GE(onPages, barePages);
        EXPECT_EQ(selectionRecord(), recordOff);
        // The anchors the program reads are those of the page as it is now.
        for (const char *anchor : {"o9", "o12"})
            EXPECT_DOUBLE_EQ(m_view->percentOfAnchor(anchor),
                             run(QStringLiteral("anchorPercent('%1')").arg(anchor)).toDouble())
                << anchor;
        // Neither found nor copied with the text around them.
        EXPECT_EQ(run("highlightSearchResults('Zanzibar')").toInt(), 0);
        run("highlightSearchResults(''); true;");
        EXPECT_FALSE(run("var r = document.createRange(); r.selectNodeContents(document.getElementById('quills-bookinner'));"
                         "getSelection().removeAllRanges(); getSelection().addRange(r);"
                         "var t = getSelection().toString(); getSelection().removeAllRanges(); t;")
                         .toString()
                         .contains("Zanzibar"));

        // Toggled off and on again, as the reader's toggle does it: laid out as bare, then as
        // before, with the page count following.
        const QJsonObject shownLayout = layout();
        for (const bool again : {false, true}) {
            defaults->setBoolForKey(again, "quillon_epubembedded");
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EpubRefreshHighlightsToggle"),
                                                                      m_view.get());
            WAIT_FOR(layout().value("comments").toInt() == (again ? shown : 0), 20000);
            EXPECT_TRUE(layout() == (again ? shownLayout : bare)) << again;
            const unsigned pages = again ? onPages : barePages;
            EXPECT_TRUE(testwait::waitUntil([&] { return m_view->pageCount() == pages; }, 20000))
                << m_view->pageCount();
            if (onPages != barePages) { // the reader hears of the new count
                EXPECT_TRUE(!m_reader->pageCounts.isEmpty() && m_reader->pageCounts.last() == pages);
            }
        }
    }

    // Picture comments, of a known size and of none: the room is the picture's once it has
    // come in.
    run("highlightList.forEach(function (h, i) { if (h._noteLinks.length) h._noteLinks = [i % 2 ?"
        "{ _type: 'paint', _href: 'loudspeaker-symbol.png', _size: { _width: 120, _height: 90 } } :"
        "{ _type: 'paint', _href: 'trash@2x.png' }]; });"
        "refreshAllToggle(true); true;");
    EXPECT_TRUE(testwait::waitUntil(
        [&] {
            return run("Array.from(document.querySelectorAll('#quills-layer .quills-comment "
                       "img')).every("
                       "function (i) { return i.complete && i.naturalWidth > 0; })")
                .toBool();
        },
        20000));
    QTest::qWait(300);
    const QJsonObject pictures = layout();
    EXPECT_GT(pictures.value("comments").toInt(), 0);
    EXPECT_EQ(pictures.value("covering").toInt(), 0);
    EXPECT_EQ(pictures.value("astray").toInt(), 0);
}

// With EPUB_SCREENS set to a folder, pictures of the states a person should look at: two
// columns with every fill type and a comment, the scrolling layout, a dark page, search marks,
// comments taking room in the flow (two columns light and dark, scrolling),
// the note menu, the popup of a link into a chapter and that of a footnote.
TEST_F(EPubWebViewTest, ScreensForAPerson)
{
    const QString folder = qEnvironmentVariable("EPUB_SCREENS");
    if (folder.isEmpty())
        GTEST_SKIP() << "EPUB_SCREENS not set";
    const QString chapter = m_book.filePath(QStringLiteral("OEBPS/about-manual.xhtml"));
    ASSERT_TRUE(load(chapter));
    QList<QlBookNote *> notes;
    // Every fill type (none, 0, 1, 2), each on a few words of the first screen.
    const QStringList styles = {"quills-annotation0", "quills-annotation03", "quills-annotation12",
                                "quills-annotation24"};
    for (int i = 0; i < styles.size(); ++i) {
        const QString words =
            run(QStringLiteral("var p = Array.from(document.querySelectorAll('#quills-bookinner p')).find("
                               "function (e) { return e.textContent.indexOf('This manual serves') >= 0; });"
                               "var t = p.firstChild, s = t.textContent, w = [], m, re = /\\S+/g;"
                               "while ((m = re.exec(s))) w.push([m.index, m.index + m[0].length]);"
                               "var r = document.createRange(); r.setStart(t, w[%1][0]); r.setEnd(t, w[%2][1]);"
                               "getSelection().removeAllRanges(); getSelection().addRange(r); r.toString();")
                    .arg(6 * i)
                    .arg(6 * i + 3))
                .toString()
                .simplified();
        ASSERT_FALSE(words.isEmpty());
        // The mirror still holds the words before until the page reports the new selection.
        WAIT_FOR(m_view->selectionText().simplified() == words, 20000);
        QlBookNote *n = m_view->highlightFromSelection();
        ASSERT_NE(n, nullptr);
        notes << n;
        QTest::qWait(200);
    }
    // The styles once the page's lists of the new highlights (drawn in the default style) have
    // been reconciled into the notes.
    QTest::qWait(1500);
    for (int i = 0; i < styles.size(); ++i)
        notes.at(i)->setHighlight_style(styles.at(i));
    notes.first()->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "A comment on the first #highlight"}}});
    UserDefaults::standardUserDefaults()->setBoolForKey(true, "quillon_epubembedded");
    m_view->setBookNotes(notes);
    QTest::qWait(1500);
    m_view->grab().save(folder + "/epub-columns.png");

    m_view->setPageLayout(0);
    ASSERT_TRUE(load(chapter));
    QTest::qWait(1000);
    m_view->setPercent(0.3);
    QTest::qWait(800);
    m_view->grab().save(folder + "/epub-scrolling.png");

    m_view->setPageLayout(1);
    m_view->setBackGroundColor("#1E1E1E");
    m_view->setTextColor("#D0D0D0");
    ASSERT_TRUE(load(chapter));
    QTest::qWait(1500);
    m_view->grab().save(folder + "/epub-dark.png");

    // Search hits of the document pane's search text.
    m_view->setBackGroundColor("#FFFFFF");
    m_view->setTextColor("#000000");
    m_reader->search = "live";
    ASSERT_TRUE(load(chapter));
    QTest::qWait(1500);
    m_view->grab().save(folder + "/epub-search.png");
    m_reader->search.clear();

    // Comments that take room in the flow: three in one paragraph (one of them of two items)
    // and one at the bottom of a column, in two columns light and dark and scrolling; the
    // column's end on the page that shows it.
    QList<QlBookNote *> commented;
    const struct
    {
        int paragraph, from, to;
        QStringList comments;
    } marks[] = {
        {2, 0, 3, {"One of three comments in a paragraph"}},
        {2, 8, 12, {"The second one", "with a second item under it"}},
        {2, 20, 22, {"The third, long enough to take more than one line of the column it is shown in, and "
                     "then a few more words."}},
        {-1, 0, 0, {"A comment at the column's end"}},
    };
    for (const auto &m : marks) {
        const QStringList where =
            run(QString(kWordsOf) + QStringLiteral("(%1, %2, %3)").arg(m.paragraph).arg(m.from).arg(m.to))
                .toString()
                .split('|');
        ASSERT_EQ(where.size(), 3);
        QlBookNote *n = m_reader->webViewNewBookNote(m_view.get(), QStringLiteral("shot-%1").arg(commented.size()));
        n->setStartpos(where.at(0) + "|" + where.at(1) + "|0.1");
        n->setEndpos(where.at(0) + "|" + where.at(2));
        n->setHighlight_style(QStringLiteral("quills-annotation0%1").arg(commented.size() + 2));
        QVariantList items;
        for (const QString &text : m.comments)
            items << QVariantMap{{"type", "TextNote"}, {"text", text}};
        n->setNotesAndUpdateMediaList(items);
        commented << n;
    }
    const struct
    {
        const char *name;
        int layout;
        bool dark;
    } looks[] = {{"columns", 1, false}, {"columns-dark", 1, true}, {"scrolling", 0, false}};
    for (const auto &look : looks) {
        m_view->setPageLayout(look.layout);
        m_view->setBackGroundColor(look.dark ? "#1E1E1E" : "#FFFFFF");
        m_view->setTextColor(look.dark ? "#D0D0D0" : "#000000");
        m_view->setBookNotes(commented);
        m_view->setPercent(0);
        ASSERT_TRUE(load(chapter));
        QTest::qWait(1000);
        m_view->setPercent(run(QStringLiteral("anchorNotePercent('%1')").arg(commented.first()->noteid())).toDouble());
        QTest::qWait(800);
        m_view->grab().save(folder + QStringLiteral("/epub-embedded-%1.png").arg(look.name));
        // The page of the last comment, which the column's end moved on.
        m_view->setPercent(
            run(QStringLiteral("var b = document.querySelector('#quills-layer .quills-comment[data-id=\"%1\"]')"
                               ".getBoundingClientRect(), d = document.documentElement;"
                               "d.classList.contains('quills-paged') ? (b.left + scrollX) / d.scrollWidth :"
                               "(b.top + scrollY - 200) / d.scrollHeight;")
                    .arg(commented.last()->noteid()))
                .toDouble());
        QTest::qWait(800);
        m_view->grab().save(folder + QStringLiteral("/epub-embedded-%1-end.png").arg(look.name));
    }
    m_view->setPageLayout(1);
    m_view->setBackGroundColor("#FFFFFF");
    m_view->setTextColor("#000000");

    // The note menu of a focused highlight, over the board that holds the chapter.
    QWidget board;
    board.resize(1000, 700);
    m_view->setParent(&board);
    m_view->move(50, 30);
    board.show();
    m_reader->host = &board;
    m_view->setBookNotes(notes);
    m_view->setPercent(0);
    ASSERT_TRUE(load(chapter));
    QTest::qWait(800);
    m_view->setCurrentNote(notes.at(1)->noteid());
    QTest::qWait(500);
    m_view->refreshContextMenu();
    QTest::qWait(800);
    board.grab().save(folder + "/epub-note-menu.png");
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    m_reader->host = nullptr;
    m_view->setParent(nullptr);

    // The popup of a link into a chapter, beside the side-notes column.
    QWidget pane;
    pane.resize(1100, 760);
    pane.setStyleSheet("background: #E8E8E8;");
    auto *popup = new LinkPopupView(QRectF(0, 0, 1100, 760), true, 260, &pane);
    popup->contentsLabel()->setBookFolder(m_book.path());
    popup->contentsLabel()->setLookup([&](const QString &) {
        CustomWebview::Target t;
        t.index = 4;
        t.pageNo = 5;
        t.notes = notes;
        return t;
    });
    pane.show();
    QSignalSpy loaded(popup->contentsLabel(), &EPubWebView::loadedWithSuccess);
    QUrl link = QUrl::fromLocalFile(chapter);
    link.setFragment("o8");
    popup->contentsLabel()->setUrl(link);
    ASSERT_TRUE(loaded.wait(30000));
    QTest::qWait(1200);
    pane.grab().save(folder + "/epub-link-popup.png");

    // A footnote book made here: its chapter in the pane and the popup of its third note, as
    // a click on the note's link opens it beside the side-notes column.
    QDir(m_book.path()).mkpath(QStringLiteral("foot"));
    const auto write = [&](const QString &name, const QByteArray &body) {
        QFile out(m_book.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Notes</title></head><body>" + body +
                  "</body></html>");
    };
    QByteArray text = "<h1>On sources</h1>";
    QByteArray endnotes = "<h2>Notes</h2>";
    for (int i = 1; i <= 16; ++i) {
        text += QStringLiteral("<p>Claim %1 rests on a reading of the record that later work has "
                               "questioned more than once.<a id=\"r%1\" href=\"notes.xhtml#fn%1\"><sup>%1</sup></a> "
                               "The argument goes on from there, paragraph after paragraph.</p>")
                    .arg(i)
                    .toUtf8();
        endnotes += QStringLiteral("<aside id=\"fn%1\"><p><b>%1.</b> The source of claim %1: a letter of "
                                   "the year 18%2, kept in the town archive, with a second hand in the "
                                   "margin.</p></aside>")
                        .arg(i)
                        .arg(40 + i)
                        .toUtf8();
    }
    write("foot/text.xhtml", text);
    write("foot/notes.xhtml", endnotes);
    QWidget footPane;
    footPane.resize(1100, 760);
    footPane.setStyleSheet("background: #E8E8E8;");
    EPubWebView chapterView(&footPane);
    chapterView.setGeometry(0, 0, 840, 760);
    chapterView.setBookFolder(m_book.path());
    footPane.show();
    QSignalSpy chapterLoaded(&chapterView, &EPubWebView::loadedWithSuccess);
    chapterView.loadUrl(m_book.filePath("foot/text.xhtml"), 0);
    ASSERT_TRUE(chapterLoaded.wait(30000));
    auto *footPopup = new LinkPopupView(QRectF(0, 0, 1100, 760), true, 260, &footPane);
    footPopup->contentsLabel()->setBookFolder(m_book.path());
    footPopup->contentsLabel()->setLookup([](const QString &) {
        CustomWebview::Target t;
        t.index = 1;
        t.pageNo = 2;
        return t;
    });
    footPopup->show();
    QSignalSpy footLoaded(footPopup->contentsLabel(), &EPubWebView::loadedWithSuccess);
    QUrl footnote = QUrl::fromLocalFile(m_book.filePath("foot/notes.xhtml"));
    footnote.setFragment("fn3");
    footPopup->contentsLabel()->setUrl(footnote);
    ASSERT_TRUE(footLoaded.wait(30000));
    QTest::qWait(1200);
    footPane.grab().save(folder + "/epub-footnote.png");
}

TEST_F(EPubWebViewTest, TheCoverIsDrawnByAHiddenChapterView)
{
    installEpubCoverRenderer();
    EpubCoverRequest request;
    request.page = QUrl::fromLocalFile(m_book.filePath(QStringLiteral("OEBPS/index.xhtml")));
    request.settleMs = 200;
    QImage image;
    bool called = false;
    QObject context;
    ASSERT_TRUE(EpubCoverRenderer::instance().renderCover(request, &context, [&](const QImage &i) {
        image = i;
        called = true;
    }));
    WAIT_FOR(called, 30000);
    ASSERT_EQ(image.size(), request.imageSize);
    // Text was drawn: not one flat colour.
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3)
            varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}

} // namespace
