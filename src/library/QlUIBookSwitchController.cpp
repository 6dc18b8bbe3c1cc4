// SPDX-License-Identifier: AGPL-3.0-or-later
// The document switcher: loading a notebook's documents, the table's sections, rows, heights,
// numbering, headers and selection, reordering, and the library list of addable documents.
#include "QlUIBookSwitchController.h"

#include "BookSwitchTexts_p.h"
#include "ShelfPaneController.h"

#include <platform/ui/ItemRowAccessible.h>
#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/DocumentImport.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/TopicSearch.h>
#include <db/QlUndoManager.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/WidgetPartAccessible.h>
#include <reader/BookViewController.h>
#include <widgets/WidgetImages.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/StripTabBar.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// A document's picture fitted into 20 points, in the screen's pixels.
QPixmap sharpThumb(const QImage &thumb, qreal dpr)
{
    return WidgetImages::fittedPixmap(thumb, QSize(20, 20), Qt::KeepAspectRatio, dpr);
}

// The user-defaults key behind m_showBreak: viewDidLoad reads it and toggleShowBreak writes it, so
// the choice to show missing documents outlives the controller.
const QString kShowBreakKey = QStringLiteral("quillon_showbreak");
const QString kRowMime = QStringLiteral("application/x-corvanelle-bookrow");

// Document identities come in a short and a longer form that agree in their first 32 characters.
// Cutting both to 32 makes them compare equal; a shorter string comes back whole, an empty one
// empty. LibraryNotebook entries are grouped by the same length in loadTopics, so the two must
// change together.
QString md5Key(const QString &md5)
{
    return md5.left(32);
}

// The sections as the table shows them: top-level rows are sections, their children rows.
class BookSwitchModel final : public QAbstractItemModel
{
public:
    // The controller is also the QObject parent, so it owns the model. The model keeps no rows of
    // its own and asks the controller each time, so the controller has to call reset() whenever
    // its lists or modes change the shape.
    explicit BookSwitchModel(QlUIBookSwitchController *c)
        : QAbstractItemModel(c), m_c(c)
    {
    }
    void reset()
    {
        // The reset is empty inside because the data lives in the controller and has already
        // changed. The signals alone make the view forget its old indexes, expanded sections and
        // row widgets, which rebuildTable then puts back.
        beginResetModel();
        endResetModel();
    }
    // The internal id tells the two levels apart: 0 is a section, and section + 1 is a row of that
    // section. Row 4 of section 2 is therefore row 4 with id 3. Code outside the model that tests
    // internalId() depends on this encoding.
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        if (column != 0 || row < 0)
            return {};
        if (!parent.isValid())
            return row < m_c->numberOfSections() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
        // Rows have no children, so a parent with a nonzero id gives an invalid index. The bound
        // is read from the controller at this moment, not from the last reset.
        if (parent.internalId() != 0 || row >= m_c->numberOfRows(parent.row()))
            return {};
        return createIndex(row, 0, quintptr(parent.row() + 1));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        // Undoes the encoding of index(): a child with id 3 belongs to section 2. The parent must
        // carry id 0 like every section index, or the view would not recognise the two as the same
        // item.
        return createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex &parent) const override
    {
        if (!parent.isValid())
            return m_c->numberOfSections();
        return parent.internalId() == 0 ? m_c->numberOfRows(parent.row()) : 0;
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const bool header = index.internalId() == 0;
        const int section = header ? index.row() : int(index.internalId() - 1);
        if (role == Qt::SizeHintRole) {
            // heightForRow notes each height it computes in the controller's cache, which is why
            // it is not const and the cast is needed here. Asking for a size hint thus refreshes
            // the number that row numbering later reads.
            const int h = header ? m_c->heightForHeader(section)
                                 : const_cast<QlUIBookSwitchController *>(m_c)->heightForRow(section, index.row());
            return QSize(100, h);
        }
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            if (header)
                return QString();
            // A library row has no widget, so its title serves as shown text, tooltip and
            // accessible text at once. The notebook's own rows carry a cell widget and answer here
            // for accessibility alone; display text would be painted underneath the cell.
            if (section == 2)
                return m_c->libraryRowTitle(index.row());
            return role == Qt::AccessibleTextRole
                       ? QVariant(m_c->tool() ? m_c->tool()->getBookMd5Title(m_c->bookAt(section, index.row())) : QString())
                       : QVariant();
        }
        if (role == Qt::AccessibleDescriptionRole && !header)
            return QObject::tr("Document row");
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        const bool header = index.internalId() == 0;
        const int section = header ? index.row() : int(index.internalId() - 1);
        if (!header)
            f |= Qt::ItemIsSelectable;
        // Dragging exists just while reordering, and just for the main document (section 0) and
        // the references (section 1). The headers of those sections accept drops but cannot be
        // dragged themselves.
        if (m_c->reordering() && !m_c->reconnectMode() && section <= 1) {
            f |= Qt::ItemIsDropEnabled;
            if (!header)
                f |= Qt::ItemIsDragEnabled;
        }
        return f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kRowMime}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // Headers cannot be carried. The first index is enough because the table allows a single
        // selection.
        if (indexes.isEmpty() || indexes.first().internalId() == 0)
            return nullptr;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Two ints, section then row, in the order dropMimeData reads them back. The row is a
        // position, not a document, so it holds good just as long as the lists do not change
        // during the drag.
        out << int(indexes.first().internalId() - 1) << indexes.first().row();
        auto *mime = new QMimeData;
        mime->setData(kRowMime, bytes);
        return mime;
    }
    // A drop moves the row through moveRows and tells the view nothing was carried away, so
    // the view never removes the source row itself.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        Q_UNUSED(column)
        if (action != Qt::MoveAction || !data || !data->hasFormat(kRowMime))
            return false;
        QDataStream in(data->data(kRowMime));
        int fromSection = -1, fromRow = -1;
        in >> fromSection >> fromRow;
        // A drop can land on a row, between rows or on a section. The first is turned into "before
        // that row" of its section, so that moveRows sees one kind of target.
        QModelIndex target = parent;
        if (target.isValid() && target.internalId() != 0) { // dropped onto a row
            row = target.row();
            target = target.parent();
        }
        if (!target.isValid())
            return false;
        // A row of -1 means the drop landed on the section itself, which counts as its end: with
        // three reference documents the row becomes 3.
        if (row < 0)
            row = rowCount(target);
        moveRows(index(fromSection, 0, {}), fromRow, 1, target, row);
        return false;
    }
    // `destinationChild` counts before the move, as item models do.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override
    {
        if (count != 1 || !sourceParent.isValid() || !destinationParent.isValid())
            return false;
        const int from = sourceParent.row(), to = destinationParent.row();
        int toRow = destinationChild;
        // moveRow wants the position after the move. Taking the source out shifts later rows up by
        // one: row 1 dropped before row 3 of the same section ends at row 2. Between different
        // sections nothing shifts, and a move upwards needs no correction either.
        if (from == to && toRow > sourceRow)
            --toRow;
        return m_c->moveRow(from, sourceRow, to, toRow);
    }

private:
    QlUIBookSwitchController *m_c;
};

// Where a library row's control sits in the row.
QRect libraryControlRect(const QRect &row)
{
    // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the outer edge. In
    // a row from 0 to 300 the control covers 260 to 290, leaving 10 points free at the right.
    // Painting, mouse presses and the accessible rectangle share this function and so cannot drift
    // apart.
    return QRect(row.right() + 1 - 40, row.top(), 30, 30);
}

bool isLibraryRow(const QModelIndex &index)
{
    // Id 3 stands for section 2, the library, plus one, as BookSwitchModel::index builds it.
    // Headers have id 0 and are never taken for library rows, whatever their row number.
    return index.isValid() && index.internalId() == 3;
}

// The library's rows paint themselves from the model: the thumbnail, the title (grey, bold for
// the open document) and the control, as the notebook's own rows show theirs.
class LibraryRowDelegate final : public QStyledItemDelegate
{
public:
    LibraryRowDelegate(QlUIBookSwitchController *c, QObject *parent)
        : QStyledItemDelegate(parent), m_c(c)
    {
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Headers and the notebook's own rows are covered by widgets, so the default painting is
        // left to them. It also steps in when the controller is already gone.
        if (!isLibraryRow(index) || !m_c) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, AppDelegate::themeColor(QlTheme::Role::Background));
        const QString md5 = m_c->bookAt(2, index.row());
        const QPixmap thumb = m_c->libraryThumbnail(md5);
        if (!thumb.isNull()) {
            // The picture keeps its proportions, so it may be smaller than 20 by 20. It is centred
            // in a fixed box 10 points from the left, which keeps the titles of all rows in line.
            const QRect box(r.left() + 10, r.top() + (r.height() - 20) / 2, 20, 20);
            // Layout works in points while the pixmap holds screen pixels: 40 pixels at a ratio of
            // 2 are 20 points. Using the raw size would draw the picture twice as large on such a
            // screen.
            QRect image(QPoint(), thumb.deviceIndependentSize().toSize());
            image.moveCenter(box.center());
            // The soft edge the widget rows draw with a shadow.
            p->fillRect(image.adjusted(-1, -1, 1, 1), QColor::fromRgbF(0.2, 0.2, 0.2, 0.25));
            p->drawPixmap(image, thumb);
        }
        QFont f = QApplication::font();
        f.setPointSizeF(10.5);
        f.setBold(m_c->isOpenDocument(md5));
        p->setFont(f);
        p->setPen(QColor(Qt::gray));
        // The title starts 60 points in and ends 90 before the right edge, clear of the control. A
        // row 450 wide gives it 300 points, from 60 to 360, while the control begins at 410. The
        // lower limit of 40 keeps the width positive for the eliding in very narrow rows.
        const QRect title(r.left() + 60, r.top(), std::max(r.width() - 150, 40), r.height());
        p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(m_c->libraryRowTitle(index.row()), Qt::ElideRight, title.width()));
        // An empty name means that the row has no control. The mouse, keyboard and accessibility
        // code ask the same question, so a control that is not drawn cannot be pressed either.
        if (!m_c->libraryControlName(index.row()).isEmpty()) {
            QFont big = QApplication::font();
            big.setPointSizeF(14);
            p->setFont(big);
            p->setPen(AppDelegate::themeColor(QlTheme::Role::Tint));
            p->drawText(libraryControlRect(r), Qt::AlignCenter, m_c->reconnectMode() ? QStringLiteral("⇄") : QStringLiteral("+"));
        }
        p->restore();
    }

private:
    QPointer<QlUIBookSwitchController> m_c;
};

