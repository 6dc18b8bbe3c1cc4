// SPDX-License-Identifier: AGPL-3.0-or-later
// The document switcher over the fixture store: the lists it shows, reordering, the library
// list, rebinding, adding and removing documents.
#include "../db/NotebookFixture.h"

#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/QlUIBookSwitchController.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <widgets/BadgeView.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QDataStream>
#include <QMimeData>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QCoreApplication>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>
#include <AccessibleTree.h>
#include <TestWait.h>

using namespace dbtest;

namespace {

// Answers alerts from a queue the test fills beforehand and records what was asked, so no dialog
// opens. An answer is the index of a button: with Cancel, Keep, Delete, 0 cancels, 1 keeps and 2
// deletes.
class ScriptedPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        asked << request.message;
        buttons << request.buttons;
        // Each alert uses up one answer, and an empty queue gives 0, which is the refusing button
        // in the lists checked below (No, Cancel). An answer nobody used stays queued for the next
        // alert, so tests assign the whole list again instead of appending.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    void openUrl(const QUrl &) override {}
    QList<int> answers;
    QStringList asked;
    QList<QStringList> buttons;
};

// Stands in for the window around the switcher: the calls that matter only write to plain members,
// which a test sets before an action and reads after it. One host is shared by all switchers of a
// test, so counters add up across them.
class TestHost final : public BookSwitchHost
{
public:
    bool notesEditable() override { return editable; }
    QString readerBookMd5() override { return reader; }
    void saveBookViewStatus() override { ++saves; }
    void closeHighlightEdit() override {}
    int bookViewCount() override { return views; }
    void setBookViewCount(int count) override { views = count; }
    double tabMinWidth() override { return tabWidth; }
    void setTabMinWidth(double width) override { tabWidth = width; }
    void boardShowsNotebook(const QString &topicid) override { boardTopic = topicid; }
    void importFromFiles() override { ++imports; }
    AppPrompts *prompts() override { return &alerts; }
    QlUndoManager *undoManager() override { return QlUndoManager::sharedInstance(); }
    // No shared queue is offered here, and the counts still have to arrive: the test on unlisted
    // documents waits for one without supplying a queue.
    AsyncTaskManager *countQueue() override { return nullptr; }
    QString studyPath() override { return folder; }

    bool editable = true;
    // Identity of the document being read; empty until a test sets it. The switcher is not told of
    // a change, so a test that alters it under an open list reloads the rows itself.
    QString reader;
    int saves = 0, views = 1, imports = 0;
    double tabWidth = 100;
    QString boardTopic, folder;
    ScriptedPrompts alerts;
};

// Collects the notifications the switcher posts.
struct Posted
{
    // Listening starts with construction, so anything posted earlier is not recorded: create this
    // object before the action under test. The callback holds the address of this object, which
    // therefore has to stay where it is.
    Posted(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            NotificationCenter::defaultCenter()->addObserver(&owner, QString::fromLatin1(name), nullptr,
                                                             [this](const Notification &n) { seen << n; });
    }
    // The callback writes into this object, so it is unregistered before the list goes; a late
    // notification would otherwise write to freed memory.
    ~Posted() { NotificationCenter::defaultCenter()->removeObserver(&owner); }
    // Names come out in the order of posting and with repeats, so a comparison with a list checks
    // order and number at once, and indexOf finds the first posting of a name.
    QStringList names() const
    {
        QStringList out;
        for (const Notification &n : seen)
            out << n.name;
        return out;
    }
    QObject owner;
    QList<Notification> seen;
};

// Builds a 64-character document identity from one repeated letter. The first letter is then
// enough to tell documents apart in expected results: ident('e') shows as "e". Two documents in
// one test need different letters.
QString ident(char c)
{
    return QString(64, QLatin1Char(c));
}

class BookSwitch : public NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the store's context and the directory used below come
        // from it.
        NotebookFixture::SetUp();
        // Tests change this setting and leave it changed, either directly or through the
        // show-missing control. Resetting it here keeps a true left by one test from showing
        // missing documents in the next.
        UserDefaults::standardUserDefaults()->setBoolForKey(false, QStringLiteral("quillon_showbreak"));
        // A new host for each test clears the counters, the queued answers and the editable flag,
        // none of which could otherwise be trusted after an earlier test.
        host = std::make_shared<TestHost>();
        host->folder = m_dir.path();
    }
    // Inserts a notebook whose title equals its id and does not save it; callers call savedb()
    // before opening a switcher. An empty mainDoc gives a notebook without a main document, which
    // the tests use for card decks.
    QlTopic *notebook(const QString &id, const QString &mainDoc, const QStringList &list)
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(id);
        t->setLocalbookmd5(mainDoc);
        // The reference list is stored as one string with bars between identities, in display
        // order, so the tests compare booklist() with a joined list. An empty list is stored as an
        // empty string, without a bar.
        t->setBooklist(list.join(QLatin1Char('|')));
        return t;
    }
    // Registers a document by identity and bare file name, with the path left empty. Nothing is
    // created on disk; a test that needs a real file writes it into the directory that is also the
    // host's study folder.
    QlBook *book(const QString &identity, const QString &file)
    {
        auto *b = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(identity);
        b->setFile(file);
        b->setPath(QString());
        return b;
    }
    // Inserts a note whose text is its own id; entries in more replace defaults with the same key,
    // so passing an empty highlight_text blanks the text. No startpage is set by default: tests
    // that want an excerpt on a page pass one.
    QlBookNote *note(const QString &id, const QString &topicid, const QString &bookmd5, const QVariantMap &more = {})
    {
        QVariantMap values{{"noteid", id}, {"topicid", topicid}, {"bookmd5", bookmd5}, {"highlight_text", id}};
        for (auto it = more.begin(); it != more.end(); ++it)
            values.insert(it.key(), it.value());
        return insertNote(mainContext(), values);
    }
    // Opens a switcher on a notebook, either for switching (manage false) or for managing. The
    // notebook should already be saved, because the list is loaded here. The caller owns the
    // result, and destroying it ends the showing.
    std::unique_ptr<QlUIBookSwitchController> switcher(const QString &topicid, bool manage)
    {
        auto c = std::make_unique<QlUIBookSwitchController>(host);
        c->view()->resize(450, 500);
        // The second argument is the reverse of manage: true means plain switching. Managing takes
        // two steps, configuring with false and then edit(), which has to come after the notebook
        // is known.
        c->configure(topicid, !manage);
        if (manage)
            c->edit();
        return c;
    }
    // Removes a document through the switcher. One that went through tells the other views
    // half a second later, from the event loop, whether or not the switcher is still there;
    // that is waited for here, so it never reaches the views of a later test.
    void removeBook(QlUIBookSwitchController &c, const QString &md5, QlUIBookSwitchCell *row)
    {
        // The listener has to exist before the removal, or a notification could be missed and the
        // wait below would run to its limit.
        Posted told{"RefreshHomeWebView"};
        // Whether the document was listed must be noted before the call, since the call changes
        // the list. Only a document that was listed and is now gone is waited for; a cancelled
        // removal posts nothing, and waiting for it would end in a timeout.
        const bool listed = c.refBookList().contains(md5);
        c.removeBook(md5, row);
        if (listed && !c.refBookList().contains(md5)) {
            WAIT_FOR(!told.seen.isEmpty(), 20000);
        }
    }
    // Describes the rows a user would see as "section:first letter#number", so "1:e#1" is document
    // e among the references with number 1. Rows of height 0 exist in the model but are left out.
    // The number is the switcher's own, not counted here.
    QStringList visible(QlUIBookSwitchController &c)
    {
        QStringList out;
        for (int section = 0; section <= 1; ++section) {
            for (int row = 0; row < c.numberOfRows(section); ++row) {
                if (c.heightForRow(section, row) > 0)
                    out << QStringLiteral("%1:%2#%3").arg(section).arg(c.bookAt(section, row).left(1)).arg(c.bookIndexFromIndexPath(section, row));
            }
        }
        return out;
    }
    std::shared_ptr<TestHost> host;
};

} // namespace

