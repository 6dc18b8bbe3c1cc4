// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FlatSegmentedControl.h"

#include "FlatLook.h"
#include "QlWidgetHost.h"

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/WidgetPartAccessible.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>

FlatSegmentedControl::FlatSegmentedControl(const QRectF &frame, double fontSize, QWidget *parent)
    : QWidget(parent), m_fontSize(fontSize)
{
    // The font size is set before defaultColors, which builds both fonts from it.
    setGeometry(frame.toRect());
    defaultColors();
    observeTheme();
}

FlatSegmentedControl::FlatSegmentedControl(const QVariantList &items, bool systemMode,
                                           QWidget *parent)
    : QWidget(parent)
{
    for (const QVariant &item : items) {
        Item it;
        // Only a true QImage counts as a picture; another type that merely converts to one is
        // taken by its text.
        if (item.canConvert<QImage>() && item.typeId() == QMetaType::QImage)
            it.image = item.value<QImage>();
        else
            it.title = item.toString();
        m_items.append(it);
    }
    if (systemMode) {
        // The platform's plain look until the first theme change.
        m_systemLook = true;
        m_selectedColor = palette().color(QPalette::Highlight);
        m_deselectedColor = palette().color(QPalette::Button);
        m_dividerColor = palette().color(QPalette::Mid);
        m_borderColor = m_dividerColor;
        m_selectedFont = m_deselectedFont = FlatLook::systemFont(m_fontSize);
        m_selectedFontColor = palette().color(QPalette::HighlightedText);
        m_deselectedFontColor = palette().color(QPalette::ButtonText);
        m_cornerRadius = 4;
    } else {
        defaultColors();
    }
    observeTheme();
}

FlatSegmentedControl::~FlatSegmentedControl() { DelayedCall::cancelAll(this); }

namespace {

// One segment: a tab of the control's tab list, selected while it is the chosen one. It holds
// its place, not an item: the control may gain segments while a reader holds the interface.
class SegmentAccessible final : public WidgetPartAccessible, public QAccessibleActionInterface
{
public:
    SegmentAccessible(FlatSegmentedControl *control, int segment)
        : WidgetPartAccessible(control), m_control(control), m_segment(segment)
    {
    }

    // The test behind each answer below: the control may have been destroyed, which clears the
    // pointer, or the place may lie beyond its segments.
    bool isValid() const override
    {
        return m_control && m_segment < m_control->numberOfSegments();
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_control->accessibleSegmentName(m_segment)
                                                   : QString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_control->segmentRect(m_segment).toRect();
        // Accessibility rectangles are in screen coordinates, while segmentRect is in the
        // control's own.
        return QRect(m_control->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Returns before the control is touched, since an invalid segment may have no control
        // left.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.checkable = true;
        // Both flags follow the choice together; announceSelection reports the same pair as
        // changed.
        s.selected = s.checked = m_control->selectedSegmentIndex() == m_segment;
        s.disabled = !m_control->isEnabled();
        s.invisible = !m_control->isVisible();
        s.offscreen = !m_control->isVisible();
        return s;
    }
    // Qt finds the press action only through this cast. It must be a static_cast to the second
    // base class, whose address inside the object differs from that of the object itself.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // Pressing takes the same path as a click, valueChanged included. The enabled state is
        // tested here because tapSegment does not look at it.
        if (name == pressAction() && isValid() && m_control->isEnabled())
            m_control->tapSegment(m_segment);
    }

private:
    QPointer<FlatSegmentedControl> m_control;
    int m_segment;
};

// A segmented control reads as a list of tabs to assistive technology, its segments the tabs.
class SegmentedAccessible final : public QAccessibleWidget
{
public:
    explicit SegmentedAccessible(FlatSegmentedControl *control)
        : QAccessibleWidget(control, QAccessible::PageTabList)
    {
    }
    // The segments were registered with Qt's accessibility cache, which keeps them until they are
    // deleted by id.
    ~SegmentedAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_segments))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The cast holds because segmentedAccessible builds this interface only for objects Qt
    // presents under the control's class name.
    FlatSegmentedControl *control() const { return static_cast<FlatSegmentedControl *>(widget()); }

    int childCount() const override { return control()->numberOfSegments(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Segments are made on demand and without gaps: asking first for index 2 creates 0, 1 and
        // 2, so a place in the list is also the segment's number. Later calls return the same
        // interface.
        while (m_segments.size() <= index) {
            auto *segment = new SegmentAccessible(control(), int(m_segments.size()));
            m_segments.append(QAccessible::registerAccessibleInterface(segment));
        }
        return QAccessible::accessibleInterface(m_segments.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Looks only at segments already handed out, and creates none; an unknown child gives -1.
        for (int i = 0; i < m_segments.size() && i < childCount(); ++i)
            if (QAccessible::accessibleInterface(m_segments.at(i)) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = control()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (control()->segmentRect(i).contains(at))
                return child(i);
        return nullptr;
    }

private:
    // Mutable because child() is const by Qt's interface, yet fills the list as segments are asked
    // for.
    mutable QList<QAccessible::Id> m_segments;
};

// Qt offers the class name of an object, then those of its base classes, so subclasses of the
// control get this interface as well. Null lets Qt go on to other factories.
QAccessibleInterface *segmentedAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("FlatSegmentedControl") && object && object->isWidgetType())
        return new SegmentedAccessible(static_cast<FlatSegmentedControl *>(object));
    return nullptr;
}

} // namespace

