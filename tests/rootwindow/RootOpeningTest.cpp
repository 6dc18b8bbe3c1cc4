// SPDX-License-Identifier: AGPL-3.0-or-later
// Open requests on a clock the test moves.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlTopic.h>
#include <reader/BookViewController.h>
#include <reader/ReaderEpub.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Sends open requests to the root controller and checks which document reaches the pane, what is
// stored for it, and whether the library under the board still takes focus or is offered to a
// screen reader. A request goes in through delayOpenBook, waits until the test advances the manual
// clock or opens at once with sync, and ends as an entry in pane.opened. SetUp's two books and one
// notebook are the common ground, and tests change their reading places and current notebooks as
// they go. The last test stands apart: it ends a whole fixture and records the order in which its
// objects are destroyed.
const QString kA = QString(64, QLatin1Char('a'));
const QString kB = QString(64, QLatin1Char('b'));

// gtest builds a new object of this class for each test, so pane's list of openings and its
// historyCleared count start afresh every time.
class RootOpeningTest : public ::testing::Test
{
protected:
    // The root must exist before it can be given timers and a pane. A failed ASSERT leaves SetUp
    // at once, and gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        timers = std::make_unique<RootManualTimers>(&f.shell.clock);
        f.root()->setTimers(timers.get());
        // The fixture's own board stays, but the document pane is replaced by one that records
        // openings. The files named below, a.pdf and b.pdf, are only names here and are not
        // written to disk.
        f.root()->setPanes(f.board(), &pane);
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool->managedObjectContext();
        for (const QString &id : {kA, kB}) {
            auto *book = dynamic_cast<QlBook *>(context->insertNewObject(QlBook::entityName()));
            book->setIdentity(id);
            book->setFile(id.left(1) + QStringLiteral(".pdf"));
            book->setPath(QString(""));
            // Each book gets a notebook id of its own, own-a or own-b, so that an opening without
            // a topicid has a distinct answer to check.
            book->setCurrenttopicid(QStringLiteral("own-") + id.left(1));
            // The result is dropped on purpose: the call is made for the book's reading record,
            // which config() looks up later. An id that never passes through here, such as 64
            // times "c", serves as the document without one.
            tool->getConfigOfBook(book);
        }
        auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(QStringLiteral("T"));
        topic->setTitle(QStringLiteral("Topic"));
        // kB stands first although kA was inserted first, so a test can tell the notebook's own
        // order from the order of insertion.
        topic->setBooklist(kB + QStringLiteral("|") + kA);
        ASSERT_TRUE(context->save().ok());
    }
    // Members are destroyed in reverse order, so timers goes before f and the root inside it. The
    // root must let go of the raw pointer first, or it would keep one to a freed object.
    void TearDown() override { f.root()->setTimers(nullptr); }
    // Looks the record up on each call, so that a test compares what the last opening left there.
    QlBookConfig *config(const QString &id)
    {
        return QlModelTool::globalInstance()->getBookConfigFromMd5(id);
    }
    // Declared first and therefore destroyed last: the timers hold a pointer to the clock inside
    // f.shell.
    RootFixture f;
    OpeningPane pane;
    std::unique_ptr<RootManualTimers> timers;
};

TEST_F(RootOpeningTest, DelaysAndTheLastRequestWins)
{
    struct Case
    {
        // An invalid QVariant stands for a request without the key. A 0 is a valid value and is
        // sent, which keeps "no delay given" apart from "no delay wanted".
        QVariant delaytime;
        double opensAfter;
    };
    // The expected waits are 1 second when nothing is given and half a second per unit otherwise:
    // 3 gives 1.5.
    for (const Case &c : {Case{QVariant(), 1.0}, Case{0, 0.0}, Case{3, 1.5}}) {
        pane.opened.clear();
        QVariantMap request{{QStringLiteral("bookmd5"), kA}};
        if (c.delaytime.isValid())
            request.insert(QStringLiteral("delaytime"), c.delaytime);
        f.root()->delayOpenBook(request);
        // Holds for a delay of 0 too: the opening comes when the clock next moves, not inside the
        // call.
        EXPECT_TRUE(pane.opened.isEmpty());
        if (c.opensAfter > 0) {
            // The clock stops just short of the due time and then steps just past it. For 1.5 it
            // stands at 1.49, where nothing may have opened, and then at 1.51.
            timers->advance(c.opensAfter - 0.01);
            EXPECT_TRUE(pane.opened.isEmpty()) << c.opensAfter;
        }
        timers->advance(0.02);
        EXPECT_EQ(pane.opened.size(), 1) << c.opensAfter;
    }
    // Two requests within a second: only the second opens.
    pane.opened.clear();
    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kA}});
    timers->advance(0.5);
    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kB}});
    // Counted from the first request the clock now stands at 2.5. kA would have been due at 1.0
    // and kB at 1.5, so a first request still alive would show up as a second opening.
    timers->advance(2);
    ASSERT_EQ(pane.opened.size(), 1);
    EXPECT_EQ(pane.opened.first().first(), kB);
}

