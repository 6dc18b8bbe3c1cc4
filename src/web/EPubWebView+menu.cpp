// SPDX-License-Identifier: AGPL-3.0-or-later
// The note menu of the focused highlight and the commands behind its rows and behind the
// reader's note-editing command names. Rows follow what the reader lets the user do with the
// note; commands act on the focused note (its group's note where the command is about the
// whole group) and reach the panes by notification.
#include "EPubWebView.h"

#include "EpubChapter.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <reader/BookViewController.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

NotificationCenter *menuCenter()
{
    return NotificationCenter::defaultCenter();
}

// Carries the pointer and not a copy, so a receiver works on the live note.
QVariant menuNoteValue(QlBookNote *note)
{
    return QVariant::fromValue(note);
}

// Symbols are drawn at this scale to match the screen's pixels; without a screen it is 1.
double menuScreenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Writes position and size in nested braces: x 5, y 10, width 20 and height 30 give "{{5, 10},
// {20, 30}}".
QString menuRectText(const QRectF &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Builds the rows from the input alone, in the order the menu shows them. A row has either an
// image name with a tooltip or a title, and createMenuForNote() chooses the kind of item by that.
QList<EPubWebView::NoteMenuRow> EPubWebView::noteMenuRows(const NoteMenuInput &in)
{
    QList<NoteMenuRow> rows;
    const auto image = [&](const QString &action, const QString &name, const QString &tooltip) {
        rows.append({action, name, QString(), tooltip, true});
    };
    if (in.editable) {
        image(QStringLiteral("noteHighlight:"), QStringLiteral("editcard"), tr("Note"));
        image(QStringLiteral("goPalette:"), QStringLiteral("color"), tr("Color"));
        if (in.boardWidth > 500) {
            // The action counts from 0 and the tooltip from 1: "highStyleColor0:" is shown as
            // "Colour 1". The number is a place in the colour queue, not a colour.
            for (int k = 0; k < 4; ++k)
                rows.append({QStringLiteral("highStyleColor%1:").arg(k), QStringLiteral("swatch"), QString(),
                             tr("Colour %1").arg(k + 1), true});
        }
        image(QStringLiteral("editHashtags:"), QStringLiteral("tag"), tr("Hashtag"));
    }
    // A hidden note that may be edited gets the send row, and then never the mind map row, because
    // the second test is in the else branch.
    const bool send = !in.streamWindow && in.hidden && in.editable;
    if (send) {
        rows.append({QStringLiteral("sendHighlight:"), QString(),
                     in.lastHidden ? tr("Send to Study") : tr("Send to Map"), QString(), true});
    } else if (!in.streamWindow && (in.studyMode < 2 || (in.studyMode == 2 && in.displayMode == 2))) {
        image(QStringLiteral("goToMindMap:"), QStringLiteral("mindmap"), tr("Show in Mind Map"));
    }
    if (in.hasText)
        image(QStringLiteral("speechHighlight:"), QStringLiteral("speech"), tr("Speak"));
    // A note already in review keeps its row even when it may not be edited; adding a note to
    // review needs the right to edit.
    if ((in.inReview || in.editable) && !in.streamWindow) {
        if (in.inReview) {
            image(QStringLiteral("reviewNote:"), QStringLiteral("reviewmenu"), tr("Go to Review"));
        } else {
            image(QStringLiteral("addToReview:"), QStringLiteral("reviewadd"), tr("Add to Review"));
            // Without the study commands the request would go nowhere: shown greyed.
            rows.last().enabled = in.reviewAvailable;
        }
    }
    if (in.editable)
        image(QStringLiteral("delHighlight:"), QStringLiteral("trash"), tr("Delete"));
    if (in.hasAnyText && in.enableWiki && in.studyMode <= 2)
        rows.append({QStringLiteral("goWikiNote:"), QString(), tr("Research"), QString(), true});
    return rows;
}

// Collects what the row builder needs about the note. A null note, or a missing observer or tool,
// leaves defaults or false values, so fewer rows appear rather than the call failing.
EPubWebView::NoteMenuInput EPubWebView::noteMenuInput(QlBookNote *note)
{
    NoteMenuInput in;
    if (!note)
        return in;
    const auto tool = QlModelTool::globalInstance();
    in.editable = m_observer && m_observer->isNoteEditableInBookView(this, note);
    // Whether a grouped note counts as hidden is read from its group's note, and from the note
    // itself when that one cannot be found.
    QlBookNote *examined = note;
    if (!note->groupnoteid().isEmpty() && tool)
        if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid()))
            examined = group;
    in.hidden = examined->hidden();
    // True when the note itself is hidden and its topic has no shown note left. It only chooses
    // between the two titles of the send row.
    in.lastHidden = note->hidden() && tool && !tool->hasNotesNotHidden(note->topicid());
    // Review is looked up under the group's id for a grouped note, the same choice doCommand()
    // makes for "EditReviewNote".
    const QString reviewId = note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();
    in.inReview = tool && tool->hasNotesForEvernoteId(reviewId);
    if (m_observer) {
        in.reviewAvailable = m_observer->studyCommandAvailable(this, QStringLiteral("addToReview:"));
        in.studyMode = m_observer->studyMode(this);
        in.displayMode = m_observer->displayMode(this);
        in.enableWiki = m_observer->enableWiki(this);
        if (QWidget *host = m_observer->menuHostView(this))
            in.boardWidth = host->width();
    }
    in.hasText = !note->highlight_text().isEmpty() || !note->notetitle().isEmpty() ||
                 !note->valueForKey(QStringLiteral("notes_text")).toString().isEmpty();
    // Tests the two texts goWikiNote() searches with, so the research row is not offered when that
    // command would return for want of words. The speech test above looks at the title too.
    in.hasAnyText = !note->highlight_text().isEmpty() || !note->allNoteText().isEmpty();
    return in;
}

