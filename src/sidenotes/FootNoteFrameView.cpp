// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FootNoteFrameView.h"

#include "FootNoteHost.h"
#include "FootNoteView.h"

#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/RichText.h>
#include <platform/ui/GestureRouter.h>

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

namespace {

// Draws a side note card and turns presses on it into actions. A press lays a tint over the
// background view and the release removes it; a tap then ends in doTap(), which opens the note's
// editor or follows the link by posting notifications or calling the host. The text and image
// views inside a card take their own mouse input and pass it to the card through m_frameView, the
// text view trying its hot words first. The card's background, the connecting curve and the image
// clipping are drawn by separate helpers.
const QString kCardDoTap = QStringLiteral("doTap");
const QString kCardOverlay = QStringLiteral("footNotePressedOverlay");

void postFromCard(const QString &name, QObject *sender, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, sender, info);
}

TapGestureRecognizer *addCardTap(QWidget *view)
{
    auto *tap = new TapGestureRecognizer;
    tap->setNumberOfTapsRequired(1);
    GestureRouter::routerForView(view)->addGestureRecognizer(tap);
    return tap;
}

// A card reads as a button named by its note or link; pressing it is a tap.
class FootNoteCardAccessible final : public QAccessibleWidget
{
public:
    explicit FootNoteCardAccessible(QWidget *card) : QAccessibleWidget(card, QAccessible::Button)
    {
    }
    QStringList actionNames() const override
    {
        // The press action comes first, followed by those any widget offers.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            // Runs at once, without the 200 ms wait that follows a mouse release.
            if (auto *card = qobject_cast<FootNoteFrameView *>(widget()))
                card->doTap();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *footNoteCardAccessible(const QString &key, QObject *object)
{
    // Qt offers class names to each installed factory; nullptr leaves the object to the others.
    // The widget check makes the cast below valid.
    if (key == QLatin1String("FootNoteFrameView") && object && object->isWidgetType())
        return new FootNoteCardAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// ----- FootNoteBackView -----

FootNoteBackView::FootNoteBackView(QWidget *parent) : QWidget(parent)
{
    // Mouse events pass to the card beneath, which handles the press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FootNoteBackView::setBackground(const QColor &c)
{
    m_background = c;
    update();
}

void FootNoteBackView::setBorder(double width, const QColor &colour)
{
    m_borderWidth = width;
    m_borderColor = colour;
    update();
}

void FootNoteBackView::setCornerRadius(double r)
{
    m_radius = r;
    update();
}

void FootNoteBackView::setShadow(bool on, const QColor &colour)
{
    m_shadow = on;
    m_shadowColor = colour;
    update();
}

void FootNoteBackView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect());
    if (m_shadow) {
        // Offset (1, 1) at half opacity: the card lifts off the column.
        QColor s = m_shadowColor;
        s.setAlphaF(s.alphaF() * 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(s);
        // The shadow starts one pixel in and the face then ends one pixel early, so both fit the
        // widget. At 100 by 40 the shadow covers (1, 1) to (100, 40) and the face (0, 0) to (99,
        // 39).
        p.drawRoundedRect(r.adjusted(1, 1, 0, 0), m_radius, m_radius);
        r.adjust(0, 0, -1, -1);
    }
    // A pen is centred on its path, so the outline moves in by half its width: a border of 2 is
    // inset by 1 and isn't cut off at the widget's edge.
    const double half = m_borderWidth / 2;
    p.setBrush(m_background);
    if (m_borderWidth > 0)
        p.setPen(QPen(m_borderColor, m_borderWidth));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r.adjusted(half, half, -half, -half), m_radius, m_radius);
}

// ----- FootNoteFrameView -----

FootNoteFrameView::FootNoteFrameView(QWidget *parent) : QWidget(parent)
{
    // A function-local static is initialised once, so the factory is installed with the first card
    // only.
    static const bool installed = [] {
        QAccessible::installFactory(footNoteCardAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Side note"));
}

FootNoteFrameView::~FootNoteFrameView()
{
    // A scheduled tap captures this card and must not run after it is gone.
    DelayedCall::cancelAll(this);
}

void FootNoteFrameView::setBackView(QWidget *view)
{
    // Without this check, setting the same view again would schedule the deletion of the view
    // being kept.
    if (m_backView == view)
        return;
    // The card disposes of the view it replaces; any overlays on it go too, as its children.
    if (m_backView)
        m_backView->deleteLater();
    m_backView = view;
}

// The one place where a tap takes effect, whether it comes from the mouse, a child view or an
// accessibility action. Nothing happens in review mode or without an entry. A note is tried before
// a link, and a link type not listed here does nothing.
void FootNoteFrameView::doTap()
{
    FootNoteHost *host = FootNoteHost::forView(this);
    if (host->reviewMode() != 0)
        return;
    FootNoteView *entry = m_noteView;
    if (!entry)
        return;
    if (QlBookNote *note = entry->bookNote()) {
        // The host is told of the focused note before the editor is asked for, so observers of the
        // notification run after that.
        host->setFocusNote(note);
        QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(note)},
                         {QStringLiteral("hasNoteLine"), host->cardHasNoteLine()}};
        // A card that reads "Add a comment" is that command: the editor opens with the new
        // comment's field taking the typing, else the first keys typed would go nowhere.
        if (entry->invitesComment())
            info.insert(QStringLiteral("autoAddText"), true);
        postFromCard(QStringLiteral("PopupEditNote"), this, info);
        return;
    }
    const QVariantMap link = entry->bookLink();
    if (link.isEmpty())
        return;
    const QString type = link.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("LaunchURL")) {
        // Only web addresses open in the browser; application links go through the shell,
        // anything else is not opened at all.
        const QString url = link.value(QStringLiteral("URL")).toString();
        if (FootNoteAddress::open(this, url) == FootNoteAddress::Route::Refused)
            return;
        // Reached only when the address was not refused; a refusal leaves an open editor or link
        // popup alone.
        postFromCard(QStringLiteral("CancelEditNote"), this);
        postFromCard(QStringLiteral("CancelPopupLink"), this);
    } else if (type == QLatin1String("ScrollTo")) {
        // A missing or non-numeric page reads as 0.
        host->openLinkWithPdfPageNo(link.value(QStringLiteral("pageNo")).toInt());
        postFromCard(QStringLiteral("CancelEditNote"), this);
        postFromCard(QStringLiteral("CancelPopupLink"), this);
    } else if (type == QLatin1String("FootNote")) {
        // Only the link's key is sent; unlike the two branches above, this one cancels no editor
        // or popup.
        postFromCard(QStringLiteral("PopupLink"), this,
             {{QStringLiteral("linkKey"), link.value(QStringLiteral("key"))}});
    }
}

void FootNoteFrameView::scheduleTap(int delayMs)
{
    // The key ties this call to tapPending(), and the owner lets the destructor cancel it.
    DelayedCall::perform(this, kCardDoTap, delayMs, [this] { doTap(); });
}

bool FootNoteFrameView::tapPending() const
{
    return DelayedCall::isPending(const_cast<FootNoteFrameView *>(this), kCardDoTap);
}

void FootNoteFrameView::addPressedOverlay()
{
    if (!m_backView)
        return;
    // A child of the background rather than of the card, because removePressedOverlays() and
    // pressedOverlayCount() look for overlays there.
    auto *overlay = new QWidget(m_backView);
    overlay->setObjectName(kCardOverlay);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setAutoFillBackground(true);
    QPalette pal = overlay->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.8f, 0.8f, 0.9f, 0.5f));
    overlay->setPalette(pal);
    overlay->setGeometry(m_backView->rect());
    // A child added to a widget already on screen stays hidden until shown.
    overlay->show();
}

