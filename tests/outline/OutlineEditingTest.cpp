// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the outline over a fixture notebook: levels and groups, deleting rows, title saves,
// commands on selections, grouping and merging, and key commands with the cursor.
#include "../db/OrderingFixture.h"

#include <MediaPictures.h>
#include <TestWait.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlNoteExport.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <outline/NoteTitleEditView.h>
#include <outline/OutlinePdfPages.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/store/Context.h>
#include <platform/text/TextAttributes.h>
#include <reader/NotedBookPdfExport.h>
#include <reader/ReaderDrop.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/StyledTextEditor.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWheelEvent>

#include <functional>
#include <limits>
#include <numeric>
#include <tuple>

using namespace dbtest;

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class EditHost : public OutlineHost
{
public:
    int mode = 2;
    bool editable = true;
    bool canPaste = false;
    int studyMode() const override { return mode; }
    QString notebookPaneTopic() const override { return QStringLiteral("T"); }
    bool isNoteEditable(QlBookNote *) const override { return editable; }
    bool speech = false;
    bool speaking() const override { return speech; }
    int tipsDismissed = 0;
    void dismissBookTipsFrom(QWidget *) override { ++tipsDismissed; }
    bool pastable() const override { return canPaste; }
    QString focus;
    QString topicFocusNoteId() const override { return focus; }
    bool quickSearch = false;
    QStringList quickSearchCalls;
    bool isQuickSearchOutline(const QObject *) const override { return quickSearch; }
    bool quickSearchEdit() override
    {
        quickSearchCalls << "edit";
        return true;
    }
    bool toggleQuickSearchMaskMode() override
    {
        quickSearchCalls << "mask";
        return true;
    }
    bool setTopicFocusNoteId(const QString &noteid) override
    {
        focus = noteid;
        return true;
    }
    // A notebook pane above the list starts choosing in the pane as a whole.
    DigestTableView *pane = nullptr;
    int paneSelections = 0;
    bool beginPaneMultiSelection() override
    {
        if (!pane)
            return false;
        ++paneSelections;
        pane->setAllowsMultipleSelection(true);
        pane->setEditing(true);
        return true;
    }
};

class Editing : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        QlModelTool::setUiStatus({});
        list = std::make_unique<DigestTableView>();
        list->setHost(&host);
        list->resize(400, 600);
        list->show();
        list->confirmDelete = [this](const QString &message) {
            asked << message;
            return confirm;
        };
        NotificationCenter::defaultCenter()->addObserver(&guard, "ShowHUD", nullptr, [this](const Notification &n) {
            huds << n.userInfo.value("message").toString();
        });
        NotificationCenter::defaultCenter()->addObserver(&guard, "MindMapSelChanged", nullptr,
                                                         [this](const Notification &) { ++selChanges; });
        undo = QlUndoManager::sharedInstanceWith(mainContext());
        undo->clearAll();
    }
    void TearDown() override
    {
        undo->clearAll();
        if (window)
            list->setParent(nullptr);
        list.reset();
        window.reset();
        OrderingFixture::TearDown();
    }
    // Puts the list in an active window, as real clicks and keys need.
    [[nodiscard]] bool showInActiveWindow()
    {
        window = std::make_unique<QWidget>();
        list->setParent(window.get());
        window->resize(list->size());
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // Notebook T, roots P|Q; P holds A|B|C; B holds B1.
    void tree()
    {
        topic("T", "P|Q");
        add("P", {{"notetitle", "P"}, {"mindlinks", "K|L|W"}});
        add("K", {{"notetitle", "K"}});
        add("L", {{"notetitle", "L"}, {"mindlinks", "L1"}});
        add("L1", {{"notetitle", "L1"}});
        add("W", {{"notetitle", "W"}});
        add("Q", {{"notetitle", "Q"}});
        save();
        load();
    }
    void foldB()
    {
        tool()->getNoteFromId("L")->_setMindClose(true);
        save();
        load();
    }
    void load(const QString &filter = {})
    {
        list->currTopic = "T";
        list->focusSearchText = filter;
        list->loadBookNotes();
    }
    QString links(const QString &id)
    {
        QlBookNote *n = tool()->getNoteFromId(id);
        return n ? named(n->mindlinks()) : QStringLiteral("<gone>");
    }
    QString roots() { return named(tool()->getTopicFromId("T")->mindlinks()); }
    // Ids the fixture did not make read as "new".
    QString named(const QString &linkText) const
    {
        QStringList out;
        for (const QString &id : QlModelTool::mindlinksToArray(linkText))
            out << (id.size() > 2 ? QStringLiteral("new") : id);
        return out.join('|');
    }
    QStringList levels() const
    {
        QStringList out;
        for (const OutlineRow *r : list->infoLst())
            out << QStringLiteral("%1:%2").arg(r->noteid.size() > 2 ? QStringLiteral("new") : r->noteid).arg(r->level);
        return out;
    }
    int rowOf(const QString &id) const
    {
        const OutlineRow *row = list->rowOfNoteId(id);
        return row ? list->indexOfNote(row->note) : -1;
    }
    QString newNoteId() const
    {
        for (const OutlineRow *r : list->infoLst()) {
            if (r->noteid.size() > 2)
                return r->noteid;
        }
        return {};
    }

    EditHost host;
    std::unique_ptr<DigestTableView> list;
    std::unique_ptr<QWidget> window; // set by showInActiveWindow
    QlUndoManager *undo = nullptr;
    QObject guard;
    QStringList huds;
    QStringList asked;
    bool confirm = true;
    int selChanges = 0;
};

TEST_F(Editing, IndentAndOutdentOneRow)
{
    struct Case
    {
        const char *name;
        std::function<void(DigestTableView *)> edit;
        const char *p, *a, *b, *rootList;
    };
    const Case cases[] = {
        // B goes under its previous sibling A, with its child.
        {"indent middle", [](DigestTableView *l) { l->increaseLineLevel("L"); }, "K|W", "L", "L1", "P|Q"},
        // The middle child follows its parent; the sibling after it becomes its child.
        {"outdent middle", [](DigestTableView *l) { l->decreaseLineLevel("L"); }, "K", "", "L1|W", "P|L|Q"},
        // The last child follows its former parent and gains nothing.
        {"outdent last", [](DigestTableView *l) { l->decreaseLineLevel("W"); }, "K|L", "", "L1", "P|W|Q"},
        // A top-level row: the last child of the previous root.
        {"indent root", [](DigestTableView *l) { l->increaseLineLevel("Q"); }, "K|L|W|Q", "", "L1", "P"},
        // A top-level row outdented stays.
        {"outdent root", [](DigestTableView *l) { l->decreaseLineLevel("Q"); }, "K|L|W", "", "L1", "P|Q"},
    };
    tree();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load();
        c.edit(list.get());
        EXPECT_EQ(links("P"), c.p);
        EXPECT_EQ(links("K"), c.a);
        EXPECT_EQ(links("L"), c.b);
        EXPECT_EQ(roots(), c.rootList);
        // The shown rows keep the tree rule: levels agree with what was written.
        list->loadBookNotes();
        EXPECT_EQ(tool()->getNoteFromId("L1")->parentNote()->noteid(), "L");
        undo->undo();
        EXPECT_EQ(links("P"), "K|L|W");
        EXPECT_EQ(links("L"), "L1");
        EXPECT_EQ(roots(), "P|Q");
    }
}

TEST_F(Editing, IndentOfAFirstChildMakesAGroupInsideOneUndoStep)
{
    tree();
    EXPECT_TRUE(list->increaseLevel("K"));
    EXPECT_EQ(links("P"), "new|L|W");
    const QString g = newNoteId();
    ASSERT_FALSE(g.isEmpty());
    EXPECT_EQ(links(g), "K");
    EXPECT_EQ(list->tempEditNote(), g);
    EXPECT_EQ(list->selIndexPath().row, rowOf(g));
    EXPECT_EQ(levels(), (QStringList{"P:0", "new:1", "K:2", "L:1", "L1:2", "W:1", "Q:0"}));
    // The editor opens on the new note shortly after.
    WAIT_FOR(list->titleEditingView(), 20000);
    EXPECT_EQ(list->titleEditingView()->note()->noteid(), g);
    // Leaving its title empty takes it out again, A back in its place.
    list->endTitleEditing();
    EXPECT_EQ(links("P"), "K|L|W");
    EXPECT_EQ(tool()->getNoteFromId(g), nullptr);

    // The first row of the list: a group above it at the top; undo gives the child lists back.
    load();
    EXPECT_TRUE(list->increaseLevel("P"));
    EXPECT_EQ(roots(), "new|Q");
    // Its editor too comes shortly after: waited for, not for a fixed time a loaded machine
    // outlasts, which left it to open over the next steps.
    WAIT_FOR(list->titleEditingView(), 20000);
    list->endTitleEditing();
    load();
    list->createGroupFor(rowOf("L"), true, false);
    EXPECT_EQ(links("P"), "K|new|W");
    const QString group = newNoteId();
    EXPECT_EQ(links(group), "L");
    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W");
    EXPECT_EQ(tool()->getNoteFromId(group), nullptr);
    // Without the indent the write-back is the only change of the child lists: it is in the
    // step too.
    load();
    list->createGroupFor(rowOf("W"), false, false, true);
    EXPECT_EQ(links("P"), "K|L|W|new");
    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W");
}

// A row made and named is one step: one Undo takes back the row with the title first typed
// into it, Redo brings both back; a later title is a step of its own.
TEST_F(Editing, OneUndoTakesBackANewRowWithItsFirstTitle)
{
    tree();
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed after" : "named once");
        load();
        undo->clearAll();
        list->createGroupFor(rowOf("W"), false, false, true);
        const QString made = newNoteId();
        ASSERT_FALSE(made.isEmpty());
        ASSERT_EQ(list->tempEditNote(), made);
        auto title = [&] {
            QlBookNote *n = tool()->getNoteFromId(made);
            return n ? n->notetitle() : QStringLiteral("(gone)");
        };
        list->setNoteTitle(AttributedString(QStringLiteral("Named row")), tool()->getNoteFromId(made), 1);
        EXPECT_EQ(title(), QStringLiteral("Named row"));
        if (renamed) {
            list->setNoteTitle(AttributedString(QStringLiteral("Renamed row")),
                               tool()->getNoteFromId(made), 1);
            undo->undo();
            EXPECT_EQ(title(), QStringLiteral("Named row"));
        }
        undo->undo();
        EXPECT_EQ(title(), QStringLiteral("(gone)")) << "the row goes with its title";
        EXPECT_EQ(links("P"), "K|L|W");
        EXPECT_FALSE(undo->canUndo());
        undo->redo();
        EXPECT_EQ(title(), QStringLiteral("Named row"));
        undo->undo();
    }
}

TEST_F(Editing, NewSiblingPlacesAfterTheSubtreeOrAsFirstChild)
{
    tree();
    // B's child shows: the new note is its first child.
    list->createGroupFor(rowOf("L"), false, false, true);
    EXPECT_EQ(links("L"), "new|L1");
    // A leaf: the next sibling.
    load();
    list->createGroupFor(rowOf("W"), false, false, true);
    EXPECT_EQ(links("P"), "K|L|W|new");
    // Folded B: after its whole sub-tree.
    foldB();
    list->createGroupFor(rowOf("L"), false, false, true);
    EXPECT_EQ(links("P"), "K|L|new|W|new");
}

