// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing on the map: the in-place editor over a node's label, committing what was typed with
// one undo step, the map search and the map drawn to a PDF page.
#include "MapViewFixture.h"

#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/EditCommit.h>
#include <mindmap/MindMapFetch.h>
#include <mindmap/NoteTitleBackView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/OutlineHost.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <widgets/StyledTextEditor.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QPushButton>
#include <QTextDocument>

#include <set>

using namespace mindmap;

namespace maptest {
namespace {

class MapEditTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        undo()->clearAll();
    }
    QlUndoManager *undo() { return QlUndoManager::sharedInstance(); }
    // Opens the editor on item `sub` of node `n`.
    NoteTitleBackView *edit(int n, int sub = 1, int caret = 0)
    {
        MindMapNote *m = node(n);
        NodeClick click;
        click.subIndex = sub;
        click.charIndex = caret;
        click.label = m->labelOfSubIndex(sub);
        m->setLastClick(click);
        canvas()->beginEditNote(m);
        return canvas()->editBackView();
    }
    // Commits a plain text into item `sub` of node `n`.
    void commit(int n, int sub, const QString &text)
    {
        canvas()->commitEditedText(AttributedString(text), node(n), sub);
    }
    int noteCount()
    {
        int count = 0;
        for (int i = 1; i <= 20; ++i)
            count += tool()->getNoteFromId(nid(i)) ? 1 : 0;
        return count;
    }
};

// ---- The editor over the label ----

TEST_F(MapEditTest, EditorBoxIsTheLabelRectangleAtEveryZoom)
{
    addTree();
    loaded();
    for (double z : {0.25, 1.0, 2.0}) {
        SCOPED_TRACE(z);
        setZoom(z, node(2)->frame().topLeft() * z - QPointF(100, 100));
        NoteTitleBackView *back = edit(2, 1);
        ASSERT_NE(back, nullptr);
        const NodeLabel label = node(2)->labelOfSubIndex(1);
        const QRectF expected = canvas()->canvasRectToWidget(label.rect, back);
        const QRect box = back->containerView()->geometry();
        EXPECT_NEAR(box.x(), expected.x(), 1);
        EXPECT_NEAR(box.y(), expected.y(), 1);
        EXPECT_NEAR(box.width(), expected.width(), 1);
        EXPECT_NEAR(box.height(), expected.height(), 1);
        // The text is shown at the label's size on screen: fonts scaled, not the widget.
        EXPECT_NEAR(back->textView()->font().pointSizeF(), label.font.pointSizeF() * z, 0.05);
        EXPECT_EQ(back->textView()->toPlainText(), "first child");
        EXPECT_EQ(canvas()->editingElementId(), nid(2) + "|1");
        back->endEditing();
        EXPECT_EQ(canvas()->editBackView(), nullptr);
    }
    // Nothing changed, nothing was recorded.
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(MapEditTest, StoredSizesSurviveTheScaledEditor)
{
    AttributedString text(QStringLiteral("big small"));
    text.addAttribute(TextAttribute::FontSize, 24.0, {0, 3});
    const AttributedString shown = NoteTitleBackView::scaleFonts(text, 2.5, 16);
    EXPECT_DOUBLE_EQ(shown.attributeAt(TextAttribute::FontSize, 0).toDouble(), 60);
    EXPECT_DOUBLE_EQ(shown.attributeAt(TextAttribute::FontSize, 5).toDouble(), 40);
    const AttributedString back = NoteTitleBackView::scaleFonts(shown, 1 / 2.5, 40);
    EXPECT_DOUBLE_EQ(back.attributeAt(TextAttribute::FontSize, 0).toDouble(), 24);
    EXPECT_DOUBLE_EQ(back.attributeAt(TextAttribute::FontSize, 5).toDouble(), 16);
}

TEST_F(MapEditTest, BoxGrowsWithTheTextAndTheCaretStaysInView)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "one"}}}}});
    save();
    loaded(1000, 400);
    setZoom(1, node(1)->frame().topLeft() - QPointF(100, 100));
    NoteTitleBackView *back = edit(1, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->supportReturn());
    const int h0 = back->containerView()->height();
    const QPointF off0 = m_view->innerScrollView()->contentOffset();
    QTextCursor c = back->textView()->textCursor();
    c.movePosition(QTextCursor::End);
    back->textView()->setTextCursor(c);
    for (int i = 0; i < 12; ++i)
        back->textView()->insertPlainText(QStringLiteral("\nline %1").arg(i));
    EXPECT_GT(back->containerView()->height(), h0);
    // The caret went below the visible map: the map scrolled down by as much.
    EXPECT_GT(m_view->innerScrollView()->contentOffset().y(), off0.y());
    const QRect caret = back->textView()->cursorRect();
    const QPoint inBack = back->textView()->viewport()->mapTo(back, caret.bottomLeft());
    EXPECT_LE(inBack.y() + 50, back->inputFrame().bottom() + 1);
    // Deleting text never shrinks the box while editing.
    const int grown = back->containerView()->height();
    back->textView()->setPlainText(QStringLiteral("x"));
    EXPECT_EQ(back->containerView()->height(), grown);
    back->endEditing();
}

