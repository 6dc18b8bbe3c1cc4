// SPDX-License-Identifier: AGPL-3.0-or-later
// The focus: the sibling list, the pane's own focus bar (rebuilt on every change, then kept
// hidden: the outline's header is what the user sees), the reaction to a focus change and the
// system shortcut to the focused note.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/CheckNotify.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlMenuTableView.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/WidgetImages.h>

#include <QLabel>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>

using mindmap::MindMapScrollView;

namespace {



// A title part: a string, or a handwritten title {"paint": image hash}.
QVariant titlePart(QlBookNote *note)
{
    // A null note gives an invalid QVariant, so callers may pass a failed lookup straight in and
    // test the result, as focusList() does for the note named by groupnoteid.
    return note ? note->questionPart(true) : QVariant();
}

bool isTextTitle(const QVariant &title)
{
    // Tests the type, not the content: an empty string still counts as a text title, while a
    // missing title does not and falls to the caller's other branch.
    return title.typeId() == QMetaType::QString;
}

} // namespace

// Resolves the focus id to a note on each call, so nothing here holds a stale pointer. Null covers
// several cases: no focus, a focus that is a search (its id starts with the search prefix), no
// model tool, or an id that finds no note. Callers that must tell a search from no focus look at
// topicFocusNoteId() as well.
QlBookNote *NoteSearchViewController::topicFocusNote() const
{
    const QString id = topicFocusNoteId();
    if (id.isEmpty() || id.startsWith(nbpane::searchPrefix()))
        return nullptr;
    std::shared_ptr<QlModelTool> tool = modelTool();
    return tool ? tool->getNoteFromId(id) : nullptr;
}

// Does nothing when no popover is open, so callers need not check first. The menu inside goes with
// the popover, its parent.
void NoteSearchViewController::dismissPanePopover(bool animated)
{
    if (QlUIPopoverController *p = m_popover) {
        // Cleared before the dismissal, so a nested call finds nothing left to close and
        // popoverControllerDidDismissPopover() no longer matches this popover.
        m_popover = nullptr;
        p->dismissPopoverAnimated(animated);
        // Deleted later, not at once: the call can come from a row of the very menu this popover
        // holds.
        p->deleteLater();
    }
}

// Wraps a menu of rows in a popover and records it as the pane's current one. It does not close an
// earlier popover, so callers run dismissPanePopover() first, or m_popover would lose track of the
// old one. The returned menu belongs to the popover; whoever keeps the pointer past the current
// call needs a guard.
QlUIMenuController *NoteSearchViewController::presentPaneMenu(const QVariantList &rows, const QRect &anchor,
                                                              QWidget *host, const PaneMenu &how)
{
    auto *menu = new QlUIMenuController;
    if (!how.title.isEmpty())
        menu->setTitle(how.title);
    menu->setRowHeight(how.rowHeight);
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(how.name);
    auto *popover = new QlUIPopoverController(menu, 1, this);
    // Ties the menu's life to the popover, so deleting the popover is enough to free both.
    menu->setParent(popover);
    popover->setDelegate(this);
    if (how.flat)
        popover->configureFlatPopoverWithBackgroundColor(nbpane::themeColor(QlTheme::Role::Background), 9);
    if (how.sizeMenu)
        menu->setPreferredContentSize(how.size);
    popover->setPopoverPreferContentSize(how.size);
    // A caller without a button to point at passes an empty rectangle; with this option the menu
    // then asks for a dialog instead of an arrow at nowhere.
    if (how.dialogWithoutAnchor && anchor.isEmpty())
        popover->setPreferDialogPresent(true);
    // Recorded before presenting, so a dismissal reported from here on is matched to this popover.
    m_popover = popover;
    popover->presentPopoverFromRect(anchor, host, how.arrows, true);
    return menu;
}

// ----- The sibling list -----

