// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptCommands.h"

#include "ScriptCodes.h"
#include "ScriptModelBridge.h"
#include "ScriptObjects.h"

#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/TextLimits.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>

#include <limits>
#include <optional>
#include <utility>

namespace {

// Answers script requests by looking notes and notebooks up by id through the shared model tool
// and handing them to scriptprops or notescript to be put into script form. Arguments arrive as
// loosely typed variants, so the commands check them with the helpers here and answer an ill-typed
// one with an empty result, false or nothing at all. Editing commands pass refuseReadOnly, change
// the model and then call save; both may leave a reason in m_failure, which the caller collects
// with takeFailure. Dragging differs: it posts a notification and saves nothing itself.
const QString kHighlightLinkType = QStringLiteral("com.ambrex.quillon.highlightLink");

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Takes the integer types a bus value may arrive as and widens them to one signed type. Doubles,
// booleans and numeric strings give nullopt, so each caller decides for itself whether to take
// those.
std::optional<qint64> integerOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // Above the signed maximum the cast would wrap: 9223372036854775808 would come out
        // negative and could pass for a real value.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(value.toULongLong());
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// A code has to fit 32 unsigned bits. 'TxCt' arrives as 1417167732 and passes; 4294967296 is
// refused, where a bare cast would cut it to 0.
std::optional<quint32> codeOf(const QVariant &value)
{
    const std::optional<qint64> n = integerOf(value);
    if (!n || *n < 0 || *n > qint64(0xFFFFFFFFu))
        return std::nullopt;
    return quint32(*n);
}

// Booleans of the scripting layer are numbers; D-Bus booleans count as well.
std::optional<bool> flagOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Not left to integerOf, which refuses doubles. A nonzero value counts as true, so 0.5 is
    // true.
    if (value.typeId() == QMetaType::Double)
        return value.toDouble() != 0;
    if (const std::optional<qint64> n = integerOf(value))
        return *n != 0;
    return std::nullopt;
}

// A list of note specifiers: note ids; items of another kind are skipped. No list: nullopt.
std::optional<QStringList> scriptNoteIds(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList ids;
    for (const QVariant &item : value.toList())
        if (isString(item))
            ids << item.toString();
    return ids;
}

void refreshTopic(const QString &topicid)
{
    QlAppServices::instance().refreshTopic(topicid);
}

std::shared_ptr<QlModelTool> tool()
{
    return QlModelTool::globalInstance();
}

} // namespace

// The provider is kept, not called: dragNotesToNote asks it for the sender at each drag. An empty
// one is allowed and gives a null sender.
ScriptCommands::ScriptCommands(DragObjectProvider dragObject)
    : m_dragObject(std::move(dragObject))
{}

// Hands the failure over and clears it in one step, so a second call gets nullopt. Reading
// commands leave m_failure alone, so a failure nobody took stays until the next edit reaches
// refuseReadOnly.
std::optional<ScriptCommands::Failure> ScriptCommands::takeFailure()
{
    return std::exchange(m_failure, std::nullopt);
}

// Called by the editing commands once their arguments are checked and before the first change.
// True means stop: the failure is recorded and nothing was touched.
bool ScriptCommands::refuseReadOnly(QlModelTool &tool)
{
    m_failure.reset();
    store::Context *context = tool.managedObjectContext();
    if (!context || !context->store() || !context->store()->readOnly())
        return false;
    m_failure = Failure{QStringLiteral("com.ambrex.Corvanelle.Error.ReadOnly"),
                        QStringLiteral("The notebook database is open for reading only: nothing "
                                       "was changed.")};
    return true;
}

// Script edits reach no undo group and no save timer of a window: they are marked for sync and
// saved here, so a change made by a script is neither lost at a crash nor missed by sync. A
// change still unsaved afterwards is answered as pending, never as done.
void ScriptCommands::save(QlModelTool &tool, const QString &topicid)
{
    // Marked before savedb, so that the mark is in place when the save runs. deleteNotes passes no
    // topic, having marked each notebook it touched.
    if (!topicid.isEmpty())
        tool.setTopicDirty(topicid);
    tool.savedb();
    store::Context *context = tool.managedObjectContext();
    // Changes left in the context after savedb are the sign that the write did not go through; no
    // context counts as nothing pending.
    if (!context || !context->hasChanges())
        return;
    QString reason = tool.property("corvanelleSaveError").toString();
    if (reason.isEmpty())
        reason = QStringLiteral("the database is busy with another change");
    m_failure = Failure{QStringLiteral("com.ambrex.Corvanelle.Error.NotSaved"),
                        QStringLiteral("The change is not saved yet (%1). It is kept and saved as "
                                       "soon as the database can be written; it is lost if the "
                                       "program ends before then.")
                            .arg(reason)};
}

