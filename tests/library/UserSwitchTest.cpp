// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook switcher of a document and its rows over the fixture store.
#include "../db/NotebookFixture.h"

#include <app/AppPrompts.h>
#include <board/DocumentPaneParts.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/QlUIBookSwitchController.h>
#include <library/QlUIUserSwitchController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <AccessibleTree.h>
#include <TestWait.h>

using namespace dbtest;

namespace {

class AnsweringPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        asked << request.message;
        buttons = request.buttons;
        return answer;
    }
    void openUrl(const QUrl &) override {}
    int answer = 0;
    QStringList asked;
    QStringList buttons;
};

class UserHost final : public BookSwitchHost
{
public:
    QString readerBookMd5() override { return reader; }
    QString readerTopicId() override { return topic; }
    void saveBookViewStatus() override {}
    AppPrompts *prompts() override { return &alerts; }
    QlUndoManager *undoManager() override { return QlUndoManager::sharedInstance(); }
    void boardGoToNotes() override { ++wentToNotes; }
    void boardShowNotesBeside() override { ++beside; }
    QString reader, topic;
    int wentToNotes = 0, beside = 0;
    AnsweringPrompts alerts;
};

struct Heard
{
    explicit Heard(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(&owner, name, nullptr,
                                                             [this](const Notification &n) { seen << n; });
    }
    ~Heard() { NotificationCenter::defaultCenter()->removeObserver(&owner); }
    QObject owner;
    QList<Notification> seen;
};

QString docE()
{
    return QString(64, QLatin1Char('e'));
}

class UserSwitch : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        host = std::make_shared<UserHost>();
    }
    QlTopic *notebook(const QString &id, const QString &mainDoc, const QString &list = {})
    {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(id);
        t->setLocalbookmd5(mainDoc);
        if (!list.isEmpty())
            t->setBooklist(list);
        return t;
    }
    QlBookNote *note(const QString &id, const QString &topicid, const QString &md5, qint64 zindex = 0)
    {
        return insertNote(mainContext(), {{"noteid", id}, {"topicid", topicid}, {"bookmd5", md5},
                                          {"highlight_text", id}, {"startpage", 1}, {"zindex", zindex}});
    }
    std::shared_ptr<UserHost> host;
};

} // namespace

TEST_F(UserSwitch, ListsTheNotebooksOfTheDocument)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    notebook("OLD", docE())->setLastvisit(now.addDays(-3));
    notebook("NEW", docE())->setLastvisit(now);
    notebook("TOC", docE());
    QlTopic *deck = notebook("DECK", docE());
    deck->setOptions({{"CV3_FlashcardsDeck009", true}});
    notebook("REF", docA(), docE());
    note("o1", "OLD", docE());
    note("n1", "NEW", docE());
    note("t1", "TOC", docE(), 16384); // a contents entry only
    note("d1", "DECK", docE());
    note("r1", "REF", docE());
    tool()->savedb();
    host->topic = "NEW";
    QlUIUserSwitchController s(host);
    s.view()->resize(400, 400);
    s.updateDB(docE());
    EXPECT_EQ(s.topics(), (QStringList{"NEW", "OLD"}));
    EXPECT_EQ(s.refTopics(), QStringList{"REF"});
    EXPECT_EQ(s.numberOfRows(2), 1) << "the new annotation layer";
    EXPECT_EQ(s.currentTopic(), "NEW");
    EXPECT_TRUE(s.isMarked(0, 0));
    EXPECT_FALSE(s.isMarked(0, 1));
    EXPECT_EQ(s.getNoteCount("OLD"), 1);
    QlUserTableViewCell *row = s.cellAt(0, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->mindMapBtn()->isHidden());
    EXPECT_TRUE(row->deleteBtn()->isHidden()) << "never both";
    EXPECT_EQ(row->textLabel()->text(), "OLD");
    // Selecting switches the study view to that notebook.
    Heard heard({"ChangeCurrentTopic", "DismissPopover"});
    s.didSelectRow(0, 1);
    ASSERT_EQ(heard.seen.size(), 2);
    EXPECT_EQ(heard.seen.first().userInfo.value("topicid"), "OLD");
    EXPECT_EQ(heard.seen.first().userInfo.value("bookmd5"), docE());
    // The mind-map button goes to the notes, then shows them beside the document.
    heard.seen.clear();
    row->goMindMap();
    EXPECT_EQ(host->wentToNotes, 1);
    WAIT_FOR_EQ(host->beside, 1, 2000);
    // A managing list marks nothing and switches nothing.
    heard.seen.clear();
    s.setEditMode(true);
    s.reloadData();
    EXPECT_FALSE(s.isMarked(0, 0));
    s.didSelectRow(0, 1);
    EXPECT_TRUE(heard.seen.isEmpty());
    // Its new annotation layer row still does what it says.
    s.didSelectRow(2, 0);
    ASSERT_EQ(heard.seen.size(), 2);
    const QString layer = heard.seen.first().userInfo.value("topicid").toString();
    EXPECT_FALSE(layer.isEmpty());
    EXPECT_FALSE(QStringList({"NEW", "OLD", "REF"}).contains(layer)) << "a notebook without notes";
    EXPECT_EQ(heard.seen.first().userInfo.value("bookmd5"), docE());
}