void NoteSearchViewController::focusList(const Notification &n)
{
    if (!own(n))
        return;
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    auto *sender = qobject_cast<QWidget *>(n.userInfo.value(QStringLiteral("sender")).value<QObject *>());
    QRect anchor;
    // Both positions are taken in window coordinates and subtracted, which gives the sender's
    // place relative to the pane's view even if it is not a child of it. A sender at (300, 40) and
    // a view at (100, 10) give an anchor at (200, 30). QWidget::mapTo needs the sender to lie
    // inside that same window. Without a sender the anchor stays empty.
    if (sender)
        anchor = QRect(sender->mapTo(view()->window(), QPoint()) - view()->mapTo(view()->window(), QPoint()),
                       sender->size());
    QlBookNote *focus = topicFocusNote();
    QlBookNote *parent = focus ? focus->parentNote() : nullptr;
    QList<QlBookNote *> list;
    // With a parent, the siblings come in the order of the parent's links. With no focus note, or
    // one without a group note, the topic's root notes are listed. A focus that has a group note
    // but no parent yields an empty list, and no menu opens.
    if (parent)
        list = tool->getNotesFromIds(QlModelTool::mindlinksToArray(parent->mindlinks()));
    else if (!focus || focus->groupnoteid().isEmpty())
        list = tool->getSortedTopicNotesFocusOnlyRoot(m_currTopic, false, true);
    const QString focusId = topicFocusNoteId();
    QVariantList rows;
    int checkedRow = 0;
    for (QlBookNote *note : list) {
        QVariant title = titlePart(note);
        // A note with no title, or an empty text one, borrows the title of its group note. A
        // handwritten title is valid and not text, so it is kept.
        if ((!title.isValid() || (isTextTitle(title) && title.toString().isEmpty())) &&
            !note->groupnoteid().isEmpty())
            title = titlePart(tool->getNoteFromId(note->groupnoteid()));
        QVariantMap row;
        if (isTextTitle(title)) {
            row.insert(QStringLiteral("title"), title.toString());
        } else {
            QImage image = tool->getImageFromHash(title.toMap().value(QStringLiteral("paint")).toString());
            // A title that is missing altogether also arrives here, as an empty map. A plain
            // page-coloured square then stands in, so the row still has something to show.
            if (image.isNull()) {
                image = QImage(50, 50, QImage::Format_ARGB32_Premultiplied);
                image.fill(nbpane::themeColor(QlTheme::Role::BookPage));
            }
            row.insert(QStringLiteral("titleImage"), image);
        }
        const bool checked = note->noteid() == focusId;
        // Read before the row is appended, so the size is this note's index. If no row matches, it
        // stays 0 and the list starts at the top.
        if (checked)
            checkedRow = int(rows.size());
        row.insert(QStringLiteral("object"), QlMenuCommands::object(this));
        row.insert(QStringLiteral("selector"), QStringLiteral("focusSiblingNote:"));
        row.insert(QStringLiteral("param"), note->noteid());
        row.insert(QStringLiteral("checked"), checked);
        rows << row;
    }
    m_siblingRows = rows;
    // Closed even when there are no rows, so an outdated list does not stay on screen.
    dismissPanePopover(false);
    if (rows.isEmpty())
        return;
    PaneMenu how;
    how.name = tr("Sibling notes");
    // The row height of 80 is repeated in the menu size below and in the scroll arithmetic of the
    // delayed call; change them together. Five rows make a menu of 400 by 400.
    how.rowHeight = 80;
    how.size = QSize(400, int(80 * rows.size()));
    how.dialogWithoutAnchor = true;
    QlUIMenuController *menu = presentPaneMenu(rows, anchor, view(), how);
    // The current focus sits in the middle of the list once it is on screen.
    QPointer<QlUIMenuController> guard(menu);
    // Deferred to a later turn, since the viewport's height is needed. The guard covers a popover
    // dismissed in between.
    DelayedCall::perform(this, QStringLiteral("centreSiblingRow"), 0, [guard, checkedRow] {
        if (!guard)
            return;
        QlMenuTableView *table = guard->menuTableView();
        const int rowTop = 80 * checkedRow;
        // For row 5 in a viewport 400 high: 400 - (400 - 80) / 2 = 240, so the row sits from 160
        // to 240 in view. Near the ends the value runs out of range and the scroll bar clamps it.
        table->verticalScrollBar()->setValue(rowTop - (table->viewport()->height() - 80) / 2);
    });
}

void NoteSearchViewController::focusSiblingNote(QlBookNote *note)
{
    // Comes before the focus id changes, while the sketch still belongs to the focus being left.
    saveMapSketch();
    dismissPanePopover(false);
    if (!note || note->noteid() == topicFocusNoteId())
        return;
    // A refused change ends here, before any fold state is touched or anyone is told.
    if (!setTopicFocusNoteId(note->noteid()))
        return;
    // The new focus shows expanded, except a child map, which stays folded in its parent.
    note->_setMindClose(note->draft());
    // Posted only once the new id is set: updateFromFocusChanged() and delaySetFocusShortcut()
    // look the focus up again and would otherwise find the old one.
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), note->topicid()}});
    post(QStringLiteral("UpdateFromFocusChanged"));
    post(QStringLiteral("SetFocusShortcut"));
}

