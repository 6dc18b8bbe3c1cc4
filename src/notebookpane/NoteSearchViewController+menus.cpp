// SPDX-License-Identifier: AGPL-3.0-or-later
// The drag button and its mode menu, the sort menu, the pane's rows of the board's "more"
// menu, and the view toggles stored on the notebook.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"
#include "PaneImages.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/OutsideClickFilter.h>
#include <reader/BookViewController.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/ButtonLooks.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

using mindmap::MindMapScrollView;

namespace {

// Builds the pane's menus and carries out what their rows ask for, with the drag modes held on the
// board and the view toggles held in the notebook's options. A row carries a title, a target and a
// selector string, and the string ties it to a command rather than a direct call. Drag changes go
// to the board first, and the drag button is then repainted from the board's state. The notebook
// toggles look up the current topic, write the changed value inside an undo group and mark the
// topic dirty. Sorting and folding go through the same canProcessKeyDown and keyDown pair as
// keyboard commands, with a confirmation before a sort.
struct DragModeRow
{
    // Short form for the notice of dragdrop(), where it follows "Drag & Drop Mode : ".
    const char *word;
    // Row text in the drag menu. Like word and detail it is held untranslated and passed through
    // tr() at the moment of use, so the table can be a plain constant.
    const char *title;
    // Picture name handed to PaneImages::named(), then tinted for the menu row.
    const char *image;
    // Command string placed in the menu row; it has to match the one the menu's target answers to,
    // since nothing here checks it.
    const char *selector;
    // Longer explanation, shown by setDragMode() when this mode is picked.
    const char *detail;
};

// The words, rows and confirmations of the five drag modes, by mode value.
const DragModeRow kDragModes[] = {
    {QT_TRANSLATE_NOOP("NoteSearchViewController", "LINK 1"),
     QT_TRANSLATE_NOOP("NoteSearchViewController", "Drag node as LINK 1"), "arrowoneway", "drag_linkone:",
     QT_TRANSLATE_NOOP("NoteSearchViewController",
                       "Now when you drag the nodes on the mini MindMap to the main MindMap, A one-way link "
                       "relationship will be created automatically.")},
    {QT_TRANSLATE_NOOP("NoteSearchViewController", "LINK 2"),
     QT_TRANSLATE_NOOP("NoteSearchViewController", "Drag node as LINK 2"), "arrowtwoway", "drag_link:",
     QT_TRANSLATE_NOOP("NoteSearchViewController",
                       "Now when you drag the nodes on the mini MindMap to the main MindMap, A two-way link "
                       "relationship will be created automatically.")},
    {QT_TRANSLATE_NOOP("NoteSearchViewController", "COPY"),
     QT_TRANSLATE_NOOP("NoteSearchViewController", "Drag node as COPY"), "copy", "drag_copy:",
     QT_TRANSLATE_NOOP("NoteSearchViewController",
                       "Now when you drag the nodes on the mini MindMap to the main MindMap, the nodes will be "
                       "cloned automatically.")},
    {QT_TRANSLATE_NOOP("NoteSearchViewController", "CUT"),
     QT_TRANSLATE_NOOP("NoteSearchViewController", "Drag node as CUT"), "cut", "drag_cut:",
     QT_TRANSLATE_NOOP("NoteSearchViewController",
                       "Now when you drag the nodes on the mini MindMap to the main MindMap, the nodes will be "
                       "moved automatically.")},
    {QT_TRANSLATE_NOOP("NoteSearchViewController", "Reference"),
     QT_TRANSLATE_NOOP("NoteSearchViewController", "Drag node as Reference"), "reference", "drag_reference:",
     QT_TRANSLATE_NOOP("NoteSearchViewController",
                       "Now when you drag the nodes on the mini MindMap to the main MindMap, the node references "
                       "will be created automatically.")},
};

QImage tinted(const QImage &image)
{
    return ButtonLooks::tintImage(image);
}

// Gives the three entries the menus here start from. Callers add the optional ones afterwards:
// "image", "checked", "disabled" and "switch".
QVariantMap row(QObject *target, const QString &title, const QString &selector)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("object"), QlMenuCommands::object(target)},
            {QStringLiteral("selector"), selector}};
}

