// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIToolBar.h"

#include "QlReaderBarHost.h"
#include "ShellUiLook.h"

#include <app/CheckNotify.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>

QlUIToolBar::QlUIToolBar(QWidget *parent)
    : QlUIToolBar(nullptr, parent)
{}

QlUIToolBar::QlUIToolBar(std::unique_ptr<QlReaderBarHost> host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("readerToolBar"));
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("highlightModeChanged"), nullptr,
                        [this](const Notification &) { updateFocus(); });
    center->addObserver(this, QStringLiteral("browseHistoryChanged"), nullptr,
                        [this](const Notification &n) { browseHistoryChanged(n); });
}

QlUIToolBar::~QlUIToolBar()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QlReaderBarHost *QlUIToolBar::host()
{
    if (!m_host)
        m_host = QlReaderBarHost::application(this);
    return m_host.get();
}

void QlUIToolBar::adopt(QWidget *control)
{
    if (control && control->parentWidget() != this)
        control->setParent(this);
    if (control)
        control->show();
}

void QlUIToolBar::setFSlider(QSlider *slider)
{
    m_slider = slider;
    adopt(slider);
    if (slider)
        slider->installEventFilter(this);
}

void QlUIToolBar::adoptFloating(QWidget *label)
{
    // The labels stand above the bar's strip: they live in the bar's parent so that the bar's
    // bounds do not cut them, and presses on them reach the page.
    if (!label)
        return;
    QWidget *home = parentWidget() ? parentWidget() : this;
    if (label->parentWidget() != home)
        label->setParent(home);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->show();
    label->raise();
}

void QlUIToolBar::placeFloating(QWidget *label, const QRectF &rectInBar)
{
    QRect r = rectInBar.toRect();
    if (label->parentWidget() && label->parentWidget() != this)
        r.translate(mapTo(label->parentWidget(), QPoint(0, 0)));
    label->setGeometry(r);
}

QRect QlUIToolBar::frameInBar(const QWidget *control) const
{
    if (!control)
        return {};
    QRect r = control->geometry();
    if (control->parentWidget() && control->parentWidget() != this)
        r.translate(-mapTo(control->parentWidget(), QPoint(0, 0)));
    return r;
}

void QlUIToolBar::setSliderLabel(QLabel *label)
{
    m_sliderLabel = label;
    adoptFloating(label);
}

void QlUIToolBar::setProgressView(QProgressBar *bar)
{
    m_progress = bar;
    adopt(bar);
}

void QlUIToolBar::setProgressInfo(QLabel *label)
{
    m_progressInfo = label;
    adoptFloating(label);
}

void QlUIToolBar::setGobackBtn(Button *button)
{
    m_back = button;
    adopt(button);
}

void QlUIToolBar::setGoforwardBtn(Button *button)
{
    m_forward = button;
    adopt(button);
}

void QlUIToolBar::setPageupBtn(Button *button)
{
    m_pageUp = button;
    adoptPageButton(button);
}

void QlUIToolBar::setPagedownBtn(Button *button)
{
    m_pageDown = button;
    adoptPageButton(button);
}

void QlUIToolBar::adoptPageButton(Button *button)
{
    // Beside the label over the page, in the bar's parent like it; unlike it, the button
    // takes its presses.
    if (!button)
        return;
    QWidget *home = parentWidget() ? parentWidget() : this;
    if (button->parentWidget() != home)
        button->setParent(home);
    button->raise();
}

void QlUIToolBar::setPaletteContextMenu(QWidget *menu)
{
    m_palette = menu;
    // A menu already placed in another view (the study board's) stays there, where its frame
    // was computed; a loose one joins the bar.
    if (menu && !menu->parentWidget())
        adopt(menu);
}

void QlUIToolBar::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

int QlUIToolBar::penLift()
{
    // Many pen buttons on a narrow reader put the study board's tool strip along the bottom:
    // the controls go up by one strip.
    QlReaderBarHost *h = host();
    if (h->studyMode() != 1)
        return 0;
    const int pens = h->penButtonCount(), brushes = h->brushButtonCount();
    QWidget *reader = h->readerView();
    const int readerWidth = reader ? reader->width() : width();
    if (readerWidth < (pens + brushes) * 44 - 88 + 690 && h->documentHasPdf())
        return 40;
    // The board stacks its strip at a somewhat wider reader than the rule above foresees (and
    // with one pen and one brush already); the row goes up whenever the strip is there.
    return h->penStripAlongBottom() ? 40 : 0;
}

void QlUIToolBar::makeRoomForLift(int lift)
{
    // The bar cuts its children at its edges, so a lifted row needs the bar itself to reach up
    // that far; the bottom edge stays where the pane put it. A height set from outside is a
    // fresh strip height; only the height the bar gave itself holds the added room.
    if (height() != m_ownHeight)
        m_grownBy = 0;
    const int strip = height() - m_grownBy;
    const int wanted = strip + lift;
    m_grownBy = lift;
    m_ownHeight = wanted;
    if (wanted != height())
        setGeometry(x(), y() + height() - wanted, width(), wanted);
}