TEST_F(Editing, SelectedRowsMoveTogetherOrNotAtAll)
{
    tree();
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    list->selectRow({0, rowOf("L")});
    list->selectRow({0, rowOf("W")});
    EXPECT_TRUE(list->increaseMultiLineLevel());
    EXPECT_EQ(links("P"), "K");
    EXPECT_EQ(links("K"), "L|W");
    EXPECT_EQ(links("L"), "L1");

    // A run with no previous sibling (A is P's first child): nothing moves.
    load();
    list->setEditing(true);
    list->selectRow({0, rowOf("P")});
    EXPECT_FALSE(list->increaseMultiLineLevel());
    EXPECT_EQ(roots(), "P|Q");
    // A top-level row in an outdent: nothing moves.
    list->clearSelection();
    list->selectRow({0, rowOf("Q")});
    list->selectRow({0, rowOf("P")});
    EXPECT_FALSE(list->decreaseMultiLineLevel());
    EXPECT_EQ(roots(), "P|Q");
    EXPECT_EQ(links("P"), "K");
    EXPECT_TRUE(huds.isEmpty());
}

// The reader adds what a paste carries; the list's part is to hand it the clipboard. Both ways
// of pasting onto a row: the Paste key on the cursor row and the row menu's Paste.
TEST_F(Editing, PasteHandsTheClipboardToTheReaderForEveryKind)
{
    tree();
    QByteArray png;
    {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    enum class Kind { Picture, Rich, Text };
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> clipboard;
        Kind kind;
        QString text; // the words of a rich or text object
    };
    const QList<Case> cases = {
        {"picture", {{"image/png", png}}, Kind::Picture, {}},
        {"styledHtml", {{"text/html", "<p>Hello <b>bold</b> world</p>"}}, Kind::Rich, "Hello bold world"},
        {"plainHtml", {{"text/html", "<p>just words</p>"}}, Kind::Text, "just words"},
        {"text", {{"text/plain", "typed words"}}, Kind::Text, "typed words"},
    };
    host.canPaste = true;
    DigestTableViewCell cell;
    cell.setTableView(list.get());
    cell.setNote(tool()->getNoteFromId("W"));
    for (const bool fromMenu : {false, true}) {
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + (fromMenu ? " (row menu)" : " (key)");
            auto *data = new QMimeData;
            for (const auto &[type, bytes] : c.clipboard)
                data->setData(type, bytes);
            QGuiApplication::clipboard()->setMimeData(data);
            QObject observer;
            QList<ReaderDrop::Converted> requests;
            QStringList targets;
            NotificationCenter::defaultCenter()->addObserver(
                &observer, "DragToNote", nullptr, [&](const Notification &n) {
                    requests << ReaderDrop::convert(ReaderDrop::sourcesFromInfo(n.userInfo), {});
                    const QVariant v = n.userInfo.value("note");
                    QlBookNote *target = v.canConvert<QlBookNote *>() ? v.value<QlBookNote *>() : nullptr;
                    if (!target && v.metaType() == QMetaType::fromType<store::ObjectId>())
                        target = dynamic_cast<QlBookNote *>(
                            mainContext()->existingObjectWithId(v.value<store::ObjectId>()));
                    targets << (target ? target->noteid() : QString());
                });
            if (fromMenu) {
                cell.pasteToNote();
            } else {
                list->setSelIndexPathReloadShift({0, rowOf("W")}, false, false);
                list->keyDown("EditPaste", 0);
            }
            ASSERT_EQ(requests.size(), 1) << name;
            EXPECT_EQ(targets, QStringList{"W"}) << name;
            const QVariantList objects = requests.first().objects;
            ASSERT_EQ(objects.size(), 1) << name;
            const QVariant o = objects.first();
            switch (c.kind) {
            case Kind::Picture:
                EXPECT_EQ(o.typeId(), QMetaType::QImage) << name;
                EXPECT_EQ(o.value<QImage>().size(), QSize(8, 8)) << name;
                break;
            case Kind::Rich:
                ASSERT_EQ(o.typeId(), QMetaType::QVariantMap) << name;
                EXPECT_EQ(o.toMap().value("text").toString().trimmed(), c.text) << name;
                EXPECT_TRUE(o.toMap().value("html").toString().contains("bold</")) << name;
                break;
            case Kind::Text:
                EXPECT_EQ(o.toString(), c.text) << name;
                break;
            }
        }
    }
    EXPECT_TRUE(huds.isEmpty());
}

TEST_F(Editing, EditsAreRefusedInSearchesReadOnlyAndModes)
{
    tree();
    load("L");
    EXPECT_FALSE(list->increaseLevel("L"));
    list->decreaseLineLevel("L");
    EXPECT_EQ(list->createGroupFor(0).section, -1);
    // A paste without a cursor would need a new note at the end: refused too.
    host.canPaste = true;
    list->setSelIndexPathReloadShift({-1, -1}, false, false);
    const qsizetype rows = list->infoLst().size();
    list->keyDown("EditPaste", 0);
    EXPECT_EQ(list->infoLst().size(), rows);
    EXPECT_EQ(huds, (QStringList{"ReadOnlyOnSearch", "ReadOnlyOnSearch", "ReadOnlyOnSearch", "ReadOnlyOnSearch"}));
    EXPECT_EQ(links("P"), "K|L|W");

    huds.clear();
    load();
    host.editable = false;
    EXPECT_FALSE(list->increaseLevel("L"));
    WAIT_FOR_EQ(huds, QStringList{"ReadOnlyWarning"}, 20000);
    host.editable = true;

    huds.clear();
    for (int mode : {0, 1, 3}) {
        host.mode = mode;
        EXPECT_FALSE(list->increaseLevel("L")) << mode;
    }
    host.mode = 2;
    list->disableEdit = true;
    EXPECT_FALSE(list->increaseLevel("L"));
    list->disableEdit = false;
    QTest::qWait(300);
    EXPECT_TRUE(huds.isEmpty());
    EXPECT_EQ(links("P"), "K|L|W");
}

TEST_F(Editing, DeletingARowKeepsOrTakesItsChildren)
{
    tree();
    list->deleteLine("L"); // unfolded: B1 takes its place
    EXPECT_EQ(links("P"), "K|L1|W");
    EXPECT_EQ(tool()->getNoteFromId("L"), nullptr);
    EXPECT_TRUE(asked.isEmpty());

    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W");
    foldB();
    confirm = false;
    list->deleteLine("L"); // folded with a child: asked, declined
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains("2"));
    EXPECT_NE(tool()->getNoteFromId("L1"), nullptr);
    confirm = true;
    list->deleteLine("L");
    EXPECT_EQ(tool()->getNoteFromId("L1"), nullptr);
    EXPECT_EQ(links("P"), "K|W");
}

TEST_F(Editing, TitleSaves)
{
    struct Case
    {
        const char *name;
        int subIndex;
        QString typed;
        QVariantMap before;
        const char *key;
        QVariant expected;
    };
    const QString longText(300, QChar('x'));
    const QVariantList comment{QVariantMap{{"type", "TextNote"}, {"text", "old"}, {"author", "someone"},
                                           {"questionIndex", 2}}};
    const Case cases[] = {
        {"trimmed", 1, " Hello\r\n", {}, "notetitle", "Hello"},
        {"cut at 250", 1, longText, {}, "notetitle", QString(250, QChar('x'))},
        {"excerpt follows the title", 1, "New", {{"notetitle", "Same"}, {"highlight_text", "Same"}},
         "highlight_text", "New"},
        {"unchanged title", 1, "Same", {{"notetitle", "Same"}}, "notetitle", "Same"},
        {"plain excerpt", 2, "fresh text", {{"highlight_text", "old text"}}, "highlight_text", "fresh text"},
        {"empty excerpt is kept", 2, "", {{"highlight_text", "old text"}}, "highlight_text", "old text"},
    };
    topic("T", "");
    QStringList ids;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ids << QStringLiteral("N%1").arg(i);
        add(ids.last(), cases[i].before);
    }
    QlBookNote *n = add("M", {{"highlight_text", "a b"}, {"notes", comment}});
    ids << "M";
    tool()->getTopicFromId("T")->setMindlinks(ids.join('|'));
    save();
    load();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        QlBookNote *note = tool()->getNoteFromId(ids.at(i));
        list->setNoteTitle(AttributedString(c.typed), note, c.subIndex);
        EXPECT_EQ(note->valueForKey(c.key).toString(), c.expected.toString());
    }

    // Bold words become "**" marks without rich text; an italic word keeps rich text.
    AttributedString bold("key word");
    bold.addAttribute(TextAttribute::Bold, true, {0, 3});
    list->setNoteTitle(bold, n, 2);
    EXPECT_EQ(n->highlight_text(), "**key** word");
    EXPECT_TRUE(n->highlight_text_rtf().isEmpty());
    AttributedString italic("key word");
    italic.addAttribute(TextAttribute::Italic, true, {0, 3});
    list->setNoteTitle(italic, n, 2);
    EXPECT_EQ(n->highlight_text(), "key word");
    EXPECT_FALSE(n->highlight_text_rtf().isEmpty());

    // An edited comment keeps the keys it does not set; an emptied one goes.
    list->setNoteTitle(AttributedString("new"), n, 3);
    QVariantMap c0 = n->notes().value(0).toMap();
    EXPECT_EQ(c0.value("text").toString(), "new");
    EXPECT_EQ(c0.value("author").toString(), "someone");
    EXPECT_EQ(c0.value("questionIndex").toInt(), 2);
    list->setNoteTitle(AttributedString("more"), n, 4); // the new-comment slot
    EXPECT_EQ(n->notes().size(), 2);
    list->setNoteTitle(AttributedString(""), n, 3);
    EXPECT_EQ(n->notes().size(), 1);
    EXPECT_EQ(n->notes().value(0).toMap().value("text").toString(), "more");
    list->setNoteTitle(AttributedString(""), n, 4); // empty new comment: nothing
    EXPECT_EQ(n->notes().size(), 1);
}

// A screen reader finds the in-place editor among what the list holds, follows it back up to
// the list, and hears what is typed; no row stands over it; Return hands the keys back to the
// list.
TEST_F(Editing, TheTitleEditorIsReadWithTheList)
{
    tree();
    // In a window with a control after the editor in the keys' order, as a pane's button is.
    ASSERT_TRUE(showInActiveWindow());
    list->beginEditNote(tool()->getNoteFromId("K"));
    NoteTitleEditView *view = list->titleEditingView();
    ASSERT_NE(view, nullptr);
    QPushButton next(QStringLiteral("Next"), window.get());
    next.show();
    StyledTextEditor *editor = view->textView();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(list.get());
    ASSERT_NE(root, nullptr);
    const std::function<QAccessibleInterface *(QAccessibleInterface *)> seek =
        [&](QAccessibleInterface *at) -> QAccessibleInterface * {
        if (at->object() == editor)
            return at;
        for (int i = 0; i < at->childCount(); ++i) {
            if (QAccessibleInterface *c = at->child(i); c && (c = seek(c)))
                return c;
        }
        return nullptr;
    };
    QAccessibleInterface *found = seek(root);
    ASSERT_NE(found, nullptr) << "the editor is not among the list's children";
    EXPECT_EQ(found->text(QAccessible::Name), "Note text");
    for (QAccessibleInterface *c = found; c->object() != list.get(); c = c->parent()) {
        ASSERT_NE(c->parent(), nullptr);
        EXPECT_GE(c->parent()->indexOfChild(c), 0) << c->object()->objectName().toStdString();
    }
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "X");
    ASSERT_NE(found->textInterface(), nullptr);
    EXPECT_EQ(found->textInterface()->text(0, found->textInterface()->characterCount()), "KX");
    const QPoint centre = view->container()->geometry().center();
    QWidget *top = list->childAt(centre);
    EXPECT_TRUE(top == editor || editor->isAncestorOf(top))
        << (top ? top->metaObject()->className() : "nothing");
    // Return stores the title and gives the keys back to the list, not to the next control.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(tool()->getNoteFromId("K")->notetitle(), "KX");
    EXPECT_EQ(list->titleEditingView(), nullptr);
    QWidget *keys = QApplication::focusWidget();
    EXPECT_TRUE(keys == list.get() || list->isAncestorOf(keys))
        << (keys ? keys->metaObject()->className() : "nothing");
}

