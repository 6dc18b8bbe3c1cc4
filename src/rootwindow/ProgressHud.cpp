// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProgressHud.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>

namespace {

// Draws a rounded panel in the middle of a widget laid over its host, and fades it in, then out.
// Setters store their value and mostly end in relayout(), which measures with panelRect() and
// places the two labels and the link; paintEvent() takes the same rectangle, so the painted box
// and the labels agree. The link's click area lives in the host, so it has to follow moves and be
// dropped separately. Hiding runs from hideAfter() through a timer to fadeOut(), whose end calls
// the hidden callback and then schedules the object's own deletion.
constexpr int kFadeMs = 200;
constexpr int kMargin = 20;
constexpr int kIndicator = 37;

// The text with a zero-width space between the letters of each word wider than `width`, so a
// word-wrapping label breaks it there; other words are left whole.
QString breakableWords(const QString &text, const QFontMetrics &metrics, int width)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString out;
    qsizetype at = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Whitespace between words is copied as it stands, so line breaks and runs of spaces
        // survive.
        out += text.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString w = m.captured();
        if (metrics.horizontalAdvance(w) <= width) {
            out += w;
            continue;
        }
        // Grapheme boundaries keep surrogate pairs and combining marks together; cutting by QChar
        // could split one visible letter.
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, w);
        qsizetype from = 0;
        // toNextBoundary() gives -1 past the end, which stops the loop. A too-wide "abc" becomes
        // a, break, b, break, c, with none before the first letter.
        for (qsizetype to = letters.toNextBoundary(); to > 0; to = letters.toNextBoundary()) {
            if (from > 0)
                out += QChar(0x200B);
            out += w.mid(from, to - from);
            from = to;
        }
    }
    // The tail after the last word, or the whole text when it holds no word.
    out += text.mid(at);
    return out;
}

QLabel *plainLabel(QWidget *parent, int pointSize, bool bold)
{
    auto *label = new QLabel(parent);
    // QLabel's default format guesses, and would render a title that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    QFont f = label->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

// The click area of a display's link: it paints nothing (the display's details label shows the
// words) and takes only the clicks on them.
class HudLink final : public QAbstractButton
{
public:
    explicit HudLink(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("progressDetailsLink"));
        // A click on the link leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so an empty body is needed even to draw
    // nothing.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

ProgressHud::ProgressHud(QWidget *host, const QRect &frame)
    : QWidget(host)
{
    setObjectName(QStringLiteral("progressDisplay"));
    setAccessibleName(tr("Progress"));
    m_label = plainLabel(this, 13, true);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    m_details = plainLabel(this, 11, false);
    m_details->setObjectName(QStringLiteral("progressDetails"));
    // An empty frame makes the display cover the host and follow its size through eventFilter(); a
    // given frame stays, except that relayout() may change its height.
    m_fixedFrame = !frame.isEmpty();
    setGeometry(m_fixedFrame ? frame : host->rect());
    if (!m_fixedFrame)
        host->installEventFilter(this);
    setTakesInput(false);
    m_spin = new QTimer(this);
    m_spin->setInterval(80);
    // Twelve steps of 30 degrees make a full turn, at 80 ms each about 0.96 s. Just the panel is
    // repainted.
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update(panelRect());
    });
    m_spin->start();
    auto *effect = new QGraphicsOpacityEffect(this);
    // Opacity starts at 0 before show(), so the display does not flash up fully drawn ahead of the
    // fade.
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
    relayout();
    // A child added to a host already on screen stays hidden until it is shown explicitly.
    show();
    raise();
}

ProgressHud::~ProgressHud()
{
    // The link is the host's child, so destroying the display would otherwise leave its click area
    // behind.
    dropLink();
}

void ProgressHud::setMode(Mode mode)
{
    m_mode = mode;
    if (mode == Mode::Spinner)
        m_spin->start();
    else
        m_spin->stop();
    // Spinner and picture differ in size, so the panel and the labels below them move with the
    // mode.
    relayout();
}

void ProgressHud::setImage(const QImage &image)
{
    m_image = image;
    relayout();
}

void ProgressHud::setLabelText(const QString &text)
{
    m_labelText = text;
    // The label gets the new text before relayout(), whose first panelRect() call measures what
    // the label holds.
    m_label->setText(text);
    // The accessible name keeps the text as given, without the zero-width spaces relayout() may
    // put into the label.
    m_label->setAccessibleName(text);
    relayout();
}

void ProgressHud::setDetailsText(const QString &text)
{
    m_detailsText = text;
    m_details->setText(text);
    if (m_link) {
        m_link->setText(text);
        m_link->setAccessibleName(text);
    }
    relayout();
}

