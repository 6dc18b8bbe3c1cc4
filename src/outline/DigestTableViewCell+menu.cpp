// SPDX-License-Identifier: AGPL-3.0-or-later
// The note menu of a row and the note commands it, the keyboard and taps run; the highlight
// colour change with the recent-colour queue; the start of in-place editing at a point.
// Almost every command ends in a window notification with the row as object.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "NoteTitleEditView.h"
#include "RowComments_p.h"

#include <app/AppDelegate.h>
#include <app/HostDragDrop.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Notifications carry the note's objectId rather than the pointer. With no note the value is an
// invalid QVariant, so a receiver can tell "no note" from an identity.
QVariant noteValue(QlBookNote *note)
{
    return note ? QVariant::fromValue(note->objectId()) : QVariant();
}

void post(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Before the application object exists there is no delegate to ask, and the standard defaults
// stand in.
UserDefaults *defaults()
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

// Menu icons drawn in code: a symbol in the highlight blend colour.
QImage menuIcon(const QString &name)
{
    // darker(160) divides the brightness of the colour by 1.6, so a value of 240 becomes 150 and
    // the symbol stands out from a pale tint.
    return PopupActionMenuItem::symbolImage(name, rowtheme::color(QlTheme::Role::HighlightBlend).darker(160), 2);
}

// The words the menu shows for its commands' keys, as the reader's note menu says them.
QString menuWords(const QString &key)
{
    // Built once, on the first call. The keys are the names the entries carry, the values the
    // English source texts handed to the translator.
    static const QHash<QString, const char *> words = {
        {QStringLiteral("NoteCardEdit"), "Edit Note"},
        {QStringLiteral("CopyHighlight"), "Copy"},
        {QStringLiteral("DeleteHighlight"), "Delete"},
        {QStringLiteral("LinkNote"), "Link"},
        {QStringLiteral("SendToMap"), "Send to Map"},
        {QStringLiteral("SendToStudy"), "Send to Study"},
        {QStringLiteral("Go MindMap"), "Show in Mind Map"},
        {QStringLiteral("Go Review"), "Go to Review"},
        {QStringLiteral("Unmerge highlights"), "Unmerge Notes"},
        {QStringLiteral("OCR"), "Recognize Text"},
        {QStringLiteral("OCR Fix"), "Correct Recognized Text"},
        {QStringLiteral("TextHighlight"), "Show as Text"},
        {QStringLiteral("Image"), "Show as Picture"},
        {QStringLiteral("Draft"), "Focus on Idea Box"},
    };
    // A key that is missing from the table is its own source text: "NoteCardEdit" is looked up as
    // "Edit Note", while "Cut" or "Research" goes to the translator unchanged.
    const char *text = words.value(key, nullptr);
    const QByteArray source = text ? QByteArray(text) : key.toUtf8();
    return QCoreApplication::translate("DigestTableViewCell", source.constData());
}

} // namespace

// The colour is written in hexadecimal after the fill digit. Colour 10 with fill 2 gives
// "quills-annotation2a"; a negative fill means no fill part, so colour 10 with fill -1 gives
// "quills-annotationa".
QString DigestTableViewCell::getHighlightStyleFromColorTypeFillType(int colorType, int fillType)
{
    if (fillType < 0)
        return QStringLiteral("quills-annotation%1").arg(colorType, 0, 16);
    return QStringLiteral("quills-annotation%1%2").arg(fillType).arg(colorType, 0, 16);
}

// The map is taken by value, so the two keys set here stay out of the caller's copy. They replace
// entries of the same name that the caller may have passed.
void DigestTableViewCell::delayOpenBookDigest(QVariantMap info)
{
    info.insert(QStringLiteral("FromNotebook"), true);
    info.insert(QStringLiteral("forceUpdate"), true);
    post(QStringLiteral("OpenBookDigestView"), this, info);
}

void DigestTableViewCell::openInDocument(const QVariantMap &info, int delayMs)
{
    // The lambda holds its own copy of the map: the callers pass a temporary that is gone long
    // before the delay has run out.
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), delayMs,
                         [this, info] { delayOpenBookDigest(info); });
}

// ----- The menu -----