TEST_F(Editing, OpeningTheTitleEditorClosesTheRowMenu)
{
    tree();
    // The menu a click on the row showed, as a new sibling's editor or a second click opens.
    const int r = rowOf("K");
    auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, r}));
    ASSERT_NE(cell, nullptr);
    PopupActionMenu *menu = cell->createMenuForNote(cell->note()); // the cell's own
    ASSERT_NE(menu, nullptr);
    menu->showInView(list.get(), QRectF(cell->geometry()), false);
    ASSERT_EQ(PopupActionMenu::currentMenu(), menu);
    list->beginEditNote(tool()->getNoteFromId("K"));
    NoteTitleEditView *view = list->titleEditingView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
    // So the first Escape ends the edit, as it does with no menu.
    QTest::keyClick(view->textView(), Qt::Key_Escape);
    EXPECT_EQ(list->titleEditingView(), nullptr);
}

// Quitting takes the keyboard from the editor and saves the store at once, with no turn of the
// event loop between: the typed title must be in the note by then.
TEST_F(Editing, ATitleIsStoredAsSoonAsTheKeyboardIsTakenFromIt)
{
    tree();
    ASSERT_TRUE(showInActiveWindow());
    list->beginEditNote(tool()->getNoteFromId("K"));
    NoteTitleEditView *view = list->titleEditingView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->textView()->hasFocus());
    QTest::keyClick(view->textView(), Qt::Key_End);
    QTest::keyClicks(view->textView(), " kept");
    view->textView()->clearFocus();
    EXPECT_EQ(tool()->getNoteFromId("K")->notetitle(), "K kept");
    EXPECT_EQ(list->titleEditingView(), nullptr);
}

// Clicking a row shows its menu; clicking it again opens the editor on the part the folded
// line shows: an excerpt without a title opened an empty title editor. A third click that
// comes while the editor is opening leaves it open on that part.
TEST_F(Editing, ASecondClickOnAFoldedLineEditsThePartItShows)
{
    struct Case
    {
        const char *name;
        const char *id;
        QVariantMap fields;
        int subIndex;
        const char *text;
    };
    const Case cases[] = {
        {"excerpt without a title", "E", {{"highlight_text", "Words of the excerpt"}}, 2, "Words of the excerpt"},
        {"titled excerpt", "H", {{"notetitle", "Heading"}, {"highlight_text", "Words"}}, 1, "Heading"},
    };
    topic("T", "E|H|Y");
    for (const Case &c : cases)
        add(c.id, c.fields);
    add("Y", {{"notetitle", "Y"}});
    save();
    load();
    ASSERT_TRUE(showInActiveWindow());
    for (const Case &c : cases) {
        for (const bool third : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (third ? ", clicked a third time" : ""));
            auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, rowOf(c.id)}));
            ASSERT_NE(cell, nullptr);
            ASSERT_EQ(cell->labelOfSubIndex(2), nullptr) << "the row is not a folded line";
            const QPoint at = list->viewport()->mapFromGlobal(
                cell->mapToGlobal(cell->rowRectOf(&cell->highlightLabelMin()).center().toPoint()));
            auto click = [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); };
            click();
            ASSERT_TRUE(QTest::qWaitFor([] { return PopupActionMenu::currentMenu() != nullptr; }, 5000))
                << "the row's menu";
            QTest::qWait(QApplication::doubleClickInterval() + 150); // not a double click
            click(); // the editor, as the menu goes
            if (third) {
                QTest::qWait(QApplication::doubleClickInterval() + 150);
                click();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->titleEditingView() != nullptr; }, 5000));
            const QPointer<NoteTitleEditView> opened = list->titleEditingView();
            QTest::qWait(1000); // whatever the clicks still have coming
            NoteTitleEditView *view = list->titleEditingView();
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view, opened.data()) << "the editor was opened again";
            EXPECT_EQ(view->subIndexOfNote(), c.subIndex);
            EXPECT_EQ(view->textView()->toPlainText(), c.text);
            QTest::keyClick(view->textView(), Qt::Key_Escape);
            if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
                menu->dismissAnimated(false);
            QTest::qWait(1100); // past the time a click counts as the second
        }
    }
}

// The in-place editor of an excerpt or a comment takes bold, italic and underline by their
// keys, stored as the save stores them: bold as "**" marks, italic as rich text, an underlined
// comment as a rich comment. The title stays plain text.
TEST_F(Editing, StyleKeysInTheInPlaceEditor)
{
    struct Case
    {
        const char *name;
        int subIndex;
        Qt::Key key;
        const char *field;
        QString expected;
        bool rich;
    };
    const Case cases[] = {
        {"bold excerpt", 2, Qt::Key_B, "highlight_text", "**key** word", false},
        {"italic excerpt", 2, Qt::Key_I, "highlight_text", "key word", true},
        {"underlined comment", 3, Qt::Key_U, "notes_text", "key word", true},
        {"bold title", 1, Qt::Key_B, "notetitle", "key word", false},
    };
    const QVariantList comment{QVariantMap{{"type", "TextNote"}, {"text", "key word"}}};
    topic("T", "");
    QStringList ids;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ids << QStringLiteral("S%1").arg(i);
        add(ids.last(), {{"notetitle", "key word"}, {"highlight_text", "key word"}, {"notes", comment}});
    }
    tool()->getTopicFromId("T")->setMindlinks(ids.join('|'));
    save();
    load();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, rowOf(ids.at(i))}));
        ASSERT_NE(cell, nullptr);
        cell->setEditTarget(c.subIndex, 0);
        QlBookNote *note = tool()->getNoteFromId(ids.at(i));
        list->beginEditNote(note);
        NoteTitleEditView *view = list->titleEditingView();
        ASSERT_NE(view, nullptr);
        StyledTextEditor *editor = view->textView();
        ASSERT_EQ(editor->toPlainText(), "key word");
        QTest::keyClick(editor, Qt::Key_Home);
        for (int k = 0; k < 3; ++k)
            QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(editor, c.key, Qt::ControlModifier);
        ASSERT_NE(list->titleEditingView(), nullptr) << "the key ended the edit";
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_EQ(list->titleEditingView(), nullptr);
        note = tool()->getNoteFromId(ids.at(i));
        EXPECT_EQ(note->valueForKey(c.field).toString(), c.expected);
        if (c.subIndex == 2) {
            EXPECT_EQ(!note->highlight_text_rtf().isEmpty(), c.rich);
        }
        if (c.subIndex == 3) {
            EXPECT_EQ(note->notes().value(0).toMap().value("type").toString(), c.rich ? "HtmlNote" : "TextNote");
        }
    }
}

// A request to show a note names it as the panes do: by its record (the speech player, the
// mind map, the note editor), its object id, its note id, or under "noteid".
TEST_F(Editing, AFocusRequestFindsTheNoteHoweverItIsNamed)
{
    tree();
    QlBookNote *w = tool()->getNoteFromId("W");
    const std::pair<const char *, QVariantMap> cases[] = {
        {"record", {{"note", QVariant::fromValue(w)}}},
        {"object id", {{"note", QVariant::fromValue(w->objectId())}}},
        {"note id", {{"note", QStringLiteral("W")}}},
        {"noteid key", {{"noteid", QStringLiteral("W")}}},
    };
    for (const auto &[name, request] : cases) {
        SCOPED_TRACE(name);
        list->setSelIndexPathReloadShift({0, rowOf("Q")}, false, false);
        ASSERT_EQ(list->getFocusNote(), tool()->getNoteFromId("Q"));
        list->focusNoteInDigestView(request);
        EXPECT_EQ(list->getFocusNote(), w);
    }
}

// A note read aloud is shown in the outline as the reading reaches it; once the user scrolls
// the list while it reads, the notes read next are selected where they stand for a while.
TEST_F(Editing, AScrollDuringReadingAloudKeepsTheListWhereTheUserPutIt)
{
    QStringList ids;
    for (int i = 0; i < 40; ++i)
        ids << QStringLiteral("R%1").arg(i);
    topic("T", ids.join('|'));
    for (const QString &id : std::as_const(ids))
        add(id, {{"notetitle", id}});
    save();
    load();
    struct Case
    {
        const char *name;
        bool speech;
        const char *note;
        bool scrolls;
    };
    const Case cases[] = {
        {"read aloud", true, "R35", false},
        {"not read aloud", false, "R30", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list->cancelDisableFocusScroll();
        list->setContentOffset(0);
        host.speech = c.speech;
        const QPointF at(100, 100);
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        const int tips = host.tipsDismissed;
        QApplication::sendEvent(list->viewport(), &wheel);
        EXPECT_EQ(host.tipsDismissed, tips + 1) << "the document tips stay over the scrolled list";
        const qreal before = list->contentOffset();
        QlBookNote *note = tool()->getNoteFromId(c.note);
        list->focusNote(note);
        EXPECT_EQ(list->getFocusNote(), note);
        EXPECT_EQ(list->contentOffset() != before, c.scrolls) << before << " " << list->contentOffset();
    }
    // A pinch (Ctrl+wheel) takes the tips away too.
    const int tips = host.tipsDismissed;
    const QPointF at(100, 100);
    QWheelEvent pinch(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &pinch);
    EXPECT_EQ(host.tipsDismissed, tips + 1);
}

TEST_F(Editing, RichTextTest)
{
    struct Case
    {
        const char *name;
        QString key;
        QVariant value;
        bool excerpt, rich, beyond;
    };
    const Case cases[] = {
        {"plain", {}, {}, false, false, false},
        {"bold", TextAttribute::Bold, true, false, true, false},
        {"underline", TextAttribute::UnderlineStyle, 1, false, true, false},
        {"italic", TextAttribute::Italic, true, true, true, true},
        {"coloured", TextAttribute::ForegroundColor, QColor(Qt::red), true, true, true},
        {"in the excerpt's own colour", TextAttribute::ForegroundColor, QlNoteMarkup::defaultTextColor(), false,
         false, false},
        {"grey", TextAttribute::ForegroundColor, QColor(128, 128, 128), false, false, false},
        {"black background counts as none", TextAttribute::BackgroundColor, QColor(Qt::black), false, false, false},
        {"yellow background", TextAttribute::BackgroundColor, QColor(Qt::yellow), true, true, true},
        {"struck", TextAttribute::Strikethrough, 1, true, true, true},
        {"large", TextAttribute::FontSize, 40.0, true, true, true},
    };
    for (const Case &c : cases) {
        AttributedString s("some words");
        if (!c.key.isEmpty())
            s.addAttribute(c.key, c.value, {0, 4});
        const DigestTableView::TextRichness r = DigestTableView::richnessOf(s);
        EXPECT_EQ(r.excerptFormatting, c.excerpt) << c.name;
        EXPECT_EQ(r.rich, c.rich) << c.name;
        EXPECT_EQ(r.richBeyondEmphasis, c.beyond) << c.name;
    }
}

TEST_F(Editing, SwipeThresholdsAndDiagonals)
{
    struct Case
    {
        QPointF translation;
        double offset;
        int step;
    };
    const Case cases[] = {
        {{15, 0}, 15, 0},   {{25, 0}, 25, 1},    {{-25, 0}, -25, -1},
        {{30, 40}, 18, 0},  {{-30, 40}, -18, 0}, {{0, 0}, 0, 0},
        {{60, 20}, 60 * 60 / std::hypot(60, 20), 1},
    };
    for (const Case &c : cases) {
        const double offset = DigestTableView::swipeContentOffset(c.translation);
        EXPECT_NEAR(offset, c.offset, 1e-9) << c.translation.x() << "," << c.translation.y();
        EXPECT_EQ(DigestTableView::swipeStep(offset), c.step) << c.translation.x() << "," << c.translation.y();
    }
}

TEST_F(Editing, SwipesChangeLevelsAndRefuseInSearches)
{
    tree();
    // An open branch folds while it is swiped and opens again after; undo leaves it open.
    list->beginSwipe({0, rowOf("L")});
    EXPECT_TRUE(tool()->getNoteFromId("L")->_mindclose());
    list->moveSwipe({25, 0});
    list->endSwipe();
    EXPECT_EQ(links("K"), "L");
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());
    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W");
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());

    load();
    list->beginSwipe({0, rowOf("W")});
    list->moveSwipe({15, 0});
    list->endSwipe();
    EXPECT_EQ(links("P"), "K|L|W");

    load("W");
    list->beginSwipe({0, 0});
    list->moveSwipe({40, 0});
    list->endSwipe();
    EXPECT_EQ(huds, QStringList{"ReadOnlyOnSearch"});
    EXPECT_EQ(links("P"), "K|L|W");
}