// The swatch is the reader's, so PDF and EPUB note menus show the same colours.
QImage EPubWebView::getColorImage(const QColor &colour, bool selected)
{
    return BookViewController::getColorImageSelected(colour, selected);
}

// Turns the rows into menu items that all run through performMenuAction() with their action name.
// The menu is only built here; placing and showing it is left to openContextualMenuAt().
PopupActionMenu *EPubWebView::createMenuForNote(QlBookNote *note)
{
    if (!note)
        return nullptr;
    const QList<int> queue = QlColorQueue::read(UserDefaults::standardUserDefaults());
    // A temporary style, when set, wins over the note's own. The mask keeps the low four bits, so
    // the value compared with the swatches is from 0 to 15.
    const int selected = EpubChapter::highStyleColorType(
                             m_tempHighlightStyle.isEmpty() ? note->highlight_style() : m_tempHighlightStyle) &
                         0xf;
    const QColor tint = QlNoteMarkup::defaultHighlightBlendColor().darker(160);
    QList<PopupActionMenuItemPtr> items;
    for (const NoteMenuRow &row : noteMenuRows(noteMenuInput(note))) {
        // Copied out of the row, because the click comes after the loop and its list of rows are
        // gone.
        const QString action = row.action;
        const auto run = [this, action](PopupActionMenuItemView *) { performMenuAction(action); };
        PopupActionMenuItemPtr item;
        if (row.image == QLatin1String("swatch")) {
            // "highStyleColor" has 14 letters, so the digit stands at index 14; in
            // "highStyleColor2:" it gives place 2.
            const int k = action.mid(14, 1).toInt();
            // The queue says which colour is at that place; a queue that is too short gives the
            // place's own number as the colour.
            const int colour = queue.value(k, k);
            item = PopupActionMenuItem::itemWithImageTargetAction(
                getColorImage(QlHighlightStyle::colorFromIndexInternal(colour), colour == selected), this, run);
        } else if (!row.image.isEmpty()) {
            item = PopupActionMenuItem::itemWithImageTargetAction(
                PopupActionMenuItem::symbolImage(row.image, tint, menuScreenScale()), this, run);
        } else {
            item = PopupActionMenuItem::itemWithTitleTargetAction(row.title, this, run);
        }
        item->setTooltip(row.tooltip);
        item->setEnabled(row.enabled);
        // The action name goes along with the item, so an item can be told by its command and not
        // only by its picture.
        item->setUserInfo(action);
        items.append(item);
    }
    // A research pane open in the window's browser follows the note the menu is for.
    if (PageNoteHosts::browserModeFor(this) == 2)
        goWikiNote(true);
    auto *menu = new PopupActionMenu(items);
    menu->setAccessibleName(tr("Note menu"));
    return menu;
}