// When typing begins in the editor, the notebook pane's document tips are put away, and a
// popup menu still open over the map closes.
TEST_F(MapEditTest, TypingBeginsWithTheTipsAndMenusPutAway)
{
    addTree();
    loaded();
    showAt1(node(2));
    NoteTitleBackView *back = edit(2, 1);
    ASSERT_NE(back, nullptr);
    const int before = m_board->tipsDismissed;
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(back->textView(), &in);
    EXPECT_EQ(m_board->tipsDismissed, before + 1);
    back->endEditing();
}

TEST_F(MapEditTest, TitleCommandEditsOnlyATypedPartAndUsesTheClickUp)
{
    // No excerpt text: the excerpt part takes no typing.
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "one"}}}}});
    save();
    loaded();
    showAt1(node(1));
    struct Case
    {
        int sub;
        const char *shown; // nullptr: no editor opens
    };
    const QList<Case> cases{{1, "root"}, {2, nullptr}, {3, "one"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sub);
        MindMapNote *m = node(1);
        NodeClick click;
        click.subIndex = c.sub;
        click.label = m->labelOfSubIndex(c.sub);
        m->setLastClick(click);
        canvas()->setFocusNote(m);
        canvas()->titleHighlight();
        NoteTitleBackView *back = canvas()->editBackView();
        if (!c.shown) {
            EXPECT_EQ(back, nullptr);
            EXPECT_EQ(m->lastClick().subIndex, c.sub) << "an unused click stays";
            continue;
        }
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->textView()->toPlainText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(m->lastClick().subIndex, 0) << "the click that opened the editor is used up";
        back->endEditing();
    }
}

TEST_F(MapEditTest, ReturnEndsATitleButBreaksALineInAComment)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "c"}}}}});
    save();
    loaded();
    showAt1(node(1));
    NoteTitleBackView *back = edit(1, 1);
    QTest::keyClick(back->textView(), Qt::Key_End);
    QTest::keyClicks(back->textView(), "s");
    QTest::keyClick(back->textView(), Qt::Key_Return);
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(note(1)->notetitle(), "roots");

    back = edit(1, 3, 1);
    QTest::keyClick(back->textView(), Qt::Key_Return);
    QTest::keyClicks(back->textView(), "d");
    EXPECT_NE(canvas()->editBackView(), nullptr);
    QTest::keyClick(back->textView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(note(1)->comments().value(0).toMap().value("text").toString(), "c\nd");
}