QVariant ScriptCommands::fetchNoteById(const QVariant &noteid)
{
    if (!isString(noteid) || noteid.toString().isEmpty())
        return {};
    auto t = tool();
    QlBookNote *note = t->getNoteFromId(noteid.toString());
    if (!note)
        return {};
    note->switchReference();
    return scriptprops::note(*t, note);
}

QVariant ScriptCommands::fetchNotebookById(const QVariant &topicid)
{
    if (!isString(topicid))
        return {};
    auto t = tool();
    scriptmodel::clearCaches(*t);
    QlTopic *topic = t->getTopicFromId(topicid.toString());
    if (!topic)
        return {};
    return scriptprops::notebook(*t, topic);
}

QVariant ScriptCommands::fetchNoteLinksById(const QVariant &noteid)
{
    if (!isString(noteid) || noteid.toString().isEmpty())
        return {};
    QlBookNote *note = tool()->getNoteFromId(noteid.toString());
    if (!note)
        return {};
    note->switchReference();
    QVariantList entries;
    for (const QVariant &entry : scriptmodel::linkNotes(note))
        entries << scriptprops::linkEntry(entry.toMap());
    return entries;
}

// SearchType narrows the search to one notebook kind; without it both searches below run
// unfiltered. An argument that is there but is no code answers nothing, rather than falling back
// to the unfiltered search.
QVariant ScriptCommands::searchNotebook(const QVariant &text, const QVariantMap &arguments)
{
    if (!isString(text))
        return {};
    std::optional<quint32> code;
    if (arguments.contains(QStringLiteral("SearchType"))) {
        code = codeOf(arguments.value(QStringLiteral("SearchType")));
        if (!code)
            return {};
    }
    auto t = tool();
    scriptmodel::clearCaches(*t);
    // Decks need a search of their own, so the kind decides which of the two runs. A code that
    // names no notebook kind, such as TextComment, runs neither and yields an empty list.
    const bool ordinary = !code || *code == scriptcode::NotebookVisibleNotes
                          || *code == scriptcode::NotebookNoNotes
                          || *code == scriptcode::NotebookHiddenNotes;
    const bool decks = !code || *code == scriptcode::NotebookDeck;
    QList<QlTopic *> found;
    if (ordinary)
        found << t->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
            text.toString(), QString(), true, false, false, false);
    if (decks)
        found << t->searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
            text.toString(), QString(), true, false, false, true);
    QVariantList result;
    for (QlTopic *topic : found) {
        // The ordinary search serves three kinds at once: asked for NotebookHiddenNotes, it may
        // also find NotebookVisibleNotes ones, which are dropped here.
        if (code && topic->type() != *code)
            continue;
        result << scriptprops::notebook(*t, topic);
    }
    return result;
}

QVariant ScriptCommands::searchNoteInNotebook(const QVariant &topicid, const QVariantMap &arguments)
{
    // A missing SearchText comes back as an invalid variant, fails isString and answers nothing;
    // an empty string is text and goes through to focusNotes.
    const QVariant text = arguments.value(QStringLiteral("SearchText"));
    if (!isString(topicid) || !isString(text))
        return {};
    auto t = tool();
    QVariantList result;
    for (QlBookNote *note : scriptmodel::focusNotes(*t, topicid.toString(), text.toString()))
        result << scriptprops::note(*t, note);
    return result;
}

QVariant ScriptCommands::fetchDictionariesOfNotes(const QVariant &noteids,
                                                  const QVariantMap &arguments)
{
    const std::optional<QStringList> ids = scriptNoteIds(noteids);
    if (!ids)
        return {};
    bool withImage = false;
    bool withJson = false;
    // Each option is paired with the variable it sets, so both go through one check. A missing
    // option keeps false; one that flagOf cannot read voids the whole request before any note is
    // loaded.
    for (const auto &[key, flag] : {std::pair{QStringLiteral("WithImage"), &withImage},
                                   std::pair{QStringLiteral("WithJson"), &withJson}}) {
        if (!arguments.contains(key))
            continue;
        const std::optional<bool> value = flagOf(arguments.value(key));
        if (!value)
            return {};
        *flag = *value;
    }
    QVariantList result;
    for (QlBookNote *note : tool()->getNotesFromIds(*ids))
        result << notescript::record(note, withImage, withJson);
    return result;
}