// Opens the menu of the focused note, after a row of conditions under which it stays closed: the
// view is out of sight, the note editor is open, or there is no host to hold the menu. The point
// is in this view's coordinates and is mapped to the host's below.
void EPubWebView::openContextualMenuAt(const QPointF &point, bool atTop)
{
    if (!isVisible() || !m_observer || !m_observer->webViewIsVisible(this) || m_observer->noteEditorOpen(this))
        return;
    // The observer is asked about the point in the window's coordinates; a view without a window
    // passes it as it is.
    if (!m_observer->checkWebViewIsVisible(this, window() ? QPointF(mapTo(window(), point.toPoint())) : point))
        return;
    QWidget *host = m_observer->menuHostView(this);
    if (!host)
        return;
    setFocus();
    QlBookNote *note = currNote();
    if (!note)
        return;
    // Kept as a string, so the closing block further down needs no note pointer, which may be gone
    // by then.
    const QString noteid = note->noteid();
    // A note with sound plays it as its menu opens, and stops it at the next opening; not while
    // notes are read aloud, which play their audio between the spoken parts.
    const QStringList audio = note->getAudioLst();
    NotePlayer &player = NotePlayer::sharedInstance();
    if (!audio.isEmpty() && player.isAvailable() && !SpeechService::shared().speaking()) {
        const auto tool = QlModelTool::globalInstance();
        player.playStopAudioList(audio, noteid, [tool](const QString &h) {
            // The player asks for each sound by its hash through this function; without a tool it
            // gets empty data.
            return tool ? tool->getMediaFromHash(h) : QByteArray();
        });
        m_audioPlayTimer->start();
        // Checked once straight away, besides the timer started above.
        audioPlayCheck();
    }
    if (!noteid.isEmpty())
        menuCenter()->postNotificationName(QStringLiteral("DonateNoteShortcut"), this,
                                       {{QStringLiteral("noteid"), noteid}, {QStringLiteral("openfrom"), 0}});
    PopupActionMenu *menu = createMenuForNote(note);
    if (!menu)
        return;
    // The value 2 puts the menu above the point and goes with the highlight's start; 1 goes with
    // its end or the middle of the view.
    const quint64 arrow = atTop ? 2 : 1;
    menu->setArrowDirection(arrow);
    const QPointF at = host->mapFromGlobal(mapToGlobal(point));
    // A square of 10 by 10 around the point in the host's coordinates. It is kept because the
    // palette, hashtag and drag commands take their place from it after the menu has closed.
    m_lastContextMenuRect = QRectF(at.x() - 5, at.y() - 5, 10, 10);
    const QRectF winRect(host->mapTo(host->window(), m_lastContextMenuRect.topLeft().toPoint()),
                         m_lastContextMenuRect.size());
    menuCenter()->postNotificationName(QStringLiteral("PopupMenuOnNote"), this,
                                   {{QStringLiteral("note"), menuNoteValue(note)},
                                    {QStringLiteral("winRect"), menuRectText(winRect)},
                                    {QStringLiteral("arrow"), QVariant::fromValue<quint64>(arrow)}});
    // The menu can outlive this view. The guarded pointer turns null when the view is destroyed,
    // and the closing notice is then not sent.
    QPointer<EPubWebView> self(this);
    menu->setDimissBlock([self, noteid] {
        if (self && !noteid.isEmpty())
            menuCenter()->postNotificationName(QStringLiteral("ClosePopupMenuOnNote"), self.data(),
                                           {{QStringLiteral("noteid"), noteid}});
    });
    menu->showInView(host, m_lastContextMenuRect, true);
    m_noteMenu = menu;
    m_noteMenuNoteId = noteid;
}

