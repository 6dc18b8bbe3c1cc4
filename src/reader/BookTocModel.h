// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The contents table of a reader: two sections, the document's own outline and the
// notebook's custom outline (filled by the study board's outline notes once it offers them),
// each row an outline entry drawn indented by TOCCell with its expand mark and page badge.

#include <QAbstractItemModel>
#include <QPointer>
#include <QStyledItemDelegate>

class BookViewController;

class BookTocModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1, LevelRole, PageRole, MarkRole };

    explicit BookTocModel(BookViewController *reader);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The index of a row of a section.
    QModelIndex rowIndex(int section, int row) const;
    void reload();
    // The reader changed the rows after `row` of section 0 by `delta` (inserted or removed).
    void rowsChangedAfter(int row, int delta, bool before);

private:
    QPointer<BookViewController> m_reader;
};

// One row: indentation by level, the expand mark ("+" collapsed, "-" open, "·" a leaf), the
// title without carriage returns and the target page in a badge. A click on the mark toggles
// the entry.
class TOCCell final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TOCCell(BookViewController *reader, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The expand mark's area of a row rectangle at a level.
    static QRect markRect(const QRect &row, int level);

private:
    QPointer<BookViewController> m_reader;
};
