// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMarginsF>

// A button with per-state images, backgrounds, titles and title colours, and edge insets
// for content, image and title, as the shared widgets' looks need.
//
// States: Disabled when not enabled, else Highlighted while pressed, else Selected when
// selected, else Normal. A state without its own value shows the Normal one. Backgrounds are
// stretched over the whole button; the image and the title sit side by side, centred in the
// bounds less the content insets, and each is then shifted by half the difference of its
// opposite insets (left − right, top − bottom). The hover background shows while the pointer
// is over an enabled button. Images keep their device pixel ratio; sizes are in points.
class Button : public QAbstractButton
{
    Q_OBJECT
public:
    enum class State { Normal, Highlighted, Disabled, Selected };

    explicit Button(QWidget *parent = nullptr);

    void setImage(const QImage &image, State state = State::Normal);
    // As setImage with the image `make` answers, made when the state is first drawn or asked
    // for: a look gives every state its picture, and most buttons are never pressed or disabled.
    void setImageMaker(std::function<QImage()> make, State state);
    QImage image(State state = State::Normal) const;
    void setBackgroundImage(const QImage &image, State state = State::Normal);
    QImage backgroundImage(State state = State::Normal) const;
    void setTitle(const QString &title, State state = State::Normal);
    QString title(State state = State::Normal) const;
    // The title of the current state as drawn: ended with "…" when one line of it is wider
    // than the button.
    QString shownTitle() const;
    void setTitleColor(const QColor &color, State state = State::Normal);
    QColor titleColor(State state = State::Normal) const;
    void setHoverBackgroundImage(const QImage &image);
    // As setHoverBackgroundImage, made when the pointer first comes over the button.
    void setHoverBackgroundMaker(std::function<QImage()> make);
    QImage hoverBackgroundImage() const;

    void setTitleFont(const QFont &font);
    QFont titleFont() const { return m_font; }
    // Where the image and the title sit across the content: centred (the default) or from its
    // left edge (Qt::AlignLeft).
    void setContentHorizontalAlignment(Qt::Alignment alignment);
    // How many lines a title too wide for the button wraps onto before it ends in "…"
    // (1, the default; a title with line breaks of its own keeps them).
    void setTitleLines(int lines);
    // The title's colour while the pointer is over the enabled button (invalid: the state's).
    void setHoverTitleColor(const QColor &color);
    QColor hoverTitleColor() const { return m_hoverTitleColor; }

    QMarginsF contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const QMarginsF &insets);
    QMarginsF imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const QMarginsF &insets);
    QMarginsF titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const QMarginsF &insets);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    State currentState() const;
    // The size that holds the current image and title plus the content insets.
    QSizeF fittingSize() const;
    // Where the image and the title are drawn, in the button's coordinates.
    QRectF imageRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::pair<QString, QRectF> shownTitle(const QString &title, bool hasImage) const;
    template<typename T>
    static T pick(const QHash<int, T> &map, State state);
    QSizeF imageSize() const;
    QSizeF titleSize() const;
    // The width a title may take beside the image, and where the image and title start.
    double titleRoom() const;
    double contentStartX(double total) const;
    // A title too wide for one line laid out on up to m_titleLines lines, the last one ended
    // in "…" when the text goes on.
    QString wrappedTitle(const QString &title, double room) const;
    // The state's image, or the normal one when the state has none.
    QImage shownImage(State state) const;

    mutable QHash<int, QImage> m_images;
    mutable QHash<int, std::function<QImage()>> m_imageMakers;
    QHash<int, QImage> m_backgrounds;
    QHash<int, QString> m_titles;
    QHash<int, QColor> m_titleColors;
    mutable QImage m_hover;
    mutable std::function<QImage()> m_hoverMaker;
    QFont m_font;
    QMarginsF m_contentInsets;
    QMarginsF m_imageInsets;
    QMarginsF m_titleInsets;
    QColor m_hoverTitleColor;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    int m_titleLines = 1;
    bool m_selected = false;
    bool m_hovered = false;
};