void NoteSearchViewController::focusClick(QObject *sender)
{
    if (studyMode() == 3) {
        // Among the cards the focus button reviews them: the card filter opens at the button.
        flashcards(qobject_cast<QWidget *>(sender));
        return;
    }
    // A search focus has no note and therefore no siblings, so the click is ignored there too.
    if (!topicFocusNote())
        return;
    if (m_map)
        m_map->zoomSelectionSet(nullptr);
    // The button travels along as a QObject pointer, the type focusList() unwraps to place its
    // anchor.
    post(QStringLiteral("FocusSiblingList"), {{QStringLiteral("sender"), QVariant::fromValue(sender)}});
}

// Moves the focus up the chain. Tag 0 clears the focus; tag n picks the nth ancestor counted from
// the top. For A > B > C > focus, tag 1 gives A and tag 3 gives C, while tag 4 is past the end and
// clears the focus. During a search there is no chain, so any tag clears it.
void NoteSearchViewController::focusAncestorClick(int tag)
{
    saveMapSketch();
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *focus = topicFocusNote();
    if (!focus && !topicFocusNoteId().startsWith(nbpane::searchPrefix()))
        return;
    QlBookNote *target = nullptr;
    if (focus && tag >= 1 && tool) {
        // From the top ancestor down to the focus's parent; a looping chain ends at the first
        // note seen twice.
        QList<QlBookNote *> ancestors;
        // Starts with the focus itself, so a chain that leads back to it stops there.
        QSet<QString> seen{focus->noteid()};
        for (QlBookNote *p = tool->getParentNoteTopicid(focus->noteid(), focus->topicid());
             p && !seen.contains(p->noteid());
             p = tool->getParentNoteTopicid(p->noteid(), p->topicid())) {
            seen.insert(p->noteid());
            ancestors.prepend(p);
        }
        if (tag - 1 < ancestors.size())
            target = ancestors.at(tag - 1);
    }
    // The same folding rule as in focusSiblingNote(): a child map stays folded, other notes open.
    if (target)
        target->_setMindClose(target->draft());
    setTopicFocusNoteId(target ? target->noteid() : QString());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), m_currTopic}});
    // The ids are kept rather than the note, because the call below runs 200 ms later and looks it
    // up afresh. A note deleted meanwhile, or a search focus with its empty id, takes the map
    // branch instead.
    const QString fromId = focus ? focus->noteid() : QString();
    const QString fromTopic = focus ? focus->topicid() : QString();
    DelayedCall::perform(this, QStringLiteral("ancestorShowFrom"), 200, [this, fromId, fromTopic] {
        std::shared_ptr<QlModelTool> t = modelTool();
        if (QlBookNote *from = t && !fromId.isEmpty() ? t->getNoteFromId(fromId) : nullptr) {
            post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(from)}});
            post(QStringLiteral("ActiveDigestNote"),
                 {{QStringLiteral("noteid"), fromId}, {QStringLiteral("topicid"), fromTopic}});
        } else if (m_map) {
            m_map->zoomSelectionSet(nullptr);
        }
    });
    post(QStringLiteral("SetFocusShortcut"));
}

void NoteSearchViewController::focusExport(QObject *sender)
{
    QlStudyBoard *b = studyBoard();
    post(QStringLiteral("OpenFileExport"),
         {{QStringLiteral("view"), QVariant::fromValue<QObject *>(b ? b->view() : nullptr)},
          {QStringLiteral("sender"), QVariant::fromValue(sender)},
          {QStringLiteral("onlyFocus"), true}});
}

// ----- The focus bar -----

