// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Button.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>
#include <QPainter>

#include <algorithm>

// A push button that shows an image and a title side by side over a background, with separate
// content for each state. Setters fill maps keyed by state and ask for a repaint; paintEvent()
// takes currentState(), looks up each part and falls back to the Normal entry where the state has
// none. Sizes come first: imageSize() and titleSize() feed fittingSize(), imageRect() and
// titleRect(), and shownTitle() then wraps or shortens the title to the room left. Images may be
// given as maker functions, which run when the image is first asked for.
Button::Button(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    // The title is measured and drawn in this copy, which setTitleFont() replaces.
    m_font = font();
}

// Gives the state's own entry, else the Normal one, else a default-constructed value (a null image
// or string, an invalid colour).
template<typename T>
T Button::pick(const QHash<int, T> &map, State state)
{
    auto it = map.constFind(int(state));
    if (it != map.constEnd())
        return *it;
    return map.value(int(State::Normal));
}

void Button::setImage(const QImage &image, State state)
{
    // A maker left waiting would run at the next image() call and replace the image set here.
    m_imageMakers.remove(int(state));
    if (image.isNull())
        m_images.remove(int(state));
    else
        m_images.insert(int(state), image);
    updateGeometry();
    update();
}

void Button::setImageMaker(std::function<QImage()> make, State state)
{
    // Drops the old image, which would otherwise stay on show if the new maker returned a null
    // one.
    m_images.remove(int(state));
    if (make)
        m_imageMakers.insert(int(state), std::move(make));
    else
        m_imageMakers.remove(int(state));
    updateGeometry();
    update();
}

QImage Button::image(State state) const
{
    if (auto it = m_imageMakers.find(int(state)); it != m_imageMakers.end()) {
        // The maker is taken out of the map before it runs, so it runs once even if it returns a
        // null image or calls back into image().
        const std::function<QImage()> make = std::move(*it);
        m_imageMakers.erase(it);
        const QImage made = make();
        if (!made.isNull())
            m_images.insert(int(state), made);
    }
    return m_images.value(int(state));
}

QImage Button::shownImage(State state) const
{
    // Unlike pick(), this also falls back to Normal when the state has a maker that turns out to
    // give a null image.
    if (m_images.contains(int(state)) || m_imageMakers.contains(int(state))) {
        if (QImage own = image(state); !own.isNull())
            return own;
    }
    return image(State::Normal);
}

void Button::setBackgroundImage(const QImage &image, State state)
{
    if (image.isNull())
        m_backgrounds.remove(int(state));
    else
        m_backgrounds.insert(int(state), image);
    update();
}

QImage Button::backgroundImage(State state) const { return m_backgrounds.value(int(state)); }

void Button::setTitle(const QString &title, State state)
{
    // A null title removes the entry, so the state shows the Normal title again; an empty but
    // non-null one is stored and shows no title for that state.
    if (title.isNull())
        m_titles.remove(int(state));
    else
        m_titles.insert(int(state), title);
    // Keeps the base class's text() in step with the Normal title.
    if (state == State::Normal)
        setText(title);
    updateGeometry();
    update();
}

QString Button::title(State state) const { return m_titles.value(int(state)); }

void Button::setTitleColor(const QColor &color, State state)
{
    // An invalid colour is stored too: the state then paints in the palette's button text colour,
    // not in the Normal title colour.
    m_titleColors.insert(int(state), color);
    update();
}

QColor Button::titleColor(State state) const { return m_titleColors.value(int(state)); }

void Button::setHoverBackgroundImage(const QImage &image)
{
    m_hoverMaker = nullptr;
    m_hover = image;
    update();
}

void Button::setHoverBackgroundMaker(std::function<QImage()> make)
{
    m_hover = QImage();
    m_hoverMaker = std::move(make);
    update();
}

QImage Button::hoverBackgroundImage() const
{
    // The exchange clears the maker before calling it, so it runs once and its result, null or
    // not, is kept.
    if (m_hoverMaker)
        m_hover = std::exchange(m_hoverMaker, nullptr)();
    return m_hover;
}