TEST_F(BookSwitch, ListsFollowTheModeAndTheLibrary)
{
    const QString missingMain = ident('m'), missingRef = ident('x');
    book(ident('e'), "e.pdf");
    // The references are a, x and e, with x having no document behind it. The number of e shows
    // what is counted: 1 while x is hidden, 2 once x is shown, and 3 when the main document m is
    // shown as well.
    notebook("SW", missingMain, {docA(), missingRef, ident('e')});
    tool()->savedb();
    struct Case
    {
        const char *name;
        bool manage, showBreak, noteOnMain;
        QStringList rows;
    } cases[] = {
        // The missing main row has height 0, so the first shown reference is number 0.
        {"normal", false, false, false, {"1:a#0", "1:e#1"}},
        {"normal ignores show-missing", false, true, false, {"1:a#0", "1:e#1"}},
        {"manage, missing hidden", true, false, false, {"1:a#0", "1:e#1"}},
        {"manage, show-missing, no notes on main", true, true, false, {"1:a#0", "1:x#1", "1:e#2"}},
        {"manage, show-missing, notes on main", true, true, true, {"0:m#0", "1:a#1", "1:x#2", "1:e#3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Show-missing alone does not reveal a missing main document; it also needs a note on it
        // in this notebook, which this case adds. The cases share one notebook and the note stays
        // in it, so this case has to remain the last.
        if (c.noteOnMain) {
            note("onmain", "SW", missingMain, {{"startpage", 1}});
            tool()->savedb();
        }
        // Set again for each case and before the switcher is built: the toggle at the end of a
        // managing case has just reversed the stored value, and the first load already depends on
        // it.
        UserDefaults::standardUserDefaults()->setBoolForKey(c.showBreak, QStringLiteral("quillon_showbreak"));
        auto s = switcher("SW", c.manage);
        // Section 0 holds the main document, section 1 the references and section 2 the library,
        // which is there only while managing.
        EXPECT_EQ(s->numberOfSections(), c.manage ? 3 : 2);
        EXPECT_EQ(visible(*s), c.rows);
        if (!c.manage) {
            // Rows nobody sees ask for no count; the shown ones do.
            EXPECT_EQ(s->cachedCount(missingRef), -1);
            EXPECT_EQ(s->cachedCount(missingMain), -1);
            // Read at once, without waiting for the worker, so only the move away from -1 is
            // checked. The exact number may still be on its way.
            EXPECT_GE(s->cachedCount(docA()), 0);
        }
        EXPECT_EQ(s->heightForHeader(0), c.manage ? 44 : 80);
        EXPECT_EQ(s->heightForHeader(1), 0);
        // The show-missing control is offered only because documents are missing.
        BookSwitchHeaderView *header = s->headerAt(0);
        ASSERT_NE(header, nullptr);
        // While switching, neither control is offered, although this notebook has missing
        // documents in every case.
        EXPECT_EQ(header->findChild<QPushButton *>("showBreakButton") != nullptr, c.manage);
        EXPECT_EQ(header->findChild<QPushButton *>("reorderButton") != nullptr, c.manage);
        if (c.manage) {
            // A screen reader's Toggle shows or hides the missing documents as a click does
            // (it only ticked the control).
            QAccessibleInterface *toggle =
                QAccessible::queryAccessibleInterface(header->findChild<QPushButton *>("showBreakButton"));
            ASSERT_TRUE(toggle && toggle->actionInterface());
            toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QCoreApplication::processEvents();
            // The press has to reach both the open switcher and the stored setting; if only one
            // changed, the next switcher opened would disagree with this one.
            EXPECT_EQ(s->showBreak(), !c.showBreak);
            EXPECT_EQ(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_showbreak")),
                      !c.showBreak);
        }
    }
    // With every document present there is nothing to show or hide.
    auto full = switcher(topicA, true);
    EXPECT_EQ(full->headerAt(0)->findChild<QPushButton *>("showBreakButton"), nullptr);
    // Numbering runs on across the sections: the main document takes 0, so the first reference is
    // 1. In the cases with a hidden main row the first reference takes 0 instead.
    EXPECT_EQ(visible(*full), (QStringList{"0:" + docA().left(1) + "#0", "1:" + docB().left(1) + "#1"}));
}

// The switching popover is sized to its header and rows (30 points a document under an 80-point
// header, and 30 more): every row lies in view, with no scroll bar for what already fits.
TEST_F(BookSwitch, ThePopoverSizeHoldsEveryRow)
{
    notebook("ONE", docA(), {});
    tool()->savedb();
    for (const QString &topicid : {QStringLiteral("ONE"), topicA}) {
        SCOPED_TRACE(topicid.toStdString());
        auto s = switcher(topicid, false);
        // One document gives 1 * 30 + 110 = 140 points and two give 170: 80 for the header, 30 for
        // each row and 30 to spare.
        s->view()->resize(450, s->documentCount() * 30 + 110);
        s->view()->show();
        // Lets the shown view lay itself out; the scroll bar's range is only meaningful after
        // that.
        QTest::qWait(50);
        auto *table = qobject_cast<QAbstractScrollArea *>(s->view());
        ASSERT_NE(table, nullptr);
        // A maximum of 0 means the whole content fits the viewport, so there is nothing to scroll
        // to.
        EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
    }
    // A new size asked for is announced to the popover that holds the switcher; the same size
    // again is not.
    auto s = switcher(topicA, false);
    QObject observer;
    QList<QObject *> heard;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshPopoverSize"), nullptr,
        [&heard](const Notification &n) { heard << n.object; });
    s->setPreferredContentSize(QSize(450, 230));
    s->setPreferredContentSize(QSize(450, 230));
    // The callback refers to a local list, so it is removed before the checks: a failing ASSERT
    // leaves the function at once and would skip a removal placed after it.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    ASSERT_EQ(heard.size(), 1);
    // The notification carries the switcher itself, so that a listener can tell which one wants
    // the new size.
    EXPECT_EQ(heard.first(), s.get());
}

// Headers kept between loads show the texts of the language in force: a translator installed
// or removed while the switcher is open reaches them at the next load.
TEST_F(BookSwitch, KeptHeadersTakeALanguageChange)
{
    // Translates by wrapping the source text in guillemets, so "Search books" becomes «Search
    // books» and a translated text is recognised at sight.
    class Translator final : public QTranslator
    {
    public:
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            // Only the switcher's own context is translated. For other contexts the null string
            // means "no translation", and Qt goes on to the source text.
            return QByteArray(context) == "StudySwitchers" ? QStringLiteral("«%1»").arg(QString::fromUtf8(source)) : QString();
        }
        // A translator without a loaded file counts as empty, and Qt does not announce a language
        // change for an empty one. Answering false makes the installation take effect like that of
        // a real translation.
        bool isEmpty() const override { return false; }
    };
    // Gives an empty text when the header or its label is not there, so a lost header fails as a
    // wrong text instead of crashing the test. The lambda for the search field does the same.
    auto label = [](BookSwitchHeaderView *header) {
        auto *l = header ? header->findChild<QLabel *>("headerLabel") : nullptr;
        return l ? l->text() : QString();
    };
    auto field = [](BookSwitchHeaderView *header) {
        auto *f = header ? header->findChild<QLineEdit *>("searchBooks") : nullptr;
        return f ? f->placeholderText() : QString();
    };
    auto s = switcher(topicA, true);
    ASSERT_EQ(label(s->headerAt(0)), "Reference books");
    ASSERT_EQ(field(s->headerAt(2)), "Search books");
    // The address is remembered to show that a load without a change reuses the very same header,
    // not merely an equal one. Once the language has changed only the texts are compared, since
    // the header may be replaced.
    BookSwitchHeaderView *kept = s->headerAt(0);
    s->loadTopics(QString());
    EXPECT_EQ(s->headerAt(0), kept) << "nothing changed: the header is kept";
    Translator translator;
    QCoreApplication::installTranslator(&translator);
    s->loadTopics(QString());
    EXPECT_EQ(label(s->headerAt(0)), "«Reference books»");
    EXPECT_EQ(field(s->headerAt(2)), "«Search books»");
    QCoreApplication::removeTranslator(&translator);
    s->loadTopics(QString());
    EXPECT_EQ(label(s->headerAt(0)), "Reference books");
    EXPECT_EQ(field(s->headerAt(2)), "Search books");
}

