// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TransferProgressOverlay.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace {

// Paints a rounded panel in the lower half of a host widget, with a label above a progress bar. A
// resize of the host reaches eventFilter(), which sets a new frame; the resulting resizeEvent()
// lays out the two children. panelRect() serves both painting and layout, so the background and
// its contents stay aligned. The range of the bar is the only record of whether the length is
// known.
constexpr int kOverlayPanelWidth = 400;
constexpr int kOverlayMargin = 16;
// Byte counts are 64-bit but the bar takes int, so progress is kept in thousandths.
constexpr int kOverlayRange = 1000;

} // namespace

TransferProgressOverlay::TransferProgressOverlay(QWidget *host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("transferProgress"));
    setAccessibleName(tr("Download progress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("transferProgressLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPointSize(13);
    font.setBold(true);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("transferProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    // A range of 0 to 0 is Qt's busy display, and isDeterminate() reads it as "length unknown".
    m_bar->setRange(0, 0);
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid rgba(255,255,255,160); border-radius: 4px;"
        " background: rgba(255,255,255,40); }"
        "QProgressBar::chunk { border-radius: 3px; background: white; }"));

    setGeometry(frameIn(host->size()));
    // A child hears nothing when its parent changes size, so the host's own events are watched.
    host->installEventFilter(this);
    show();
    raise();
}

TransferProgressOverlay::~TransferProgressOverlay() = default;

QRect TransferProgressOverlay::frameIn(const QSize &host)
{
    // An odd height gives its spare pixel to the overlay: a host 101 high yields top 50 and height
    // 51.
    return QRect(0, host.height() / 2, host.width(), host.height() - host.height() / 2);
}

void TransferProgressOverlay::setLabelText(const QString &text)
{
    m_label->setText(text);
    m_bar->setAccessibleName(text);
    setAccessibleDescription(text);
    // New text may wrap to another number of lines while the overlay keeps its size, so no resize
    // event would do this.
    relayout();
    update();
}

QString TransferProgressOverlay::labelText() const
{
    return m_label->text();
}

void TransferProgressOverlay::setProgress(qint64 received, qint64 expected)
{
    if (expected <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, kOverlayRange);
    // Bounded before scaling: 300 of 1200 bytes gives 250, and 1500 of 1200 gives 1000, a full
    // bar.
    m_bar->setValue(int(qBound<qint64>(0, received, expected) * kOverlayRange / expected));
}

bool TransferProgressOverlay::isDeterminate() const
{
    return m_bar->maximum() > 0;
}

double TransferProgressOverlay::fraction() const
{
    return isDeterminate() ? double(m_bar->value() - m_bar->minimum()) / m_bar->maximum() : 0.0;
}

bool TransferProgressOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(frameIn(parentWidget()->size()));
    return QWidget::eventFilter(watched, event);
}

QRect TransferProgressOverlay::panelRect() const
{
    const int width = qMin(kOverlayPanelWidth, this->width() - 2 * kOverlayMargin);
    const int labelHeight = m_label->heightForWidth(width - 2 * kOverlayMargin);
    // Three margins: above the label, between label and bar, and below the bar. A label 20 high
    // gives 20 + 8 + 48 = 76.
    const int height = qMin(this->height(), labelHeight + m_bar->height() + 3 * kOverlayMargin);
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void TransferProgressOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TransferProgressOverlay::relayout()
{
    const QRect panel = panelRect();
    const QRect inner = panel.adjusted(kOverlayMargin, kOverlayMargin, -kOverlayMargin, -kOverlayMargin);
    const int labelHeight = qMax(0, inner.height() - m_bar->height() - kOverlayMargin);
    m_label->setGeometry(inner.left(), inner.top(), inner.width(), labelHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added.
    m_bar->setGeometry(inner.left(), inner.bottom() + 1 - m_bar->height(), inner.width(), m_bar->height());
}

void TransferProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(panelRect(), 10, 10);
    p.fillPath(path, QColor(0, 0, 0, 220));
}
