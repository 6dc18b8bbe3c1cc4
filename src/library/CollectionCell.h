// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the documents pane's and the projects pane's cells share: the picture, the title and
// the tag line, the grey veil, the separator, the more button and the selection mark, the
// hover wash, the title fitted to its label and the title editor's box. Each cell adds its
// own parts between the shared ones and fills and lays them out itself. Main thread only.

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <app/QlTheme.h>

class QLabel;
class QPushButton;
class VirtualTableView;

namespace cellLook {
// `a` over `b` at `p`, opaque.
QColor mixOpaque(const QColor &a, const QColor &b, double p);
// Fills the widget's background (none when clear); a refill with the same colour does nothing,
// since a palette change costs a polish.
void paintBack(QWidget *w, const QColor &c);
// Sets the label's text colour (a repeat does nothing).
void setTextColor(QLabel *label, const QColor &c);
// The selection mark: a filled circle with a tick when selected, an empty grey ring otherwise.
QPixmap selectionMark(bool selected);
// The cloud mark, 18 points square: a cloud, or two people for a shared notebook, in one tint.
QPixmap cloudMark(bool shared, const QColor &tint, qreal dpr);
} // namespace cellLook

class CollectionCell : public QWidget
{
    Q_OBJECT
public:
    int item() const { return m_item; }
    QString folder() const { return m_folder; }
    QString folderPath() const { return m_folderPath; }

    // The action menu anchored at a rectangle of the pane's view (null: the more button).
    virtual void more(const QRect &anchorInPane = QRect()) = 0;

    QLabel *imageView() const { return m_imageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *multiSelView() const { return m_multiSel; }
    QWidget *grayView() const { return m_grayView; }
    QWidget *lineView() const { return m_lineView; }
    QPushButton *moreButton() const { return m_moreButton; }

protected:
    // Makes the hover wash, the picture, the title and the tag line; `kind` names the cell
    // ("<kind>Cell") and its picture and title.
    CollectionCell(const QString &kind, QWidget *parent);
    // Makes the more button, the separator and the selection mark, after the cell's own parts
    // so that they lie above them.
    void addCellTail();
    virtual void layoutCell() = 0;

    // Shows the full title in the label: two lines in the grid, one in the list; a long title
    // loses its middle.
    void showFittedTitle(bool list);
    // The band of the title label its text covers (a click there renames).
    QRect titleTextBand() const;
    // The title label's box in the grid's parent, the grid given room below and scrolled so that
    // the box shows (the editor's commit takes the room back).
    QRect titleEditorBox(VirtualTableView *grid) const;

    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    int m_item = -1;
    QString m_folder;
    QString m_folderPath;
    QString m_fullTitle;
    QWidget *m_focusBack = nullptr;
    QLabel *m_imageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_tagsLabel = nullptr;
    QWidget *m_grayView = nullptr;
    QPushButton *m_moreButton = nullptr;
    QWidget *m_lineView = nullptr;
    QLabel *m_multiSel = nullptr;
};
