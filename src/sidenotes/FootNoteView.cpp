// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FootNoteView.h"

#include "FootNoteFrameView.h"
#include "FootNoteHost.h"
#include "FootNoteView_p.h"
#include "SideNotesSettings.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatLook.h>
#include <widgets/HotwordLabel.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace footnote {

// Translates the module's own colour names into theme roles and asks the application for the
// current colour. The result is looked up at each call, so a colour stored by a caller goes stale
// when the theme changes and has to be fetched again.
QColor themeColor(Colour role)
{
    QlTheme::Role r = QlTheme::Role::Notebook;
    switch (role) {
    case Colour::Notebook: r = QlTheme::Role::Notebook; break;
    case Colour::Text: r = QlTheme::Role::Text; break;
    case Colour::Background: r = QlTheme::Role::Background; break;
    case Colour::Tint: r = QlTheme::Role::Tint; break;
    case Colour::TintForSelected: r = QlTheme::Role::TintForSelected; break;
    case Colour::HighlightBlend: r = QlTheme::Role::HighlightBlend; break;
    case Colour::Shadow: r = QlTheme::Role::Shadow; break;
    }
    return AppDelegate::themeColor(r);
}

static QFont fontNamed(const QString &name, double size)
{
    QFont f(QlTheme::installedFamily(name));
    f.setPointSizeF(size);
    return f;
}

// Without an application delegate the name falls back to Helvetica, and either name still goes
// through installedFamily() in fontNamed().
QFont titleFont(double size)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return fontNamed(app ? app->titleFontName() : QStringLiteral("Helvetica"), size);
}

QFont commentFont(double size)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return fontNamed(app ? app->commentFontName() : QStringLiteral("Helvetica"), size);
}

QFont systemFont(double size)
{
    QFont f;
    f.setPointSizeF(size);
    return f;
}

bool uppercaseTitle()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->uppercaseTitle();
}

// Weights x by a and y by 1 - a in each channel, alpha included. With a = 0.88 and black as y, a
// red of 0.5 becomes 0.44. Keep a between 0 and 1 so that the result lies between the two colours.
QColor mix(const QColor &x, const QColor &y, double a)
{
    const double b = 1.0 - a;
    return QColor::fromRgbF(float(x.redF() * a + y.redF() * b), float(x.greenF() * a + y.greenF() * b),
                            float(x.blueF() * a + y.blueF() * b),
                            float(x.alphaF() * a + y.alphaF() * b));
}

static QFont fitFont(const QFont &font, const QString &text, double width);

// Shaping a title to see whether it fits is most of an entry's measuring; kept as the heights
// below are.
QFont fittedFont(const QFont &font, const QString &text, double width)
{
    // An empty text needs no fitting, and a width of zero or less could not be fitted; this also
    // keeps such widths away from the division in fitFont().
    if (text.isEmpty() || width <= 0)
        return font;
    static QHash<QString, QFont> fitted;
    // The unit separator keeps neighbouring fields from running together, and 17 digits tell any
    // two different widths apart. The text comes last, so a separator inside it cannot shift the
    // fields before it.
    const QString key = font.toString() + QChar(0x1f) + QString::number(width, 'g', 17) +
                        QChar(0x1f) + text;
    if (const auto hit = fitted.constFind(key); hit != fitted.constEnd())
        return hit.value();
    // The whole table is dropped once it holds 4096 entries. That bounds its memory at the price
    // of fitting the visible texts again.
    if (fitted.size() >= 4096)
        fitted.clear();
    const QFont out = fitFont(font, text, width);
    fitted.insert(key, out);
    return out;
}

// Shrinks the font until the longest single word fits the width, since word wrap can break between
// words but not inside one. The text as a whole may still take several lines; its height is
// measured separately with the font returned here.
static QFont fitFont(const QFont &font, const QString &text, double width)
{
    const QFontMetricsF fm(font);
    // A text that fits on one line has no word too wide; otherwise only words that could be
    // too wide are measured.
    if (fm.horizontalAdvance(text) <= width)
        return font;
    double longest = 0;
    // No character is taken to be wider than maxWidth(), so a word whose length times that value
    // fits needs no shaping. Such words leave longest at 0, which the test after the loop reads as
    // fitting.
    const double widest = fm.maxWidth();
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &word : text.split(space, Qt::SkipEmptyParts))
        if (word.size() * widest > width)
            longest = std::max(longest, fm.horizontalAdvance(word));
    if (longest <= width)
        return font;
    const double size = font.pointSizeF();
    // The lower limit is five sevenths of the size but at least 10, and not above the size itself:
    // 15 may shrink to about 10.7, 12 to 10, and 7 stays 7. The fit is rounded down to half
    // points: at size 15, a word 300 wide in a width of 238 gives 11.9, hence 11.5. A word 400
    // wide would ask for 8.5 and gets about 10.7, so it can still be too wide.
    const double smallest = std::min(size, std::max(10.0, size * 0.7142857142857143));
    // Widths scale with the size: the size that just fits, within the limits.
    const double fit = std::floor(size * width / longest * 2) / 2;
    QFont out = font;
    out.setPointSizeF(std::max(smallest, std::min(size, fit)));
    return out;
}

