// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QVariant>
#include <QWidget>

// The application's segmented control, drawn flat in the theme's colours: a 1-point border
// and dividers in the tint (the theme tint darkened by 10 % black), the selected segment
// filled with it, titles in the tint or, when selected, in the page colour. It re-applies the
// theme colours on every "RefreshTheme" notification, so colours set by hand last until the
// next theme change. A control made in system mode keeps a plain look until then.
class FlatSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit FlatSegmentedControl(const QRectF &frame, double fontSize = 14,
                                  QWidget *parent = nullptr);
    // Items are titles (QString) or images (QImage).
    explicit FlatSegmentedControl(const QVariantList &items, bool systemMode = false,
                                  QWidget *parent = nullptr);
    ~FlatSegmentedControl() override;

    // The theme tint the control uses.
    static QColor themeTint();

    int numberOfSegments() const { return int(m_items.size()); }
    void insertSegment(const QVariant &item, int index);
    void setTitle(const QString &title, int segment);
    QString titleForSegment(int segment) const;
    void setImage(const QImage &image, int segment);
    QImage imageForSegment(int segment) const;
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    QRectF segmentRect(int segment) const;

    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    QColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor &c);
    QColor deselectedColor() const { return m_deselectedColor; }
    void setDeselectedColor(const QColor &c);
    QColor dividerColor() const { return m_dividerColor; }
    void setDividerColor(const QColor &c);
    QColor borderColor() const { return m_borderColor; }
    double borderWidth() const { return m_borderWidth; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);
    QFont selectedFont() const { return m_selectedFont; }
    void setSelectedFont(const QFont &f);
    QFont deselectedFont() const { return m_deselectedFont; }
    void setDeselectedFont(const QFont &f);
    QColor selectedFontColor() const { return m_selectedFontColor; }
    void setSelectedFontColor(const QColor &c);
    QColor deselectedFontColor() const { return m_deselectedFontColor; }
    void setDeselectedFontColor(const QColor &c);

    void defaultColors();
    QSize sizeHint() const override;

    // What a screen reader calls a segment: its title, or the name given for a segment that
    // shows an image.
    void setAccessibleSegmentName(const QString &name, int segment);
    QString accessibleSegmentName(int segment) const;
    // A tap on the segment, as a screen reader's press gives it: selects it and reports the
    // change as a tap does.
    void tapSegment(int segment);

signals:
    // A tap changed the selection (not sent for setSelectedSegmentIndex()).
    void valueChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // With the keyboard focus (a control made a Tab stop), the arrow keys choose the segment
    // before or after the chosen one, Home and End the first and last, as a tap does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void observeTheme();
    void delayDefaults();

    void announceSelection(int previous);

    struct Item
    {
        QString title;
        QImage image;
        QString accessibleName;
    };
    QList<Item> m_items;
    int m_selected = -1;
    int m_pressed = -1;
    bool m_systemLook = false;
    double m_fontSize = 14;
    QColor m_selectedColor;
    QColor m_deselectedColor;
    QColor m_dividerColor;
    QColor m_borderColor;
    double m_borderWidth = 1;
    double m_cornerRadius = 0;
    QFont m_selectedFont;
    QFont m_deselectedFont;
    QColor m_selectedFontColor;
    QColor m_deselectedFontColor;
};