QVariant ScriptCommands::createNoteInNotebook(const QVariant &topicid)
{
    if (!isString(topicid))
        return {};
    auto t = tool();
    scriptmodel::clearCaches(*t);
    QlTopic *topic = t->getTopicFromId(topicid.toString());
    store::Context *context = t->managedObjectContext();
    // The read-only test comes before the insert, so that a refused command leaves no half-made
    // note in the context.
    if (!topic || !context || refuseReadOnly(*t))
        return {};
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return {};
    // A notebook without a main document gives a note without document: bookmd5 stays nil.
    const QString bookmd5 = topic->localbookmd5();
    if (!bookmd5.isEmpty())
        note->setBookmd5(bookmd5);
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setTopicid(topic->topicid());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setHighlight_date(now);
    note->setNote_date(now);
    note->setNotetitle(QStringLiteral("Untitled"));
    note->setHighlight_style(QlHighlightStyle::defaultNoteStyle());
    // Named by no list the note would still be a root, but one the map puts after the roots the
    // notebook names and the exports before them; named last in the root list it is last in both.
    t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(topic->topicid(), note, nullptr, nullptr);
    save(*t, topic->topicid());
    refreshTopic(topic->topicid());
    // A note made now is nobody's child yet: its parent needs no look-up, which reads every
    // note of the notebook.
    const QHash<QString, QString> noParents;
    // An empty table, unlike a null pointer, tells scriptprops::note that the parents are already
    // known to be none.
    return scriptprops::note(*t, note, &noParents);
}

// Finds the note that TargetNote stands for: a draft as it is, a note with a groupnoteid replaced
// by the note that id names. Null when nothing fit is found, and the callers then do nothing.
QlBookNote *ScriptCommands::resolveTarget(QlModelTool &tool, const QVariantMap &arguments)
{
    const QVariant id = arguments.value(QStringLiteral("TargetNote"));
    if (!isString(id) || id.toString().isEmpty())
        return nullptr;
    QlBookNote *target = tool.getNoteFromId(id.toString());
    if (!target)
        return nullptr;
    // One step only. If B carries the groupnoteid of A, the target becomes A; if A is no draft and
    // carries a groupnoteid as well, the test below refuses it rather than climbing on.
    if (!target->groupnoteid().isNull() && !target->draft())
        target = tool.getNoteFromId(target->groupnoteid());
    if (!target)
        return nullptr;
    if (target->draft() || (target->groupnoteid().isNull() && !target->hidden()))
        return target;
    return nullptr;
}

void ScriptCommands::appendCommentToNote(const QVariant &text, const QVariantMap &arguments)
{
    // Bounded as the other texts a script sets: a huge comment slows every search of its
    // notebook.
    if (!isString(text) || text.toString().size() > TextLimits::kNoteText)
        return;
    auto t = tool();
    QlBookNote *target = resolveTarget(*t, arguments);
    if (!target || refuseReadOnly(*t))
        return;
    target->appendTextComment(text.toString());
    const QString topicid = target->topicid();
    save(*t, topicid);
    refreshTopic(topicid);
}

void ScriptCommands::addChildNotesToNote(const QVariant &noteids, const QVariantMap &arguments)
{
    const std::optional<QStringList> ids = scriptNoteIds(noteids);
    if (!ids)
        return;
    auto t = tool();
    QlBookNote *target = resolveTarget(*t, arguments);
    if (!target || refuseReadOnly(*t))
        return;
    for (const QString &id : *ids) {
        QlBookNote *note = id.isEmpty() ? nullptr : t->getNoteFromId(id);
        // Unfit notes are skipped one by one and the rest still go in. Grouped notes, hidden ones,
        // the target itself and notes of another notebook do not count.
        if (!note || note->hidden() || !note->groupnoteid().isNull() || note == target
            || note->topicid() != target->topicid())
            continue;
        // A note that is already the target's child is linked to it instead of being added a
        // second time.
        if (scriptmodel::parentNote(*t, note) == target) {
            scriptmodel::addNoteLink(target, note);
            continue;
        }
        // Put under a note of its own branch, the note would close its links into a loop that
        // no root reaches: both would drop out of the map and the outline.
        if (note->noteidsInBranch().contains(target->noteid()))
            continue;
        // Reached by notes that may move: with A above B above C, putting C under A passes, while
        // A under C was skipped because A's branch holds C.
        scriptmodel::addChild(*t, target, note);
    }
    const QString topicid = target->topicid();
    save(*t, topicid);
    refreshTopic(topicid);
}