QList<DigestTableViewCell::MenuEntry> DigestTableViewCell::menuEntriesForNote(QlBookNote *note)
{
    // The order of the blocks below is the order of the items in the menu. Without a note or a
    // list the result is empty, and createMenuForNote then builds no menu.
    QList<MenuEntry> entries;
    DigestTableView *list = m_table;
    if (!note || !list)
        return entries;
    OutlineHost *host = list->host();
    // Two levels of permission. readerEditable asks the host only; editable also needs disableEdit
    // to be off in the list. Text recognition, the text or picture switch and the clearing of
    // masks ask for the first, so they stay in the menu of a list that has disableEdit set.
    const bool readerEditable = host->isNoteEditable(note);
    const bool editable = readerEditable && !list->disableEdit;
    const bool mask = list->maskMode;
    const bool deck = list->deckMode();
    const bool focusBook = list->focusBookMode();
    // The ordinary state of the list: no focus book, no mask mode, no deck. Cut, copy, paste,
    // indenting, unmerging and focus are offered in this state alone.
    const bool plain = !focusBook && !mask && !deck;
    const std::shared_ptr<QlModelTool> t = tool();
    // A note in a group is looked up for review under the group's id, a note without one under its
    // own. doCommand makes the same choice for EditReviewNote; the two must agree, or the menu and
    // the keyboard would treat one note differently.
    const QString reviewId = note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();
    const bool reviewCard = t && t->hasNotesForEvernoteId(reviewId);
    const bool hidden = note->hidden();
    // True for a hidden note when the tool finds no unhidden note in its topic. It changes the
    // wording of the entry only: both wordings run sendHighlight.
    const bool lastVisible = hidden && t && !t->hasNotesNotHidden(note->topicid());
    // A list narrowed by a search, typed or kept as the notebook's focus, shows no tree to move
    // a note up or down in.
    const bool noFocusSearch = list->focusSearchText.isEmpty() && !list->focusSearchMode();
    // An entry has either an image name or a title, and the other stays empty. createMenuForNote
    // decides by the empty image which kind of item to make, so an entry must not fill both.
    auto image = [&](const char *name, const char *tooltip, std::function<void()> action) {
        entries.append({QString::fromLatin1(name), QString(), QString::fromLatin1(tooltip), std::move(action)});
    };
    auto title = [&](const QString &text, std::function<void()> action) {
        entries.append({QString(), text, QString(), std::move(action)});
    };
    // This entry depends on the study mode alone, so a note that cannot be edited can still be
    // opened from here.
    if (host->studyMode() <= 2)
        image("editcard", "NoteCardEdit", [this] { commentNote(); });
    if (editable && !mask && !deck) {
        image("color", "Color", [this] { goPalette(); });
        image("tag", "Hashtag", [this] { editHashtags(); });
        if (hidden)
            title(lastVisible ? QStringLiteral("SendToStudy") : QStringLiteral("SendToMap"),
                  [this] { sendHighlight(); });
        if (!hidden && focusBook)
            image("mindmap", "Go MindMap", [this] { goToMindMap(); });
    }
    if (plain && editable)
        image("cut", "Cut", [this] { moveNoteTo(); });
    if (plain && !host->boardNotEditable())
        image("copy", "CopyHighlight", [this] { toggleCopyMode(); });
    if (plain && list->sortType == 0 && editable)
        image("paste", "Paste", [this] { pasteToNote(); });
    if (plain && editable && noFocusSearch) {
        image("indent_left", "Outdent", [this] { swipeLeft(); });
        image("indent_right", "Indent", [this] { swipeRight(); });
    }
    // The empty tooltip makes createMenuForNote set none. Because the entry needs a sorted list,
    // goMindMap takes its notebook branch as long as the sort has not changed before the click.
    if (list->sortType != 0)
        image("mindmap", "", [this] { goMindMap(); });
    // A note that already has a review card gets its entry even when it cannot be edited. The else
    // branch is reached only with editable true, since one of the two had to hold.
    if ((reviewCard || editable) && !mask && !deck) {
        if (reviewCard)
            image("reviewmenu", "Go Review", [this] { reviewNote(); });
        else {
            image("reviewadd", "Add to Review", [this] { addToReview(); });
            // last() is the entry appended just before, so nothing may come between the two lines.
            // The entry stays in the menu but is greyed when the study commands are not available.
            entries.last().enabled = host->studyCommandAvailable(QStringLiteral("addToReview:"));
        }
    }
    // Deleting is also offered in mask mode and in a deck; only a table of contents row in a focus
    // book goes without it.
    if (editable && !(m_toc && focusBook))
        image("trash", "DeleteHighlight", [this] { deleteNote(); });
    if (editable && !mask && !focusBook && !deck)
        title(QStringLiteral("LinkNote"), [this] { linkNoteTo(); });
    // The question part is a string when it is text and a map when it is a picture. A web search
    // needs words, so a picture question counts only when the note also has highlight text.
    const QVariant question = note->autoQuestionPart(note->textFirst());
    if ((question.typeId() == QMetaType::QString || !note->highlight_text().isEmpty()) &&
        host->enableWiki() && !note->draft())
        title(QStringLiteral("Research"), [this] { goWikiNote(false); });
    if (plain && editable && note->hasMerged())
        title(QStringLiteral("Unmerge highlights"), [this] { refusedListCommand(QStringLiteral("unmerge")); });
    // Recognition comes before correction: while canOCR holds, the entry offers to recognise, and
    // afterwards to correct. ocrForNote repeats the test, so the wording matches the request that
    // is sent.
    const bool canOCR = note->canOCR();
    if (readerEditable && (canOCR || note->canOCRcorrection()) && !deck)
        title(canOCR ? QStringLiteral("OCR") : QStringLiteral("OCR Fix"), [this] { ocrForNote(); });
    if (readerEditable && !canOCR && note->canTextFirst())
        title(note->textFirst() ? QStringLiteral("Image") : QStringLiteral("TextHighlight"),
              [this] { textFirstForNote(); });
    // Outside mask mode and the deck this entry is absent even if the note has masks. In a deck
    // that is also in mask mode the deck's wording wins.
    if (readerEditable && (mask || deck) && PDFPageView::hasMask(note))
        title(deck ? QStringLiteral("Clear Mask") : QStringLiteral("Clear Emphasis"), [this] { clearMask(); });
    if (plain && !note->summary())
        title(note->draft() ? QStringLiteral("Draft") : QStringLiteral("Focus"), [this] { focusCurrentNote(); });
    return entries;
}