void FlatSegmentedControl::observeTheme()
{
    // A static initialiser runs once per process, so the factory is installed once however many
    // controls there are.
    static const bool accessible = [] {
        QAccessible::installFactory(segmentedAccessible);
        return true;
    }();
    Q_UNUSED(accessible)
    NotificationCenter::defaultCenter()->addObserver(
        this, kRefreshThemeNotification, nullptr, [this](const Notification &) { defaultColors(); });
}

// Nine parts of the tint to one part black: a component of 0.5 becomes 0.45. An opaque tint stays
// opaque, as black's alpha is 1 too.
QColor FlatSegmentedControl::themeTint()
{
    return FlatLook::mix(QlWidgetHost::shared()->defaultTintColor(), Qt::black, 0.9);
}

// Resets the whole look: colours, fonts, corner radius and border width. It runs on each theme
// notification, so what the setters below have changed lasts only until the next one and has to be
// set again.
void FlatSegmentedControl::defaultColors()
{
    m_systemLook = false;
    m_cornerRadius = 0;
    // Fully transparent, so what lies behind the control shows through the segments that are not
    // chosen.
    m_deselectedColor = QColor(255, 255, 255, 0);
    m_selectedFont = m_deselectedFont = FlatLook::systemFont(m_fontSize);
    m_selectedFontColor = Qt::white;
    m_borderWidth = 1;
    delayDefaults();
}

// Runs at once, as the last step of defaultColors. It sets the colours that depend on the theme
// and asks for the repaint that shows the whole new look.
void FlatSegmentedControl::delayDefaults()
{
    const QColor tint = themeTint();
    m_selectedColor = tint;
    m_dividerColor = tint;
    m_deselectedFontColor = tint;
    m_selectedFontColor = QlWidgetHost::shared()->defaultBookPageColor();
    m_borderColor = tint;
    update();
}