void FootNoteFrameView::removePressedOverlays()
{
    if (!m_backView)
        return;
    // The overlays are the background's only children.
    const QList<QWidget *> children =
        m_backView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        // Hidden first, so that it cannot appear as a window of its own once it has no parent.
        // Deletion waits for the event loop, but detaching takes effect now, so
        // pressedOverlayCount() drops to 0 at once.
        w->hide();
        w->deleteLater();
        w->setParent(nullptr);
    }
}

int FootNoteFrameView::pressedOverlayCount() const
{
    return m_backView ? int(m_backView->findChildren<QWidget *>(QString(),
                                                                Qt::FindDirectChildrenOnly)
                                .size())
                      : 0;
}

void FootNoteFrameView::setDropBorderWidth(double width)
{
    m_dropBorder = width;
    update();
}

void FootNoteFrameView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons get the default handling, which leaves the event for the parent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A double click reports its second press twice (press and double click): one overlay.
    if (!m_pressed)
        addPressedOverlay();
    m_pressed = true;
    event->accept();
}

void FootNoteFrameView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void FootNoteFrameView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only if its left press began on this card.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // Done before the position is checked, so a press dragged off the card loses its tint too.
    removePressedOverlays();
    event->accept();
    // A release outside the card is a cancelled press.
    if (rect().contains(event->position().toPoint()))
        scheduleTap(200);
}

void FootNoteFrameView::paintEvent(QPaintEvent *)
{
    if (m_dropBorder <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 255), m_dropBorder));
    p.setBrush(Qt::NoBrush);
    // Half the pen width keeps the whole outline inside the card, as in the background view.
    const double h = m_dropBorder / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), 4, 4);
}

// ----- FootNoteTextView -----

FootNoteTextView::FootNoteTextView(const QRectF &frame, bool labelMode, QWidget *parent)
    : HotwordLabel(parent, labelMode)
{
    setGeometry(frame.toRect());
    setTextSelectable(false);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tap = addCardTap(this);
    connect(m_tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        // The recogniser may report other states as well; acting on the end alone gives one action
        // per tap.
        if (r->state() == GestureRecognizer::State::Ended)
            handleTapGesture(r->locationInView(this));
    });
}

