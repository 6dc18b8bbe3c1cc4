// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the outline over a fixture notebook: levels and groups, deleting rows, title saves,
// commands on selections, grouping and merging, and key commands with the cursor.
#include "../db/OrderingFixture.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/TextAttributes.h>

#include <QTest>

using namespace dbtest;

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
    bool pastable() const override { return canPaste; }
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
        list.reset();
        OrderingFixture::TearDown();
    }
    // Notebook T, roots P|Q; P holds A|B|C; B holds B1.
    void tree()
    {
        topic("T", "P|Q");
        add("P", {{"notetitle", "P"}, {"mindlinks", "A|B|C"}});
        add("A", {{"notetitle", "A"}});
        add("B", {{"notetitle", "B"}, {"mindlinks", "B1"}});
        add("B1", {{"notetitle", "B1"}});
        add("C", {{"notetitle", "C"}});
        add("Q", {{"notetitle", "Q"}});
        save();
        load();
    }
    void foldB()
    {
        tool()->getNoteFromId("B")->_setMindClose(true);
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
    int rowOf(const QString &id) const { return list->indexOfNote(list->rowOfNoteId(id)->note); }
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
        {"indent middle", [](DigestTableView *l) { l->increaseLineLevel("B"); }, "A|C", "B", "B1", "P|Q"},
        // The middle child follows its parent; the sibling after it becomes its child.
        {"outdent middle", [](DigestTableView *l) { l->decreaseLineLevel("B"); }, "A", "", "B1|C", "P|B|Q"},
        // The last child follows its former parent and gains nothing.
        {"outdent last", [](DigestTableView *l) { l->decreaseLineLevel("C"); }, "A|B", "", "B1", "P|C|Q"},
        // A top-level row: the last child of the previous root.
        {"indent root", [](DigestTableView *l) { l->increaseLineLevel("Q"); }, "A|B|C|Q", "", "B1", "P"},
        // A top-level row outdented stays.
        {"outdent root", [](DigestTableView *l) { l->decreaseLineLevel("Q"); }, "A|B|C", "", "B1", "P|Q"},
    };
    tree();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load();
        c.edit(list.get());
        EXPECT_EQ(links("P"), c.p);
        EXPECT_EQ(links("A"), c.a);
        EXPECT_EQ(links("B"), c.b);
        EXPECT_EQ(roots(), c.rootList);
        // The shown rows keep the tree rule: levels agree with what was written.
        list->loadBookNotes();
        EXPECT_EQ(tool()->getNoteFromId("B1")->parentNote()->noteid(), "B");
        undo->undo();
        EXPECT_EQ(links("P"), "A|B|C");
        EXPECT_EQ(links("B"), "B1");
        EXPECT_EQ(roots(), "P|Q");
    }
}

TEST_F(Editing, IndentOfAFirstChildMakesAGroupInsideOneUndoStep)
{
    tree();
    EXPECT_TRUE(list->increaseLevel("A"));
    EXPECT_EQ(links("P"), "new|B|C");
    const QString g = newNoteId();
    ASSERT_FALSE(g.isEmpty());
    EXPECT_EQ(links(g), "A");
    EXPECT_EQ(list->tempEditNote(), g);
    EXPECT_EQ(list->selIndexPath().row, rowOf(g));
    EXPECT_EQ(levels(), (QStringList{"P:0", "new:1", "A:2", "B:1", "B1:2", "C:1", "Q:0"}));
    // The editor opens on the new note shortly after.
    QTest::qWait(200);
    ASSERT_TRUE(list->titleEditingView());
    EXPECT_EQ(list->titleEditingView()->note()->noteid(), g);
    // Leaving its title empty takes it out again, A back in its place.
    list->endTitleEditing();
    EXPECT_EQ(links("P"), "A|B|C");
    EXPECT_EQ(tool()->getNoteFromId(g), nullptr);

    // The first row of the list: a group above it at the top; undo gives the child lists back.
    load();
    EXPECT_TRUE(list->increaseLevel("P"));
    EXPECT_EQ(roots(), "new|Q");
    list->endTitleEditing();
    QTest::qWait(150);
    list->endTitleEditing();
    load();
    list->createGroupFor(rowOf("B"), true, false);
    EXPECT_EQ(links("P"), "A|new|C");
    const QString group = newNoteId();
    EXPECT_EQ(links(group), "B");
    undo->undo();
    EXPECT_EQ(links("P"), "A|B|C");
    EXPECT_EQ(tool()->getNoteFromId(group), nullptr);
    // Without the indent the write-back is the only change of the child lists: it is in the
    // step too.
    load();
    list->createGroupFor(rowOf("C"), false, false, true);
    EXPECT_EQ(links("P"), "A|B|C|new");
    undo->undo();
    EXPECT_EQ(links("P"), "A|B|C");
}

