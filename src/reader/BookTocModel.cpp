// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookTocModel.h"

#include "reader/BookViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

// Presents two outlines held by the reader as a two-level Qt model, and draws and handles their
// rows in a delegate. The model keeps no rows of its own: counts, titles and entries are fetched
// from the reader on demand, and only the note counts are cached. A view obtains indexes here, the
// delegate paints them through the custom roles, and a click goes back to the reader as a toggle
// or a selection. Since row counts are read live, the reader has to announce changes through
// rowsChangedAfter or reload for views to stay in step.
BookTocModel::BookTocModel(BookViewController *reader) : QAbstractItemModel(reader), m_reader(reader)
{
}

QModelIndex BookTocModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(0));
    // The internal id holds the parent section plus one, leaving 0 for the section rows
    // themselves. Row 4 of section 1 gets id 2, from which parent() recovers section 1.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex BookTocModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int BookTocModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 2;
    // Outline rows have no children in the model, however deep their entry is. Nesting is only
    // drawn, from LevelRole.
    if (parent.internalId() != 0 || !m_reader)
        return 0;
    return m_reader->tocRowCount(parent.row());
}

int BookTocModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QModelIndex BookTocModel::rowIndex(int section, int row) const
{
    return index(row, 0, index(section, 0));
}

QVariant BookTocModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_reader)
        return {};
    if (index.internalId() == 0) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return index.row() == 0 ? tr("Contents") : tr("Notebook outline");
        return {};
    }
    const int section = int(index.internalId()) - 1;
    // The row is checked against the reader's current count, since an index may be older than the
    // reader's list.
    if (section < 0 || section > 1 || index.row() >= m_reader->tocRowCount(section))
        return {};
    const QVariantMap entry = m_reader->tocEntry(section, index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_reader->tocRowTitle(section, index.row());
    case EntryRole:
        return entry;
    case LevelRole:
        return entry.value(QStringLiteral("level")).toInt();
    case PageRole:
        return m_reader->tocRowPage(section, index.row());
    case NotesCountRole: {
        // The section sits above the 32 bits of the row, so equal row numbers in the two sections
        // get different keys.
        const quint64 key = (quint64(section) << 32) | quint64(index.row());
        auto it = m_counts.constFind(key);
        if (it == m_counts.constEnd())
            it = m_counts.insert(key, m_reader->tocRowNotesCount(section, index.row()));
        return *it;
    }
    case MarkRole:
        // An entry without children is a leaf whatever its branchClose value says.
        if (entry.value(QStringLiteral("childCount")).toInt() <= 0)
            return QStringLiteral("\u00B7");
        return entry.value(QStringLiteral("branchClose")).toBool() ? QStringLiteral("+")
                                                                  : QStringLiteral("-");
    default:
        return {};
    }
}

Qt::ItemFlags BookTocModel::flags(const QModelIndex &index) const
{
    // Section headings stay enabled, so they can be opened, but they can't be selected.
    if (!index.isValid() || index.internalId() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void BookTocModel::reload()
{
    beginResetModel();
    // Cleared inside the reset, so views that ask again afterwards get fresh counts.
    m_counts.clear();
    endResetModel();
}

// Called twice around one change: with before set while the reader still has its old rows, then
// without it once the list has changed. Both calls need the same delta, because its sign picks the
// matching begin and end.
void BookTocModel::rowsChangedAfter(int section, int row, int delta, bool before)
{
    const QModelIndex parent = index(section, 0);
    // Cached counts are keyed by row number, so after a shift they would belong to other entries.
    m_counts.clear();
    if (delta > 0) {
        if (before)
            beginInsertRows(parent, row + 1, row + delta);
        else
            endInsertRows();
    } else if (delta < 0) {
        if (before)
            beginRemoveRows(parent, row + 1, row - delta);
        else
            endRemoveRows();
    }
    // The row itself stays, but its expand mark may have changed, so it is repainted, even when
    // delta is 0.
    if (!before) {
        const QModelIndex own = rowIndex(section, row);
        emit dataChanged(own, own);
    }
}

// ---- TOCCell ----

TOCCell::TOCCell(BookViewController *reader, QObject *parent)
    : QStyledItemDelegate(parent), m_reader(reader)
{
}

QRect TOCCell::markRect(const QRect &row, int level)
{
    // At level 2 in a row 40 high, the mark starts 50 pixels from the left and 8 from the top.
    return QRect(row.left() + level * 20 + 10, row.top() + (row.height() - 24) / 2, 24, 24);
}

QSize TOCCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.internalId() == 0)
        return QStyledItemDelegate::sizeHint(option, index);
    // The fixed height of 40 matches the offsets in paint(), where the count line fills the lower
    // 20 pixels.
    return QSize(option.rect.width(), 40);
}