// The table: a header's listed controls get clicks first; a library row's control takes the
// press on it, and Return or Space on the current library row.
// Where a kept header sits in the table: the table deletes its rows' widgets whenever its rows
// are made anew, so each table gets new places and the headers move out of them first.
class BookSwitchHeaderSlot final : public QWidget
{
public:
    // Reparenting takes the header out of wherever it was kept and shows it again, since
    // rebuildTable hid it. The fixed height comes from the header, whose own height makeHeader has
    // set beforehand.
    BookSwitchHeaderSlot(BookSwitchHeaderView *header, QWidget *parent) : QWidget(parent), m_header(header)
    {
        setFixedHeight(header->height());
        header->setParent(this);
        header->show();
    }
    // The header while it is still here.
    BookSwitchHeaderView *header() const { return m_header && m_header->parent() == this ? m_header.data() : nullptr; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The header follows the width of its slot. Nothing happens once the header has been moved
        // elsewhere, because header() then answers null.
        if (BookSwitchHeaderView *h = header())
            h->setGeometry(rect());
    }

private:
    QPointer<BookSwitchHeaderView> m_header;
};

class BookSwitchTable final : public QTreeView
{
public:
    using QTreeView::QTreeView;
    // Set by loadView. Being a QPointer, it turns null when the controller is deleted, so the
    // event handlers and accessible objects test it before use.
    QPointer<QlUIBookSwitchController> controller;

    // Gives the control's place in viewport coordinates, so it moves with scrolling. Callers that
    // need screen positions have to map it themselves.
    QRect libraryControlRectOf(int row) const
    {
        const QModelIndex index = model()->index(row, 0, model()->index(2, 0, {}));
        return index.isValid() ? libraryControlRect(visualRect(index)) : QRect();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The slots are direct children of the viewport, as are the row cells. The dynamic_cast
        // picks out the slots, and those whose header has moved away or that are hidden are passed
        // over.
        for (QWidget *child : viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            auto *slot = dynamic_cast<BookSwitchHeaderSlot *>(child);
            BookSwitchHeaderView *header = slot ? slot->header() : nullptr;
            if (!header || !slot->isVisible())
                continue;
            if (QWidget *hit = header->hitButton(header->mapFrom(viewport(), event->position().toPoint()))) {
                // Just push buttons are clicked from here; a hit on another listed control, such
                // as the slider or the search field, carries on to the ordinary handling below.
                if (auto *button = qobject_cast<QPushButton *>(hit)) {
                    // The click may rebuild the table and with it the slots this loop walks over,
                    // so the handler returns at once and touches none of them again.
                    button->click();
                    return;
                }
            }
        }
        const QPoint pos = event->position().toPoint();
        const QModelIndex index = indexAt(pos);
        if (controller && event->button() == Qt::LeftButton && isLibraryRow(index)
            && !controller->libraryControlName(index.row()).isEmpty()
            && libraryControlRect(visualRect(index)).contains(pos)) {
            // The base class does not see this press, so using the control does not also select
            // the row. Pressing can start a rebuild too, hence the immediate return.
            controller->pressLibraryControl(index.row());
            return;
        }
        QTreeView::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex index = currentIndex();
        const int key = event->key();
        // The keyboard's way to the painted control, which cannot take focus as a widget would. It
        // needs the library row to be current and obeys the same rule about an empty name as the
        // mouse.
        if (controller && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && isLibraryRow(index)
            && !controller->libraryControlName(index.row()).isEmpty()) {
            controller->pressLibraryControl(index.row());
            return;
        }
        QTreeView::keyPressEvent(event);
    }
};

// ---- Accessibility ----
//
// The table as a screen reader finds it: a tree whose children follow the view's own order (its
// hidden column header first, then each section's header and shown rows), so the focus the view
// reports names the same child. A row holds its widget, if it has one (a section header's
// controls, a document row of the notebook), or, for a painted library row, its control.

class BookSwitchAccessible;

// A painted library row's control, named as the row widgets name theirs.
class LibraryControlAccessible final : public WidgetPartAccessible, public QAccessibleActionInterface
{
public:
    // The control is known by its document and not by its row number, because a search or reload
    // shifts the rows. Each question below looks the row up afresh.
    LibraryControlAccessible(BookSwitchTable *table, const QString &md5)
        : WidgetPartAccessible(table), m_table(table), m_md5(md5)
    {
    }
    int row() const
    {
        // Answers -1 when the table, the controller or the document's row is gone. A result of 0
        // or more therefore also proves that table and controller exist, which the methods below
        // rely on when they use them unchecked.
        return m_table && m_table->controller ? m_table->controller->libraryRowOf(m_md5) : -1;
    }
    bool isValid() const override { return row() >= 0 && !m_table->controller->libraryControlName(row()).isEmpty(); }
    // The row it stands in, not the table.
    QAccessibleInterface *parent() const override;
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && row() >= 0 ? m_table->controller->libraryControlName(row()) : QString();
    }
    QRect rect() const override
    {
        const int r = row();
        if (r < 0)
            return {};
        const QRect box = m_table->libraryControlRectOf(r);
        // Screen readers work in screen coordinates, while the rectangle comes in those of the
        // viewport. Just the corner needs mapping, as the size stays the same.
        return QRect(m_table->viewport()->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // A row scrolled out of the viewport still exists and can be pressed, so it is reported as
        // off screen and not as invalid.
        s.offscreen = !m_table->isVisible() || !m_table->viewport()->rect().intersects(m_table->libraryControlRectOf(row()));
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // The validity is tested again when the action runs, since the row may have left the list
        // after the screen reader asked for its actions.
        if (name == pressAction() && isValid())
            m_table->controller->pressLibraryControl(row());
    }

private:
    QPointer<BookSwitchTable> m_table;
    QString m_md5;
};

// One row of the table: a section header (row -1) or a document row. A library row is known
// by its document, so it stays the same row across the list's reloads.
class BookSwitchRowAccessible final : public ItemRowAccessible
{
public:
    // For a library row md5 identifies the row and the number given is just its place at creation.
    // For headers and the notebook's rows md5 is empty and the number itself is the identity.
    BookSwitchRowAccessible(BookSwitchTable *table, int section, int row, const QString &md5)
        : ItemRowAccessible(table), m_table(table), m_section(section), m_row(row), m_md5(md5)
    {
    }
    ~BookSwitchRowAccessible() override
    {
        // The control was registered with Qt under an id in child(), and this row is its owner. It
        // has to be released through that id, so that Qt's table of interfaces does not keep a
        // dangling entry.
        if (m_control)
            QAccessible::deleteAccessibleInterface(m_control);
    }
    QlUIBookSwitchController *controller() const { return m_table ? m_table->controller.data() : nullptr; }
    int section() const { return m_section; }
    // Gives -1 for a header, 0 or more for a row still there, and -2 for one that is gone. The two
    // negatives must stay distinct: callers treat anything below -1 as vanished. A header's stored
    // -1 is less than any row count and so passes the last test unchanged.
    int row() const
    {
        QlUIBookSwitchController *c = controller();
        if (!c || m_section >= c->numberOfSections())
            return -2;
        // A library document may have moved since this object was made, so its present row is
        // looked up. One that a search has filtered out gives -2 and becomes invalid until it is
        // listed again.
        if (m_section == 2 && m_row >= 0) {
            const int r = c->libraryRowOf(m_md5);
            return r >= 0 ? r : -2;
        }
        return m_row < c->numberOfRows(m_section) ? m_row : -2;
    }
    QModelIndex modelIndex() const override
    {
        const int r = row();
        if (r < -1)
            return {};
        const QModelIndex section = m_table->model()->index(m_section, 0, {});
        // For a header the section index itself is the answer; anything else is a child of it.
        return r < 0 ? section : m_table->model()->index(r, 0, section);
    }
    int childCount() const override
    {
        // A row with a widget has that widget as its single child. A painted library row has one
        // child just while its control exists, so the count changes when notes stop being
        // editable.
        if (rowWidget())
            return 1;
        return m_section == 2 && row() >= 0 && !controller()->libraryControlName(row()).isEmpty() ? 1 : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0 || childCount() == 0)
            return nullptr;
        if (QWidget *w = rowWidget())
            return QAccessible::queryAccessibleInterface(w);
        // The control's interface is made on the first request and its id kept, so a screen reader
        // gets the same object each time. That is why m_control is mutable.
        if (!m_control) {
            auto *control = new LibraryControlAccessible(m_table, m_md5);
            m_control = QAccessible::registerAccessibleInterface(control);
            return control;
        }
        return QAccessible::accessibleInterface(m_control);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && childCount() == 1 && this->child(0) == child ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *only = childCount() == 1 ? child(0) : nullptr;
        return only && only->rect().contains(x, y) ? only : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const QModelIndex index = modelIndex();
        if (!index.isValid())
            return {};
        QWidget *w = rowWidget();
        if (t == QAccessible::Name) {
            if (m_section == 2 && row() >= 0) {
                // The "(open)" suffix follows the rule of fillCell: it is left out while the
                // notebook's documents are being managed. Library rows have no widget whose name
                // could be used, so the name is put together here.
                const bool open = controller()->isOpenDocument(m_md5) && !controller()->editMode();
                return controller()->libraryRowTitle(row()).trimmed() + (open ? QObject::tr(" (open)") : QString());
            }
            // Outside the library the widget's own name wins, because it already carries the open
            // state and the title shown for a document not found. The model's title is the
            // fallback.
            return w && !w->accessibleName().isEmpty() ? w->accessibleName() : index.data(Qt::AccessibleTextRole).toString();
        }
        if (t == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
private:
    QPointer<BookSwitchTable> m_table;
    int m_section, m_row;
    QString m_md5;
    mutable QAccessible::Id m_control = 0;
};

// Presents the table as one flat list of children: index 0 is the view's hidden column header,
// then for each section its header followed by its shown rows. childCount, child and indexOfChild
// must all count this way, or a screen reader would announce a different row from the focused one.
// Row objects are made on request and kept in m_rows.
class BookSwitchAccessible final : public QAccessibleWidget
{
public:
    explicit BookSwitchAccessible(BookSwitchTable *table)
        : QAccessibleWidget(table, QAccessible::Tree)
    {
    }
    ~BookSwitchAccessible() override
    {
        // The row interfaces were registered by rowInterface and belong to this object. Deleting a
        // row releases its control in turn.
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }
    BookSwitchTable *table() const { return static_cast<BookSwitchTable *>(widget()); }

