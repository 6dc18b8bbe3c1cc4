// SPDX-License-Identifier: AGPL-3.0-or-later
// The tag tree table: rows, loading, folding, selection, structure commands, counts and the
// row menu. Pointer editing and the title editor are in QlBookTagTableView+editing.cpp.
#include "QlBookTagTableView.h"

#include "QlBookTagTableCell.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/ButtonLooks.h>
#include <widgets/WidgetImages.h>

#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QToolButton>

namespace {

// Feeds the virtual table from m_tree and keeps the two in step: a structure command changes the
// tree first, then the matching rows are inserted, deleted or reloaded. Section 0 holds the two
// fixed rows and section 1 the tree's visible entries in the order of infoLst(). Outside the
// chooser mode currentTag() decides which row is marked; inside it, each entry's selected flag
// does. News for other views goes out through post(). A new tag is shown first and its title
// editor follows by a delayed call. The row menu reaches the table through the commands registered
// in the constructor.
AppPrompts *tagPrompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// The key may stand anywhere in the forumowner text; the two need not be equal.
bool tagRowIsDeck(const QVariantMap &row)
{
    return row.value(QStringLiteral("forumowner"))
        .toString()
        .contains(QlTopic::deckOptionKey());
}

// The row menu's pictures, drawn as templates and tinted with the theme's tint colour.
QImage tagMenuImage(const char *name)
{
    const QLatin1String n(name);
    const QString glyph = n == QLatin1String("rename")         ? QStringLiteral("\u270e")
                          : n == QLatin1String("indent_right") ? QStringLiteral("\u21e5")
                          : n == QLatin1String("indent_left")  ? QStringLiteral("\u21e4")
                                                               : QString();
    // Three names map to a character, while trash is drawn by strokes in the callback, which
    // returns false for every other name.
    const QImage image = WidgetImages::templateImage(glyph, 32, [n](QPainter &p) {
        if (n != QLatin1String("trash"))
            return false;
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(10, 13), QPointF(38, 13));
        p.drawPolyline(QPolygonF({{19, 13}, {20, 8}, {28, 8}, {29, 13}}));
        QPainterPath bin;
        bin.moveTo(13, 13);
        bin.lineTo(15, 40);
        bin.lineTo(33, 40);
        bin.lineTo(35, 13);
        p.drawPath(bin);
        p.drawLine(QPointF(21, 19), QPointF(21, 34));
        p.drawLine(QPointF(27, 19), QPointF(27, 34));
        return true;
    });
    // A null image is passed on as it is and not tinted.
    return image.isNull() ? image : ButtonLooks::tintImage(image);
}

} // namespace