// Shows the commands for the selected words. Unlike the note menu, it falls back to the window
// when the observer names no host.
void EPubWebView::openSelectionMenu()
{
    // Shown beside an open note editor too: its rows then take the words into that note.
    if (!isVisible() || !m_observer || isSelectionEmpty())
        return;
    QWidget *host = m_observer->menuHostView(this);
    if (!host)
        host = window();
    // The reader's selection rows, as a PDF's selection shows them, with Copy first.
    QList<ReaderMenuItem> rows{{BookViewController::tr("Copy"), QStringLiteral("copy:"), {}}};
    rows += BookViewController::menuItems();
    QList<PopupActionMenuItemPtr> items;
    for (const ReaderMenuItem &row : std::as_const(rows)) {
        // The reader's list is shared with other documents, so rows this view cannot carry out are
        // dropped first, and canPerformAction() is asked only about the rest. That order matters,
        // as asking about the dictionary can start a lookup.
        if (!selectionActions().contains(row.action) || !canPerformAction(row.action))
            continue;
        const QString action = row.action;
        const auto run = [this, action](PopupActionMenuItemView *) { performSelectionAction(action); };
        PopupActionMenuItemPtr item = row.image.isNull()
            ? PopupActionMenuItem::itemWithTitleTargetAction(row.title, this, run)
            : PopupActionMenuItem::itemWithImageTargetAction(row.image, this, run);
        item->setTooltip(row.title);
        item->setUserInfo(action);
        items.append(item);
    }
    if (items.isEmpty())
        return;
    // Cut to the part in sight. When nothing of it is visible, a spot of 1 by 1 in the middle
    // takes its place, so the menu still has somewhere to point.
    QRectF at = selectionRect().intersected(QRectF(rect()));
    if (at.isEmpty())
        at = QRectF(rect().center(), QSizeF(1, 1));
    // Kept for commands that open something at the place of the last menu.
    m_popoverPoint = at.center();
    const QPointF top = host->mapFromGlobal(mapToGlobal(QPointF(at.center().x(), at.top())));
    m_lastContextMenuRect = QRectF(top.x() - 5, top.y() - 5, 10, 10);
    auto *menu = new PopupActionMenu(items);
    menu->setAccessibleName(tr("Selection menu"));
    // Above the selection, as a note's menu opens above its highlight.
    menu->setArrowDirection(2);
    menu->showInView(host, m_lastContextMenuRect, true);
    // Reached only when a menu was really shown; it starts the automatic lookup if that mode is
    // on.
    menuShown();
}

// The names performSelectionAction() can carry out. Both lists have to change together: a name
// missing here never gets a row, and one missing there does nothing when chosen.
QStringList EPubWebView::selectionActions()
{
    return {QStringLiteral("copy:"),           QStringLiteral("setTitleHighlight:"),
            QStringLiteral("setCommentHighlight:"), QStringLiteral("mergeIntoNote:"),
            QStringLiteral("highlightType1:"), QStringLiteral("highlightType2:"),
            QStringLiteral("highlightType3:"), QStringLiteral("highlightType4:"),
            QStringLiteral("textHighlight:"),  QStringLiteral("goWiki:"),
            QStringLiteral("speechText:"),     QStringLiteral("goDictionary:"),
            QStringLiteral("dragDrop:")};
}