// The cast gives null both for no reader and for a reader of another class, and either counts as
// editable; only a BookViewController can refuse.
bool readerAllowsEditing(QObject *reader)
{
    auto *r = qobject_cast<BookViewController *>(reader);
    return !r || r->isNoteEditable();
}

} // namespace

// ----- Drag modes -----

void NoteSearchViewController::dragdrop()
{
    NotebookPaneBoard *b = board();
    // The board is changed first and the button then follows it, because the test below reads the
    // button's selected state to learn whether the mode was just turned on. Turning it off ends
    // there without a notice.
    b->setPaneDragAndDropMode(!b->dragAndDropMode());
    updateFromDragDropModeChanged();
    if (!m_dragBtn->isSelected())
        return;
    const int mode = b->paneDraggingCopy();
    // A value outside 0 to 4 has no entry in kDragModes, so indexing with it would read past the
    // table. The general hint is shown instead, without a mode name.
    if (mode < 0 || mode > 4) {
        post(QStringLiteral("ShowHUD"),
             {{QStringLiteral("message"), tr("Please press and hold the mindmap node to start dragging")}});
        return;
    }
    // With mode 2, for instance, the untranslated detail line reads "Drag & Drop Mode : COPY".
    showHud(tr("Please press and hold the mindmap node to start dragging"),
            {{QStringLiteral("detail"), QStringLiteral("%1 : %2").arg(tr("Drag & Drop Mode"), tr(kDragModes[mode].word))},
             {QStringLiteral("duration"), 3.0}});
}

// Acts only on a call with began true; a call with false leaves an open menu as it is. The menu is
// rebuilt from the board's present state at each opening, so the check marks need no separate
// updating.
void NoteSearchViewController::refreshDragMenu(bool began)
{
    if (!began)
        return;
    dismissPanePopover(false);
    NotebookPaneBoard *b = board();
    const bool on = b->dragAndDropMode();
    const int mode = b->paneDraggingCopy();
    QVariantList rows;
    for (int i = 0; i < 5; ++i) {
        QVariantMap r = row(this, tr(kDragModes[i].title), QString::fromLatin1(kDragModes[i].selector));
        r.insert(QStringLiteral("image"), tinted(PaneImages::named(QString::fromLatin1(kDragModes[i].image))));
        // The loop index is the mode value itself, so the order of kDragModes must not change
        // without the stored values. With the mode on and set to 2, only the COPY row is checked;
        // with it off, none of the five is and the OFF row below takes the mark.
        r.insert(QStringLiteral("checked"), on && mode == i ? 1 : 0);
        rows << r;
    }
    // An empty picture stands in for OFF, which has no entry in the table. The fill is required: a
    // new QImage holds undefined pixels until it is written.
    QImage clear(40, 40, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    QVariantMap off = row(this, tr("OFF"), QStringLiteral("dragoff:"));
    off.insert(QStringLiteral("image"), tinted(clear));
    off.insert(QStringLiteral("checked"), on ? 0 : 1);
    rows << off;
    PaneMenu how;
    how.name = tr("Drag & Drop Mode");
    how.rowHeight = 50;
    // The height follows the row count: five modes and OFF give 6 * 50 = 300. The factor has to
    // stay equal to rowHeight above.
    how.size = QSize(320, int(50 * rows.size()));
    how.sizeMenu = true;
    presentPaneMenu(rows, nbpane::rectIn(m_dragBtn, view()), view(), how);
}

// Choosing a kind of drag also turns the mode on, so one tap in the menu is enough. Both values
// are set before the button is repainted.
void NoteSearchViewController::setDragMode(int mode)
{
    dismissPanePopover(false);
    NotebookPaneBoard *b = board();
    b->setPaneDragAndDropMode(true);
    b->setPaneDraggingCopy(mode);
    updateFromDragDropModeChanged();
    // The clamp concerns only the lookup of the explanation and keeps the index inside the five
    // entries.
    showHud(tr("Set node drag mode"),
            {{QStringLiteral("detail"), tr(kDragModes[qBound(0, mode, 4)].detail)}, {QStringLiteral("duration"), 3.0}});
}

// Switches the mode off without choosing another kind of drag here.
void NoteSearchViewController::dragoff()
{
    dismissPanePopover(false);
    board()->setPaneDragAndDropMode(false);
    updateFromDragDropModeChanged();
}

// Takes the mode as a single number: 0 to 4 turn dragging on with that kind, 5 turns it off.
// Another number changes neither setting, though the button is still repainted and the settings
// are still synchronized.
void NoteSearchViewController::dragAndDropModeCommand(const QVariant &value)
{
    const int type = value.typeId();
    // The type is tested because QVariant would convert more than numbers: the text "2" is ignored
    // here rather than read as COPY, and an invalid value does not turn into 0 and switch on LINK
    // 1. A bool passes as 0 or 1.
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::Double &&
        type != QMetaType::UInt && type != QMetaType::ULongLong && type != QMetaType::Bool)
        return;
    const int n = value.toInt();
    NotebookPaneBoard *b = board();
    if (n >= 0 && n <= 4) {
        b->setPaneDragAndDropMode(true);
        b->setPaneDraggingCopy(n);
    } else if (n == 5) {
        b->setPaneDragAndDropMode(false);
    }
    updateFromDragDropModeChanged();
    nbpane::settings()->synchronize();
}