TEST_F(Editing, MovedRowsTakeTheirNewNeighboursLevel)
{
    tree();
    foldB(); // B moves with B1 under it
    // Rows: P0 A1 B1(folded) C1 Q0. B to the top: a root, its child kept one below.
    list->needsMoveRowAtIndexPathToIndexPath({0, rowOf("L")}, {0, 0});
    EXPECT_EQ(list->rowOfNoteId("L")->level, 0);
    EXPECT_EQ(list->rowOfNoteId("L1")->level, 1);
    EXPECT_TRUE(list->topicLinksDirty);
    list->updateDirty();
    EXPECT_EQ(roots(), "L|P|Q");
    EXPECT_EQ(links("P"), "K|W");
    EXPECT_EQ(links("L"), "L1");

    // Between a level-0 row and a level-1 row: the deeper level, under the row above.
    load();
    list->needsMoveRowAtIndexPathToIndexPath({0, rowOf("Q")}, {0, rowOf("K")});
    EXPECT_EQ(list->rowOfNoteId("Q")->level, 1);
    EXPECT_EQ(list->rowOfNoteId("Q")->parentNote, list->rowOfNoteId("P"));
    list->updateDirty();
    EXPECT_EQ(links("P"), "Q|K|W");
    EXPECT_EQ(roots(), "L|P");
}

TEST_F(Editing, AnOpenBranchDraggedElsewhereComesBackOpenWithUndo)
{
    // The branch folds while it is carried and opens where it is dropped; undo puts it back
    // where it was, open as it was, not folded.
    tree();
    const QRect from = list->frameForRow({0, rowOf("L")});
    list->beginReorder(QPointF(from.center()));
    EXPECT_TRUE(tool()->getNoteFromId("L")->_mindclose());
    list->moveReorder(QPointF(from.center().x(), list->frameForRow({0, 0}).top() + 2));
    list->endReorderMove();
    EXPECT_EQ(roots(), "L|P|Q");
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());
    undo->undo();
    EXPECT_EQ(roots(), "P|Q");
    EXPECT_EQ(links("P"), "K|L|W");
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());
    load();
    EXPECT_GE(rowOf("L1"), 0);
}

TEST_F(Editing, LiftingARowToMoveItClosesItsMenuAndTheTips)
{
    tree();
    auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, rowOf("K")}));
    ASSERT_NE(cell, nullptr);
    PopupActionMenu *menu = cell->createMenuForNote(cell->note()); // the cell's own
    ASSERT_NE(menu, nullptr);
    menu->showInView(list.get(), QRectF(cell->geometry()), false);
    const int tips = host.tipsDismissed;
    list->beginReorder(QPointF(list->frameForRow({0, rowOf("K")}).center()));
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(host.tipsDismissed, tips + 1);
    list->endReorderMove();
}

TEST_F(Editing, AutoScrollRatesAndLimits)
{
    const qreal h = 600, band = 100;
    struct Case
    {
        qreal j;
        qreal rate;
    };
    const Case cases[] = {{h - 10, (band - 10) / band * 15}, {h, 15}, {h + 50, 22.5}, {-30, -15},
                          {0, -15},  {50, -7.5}, {band, 0}, {300, 0}, {h - band, 0}};
    for (const Case &c : cases)
        EXPECT_NEAR(DigestTableView::autoScrollRate(c.j, h), c.rate, 1e-9) << c.j;
    EXPECT_EQ(DigestTableView::autoScrolledOffset(10, -15, 2000, 0, 600), 0);
    EXPECT_EQ(DigestTableView::autoScrolledOffset(1390, 15, 2000, 0, 600), 1400);
    EXPECT_EQ(DigestTableView::autoScrolledOffset(100, 15, 2000, 0, 600), 115);
    EXPECT_EQ(DigestTableView::autoScrolledOffset(0, 15, 500, 0, 600), 0); // all of it fits
}

TEST_F(Editing, WhichGestureMayBegin)
{
    using G = DigestTableView::OutlineGesture;
    using Ctx = DigestTableView::GestureContext;
    auto ctx = [](auto change) {
        Ctx c;
        c.x = 100;
        c.width = 400;
        c.onRow = true;
        change(c);
        return c;
    };
    struct Case
    {
        const char *name;
        G gesture;
        Ctx context;
        bool begins;
    };
    const Case cases[] = {
        {"tap on a row", G::Tap, ctx([](Ctx &) {}), true},
        {"tap on a row button", G::Tap, ctx([](Ctx &c) { c.onRowControl = true; }), false},
        {"tap on a header button", G::Tap, ctx([](Ctx &c) { c.onHeaderButton = true; }), false},
        {"tap in the footer", G::Tap, ctx([](Ctx &c) { c.inFooter = true; }), false},
        {"tap in multi-selection", G::Tap, ctx([](Ctx &c) { c.multiSelection = true; }), false},
        {"horizontal swipe", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 4}; }), true},
        {"steep swipe", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 6}; }), false},
        {"swipe off rows", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 0}; c.onRow = false; }), false},
        {"swipe sorted", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 0}; c.sortType = 1; }), false},
        {"swipe in a deck", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 0}; c.deckMode = true; }), false},
        {"swipe hidden shown", G::Swipe, ctx([](Ctx &c) { c.velocity = {10, 0}; c.showHidden = true; }), false},
        {"vertical reorder", G::ReorderByMouse, ctx([](Ctx &c) { c.velocity = {3, 10}; }), true},
        {"horizontal reorder", G::ReorderByMouse, ctx([](Ctx &c) { c.velocity = {10, 3}; }), false},
        {"reorder at the right edge", G::ReorderByMouse, ctx([](Ctx &c) { c.velocity = {0, 10}; c.x = 395; }), false},
        {"reorder read-only", G::ReorderByMouse, ctx([](Ctx &c) { c.velocity = {0, 10}; c.notesEditable = false; }), false},
        {"long press sorted", G::Reorder, ctx([](Ctx &c) { c.sortType = 2; }), false},
        {"mask pan outside mask mode", G::MaskPan, ctx([](Ctx &) {}), false},
        {"mask pan", G::MaskPan, ctx([](Ctx &c) { c.maskMode = true; }), true},
        {"mask pan at the edge", G::MaskPan, ctx([](Ctx &c) { c.maskMode = true; c.x = 395; }), false},
        {"drag out while organising", G::DragOut, ctx([](Ctx &c) { c.hasNotebook = false; }), true},
        {"drag out of a notebook list", G::DragOut, ctx([](Ctx &) {}), false},
        {"drag out reading", G::DragOut, ctx([](Ctx &c) { c.hasNotebook = false; c.studyMode = 0; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DigestTableView::gestureMayBegin(c.gesture, c.context), c.begins) << c.name;
}

TEST_F(Editing, SelectionQueriesAcrossRowsAndSections)
{
    tree();
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    list->selectRow({0, rowOf("L1")});
    list->selectRow({0, rowOf("P")});
    list->selectRow({0, rowOf("Q")});
    EXPECT_EQ(ids(list->getNoteArrayInSelection()), (QStringList{"P", "L1", "Q"}));
    EXPECT_EQ(ids(list->getTopNoteArrayInSelection()), (QStringList{"P", "Q"}));
    // Outside multi-selection: the cursor row only, or nothing.
    list->setEditing(false);
    list->setSelIndexPathReloadShift({0, rowOf("W")}, false, false);
    EXPECT_EQ(ids(list->getNoteArrayInSelection()), QStringList{"W"});
    list->setSelIndexPathReloadShift({-1, -1}, false, false);
    EXPECT_TRUE(list->getTopNoteArrayInSelection().isEmpty());
}

TEST_F(Editing, DeleteAndHideSelectedNotes)
{
    tree();
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    // One unfolded note with a child: a card, no question; its child takes its place.
    list->selectRow({0, rowOf("L")});
    list->deleteMultiCard();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(links("P"), "K|L1|W");
    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W");

    // A folded note deleted as a tree counts its sub-tree; declining keeps everything.
    foldB();
    list->setEditing(true);
    list->selectRow({0, rowOf("L")});
    confirm = false;
    list->multiDelete();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), "DeleteNoteTreeWarning 2");
    EXPECT_NE(tool()->getNoteFromId("L1"), nullptr);
    confirm = true;
    list->multiDelete();
    EXPECT_EQ(tool()->getNoteFromId("L1"), nullptr);
    EXPECT_EQ(links("P"), "K|W");

    // Two leaves: asked although neither has children; hiding never asks.
    asked.clear();
    load();
    list->setEditing(true);
    list->selectRow({0, rowOf("K")});
    list->selectRow({0, rowOf("W")});
    confirm = false;
    list->multiDelete();
    EXPECT_EQ(asked, QStringList{"DeleteNoteTreeWarning 2"});
    list->multiHide();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(tool()->getNoteFromId("K")->hidden());
    EXPECT_TRUE(tool()->getNoteFromId("W")->hidden());
}

TEST_F(Editing, GroupingAndMerging)
{
    topic("T", "P|X|Q");
    add("P", {{"notetitle", "P"}, {"mindlinks", "K|L|W|U|O"}});
    for (const char *id : {"K", "L", "W", "U", "O", "X", "Y"})
        add(id, {{"notetitle", id}});
    add("Q", {{"notetitle", "Q"}, {"mindlinks", "Y"}});
    save();
    load();
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    for (const char *id : {"L", "W", "U"})
        list->selectRow({0, rowOf(id)});
    QlBookNote *group = list->multiGroup(false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->notetitle(), "Group");
    EXPECT_EQ(links("P"), "K|new|O");
    EXPECT_EQ(links(group->noteid()), "L|W|U");
    // Listed once: not also among the roots.
    EXPECT_EQ(roots(), "P|X|Q");
    undo->undo();
    EXPECT_EQ(links("P"), "K|L|W|U|O");

    // Merging two notes of different parents, one of which the merge refuses (merged into
    // another note meanwhile): that one stays in its parent's list. Ticks outlive a load while
    // ticking: the list leaves it first.
    list->setEditing(false);
    load();
    list->setEditing(true);
    list->selectRow({0, rowOf("X")});
    list->selectRow({0, rowOf("Y")});
    tool()->getNoteFromId("Y")->setGroupnoteid("K");
    QlBookNote *target = list->multiGroup(true);
    ASSERT_NE(target, nullptr);
    QStringList merged;
    for (const QVariant &v : target->notes())
        merged << v.toMap().value("noteid").toString();
    EXPECT_EQ(merged, QStringList{"X"});
    EXPECT_EQ(links("Q"), "Y");
    // The new note takes X's place among the roots, once.
    EXPECT_EQ(roots(), "P|new|Q");

    // Only summary notes selected: nothing.
    load();
    tool()->getNoteFromId("O")->setSummary(true);
    list->setEditing(true);
    list->clearSelection();
    list->selectRow({0, rowOf("O")});
    EXPECT_EQ(list->multiGroup(false), nullptr);
}