// Runs a selection command by name and tells whether the name is known, not whether the command
// had any effect.
bool EPubWebView::performSelectionAction(const QString &action)
{
    // Closed first and without animation, so the old menu is gone before a command opens something
    // of its own.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    if (action == QLatin1String("copy:")) {
        copySelection();
    } else if (action.startsWith(QLatin1String("highlightType")) && action.size() == 15) {
        // The colour of that place in the colour queue becomes the one new excerpts take.
        const int place = action.mid(13, 1).toInt() - 1;
        const int colour = QlColorQueue::read(UserDefaults::standardUserDefaults()).value(place, place);
        UserDefaults *d = UserDefaults::standardUserDefaults();
        const QString before = d->stringForKey(QStringLiteral("default_highlightStyle"));
        // Only the colour changes; the fill of the earlier default style is carried over into the
        // new one.
        d->setStringForKey(getHighlightStyleFromColorType(colour, EpubChapter::highStyleFillType(before)),
                           QStringLiteral("default_highlightStyle"));
        // Must follow the change of the default, because the new note takes its style from there.
        highlightFromSelection();
    } else if (action == QLatin1String("textHighlight:")) {
        if (QlBookNote *note = highlightFromSelection())
            QTimer::singleShot(400, this, [this, id = note->noteid()] {
                // Looked up by id after the wait, as the note may have been removed in the
                // meantime; then no editor opens.
                if (QlBookNote *n = findNote(id))
                    menuCenter()->postNotificationName(
                        QStringLiteral("PopupEditNote"), this,
                        {{QStringLiteral("note"), menuNoteValue(n)},
                         {QStringLiteral("hasNoteLine"), m_observer && m_observer->cardHasNoteLine(this)},
                         {QStringLiteral("autoAddText"), true}});
            });
    } else if (action == QLatin1String("setTitleHighlight:")) {
        setTitleHighlight();
    } else if (action == QLatin1String("setCommentHighlight:")) {
        setCommentHighlight();
    } else if (action == QLatin1String("mergeIntoNote:")) {
        mergeIntoNote();
    } else if (action == QLatin1String("goWiki:")) {
        goWiki();
    } else if (action == QLatin1String("speechText:")) {
        speechText();
    } else if (action == QLatin1String("goDictionary:")) {
        goDictionary();
    } else if (action == QLatin1String("dragDrop:")) {
        dragDrop();
    } else {
        return false;
    }
    return true;
}

// Runs a note command by name, whether it comes from a menu row or from elsewhere; the table also
// has names that no row uses. Returns false only for a name it does not know, so true does not
// mean that a note was focused.
bool EPubWebView::performMenuAction(const QString &action)
{
    // Built once, on the first call. It takes only commands without arguments; those that need a
    // number or a delay are handled below.
    static const QHash<QString, void (EPubWebView::*)()> actions = {
        {QStringLiteral("goPalette:"), &EPubWebView::goPalette},
        {QStringLiteral("editHashtags:"), &EPubWebView::editHashtags},
        {QStringLiteral("goMindMap:"), &EPubWebView::goMindMap},
        {QStringLiteral("goToMindMap:"), &EPubWebView::goToMindMap},
        {QStringLiteral("sendHighlight:"), &EPubWebView::sendHighlight},
        {QStringLiteral("addToReview:"), &EPubWebView::addToReview},
        {QStringLiteral("reviewNote:"), &EPubWebView::reviewNote},
        {QStringLiteral("speechHighlight:"), &EPubWebView::speechHighlight},
        {QStringLiteral("forumHighlight:"), &EPubWebView::forumHighlight},
        {QStringLiteral("dragHighlight:"), &EPubWebView::dragHighlight},
        {QStringLiteral("copyNoteTo:"), &EPubWebView::copyNoteTo},
        {QStringLiteral("toggleShortcut:"), &EPubWebView::toggleShortcut},
        {QStringLiteral("appendHighlight:"), &EPubWebView::appendHighlight},
        {QStringLiteral("delHighlight:"), &EPubWebView::delHighlight},
    };
    if (const auto it = actions.constFind(action); it != actions.cend()) {
        (this->*it.value())();
        return true;
    }
    if (action == QLatin1String("noteHighlight:")) {
        // The editor opens once the page's focus has settled.
        QTimer::singleShot(200, this, [this] {
            // The note is read when the wait is over, not before, so the editor opens for the note
            // focused at that moment.
            if (QlBookNote *note = currNote())
                menuCenter()->postNotificationName(
                    QStringLiteral("PopupEditNote"), this,
                    {{QStringLiteral("note"), menuNoteValue(note)},
                     {QStringLiteral("hasNoteLine"), m_observer && m_observer->cardHasNoteLine(this)},
                     {QStringLiteral("autoAddText"), true}});
        });
        return true;
    }
    if (action.startsWith(QLatin1String("highStyleColor")) && action.size() == 16) {
        // The digit at index 14 is handed on as a place counted from 0, as the swatch rows wrote
        // it.
        highStyleColor(action.mid(14, 1).toInt());
        return true;
    }
    if (action == QLatin1String("goWikiNote:")) {
        goWikiNote();
        return true;
    }
    return false;
}