void ProgressHud::setDetailsAction(std::function<void()> action)
{
    m_detailsAction = std::move(action);
    QFont f = m_details->font();
    f.setUnderline(bool(m_detailsAction));
    m_details->setFont(f);
    // An empty action removes the link; a display already hiding gets none.
    if (!m_detailsAction || m_hiding || !parentWidget()) {
        dropLink();
        relayout();
        return;
    }
    // An existing click area is reused: its handler looks up m_detailsAction at the time of the
    // click, so a replaced action takes effect without reconnecting.
    if (!m_link) {
        auto *link = new HudLink(parentWidget());
        connect(link, &QAbstractButton::clicked, this, [this] {
            if (m_hiding || !m_detailsAction)
                return;
            // Copied first: the action may show the next display, which puts this one away.
            const std::function<void()> action = m_detailsAction;
            // Hiding comes first, so isHiding() is already true while the action runs and a
            // further click is ignored.
            hideAnimated();
            action();
        });
        m_link = link;
    }
    m_link->setText(m_details->text());
    m_link->setAccessibleName(m_details->text());
    relayout();
}

void ProgressHud::dropLink()
{
    if (m_link) {
        m_link->hide();
        // Deletion is deferred because this can run inside the link's own clicked signal.
        m_link->deleteLater();
    }
    m_link.clear();
}

void ProgressHud::placeLink()
{
    if (!m_link)
        return;
    // isVisibleTo() asks whether the label itself is hidden, so the answer holds before the
    // display is on screen too.
    if (!m_details->isVisibleTo(this) || !parentWidget()) {
        m_link->hide();
        return;
    }
    // The words only, not the label's full width: the panel beside them lets clicks through.
    const QRect label = m_details->geometry();
    const QFontMetrics fm(m_details->font());
    // Words 100 wide in a label 200 wide give an area of 104, centred; wrapped text reaches the
    // cap and takes the label's full width.
    const int w = std::min(fm.horizontalAdvance(m_details->text()) + 4, label.width());
    const QRect words(label.center().x() - w / 2, label.top(), w, label.height());
    // The label's position is in the display's coordinates, the link's in the host's.
    m_link->setGeometry(QRect(mapTo(parentWidget(), words.topLeft()), words.size()));
    m_link->show();
    m_link->raise();
}

QString ProgressHud::labelText() const
{
    return m_labelText;
}

QString ProgressHud::detailsText() const
{
    return m_detailsText;
}

void ProgressHud::setLabelFont(const QFont &font)
{
    m_label->setFont(font);
    relayout();
}

void ProgressHud::setPanelOpacity(double opacity)
{
    // paintEvent() multiplies this by 255 for an alpha value, so it has to stay within 0 to 1.
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void ProgressHud::setTakesInput(bool on)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

// A new call restarts the one timer, so the latest delay replaces a pending one. Once hiding has
// begun, further calls do nothing.
void ProgressHud::hideAfter(double seconds)
{
    if (m_hiding)
        return;
    if (!m_hideTimer) {
        m_hideTimer = new QTimer(this);
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer, &QTimer::timeout, this, &ProgressHud::fadeOut);
    }
    m_hideTimer->start(seconds > 0 ? int(seconds * 1000) : 0);
    // The zero timer fires from the event loop, so the state changes here already: no link can be
    // clicked or added in between.
    if (seconds <= 0) {
        m_hiding = true;
        dropLink();
    }
}

void ProgressHud::fadeOut()
{
    m_hiding = true;
    dropLink(); // a fading display offers nothing
    m_fade->stop();
    auto *effect = static_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    // The fade starts from the present opacity: a display put away at 0.4 during its fade-in goes
    // from 0.4 to 0, without a jump.
    m_fade->setStartValue(effect->opacity());
    m_fade->setEndValue(0.0);
    disconnect(m_fade, &QPropertyAnimation::finished, nullptr, nullptr);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        if (m_wasHidden)
            m_wasHidden(this);
        // The callback still gets a live object. Deletion waits for the event loop, since this
        // runs in a signal of the animation, a child of the display.
        deleteLater();
    });
    m_fade->start();
}

QSize ProgressHud::imageSize() const
{
    return m_image.deviceIndependentSize().toSize().boundedTo(QSize(240, 240));
}

int ProgressHud::textWidth() const
{
    // Four margins: one on each side inside the panel and one outside it. A display 300 wide
    // allows 220, one 600 wide stops at 360. The result can be negative in a very narrow display,
    // so callers raise it to at least 40.
    return std::min(width() - 4 * kMargin, 360);
}