TEST_F(Editing, MergeChildrenTakesTheWholeSubtree)
{
    topic("T", "P|Q");
    add("P", {{"notetitle", "P"}, {"mindlinks", "K|L"}});
    add("K", {{"notetitle", "K"}, {"mindlinks", "K1"}});
    add("K1", {{"notetitle", "K1"}});
    add("L", {{"notetitle", "L"}});
    add("Q", {{"notetitle", "Q"}});
    save();
    load();
    struct Case
    {
        const char *id;
        bool can;
    };
    for (const Case &c : {Case{"P", true}, Case{"L", false}, Case{"Q", false}, Case{"K1", false}}) {
        list->setSelIndexPathReloadShift({0, rowOf(c.id)}, false, false);
        EXPECT_EQ(list->canMergeChildren(), c.can) << c.id;
    }
    list->setSelIndexPathReloadShift({0, rowOf("P")}, false, false);
    list->mergeChildren();
    QlBookNote *p = tool()->getNoteFromId("P");
    EXPECT_EQ(links("P"), "");
    QStringList merged;
    for (const QVariant &v : p->notes())
        merged << v.toMap().value("noteid").toString();
    EXPECT_EQ(merged, (QStringList{"K", "K1", "L"}));
}

TEST_F(Editing, KeyAvailability)
{
    tree();
    list->setSelIndexPathReloadShift({0, rowOf("L")}, false, false);
    struct Case
    {
        const char *name;
        QString command;
        int flags;
        std::function<void()> setUp;
        bool available;
    };
    auto none = [] {};
    const Case cases[] = {
        {"tab indents", "\t", 0, none, true},
        {"shift tab outdents", "\t", 0x20000, none, true},
        {"ctrl tab is not ours", "\t", 0x40000, none, false},
        {"new sibling", "NewSiblingNote", 0, none, true},
        {"new sibling with a modifier", "NewSiblingNote", 0x100000, none, false},
        {"new sibling read-only", "NewSiblingNote", 0, [this] { list->disableEdit = true; }, false},
        {"indent while searching", "EditOutlineIncLevel", 0, [this] { list->focusSearchText = "x"; }, false},
        {"indent in a deck", "EditOutlineIncLevel", 0, [this] { host.mode = 3; }, false},
        {"copy", "EditCopy", 0, none, true},
        {"copy reading", "EditCopy", 0, [this] { host.mode = 0; }, false},
        {"cut read-only", "EditCut", 0, [this] { list->disableEdit = true; }, false},
        {"expand all", "ViewExpandAll", 0, none, true},
        {"merge children of a parent", "EditMergeChildren", 0, none, true},
        {"merge notes needs two", "EditMergeNotes", 0, none, false},
        {"group the cursor note", "EditGroupNotes", 0, none, true},
        {"group while searching", "EditGroupNotes", 0, [this] { list->focusSearchText = "x"; }, false},
        {"arrows", "UIKeyInputDownArrow", 0, none, true},
        {"shift arrows", "UIKeyInputUpArrow", 0x20000, none, true},
        {"alt arrows", "UIKeyInputUpArrow", 0x80000, none, false},
        {"sort by page", "SortOutlinePage", 0, none, true},
        {"sort in a deck", "SortOutlinePage", 0, [this] { host.mode = 3; }, false},
        {"unknown", "Whatever", 0, none, false},
        {"emphasis masks outside the quick search", "SetEmphasisHighlightOutline", 0, none, false},
        {"emphasis masks in the quick search", "SetEmphasisHighlightOutline", 0,
         [this] { host.quickSearch = true; }, true},
        {"emphasis masks in a deck", "SetEmphasisHighlightOutline", 0,
         [this] { host.quickSearch = true, host.mode = 3; }, false},
        {"too short a list", "UIKeyInputDownArrow", 0, [this] { list->resize(400, 60); }, false},
        {"recognise a note without a picture", "EditOCRNote", 0, none, false},
        {"correct recognised text of a placed excerpt", "EditOCRNote", 0,
         [this] {
             QlBookNote *l = tool()->getNoteFromId("L");
             l->setHighlight_text("recognised words");
             l->setStartpage(3);
             l->setStartpos("1,2");
             l->setEndpos("5,6");
         },
         true},
    };
    for (const Case &c : cases) {
        list->disableEdit = false;
        list->focusSearchText.clear();
        list->resize(400, 600);
        host.mode = 2;
        host.quickSearch = false;
        c.setUp();
        EXPECT_EQ(list->canProcessKeyDown(c.command, c.flags, nullptr), c.available) << c.name;
    }
    // A menu of the list's own up over it takes the keys.
    ASSERT_TRUE(list->canProcessKeyDown("UIKeyInputDownArrow", 0, nullptr));
    ASSERT_NE(list->sortDeck(list.get()), nullptr);
    EXPECT_FALSE(list->canProcessKeyDown("UIKeyInputDownArrow", 0, nullptr));
    list->dismissPopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->popover() == nullptr; }, 5000));
    EXPECT_TRUE(list->canProcessKeyDown("UIKeyInputDownArrow", 0, nullptr));
}

// The emphasis-as-masks key switches the quick search's mask mode, turning its editing on
// first when the list is read-only; in a deck it does nothing.
TEST_F(Editing, EmphasisMaskKeyGoesToTheQuickSearch)
{
    tree();
    host.quickSearch = true;
    list->maskMode = true;
    bool checked = false;
    EXPECT_TRUE(list->canProcessKeyDown("SetEmphasisHighlightOutline", 0, &checked));
    EXPECT_TRUE(checked);
    struct Case
    {
        bool disableEdit;
        int mode;
        QStringList calls;
    };
    for (const Case &c : {Case{false, 2, {"mask"}}, Case{true, 2, {"edit", "mask"}}, Case{false, 3, {}}}) {
        host.quickSearchCalls.clear();
        host.mode = c.mode;
        list->disableEdit = c.disableEdit;
        list->keyDown("SetEmphasisHighlightOutline", 0);
        EXPECT_EQ(host.quickSearchCalls, c.calls) << c.disableEdit << c.mode;
    }
}

// A key the outline carries out closes a note menu left open over a row first: the cursor
// moves, or a note is made, away from the row the menu acts on.
TEST_F(Editing, AKeyClosesTheMenuLeftOpen)
{
    tree();
    list->setSelIndexPathReloadShift({0, 0}, false, false);
    auto item = PopupActionMenuItem::itemWithTitleTargetAction("Row", list.get(), {});
    PopupActionMenu menu({item});
    menu.showInView(list.get(), QRectF(10, 10, 40, 20), false);
    ASSERT_EQ(PopupActionMenu::currentMenu(), &menu);
    list->keyDown("UIKeyInputDownArrow", 0);
    EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
    EXPECT_EQ(list->selIndexPath().row, 1);
}

TEST_F(Editing, ArrowsMoveTheCursorAndBroadcastOncePerBurst)
{
    tree();
    list->setSelIndexPathReloadShift({0, 0}, false, false);
    selChanges = 0;
    for (int i = 0; i < 3; ++i)
        list->keyDown("UIKeyInputDownArrow", 0);
    EXPECT_EQ(list->selIndexPath().row, 3);
    list->keyDown("UIKeyInputUpArrow", 0);
    EXPECT_EQ(list->selIndexPath().row, 2);
    EXPECT_EQ(selChanges, 0);
    WAIT_FOR_EQ(selChanges, 1, 20000);
    // The last row stays last.
    list->setSelIndexPathReloadShift({0, int(list->infoLst().size()) - 1}, false, false);
    list->keyDown("UIKeyInputDownArrow", 0);
    EXPECT_EQ(list->selIndexPath().row, int(list->infoLst().size()) - 1);

    // Left folds an open note, then goes to its parent; right opens it again.
    list->setSelIndexPathReloadShift({0, rowOf("L")}, false, false);
    list->keyDown("UIKeyInputLeftArrow", 0);
    EXPECT_TRUE(tool()->getNoteFromId("L")->_mindclose());
    list->keyDown("UIKeyInputRightArrow", 0);
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());
    // Each fold is a step of its own, kept as the fold key's is: Undo takes the last back.
    undo->undo();
    EXPECT_TRUE(tool()->getNoteFromId("L")->_mindclose());
    undo->undo();
    EXPECT_FALSE(tool()->getNoteFromId("L")->_mindclose());

    // Shift ranges select from the anchor to the cursor.
    list->setAllowsMultipleSelection(true);
    list->setSelIndexPathReloadShift({0, 1}, false, false);
    list->keyDown("UIKeyInputDownArrow", 0x20000);
    list->keyDown("UIKeyInputDownArrow", 0x20000);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->selectedRows().size(), 3);
    EXPECT_EQ(list->selNotes(), (QSet<QString>{"K", "L", "L1"}));
}

TEST_F(Editing, AShiftRangeStartsAtTheRowClicked)
{
    // The keys were last on the first row; a click chooses another, and Shift+Down then
    // takes that row and the next, not everything from the first row.
    tree();
    list->setSelIndexPathReloadShift({0, 0}, false, false);
    const int clicked = rowOf("L1");
    emit list->didSelectRow({0, clicked}); // as a click on the row
    list->keyDown("UIKeyInputDownArrow", 0x20000);
    EXPECT_EQ(list->selIndexPath().row, clicked + 1);
    // Both rows are shown chosen, not the cursor's alone.
    EXPECT_EQ(list->selectedRows(), (QList<TableIndex>{{0, clicked}, {0, clicked + 1}}));
    EXPECT_EQ(list->selNotes().size(), 2);
    EXPECT_TRUE(list->selNotes().contains("L1"));
    EXPECT_FALSE(list->selNotes().contains(list->infoLst().at(0)->noteid));
}

// Shift+Down in a notebook pane's outline starts choosing in the pane, as a Shift-click does,
// so the pane's edit bar comes up for the notes chosen by keys too.
TEST_F(Editing, AShiftRangeByKeysStartsInThePane)
{
    tree();
    host.pane = list.get();
    list->setSelIndexPathReloadShift({0, 1}, false, false);
    list->keyDown("UIKeyInputDownArrow", 0x20000);
    list->keyDown("UIKeyInputDownArrow", 0x20000);
    EXPECT_EQ(host.paneSelections, 1);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->selNotes(), (QSet<QString>{"K", "L", "L1"}));
    host.pane = nullptr;
}

TEST_F(Editing, TabAndNewSiblingFromKeys)
{
    tree();
    list->setSelIndexPathReloadShift({0, rowOf("W")}, false, false);
    list->keyDown("\t", 0);
    EXPECT_EQ(links("L"), "L1|W");
    list->setSelIndexPathReloadShift({0, rowOf("Q")}, false, false);
    list->keyDown("NewSiblingNote", 0);
    list->keyDown("NewSiblingNote", 0); // locked for 0.4 s
    EXPECT_EQ(roots(), "P|Q|new");
    EXPECT_TRUE(list->lockNewSibling());
    WAIT_FOR(!list->lockNewSibling(), 20000);
}