// Opening a switcher also repairs the notebook: a document that has notes in it but stands in
// neither the main place nor the list is added to the references, and the longer list is written
// back. docA has a note too but is the main document, so it is not added.
TEST_F(BookSwitch, AnUnlistedDocumentWithNotesJoinsTheList)
{
    book(ident('e'), "e.pdf");
    QlTopic *t = notebook("SW", docA(), {});
    // Cleared after the notebook was filled in, so that the true checked at the end was set later
    // than this.
    t->setSyncdirty(false);
    note("n1", "SW", docA());
    note("n2", "SW", ident('e'));
    tool()->savedb();
    auto s = switcher("SW", false);
    EXPECT_EQ(s->refBookList(), QStringList{ident('e')});
    EXPECT_EQ(t->booklist(), ident('e'));
    EXPECT_TRUE(t->syncdirty().toBool());
    // Counts come from the worker and land in the rows still showing them.
    WAIT_FOR_EQ(s->cachedCount(ident('e')), 1, 3000);
    // The count reaches the cache first and the badge of the row afterwards, so each is waited for
    // on its own. The row is fetched anew at each try, which keeps the check valid if the rows are
    // rebuilt meanwhile.
    WAIT_FOR_EQ(s->cellAt(1, 0)->countLabel()->badgeText(), QStringLiteral("1"), 3000);
}