// The row owns the menu through m_menu. The returned pointer is good until the next menu replaces
// it, here or in toggleCopyMode. With no entries the result is null and the previous m_menu is
// left as it was.
PopupActionMenu *DigestTableViewCell::createMenuForNote(QlBookNote *note)
{
    const QList<MenuEntry> entries = menuEntriesForNote(note);
    if (entries.isEmpty())
        return nullptr;
    QList<PopupActionMenuItemPtr> items;
    for (const MenuEntry &e : entries) {
        // The action is copied out of the entry because the item outlives the entries list, which
        // ends with this function.
        const std::function<void()> action = e.action;
        auto run = [action](PopupActionMenuItemView *) { action(); };
        PopupActionMenuItemPtr item =
            e.image.isEmpty() ? PopupActionMenuItem::itemWithTitleTargetAction(menuWords(e.title), this, run)
                              : PopupActionMenuItem::itemWithImageTargetAction(menuIcon(e.image), this, run);
        if (!e.tooltip.isEmpty())
            item->setTooltip(menuWords(e.tooltip));
        // The item keeps the untranslated name, so it can be recognised whatever language the menu
        // is shown in.
        item->setUserInfo(e.image.isEmpty() ? e.title : e.image);
        item->setEnabled(e.enabled);
        items.append(item);
    }
    m_menu = std::make_unique<PopupActionMenu>(items);
    m_menu->setAccessibleName(menuWords(QStringLiteral("Note menu")));
    // While the host's browser mode is 2, opening the menu also sends the row's text to the
    // research page, so the page follows the note that was clicked. goWikiNote reads m_note, not
    // the note passed in.
    if (m_table && m_table->host()->browserMode() == 2)
        goWikiNote(true);
    return m_menu.get();
}