// Tab and Shift+Tab typed while a row's title is being written move the row a level in and
// out, as they do on the row, and the writing goes on: Tab put a tab in the title, and
// Shift+Tab ended the edit with the keys on the control before the editor.
TEST_F(Editing, TabWhileWritingATitleMovesTheRowAndTheWritingGoesOn)
{
    tree();
    ASSERT_TRUE(showInActiveWindow());
    QPushButton before(QStringLiteral("Before"), window.get());
    before.show();
    before.lower();
    // A leaf, and a row with a child, which moves with it (its children fold and unfold again
    // around the move).
    const struct
    {
        const char *name;
        const char *id;
        Qt::Key key;
        Qt::KeyboardModifiers held;
        QStringList links; // of P, K and L after the key
    } presses[] = {
        {"leaf Tab", "W", Qt::Key_Tab, Qt::NoModifier, {"K|L", "", "L1|W"}},
        {"leaf Shift+Tab", "W", Qt::Key_Backtab, Qt::ShiftModifier, {"K|L|W", "", "L1"}},
        {"parent Tab", "L", Qt::Key_Tab, Qt::NoModifier, {"K|W", "L", "L1"}},
        {"parent Shift+Tab", "L", Qt::Key_Backtab, Qt::ShiftModifier, {"K|L|W", "", "L1"}},
    };
    QPointer<NoteTitleEditView> view;
    for (const auto &p : presses) {
        SCOPED_TRACE(p.name);
        if (!view || view->noteId() != p.id) {
            if (view)
                QTest::keyClick(view->textView(), Qt::Key_Return);
            list->beginEditNote(tool()->getNoteFromId(p.id));
            view = list->titleEditingView();
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->textView()->hasFocus());
            QTest::keyClick(view->textView(), Qt::Key_End);
            QTest::keyClicks(view->textView(), "X");
        }
        StyledTextEditor *editor = view->textView();
        QTest::keyClick(editor, p.key, p.held);
        EXPECT_EQ((QStringList{links("P"), links("K"), links("L")}), p.links);
        ASSERT_EQ(list->titleEditingView(), view.data()) << "the edit ended";
        EXPECT_TRUE(editor->hasFocus());
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("%1X").arg(p.id));
        // The editor goes with the row to its new place, over the title it edits: it stayed
        // where the row had been, over the row's title moved beside it.
        const auto titleAt = [&]() -> QPoint {
            DigestTableViewCell *cell = list->cellShowingNote(p.id);
            RowPart *title = !cell ? nullptr
                             : cell->labelOfSubIndex(1) ? cell->labelOfSubIndex(1)
                                                        : &cell->highlightLabelMin(); // one line
            return title ? view->mapFromGlobal(cell->mapToGlobal(cell->rowRectOf(title).topLeft().toPoint()))
                         : QPoint(-1, -1);
        };
        QTest::qWait(50);
        EXPECT_EQ(view->container()->x(), titleAt().x());
    }
    QTest::keyClick(view->textView(), Qt::Key_Return);
    EXPECT_EQ(tool()->getNoteFromId("W")->notetitle(), "WX");
    EXPECT_EQ(tool()->getNoteFromId("L")->notetitle(), "LX");
}

TEST_F(Editing, NoteLinksFromDropsAreOursOnly)
{
    const QString id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    struct Case
    {
        const char *name;
        QVariant value;
        bool taken;
        DigestTableView::DroppedLink::Kind kind;
    };
    using K = DigestTableView::DroppedLink;
    const Case cases[] = {
        {"move", "corvanelle3app://note/" + id, true, K::Move},
        {"copy", "corvanelle3app://notecopy/" + id, true, K::Copy},
        {"reference as data", QByteArray("corvanelle3app://noteref/" + id.toUtf8()), true, K::Reference},
        {"cut", "corvanelle3app://notecut/" + id.toLower(), true, K::Cut},
        {"other scheme", "https://note/" + id, false, K::Move},
        {"unknown kind", "corvanelle3app://command/" + id, false, K::Move},
        {"not an id", "corvanelle3app://note/../../etc", false, K::Move},
        {"more after the id", "corvanelle3app://note/" + id + "/x", false, K::Move},
        {"not UTF-8", QByteArray("corvanelle3app://note/\xff\xfe"), false, K::Move},
        {"a number", 42, false, K::Move},
    };
    for (const Case &c : cases) {
        const auto link = DigestTableView::parseNoteLink(c.value);
        EXPECT_EQ(link.has_value(), c.taken) << c.name;
        if (link && c.taken) {
            EXPECT_EQ(link->kind, c.kind) << c.name;
            EXPECT_EQ(link->noteid, id) << c.name;
        }
    }
}

TEST_F(Editing, DropBandsAndTheBar)
{
    const QRectF row(0, 100, 400, 60);
    using P = DigestTableView::DropPlace;
    struct Case
    {
        double y, margin;
        P place;
    };
    const Case cases[] = {{110, 30, P::Before}, {130, 30, P::Onto}, {150, 30, P::After},
                          {104, 10, P::Before}, {106, 10, P::Onto}, {156, 10, P::After}};
    for (const Case &c : cases)
        EXPECT_EQ(DigestTableView::dropPlaceFor(row, {50, c.y}, c.margin), c.place) << c.y << " " << c.margin;

    // A copy of an existing note dropped on the upper edge of a row: a new note before it.
    const QString a = "0A1B2C3D-0000-4000-8000-00000000000A";
    topic("T", "P|" + a);
    add("P", {{"notetitle", "P"}, {"startpage", 3}, {"startpos", "0.1,0.2"}});
    add(a, {{"notetitle", "K"}});
    save();
    load();
    list->setFoldScale(1.5);
    auto *data = new QlPasteboardItems(
        {QVariantMap{{QlNoteExport::HighlightLinkType, QByteArray("corvanelle3app://notecopy/" + a.toUtf8())}}});
    const QRect frame = list->frameForRow({0, rowOf(a)});
    const QPoint top = list->viewport()->mapTo(list.get(), frame.topLeft()) + QPoint(50, 10);
    QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(data)},
                     {"draggingLocation", QPointF(top)}};
    EXPECT_EQ(list->checkDragging(info), list.get());
    ASSERT_TRUE(list->insertBar());
    EXPECT_TRUE(list->insertBar()->isVisible());
    EXPECT_EQ(list->insertBar()->height(), 30);
    EXPECT_EQ(list->draggingIndexPath().section, -1);
    QStringList posted;
    NotificationCenter::defaultCenter()->addObserver(&guard, "DragToNote", nullptr, [&](const Notification &n) {
        posted << n.userInfo.value("draggingLocation").toString();
    });
    EXPECT_TRUE(list->performDragOperation(info));
    EXPECT_EQ(posted.size(), 1);
    const QStringList after = QlModelTool::mindlinksToArray(tool()->getTopicFromId("T")->mindlinks());
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(0), "P");
    EXPECT_NE(after.at(1), a);
    EXPECT_EQ(after.at(2), a);
    delete data;

    // During a search a drop that needs a new note is refused.
    load("P");
    auto *data2 = new QlPasteboardItems({QVariantMap{{"text/plain", QByteArray("x")}}});
    QVariantMap below{{"draggingPasteboard", QVariant::fromValue<QObject *>(data2)},
                      {"draggingLocation", QPointF(50, 590)}};
    list->checkDragging(below);
    EXPECT_FALSE(list->performDragOperation(below));
    EXPECT_TRUE(huds.contains("ReadOnlyOnSearch"));
    delete data2;
}

TEST_F(Editing, ClipTimesAndTheNextClipChain)
{
    struct Case
    {
        const char *start, *end;
        bool valid;
        double from, to;
    };
    const Case cases[] = {
        {"DA3DAVIV|120|0.25", "DA3DAVIV|120|0.5", true, 30, 60},
        {"DA3DAVIV|120|0.5", "DA3DAVIV|120|0.5", false, 0, 0},
        {"DA3DAVIV|120|0.5", "DA3DAVIV|120|0.25", false, 0, 0},
        {"XX|120|0.25", "DA3DAVIV|120|0.5", false, 0, 0},
        {"DA3DAVIV|120", "DA3DAVIV|120|0.5", false, 0, 0},
        {"DA3DAVIV|abc|0.25", "DA3DAVIV|120|0.5", false, 0, 0},
    };
    for (const Case &c : cases) {
        const auto clip = DigestTableView::parseClip(c.start, c.end);
        EXPECT_EQ(clip.has_value(), c.valid) << c.start << " " << c.end;
        if (clip && c.valid) {
            EXPECT_DOUBLE_EQ(clip->start, c.from);
            EXPECT_DOUBLE_EQ(clip->end, c.to);
        }
    }

    // A row note with two merged clips plays them in turn, then its audio.
    topic("T", "R");
    auto link = [](const char *id) { return QVariantMap{{"type", "LinkNote"}, {"noteid", id}}; };
    add("R", {{"startpos", "DA3DAVIV|100|0.1"}, {"endpos", "DA3DAVIV|100|0.2"},
              {"notes", QVariantList{link("V1"), link("V2"),
                                     QVariantMap{{"type", "AudioNote"}, {"hash", "h1"}}}}});
    add("V1", {{"startpos", "DA3DAVIV|100|0.3"}, {"endpos", "DA3DAVIV|100|0.4"}, {"groupnoteid", "R"}});
    add("V2", {{"startpos", "DA3DAVIV|100|0.5"}, {"endpos", "DA3DAVIV|100|0.6"}, {"groupnoteid", "R"}});
    save();
    load();
    list->setFoldScale(1.5);
    EXPECT_EQ(list->videoPlayList(tool()->getNoteFromId("R")), (QStringList{"R", "V1", "V2"}));
    const auto r = list->planVideo(tool()->getNoteFromId("R"));
    EXPECT_EQ(r.next, "V1");
    EXPECT_TRUE(r.audioLst.isEmpty());
    const auto v1 = list->planVideo(tool()->getNoteFromId("V1"));
    EXPECT_EQ(v1.rowNote, "R");
    EXPECT_EQ(v1.next, "V2");
    const auto v2 = list->planVideo(tool()->getNoteFromId("V2"));
    EXPECT_EQ(v2.next, "");
    EXPECT_EQ(v2.audioLst, tool()->getNoteFromId("R")->getAudioLst());
    // Snippet rows, mask mode: nothing happens.
    list->setFoldScale(0.5);
    EXPECT_FALSE(list->planVideo(tool()->getNoteFromId("R")).act);
}

// A clip player that records what the list asks of it.
class RecordingClip final : public ClipVideoPlayer
{
public:
    using ClipVideoPlayer::ClipVideoPlayer;
    void setUrlNote(const QString &path, QlBookNote *note) override
    {
        url = path;
        noteOnOpen = note ? note->noteid() : QString();
    }
    void play() override { isPlaying = true; }
    void pause() override { isPlaying = false; }
    bool playing() const override { return isPlaying && begun; }
    bool playingOrStarting() const override { return isPlaying; }
    void refreshStrokes() override { ++strokeRefreshes; }
    QString url;
    QString noteOnOpen;
    bool isPlaying = false;
    // Cleared, it stands for a pipeline asked to play that has not begun yet.
    bool begun = true;
    int strokeRefreshes = 0;
};

class VideoHost : public EditHost
{
public:
    int display = 0;
    bool documentPlays = false;
    bool takes = false;
    QStringList handedOver;
    int displayMode() const override { return display; }
    bool documentVideoPlaying() const override { return documentPlays; }
    bool handOverVideo(const QString &noteid) override
    {
        handedOver << noteid;
        return takes;
    }
};