    // The shown rows of a section (its header first), as the view counts them.
    int shownInSection(int section) const
    {
        QlUIBookSwitchController *c = table()->controller;
        const QModelIndex parent = table()->model()->index(section, 0, {});
        // Starts at 1 for the section's header, which counts even where its height is 0, as in
        // section 1.
        int n = 1;
        for (int row = 0; row < c->numberOfRows(section); ++row)
            n += table()->isRowHidden(row, parent) ? 0 : 1;
        return n;
    }
    int childCount() const override
    {
        QlUIBookSwitchController *c = table()->controller;
        if (!c)
            return 0;
        // The 1 is the column header. With the main document shown, two of three references shown
        // and ten library rows, the sum is 1 + 2 + 3 + 11 = 17. Library rows are never hidden, so
        // their number is taken as it is and thousands of them need no check one by one.
        int n = 1;
        for (int section = 0; section < c->numberOfSections(); ++section)
            n += section == 2 ? 1 + c->numberOfRows(2) : shownInSection(section);
        return n;
    }
    QAccessibleInterface *child(int index) const override
    {
        QlUIBookSwitchController *c = table()->controller;
        if (!c || index < 0)
            return nullptr;
        if (index == 0)
            return QAccessible::queryAccessibleInterface(table()->header());
        // Counts down through the sections until nothing is left. Index 4 starts with 3: the first
        // header and the main row take it to 1, the second header to 0, and the first shown
        // reference is the answer. Hidden rows take nothing away.
        int left = index - 1;
        for (int section = 0; section < c->numberOfSections(); ++section) {
            if (left == 0)
                return rowInterface(section, -1);
            --left;
            if (section == 2)
                return left < c->numberOfRows(2) ? rowInterface(2, left) : nullptr;
            const QModelIndex parent = table()->model()->index(section, 0, {});
            for (int row = 0; row < c->numberOfRows(section); ++row) {
                if (table()->isRowHidden(row, parent))
                    continue;
                if (left == 0)
                    return rowInterface(section, row);
                --left;
            }
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QlUIBookSwitchController *c = table()->controller;
        if (!c || !child)
            return -1;
        if (child->object() == table()->header())
            return 0;
        // Just the rows made by rowInterface can be placed. A row whose document has left the list
        // is no longer valid and gets -1 instead of a stale position.
        const auto *row = dynamic_cast<const BookSwitchRowAccessible *>(child);
        if (!row || !row->isValid())
            return -1;
        // The reverse of child(): the sections before are added whole, then this section's header,
        // then the shown rows above. The first reference below a shown main document gives 1 + 2 =
        // 3, and one more for its header makes 4.
        int index = 1;
        for (int section = 0; section < row->section(); ++section)
            index += section == 2 ? 1 + c->numberOfRows(2) : shownInSection(section);
        if (row->row() < 0)
            return index;
        const QModelIndex parent = table()->model()->index(row->section(), 0, {});
        ++index;
        for (int r = 0; r < row->row(); ++r)
            index += table()->isRowHidden(r, parent) ? 0 : 1;
        return index;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint pos = table()->viewport()->mapFromGlobal(QPoint(x, y));
        // indexAt works in viewport coordinates and skips hidden rows by itself, so no counting is
        // needed here.
        const QModelIndex index = table()->indexAt(pos);
        if (!index.isValid())
            return nullptr;
        return index.internalId() == 0 ? rowInterface(index.row(), -1) : rowInterface(int(index.internalId() - 1), index.row());
    }

    // Hands out one lasting object for each row, because a screen reader compares objects to know
    // where it is. The caller must have made sure that the controller still exists.
    QAccessibleInterface *rowInterface(int section, int row) const
    {
        QlUIBookSwitchController *c = table()->controller;
        const QString md5 = section == 2 && row >= 0 ? c->bookAt(2, row) : QString();
        // Library rows are keyed by document, so an object survives sorting and searching. The
        // others are keyed by place: "1/0" is the first reference and "1/-1" the header of its
        // section. The "L" keeps the two kinds of key apart.
        const QString key = md5.isEmpty() ? QStringLiteral("%1/%2").arg(section).arg(row) : QStringLiteral("L") + md5;
        if (const QAccessible::Id id = m_rows.value(key)) {
            if (QAccessibleInterface *i = QAccessible::accessibleInterface(id))
                return i;
        }
        // Rows of documents no longer listed are let go once their number has doubled.
        if (m_rows.size() >= 2 * m_prunedSize) {
            for (auto it = m_rows.begin(); it != m_rows.end();) {
                QAccessibleInterface *i = QAccessible::accessibleInterface(it.value());
                if (!i || !i->isValid()) {
                    if (i)
                        QAccessible::deleteAccessibleInterface(it.value());
                    it = m_rows.erase(it);
                } else {
                    ++it;
                }
            }
            // After a sweep the next one waits until the number has doubled, so its cost is spread
            // over many additions. With 100 rows left it comes at 200; the floor of 64 means that
            // nothing is swept below 128.
            m_prunedSize = std::max<qsizetype>(m_rows.size(), 64);
        }
        auto *i = new BookSwitchRowAccessible(table(), section, row, md5);
        m_rows.insert(key, QAccessible::registerAccessibleInterface(i));
        return i;
    }

private:
    // Mutable because Qt asks for children through const methods, while the objects are made on
    // the first request.
    mutable QHash<QString, QAccessible::Id> m_rows;
    mutable qsizetype m_prunedSize = 64;
};

// Defined down here because it needs the complete BookSwitchAccessible. Going through rowInterface
// returns the very row object that handed out this control, so that parent and child agree.
QAccessibleInterface *LibraryControlAccessible::parent() const
{
    QAccessibleInterface *table = m_table ? QAccessible::queryAccessibleInterface(m_table.data()) : nullptr;
    const int r = row();
    if (!table || r < 0)
        return nullptr;
    auto *rows = dynamic_cast<BookSwitchAccessible *>(table);
    return rows ? rows->rowInterface(2, r) : nullptr;
}

QAccessibleInterface *bookSwitchAccessible(const QString &key, QObject *object)
{
    // BookSwitchTable has no meta-object of its own, so Qt offers it under the name of its base
    // class. Other tree views arrive under that name as well; for them the cast fails and the null
    // result leaves them to Qt's default.
    if (key == QLatin1String("QTreeView"))
        if (auto *table = dynamic_cast<BookSwitchTable *>(object))
            return new BookSwitchAccessible(table);
    return nullptr;
}


} // namespace

// ---- Host ----

BookSwitchHost::~BookSwitchHost() = default;

namespace {
// Null when there is no application object or the window's reader is of another kind. The host
// methods below each turn that into a harmless default, so the switcher also works in a window
// without a reader.
QlUIDetailViewController *bsPane(QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window)) : nullptr;
}
QlUIZizidozevuController *bsBoard(QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window)) : nullptr;
}
} // namespace

bool BookSwitchHost::notesEditable()
{
    QlUIDetailViewController *pane = bsPane(window);
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    // Without a reader the notes count as not editable, which hides the library's controls and
    // disables the bar's actions.
    return reader && reader->isNoteEditable();
}

QString BookSwitchHost::readerBookMd5()
{
    QlUIDetailViewController *pane = bsPane(window);
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    // An existing reader with nothing open gives an empty string too, so callers have one case for
    // "no open document".
    return reader && reader->isOpen() ? reader->currBookMd5Real() : QString();
}

void BookSwitchHost::saveBookViewStatus()
{
    if (QlUIDetailViewController *pane = bsPane(window))
        pane->saveBookViewStatus();
}

void BookSwitchHost::closeHighlightEdit()
{
    if (QlUIDetailViewController *pane = bsPane(window))
        pane->closeHighlightEdit();
}

int BookSwitchHost::bookViewCount()
{
    QlUIDetailViewController *pane = bsPane(window);
    // One view is the fallback, which selects the first segment of the header's control.
    return pane ? pane->bookViewCount() : 1;
}

void BookSwitchHost::setBookViewCount(int count)
{
    QlUIDetailViewController *pane = bsPane(window);
    if (!pane)
        return;
    // Counts other than 1, 2 and 3 change nothing.
    if (count == 1)
        pane->oneView();
    else if (count == 2)
        pane->twoView();
    else if (count == 3)
        pane->threeView();
}

double BookSwitchHost::tabMinWidth()
{
    return StripTabBar::tabMinWidth();
}

void BookSwitchHost::setTabMinWidth(double width)
{
    QlUIZizidozevuController *board = bsBoard(window);
    if (board && board->booksTabBar)
        board->booksTabBar->setTabMinWidth(width);
}

void BookSwitchHost::boardShowsNotebook(const QString &topicid)
{
    QlUIZizidozevuController *board = bsBoard(window);
    auto tool = QlModelTool::globalInstance();
    if (!board || board->isViewHidden() || !tool)
        return;
    // The kind is worked out from the notebook's id. The board goes back to its root just when it
    // shows another notebook or another kind, so selecting what it already shows does not lose the
    // place in it. A hidden board is left as it is.
    const int kind = tool->contextIndexFromTopicId(topicid);
    if (board->currTopic() != topicid || board->contextIndex() != kind)
        board->goRoot(QVariant());
    board->setContextIndex(kind);
}

QString BookSwitchHost::readerTopicId()
{
    QlUIDetailViewController *pane = bsPane(window);
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    return reader ? reader->currTopicId() : QString();
}

void BookSwitchHost::boardGoToNotes()
{
    if (QlUIZizidozevuController *board = bsBoard(window)) {
        board->goRoot(QVariant(1));
        board->setContextIndex(1);
    }
}

void BookSwitchHost::boardShowNotesBeside()
{
    QlUIZizidozevuController *board = bsBoard(window);
    // Just mode 2 is changed, to 0 on a narrow board and otherwise to 1. A board in another mode
    // keeps the one it has.
    if (board && board->bookSplitMode() == 2)
        board->setBookSplitMode(board->isNarrowMode() ? 0 : 1);
}

void BookSwitchHost::importFromFiles()
{
    DocumentImport::importBooks(window);
}

AppPrompts *BookSwitchHost::prompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

QlUndoManager *BookSwitchHost::undoManager()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlUndoManager *manager = app ? app->undoManager(window) : nullptr;
    // A window without an undo manager of its own gets the shared one, so moveRow always has a
    // manager to open its group on.
    return manager ? manager : QlUndoManager::sharedInstance();
}

AsyncTaskManager *BookSwitchHost::countQueue()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // May be null; requestCount then makes a queue of its own.
    return app ? app->asyncTaskManagerFast() : nullptr;
}

QString BookSwitchHost::studyPath()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->studyPath(window) : QString();
}

// ---- Header ----

QWidget *BookSwitchHeaderView::hitButton(const QPoint &pos) const
{
    // Entries may have gone null, so each is tested first. The position is in the header's
    // coordinates and is mapped into each control, whose rectangle starts at its own origin.
    for (QWidget *button : buttons) {
        if (button && button->isVisible() && button->rect().contains(button->mapFrom(this, pos)))
            return button;
    }
    return nullptr;
}

// ---- Controller ----

QlUIBookSwitchController::QlUIBookSwitchController(std::shared_ptr<BookSwitchHost> host, QObject *parent)
    : DocumentSwitchList(parent), m_host(host ? std::move(host) : std::make_shared<BookSwitchHost>())
{
    // The model exists from the start and independently of the view, so the controller can be
    // given a notebook before its table is made.
    m_model = new BookSwitchModel(this);
    // The popover showing the switcher fits itself to the size the switcher asks for.
    connect(this, &ViewController::preferredContentSizeChanged, this,
            [this] { post(QStringLiteral("RefreshPopoverSize")); });
}

