// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar above popover and modal content: a centred title, bar items at the left and right,
// and three colours (bar tint = background, tint = item text, title colour). Items are
// actions owned by their callers; the bar shows a flat button per action.
class NavigationBar final : public QWidget
{
    Q_OBJECT
public:
    explicit NavigationBar(QWidget *parent = nullptr);

    static constexpr int kHeight = 44;

    void setTitle(const QString &title);
    QString title() const;
    void setLeftItems(const QList<QAction *> &items);
    void setRightItems(const QList<QAction *> &items);
    QList<QToolButton *> leftButtons() const { return m_leftButtons; }
    QList<QToolButton *> rightButtons() const { return m_rightButtons; }

    QColor barTintColor() const { return m_barTint; }
    void setBarTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);
    QColor titleTextColor() const { return m_titleColor; }
    void setTitleTextColor(const QColor &color);

    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QToolButton *> makeButtons(const QList<QAction *> &items, QList<QToolButton *> old);
    void layoutBar();
    void applyColors();

    QLabel *m_title;
    QList<QToolButton *> m_leftButtons;
    QList<QToolButton *> m_rightButtons;
    QColor m_barTint{249, 249, 249};
    QColor m_tint{0, 122, 255};
    QColor m_titleColor{Qt::black};
};