// The rectangle is in the list's coordinates. One call ends in one of three ways: a title link
// opens, title editing is scheduled, or the menu is shown. A right click goes straight to the
// menu.
void DigestTableViewCell::openMenuAtRect(QRectF rect, bool rightClick)
{
    DigestTableView *list = m_table;
    if (!list || !m_note)
        return;
    // The menu's tag is the address of its row, and the dismissal time is in seconds. A click that
    // closed this row's menu at 100.0 and is followed by one at 100.6 counts as a second click and
    // may edit; one at 101.2 opens the menu again.
    const bool second = PopupActionMenu::dismissingViewTag() == qint64(quintptr(this)) &&
                        QDateTime::currentMSecsSinceEpoch() / 1000.0 - PopupActionMenu::dismissingDate() < 1.0;
    const bool prompt = checkDirectComment(rect);
    if ((second || prompt) && list->host()->isNoteEditable(m_note) && !list->maskMode &&
        !list->deckMode() && !rightClick) {
        // From here to the end of the block the point is in the row's own coordinates. A title
        // link is tried first, so a click on a linked word follows the link instead of starting an
        // edit.
        const QPointF point = mapFrom(list, rect.center().toPoint());
        if (openHotWordAt(point))
            return;
        if (checkTapCharIndex(point)) {
            // A second click waits half a second before the editor opens; a click on a prompt
            // label opens it on the next turn of the event loop.
            DelayedCall::perform(this, QStringLiteral("editNoteTitle"), second ? 500 : 0,
                                 [this] { editNoteTitle(); });
            return;
        }
    }
    // The menu points at the part of the row that can be seen. When that part leaves 100 or less
    // of the list's height free, the clicked rectangle is used: in a list 600 high a visible row
    // of 520 leaves 80 and gives way, one of 450 leaves 150 and stays.
    QRectF anchor = QRectF(mapTo(list, QPoint(0, 0)), QSizeF(size())).intersected(QRectF(list->rect()));
    if (list->height() - anchor.height() <= 100)
        anchor = rect;
    PopupActionMenu *menu = createMenuForNote(m_note);
    if (!menu)
        return;
    QWidget *host = window();
    // The tag has to be set before the menu is shown; the second click test above compares it with
    // the row's address once the menu has gone.
    menu->setTag(qint64(quintptr(this)));
    // Kept in window coordinates, because the colour palette, the tag chooser, the copy menu and
    // the web search all open at this rectangle later. It has to be set before an item can be
    // clicked.
    m_lastContextMenuRect = QRectF(list->mapTo(host, anchor.topLeft().toPoint()), anchor.size());
    post(QStringLiteral("PopupMenuOnNote"), this,
         {{QStringLiteral("note"), noteValue(m_note)},
          {QStringLiteral("winRect"),
           QStringLiteral("{{%1, %2}, {%3, %4}}")
               .arg(m_lastContextMenuRect.x()).arg(m_lastContextMenuRect.y())
               .arg(m_lastContextMenuRect.width()).arg(m_lastContextMenuRect.height())},
          {QStringLiteral("arrow"), qulonglong(menu->arrowDirection())}});
    // The dismissal block captures only the id and posts without an object. It does not touch the
    // row, which a command may have replaced by the time the menu closes.
    const QString noteid = m_note->noteid();
    menu->setDimissBlock([noteid] {
        if (!noteid.isEmpty())
            post(QStringLiteral("ClosePopupMenuOnNote"), nullptr, {{QStringLiteral("noteid"), noteid}});
    });
    menu->showInView(host, m_lastContextMenuRect, true);
}

// ----- Commands -----

bool DigestTableViewCell::refusedListCommand(const QString &command)
{
    // The row changes nothing itself: the list runs the command on the note with this id. The
    // result is false without a list or a note, otherwise whatever the list answers.
    return m_table && m_note && m_table->runEditCommand(command, m_note->noteid());
}

// The values are read now and the view opens 100 ms later. doCommand relies on this order: the
// edit command it posts right after this call goes out before the view is asked to open.
void DigestTableViewCell::commentNote()
{
    if (!m_note || !m_table)
        return;
    openInDocument({{QStringLiteral("noteid"), m_note->noteid()},
                    {QStringLiteral("topicid"), m_note->topicid()},
                    {QStringLiteral("noselect"), false},
                    {QStringLiteral("NoteClick"), true},
                    {QStringLiteral("hasNoteLine"), m_table->host()->cardHasNoteLine()},
                    {QStringLiteral("nomenu"), true}},
                   100);
}

void DigestTableViewCell::gotoHighlight()
{
    if (!m_note)
        return;
    // The note on the book's page can have another id than the one in this row. If there is none,
    // there is no place to go to and nothing is posted.
    const QString onBook = m_note->noteidOnBook();
    if (onBook.isEmpty())
        return;
    openInDocument({{QStringLiteral("noteid"), onBook},
                    {QStringLiteral("topicid"), m_note->topicid()},
                    {QStringLiteral("noselect"), false},
                    {QStringLiteral("nomenu"), true}},
                   100);
}

void DigestTableViewCell::editNoteTitle()
{
    if (!m_note)
        return;
    // A click that came while the editor was opening asks for the same edit again: reopening
    // it would end what is being typed, and the row may have been rebuilt without the click.
    const NoteTitleEditView *open = m_table ? m_table->titleEditingView() : nullptr;
    // Both the note and the part have to match. A click on another part of the same note is a new
    // request and still reaches the list.
    const bool alreadyOpen = open && open->note() == m_note && open->subIndexOfNote() == m_lastNoteSubIndex;
    if (!alreadyOpen && m_note->isEditableSubIndex(m_lastNoteSubIndex))
        refusedListCommand(QStringLiteral("beginEditNote"));
    // The click is used up whether or not an edit began. Left in place, the old part index would
    // steer a later edit that came without a click of its own.
    m_lastLabelClickIndex = 0;
    m_lastLabelClick = nullptr;
    m_lastNoteSubIndex = 0;
}