TEST_F(Editing, ClipsPlayInAPlayerOverTheirRow)
{
    VideoHost video;
    list->setHost(&video);
    QList<QPointer<RecordingClip>> made;
    ClipVideoPlayer::installFactory([&made](bool, QWidget *parent) {
        auto *p = new RecordingClip(parent);
        made << p;
        return p;
    });
    const auto restore = qScopeGuard([this] {
        ClipVideoPlayer::installFactory(nullptr);
        list->setHost(&host);
    });
    QStringList roots{"R"};
    for (int i = 0; i < 40; ++i)
        roots << QStringLiteral("S%1").arg(i);
    topic("T", roots.join('|'));
    auto link = [](const char *id) { return QVariantMap{{"type", "LinkNote"}, {"noteid", id}}; };
    const QVariantMap pic{{"paint", "p"}, {"size", QSizeF(800, 400)}};
    add("R", {{"notetitle", "Clip"}, {"startpos", "DA3DAVIV|100|0.1"}, {"endpos", "DA3DAVIV|100|0.2"},
              {"highlight_pic", pic}, {"notes", QVariantList{link("V1")}}});
    add("V1", {{"startpos", "DA3DAVIV|100|0.3"}, {"endpos", "DA3DAVIV|100|0.4"}, {"groupnoteid", "R"},
               {"highlight_pic", pic}});
    for (int i = 0; i < 40; ++i)
        add(roots.at(i + 1), {{"notetitle", roots.at(i + 1)}});
    save();
    load();
    list->setFoldScale(1.5); // full rows: snippets play nothing
    QTest::qWait(50);
    QlBookNote *r = tool()->getNoteFromId("R");

    // Inline: a player over the row's picture, the clip's times, the next clip to chain to.
    ASSERT_TRUE(list->playWithNote(r));
    ASSERT_EQ(made.size(), 1);
    RecordingClip *player = made.last();
    ASSERT_EQ(list->playerView(), player);
    EXPECT_EQ(player->noteOnOpen, "R");
    EXPECT_EQ(player->noteId, "R");
    EXPECT_DOUBLE_EQ(player->starttime, 10);
    EXPECT_DOUBLE_EQ(player->endtime, 20);
    EXPECT_EQ(player->nextNoteId, "V1");
    EXPECT_TRUE(player->audioLst.isEmpty()) << "audio follows only the last clip";
    EXPECT_EQ(player->maskMode, 0);
    EXPECT_TRUE(player->isPlaying);
    EXPECT_EQ(player->strokeRefreshes, 1);
    EXPECT_EQ(player->parentWidget(), list->viewport());
    EXPECT_TRUE(player->isVisible());
    EXPECT_FALSE(player->geometry().isEmpty());
    for (QWidget *w : list->visibleRowWidgets())
        if (auto *cell = qobject_cast<DigestTableViewCell *>(w); cell && cell->note() == r) {
            EXPECT_TRUE(QRect(cell->mapTo(list->viewport(), QPoint()), cell->size()).contains(player->geometry()))
                << "over the row's picture";
        }

    // A second request for the playing clip stops it.
    EXPECT_TRUE(list->playWithNote(r));
    EXPECT_EQ(list->playerView(), nullptr);

    // The chained clip replaces the player, over the same row; cloze emphasis tints its masks.
    list->emphasisAsCloze = true;
    NotificationCenter::defaultCenter()->postNotificationName(
        "PlayNoteVideo", list.get(), {{"noteid", "V1"}, {"containerid", QString()}});
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(list->playerView(), made.last());
    EXPECT_EQ(made.last()->nextNoteId, "");
    EXPECT_EQ(made.last()->maskMode, 2);
    list->emphasisAsCloze = false;

    // "CloseNoteVideo": a playing player stays, a paused one goes.
    NotificationCenter::defaultCenter()->postNotificationName("CloseNoteVideo", list.get(), {{"delay", 0}});
    QTest::qWait(20);
    EXPECT_NE(list->playerView(), nullptr);
    made.last()->pause();
    NotificationCenter::defaultCenter()->postNotificationName("CloseNoteVideo", list.get(), {{"delay", 0}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->playerView() == nullptr; }, 20000));

    // Another pane's "StopPlayVideo" stops every player.
    ASSERT_TRUE(list->playWithNote(r));
    NotificationCenter::defaultCenter()->postNotificationName("StopPlayVideo", nullptr);
    EXPECT_EQ(list->playerView(), nullptr);

    // A second request before the clip has begun stops it too, rather than starting it again.
    ASSERT_TRUE(list->playWithNote(r));
    made.last()->begun = false;
    EXPECT_TRUE(list->playWithNote(r));
    EXPECT_EQ(list->playerView(), nullptr);

    // The document's own video playing keeps the list still; in display mode 1 the host may
    // take the clip; when it does not, the list plays it itself.
    const qsizetype before = made.size();
    video.documentPlays = true;
    EXPECT_FALSE(list->playWithNote(r));
    video.documentPlays = false;
    video.display = 1;
    video.takes = true;
    EXPECT_TRUE(list->playWithNote(r));
    EXPECT_EQ(video.handedOver, QStringList{"R"});
    EXPECT_EQ(made.size(), before);
    video.takes = false;
    EXPECT_TRUE(list->playWithNote(r));
    EXPECT_EQ(made.size(), before + 1);

    // A row scrolled out of view hides the player, and it comes back with the row.
    player = made.last();
    list->refreshPlayer(true);
    EXPECT_TRUE(player->isVisible());
    list->scrollToRow(TableIndex{0, list->numberOfRows(0) - 1}, VirtualTableView::ScrollPosition::Bottom);
    EXPECT_FALSE(player->isVisible()) << "the scroll itself keeps the player with its row";
    list->scrollToTop();
    EXPECT_TRUE(player->isVisible());

    // A note whose clip went away takes the player with it.
    r->setPrimitiveValue("endpos", "DA3DAVIV|100|0.05");
    list->refreshPlayer(false);
    EXPECT_EQ(list->playerView(), nullptr);
}

TEST_F(Editing, FocusBarChains)
{
    topic("T", "N00");
    QStringList ids;
    for (int i = 0; i < 13; ++i)
        ids << QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 13; ++i)
        add(ids.at(i), {{"notetitle", ids.at(i)}, {"mindlinks", i + 1 < 13 ? ids.at(i + 1) : QString()}});
    save();
    list->currTopic = "T";
    host.focus = "N03";
    DigestTableView::FocusBar bar = list->focusBar();
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.title, "Focus: N03");
    EXPECT_EQ(bar.ancestors, (QStringList{"N00", "N01", "N02"}));
    // Twelve deep: the top nine only.
    host.focus = "N12";
    bar = list->focusBar();
    EXPECT_EQ(bar.ancestors.size(), 9);
    EXPECT_EQ(bar.ancestors.first(), "N00");
    EXPECT_EQ(bar.ancestors.last(), "N08");
    // A breadcrumb moves the focus there; the first crumb (the whole notebook) and the parent of a root clear it.
    host.focus = "N03";
    list->focusAncestorClick(2);
    EXPECT_EQ(host.focus, "N01");
    list->focusParent();
    EXPECT_EQ(host.focus, "N00");
    list->focusParent();
    EXPECT_EQ(host.focus, "");
    host.focus = "SEARCH:apple";
    bar = list->focusBar();
    EXPECT_EQ(bar.title, "Focus: apple");
    EXPECT_TRUE(bar.ancestors.isEmpty());
    list->focusAncestorClick(0);
    EXPECT_EQ(host.focus, "");
    // A loop ends the chain.
    tool()->getNoteFromId("N12")->setMindlinks("N00");
    host.focus = "N05";
    EXPECT_EQ(list->focusBar().ancestors.size(), 9);
    tool()->getNoteFromId("N12")->setMindlinks("");
    // Parts that are pictures show their pictures: "Focus: " alone beside the focus note's, an
    // ancestor's picture in place of its title.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString hash = QStringLiteral("00112233445566778899aabbccddeeff");
    tool()->setMediaForHash(png, hash);
    for (const char *id : {"N01", "N03"}) {
        QlBookNote *n = tool()->getNoteFromId(id);
        n->setNotetitle(QString());
        n->setHighlight_pic(QVariantMap{{"paint", hash}, {"size", QSizeF(40, 20)}});
    }
    host.focus = "N03";
    bar = list->focusBar();
    EXPECT_EQ(bar.title, "Focus: ");
    EXPECT_FALSE(bar.titleImage.isNull());
    EXPECT_EQ(bar.ancestors, (QStringList{"N00", "", "N02"}));
    ASSERT_EQ(bar.ancestorImages.size(), 3);
    EXPECT_TRUE(bar.ancestorImages.at(0).isNull());
    EXPECT_FALSE(bar.ancestorImages.at(1).isNull());
}

// The focus bar's pictures, the focus's and an ancestor's, are drawn at their size in points in
// the screen's pixels (outline_ratio_tests runs this at a ratio of 2): icons of a picture's
// points in pixels were blown up again, blurred.
TEST_F(Editing, FocusBarPicturesKeepTheScreensPixels)
{
    tree();
    const QString hash = testpictures::storeMedia(*tool(), testpictures::filled({400, 100}, Qt::darkGreen));
    for (const char *id : {"L", "L1"}) {
        QlBookNote *n = tool()->getNoteFromId(id);
        n->setNotetitle(QString());
        n->setHighlight_pic(QVariantMap{{"paint", hash}, {"size", QSizeF(400, 100)}});
    }
    save();
    host.focus = "L1";
    load();
    ASSERT_TRUE(list->focusHeader());
    auto *bar = list->findChild<QWidget *>("focusContainer");
    ASSERT_NE(bar, nullptr);
    struct Case
    {
        const char *what;
        QPushButton *button;
        QSize points; // the picture, four times as wide as high, fitted inside its room
    };
    QPushButton *crumb = nullptr;
    for (QPushButton *b : bar->findChildren<QPushButton *>())
        if (b->objectName() != QLatin1String("focusButton") && !b->icon().isNull())
            crumb = b;
    const Case cases[] = {
        {"the focus in 560 x 26", bar->findChild<QPushButton *>("focusButton"), {104, 26}},
        {"an ancestor in 80 x 24", crumb, {80, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.button, nullptr);
        const qreal dpr = c.button->devicePixelRatioF();
        EXPECT_EQ(c.button->iconSize(), c.points);
        const QList<QSize> held = c.button->icon().availableSizes();
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held.first(), c.points * dpr) << "the icon holds the screen's pixels";
    }
}

TEST_F(Editing, SnippetSwitchEnds)
{
    tree();
    list->setFoldScale(1.0);
    list->switchSnippet();
    WAIT_FOR_EQ(list->foldScale(), 1.5, 20000);
    list->switchSnippet();
    WAIT_FOR_EQ(list->foldScale(), 0.5, 20000);
    for (const OutlineRow *r : list->infoLst())
        EXPECT_EQ(r->currHeight, r->minHeight) << r->noteid.toStdString();
    EXPECT_EQ(QlModelTool::getUiStatus().value("FoldScaleMap").toMap().value("T").toDouble(), 0.5);
}

TEST_F(Editing, PdfPageBreaking)
{
    struct Case
    {
        QList<float> heights;
        QList<std::pair<int, double>> pages; // rows, height
    };
    const Case cases[] = {
        {{300, 300, 300}, {{3, 900}}},
        {{500, 500, 500}, {{2, 1000}, {1, 500}}},
        {{1000}, {{1, 1000}}},
        {{}, {{0, 0}}},
        {{100, 0, 0}, {{3, 100}}},
        {{800, 0}, {{1, 800}}},
    };
    for (const Case &c : cases) {
        const QList<DigestTableView::PdfPage> pages = DigestTableView::pdfPages(c.heights, 792);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.heights.size();
        double offset = 0;
        for (int i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages.at(i).end - pages.at(i).first, c.pages.at(i).first);
            EXPECT_EQ(pages.at(i).height, c.pages.at(i).second);
            EXPECT_EQ(pages.at(i).offset, offset);
            offset += pages.at(i).height;
        }
    }
}

TEST_F(Editing, PdfFixedPagesFlowRowsOver)
{
    struct Case
    {
        QList<float> heights;
        QList<std::tuple<int, int, double>> pages; // first row, end row, part of the first row already shown
    };
    const Case cases[] = {
        {{300, 300, 300}, {{0, 2, 0}, {2, 3, 0}}},
        {{792, 1}, {{0, 1, 0}, {1, 2, 0}}},
        {{}, {{0, 0, 0}}},
        {{100, 0, 0}, {{0, 3, 0}}},
        // Too tall for any page: sliced, the rows after it following its last slice.
        {{100, 2000, 50}, {{0, 1, 0}, {1, 2, 0}, {1, 2, 792}, {1, 3, 1584}}},
        {{1584}, {{0, 1, 0}, {0, 1, 792}}},
        {{std::numeric_limits<float>::quiet_NaN(), -5, 10}, {{0, 3, 0}}},
    };
    for (const Case &c : cases) {
        const QList<DigestTableView::PdfPage> pages = DigestTableView::pdfFixedPages(c.heights, 792);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.heights.size();
        for (int i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages.at(i).first, std::get<0>(c.pages.at(i))) << i;
            EXPECT_EQ(pages.at(i).end, std::get<1>(c.pages.at(i))) << i;
            EXPECT_EQ(pages.at(i).skip, std::get<2>(c.pages.at(i))) << i;
            EXPECT_EQ(pages.at(i).height, 792);
            EXPECT_EQ(pages.at(i).offset, 792.0 * i);
        }
    }
}