// Escape ends an edit as a click beside the editor does: the text typed is kept, in a title as
// in a comment, and a node whose title is emptied and that holds nothing else goes.
TEST_F(MapEditTest, EscapeEndsTheEditKeepingWhatWasTyped)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}, {"mindlinks", nid(2)},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "c"}}}}});
    addNote(2, {{"notetitle", "x"}});
    save();
    loaded();
    showAt1(node(1));
    NoteTitleBackView *back = edit(1, 1);
    QTest::keyClick(back->textView(), Qt::Key_End);
    QTest::keyClicks(back->textView(), "s");
    QTest::keyClick(back->textView(), Qt::Key_Escape);
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(note(1)->notetitle(), "roots");

    back = edit(1, 3, 1);
    QTest::keyClicks(back->textView(), "d");
    QTest::keyClick(back->textView(), Qt::Key_Escape);
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(note(1)->comments().value(0).toMap().value("text").toString(), "cd");

    ASSERT_EQ(noteCount(), 2);
    back = edit(2, 1, 1);
    QTest::keyClick(back->textView(), Qt::Key_Backspace);
    QTest::keyClick(back->textView(), Qt::Key_Escape);
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(noteCount(), 1);
}

// The editor holds the keys as it opens; an edit ended with Return or Escape leaves them with
// the map, not with the next control of the window (a button of the reader beside it).
TEST_F(MapEditTest, AnEditEndedByTheKeysLeavesThemWithTheMap)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}});
    save();
    loaded();
    showAt1(node(1));
    QWidget *window = canvas()->window();
    auto *after = new QPushButton(QStringLiteral("…"), window);
    after->setFocusPolicy(Qt::StrongFocus);
    after->show();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QString title = QStringLiteral("root");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        NoteTitleBackView *back = edit(1, 1);
        // No wait: keys typed as the editor opens land in it, not on the map's commands.
        ASSERT_TRUE(back->textView()->hasFocus());
        QTest::keyClicks(nullptr, QStringLiteral("s"));
        QTest::keyClick(static_cast<QWidget *>(nullptr), key);
        EXPECT_EQ(canvas()->editBackView(), nullptr);
        title.prepend(QLatin1Char('s'));
        EXPECT_EQ(note(1)->notetitle(), title);
        EXPECT_EQ(QApplication::focusWidget(), canvas()) << "after key " << int(key) << " the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
    delete after;
}

// Records the window key locks the map asks for, in order.
struct KeyLockRecorder final : OutlineWindowServices
{
    void setLockKeyprocess(QWidget *, bool on, double delay) override { calls << qMakePair(on, delay); }
    QList<QPair<bool, double>> calls;
};