FootNoteTextView::~FootNoteTextView() = default;

// Finds the hot word under a point by laying the text out again and asking which character was
// hit. The font, margin and width must match the label's, or the lines would break elsewhere and a
// tap would pick the wrong word.
std::optional<HotWordEntry> FootNoteTextView::hotWordAt(QPointF pos) const
{
    const std::optional<HotWordList> list = hotWordsList();
    if (!list || list->isEmpty() || cleanText().isEmpty())
        return std::nullopt;
    // The label lays its text out as a text document of its width from its top-left corner.
    QTextDocument doc;
    doc.setDefaultFont(font());
    // A text document has a margin by default, which would shift every hit.
    doc.setDocumentMargin(0);
    if (const std::optional<AttributedString> shown = displayedAttributedText())
        toTextDocument(*shown, &doc);
    else
        doc.setPlainText(cleanText());
    doc.setTextWidth(width());
    // An exact hit gives -1 when the point is on no character, rather than the nearest one.
    const int index = doc.documentLayout()->hitTest(pos, Qt::ExactHit);
    return hotWordAtCharacterIndex(list, index);
}

// A hot word goes to the detection block. A tap elsewhere, or on a hot word when no block is set,
// counts as a tap on the card.
void FootNoteTextView::handleTapGesture(QPointF pos)
{
    if (const std::optional<HotWordEntry> hit = hotWordAt(pos)) {
        if (const DetectionBlock block = detectionBlock()) {
            // The range counts characters of the clean text: location 5 and length 3 take
            // characters 5 to 7.
            const QString word = cleanText().mid(hit->range.location, hit->range.length);
            block(hit->kind, word, hit->protocol, hit->range);
            return;
        }
    }
    if (m_frameView)
        m_frameView->scheduleTap(200);
}

void FootNoteTextView::mousePressEvent(QMouseEvent *event)
{
    if (m_frameView && event->button() == Qt::LeftButton)
        m_frameView->addPressedOverlay();
    // Accepting keeps the event from the card, whose own handler would add a second overlay and,
    // on release, schedule another tap.
    event->accept();
}

void FootNoteTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_frameView)
        m_frameView->removePressedOverlays();
    // Only the tint is handled here; the tap itself arrives through the recogniser.
    event->accept();
}

// ----- FootNoteScrollImage -----

FootNoteScrollImage::FootNoteScrollImage(const QRectF &frame, QWidget *parent)
    : QlUIScrollImageView(parent)
{
    setGeometry(frame.toRect());
    setAccessibleName(QStringLiteral("Rich comment"));
    m_tap = addCardTap(this);
    connect(m_tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        if (r->state() == GestureRecognizer::State::Ended)
            handleTapGesture();
    });
    // The view filters its own events, so the tint follows the press before the base class's
    // handlers see it.
    installEventFilter(this);
}

FootNoteScrollImage::~FootNoteScrollImage() = default;

void FootNoteScrollImage::handleTapGesture()
{
    // Unlike the text view, this acts at once instead of scheduling the tap.
    if (m_frameView)
        m_frameView->doTap();
}

bool FootNoteScrollImage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && m_frameView) {
        if (event->type() == QEvent::MouseButtonPress)
            m_frameView->addPressedOverlay();
        else if (event->type() == QEvent::MouseButtonRelease)
            m_frameView->removePressedOverlays();
    }
    // The press and release are only observed; whether they go further is left to the base class.
    return QlUIScrollImageView::eventFilter(watched, event);
}

// ----- LineView -----

LineView::LineView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPainterPath LineView::pathFromPoint(QPointF a, QPointF b)
{
    QPainterPath path(a);
    // Each control point keeps the height of its own end, two thirds of the way across, so the
    // curve leaves and arrives level. From (0, 0) to (90, 30) they are (60, 0) and (30, 30), which
    // gives an S shape.
    path.cubicTo(QPointF((a.x() + 2 * b.x()) / 3, a.y()), QPointF((2 * a.x() + b.x()) / 3, b.y()),
                 b);
    return path;
}

// ----- Clipping -----

QImage clipToRect(const QImage &image, const QRectF &rect)
{
    // Rounded to whole pixels: a width of 10.4 becomes 10, and one that rounds to 0 yields a null
    // image.
    const QSize size = rect.size().toSize();
    if (image.isNull() || size.isEmpty())
        return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it also leaves any part of the rectangle
    // outside the source transparent.
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Drawing at the negated origin moves the wanted corner to the top left: for a rectangle at
    // (20, 10), source pixel (20, 10) lands on (0, 0).
    p.drawImage(QPointF(-rect.x(), -rect.y()), image);
    p.end();
    return out;
}
