// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The table that shows one category's tag tree (its model is BookTagTree) on the shared
// virtual list view: section 0 holds the fixed rows (all items, Uncategorized; none in chooser
// mode), section 1 one row per visible tag, every row 40 points high. Choosing a row posts
// "SwitchTag", which the window's root turns into its current tag. In edit mode a vertical drag
// moves a tag with its subtree, a sideways drag indents or outdents it, and titles are typed in
// an overlay over the row. In chooser mode the rows toggle the tag on the items being filed.

#include "BookTagTree.h"

#include <platform/ui/VirtualTableView.h>
#include <widgets/QlUIPopoverController.h>

#include <QHash>
#include <QPointer>

#include <functional>

class GestureRecognizer;
class PanGestureRecognizer;
class TapGestureRecognizer;
class QLabel;
class QTimer;
class QlBookTagTableCell;
class TagTitleEditView;

class QlBookTagTableView : public VirtualTableView,
                           public VirtualTableSource,
                           public QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    explicit QlBookTagTableView(QWidget *parent = nullptr);
    ~QlBookTagTableView() override;

    // ----- What the host tells the table -----
    void setTool(QlModelTool *tool);
    QlModelTool *tool() const { return m_tool; }
    // The window's current tag (nil/empty all items, "Uncategorized", "$$$Folders", an id).
    void setCurrentTagProvider(std::function<QString()> fn) { m_currentTag = std::move(fn); }
    QString currentTag() const { return m_currentTag ? m_currentTag() : QString(); }
    // The category: the library home's index while the board is hidden, else the board's.
    void setHomeIndexProvider(std::function<int()> fn) { m_homeIndex = std::move(fn); }
    int homeIndex() const;
    // The object the table's notifications carry (its window's routing); default the table.
    void setNotifyObject(QObject *object) { m_notifyObject = object; }
    // The popover parent of the row menu (the tag pane).
    void setMenuParentController(ViewController *c) { m_menuParent = c; }

    // ----- Model -----
    BookTagTree &tree() { return m_tree; }
    const QList<BookTagEntry *> &infoLst() const { return m_tree.infoLst(); }
    const QList<BookTagEntry *> &infoLstBack() const { return m_tree.infoLstBack(); }
    QHash<QString, int> &tagCache() { return m_tagCache; }
    void loadTags();
    void refreshSelection();
    int getTagLevel(const QString &tagid) const { return m_tree.getTagLevel(tagid); }
    int getAllChildCount(const QString &tagid);
    void expandOrCollapseTag(QlBookTag *tag);
    void updateDirty() { m_tree.updateDirty(); }

    bool editMode() const { return m_editMode; }
    void setEditMode(bool on);
    bool tagsSelecting() const { return m_tagsSelecting; }
    void setTagsSelecting(bool on);
    void setSelectedBooks(const QList<store::Record *> &items) { m_tree.setSelectedBooks(items); }
    bool displayTopicCount() const { return m_displayTopicCount; }
    void setDisplayTopicCount(bool on) { m_displayTopicCount = on; }
    bool forumMode() const { return m_forumMode; }
    void setForumMode(bool on) { m_forumMode = on; }

    // ----- Commands -----
    void viewAllBooks();
    void addTag();
    QlBookTag *createGroupFor(int row, bool increaseLevel = true);
    bool increaseLevel(const QString &tagid);
    void decreaseLevel(const QString &tagid);
    void increaseLineLevel(const QString &tagid);
    void decreaseLineLevel(const QString &tagid);
    void setTagTitle(const QString &title, QlBookTag *tag);
    void renameLine(const QString &tagid);
    // Asks, then deletes the tag with its subtree (all items first when it is the filter).
    void deleteLine(const QString &tagid);
    void toggleTagSelected(const QString &tagid, bool selected);

    // ----- Counts (the cells ask 0.2 s after binding) -----
    int countForTag(const QString &tagid);
    int countForFixedRow(int row);

    // ----- Pointer editing -----
    void beginEditTag(QlBookTag *tag);
    TagTitleEditView *titleEditor() const { return m_editor; }
    BookTagEntry *grabbedObject() const { return m_grabbed; }
    QLabel *dragPicture() const { return m_picture; }
    double scrollingRate() const { return m_scrollingRate; }
    QTimer *movingTimer() const { return m_movingTimer; }
    // The scrolling rate for a pointer at `y` in the viewport (-1 … 1, 0 in the middle).
    static double scrollingRateFor(double y, double height);
    QlUIPopoverController *popover() const { return m_popover; }
    QlUIPopoverController *createPopover(ViewController *content);
    void removePopover();
    void popoverControllerDidDismissPopover(QlUIPopoverController *) override;
    QList<GestureRecognizer *> recognizers() const;

    // ----- VirtualTableSource -----
    int numberOfSections(VirtualTableView *) override { return 2; }
    int numberOfRows(VirtualTableView *, int section) override;
    qreal rowHeight(VirtualTableView *, TableIndex) override { return 40; }
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    void setRowSelected(VirtualTableView *, QWidget *, TableIndex, bool) override {}