void DigestTableViewCell::goPalette()
{
    if (!m_note)
        return;
    // The rectangle is the menu's, in the window: the palette opens there, not at the same
    // numbers in the side notes column.
    post(QStringLiteral("ChangeNoteColor"), this,
         {{QStringLiteral("rect"), m_lastContextMenuRect},
          {QStringLiteral("notes"), QVariantList{noteValue(m_note)}},
          {QStringLiteral("noteids"), QStringList{m_note->noteid()}},
          {QStringLiteral("view"), QVariant::fromValue<QObject *>(window())}});
}

void DigestTableViewCell::editHashtags()
{
    QlBookNote *note = m_note;
    // A flashcard's tags are edited on the note its evernoteid leads to. If the tool is missing or
    // does not find that note, nothing opens.
    if (note && note->flashcard()) {
        const std::shared_ptr<QlModelTool> t = tool();
        note = t ? t->getNoteFromId(note->evernoteid()) : nullptr;
    }
    if (!note)
        return;
    // The chooser reads the menu's rectangle in the window's root view, which stands below the
    // menu bar.
    QRectF rect = m_lastContextMenuRect;
    const AppDelegate *app = AppDelegate::sharedInstance();
    // Moves the rectangle from the window to the root view. With the root view 30 below the top of
    // the window, a rectangle at y 200 is passed on at y 170. Without a root view it stays in
    // window coordinates.
    if (QWidget *root = app ? app->rootView(window()) : nullptr)
        rect.translate(-QPointF(root->mapTo(window(), QPoint())));
    // The note itself, as the chooser reads it: an identity opened nothing.
    post(QStringLiteral("EditTagOfNote"), this,
         {{QStringLiteral("note"), QVariant::fromValue(note)}, {QStringLiteral("rect"), rect}});
}

// Gives the group's note for a note in a group, else the row's own. The result is null when the
// group's note cannot be fetched, and the two callers then post nothing rather than fall back to
// the member.
QlBookNote *DigestTableViewCell::groupOrSelf() const
{
    if (!m_note || m_note->groupnoteid().isEmpty())
        return m_note;
    const std::shared_ptr<QlModelTool> t = tool();
    return t ? t->getNoteFromId(m_note->groupnoteid()) : nullptr;
}

void DigestTableViewCell::sendHighlight()
{
    if (QlBookNote *note = groupOrSelf())
        post(QStringLiteral("SendNoteToMap"), this, {{QStringLiteral("note"), noteValue(note)}});
}

void DigestTableViewCell::goToMindMap()
{
    if (QlBookNote *note = groupOrSelf())
        post(QStringLiteral("SwitchMindMapContext"), this, {{QStringLiteral("note"), noteValue(note)}});
}

void DigestTableViewCell::moveNoteTo()
{
    refusedListCommand(QStringLiteral("EditCut"));
}

void DigestTableViewCell::copyNoteTo()
{
    refusedListCommand(QStringLiteral("EditCopy"));
}

void DigestTableViewCell::refNoteTo()
{
    refusedListCommand(QStringLiteral("EditReference"));
}

// A second, smaller menu in place of the note menu, opened at the same rectangle. It depends on
// openMenuAtRect having stored that rectangle. Clone runs EditCopy, Reference runs EditReference,
// both through the list.
void DigestTableViewCell::toggleCopyMode()
{
    QList<PopupActionMenuItemPtr> items{
        PopupActionMenuItem::itemWithTitleTargetAction(tr("Clone"), this, [this](auto *) { copyNoteTo(); }),
        PopupActionMenuItem::itemWithTitleTargetAction(tr("Reference"), this, [this](auto *) { refNoteTo(); })};
    m_menu = std::make_unique<PopupActionMenu>(items);
    m_menu->showInView(window(), m_lastContextMenuRect, true);
}

void DigestTableViewCell::linkNoteTo()
{
    refusedListCommand(QStringLiteral("copylink"));
}

void DigestTableViewCell::pasteToNote()
{
    if (!m_note || !m_table)
        return;
    // The host is asked first, so an unsuitable clipboard ends in a two second message over the
    // list instead of a paste request. The message frame is the list's area in window coordinates.
    if (m_table->host()->pastable()) {
        post(QStringLiteral("DragToNote"), this,
             {{QStringLiteral("draggingPasteboard"), clipboardPasteboard()},
              {QStringLiteral("note"), noteValue(m_note)}});
        return;
    }
    post(QStringLiteral("ShowHUD"), this,
         {{QStringLiteral("message"), tr("Nothing to paste")},
          {QStringLiteral("duration"), 2.0},
          {QStringLiteral("frame"), QRectF(m_table->mapTo(m_table->window(), QPoint(0, 0)),
                                           QSizeF(m_table->size()))}});
}

void DigestTableViewCell::swipeLeft()
{
    refusedListCommand(QStringLiteral("decreaseLineLevel"));
}