QlBookTagTableView::QlBookTagTableView(QWidget *parent)
    : VirtualTableView(parent)
{
    setObjectName(QStringLiteral("tagTree"));
    setAccessibleName(tr("Tags"));
    setReusesRows(true);
    setAllowsSelection(false);
    setSource(this);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        m_tree.setDefaults(app->defaults());
    // What the tree announces goes through post() as well, so it carries the same sender object as
    // the table's own notifications.
    m_tree.setPoster([this](const QString &name) { post(name); });
    setTool(QlModelTool::globalInstance().get());
    installGestures();
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("UpdateTagRootLinks"), nullptr, [this](const Notification &n) {
            // Hidden, the table reloads when it is shown next.
            if (CheckNotify::checkNotifyObject(this, &n))
                loadTags();
        });
    // Chooser mode: the table's own multiple selection toggles tags on the chosen items.
    connect(this, &VirtualTableView::didSelectRow, this, [this](TableIndex index) {
        // Rows of section 0 and rows past the end of the list are ignored, and so is any selection
        // outside the chooser mode.
        if (m_tagsSelecting && index.section == 1 && index.row < m_tree.infoLst().size())
            toggleTagSelected(m_tree.infoLst().at(index.row)->tagid, true);
    });
    connect(this, &VirtualTableView::didDeselectRow, this, [this](TableIndex index) {
        if (m_tagsSelecting && index.section == 1 && index.row < m_tree.infoLst().size())
            toggleTagSelected(m_tree.infoLst().at(index.row)->tagid, false);
    });
    // These names must match the selectors in QlBookTagTableCell::menuClick letter for letter. The
    // argument is the tag's id, sent there as the param value.
    QlMenuCommands::registerCommand(this, QStringLiteral("renameLine:"),
                                    [this](const QVariant &v) { renameLine(v.toString()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteLine:"),
                                    [this](const QVariant &v) { deleteLine(v.toString()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("increaseLineLevel:"),
                                    [this](const QVariant &v) { increaseLineLevel(v.toString()); });
    QlMenuCommands::registerCommand(this, QStringLiteral("decreaseLineLevel:"),
                                    [this](const QVariant &v) { decreaseLineLevel(v.toString()); });
}

QlBookTagTableView::~QlBookTagTableView()
{
    // If the table goes away in the middle of a vertical drag, the pointer would otherwise stay
    // bound to its viewport.
    if (QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
    // The observer and the delayed calls are registered under this object, so they are withdrawn
    // before it is gone.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    removePopover();
    // The editor is a child of the window, not of the table, and would outlive it.
    delete m_editor.data();
    // The table is its own source. It is detached here because the base destructor runs when this
    // class's part no longer exists.
    setSource(nullptr);
}

// The table uses the tool for counts and renaming, the tree uses its own pointer; setting both
// here keeps them on the same one.
void QlBookTagTableView::setTool(QlModelTool *tool)
{
    m_tool = tool;
    m_tree.setTool(tool);
}

int QlBookTagTableView::homeIndex() const
{
    // Without a callback the index is 1.
    return m_homeIndex ? m_homeIndex() : 1;
}

void QlBookTagTableView::post(const QString &name, const QVariantMap &info)
{
    // Notifications are sent in the name of m_notifyObject while there is one, otherwise in the
    // table's own, so observers that filter by sender must expect either.
    QObject *object = m_notifyObject ? m_notifyObject.data() : this;
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// ----- Rows -----

int QlBookTagTableView::numberOfRows(VirtualTableView *, int section)
{
    // The fixed rows stand for filters, not tags, so they are left out while tags are being
    // chosen.
    if (section == 0)
        return m_tagsSelecting ? 0 : 2;
    return int(m_tree.infoLst().size());
}

QWidget *QlBookTagTableView::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    if (index.section == 0) {
        // The widget offered for reuse may be of the other kind or null; the cast then gives null
        // and a new cell is made.
        auto *cell = qobject_cast<QlAllBooksTableCell *>(reused);
        if (!cell)
            cell = new QlAllBooksTableCell(this);
        cell->resize(viewport()->width(), 40);
        cell->bind(index.row);
        return cell;
    }
    auto *cell = qobject_cast<QlBookTagTableCell *>(reused);
    if (!cell)
        cell = new QlBookTagTableCell(this);
    cell->resize(viewport()->width(), 40);
    BookTagEntry *entry = index.row < m_tree.infoLst().size() ? m_tree.infoLst().at(index.row)
                                                               : nullptr;
    // The comparison is with the entry, not with a row number, so the blank place follows the
    // dragged tag as it moves through the list.
    if (!entry || entry == m_grabbed) {
        cell->setBookTag(nullptr);
        return cell;
    }
    cell->setBookTag(entry->tag);
    // An empty id never counts as current, even though currentTag() is empty too when all books
    // are shown.
    cell->setCurrentSelect(!m_tagsSelecting && !entry->tagid.isEmpty()
                           && currentTag() == entry->tagid);
    cell->setEditLook(m_editMode && !m_tagsSelecting);
    // In the chooser mode the same mark means that the tag is among those selected.
    if (m_tagsSelecting)
        cell->setCurrentSelect(entry->selected);
    return cell;
}

// Gives null if the row has no widget or one of another kind. Callers rely on this and test the
// result instead of checking the row first, even with a row of -1.
QlBookTagTableCell *QlBookTagTableView::cellForTagRow(int row) const
{
    return qobject_cast<QlBookTagTableCell *>(widgetForRow({1, row}));
}

void QlBookTagTableView::loadTags()
{
    // The order matters: the rows are rebuilt from the loaded tree, and the marks then go onto the
    // widgets that result.
    m_tree.load(homeIndex());
    reloadData();
    refreshSelection();
}

void QlBookTagTableView::refreshSelection()
{
    if (m_tagsSelecting) {
        // This goes through all rows, not just the visible ones, because the table's own selection
        // has to agree with the tree for rows out of view too. The cells themselves are marked
        // only where one exists.
        for (int r = 0; r < m_tree.infoLst().size(); ++r) {
            if (m_tree.infoLst().at(r)->selected)
                selectRow({1, r});
            else
                deselectRow({1, r});
            if (QlBookTagTableCell *cell = cellForTagRow(r))
                cell->setCurrentSelect(m_tree.infoLst().at(r)->selected);
        }
        return;
    }
    const QString current = currentTag();
    for (const TableIndex &index : indexesForVisibleRows()) {
        QWidget *w = widgetForRow(index);
        if (auto *fixed = qobject_cast<QlAllBooksTableCell *>(w)) {
            // The first fixed row is current when no tag is set, the second when the current tag
            // is the word Uncategorized, the same word that handleTapGesture emits.
            fixed->setCurrentSelect((index.row == 0 && current.isEmpty())
                                    || (index.row == 1
                                        && current == QLatin1String("Uncategorized")));
        } else if (auto *cell = qobject_cast<QlBookTagTableCell *>(w)) {
            cell->setCurrentSelect(!cell->tagid().isEmpty() && cell->tagid() == current);
        }
    }
}

int QlBookTagTableView::getAllChildCount(const QString &tagid)
{
    // Loads on demand, so a count can be asked for before the table was ever shown.
    if (!m_tree.isLoaded())
        loadTags();
    return m_tree.getAllChildCount(tagid);
}

void QlBookTagTableView::applyFold(const BookTagTree::Fold &fold)
{
    // A negative row means that the change cannot be expressed as rows, so everything is rebuilt.
    if (fold.row < 0) {
        reloadData();
        return;
    }
    QList<TableIndex> rows;
    rows.reserve(std::abs(fold.delta));
    // The rows concerned follow the folded one directly. Row 4 with a delta of 3 inserts rows 5, 6
    // and 7; with -2 it deletes rows 5 and 6. A delta of 0 touches only the marker.
    for (int k = 1; k <= std::abs(fold.delta); ++k)
        rows << TableIndex{1, fold.row + k};
    if (fold.delta > 0)
        insertRows(rows);
    else if (fold.delta < 0)
        deleteRows(rows);
    // A cell that shows its tag only needs a new marker. One that is missing or blank, as during a
    // drag, goes through a reload.
    if (QlBookTagTableCell *cell = cellForTagRow(fold.row); cell && cell->bookTag())
        cell->updateMarker();
    else
        reloadRows({{1, fold.row}});
}

void QlBookTagTableView::expandOrCollapseTag(QlBookTag *tag)
{
    if (!tag)
        return;
    // Before the first load the table has no rows that match the tree, so there is nothing to
    // patch and all of it is reloaded.
    if (!m_tree.isLoaded()) {
        m_tree.expandOrCollapseTag(tag);
        reloadData();
        return;
    }
    applyFold(m_tree.expandOrCollapseTag(tag));
}

void QlBookTagTableView::setEditMode(bool on)
{
    if (m_editMode == on)
        return;
    m_editMode = on;
    // rowWidget hands the edit look to each cell, so a reload is what brings the new mode onto the
    // screen.
    reloadData();
}

void QlBookTagTableView::setTagsSelecting(bool on)
{
    // From here on gestureShouldBegin refuses the tap recognizers, and clicks act through the
    // selection that is switched on below.
    m_tagsSelecting = on;
    setEditing(on);
    setAllowsSelection(on);
    setAllowsMultipleSelection(on);
    if (!on)
        m_tree.setSelectedBooks({});
}

// ----- Selection -----

void QlBookTagTableView::viewAllBooks()
{
    // Sent without a tag, the notification stands for no filter; the empty string in tagChosen
    // says the same.
    post(QStringLiteral("SwitchTag"));
    emit tagChosen(QString());
}

void QlBookTagTableView::toggleTagSelected(const QString &tagid, bool selected)
{
    // If the tree reports no change, neither the mark nor the shelf is touched. The tag may also
    // be out of view, in which case only the notification goes out.
    if (!m_tree.toggleTag(tagid, selected))
        return;
    const int row = m_tree.visibleRow(tagid);
    if (QlBookTagTableCell *cell = cellForTagRow(row))
        cell->setCurrentSelect(selected);
    post(QStringLiteral("RefreshTagOnShelf"));
}

// ----- Structure -----

void QlBookTagTableView::addTag()
{
    setContentOffset(0);
    // A row equal to the list's size lies past the last entry, and false asks for no indent.
    createGroupFor(int(m_tree.infoLst().size()), false);
}

QlBookTag *QlBookTagTableView::createGroupFor(int row, bool increase)
{
    // The tree alone is loaded here, since newTagMade reloads the table anyway.
    if (!m_tree.isLoaded())
        m_tree.load(homeIndex());
    QlBookTag *tag = m_tree.createGroupFor(row, increase);
    newTagMade(tag);
    return tag;
}

void QlBookTagTableView::newTagMade(QlBookTag *tag)
{
    reloadData();
    refreshSelection();
    if (!tag)
        return;
    QPointer<QlBookTagTableView> self(this);
    // The editor opens 100 ms later, when the reloaded rows are in place. The tag may be gone by
    // then, so its pointer is only compared with the tree's tempEditTag() and used if they still
    // match.
    DelayedCall::perform(this, QStringLiteral("beginEditTag"), 100, [self, tag] {
        if (self && self->m_tree.tempEditTag() == tag)
            self->beginEditTag(tag);
    });
}

// Returns true only if indenting made a new group tag, whose title editor is then already
// scheduled. False covers both a plain indent and no change at all, so it must not be read as a
// failure.
bool QlBookTagTableView::increaseLevel(const QString &tagid)
{
    const int row = m_tree.visibleRow(tagid);
    const qsizetype before = m_tree.infoLst().size();
    if (m_tree.increaseLevel(tagid)) {
        newTagMade(m_tree.tempEditTag());
        return true;
    }
    if (m_tree.infoLst().size() != before) {
        // A collapsed sibling opened above the row.
        reloadData();
    } else if (row >= 0) {
        // The row above is reloaded too, as it may have become the parent and need a marker. Row 0
        // has none above it.
        reloadRows(row > 0 ? QList<TableIndex>{{1, row - 1}, {1, row}}
                           : QList<TableIndex>{{1, row}});
    }
    return false;
}

void QlBookTagTableView::decreaseLevel(const QString &tagid)
{
    const int row = m_tree.visibleRow(tagid);
    if (row < 0)
        return;
    // The count before and after shows what became of the rows below. If it falls from 10 to 8 at
    // row 4, the delta is -2 and applyFold deletes rows 5 and 6, as when following siblings come
    // under a tag that is closed.
    const qsizetype before = m_tree.infoLst().size();
    m_tree.decreaseLevel(tagid);
    if (m_tree.infoLst().size() != before) {
        applyFold({row, int(m_tree.infoLst().size() - before)});
        reloadRows(row > 0 ? QList<TableIndex>{{1, row - 1}} : QList<TableIndex>{});
    } else {
        // The following siblings changed parent: their stripes stay, their markers may not.
        reloadVisibleRowsExcept(-1);
    }
}

void QlBookTagTableView::increaseLineLevel(const QString &tagid)
{
    BookTagEntry *e = m_tree.entry(tagid);
    QlBookTag *tag = e ? e->tag : nullptr;
    // As in the drags, an open subtree is folded first, so that the change of level deals with a
    // single row, and is unfolded at the end. Afterwards the tag is used and not the entry, which
    // the change may have replaced.
    const bool fold = tag && !BookTagTree::isClosed(tag) && BookTagTree::hasChildren(tag);
    if (fold)
        expandOrCollapseTag(tag);
    increaseLevel(tagid);
    if (fold && BookTagTree::isClosed(tag))
        expandOrCollapseTag(tag);
    removePopover();
}

void QlBookTagTableView::decreaseLineLevel(const QString &tagid)
{
    BookTagEntry *e = m_tree.entry(tagid);
    QlBookTag *tag = e ? e->tag : nullptr;
    // Folded first and unfolded last, as in increaseLineLevel; the flag makes sure that a tag
    // closed before stays closed.
    const bool fold = tag && !BookTagTree::isClosed(tag) && BookTagTree::hasChildren(tag);
    if (fold)
        expandOrCollapseTag(tag);
    decreaseLevel(tagid);
    if (fold && BookTagTree::isClosed(tag))
        expandOrCollapseTag(tag);
    removePopover();
}

void QlBookTagTableView::setTagTitle(const QString &title, QlBookTag *tag)
{
    using R = BookTagTree::TitleResult;
    // Taken before the title is set, while the tag is still known to be in the tree: a new tag
    // left without a name may be removed by the call below.
    const int row = tag ? m_tree.visibleRow(tag->tagid()) : -1;
    switch (m_tree.setTagTitle(title, tag)) {
    case R::Conflict:
        if (AppPrompts *p = tagPrompts()) {
            AlertRequest alert;
            alert.message = tr("Name conflict");
            alert.buttons = {tr("OK")};
            p->runAlert(alert);
        }
        break;
    case R::Renamed:
        reloadRows({{1, row}});
        post(QStringLiteral("RefreshTagOnShelf"));
        break;
    case R::RemovedNewTag:
        // With the tag gone the number of rows has changed, so reloading a single row would not
        // do.
        reloadData();
        break;
    case R::EmptyRefused:
    case R::NotShown:
        break;
    }
}

void QlBookTagTableView::renameLine(const QString &tagid)
{
    QlBookTag *tag = m_tool ? m_tool->getBookTag(tagid) : nullptr;
    removePopover();
    if (!tag)
        return;
    QPointer<QlBookTagTableView> self(this);
    // The menu has just been taken down; the editor waits 100 ms and then places itself on the
    // row. An unknown id has already returned above.
    DelayedCall::perform(this, QStringLiteral("beginEditTag"), 100, [self, tag] {
        if (self)
            self->beginEditTag(tag);
    });
}

void QlBookTagTableView::deleteLine(const QString &tagid)
{
    // Counted before the question is put, because the number appears in its text; this may load
    // the tree.
    const int n = getAllChildCount(tagid);
    removePopover();
    AppPrompts *p = tagPrompts();
    // Without prompts nobody can confirm, so nothing is deleted.
    if (!p || tagid.isEmpty())
        return;
    AlertRequest alert;
    alert.title = tr("Delete Tag");
    alert.message = tr("Delete this tag and everything under it (%n tag(s))? Items keep their "
                       "other tags.", nullptr, n);
    alert.buttons = {tr("OK"), tr("Cancel")};
    // The answer is the button's position, 0 being OK. The order of the buttons above is therefore
    // part of this test: swapped, Cancel would delete.
    if (p->runAlert(alert) != 0)
        return;
    // The filter leaves the tag before it is deleted, so that no view goes on showing a tag that
    // no longer exists.
    if (currentTag() == tagid)
        viewAllBooks();
    m_tree.deleteTagTree(tagid);
    reloadData();
    refreshSelection();
}

// ----- Counts -----

int QlBookTagTableView::countForTag(const QString &tagid)
{
    if (!m_tool || tagid.isEmpty())
        return 0;
    // Depending on m_displayTopicCount the number means books or topics; the rest of the method
    // deals with topics.
    if (!m_displayTopicCount)
        return int(m_tool->getAllBooksByTagAsID(tagid).size());
    const int category = homeIndex();
    const std::optional<QList<QVariantMap>> rows =
        m_tool->getAllTopicsByTagExerciseModeAsID(tagid, category == 3);
    if (!rows)
        return 0;
    QSet<QString> ids;
    for (const QVariantMap &row : *rows) {
        const QString id = row.value(QStringLiteral("topicid")).toString();
        // With a home index of 3 only decks count, otherwise only rows that are not decks. A topic
        // listed twice counts once: for rows A, A, C and a deck B under index 1, with notes in
        // each, the result is 2. The lookup of notes comes last, so it is spared for rows already
        // ruled out.
        if (id.isEmpty() || ids.contains(id) || tagRowIsDeck(row) != (category == 3))
            continue;
        if (m_tool->hasNotesNotHidden(id))
            ids.insert(id);
    }
    return int(ids.size());
}

int QlBookTagTableView::countForFixedRow(int row)
{
    if (!m_tool)
        return 0;
    // Row 1 asks for what has no tag by the word Uncategorized; row 0 passes an empty tag for
    // everything.
    const QString tag = row == 1 ? QStringLiteral("Uncategorized") : QString();
    if (!m_displayTopicCount)
        return row == 1 ? int(m_tool->getAllBooksByTagAsID(tag).size())
                        : int(m_tool->getBooksCount());
    const int category = homeIndex();
    int count = 0;
    for (const QVariantMap &r :
         m_tool->searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
             QString(), tag, true, m_forumMode, false, category == 3)) {
        if (m_tool->hasNotesNotHidden(r.value(QStringLiteral("topicid")).toString()))
            ++count;
    }
    return count;
}

// ----- Row menu -----

QlUIPopoverController *QlBookTagTableView::createPopover(ViewController *content)
{
    // An open menu is closed first, so m_popover refers to one popover at a time.
    removePopover();
    auto *popover = new QlUIPopoverController(content, 0, this);
    popover->setDelegate(this);
    m_popover = popover;
    return popover;
}

void QlBookTagTableView::removePopover()
{
    if (QlUIPopoverController *p = m_popover) {
        // Cleared before the dismissal, so that a callback during it finds no match in
        // popoverControllerDidDismissPopover and nobody meets a pointer to a released popover.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(p, false);
    }
}

void QlBookTagTableView::popoverControllerDidDismissPopover(QlUIPopoverController *p)
{
    // A late message from an earlier popover must not clear the pointer to the one now open.
    if (p == m_popover)
        m_popover = nullptr;
}

void QlBookTagTableCell::menuClick()
{
    // A cell without a tag, such as the blank place in a drag, opens no menu.
    if (!m_table || m_tagid.isEmpty())
        return;
    QlBookTagTableView *table = m_table;
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(44);
    const QVariant object = QlMenuCommands::object(table);
    QVariantList rows;
    const struct
    {
        QString title;
        const char *selector;
        const char *image;
    } commands[] = {{tr("Rename"), "renameLine:", "rename"},
                    {tr("Delete"), "deleteLine:", "trash"},
                    {tr("Increase indents"), "increaseLineLevel:", "indent_right"},
                    {tr("Decrease indents"), "decreaseLineLevel:", "indent_left"}};
    for (const auto &c : commands)
        rows << QVariantMap{{QStringLiteral("title"), c.title},
                            {QStringLiteral("object"), object},
                            {QStringLiteral("selector"), QString::fromLatin1(c.selector)},
                            {QStringLiteral("param"), m_tagid},
                            {QStringLiteral("image"), tagMenuImage(c.image)}};
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(tr("Tag menu"));
    QlUIPopoverController *popover = table->createPopover(menu);
    // The menu was created without a parent; with the popover as its parent it goes away together
    // with it.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white)), 9);
    popover->setParentController(table->m_menuParent);
    // The height repeats the row height of 44 set above, so four commands give 176; the two
    // numbers have to change together.
    popover->setPopoverPreferContentSize(QSize(200, 44 * int(rows.size())));
    // The button's rectangle is given in the table's coordinates, because the table is the widget
    // the popover is presented from.
    const QRect anchor(m_menuBtn->mapTo(table, QPoint(0, 0)), m_menuBtn->size());
    popover->presentPopoverFromRect(anchor, table, PopoverArrow::Any, true);
}