// Shows the long-press hint once per settings store: the flag is read before the delayed call is
// queued and written only after the tip has been put up.
void NoteSearchViewController::showDragSetting()
{
    if (nbpane::settings()->boolForKey(QStringLiteral("quillon_dragsetting_shown")))
        return;
    // The call runs later, when the pane may already be gone; the guarded pointer turns null then,
    // where a captured this would dangle.
    QPointer<NoteSearchViewController> self(this);
    DelayedCall::perform(this, QStringLiteral("showDragSetting"), kDragTipDelayMs, [self] {
        if (!self)
            return;
        QlStudyBoard *b = self->studyBoard();
        // Not shown (and so not marked) unless the button can be seen: a later showing of
        // the map tries again.
        if (!b || b->isViewHidden() || !self->m_dragBtn->isVisible())
            return;
        BubbleTooltipView *old = self->m_bookToolTip;
        if (old)
            old->hideAnimated(false);
        auto *tip = new BubbleTooltipView(self->m_dragBtn, self->m_mindmapContainer,
                                          tr("Long press to open the drag and drop settings"), 3, 300);
        tip->setTextColour(nbpane::themeColor(QlTheme::Role::HighlightBlend));
        tip->setTooltipBackgroundColour(nbpane::themeColor(QlTheme::Role::TintForSelected));
        tip->setButtonTintColor(nbpane::themeColor(QlTheme::Role::Tint));
        // The tip's own font made larger, as the other tips do: a font with no family named
        // falls to the system's serif face.
        QFont font = tip->font();
        font.setPointSizeF(18);
        tip->setFont(font);
        tip->showInView(self->m_mindmapContainer);
        // The button sits near the map's right edge: with no room on its right the bubble
        // goes to its left, pointing right at it, rather than running off the window. A bubble
        // left of its point ends an arrow and a half short of it, so the point is taken that
        // much to the right for the tip to touch the button.
        QWidget *host = self->m_mindmapContainer;
        // Tested after showInView(), since the frame compared here is the one that call has worked
        // out. The margin to the host's edge is the bubble's own minimum padding.
        if (tip->targetFrame().right() > host->width() - BubbleTooltipView::minimumPaddingToSuperview())
            tip->showAtPoint(tip->pointForTargetView(self->m_dragBtn, 1)
                                 + QPointF(1.5 * BubbleTooltipView::arrowHeight(), 0),
                             host, 300, 1);
        if (old)
            old->setDismissOnTouch(true);
        self->m_bookToolTip = tip;
        nbpane::settings()->setBoolForKey(true, QStringLiteral("quillon_dragsetting_shown"));
        // A hint, not a question: it leaves by itself after a while, or at the first press
        // elsewhere, as it does when tapped. A key is a press elsewhere too: a command from the
        // keys (the notes search's outline brought over the map) left the tip standing half
        // beneath what it brought.
        QPointer<BubbleTooltipView> shown(tip);
        // Shared by the timer and by the outside press, whichever comes first. The pointer test
        // and the visibility test make the later one do nothing, even if the tip has been deleted
        // in between.
        const auto leave = [shown] {
            if (shown && shown->isVisible())
                shown->hideAnimated(true);
        };
        DelayedCall::perform(tip, QStringLiteral("dragSettingTipLeaves"), kDragTipShownMs, leave);
        const int token = OutsideClickFilter::instance()->add(
            tip, {},
            [leave](QWidget *, QPoint) {
                leave();
                return false; // the press or key still reaches what it was for
            },
            OutsideClickFilter::Keys::Any);
        // Ties the filter entry to the tip's life, however the tip goes away, so no entry remains
        // for a deleted widget. The token is captured by value because this runs long after the
        // enclosing function has returned. The filter itself is checked, as the tip may be
        // destroyed while the application is shutting down.
        QObject::connect(tip, &QObject::destroyed, [token] {
            if (OutsideClickFilter *filter = OutsideClickFilter::instance())
                filter->remove(token);
        });
    });
}