TEST_F(MapEditTest, ArrowsAtTheEndsMoveBetweenItems)
{
    KeyLockRecorder keys;
    OutlineWindowServices::registerInstance(&keys);
    struct Unregister
    {
        ~Unregister() { OutlineWindowServices::registerInstance(nullptr); }
    } unregister;
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "one"}},
                                       QVariantMap{{"type", "TextNote"}, {"text", "two"}}}}});
    save();
    loaded();
    showAt1(node(1));
    auto post = [&](const char *name, bool horizontal) {
        NotificationCenter::defaultCenter()->postNotificationName(
            name, canvas()->editingTextView(), {{"isHorizontal", horizontal}});
    };
    auto waitFor = [&](int sub) {
        return QTest::qWaitFor(
            [&] { return canvas()->editBackView() && canvas()->currentSelectSubIndex() == sub; },
            2000);
    };
    edit(1, 3);
    post("EditNextNoteItem", true); // left and right only move the caret
    QTest::qWait(200);
    EXPECT_EQ(canvas()->currentSelectSubIndex(), 3);
    EXPECT_TRUE(keys.calls.isEmpty());
    post("EditNextNoteItem", false);
    // The window's keys lock at once and unlock 0.4 s after the next editor opens.
    ASSERT_EQ(keys.calls.size(), 1);
    EXPECT_EQ(keys.calls.at(0), qMakePair(true, 0.0));
    ASSERT_TRUE(waitFor(4));
    ASSERT_EQ(keys.calls.size(), 2);
    EXPECT_EQ(keys.calls.at(1), qMakePair(false, 0.4));
    EXPECT_EQ(canvas()->editingTextView()->toPlainText(), "two");
    EXPECT_EQ(canvas()->editingTextView()->textCursor().position(), 0);
    post("EditPrevNoteItem", false);
    ASSERT_TRUE(waitFor(3));
    // Caret at the end of the previous item.
    EXPECT_EQ(canvas()->editingTextView()->textCursor().position(), 3);
    // Down from the last comment opens the new comment row.
    post("EditNextNoteItem", false);
    ASSERT_TRUE(waitFor(4));
    post("EditNextNoteItem", false);
    ASSERT_TRUE(waitFor(5));
    EXPECT_TRUE(canvas()->editingTextView()->toPlainText().isEmpty());
    // Emptying a comment and going down opens what followed it, one place higher.
    post("EditPrevNoteItem", false);
    ASSERT_TRUE(waitFor(4));
    post("EditPrevNoteItem", false);
    ASSERT_TRUE(waitFor(3));
    canvas()->editingTextView()->clear();
    post("EditNextNoteItem", false);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(canvas()->editingTextView()->toPlainText(), "two");
    EXPECT_EQ(note(1)->comments().size(), 1);
    canvas()->editBackView()->endEditing();
}

TEST_F(MapEditTest, AClickOutsideTheEditorEndsIt)
{
    addTree();
    loaded();
    showAt1(node(2));
    NoteTitleBackView *back = edit(2, 1);
    back->textView()->setPlainText("renamed");
    // A drag on the map does not start editing there; a click ends the edit.
    QTest::mousePress(back, Qt::LeftButton, {}, QPoint(5, 700));
    QTest::mouseRelease(back, Qt::LeftButton, {}, QPoint(5, 700));
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_EQ(note(2)->notetitle(), "renamed");
}

// ---- Committing ----

TEST_F(MapEditTest, CommitRules)
{
    const QVariantList comments{QVariantMap{{"type", "TextNote"}, {"text", "plain"}},
                                QVariantMap{{"type", "LinkNote"}, {"noteid", nid(5)},
                                            {"q_htext", "linked text"}}};
    struct Case
    {
        const char *name;
        int sub;
        QString text;
        bool changes;
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        {"unchanged title", 1, "root", false, {}},
        {"title trimmed to one line", 1, "  new\ntitle  ", true,
         [&] { EXPECT_EQ(note(1)->notetitle(), "new title"); }},
        {"unchanged comment", 3, "plain", false, {}},
        {"changed comment", 3, "changed", true,
         [&] {
             EXPECT_EQ(note(1)->comments().value(0).toMap().value("text"), "changed");
             EXPECT_EQ(note(1)->comments().value(0).toMap().value("type"), "TextNote");
         }},
        {"emptied comment deleted", 3, "", true,
         [&] { EXPECT_EQ(note(1)->comments().size(), 1); }},
        {"new comment", 5, "added", true,
         [&] { EXPECT_EQ(note(1)->comments().value(2).toMap().value("text"), "added"); }},
        {"empty new comment", 5, "", false, {}},
        {"linked note text", 4, "new linked", true,
         [&] {
             const QVariantMap c = note(1)->comments().value(1).toMap();
             EXPECT_EQ(c.value("type"), "LinkNote");
             EXPECT_EQ(c.value("q_htext"), "new linked");
             EXPECT_EQ(note(5)->highlight_text(), "new linked");
         }},
        {"excerpt", 2, "new excerpt", true,
         [&] { EXPECT_EQ(note(1)->highlight_text(), "new excerpt"); }},
        {"emptied excerpt kept", 2, "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tool()->managedObjectContext(); // a fresh map for every case
        for (int i : {1, 5})
            if (QlBookNote *old = tool()->getNoteFromId(nid(i)))
                tool()->managedObjectContext()->deleteObject(old);
        save();
        addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}, {"highlight_text", "excerpt"},
                    {"notes", comments}});
        addNote(5, {{"highlight_text", "linked text"}, {"zindex", -1}});
        save();
        if (m_view)
            delete m_view;
        loaded();
        undo()->clearAll();
        const QDateTime before = note(1)->note_date();
        commit(1, c.sub, c.text);
        EXPECT_EQ(undo()->canUndo(), c.changes);
        if (!c.changes)
            continue;
        EXPECT_EQ(undo()->undoActionName(), "changeTitle");
        if (c.check)
            c.check();
        EXPECT_NE(note(1)->note_date(), before);
        // One step undoes the whole commit.
        undo()->undo();
        EXPECT_EQ(note(1)->notetitle(), "root");
        EXPECT_EQ(note(1)->comments().size(), 2);
        EXPECT_EQ(note(1)->highlight_text(), "excerpt");
        EXPECT_FALSE(undo()->canUndo());
    }
}