TEST_F(RootOpeningTest, SyncOpensAtOnceAndCancelsTheWaitingOne)
{
    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kA}});
    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kB}, {QStringLiteral("sync"), true}});
    ASSERT_EQ(pane.opened.size(), 1);
    EXPECT_EQ(pane.opened.first().first(), kB);
    EXPECT_FALSE(f.root()->openPending());
    // Moves past the second kA would have waited; the count must stay at one.
    timers->advance(2);
    EXPECT_EQ(pane.opened.size(), 1);
    // The board shows, and the pair is remembered.
    EXPECT_FALSE(f.board()->isViewHidden());
    UserDefaults *defaults = f.shell.app->defaults();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("quillon_lastbookmd5")), kB);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("quillon_lasttopicid")), QStringLiteral("own-b"));
}

TEST_F(RootOpeningTest, NotebooksAndPageKeys)
{
    // Every request is made with sync, so its effects can be checked on the next line without
    // moving the clock. Clearing the list first makes first() the opening of this request.
    auto open = [&](const QVariantMap &request) {
        QVariantMap r = request;
        r.insert(QStringLiteral("sync"), true);
        pane.opened.clear();
        f.root()->delayOpenBook(r);
    };
    // Only the document: its current notebook. With a notebook: it becomes the current one.
    open({{QStringLiteral("bookmd5"), kA}});
    // An entry of pane.opened holds the document's id at 0 and the notebook's at 1.
    EXPECT_EQ(pane.opened.first().at(1), QStringLiteral("own-a"));
    open({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("topicid"), QStringLiteral("T")}});
    EXPECT_EQ(QlModelTool::globalInstance()->getBookFromMd5(kA)->currenttopicid(),
              QStringLiteral("T"));
    // A document without a reading state: the notebook's first document.
    open({{QStringLiteral("bookmd5"), QString(64, QLatin1Char('c'))},
          {QStringLiteral("topicid"), QStringLiteral("T")}});
    // The booklist is kB, then kA, so kB opens in place of the unknown id.
    EXPECT_EQ(pane.opened.first().first(), kB);

    // A known place to start from, so that a value kept can be told from one overwritten.
    config(kA)->setValueForKey(QStringLiteral("currpage"), 5);
    config(kA)->setValueForKey(QStringLiteral("currpageoff"), 0.25);
    // Page 0 counts as no page: the stored 5 stays, whereas 12 below replaces it.
    open({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("page"), 0}});
    EXPECT_EQ(config(kA)->valueForKey(QStringLiteral("currpage")).toInt(), 5);
    open({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("page"), 12}});
    EXPECT_EQ(config(kA)->valueForKey(QStringLiteral("currpage")).toInt(), 12);
    // A percentage without an offset must remove the stored offset, since one left from an earlier
    // place would be applied to the new one. With both given, as in the next request, both are
    // stored.
    open({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("pagepercent"), 0.5}});
    EXPECT_FALSE(config(kA)->valueForKey(QStringLiteral("currpageoff")).isValid());
    open({{QStringLiteral("bookmd5"), kA},
          {QStringLiteral("pagepercent"), 0.5},
          {QStringLiteral("pageoff"), 0.75}});
    EXPECT_DOUBLE_EQ(config(kA)->valueForKey(QStringLiteral("currpageoff")).toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(config(kA)->valueForKey(QStringLiteral("currpagepercent")).toDouble(), 0.5);

    open({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("clearhis"), true}});
    // The count covers the whole test, so it also shows that none of the requests before this one
    // cleared the history.
    EXPECT_EQ(pane.historyCleared, 1);
}