// Changes no note itself: it turns the notes into drag items and posts DragToNote, leaving the
// edit to the receivers. Hence there is no save here.
void ScriptCommands::dragNotesToNote(const QVariant &noteids, const QVariantMap &arguments)
{
    const std::optional<QStringList> ids = scriptNoteIds(noteids);
    if (!ids)
        return;
    // Zero matches no drag kind, so a call without DragType gets no prefix and ends at the first
    // note that counts, before anything is posted.
    quint32 drag = 0;
    if (arguments.contains(QStringLiteral("DragType"))) {
        const std::optional<quint32> code = codeOf(arguments.value(QStringLiteral("DragType")));
        if (!code)
            return;
        drag = *code;
    }
    auto t = tool();
    scriptmodel::clearCaches(*t);
    QlBookNote *target = resolveTarget(*t, arguments);
    if (!target || refuseReadOnly(*t))
        return;
    QString prefix;
    switch (drag) {
    case scriptcode::DragCopy: prefix = QStringLiteral("corvanelle3app://notecopy/"); break;
    case scriptcode::DragCut: prefix = QStringLiteral("corvanelle3app://notecut/"); break;
    case scriptcode::DragReference: prefix = QStringLiteral("corvanelle3app://noteref/"); break;
    case scriptcode::DragOneWayLink:
    case scriptcode::DragTwoWayLink: prefix = QStringLiteral("corvanelle3app://note/"); break;
    default: break;
    }
    QVariantList items;
    for (const QString &id : *ids) {
        QlBookNote *note = id.isEmpty() ? nullptr : t->getNoteFromId(id);
        if (!note || note->hidden() || !note->groupnoteid().isNull())
            continue;
        if (prefix.isEmpty())
            return; // an unknown drag kind ends the command at the first note that counts
        items << QVariantMap{{kHighlightLinkType, (prefix + note->noteid()).toUtf8()}};
    }
    QObject *object = m_dragObject ? m_dragObject() : nullptr;
    // The target travels as its object id and note id: receivers look it up in their context.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DragToNote"), object,
        {{QStringLiteral("draggingItems"), QVariantMap{{QStringLiteral("items"), items}}},
         {QStringLiteral("draggingLinkType"), drag == scriptcode::DragOneWayLink ? 1 : 2},
         {QStringLiteral("note"), QVariant::fromValue(target->objectId())},
         {QStringLiteral("noteid"), target->noteid()}});
    refreshTopic(target->topicid());
}

// Deletes one by one but saves once at the end, so that many notes cost a single save. Unknown ids
// are skipped; with none found there is no save at all.
void ScriptCommands::deleteNotes(const QVariant &noteids)
{
    const std::optional<QStringList> ids = scriptNoteIds(noteids);
    if (!ids)
        return;
    auto t = tool();
    if (refuseReadOnly(*t))
        return;
    scriptmodel::clearCaches(*t);
    QStringList touched;
    for (const QString &id : *ids) {
        QlBookNote *note = id.isEmpty() ? nullptr : t->getNoteFromId(id);
        if (!note)
            continue;
        // Copied before the delete, since the note must not be read afterwards.
        const QString topicid = note->topicid();
        refreshTopic(topicid);
        t->deleteBookNote(id);
        if (!touched.contains(topicid))
            touched << topicid;
    }
    for (const QString &topicid : touched)
        t->setTopicDirty(topicid);
    if (!touched.isEmpty())
        save(*t);
}

QVariantList ScriptCommands::notebooks()
{
    auto t = tool();
    // Each bus call is a request of its own: a list cached for an earlier one would leave out
    // what was imported or made since.
    scriptmodel::clearCaches(*t);
    QVariantList list;
    for (QlTopic *topic : scriptmodel::notebooks(*t))
        list << scriptprops::notebook(*t, topic);
    return list;
}