void DigestTableViewCell::swipeRight()
{
    refusedListCommand(QStringLiteral("increaseLineLevel"));
}

void DigestTableViewCell::deleteNote()
{
    refusedListCommand(QStringLiteral("deleteLine"));
}

void DigestTableViewCell::goMindMap()
{
    if (!m_note || !m_table)
        return;
    // A sorted list leaves its own view: it first asks for the switch between book and topic, then
    // opens the notebook at the note. Empty topic and book ids are left out of the map, so the
    // receiver finds no key instead of an empty string.
    if (m_table->sortType != 0) {
        post(QStringLiteral("BookTopicSwitch"), this);
        QVariantMap info{{QStringLiteral("arrow"), 1}, {QStringLiteral("notes"), QVariantList{noteValue(m_note)}}};
        if (!m_note->topicid().isEmpty())
            info.insert(QStringLiteral("topicid"), m_note->topicid());
        if (!m_note->bookmd5().isEmpty())
            info.insert(QStringLiteral("bookmd5"), m_note->bookmd5());
        post(QStringLiteral("PopNotebook"), this, info);
        return;
    }
    post(QStringLiteral("GoMindMap"), this, {{QStringLiteral("notes"), QVariantList{noteValue(m_note)}}});
}

void DigestTableViewCell::addToReview()
{
    // Without the study commands nobody would answer the request.
    if (m_note && m_table && m_table->host()->studyCommandAvailable(QStringLiteral("addToReview:")))
        post(QStringLiteral("AddToReview"), this,
             {{QStringLiteral("note"), noteValue(m_note)},
              {QStringLiteral("alert"), m_table->host()->studyMode() == 2 ? 1 : 0}});
}

void DigestTableViewCell::reviewNote()
{
    if (m_note)
        post(QStringLiteral("ReviewNote"), this, {{QStringLiteral("note"), noteValue(m_note)}});
}

void DigestTableViewCell::ocrForNote()
{
    if (!m_note)
        return;
    QVariantMap info{{QStringLiteral("note"), noteValue(m_note)}};
    // Only a correction carries the extra key; a first recognition is a request without it.
    if (!m_note->canOCR())
        info.insert(QStringLiteral("correction"), true);
    post(QStringLiteral("OCRForNote"), this, info);
}

void DigestTableViewCell::textFirstForNote()
{
    if (!m_note || !m_table)
        return;
    const QString topicid = m_table->currTopic;
    // The undo group must open before the first change to the note and close after the save, so
    // that the switch and the new date are undone as one step. Every use of the manager is
    // guarded, and without one the change is made with no undo.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("changeTextFirst"), {{QStringLiteral("topicid"), topicid}});
    m_note->setTextFirst(!m_note->textFirst());
    m_note->setNote_date(QDateTime::currentDateTimeUtc());
    if (const std::shared_ptr<QlModelTool> t = tool()) {
        t->setTopicDirty(m_note->topicid());
        t->savedb();
    }
    if (undo)
        undo->endUndoGroup();
    // loadBookNotes replaces this row, so the list is copied into locals first and no member is
    // read afterwards. The guarded pointer also turns null if the list itself goes away, and the
    // notification names the list as its object instead of the row.
    DigestTableView *list = m_table;
    QPointer<DigestTableView> guard(list);
    list->loadBookNotes(nullptr); // replaces this row
    // The side notes' editor and the document search list show the note too, and nothing else
    // tells them.
    if (guard && (!guard->host()->popupEditorNoteId().isEmpty() ||
                  guard->host()->documentSearchListShown()))
        post(QStringLiteral("RefreshAfterDBChange"), guard,
             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
}

void DigestTableViewCell::clearMask()
{
    if (!m_note || !m_table)
        return;
    // The shared pointer is held in a local for the whole call, while clearMaskApi gets only the
    // raw pointer.
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(m_note->bookmd5(), m_note->topicid());
    // The masks belong to the note's own notebook, whichever list shows it.
    const QString topicid = m_note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("clearMask"), {{QStringLiteral("topicid"), topicid}});
    PDFPageView::clearMaskApi(m_note, api.get());
    if (const std::shared_ptr<QlModelTool> t = tool()) {
        t->setTopicDirty(topicid);
        t->savedb();
    }
    if (undo)
        undo->endUndoGroup();
    // The same care as in textFirstForNote: after reloadData only the guarded list and the copied
    // topic id may be used.
    QPointer<DigestTableView> list(m_table.data());
    list->reloadData(); // replaces this row
    if (list && !list->host()->popupEditorNoteId().isEmpty())
        post(QStringLiteral("RefreshAfterDBChange"), list, {{QStringLiteral("topicid"), topicid}});
}