void QlUIToolBar::layoutSubviews()
{
    if (m_laying)
        return;
    m_laying = true;
    QlReaderBarHost *h = host();
    const int lift = penLift();
    makeRoomForLift(lift);
    QWidget *root = h->rootView();
    QWidget *doc = h->documentView();
    // The document area in the root view's coordinates.
    QRectF a = rect();
    if (root && doc)
        a = QRectF(doc->mapTo(root, QPoint(0, 0)), QSizeF(doc->size()));
    else if (root && parentWidget())
        a = QRectF(mapTo(root, QPoint(0, 0)), QSizeF(size()));
    // Keep clear of the bottom safe inset.
    if (root) {
        const QMargins insets = h->safeAreaInsets();
        const QRectF safe = QRectF(root->rect()).adjusted(insets.left(), insets.top(),
                                                          -insets.right(), -insets.bottom());
        if (!safe.contains(a))
            a.translate(0, -insets.bottom());
        // Into the bar's coordinates.
        a.translate(-QPointF(mapTo(root, QPoint(0, 0))));
    }
    // Many pen buttons on a narrow reader push the controls up.
    a.setHeight(a.height() - lift);
    // The strip: the bar's height less the room it added for the lift.
    const double x = a.x(), w = a.width(), sh = height() - m_grownBy;
    const double y = a.bottom() - sh;
    // Frames.
    if (m_slider)
        m_slider->setGeometry(QRectF(x + 70, y + 15, w - 140, 20).toRect());
    if (m_back)
        m_back->setGeometry(QRectF(x + 10, y + 4, 50, 40).toRect());
    if (m_forward)
        m_forward->setGeometry(QRectF(x + w - 60, y + 4, 50, 40).toRect());
    if (m_progress)
        m_progress->setGeometry(QRectF(x + 50, y + 15, w - 100, m_progress->height()).toRect());
    if (m_sliderLabel) {
        const double lw = 172 * w / 768, lh = m_sliderLabel->height();
        placeFloating(m_sliderLabel, QRectF(x + (w - lw) / 2, y - lh + 10, lw, lh));
    }
    // The page buttons flank the label, centred on it.
    if (m_sliderLabel) {
        const QRect label = frameInBar(m_sliderLabel);
        const double bw = 36, bh = 30, cy = label.y() + label.height() / 2.0;
        if (m_pageUp)
            placeFloating(m_pageUp, QRectF(label.x() - bw - 4, cy - bh / 2, bw, bh));
        if (m_pageDown)
            placeFloating(m_pageDown, QRectF(label.x() + label.width() + 4, cy - bh / 2, bw, bh));
    }
    if (m_progressInfo) {
        const double lw = 158 * w / 768;
        placeFloating(m_progressInfo, QRectF(x + (w - lw) / 2, y - 18, lw, 28));
    }
    m_laying = false;
    willAppear();
    updateFocus();
}

void QlUIToolBar::willAppear()
{
    QlReaderBarHost *h = host();
    if (h->documentView() && h->documentIsEpub())
        h->limitHighlightModesToText();
    updateFocus();
    updateUI();
}

void QlUIToolBar::updateUI()
{
    const QString theme = QlWidgetHost::shared()->currentTheme();
    if (!m_lastTheme.isNull() && theme == m_lastTheme)
        return;
    m_lastTheme = theme;
    const QColor tint = ShellUiLook::color(QlTheme::Role::Tint);
    const QColor highlighted =
        FlatLook::mix(ShellUiLook::color(QlTheme::Role::TintForSelected),
                           ShellUiLook::color(QlTheme::Role::HighlightBlend), 0.5);
    const QColor disabled = ShellUiLook::color(QlTheme::Role::Disable);
    const QColor page = ShellUiLook::color(QlTheme::Role::BookPage);
    for (auto [button, image] : {std::pair{m_back.data(), "previous"},
                                 std::pair{m_forward.data(), "next"},
                                 std::pair{m_pageUp.data(), "previous"},
                                 std::pair{m_pageDown.data(), "next"}}) {
        if (!button)
            continue;
        ButtonLooks::setSimpleImage(button, ShellUiLook::imageNamed(QLatin1String(image)));
        button->setTitleColor(tint, Button::State::Normal);
        button->setTitleColor(highlighted, Button::State::Highlighted);
        button->setTitleColor(disabled, Button::State::Disabled);
    }
    const QColor text = ShellUiLook::color(QlTheme::Role::Text);
    auto style = [&](QLabel *label, double alpha) {
        if (!label)
            return;
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        // The label floats over the page: its grey tint is laid over the page colour here, so
        // the text can be chosen against what is really shown. The page colour stays the text
        // while it reads on the tint, else whichever of the theme's text, black or white reads
        // best.
        const QColor backing = FlatLook::mix(ShellUiLook::grey(tint), page, alpha);
        QColor ink = page;
        if (QlTheme::contrastRatio(ink, backing) < 4.5) {
            for (const QColor &other : {text, QColor(20, 20, 22), QColor(250, 250, 250)}) {
                if (QlTheme::contrastRatio(other, backing) > QlTheme::contrastRatio(ink, backing))
                    ink = other;
            }
        }
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, ink);
        p.setColor(QPalette::Window, backing);
        label->setPalette(p);
        // Rounded corners of 5 points clip the floating label.
        roundCorners(label, 5);
    };
    style(m_sliderLabel, 0.5);
    style(m_progressInfo, 0.8);
}

