// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DigestTableViewCell.h"

#include "DigestTableView.h"

#include <model/QlBookNote.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMarginY = 11;
constexpr int kGap = 8;
constexpr int kLeft = 38;
constexpr int kIndent = 20;
constexpr int kRight = 60;
constexpr int kMinHeight = 44;

// Rows are pressed like list items; screen readers hear them as such.
QAccessibleInterface *rowAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("DigestTableViewCell") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ListItem);
    return nullptr;
}

QString titleOf(QlBookNote *note)
{
    return note ? note->notetitle().trimmed() : QString();
}

QString excerptOf(QlBookNote *note)
{
    return note ? note->highlight_text().trimmed() : QString();
}

int textWidth(int rowWidth, int level)
{
    return std::max(60, rowWidth - kLeft - kIndent * level - kRight);
}

} // namespace

DigestTableViewCell::DigestTableViewCell(QWidget *parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(500, 150);
    refreshFonts();
}

void DigestTableViewCell::refreshFonts()
{
    m_titleFont = font();
    m_titleFont.setPointSizeF(16);
    m_titleFont.setBold(true);
    m_textFont = font();
    m_textFont.setPointSizeF(14);
}

void DigestTableViewCell::setNote(QlBookNote *note)
{
    m_note = note;
    m_title = titleOf(note);
    m_excerpt = excerptOf(note);
    const QString name = !m_title.isEmpty() ? m_title : m_excerpt.left(80);
    setAccessibleName(name.isEmpty() ? tr("Empty note") : name);
    update();
}

void DigestTableViewCell::setLevel(int level)
{
    m_level = std::max(0, level);
    update();
}

void DigestTableViewCell::setHasChildren(bool has)
{
    m_hasChildren = has;
    update();
}

void DigestTableViewCell::setToc(bool toc)
{
    m_toc = toc;
    update();
}

void DigestTableViewCell::setFolded(bool folded)
{
    m_folded = folded;
    update();
}

void DigestTableViewCell::setRowSelected(bool selected)
{
    m_selected = selected;
    update();
}

int DigestTableViewCell::textLeft() const
{
    return kLeft + kIndent * m_level;
}

QRect DigestTableViewCell::levelButtonRect() const
{
    return {textLeft() - 30, 0, 30, std::min(height(), 48)};
}

int DigestTableViewCell::getHeight(QlBookNote *note, DigestTableViewCell *cell, int mode)
{
    if (!note || !cell)
        return 0;
    const QString title = titleOf(note);
    const QString excerpt = excerptOf(note);
    const QFontMetrics titleMetrics(cell->m_titleFont);
    const QFontMetrics textMetrics(cell->m_textFont);
    const int width = textWidth(cell->width(), cell->m_level);
    int h = kMarginY;
    if (mode == 1) {
        if (!title.isEmpty())
            h += titleMetrics.height();
        if (!excerpt.isEmpty())
            h += (title.isEmpty() ? 0 : kGap / 2) + textMetrics.height();
    } else {
        const QRect box(0, 0, width, 1 << 20);
        if (!title.isEmpty())
            h += titleMetrics.boundingRect(box, Qt::TextWordWrap, title).height();
        if (!excerpt.isEmpty())
            h += (title.isEmpty() ? 0 : kGap) +
                 textMetrics.boundingRect(box, Qt::TextWordWrap, excerpt).height();
    }
    return std::max(kMinHeight, h + kMarginY);
}

void DigestTableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_selected ? QColor(0xd8, 0xe6, 0xfa) : QColor(Qt::white));
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    p.drawLine(kLeft, height() - 1, width() - kRight + 44, height() - 1);
    if (m_hasChildren) {
        // A triangle pointing right while folded, down while open.
        const QRect r = levelButtonRect();
        const QPointF c(r.center().x() + 0.5, kMarginY + QFontMetrics(m_titleFont).height() / 2.0);
        QPolygonF tri;
        if (m_folded)
            tri << c + QPointF(-3, -5) << c + QPointF(4, 0) << c + QPointF(-3, 5);
        else
            tri << c + QPointF(-5, -3) << c + QPointF(5, -3) << c + QPointF(0, 4);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x88, 0x88, 0x88));
        p.drawPolygon(tri);
    }
    const int left = textLeft();
    const int width = textWidth(this->width(), m_level);
    int y = kMarginY;
    // Folded rows are shorter than their text: each block keeps to its line then.
    const bool oneLine = height() < getHeight(m_note, this, 0);
    auto block = [&](const QFont &font, const QColor &colour, const QString &text) {
        const QFontMetrics m(font);
        const int h = oneLine ? m.height()
                              : m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text)
                                    .height();
        p.setFont(font);
        p.setPen(colour);
        const QString shown = oneLine ? m.elidedText(QString(text).replace('\n', ' '),
                                                     Qt::ElideRight, width)
                                      : text;
        p.drawText(QRect(left, y, width, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
        y += h;
    };
    if (!m_title.isEmpty())
        block(m_titleFont, m_toc ? QColor(0x20, 0x50, 0xa0) : QColor(0x22, 0x22, 0x22), m_title);
    if (!m_excerpt.isEmpty()) {
        if (!m_title.isEmpty())
            y += oneLine ? kGap / 2 : kGap;
        p.fillRect(QRect(left - 6, y, 3, std::max(0, height() - y - kMarginY)), QColor(0xf0, 0xc0, 0x40));
        block(m_textFont, QColor(0x55, 0x55, 0x55), m_excerpt);
    }
}

void DigestTableViewCell::mousePressEvent(QMouseEvent *event)
{
    if (m_hasChildren && m_table && m_note && event->button() == Qt::LeftButton &&
        levelButtonRect().contains(event->position().toPoint())) {
        m_table->toggleFoldOfNote(m_note);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
