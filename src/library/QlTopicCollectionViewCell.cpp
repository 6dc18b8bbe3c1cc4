// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane's grid cell, chooser row and title editor.
#include "QlTopicCollectionViewCell.h"

#include <widgets/WidgetImages.h>

#include "CollectionCell.h"
#include "QlUITopicSelectController.h"
#include "ShelfGridView.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/BoundedMemo.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/BadgeView.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/DragListSelection.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStaticText>
#include <QStyle>
#include <QTextOption>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {

QColor cellMix(const QColor &a, const QColor &b, double p)
{
    return QColor::fromRgbF(float(a.redF() * p + b.redF() * (1 - p)), float(a.greenF() * p + b.greenF() * (1 - p)),
                            float(a.blueF() * p + b.blueF() * (1 - p)), float(a.alphaF() * p + b.alphaF() * (1 - p)));
}

QColor cellWithAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

QlTopic *cellLookUp(const QString &topicid)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    return tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
}

} // namespace

// The theme colours a notebook cell draws with, made once per theme instead of at every fill.
const QlTopicCollectionViewCell::Look &QlTopicCollectionViewCell::look()
{
    static Look kept;
    static QString keptTheme;
    static bool made = false;
    AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = QlTheme::normalizedName(app ? app->currentTheme() : QString());
    if (made && theme == keptTheme)
        return kept;
    const QColor mindMap = AppDelegate::themeColor(QlTheme::Role::MindMap);
    const QColor notebook = AppDelegate::themeColor(QlTheme::Role::Notebook);
    const QColor darkHeader = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    kept.background = theme == QLatin1String("Gray") ? cellMix(mindMap, Qt::black, 0.7) : mindMap;
    kept.text = AppDelegate::themeColor(QlTheme::Role::Text);
    kept.tags = AppDelegate::themeColor(QlTheme::Role::Tint);
    kept.coverBack = cellMix(notebook, mindMap, 0.8);
    // As a style sheet takes it: the alpha rounded to a byte.
    kept.coverBorder = QColor(cellWithAlpha(darkHeader, 0.5).name(QColor::HexArgb));
    kept.countBack = cellMix(darkHeader, notebook, 0.3);
    kept.formatBack = AppDelegate::themeColor(QlTheme::Role::TintForSelected);
    kept.line = cellWithAlpha(AppDelegate::themeColor(QlTheme::Role::OutlineSeparator), 0.7);
    kept.hover = cellWithAlpha(darkHeader, 0.03);
    kept.gray = cellWithAlpha(notebook, 0.7);
    kept.blend = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
    keptTheme = theme;
    made = true;
    return kept;
}

namespace {

bool cellCloudUsed()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->useiCloud();
}

bool cellCloudSignedIn()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->syncServices().isCloudAuthenticated();
}

} // namespace

int syncDisplayIndex(int stored)
{
    return stored == 0 ? 1 : stored == 1 ? 0 : stored;
}

int syncStoredValue(int displayIndex)
{
    return syncDisplayIndex(displayIndex);
}

// ---- Grid cell ----