// Guidance counts what is written in the map: every title written (a first one, a new one, an
// emptied one) and every change of text, with a comment added counted as a comment too.
TEST_F(MapEditTest, TitlesAndNewCommentsCountForGuidance)
{
    struct Case
    {
        const char *name;
        QString title; // the note's title before
        int sub;
        QString text;
        int titles, writes, comments; // what each counter gains
    };
    const std::vector<Case> cases{
        {"first title", QString(), 1, "named", 1, 1, 0},
        {"title rewritten", "root", 1, "renamed", 1, 1, 0},
        {"title emptied", "root", 1, "", 1, 1, 0},
        {"title unchanged", "root", 1, "root", 0, 0, 0},
        {"excerpt changed", "root", 2, "new excerpt", 0, 1, 0},
        {"excerpt unchanged", "root", 2, "excerpt", 0, 0, 0},
        {"comment added", "root", 4, "added", 0, 1, 1},
        {"comment changed", "root", 3, "changed", 0, 1, 0},
        {"comment unchanged", "root", 3, "plain", 0, 0, 0},
    };
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (QlBookNote *old = tool()->getNoteFromId(nid(1)))
            tool()->managedObjectContext()->deleteObject(old);
        save();
        addNote(1, {{"notetitle", c.title}, {"mindpos", "0,0"}, {"highlight_text", "excerpt"},
                    {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "plain"}}}}});
        save();
        if (m_view)
            delete m_view;
        loaded();
        const int titles = coach->taskNoteTitleCount();
        const int writes = coach->taskMindMapWriteCount();
        const int comments = coach->taskNoteCommentCount();
        commit(1, c.sub, c.text);
        EXPECT_EQ(coach->taskNoteTitleCount() - titles, c.titles);
        EXPECT_EQ(coach->taskMindMapWriteCount() - writes, c.writes);
        EXPECT_EQ(coach->taskNoteCommentCount() - comments, c.comments);
    }
}