void NoteSearchViewController::updateFocusNote()
{
    // Without a topic the bar and the insert button stay as they are. Past this point each path
    // ends with the bar hidden and the insert button's visibility worked out again.
    if (m_currTopic.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlBookNote *focus = topicFocusNote();
    const QString focusId = topicFocusNoteId();
    if (focus) {
        const QString prefix = focus->draft() ? tr("Idea Box: ") : tr("Focus: ");
        const QVariant title = titlePart(focus);
        if (isTextTitle(title)) {
            m_focusButton->setTitle(prefix + title.toString());
            m_focusButton->setImage(QImage());
        } else if (title.typeId() == QMetaType::QVariantMap && tool) {
            // The picture carries the title, so the text is only the prefix. The image is fitted
            // to the button at the screen's pixel ratio.
            m_focusButton->setTitle(prefix);
            const QImage image = tool->getImageFromHash(title.toMap().value(QStringLiteral("paint")).toString());
            m_focusButton->setImage(WidgetImages::fittedImage(image, m_focusButton->size(), Qt::KeepAspectRatio,
                                                              m_focusButton->devicePixelRatioF()));
        }
    } else if (!focusId.startsWith(nbpane::searchPrefix())) {
        m_focusContainer->hide();
        m_insertBtn->setVisible(m_containerView->width() >= 360 && !isEditing() && m_insertBtn->isEnabled());
        return;
    } else {
        QString text = focusId;
        // Only in this mode are filter tokens turned into readable labels: "#ScoreHard#" after the
        // prefix ends up as "Focus: <Hard>". In other modes the search text is shown as it is.
        if (studyMode() == 3) {
            const struct
            {
                const char *token;
                QString label;
            } tokens[] = {{"#ScoreHard#", tr("Hard")},     {"#ScoreGood#", tr("Good")},
                          {"#ScoreEasy#", tr("Easy")},     {"#OnlyDue#", tr("Due Today")},
                          {"#OnlyFlag#", tr("Flagged")}};
            for (const auto &t : tokens)
                text.replace(QString::fromLatin1(t.token), QStringLiteral("<%1>").arg(t.label));
            if (QlTopic *topic = tool ? tool->getTopicFromId(m_currTopic) : nullptr) {
                // Longest index first, so "###BOOK1" is not taken for a part of "###BOOK12".
                QList<std::pair<QString, QString>> books;
                for (int i = 0;; ++i) {
                    const QString md5 = topic->bookmd5FromIndex(i).trimmed();
                    // The first empty entry ends the list, so book indexes are expected without
                    // gaps.
                    if (md5.isEmpty())
                        break;
                    books.append({QStringLiteral("###BOOK%1").arg(i), tool->getBookMd5Title(md5)});
                }
                for (auto it = books.crbegin(); it != books.crend(); ++it)
                    if (!it->second.isEmpty())
                        text.replace(it->first, QStringLiteral("<%1>").arg(it->second));
            }
        }
        m_focusButton->setTitle(tr("Focus: ") + text.mid(nbpane::searchPrefix().size()));
        m_focusButton->setImage(QImage());
    }
    // Each rebuild adds a new separator, so the previous one must go first or they would pile up.
    // The tag spares other labels, and findChildren() returns its own list, so deleting while
    // looping is fine.
    for (QLabel *old : m_focusContainer->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (old->property("tag").toInt() == kSeparatorTag)
            delete old;
    Button *root = m_focusAncestor[0];
    root->setTitle(rootSpaceTitle());
    root->setProperty("tag", 0);
    // Wide enough for its title: in its first 60 points "Notes" showed as "N…".
    root->resize(std::max(60, int(std::ceil(root->fittingSize().width()))), root->height());
    root->show();
    auto *separator = new QLabel(QStringLiteral(">"), m_focusContainer);
    separator->setProperty("tag", kSeparatorTag);
    // Placed from the root button's right edge, so this has to follow the resize above.
    separator->setGeometry(root->x() + root->width(), root->y(), 30, root->height());
    QFont f = separator->font();
    f.setPointSizeF(14);
    separator->setFont(f);
    QPalette p = separator->palette();
    p.setColor(QPalette::WindowText, nbpane::themeColor(QlTheme::Role::Text));
    separator->setPalette(p);
    for (int i = 1; i < 10; ++i)
        m_focusAncestor[i]->hide();
    m_focusContainer->hide();
    m_insertBtn->setVisible(m_containerView->width() >= 360 && !isEditing() && m_insertBtn->isEnabled());
}

// ----- A focus change -----

void NoteSearchViewController::updateFromFocusChanged(const Notification *n)
{
    // A direct call comes from the pane's own refresh.
    if (n && !own(*n))
        return;
    // Calls within 100 ms of the end of the last full run are dropped, direct ones included: after
    // a run ending at 0 ms, a call at 60 ms is ignored and one at 100 ms goes through.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastUpdateFocusDate.isValid() && m_lastUpdateFocusDate.msecsTo(now) < 100)
        return;
    // The maps may go to the new focus's remembered place.
    m_mapFocusDate = QDateTime();
    // Also prepares the check in the delayed zoom below: a valid date found there was set after
    // this reset.
    if (m_map)
        m_map->resetLastFocusDate();
    if (MindMapScrollView *draft = board()->draftMindMap())
        draft->resetLastFocusDate();
    refreshTabsBar();
    QlBookNote *focus = topicFocusNote();
    const QString focusId = focus ? focus->noteid() : QString();
    // True only when the pane goes from no focus note to one, or back; moving between two notes
    // does not count. It must be computed before the remembered id is overwritten. A search counts
    // as no focus note.
    const bool toggled = m_lastFocusNoteId.isEmpty() != focusId.isEmpty();
    m_lastFocusNoteId = focusId;
    if (toggled && studyMode() == 2) {
        const bool insertAfterFocus =
            AppDelegate::sharedInstance() && AppDelegate::sharedInstance()->defaults() &&
            AppDelegate::sharedInstance()->defaults()->boolForKey(QStringLiteral("quillon_insertafterfocus"));
        if (!(insertAfterFocus && displayMode() < 2))
            post(QStringLiteral("RefreshInsertPrompt"), {{QStringLiteral("insert"), focusId.isEmpty() ? 0 : 1}});
    }
    // Must run before the layout below, which asks whether the focus bar is hidden.
    updateFocusNote();
    // The containers take the new height; the floating buttons keep to the bottom.
    const QRect cv = m_containerView->geometry();
    m_outlineContainer->setGeometry(m_outlineContainer->x(), m_outlineContainer->y(),
                                    m_outlineContainer->width(), cv.height());
    m_mindmapContainer->setGeometry(m_mindmapContainer->x(), m_mindmapContainer->y(),
                                    m_mindmapContainer->width(), cv.height());
    // isHidden() reports an explicit hide, so the answer holds even while the pane itself is not
    // on screen.
    const int F = m_focusContainer->isHidden() ? 0 : m_focusContainer->height();
    const std::pair<QWidget *, int> floating[] = {{m_snippetBack, 20}, {m_snippetBtn, 20},
                                                  {m_dragBack, 110},   {m_dragBtn, 110},
                                                  {m_arrangeBack, 20}, {m_arrangeBtn, 20}};
    // Measured from the bottom, keeping x: in a container 600 high, a button 40 high with offset
    // 20 and no bar lands at y = 540.
    for (const auto &[w, offset] : floating)
        w->move(w->x(), cv.height() - w->height() - offset - F);
    // The pane's focus bar ends hidden: the board lays its panes out again for the new focus.
    if (m_focusContainer->isHidden())
        board()->layoutBoard();
    if (m_map)
        m_map->setNeedsForceUpdateBounds(true);
    // Only an announced focus change moves the map; the pane's own refresh leaves the view where
    // it is.
    if (n && m_map) {
        DelayedCall::perform(this, QStringLiteral("afterFocusChange"), 200, [this] {
            if (!m_map)
                return;
            QPointer<MindMapScrollView> map(m_map);
            // Calls already pending on the map are cancelled, so they cannot move it between the
            // steps below.
            DelayedCall::cancel(map, QStringLiteral("zoomSelectionSet"));
            DelayedCall::cancel(map, QStringLiteral("delayCheckContentVisible"));
            // Unless the map went to a note meanwhile (the note the user came from).
            DelayedCall::perform(this, QStringLiteral("focusZoom"), 300, [map] {
                if (map && !(map->lastFocusDate().isValid()
                             && map->lastFocusDate().msecsTo(QDateTime::currentDateTime()) < 2000))
                    map->zoomSelectionSet(nullptr);
            });
            // Fires before the zoom although it is written after it: the scroll position loads
            // about 400 ms after the change, the zoom check follows at about 500 ms.
            DelayedCall::perform(this, QStringLiteral("focusLoadScrollPos"), 200, [this] { loadScrollPos(); });
        });
    }
    // Stamped at the end, so the 100 ms pause counts from when the work finished, however long it
    // took.
    m_lastUpdateFocusDate = QDateTime::currentDateTimeUtc();
}

// ----- The focus shortcut -----

void NoteSearchViewController::delaySetFocusShortcut()
{
    // A shortcut needs a phrase in words, so a focus with a handwritten or empty title gets none,
    // and neither does a search.
    QlBookNote *focus = topicFocusNote();
    if (!focus)
        return;
    const QVariant title = titlePart(focus);
    const QString q = isTextTitle(title) ? title.toString() : QString();
    if (q.isEmpty() || focus->noteid().isEmpty() || m_currTopic.isEmpty())
        return;
    // These two keys are repeated in requiredUserInfoKeys below; a key renamed here must be
    // renamed there.
    const QVariantMap userInfo{{QStringLiteral("topicid"), m_currTopic},
                               {QStringLiteral("noteid"), focus->noteid()}};
    post(QStringLiteral("SetShortcutUserActivity"),
         {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.FocusNote")},
          {QStringLiteral("title"), tr("Focus: %1").arg(q)},
          {QStringLiteral("suggestedInvocationPhrase"), q},
          {QStringLiteral("userInfo"), userInfo},
          {QStringLiteral("requiredUserInfoKeys"), QStringList{QStringLiteral("topicid"), QStringLiteral("noteid")}}});
}
