// SPDX-License-Identifier: AGPL-3.0-or-later
// Writing in-place edits back into the note: title, excerpt, comments and linked-note text,
// each commit one undo step.
#include "MindMapCanvas.h"
#include "EditCommit.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "NoteTitleBackView.h"

#include <app/QlCoachTaskManager.h>
#include <cards/NoteCardCell.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <widgets/StyledTextEditor.h>

#include <QDateTime>
#include <QSizeF>

#include <cmath>
#include <utility>

namespace mindmap {

namespace {

// Tells whether a run is free of formatting that would need the rich form. Bold, italic and
// underline are not looked at here, since richBy judges them by its own rule. A size or colour
// that is not set counts as plain.
bool plainRun(const QVariantMap &a, const RichRules &rules)
{
    const QVariant size = a.value(TextAttribute::FontSize);
    // The plain size is one above the base, within 0.01: with a base of 14, a run at 15 is plain
    // and a run at 14 makes the text rich.
    if (size.isValid() && std::abs(size.toDouble() - (rules.baseFontSize + 1)) > 0.01)
        return false;
    if (a.value(TextAttribute::Strikethrough).toInt() != 0)
        return false;
    if (a.value(QStringLiteral("kern")).toDouble() != 0)
        return false;
    const QVariant fg = a.value(TextAttribute::ForegroundColor);
    if (fg.isValid() && !isNormalTextColor(fg.value<QColor>(), rules.textColor))
        return false;
    if (a.value(QStringLiteral("headIndent")).toDouble() != 0 ||
        a.value(QStringLiteral("firstLineHeadIndent")).toDouble() != 0)
        return false;
    const QVariant bg = a.value(TextAttribute::BackgroundColor);
    if (bg.isValid()) {
        const QColor c = bg.value<QColor>();
        // Distance of the RGB components to the clear colour (0, 0, 0).
        const double d = std::sqrt(c.redF() * c.redF() + c.greenF() * c.greenF() +
                                   c.blueF() * c.blueF());
        // Transparent and near-black backgrounds pass as plain. A grey of 0.02 in each component
        // gives d of about 0.035 and passes; 0.03 gives about 0.052 and is rich unless alpha is 0.
        if (c.alpha() != 0 && d >= 0.05)
            return false;
    }
    return true;
}

// One run that is not plain makes the whole text rich; a text without runs is plain.
bool richBy(const AttributedString &text, const RichRules &rules, bool comment)
{
    for (const AttributeRun &run : text.runs()) {
        const QVariantMap &a = run.attributes;
        const bool italic = a.value(TextAttribute::Italic).toBool();
        const bool bold = a.value(TextAttribute::Bold).toBool();
        const bool underline = a.value(TextAttribute::UnderlineStyle).toInt() != 0;
        // In a comment, italic, bold or underline each ask for the rich form. In an excerpt italic
        // does so only on its own: a bold run, or a bold italic one, still counts as plain if
        // plainRun accepts it.
        if (comment ? (italic || bold || underline) : (italic && !bold && !underline))
            return true;
        if (!plainRun(a, rules))
            return true;
    }
    return false;
}

// Guidance: every text written in the map, and every title.
void countMapWrite(bool title)
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    if (title)
        coach->setTaskNoteTitleCount(coach->taskNoteTitleCount() + 1);
    // Runs for titles as well, so a title raises both counters by one.
    coach->setTaskMindMapWriteCount(coach->taskMindMapWriteCount() + 1);
}

QString withoutReturns(QString s)
{
    return s.remove(QChar(0x0D));
}

AttributedString withoutReturns(const AttributedString &text)
{
    AttributedString out = text;
    // Goes from the end so that a removal does not shift the positions still to be visited. The
    // other characters keep their attributes, which a round trip through a plain string would
    // lose.
    for (int i = out.length() - 1; i >= 0; --i)
        if (out.string().at(i) == QChar(0x0D))
            out.replace(TextRange{i, 1}, QString());
    return out;
}

} // namespace

