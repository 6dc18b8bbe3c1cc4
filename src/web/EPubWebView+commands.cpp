// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpt commands of the chapter view: the selection into a highlight note, and acting on the
// note whose highlight has the focus. The page has no synchronous answers, so a note that
// must exist when a command returns is made here from the mirrored selection under a new id;
// the page then draws it and its next list is reconciled as usual.
#include "EPubWebView.h"

#include "EpubChapter.h"

#include "EpubNoteLinks.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

namespace {

// Escaping is left to Qt's JSON writer, so quotes, backslashes and line ends in a note's text
// reach the script as escapes and cannot end the literal early. The result brings its own quotes:
// callers put it into a script bare.
QString jsLiteral(const QString &s)
{
    // The string is wrapped in an array to make a JSON document; a"b is written as ["a\"b"], and
    // dropping the first and last byte leaves "a\"b".
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString newHighlightStyle()
{
    // performSelectionAction writes this same default just before it makes a highlight, which is
    // how a colour picked in the menu reaches the new note.
    const QString s = UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("default_highlightStyle"));
    return s.isEmpty() ? QStringLiteral("quills-annotation0") : s;
}

} // namespace

QString EPubWebView::GetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Anything missing counts as an empty selection: without "collapsed" the default is true, and
// without a "record" object there are no nodes and offsets to build a note's positions from. So a
// state the page has not filled yet reads as empty too.
bool EPubWebView::isSelectionEmpty() const
{
    const QJsonObject sel = m_state.value(QStringLiteral("selection")).toObject();
    return sel.value(QStringLiteral("collapsed")).toBool(true) ||
           !sel.value(QStringLiteral("record")).isObject();
}

// Reads the mirror in m_state, not the page. highlightFromSelection replaces that mirror with a
// collapsed selection, so a command that needs the words must read them before it makes the
// highlight.
QString EPubWebView::selectionText() const
{
    return EpubChapter::correctSelectionText(
        m_state.value(QStringLiteral("selection")).toObject().value(QStringLiteral("text")).toString());
}

// The conditions are tested here and again in highlightFromSelection, because the selection or the
// right to edit can change while the delay runs.
void EPubWebView::highlight(double delaySeconds)
{
    if ((m_observer && m_observer->notEditable(this)) || isSelectionEmpty())
        return;
    // Seconds become milliseconds, so 0.4 waits 400. With this view as the timer's context, the
    // call is dropped if the view is destroyed first.
    if (delaySeconds > 0)
        QTimer::singleShot(int(delaySeconds * 1000), this, [this] { highlightFromSelection(); });
    else
        highlightFromSelection();
}

// Makes the note from the mirrored selection, asks the page to draw it, then moves the mirror on
// as if the page had already answered. Returns nullptr when editing is refused, nothing is
// selected, there is no observer, or the observer makes no note; callers must test for that.
QlBookNote *EPubWebView::highlightFromSelection()
{
    if ((m_observer && m_observer->notEditable(this)) || isSelectionEmpty() || !m_observer)
        return nullptr;
    m_observer->dismissReference(this);
    const QJsonObject sel = m_state.value(QStringLiteral("selection")).toObject();
    const QJsonObject record = sel.value(QStringLiteral("record")).toObject();
    const QString id = GetUUID();
    const QString style = newHighlightStyle();

    // The group opens before the note is made, so that creating it and filling in its first values
    // belong to one undo step. Callers that change more afterwards open a group of their own.
    m_observer->beginUndoGroup(this, QStringLiteral("newNote"), id, m_observer->currTopicId(this));
    QlBookNote *note = m_observer->webViewNewBookNote(this, id);
    if (note) {
        note->setHighlight_style(style);
        // The start is stored as node, offset and percent joined by bars, the percent with six
        // decimals: offset 12 at 0.25 ends in "|12|0.250000". The end position below has no
        // percent.
        note->setStartpos(QStringLiteral("%1|%2|%3")
                              .arg(record.value(QStringLiteral("_startNode")).toString())
                              .arg(record.value(QStringLiteral("_startOffset")).toInt())
                              .arg(QString::number(sel.value(QStringLiteral("percent")).toDouble(0), 'f', 6)));
        note->setEndpos(QStringLiteral("%1|%2")
                            .arg(record.value(QStringLiteral("_endNode")).toString())
                            .arg(record.value(QStringLiteral("_endOffset")).toInt()));
        // The level is the number of notes already listed, so it must be read before the append:
        // the first note gets 0, the fourth gets 3.
        note->setZLevel(int(m_bookNotes.size()));
        QString text = selectionText();
        // Each run of line ends becomes a single one, whatever its mix of characters: "a\r\n\r\nb"
        // is stored as "a\nb".
        static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
        text.replace(lineEnds, QStringLiteral("\n"));
        note->setHighlight_text_title(text);
        m_bookNotes.append(note);
    }
    m_observer->endUndoGroup(this);
    // The page draws it, focuses it and lists it; its list is then reconciled.
    evaluateJavaScript(QStringLiteral("focusItem = null;highlightSelection(%1,%2);").arg(jsLiteral(style), jsLiteral(id)));
    // The page reports its new focus and selection only later. Setting both here lets currNote()
    // find the new note at once, and makes isSelectionEmpty() true, so a second command cannot
    // make another note from the same words.
    m_state.insert(QStringLiteral("focus"), id);
    QJsonObject collapsed{{QStringLiteral("collapsed"), true}};
    m_state.insert(QStringLiteral("selection"), collapsed);
    return note;
}