TEST_F(Editing, NewSiblingPlacesAfterTheSubtreeOrAsFirstChild)
{
    tree();
    // B's child shows: the new note is its first child.
    list->createGroupFor(rowOf("B"), false, false, true);
    EXPECT_EQ(links("B"), "new|B1");
    // A leaf: the next sibling.
    load();
    list->createGroupFor(rowOf("C"), false, false, true);
    EXPECT_EQ(links("P"), "A|B|C|new");
    // Folded B: after its whole sub-tree.
    foldB();
    list->createGroupFor(rowOf("B"), false, false, true);
    EXPECT_EQ(links("P"), "A|B|new|C|new");
}

TEST_F(Editing, SelectedRowsMoveTogetherOrNotAtAll)
{
    tree();
    list->setAllowsMultipleSelection(true);
    list->setEditing(true);
    list->selectRow({0, rowOf("B")});
    list->selectRow({0, rowOf("C")});
    EXPECT_TRUE(list->increaseMultiLineLevel());
    EXPECT_EQ(links("P"), "A");
    EXPECT_EQ(links("A"), "B|C");
    EXPECT_EQ(links("B"), "B1");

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
    EXPECT_EQ(links("P"), "A");
    EXPECT_TRUE(huds.isEmpty());
}

TEST_F(Editing, EditsAreRefusedInSearchesReadOnlyAndModes)
{
    tree();
    load("B");
    EXPECT_FALSE(list->increaseLevel("B"));
    list->decreaseLineLevel("B");
    EXPECT_EQ(list->createGroupFor(0).section, -1);
    EXPECT_EQ(huds, (QStringList{"ReadOnlyOnSearch", "ReadOnlyOnSearch", "ReadOnlyOnSearch"}));
    EXPECT_EQ(links("P"), "A|B|C");

    huds.clear();
    load();
    host.editable = false;
    EXPECT_FALSE(list->increaseLevel("B"));
    QTest::qWait(300);
    EXPECT_EQ(huds, QStringList{"ReadOnlyWarning"});
    host.editable = true;

    huds.clear();
    for (int mode : {0, 1, 3}) {
        host.mode = mode;
        EXPECT_FALSE(list->increaseLevel("B")) << mode;
    }
    host.mode = 2;
    list->disableEdit = true;
    EXPECT_FALSE(list->increaseLevel("B"));
    list->disableEdit = false;
    QTest::qWait(300);
    EXPECT_TRUE(huds.isEmpty());
    EXPECT_EQ(links("P"), "A|B|C");
}

TEST_F(Editing, DeletingARowKeepsOrTakesItsChildren)
{
    tree();
    list->deleteLine("B"); // unfolded: B1 takes its place
    EXPECT_EQ(links("P"), "A|B1|C");
    EXPECT_EQ(tool()->getNoteFromId("B"), nullptr);
    EXPECT_TRUE(asked.isEmpty());

    undo->undo();
    EXPECT_EQ(links("P"), "A|B|C");
    foldB();
    confirm = false;
    list->deleteLine("B"); // folded with a child: asked, declined
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains("2"));
    EXPECT_NE(tool()->getNoteFromId("B1"), nullptr);
    confirm = true;
    list->deleteLine("B");
    EXPECT_EQ(tool()->getNoteFromId("B1"), nullptr);
    EXPECT_EQ(links("P"), "A|C");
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

} // namespace