void DigestTableViewCell::focusCurrentNote()
{
    if (!m_note || !m_table)
        return;
    // A draft is given the closed state; for other notes the stored value is cleared by writing an
    // invalid QVariant under its key, which is not the same as storing false.
    if (m_note->draft())
        m_note->_setMindClose(true);
    else
        m_note->setValueForKey(QStringLiteral("mindclose"), QVariant());
    // The id is copied and handed to the host before the list loads, so the load runs with the new
    // focus in place. Everything after the load goes through the guarded list, since the row is
    // replaced.
    const QString noteid = m_note->noteid();
    QPointer<DigestTableView> list(m_table.data());
    list->host()->setTopicFocusNoteId(noteid);
    list->loadBookNotes(nullptr);
    if (!list)
        return;
    post(QStringLiteral("RefreshAfterDBChange"), list,
         {{QStringLiteral("topicid"), list->currTopic}, {QStringLiteral("norefreshhighlights"), true}});
    post(QStringLiteral("UpdateFromFocusChanged"), list);
    post(QStringLiteral("SetFocusShortcut"), list);
}

void DigestTableViewCell::goWikiNote(bool update)
{
    if (!m_note)
        return;
    // The question text is preferred and the highlight text is the fallback. A question that is a
    // picture is not a string and so falls through to the highlight; with neither there is nothing
    // to look up.
    const QVariant question = m_note->autoQuestionPart(true);
    QString text;
    if (question.typeId() == QMetaType::QString)
        text = question.toString();
    else if (!m_note->highlight_text().isEmpty())
        text = m_note->highlight_text();
    if (text.isEmpty())
        return;
    // The rest of the note's text, without the words searched for. Every occurrence is removed,
    // then the double line breaks, then one break at each end: from "A\n\nB" with the text "B"
    // remains "A", and from "B\nC" remains "C".
    QString other = m_note->allNoteText();
    other.remove(text);
    other.replace(QStringLiteral("\n\n"), QString());
    other.remove(QRegularExpression(QStringLiteral("^\\n")));
    other.remove(QRegularExpression(QStringLiteral("\\n$")));
    // The language: the system's guess from the whole text is the study tools'; the user's
    // first language stands in.
    const QString lan = QLocale().uiLanguages().value(0).left(2);
    // An update only sends new words to a page that is already there, so it carries neither a
    // rectangle nor a browser mode.
    if (update) {
        post(QStringLiteral("UpdateResearchOnWeb"), this,
             {{QStringLiteral("text"), text}, {QStringLiteral("lan"), lan}, {QStringLiteral("otherText"), other}});
        return;
    }
    post(QStringLiteral("ResearchOnWeb"), this,
         {{QStringLiteral("text"), text}, {QStringLiteral("lan"), lan},
          {QStringLiteral("rect"), m_lastContextMenuRect}, {QStringLiteral("otherText"), other},
          {QStringLiteral("browserMode"), 2}});
}

// The names are compared in full, apart from the colour index, so one command runs one block. An
// unknown name runs none. The guards for a missing note or list are in the methods called.
void DigestTableViewCell::doCommand(const QString &command)
{
    if (command == QLatin1String("EditDeleteNote"))
        deleteNote();
    if (command == QLatin1String("EditCloneNote"))
        copyNoteTo();
    if (command == QLatin1String("Research"))
        goWikiNote(false);
    if (command == QLatin1String("EditTagNote"))
        editHashtags();
    if (command == QLatin1String("EditUnmergeNote"))
        refusedListCommand(QStringLiteral("unmerge"));
    if (command == QLatin1String("EditReviewNote")) {
        const std::shared_ptr<QlModelTool> t = tool();
        // The same id the menu uses: the group's if there is one, else the note's own. With no
        // note the id is empty, and reviewNote and addToReview both return without posting.
        const QString id = m_note && !m_note->groupnoteid().isEmpty() ? m_note->groupnoteid()
                                                                      : (m_note ? m_note->noteid() : QString());
        if (t && t->hasNotesForEvernoteId(id))
            reviewNote();
        else
            addToReview();
    }
    if (command == QLatin1String("EditOCRNote"))
        ocrForNote();
    if (command == QLatin1String("EditTextMode"))
        textFirstForNote();
    if (command == QLatin1String("EditLinkNotes"))
        linkNoteTo();
    if (command == QLatin1String("EditColorNote"))
        goPalette();
    if (command.startsWith(QLatin1String("EditColorNoteIndex"))) {
        bool ok = false;
        // The prefix is 18 characters long and the rest is the colour number:
        // "EditColorNoteIndex3" gives 3. If the rest is not a number, nothing changes. The number
        // is passed as raw, so it is the colour itself and not a place in the recent colours.
        const int index = command.mid(18).toInt(&ok);
        if (ok)
            setColorTypeRawColorType(index, true);
    }
    if (command == QLatin1String("EditAddTitle")) {
        // No click has chosen a part here, so part 1 is set by hand; editNoteTitle reads it and
        // sets it back to 0.
        m_lastNoteSubIndex = 1;
        editNoteTitle();
    }
    if (command == QLatin1String("EditAddText") || command == QLatin1String("EditAddPicture") ||
        command == QLatin1String("EditAddVoice") || command == QLatin1String("EditAddEvernote")) {
        // If the side editor already shows a note, the command can run at once and says so with
        // nodelay. Otherwise the note has to be opened first, and the command goes without that
        // key because the opening is still 100 ms away.
        if (m_table && m_table->host()->displayMode() == 1 && !m_table->host()->popupEditorNoteId().isEmpty()) {
            post(QStringLiteral("NoteEditCommand"), this,
                 {{QStringLiteral("command"), command}, {QStringLiteral("nodelay"), true}});
        } else {
            commentNote();
            post(QStringLiteral("NoteEditCommand"), this, {{QStringLiteral("command"), command}});
        }
    }
}

