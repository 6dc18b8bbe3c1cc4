// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// The badge of the tab kit: a rounded pill with a centred text, hidden while the text is
// empty. It is at least 30 points wide and 8 taller than its text.
class StripBadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit StripBadgeView(QWidget *parent = nullptr);

    static QColor defaultColor() { return QColor(0, 122, 255); }
    static QColor defaultTextColor() { return Qt::white; }

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);
    QFont textFont() const { return m_font; }
    QColor textColor() const { return m_textColor; }

    // (0, 0) while hidden; else the text's size widened by 12 (at least 30) and 8 taller.
    QSizeF sizeThatFits() const;
    // The badge shape of `shape` size centred in `view` size, origin rounded; empty if hidden.
    QRectF badgeRect(QSizeF shape, QSizeF view) const;
    QSize sizeHint() const override { return sizeThatFits().toSize(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    double m_cornerRadius = 12;
    QFont m_font;
    QColor m_textColor;
};

// A count badge: empty at 0, "999+" above the maximum, else the count, rounded down to a
// multiple when one is set.
class StripNumericBadgeView : public StripBadgeView
{
    Q_OBJECT
public:
    explicit StripNumericBadgeView(QWidget *parent = nullptr);

    quint64 count() const { return m_count; }
    void setCount(quint64 count);
    quint64 maxCount() const { return m_maxCount; }
    void setMaxCount(quint64 max);
    quint64 countRoundingMultiple() const { return m_rounding; }
    void setCountRoundingMultiple(quint64 multiple);

    QString displayedBadge() const;

private:
    quint64 m_count = 0;
    quint64 m_maxCount = 999;
    quint64 m_rounding = 0;
};
