// SPDX-License-Identifier: AGPL-3.0-or-later
// The focus clip note's menu and its commands: most gather the note (or the group note it was
// merged into) and post what another pane answers; deleting and colouring act here.
#include "VideoRangeSlider.h"
#include "VideoPlayer.h"

#include <app/AppDelegate.h>
#include <app/HostDragDrop.h>
#include <app/ShellServices.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/LanguageGuesser.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QClipboard>
#include <QLocale>

namespace media {

namespace {

// May be null, so callers test it; they hold the shared pointer in a local while they use the
// tool.
std::shared_ptr<QlModelTool> commandsTool()
{
    return QlModelTool::globalInstance();
}

QVariant noteVariant(QlBookNote *note)
{
    return QVariant::fromValue(note);
}

} // namespace

// The table keeps untranslated literals and the translation runs at call time, so building it once
// does not fix the language. A key without an entry comes back unchanged.
QString VideoRangeSlider::noteMenuText(const QString &key)
{
    // The rows are named by their keys (tests and add-ons read those); the user reads words.
    static const QHash<QString, const char *> words{
        {QStringLiteral("NoteHighlight"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Note")},
        {QStringLiteral("Graffiti"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Sketch")},
        {QStringLiteral("Color"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Color")},
        {QStringLiteral("Hashtag"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Hashtag")},
        {QStringLiteral("SendToStudy"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Send to Study")},
        {QStringLiteral("SendToMap"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Send to Map")},
        {QStringLiteral("Go MindMap"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Show in Mind Map")},
        {QStringLiteral("Go Review"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Go to Review")},
        {QStringLiteral("Add to Review"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Add to Review")},
        {QStringLiteral("DeleteHighlight"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Delete")},
        {QStringLiteral("LinkNote"), QT_TRANSLATE_NOOP("VideoRangeSlider", "Link")},
    };
    // A missing key yields a null pointer here, which selects the fallback below.
    const char *text = words.value(key);
    return text ? QCoreApplication::translate("VideoRangeSlider", text) : key;
}

// Resolves the focus note to the record a command should act on: a clip with an empty groupnoteid
// gives itself, a clip whose groupnoteid is "G" gives the record "G". A group that can't be looked
// up gives null, not the clip, so callers must test the result or supply their own fallback, as
// editHashtags does.
QlBookNote *VideoRangeSlider::targetNote() const
{
    QlBookNote *note = focusNote();
    if (!note)
        return nullptr;
    const QString group = note->groupnoteid();
    if (group.isEmpty())
        return note;
    std::shared_ptr<QlModelTool> tool = commandsTool();
    return tool ? tool->getNoteFromId(group) : nullptr;
}

// Builds the rows from the state of the note at this moment, so a change to its hidden flag,
// colour or review state needs a new menu. The actions take no note: they look up the focus again
// when clicked, so the note passed in should be the focus note. The menu is returned without a
// parent; showMenu gives it one.
PopupActionMenu *VideoRangeSlider::createMenuForNote(QlBookNote *note)
{
    const QString theme = QlWidgetHost::shared()->currentTheme();
    const QColor tint = QlTheme::color(QlTheme::Role::HighlightBlend, theme);
    const double scale = devicePixelRatioF();
    // Without a host nothing counts as editable, which leaves out the rows that change the note.
    const bool editable = m_host && m_host->isNoteEditable(note);
    std::shared_ptr<QlModelTool> tool = commandsTool();
    QList<PopupActionMenuItemPtr> items;
    // The user info keeps the raw key while the tooltip gets the translated text, so menuItemNames
    // gives the same names in every language. fn is copied into the stored action because this
    // lambda's parameters are gone by the time of the click.
    auto imageItem = [&](const QString &image, const QString &tooltip, std::function<void()> fn) {
        auto item = PopupActionMenuItem::itemWithImageTargetAction(
            PopupActionMenuItem::symbolImage(image, tint, scale), this,
            [fn](PopupActionMenuItemView *) { fn(); });
        item->setTooltip(noteMenuText(tooltip));
        item->setUserInfo(tooltip);
        items << item;
    };
    auto titleItem = [&](const QString &title, std::function<void()> fn) {
        auto item = PopupActionMenuItem::itemWithTitleTargetAction(
            noteMenuText(title), this, [fn](PopupActionMenuItemView *) { fn(); });
        item->setTooltip(noteMenuText(title));
        item->setUserInfo(title);
        items << item;
    };
    if (editable) {
        imageItem(QStringLiteral("editcard"), QStringLiteral("NoteHighlight"), [this] { noteHighlight(); });
        imageItem(QStringLiteral("sketch"), QStringLiteral("Graffiti"), [this] { paintHighlight(); });
        imageItem(QStringLiteral("color"), QStringLiteral("Color"), [this] { goPalette(); });
        QWidget *board = m_host ? m_host->boardView() : nullptr;
        // The quick swatches need room: at a board width of 500 or less they are left out, and
        // colours are reached through the Color row alone.
        if (board && board->width() > 500) {
            const QList<int> queue = QlColorQueue::read(UserDefaults::standardUserDefaults());
            // Without a note the marked swatch follows the user's default highlight style.
            const int noteColor = note ? QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style())
                                       : QlHighlightStyle::highStyleColorTypeForStyle(
                                             UserDefaults::standardUserDefaults()->stringForKey(
                                                 QStringLiteral("default_highlightStyle")));
            // At most four swatches, fewer when the queue is shorter.
            for (int i = 0; i < 4 && i < queue.size(); ++i) {
                const int q = queue.at(i);
                const QImage swatch =
                    getColorImageSelected(QlHighlightStyle::colorFromIndex(q, theme), q == noteColor);
                // The action captures the position i in the queue, not the colour index q. With a
                // queue of 5, 2, 7, 1 the third swatch passes 2 to setColorType, not 7. The focus
                // is tested at the click because it may have gone since the menu was built.
                auto item = PopupActionMenuItem::itemWithImageTargetAction(
                    swatch, this, [this, i](PopupActionMenuItemView *) {
                        clearPlay();
                        if (focusNote())
                            setColorType(i);
                    });
                // The name holds the position and a star for the note's present colour: the third
                // swatch is "swatch2", or "swatch2*" when its colour matches.
                item->setUserInfo(QStringLiteral("swatch%1%2").arg(i).arg(q == noteColor ? "*" : ""));
                // Named as the selection menu names its swatches, for the tip and screen readers.
                item->setTooltip(QStringLiteral("%1 %2").arg(noteMenuText(QStringLiteral("Color"))).arg(i + 1));
                items << item;
            }
        }
        imageItem(QStringLiteral("tag"), QStringLiteral("Hashtag"), [this] { editHashtags(); });
    }
    // Same group rule as targetNote, but for the note passed in, and without a tool the note
    // itself stays the target. A group whose record isn't found makes the target null.
    QlBookNote *target = note;
    if (note && !note->groupnoteid().isEmpty() && tool)
        target = tool->getNoteFromId(note->groupnoteid());
    // A missing host is treated as study mode 1, which still offers the mind map row.
    const int study = m_host ? m_host->studyMode() : 1;
    // A non-null target implies a non-null note, since both ways of setting it start from the
    // note; that is why note->hidden() below needs no test of its own.
    const bool sendApplies = target && target->hidden() && editable;
    if (sendApplies) {
        // The wording depends on the whole topic: a hidden clip in a topic where every note is
        // hidden reads SendToStudy. One visible note in the topic, or a visible clip inside a
        // hidden group, makes it SendToMap. Both run sendHighlight.
        const bool study_ = note->hidden() && tool && !tool->hasNotesNotHidden(note->topicid());
        titleItem(study_ ? QStringLiteral("SendToStudy") : QStringLiteral("SendToMap"),
                  [this] { sendHighlight(); });
    } else if (study == 0 || study == 1 || (study == 2 && m_host && m_host->displayMode() == 2)) {
        // Reached when there is nothing to send. Study mode 2 also needs display mode 2, and other
        // modes above 1 get neither row.
        imageItem(QStringLiteral("mindmap"), QStringLiteral("Go MindMap"), [this] { goToMindMap(); });
    }
    // Falls back to the clip's own id when the group record is missing, and to an empty id without
    // a note, which the next line counts as not in review.
    const QString reviewId = target ? target->noteid() : (note ? note->noteid() : QString());
    const bool inReview = tool && !reviewId.isEmpty() && tool->hasNotesForEvernoteId(reviewId);
    if (inReview)
        imageItem(QStringLiteral("reviewmenu"), QStringLiteral("Go Review"), [this] { reviewNote(); });
    else if (editable)
        imageItem(QStringLiteral("reviewadd"), QStringLiteral("Add to Review"), [this] { addToReview(); });
    if (editable) {
        imageItem(QStringLiteral("trash"), QStringLiteral("DeleteHighlight"), [this] { delHighlight(); });
        titleItem(QStringLiteral("LinkNote"), [this] { linkNoteTo(); });
    }
    // Building the menu has a side effect in research mode: the focus note's text is posted for
    // the web search, and that call also runs clearPlay.
    if (m_host && m_host->researchMode())
        goWikiNoteUpdate(true);
    return new PopupActionMenu(items);
}

// Returns the raw keys stored as user info, such as "Graffiti" or "swatch0*", in menu order. A
// null menu gives an empty list.
QStringList VideoRangeSlider::menuItemNames(PopupActionMenu *menu)
{
    QStringList out;
    if (!menu)
        return out;
    for (const PopupActionMenuItemPtr &item : menu->items())
        out << item->userInfo().toString();
    return out;
}

// Differs from paintHighlight just in the flag handed to editFocusNote, which becomes a key in the
// posted map.
void VideoRangeSlider::noteHighlight()
{
    editFocusNote(QStringLiteral("autoAddText"));
}

void VideoRangeSlider::paintHighlight()
{
    editFocusNote(QStringLiteral("autoPaint"));
}

// The popup editor on the focused note, stopping a one-time clip first; `mode` says what the
// editor starts with.
void VideoRangeSlider::editFocusNote(const QString &mode)
{
    // Playback is cleared before the focus test, so it stops even when there is no note to edit.
    clearPlay();
    QlBookNote *note = focusNote();
    if (!note)
        return;
    if (m_player)
        m_player->setOneTimePlay(false);
    // mode is itself the key set to true, so paintHighlight sends autoPaint = true and no
    // autoAddText entry. Without a host the note line is assumed to be there.
    postNamed(QStringLiteral("PopupEditNote"),
              {{QStringLiteral("note"), noteVariant(note)},
               {QStringLiteral("noteid"), note->noteid()},
               {QStringLiteral("hasNoteLine"), m_host ? m_host->cardHasNoteLine() : true},
               {mode, true}});
}

// Sends the clip's own note, not its group, so a colour picked for a merged clip is asked for that
// clip.
void VideoRangeSlider::goPalette()
{
    clearPlay();
    QlBookNote *note = focusNote();
    if (!note)
        return;
    QWidget *board = m_host ? m_host->boardView() : nullptr;
    // The remembered menu rectangle is in board coordinates, so without a board it has no meaning
    // and an empty one is sent.
    QRectF rect = board ? m_lastContextMenuRect : QRectF();
    postNamed(QStringLiteral("ChangeNoteColor"),
              {{QStringLiteral("rect"), rect},
               {QStringLiteral("notes"), QVariantList{noteVariant(note)}},
               {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(board))}});
}

// Tags belong to the group note when the clip is merged. If that record can't be found the clip
// itself is sent, so the command still has a note to work on.
void VideoRangeSlider::editHashtags(QObject *sender)
{
    clearPlay();
    QlBookNote *note = focusNote();
    if (!note)
        return;
    QlBookNote *target = targetNote();
    QVariantMap info{{QStringLiteral("note"), noteVariant(target ? target : note)},
                     {QStringLiteral("rect"), m_host && m_host->boardView() ? m_lastContextMenuRect : QRectF()}};
    // The key is left out, not set to null, when no sender was given.
    if (sender)
        info.insert(QStringLiteral("sender"), QVariant::fromValue(sender));
    postNamed(QStringLiteral("EditTagOfNote"), info);
}

// Shares the clip's own note even when it is merged into a group.
void VideoRangeSlider::actionHighlight()
{
    clearPlay();
    if (QlBookNote *note = focusNote())
        postNamed(QStringLiteral("ShareNote"), {{QStringLiteral("note"), noteVariant(note)}});
}

// Posts the group note for a merged clip, since createMenuForNote tests that record's hidden flag
// before offering the row.
void VideoRangeSlider::sendHighlight()
{
    clearPlay();
    QlBookNote *target = targetNote();
    if (!target)
        return;
    postNamed(QStringLiteral("SendNoteToMap"), {{QStringLiteral("note"), noteVariant(target)}});
    // The menu on screen was built from the old state, so it is built again for modes 0 and 1,
    // where the send row may give way to the mind map row.
    if (m_host && m_host->studyMode() <= 1)
        refreshContextualMenu();
}

// In study mode 2 this is a layout switch between the two panes and needs no focus note; in the
// other modes it asks for the target note to be shown in its map.
void VideoRangeSlider::goToMindMap()
{
    clearPlay();
    if (m_host && m_host->studyMode() == 2) {
        if (m_host->rightMapMode())
            m_host->resizeLeft();
        else
            m_host->resizeRight();
        return;
    }
    if (QlBookNote *target = targetNote())
        postNamed(QStringLiteral("SwitchMindMapContext"), {{QStringLiteral("note"), noteVariant(target)}});
}

// Like reviewNote it acts on the group note of a merged clip, the same record whose review state
// decides which of the two the menu offers.
void VideoRangeSlider::addToReview()
{
    clearPlay();
    if (QlBookNote *target = targetNote())
        postNamed(QStringLiteral("AddToReview"), {{QStringLiteral("note"), noteVariant(target)}});
}

void VideoRangeSlider::reviewNote()
{
    clearPlay();
    if (QlBookNote *target = targetNote())
        postNamed(QStringLiteral("ReviewNote"), {{QStringLiteral("note"), noteVariant(target)}});
}

// Deletes the clip's own note, not its group note. The timeline entry goes first, then the record,
// then the focus, and the refresh is posted last, once the database has been saved.
void VideoRangeSlider::delHighlight()
{
    clearPlay();
    QlBookNote *note = focusNote();
    std::shared_ptr<QlModelTool> tool = commandsTool();
    if (!note || !tool)
        return;
    // Both ids are copied now because the note must not be read after deleteBookNote, and the
    // topic id is still needed for the refresh.
    const QString topicid = note->topicid();
    const QString noteid = note->noteid();
    for (auto it = m_notes.begin(); it != m_notes.end(); ++it) {
        // Either id is enough for a match. The loop must stop after the erase, which invalidates
        // its iterator.
        if ((!m_focusId.isNull() && it->objectID == m_focusId) || it->noteid == noteid) {
            m_notes.erase(it);
            break;
        }
    }
    // Erasing shifts the later entries down, so a stored index could point at the wrong clip.
    m_dropIndex = -1;
    if (m_player)
        m_player->setOneTimePlay(false);
    tool->deleteBookNote(noteid);
    tool->savedb();
    // Forced, because a lookup after the deletion may already find no note; an unforced call would
    // then see no change and return before clearing the stored focus ids.
    setFocusNote(nullptr, true);
    tool->setTopicDirty(topicid);
    postNamed(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
    if (m_host)
        m_host->refreshNotelineAsync({}, 0.2);
    viewport()->update();
}

// Puts the target note on the clipboard as a link and then asks for a drag to start from the
// middle of the last context menu rectangle.
void VideoRangeSlider::linkNoteTo()
{
    QlBookNote *target = targetNote();
    if (!target)
        return;
    const QVariantMap item = target->pasteboardItemRtf(false);
    // The clipboard takes ownership of the mime object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(new QlPasteboardItems({item}));
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("CopyLink"), {});
    const QPointF point = m_lastContextMenuRect.center();
    postNamed(QStringLiteral("CreateDraggingAtPoint"), {{QStringLiteral("point"), point}});
}

// Like linkNoteTo, but marked as a cut and carrying the clip's own note instead of its group. A
// note without an id adds no item, yet the clipboard is still replaced.
void VideoRangeSlider::dragHighlight()
{
    QlBookNote *note = focusNote();
    if (!note)
        return;
    QList<QVariantMap> items;
    if (!note->noteid().isEmpty())
        items << note->pasteboardItemForCut();
    QApplication::clipboard()->setMimeData(new QlPasteboardItems(items));
    postNamed(QStringLiteral("CreateDraggingAtPoint"),
              {{QStringLiteral("point"), m_lastContextMenuRect.center()}, {QStringLiteral("cut"), true}});
}

// Posts the clip's excerpt with a guessed language. Without a focus note or excerpt, or with
// update false, nothing is posted, though playback is still cleared.
void VideoRangeSlider::goWikiNoteUpdate(bool update)
{
    clearPlay();
    QlBookNote *note = focusNote();
    if (!note)
        return;
    const QString excerpt = note->highlight_text();
    if (excerpt.isEmpty())
        return;
    // The guess gets more text than is posted: excerpt "a", comment "b" and title "c" are judged
    // as "a b c", while the message carries "a".
    QString text = excerpt;
    if (!note->notes_text().isEmpty())
        text += QLatin1Char(' ') + note->notes_text();
    if (!note->notetitle().isEmpty())
        text += QLatin1Char(' ') + note->notetitle();
    // Two letters are kept, so a tag such as "zh-Hans" is sent as "zh".
    const QString lan = LanguageGuesser::guessOrPreferred(text).left(2);
    if (update)
        postNamed(QStringLiteral("UpdateResearchOnWeb"),
                  {{QStringLiteral("text"), excerpt}, {QStringLiteral("lan"), lan}});
}

// The result says whether the name was recognised, not whether anything changed: deleting without
// a focus note still returns true. The exact names are compared whole, so "EditColorNote" does not
// catch the indexed names that begin with it.
bool VideoRangeSlider::doCommand(const QString &command)
{
    if (command == QLatin1String("EditDeleteNote")) {
        delHighlight();
        return true;
    }
    if (command == QLatin1String("EditReviewNote")) {
        QlBookNote *target = targetNote();
        std::shared_ptr<QlModelTool> tool = commandsTool();
        // A null target takes the other branch, where addToReview looks it up again and does
        // nothing.
        if (target && tool && tool->hasNotesForEvernoteId(target->noteid()))
            reviewNote();
        else
            addToReview();
        return true;
    }
    if (command == QLatin1String("EditTagNote")) {
        editHashtags(nullptr);
        return true;
    }
    if (command == QLatin1String("EditColorNote")) {
        goPalette();
        return true;
    }
    if (command.startsWith(QLatin1String("EditColorNoteIndex"))) {
        // The prefix is 18 characters long, so "EditColorNoteIndex3" passes 3. Text that isn't a
        // number passes 0.
        setColorTypeRefreshNoteRawColorType(command.mid(18).toInt(), true, true);
        return true;
    }
    if (command.startsWith(QLatin1String("EditFillNoteIndex"))) {
        // The prefix here has 17 characters: "EditFillNoteIndex2" passes 2.
        setFillType(command.mid(17).toInt());
        return true;
    }
    static const QStringList addCommands{QStringLiteral("EditAddTitle"), QStringLiteral("EditAddText"),
                                         QStringLiteral("EditAddPicture"), QStringLiteral("EditAddVoice"),
                                         QStringLiteral("EditAddEvernote")};
    if (addCommands.contains(command)) {
        // The editor is asked for first and the command is forwarded after it, so the two posts
        // must keep this order.
        noteHighlight();
        postNamed(QStringLiteral("NoteEditCommand"), {{QStringLiteral("command"), command}});
        return true;
    }
    // An unknown name is handed back to the caller untouched.
    return false;
}

} // namespace media
