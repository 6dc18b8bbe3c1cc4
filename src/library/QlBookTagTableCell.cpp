// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBookTagTableCell.h"

#include "QlBookTagTableView.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <model/QlBookTag.h>
#include <platform/foundation/DelayedCall.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatLook.h>

#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QAbstractButton>
#include <QToolButton>

namespace {

// A flat colour drawn by the view itself.
class TagSolidView final : public QWidget
{
public:
    using QWidget::QWidget;
    // Repaints only on a real change, so a row can be bound or recoloured repeatedly without extra
    // paints.
    void setColor(const QColor &c)
    {
        if (c != m_color) {
            m_color = c;
            update();
        }
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// A TagSolidView gets its colour directly, and other widgets fall back to palette and auto-fill.
// The class has no Q_OBJECT, so dynamic_cast is needed here; qobject_cast would not work.
void tagCellFill(QWidget *w, const QColor &c)
{
    if (auto *solid = dynamic_cast<TagSolidView *>(w)) {
        solid->setColor(c);
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The skip needs both tests: a matching colour may only be inherited from the parent, and such a
// label would still change with the parent's palette. WA_SetPalette shows that the label has a
// palette of its own.
void tagCellTextColor(QLabel *label, const QColor &c)
{
    // A palette, not a style sheet: a style sheet on every row makes each paint go through
    // the style sheet machinery.
    if (label->palette().color(QPalette::WindowText) == c
        && label->testAttribute(Qt::WA_SetPalette))
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    label->setPalette(p);
}

// The count is fixed when the badge is built, so callers delete the old badge and make a new one
// for a new number. The parent owns it, and mouse events pass through to what lies beneath.
BadgeView *tagCellBadge(int count, QWidget *parent)
{
    auto *badge = new BadgeView(QString::number(count), QColor(Qt::gray),
                                AppDelegate::themeColor(QlTheme::Role::Notebook), false,
                                QColor(Qt::white), 0.8, false, parent);
    badge->setBadgeBorder(false);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setAccessibleName(QObject::tr("%n item(s)", nullptr, count));
    return badge;
}

// The depth bands of a tag row, drawn by one view (a row is cheaper to show and paint with
// fewer child views).
class TagStripesView final : public QWidget
{
public:
    using QWidget::QWidget;
    void setBands(const QList<std::pair<QRect, QColor>> &bands)
    {
        if (bands != m_bands) {
            m_bands = bands;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Only x and width of a band are used. The height comes from the view, so bands reach the
        // bottom of a row of any height.
        for (const auto &[r, c] : std::as_const(m_bands))
            p.fillRect(QRect(r.x(), 0, r.width(), height()), c);
    }

private:
    QList<std::pair<QRect, QColor>> m_bands;
};

// The click area of the expand marker: it draws nothing, the marker label shows the state.
class TagHitButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// The overlay starts hidden and is raised above the other children on hover. It must let mouse
// events through, or it would swallow the clicks meant for the buttons under it.
QWidget *tagCellHover(QWidget *parent)
{
    auto *hover = new TagSolidView(parent);
    hover->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor c = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    c.setAlphaF(0.05);
    tagCellFill(hover, c);
    hover->hide();
    return hover;
}

QLabel *tagCellLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Names come from other devices through sync: never rich text.
    label->setTextFormat(Qt::PlainText);
    QFont f = FlatLook::systemFont(14);
    label->setFont(f);
    return label;
}

// Tag and fixed rows are list items to assistive technology; a chosen row reads as selected.
class TagRowAccessible final : public QAccessibleWidget
{
public:
    explicit TagRowAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::ListItem)
    {
    }
    // Selection is read from the cell at query time, so nothing has to be kept in step here.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        if (auto *tag = qobject_cast<QlBookTagTableCell *>(widget()))
            s.selected = tag->currentSelect();
        else if (auto *fixed = qobject_cast<QlAllBooksTableCell *>(widget()))
            s.selected = fixed->currentSelect();
        return s;
    }
};

// Qt passes the class name as the key, so renaming either cell class means changing these strings
// too. Null leaves other objects to other factories, and the widget check makes the static_cast
// valid.
QAccessibleInterface *tagRowAccessible(const QString &key, QObject *object)
{
    if ((key == QLatin1String("QlBookTagTableCell") || key == QLatin1String("QlAllBooksTableCell"))
        && object && object->isWidgetType())
        return new TagRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installTagRowAccessibility()
{
    // The static initializer runs once per process, however many cells call this from their
    // constructors.
    static const bool installed = [] {
        QAccessible::installFactory(tagRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ----- Fixed rows -----

QlAllBooksTableCell::QlAllBooksTableCell(QlBookTagTableView *table, QWidget *parent)
    : QWidget(parent)
    , m_table(table)
{
    installTagRowAccessibility();
    m_back = new TagSolidView(this);
    m_back->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text = tagCellLabel(this);
    m_text->setWordWrap(true);
    m_focusBackView = tagCellHover(this);
    setAccessibleName(tr("All items"));
}

void QlAllBooksTableCell::bind(int row)
{
    // Set first, because setAllBooks() below uses it to choose which count to ask for. Any row
    // other than 1 is treated as "View All".
    m_uncategorized = row == 1;
    m_text->setText(m_uncategorized ? tr("Uncategorized") : tr("View All"));
    setAccessibleName(m_text->text());
    setAllBooks();
    // Must follow setAllBooks(), which fills the same background view with another colour; the
    // last fill is the one that shows.
    setCurrentSelect(false);
    const QString current = m_table ? m_table->currentTag() : QString();
    // An empty current tag means all items. The comparison uses the untranslated key
    // "Uncategorized", while the label shows the translated text.
    if ((row == 0 && current.isEmpty()) || (row == 1 && current == QLatin1String("Uncategorized")))
        setCurrentSelect(true);
    m_focusBackView->hide();
    layoutViews();
}

void QlAllBooksTableCell::setAllBooks()
{
    tagCellFill(m_back, AppDelegate::themeColor(QlTheme::Role::BookPage));
    // Deleting the badge also clears the QPointer, so it never dangles. On the first call it is
    // null and the delete does nothing.
    delete m_numLabel.data();
    const int count = m_table ? m_table->countForFixedRow(m_uncategorized ? 1 : 0) : 0;
    m_numLabel = tagCellBadge(count, this);
    m_numLabel->show();
    layoutViews();
}

void QlAllBooksTableCell::setCurrentSelect(bool on)
{
    m_currentSelect = on;
    tagCellFill(m_back,
                AppDelegate::themeColor(on ? QlTheme::Role::Tint : QlTheme::Role::BookShelf));
    tagCellTextColor(m_text,
                     AppDelegate::themeColor(on ? QlTheme::Role::BookPage : QlTheme::Role::Text));
}

void QlAllBooksTableCell::layoutViews()
{
    if (m_numLabel)
        m_numLabel->setGeometry(width() - 75, 5, 30, 30);
    m_back->setGeometry(rect());
    // The text ends 5 points before the badge: in a row 300 wide it spans 30 to 220 and the badge
    // starts at 225. The clamp keeps the width from going negative in a narrow row.
    m_text->setGeometry(30, 0, std::max(0, width() - 110), height());
    m_focusBackView->setGeometry(rect());
}

void QlAllBooksTableCell::resizeEvent(QResizeEvent *)
{
    layoutViews();
}

void QlAllBooksTableCell::enterEvent(QEnterEvent *)
{
    m_focusBackView->show();
    m_focusBackView->raise();
}

void QlAllBooksTableCell::leaveEvent(QEvent *)
{
    m_focusBackView->hide();
}

// ----- Tag rows -----

QList<float> QlBookTagTableCell::stripeWidths()
{
    // Gives 30, 26.25, about 22.97, 20.10, 17.59 and 15.39, together about 132.3 points. Deeper
    // levels therefore indent less and less, and the total indent is bounded.
    QList<float> widths;
    float w = 30.0f;
    for (int i = 0; i < 6; ++i) {
        widths << w;
        w = w * 7.0f / 8.0f;
    }
    return widths;
}

QlBookTagTableCell::QlBookTagTableCell(QlBookTagTableView *table, QWidget *parent)
    : QWidget(parent)
    , m_table(table)
{
    installTagRowAccessibility();
    m_levelView = new TagStripesView(this);
    m_levelView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Creation order is stacking order: the stripes lie under this container, and inside it the
    // background comes first and the buttons last. The marker sits above its hit button but
    // ignores the mouse, so clicks on the glyph reach the button.
    m_inner = new QWidget(this);
    m_boundBackView = new TagSolidView(m_inner);
    m_boundBackView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_deleteView = new TagSolidView(m_inner);
    m_deleteView->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor grey(Qt::lightGray);
    grey.setAlphaF(0.7);
    tagCellFill(m_deleteView, grey);
    m_deleteView->hide();
    m_titleLabel = tagCellLabel(m_inner);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levelBtn = new TagHitButton(m_inner);
    m_levelBtn->setFocusPolicy(Qt::NoFocus);
    m_levelBtn->setAccessibleName(tr("Open or close"));
    connect(m_levelBtn, &QAbstractButton::clicked, this, [this] { levelClick(); });
    m_levelPoint = new TagMarkerView(m_inner);
    m_levelPoint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levelPoint->setGeometry(12, 2, 24, 28);
    m_menuBtn = new QToolButton(m_inner);
    m_menuBtn->setAutoRaise(true);
    m_menuBtn->setText(QStringLiteral("\u22ef"));
    m_menuBtn->setAccessibleName(tr("Tag menu"));
    m_menuBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_menuBtn, &QToolButton::clicked, this, [this] { menuClick(); });
    m_focusBackView = tagCellHover(this);
}

QlBookTagTableCell::~QlBookTagTableCell()
{
    // The delayed count captures this, so it must not outlive the cell.
    DelayedCall::cancelAll(this);
}

// Rebinds a reusable row. The tag is kept as a plain pointer that the cell does not own, and the
// id is copied beside it so that counting needs no access to the tag.
void QlBookTagTableCell::setBookTag(QlBookTag *tag)
{
    m_bookTag = tag;
    m_tagid = tag ? tag->tagid() : QString();
    m_chooser = m_table && m_table->tagsSelecting();
    m_inner->move(0, 0);
    m_deleteView->hide();
    // The label gets the title (shortened when it must be) at the next layout.
    m_title = tag ? tag->cleanTagName() : QString();
    setAccessibleName(m_title);
    m_focusBackView->hide();
    if (!tag) {
        m_titleLabel->clear();
        // The label was just emptied while m_elidedFor still holds the old title. Resetting the
        // width makes the next layout set the text again even if the same tag returns.
        m_elidedWidth = -1;
        m_levelPoint->hide();
        m_levelView->hide();
        m_inner->hide();
        DelayedCall::cancel(this, QStringLiteral("count"));
        return;
    }
    m_levelPoint->show();
    m_levelView->show();
    m_inner->show();
    const int depth = m_table ? std::max(0, m_table->getTagLevel(m_tagid)) : 0;
    const QColor base =
        m_chooser ? QColor(Qt::white) : AppDelegate::themeColor(QlTheme::Role::BookPage);
    QColor stripe = QlTheme::blend(base, QColor(Qt::black), 0.95);
    float x = 0;
    float shift = 0;
    const QList<float> widths = stripeWidths();
    QList<std::pair<QRect, QColor>> bands;
    for (int i = 0; i < widths.size(); ++i) {
        // Each band is blended from the one before, so the loop order decides the colours.
        stripe = QlTheme::blend(stripe, base, 0.6);
        // Rounding outward makes neighbours overlap instead of leaving a gap: the second band
        // covers 30 to 57 and the third starts at 56.
        bands.append({QRectF(x, 0, widths.at(i), 40).toAlignedRect(), stripe});
        if (i < depth)
            shift += widths.at(i);
        x += widths.at(i);
    }
    static_cast<TagStripesView *>(m_levelView)->setBands(bands);
    // At depth 2 the shift is 30 + 26.25 = 56.25, so the title starts at 86. From depth 6 on, no
    // widths are left to add and it stays at 162.
    m_titleX = 30 + int(std::lround(shift));
    m_boundBackView->setProperty("stripeShift", double(shift));

    updateMarker();
    layoutViews();
    if (m_chooser) {
        DelayedCall::cancel(this, QStringLiteral("count"));
        delete m_numLabel.data();
    } else {
        // The callback reads m_tagid when it runs, so it counts for the tag bound at that moment.
        // The key matches the one cancelled for an empty or chooser row.
        DelayedCall::perform(this, QStringLiteral("count"), 200, [this] { delayRefreshBookCount(); });
    }
}

void QlBookTagTableCell::updateMarker()
{
    QlBookTag *tag = m_bookTag;
    const bool children = BookTagTree::hasChildren(tag);
    const bool closed = BookTagTree::isClosed(tag);
    const QString marker = children ? (closed ? QStringLiteral("+") : QStringLiteral("-"))
                                    : QStringLiteral("\u00b7");
    // The marker text follows from both flags, so an unchanged text means the button state and its
    // accessible name are still right. A new view has an empty text, so the first call goes
    // through.
    if (marker == m_levelPoint->text())
        return;
    m_levelPoint->setMarker(marker);
    m_levelBtn->setEnabled(children);
    m_levelBtn->setAccessibleName(!children ? tr("No sub-tags")
                                            : (closed ? tr("Open") : tr("Close")));
}

void QlBookTagTableCell::placeMarker()
{
    m_levelPoint->move(m_titleX - 20, 2);
}

void TagMarkerView::setMarker(const QString &marker)
{
    if (marker == m_marker)
        return;
    m_marker = marker;
    update();
}

QRect TagMarkerView::glyphRect() const
{
    const bool open = m_marker == QLatin1String("-");
    // These offsets repeat those in paintEvent() and must change with them. With the view at y 2,
    // an open glyph starts at 2 and a closed one at 6.
    return QRect(x(), y() + (open ? 0 : 4), 24, 24);
}

void TagMarkerView::paintEvent(QPaintEvent *)
{
    if (m_marker.isEmpty())
        return;
    const bool open = m_marker == QLatin1String("-");
    QPainter p(this);
    p.setFont(FlatLook::systemFont(open ? 32 : 24));
    p.setPen(AppDelegate::themeColor(QlTheme::Role::Text));
    p.drawText(QRect(0, open ? 0 : 4, 24, 24), Qt::AlignCenter, m_marker);
}

void QlBookTagTableCell::setEditLook(bool editMode)
{
    m_menuBtn->setVisible(editMode);
    if (m_numLabel)
        m_numLabel->setVisible(editMode);
    // Entering edit mode shows the cached count at once instead of counting again; a tag not yet
    // in the cache shows 0.
    if (editMode && m_table && !m_tagid.isEmpty())
        refreshTopicCount(m_table->tagCache().value(m_tagid, 0));
    layoutViews();
}

void QlBookTagTableCell::setCurrentSelect(bool on)
{
    m_currentSelect = on;
    applyColours();
}

void QlBookTagTableCell::applyColours()
{
    tagCellFill(
        m_boundBackView,
        AppDelegate::themeColor(m_currentSelect ? QlTheme::Role::Tint : QlTheme::Role::BookShelf));
    tagCellTextColor(m_titleLabel, AppDelegate::themeColor(m_currentSelect ? QlTheme::Role::BookPage
                                                                           : QlTheme::Role::Text));
    QPalette p = m_menuBtn->palette();
    p.setColor(
        QPalette::ButtonText,
        AppDelegate::themeColor(m_currentSelect ? QlTheme::Role::BookPage : QlTheme::Role::Tint));
    m_menuBtn->setPalette(p);
}

void QlBookTagTableCell::layoutViews()
{
    const int w = width();
    const int h = height();
    m_levelView->setGeometry(0, 0, w, h);
    // Resized but not moved, so a horizontal offset of the container survives a layout;
    // setBookTag() puts it back to 0.
    m_inner->resize(w, h);
    m_deleteView->setGeometry(0, 0, w, h);
    const int shift = m_titleX - 30;
    // All six bands are painted whatever the depth. This background starts after the tag's own
    // indent and covers the rest, which is how the depth becomes visible.
    m_boundBackView->setGeometry(shift, 0, std::max(0, w - shift), h);
    placeMarker();
    // Works out to m_titleX again: at the top level the marker stands at 10, and 10 + 24 - 4 = 30.
    const int titleX = m_levelPoint->x() + m_levelPoint->width() - 4;
    int titleW = w - titleX - 80;
    // isHidden() reports the explicit hide, so the result is right even while the parent is not on
    // screen yet; isVisible() would be false then.
    if (m_menuBtn->isHidden())
        titleW += 50;
    m_titleLabel->setGeometry(titleX, 5, std::max(0, titleW), 30);
    // One line, shortened in the middle: both ends of a long name tell tags apart. Measured
    // again only when the title or its room changed.
    if (m_title != m_elidedFor || titleW != m_elidedWidth) {
        m_elidedFor = m_title;
        m_elidedWidth = titleW;
        const QString shown = QFontMetrics(m_titleLabel->font())
                                  .elidedText(m_title, Qt::ElideMiddle, std::max(0, titleW));
        if (shown != m_titleLabel->text())
            m_titleLabel->setText(shown);
    }
    // The click area runs from the row's left edge to the marker's right edge, so the indent folds
    // the tag too. At depth 1 that is 0 to 64.
    m_levelBtn->setGeometry(0, 0, m_levelPoint->x() + m_levelPoint->width(), h);
    m_menuBtn->setGeometry(w - 40, 0, 40, 40);
    if (m_numLabel) {
        if (m_table && m_table->editMode())
            m_numLabel->setGeometry(w - 75, 5, 30, 30);
        else
            m_numLabel->setGeometry(w - 45, 5, 40, 40);
    }
    m_focusBackView->setGeometry(rect());
}

void QlBookTagTableCell::resizeEvent(QResizeEvent *)
{
    layoutViews();
}

void QlBookTagTableCell::enterEvent(QEnterEvent *)
{
    m_focusBackView->show();
    m_focusBackView->raise();
}

void QlBookTagTableCell::leaveEvent(QEvent *)
{
    m_focusBackView->hide();
}

void QlBookTagTableCell::delayRefreshBookCount()
{
    if (!m_table || m_tagid.isEmpty())
        return;
    const int count = m_table->countForTag(m_tagid);
    // Cached before showing, since setEditLook() later reads the number from there.
    m_table->tagCache().insert(m_tagid, count);
    refreshTopicCount(count);
}

void QlBookTagTableCell::refreshTopicCount(int count)
{
    delete m_numLabel.data();
    m_numLabel = tagCellBadge(count, m_inner);
    m_numLabel->show();
    // The new badge has no place until a layout gives it one.
    layoutViews();
}

void QlBookTagTableCell::levelClick()
{
    // The table does the folding; the marker here changes only through updateMarker().
    if (m_table && m_bookTag)
        m_table->expandOrCollapseTag(m_bookTag);
}

QRect QlBookTagTableCell::titleRect() const
{
    const QFontMetrics fm(m_titleLabel->font());
    // Measures the text as shown, shortened or not, and never exceeds the label: a 75-point text
    // in a 190-point label gives 75. The height is the label's full height.
    const int need = std::min(m_titleLabel->width(),
                              fm.horizontalAdvance(m_titleLabel->text()));
    QRect r(QPoint(0, 0), QSize(need, m_titleLabel->height()));
    return QRect(m_titleLabel->mapTo(this, r.topLeft()), r.size());
}