QString TOCCell::notesCountText(int count)
{
    return count == 1 ? tr("1 note") : tr("%1 notes").arg(count);
}

void TOCCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const
{
    // Returns before the painter state is saved, so save and restore stay paired.
    if (index.internalId() == 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    const QPalette &pal = option.palette;
    if (option.state & QStyle::State_Selected) {
        // Selection blends a tenth of the text colour into the base colour, so it follows light
        // and dark palettes.
        QColor page = pal.color(QPalette::Base);
        const QColor text = pal.color(QPalette::Text);
        page.setRgbF(page.redF() * 0.9 + text.redF() * 0.1, page.greenF() * 0.9 + text.greenF() * 0.1,
                     page.blueF() * 0.9 + text.blueF() * 0.1);
        painter->fillRect(option.rect, page);
    }
    const int level = index.data(BookTocModel::LevelRole).toInt();
    const QString mark = index.data(BookTocModel::MarkRole).toString();
    QFont markFont = option.font;
    markFont.setPixelSize(mark == QLatin1String("-") ? 28 : 20);
    painter->setFont(markFont);
    painter->setPen(pal.color(QPalette::Text));
    painter->drawText(markRect(option.rect, level), Qt::AlignCenter, mark);

    QFont titleFont = option.font;
    titleFont.setPixelSize(level == 0 ? 16 : 14);
    painter->setFont(titleFont);
    const int x = option.rect.left() + level * 20 + 40;
    const int notes = index.data(BookTocModel::NotesCountRole).toInt();
    // With a count the title keeps the row's upper part and the count sits under it.
    const QRect text(x, option.rect.top(), option.rect.right() - x - 50,
                     notes > 0 ? option.rect.height() - 10 : option.rect.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight,
                                                        text.width()));
    if (notes > 0) {
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(pal.color(QPalette::Highlight));
        const int nx = option.rect.left() + level * 20 + 60;
        painter->drawText(QRect(nx, option.rect.top() + 20, option.rect.right() - nx - 50, 20),
                          Qt::AlignVCenter | Qt::AlignLeft, notesCountText(notes));
    }
    const int page = index.data(BookTocModel::PageRole).toInt();
    if (page > 0) {
        const QString number = QString::number(page);
        QFont badge = option.font;
        // Numbers of up to five digits use 12 pixels. Longer ones shrink to fit the badge: six
        // digits give 10, and the size never drops below 6.
        const double scale = number.size() < 6 ? 0.8 : 4.0 / number.size();
        badge.setPixelSize(std::max(6, int(15 * scale)));
        painter->setFont(badge);
        QColor c = pal.color(QPalette::Text);
        c.setAlphaF(0.4);
        painter->setPen(c);
        painter->drawText(QRect(option.rect.right() - 40, option.rect.top() + 4, 32, 32),
                          Qt::AlignCenter, number);
    }
    painter->restore();
}

bool TOCCell::editorEvent(QEvent *event, QAbstractItemModel *model,
                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (index.internalId() == 0 || !m_reader)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The cast is only dereferenced after the event type has proved to be a mouse button event.
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_pressed = index;
        // Returning false leaves the press to the view's own handling.
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        const bool click = m_pressed == index;
        // Forgotten before the reader acts, since toggling can change the rows. The persistent
        // index follows its row when others move, and turns invalid if that row goes, so the
        // release is then no click.
        m_pressed = QPersistentModelIndex();
        if (!click)
            return false;
        // One answer to a click: the mark opens or closes its branch and stays on this page;
        // the view's clicked signal, which comes with every release, would also go to the row.
        const int section = int(index.internalId()) - 1;
        const int level = index.data(BookTocModel::LevelRole).toInt();
        // The indentation left of the mark counts as part of it. At level 1, everything up to 53
        // pixels from the row's left edge toggles.
        if (mouse->position().x() <= markRect(option.rect, level).right()) {
            m_reader->toggleTocBranchInSection(section, index.row());
            m_reader->refreshFocusOfTOC();
        } else {
            m_reader->selectTocRowInSection(section, index.row());
        }
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