void QlUIToolBar::browseHistoryChanged(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QWidget *>(this), &n))
        return;
    m_backCount = n.userInfo.value(QStringLiteral("count_back")).toInt();
    m_forwardCount = n.userInfo.value(QStringLiteral("count_forw")).toInt();
    setHistoryApplies(m_historyApplies);
}

void QlUIToolBar::setHistoryApplies(bool applies)
{
    m_historyApplies = applies;
    if (m_back)
        m_back->setEnabled(applies && m_backCount != 0);
    if (m_forward)
        m_forward->setEnabled(applies && m_forwardCount != 0);
}

QRectF QlUIToolBar::sliderThumbArea() const
{
    if (!m_slider)
        return {};
    const QRectF s = m_slider->geometry();
    const double span = m_slider->maximum() - m_slider->minimum();
    const double fraction = span > 0 ? (m_slider->value() - m_slider->minimum()) / span : 0;
    const double side = s.height();
    const double cx = s.x() + fraction * s.width();
    return QRectF(cx - side / 2, s.y(), side, side).adjusted(-2, -2, 2, 2);
}

QWidget *QlUIToolBar::hitTest(const QPoint &point) const
{
    auto takes = [&point](QWidget *w) {
        return w && w->isVisible() && w->isEnabled() && w->geometry().contains(point);
    };
    // The palette may live in another view: test the point in its own coordinates.
    if (m_palette && m_palette->isVisible() && m_palette->isEnabled()
        && m_palette->rect().contains(m_palette->mapFromGlobal(mapToGlobal(point))))
        return m_palette;
    if (takes(m_forward))
        return m_forward;
    if (takes(m_back))
        return m_back;
    if (m_slider && m_slider->isVisible() && sliderThumbArea().contains(point) &&
        m_slider->geometry().contains(point))
        return m_slider;
    return nullptr;
}

bool QlUIToolBar::forwardBelow(QMouseEvent *event, const QPoint &pointInBar)
{
    QWidget *parent = parentWidget();
    if (!parent)
        return false;
    QWidget *target = m_forwardTarget;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // The widget under the point as if the bar (and its children) were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        target = parent->childAt(mapToParent(pointInBar));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (!target)
            target = parent;
        m_forwardTarget = target;
    }
    if (!target)
        return false;
    const QPointF local = target->mapFromGlobal(event->globalPosition());
    QMouseEvent copy(event->type(), local, local, event->globalPosition(), event->button(),
                     event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &copy);
    if (event->type() == QEvent::MouseButtonRelease)
        m_forwardTarget = nullptr;
    return true;
}

void QlUIToolBar::mousePressEvent(QMouseEvent *event)
{
    if (!forwardBelow(event, event->position().toPoint()))
        event->ignore();
}

void QlUIToolBar::enterEvent(QEnterEvent *event)
{
    emit pointerOver();
    QWidget::enterEvent(event);
}

void QlUIToolBar::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        emit pointerOver();
    if (!m_forwardTarget || !forwardBelow(event, event->position().toPoint()))
        event->ignore();
}

void QlUIToolBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_forwardTarget || !forwardBelow(event, event->position().toPoint()))
        event->ignore();
}

bool QlUIToolBar::eventFilter(QObject *watched, QEvent *event)
{
    // The slider takes presses only on its thumb; the thin track lets the page have them.
    if (watched == m_slider) {
        // The slider is sent every kind of event: only the mouse cases below are QMouseEvents.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint inBar = m_slider->mapTo(this, mouse->position().toPoint());
            if (hitTest(inBar) != m_slider)
                return forwardBelow(mouse, inBar);
            break;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (m_forwardTarget) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                return forwardBelow(mouse, m_slider->mapTo(this, mouse->position().toPoint()));
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QImage QlUIToolBar::getWidthImage(float width, bool selected)
{
    const double scale = FlatLook::screenScale();
    QImage image(QSize(44, 44) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(22, 22), width / 2.0, width / 2.0);
    if (selected) {
        QColor ring;
        ring.setRgbF(1, 0.5f, 1);
        p.setPen(QPen(ring, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(22, 22), (width + 4) / 2.0, (width + 4) / 2.0);
    }
    return image;
}