// One probe label of each kind serves every measurement (main thread only); made once.
template<typename Label>
static Label *measuringProbe()
{
    // Each label type has its own static probe, as the template is instantiated per type. The
    // guarded pointer turns null if the widget is destroyed, and the next call then makes a new
    // one.
    static QPointer<Label> probe;
    if (!probe) {
        probe = new Label;
        probe->setAttribute(Qt::WA_DontShowOnScreen);
        probe->setWordWrap(true);
    }
    return probe;
}

// Laying a text out in a label costs far more than the rest of an entry's measuring, and the
// column measures the same texts again at every update, scroll and rebuild: heights are kept
// per text, font, whole-point width (what the label lays out at) and screen resolution, and
// are what the probe answered, so both passes still agree with what is drawn.
constexpr qsizetype kRememberedHeights = 4096;

static QString heightKey(const QWidget *probe, const QFont &font, double width, const QString &text)
{
    // The width is truncated just as in the heightForWidth() calls, so 238.2 and 238.9 share an
    // entry. The screen values come from the probe, which is why callers fetch it before they
    // build the key.
    return font.toString() + QChar(0x1f) + QString::number(int(width)) + QChar(0x1f) +
           QString::number(probe->logicalDpiY()) + QChar(0x1f) +
           QString::number(probe->devicePixelRatioF()) + QChar(0x1f) + text;
}

static QHash<QString, double> &plainHeights()
{
    static QHash<QString, double> heights;
    return heights;
}

// One measured height for a text. rich is empty for a plain text; several of these can stand under
// one key, because the key holds the characters but not the attribute runs.
struct RowHeight
{
    std::optional<AttributedString> rich;
    double height = 0;
};

static QHash<QString, QList<RowHeight>> &rowHeights()
{
    static QHash<QString, QList<RowHeight>> heights;
    return heights;
}

static void remember(QHash<QString, double> &heights, const QString &key, double height)
{
    if (heights.size() >= kRememberedHeights)
        heights.clear();
    heights.insert(key, height);
}

// Answers the height the text takes when wrapped to the width, limited to 200: a text that needs
// 260 is given 200. A negative answer from the label becomes 0. The probe gets the same font and
// plain-text format as the label that is shown; changing one without the other makes the heights
// disagree.
double boundedTextHeight(const QFont &font, const QString &text, double width)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    // Laid out as the word-wrapping label that shows it.
    QLabel *probe = measuringProbe<QLabel>();
    const QString key = heightKey(probe, font, width, text);
    if (const auto hit = plainHeights().constFind(key); hit != plainHeights().constEnd())
        return hit.value();
    probe->setFont(font);
    probe->setTextFormat(Qt::PlainText);
    probe->setText(text);
    const double h = std::min(200, std::max(0, probe->heightForWidth(int(width))));
    remember(plainHeights(), key, h);
    return h;
}

// Sets up the label on the card and the hidden probe alike, so whatever changes a row's height
// belongs here rather than at one of the callers. When rich has a value it wins and text is
// ignored.
void configureTextRow(HotwordLabel *label, const QFont &font, const QColor &colour,
                      const QString &text, const std::optional<AttributedString> &rich)
{
    label->setFont(font);
    label->setTextColor(colour);
    // The probe is reused from one text to the next, so attributes are cleared before the new text
    // is set.
    label->setAttributes(QVariantMap());
    label->setValidProtocols({QStringLiteral("http"), QStringLiteral("https")});
    label->setEnableHashtag(true);
    if (rich) {
        if (!rich->isEmpty())
            label->setAttributedText(*rich);
    } else {
        label->setText(text);
    }
}

// Measures a row as configureTextRow() lays it out. Unlike boundedTextHeight() it sets no upper
// limit, so a caller that wants one applies it itself, as fillLink() does with 120.
double textRowHeight(const QFont &font, const QString &text,
                     const std::optional<AttributedString> &rich, double width)
{
    if ((rich && rich->isEmpty()) || (!rich && text.isEmpty()) || width <= 0)
        return 0;
    HotwordLabel *probe = measuringProbe<HotwordLabel>();
    // An attributed text is told apart by its runs too: its string alone names the slot.
    const QString key = heightKey(probe, font, width, rich ? rich->string() : text);
    // The lookup creates an empty list for a new key, so the key is already counted when the
    // table's size is tested below.
    QList<RowHeight> &slot = rowHeights()[key];
    for (const RowHeight &known : std::as_const(slot))
        if (known.rich == rich)
            return known.height;
    configureTextRow(probe, font, QColor(Qt::black), text, rich);
    const double h = std::max(0, probe->heightForWidth(int(width)));
    if (rowHeights().size() > kRememberedHeights)
        rowHeights().clear();
    // Looked up again instead of using slot: the clear() above may have destroyed the list that
    // slot refers to.
    rowHeights()[key].append({rich, h});
    return h;
}