void NoteSearchViewController::updateFromDragDropModeChanged()
{
    // The board is the source of the state and the button and its backing only mirror it, so
    // callers must change the board before coming here.
    const bool on = board()->dragAndDropMode();
    m_dragBtn->setSelected(on);
    nbpane::paintView(m_dragBack, nbpane::themeColor(on ? QlTheme::Role::TintForSelected : QlTheme::Role::BookPage, 0.7));
}

// ----- Sort menu and "more" rows -----

void NoteSearchViewController::sortMenu(QWidget *sender)
{
    QlStudyBoard *b = studyBoard();
    // The same view serves as the coordinate space of the anchor and as the host of the menu;
    // using two different ones would put the menu in the wrong place. Without a board view the
    // pane's own view takes both parts.
    QWidget *boardView = b && b->view() ? b->view() : view();
    const QRect anchor = nbpane::rectIn(sender, boardView);
    dismissPanePopover(false);
    DigestTableView *outline = outlineView();
    QVariantList rows;
    if (studyMode() == 2) {
        const bool searching = outline && outline->focusSearchMode();
        // Sorting changes the order of the notes, so it needs an editable reader as well as an
        // outline that is not in focus search. Folding changes no notes and does without the first
        // condition.
        const bool sortable = readerAllowsEditing(readerController()) && outline && !searching;
        const bool foldable = outline && !searching;
        QVariantMap byPage = row(this, tr("Sort outline root by page order"), QStringLiteral("sortRootByPage:"));
        byPage.insert(QStringLiteral("disabled"), !sortable);
        QVariantMap byDate = row(this, tr("Sort outline root by note date"), QStringLiteral("sortRootByDate:"));
        byDate.insert(QStringLiteral("disabled"), !sortable);
        QVariantMap expand = row(this, tr("Expand all"), QStringLiteral("expandAll:"));
        expand.insert(QStringLiteral("disabled"), !foldable);
        QVariantMap collapse = row(this, tr("Collapse all"), QStringLiteral("collapseAll:"));
        collapse.insert(QStringLiteral("disabled"), !foldable);
        rows << byPage << byDate << expand << collapse;
    }
    PaneMenu how;
    how.name = tr("Sort");
    // Four rows give a height of 4 * 44 = 176.
    how.size = QSize(300, int(44 * rows.size()));
    how.sizeMenu = true;
    how.flat = true;
    presentPaneMenu(rows, anchor, boardView, how);
}