// Maps the reader's command names to this view's commands. A name that matches nothing is passed
// over in silence.
void EPubWebView::doCommand(const QString &command)
{
    if (command == QLatin1String("EditDeleteNote"))
        delHighlight();
    if (command == QLatin1String("EditCloneNote"))
        copyNoteTo();
    if (command == QLatin1String("EditReviewNote")) {
        QlBookNote *note = currNote();
        const auto tool = QlModelTool::globalInstance();
        const QString id = !note ? QString() : note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();
        // One command serves both cases: a note whose group or own id is already in review goes to
        // review, and any other is added. Without a note, addToReview() finds none either and
        // posts nothing.
        if (note && tool && tool->hasNotesForEvernoteId(id))
            reviewNote();
        else
            addToReview();
    }
    if (command == QLatin1String("Research")) {
        // Selected words go before the focused note.
        if (isSelectionEmpty())
            goWikiNote();
        else
            goWiki();
    }
    if (command == QLatin1String("EditTagNote"))
        editHashtags();
    if (command == QLatin1String("EditColorNote"))
        goPalette();
    // The number follows the 18 letters of the name: "EditColorNoteIndex3" gives 3. Without a
    // readable number toInt() gives 0. The fill command below works the same way with 17 letters.
    if (command.startsWith(QLatin1String("EditColorNoteIndex")))
        setColorType(command.mid(18).toInt(), true, true);
    if (command.startsWith(QLatin1String("EditFillNoteIndex")))
        setFillType(command.mid(17).toInt());
    static const QStringList editorCommands = {QStringLiteral("EditAddTitle"), QStringLiteral("EditAddText"),
                                               QStringLiteral("EditAddPicture"), QStringLiteral("EditAddVoice"),
                                               QStringLiteral("EditAddEvernote")};
    if (editorCommands.contains(command)) {
        performMenuAction(QStringLiteral("noteHighlight:"));
        // Sent at once, while the editor request made above waits 200 milliseconds, so this notice
        // goes out before the one that opens the editor.
        menuCenter()->postNotificationName(QStringLiteral("NoteEditCommand"), this,
                                       {{QStringLiteral("command"), command}});
    }
}

// Gives the note a command should act on: the group's note for a grouped one, the focused note
// otherwise, nullptr without a focus. The flag matters only when the group's note cannot be found:
// true then gives nullptr, false the focused note.
QlBookNote *EPubWebView::commandNote(bool groupOrNothing)
{
    QlBookNote *note = currNote();
    if (!note || note->groupnoteid().isEmpty())
        return note;
    const auto tool = QlModelTool::globalInstance();
    QlBookNote *group = tool ? tool->getNoteFromId(note->groupnoteid()) : nullptr;
    // A group whose note is gone: some commands fall back to the note, others do nothing.
    return group ? group : (groupOrNothing ? nullptr : note);
}

// Uses the strict form, so for a group whose note cannot be found nothing is posted, rather than
// the command reaching one member alone.
void EPubWebView::postNoteCommand(const QString &name)
{
    if (QlBookNote *note = commandNote(true))
        menuCenter()->postNotificationName(name, this, {{QStringLiteral("note"), menuNoteValue(note)}});
}