// Also decides for the text of a linked note, which is stored as that note's excerpt.
bool isRichExcerpt(const AttributedString &text, const RichRules &rules)
{
    return richBy(text, rules, false);
}

bool isRichComment(const AttributedString &text, const RichRules &rules)
{
    return richBy(text, rules, true);
}

QString MindMapCanvas::authorForWriting() const
{
    // The cloud user is recorded only for shared notebooks, which need the cloud sync of a
    // later subsystem; until then deletions carry no author.
    return {};
}

// Despite its name this commits whichever part of the note subIndex selects. Text from the editor
// inside m_editBackView is taken through storedText(), and text from another editor is read
// straight from its document.
void MindMapCanvas::setNoteTitle(StyledTextEditor *editor, MindMapNote *node, int subIndex)
{
    if (!editor || !node)
        return;
    AttributedString text;
    if (m_editBackView && m_editBackView->textView() == editor)
        text = m_editBackView->storedText();
    else
        text = fromTextDocument(*editor->document());
    commitEditedText(text, node, subIndex);
}

// A note can have more than one node in the list, so the nodes that share its id are refreshed
// too. An empty id matches nothing but the node itself, otherwise unrelated nodes without an id
// would count as the same note.
void MindMapCanvas::refreshSameNote(MindMapNote *node)
{
    for (const NodePtr &p : m_notes)
        if (p.get() == node || (!node->noteid().isEmpty() && p->noteid() == node->noteid()))
            p->refreshInPlace();
}

// Expects a growth built before the edit, because its remembered bounds are the only record of
// where the tree ended. keepClear stands first in its condition so that the other trees are moved
// even when there is no tiled view to repaint.
void MindMapCanvas::relayoutAfterEdit(MindMapNote *node, const TreeGrowth &growth)
{
    MindMapNote *root = node->rootParent();
    const QRectF before = root->allBounds();
    node->layoutChildren();
    const QRectF after = root->allBounds();
    // The union covers the area the tree has left as well as the area it now takes; with the new
    // bounds alone, a tree that shrank would leave its old edge on screen.
    setNeedsDisplayInRect(before.united(after), root);
    // A node grown by its new text can reach the tree below.
    if (growth.keepClear(node) && m_tiledView)
        m_tiledView->setNeedsDisplay();
    refreshSelViews();
}

// Removes a node whose text was emptied, together with its subtree, first from the canvas and then
// from the database. The ids are copied at the top because they are still needed once the note is
// deleted.
void MindMapCanvas::deleteEmptyNode(MindMapNote *node)
{
    MindMapScrollView *sv = m_parentScrollView;
    QlBookNote *note = node->note();
    const QString noteid = node->noteid();
    const QString topicid = note ? note->topicid() : QString();
    // The selection goes to the previous sibling, else the next one, else the parent. This has to
    // be settled while the node is still linked into its tree.
    MindMapNote *neighbour = node->prevSibling();
    if (!neighbour)
        neighbour = node->nextSibling();
    if (!neighbour)
        neighbour = node->parentNote();
    // Holds the node through setNotes below, which drops it from the list; its dbTool() is still
    // called after that.
    NodePtr keep;
    for (const NodePtr &p : m_notes)
        if (p.get() == node)
            keep = p;
    // Collected before the node is detached. The node is inserted separately, so the filter below
    // drops it whether or not getAllNotes lists it.
    const std::vector<MindMapNote *> subtree = node->getAllNotes(false);
    QSet<const MindMapNote *> gone(subtree.begin(), subtree.end());
    gone.insert(node);
    node->removeFromParent(sv ? sv->topicFocusNote() : nullptr);
    std::vector<NodePtr> rest;
    for (const NodePtr &p : m_notes)
        if (!gone.contains(p.get()))
            rest.push_back(p);
    // Looked up among the remaining nodes, so a neighbour that is not in the list leaves the
    // selection empty instead of naming a node the canvas no longer holds.
    NodePtr neighbourPtr;
    for (const NodePtr &p : rest)
        if (p.get() == neighbour)
            neighbourPtr = p;
    if (neighbourPtr)
        setSelViewLst({MapSelEntry{neighbourPtr}});
    else
        setSelViewLst({});
    setNotes(std::move(rest));
    if (QlUndoManager *undo = undoManager()) {
        undo->beginUndoGroup(QStringLiteral("deleteNoteTree"),
                             {{QStringLiteral("noteid"), noteid},
                              {QStringLiteral("topicid"), topicid}});
        node->dbTool()->deleteBookNoteTree(noteid);
        // The deletion names a step of its own inside; this step keeps the commit's name.
        undo->beginUndoGroup(QStringLiteral("deleteNoteTree"),
                             {{QStringLiteral("noteid"), noteid},
                              {QStringLiteral("topicid"), topicid}});
        undo->endUndoGroup(false);
        undo->endUndoGroup();
    } else {
        node->dbTool()->deleteBookNoteTree(noteid);
    }
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), topicid},
                  {QStringLiteral("norefreshhighlights"), true}});
}