TEST_F(MapEditTest, RichRunsAsTable)
{
    const RichRules rules{15, Qt::black};
    struct Case
    {
        const char *name;
        QVariantMap attributes;
        bool excerptRich;
        bool commentRich;
    };
    const std::vector<Case> cases{
        {"plain", {}, false, false},
        {"base size + 1", {{TextAttribute::FontSize, 16.0}}, false, false},
        {"other size", {{TextAttribute::FontSize, 20.0}}, true, true},
        {"bold", {{TextAttribute::Bold, true}}, false, true},
        {"underline", {{TextAttribute::UnderlineStyle, 1}}, false, true},
        {"italic", {{TextAttribute::Italic, true}}, true, true},
        {"bold italic", {{TextAttribute::Bold, true}, {TextAttribute::Italic, true}}, false, true},
        {"grey", {{TextAttribute::ForegroundColor, QColor(90, 90, 90)}}, false, false},
        {"red", {{TextAttribute::ForegroundColor, QColor(Qt::red)}}, true, true},
        {"struck", {{TextAttribute::Strikethrough, 1}}, true, true},
        {"clear background", {{TextAttribute::BackgroundColor, QColor(0, 0, 0, 0)}}, false, false},
        {"yellow background", {{TextAttribute::BackgroundColor, QColor(Qt::yellow)}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString text(QStringLiteral("some words"));
        for (auto it = c.attributes.begin(); it != c.attributes.end(); ++it)
            text.addAttribute(it.key(), it.value(), {5, 5});
        EXPECT_EQ(isRichExcerpt(text, rules), c.excerptRich);
        EXPECT_EQ(isRichComment(text, rules), c.commentRich);
    }
}

TEST_F(MapEditTest, FormattedCommentsBecomeHtmlAndBack)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "x"}}}}});
    save();
    loaded();
    AttributedString bold(QStringLiteral("bold word"));
    bold.addAttribute(TextAttribute::Bold, true, {0, 4});
    canvas()->commitEditedText(bold, node(1), 3);
    QVariantMap c = note(1)->comments().value(0).toMap();
    EXPECT_EQ(c.value("type"), "HtmlNote");
    EXPECT_FALSE(c.value("html").toString().isEmpty());
    EXPECT_TRUE(c.contains("htmlSize"));
    ASSERT_TRUE(Rtf::read(c.value("rtf").toByteArray()).ok());
    canvas()->commitEditedText(AttributedString(QStringLiteral("bold word")), node(1), 3);
    c = note(1)->comments().value(0).toMap();
    EXPECT_EQ(c.value("type"), "TextNote");
    EXPECT_FALSE(c.contains("html"));
    EXPECT_FALSE(c.contains("rtf"));
}

// A node's comment edited so that a tag leaves its only note takes the tag off the notebook's
// list, and the list of all tags is gathered again; the list only followed a new tag before.
TEST_F(MapEditTest, ATagEditedOutOfItsOnlyNoteLeavesTheNotebooksList)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}});
    note(1)->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "#old and #kept"}}});
    save();
    loaded();
    QlTopic *topic = tool()->getTopicFromId(note(1)->topicid());
    ASSERT_NE(topic, nullptr);
    ASSERT_EQ(topic->hashtags(), QStringLiteral("#old #kept"));
    commit(1, 3, QStringLiteral("about #kept"));
    ASSERT_EQ(note(1)->comments().value(0).toMap().value("text").toString(), "about #kept");
    EXPECT_EQ(tool()->getTopicFromId(note(1)->topicid())->hashtags(), QStringLiteral("#kept"));
    EXPECT_TRUE(DelayedCall::isPending(canvas(), QStringLiteral("UpdateHashtags")));
}

TEST_F(MapEditTest, EmptiedBareTitleDeletesTheNodeAndSelectsANeighbour)
{
    addTree();
    loaded();
    commit(3, 1, "");
    EXPECT_EQ(canvas()->nodeForNoteId(nid(3)), nullptr);
    EXPECT_EQ(tool()->getNoteFromId(nid(3)), nullptr);
    EXPECT_EQ(selectedIds(), QStringList{"02"});
    // One step brings the note back.
    EXPECT_EQ(undo()->undoActionName(), "deleteNoteTree");
    undo()->undo();
    EXPECT_NE(tool()->getNoteFromId(nid(3)), nullptr);
    // With the side-notes editor open the node stays, untitled.
    m_board->sideEditor = true;
    commit(2, 1, "");
    ASSERT_NE(canvas()->nodeForNoteId(nid(2)), nullptr);
    EXPECT_TRUE(note(2)->notetitle().isEmpty());
}

