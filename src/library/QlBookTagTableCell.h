// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rows of the tag tree: the fixed rows (all items, Uncategorized) and the tag rows, whose
// depth shows as a band of stripes at the left, with an expand marker, the title (always plain
// text: names arrive from other devices), a count badge and, in edit mode, the row menu button.

#include <QPointer>
#include <QWidget>

#include <widgets/BadgeView.h>
class QLabel;
class QAbstractButton;
class QToolButton;
class QlBookTag;
class QlBookTagTableView;

// The expand marker of a tag row ("+" closed, "-" open, a dot without children), drawn by the
// view itself: a fold changes it on every click, and a label's text, font and place would each
// lay it out again. The view covers both places of the glyph (an open one stands higher).
class TagMarkerView final : public QWidget
{
public:
    using QWidget::QWidget;
    void setMarker(const QString &marker);
    QString text() const { return m_marker; }
    // Where the glyph stands, in the parent's coordinates.
    QRect glyphRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_marker;
};

class QlAllBooksTableCell : public QWidget
{
    Q_OBJECT
public:
    explicit QlAllBooksTableCell(QlBookTagTableView *table, QWidget *parent = nullptr);

    void bind(int row); // 0 all items, 1 Uncategorized
    void setAllBooks();
    void setCurrentSelect(bool on);
    bool currentSelect() const { return m_currentSelect; }
    bool uncategorized() const { return m_uncategorized; }
    BadgeView *numLabel() const { return m_numLabel; }
    QLabel *textLabel() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void layoutViews();
    QPointer<QlBookTagTableView> m_table;
    QWidget *m_back = nullptr;
    QLabel *m_text = nullptr;
    QPointer<BadgeView> m_numLabel;
    QWidget *m_focusBackView = nullptr;
    bool m_currentSelect = false;
    bool m_uncategorized = false;
};

class QlBookTagTableCell : public QWidget
{
    Q_OBJECT
public:
    explicit QlBookTagTableCell(QlBookTagTableView *table, QWidget *parent = nullptr);
    ~QlBookTagTableCell() override;

    // Binds the row; nil makes the empty placeholder of a drag.
    void setBookTag(QlBookTag *tag);
    QlBookTag *bookTag() const { return m_bookTag; }
    QString tagid() const { return m_tagid; }
    void setCurrentSelect(bool on);
    bool currentSelect() const { return m_currentSelect; }
    void setEditLook(bool editMode);
    // The expand marker after the tag opened or closed (nothing else of the row changes).
    void updateMarker();

    void delayRefreshBookCount();
    void refreshTopicCount(int count);
    void levelClick();
    void menuClick();
    // The title text's rectangle in the cell.
    QRect titleRect() const;

    // The widths of the depth stripes (the first 30 points, each next 7/8 of the one before).
    static QList<float> stripeWidths();

    QWidget *levelView() const { return m_levelView; }
    QWidget *contentViewInner() const { return m_inner; }
    QWidget *boundBackView() const { return m_boundBackView; }
    QWidget *deleteView() const { return m_deleteView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    TagMarkerView *levelPoint() const { return m_levelPoint; }
    QAbstractButton *levelBtn() const { return m_levelBtn; }
    QToolButton *menuBtn() const { return m_menuBtn; }
    BadgeView *numLabel() const { return m_numLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void layoutViews();
    void placeMarker();
    void applyColours();

    QPointer<QlBookTagTableView> m_table;
    QlBookTag *m_bookTag = nullptr;
    QString m_tagid;
    QString m_title; // the whole title; the label may show it shortened
    QString m_elidedFor;
    int m_elidedWidth = -1;
    bool m_currentSelect = false;
    bool m_chooser = false;
    QWidget *m_levelView = nullptr;
    QWidget *m_inner = nullptr;
    QWidget *m_boundBackView = nullptr;
    QWidget *m_deleteView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QAbstractButton *m_levelBtn = nullptr;
    TagMarkerView *m_levelPoint = nullptr;
    QToolButton *m_menuBtn = nullptr;
    QPointer<BadgeView> m_numLabel;
    QWidget *m_focusBackView = nullptr;
    int m_titleX = 30;
};