// The layers popover gives the list 60 points a notebook and 60 for the new annotation layer:
// every row lies in view, with no scroll bar for what already fits.
TEST_F(UserSwitch, ThePopoverSizeHoldsEveryRow)
{
    notebook("ONE", docE());
    notebook("TWO", docE());
    note("o1", "ONE", docE());
    note("t1", "TWO", docE());
    tool()->savedb();
    QlUIUserSwitchController s(host);
    s.view()->resize(440, 3 * 60);
    s.updateDB(docE());
    ASSERT_EQ(s.topics().size(), 2);
    s.view()->show();
    QTest::qWait(50);
    auto *table = qobject_cast<QAbstractScrollArea *>(s.view());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);
}

// The document pane's list of the document's notebooks is shown at the size it asks for: its
// rows whole and nothing below them. A notebook without notes (the one an import leaves) has
// no row, so the list is not sized by the notebooks the document has.
TEST_F(UserSwitch, TheDocumentsNotebookListIsAsTallAsItsRows)
{
    installStudySwitchers();
    const auto maker = DocumentPaneMakers::installed().userSwitcher;
    ASSERT_TRUE(maker);
    notebook("EMPTY", docE());
    tool()->savedb();
    const struct
    {
        const char *what;
        const char *add;   // a notebook added before the look, with one note
        const char *refer; // it refers to the document instead of using it
        int rows;
    } cases[] = {
        {"an empty notebook only: the new annotation layer", nullptr, nullptr, 1},
        {"a notebook with notes", "ONE", nullptr, 2},
        {"and one referring to the document", "REF", "yes", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.add) {
            notebook(QLatin1String(c.add), c.refer ? docA() : docE(), c.refer ? docE() : QString());
            note(QLatin1String(c.add) + QLatin1String("-n"), QLatin1String(c.add), docE());
            tool()->savedb();
        }
        int referring = -1;
        std::unique_ptr<ViewController> list(maker(docE(), &referring));
        ASSERT_TRUE(list);
        auto *switcher = qobject_cast<QlUIUserSwitchController *>(list.get());
        ASSERT_TRUE(switcher);
        EXPECT_EQ(switcher->rows().size(), c.rows);
        EXPECT_EQ(referring, c.refer ? 1 : 0);
        const QSize size = list->preferredContentSize();
        ASSERT_TRUE(size.isValid());
        list->view()->resize(size);
        list->view()->show();
        QTest::qWait(50);
        auto *table = qobject_cast<QAbstractScrollArea *>(list->view());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->verticalScrollBar()->maximum(), 0) << "every row in view";
        const QlUserTableViewCell *last = switcher->rows().last();
        EXPECT_EQ(last->mapTo(table->viewport(), QPoint(0, last->height())).y(),
                  table->viewport()->height())
            << "nothing but rows: the last one ends where the list ends";
    }
}

TEST_F(UserSwitch, ImportModeCopiesNotesOfOtherNotebooks)
{
    notebook("CUR", docA());
    notebook("HID", docE()); // only hidden notes: offered
    notebook("VIS", docE()); // visible notes: not offered
    note("h1", "HID", docE(), qint64(qint32(0x80000000)));
    note("h2", "HID", docE(), qint64(qint32(0x80000000)));
    note("v1", "VIS", docE());
    tool()->savedb();
    host->topic = "CUR";
    host->reader = docA();
    QlUIUserSwitchController s(host);
    int notebooks = 0, referring = 0;
    s.load({docE()}, &notebooks, &referring);
    EXPECT_EQ(s.topics(), QStringList{"HID"});
    EXPECT_EQ(notebooks, 1);
    EXPECT_EQ(referring, 0);
    EXPECT_EQ(s.numberOfRows(2), 0) << "no new layer row";
    EXPECT_TRUE(s.cellAt(0, 0)->deleteBtn()->isHidden());
    bool selected = false;
    s.setSelectionChanged([&](bool on) { selected = on; });
    s.setRowSelected(0, 0, true);
    EXPECT_TRUE(selected);
    EXPECT_EQ(s.selectedTopics(), QStringList{"HID"});
    // "No": copied, still hidden, one undo step.
    host->alerts.answer = 1;
    s.importNotesFromBoards();
    EXPECT_EQ(host->alerts.buttons, (QStringList{"Yes", "No"}));
    QList<QlBookNote *> copies = tool()->getTopicNotesInBooks("CUR", {docE()});
    ASSERT_EQ(copies.size(), 2);
    for (QlBookNote *c : copies)
        EXPECT_TRUE(c->hidden());
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "cloneNotes");
    QlUndoManager::sharedInstance()->undo();
    EXPECT_TRUE(tool()->getTopicNotesInBooks("CUR", {docE()}).isEmpty());
    // "Yes" on a document the reader does not show: the copies are unhidden.
    host->alerts.answer = 0;
    s.importNotesFromBoards();
    copies = tool()->getTopicNotesInBooks("CUR", {docE()});
    ASSERT_EQ(copies.size(), 2);
    for (QlBookNote *c : copies)
        EXPECT_FALSE(c->hidden());
}