QlBookNote *EPubWebView::currNote()
{
    // The focus is a string only while a highlight has it; clearFocus() stores a JSON null, which
    // gives nullptr here.
    const QJsonValue focus = m_state.value(QStringLiteral("focus"));
    return focus.isString() ? findNote(focus.toString()) : nullptr;
}

// A note without a group stands for itself, and null stays null. A grouped note gives the group's
// note, or nullptr when there is no observer or it finds none, so callers must test the result
// even when they passed a note.
QlBookNote *EPubWebView::groupNoteOf(QlBookNote *note)
{
    if (!note || note->groupnoteid().isEmpty())
        return note;
    return m_observer ? m_observer->noteFromId(this, note->groupnoteid()) : nullptr;
}

// Nothing is deleted yet: only the id is kept and the timer started, so no note pointer has to
// stay valid over the wait. Without a focused note the id is empty.
void EPubWebView::delHighlight()
{
    QlBookNote *note = currNote();
    m_deleteNoteId = note ? note->noteid() : QString();
    m_deleteTimer->start();
}

void EPubWebView::showHighlight()
{
    QlBookNote *note = currNote();
    if (!note || !m_observer)
        return;
    const QString topic = m_observer->currTopicId(this);
    m_observer->beginUndoGroup(this, QStringLiteral("hideMultiNotes"), QString(), topic);
    // The new state comes from the focused note alone and is given to the whole family; the
    // members are not flipped one by one. A shown note with a hidden child ends with both hidden.
    const bool hide = !note->hidden();
    const auto tool = QlModelTool::globalInstance();
    QList<QlBookNote *> family;
    if (tool)
        family = tool->getNotesFromIds(tool->getAllChildnotesOfNote(note));
    // The note itself is added when the child list lacks it, and also when there is no tool and
    // the list is empty, so the focused note changes in either case.
    if (!family.contains(note))
        family.prepend(note);
    const QDateTime now = QDateTime::currentDateTime();
    for (QlBookNote *n : std::as_const(family)) {
        n->setHidden(hide);
        n->setNote_date(now);
    }
    m_observer->setTopicDirty(this, topic);
    m_observer->endUndoGroup(this);
    // Posted after the undo group is closed, when all members already have their new state and
    // date.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this,
        {{QStringLiteral("topicid"), topic}, {QStringLiteral("noteid"), note->noteid()}});
}

void EPubWebView::setCurrentNote(const QString &noteid, bool hasMenu)
{
    Q_UNUSED(hasMenu); // the note menus open from the focus event
    evaluateJavaScript(QStringLiteral("setFocus(%1);").arg(jsLiteral(noteid)));
    // Mirrored at once, so that a command which follows directly acts on this note and does not
    // wait for the page's focus event.
    m_state.insert(QStringLiteral("focus"), noteid);
}

void EPubWebView::clearFocus()
{
    evaluateJavaScript(QStringLiteral("clearFocus();"));
    m_state.insert(QStringLiteral("focus"), QJsonValue());
}

// Adds the selected words as a text comment to the note open in the editor, or to its group's
// note. No highlight is made, so the selection stays as it is.
void EPubWebView::setCommentHighlight()
{
    if (!m_observer)
        return;
    const QString text = selectionText();
    QlBookNote *note = groupNoteOf(m_observer->noteInEdit(this));
    if (!note)
        return;
    m_observer->beginUndoGroup(this, QStringLiteral("addNoteComment"), note->noteid(), note->topicid());
    QVariantMap comment{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("TextNote")}};
    // The author key is written only when there is a name; otherwise the comment has no such key
    // at all.
    const QString author = m_observer->authorOfEdit(this);
    if (!author.isEmpty())
        comment.insert(QStringLiteral("author"), author);
    // This is a copy of the list: the appended comment takes effect only when the list is handed
    // back to the note below.
    QVariantList comments = note->notes();
    comments.append(comment);
    note->setNotesAndUpdateMediaList(comments);
    note->setNote_date(QDateTime::currentDateTime());
    m_observer->setTopicDirty(this, note->topicid());
    m_observer->endUndoGroup(this);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
}