namespace {

// The parts of a cell, in its own coordinates.
struct CellRects
{
    QRect mark, square, picture, title, tags, count, cloud, more;
};

CellRects cellRects(int W, int H, bool list)
{
    const int y0 = list ? 15 : 0;
    CellRects r;
    r.mark = QRect(0, y0, 32, 32);
    r.square = QRect(0, y0, 30, 30);
    r.picture = QRect(10, 10, W - 20, H - 80);
    if (list) {
        r.title = QRect(40, 15, W - 160, 25);
        r.count = QRect(W - 70, 15, 30, 30);
        r.tags = QRect(40, H - 20, 120, 20);
        r.more = QRect(W - 30, 15, 30, 30);
        r.cloud = QRect(W - 104, 21, 18, 18);
    } else {
        r.title = QRect(10, H - 60, W - 20, 36);
        r.count = QRect(W - 30, 0, 30, 30);
        r.tags = QRect(10, H - 23, W - 40, 20);
        r.more = QRect(W - 30, H - 30, 30, 30);
        r.cloud = QRect(W / 2 - 9, H - 21, 18, 18);
    }
    return r;
}

// Fades the map's picture out towards a square drawn over its corner, so that a node passing
// under the square is not left as a sliver beside it. `background` is what the picture lies on.
void cellClearAround(QPainter &p, const QRect &square, const QRect &picture, const QColor &background)
{
    // Wholly covered for its first few points (a sliver goes), then fading.
    constexpr qreal kFade = 12;
    constexpr qreal kCovered = 0.4;
    if (!(square.adjusted(-int(kFade), -int(kFade), int(kFade), int(kFade)).intersects(picture)))
        return;
    QColor clear = background;
    clear.setAlpha(0);
    const QRectF s(square);
    p.save();
    p.setClipRect(picture, Qt::IntersectClip);
    auto band = [&](const QRectF &r, const QPointF &from, const QPointF &to) {
        QLinearGradient g(from, to);
        g.setColorAt(0, background);
        g.setColorAt(kCovered, background);
        g.setColorAt(1, clear);
        p.fillRect(r, g);
    };
    band({s.left() - kFade, s.top(), kFade, s.height()}, {s.left(), 0}, {s.left() - kFade, 0});
    band({s.right(), s.top(), kFade, s.height()}, {s.right(), 0}, {s.right() + kFade, 0});
    band({s.left(), s.top() - kFade, s.width(), kFade}, {0, s.top()}, {0, s.top() - kFade});
    band({s.left(), s.bottom(), s.width(), kFade}, {0, s.bottom()}, {0, s.bottom() + kFade});
    for (const QPointF &c : {s.topLeft(), s.topRight(), s.bottomLeft(), s.bottomRight()}) {
        QRadialGradient g(c, kFade);
        g.setColorAt(0, background);
        g.setColorAt(kCovered, background);
        g.setColorAt(1, clear);
        const qreal x = c.x() == s.left() ? c.x() - kFade : c.x();
        const qreal y = c.y() == s.top() ? c.y() - kFade : c.y();
        p.fillRect(QRectF(x, y, kFade, kFade), g);
    }
    p.restore();
}

// A badge drawn as the badge widget draws itself (through an image of its size), kept until
// its text, colours or scale change.
void cellBadge(QPainter &p, const BadgeView *badge, const QRect &box, const QSizeF &size, qreal dpr, QImage *layer,
               QString *key)
{
    const QString k = QStringLiteral("%1|%2|%3|%4x%5|%6")
                          .arg(badge->badgeText())
                          .arg(badge->badgeTextColor().rgba())
                          .arg(badge->badgeInsetColor().rgba())
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dpr);
    if (k != *key || layer->isNull()) {
        *layer = QImage(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                        QImage::Format_ARGB32_Premultiplied);
        layer->setDevicePixelRatio(dpr);
        layer->fill(Qt::transparent);
        QPainter lp(layer);
        badge->drawBadge(lp, QRectF(QPointF(0, 0), size));
        *key = k;
    }
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(box.topLeft(), *layer);
    p.restore();
}

// Titles and tag lines come into view again and again while the grid scrolls: each is laid out
// (or elided) once per text, width and font and shared by every cell that shows it.
using CellTextKey = QlTopicCollectionViewCell::TextKey;

} // namespace

size_t qHash(const QlTopicCollectionViewCell::TextKey &k, size_t seed) noexcept
{
    return qHashMulti(seed, k.text, k.width, k.height, k.font);
}

QString QlTopicCollectionViewCell::fittedTitle(const QString &text, const QSize &box, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int most = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int rest = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        if (lines.size() == most - 1) {
            // The last line the box holds: cut only when the text goes on past it.
            if (line.textStart() + line.textLength() < text.size())
                rest = line.textStart();
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (rest < 0)
        return text;
    lines.append(metrics.elidedText(text.mid(rest).trimmed(), Qt::ElideMiddle, box.width()));
    return lines.join(QChar(QChar::LineSeparator));
}

namespace {

// A line laid out for `key`: wrapped and centred within the key's width, or (width -1) one
// line from the left.
QStaticText cellTextLayout(const CellTextKey &key)
{
    static BoundedMemo<CellTextKey, QStaticText> layouts(2048);
    return layouts.value(key, [&key] {
        QStaticText layout(key.height > 0 ? QlTopicCollectionViewCell::fittedTitle(
                                                key.text, QSize(key.width, key.height), key.font)
                                          : key.text);
        layout.setTextFormat(Qt::PlainText);
        if (key.width >= 0) {
            QTextOption centred(Qt::AlignHCenter);
            centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(centred);
            layout.setTextWidth(key.width);
        }
        layout.setPerformanceHint(QStaticText::AggressiveCaching);
        layout.prepare(QTransform(), key.font);
        return layout;
    });
}

QString cellElided(const QString &text, int width, const QFont &font)
{
    static BoundedMemo<CellTextKey, QString> elided(2048);
    return elided.value(CellTextKey{text, width, font},
                        [&] { return QFontMetrics(font).elidedText(text, Qt::ElideRight, width); });
}

// A picture centred in a box and cut to it, as a centred label shows one.
void cellCentred(QPainter &p, const QRect &box, const QPixmap &pm, Qt::Alignment align = Qt::AlignCenter)
{
    if (pm.isNull())
        return;
    const QSize size = pm.deviceIndependentSize().toSize();
    const QRect at = QStyle::alignedRect(Qt::LeftToRight, align, size, box);
    if (box.contains(at)) {
        p.drawPixmap(at, pm);
        return;
    }
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.drawPixmap(at, pm);
    p.restore();
}

} // namespace

namespace {

// The more button looks the same in every cell at rest: there its cell draws a picture of the
// button made once per look (outside any paint) with the rest of the cell, and the button
// paints nothing of its own; pressed, focused, under the mouse or disabled it paints itself in
// full, and its cell leaves the picture out.
class CellMoreButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

    // The picture the cell draws where the button stands (null: the button paints itself).
    // The cell asks at each paint; a change of the answer repaints the cell.
    QPixmap restLook()
    {
        m_cellDrewLook = atRest();
        return m_cellDrewLook ? m_look : QPixmap();
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QPushButton::event(event);
        if (atRest() != m_cellDrewLook && parentWidget())
            parentWidget()->update(geometry());
        return handled;
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        takeLook();
    }

    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
            event->type() == QEvent::StyleChange)
            takeLook();
    }

    void showEvent(QShowEvent *event) override
    {
        QPushButton::showEvent(event);
        if (m_lookOwed)
            takeLook();
    }

    void paintEvent(QPaintEvent *event) override
    {
        if (m_drawing || !m_cellDrewLook || !atRest())
            QPushButton::paintEvent(event);
    }