QlUIBookSwitchController::~QlUIBookSwitchController()
{
    // The observer added in viewDidLoad and the delayed calls hold a plain pointer to this object.
    // Both have to be gone before it is, or a later notification or timer would run on freed
    // memory.
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    if (m_popover)
        m_popover->deleteLater();
}

std::shared_ptr<QlModelTool> QlUIBookSwitchController::tool() const
{
    return QlModelTool::globalInstance();
}

void QlUIBookSwitchController::post(const QString &name, const QVariantMap &info, QObject *object)
{
    // Without an explicit object the switcher itself is the sender.
    NotificationCenter::defaultCenter()->postNotificationName(name, object ? object : this, info);
}

void QlUIBookSwitchController::loadView()
{
    // A static, so the factory is installed once in the process however many switchers are opened.
    // It has to happen before the first table is made, or Qt could give that table its default
    // interface.
    static const bool accessible = [] {
        QAccessible::installFactory(bookSwitchAccessible);
        return true;
    }();
    Q_UNUSED(accessible)
    auto *table = new BookSwitchTable;
    table->controller = this;
    table->setItemDelegate(new LibraryRowDelegate(this, table));
    table->resize(100, 100);
    table->setObjectName(QStringLiteral("bookSwitchTable"));
    table->setAccessibleName(tr("Documents of the notebook"));
    // The popover is sized to the header and rows exactly: a frame would push the last row
    // out of view behind a scroll bar.
    table->setFrameShape(QFrame::NoFrame);
    table->setHeaderHidden(true);
    table->setRootIsDecorated(false);
    table->setIndentation(0);
    table->setItemsExpandable(false);
    // Rows are 30 points, headers 44 or 80, and some of both 0. Uniform heights would make the
    // view measure one row and use it for the rest.
    table->setUniformRowHeights(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // This merely permits dragging in the view; the model's flags decide which rows can be dragged
    // or dropped on, and do so just while reordering.
    table->setDragDropMode(QAbstractItemView::InternalMove);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setModel(m_model);
    // Clicks on a section header carry id 0 and are ignored. A press on a library row's control
    // does not reach this signal's ordinary path, since the table handles it first.
    connect(table, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.internalId() != 0)
            didSelectRow(int(index.internalId() - 1), index.row());
    });
    m_table = table;
    setView(table);
}

void QlUIBookSwitchController::viewDidLoad()
{
    m_showBreak = UserDefaults::standardUserDefaults()->boolForKey(kShowBreakKey);
    m_heightCache.clear();
    m_deltaBooks.clear();
    setTitleForMode();
    // The same notification may come while the list is closed; refresh() then ignores it.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshTopicBooks"), nullptr,
                                                     [this](const Notification &) { refresh(); });
}

void QlUIBookSwitchController::setTitleForMode()
{
    if (m_reconnectMode) {
        setTitle(bsText("Rebind notes"));
        return;
    }
    QlTopic *t = topic();
    setTitle(bsText("NotebookTitle").arg(t ? t->title() : QString()));
}

void QlUIBookSwitchController::updateRightBarItem()
{
    // The two actions are made once and kept, as this method runs on each appearance and change of
    // mode. Later calls just set their state and choose which one the bar shows.
    if (!m_importAction) {
        m_importAction = new QAction(bsText("Import from files"), this);
        m_importAction->setObjectName(QStringLiteral("importFromFiles"));
        connect(m_importAction, &QAction::triggered, this, [this] {
            QWidget *anchor = nullptr;
            if (!m_importAction->associatedObjects().isEmpty())
                anchor = qobject_cast<QWidget *>(m_importAction->associatedObjects().constLast());
            import(anchor);
        });
        m_cancelAction = new QAction(bsText("CancelButton"), this);
        m_cancelAction->setObjectName(QStringLiteral("cancelRebind"));
        connect(m_cancelAction, &QAction::triggered, this, &QlUIBookSwitchController::cancel);
    }
    const bool editable = m_host->notesEditable();
    m_importAction->setEnabled(editable);
    m_cancelAction->setEnabled(editable);
    // Rebinding wins over managing: it can begin while managing is on, and its cancel action must
    // then be the one shown.
    if (m_reconnectMode)
        navigationItem().rightBarItems = {m_cancelAction};
    else if (m_editMode)
        navigationItem().rightBarItems = {m_importAction};
    else
        navigationItem().rightBarItems = {};
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
}

// The order matters. The modes are cleared first, then the view is asked for so that the table
// exists, and setCurrentTopic comes last because it fills the table according to both.
void QlUIBookSwitchController::configure(const QString &topicid, bool switchMode)
{
    m_noEditMode = false;
    m_switchMode = switchMode;
    if (switchMode)
        reset();
    m_searchText.clear();
    view();
    setCurrentTopic(topicid);
}

void QlUIBookSwitchController::configureInMenu(const QString &topicid)
{
    configure(topicid, true);
    // Set after configure(), which clears it. From then on each willAppear() turns managing off.
    m_noEditMode = true;
}

int QlUIBookSwitchController::documentCount() const
{
    QlTopic *t = topic();
    const QString list = t ? t->booklist() : QString();
    // Splitting an empty string would give one empty entry, so it is caught first. The main
    // document is stored apart and not counted here: "a|b|c" gives 3.
    return list.isEmpty() ? 0 : int(list.split(QLatin1Char('|')).size());
}

QlTopic *QlUIBookSwitchController::topic() const
{
    auto t = tool();
    // The record is looked up each time and not kept, so a deleted notebook shows up as null here
    // instead of leaving a stale pointer behind.
    return t && !m_currentTopic.isEmpty() ? t->getTopicFromId(m_currentTopic) : nullptr;
}

void QlUIBookSwitchController::setCurrentTopic(const QString &topicid)
{
    m_currentTopic = topicid;
    auto t = tool();
    QlTopic *record = t ? t->getTopicFromId(topicid) : nullptr;
    QStringList working;
    const QString mainBook = record ? record->localbookmd5() : QString();
    if (record) {
        if (!record->booklist().isEmpty())
            working = record->booklist().split(QLatin1Char('|'));
        bool appended = false;
        // Documents the notebook uses but its stored list lacks are added at the end, keeping the
        // user's order. With a stored "a|b" and a, c and the main document in use, the list
        // becomes a, b, c.
        for (const QString &md5 : t->getBookListOfTopic(topicid)) {
            if (md5.isEmpty() || md5 == mainBook || working.contains(md5))
                continue;
            working << md5;
            appended = true;
        }
        // The record is written just when something was added, so plain reloads do not mark the
        // notebook as changed.
        if (appended) {
            record->setBooklist(QlModelTool::arrayToMindlinks(working));
            t->setTopicDirty(topicid);
        }
    }
    // Blank entries are left out of the shown list but not out of the stored text, which stays as
    // it is until a document is added or moved.
    m_refBookList.clear();
    for (const QString &md5 : std::as_const(working)) {
        if (!md5.trimmed().isEmpty())
            m_refBookList << md5;
    }
    QStringList check = working;
    if (!mainBook.isEmpty())
        check << mainBook;
    // The documents that checkBooks confirms, main one included. Membership here decides which
    // rows have a height, which offer binding, and whether the header offers to show missing
    // documents.
    m_checkSet = t ? t->checkBooks(check) : QSet<QString>();
    // The counts belong to the notebook shown before. Without them each visible row asks for its
    // number again when it is filled.
    m_noteCountMap.clear();
    setTitleForMode();
    // Comes last because it builds the table, and rows, heights and numbers are read from the
    // reference list and check set filled above.
    loadTopics(m_searchText);
}

void QlUIBookSwitchController::refresh()
{
    // A list that is not on screen skips the work.
    if (isViewLoaded() && view()->window() && view()->isVisible())
        setCurrentTopic(m_currentTopic);
}

void QlUIBookSwitchController::reset()
{
    // While this is set loadTopics returns at once, so the list cannot be loaded with the modes
    // half changed.
    m_lockReload = true;
    m_editMode = false;
    m_reconnectMode = false;
    m_reconnectTitle.clear();
    m_reconnectSource.clear();
    m_lockReload = false;
}

void QlUIBookSwitchController::edit()
{
    m_editMode = true;
    updateRightBarItem();
    reloadData();
}

void QlUIBookSwitchController::reorder()
{
    // Reordering also removes the library section, as numberOfSections() shows, so the table has
    // to be rebuilt and not merely repainted.
    m_reordering = true;
    rebuildTable();
}

void QlUIBookSwitchController::doneReorder()
{
    m_reordering = false;
    rebuildTable();
}

void QlUIBookSwitchController::dropSearchBar()
{
    if (m_searchBar) {
        // Hidden, not taken out of the window: taking it out walks the window's whole focus
        // chain, every row's controls included. Its header keeps it for the next table, which
        // shows it again.
        m_searchBar->clearFocus();
        m_searchBar->hide();
        m_searchBar = nullptr;
    }
}

void QlUIBookSwitchController::reloadData()
{
    dropSearchBar();
    rebuildTable();
}

// ---- Shape ----

int QlUIBookSwitchController::numberOfSections() const
{
    // The library is there for managing and rebinding. It disappears while reordering, which
    // leaves the two sections between which rows can move.
    return (m_editMode || m_reconnectMode) && !m_reordering ? 3 : 2;
}

int QlUIBookSwitchController::numberOfRows(int section) const
{
    switch (section) {
    case 0:
        // The main document's row exists even when there is no main document; heightForRow then
        // hides it. While rebinding, the first two sections keep their place without rows, so the
        // library remains section 2 throughout.
        return m_reconnectMode ? 0 : 1;
    case 1:
        return m_reconnectMode ? 0 : int(m_refBookList.size());
    case 2:
        return int(m_books.size());
    default:
        return 0;
    }
}

// Places outside the lists give an empty string, which the callers read as "no document". Section
// 0 holds a single document, so the row is not looked at there.
QString QlUIBookSwitchController::bookAt(int section, int row) const
{
    if (section == 0) {
        QlTopic *t = topic();
        return t ? t->localbookmd5() : QString();
    }
    if (section == 1)
        return row >= 0 && row < m_refBookList.size() ? m_refBookList.at(row) : QString();
    if (section == 2)
        return row >= 0 && row < m_books.size() ? m_books.at(row) : QString();
    return {};
}

bool QlUIBookSwitchController::mainRowVisible(bool missing)
{
    const QString mainBook = bookAt(0, 0);
    if (m_checkSet.contains(mainBook))
        return true;
    auto t = tool();
    // A main document that is missing appears just if missing ones are wanted and the notebook has
    // notes on it. Passing false asks simply whether the document is there.
    return missing && t && !mainBook.isEmpty() && t->hasNotesBookmd5(m_currentTopic, mainBook);
}