// The note in the editor takes the title first. Without one, the note named by "currRangeId" is
// used, raised to its group's note and then looked up through findNote, so a group note this view
// cannot find leaves no target and nothing happens.
void EPubWebView::setTitleHighlight()
{
    if (!m_observer)
        return;
    QlBookNote *target = m_observer->noteInEdit(this);
    if (!target) {
        const QString rangeId = m_state.value(QStringLiteral("currRangeId")).toString();
        QlBookNote *group = groupNoteOf(rangeId.isEmpty() ? nullptr : m_observer->noteFromId(this, rangeId));
        target = group ? findNote(group->noteid()) : nullptr;
    }
    if (!target)
        return;
    m_observer->setNoteTitle(this, selectionText(), target);
}

// Makes a highlight from the selection, links it to the note at the current range and marks the
// same words as bold in that note's text. The target is settled before the highlight is made, so a
// missing target leaves no new note behind.
void EPubWebView::setEmphasisHighlight()
{
    if (!m_observer)
        return;
    const QString rangeId = m_state.value(QStringLiteral("currRangeId")).toString();
    QlBookNote *group = groupNoteOf(rangeId.isEmpty() ? nullptr : m_observer->noteFromId(this, rangeId));
    QlBookNote *target = group ? findNote(group->noteid()) : nullptr;
    if (!target)
        return;
    // This opens and closes its own undo group, so it has to finish before the "changeTitle" group
    // begins below.
    QlBookNote *note = highlightFromSelection();
    if (!note)
        return;
    m_observer->beginUndoGroup(this, QStringLiteral("changeTitle"), target->noteid(), target->topicid());
    const QString trimmed = note->highlight_text().trimmed();
    target->addNoteLink(note);
    QString text = target->highlight_text();
    // Empty words must not reach the replacements: replacing an empty string would insert the
    // stars around every character of the text.
    if (!text.isEmpty() && !trimmed.isEmpty()) {
        const QString emphasis = QStringLiteral("**%1**").arg(trimmed);
        // Plain first, then every occurrence emphasised: each ends up emphasised once.
        text.replace(emphasis, trimmed);
        // With "b" selected, "a **b** c b" first becomes "a b c b" and then "a **b** c **b**".
        // Without the plain step the first word would get a second pair of stars.
        text.replace(trimmed, emphasis);
        target->setHighlight_text(text);
        // The new highlight takes colour 11, or 9 when the target already has 11, so the two
        // differ in colour.
        const int colour = EpubChapter::highStyleColorType(target->highlight_style()) == 11 ? 9 : 11;
        note->setHighlight_style(getHighlightStyleFromColorType(colour, 0));
        // The page drew the highlight in the default style when it was made, so the changed style
        // has to be sent to it as well.
        evaluateJavaScript(QStringLiteral("focusId(%1);setFocusCss(%2,'','');")
                               .arg(jsLiteral(note->noteid()), jsLiteral(note->highlight_style())));
    }
    m_observer->setTopicDirty(this, m_observer->currTopicId(this));
    m_observer->endUndoGroup(this);
}

void EPubWebView::mergeIntoNote()
{
    if (!m_observer)
        return;
    QlBookNote *target = groupNoteOf(m_observer->noteInEdit(this));
    if (!target)
        return;
    // Made before the group below opens, as it runs an undo group of its own. Without a usable
    // selection it gives nullptr, and nothing is merged.
    QlBookNote *note = highlightFromSelection();
    m_observer->beginUndoGroup(this, QStringLiteral("groupMultiNotes"), QString(), target->topicid());
    if (note) {
        note->setHighlight_style(target->highlight_style());
        target->addNoteLink(note);
        m_observer->setTopicDirty(this, target->topicid());
    }
    m_observer->endUndoGroup(this);
}

