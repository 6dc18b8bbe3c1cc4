// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The contents table of a reader: two sections, the document's own outline and the
// notebook's custom outline (the study board's outline notes of this document), each row an
// outline entry drawn indented by TOCCell with its expand mark, page badge and, for the
// document's outline, the number of excerpts of its section.

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class BookViewController;

class BookTocModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1, LevelRole, PageRole, MarkRole, NotesCountRole };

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
    // The reader changed the rows after `row` of a section by `delta` (inserted or removed).
    void rowsChangedAfter(int section, int row, int delta, bool before);

private:
    QPointer<BookViewController> m_reader;
    // Excerpt counts by section and row, asked of the store once per reload.
    mutable QHash<quint64, int> m_counts;
};

// One row: indentation by level, the expand mark ("+" collapsed, "-" open, "·" a leaf), the
// title without carriage returns and the target page in a badge. A click on the mark toggles
// the entry; a click elsewhere on the row goes to it.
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
    // The line under a title that counts the excerpts of its section.
    static QString notesCountText(int count);

private:
    QPointer<BookViewController> m_reader;
    // The row the button went down on: a click is a press and a release on one row.
    QPersistentModelIndex m_pressed;
};