int QlUIBookSwitchController::heightForRow(int section, int row)
{
    int h = 30;
    if (section == 0)
        h = mainRowVisible(showMissing()) ? 30 : 0;
    else if (section == 1)
        h = !showMissing() && !m_checkSet.contains(bookAt(1, row)) ? 0 : 30;
    // Numbering and note counts read this cache instead of working the visibility out again. The
    // heights of all rows must therefore be computed before any cell is filled, which rebuildTable
    // does in two passes.
    m_heightCache.insert({section, row}, h);
    return h;
}

int QlUIBookSwitchController::heightForHeader(int section) const
{
    if (section == 1)
        return 0;
    if (section == 2 || m_reconnectMode || m_editMode)
        return 44;
    // The tall header holds two lines: the segmented control in the upper half and the tab-width
    // slider, from 45 down to 75, in the lower.
    return 80;
}

int QlUIBookSwitchController::bookIndexFromIndexPath(int section, int row) const
{
    if (section != 1)
        return 0;
    // Counts the visible rows above this one, the main document included. With the main document
    // shown and the first reference hidden, the second reference gets 1 and the third 2. A result
    // of 0 means nothing visible stands above, and fillCell hides that badge.
    int number = m_heightCache.value({0, 0}, 0) > 0 ? 1 : 0;
    for (int i = 0; i < row; ++i)
        number += m_heightCache.value({1, i}, 0) > 0 ? 1 : 0;
    return number;
}

// ---- Rows ----

void QlUIBookSwitchController::fillCell(QlUIBookSwitchCell *cell, int section, int row)
{
    auto t = tool();
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    cell->setAutoFillBackground(true);
    QPalette pal = cell->palette();
    pal.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Background));
    pal.setColor(QPalette::WindowText, text);
    cell->setPalette(pal);
    cell->section = section;
    cell->controller = this;
    // A cell can be filled more than once, so badges and button settings from an earlier filling
    // are undone before new ones are set.
    cell->setNumLabel(nullptr);
    cell->setCountLabel(nullptr);
    cell->editBtn()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    const bool editable = m_host->notesEditable();
    const QString md5 = bookAt(section, row);
    cell->bookmd5 = md5;
    QString title = t && !md5.isEmpty() ? t->getBookMd5Title(md5) : QString();
    // Without a document or model tool the picture is empty, and the label is cleared instead of
    // keeping an old one.
    const QImage thumb = t && !md5.isEmpty() ? ShelfPaneController::blendedThumb(t->getBookThumb(md5)) : QImage();
    cell->imageView()->setPixmap(sharpThumb(thumb, cell->devicePixelRatioF()));
    if (section <= 1) {
        if (title.isEmpty())
            title = QStringLiteral("  ") + bsText("BookNotFound").arg(QString());
        if (!m_editMode) {
            // -1 stands for "never asked". requestCount enters 0 at once, so the badge shows 0
            // until the real number arrives and no second question is sent meanwhile.
            const int count = m_noteCountMap.value(md5, -1);
            // A row nobody sees (a missing document, height 0) asks for nothing.
            if (count < 0 && m_heightCache.value({section, row}, 0) > 0)
                requestCount(md5);
            auto *badge = new BadgeView(QString::number(std::max(count, 0)), text,
                                        AppDelegate::themeColor(QlTheme::Role::Notebook), false,
                                        QColor(Qt::white), 0.8, false);
            badge->setAccessibleName(tr("%n note(s)", nullptr, std::max(count, 0)));
            cell->setCountLabel(badge);
        }
        const int number = bookIndexFromIndexPath(section, row);
        auto *num = new BadgeView(QString::number(number), text, Qt::transparent, false, QColor(Qt::white), 0.8, false);
        num->setAccessibleName(tr("Document %1").arg(number));
        cell->setNumLabel(num);
        // The main document carries no number, nor does a row with nothing visible above it. The
        // badge is still made, so the cell's layout is the same either way.
        num->setHidden(number == 0 || section == 0);
        if (m_editMode) {
            cell->editBtn()->setHidden(section == 0 || !editable);
            cell->editBtn()->setText(section == 1 ? QStringLiteral("−") : QString());
            cell->editBtn()->setAccessibleName(tr("Remove %1 from the notebook").arg(title.trimmed()));
            // Binding is offered just for a document that is missing, and not while rows are being
            // dragged.
            cell->bindBtn()->setHidden(m_checkSet.contains(md5) || m_reordering);
        } else {
            cell->editBtn()->setText(QString());
            // Outside managing the button is left without text or function. Letting mouse events
            // through means a click on its area still selects the row.
            cell->editBtn()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            cell->editBtn()->setHidden(!editable);
            cell->bindBtn()->setHidden(true);
        }
    }
    cell->titleLabel()->setStyleSheet(QString());
    // Titles from other authors' notebooks are plain text, never markup.
    cell->titleLabel()->setTextFormat(Qt::PlainText);
    cell->titleLabel()->setText(title);
    cell->titleLabel()->setToolTip(title);
    const bool current = isOpenDocument(md5);
    QFont f = QApplication::font();
    f.setPointSizeF(10.5);
    f.setBold(current);
    cell->titleLabel()->setFont(f);
    // The mark for the open document is dropped while managing, when a click is meant for changing
    // the list; the bold title remains.
    cell->setProperty("checked", current && !m_editMode);
    cell->setAccessibleName(title.trimmed() + (current && !m_editMode ? tr(" (open)") : QString()));
    cell->update();
}

// Counts the notes of one document off the main thread and puts the number into its row later. The
// row may be rebuilt or gone by then, so the answer looks for its cell anew instead of keeping a
// pointer to it.
void QlUIBookSwitchController::requestCount(const QString &md5)
{
    AsyncTaskManager *queue = m_host->countQueue();
    if (!queue) {
        // Made when first needed and kept for later rows, so one queue serves the whole list.
        if (!m_ownCountQueue)
            m_ownCountQueue = AsyncTaskManager::initFast();
        queue = m_ownCountQueue.get();
    }
    auto t = tool();
    if (!t)
        return;
    m_noteCountMap.insert(md5, 0); // asked once per load
    // The background block copies this pointer without using it; just the block run on the main
    // thread looks at it, where the controller is created and deleted.
    QPointer<QlUIBookSwitchController> self(this);
    const QString topicid = m_currentTopic;
    queue->performBlockDbTool(
        [self, topicid, md5] {
            auto worker = QlModelTool::globalInstance();
            const int count = worker ? int(worker->getNoteCountBookmd5ExcludeTOCExcludeAnnotation(topicid, md5, true, true)) : 0;
            AsyncTaskManager::performBlockOnMain([self, topicid, md5, count] {
                // The answer is dropped if the switcher has closed or shows another notebook. Its
                // number would otherwise land in the count map of the wrong notebook.
                if (!self || self->m_currentTopic != topicid)
                    return;
                // Stored even if no row shows the document now, so the next rebuild has the number
                // without asking again.
                self->m_noteCountMap.insert(md5, count);
                // Only a row still showing that document, in a window, takes the new count.
                for (int section = 0; section <= 1; ++section) {
                    for (int row = 0; row < self->numberOfRows(section); ++row) {
                        QlUIBookSwitchCell *cell = self->cellAt(section, row);
                        if (!cell || cell->bookmd5 != md5 || !cell->window() || !cell->countLabel())
                            continue;
                        cell->countLabel()->setBadgeText(QString::number(count));
                        cell->countLabel()->setAccessibleName(tr("%n note(s)", nullptr, count));
                        cell->update();
                    }
                }
            });
        },
        t);
}

QlUIBookSwitchCell *QlUIBookSwitchController::cellAt(int section, int row) const
{
    // The section has to be checked first: an invalid parent means the top level to the model, so
    // a row of an absent section would be looked up as a section.
    if (!m_table || section >= numberOfSections())
        return nullptr;
    const QModelIndex index = m_model->index(row, 0, m_model->index(section, 0, {}));
    return index.isValid() ? qobject_cast<QlUIBookSwitchCell *>(m_table->indexWidget(index)) : nullptr;
}

QlUIBookSwitchCell *QlUIBookSwitchController::makeCell(int section, int row)
{
    auto *cell = new QlUIBookSwitchCell(this);
    fillCell(cell, section, row);
    // The table takes ownership of the cell and deletes it at the next reset, so no pointer to it
    // may be kept across rebuildTable().
    m_table->setIndexWidget(m_model->index(row, 0, m_model->index(section, 0, {})), cell);
    return cell;
}

int QlUIBookSwitchController::libraryRowOf(const QString &md5) const
{
    // Made when first asked (a screen reader's question), not on every load.
    if (m_libraryRows.isEmpty()) {
        // The map is right for one state of m_books. Code that changes that list must clear the
        // map, as loadTopics and loadTopicsObjects do, or rows would be found in their old places.
        for (qsizetype row = 0; row < m_books.size(); ++row)
            m_libraryRows.insert(bookAt(2, int(row)), int(row));
    }
    return m_libraryRows.value(md5, -1);
}

QString QlUIBookSwitchController::libraryRowTitle(int row) const
{
    const QString md5 = bookAt(2, row);
    auto t = tool();
    return t && !md5.isEmpty() ? t->getBookMd5Title(md5) : QString();
}

bool QlUIBookSwitchController::isOpenDocument(const QString &md5) const
{
    // The test for an empty identity matters when nothing is open: both keys would be empty and a
    // row without a document would count as open. While rebinding no row is marked.
    return !m_reconnectMode && !md5.isEmpty() && md5Key(m_host->readerBookMd5()) == md5Key(md5);
}

QString QlUIBookSwitchController::libraryControlName(int row) const
{
    // An empty answer means "no control" for painting, mouse, keyboard and screen reader alike.
    // All the conditions for having one belong here.
    if (row < 0 || row >= m_books.size() || !m_host->notesEditable())
        return {};
    const QString title = libraryRowTitle(row);
    return m_reconnectMode ? tr("Rebind the notes to %1").arg(title) : tr("Add %1 to the notebook").arg(title);
}

void QlUIBookSwitchController::pressLibraryControl(int row)
{
    const QString md5 = bookAt(2, row);
    if (md5.isEmpty())
        return;
    // Rebinding goes first, since managing may be on at the same time and the row must then
    // replace a document and not add one.
    if (m_reconnectMode)
        confirmReplace(md5);
    else if (m_editMode)
        addBook(md5, m_table);
}