// A place of the reading history names the words read there: they go into the book's reading
// record with the place, where the opening reads them, so that a book laid out since for
// another width or text size comes back at them rather than at the screen number.
TEST_F(RootOpeningTest, APlaceOfTheHistoryTakesItsWordsIntoTheReadingRecord)
{
    const QString key = QString::fromLatin1(EpubReading::kReadingMarksKey);
    // The words are asked for together with the place the record holds now, so the check covers
    // both halves: the mark was stored, and it belongs to the place stored beside it.
    const auto markOfRecord = [&](const QString &md5) {
        QlBookConfig *c = config(md5);
        return EpubReading::readingMarkOf(QlModelTool::getUiStatus().value(key), md5,
                                          c->valueForKey(QStringLiteral("currpage")),
                                          c->valueForKey(QStringLiteral("currpageoff")),
                                          c->valueForKey(QStringLiteral("currpagepercent")));
    };
    // The cases run in order on the same records. The third depends on this: kA already holds
    // words from the two before it, and a place without words must not come back with those. The
    // fourth checks that words meant for one document do not end up with the one opened in its
    // stead.
    const struct
    {
        const char *what;
        QVariantMap request;
        QString opened; // the document opened
        QString mark;   // the words its reading record then holds
    } cases[] = {
        {"a screen and its words",
         {{"bookmd5", kA}, {"page", 7}, {"pageoff", 3}, {"pagepercent", 0.25},
          {"pagemark", "t9|0|0.250000"}},
         kA, "t9|0|0.250000"},
        {"a share of the chapter and its words",
         {{"bookmd5", kA}, {"page", 2}, {"pagepercent", 0.5}, {"pagemark", "t4|12|0.500000"}},
         kA, "t4|12|0.500000"},
        {"a place without words", {{"bookmd5", kA}, {"page", 9}, {"pagepercent", 0.75}}, kA, ""},
        {"words of a document with no reading record, the notebook's first opened",
         {{"bookmd5", QString(64, QLatin1Char('c'))}, {"topicid", "T"}, {"page", 4},
          {"pagepercent", 0.5}, {"pagemark", "t1|0|0.500000"}},
         kB, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap request = c.request;
        request.insert(QStringLiteral("sync"), true);
        pane.opened.clear();
        f.root()->delayOpenBook(request);
        ASSERT_EQ(pane.opened.size(), 1);
        EXPECT_EQ(pane.opened.first().first(), c.opened);
        EXPECT_EQ(markOfRecord(c.opened), c.mark);
    }
}

TEST_F(RootOpeningTest, APaneThatCannotShowTheDocumentLeavesTheLibrary)
{
    // Makes the pane refuse. It still records the request, so the one entry below means it was
    // asked, not that the document was shown; the board stays hidden and no last document is
    // remembered.
    pane.answer = false;
    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("sync"), true}});
    EXPECT_EQ(pane.opened.size(), 1);
    EXPECT_TRUE(f.board()->isViewHidden());
    EXPECT_TRUE(f.shell.app->defaults()->stringForKey(QStringLiteral("quillon_lastbookmd5")).isEmpty());
}

TEST_F(RootOpeningTest, TheLibraryUnderTheBoardTakesNoKeys)
{
    // The board covers the library whole; the library's controls stay in the window's Tab
    // chain, where a focus handed on would stand on a control no one sees.
    QWidget *window = f.root()->view()->window();
    auto *library = f.root()->view()->findChild<QWidget *>(QStringLiteral("libraryHome"));
    auto *documents = f.root()->view()->findChild<QWidget *>(QStringLiteral("booksButton"));
    ASSERT_TRUE(library && documents);
    // Puts the focus inside the library first; otherwise the check after the opening would hold
    // without anything having moved.
    documents->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->focusWidget(), documents) << "the library shown takes the keys";

    f.root()->delayOpenBook({{QStringLiteral("bookmd5"), kA}, {QStringLiteral("sync"), true}});
    ASSERT_FALSE(f.board()->isViewHidden());
    EXPECT_FALSE(library->isAncestorOf(window->focusWidget()))
        << "the keys the library held go to the board";
    // Focus set directly must be refused as well, not only focus reached by Tab.
    documents->setFocus(Qt::TabFocusReason);
    EXPECT_NE(window->focusWidget(), documents);
    // The focus chain is a ring through all the window's widgets, so the walk ends when it is back
    // at the window. Library widgets may stay in the ring as long as each is disabled or does not
    // accept Tab.
    for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (library->isAncestorOf(w)) {
            EXPECT_FALSE(w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }

    f.board()->setViewHidden(true);
    documents->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window->focusWidget(), documents) << "the library shown again takes the keys";
}