private:
    bool atRest() const
    {
        return !m_look.isNull() && !isHidden() && !isDown() && !isChecked() && !hasFocus() && !underMouse() &&
               isEnabled() && m_look.devicePixelRatio() == devicePixelRatioF();
    }

    void takeLook()
    {
        if (m_drawing) // a render sends the resize it still owes
            return;
        if (size().isEmpty()) {
            m_look = QPixmap();
            return;
        }
        const qreal dpr = devicePixelRatioF();
        const QPalette &pal = palette();
        const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6/%7/")
                                .arg(width())
                                .arg(height())
                                .arg(dpr)
                                .arg(pal.color(QPalette::ButtonText).rgba())
                                .arg(pal.color(QPalette::Button).rgba())
                                .arg(pal.color(QPalette::Window).rgba())
                                .arg(int(isFlat()))
                            + font().key() + QLatin1Char('/') + text();
        static QHash<QString, QPixmap> looks;
        auto it = looks.constFind(key);
        if (it == looks.constEnd()) {
            // Rendering a hidden widget lays its whole window out first, and the grid takes
            // and re-parents cells as it lays out, each asking for its look again from inside
            // this one: a new look is drawn only once the button shows, and until then the
            // button paints itself.
            if (!isVisible() || s_drawing) {
                m_look = QPixmap();
                m_lookOwed = true;
                return;
            }
            QPixmap pm(size() * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            m_drawing = s_drawing = true;
            render(&pm, QPoint(), QRegion(), QWidget::RenderFlags());
            m_drawing = s_drawing = false;
            if (looks.size() >= 64)
                looks.clear();
            it = looks.insert(key, pm);
        }
        m_look = *it;
        m_lookOwed = false;
        if (parentWidget())
            parentWidget()->update(geometry());
    }

    static inline bool s_drawing = false; // some button is drawing its look (main thread only)
    bool m_drawing = false;
    bool m_lookOwed = false;
    bool m_cellDrewLook = false;
    QPixmap m_look;
};

} // namespace