// A connector only points at its nodes: one whose node is deleted must not stay behind on the
// canvas or in its tiled layer (which draws it and reads both ends) until the next load.
TEST_F(MapEditTest, ADeletedNodesConnectorsGoWithIt)
{
    addTree();
    note(4)->appendTextComment("corvanelle3app://note/" + nid(3));
    note(4)->appendTextComment("corvanelle3app://note/" + nid(2));
    save();
    loaded();
    ASSERT_NE(canvas()->tiledView(), nullptr);
    ASSERT_EQ(canvas()->links().size(), 2u);
    commit(3, 1, "");
    ASSERT_EQ(canvas()->nodeForNoteId(nid(3)), nullptr);
    std::set<const MindMapNote *> listed;
    for (const NodePtr &n : canvas()->notes())
        listed.insert(n.get());
    const std::pair<const char *, std::vector<LinkPtr>> holders[] = {
        {"canvas", canvas()->links()}, {"layer", canvas()->tiledView()->mapLayer().links()}};
    for (const auto &[name, links] : holders) {
        SCOPED_TRACE(name);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_TRUE(listed.count(links.front()->srcNote));
        EXPECT_TRUE(listed.count(links.front()->dstNote));
        EXPECT_EQ(links.front()->dstNote, canvas()->nodeForNoteId(nid(2)));
    }
}