// Only builds the rows and returns them; showing them is left to the caller. Study modes other
// than 2 and 3 get an empty list. Which rows follow the two folding ones depends on whether the
// map and the outline exist.
QVariantList NoteSearchViewController::moreMenuForNotebook()
{
    const int mode = studyMode();
    if (mode != 2 && mode != 3)
        return {};
    std::shared_ptr<QlModelTool> tool = modelTool();
    // May stay null with no model tool, no current topic or an unknown id. The rows are still
    // built then, and the switches fall back to their defaults: vertical layout off, link comments
    // on.
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    const bool editable = readerAllowsEditing(readerController());
    QVariantList rows{row(this, tr("Expand all"), QStringLiteral("expandAll:")),
                      row(this, tr("Collapse all"), QStringLiteral("collapseAll:"))};
    if (m_map) {
        if (!m_map->focusSearchMode()) {
            QVariantMap arrange = row(this, tr("Arrange"), QStringLiteral("arrangeMindmap:"));
            arrange.insert(QStringLiteral("disabled"), !editable);
            rows << arrange;
        }
        QVariantMap zoom = row(this, tr("Zoom To Fit"), QStringLiteral("zoomToFit:"));
        // Asks the same gate that keyboard commands pass, so the row is greyed when the key would
        // be refused.
        zoom.insert(QStringLiteral("disabled"), !canProcessKeyDown(QStringLiteral("ZoomToFit"), 0, nullptr));
        rows << zoom;
        QVariantMap vertical = row(this, tr("Vertical Map Layout"), QStringLiteral("toggleVerticalMindmap:"));
        vertical.insert(QStringLiteral("checked"), topic && topic->mapStyle().toInt() == 1);
        vertical.insert(QStringLiteral("switch"), 1);
        vertical.insert(QStringLiteral("disabled"), !editable);
        rows << vertical;
        // The row appears only for a map that has links, since the switch would otherwise show no
        // effect.
        if (m_map->mindmapView() && m_map->mindmapView()->hasLinks()) {
            QVariantMap links = row(this, tr("Show Link Comment"), QStringLiteral("toggleLinkComment:"));
            // The option stores "hide" while the row says "show", hence the negation: a notebook
            // without the key reads as false and shows the switch on.
            links.insert(QStringLiteral("checked"),
                         !(topic && topic->options().value(QStringLiteral("HideLinksInMindMapNode")).toBool()));
            links.insert(QStringLiteral("switch"), 1);
            links.insert(QStringLiteral("disabled"), !editable);
            rows << links;
        }
    }
    if (m_table) {
        QVariantMap snip = row(this, tr("Toggle outline snippet mode"), QStringLiteral("snippet:"));
        // The switch is read from the outline's fold scale instead of a stored flag: a scale of 1
        // or less counts as snippet mode.
        snip.insert(QStringLiteral("checked"), m_table->foldScale() <= 1);
        snip.insert(QStringLiteral("switch"), 1);
        rows << snip;
    }
    if (m_map) {
        QVariantMap snip = row(this, tr("Toggle mindmap snippet mode"), QStringLiteral("snippetMindMap:"));
        // Unlike the other map switches this one is kept in the UI status, in a map from topic id
        // to flag, and not in the topic's options. A missing entry reads as off.
        snip.insert(QStringLiteral("checked"),
                    QlModelTool::getUiStatus().value(QStringLiteral("QuestionModeMap")).toMap().value(m_currTopic).toBool());
        snip.insert(QStringLiteral("switch"), 1);
        rows << snip;
    }
    return rows;
}

void NoteSearchViewController::runMenuCommand(const QString &command)
{
    dismissPopover();
    dismissPanePopover(true);
    // The command string is tested and run as if it had come from a key, with key code 0, so menu
    // and keyboard share one implementation. A command refused at this moment is dropped silently.
    if (canProcessKeyDown(command, 0, nullptr))
        keyDown(command, 0);
}

