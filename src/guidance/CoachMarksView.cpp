// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CoachMarksView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <cmath>

CoachMarksDelegate::~CoachMarksDelegate() = default;

namespace {

constexpr double kCaptionWidth = 360;
constexpr double kNarrowestCaption = 160;
// Layout and painting share this length. With an arrow the caption stands 44 + 8 = 52 from the
// cut-out; the arrow starts 4 from the caption and ends at 48, which leaves 4 free at each end.
constexpr double kArrowLength = 44;
const QColor kDim(0, 0, 0, 170);

// The overlay reads as a dialog whose description is the step's caption; pressing it is a
// click on it.
class CoachMarksAccessible final : public QAccessibleWidget
{
public:
    explicit CoachMarksAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override
    {
        // Read from the view on each request, so it follows the current step.
        if (t == QAccessible::Description)
            return static_cast<CoachMarksView *>(widget())->caption();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<CoachMarksView *>(widget())->next();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks installed factories with a class name as the key. Null for other classes lets the
// remaining factories answer; an interface returned here is then owned by Qt's accessibility
// cache.
QAccessibleInterface *coachMarksAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("CoachMarksView") && object && object->isWidgetType())
        return new CoachMarksAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Shape 1 is an ellipse and 2 a plain rectangle; other values, including the 0 read from a step
// without a shape, give rounded corners. placeParts describes the same numbers in words, so a new
// shape has to be added in both places.
QPainterPath coachCutoutPath(const QRectF &r, int shape)
{
    QPainterPath path;
    if (shape == 1)
        path.addEllipse(r);
    else if (shape == 2)
        path.addRect(r);
    else
        path.addRoundedRect(r, 5, 5);
    return path;
}

} // namespace

// Makes the overlay a child covering the window and leaves it hidden until start(). The event
// filter keeps it at the window's size and on top of widgets added later.
CoachMarksView::CoachMarksView(QWidget *window, const QList<QVariantMap> &coachMarks)
    : QWidget(window)
    , m_marks(coachMarks)
{
    // The static runs the installation once per process, however many tours are made.
    static const bool installed = [] {
        QAccessible::installFactory(coachMarksAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    setObjectName(QStringLiteral("coachMarksView"));
    setAccessibleName(tr("Guided tour"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    // Makes a child widget that paints nothing itself and carries a geometry and an accessible
    // description for one painted area. It lets the mouse through and takes no focus, so clicks
    // and keys still reach the overlay that steps the tour.
    const auto part = [this](const char *name, const QString &accessible) {
        auto *w = new QWidget(this);
        w->setObjectName(QString::fromLatin1(name));
        w->setAccessibleName(accessible);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setFocusPolicy(Qt::NoFocus);
        w->hide();
        return w;
    };
    m_litArea = part("coachLitArea", tr("Lit area"));
    m_captionArea = part("coachCaption", tr("Tour caption"));
    hide();
}

CoachMarksView::~CoachMarksView() = default;

// The step holds the untranslated text, which is looked up in the QlCoachTaskManager context on
// each call. A caption must therefore be translated under that context; one without a translation
// comes back as it stands.
QString CoachMarksView::caption() const
{
    const QByteArray key = m_current.value(QStringLiteral("caption")).toString().toUtf8();
    return QCoreApplication::translate("QlCoachTaskManager", key.constData());
}

// Runs once: a second call, or one after cleanup, does nothing. With no steps at all, goTo(0) goes
// straight to cleanup.
void CoachMarksView::start()
{
    if (m_index >= 0 || m_cleanedUp)
        return;
    if (m_skipButton) {
        auto *skip = new QPushButton(tr("Skip"), this);
        skip->setObjectName(QStringLiteral("coachSkip"));
        skip->setAccessibleName(tr("Skip the tour"));
        skip->move(width() - 90, 20);
        connect(skip, &QPushButton::clicked, this, &CoachMarksView::cleanup);
    }
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // A step may open a pane that takes the keys (the side notes' editor does); the tour
    // covers the window and takes them back, or Space, Return and Escape went to that pane
    // and the tour could no longer be stepped or left by keys.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Null means that the focus left the application. That, and focus in another window such
        // as a dialog, is left alone.
        if (!now || now == this || m_cleanedUp || !isVisible() || now->window() != window())
            return;
        // Taken back from the event loop, not in the middle of the focus change being reported.
        // The tour may have ended or regained the focus by then, so the state is tested again, and
        // the call is dropped if the overlay has been deleted.
        QTimer::singleShot(0, this, [this] {
            if (!m_cleanedUp && isVisible() && QApplication::focusWidget() != this)
                setFocus(Qt::OtherFocusReason);
        });
    });
    goTo(0);
}

// The shared way forward for mouse, keys and the accessible press. After the last step, goTo finds
// nothing to show and ends the tour.
void CoachMarksView::next()
{
    if (m_cleanedUp)
        return;
    goTo(m_index + 1);
}

void CoachMarksView::goTo(int index)
{
    // Stopped before the delegate is told of the step, so that a follow it starts for the new step
    // in that call is not cancelled.
    stopFollowing();
    // A step whose element is not there is passed over.
    for (; index < m_marks.size(); ++index) {
        // A copy: whatever happens to it during the step, m_marks keeps the marks as they were
        // given.
        QVariantMap mark = m_marks.at(index);
        m_index = index;
        if (m_delegate)
            m_delegate->coachMarksViewWillNavigateToIndex(this, index, mark);
        // The delegate may have ended the tour during the call. The object still exists then,
        // since cleanup deletes it later, but it must show nothing more.
        if (m_cleanedUp)
            return;
        if (mark.value(QStringLiteral("skip")).toBool())
            continue;
        // From here on setCutout and setKeepClear act on this step. Called earlier, during the
        // delegate's first call, they would change the previous step's map, which is replaced
        // here.
        m_current = mark;
        layoutCaption();
        update();
        // The caption is the overlay's accessible description, so assistive tools must be told
        // that it changed.
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
        if (m_delegate)
            m_delegate->coachMarksViewDidNavigateToIndex(this, index);
        return;
    }
    cleanup();
}

// Changes the shown step's copy and not m_marks. Before the first step there is no map to change,
// and the call is ignored.
void CoachMarksView::setCutout(const QRectF &rect)
{
    if (m_cleanedUp || m_current.isEmpty())
        return;
    m_current.insert(QStringLiteral("rect"), rect);
    layoutCaption();
    update();
}

// Keeps the cut-out on a widget by polling its position. The optional function turns the widget's
// frame, in window coordinates, into the cut-out wanted. A null element just ends the current
// follow. The first look comes one interval after the call, so the step needs a fitting cut-out
// until then.
void CoachMarksView::followElement(QWidget *element, std::function<QRectF(const QRectF &)> shape)
{
    stopFollowing();
    if (!element || m_cleanedUp)
        return;
    m_follow = element;
    m_followShape = std::move(shape);
    if (!m_followTimer) {
        m_followTimer = new QTimer(this);
        m_followTimer->setInterval(kFollowIntervalMs);
        connect(m_followTimer, &QTimer::timeout, this, &CoachMarksView::followTick);
    }
    m_followTimer->start();
}

// Dropping the function also releases whatever it captured.
void CoachMarksView::stopFollowing()
{
    m_follow = nullptr;
    m_followShape = {};
    if (m_followTimer)
        m_followTimer->stop();
}

void CoachMarksView::followTick()
{
    QWidget *window = parentWidget();
    // mapTo needs the window to be an ancestor of the element, so an element moved elsewhere ends
    // the follow just as a missing one does.
    if (!m_follow || !window || m_cleanedUp || m_current.isEmpty() || !window->isAncestorOf(m_follow)) {
        stopFollowing();
        return;
    }
    // The overlay covers the window from its origin, so window coordinates are the overlay's own
    // as well.
    const QRectF frame(QPointF(m_follow->mapTo(window, QPoint(0, 0))), QSizeF(m_follow->size()));
    const QRectF rect = m_followShape ? m_followShape(frame) : frame;
    // An element at rest costs no new layout or repaint on each tick.
    if (rect != cutout())
        setCutout(rect);
}

// Ends the tour, whether finished, skipped or escaped. The flag is set before the delegate is
// told, so a cleanup called from there returns at once.
void CoachMarksView::cleanup()
{
    if (m_cleanedUp)
        return;
    stopFollowing();
    m_cleanedUp = true;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    if (m_delegate)
        m_delegate->coachMarksViewDidCleanup(this);
    // Deletion waits for the event loop because this runs inside the overlay's own key and mouse
    // handlers and the Skip button's signal. A pointer held elsewhere must be dropped once the
    // delegate has been told.
    deleteLater();
}

// Gives the areas, in overlay coordinates, that the caption should not cover in this step. They go
// when goTo replaces the step; empty ones are ignored in the layout.
void CoachMarksView::setKeepClear(const QList<QRectF> &areas)
{
    if (m_cleanedUp || m_current.isEmpty())
        return;
    QVariantList list;
    for (const QRectF &r : areas)
        list << r;
    m_current.insert(QStringLiteral("keepClear"), list);
    layoutCaption();
    update();
}

// The order matters: placeParts reads the m_captionRect that placeCaption sets.
void CoachMarksView::layoutCaption()
{
    placeCaption();
    placeParts();
}

void CoachMarksView::placeParts()
{
    const QRectF hole = cutout();
    // Widget geometry is in whole pixels, so the rectangle is rounded outwards to take in the
    // whole cut-out.
    m_litArea->setGeometry(hole.toAlignedRect());
    const int shape = m_current.value(QStringLiteral("shape")).toInt();
    m_litArea->setAccessibleDescription(shape == 1   ? tr("oval")
                                        : shape == 2 ? tr("rectangle")
                                                     : tr("rounded rectangle"));
    m_litArea->setVisible(!hole.isEmpty());
    m_captionArea->setGeometry(m_captionRect.toAlignedRect());
    m_captionArea->setAccessibleDescription(caption());
    m_captionArea->setVisible(!m_captionRect.isEmpty() && !caption().isEmpty());
}

// Sets m_captionRect and m_captionSide together, as paintEvent draws the arrow from both. It tries
// the four sides at full width, then left and right at a reduced width, each first with and then
// without the areas to keep clear, and at last settles for a place inside the window that may
// cover the cut-out.
void CoachMarksView::placeCaption()
{
    const QRectF hole = cutout();
    QList<QRectF> keepClear;
    for (const QVariant &v : m_current.value(QStringLiteral("keepClear")).toList()) {
        const QRectF r = v.toRectF();
        if (!r.isEmpty())
            keepClear << r;
    }
    // Must be the font paintEvent draws with, or the measured height would not fit the drawn text.
    QFont f = font();
    f.setPointSizeF(16);
    const QFontMetricsF fm(f);
    const auto heightFor = [&](double width) {
        return fm.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWordWrap, caption())
            .height();
    };
    // place() captures the width and height by reference, so the narrower attempts below change
    // them for it too.
    double cw = kCaptionWidth;
    double h = heightFor(cw);
    const bool arrow = m_current.value(QStringLiteral("showArrow")).toBool();
    const double gap = arrow ? kArrowLength + 8 : 12;
    const QRectF room = QRectF(rect()).adjusted(10, 10, -10, -10);

    // The caption on one side of the cut-out, kept in the window along that side, and pushed on
    // past whatever else it must leave in view (the menu or the rows the step talks about).
    const auto place = [&](CaptionSide side, const QList<QRectF> &clear) {
        QRectF c;
        switch (side) {
        case Above:
            c = QRectF(hole.center().x() - cw / 2, hole.top() - gap - h, cw, h);
            break;
        case Below:
            c = QRectF(hole.center().x() - cw / 2, hole.bottom() + gap, cw, h);
            break;
        case Left:
            c = QRectF(hole.left() - gap - cw, hole.center().y() - h / 2, cw, h);
            break;
        case Right:
            c = QRectF(hole.right() + gap, hole.center().y() - h / 2, cw, h);
            break;
        }
        // In a window 800 wide the room runs from 10 to 790; a cut-out centred at 100 would put
        // the caption's left edge at -80, and it is held at 10. The qMax keeps the upper bound
        // from falling below the lower one when the room is narrower than the caption.
        if (side == Above || side == Below)
            c.moveLeft(qBound(room.left(), c.left(), qMax(room.left(), room.right() - cw)));
        else
            c.moveTop(qBound(room.top(), c.top(), qMax(room.top(), room.bottom() - h)));
        // Each push moves the caption strictly on, so this ends.
        for (bool moved = true; moved;) {
            moved = false;
            // All areas are looked at again after a push, since moving past one can land on
            // another. With a gap of 12, a caption below the cut-out that meets an area ending at
            // 150 moves its top to 162.
            for (const QRectF &r : clear) {
                if (!c.intersects(r))
                    continue;
                switch (side) {
                case Above: c.moveBottom(r.top() - gap); break;
                case Below: c.moveTop(r.bottom() + gap); break;
                case Left: c.moveRight(r.left() - gap); break;
                case Right: c.moveLeft(r.right() + gap); break;
                }
                moved = true;
            }
        }
        return c;
    };
    // The caption keeps to its step's side of the cut-out, unless there is no room for it
    // there: then the other side, then beside the cut-out. A caption pushed back into the
    // window stood over the element it names.
    const bool wantsAbove = m_current.value(QStringLiteral("position")).toInt() == 2;
    const CaptionSide order[] = {wantsAbove ? Above : Below, wantsAbove ? Below : Above, Left, Right};
    // The caption goes to that side when it stands there whole, clear of the cut-out.
    const auto takes = [&](CaptionSide side, const QList<QRectF> &clear) {
        const QRectF c = place(side, clear);
        if (!room.contains(c) || c.intersects(hole))
            return false;
        m_captionSide = side;
        m_captionRect = c;
        return true;
    };
    // What else must stay in view is given up only when no side has room for both.
    for (const QList<QRectF> &clear : {keepClear, QList<QRectF>{}}) {
        for (const CaptionSide side : order)
            if (takes(side, clear))
                return;
        // With nothing to keep clear, the second pass would repeat the first.
        if (keepClear.isEmpty())
            break;
    }
    // Beside a cut-out that leaves no side room for the caption at its width (the card filling
    // most of a small window), a narrower caption in more lines fits left or right of it.
    for (const QList<QRectF> &clear : {keepClear, QList<QRectF>{}}) {
        for (const CaptionSide side : {Left, Right}) {
            const double free = side == Left ? hole.left() - gap - room.left() : room.right() - hole.right() - gap;
            // With the room starting at 10, a cut-out starting at 300 and a gap of 52, 238 is free
            // on the left and the caption becomes 238 wide. Less than 160 is too narrow to use,
            // and 360 or more was tried at full width above.
            if (free < kNarrowestCaption || free >= kCaptionWidth)
                continue;
            // Rounded down so that the caption does not reach past the room; its height is then
            // measured again for the extra lines.
            cw = std::floor(free);
            h = heightFor(cw);
            if (takes(side, clear))
                return;
        }
        if (keepClear.isEmpty())
            break;
    }
    // The attempts above may have left a narrower width behind.
    cw = kCaptionWidth;
    h = heightFor(cw);
    // No side has room: the step's side, held inside the window.
    m_captionSide = wantsAbove ? Above : Below;
    QRectF c = place(m_captionSide, {});
    // place() holds a caption above or below within the window sideways only, so its height in the
    // window is bounded here.
    c.moveTop(qBound(room.top(), c.top(), qMax(room.top(), room.bottom() - h)));
    m_captionRect = c;
}

void CoachMarksView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF hole = cutout();
    QPainterPath dim;
    // With odd-even filling, a point inside both the window's rectangle and the cut-out counts
    // twice and is left unpainted, so the element shows through undimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(rect());
    if (!hole.isEmpty())
        dim.addPath(coachCutoutPath(hole, m_current.value(QStringLiteral("shape")).toInt()));
    p.fillPath(dim, kDim);

    QFont f = font();
    f.setPointSizeF(16);
    p.setFont(f);
    p.setPen(Qt::white);
    // Same rectangle, flags and font size as in the measuring, so the lines break where
    // placeCaption expected.
    p.drawText(m_captionRect, Qt::AlignHCenter | Qt::TextWordWrap, caption());

    if (m_current.value(QStringLiteral("showArrow")).toBool()) {
        const QString name = m_current.value(QStringLiteral("arrowImageName")).toString();
        const QImage image(QStringLiteral(":/guidance/%1.png").arg(name));
        const QRectF c = m_captionRect;
        // From the caption's edge that faces the cut-out, towards it.
        QPointF tail, tip;
        switch (m_captionSide) {
        case Above:
            tail = QPointF(c.center().x(), c.bottom() + 4);
            tip = tail + QPointF(0, kArrowLength);
            break;
        case Below:
            tail = QPointF(c.center().x(), c.top() - 4);
            tip = tail - QPointF(0, kArrowLength);
            break;
        case Left:
            tail = QPointF(c.right() + 4, c.center().y());
            tip = tail + QPointF(kArrowLength, 0);
            break;
        case Right:
            tail = QPointF(c.left() - 4, c.center().y());
            tip = tail - QPointF(kArrowLength, 0);
            break;
        }
        // The picture serves for the vertical arrows; beside the cut-out, or when the picture
        // cannot be loaded, the arrow is drawn with lines.
        if (!image.isNull() && (m_captionSide == Above || m_captionSide == Below)) {
            // 22 to each side of the tail makes the width of 44. The tip lies below the tail for a
            // caption above and over it for one below, so the smaller y is the top edge in both
            // cases.
            p.drawImage(QRectF(QPointF(tail.x() - 22, qMin(tail.y(), tip.y())), QSizeF(44, kArrowLength)), image);
        } else {
            // The overlay's own arrow.
            QPen pen(Qt::white, 3);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(tail, tip);
            // Tail and tip are kArrowLength apart, so this has length 1, and across is its
            // perpendicular. For a caption above with the tip at (100, 200), along is (0, 1), and
            // the two barbs end at (92, 190) and (108, 190).
            const QPointF along = (tip - tail) / kArrowLength;
            const QPointF across(-along.y(), along.x());
            p.drawLine(tip, tip - along * 10 + across * 8);
            p.drawLine(tip, tip - along * 10 - across * 8);
        }
    }
    if (m_continueLabel) {
        QFont small = font();
        small.setPointSizeF(12);
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(QRectF(0, height() - 40, width(), 30), Qt::AlignCenter, tr("Click to continue"));
    }
}

void CoachMarksView::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the press does not go on to the window beneath. Any mouse button steps the
    // tour.
    event->accept();
    next();
}

void CoachMarksView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        next();
        return;
    case Qt::Key_Escape:
        cleanup();
        return;
    default:
        // Other keys end here and are not passed on to the parent widget.
        event->accept();
    }
}

bool CoachMarksView::eventFilter(QObject *watched, QEvent *event)
{
    // The window already has its new size when the resize event arrives. The caption is placed
    // again because the room around the cut-out has changed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCaption();
    }
    // What the window takes in while the tour plays (a message shown over the whole window, a
    // bubble) lies under the overlay: added after it, it stood above, undimmed, over the step.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && !m_cleanedUp) {
        auto *added = static_cast<QChildEvent *>(event)->child();
        // The overlay itself and widgets that are windows of their own, such as dialogs, need no
        // restacking.
        if (added != this && added->isWidgetType() && !static_cast<QWidget *>(added)->isWindow()) {
            // The event comes while the child is still being added, and often before it is fully
            // built, so raising waits for the event loop.
            QTimer::singleShot(0, this, [this] {
                if (!m_cleanedUp && isVisible())
                    raise();
            });
        }
    }
    // The filter only watches; the base class returns false, and the window handles its events as
    // usual.
    return QWidget::eventFilter(watched, event);
}