void Button::setTitleFont(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

void Button::setContentEdgeInsets(const QMarginsF &insets)
{
    m_contentInsets = insets;
    updateGeometry();
    update();
}

void Button::setImageEdgeInsets(const QMarginsF &insets)
{
    // These insets only shift the image and leave the size hint alone, so a repaint is enough.
    m_imageInsets = insets;
    update();
}

void Button::setTitleEdgeInsets(const QMarginsF &insets)
{
    m_titleInsets = insets;
    update();
}

void Button::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

Button::State Button::currentState() const
{
    // The order is the precedence: a selected button shows Highlighted while pressed, and a
    // disabled one shows Disabled whatever else holds.
    if (!isEnabled())
        return State::Disabled;
    if (isDown())
        return State::Highlighted;
    if (m_selected)
        return State::Selected;
    return State::Normal;
}

QSizeF Button::imageSize() const
{
    const QImage img = shownImage(currentState());
    if (img.isNull())
        return QSizeF(0, 0); // QSizeF() would be (-1, -1)
    // In logical pixels: a 40 by 40 image with a pixel ratio of 2 takes 20 by 20.
    return QSizeF(img.size()) / img.devicePixelRatio();
}

QSizeF Button::titleSize() const
{
    const QString t = pick(m_titles, currentState());
    if (t.isEmpty())
        return QSizeF(0, 0);
    const QFontMetricsF fm(m_font);
    const double width = std::ceil(fm.horizontalAdvance(t));
    const double room = titleRoom();
    if (m_titleLines > 1 && width > room && room > 0 && !t.contains(QLatin1Char('\n'))) {
        const int lines = int(wrappedTitle(t, room).count(QLatin1Char('\n'))) + 1;
        // A wrapped title takes the full room. Two lines with a line spacing of 18 and a font
        // height of 16 need 18 + 16 = 34.
        return QSizeF(room, std::ceil(fm.lineSpacing() * (lines - 1) + fm.height()));
    }
    return QSizeF(width, std::ceil(fm.height()));
}

double Button::titleRoom() const
{
    const QRectF content = QRectF(rect()).marginsRemoved(m_contentInsets);
    return content.width() - imageSize().width();
}

double Button::contentStartX(double total) const
{
    const QRectF content = QRectF(rect()).marginsRemoved(m_contentInsets);
    if (m_alignment & Qt::AlignLeft)
        return content.left();
    // In a content area from 0 to 100, an image and title 60 wide together start at 20. If they
    // are wider than the area, the start falls left of it; shownTitle() corrects this for one-line
    // titles.
    return content.center().x() - total / 2.0;
}

QString Button::wrappedTitle(const QString &title, double room) const
{
    const QFontMetricsF fm(m_font);
    QTextLayout layout(title, m_font);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    // Only the lines before the last are laid out here. Whatever remains goes on the last line as
    // one piece, shortened with "…" if it is too long. A short title runs out sooner and
    // createLine() gives an invalid line.
    while (lines.size() < m_titleLines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(room);
        // Trimming removes the space at the break, which would put a centred line off centre.
        lines << title.mid(line.textStart(), line.textLength()).trimmed();
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = title.mid(end).trimmed();
    if (!rest.isEmpty())
        lines << fm.elidedText(rest, Qt::ElideRight, room);
    return lines.join(QLatin1Char('\n'));
}

QSizeF Button::fittingSize() const
{
    const QSizeF i = imageSize();
    const QSizeF t = titleSize();
    return QSizeF(i.width() + t.width() + m_contentInsets.left() + m_contentInsets.right(),
                  std::max(i.height(), t.height()) + m_contentInsets.top()
                      + m_contentInsets.bottom());
}

QSize Button::sizeHint() const { return fittingSize().toSize().expandedTo(QSize(1, 1)); }

// Moves by half the difference of opposite insets, without resizing: left 10 and right 0 shift by
// 5, left 10 and right -10 by 10, and equal insets cancel out.
static QPointF insetShift(const QMarginsF &m)
{
    return QPointF((m.left() - m.right()) / 2.0, (m.top() - m.bottom()) / 2.0);
}

QRectF Button::imageRect() const
{
    const QRectF content = QRectF(rect()).marginsRemoved(m_contentInsets);
    const QSizeF i = imageSize();
    const QSizeF t = titleSize();
    const double total = i.width() + t.width();
    // Image and title are placed as one row with the image first, then each is shifted by its own
    // insets.
    const QPointF origin(contentStartX(total), content.center().y() - i.height() / 2.0);
    return QRectF(origin + insetShift(m_imageInsets), i);
}

QRectF Button::titleRect() const
{
    const QRectF content = QRectF(rect()).marginsRemoved(m_contentInsets);
    const QSizeF i = imageSize();
    const QSizeF t = titleSize();
    const double total = i.width() + t.width();
    const QPointF origin(contentStartX(total) + i.width(), content.center().y() - t.height() / 2.0);
    return QRectF(origin + insetShift(m_titleInsets), t);
}

QString Button::shownTitle() const
{
    const State state = currentState();
    return shownTitle(pick(m_titles, state), !shownImage(state).isNull()).first;
}

std::pair<QString, QRectF> Button::shownTitle(const QString &title, bool hasImage) const
{
    // A one-line title wider than the button ends in "…" inside it: centred and cut at both
    // ends it would lose its start, which says most.
    QRectF where = titleRect();
    const QRectF content = QRectF(rect()).marginsRemoved(m_contentInsets);
    // An image above or below the title takes none of its width; one beside it (on the left)
    // does.
    const QRectF pic = imageRect();
    // Insets can move the title clear of the image: with the image ending at 20 and the title
    // starting at 24, the title may use the full content width.
    const bool stacked = !hasImage || pic.bottom() <= where.top() || pic.top() >= where.bottom();
    const double left = stacked ? content.left() : content.left() + pic.width();
    const double room = content.right() - left;
    // A title with its own line breaks is shown as given, neither wrapped nor shortened.
    if (title.contains(QLatin1Char('\n')) || room <= 0)
        return {title, where};
    const bool wraps = m_titleLines > 1 && QFontMetricsF(m_font).horizontalAdvance(title) > room;
    if (wraps)
        return {wrappedTitle(title, room), where};
    // A title that fits keeps its place; otherwise the rectangle becomes the whole room, so the
    // shortened text starts inside the button.
    if (where.width() <= room)
        return {title, where};
    where.setLeft(left);
    where.setWidth(room);
    return {QFontMetricsF(m_font).elidedText(title, Qt::ElideRight, room), where};
}

void Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const State state = currentState();
    const QImage bg = pick(m_backgrounds, state);
    if (!bg.isNull())
        p.drawImage(QRectF(rect()), bg);
    // Painted over the background and under the image and title. A disabled button shows no hover
    // effect even with the pointer on it.
    if (m_hovered && isEnabled()) {
        if (const QImage hover = hoverBackgroundImage(); !hover.isNull())
            p.drawImage(QRectF(rect()), hover);
    }
    const QImage img = shownImage(state);
    if (!img.isNull())
        p.drawImage(imageRect(), img);
    const QString t = pick(m_titles, state);
    if (!t.isEmpty()) {
        // The hover colour wins over the state's colour, then the Normal one, and the palette
        // serves when none is valid.
        QColor c = pick(m_titleColors, state);
        if (m_hovered && isEnabled() && m_hoverTitleColor.isValid())
            c = m_hoverTitleColor;
        p.setPen(c.isValid() ? c : palette().color(QPalette::ButtonText));
        p.setFont(m_font);
        const auto [shown, where] = shownTitle(t, !img.isNull());
        const Qt::Alignment across = (m_alignment & Qt::AlignLeft) ? Qt::AlignLeft : Qt::AlignHCenter;
        p.drawText(where, int(across | Qt::AlignVCenter), shown);
    }
}

void Button::setContentHorizontalAlignment(Qt::Alignment alignment)
{
    // Only the AlignLeft bit is looked at; any other value centres the content.
    m_alignment = alignment;
    update();
}

void Button::setTitleLines(int lines)
{
    // At least one line, since wrappedTitle() and titleSize() count on the lines before the last.
    m_titleLines = std::max(1, lines);
    update();
}

void Button::setHoverTitleColor(const QColor &color)
{
    m_hoverTitleColor = color;
    update();
}

void Button::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