// Brings one comment's text in the page up to date in two steps: it asks the page for the text it
// shows, and writes only when that differs. A comment with HTML skips both, and all highlights are
// loaded again if the chapter is loaded.
void EPubWebView::setCurrentNoteText(const QString &text, const QString &html, const QString &noteid,
                                     int index)
{
    if (!html.isEmpty()) {
        if (m_loaded)
            loadHighlights();
        return;
    }
    QString converted = text;
    // The page keeps line breaks as tags, so the text is converted before the comparison;
    // otherwise a text of several lines would always look changed.
    converted.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    evaluateJavaScript(QStringLiteral("focusId(%1);(focusItem && focusItem._noteLinks && focusItem._noteLinks[%2]) "
                                      "? focusItem._noteLinks[%2]._text : null;")
                           .arg(jsLiteral(noteid))
                           .arg(index),
                       [this, converted, index](const QVariant &current) {
                           // An invalid answer also turns into an empty string. The validity test
                           // keeps it from passing as equal to an empty text, so the text is
                           // written in that case.
                           if (current.toString() == converted && current.isValid())
                               return;
                           evaluateJavaScript(QStringLiteral("setHighlightNote(%1,%2);changeLocation('/events/highlightChangedNoMenu');")
                                                  .arg(jsLiteral(converted))
                                                  .arg(index));
                       });
}

// An empty hash means the picture was removed. Otherwise the stored bytes are put into the media
// folder as a file and the page is given the file's name, not the bytes.
void EPubWebView::setCurrentNoteImage(const QString &hash, const QString &noteid, int index)
{
    if (!m_loaded)
        return;
    if (hash.isEmpty()) {
        // The comment went: the page draws the note's comments as the store now holds them.
        loadHighlights();
        return;
    }
    // Written beside our page, under a name made of the hash alone; a hash of another shape
    // names no file.
    QString name;
    const QString folder = mediaFolder();
    const auto tool = QlModelTool::globalInstance();
    if (QlDocIdentity::isByteHash(hash) && !folder.isEmpty() && tool) {
        const QByteArray bytes = tool->getMediaFromHash(hash);
        const QString file = QStringLiteral("hnote_%1.png").arg(hash);
        const QString path = QDir(folder).filePath(file);
        if (!bytes.isEmpty()) {
            // The name comes from the hash of the picture, so a file already there is used as it
            // stands and not written again.
            bool there = QFile::exists(path);
            if (!there) {
                // QSaveFile puts the file in place only on commit. A write that fails halfway
                // therefore leaves no partial picture that the existence test would accept next
                // time.
                QSaveFile out(path);
                there = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
            }
            if (there)
                name = file;
        }
    }
    // Sent in every case: when there are no bytes, or the file could not be written, the name is
    // still empty and the page gets an empty string.
    evaluateJavaScript(QStringLiteral("focusId(%1);setHighlightImage(%2,%3);")
                           .arg(jsLiteral(noteid), jsLiteral(name))
                           .arg(index));
}

void EPubWebView::setCurrentNoteAudio(const QString &hash, const QString &noteid, int index)
{
    if (!m_loaded)
        return;
    if (hash.isEmpty()) {
        loadHighlights();
        return;
    }
    const auto tool = QlModelTool::globalInstance();
    // The length is worked out here from the stored sound and sent as finished text, next to the
    // hash.
    const QString duration =
        EpubNoteLinks::durationText(EpubNoteLinks::audioDurationSeconds(hash, tool.get()));
    evaluateJavaScript(QStringLiteral("focusId(%1);setHighlightAudio(%2,%3,%4);")
                           .arg(jsLiteral(noteid), jsLiteral(hash))
                           .arg(index)
                           .arg(jsLiteral(duration)));
}

void EPubWebView::zoomSelectFromStartPoint(const QPointF &start, const QPointF &end)
{
    if (!m_loaded || (m_observer && m_observer->notEditable(this)))
        return;
    // The note is made here from the selection the page answers, as for a selection made by
    // the pointer: the page's list only brings notes already made.
    const QString page = m_pageFile;
    evaluateJavaScript(QStringLiteral("multiSelect(%1,%2,%3,%4);")
                           .arg(qRound(start.x()))
                           .arg(qRound(start.y()))
                           .arg(qRound(end.x()))
                           .arg(qRound(end.y())),
                       [this, page](const QVariant &answer) {
                           // Text that does not parse gives an empty object, whose missing
                           // "collapsed" counts as true, so a bad answer is dropped below like an
                           // empty selection.
                           const QJsonObject sel = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
                           // The answer comes later, when another chapter may be shown. Comparing
                           // the page file from the time of the question keeps an old selection
                           // from making a note in the wrong chapter.
                           if (page != m_pageFile || !m_loaded || sel.value(QStringLiteral("collapsed")).toBool(true)
                               || !sel.value(QStringLiteral("record")).isObject())
                               return;
                           // highlightFromSelection reads only the mirror, so the answer has to be
                           // stored there first.
                           m_state.insert(QStringLiteral("selection"), sel);
                           highlightFromSelection();
                       });
}