QPixmap QlUIBookSwitchController::libraryThumbnail(const QString &md5) const
{
    // Painting asks for the same pictures again and again while scrolling, so they are kept until
    // the next rebuild. An empty result is kept as well and saves reading a document without a
    // picture at each repaint.
    auto it = m_libraryThumbs.find(md5);
    if (it != m_libraryThumbs.end())
        return *it;
    auto t = tool();
    const QImage thumb = t && !md5.isEmpty() ? ShelfPaneController::blendedThumb(t->getBookThumb(md5)) : QImage();
    const QPixmap pixmap = sharpThumb(thumb, m_table ? m_table->devicePixelRatioF() : qApp->devicePixelRatio());
    m_libraryThumbs.insert(md5, pixmap);
    return pixmap;
}

BookSwitchHeaderView *QlUIBookSwitchController::headerAt(int section) const
{
    if (!m_table || section >= numberOfSections())
        return nullptr;
    // The slot has no meta-object of its own, hence dynamic_cast and not qobject_cast.
    auto *slot = dynamic_cast<BookSwitchHeaderSlot *>(m_table->indexWidget(m_model->index(section, 0, {})));
    return slot ? slot->header() : nullptr;
}

void QlUIBookSwitchController::rebuildTable()
{
    if (!m_table)
        return;
    // The kept headers leave their places, which the table deletes as it is made anew.
    for (const auto &kept : m_headers) {
        // Without this the headers would be deleted together with their slots when the model
        // resets. Parented to the table but outside its rows, they survive until makeHeader
        // decides which to use again.
        if (kept) {
            kept->hide();
            kept->setParent(m_table);
        }
    }
    static_cast<BookSwitchModel *>(m_model)->reset();
    // A reset leaves the sections collapsed, and the user has no way to open them.
    m_table->expandAll();
    // Cleared after the reset and filled again by the heightForRow calls below, so that no height
    // of a row from the former list remains to disturb the numbering.
    m_heightCache.clear();
    m_libraryThumbs.clear();
    // Marks the sections that got a header in this pass. The rest are thrown away below, such as
    // the library's header when reordering begins.
    bool placed[std::size(m_headers)] = {};
    for (int section = 0; section < numberOfSections(); ++section) {
        const QModelIndex sectionIndex = m_model->index(section, 0, {});
        if (auto *header = static_cast<BookSwitchHeaderView *>(makeHeader(section))) {
            m_table->setIndexWidget(sectionIndex, new BookSwitchHeaderSlot(header, m_table->viewport()));
            placed[section] = true;
        }
        for (int row = 0; row < numberOfRows(section); ++row) {
            // Rows without height are hidden outright, which also lets the accessible tree leave
            // them out through isRowHidden.
            const bool hidden = heightForRow(section, row) == 0;
            m_table->setRowHidden(row, sectionIndex, hidden);
        }
    }
    // A header this table has no place for goes, as the table's own would.
    for (size_t section = 0; section < std::size(m_headers); ++section) {
        if (!placed[section] && m_headers[section]) {
            m_headers[section]->deleteLater();
            m_headers[section] = nullptr;
        }
    }
    // The document's own rows are few and carry live counts; the library's may be thousands,
    // and paint themselves.
    for (int section = 0; section < std::min(numberOfSections(), 2); ++section) {
        // A separate pass, because filling a cell reads the heights of the rows above it and its
        // own from the cache that the pass before has filled.
        for (int row = 0; row < numberOfRows(section); ++row)
            makeCell(section, row);
    }
    // Set on every rebuild, so a change of theme reaches the empty part of the table too.
    QPalette pal = m_table->palette();
    pal.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::Background));
    m_table->setPalette(pal);
}

// ---- Headers ----

QWidget *QlUIBookSwitchController::makeHeader(int section)
{
    const int height = heightForHeader(section);
    if (height == 0)
        return nullptr;
    // Controls are placed at fixed positions counted from this width. The lower limit of 300 keeps
    // them from overlapping when the table has not been laid out yet.
    const int W = std::max(m_table ? m_table->viewport()->width() : 450, 300);
    // A kept header made from the same state shows the same: it comes back, its style sheets
    // and controls with it.
    const QString key = headerKey(section, height, W);
    if (BookSwitchHeaderView *kept = m_headers[section]) {
        if (m_headerKeys[section] == key) {
            if (section == 2) {
                // dropSearchBar has hidden the field, though the header kept it. Showing it again
                // restores its text and, while the user is typing, its focus.
                if (auto *field = kept->findChild<QLineEdit *>(QStringLiteral("searchBooks"), Qt::FindDirectChildrenOnly))
                    showSearchField(field);
            }
            return kept;
        }
        // Deleted later and not at once, because the rebuild may have been started by a button in
        // this very header whose signal is still being handled.
        kept->deleteLater();
        m_headers[section] = nullptr;
    }
    // Made without a parent; the slot that rebuildTable puts into the table adopts it.
    auto *header = new BookSwitchHeaderView;
    m_headers[section] = header;
    m_headerKeys[section] = key;
    header->setObjectName(QStringLiteral("bookSwitchHeader%1").arg(section));
    header->setFixedHeight(height);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Notebook));
    header->setPalette(pal);
    auto *label = new QLabel(header);
    label->setObjectName(QStringLiteral("headerLabel"));
    label->setTextFormat(Qt::PlainText);
    QFont f = QApplication::font();
    f.setPointSizeF(10.5);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #555;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    if (section == 0 && m_reconnectMode) {
        label->setGeometry(10, 0, W - 130, 44);
        QFont big(QStringLiteral("Helvetica"));
        big.setPointSizeF(12);
        label->setFont(big);
        label->setStyleSheet(QStringLiteral("color: black;"));
        label->setText(bsText("Rebind notes 2").arg(m_reconnectTitle));
    } else if (section == 0 && m_editMode) {
        // The label ends where the two buttons begin. At a width of 450 it covers 10 to 330, the
        // missing-documents button 330 to 374 and the reorder button 380 to 440.
        label->setGeometry(10, 0, W - 130, 44);
        label->setText(bsText("Reference books"));
        // Show-missing only when some document of the notebook is missing.
        bool missing = !mainRowVisible(false);
        for (int row = 0; !missing && row < m_refBookList.size(); ++row)
            missing = !m_checkSet.contains(m_refBookList.at(row));
        if (missing) {
            auto *toggle = new QPushButton(header);
            toggle->setObjectName(QStringLiteral("showBreakButton"));
            toggle->setFlat(true);
            toggle->setCheckable(true);
            toggle->setChecked(m_showBreak);
            toggle->setText(QStringLiteral("⚠"));
            toggle->setToolTip(tr("Show missing documents"));
            toggle->setAccessibleName(tr("Show missing documents"));
            toggle->setGeometry(W - 120, 0, 44, 44);
            // By its ticked state, not its click: a screen reader's Toggle ticks it without a
            // click. Queued: the list is made anew, this button with it.
            connect(toggle, &QPushButton::toggled, this, [this](bool on) {
                // The comparison lets a signal that merely repeats the present state pass without
                // a reload.
                if (on != m_showBreak)
                    toggleShowBreak();
            }, Qt::QueuedConnection);
            header->buttons << toggle;
        }
        // With no reference documents there is nothing to put in order. When notes cannot be
        // edited, the button is made but hidden.
        if (!m_refBookList.isEmpty()) {
            auto *order = new QPushButton(m_reordering ? bsText("Done") : bsText("Reorder"), header);
            order->setObjectName(QStringLiteral("reorderButton"));
            order->setFlat(true);
            order->setAccessibleName(order->text());
            order->setStyleSheet(QStringLiteral("color: %1; text-align: right;").arg(tint.name()));
            order->setGeometry(W - 70, 0, 60, 44);
            order->setHidden(!m_host->notesEditable());
            connect(order, &QPushButton::clicked, this, [this] {
                if (m_reordering)
                    doneReorder();
                else
                    reorder();
            });
            header->buttons << order;
        }
    } else if (section == 0) {
        label->setGeometry(10, 40, W - 120, 40);
        label->setText(bsText("Show only icon when too many tabs"));
        auto *views = new FlatSegmentedControl(QVariantList{bsText("1 book view"), bsText("2 book views"), bsText("3 book views")}, false, header);
        views->setObjectName(QStringLiteral("bookViewsControl"));
        views->setAccessibleName(tr("Number of document views"));
        views->setGeometry((W - 200) / 2, 8, 200, 26);
        views->setCornerRadius(5);
        views->setFontSize(12.5);
        // One to three views become segments 0 to 2; a count outside that range selects the
        // nearest segment. It is set before the signal is connected, so filling the control does
        // not change the reader.
        views->setSelectedSegmentIndex(std::clamp(m_host->bookViewCount() - 1, 0, 2));
        connect(views, &FlatSegmentedControl::valueChanged, this, [this](int index) { multiViewChange(index); });
        auto *slider = new QSlider(Qt::Horizontal, header);
        slider->setObjectName(QStringLiteral("tabWidthSlider"));
        slider->setAccessibleName(tr("Minimum tab width"));
        slider->setGeometry(W - 110, 45, 100, 30);
        slider->setRange(60, 200);
        slider->setValue(int(m_host->tabMinWidth()));
        slider->setStyleSheet(
            QStringLiteral("QSlider::handle:horizontal { background: %1; border-radius: 5px; "
                           "width: 14px; margin: -6px 0; }"
                           "QSlider::sub-page:horizontal { background: %1; height: 1px; }"
                           "QSlider::add-page:horizontal { background: %2; height: 1px; }")
                .arg(tint.name(),
                     QlTheme::blend(tint, AppDelegate::themeColor(QlTheme::Role::BookPage), 0.3)
                         .name()));
        // Connected after the range and value are set, or building the header would write the tab
        // width back to the host.
        connect(slider, &QSlider::valueChanged, this, [this](int value) { tabWidthChanged(value); });
        header->buttons << views << slider;
    } else if (section == 2) {
        label->setGeometry(10, 0, 80, 44);
        label->setText(m_reconnectMode ? bsText("Rebind notes") : bsText("Create new reference"));
        auto *field = new QLineEdit(header);
        field->setObjectName(QStringLiteral("searchBooks"));
        field->setAccessibleName(bsText("Search books"));
        field->setPlaceholderText(bsText("Search books"));
        enableClearButton(field);
        if (m_reconnectMode) {
            // While rebinding the title already says what is going on, so the field takes the
            // whole width and the label is hidden.
            field->setGeometry(0, 6, W, 32);
            label->hide();
        } else {
            field->setGeometry(100, 6, W - 100, 32);
        }
        // textEdited reports typing but not setText, so putting the old text into a new field does
        // not start another search.
        connect(field, &QLineEdit::textEdited, this, &QlUIBookSwitchController::searchTextChanged);
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
        header->buttons << field;
        showSearchField(field);
    }
    return header;
}