// A new title changes the excerpt only where the title was the excerpt: a blank new node
// given its first title keeps no excerpt (else it would show, search and export the title twice,
// and Down from the title would open an editor on an excerpt that is not drawn).
TEST_F(MapEditTest, ATitleChangesTheExcerptOnlyWhereTheTitleWasTheExcerpt)
{
    addNote(1, {{"notetitle", "same"}, {"highlight_text", "same"}, {"mindpos", "0,0"}});
    addNote(2, {{"mindpos", "0,1000"}});
    addNote(3, {{"notetitle", "title"}, {"highlight_text", "excerpt"}, {"mindpos", "0,2000"}});
    save();
    loaded();
    const struct
    {
        int n;
        const char *excerpt; // after the new title
    } cases[] = {{1, "other"}, {2, ""}, {3, "excerpt"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        commit(c.n, 1, "other");
        EXPECT_EQ(note(c.n)->notetitle(), "other");
        EXPECT_EQ(note(c.n)->highlight_text(), c.excerpt);
    }
    EXPECT_EQ(note(2)->nextEditableSubIndex(1), 3) << "the blank node's next item is a comment";
}

// ---- Map search ----

TEST_F(MapEditTest, SearchGrammar)
{
    addNote(1, {{"notetitle", "alpha beta"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "gamma"}, {"highlight_text", "alpha in excerpt"}, {"mindpos", "0,500"}});
    addNote(3, {{"notetitle", "o'clock"}, {"highlight_style", "x3"}, {"mindpos", "0,1000"}});
    addNote(4, {{"notetitle", "délta"}, {"mindpos", "0,1500"}});
    addNote(5, {{"notetitle", "hidden alpha"}, {"zindex", -1}});
    save();
    struct Case
    {
        const char *text;
        QStringList ids;
    };
    const std::vector<Case> cases{
        {"alpha", {"01", "02"}},
        {"alpha beta", {"01"}},
        {"#OnlyTitle# alpha|gamma", {"01", "02"}},
        {"#OnlyTitle# alpha", {"01"}},
        {"DELTA", {"04"}},                 // case and accent folded
        {"\"clock", {"03"}},               // a double quote is searched as a single quote
        {"###COLOR3", {"03"}},
        {"###COLOR33", {}},                // two characters: plain text
        {"alpha\\beta", {"01"}},           // a backslash separates words
        {"x') or (1=1", {}},               // words are values, never predicate text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QStringList got;
        for (const QString &id : mapSearchMatches(tool().get(), kTopic, c.text))
            got << id.right(2);
        got.sort();
        EXPECT_EQ(got, c.ids);
    }
}

TEST_F(MapEditTest, SearchLightsReferencesAndDimsTheRest)
{
    const QString other = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B");
    addNote(1, {{"notetitle", "local"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "reference"}, {"evernoteid", nid(9)}, {"mindpos", "0,800"}});
    addNote(9, {{"notetitle", "target words"}})->setTopicid(other);
    save();
    EXPECT_EQ(mapSearchMatches(tool().get(), kTopic, "target"), QStringList{nid(2)});
    loaded();
    m_view->setSearchText("local");
    EXPECT_FALSE(node(1)->flags().deactive);
    EXPECT_TRUE(node(2)->flags().deactive);
    EXPECT_FALSE(m_view->isEmpty());
    m_view->setSearchText("nothing at all");
    EXPECT_TRUE(m_view->isEmpty());
    // A note map never dims.
    m_view->setCurrNote(nid(1));
    m_view->setSearchText("nothing at all");
    EXPECT_FALSE(node(1)->flags().deactive);
}

// ---- PDF ----

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(MapEditTest, PdfPageWithOneNoteLinkPerBadge)
{
    addNote(1, {{"notetitle", "root title"}, {"mindpos", "0,0"},
                {"mindlinks", nid(2) + "|" + nid(3)},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "#tag"}}}}});
    // Notes from a document page show their page in a badge.
    addNote(2, {{"notetitle", "first child"}, {"startpage", 3}, {"startpos", "10,20"}});
    addNote(3, {{"notetitle", "second child"}});
    addNote(4, {{"notetitle", "free node"}, {"mindpos", "0,3000"}, {"startpage", 7},
                {"startpos", "1,2"}});
    save();
    loaded();
    // Scroll locks must not keep the page from showing the whole map.
    m_view->lockScroll = true;
    setZoom(2, QPointF(50, 50));
    int badges = 0;
    for (const NodePtr &n : canvas()->notes())
        badges += n->badgeFrame().isEmpty() ? 0 : 1;
    ASSERT_GE(badges, 2);
    QTemporaryDir dir;
    const QString path = dir.filePath("map.pdf");
    EXPECT_EQ(m_view->renderToPDFFile(path, QSizeF(612, 792)), badges);
    EXPECT_DOUBLE_EQ(zoom(), 2);
    EXPECT_EQ(offset(), QPointF(50, 50));
    EXPECT_TRUE(canvas()->selViewLst().empty());

    const QString info = run("pdfinfo", {path});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\b"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792"))) << info.toStdString();
    // Ligatures the shaper chose read back as their letters.
    const QString text =
        run("pdftotext", {path, "-"}).normalized(QString::NormalizationForm_KC);
    for (const char *title : {"root title", "first child", "second child", "free node"})
        EXPECT_TRUE(text.contains(title)) << title << " in " << text.toStdString();
    const QString json = run("qpdf", {"--json", path});
    int links = 0;
    for (const NodePtr &n : canvas()->notes())
        if (!n->badgeFrame().isEmpty()) {
            EXPECT_EQ(json.count("corvanelle3app://note/" + n->noteid()), 1);
            ++links;
        }
    EXPECT_EQ(json.count("corvanelle3app://note/"), links);
}

TEST_F(MapEditTest, WaitDisplayEndsAfterTheTilesSettle)
{
    addTree();
    loaded();
    QStringList posted;
    QObject observer;
    for (const char *name : {"WaitHUD", "StopWaitHUD"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, name, m_view, [&](const Notification &n) { posted << n.name; });
    m_view->mindmapView()->tiledView()->setNeedsDisplay();
    m_view->showRenderWait(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted.contains("StopWaitHUD"); }, 20000));
    // A view outside this map asks for nothing here.
    posted.clear();
    QWidget elsewhere;
    m_view->showRenderWait(&elsewhere);
    QTest::qWait(300);
    EXPECT_TRUE(posted.isEmpty());
}

} // namespace
} // namespace maptest