// Scales run by run and cuts to whole points: 13 at a scale of 0.8 gives 10.4 and is stored as 10.
// A run without a size, or with one of zero or less, starts from defaultSize. The loop reads the
// runs of the source while the changes go into the copy, so it does not disturb its own iteration.
AttributedString withFontScale(const AttributedString &text, double scale, double defaultSize)
{
    AttributedString out = text;
    for (const AttributeRun &run : text.runs()) {
        const double size = run.attributes.value(TextAttribute::FontSize).toDouble();
        out.addAttribute(TextAttribute::FontSize, std::trunc((size > 0 ? size : defaultSize) * scale),
                         run.range);
    }
    return out;
}

} // namespace footnote

using namespace footnote;

// ----- Creation -----

FootNoteView::SizeClass FootNoteView::sizeClassForWidth(double columnWidth)
{
    // The limits are 50 and 300: a width of 50 is still collapsed, 51 to 299 is normal, and 300 is
    // wide.
    if (columnWidth <= 50)
        return SizeClass::Collapsed;
    return columnWidth < 300 ? SizeClass::Normal : SizeClass::Wide;
}

FootNoteView::FootNoteView(QlBookNote *note, const QRectF &frame, QWidget *parent,
                           double panelWidth)
    : QWidget(parent), m_note(note), m_panelWidth(panelWidth)
{
    // The order matters: init() creates the card and sets the entry frame that filling measures
    // against. The pass here is the measuring one; fillResource() runs the building pass later.
    init(frame);
    fillNote(false);
    setFrameYOff(-10, 10000);
}

FootNoteView::FootNoteView(const QVariantMap &link, const QRectF &frame, QWidget *parent,
                           double panelWidth)
    : QWidget(parent), m_link(normalizedLink(link)), m_isLink(true), m_panelWidth(panelWidth)
{
    init(frame);
    fillLink(false);
    setFrameYOff(-10, 10000);
}

// Brings a link with a bare "url" or "destPageNo" into the form fillLink() reads, keeping the
// original keys. A destPageNo of 12 gains type "ScrollTo" and pageNo 12. An existing "type" is
// left alone, "url" goes before "destPageNo", and a link with none of these stays without a type,
// which gives a card without text.
QVariantMap FootNoteView::normalizedLink(const QVariantMap &link)
{
    if (link.contains(QStringLiteral("type")))
        return link;
    QVariantMap out = link;
    if (link.contains(QStringLiteral("url"))) {
        out.insert(QStringLiteral("type"), QStringLiteral("LaunchURL"));
        out.insert(QStringLiteral("URL"), link.value(QStringLiteral("url")));
    } else if (link.contains(QStringLiteral("destPageNo"))) {
        out.insert(QStringLiteral("type"), QStringLiteral("ScrollTo"));
        out.insert(QStringLiteral("pageNo"), link.value(QStringLiteral("destPageNo")));
    }
    return out;
}

double FootNoteView::panelWidth() const
{
    // A width of zero or less means none was given, and the host's margin panel decides.
    return m_panelWidth > 0 ? m_panelWidth : host()->marginPanelWidth();
}

void FootNoteView::init(const QRectF &frame)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The column's list is a scroll area, whose viewport stands on the Base role; its texts
    // would take that role's partner, the palette's Text colour (black), instead of the
    // colours the entry gives them.
    setBackgroundRole(QPalette::Window);
    // Has to be set before relayoutBox(), which works out the widget's geometry from it.
    m_entryFrame = frame;
    makeCard();
    relayoutBox();
}

void FootNoteView::makeCard()
{
    m_card = new FootNoteFrameView(this);
    m_card->setNoteView(this);
    m_card->setClipsToBounds(true);
    m_card->show();
}

FootNoteView::~FootNoteView()
{
    // The card is a child widget and is destroyed only after this body, by the QWidget destructor,
    // so its pointer back to this view is cleared first.
    if (m_card)
        m_card->setNoteView(nullptr);
    if (m_audioTimer)
        m_audioTimer->stop();
    // Pending calls, such as the one clickLink() schedules, capture this and must not run once the
    // view is gone.
    DelayedCall::cancelAll(this);
    // The page badge is a child of the reader view, not of this widget, so Qt's parent ownership
    // does not remove it along with the entry.
    if (m_badgeOnBook)
        delete m_badgeOnBook.data();
}