void FlatSegmentedControl::insertSegment(const QVariant &item, int index)
{
    Item it;
    if (item.typeId() == QMetaType::QImage)
        it.image = item.value<QImage>();
    else
        it.title = item.toString();
    // An index out of range is moved to the nearest end: with 3 segments, 10 appends at 3 and -1
    // inserts at 0.
    index = qBound(0, index, int(m_items.size()));
    m_items.insert(index, it);
    // The choice stays with its item, so valueChanged is not sent. With segment 1 chosen,
    // inserting at 0 makes it 2, and inserting at 2 leaves it at 1. No choice (-1) is below any
    // index and stays.
    if (m_selected >= index)
        ++m_selected;
    // sizeHint depends on the items, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void FlatSegmentedControl::setTitle(const QString &title, int segment)
{
    if (segment < 0 || segment >= m_items.size())
        return;
    m_items[segment].title = title;
    // A segment shows a title or an image, and paintEvent prefers the image; a title set beside an
    // old image would not appear.
    m_items[segment].image = QImage();
    update();
}

QString FlatSegmentedControl::titleForSegment(int segment) const
{
    return segment >= 0 && segment < m_items.size() ? m_items.at(segment).title : QString();
}

void FlatSegmentedControl::setImage(const QImage &image, int segment)
{
    if (segment < 0 || segment >= m_items.size())
        return;
    m_items[segment].image = image;
    // With the title gone, a screen reader has a name for this segment only if
    // setAccessibleSegmentName gave one; that name survives changes of title and image.
    m_items[segment].title.clear();
    update();
}

QImage FlatSegmentedControl::imageForSegment(int segment) const
{
    return segment >= 0 && segment < m_items.size() ? m_items.at(segment).image : QImage();
}

// An index out of range clears the choice to -1. Unlike tapSegment this does not emit
// valueChanged, so a handler of that signal may call it without looping; a screen reader is told
// all the same.
void FlatSegmentedControl::setSelectedSegmentIndex(int index)
{
    const int previous = m_selected;
    m_selected = index >= 0 && index < m_items.size() ? index : -1;
    update();
    announceSelection(previous);
}

void FlatSegmentedControl::setAccessibleSegmentName(const QString &name, int segment)
{
    if (segment >= 0 && segment < m_items.size())
        m_items[segment].accessibleName = name;
}

QString FlatSegmentedControl::accessibleSegmentName(int segment) const
{
    if (segment < 0 || segment >= m_items.size())
        return {};
    const Item &it = m_items.at(segment);
    return it.accessibleName.isEmpty() ? it.title : it.accessibleName;
}

// The common path of mouse, keyboard and assistive technology. Choosing the chosen segment again
// does nothing and emits nothing. The signal comes last, so a receiver already reads the new
// index.
void FlatSegmentedControl::tapSegment(int segment)
{
    if (segment < 0 || segment >= m_items.size() || segment == m_selected)
        return;
    const int previous = m_selected;
    m_selected = segment;
    update();
    announceSelection(previous);
    emit valueChanged(segment);
}

void FlatSegmentedControl::announceSelection(int previous)
{
    // The segments that gained or lost the choice say so to a screen reader.
    if (previous == m_selected || !QAccessible::isActive())
        return;
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(this);
    if (!control)
        return;
    QAccessible::State changed;
    // The event's state names the flags that changed, not their new values; a reader asks the tab
    // for those. The same state therefore serves the segment that lost the choice and the one that
    // gained it.
    changed.checked = changed.selected = true;
    for (int segment : {previous, m_selected}) {
        // Either index can be -1, for no choice before or after, and is then passed over.
        if (QAccessibleInterface *tab = segment >= 0 ? control->child(segment) : nullptr) {
            QAccessibleStateChangeEvent event(tab, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void FlatSegmentedControl::setFontSize(double size)
{
    m_fontSize = size;
    // Builds the fonts at the new size, but also resets colours and corner radius; call this
    // before the setters, not after.
    defaultColors();
}

void FlatSegmentedControl::setSelectedColor(const QColor &c) { m_selectedColor = c; update(); }
void FlatSegmentedControl::setDeselectedColor(const QColor &c) { m_deselectedColor = c; update(); }
void FlatSegmentedControl::setDividerColor(const QColor &c) { m_dividerColor = c; update(); }
void FlatSegmentedControl::setCornerRadius(double r) { m_cornerRadius = r; update(); }
void FlatSegmentedControl::setSelectedFont(const QFont &f) { m_selectedFont = f; update(); }
void FlatSegmentedControl::setDeselectedFont(const QFont &f) { m_deselectedFont = f; update(); }
void FlatSegmentedControl::setSelectedFontColor(const QColor &c) { m_selectedFontColor = c; update(); }
void FlatSegmentedControl::setDeselectedFontColor(const QColor &c)
{
    m_deselectedFontColor = c;
    update();
}

// The single source of the geometry: painting, mouse hits and the accessible rectangles all use
// it. Segments share the width equally without rounding: at width 300 with 4 segments, segment 2
// spans 150 to 225. An empty control returns early, before the division by n.
QRectF FlatSegmentedControl::segmentRect(int segment) const
{
    const int n = int(m_items.size());
    if (n == 0 || segment < 0 || segment >= n)
        return {};
    const double w = double(width()) / n;
    return QRectF(segment * w, 0, w, height());
}

QSize FlatSegmentedControl::sizeHint() const
{
    // Every title fits in either font, selected or not.
    const QFontMetrics plain(m_deselectedFont);
    const QFontMetrics chosen(m_selectedFont);
    int w = 0;
    for (const Item &it : m_items) {
        const int content =
            it.image.isNull()
                ? std::max(plain.horizontalAdvance(it.title), chosen.horizontalAdvance(it.title))
                : int(it.image.width() / it.image.devicePixelRatio());
        // All segments are as wide as the widest, with 24 points to spare. Contents of 40, 60 and
        // 50 give 84 each, 252 in all.
        w = std::max(w, content + 24);
    }
    // Without items the width is 1, so the hint stays a valid size.
    return {std::max(1, w * int(m_items.size())), 30};
}

void FlatSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A control that takes no choice now looks faded, as other disabled controls do.
    if (!isEnabled())
        p.setOpacity(0.4);
    const int n = int(m_items.size());
    for (int i = 0; i < n; ++i) {
        const QRectF r = segmentRect(i);
        const bool selected = i == m_selected;
        QPainterPath fill;
        fill.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
        p.fillPath(fill, selected ? m_selectedColor : m_deselectedColor);
        // A segment held down shows a fifth of the chosen colour's opacity; the chosen one gets no
        // such tint, since releasing on it changes nothing.
        if (m_pressed == i && !selected) {
            QColor press = m_selectedColor;
            press.setAlphaF(press.alphaF() * 0.2);
            p.fillPath(fill, press);
        }
        const Item &it = m_items.at(i);
        const QColor ink = selected ? m_selectedFontColor : m_deselectedFontColor;
        if (!it.image.isNull()) {
            const QSizeF s = QSizeF(it.image.size()) / it.image.devicePixelRatio();
            // Images shrink to fit but never grow. A 75 by 30 segment leaves 67 by 24: an image of
            // 40 by 40 becomes 24 by 24, while one of 20 by 20 keeps its size.
            const QSizeF fit = s.scaled(r.size() - QSizeF(8, 6), Qt::KeepAspectRatio).boundedTo(s);
            const QRectF ir(r.center() - QPointF(fit.width() / 2, fit.height() / 2), fit);
            // Images are templates: drawn in the title colour.
            p.drawImage(ir, FlatLook::shape(it.image, ink));
        } else {
            p.setFont(selected ? m_selectedFont : m_deselectedFont);
            p.setPen(ink);
            p.drawText(r, Qt::AlignCenter, it.title);
        }
    }
    // Segment edges can fall between pixels; with smoothing on, the one-point dividers would blur
    // there.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Starts at 1 because a divider stands at the left edge of its segment, and the control's own
    // left edge belongs to the border.
    for (int i = 1; i < n; ++i) {
        const QRectF r = segmentRect(i);
        p.fillRect(QRectF(r.left(), 0, 1, height()), m_dividerColor);
    }
    if (m_borderWidth > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_borderColor, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        // A pen draws half its width to each side of the line. Moving a border of width 1 in by
        // 0.5 keeps all of it inside the widget.
        const double half = m_borderWidth / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), m_cornerRadius,
                          m_cornerRadius);
    }
}

void FlatSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_items.size(); ++i)
        if (segmentRect(i).contains(event->position()))
            m_pressed = i;
    update();
}

void FlatSegmentedControl::keyPressEvent(QKeyEvent *event)
{
    const int n = int(m_items.size());
    // The keypad flag is masked out because arrow keys can carry it. With any other modifier, or
    // with no segments, the key goes to the base class.
    if (n == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // With nothing chosen, an arrow key in either direction picks the first segment. Otherwise
        // it steps by one and stops at the end, where tapSegment sees the same segment and does
        // nothing.
        target = m_selected < 0 ? 0 : std::max(0, m_selected - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = m_selected < 0 ? 0 : std::min(n - 1, m_selected + 1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Past either end the choice stays; the key is still the control's.
    tapSegment(target);
    event->accept();
}

void FlatSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    // Cleared before tapSegment emits, so a receiver finds no press left over.
    m_pressed = -1;
    // The release must fall in the segment where the press began; dragging out of it gives the
    // choice up, and the update below removes the press tint.
    if (pressed >= 0 && segmentRect(pressed).contains(event->position()) && pressed != m_selected) {
        tapSegment(pressed);
        return;
    }
    update();
}