QlTopicCollectionViewCell::QlTopicCollectionViewCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("topicCell"));
    // The badges are never shown as widgets: the cell draws them from their state.
    m_noteBadge = new BadgeView(QString(), 0.8, false, this);
    m_noteBadge->setBadgeFrame(false);
    m_noteBadge->setBadgeBorder(false);
    m_noteBadge->hide();
    m_dueBadge = new BadgeView(QString(), 0.8, false, this);
    m_dueBadge->setBadgeFrame(false);
    m_dueBadge->setBadgeBorder(false);
    m_dueBadge->hide();
    m_formatBadge = new BadgeView(tr("Note"), 0.8, false, this);
    m_formatBadge->setBadgeFrame(false);
    m_formatBadge->setBadgeBorder(false);
    m_formatBadge->hide();
    m_moreButton = new CellMoreButton(QStringLiteral("⋯"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setAccessibleName(tr("More"));
    m_moreButton->setFlat(true);
    connect(m_moreButton, &QPushButton::clicked, this, [this] { more(); });
    setAccessibleDescription(tr("Notebook"));
    registerCommands();
}

QlTopicCollectionViewCell::~QlTopicCollectionViewCell()
{
    if (m_controller)
        m_controller->cancelCellJobs(this);
}

QlTopic *QlTopicCollectionViewCell::topic() const
{
    return cellLookUp(m_topicid);
}

bool QlTopicCollectionViewCell::listForm() const
{
    return m_controller && m_controller->listMode();
}

QRect QlTopicCollectionViewCell::titleRect() const
{
    return cellRects(width(), height(), listForm()).title;
}

QString QlTopicCollectionViewCell::cloudMarkName() const
{
    return !m_cloudShown ? QString() : m_cloudShared ? tr("Shared notebook") : tr("Synced with the cloud");
}

void QlTopicCollectionViewCell::prepareForReuse()
{
    if (m_controller) {
        m_controller->removePopover();
        m_controller->cancelCellJobs(this);
    }
    m_topicid.clear();
}

void QlTopicCollectionViewCell::fill(QlUITopicSelectController *pane, const QString &topicid)
{
    fill(pane, topicid, cellLookUp(topicid));
}

void QlTopicCollectionViewCell::fill(QlUITopicSelectController *pane, const QString &topicid, QlTopic *t)
{
    if (pane && pane->hasPopover() && m_topicid != topicid)
        pane->removePopover();
    // A cell shown for another notebook lets go of what it asked for the earlier one.
    if (m_controller && (m_controller != pane || m_topicid != topicid))
        m_controller->cancelCellJobs(this);
    m_controller = pane;
    m_topicid = topicid;
    const bool editing = pane->isEditing();
    const bool list = pane->listMode();
    const bool decks = pane->exerciseMode();
    m_list = list;
    m_deck = decks;
    m_selectionShown = editing;
    m_moreButton->setVisible(!editing);
    m_title = t ? t->title() : QString();
    setAccessibleName(m_title);

    // Cloud mark: only with the cloud in use, signed in, and a notebook that syncs.
    int m = t ? syncDisplayIndex(t->syncmode().isValid() ? t->syncmode().toInt() : 0) : 0;
    if (cellCloudUsed() && m > 1)
        m = 1;
    m_cloudShown = cellCloudUsed() && cellCloudSignedIn() && m != 0;
    if (m_cloudShown)
        showCloudMark(false);
    if (AppDelegate *shell = m_cloudShown ? AppDelegate::sharedInstance() : nullptr) {
        // Asked on the sync thread; the answer may come for a cell now showing another notebook.
        QPointer<QlTopicCollectionViewCell> self(this);
        shell->syncServices().isTopicShare(topicid, [self, topicid](bool shared) {
            if (self && self->m_topicid == topicid && shared)
                self->showCloudMark(true);
        });
    }

    m_look = look();
    m_titleFont = font();
    m_titleFont.setPixelSize(13);
    // The more button's title in the theme's tint (a palette change costs a polish: only when new).
    if (m_moreButton->palette().color(QPalette::ButtonText) != m_look.tags) {
        QPalette bp = m_moreButton->palette();
        bp.setColor(QPalette::ButtonText, m_look.tags);
        m_moreButton->setPalette(bp);
    }

    // Cover (grid form, notebooks).
    const bool coverShown = !list && !decks;
    m_coverShown = coverShown && !editing;
    m_cover = QPixmap();
    if (coverShown) {
        const QImage cover = pane->cachedCover(topicid);
        setCover(cover);
        if (cover.isNull())
            pane->requestCover(this, topicid);
    }

    // The "Note" mark of the list form.
    m_formatBadge->setBadgeTextColor(m_look.blend);
    m_formatBadge->setBadgeInsetColor(m_look.formatBack);
    m_formatShown = list && !editing && !decks;

    // Mind-map picture (grid form).
    m_picture = QPixmap();
    if (!list) {
        const QImage picture = pane->cachedPicture(topicid);
        if (!picture.isNull())
            setPicture(picture);
        if (picture.isNull() || pane->pictureOutdated(topicid))
            pane->requestPicture(this, topicid, false);
    }
    // A grid cell covers itself: nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !list);

    // Note count.
    m_noteBadge->setBadgeTextColor(m_look.blend);
    m_noteBadge->setBadgeInsetColor(m_look.countBack);
    qint64 count = 0;
    const bool known = pane->cachedCount(topicid, &count);
    setNoteCount(count);
    if (!known)
        pane->requestCount(topicid);

    // Due count of a deck: red with due cards, green without.
    m_dueCount = -1;
    m_dueShown = false;
    m_dueSquare = QColor();
    if (decks) {
        qint64 due = 0;
        if (pane->cachedDue(topicid, &due)) {
            m_dueCount = int(due);
            const QColor blend = m_look.blend;
            m_dueSquare = due > 0 ? QColor::fromRgbF(float(blend.redF() * 221 / 255), float(blend.greenF() * 62 / 255),
                                                     float(blend.blueF() * 53 / 255))
                                  : QColor::fromRgbF(float(blend.redF() * 146 / 255), float(blend.greenF() * 207 / 255),
                                                     float(blend.blueF() * 72 / 255));
            m_dueBadge->setBadgeInsetColor(m_dueSquare);
            m_dueBadge->setBadgeTextColor(blend);
            if (m_dueBadge->badgeText() != QString::number(due))
                m_dueBadge->setBadgeText(QString::number(due));
            m_dueShown = !editing;
        } else {
            pane->requestCount(topicid);
        }
    }

    // Tags.
    m_tags = pane->cloudSettingMode() ? QString() : pane->tagTextOf(topicid);
    m_tagsFont = font();
    m_tagsFont.setPixelSize(10);
    const CellRects r = cellRects(width(), height(), list);
    m_tagsElided = m_tags.isEmpty() ? QString() : cellElided(m_tags, std::max(10, r.tags.width()), m_tagsFont);

    m_selected = pane->selectTopics().contains(topicid);
    describe();
    m_grayShown = pane->cloudSettingMode();
    layoutCell();
    changed();
}

void QlTopicCollectionViewCell::showCloudMark(bool shared)
{
    const QColor tint = cellMix(AppDelegate::themeColor(QlTheme::Role::Text),
                                AppDelegate::themeColor(QlTheme::Role::Background), 0.18);
    m_cloudShared = shared;
    // Drawn once per look, not on every fill of every cell.
    static QHash<QString, QPixmap> marks;
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1/%2/%3").arg(int(shared)).arg(tint.rgba()).arg(dpr);
    auto it = marks.constFind(key);
    if (it == marks.constEnd())
        it = marks.insert(key, cellLook::cloudMark(shared, tint, dpr));
    m_cloudMark = *it;
    describe();
    changed();
}

// The screen reader hears the selection and the cloud mark the cell draws.
void QlTopicCollectionViewCell::describe()
{
    QString description = m_selected ? tr("Notebook, selected") : tr("Notebook");
    if (m_cloudShown)
        description += QStringLiteral(", ") + cloudMarkName();
    // What the badges show is read out as well: the note count, and a deck's due cards.
    if (m_countShown) {
        const QString count = m_noteBadge->badgeText();
        description += QStringLiteral(", ") + (count == QLatin1String("1") ? tr("1 note") : tr("%1 notes").arg(count));
    }
    if (m_dueShown && m_dueCount >= 0)
        description += QStringLiteral(", ") + tr("%1 due").arg(m_dueCount);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void QlTopicCollectionViewCell::setCellSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    describe();
    changed();
}

void QlTopicCollectionViewCell::setNoteCount(qint64 count)
{
    const QString text = count > 0 ? QString::number(count) : QString();
    if (text == m_noteBadge->badgeText() && m_countShown == (count > 0))
        return; // the count shown already: nothing to draw again
    if (text != m_noteBadge->badgeText())
        m_noteBadge->autoBadgeSizeWithString(text);
    m_countShown = count > 0;
    describe();
    changed();
}

// Pictures are scaled once when they are set, not on every paint, to the screen's pixels.
void QlTopicCollectionViewCell::setCover(const QImage &image)
{
    // Without a picture the cover's square is not drawn: it stood as an empty box at the
    // tile's corner.
    m_cover = !WidgetImages::whollyTransparent(image) ? WidgetImages::fittedPixmap(image, QSize(30, 30), Qt::KeepAspectRatio, devicePixelRatioF()) : QPixmap();
    changed();
}

QRect QlTopicCollectionViewCell::pictureRect() const
{
    const CellRects rects = cellRects(width(), height(), m_list);
    QRect r = rects.picture;
    if (m_deck && !m_list)
        r.setTop(rects.square.bottom() + 3); // two points below the due and count squares
    return QRect(r.topLeft(), QSize(std::max(1, r.width()), std::max(1, r.height())));
}

void QlTopicCollectionViewCell::setPicture(const QImage &image)
{
    m_picture = WidgetImages::fittedPixmap(image, pictureRect().size(), Qt::KeepAspectRatioByExpanding,
                                            devicePixelRatioF());
    changed();
}

void QlTopicCollectionViewCell::resizeEvent(QResizeEvent *)
{
    layoutCell();
    changed();
}

void QlTopicCollectionViewCell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        changed();
}