FootNoteHost *FootNoteView::host() const
{
    return FootNoteHost::forView(this);
}

// Maps a key to its English source text and translates that. A key missing from the table is
// passed to the translator as it stands. Placeholders are left for the caller: "LinkPage" gives
// "Page %1" when no translation is installed.
QString FootNoteView::localized(const char *key)
{
    static const QHash<QString, const char *> texts = {
        {QStringLiteral("NoteHighlight"), "Add a comment"},
        {QStringLiteral("LinkPage"), "Page %1"},
    };
    const QString k = QString::fromUtf8(key);
    return QCoreApplication::translate("FootNoteView", texts.value(k, key));
}

QLabel *FootNoteView::titleLabel() const { return m_titleLabel; }
LineView *FootNoteView::lineView() const { return m_lineView; }
QPushButton *FootNoteView::audio() const { return m_audio; }
QLabel *FootNoteView::mediaImageView() const { return m_mediaImageView; }
BadgeView *FootNoteView::badge() const { return m_badge; }
BadgeView *FootNoteView::badgeOnBook() const { return m_badgeOnBook; }
BadgeView *FootNoteView::userBadge() const { return m_userBadge; }
QPushButton *FootNoteView::append() const { return m_append; }
// The connector line serves as the mark of a built entry: clearResource() drops it, and
// setNumber() then stores the number without touching badges.
bool FootNoteView::hasResource() const { return !m_lineView.isNull(); }

// ----- Geometry -----

void FootNoteView::setEntryFrame(const QRectF &frame)
{
    if (frame == m_entryFrame)
        return;
    // Forces the next setFrameYOff() to place everything again, even at an unchanged offset.
    m_placed = false;
    const bool resized = !qFuzzyCompare(frame.width(), m_entryFrame.width());
    m_entryFrame = frame;
    // Only a change of width touches the card here, and it is placed with the old box origin;
    // relayoutBox() then shifts it along with the other children if the origin moves.
    if (resized && m_card)
        m_card->setGeometry(QRectF(16, m_cardY, std::max(0.0, frame.width() - 32), m_cardHeight)
                                .translated(-m_boxOrigin)
                                .toRect());
    relayoutBox();
}

// In entry coordinates, whose origin is the entry's top left corner, not the widget's. An entry
// 300 wide has a card from x 16 to 284; below 32 the width stops at 0.
QRectF FootNoteView::cardFrame() const
{
    return QRectF(16, m_cardY, std::max(0.0, m_entryFrame.width() - 32), m_cardHeight);
}

QRectF FootNoteView::lineFrame() const
{
    return m_lineView ? m_lineFrame : QRectF();
}

QRectF FootNoteView::badgeFrame() const
{
    // geometry() is relative to the widget, so the box origin is added to get back to entry
    // coordinates.
    return m_badge ? QRectF(m_badge->geometry()).translated(m_boxOrigin) : QRectF();
}

// The widget covers the strip, the card and the number badge; children keep their entry
// coordinates through m_boxOrigin.
void FootNoteView::relayoutBox()
{
    // The strip, one unit high over the full width, is the least the widget covers, so it keeps a
    // height even when the card has none.
    QRectF box(0, 0, m_entryFrame.width(), 1);
    const QRectF card = cardFrame();
    QRectF badge = badgeFrame();
    QRectF line = lineFrame();
    box = box.united(card);
    if (!badge.isNull())
        box = box.united(badge);
    if (!line.isNull())
        box = box.united(line);
    // Rounding outwards to whole pixels makes the origin whole, so the shift below moves children
    // without losing fractions.
    box = box.toAlignedRect();
    const QPointF old = m_boxOrigin;
    m_boxOrigin = box.topLeft();
    // If the origin goes from (0, 0) to (0, -20), the widget's top moves up by 20 and the children
    // move down by 20 inside it, so they stay where they were on the screen.
    const QPointF shift = old - m_boxOrigin;
    if (!shift.isNull()) {
        for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            w->move(w->pos() + shift.toPoint());
    }
    setGeometry(box.translated(m_entryFrame.topLeft()).toRect());
}

void FootNoteView::placeCard(double h)
{
    // Leaves the widget's own box as it is; the relayoutBox() call in setFrameYOff() adapts it
    // after a fill.
    m_cardHeight = h;
    if (m_card)
        m_card->setGeometry(entryToWidget(cardFrame()).toRect());
}

// ----- The two passes -----

void FootNoteView::fillResource()
{
    // A note takes precedence over a link, and an entry with neither stays as it is.
    if (m_note)
        fillNote(true);
    else if (m_isLink)
        fillLink(true);
}