// Two equal keys mean that an old header can be used again. Whatever makeHeader comes to depend on
// has to be added here as well, or the table would go on showing the old header. The modes are
// packed as bits: managing with editable notes is 2 + 16 = 18.
QString QlUIBookSwitchController::headerKey(int section, int height, int width)
{
    // Everything a header is made from, but the search text, which its field takes as it is.
    QStringList key{QString::number(section),
                    QString::number(height),
                    QString::number(width),
                    QString::number(int(m_reconnectMode) | int(m_editMode) << 1 |
                                    int(m_reordering) << 2 | int(m_showBreak) << 3 |
                                    int(m_host->notesEditable()) << 4),
                    QString::number(AppDelegate::themeColor(QlTheme::Role::Notebook).rgba()),
                    QString::number(AppDelegate::themeColor(QlTheme::Role::Tint).rgba()),
                    QApplication::font().toString()};
    // Its texts as the translators in force give them: a language change makes it anew.
    if (section == 0 && m_reconnectMode) {
        // The source document's title is part of the text, so starting to rebind another document
        // gives a new key.
        key << bsText("Rebind notes 2").arg(m_reconnectTitle);
    } else if (section == 0 && m_editMode) {
        // The same test as in makeHeader. Together with whether the reference list is empty, it
        // decides which buttons the header has.
        bool missing = !mainRowVisible(false);
        for (int row = 0; !missing && row < m_refBookList.size(); ++row)
            missing = !m_checkSet.contains(m_refBookList.at(row));
        key << QString::number(int(missing) | int(m_refBookList.isEmpty()) << 1) << bsText("Reference books")
            << bsText(m_reordering ? "Done" : "Reorder") << tr("Show missing documents");
    } else if (section == 0) {
        // The values shown in the controls are in the key too, so a view count or tab width
        // changed elsewhere gives a new header with the right setting.
        key << QString::number(m_host->bookViewCount()) << QString::number(m_host->tabMinWidth())
            << QString::number(AppDelegate::themeColor(QlTheme::Role::BookPage).rgba())
            << bsText("Show only icon when too many tabs") << bsText("1 book view")
            << bsText("2 book views") << bsText("3 book views") << tr("Number of document views")
            << tr("Minimum tab width");
    } else if (section == 2) {
        key << bsText(m_reconnectMode ? "Rebind notes" : "Create new reference") << bsText("Search books");
    }
    return key.join(QLatin1Char('|'));
}

void QlUIBookSwitchController::showSearchField(QLineEdit *field)
{
    // Setting the text moves the cursor to the end, so a field that already holds it is left alone
    // and typing can go on in the middle of a word.
    if (field->text() != m_searchText)
        field->setText(m_searchText);
    // Hidden while the list was loading.
    field->show();
    m_searchBar = field;
    // Either flag means that this rebuild came from the user's search. Other reloads must not pull
    // the keyboard into the field.
    if (m_searchBarEditing || m_searchBarEditing0) {
        // A reload while typing keeps the keyboard in the field.
        field->setFocus();
        QPointer<QLineEdit> guarded(field);
        // Focus is asked for a second time once the rebuild has settled. The guarded pointer
        // covers a field deleted in the meantime.
        DelayedCall::perform(this, QStringLiteral("refreshFocus"), 200, [guarded] {
            if (guarded)
                guarded->setFocus();
        });
    }
}

void QlUIBookSwitchController::toggleShowBreak()
{
    m_showBreak = !m_showBreak;
    // Saved at once, so the next switcher opens with the same choice. The reload then recomputes
    // the heights that depend on it.
    UserDefaults::standardUserDefaults()->setBoolForKey(m_showBreak, kShowBreakKey);
    reloadData();
}

void QlUIBookSwitchController::multiViewChange(int segment)
{
    // Segments 0 to 2 stand for one to three views; an index such as -1 for no selection is
    // ignored.
    if (segment >= 0 && segment <= 2)
        m_host->setBookViewCount(segment + 1);
}

void QlUIBookSwitchController::tabWidthChanged(double value)
{
    m_host->setTabMinWidth(value);
}

void QlUIBookSwitchController::searchTextChanged(const QString &text)
{
    Q_UNUSED(text)
    DelayedCall::cancel(this, QStringLiteral("clearEditing0"));
    // Stays set from the first keystroke until 200 ms after the search, so a rebuild from any
    // cause in that time gives the field its focus back.
    m_searchBarEditing0 = true;
    DelayedCall::perform(this, QStringLiteral("applySearch"), 1000, [this] {
        // The search has to run before the flag's clearing is scheduled: loadTopics cancels all
        // delayed calls of this list and would otherwise take that one with them, leaving the flag
        // set.
        applySearch();
        DelayedCall::perform(this, QStringLiteral("clearEditing0"), 200, [this] { m_searchBarEditing0 = false; });
    });
}

void QlUIBookSwitchController::applySearch()
{
    m_searchBarEditing = true;
    // The text is copied before loading, because loading lets go of the field while managing or
    // rebinding. Without a field the last search text stands.
    const QString text = m_searchBar ? m_searchBar->text() : m_searchText;
    // Typing a word and restoring the old one within the delay leaves the list as it is.
    if (text != m_searchText) {
        m_searchText = text;
        loadTopics(m_searchText);
    }
    m_searchBarEditing = false;
}

// ---- Library list ----

namespace {

// A notebook row of the library list: its document, identity and last visit (ms since 1970,
// 0 for none).
struct LibraryNotebook
{
    // May be in either form of the identity; loadTopics brings the forms together.
    QString doc;
    QString topicid;
    qint64 visit = 0;
};

// The notebooks of the library's documents, as the notebook search without words answers it
// for this list (decks left out, hidden ones kept), by document, read straight from the saved
// store through requests kept between loads. Nothing while a notebook or document waits
// unsaved (their rows would not be the records' values) or when a read fails.
std::optional<std::vector<LibraryNotebook>> savedLibraryNotebooks(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    // Reading rows straight from the store bypasses the records in memory, so it is used just when
    // none of them hold unsaved changes. The empty optional means "not possible" and differs from
    // an empty list, which is a valid answer.
    if (!context || context->hasPendingChangesOf(QlTopic::entityName())
        || context->hasPendingChangesOf(QStringLiteral("Book")))
        return std::nullopt;
    static const store::FetchRequest books = [] {
        store::FetchRequest request(QStringLiteral("Book"));
        request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
        return request;
    }();
    static const store::FetchRequest notebooks = [] {
        store::FetchRequest request(QlTopic::entityName());
        request.setPredicate(TopicSearch::wordless(true));
        // By document, the order the list groups them in.
        request.setSortDescriptors({{QStringLiteral("localbookmd5"), true}});
        request.setPropertiesToFetch({QStringLiteral("localbookmd5"), QStringLiteral("topicid"), QStringLiteral("lastvisit")});
        return request;
    }();
    // Both forms of every document's identity.
    QSet<QString> listed;
    // Runs first because the second read keeps just the notebooks whose document is in this set.
    // Columns come in the order of setPropertiesToFetch.
    if (!context->readRows(books, [&listed](const store::RowCursor &row) {
            for (int column = 0; column < 2; ++column) {
                QString id = row.text(column);
                if (!id.isEmpty())
                    listed.insert(std::move(id));
            }
        }).ok())
        return std::nullopt;
    std::vector<LibraryNotebook> rows;
    rows.reserve(size_t(listed.size()) * 2);
    if (!context->readRows(notebooks, [&](const store::RowCursor &row) {
            QString doc = row.text(0);
            // Notebooks of documents no longer in the library are dropped here. The string is
            // tested before it is moved into the row.
            if (listed.contains(doc))
                rows.push_back({std::move(doc), row.text(1), row.dateMs(2)});
        }).ok())
        return std::nullopt;
    return rows;
}

// The notebooks the library list shows for `searchText`: without a text, read from the saved
// store when it can be; with one, or while records wait unsaved, the model tool's search, which
// weighs unsaved records.
std::vector<LibraryNotebook> libraryNotebooks(QlModelTool &tool, const QString &searchText)
{
    // If the direct read cannot be done, the search below answers with the same three values, so
    // callers need not know which way was taken.
    if (searchText.isEmpty()) {
        if (std::optional<std::vector<LibraryNotebook>> saved = savedLibraryNotebooks(tool))
            return std::move(*saved);
    }
    // Positions in the result rows; they must follow the order of the names handed to the search.
    enum { kDoc, kId, kVisit };
    const QList<QVariantList> results = tool.searchTopicRowValues(
        searchText, QString(), false, false, true, false,
        {QStringLiteral("localbookmd5"), QStringLiteral("topicid"), QStringLiteral("lastvisit")});
    std::vector<LibraryNotebook> rows;
    rows.reserve(size_t(results.size()));
    for (const QVariantList &r : results) {
        // A missing or unreadable date becomes 0, which sorts the notebook behind all that have
        // been visited.
        const QDateTime d = r.at(kVisit).toDateTime();
        rows.push_back({r.at(kDoc).toString(), r.at(kId).toString(), d.isValid() ? d.toMSecsSinceEpoch() : 0});
    }
    return rows;
}

} // namespace