void EPubWebView::stopZoomSelect()
{
    evaluateJavaScript(QStringLiteral("closeMultiSelect();"));
}

// Picks where a menu points. In a view of 800 by 600, a highlight starting at (100, 200) gives
// that point and atTop true; one starting at (100, 50) is too near the top, so its bottom right
// corner is used and atTop is false. The pointer atTop must not be null, as it is written on both
// paths.
QPointF EPubWebView::contextPoint(const QRectF &focus, const QSizeF &view, bool *atTop)
{
    const QPointF start = focus.topLeft();
    QPointF point;
    if (start.x() > 0 && start.x() < view.width() && start.y() > 70 && start.y() < view.height()) {
        point = start;
        *atTop = true;
    } else {
        point = focus.bottomRight();
        *atTop = false;
    }
    // A point less than 30 from an edge is replaced by the middle of the view, while atTop keeps
    // the value chosen above.
    if (point.x() < 30 || point.y() < 30 || point.x() > view.width() - 30 || point.y() > view.height() - 30)
        point = QPointF(view.width() / 2, view.height() / 2);
    return point;
}

// Sets m_popoverPoint from the focused highlight's corners. Without a focus or with fewer than
// four numbers it returns false and changes neither the point nor atTop.
bool EPubWebView::getContextPoint(bool *atTop)
{
    const QJsonArray p = m_state.value(QStringLiteral("focusPoints")).toArray();
    if (!m_state.value(QStringLiteral("focus")).isString() || p.size() < 4)
        return false;
    const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
    const double sx = s.size() >= 2 ? s.at(0).toDouble() : 0, sy = s.size() >= 2 ? s.at(1).toDouble() : 0;
    const double k = m_scale > 0 ? m_scale : 1;
    // Page values are divided by the scale first, and the scroll is taken off afterwards: 300 at
    // scale 1.5 with a scroll of 50 gives 150. The scale falls back to 1, so there is no division
    // by zero.
    const QRectF focus(QPointF(p.at(0).toDouble() / k - sx, p.at(1).toDouble() / k - sy),
                       QPointF(p.at(2).toDouble() / k - sx, p.at(3).toDouble() / k - sy));
    m_popoverPoint = contextPoint(focus, size(), atTop);
    return true;
}

void EPubWebView::refreshContextMenu()
{
    bool atTop = false;
    if (!getContextPoint(&atTop))
        return;
    emit contextMenuRequested(m_popoverPoint, atTop);
    openContextualMenuAt(m_popoverPoint, atTop);
}

namespace {

// A square of 10 by 10 around the point, for a popover to point at: (100, 50) gives a square whose
// corner is at (95, 45).
QRect editorRect(const QPointF &point)
{
    return QRect(QPoint(int(point.x()) - 5, int(point.y()) - 5), QSize(10, 10));
}

} // namespace

// The popover opens at m_popoverPoint, which is where the last menu was placed, so a menu should
// have been placed for this note before. Without a focused note nothing opens.
void EPubWebView::noteHighlight_i(int index)
{
    if (QlBookNote *note = currNote())
        NotePopoverEditor::sharedInstance()->noteHighlightViewTargetPopoverRectIndex(
            note, this, this, editorRect(m_popoverPoint), index);
}

void EPubWebView::paintHighlight_i(int index)
{
    if (QlBookNote *note = currNote())
        NotePopoverEditor::sharedInstance()->paintHighlightViewTargetPopoverRectIndex(
            note, this, this, editorRect(m_popoverPoint), index);
}

void EPubWebView::audioHighlight_i(int index)
{
    if (QlBookNote *note = currNote())
        NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(
            note, this, this, editorRect(m_popoverPoint), index);
}

void EPubWebView::copyHighlight()
{
    if (QlBookNote *note = currNote())
        NotePopoverEditor::sharedInstance()->copyHighlight(note);
}

void EPubWebView::pasteHighlight()
{
    QlBookNote *note = currNote();
    // The answer is the reason for a refusal, ready to be shown; an empty one means there is
    // nothing to tell.
    if (const QString refusal = NotePopoverEditor::sharedInstance()->pasteHighlight(note); !refusal.isEmpty())
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->showHUD(refusal, this, 3.0);
    if (m_loaded && note)
        loadHighlights(); // its comments changed: the page shows them anew
}