void FootNoteView::clearResource()
{
    // Both fields are set to values that cannot match, so the next setFrameYOff() and setFocus()
    // apply their work to the new widgets instead of taking the short way out.
    m_placed = false;
    m_focusApplied = -1;
    m_invitesComment = false;
    // An invalid colour makes setFocus() work the border colour out again, so a changed theme or
    // highlight style is picked up.
    m_mixed = QColor();
    dropBadges();
    if (m_card) {
        for (QWidget *w : m_card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            w->hide();
            // Deletion is deferred because a rebuild may be started from one of these widgets' own
            // signals. Detaching them at once keeps them out of the findChildren() searches in
            // textRows(), richRows() and hitTest() until then.
            w->deleteLater();
            w->setParent(nullptr);
        }
        m_card->setBackView(nullptr);
    }
    if (m_lineView) {
        m_lineView->hide();
        m_lineView->deleteLater();
        m_lineView->setParent(nullptr);
        m_lineView = nullptr;
    }
    // These pointed at children of the card that are now waiting for deletion, as did the button
    // keys of m_btnMap.
    m_titleLabel = nullptr;
    m_audio = nullptr;
    m_mediaImageView = nullptr;
    m_btnMap.clear();
    if (m_audioTimer) {
        m_audioTimer->stop();
        m_audioFrame = -1;
    }
}

// Only a footnote link that has a fragment and no contents yet counts as still loading; notes,
// other link types and footnotes without a fragment are finished from the start.
bool FootNoteView::loadingOver() const
{
    if (!m_isLink)
        return true;
    if (m_link.value(QStringLiteral("type")).toString() != QLatin1String("FootNote"))
        return true;
    if (!m_link.value(QStringLiteral("hasFragment")).toBool())
        return true;
    return !m_link.value(QStringLiteral("contents")).toString().isEmpty();
}

QList<FootNoteTextView *> FootNoteView::textRows() const
{
    return m_card ? m_card->findChildren<FootNoteTextView *>(QString(), Qt::FindDirectChildrenOnly)
                  : QList<FootNoteTextView *>();
}

QList<FootNoteScrollImage *> FootNoteView::richRows() const
{
    return m_card
               ? m_card->findChildren<FootNoteScrollImage *>(QString(), Qt::FindDirectChildrenOnly)
               : QList<FootNoteScrollImage *>();
}

// ----- Badges -----

QColor FootNoteView::mixedColor() const
{
    // Starts from the note's highlight colour, or from the theme background for a link or an
    // invalid colour, then darkens it by 12 percent so that it stands out as a border.
    const QColor background = themeColor(Colour::Background);
    QColor base = background;
    if (m_note) {
        AppDelegate *app = AppDelegate::sharedInstance();
        const QString theme = app ? app->currentTheme() : QStringLiteral("Default");
        const QColor c =
            QlHighlightStyle::highlightColor(m_note->highlight_style(), background, theme);
        if (c.isValid())
            base = c;
    }
    return mix(base, QColor(0, 0, 0), 0.88);
}

void FootNoteView::dropBadges()
{
    if (m_badge) {
        m_badge->hide();
        m_badge->deleteLater();
        m_badge->setParent(nullptr);
    }
    if (m_badgeOnBook) {
        m_badgeOnBook->hide();
        m_badgeOnBook->deleteLater();
        m_badgeOnBook->setParent(nullptr);
    }
    if (m_userBadge) {
        m_userBadge->hide();
        m_userBadge->deleteLater();
        m_userBadge->setParent(nullptr);
    }
    m_badge = nullptr;
    m_badgeOnBook = nullptr;
    m_userBadge = nullptr;
}

void FootNoteView::makeBadges(const QColor &c, double pageBadgeAlpha)
{
    // Old badges go first, so a rebuild does not leave a second number behind, and m_badgeOnBook
    // stays null on the early return below.
    dropBadges();
    const QString text = QString::number(m_number);
    const QColor textColour = themeColor(Colour::HighlightBlend);
    QColor border = c;
    border.setAlphaF(0.5f);
    const QRectF card = cardFrame();
    m_badge = new BadgeView(text, textColour, c, false, c, 0.7, false, this);
    m_badge->setBadgeBorderColor(border);
    m_badge->setAccessibleName(QStringLiteral("Side note number %1").arg(m_number));
    // Centres the 22 by 22 badge across the card's right edge: for a card ending at x 284 it runs
    // from 273 to 295.
    m_badge->setGeometry(
        entryToWidget(QRectF(card.x() + card.width() - 11, card.y() - 11, 22, 22)).toRect());
    m_badge->setVisible(!m_badgesClosed);

    FootNoteHost *h = host();
    const bool hideOnBook =
        UserDefaults::standardUserDefaults()->boolForKey(SideNotesSettings::kHideNumberOnBook);
    QWidget *readerView = h->readerView();
    // The number on the page is left out when the user setting hides it, when a web download
    // controller is present, or when there is no reader view to hold it.
    if (hideOnBook || h->hasWebDownloadController() || !readerView)
        return;
    QColor fill = c;
    fill.setAlphaF(float(pageBadgeAlpha));
    m_badgeOnBook = new BadgeView(text, textColour, fill, false, c, 0.7, false, readerView);
    m_badgeOnBook->setBadgeBorderColor(border);
    m_badgeOnBook->setAccessibleName(QStringLiteral("Note number %1 on the page").arg(m_number));
    // Starts just outside the left edge of the reader view, out of sight until placePageBadge()
    // works out its real place.
    m_badgeOnBook->setGeometry(QRect(-22, 0, 22, 22));
    m_badgeOnBook->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badgeOnBook->setVisible(!m_badgesClosed);
}