// Builds the library list: notebooks are read, those of documents already in this one are taken
// out, and the rest are sorted by their document's latest visit. loadTopicsObjects then reduces
// them to one row for each document.
void QlUIBookSwitchController::loadTopics(const QString &searchText)
{
    if (m_lockReload)
        return;
    auto t = tool();
    QlTopic *record = topic();
    QStringList exclusion;
    // While rebinding just the source is left out, since its notes may well go to a document the
    // notebook already has. Otherwise the notebook's own documents are left out, as they cannot be
    // added twice.
    if (m_reconnectMode) {
        exclusion << m_reconnectSource;
    } else {
        if (record && !record->localbookmd5().isEmpty())
            exclusion << record->localbookmd5();
        exclusion << m_refBookList;
    }
    const QSet<QString> existing = t ? t->checkBooks(exclusion) : QSet<QString>();
    // Plain rows, not records: the library may hold thousands of notebooks.
    std::vector<LibraryNotebook> found;
    // The plain switcher has no library section, so the costly read is skipped and the rest runs
    // on an empty list.
    if (!m_switchMode && t)
        found = libraryNotebooks(*t, searchText);
    // Each entry's sort keys are read once, not once per comparison.
    struct Entry
    {
        QString doc;
        qint64 visit = 0;
        // A view into doc and not a copy, so it is valid just as long as that string is neither
        // changed nor moved away.
        QStringView key() const { return QStringView(doc).left(32); }
    };
    std::vector<Entry> entries;
    entries.reserve(found.size());
    const QString mainBook = record ? record->localbookmd5() : QString();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (LibraryNotebook &r : found) {
        if (existing.contains(r.doc))
            continue;
        // The open notebook counts as visited now, since its stored date may be from before this
        // session.
        entries.push_back({std::move(r.doc), r.topicid != m_currentTopic ? r.visit : now});
    }
    found = {};
    // The store's read comes in this order already; a search's does not.
    const auto byDoc = [](const Entry &a, const Entry &b) { return a.doc < b.doc; };
    // Sorting by the full identity also brings together the forms that share their first 32
    // characters, which the two passes below need.
    if (!std::is_sorted(entries.begin(), entries.end(), byDoc))
        std::stable_sort(entries.begin(), entries.end(), byDoc);
    // Every entry of one document carries the same form of its identity.
    for (size_t i = entries.size(); i-- > 1;) {
        Entry &earlier = entries[i - 1];
        const QString &later = entries[i].doc;
        if (earlier.doc != later && earlier.key() == entries[i].key())
            earlier.doc = later;
    }
    // The notebook's main document counts as visited now.
    if (!mainBook.isEmpty()) {
        for (Entry &e : entries)
            if (e.doc == mainBook)
                e.visit = now;
    }
    // Each document's latest visit, over its run of entries (one document's entries are
    // neighbours in this order), looked up once and not at every comparison.
    std::vector<qint64> latestOf(entries.size());
    // Finds one run at a time and writes its maximum to all its places. Visits of 5 and 9 for one
    // document and 7 for the next give 9, 9, 7.
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin + 1;
        qint64 latest = entries[begin].visit;
        while (end < entries.size() && entries[end].key() == entries[begin].key())
            latest = std::max(latest, entries[end++].visit);
        std::fill(latestOf.begin() + qsizetype(begin), latestOf.begin() + qsizetype(end), latest);
        begin = end;
    }
    // Positions are sorted instead of the entries, which keeps latestOf matched to them and moves
    // no strings about.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Latest visit first, then identity, then the entry's own visit. Visits a: 5, 9 and b: 7
        // end as a (9), a (5), b (7). Documents with equal latest visits are separated by
        // identity, so their entries cannot mix; loadTopicsObjects needs each document in one run.
        const qint64 la = latestOf[a], lb = latestOf[b];
        if (la != lb)
            return la > lb;
        const QStringView da = entries[a].key(), db = entries[b].key();
        if (da == db)
            return entries[a].visit > entries[b].visit;
        return da < db;
    });
    QStringList docs;
    docs.reserve(qsizetype(order.size()));
    for (size_t i : order)
        docs << std::move(entries[i].doc);
    // Calls still waiting refer to the list being replaced. Any that must outlast a load have to
    // be scheduled after this point.
    DelayedCall::cancelAll(this);
    // Prepares the state that loadTopicsObjects counts with. The first document is entered with a
    // count of 0, so the first step of the loop sees no change of document.
    m_lastBook.clear();
    if (!docs.isEmpty())
        m_lastBook = docs.first();
    m_lastTopicCount = 0;
    m_lastTopicOff = 0;
    m_books.clear();
    m_libraryRows.clear();
    // Read before the rebuild, which sets the scroll bars back.
    const int hOffset = m_table ? m_table->horizontalScrollBar()->value() : 0;
    const int vOffset = m_table ? m_table->verticalScrollBar()->value() : 0;
    // Managing and rebinding rebuild the table once the list is in.
    if (m_editMode || m_reconnectMode)
        dropSearchBar();
    else
        reloadData();
    // Has to come after the table was emptied or the search field let go, because it fills m_books
    // and rebuilds the table in the modes that show the library.
    loadTopicsObjects(docs);
    if (m_table) {
        m_table->horizontalScrollBar()->setValue(hOffset);
        // The scroll range plus the viewport is the height of the content. With a viewport of 300
        // and an old offset of 400, content of 800 keeps the place, while content of 400 is less
        // than 700 and sends the list to the top.
        const int content = m_table->verticalScrollBar()->maximum() + m_table->viewport()->height();
        m_table->verticalScrollBar()->setValue(content < m_table->viewport()->height() + vOffset ? 0 : vOffset);
    }
}

void QlUIBookSwitchController::loadTopicsObjects(const QStringList &docs)
{
    for (qsizetype i = m_lastTopicOff; i < docs.size(); ++i) {
        const QString &doc = docs.at(i);
        // A document is added when the next one begins, so a, a, b gives a and b. The last run has
        // no successor and is added after the loop.
        if (doc != m_lastBook) {
            if (m_lastTopicCount > 0)
                m_books.append(m_lastBook);
            m_lastBook = doc;
            m_lastTopicCount = 0;
        }
        ++m_lastTopicCount;
    }
    // Remembers how far the documents have been taken in, so the loop would go on from there;
    // loadTopics sets it back to 0 for a new list.
    m_lastTopicOff = int(docs.size());
    // The row numbers built from the former list no longer hold.
    m_libraryRows.clear();
    if (m_lastTopicCount > 0) {
        m_books.append(m_lastBook);
        m_lastTopicCount = 0;
    }
    if (m_editMode || m_reconnectMode)
        rebuildTable();
}

// ---- Selection and moves ----

void QlUIBookSwitchController::didSelectRow(int section, int row)
{
    // A click on a row does nothing while rebinding; the choice is made with the row's control.
    if (m_reconnectMode)
        return;
    // The reader's position is saved before the notification below can make it open another
    // document.
    m_host->saveBookViewStatus();
    const QString md5 = bookAt(section, row);
    // Library rows are not part of the notebook and so are not opened. The code after this still
    // runs for them.
    if (!md5.isEmpty() && section <= 1)
        post(QStringLiteral("ChangeCurrentTopic"),
             {{QStringLiteral("topicid"), m_currentTopic}, {QStringLiteral("bookmd5"), md5},
              {QStringLiteral("switchinview"), true}, {QStringLiteral("nodismiss"), true}});
    // Inside a navigation stack the switcher goes back one step. As the root it asks to be
    // dismissed, unless documents are being managed, when it stays open.
    NavigationController *nav = navigationController();
    if (nav && nav->viewControllers().size() > 1)
        nav->popViewController(true);
    else if (!m_editMode)
        post(QStringLiteral("DismissSummary"));
    // Rebuilt after half a second so that the mark for the open document can follow the change
    // just asked for.
    DelayedCall::perform(this, QStringLiteral("reloadAfterSelect"), 500, [this] { rebuildTable(); });
}

// toRow is the place after the move, as moveRows has worked it out. Section 0 holds the main
// document, so moves into or out of it change which document is the main one.
bool QlUIBookSwitchController::moveRow(int fromSection, int fromRow, int toSection, int toRow)
{
    if (!m_reordering || m_reconnectMode || fromSection > 1 || toSection > 1)
        return false;
    if (fromSection == toSection && fromRow == toRow)
        return false;
    auto t = tool();
    QlTopic *record = t ? t->getTopicFromId(m_currentTopic) : nullptr;
    if (!record)
        return false;
    // The main document may only go down when a reference document can take its place.
    if (fromSection == 0 && toSection == 1 && m_refBookList.isEmpty())
        return false;
    QlUndoManager *undo = m_host->undoManager();
    // From here on each way out has to end the group, the early returns included, or later
    // unrelated changes would be undone together with this one.
    undo->beginUndoGroup(QStringLiteral("replaceBook"), {{QStringLiteral("topicid"), m_currentTopic}});
    if (fromSection == 1 && toSection == 1) {
        if (fromRow < 0 || fromRow >= m_refBookList.size())
            return undo->endUndoGroup(), false;
        // QList::move needs a valid target, so a place beyond the end becomes the last one.
        m_refBookList.move(fromRow, std::clamp(toRow, 0, int(m_refBookList.size()) - 1));
    } else if (fromSection == 1 && toSection == 0) {
        if (fromRow < 0 || fromRow >= m_refBookList.size())
            return undo->endUndoGroup(), false;
        const QString oldMain = record->localbookmd5();
        // The reference takes the main place and the old main document goes to the front of the
        // references. With main M and a, b, c, moving b up gives main b and M, a, c. An empty old
        // main adds nothing.
        record->setLocalbookmd5(m_refBookList.takeAt(fromRow));
        if (!oldMain.isEmpty())
            m_refBookList.prepend(oldMain);
    } else if (fromSection == 0 && toSection == 1) {
        const QString oldMain = record->localbookmd5();
        // The first reference moves up before the old main document is put back. With main M and
        // a, b, c, dropping M at 2 gives main a and b, c, M. The limit is taken from the shortened
        // list, so a drop at 3 also ends there.
        record->setLocalbookmd5(m_refBookList.takeFirst());
        m_refBookList.insert(std::clamp(toRow, 0, int(m_refBookList.size())), oldMain);
    } else {
        undo->endUndoGroup();
        return false;
    }
    // Both the record and the shown list now hold the new order; marking the notebook as changed
    // gets it saved.
    record->setBooklist(QlModelTool::arrayToMindlinks(m_refBookList));
    t->setTopicDirty(m_currentTopic);
    rebuildTable();
    undo->endUndoGroup();
    // Sent after the group is closed, so nothing that listeners do in answer becomes part of this
    // undo step.
    post(QStringLiteral("RefreshBookTabs"), {{QStringLiteral("reload"), true}});
    return true;
}

// ---- Appearance ----

void QlUIBookSwitchController::viewWillAppear(bool)
{
    willAppear();
}

void QlUIBookSwitchController::viewWillDisappear(bool)
{
    willDisappear();
}

void QlUIBookSwitchController::willAppear()
{
    // The set is for one showing of the list; willDisappear reports what was gathered in it.
    m_deltaBooks.clear();
    if (!m_viewAppeared) {
        m_viewAppeared = true;
        if (m_switchMode)
            m_editMode = false;
        // A rebinding left over from an earlier showing does not survive the first one.
        if (m_reconnectMode) {
            m_reconnectMode = false;
            m_reconnectTitle.clear();
            m_reconnectSource.clear();
        }
    }
    // Each showing starts in the normal order, even if the list was closed in the middle of
    // reordering.
    m_reordering = false;
    if (m_noEditMode)
        m_editMode = false;
    // The table is rebuilt after all the modes are settled, because the number of sections, the
    // headers and the rows follow from them.
    reloadData();
    setTitleForMode();
    updateRightBarItem();
}

void QlUIBookSwitchController::willDisappear()
{
    // Ends a rebinding that is still open before the pending work below is finished.
    cancel();
    // A closed list is deleted with its sheet, and its pending call with it: the document just
    // added opens now instead, or the pane went on showing the notebook's empty stand-in.
    if (DelayedCall::isPending(this, QStringLiteral("delayOpenBook"))) {
        // The timer is removed before the call is made by hand, so the document is opened once and
        // not twice.
        DelayedCall::cancel(this, QStringLiteral("delayOpenBook"));
        delayOpenBook();
    }
    if (!m_deltaBooks.isEmpty()) {
        // The set has no fixed order, so the list is sorted to make the notification the same for
        // the same documents.
        QStringList list(m_deltaBooks.begin(), m_deltaBooks.end());
        list.sort();
        // Emptied before posting, so if the list disappears again without new additions nothing is
        // reported a second time.
        m_deltaBooks.clear();
        post(QStringLiteral("QueryImportableNotes"), {{QStringLiteral("bookList"), list}});
    }
}