// The caller owns the returned box. It is also a child of the pane's view, so it must be deleted
// before that view or left to it. The button given through yes belongs to the box and is valid
// only as long as the box; null may be passed when it isn't wanted.
QMessageBox *NoteSearchViewController::sortWarningBox(QAbstractButton **yes) const
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("ReplaceWarningTitle"),
                                tr("After performing this operation to modify the order of notes, you may not be "
                                   "able to revert to the existing order."),
                                QMessageBox::NoButton, view());
    // The order cannot be brought back: sorting is never the default, and Escape or closing
    // the dialog keeps the order.
    QPushButton *sort = box->addButton(tr("YesButton"), QMessageBox::DestructiveRole);
    QPushButton *keep = box->addButton(tr("NoButton"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    if (yes)
        *yes = sort;
    return box;
}

void NoteSearchViewController::sortRoot(const QString &command)
{
    dismissPopover();
    dismissPanePopover(true);
    bool confirmed = false;
    // A callback set in m_sortQuestion answers in place of the dialog, so the sort can run without
    // a modal window.
    if (m_sortQuestion) {
        confirmed = m_sortQuestion();
    } else {
        QAbstractButton *yes = nullptr;
        std::unique_ptr<QMessageBox> box(sortWarningBox(&yes));
        box->exec();
        // Compared while the box still lives, as it owns both buttons. Escape or closing the
        // window yields the "NoButton" choice and so leaves confirmed false.
        confirmed = box->clickedButton() == yes;
    }
    // Checked after the answer, not before the question: the dialog runs its own event loop, and
    // the state that allows the sort may have changed meanwhile.
    if (confirmed && canProcessKeyDown(command, 0, nullptr))
        keyDown(command, 0);
}

void NoteSearchViewController::zoomToFit()
{
    dismissPopover();
    if (m_map && m_map->mindmapView())
        m_map->mindmapView()->zoomToFit();
}

void NoteSearchViewController::toggleVerticalMindmap()
{
    // Remembered at the start so that the sort menu can be brought up again at the end with rows
    // built from the new state.
    const bool hadPopover = m_popover;
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    // Leaves before the undo group is opened, so a begin is never left without its end.
    if (!topic)
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    // A style of 0 becomes 1, and any other value goes back to 0.
    topic->setMapStyle(topic->mapStyle().toInt() == 0 ? 1 : 0);
    // Reads the style after the change, so the event is counted when the vertical layout is
    // switched on and not when it is switched off.
    if (AppDelegate *app = topic->mapStyle().toInt() != 0 ? AppDelegate::sharedInstance() : nullptr)
        app->analytics().event(QStringLiteral("VerticalLayoutMindmap"), {});
    tool->endUndoGroup();
    tool->setTopicDirty(m_currTopic);
    if (m_map)
        refreshMindMap(m_map);
    // The draft map is refreshed as well when there is one, so both maps take up the new layout.
    if (MindMapScrollView *draft = board()->draftMindMap())
        refreshMindMap(draft);
    if (hadPopover)
        sortMenu(m_edit.sortBtn);
}

// Reloads a map while keeping its centre note at the same place on screen. The note's id, its old
// position and the scroll offset are taken before the reload; afterwards the offset is corrected
// by the distance the note has moved.
void NoteSearchViewController::refreshMindMap(MindMapScrollView *map)
{
    if (!map)
        return;
    mindmap::MindMapCanvas *canvas = map->mindmapView();
    mindmap::MindMapNote *centre = canvas ? canvas->centerNote() : nullptr;
    // The id is copied because the node objects may not survive refreshFromDB(); the note is
    // looked up again by this id later.
    const QString noteid = centre && centre->note() ? centre->note()->noteid() : QString();
    const QPointF origin = centre ? centre->frame().topLeft() : QPointF();
    const QPointF offset = map->innerScrollView()->contentOffset();
    map->refreshFromDB();
    // Without a centre note there is nothing to hold on to, and the scroll offset is left as the
    // reload set it.
    if (noteid.isEmpty())
        return;
    // The map may be closed during the delay of 0.2 seconds, so the block holds a guarded pointer
    // and tests it first.
    QPointer<MindMapScrollView> guard(map);
    AsyncTaskManager::performBlockDelay(
        [guard, noteid, origin, offset] {
            if (!guard || !guard->mindmapView())
                return;
            for (const auto &node : guard->mindmapView()->notes()) {
                if (node && node->note() && node->note()->noteid() == noteid) {
                    // Node frames are in unscaled map units and the scroll offset is in scaled
                    // ones, hence the factor. A note that went from (100, 50) to (300, 50) at zoom
                    // 0.5 gives (100, 0), so an old offset of (40, 10) becomes (140, 10). If the
                    // note is no longer in the map, no correction is made.
                    const QPointF moved = (node->frame().topLeft() - origin) * guard->innerScrollView()->zoomScale();
                    guard->innerScrollView()->setContentOffset(offset + moved, false);
                    return;
                }
            }
        },
        0.2);
}

void NoteSearchViewController::toggleLinkComment()
{
    const bool hadPopover = m_popover;
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    if (!topic)
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    // This is a local copy, so the change takes effect only through setOptions() below; the other
    // options are written back unchanged.
    QVariantMap options = topic->options();
    const QString key = QStringLiteral("HideLinksInMindMapNode");
    // A missing key reads as false, so the first toggle of a notebook stores true and hides the
    // link comments.
    options.insert(key, !options.value(key).toBool());
    topic->setOptions(options);
    tool->endUndoGroup();
    tool->setTopicDirty(m_currTopic);
    if (m_map)
        refreshMindMap(m_map);
    if (hadPopover)
        sortMenu(m_edit.sortBtn);
}

// Sets the hidden state on the topic's highlight-only notes. It does not touch the
// "HideHighlights" option, which toggleHideHighlights() keeps in step; a caller that refreshes the
// map itself can pass refresh as false.
void NoteSearchViewController::hideHighlights(bool hide, bool refresh)
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || m_currTopic.isEmpty())
        return;
    // The wanted state is passed inverted: hiding asks with false, showing with true. An empty
    // answer ends the method before an undo group is opened or the topic is marked dirty.
    const QList<QlBookNote *> notes = tool->getHighlightOnlyNotesHidden(m_currTopic, !hide);
    if (notes.isEmpty())
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    // Taken once before the loop, so that all notes changed together carry the same date.
    const QDateTime now = QDateTime::currentDateTime();
    for (QlBookNote *note : notes) {
        note->setHidden(hide);
        note->setNote_date(now);
    }
    tool->setTopicDirty(m_currTopic);
    tool->endUndoGroup();
    if (refresh && view()->window())
        refreshMap(nullptr, false, 0);
}