void FootNoteView::showBadges(bool show)
{
    if (m_badge)
        m_badge->setVisible(show);
    // The page badge has two more conditions than the card's: its place must fall inside the
    // reader view and this entry must itself be visible.
    if (m_badgeOnBook)
        m_badgeOnBook->setVisible(show && m_pageBadgeInside && isVisible());
}

void FootNoteView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page may have moved while the entry was hidden, and hideEvent() has hidden the page
    // badge, so its place and visibility are both worked out again.
    placePageBadge();
}

void FootNoteView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A column that is not shown leaves no numbers on the page: they would stand where its
    // hidden cards were laid out, beside no note, and stay as the pages turn.
    if (m_badgeOnBook)
        m_badgeOnBook->hide();
}

void FootNoteView::closeFootBadge()
{
    // The flag outlives the badges themselves: makeBadges() and placePageBadge() read it, so
    // rebuilt or moved badges stay closed until openFootBadge() or an unlocked setNumber().
    m_badgesClosed = true;
    showBadges(false);
}

void FootNoteView::openFootBadge()
{
    m_badgesClosed = false;
    showBadges(true);
}

void FootNoteView::setNumber(int n)
{
    // Stored before the test for a built entry, so that badges made later carry this number.
    m_number = n;
    if (!hasResource())
        return;
    // Unless the host locks the badges, a new number opens them again.
    if (!host()->badgeLock()) {
        m_badgesClosed = false;
        showBadges(true);
    }
    const QString text = QString::number(n);
    for (BadgeView *b : {m_badge.data(), m_badgeOnBook.data()}) {
        if (!b || (b->badgeText() == text && b->size() == QSize(22, 22)))
            continue;
        // The automatic sizing may alter the badge's geometry, so its position is kept and the
        // fixed size of 22 by 22 is put back afterwards.
        const QPoint origin = b->pos();
        b->autoBadgeSizeWithString(text);
        b->setGeometry(QRect(origin, QSize(22, 22)));
    }
    // Screen readers announce the new number, not the one the badge was built with.
    const QString name = QStringLiteral("Side note number %1").arg(n);
    if (m_badge && m_badge->accessibleName() != name)
        m_badge->setAccessibleName(name);
    const QString pageName = QStringLiteral("Note number %1 on the page").arg(n);
    if (m_badgeOnBook && m_badgeOnBook->accessibleName() != pageName)
        m_badgeOnBook->setAccessibleName(pageName);
}

void FootNoteView::setFocus(bool focus)
{
    m_focus = focus;
    auto *back = qobject_cast<FootNoteBackView *>(m_card ? m_card->backView() : nullptr);
    // m_focusApplied is -1 after a rebuild and 0 or 1 afterwards, so the border is set once per
    // change of focus and once for each new back view.
    if (back && m_focusApplied != int(focus)) {
        if (!m_mixed.isValid())
            m_mixed = mixedColor();
        back->setCornerRadius(4);
        back->setBorder(focus ? 2 : 1, m_mixed);
        m_focusApplied = int(focus);
    }
    if (m_append)
        m_append->hide();
}

// ----- Placement -----

