// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

class QlUIMenuCell;
class QlUIMenuController;

// The plain table of a popup menu: section headers and row cells stacked top to bottom at the
// heights the controller answers, scrolled vertically. Cells are reused between reloads.
class QlMenuTableView final : public QScrollArea
{
    Q_OBJECT
public:
    explicit QlMenuTableView(QlUIMenuController *controller, QWidget *parent = nullptr);

    void reloadData();
    // The cells shown, in table order.
    QList<QlUIMenuCell *> visibleCells() const { return m_cells; }
    QlUIMenuCell *cellAt(int section, int row) const;
    QList<QWidget *> headerViews() const { return m_headers; }
    void setSeparatorColor(const QColor &color);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Up, Down, Home and End mark a row, Return, Enter or Space chooses it (a switch row flips),
    // as in a menu of the desktop's own.
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPointer<QlUIMenuController> m_controller;
    QWidget *m_canvas;
    QList<QlUIMenuCell *> m_cells;
    QList<QlUIMenuCell *> m_pool;
    QList<QWidget *> m_headers;
    QList<QWidget *> m_separators;
    QColor m_separator;
    int m_laidOutWidth = -1;
    // The row the keys have come to, as an index into m_cells; -1 for none.
    int m_keyRow = -1;

    void markKeyRow(int index);
};