void QlTopicCollectionViewCell::changed()
{
    update();
}

void QlTopicCollectionViewCell::layoutCell()
{
    const QRect more = cellRects(width(), height(), listForm()).more;
    if (m_moreButton->geometry() != more)
        m_moreButton->setGeometry(more);
}

// The cell draws all it shows but the more button, bottom to top, in the theme colours of its
// last fill (not its palette: the pane's views hand theirs down to every cell). Its texts are
// laid out once and shared, so drawing them again for each paint costs less than keeping a
// picture of the whole cell and copying it at every paint.
void QlTopicCollectionViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintParts(p);
}

void QlTopicCollectionViewCell::paintParts(QPainter &p)
{
    const CellRects r = cellRects(width(), height(), m_list);
    const qreal dpr = devicePixelRatioF();
    if (!m_list)
        p.fillRect(rect(), m_look.background);
    if (!m_title.isEmpty()) {
        p.setFont(m_titleFont);
        p.setPen(m_look.text);
        p.save();
        p.setClipRect(r.title, Qt::IntersectClip);
        if (m_list) {
            p.drawText(r.title, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(m_titleFont).elidedText(m_title, Qt::ElideMiddle, r.title.width()));
        } else {
            const CellTextKey key{m_title, r.title.width(), m_titleFont, r.title.height()};
            if (!(key == m_titleKey)) {
                m_titleLayout = cellTextLayout(key);
                m_titleKey = key;
            }
            p.drawStaticText(r.title.topLeft(), m_titleLayout);
        }
        p.restore();
    }
    if (!m_tagsElided.isEmpty()) {
        p.setFont(m_tagsFont);
        p.setPen(m_look.tags);
        const CellTextKey key{m_tagsElided, -1, m_tagsFont};
        if (!(key == m_tagsKey)) {
            m_tagsLayout = cellTextLayout(key);
            m_tagsKey = key;
        }
        // Centred in height as a one-line label sets it.
        const qreal top = r.tags.top() + (r.tags.height() - QFontMetricsF(m_tagsFont).height()) / 2;
        p.drawStaticText(QPointF(r.tags.left(), top), m_tagsLayout);
    }
    // The count's square widens to the left for a count its text does not fit (10001).
    QRect count = r.count;
    if (m_noteBadge->width() > count.width())
        count.setLeft(count.right() + 1 - m_noteBadge->width());
    if (!m_list && !m_picture.isNull()) {
        const QRect picture = pictureRect();
        // A deck's picture is its cards from the first one down: its top shows, not its middle.
        cellCentred(p, picture, m_picture, m_deck ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignCenter);
        if (m_countShown)
            cellClearAround(p, count, picture, m_look.background);
        if (m_dueShown || m_formatShown || (m_coverShown && !m_cover.isNull()))
            cellClearAround(p, r.square, picture, m_look.background);
    }
    if (m_countShown) {
        p.fillRect(count, m_look.countBack);
        // The count and due badges are fitted to their squares.
        cellBadge(p, m_noteBadge, count, QSizeF(count.size()), dpr,
                  &m_noteLayer.image, &m_noteLayer.key);
    }
    if (m_dueShown) {
        p.fillRect(r.square, m_dueSquare);
        cellBadge(p, m_dueBadge, r.square, QSizeF(r.square.size()), dpr, &m_dueLayer.image,
                  &m_dueLayer.key);
    }
    // The mark fills its square, so its word is centred there (a badge of the word's own width
    // was cut at the square's right edge).
    if (m_formatShown) {
        p.fillRect(r.square, m_look.formatBack);
        cellBadge(p, m_formatBadge, r.square, QSizeF(r.square.size()), dpr, &m_formatLayer.image,
                  &m_formatLayer.key);
    }
    if (m_cloudShown)
        cellCentred(p, r.cloud, m_cloudMark);
    if (m_coverShown && !m_cover.isNull()) {
        p.fillRect(r.square, m_look.coverBack);
        cellCentred(p, r.square.adjusted(1, 1, -1, -1), m_cover);
        // Four edges, each over the corners, as a bordered box draws them.
        const QRect q = r.square;
        p.fillRect(QRect(q.left(), q.top(), q.width(), 1), m_look.coverBorder);
        p.fillRect(QRect(q.left(), q.bottom(), q.width(), 1), m_look.coverBorder);
        p.fillRect(QRect(q.left(), q.top(), 1, q.height()), m_look.coverBorder);
        p.fillRect(QRect(q.right(), q.top(), 1, q.height()), m_look.coverBorder);
    }
    if (m_grayShown)
        p.fillRect(rect(), m_look.gray);
    if (m_list)
        p.fillRect(QRect(0, 0, width(), 1), m_look.line);
    if (m_hovered)
        p.fillRect(rect(), m_look.hover);
    if (m_selectionShown) {
        QFont mf = font();
        mf.setPixelSize(20);
        p.setFont(mf);
        p.setPen(m_selected ? QColor(0x00, 0x7a, 0xff) : QColor(211, 211, 211));
        p.drawText(r.mark, Qt::AlignCenter, m_selected ? QStringLiteral("✔") : QStringLiteral("○"));
    }
    // Over everything, as the button child would paint itself.
    const QPixmap more = static_cast<CellMoreButton *>(m_moreButton)->restLook();
    if (!more.isNull())
        p.drawPixmap(m_moreButton->pos(), more);
}