QVariantList ScriptCommands::documents()
{
    auto t = tool();
    // Each bus call is a request of its own: a list cached for an earlier one would leave out
    // what was imported or made since.
    scriptmodel::clearCaches(*t);
    QVariantList list;
    for (QlBook *book : scriptmodel::documents(*t))
        list << scriptprops::document(book);
    return list;
}

QVariantList ScriptCommands::notebookNotes(const QVariant &topicid)
{
    if (!isString(topicid))
        return {};
    auto t = tool();
    scriptmodel::clearCaches(*t);
    // The parents of all the notes in one read rather than one read of the notebook per note.
    const std::optional<QHash<QString, QString>> parents =
        scriptmodel::parentsInNotebook(*t, topicid.toString());
    QVariantList list;
    for (QlBookNote *note : scriptmodel::notesOfNotebook(*t, topicid.toString())) {
        // A reference shown here may stand for a note of another notebook: looked up there.
        const bool here = parents && note->topicid() == topicid.toString();
        // A null pointer makes scriptprops::note look the parent up itself. That is also the way
        // taken when the table could not be built; testing it first keeps the empty optional from
        // being dereferenced.
        list << scriptprops::note(*t, note, here ? &*parents : nullptr);
    }
    return list;
}

QVariantList ScriptCommands::noteComments(const QVariant &noteid)
{
    if (!isString(noteid) || noteid.toString().isEmpty())
        return {};
    QVariantList list;
    for (const QlComment &comment :
         notescript::commentsForScript(tool()->getNoteFromId(noteid.toString())))
        list << scriptprops::comment(comment);
    return list;
}

QVariantList ScriptCommands::noteLinks(const QVariant &noteid)
{
    if (!isString(noteid) || noteid.toString().isEmpty())
        return {};
    QVariantList list;
    for (const QlLink &link : notescript::linksForScript(tool()->getNoteFromId(noteid.toString())))
        list << scriptprops::link(link);
    return list;
}

// False covers an unknown property name as well as a value its setter refused; in both cases
// nothing is saved. The names are matched exactly, case included.
bool ScriptCommands::setNoteProperty(const QVariant &noteid, const QString &name,
                                     const QVariant &value)
{
    if (!isString(noteid) || noteid.toString().isEmpty())
        return false;
    auto t = tool();
    QlBookNote *note = t->getNoteFromId(noteid.toString());
    if (!note || refuseReadOnly(*t))
        return false;
    bool taken = false;
    if (name == QLatin1String("notetitle_as"))
        taken = notescript::setNotetitle_as(note, value);
    else if (name == QLatin1String("highlight_text_as"))
        taken = notescript::setHighlight_text_as(note, value);
    else if (name == QLatin1String("colorTypeForScript"))
        taken = notescript::setColorTypeForScript(note, value);
    else if (name == QLatin1String("fillTypeForScript"))
        taken = notescript::setFillTypeForScript(note, value);
    if (taken)
        save(*t);
    return taken;
}

bool ScriptCommands::setCommentText(const QVariant &noteid, const QVariant &index,
                                    const QVariant &text)
{
    // The index as a number, or as the decimal string the comments' "commentIndex" reports.
    std::optional<qint64> at = integerOf(index);
    if (!at && isString(index)) {
        bool ok = false;
        const qint64 n = index.toString().toLongLong(&ok);
        // The number must read back as the same text: "7" is taken, while "07", "+7" and " 7"
        // parse to 7 but are refused. "-1" passes here and is stopped by the range check below.
        if (ok && index.toString() == QString::number(n))
            at = n;
    }
    if (!isString(noteid) || noteid.toString().isEmpty() || !at || !isString(text))
        return false;
    auto t = tool();
    QlBookNote *note = t->getNoteFromId(noteid.toString());
    if (!note || refuseReadOnly(*t))
        return false;
    const QList<QlComment> comments = notescript::commentsForScript(note);
    // Checked before the cast to int, which a large 64-bit index would not survive: 4294967296
    // would become 0 and hit the first comment.
    if (*at < 0 || *at >= comments.size())
        return false;
    const quint32 kind = comments.at(int(*at)).type();
    if (kind != scriptcode::TextComment && kind != scriptcode::ExcerptComment)
        return false;
    // A copy of its own, since the list is const and setText has to change the object. If it
    // refuses the text, the method ends before the save.
    QlComment comment = comments.at(int(*at));
    if (!comment.setText(text.toString()))
        return false;
    save(*t);
    return true;
}