void FootNoteView::setFrameYOff(double y, double maxHeight)
{
    // y is the card's top in entry coordinates. Everything that hangs on it follows in order:
    // badge, connector, widget box, card and finally the page badge.
    Q_UNUSED(maxHeight)
    if (m_placed && y == m_cardY) {
        // Only the page may have moved under the page badge.
        placePageBadge();
        return;
    }
    m_cardY = y;
    const QRectF card = cardFrame();
    // The horizontal position is turned into entry coordinates and back unchanged; only the
    // vertical one follows the card.
    if (m_badge)
        m_badge->move(entryToWidget(QPointF(m_badge->x() + m_boxOrigin.x(), card.y() - 10))
                          .toPoint());
    if (m_lineView) {
        // The connector spans from the strip to the card's top + 10.
        const double t = y + 10;
        m_lineView->setFlip(t < 0);
        // Half a unit is added at both ends. A y of 40 gives t = 50 and a line from -0.5 to 50.5;
        // a y of -30 gives t = -20 and a flipped line from -20.5 to 0.5; a y of -10 leaves a line
        // one unit high.
        m_lineFrame = t < 0 ? QRectF(-20, t - 0.5, 20, 1 - t) : QRectF(-20, -0.5, 20, t + 1);
        m_lineView->setGeometry(entryToWidget(m_lineFrame).toRect());
        m_lineView->update();
    }
    // Comes after the badge and connector because their frames enter the box. It can change the
    // box origin, so the card is placed only afterwards, with the new one.
    relayoutBox();
    if (m_card)
        m_card->setGeometry(entryToWidget(cardFrame()).toRect());
    m_placed = true;
    placePageBadge();
}

void FootNoteView::placePageBadge()
{
    if (!m_badgeOnBook || !m_lineView)
        return;
    QWidget *readerView = m_badgeOnBook->parentWidget();
    if (!readerView)
        return;
    const QRectF line = m_lineFrame;
    // Picks the connector's end at the strip, whichever way it runs, so the page badge stays level
    // with the entry and not with the card.
    const double y = (m_lineView->flip() ? line.bottom() : line.top()) - 10;
    const QRectF inEntry(line.x() + m_xoff, y, m_badgeOnBook->width(), m_badgeOnBook->height());
    // The reader view need not be an ancestor of this widget, so the position goes through global
    // coordinates.
    const QPoint global = mapToGlobal(entryToWidget(inEntry.topLeft()).toPoint());
    const QRect frame(readerView->mapFromGlobal(global), inEntry.size().toSize());
    m_badgeOnBook->setGeometry(frame);
    m_pageBadgeInside = frame.intersects(readerView->rect());
    m_badgeOnBook->setVisible(!m_badgesClosed && m_pageBadgeInside && isVisible());
}

// ----- Hit testing -----

QWidget *FootNoteView::hitTest(QPointF p) const
{
    // p is in entry coordinates, as cardFrame() is; children are moved by the card's top left
    // corner to match.
    if (isHidden() || !m_card)
        return nullptr;
    const QRectF card = cardFrame();
    if (m_audio && m_audio->isVisible()) {
        const QRectF audio = QRectF(m_audio->geometry()).translated(card.topLeft());
        if (audio.contains(p))
            return m_audio;
    }
    const QList<QWidget *> children =
        m_card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Goes backwards because later siblings are stacked above earlier ones, so the topmost widget
    // wins. Only buttons, text rows and scrolling images count; over anything else the card itself
    // is the answer.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QWidget *w = *it;
        if (w->isHidden())
            continue;
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<HotwordLabel *>(w) &&
            !qobject_cast<QlUIScrollImageView *>(w))
            continue;
        const QRectF frame = QRectF(w->geometry()).translated(card.topLeft());
        // The card clips its children, so the part of a child beyond the card's edge must not take
        // the hit.
        if (frame.contains(p) && card.contains(p))
            return w;
    }
    return card.contains(p) ? m_card : nullptr;
}

// ----- Actions -----

void FootNoteView::hotWordTapped(int kind, const QString &text)
{
    // Words in a link card do not react while the host is in a review mode; those in a note card
    // still do.
    if (m_isLink && host()->reviewMode() != 0)
        return;
    if (kind == 1) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateSearch"), this, {{QStringLiteral("text"), text}});
    } else if (kind == 2) {
        FootNoteAddress::open(this, text);
    }
}

void FootNoteView::clickLink(QAbstractButton *button)
{
    // A button that is not in the map gives an empty id, which ends the call.
    const QString linkedId = m_btnMap.value(button);
    if (linkedId.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = host()->modelTool();
    QlBookNote *linked = tool ? tool->getNoteFromId(linkedId) : nullptr;
    if (!linked)
        return;
    QVariantMap info{{QStringLiteral("noteid"), linked->noteid()},
                     {QStringLiteral("topicid"), linked->topicid()},
                     {QStringLiteral("noselect"), false}};
    if (!linked->startpage().isValid() || linked->startpage().isNull())
        info.insert(QStringLiteral("MindMap"), true);
    // info is captured by value, so the delayed call does not need the linked note to be still
    // there. The destructor cancels the call if the entry goes first.
    DelayedCall::perform(this, QStringLiteral("delayOpenBookDigest"), 100,
                         [this, info] { delayOpenBookDigest(info); });
}

void FootNoteView::delayOpenBookDigest(const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OpenBookDigestView"),
                                                              this, info);
}