// Computed afresh from the mode, the picture and the labels' current text and fonts, so those must
// be set before calling it. A spinner alone gives 77 by 77 (37 and two margins); a label 100 wide
// and 20 high below it gives 140 by 105.
QRect ProgressHud::panelRect() const
{
    const int textWidth = this->textWidth();
    int w = 0, h = kMargin;
    const bool indicator = m_mode == Mode::Spinner || !m_image.isNull();
    const QSize picture = m_mode == Mode::Spinner ? QSize(kIndicator, kIndicator)
                                                  : imageSize();
    if (indicator) {
        w = picture.width();
        h += picture.height();
    }
    for (const QLabel *label : {m_label, m_details}) {
        if (label->text().isEmpty())
            continue;
        const int lw = std::min(label->fontMetrics().horizontalAdvance(label->text()),
                                std::max(textWidth, 40));
        w = std::max(w, lw);
        // The gap of 8 is added when something already stands above this label.
        h += (h > kMargin ? 8 : 0) + label->heightForWidth(lw);
    }
    h += kMargin;
    w += 2 * kMargin;
    w = std::max(w, h); // never narrower than tall
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ProgressHud::relayout()
{
    // A frame lower than its panel (a one-line strip asked for a title) grows about its middle,
    // inside the host, so the text is never cut at the top and bottom.
    if (m_fixedFrame && parentWidget()) {
        const int needed = panelRect().height();
        if (needed > height()) {
            const QRect host = parentWidget()->rect();
            const int h = std::min(needed, host.height());
            // In a host 400 high, a strip at rows 0 to 29 needing 105 would start at 14 - 52 = -38
            // and is moved to 0. QRect's bottom() is the last row inside, hence the + 1.
            const int top = std::clamp(geometry().center().y() - h / 2, host.top(), host.bottom() + 1 - h);
            // When the height is already all the host can give, no resize event would follow, so
            // the layout carries on below.
            if (h != height()) {
                setGeometry(x(), top, width(), h);
                return; // the resize lays the display out again
            }
        }
    }
    // A word wider than the panel (a file name with its digest, an address) would be cut at
    // both sides of a centred line: it breaks between its letters instead.
    const int widest = std::max(textWidth(), 40);
    // Built from the stored text each time, so old breaks vanish when the display widens and do
    // not pile up.
    m_label->setText(breakableWords(m_labelText, m_label->fontMetrics(), widest));
    m_details->setText(breakableWords(m_detailsText, m_details->fontMetrics(), widest));
    // Measured again, as the breaks may have changed the labels' width and height.
    const QRect panel = panelRect();
    int y = panel.top() + kMargin;
    // These offsets must match the heights panelRect() adds up and the place where paintEvent()
    // draws.
    if (m_mode == Mode::Spinner)
        y += kIndicator + 8;
    else if (!m_image.isNull())
        y += imageSize().height() + 8;
    for (QLabel *label : {m_label, m_details}) {
        label->setVisible(!label->text().isEmpty());
        if (label->text().isEmpty())
            continue;
        const int lw = panel.width() - 2 * kMargin;
        const int lh = label->heightForWidth(lw);
        label->setGeometry(panel.left() + kMargin, y, lw, lh);
        y += lh + 8;
    }
    // Comes after the labels are placed, because the link takes its position from the details
    // label.
    placeLink();
    update();
}

bool ProgressHud::eventFilter(QObject *watched, QEvent *event)
{
    // Without a frame of its own the display follows its host's size.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed; the base class's result lets the host handle its resize as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void ProgressHud::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ProgressHud::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The labels move along with the display, but the link, a sibling, has to be moved by hand.
    placeLink();
}

void ProgressHud::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect panel = panelRect();
    QPainterPath path;
    path.addRoundedRect(panel, 10, 10);
    p.fillPath(path, QColor(0, 0, 0, int(255 * m_opacity)));
    const int top = panel.top() + kMargin;
    if (m_mode == Mode::Spinner) {
        const QRectF ring(panel.center().x() - kIndicator / 2.0, top, kIndicator, kIndicator);
        // Twelve spokes 30 degrees apart, with alpha from 40 to 238; as m_angle grows clockwise,
        // the brightest leads and the fainter ones trail.
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(ring.center());
            p.rotate(m_angle + i * 30);
            QColor c(255, 255, 255, 40 + i * 18);
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            // From 15.5 to 9.25 above the centre; the 3 taken off keeps the round pen end inside
            // the ring.
            p.drawLine(QPointF(0, -kIndicator / 2.0 + 3), QPointF(0, -kIndicator / 4.0));
            p.restore();
        }
    } else if (!m_image.isNull()) {
        const QSize size = imageSize();
        p.drawImage(QRect(panel.center().x() - size.width() / 2, top, size.width(), size.height()),
                    m_image);
    }
}