void NoteSearchViewController::toggleHideHighlights()
{
    // Has to be read before the two dismissals, which close the very popover it asks about; read
    // after them, the menu would not be reopened at the end.
    const bool hadPopover = m_popover;
    dismissPopover();
    dismissPanePopover(false);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    if (!topic)
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    QVariantMap options = topic->options();
    // The new value is worked out once and used for both the stored option and the notes, so the
    // two cannot disagree.
    const bool hide = !options.value(QStringLiteral("HideHighlights")).toBool();
    options.insert(QStringLiteral("HideHighlights"), hide);
    topic->setOptions(options);
    // Opens and closes an undo group of its own within the one begun above, so the option and the
    // notes are changed between the outer begin and end.
    hideHighlights(hide, true);
    tool->endUndoGroup();
    tool->setTopicDirty(m_currTopic);
    // Also covers the case where hideHighlights() found no notes and returned before its own
    // refresh.
    refreshMap(nullptr, false, 0);
    if (hadPopover)
        sortMenu(m_edit.sortBtn);
}

void NoteSearchViewController::toggleHideScribble()
{
    const bool hadPopover = m_popover;
    dismissPopover();
    dismissPanePopover(false);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    if (!topic)
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    QVariantMap options = topic->options();
    // Only the option is flipped; no note is changed, which is why this toggle needs no pass over
    // the notes as the highlights do.
    options.insert(QStringLiteral("HideScribble"), !options.value(QStringLiteral("HideScribble")).toBool());
    topic->setOptions(options);
    tool->endUndoGroup();
    tool->setTopicDirty(m_currTopic);
    if (hadPopover)
        sortMenu(m_edit.sortBtn);
}

void NoteSearchViewController::emphasisCloze()
{
    dismissPopover();
    NotebookPaneBoard *b = board();
    // Computed once and given to both the board and the settings, so the running state and the
    // stored one agree.
    const bool on = !b->paneEmphasisAsCloze();
    b->setPaneEmphasisAsCloze(on);
    nbpane::settings()->setBoolForKey(on, QStringLiteral("quillon_emphasiscloze"));
    // The change is announced with the topic id instead of redrawing anything directly. The cast
    // gives the null sender a definite pointer type for the call.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), static_cast<QObject *>(nullptr),
                                                              {{QStringLiteral("topicid"), m_currTopic}});
}

void NoteSearchViewController::manageBooks(QObject *sender)
{
    dismissPopover();
    board()->toggleNotesSearch(sender);
}

void NoteSearchViewController::clearFocus()
{
    DigestTableView *outline = outlineView();
    // The draft map is preferred and the pane's own map is the fallback, so this may be the same
    // object as m_map.
    MindMapScrollView *map = board()->draftMindMap() ? board()->draftMindMap() : m_map.data();
    if (outline) {
        // In edit mode the whole selection is cleared; otherwise the single selected row is
        // replaced by {-1, -1}, which names no row.
        if (outline->isEditing())
            outline->clearSelection();
        else
            outline->setSelIndexPathReloadShift({-1, -1}, false, false);
    }
    if (m_map && m_map->mindmapView())
        m_map->mindmapView()->setSelViewLst({});
    // Reached only when a separate draft map exists; the comparison keeps the pane's own map from
    // being cleared twice.
    if (map && map != m_map && map->mindmapView())
        map->mindmapView()->setSelViewLst({});
}