TEST_F(RootOpeningTest, AScreenReaderIsOfferedTheLibraryOnlyWhileItShows)
{
    // The board lies over the library and fills it; the library stays shown under it. Its
    // controls, "Select" among them, were read out as showing to a user who saw the board;
    // and whichever way the library comes back, they are to be read again.
    QWidget *window = f.root()->view()->window();
    window->show();
    auto *library = f.root()->view()->findChild<QWidget *>(QStringLiteral("libraryHome"));
    ASSERT_TRUE(library);
    auto *select = library->findChild<QWidget *>(QStringLiteral("editButton"));
    auto *documents = library->findChild<QWidget *>(QStringLiteral("booksButton"));
    ASSERT_TRUE(select && documents);
    // Shows that the reader reaches the button at the start, without which the later checks that
    // it does not would prove nothing.
    ASSERT_TRUE(readerReaches(window, select)) << "the library shown is read";

    const auto open = [this](const QString &md5) {
        f.root()->delayOpenBook({{QStringLiteral("bookmd5"), md5}, {QStringLiteral("sync"), true}});
    };
    // The board's Library button: the board fades out before it goes.
    const auto backToLibrary = [this] {
        f.shell.app->goRootHome(QVariant(), f.scene()->window());
        // Waits in real time, at most 5 seconds, and not on the test's manual clock. Running out
        // of time is not reported here; the check of isViewHidden after the step catches it.
        QDeadlineTimer deadline(5000);
        while (!f.board()->isViewHidden() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    open(kA);
    ASSERT_FALSE(f.board()->isViewHidden());
    EXPECT_FALSE(readerReaches(window, select)) << "the library's Select under the board";

    // One step and the state expected after it: covered means the board lies over the library.
    struct Path
    {
        const char *what;
        std::function<void()> go;
        bool covered;
    };
    // Each step starts from the state the one before it left, so the order is part of the test.
    // The first resize happens with the board up and the second with it gone, and neither may
    // change what is read.
    const Path paths[] = {
        {"the window made smaller under the board", [&] { window->resize(1024, 640); }, true},
        {"the notebook closed", [&] { f.board()->setViewHidden(true); }, false},
        {"the window made larger over the library", [&] { window->resize(1200, 800); }, false},
        {"another document opened", [&] { open(kB); }, true},
        {"the board's Library button", backToLibrary, false},
        {"a document opened again", [&] { open(kA); }, true},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.what);
        path.go();
        // Stops the test when a step did not bring the board to its expected state, as the checks
        // below and all later steps build on it.
        ASSERT_EQ(f.board()->isViewHidden(), !path.covered);
        EXPECT_EQ(readerReaches(window, library), !path.covered);
        EXPECT_EQ(readerReaches(window, documents), !path.covered);
        EXPECT_TRUE(readerReaches(window, f.board()->view())) << "the board is read";
    }
}

} // namespace

// A window's end: its panes, and the readers of its document pane, end while the window still
// stands. A reader's end puts away what it shows (its place, pages, boxes, video), all views
// inside the window; ended after the window, it touched widgets the window had freed.
TEST(RootWindowEnd, ThePanesAndTheirReadersEndBeforeTheWindow)
{
    RootFixture f;
    UIKitBridgeAppDelegate *scene = f.scene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->window(), nullptr);
    auto *pane = dynamic_cast<QlUIDetailViewController *>(scene->readerController());
    ASSERT_NE(pane, nullptr);
    // The list is copied while the pane lives, because its size is needed after the pane is gone.
    // It must not be empty, or the count of readers at the end would compare 0 with 0.
    const QList<BookViewController *> readers = pane->bookViewControllers();
    ASSERT_FALSE(readers.isEmpty());
    QStringList ended;
    // The name is captured by value, as the parameter is gone when the signal comes, and the list
    // by reference. The list is destroyed before f, so the recorded objects have to end within the
    // test body, at f.shell.end().
    const auto record = [&ended](QObject *object, const QString &name) {
        QObject::connect(object, &QObject::destroyed, [&ended, name] { ended << name; });
    };
    record(scene->window(), QStringLiteral("window"));
    record(scene->rootViewController(), QStringLiteral("root"));
    record(scene->zizidozevuController(), QStringLiteral("board"));
    record(pane, QStringLiteral("document pane"));
    for (BookViewController *reader : readers)
        record(reader, QStringLiteral("reader"));
    f.waitForScans();
    f.stopBookInfo();
    f.shell.end();
    EXPECT_EQ(ended.count(QStringLiteral("reader")), readers.size()) << ended.join(", ").toStdString();
    for (const char *name : {"root", "board", "document pane"})
        EXPECT_EQ(ended.count(QString::fromLatin1(name)), 1) << name;
    // last() may not be called on an empty list.
    ASSERT_FALSE(ended.isEmpty());
    // The window coming last puts every recorded pane and reader before it; their order among
    // themselves is left open.
    EXPECT_EQ(ended.last(), QStringLiteral("window")) << ended.join(", ").toStdString();
}