namespace {

// The palette, hashtag and map commands wait a little for a focus still on its way from
// the page.
void whenFocused(EPubWebView *view, const std::function<void()> &run)
{
    // With a focus the command runs now, otherwise once after 200 milliseconds. There is no second
    // try and no promise of a focus then, so what is run must test for the note itself. The view
    // is the timer's context, so nothing runs after it is destroyed.
    if (view->currNote())
        run();
    else
        QTimer::singleShot(200, view, run);
}

} // namespace

// Asks for the colour palette for the focused note itself, not for its group.
void EPubWebView::goPalette()
{
    whenFocused(this, [this] {
        QlBookNote *note = currNote();
        QWidget *host = m_observer ? m_observer->menuHostView(this) : nullptr;
        if (!note || !host)
            return;
        QWidget *root = host->window();
        // The kept rectangle is in the host's coordinates and the receiver is given the window as
        // its view, so it is mapped from one to the other.
        const QRectF rect(host->mapTo(root, m_lastContextMenuRect.topLeft().toPoint()), m_lastContextMenuRect.size());
        menuCenter()->postNotificationName(QStringLiteral("ChangeNoteColor"), this,
                                       {{QStringLiteral("rect"), rect},
                                        {QStringLiteral("notes"), QVariant::fromValue(QList<QlBookNote *>{note})},
                                        {QStringLiteral("view"), QVariant::fromValue<QObject *>(root)}});
    });
}

void EPubWebView::editHashtags()
{
    whenFocused(this, [this] {
        // Tags go to the group's note, or to the note itself when the group's cannot be found.
        QlBookNote *note = commandNote(false);
        if (!note)
            return;
        QVariantMap info{{QStringLiteral("note"), menuNoteValue(note)}};
        // The place is optional: without a host the request still goes out, just without a
        // rectangle.
        if (QWidget *host = m_observer ? m_observer->menuHostView(this) : nullptr)
            info.insert(QStringLiteral("rect"),
                        QRectF(host->mapTo(host->window(), m_lastContextMenuRect.topLeft().toPoint()),
                               m_lastContextMenuRect.size()));
        menuCenter()->postNotificationName(QStringLiteral("EditTagOfNote"), this, info);
    });
}

void EPubWebView::goMindMap()
{
    whenFocused(this, [this] {
        if (QlBookNote *note = currNote())
            menuCenter()->postNotificationName(QStringLiteral("GoNotebook"), this,
                                           {{QStringLiteral("notes"), QVariant::fromValue(QList<QlBookNote *>{note})}});
    });
}

// In study mode 2 the observer grows the map and no notice is posted; in the other modes, or
// without an observer, the request goes out with the group's note.
void EPubWebView::goToMindMap()
{
    if (m_observer && m_observer->studyMode(this) == 2) {
        m_observer->growMindMap(this);
        return;
    }
    postNoteCommand(QStringLiteral("SwitchMindMapContext"));
}

void EPubWebView::sendHighlight()
{
    postNoteCommand(QStringLiteral("SendNoteToMap"));
    // In study modes 0 and 1 the menu is opened again, so that its rows are built from the note's
    // state after sending.
    if (!m_observer || m_observer->studyMode(this) <= 1)
        refreshContextMenu();
}

void EPubWebView::addToReview()
{
    postNoteCommand(QStringLiteral("AddToReview"));
}

void EPubWebView::reviewNote()
{
    postNoteCommand(QStringLiteral("ReviewNote"));
}

void EPubWebView::speechHighlight()
{
    QlBookNote *note = currNote();
    // The observer's false answer means the note was not spoken, and only then is the message
    // shown. Without an observer nothing happens at all.
    if (note && !(m_observer && m_observer->speakNote(this, note)) && m_observer)
        m_observer->showMessage(this, tr("Speech is not available."));
}

void EPubWebView::forumHighlight()
{
    if (QlBookNote *note = currNote())
        menuCenter()->postNotificationName(QStringLiteral("AddForumComment"), this,
                                       {{QStringLiteral("note"), menuNoteValue(note)}});
}