TEST_F(Editing, PdfHasOneLinkPerBadge)
{
    topic("T", "");
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ids << id;
        QVariantMap v{{"notetitle", QStringLiteral("Note %1").arg(i)}};
        if (i % 3 != 0) // every third note without a page: no badge
            v.insert("startpage", i), v.insert("startpos", "0.1,0.2");
        add(id, v);
    }
    tool()->getTopicFromId("T")->setMindlinks(ids.join('|'));
    save();
    load();
    list->setFoldScale(1.5);
    const qreal offset = 37;
    list->setContentOffset(offset);
    const QRect frame = list->geometry();
    QTemporaryDir dir;
    const QString path = dir.filePath("outline.pdf");
    const int pages = list->renderToPDFFile(path, QSizeF(612, 300));
    EXPECT_GT(pages, 1);
    EXPECT_EQ(list->contentOffset(), offset);
    EXPECT_EQ(list->geometry(), frame);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(list->pdfLinkCount(), 20);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(bytes.count(("corvanelle3app://note/" + ids.at(i)).toUtf8()), i % 3 ? 1 : 0) << i;
}

// Rows on PDF pages show their own parts only: a note without a title, excerpt or comment
// after notes with them draws nothing of theirs.
TEST_F(Editing, PdfRowsShowOnlyTheirOwnParts)
{
    topic("T", "");
    QStringList ids;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ids << id;
        QVariantMap v;
        if (i % 2 == 0) {
            v.insert("notetitle", QStringLiteral("title%1").arg(i));
            expected << QStringLiteral("title%1").arg(i);
        }
        if (i % 3 != 2) {
            v.insert("highlight_text", QStringLiteral("excerpt%1").arg(i));
            expected << QStringLiteral("excerpt%1").arg(i);
        }
        if (i % 4 == 1) {
            v.insert("notes", QVariantList{QVariantMap{{"type", "TextNote"},
                                                       {"text", QStringLiteral("comment%1").arg(i)}}});
            expected << QStringLiteral("comment%1").arg(i);
        }
        add(id, v);
    }
    tool()->getTopicFromId("T")->setMindlinks(ids.join('|'));
    save();
    load();
    list->setFoldScale(1.5);
    QTemporaryDir dir;
    const QString path = dir.filePath("parts.pdf");
    ASSERT_GE(list->renderToPDFFile(path, QSizeF(612, 300)), 2);
    QProcess text;
    text.start("pdftotext", {path, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    QStringList words = QString::fromUtf8(text.readAllStandardOutput()).toLower().split(
        QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    words.sort();
    expected.sort();
    EXPECT_EQ(words, expected);
}

// Selected rows are drawn selected on the page, also one after another, and the rows after
// them are not.
TEST_F(Editing, PdfRowsShowTheirOwnSelection)
{
    topic("T", "");
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        ids << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        add(ids.last(), {{"notetitle", QStringLiteral("Note %1").arg(i)}});
    }
    tool()->getTopicFromId("T")->setMindlinks(ids.join('|'));
    save();
    load();
    list->setFoldScale(1.5);
    const QSet<int> selected{1, 2, 4};
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    for (int r : selected)
        list->selectRow({0, r});
    for (int r = 0; r < 6; ++r)
        ASSERT_EQ(list->isSelected({0, r}), selected.contains(r)) << r;
    QTemporaryDir dir;
    const QString path = dir.filePath("selection.pdf");
    ASSERT_EQ(list->renderToPDFFile(path, QSizeF(612, 792)), 1);
    QProcess draw;
    draw.start("mutool", {"draw", "-q", "-r", "72", "-o", dir.filePath("page.png"), path, "1"});
    ASSERT_TRUE(draw.waitForFinished(20000));
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    // The left edge of each row, half way down: the row's own background.
    QList<QColor> edges;
    double y = 0;
    for (int r = 0; r < 6; ++r) {
        const double h = list->infoLst().at(r)->currHeight;
        edges << page.pixelColor(4, int(y + h / 2));
        y += h;
    }
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(edges.at(r) == edges.at(1), selected.contains(r)) << r;
        if (!selected.contains(r)) {
            EXPECT_NE(edges.at(r), edges.at(1)) << r;
        }
    }
}

// A focused outline's pages hold its focus bar and every row below it: the bar counts towards
// the page it stands on, so no row is pushed off its page, and each row shows once.
TEST_F(Editing, PdfPagesHoldFocusBarAndEveryRow)
{
    tree();
    host.focus = "P";
    load();
    list->setFoldScale(1.5);
    ASSERT_TRUE(list->focusHeader());
    const QStringList titles{"K", "L", "L1", "W"};
    double rows = 0;
    for (const OutlineRow *r : list->infoLst())
        rows += r->currHeight;
    const double bar = list->rectForHeader(0).height();
    ASSERT_GT(bar, 0);
    struct Case
    {
        double limit;
        int pages;
    };
    // One page for everything; then pages short enough that each holds the bar or a row.
    for (const Case c : {Case{792, 1}, Case{20, 5}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("focus.pdf");
        EXPECT_EQ(list->renderToPDFFile(path, QSizeF(612, c.limit)), c.pages) << c.limit;
        QProcess text;
        text.start("pdftotext", {"-bbox", path, "-"});
        ASSERT_TRUE(text.waitForFinished(20000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        QList<double> pageHeights;
        QHash<QString, QList<std::pair<int, double>>> seen; // title -> (page, bottom)
        const QRegularExpression item(
            R"re(<page width="[\d.]+" height="([\d.]+)">|<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
        for (auto it = item.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(1).isEmpty()) {
                pageHeights << m.captured(1).toDouble();
            } else if (titles.contains(m.captured(4))) {
                seen[m.captured(4)] << std::pair{int(pageHeights.size()) - 1, m.captured(3).toDouble()};
                if (pageHeights.size() == 1) {
                    EXPECT_GE(m.captured(2).toDouble(), bar) << m.captured(4).toStdString() << " under the bar";
                }
            }
        }
        ASSERT_EQ(pageHeights.size(), c.pages) << c.limit;
        EXPECT_NEAR(std::accumulate(pageHeights.begin(), pageHeights.end(), 0.0), bar + rows, 1) << c.limit;
        for (const QString &t : titles) {
            ASSERT_EQ(seen.value(t).size(), 1) << t.toStdString() << " at limit " << c.limit;
            const auto [page, bottom] = seen.value(t).first();
            EXPECT_LE(bottom, pageHeights.at(page) + 0.5) << t.toStdString() << " at limit " << c.limit;
        }
    }
}

// The outline pages of the annotated PDF export come from a list of their own: the notebook's
// outline as it loads (rows measured at the page's width, not cut short), nothing for an
// empty one.
TEST_F(Editing, ExportPagesOfNotebookAndDraft)
{
    installOutlinePdfPages();
    ASSERT_TRUE(NotebookPdfPages::shared().outline);
    tree();
    topic("E", "");
    save();
    QTemporaryDir dir;
    QWidget canvas;
    canvas.resize(612, 792);
    canvas.show();
    struct Case
    {
        const char *topic;
        const char *draft;
        int pages;
        QStringList inFile;
        QStringList notInFile;
    };
    const Case cases[] = {
        {"T", "", 1, {"P", "L1", "Q"}, {}},
        {"E", "", 0, {}, {}},
    };
    for (const Case &c : cases) {
        NotebookPdfPages::Request r;
        r.topicid = c.topic;
        r.draftNoteId = c.draft;
        r.pageSize = QSizeF(612, 792);
        r.path = dir.filePath(QStringLiteral("%1-%2.pdf").arg(c.topic, c.draft));
        r.host = &canvas;
        EXPECT_EQ(NotebookPdfPages::shared().outline(r), c.pages) << c.topic << c.draft;
        EXPECT_EQ(QFileInfo::exists(r.path), c.pages > 0) << c.topic << c.draft;
        if (c.pages == 0)
            continue;
        QProcess text;
        text.start("pdftotext", {r.path, "-"});
        ASSERT_TRUE(text.waitForFinished(20000));
        const QStringList words = QString::fromUtf8(text.readAllStandardOutput()).split(QRegularExpression("\\s+"));
        for (const QString &w : c.inFile)
            EXPECT_TRUE(words.contains(w)) << c.topic << c.draft << " lacks " << w.toStdString();
        for (const QString &w : c.notInFile)
            EXPECT_FALSE(words.contains(w)) << c.topic << c.draft << " has " << w.toStdString();
    }
    NotebookPdfPages::shared().outline = nullptr;
}

TEST_F(Editing, MaskGroupsAndDeletion)
{
    topic("T", "V");
    auto mask = [](double y, int page, const char *group) {
        QVariantMap m{{"rect", QRectF(0, y, 10, 10)}, {"pageNo", page}};
        if (group)
            m.insert("group", group);
        return QVariant(m);
    };
    const QVariantList masks{mask(1, 3, "b"), mask(2, 1, nullptr), mask(3, 2, "a"), mask(4, 1, "b")};
    add("V", {{"highlight_pic", QVariantMap{{"paint", "h"}, {"maskRects", masks}}}});
    save();
    load();
    // The second mask goes into group " b " (trimmed): groups sort after the masks without one,
    // then by page, equals keeping their order.
    list->groupMaskDic = {{"noteid", "V"}, {"maskRects", masks}, {"maskRectIndex", 1}};
    list->groupMaskShortcut(" b ");
    QStringList order;
    for (const QVariant &v : tool()->getNoteFromId("V")->highlight_pic().value("maskRects").toList())
        order << QStringLiteral("%1%2@%3").arg(v.toMap().value("group").toString())
                     .arg(v.toMap().value("rect").toRectF().y()).arg(v.toMap().value("pageNo").toInt());
    EXPECT_EQ(order, (QStringList{"a3@2", "b2@1", "b4@1", "b1@3"}));
    // A stale index does nothing.
    list->groupMaskDic = {{"noteid", "V"}, {"maskRects", masks}, {"maskRectIndex", 9}};
    list->groupMaskShortcut("c");
    EXPECT_EQ(tool()->getNoteFromId("V")->highlight_pic().value("maskRects").toList().size(), 4);

    // Deleting marks the note's own notebook, whatever the list shows.
    QStringList dirty;
    NotificationCenter::defaultCenter()->addObserver(&guard, "TopicSetDirty", nullptr, [&](const Notification &n) {
        dirty << n.userInfo.value("topicid").toString();
    });
    list->currTopic = "Other";
    list->deleteMaskDic = {{"noteid", "V"}, {"maskRects", QVariantList{masks.first()}}};
    list->deleteMask();
    EXPECT_EQ(dirty, QStringList{"T"});
    EXPECT_EQ(tool()->getNoteFromId("V")->highlight_pic().value("maskRects").toList().size(), 1);
    EXPECT_TRUE(list->deleteMaskDic.isEmpty());

    // Mask mode: told once per change.
    int told = 0;
    NotificationCenter::defaultCenter()->addObserver(&guard, "UpdateMaskModeChg", nullptr,
                                                     [&](const Notification &) { ++told; });
    list->setMaskMode(true);
    list->setMaskMode(true);
    list->setMaskMode(false);
    EXPECT_EQ(told, 2);
}

} // namespace