void QlTopicCollectionViewCell::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    changed();
}

void QlTopicCollectionViewCell::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    changed();
}

void QlTopicCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_controller || event->button() != Qt::LeftButton)
        return;
    // The end of a drag that selected across the grid is the grid's, not a click.
    if (DragListSelection *drag = m_controller->dragSelection(); drag && drag->isDragging()) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    // A press carried off the cell before its release is no click.
    if (!rect().contains(p))
        return;
    const bool editing = m_controller->isEditing();
    if (!editing) {
        const CellRects r = cellRects(width(), height(), listForm());
        // The band of the title its text covers renames (grid form); the tags text edits tags.
        const QFontMetrics fm(m_titleFont);
        const int textWidth = std::min(r.title.width(), fm.horizontalAdvance(m_title));
        QRect band = r.title;
        band.setLeft(band.center().x() - textWidth / 2);
        band.setWidth(textWidth);
        if (!listForm() && !m_title.isEmpty() && band.contains(p)) {
            renameNotebookTitle();
            return;
        }
        QRect tagsBand = r.tags;
        tagsBand.setWidth(std::min(tagsBand.width(), QFontMetrics(m_tagsFont).horizontalAdvance(m_tags)));
        if (!m_tags.isEmpty() && tagsBand.contains(p)) {
            if (QlTopic *t = topic())
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ShelfEditTags"), this,
                    {{QStringLiteral("items"), QVariantList{QlUITopicSelectController::itemRef(t->topicid(), !t->forumid().isEmpty())}},
                     {QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)}});
            return;
        }
    }
    m_controller->didSelectItem(ShelfGridSource::itemOfCell(this));
}

void QlTopicCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_controller)
        return;
    m_controller->removePopover();
    if (m_moreButton->isHidden())
        return;
    const QPoint at = mapTo(m_controller->view(), event->pos());
    more(QRect(at.x() - 5, at.y() - 5, 10, 10));
}

// ---- Chooser row ----

QlTopicSelectTableViewCell::QlTopicSelectTableViewCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("topicRow"));
    m_boardThumb = new QLabel(this);
    m_boardThumb->setObjectName(QStringLiteral("boardThumb"));
    m_boardThumb->setScaledContents(true);
    m_boardThumb->setAlignment(Qt::AlignCenter);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("rowTitle"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_cpyBtn = new QPushButton(this);
    m_cpyBtn->setObjectName(QStringLiteral("rowAction"));
    m_cpyBtn->setFlat(true);
    QFont bf = m_cpyBtn->font();
    bf.setPixelSize(20);
    bf.setWeight(QFont::Light);
    m_cpyBtn->setFont(bf);
    connect(m_cpyBtn, &QPushButton::clicked, this, [this] { copyNote(); });
    const QVariantList segments = cellCloudUsed() ? QVariantList{tr("Local Only"), tr("Cloud")}
                                              : QVariantList{tr("Local Only"), tr("Dropbox"), tr("Note Service")};
    m_switch = new FlatSegmentedControl(segments, false, this);
    m_switch->setObjectName(QStringLiteral("cloudModeSwitch"));
    m_switch->setAccessibleName(tr("Sync mode"));
    m_switch->hide();
    connect(m_switch, &FlatSegmentedControl::valueChanged, this,
            [this] { cloudModeSwitch(m_switch->selectedSegmentIndex()); });
    m_grayView = new QWidget(this);
    m_grayView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_grayView->hide();
    m_lineView = new QWidget(this);
}

QlTopic *QlTopicSelectTableViewCell::topic() const
{
    return cellLookUp(m_topicid);
}

void QlTopicSelectTableViewCell::fill(QlUITopicSelectController *pane, const QString &topicid)
{
    m_controller = pane;
    m_topicid = topicid;
    QlTopic *t = topic();
    const bool own = !t || topicid == pane->currentTopic();
    QFont f = font();
    if (own) {
        f.setBold(true);
        f.setPixelSize(18);
        if (pane->sendMode() && t)
            m_textLabel->setText(t->title().isEmpty() ? tr("Untitled notebook") : t->title());
        else if (pane->dictionaryMode())
            m_textLabel->setText(pane->exerciseMode() ? tr("Current Card Deck") : tr("Current Notebook"));
        else
            m_textLabel->setText(pane->exerciseMode() ? tr("Title of new Deck") : tr("Title of new Notebook"));
        m_boardThumb->setPixmap(QPixmap());
    } else {
        f.setPixelSize(15);
        m_textLabel->setText(t->title());
        const QImage picture = pane->cachedPicture(topicid);
        if (!picture.isNull())
            setPicture(picture);
        else
            m_boardThumb->setPixmap(QPixmap());
        if (picture.isNull() || pane->pictureOutdated(topicid))
            pane->requestPicture(this, topicid, true);
    }
    m_textLabel->setFont(f);
    cellLook::setTextColor(m_textLabel, AppDelegate::themeColor(QlTheme::Role::Text));
    cellLook::paintBack(m_boardThumb, AppDelegate::themeColor(QlTheme::Role::Background));
    m_cpyBtn->setText(pane->actionTitle(topicid));
    m_cpyBtn->setAccessibleName(m_cpyBtn->text());
    m_cpyBtn->setHidden(pane->actionHidden());
    m_cpyBtn->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; border: none; } QPushButton:pressed { color: %2; }")
            .arg(AppDelegate::themeColor(QlTheme::Role::Tint).name(QColor::HexArgb),
                 cellMix(AppDelegate::themeColor(QlTheme::Role::TintForSelected),
                         AppDelegate::themeColor(QlTheme::Role::HighlightBlend), 0.5)
                     .name(QColor::HexArgb)));
    cellLook::paintBack(m_lineView, AppDelegate::themeColor(QlTheme::Role::OutlineSeparator));
    const bool cloud = pane->cloudSettingMode() && t && !own;
    m_switch->setVisible(cloud);
    if (cloud) {
        int index = syncDisplayIndex(t->syncmode().isValid() ? t->syncmode().toInt() : 0);
        if (cellCloudUsed())
            index = std::min(index, 1);
        m_switch->blockSignals(true);
        m_switch->setSelectedSegmentIndex(index);
        m_switch->blockSignals(false);
    }
    cellLook::paintBack(m_grayView,
                        cellWithAlpha(AppDelegate::themeColor(QlTheme::Role::Notebook), 0.7));
    m_grayView->setVisible(pane->cloudSettingMode());
    setAccessibleName(m_textLabel->text());
    resizeEvent(nullptr);
}