void FootNoteView::appendComment()
{
    host()->setEditingFootNoteView(this);
}

void FootNoteView::goMindmap()
{
    if (!m_note)
        return;
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    nc->postNotificationName(
        QStringLiteral("GoMindMap"), this,
        {{QStringLiteral("notes"),
          QVariantList{QVariant::fromValue(m_note->objectId())}}});
    nc->postNotificationName(QStringLiteral("CancelEditNote"), this);
}

QImage FootNoteView::blendedImage(const QImage &image)
{
    return FlatLook::multiplied(image, themeColor(Colour::HighlightBlend));
}

// Blank entries do not count: a list of "a", a single space and an empty string gives 1.
int FootNoteView::getLinksCount(const QStringList &links)
{
    int n = 0;
    for (const QString &s : links)
        if (!s.trimmed().isEmpty())
            ++n;
    return n;
}

void FootNoteView::didLoadHtml(FootNoteScrollImage *target, const QImage &image)
{
    // A null image leaves the row with the picture it already shows.
    if (!target || image.isNull())
        return;
    target->setImage(image);
}

// ----- Audio -----

void FootNoteView::playOrStopAudio()
{
    FootNoteHost *h = host();
    if (h->speaking() || !m_note)
        return;
    std::shared_ptr<QlModelTool> tool = h->modelTool();
    // The callback holds its own share of the model tool, which keeps it alive as long as the
    // player keeps the callback. Without a tool it yields empty data.
    NotePlayer::sharedInstance().playStopAudioList(
        m_note->getAudioLst(), m_note->noteid(), [tool](const QString &hash) {
            return tool ? tool->getMediaFromHash(hash) : QByteArray();
        });
    // The timer is made on first use and then kept: clearResource() only stops it, and a later
    // start() runs it again.
    if (!m_audioTimer) {
        m_audioTimer = new QTimer(this);
        m_audioTimer->setInterval(300);
        connect(m_audioTimer, &QTimer::timeout, this, [this] { checkAudioPlayTimer(); });
    }
    m_audioTimer->start();
}

// ----- Drops -----

QlDropTarget *FootNoteView::checkDragging(const QVariantMap &info)
{
    const auto *mime =
        qobject_cast<const QMimeData *>(info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    // Book links are refused before anything else is looked at; after that only a note whose host
    // allows editing can take a drop.
    if (mime && mime->hasFormat(pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"))))
        return nullptr;
    if (!m_note || host()->notEditable())
        return nullptr;
    QWidget *top = window();
    const QPointF inWidget = mapFrom(top, info.value(QStringLiteral("draggingLocation")).toPointF());
    // The dragging location is given for the window. It is mapped into the widget and then into
    // entry coordinates: with a box origin of (0, -20), widget point (30, 5) becomes (30, -15).
    const QPointF p = inWidget + m_boxOrigin;
    if (!cardFrame().contains(p)) {
        return nullptr;
    }
    // The border marks the target until exitDragging() or performDragOperation() sets it back to
    // 0.
    m_card->setDropBorderWidth(1.5);
    return this;
}

void FootNoteView::exitDragging(const QVariantMap &info)
{
    Q_UNUSED(info)
    if (m_card)
        m_card->setDropBorderWidth(0);
}

bool FootNoteView::performDragOperation(const QVariantMap &info)
{
    if (!m_note)
        return false;
    if (m_card)
        m_card->setDropBorderWidth(0);
    // Works on a copy, which receives the note's identity and loses the selection flag before it
    // is posted to observers.
    QVariantMap out = info;
    out.insert(QStringLiteral("note"), QVariant::fromValue(m_note->objectId()));
    out.insert(QStringLiteral("noteid"), m_note->noteid());
    out.remove(QStringLiteral("draggingFromSelection"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), this,
                                                              out);
    return true;
}

void FootNoteView::removeFromSuperview()
{
    // The page badge lives in the reader view and would otherwise stay on the page until this
    // entry's deferred deletion.
    if (m_badgeOnBook) {
        m_badgeOnBook->hide();
        m_badgeOnBook->deleteLater();
        m_badgeOnBook = nullptr;
    }
    hide();
    setParent(nullptr);
    deleteLater();
}

void FootNoteView::updateAccessibleName()
{
    // Line breaks and runs of spaces become single spaces, and the name is cut to 200 characters.
    // It is set only when it differs, so assistive technology is not told of a change that did not
    // happen.
    const QString simple = m_accessibleText.simplified();
    const QString name = simple.isEmpty() ? QStringLiteral("Side note") : simple.left(200);
    if (accessibleName() != name)
        setAccessibleName(name);
    if (m_card && m_card->accessibleName() != name)
        m_card->setAccessibleName(name);
}