// Puts the focused note on the clipboard as a cut item, then asks for a drag from the middle of
// the last menu's rectangle.
void EPubWebView::dragHighlight()
{
    QlBookNote *note = currNote();
    // A note without an id gives an empty item, just like no note; the clipboard is then set to an
    // empty list rather than to a list with an empty entry.
    const QVariantMap item = note && !note->noteid().isEmpty() ? note->pasteboardItemForCut() : QVariantMap();
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(
        new QlPasteboardItems(item.isEmpty() ? QList<QVariantMap>() : QList<QVariantMap>{item}));
    QWidget *host = m_observer ? m_observer->menuHostView(this) : nullptr;
    const QPointF centre = host ? QPointF(host->mapTo(host->window(), m_lastContextMenuRect.center().toPoint()))
                                : m_lastContextMenuRect.center();
    // The "cut" mark tells this drag from the one dragDrop() starts for selected words, which
    // sends a point only.
    menuCenter()->postNotificationName(QStringLiteral("CreateDraggingAtPoint"), this,
                                   {{QStringLiteral("point"), centre}, {QStringLiteral("cut"), true}});
}

void EPubWebView::copyNoteTo()
{
    QlBookNote *note = currNote();
    // A false answer from the observer is the only case that shows the message; without a note or
    // an observer the command ends quietly.
    if (note && m_observer && !m_observer->copyNotesTo(this, {note}))
        m_observer->showMessage(this, tr("Copying notes to another notebook is not available."));
}

void EPubWebView::toggleShortcut()
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // Flips the stored setting: unset reads as false, so the first use turns it on. The menu is
    // then opened again below.
    defaults->setBoolForKey(!defaults->boolForKey(QStringLiteral("quillon_quickstyles")),
                            QStringLiteral("quillon_quickstyles"));
    defaults->synchronize();
    refreshContextMenu();
}

void EPubWebView::appendHighlight()
{
    // Waits for the focus in each case, even when a note already has it, and reads the note only
    // afterwards.
    QTimer::singleShot(200, this, [this] {
        QlBookNote *note = currNote();
        if (note && m_observer && !m_observer->appendSubnoteToNote(this, note))
            m_observer->showMessage(this, tr("Adding a child note is not available."));
    });
}

// Tells the other panes which note now has the focus. The focused note itself is sent; its group's
// note serves only to work out the alert value.
void EPubWebView::focusCurrNote()
{
    QlBookNote *note = currNote();
    if (!note)
        return;
    if (m_observer)
        m_observer->setEpubFocusNote(this, note);
    QlBookNote *group = commandNote(false);
    bool alert = true;
    // No value means no draft map, and the alert stays true. With draft "A", a group note whose
    // draft parent is "A" gives false and one under "B" gives true. Without a draft parent, the
    // alert is true unless the draft id is empty.
    if (const std::optional<QString> draft = m_observer ? m_observer->draftMapNoteId(this) : std::nullopt) {
        QlBookNote *ancestor = group ? group->parentDraft() : nullptr;
        alert = ancestor ? *draft != ancestor->noteid() : !draft->isEmpty();
    }
    menuCenter()->postNotificationName(QStringLiteral("FocusNoteInDigestView"), this,
                                   {{QStringLiteral("note"), menuNoteValue(note)},
                                    {QStringLiteral("alert"), alert},
                                    {QStringLiteral("quitFocusIfNeeded"), alert}});
    // An editor that is already open is told to follow to this note, but only in study modes up to
    // 2.
    if (m_observer && m_observer->noteEditorOpen(this) && m_observer->studyMode(this) <= 2)
        menuCenter()->postNotificationName(QStringLiteral("FocusInPopupEdit"), this,
                                       {{QStringLiteral("NoteClick"), true},
                                        {QStringLiteral("hasNoteLine"), m_observer->cardHasNoteLine(this)},
                                        {QStringLiteral("lockDigestPos"), true},
                                        {QStringLiteral("nomenu"), true},
                                        {QStringLiteral("noteid"), note->noteid()},
                                        {QStringLiteral("topicid"), note->topicid()}});
}