void QlTopicSelectTableViewCell::setPicture(const QImage &image)
{
    m_boardThumb->setPixmap(QPixmap::fromImage(image));
}

void QlTopicSelectTableViewCell::resizeEvent(QResizeEvent *)
{
    const int W = width();
    m_textLabel->setGeometry(80, 0, std::max(0, W - 200), 60);
    m_boardThumb->setGeometry(15, 5, 50, 50);
    m_cpyBtn->setGeometry(W - 120, 8, 100, 44);
    m_switch->setGeometry(80, 60, 250, 29);
    m_grayView->setGeometry(rect());
    m_lineView->setGeometry(0, height() - 1, W, 1);
    m_switch->raise();
}

void QlTopicSelectTableViewCell::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter p(this);
    p.fillRect(rect(),
               cellWithAlpha(AppDelegate::themeColor(QlTheme::Role::TintForSelected), 0.15));
}

void QlTopicSelectTableViewCell::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_cpyBtn->hasFocus()
        && m_cpyBtn->isVisible() && m_cpyBtn->isEnabled()) {
        m_cpyBtn->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QlTopicSelectTableViewCell::copyNote()
{
    if (m_controller)
        m_controller->copyNoteTo(m_topicid);
}

// ---- Title editor ----

NotebookTitleEditView2::NotebookTitleEditView2(QWidget *over, const QRect &box, QlUITopicSelectController *pane,
                                               const QString &topicid, bool grid)
    : CellTitleEditor(over, box, {QStringLiteral("notebook"), tr("Notebook title"), grid, false},
                      cellLookUp(topicid) ? cellLookUp(topicid)->title() : QString())
    , m_pane(pane)
    , m_topicid(topicid)
{
}

void NotebookTitleEditView2::commit(const QString &text)
{
    if (!m_pane)
        return;
    m_pane->setTitleTopic(text, cellLookUp(m_topicid));
    m_pane->collectionView()->setContentInsets(QMargins());
    m_pane->tableView()->setContentInsets(QMargins());
}

// `box` is the title's rectangle in `owner`'s coordinates.
static void openTitleEditor(QWidget *owner, const QRect &box, VirtualTableView *list, QlUITopicSelectController *pane,
                            const QString &topicid, bool grid)
{
    if (!pane || !owner || !list)
        return;
    pane->removePopover();
    // Room below so that the box can be scrolled into view near the bottom.
    list->setContentInsets(QMargins(0, 0, 0, 1000));
    QRect r(owner->mapTo(list->viewport(), box.topLeft()), box.size());
    if (r.bottom() > list->viewport()->height()) {
        list->setContentOffset(list->contentOffset() + (r.bottom() - list->viewport()->height()));
        r = QRect(owner->mapTo(list->viewport(), box.topLeft()), box.size());
    } else if (r.top() < 0) {
        list->setContentOffset(list->contentOffset() + r.top());
        r = QRect(owner->mapTo(list->viewport(), box.topLeft()), box.size());
    }
    QWidget *over = list->parentWidget();
    r.translate(list->viewport()->mapTo(over, QPoint(0, 0)));
    new NotebookTitleEditView2(over, r, pane, topicid, grid);
}

void QlTopicCollectionViewCell::renameNotebookTitle()
{
    if (m_controller)
        openTitleEditor(this, titleRect(), m_controller->collectionView(), m_controller, m_topicid, true);
}

void QlTopicSelectTableViewCell::renameNotebookTitle()
{
    if (m_controller)
        openTitleEditor(m_textLabel, m_textLabel->rect(), m_controller->tableView(), m_controller, m_topicid, false);
}