// subIndex picks the part: up to 1 the title, 2 the excerpt, from 3 the comments. With n comments,
// 3 to n + 2 edit an existing one and n + 3 appends. For n = 2 that makes 3 and 4 edits, 5 an
// append, and 6 just a refresh. A commit that changes nothing returns before an undo step is
// opened.
void MindMapCanvas::commitEditedText(const AttributedString &edited, MindMapNote *node,
                                     int subIndex)
{
    QlBookNote *note = node ? node->note() : nullptr;
    if (!note)
        return;
    // Keep the node alive through relayouts and deletions that drop it from the list.
    NodePtr keep;
    for (const NodePtr &p : m_notes)
        if (p.get() == node)
            keep = p;
    QlModelTool *tool = node->dbTool();
    // The tree as it lay before the edit: what the grown node runs into is moved off it.
    const TreeGrowth growth(this, node);
    const AttributedString attr = withoutReturns(edited);
    const QString text = withoutReturns(attr.string());
    const QString topicid = note->topicid();
    const QString noteid = note->noteid();
    const QVariantMap ids{{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), topicid}};
    const QVariantMap refresh{{QStringLiteral("topicid"), topicid},
                              {QStringLiteral("norefreshhighlights"), true}};
    const MapEnvironment &env = node->environment();
    const RichRules rules{env.baseFontSize, env.textColor};
    // Only the first commit into a note just made may join the step that made it.
    const NewNodeStep made = std::exchange(m_newNodeStep, {});
    const quint64 madeStep = made.noteid == noteid ? made.step : 0;
    QlUndoGroup group;
    auto begin = [&](const QString &name) { group.open(undoManager(), name, ids); };
    auto end = [&] { group.close(); };
    MindMapScrollView *sv = m_parentScrollView;
    // Called after the undo group is closed. Layout comes before the bounds update, which needs
    // the final frames, and the refresh is posted last. digest is false for titles and true for
    // excerpts and comments.
    auto finish = [&](bool digest) {
        relayoutAfterEdit(node, growth);
        tool->setTopicDirty(topicid);
        setNeedsDisplayInRect(node->frame(), node);
        if (sv)
            sv->updateMindMapBounds();
        if (digest)
            postToCanvas(QStringLiteral("ReloadDigestNotes"),
                         {{QStringLiteral("note"), recordValue(note)},
                          {QStringLiteral("command"), QStringLiteral("modify")}});
        postToCanvas(QStringLiteral("RefreshAfterDBChange"), refresh);
    };
    const QVariantList comments = note->comments();
    const int n = int(comments.size());

    if (subIndex <= 1) {
        const bool keepNode = MapBoardHost::installed()->sideNotesEditorOpen(this);
        // The title is left out on purpose of the test: a note that had nothing but a title is
        // bare, and clearing that title deletes it, unless the side-notes editor is open.
        const bool bare = note->mindlinks().isEmpty() && note->highlights().isEmpty() &&
                          comments.isEmpty() && note->highlight_pic().isEmpty() &&
                          note->highlight_text().isEmpty();
        if (text.isEmpty() && bare && !keepNode) {
            deleteEmptyNode(node);
            return;
        }
        // Null means a title was never set or was cleared. An empty but non-null title, such as
        // ideaAtNote gives, passes on to the draft check below.
        if (note->notetitle().isNull() && text.isEmpty())
            return;
        // Looks at the title as it was before this commit, so a draft that already has one does
        // not open its map again.
        if (note->notetitle().isEmpty() && note->mindlinks().isEmpty() && comments.isEmpty() &&
            note->highlight_pic().isEmpty() && note->highlight_text().isEmpty() &&
            note->draft()) {
            QPointer<MindMapCanvas> self(this);
            const QString id = noteid;
            DelayedCall::perform(this, QStringLiteral("openDraftMindMap"), 200, [self, id, tool] {
                if (!self)
                    return;
                // Looked up again by id because the note may have been deleted during the 200 ms;
                // the captured QPointer covers the canvas in the same way.
                QlBookNote *draft = tool->getNoteFromId(id);
                if (!draft)
                    return;
                // The window opens on the note itself: without it the board shows the notebook's
                // root space in place of the idea box just named.
                self->postToCanvas(QStringLiteral("OpenDraftMindMap"),
                                   {{QStringLiteral("note"), recordValue(draft)},
                                    {QStringLiteral("noteid"), id},
                                    {QStringLiteral("topicid"), draft->topicid()},
                                    {QStringLiteral("draft"), true}});
            });
        }
        const QString title = QlNoteMarkup::makeTitle(text);
        if (note->notetitle() == title)
            return;
        // Guidance counts every title written, a first one or not, and an emptied one too.
        countMapWrite(true);
        // madeStep is 0 unless this is the note made last. Otherwise it names the creating step,
        // so that making the node and naming it can be undone together.
        group.openJoining(undoManager(), madeStep, QStringLiteral("changeTitle"), ids);
        // Read before the title is set, so the choice below rests on the mode the note had when
        // the commit began.
        const bool autoTitleMode = note->autoTitleMode();
        // An emptied title is stored as null, which the null test above relies on when another
        // empty text is committed.
        note->setNotetitle(title.isEmpty() ? QString() : title);
        if (autoTitleMode) {
            note->setHighlight_text_title(title);
            // The excerpt text has just been replaced by the title, so rich text kept from before
            // would no longer match it.
            note->setHighlight_text_rtf(AttributedString());
        }
        note->setNote_date(QDateTime::currentDateTime());
        refreshSameNote(node);
        end();
        finish(false);
        return;
    }

    if (subIndex == 2) {
        const QString plain = QlNoteMarkup::highlightTextFromAttributedText(attr);
        const bool rich = isRichExcerpt(attr, rules);
        const AttributedString stored = note->highlight_text_rtf();
        // A plain edit matches only if no rich text is stored. Taking the formatting off a stored
        // rich "abc" leaves the words equal but still counts as a change. An excerpt emptied
        // completely is ignored by the test below.
        const bool sameRich = rich ? stored == attr : stored.length() == 0;
        if ((note->highlight_text() == plain && sameRich) || plain.isEmpty())
            return;
        countMapWrite(false);
        begin(QStringLiteral("changeTitle"));
        note->setHighlight_text_title(plain);
        note->setHighlight_text_rtf(rich ? attr : AttributedString());
        PDFPageView::updateTextCoordsOfNoteFromHighlightText(note, plain);
        note->setNote_date(QDateTime::currentDateTime());
        refreshSameNote(node);
        tool->setTopicDirty(topicid);
        end();
        finish(true);
        return;
    }

    if (subIndex > n + 3) {
        postToCanvas(QStringLiteral("RefreshAfterDBChange"), refresh);
        return;
    }
    if (text.isEmpty() && subIndex == n + 3)
        return;
    QByteArray rtf;
    QString html;
    // rtf and html are filled together and stay empty for plain text; the entry's type and the
    // comparison with the old comment both depend on that.
    if (isRichComment(attr, rules)) {
        rtf = Rtf::write(attr);
        html = toHtml(attr);
    }
    QVariantMap entry{{QStringLiteral("text"), text},
                      {QStringLiteral("type"), html.isEmpty() ? QStringLiteral("TextNote")
                                                              : QStringLiteral("HtmlNote")}};
    if (!html.isEmpty()) {
        entry.insert(QStringLiteral("html"), html);
        entry.insert(QStringLiteral("htmlSize"), QSizeF(0, 0));
        entry.insert(QStringLiteral("rtf"), rtf);
    }
    // Edits are made on a copy, so the returns below leave the note as it was.
    QVariantList list = comments;
    QlBookNote *linked = nullptr;
    QString linkedPlain;
    bool linkedRich = false;
    if (subIndex == n + 3) {
        list.append(entry);
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        coach->setTaskNoteCommentCount(coach->taskNoteCommentCount() + 1);
    } else {
        // The checks above keep subIndex between 3 and n + 2 here, so the index runs from 0 to n -
        // 1.
        const QVariantMap old = comments.at(subIndex - 3).toMap();
        if (old.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")) {
            // A link entry carries its own copy of the other note's text in q_htext, so the entry
            // and the linked note are both updated. This case is tested before the empty one, so
            // an emptied linked text keeps its entry.
            linkedPlain = QlNoteMarkup::highlightTextFromAttributedText(attr);
            linkedRich = isRichExcerpt(attr, rules);
            const QByteArray linkRtf = linkedRich ? Rtf::write(attr) : QByteArray();
            if (old.value(QStringLiteral("q_htext")).toString() == linkedPlain &&
                old.value(QStringLiteral("rtf")).toByteArray() == linkRtf)
                return;
            // Starts from the old entry to keep its other keys, above all the noteid that leads to
            // the linked note.
            QVariantMap changed = old;
            changed.insert(QStringLiteral("q_htext"), linkedPlain);
            if (linkedRich)
                changed.insert(QStringLiteral("rtf"), linkRtf);
            else
                changed.remove(QStringLiteral("rtf"));
            list[subIndex - 3] = changed;
            linked = tool->getNoteFromId(old.value(QStringLiteral("noteid")).toString());
        } else if (text.isEmpty() && rtf.isEmpty() && html.isEmpty()) {
            // Later comments move up one place: of three, removing subIndex 4 turns the comment at
            // 5 into the one at 4.
            list.removeAt(subIndex - 3);
        } else {
            // Both are compared because formatting can change while the words stay the same.
            if (old.value(QStringLiteral("text")).toString() == text &&
                old.value(QStringLiteral("rtf")).toByteArray() == rtf)
                return;
            list[subIndex - 3] = entry;
        }
    }
    countMapWrite(false);
    QlTopic *topic = tool->getTopicFromId(topicid);
    // Both tag states must be read before the comments are replaced, since they are compared with
    // the result afterwards.
    const qsizetype hashtagsBefore = topic ? topic->hashtags().size() : 0;
    const QStringList noteTagsBefore = note->hashtags();
    begin(QStringLiteral("changeTitle"));
    note->setNotesAndUpdateMediaList(list);
    note->setNote_date(QDateTime::currentDateTime());
    // Null if the edited comment is not a link or its note was not found; then just this note's
    // own entry changes. Otherwise both notes are written inside the same undo group.
    if (linked) {
        linked->setHighlight_text_title(linkedPlain);
        linked->setHighlight_text_rtf(linkedRich ? attr : AttributedString());
        linked->setNote_date(QDateTime::currentDateTime());
        PDFPageView::updateTextCoordsOfNoteFromHighlightText(linked, linkedPlain);
    }
    refreshSameNote(node);
    tool->setTopicDirty(topicid);
    // A tag new to the notebook, or one taken off the note: the notebook's list follows.
    if (topic && (topic->hashtags().size() > hashtagsBefore || note->tookHashtagOff(noteTagsBefore))) {
        tool->clearHashtagsOfTopic(topicid);
        tool->savedb();
        DelayedCall::perform(this, QStringLiteral("UpdateHashtags"), 2000, [this] {
            postToCanvas(QStringLiteral("UpdateHashtags"), {});
        });
    }
    end();
    finish(true);
}

} // namespace mindmap