signals:
    // A tag, or the all-items (empty) or Uncategorized row, was chosen.
    void tagChosen(const QString &tag);

private:
    friend class TagTitleEditView;
    friend class QlBookTagTableCell;
    void post(const QString &name, const QVariantMap &info = {});
    void applyFold(const BookTagTree::Fold &fold);
    // Shows a tag just made and opens its title editor 0.1 s later.
    void newTagMade(QlBookTag *tag);
    void installGestures();
    bool gestureShouldBegin(GestureRecognizer *g);
    void handleTapGesture();
    void handleDTapGesture();
    void handleLongpressGesture();
    void handlePanGesture(PanGestureRecognizer *pan);
    void updateAddingIndexPathForCurrentLocation();
    void scrollTable();
    void endVerticalDrag();
    void finishVerticalDrag();
    void reloadVisibleRowsExcept(int row);
    void delayRestoreInset();
    QlBookTagTableCell *cellForTagRow(int row) const;
    TableIndex indexAtViewport(QPointF p) const { return indexAt(p.toPoint()); }

    BookTagTree m_tree;
    QlModelTool *m_tool = nullptr;
    std::function<QString()> m_currentTag;
    std::function<int()> m_homeIndex;
    QPointer<QObject> m_notifyObject;
    QPointer<ViewController> m_menuParent;
    QHash<QString, int> m_tagCache;
    bool m_editMode = false;
    bool m_tagsSelecting = false;
    bool m_displayTopicCount = false;
    bool m_forumMode = false;

    TapGestureRecognizer *m_tapG = nullptr;
    TapGestureRecognizer *m_dTapG = nullptr;
    PanGestureRecognizer *m_panG = nullptr;  // a mouse or pen drag, only while editing
    PanGestureRecognizer *m_panGM = nullptr; // a finger's drag, at any time
    PanGestureRecognizer *m_longG = nullptr;
    int m_addingRow = -1; // the placeholder row (vertical) or the dragged row (sideways)
    BookTagEntry *m_grabbed = nullptr;
    QlBookTag *m_dragTag = nullptr;
    QPointer<QLabel> m_picture;
    QTimer *m_movingTimer = nullptr;
    double m_scrollingRate = 0;
    QPointF m_pointer; // the last pointer position of a vertical drag, in the viewport
    QPointer<QlUIPopoverController> m_popover;
    QPointer<TagTitleEditView> m_editor;
};

// The full-window overlay with the box in which a tag's title is typed.
class TagTitleEditView : public QWidget
{
    Q_OBJECT
public:
    TagTitleEditView(QlBookTagTableView *editor, QlBookTag *tag, const QRect &box,
                     QWidget *window);
    class QLineEdit *textView() const { return m_field; }
    QWidget *box() const { return m_box; }
    QlBookTag *booktag() const { return m_tag; }
    // Ends editing: the title goes to the table and the overlay goes.
    void finish();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QlBookTagTableView> m_editor;
    QlBookTag *m_tag = nullptr;
    QWidget *m_box = nullptr;
    class QLineEdit *m_field = nullptr;
    bool m_done = false;
};