TEST_F(UserSwitch, ANotebookRowDeletedThenRecovered)
{
    notebook("EMPTY", docE());
    notebook("KEEP", docE());
    note("k1", "KEEP", docE());
    insertNote(mainContext(), {{"noteid", "elsewhere"}, {"topicid", "EMPTY"}, {"bookmd5", docA()}, {"notetitle", "x"}});
    tool()->savedb();
    QlUIUserSwitchController s(host);
    s.view();
    s.updateDB(docE());
    // A notebook without notes on the document is not listed; one with notes shows the map button.
    EXPECT_EQ(s.topics(), QStringList{"KEEP"});
    QlUserTableViewCell row(&s);
    row.topicid = "EMPTY";
    // Cancel changes nothing; the question says how many notes go with the notebook.
    host->alerts.answer = 1;
    EXPECT_FALSE(row.delNotebook());
    EXPECT_TRUE(host->alerts.asked.last().contains("Its one note goes with it")) << host->alerts.asked.last().toStdString();
    EXPECT_EQ(host->alerts.buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_NE(tool()->getNoteFromId("elsewhere"), nullptr);
    Heard heard({"ChangeCurrentTopic"});
    host->alerts.answer = 0;
    EXPECT_TRUE(row.delNotebook());
    tool()->savedb();
    EXPECT_EQ(tool()->getNoteFromId("elsewhere"), nullptr) << "in the Trash";
    ASSERT_EQ(heard.seen.size(), 1);
    EXPECT_EQ(heard.seen.first().userInfo.value("bookmd5"), docE());
    // Recovered from the Trash, the note is back.
    QlBookNote *trashed = tool()->getNoteFromId("DELETED_elsewhere");
    ASSERT_NE(trashed, nullptr);
    tool()->recoverNote(trashed);
    tool()->savedb();
    EXPECT_NE(tool()->getNoteFromId("elsewhere"), nullptr);
}

TEST_F(UserSwitch, MindMapPicturesReachTheRowOnScreenWhileShown)
{
    notebook("PIC", docE());
    notebook("OTHER", docE());
    note("p1", "PIC", docE());
    note("o1", "OTHER", docE());
    tool()->savedb();
    QlUIUserSwitchController s(host);
    s.view()->resize(400, 400);
    s.updateDB(docE());
    QImage picture(320, 320, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    auto post = [&](const QString &topicid, const QVariantMap &more = {}) {
        QVariantMap info{{"topicid", topicid}, {"image", picture}};
        for (auto it = more.begin(); it != more.end(); ++it)
            info.insert(it.key(), it.value());
        NotificationCenter::defaultCenter()->postNotificationName("SaveMindMapThumbnail", nullptr, info);
    };
    // Not on screen: nothing kept.
    post("PIC");
    EXPECT_TRUE(s.cachedThumbnail("PIC").isNull());
    s.view()->show();
    s.beginAppearanceTransition(true, false);
    s.endAppearanceTransition();
    QApplication::setActiveWindow(s.view());
    // A focused note's picture is not the notebook's.
    post("PIC", {{"focusNoteId", "p1"}});
    EXPECT_TRUE(s.cachedThumbnail("PIC").isNull());
    post("PIC");
    EXPECT_FALSE(s.cachedThumbnail("PIC").isNull());
    int row = s.topicAt(0, 0) == "PIC" ? 0 : 1;
    EXPECT_FALSE(s.cellAt(0, row)->boardThumb()->isHidden());
    EXPECT_TRUE(s.cellAt(0, 1 - row)->boardThumb()->isHidden());
    // Rebuilt rows show the kept picture; once the list is gone, so is the cache.
    s.reloadData();
    row = s.topicAt(0, 0) == "PIC" ? 0 : 1;
    EXPECT_FALSE(s.cellAt(0, row)->boardThumb()->isHidden());
    s.beginAppearanceTransition(false, false);
    s.endAppearanceTransition();
    EXPECT_TRUE(s.cachedThumbnail("PIC").isNull());
}

// Each row is a button a screen reader finds and presses, with its own buttons inside it; in
// import mode a row is a check box that selects its notebook.
TEST_F(UserSwitch, RowsAndTheirButtonsAreReachableByAScreenReader)
{
    notebook("ONE", docE());
    notebook("TWO", docE());
    note("o1", "ONE", docE());
    // Only a note inside a group: listed, but with no top-level note, so its row offers the Trash.
    insertNote(mainContext(), {{"noteid", "t2"}, {"topicid", "TWO"}, {"bookmd5", docE()}, {"highlight_text", "t2"},
                               {"startpage", 1}, {"zindex", 0}, {"groupnoteid", "elsewhere"}});
    tool()->savedb();
    host->topic = "ONE";
    QlUIUserSwitchController s(host);
    s.view()->resize(440, 240);
    s.updateDB(docE());
    s.view()->show();
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(s.view());
    ASSERT_NE(tree, nullptr);
    const auto buttons = testsupport::accessibleByRole(tree, QAccessible::Button);
    const QString two = s.cellAt(0, s.topicAt(0, 0) == "TWO" ? 0 : 1)->textLabel()->text();
    ASSERT_TRUE(two.startsWith("TWO"));
    const QStringList rows{"ONE (current)", two, "New annotation layer"};
    for (const QString &row : rows)
        EXPECT_TRUE(buttons.contains(row)) << row.toStdString() << " in " << buttons.keys().join(u',').toStdString();
    const struct
    {
        QString button, row;
    } inside[] = {{"Open the mind map of ONE", "ONE (current)"}, {"Move " + two + " to the Trash", two}};
    for (const auto &c : inside) {
        ASSERT_TRUE(buttons.contains(c.button)) << c.button.toStdString();
        EXPECT_NE(testsupport::accessibleAncestorNamed(buttons.value(c.button), c.row), nullptr)
            << c.button.toStdString() << ": the row's button stands inside its row";
    }
    EXPECT_FALSE(buttons.contains("Move ONE to the Trash")) << "a notebook with notes here offers its map only";

    Heard heard({"ChangeCurrentTopic"});
    buttons.value(two)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    WAIT_FOR_EQ(heard.seen.size(), 1, 2000);
    EXPECT_EQ(heard.seen.first().userInfo.value("topicid"), "TWO");
    heard.seen.clear();
    buttons.value("Open the mind map of ONE")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    WAIT_FOR_EQ(host->wentToNotes, 1, 2000);

    QlUIUserSwitchController import(host);
    notebook("HID", docA());
    note("h1", "HID", docA(), qint64(qint32(0x80000000)));
    tool()->savedb();
    int notebooks = 0;
    import.load({docA()}, &notebooks, nullptr);
    ASSERT_EQ(notebooks, 1);
    import.view()->resize(440, 120);
    import.view()->show();
    bool selected = false;
    import.setSelectionChanged([&](bool on) { selected = on; });
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(import.view());
    const auto boxes = testsupport::accessibleByRole(list, QAccessible::CheckBox);
    ASSERT_EQ(boxes.size(), 1) << boxes.keys().join(u',').toStdString();
    QAccessibleInterface *box = boxes.values().first();
    EXPECT_FALSE(box->state().checked);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    WAIT_FOR(selected, 2000);
    EXPECT_TRUE(box->state().checked);
    EXPECT_EQ(import.selectedTopics(), QStringList{"HID"});
}

// At a device pixel ratio of 2 (the library_ratio_tests entry) a row's mind-map picture keeps
// one device pixel per image pixel: columns one pixel wide stay apart on the screen.
TEST_F(UserSwitch, ARowsPictureKeepsTheScreensPixels)
{
    QlUIUserSwitchController s(host);
    QlUserTableViewCell row(&s);
    row.resize(400, 60);
    const qreal dpr = row.devicePixelRatioF();
    if (dpr < 2)
        GTEST_SKIP() << "needs a device pixel ratio of 2";
    const int side = int(44 * dpr);
    QImage stripes(side, side, QImage::Format_RGB32);
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            stripes.setPixel(x, y, x % 2 ? 0xffffffff : 0xff000000);
    row.setBoardThumb(stripes);
    QLabel *thumb = row.boardThumb();
    thumb->resize(44, 44);
    const QPixmap shown = thumb->pixmap();
    EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(44, 44)) << "drawn at its size in points";
    const QImage shot = thumb->grab().toImage();
    ASSERT_EQ(shot.width(), side);
    const int x = side / 2, y = side / 2;
    EXPECT_GT(std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))), 150);
}