// Main and references behave as one ordered list whose first entry is the main document. From a |
// b, e, moving e to the top gives e | a, b, and moving a to reference row 1 gives b | e, a: the
// first reference moves up into the empty place.
TEST_F(BookSwitch, ReorderingMovesMainAndReferenceDocuments)
{
    book(ident('e'), "e.pdf");
    struct Case
    {
        const char *name;
        QStringList refs;
        // The target row counts places as they are after the move: from b, e, moving row 0 to row
        // 1 leaves e, b.
        int fromSection, fromRow, toSection, toRow;
        bool moved;
        QString main;
        QStringList after;
    } cases[] = {
        {"within the references", {docB(), ident('e')}, 1, 0, 1, 1, true, docA(), {ident('e'), docB()}},
        {"a reference becomes main", {docB(), ident('e')}, 1, 1, 0, 0, true, ident('e'), {docA(), docB()}},
        {"main goes below", {docB(), ident('e')}, 0, 0, 1, 1, true, docB(), {ident('e'), docA()}},
        {"refused: no reference to take its place", {}, 0, 0, 1, 0, false, docA(), {}},
        {"same place", {docB()}, 1, 0, 1, 0, false, docA(), {docB()}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Moves are written to the notebook, so each case gets one of its own, RO0, RO1 and so on,
        // and starts from the list it states.
        const QString id = QStringLiteral("RO%1").arg(n++);
        QlTopic *t = notebook(id, docA(), c.refs);
        tool()->savedb();
        auto s = switcher(id, true);
        Posted posted{"RefreshBookTabs"};
        EXPECT_FALSE(s->moveRow(c.fromSection, c.fromRow, c.toSection, c.toRow)) << "only while reordering";
        s->reorder();
        // The library section is gone while reordering, which leaves only main and references as
        // places to drop on.
        EXPECT_EQ(s->numberOfSections(), 2);
        EXPECT_EQ(s->moveRow(c.fromSection, c.fromRow, c.toSection, c.toRow), c.moved);
        EXPECT_EQ(t->localbookmd5(), c.main);
        EXPECT_EQ(s->refBookList(), c.after);
        EXPECT_EQ(t->booklist(), c.after.join('|'));
        // A refused move or one to the same place must stay silent; an accepted one tells the tab
        // strip once, even when both the main document and the list change.
        EXPECT_EQ(posted.seen.size(), c.moved ? 1 : 0);
    }
}

TEST_F(BookSwitch, DraggingARowMovesItThroughTheModel)
{
    book(ident('e'), "e.pdf");
    QlTopic *t = notebook("DR", docA(), {docB(), ident('e')});
    tool()->savedb();
    auto s = switcher("DR", true);
    s->reorder();
    QAbstractItemModel *model = s->tableView()->model();
    // The model is a tree of two levels: sections are the top rows and documents their children.
    // Index (1, 0) without a parent is therefore the reference section, and rows are looked up
    // beneath it.
    const QModelIndex refs = model->index(1, 0, {});
    ASSERT_TRUE(model->flags(model->index(0, 0, refs)) & Qt::ItemIsDragEnabled);
    // The drop the view hands over for "first reference after the second".
    QMimeData *mime = model->mimeData({model->index(0, 0, refs)});
    ASSERT_NE(mime, nullptr);
    // Row 2 is the gap after the second reference, counted before the dragged row is taken out;
    // the document ends up at row 1. The drop reports false although it has moved the row, so the
    // result is read from the stored list.
    EXPECT_FALSE(model->dropMimeData(mime, Qt::MoveAction, 2, 0, refs)) << "the view must not remove the source row";
    delete mime;
    EXPECT_EQ(t->booklist(), ident('e') + "|" + docB());
    // Undo restores the order in one step.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(t->booklist(), docB() + "|" + ident('e'));
    s->doneReorder();
    EXPECT_FALSE(s->tableView()->model()->flags(s->tableView()->model()->index(0, 0, s->tableView()->model()->index(1, 0, {}))) & Qt::ItemIsDragEnabled);
}

TEST_F(BookSwitch, SelectingARowOpensItsDocument)
{
    Posted posted{"ChangeCurrentTopic", "DismissSummary"};
    auto s = switcher(topicA, false);
    s->didSelectRow(1, 0);
    // The order matters: the document to open is announced before the popover is told to close.
    ASSERT_EQ(posted.names(), (QStringList{"ChangeCurrentTopic", "DismissSummary"}));
    const QVariantMap info = posted.seen.first().userInfo;
    EXPECT_EQ(info.value("bookmd5"), docB());
    EXPECT_EQ(info.value("topicid"), topicA);
    EXPECT_TRUE(info.value("switchinview").toBool());
    EXPECT_TRUE(info.value("nodismiss").toBool());
    // The reading position of the document being left is saved once for the selection.
    EXPECT_EQ(host->saves, 1);
    // The current document is bold and checked; the other is not.
    host->reader = docB();
    // The host's reader changed without the switcher being told, so the rows are drawn again
    // before the bold title and the check mark are read.
    s->reloadData();
    EXPECT_TRUE(s->cellAt(1, 0)->titleLabel()->font().bold());
    EXPECT_FALSE(s->cellAt(0, 0)->titleLabel()->font().bold());
    EXPECT_TRUE(s->cellAt(1, 0)->property("checked").toBool());
    // The library list opens nothing.
    posted.seen.clear();
    auto m = switcher(topicA, true);
    m->didSelectRow(2, 0);
    EXPECT_TRUE(posted.seen.isEmpty());
    // Header controls reach the pane and the tab strip.
    m->multiViewChange(2);
    m->tabWidthChanged(150);
    // The control passes a position counted from zero while the host stores a number of views, so
    // position 2 becomes 3 views. The tab width is passed through as it is.
    EXPECT_EQ(host->views, 3);
    EXPECT_EQ(host->tabWidth, 150);
}

// Managing lists documents of other notebooks, each once, newest visit first and never visited
// last. What is left out depends on the state: normally everything already in this notebook,
// during rebinding only the document being replaced.
TEST_F(BookSwitch, TheLibraryListGroupsSortsAndExcludes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    book(ident('e'), "e.pdf");
    book(ident('f'), "f.pdf");
    book(ident('g'), "g.pdf");
    notebook("OWN", docA(), {docB()});
    // Document e is used five days ago here and one day ago in E2, with f at three days between
    // them. Only if the newest visit counts does e come before f; by this visit alone it would
    // come second.
    notebook("E1", ident('e'), {})->setLastvisit(now.addDays(-5));
    notebook("E2", ident('e'), {})->setLastvisit(now.addDays(-1)); // two notebooks, one row
    notebook("F1", ident('f'), {})->setLastvisit(now.addDays(-3));
    notebook("G1", ident('g'), {}); // never visited: last
    tool()->savedb();
    auto s = switcher("OWN", true);
    QStringList rows;
    for (const QString &r : s->libraryBooks())
        rows << r.left(1);
    // docA and docB are the notebook's own documents; the fixture's notebooks on them are left
    // out with them.
    EXPECT_EQ(rows, (QStringList{"e", "f", "g"}));
    // Switch mode loads no library list at all.
    auto plain = switcher("OWN", false);
    EXPECT_TRUE(plain->libraryBooks().isEmpty());
    // Rebinding leaves out only the document being replaced.
    s->reconnect(docB());
    rows.clear();
    for (const QString &r : s->libraryBooks())
        rows << r.left(1);
    EXPECT_TRUE(rows.contains(docA().left(1)));
    EXPECT_FALSE(rows.contains(docB().left(1)));

    // Typing applies once, 1.0 s after the last change; the same text again does nothing.
    s->cancel();
    // The field is looked up again after each change of state, because a header can be rebuilt by
    // a load. A pointer kept from before could refer to a field that no longer exists.
    ASSERT_NE(s->searchBar(), nullptr);
    s->searchBar()->setText("zzz-no-such-title");
    QElapsedTimer sinceTyped;
    // Started before the change is reported, so the time measured here is never shorter than the
    // time the switcher's own delay has been running.
    sinceTyped.start();
    s->searchTextChanged(s->searchBar()->text());
    QTest::qWait(500);
    // Half a second in, the three documents still have to be listed. The check is tied to the
    // timer because a busy machine may take longer than the delay just to get here.
    EXPECT_BEFORE_DELAY(sinceTyped, 1000, s->libraryBooks().size() == 3) << "not yet";
    // The applied text changes only when the delay is over, so it marks the moment of the search.
    // 20000 is an upper limit for slow machines, not the expected time.
    WAIT_FOR_EQ(s->searchText(), QStringLiteral("zzz-no-such-title"), 20000);
    EXPECT_TRUE(s->libraryBooks().isEmpty());
    ASSERT_NE(s->searchBar(), nullptr);
    EXPECT_EQ(s->searchBar()->text(), QStringLiteral("zzz-no-such-title"));
}

// The library's rows paint themselves: a screen reader finds each as a row named by its
// document with its one control, in the view's own order, and every way of pressing the control
// (the reader's action, a click on it, Return or Space on the row) adds the document; while
// rebinding the same control asks to rebind, and a notebook that cannot be edited offers none.
TEST_F(BookSwitch, LibraryRowsNameTheirDocumentAndControlAndTakeEachPress)
{
    book(ident('e'), "e.pdf");
    book(ident('f'), "f.pdf");
    notebook("E1", ident('e'), {});
    notebook("F1", ident('f'), {});
    // The ways to press a row's control. Each must end in the same action, so the cases share one
    // set of checks at the end.
    enum Way { Reader, Click, Return, Space };
    struct Case
    {
        const char *name;
        Way way;
        bool editable, rebind;
    } cases[] = {
        {"the reader's press", Reader, true, false},
        {"a click on the control", Click, true, false},
        {"Return on the row", Return, true, false},
        {"Space on the row", Space, true, false},
        {"rebinding, a click", Click, true, true},
        {"not editable, a click", Click, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the switcher is built, since whether rows offer a control is already settled
        // when they are shown.
        host->editable = c.editable;
        host->alerts.asked.clear();
        host->alerts.answers = {0}; // a rebinding asked is refused
        // Adding a document changes the notebook, so each case uses a new one named after the
        // case; otherwise e would be listed already and missing from the library.
        const QString own = QStringLiteral("LR") + QLatin1String(c.name);
        notebook(own, docA(), {});
        tool()->savedb();
        auto s = switcher(own, true);
        s->view()->show();
        if (c.rebind)
            s->reconnect(docB());
        QTreeView *table = s->tableView();
        QCoreApplication::processEvents();
        // The row is looked up by identity because documents of the fixture's other notebooks are
        // in the library list as well, so its position is not fixed.
        const int row = s->libraryRowOf(ident('e'));
        ASSERT_GE(row, 0);
        const QString title = s->libraryRowTitle(row);
        ASSERT_FALSE(title.isEmpty());
        EXPECT_EQ(s->cellAt(2, row), nullptr) << "no widget per library row";

        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(table);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->role(), QAccessible::Tree);
        QAccessibleInterface *shown = nullptr;
        // Goes through all children to check that the index leads back to the same child, which a
        // reader relies on when it moves to a neighbour. The row wanted is picked by role and
        // name, as a reader would announce it.
        for (int i = 0; i < tree->childCount(); ++i) {
            QAccessibleInterface *child = tree->child(i);
            ASSERT_NE(child, nullptr) << i;
            EXPECT_EQ(tree->indexOfChild(child), i);
            if (child->role() == QAccessible::TreeItem && child->text(QAccessible::Name) == title)
                shown = child;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(QAccessible::Description), QStringLiteral("Document row"));
        const QModelIndex index = table->model()->index(row, 0, table->model()->index(2, 0, {}));
        const QRect rect = table->visualRect(index);
        const QPoint centre = table->viewport()->mapToGlobal(rect.center());
        // A lookup by screen position has to give the same object as the walk through the
        // children, not a second one for the same row. Accessible positions are global, hence the
        // mapping from the viewport.
        EXPECT_EQ(tree->childAt(centre.x(), centre.y()), shown);
        EXPECT_EQ(shown->rect(), QRect(table->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
        if (!c.editable) {
            EXPECT_EQ(shown->childCount(), 0);
        } else {
            ASSERT_EQ(shown->childCount(), 1);
            QAccessibleInterface *control = shown->child(0);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->role(), QAccessible::Button);
            EXPECT_EQ(control->text(QAccessible::Name),
                      c.rebind ? QStringLiteral("Rebind the notes to %1").arg(title) : QStringLiteral("Add %1 to the notebook").arg(title));
            EXPECT_EQ(control->parent(), shown);
            ASSERT_NE(control->actionInterface(), nullptr);
            EXPECT_TRUE(control->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            EXPECT_TRUE(shown->rect().contains(control->rect()));
            if (c.way == Reader)
                control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        if (c.way == Click) {
            // Rows have no button widget, so the click goes to the viewport, 25 points in from the
            // right edge where the control is painted. The case that is not editable clicks the
            // same place to show that nothing happens there.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 25, rect.center().y()));
        } else if (c.way != Reader) {
            table->setFocus();
            // The keys act on the current row, so it is made current first and the table is given
            // the focus.
            table->setCurrentIndex(index);
            QTest::keyClick(table, c.way == Return ? Qt::Key_Return : Qt::Key_Space);
        }
        // The painted rows draw without widgets of their own.
        EXPECT_FALSE(s->view()->grab().isNull());
        if (c.rebind) {
            EXPECT_EQ(host->alerts.asked.size(), 1);
            EXPECT_TRUE(s->refBookList().isEmpty());
        } else {
            EXPECT_EQ(s->refBookList(), c.editable ? QStringList{ident('e')} : QStringList{});
            EXPECT_TRUE(host->alerts.asked.isEmpty());
        }
        s->view()->hide();
    }
    host->editable = true;
}

// Rebinding gives the notes of one document to another: notes of this notebook, cards made from
// them in decks, options stored under the old identity, and the place in the notebook's lists all
// follow. Video positions are recalculated when the new length is known.
TEST_F(BookSwitch, RebindingMovesNotesOptionsCardsAndVideoPositions)
{
    // A 60-second sound file stands in for the new video.
    {
        // The block closes the file at its end, so everything has been written before the switcher
        // reads the length.
        QFile wav(m_dir.filePath("new.wav"));
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        // At one byte a sample, 8000 samples a second make 8000 * 60 = 480000 bytes, which is the
        // 60 seconds the new positions are worked out from.
        const quint32 rate = 8000, bytes = rate * 60;
        QByteArray head;
        QDataStream out(&head, QIODevice::WriteOnly);
        // WAV files store numbers with the low byte first, while QDataStream writes the high byte
        // first unless told otherwise. The four-letter tags go through writeRawData because the
        // stream operator would put a length in front of them.
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + bytes);
        out.writeRawData("WAVEfmt ", 8);
        // The format block: 16 bytes long, uncompressed samples, one channel, 8000 samples and as
        // many bytes a second, one byte per sample, 8 bits. Length and rate have to agree with the
        // data size or the computed duration changes.
        out << quint32(16) << quint16(1) << quint16(1) << rate << rate << quint16(1) << quint16(8);
        out.writeRawData("data", 4);
        out << bytes;
        wav.write(head);
        // In unsigned 8-bit sound 0x80 is the middle level, that is, silence.
        wav.write(QByteArray(int(bytes), char(0x80)));
    }
    const QString old = ident('o'), fresh = ident('n');
    book(fresh, "new.wav");
    QlTopic *t = notebook("RB", old, {docB()});
    // One option is stored under the old document and another under the new one, to show both
    // rules: an entry of the old document moves to the new identity, and an entry the new one
    // already has survives when the old has none.
    t->setOptions({{"bookGroupNotes", QVariantMap{{old, "g-old"}}},
                   {"cropmaps", QVariantMap{{fresh, "crop-new"}}}});
    // The second field is the length of the video and the third a fraction of it. The moment is
    // kept: 0.25 * 120 is 30 seconds, which is 0.5 of 60, and the end at 0.5 * 120 = 60 seconds
    // becomes 1. Positions of the other form, such as "12|4", stay as they are.
    note("v1", "RB", old, {{"startpos", "DA3DAVIV|120|0.25"}, {"endpos", "DA3DAVIV|120|0.5"}, {"startpage", 1}});
    note("p1", "RB", old, {{"startpos", "12|4"}, {"endpos", "12|9"}, {"startpage", 1}});
    note("other", "RB", docB(), {{"startpage", 1}});
    QlTopic *deck = notebook("DK", QString(), {});
    // Cleared so that the true checked later shows that moving a card marks its deck for syncing,
    // although the deck is not the notebook being rebound.
    deck->setSyncdirty(false);
    note("card", "DK", old, {{"evernoteid", "v1"}, {"zindex", 32768}});
    tool()->savedb();

    auto s = switcher("RB", true);
    s->reconnect(old);
    EXPECT_TRUE(s->reconnectMode());
    EXPECT_FALSE(s->editMode());
    // Rebinding shows only the library to choose from, so the notebook's own two sections have no
    // rows.
    EXPECT_EQ(s->numberOfRows(0) + s->numberOfRows(1), 0);
    EXPECT_EQ(s->reconnectTitle(), old) << "no reading state: the identity";

    // "No" changes nothing.
    host->alerts.answers = {0};
    EXPECT_FALSE(s->confirmReplace(fresh));
    // The two notes are v1 and p1. The note on docB stays behind, and the card, which follows as
    // well, is not counted because it lies in another notebook.
    EXPECT_EQ(host->alerts.asked.last(), QStringLiteral("The 2 notes of this notebook on the document will move to the chosen document. Continue?"));
    EXPECT_EQ(host->alerts.buttons.last(), (QStringList{"No", "Yes"}));
    EXPECT_EQ(tool()->getNoteFromId("v1")->bookmd5(), old);

    Posted posted{"ChangeCurrentTopic", "StopWaitHUD"};
    host->alerts.answers = {1};
    EXPECT_TRUE(s->confirmReplace(fresh));
    // The announcements come from the event loop after confirmReplace has returned, so they are
    // waited for.
    WAIT_FOR_EQ(posted.seen.size(), 2, 2000);
    EXPECT_EQ(posted.seen.first().userInfo.value("bookmd5"), fresh);
    EXPECT_EQ(host->boardTopic, "RB");

    QlBookNote *v1 = tool()->getNoteFromId("v1");
    EXPECT_EQ(v1->bookmd5(), fresh);
    EXPECT_EQ(v1->startpos(), "DA3DAVIV|60|0.5");
    EXPECT_EQ(v1->endpos(), "DA3DAVIV|60|1");
    EXPECT_EQ(tool()->getNoteFromId("p1")->startpos(), "12|4");
    EXPECT_EQ(tool()->getNoteFromId("card")->bookmd5(), fresh) << "cards in decks follow";
    EXPECT_TRUE(deck->syncdirty().toBool());
    EXPECT_EQ(t->localbookmd5(), fresh) << "the main document was replaced";
    // The old document held the main place, so the new one takes that place and the reference list
    // stays untouched.
    EXPECT_EQ(t->booklist(), docB());
    const QVariantMap options = t->options();
    EXPECT_EQ(options.value("bookGroupNotes").toMap(), (QVariantMap{{fresh, "g-old"}}));
    // The old document had no crop maps: the new document's own stay.
    EXPECT_EQ(options.value("cropmaps").toMap(), (QVariantMap{{fresh, "crop-new"}}));

    // One undo restores notes, options and lists.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(tool()->getNoteFromId("v1")->bookmd5(), old);
    EXPECT_EQ(tool()->getNoteFromId("v1")->startpos(), "DA3DAVIV|120|0.25");
    EXPECT_EQ(tool()->getNoteFromId("card")->bookmd5(), old);
    EXPECT_EQ(t->localbookmd5(), old);
    EXPECT_EQ(t->options().value("bookGroupNotes").toMap(), (QVariantMap{{old, "g-old"}}));
}

// Without a length from the new file the notes and cards take the new document in one write;
// a note with unsaved changes sends them all the usual way. The notes may be held by the
// context, let go of, or some of each. Either way everything follows, the unsaved change is
// kept, the sync copies of the moved notes (and only theirs) are marked, and one undo goes back.
TEST_F(BookSwitch, RebindingWithoutANewLengthMovesEveryNoteAndUndoesInOneStep)
{
    // How many of the notes are loaded in the context when the rebinding starts. A write that goes
    // straight to the store has to leave loaded notes and those read later showing the same
    // document.
    enum Held { All, OnlyTheFirst, None };
    const struct
    {
        const char *topic;
        // Each case has its own pair of letters, because the count further down covers the whole
        // store and would include notes moved by an earlier case.
        char old, fresh;
        bool unsaved;
        Held held;
        bool syncCopies;
    } cases[] = {
        {"RS", 's', 't', false, All, true},
        {"RU", 'u', 'v', true, All, false},
        {"RN", 'w', 'x', false, None, true},
        {"RP", 'y', 'z', false, OnlyTheFirst, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.topic);
        const QString topic = QString::fromLatin1(c.topic);
        const QString old = ident(c.old), fresh = ident(c.fresh);
        const QString v1 = topic + "-v1", p1 = topic + "-p1", card = topic + "-card", other = topic + "-other";
        book(fresh, "gone.mp4"); // no such file: no length
        notebook(topic, old, {docB()});
        note(v1, topic, old, {{"startpos", "DA3DAVIV|120|0.25"}, {"endpos", "DA3DAVIV|120|0.5"}, {"startpage", 1}});
        note(p1, topic, old, {{"startpos", "12|4"}, {"endpos", "12|9"}, {"startpage", 1}});
        note(other, topic, docB(), {{"startpage", 1}});
        notebook(topic + "-deck", QString(), {});
        note(card, topic + "-deck", old, {{"evernoteid", v1}, {"zindex", 32768}});
        if (c.syncCopies) {
            // Only v1 and the note on docB get a sync copy, one that moves and one that does not,
            // so the marks can be compared.
            for (const QString &id : {v1, other}) {
                store::Record *copy = mainContext()->insertNewObject(QStringLiteral("BookNoteSync"));
                copy->setValueForKey(QStringLiteral("noteid"), id);
                copy->setValueForKey(QStringLiteral("topicid"), topic);
                copy->setValueForKey(QStringLiteral("mindpos"), QStringLiteral("3"));
            }
        }
        tool()->savedb();
        if (c.held != All) {
            // Lets go of all loaded objects, and the tool's caches have to be emptied with them
            // because they could still refer to those objects. For the same reason this test keeps
            // no note or notebook pointers and looks everything up by id.
            mainContext()->reset();
            tool()->clearCaches();
            if (c.held == OnlyTheFirst) {
                // Reading one note by id brings back just that one, which makes the mixed case: v1
                // loaded, p1 and the card not.
                ASSERT_TRUE(tool()->getNoteFromId(v1));
            }
        }
        if (c.unsaved)
            tool()->getNoteFromId(p1)->setNotetitle("edited");

        auto s = switcher(topic, true);
        s->reconnect(old);
        // Carries out the replacement directly, without the question confirmReplace asks first, so
        // no answer is queued.
        s->replaceWith(fresh);
        for (const QString &id : {v1, p1, card})
            EXPECT_EQ(tool()->getNoteFromId(id)->bookmd5(), fresh) << id.toStdString();
        EXPECT_EQ(tool()->getNoteFromId(other)->bookmd5(), docB());
        EXPECT_EQ(tool()->getNoteFromId(v1)->startpos(), "DA3DAVIV|120|0.25") << "positions stay";
        EXPECT_EQ(tool()->getTopicFromId(topic)->localbookmd5(), fresh);
        if (c.unsaved) {
            EXPECT_EQ(tool()->getNoteFromId(p1)->notetitle(), "edited") << "the unsaved change is kept";
        }
        // Nothing may be left waiting: the rebinding also saves the title edited before it began.
        EXPECT_FALSE(tool()->managedObjectContext()->hasChanges());
        {
            // What another reader of the store sees.
            auto reader = store::Context::create(tool()->managedObjectContext()->sharedStore());
            ASSERT_TRUE(reader.ok());
            store::FetchRequest request(QStringLiteral("BookNote"));
            request.setPredicateFormat(QStringLiteral("bookmd5 = %@"), {fresh});
            // The three are v1, p1 and the card. A second context reads the store itself, so
            // changes present only in the main context's memory would not be counted.
            EXPECT_EQ(reader.value()->count(request).value(), 3);
            store::FetchRequest copies(QStringLiteral("BookNoteSync"));
            copies.setPredicateFormat(QStringLiteral("topicid = %@"), {topic});
            QMap<QString, QString> marks;
            const QList<store::Record *> found = reader.value()->fetch(copies).value();
            for (store::Record *copy : found)
                marks.insert(copy->valueForKey(QStringLiteral("noteid")).toString(),
                             copy->valueForKey(QStringLiteral("mindpos")).toString());
            // A moved note's copy is marked by a space after its mindpos, "3" becoming "3 ", while
            // the copy of the note on docB keeps "3". Without copies the result is empty, so none
            // are created on the way.
            const QMap<QString, QString> expected = c.syncCopies ? QMap<QString, QString>{{v1, "3 "}, {other, "3"}} : QMap<QString, QString>();
            EXPECT_EQ(marks, expected);
        }

        QlUndoManager::sharedInstance()->undo();
        for (const QString &id : {v1, p1, card})
            EXPECT_EQ(tool()->getNoteFromId(id)->bookmd5(), old) << id.toStdString();
        EXPECT_EQ(tool()->getTopicFromId(topic)->localbookmd5(), old);
    }
}

// The new document takes the place of the lost one and its former entry goes: lost, b, e becomes
// e, b, not e, b, e.
TEST_F(BookSwitch, RebindingToAnExistingReferenceKeepsOneEntryInPlace)
{
    const QString lost = ident('l');
    book(ident('e'), "e.pdf");
    QlTopic *t = notebook("RX", docA(), {lost, docB(), ident('e')});
    note("l1", "RX", lost, {{"startpage", 2}});
    tool()->savedb();
    auto s = switcher("RX", true);
    // Starts rebinding from a row and passes the title the row showed. Plain reconnect() has no
    // title to hand and showed the identity in the earlier test.
    s->bindRow(lost, "Lost");
    EXPECT_EQ(s->reconnectTitle(), "Lost");
    s->replaceWith(ident('e'));
    EXPECT_EQ(t->booklist(), ident('e') + "|" + docB());
    EXPECT_EQ(tool()->getNoteFromId("l1")->bookmd5(), ident('e'));
    // Leaving rebinding returns to management.
    s->cancel();
    EXPECT_FALSE(s->reconnectMode());
    EXPECT_TRUE(s->editMode());
}

// A showing runs from willAppear() to willDisappear(). Documents added and still listed are
// remembered in between: each addition opens its document two seconds later or at closing,
// whichever is first, and closing then asks about notes elsewhere.
TEST_F(BookSwitch, AddingAndRemovingDocuments)
{
    book(ident('e'), "e.pdf");
    notebook("E1", ident('e'), {});
    QlTopic *t = notebook("AD", docA(), {});
    note("free", "AD", ident('e')); // a free note filed under the document
    tool()->savedb();
    auto s = switcher("AD", true);
    // The free note already lists the document; take it out to add it through the list.
    Posted posted{"QueryImportableNotes", "ChangeCurrentTopic", "ShowHUD"};
    // Begins the showing; additions made from here on belong to it until willDisappear().
    s->willAppear();
    QlUIBookSwitchCell *row = s->cellAt(1, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->bookmd5, ident('e'));
    // Removing a library document asks first; the free note moves to the main document.
    host->alerts.answers = {1};
    removeBook(*s, ident('e'), row);
    EXPECT_EQ(host->alerts.asked.size(), 1);
    EXPECT_TRUE(s->refBookList().isEmpty());
    EXPECT_EQ(tool()->getNoteFromId("free")->bookmd5(), docA());
    // Added back from the library list: listed, announced, opened 2 s later.
    int libraryRow = -1;
    // The removed document is back in the library list, at a place that depends on the other
    // entries, so its row is searched for. The index stays -1 if it is not found, which the ASSERT
    // below catches before it is used.
    for (int i = 0; i < s->libraryBooks().size(); ++i)
        if (s->libraryBooks().at(i) == ident('e'))
            libraryRow = i;
    ASSERT_GE(libraryRow, 0);
    s->pressLibraryControl(libraryRow);
    EXPECT_EQ(s->refBookList(), QStringList{ident('e')});
    EXPECT_TRUE(posted.names().contains("ShowHUD"));
    WAIT_FOR(posted.names().contains("ChangeCurrentTopic"), 3000);
    // Closing the switcher asks about notes of other notebooks on the added document.
    s->willDisappear();
    ASSERT_TRUE(posted.names().contains("QueryImportableNotes"));
    const QVariantMap asked = posted.seen.at(posted.names().indexOf("QueryImportableNotes")).userInfo;
    // Only the added document is passed on, not the whole list of the notebook.
    EXPECT_EQ(asked.value("bookList").toStringList(), QStringList{ident('e')});
    Q_UNUSED(t)

    // Adding and removing again within the same showing: nothing opens, nothing is asked.
    posted.seen.clear();
    s->willAppear();
    host->alerts.answers = {1};
    removeBook(*s, ident('e'), s->cellAt(1, 0));
    for (int i = 0; i < s->libraryBooks().size(); ++i)
        if (s->libraryBooks().at(i) == ident('e'))
            libraryRow = i;
    // Adds by identity, without a cell, since the library's rows have none.
    s->addBook(ident('e'), nullptr);
    removeBook(*s, ident('e'), s->cellAt(1, 0));
    // Longer than the two seconds after which an added document opens. Checking sooner would pass
    // even if the opening had not been cancelled.
    QTest::qWait(2300);
    EXPECT_FALSE(posted.names().contains("ChangeCurrentTopic"));
    s->willDisappear();
    EXPECT_FALSE(posted.names().contains("QueryImportableNotes"));

    // Added and the list closed before the delay is up: the list goes with its sheet, so the
    // document opens as it closes, once.
    posted.seen.clear();
    s->willAppear();
    s->addBook(ident('e'), nullptr);
    EXPECT_FALSE(posted.names().contains("ChangeCurrentTopic"));
    s->willDisappear();
    // Checked without a wait: the document has to be opened during willDisappear() itself, because
    // the switcher may be destroyed right after it.
    ASSERT_TRUE(posted.names().contains("ChangeCurrentTopic"));
    const QVariantMap opened = posted.seen.at(posted.names().indexOf("ChangeCurrentTopic")).userInfo;
    EXPECT_EQ(opened.value("topicid").toString(), "AD");
    EXPECT_EQ(opened.value("bookmd5").toString(), ident('e'));
    EXPECT_TRUE(posted.names().contains("QueryImportableNotes"));
    posted.seen.clear();
    // Waits past the original delay to show that closing used up the pending opening; if the timer
    // were left running, the document would open a second time.
    QTest::qWait(2300);
    EXPECT_FALSE(posted.names().contains("ChangeCurrentTopic"));
}

// Removing a document with excerpts does not delete them. They move to an identity derived from
// the document's own, which takes its place in the list as a missing document, and adding the
// document again finds them by the same derivation.
TEST_F(BookSwitch, DetachingKeepsExcerptsUnderTheDetachedIdentity)
{
    QlTopic *t = notebook("DT", docA(), {docB()});
    note("x1", "DT", docB(), {{"startpage", 3}});
    note("x2", "DT", docB(), {{"startpage", 4}});
    note("fr", "DT", docB(), {{"highlight_text", QString()}, {"notetitle", "free"}});
    tool()->savedb();
    auto s = switcher("DT", true);
    // The document being removed is the one on show, so the removal also has to give the reader
    // another one.
    host->reader = docB();
    Posted posted{"ChangeCurrentTopic"};
    // Cancel changes nothing.
    host->alerts.answers = {0};
    removeBook(*s, docB(), s->cellAt(1, 0));
    EXPECT_EQ(host->alerts.buttons.last(), (QStringList{"Cancel", "OK"}));
    EXPECT_EQ(t->booklist(), docB());
    EXPECT_EQ(tool()->getNoteFromId("x1")->bookmd5(), docB());
    // OK detaches the excerpts; the reader moves to the main document 0.2 s later.
    host->alerts.answers = {1};
    removeBook(*s, docB(), s->cellAt(1, 0));
    // The derived identity depends only on the original one, so the test can compute it here and
    // addBook() can compute it again later.
    const QString detached = QlUIBookSwitchController::breakIdentity(docB());
    EXPECT_EQ(tool()->getNoteFromId("x1")->bookmd5(), detached);
    EXPECT_EQ(tool()->getNoteFromId("fr")->bookmd5(), docA()) << "free notes move to the main document";
    EXPECT_EQ(s->refBookList(), QStringList{detached}) << "listed again, as missing";
    EXPECT_EQ(visible(*s), QStringList{"0:" + docA().left(1) + "#0"}) << "hidden unless show-missing";
    WAIT_FOR_EQ(posted.seen.size(), 1, 1000);
    EXPECT_EQ(posted.seen.first().userInfo.value("bookmd5"), docA());
    // Adding the document again brings the excerpts back.
    s->addBook(docB(), nullptr);
    EXPECT_EQ(tool()->getNoteFromId("x1")->bookmd5(), docB());
}

TEST_F(BookSwitch, RemovingAMissingDocumentKeepsOrDeletesItsNotes)
{
    const QString gone = ident('q');
    struct Case
    {
        const char *name;
        // Given as positions in the list Cancel, Keep, Delete. In the first case the excerpt is
        // visible and the alert only informs, so the removal is off whatever the answer.
        QList<int> answers;
        bool hiddenOnly; // only hidden notes: no excerpt blocks the removal
        bool removed;
        // Counts the notes of this notebook still filed under the removed identity. It is 0 for
        // keep as well as for delete, so the two are told apart by the card made from the note.
        int leftInNotebook;
    } cases[] = {
        {"visible excerpts only inform", {0}, false, false, 1},
        {"cancel", {0}, true, false, 1},
        {"keep", {1}, true, true, 0},
        {"delete", {2}, true, true, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("MS%1").arg(n);
        const QString noteid = QStringLiteral("ms%1").arg(n);
        const QString cardid = QStringLiteral("mc%1").arg(n++);
        QlTopic *t = notebook(id, docA(), {gone});
        QlBookNote *x = note(noteid, id, gone, {{"startpage", 2}, {"mindlinks", "abc"}});
        if (c.hiddenOnly)
            x->setHidden(true);
        // The card lies in another notebook and refers to the note by its id, which is how
        // deleting the note can reach it.
        note(cardid, topicC, gone, {{"evernoteid", noteid}, {"zindex", 32768}});
        tool()->savedb();
        // With show-missing on, the row of the missing document is one a user could see and
        // remove.
        UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("quillon_showbreak"));
        auto s = switcher(id, true);
        host->alerts.answers = c.answers;
        removeBook(*s, gone, s->cellAt(1, 0));
        EXPECT_EQ(t->booklist().isEmpty(), c.removed);
        EXPECT_EQ(tool()->getTopicNotesInBooks(id, {gone}).size(), c.leftInNotebook);
        if (QString(c.name) == "keep") {
            EXPECT_EQ(host->alerts.buttons.last(), (QStringList{"Cancel", "Keep", "Delete"}));
            EXPECT_NE(tool()->getNoteFromId(cardid), nullptr) << "keeping leaves the cards";
        }
        if (QString(c.name) == "delete") {
            EXPECT_EQ(tool()->getNoteFromId(cardid), nullptr) << "cards made from deleted notes go too";
        }
    }
}

TEST_F(BookSwitch, AnEmptyGroupNoteGoesOnlyWithTheConfirmedRemoval)
{
    QlTopic *t = notebook("GN", docA(), {docB()});
    QlBookNote *group = note("grp", "GN", docB(), {{"highlight_text", QString()}, {"notetitle", "Beta"}});
    group->setGroupMode(true);
    note("ex", "GN", docB(), {{"startpage", 1}});
    tool()->savedb();
    auto s = switcher("GN", true);
    host->alerts.answers = {0};
    removeBook(*s, docB(), s->cellAt(1, 0));
    EXPECT_NE(tool()->getNoteFromId("grp"), nullptr) << "cancelling keeps the group note";
    // Alone, the empty group note is removed with the document, without a question, and one
    // undo brings both back.
    tool()->deleteBookNote("ex");
    // The excerpt is deleted behind the switcher's back, so the notebook is set again below to
    // make it count the notes afresh; only then is the group note the last one on the document.
    tool()->savedb();
    s->setCurrentTopic("GN");
    // The cancelled removal has already asked once, so the number of questions is compared with
    // this one and not with zero.
    const int asked = int(host->alerts.asked.size());
    removeBook(*s, docB(), s->cellAt(1, 0));
    EXPECT_EQ(host->alerts.asked.size(), asked);
    EXPECT_EQ(tool()->getNoteFromId("grp"), nullptr);
    EXPECT_TRUE(t->booklist().isEmpty());
    QlUndoManager::sharedInstance()->undo();
    EXPECT_NE(tool()->getNoteFromId("grp"), nullptr);
    EXPECT_EQ(t->booklist(), docB());
}

// A screen reader walking the managed list finds each document row, a removable one with its
// Remove button inside it, and the library header's search field.
TEST_F(BookSwitch, DocumentRowsAndHeaderControlsAreReachableByAScreenReader)
{
    auto m = switcher(topicA, true);
    m->view()->show();
    QCoreApplication::processEvents();
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(m->tableView());
    ASSERT_NE(tree, nullptr);
    // Rows are collected by accessible name. They are compared with what each cell itself reports,
    // so the walk follows what is shown and does not rest on fixed titles.
    const auto rows = testsupport::accessibleByRole(tree, QAccessible::TreeItem);
    ASSERT_GT(m->numberOfRows(0) + m->numberOfRows(1), 1);
    int removable = 0;
    for (int i = 0; i < m->numberOfRows(0) + m->numberOfRows(1); ++i) {
        // One running number covers both sections: with one main document, 0 is its row and 1 is
        // row 0 of the references.
        const int section = i < m->numberOfRows(0) ? 0 : 1;
        QlUIBookSwitchCell *cell = m->cellAt(section, section == 0 ? i : i - m->numberOfRows(0));
        ASSERT_NE(cell, nullptr);
        const QString title = cell->titleLabel()->text().trimmed();
        QAccessibleInterface *shown = rows.value(cell->accessibleName());
        ASSERT_NE(shown, nullptr) << title.toStdString() << " in " << rows.keys().join(u',').toStdString();
        // isHidden() is true only for a button that was hidden itself. Testing for visibility
        // would also skip a button whose window or parent is not on screen.
        if (cell->editBtn()->isHidden())
            continue;
        const auto inside = testsupport::accessibleByRole(shown, QAccessible::Button);
        EXPECT_TRUE(inside.contains(cell->editBtn()->accessibleName())) << inside.keys().join(u',').toStdString();
        ++removable;
    }
    // Without this count the loop would also pass when no row had a Remove button, having checked
    // none.
    EXPECT_GT(removable, 0) << "a managed list offers to remove a reference document";
    EXPECT_TRUE(testsupport::accessibleByRole(tree, QAccessible::EditableText).contains("Search books"));
}