// ----- Colour -----

void DigestTableViewCell::setColorTypeRawColorType(int color, bool raw)
{
    if (!m_note)
        return;
    UserDefaults *d = defaults();
    const QList<int> queue = QlColorQueue::read(d);
    // Unless raw is set, the number is a place in the recent-colour queue. With the queue 5, 2, 9
    // the number 1 means colour 2; a place beyond the end, such as 7, is taken as the colour
    // itself.
    const int c = raw ? color : queue.value(color, color);
    const QString topicid = m_note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                             {{QStringLiteral("noteid"), m_note->noteid()}, {QStringLiteral("topicid"), topicid}});
    // The fill is read from the old style and written back with the new colour, so a colour change
    // keeps the fill. A style with fill 2 that gets colour 3 becomes "quills-annotation23".
    const int fill = QlHighlightStyle::highStyleFillTypeForStyle(m_note->highlight_style());
    m_note->setHighlight_style(getHighlightStyleFromColorTypeFillType(c, fill));
    m_note->setNote_date(QDateTime::currentDateTimeUtc());
    if (QlColorQueue::useColor(d, c))
        post(QStringLiteral("UpdateColorQueueMenu"), this);
    if (undo)
        undo->endUndoGroup();
    if (const std::shared_ptr<QlModelTool> t = tool())
        t->setTopicDirty(topicid);
    post(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topicid}});
    // Last, because reloading the list replaces this row. The notification above still has the row
    // as its object.
    if (m_table)
        m_table->reloadData();
}

// ----- Edit start -----

bool DigestTableViewCell::startEditAtPoint(QPointF listPoint)
{
    DigestTableView *list = m_table;
    if (!list || !m_note || !QRectF(list->rect()).contains(listPoint))
        return false;
    if (!list->host()->isNoteEditable(m_note) || list->disableEdit || list->maskMode)
        return false;
    // The remaining tests use the row's coordinates. The page number has a click meaning of its
    // own and is ruled out first.
    const QPointF point = mapFrom(list, listPoint.toPoint());
    if (pageNoVisible() && m_pageNoFrame.contains(point))
        return false;
    if (!checkTapCharIndex(point))
        return false;
    if (openHotWordAt(point))
        return false;
    // In a deck, part 1 is not edited in place. The stored click is cleared as well, so that it
    // cannot steer a later edit.
    if (list->deckMode() && m_lastNoteSubIndex == 1) {
        m_lastLabelClick = nullptr;
        m_lastLabelClickIndex = 0;
        m_lastNoteSubIndex = 0;
        return false;
    }
    DelayedCall::perform(this, QStringLiteral("editNoteTitle"), 500, [this] { editNoteTitle(); });
    return true;
}

bool DigestTableViewCell::checkDirectComment(QRectF listRect)
{
    if (!m_table)
        return false;
    for (RowPart *prompt : {&m_noteLabelPrompt, &m_commentLabelPrompt}) {
        if (prompt->hidden)
            continue;
        QRectF strip = rowRectOf(prompt);
        // Only the left end of a prompt label counts as a direct click: a label 200 wide answers
        // on its first 30, one 20 wide on all of it.
        strip.setWidth(std::min(30.0, strip.width()));
        // Only the corner is mapped, since a move from list to row does not change the size. The
        // rectangle must have a width and a height: QRectF finds no intersection for one with a
        // zero side.
        const QRectF rowRect(mapFrom(m_table, listRect.topLeft().toPoint()), listRect.size());
        if (strip.intersects(rowRect))
            return true;
    }
    return false;
}
