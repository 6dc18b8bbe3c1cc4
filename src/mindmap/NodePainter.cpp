// SPDX-License-Identifier: AGPL-3.0-or-later
// A node's box, shadow, title, excerpt text and marks; the shared services of node drawing.
#include "NodePainter.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include "MindMapNote.h"
#include "NodePainter_p.h"
#include "NodeShapes.h"
#include "TextMeasure.h"

#include <ink/DrawingHelpers.h>

#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <atomic>
#include <cmath>
#include <iterator>

namespace mindmap {

// ---- Palette ---------------------------------------------------------------------------------

namespace {

double luma(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
}

} // namespace

MapPalette MapPalette::fromEnvironment(const MapEnvironment &env)
{
    MapPalette p;
    p.theme = env.theme;
    p.text = env.textColor;
    p.background = env.backgroundColor;
    p.bookHeader = env.backgroundColor;
    p.darkBookHeader = env.darkBookHeaderColor;
    p.highlightBlend = env.highlightBlendColor;
    p.maskStroke = env.maskStrokeColor;
    // Cloze masks hide what they cover in the paper colour of the notebook; the test form is
    // a little lighter so the learner sees where the gaps are.
    p.maskFill = env.notebookColor;
    p.maskFillForTest = blendColors(env.notebookColor, p.maskStroke, 0.85);
    p.tint = env.tintColor;
    p.tintForDarkBackground = env.tintForDarkBackground;
    p.tintForSelected = env.tintForSelected;
    p.disable = env.disableColor;
    // The map lies on the pane's background, one shade from the notebook colour.
    p.mindMap = blendColors(env.backgroundColor, env.notebookColor, 0.5);
    const QColor b = p.highlightBlend.toRgb();
    const double r = b.redF(), g = b.greenF(), bl = b.blueF(), a = b.alphaF();
    p.titleLink[0] = QColor::fromRgbF(0, float(g * 122 / 255), float(bl), float(a));
    p.titleLink[1] = QColor::fromRgbF(0, float(g * 150 / 255), 0, float(a));
    p.titleLink[2] = QColor::fromRgbF(float(r), 0, 0, float(a));
    p.titleLink[3] = QColor::fromRgbF(float(r * 128 / 255), 0, float(bl * 128 / 255), float(a));
    return p;
}

MapPalette MapPalette::fromApplication()
{
    return fromEnvironment(MapEnvironment::fromApplication());
}

MapPalette MapPalette::forTheme(const QString &theme)
{
    MapEnvironment env;
    env.setThemeColors(theme);
    return fromEnvironment(env);
}

QColor MapPalette::nodeTextColor() const
{
    return theme == QLatin1String("Gray") ? QColor(Qt::black) : text;
}

// ---- Image cache -----------------------------------------------------------------------------

NodeImageCache::NodeImageCache(int maxCount, qint64 maxCost) : m_maxCount(maxCount), m_maxCost(maxCost)
{
}

std::shared_ptr<NodeImageCache> NodeImageCache::forScreenScale(double scale)
{
    const float s = float(scale);
    return std::make_shared<NodeImageCache>(400, qint64(quint32(s * s * 2097152.0f)));
}

QString NodeImageCache::keyOf(const QString &hash, const QSize &level)
{
    return QStringLiteral("%1|%2x%3").arg(hash).arg(level.width()).arg(level.height());
}

QImage NodeImageCache::find(const QString &hash, const QSize &level)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_index.find(keyOf(hash, level));
    if (it == m_index.end())
        return {};
    m_lru.splice(m_lru.begin(), m_lru, it.value());
    return it.value()->image;
}

QImage NodeImageCache::findOrMake(const QString &hash, const QSize &level,
                                  const std::function<QImage()> &make)
{
    const QString key = keyOf(hash, level);
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            if (auto it = m_index.find(key); it != m_index.end()) {
                m_lru.splice(m_lru.begin(), m_lru, it.value());
                return it.value()->image;
            }
            if (!m_making.contains(key))
                break;
            // Another thread is making it: its image lands in the cache (or it failed, and
            // this thread tries in its turn).
            m_made.wait(&m_mutex);
        }
        m_making.insert(key);
    }
    QImage image;
    try {
        image = make();
    } catch (...) {
        QMutexLocker lock(&m_mutex);
        m_making.remove(key);
        m_made.wakeAll();
        throw;
    }
    QMutexLocker lock(&m_mutex);
    m_making.remove(key);
    if (!image.isNull())
        insertLocked(key, image, qint64(image.sizeInBytes()));
    m_made.wakeAll();
    return image;
}

void NodeImageCache::insert(const QString &hash, const QSize &level, const QImage &image,
                            qint64 cost)
{
    QMutexLocker lock(&m_mutex);
    insertLocked(keyOf(hash, level), image, cost);
}

void NodeImageCache::insertLocked(const QString &key, const QImage &image, qint64 cost)
{
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_cost -= it.value()->cost;
        m_lru.erase(it.value());
        m_index.erase(it);
    }
    m_lru.push_front(Entry{key, image, cost});
    m_index.insert(key, m_lru.begin());
    m_cost += cost;
    trim();
}

void NodeImageCache::trim()
{
    // The newest entry stays even when it alone is over the cost: it is being drawn.
    while (m_lru.size() > 1 && (int(m_lru.size()) > m_maxCount || m_cost > m_maxCost)) {
        m_cost -= m_lru.back().cost;
        m_index.remove(m_lru.back().key);
        m_lru.pop_back();
    }
}

void NodeImageCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lru.clear();
    m_index.clear();
    m_cost = 0;
}

int NodeImageCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lru.size());
}

qint64 NodeImageCache::totalCost() const
{
    QMutexLocker lock(&m_mutex);
    return m_cost;
}

// ---- Registered services -------------------------------------------------------------------

namespace {
QMutex g_servicesMutex;
std::shared_ptr<RichCommentRenderer> g_renderer;
std::shared_ptr<DraftImageSource> g_draftSource;
} // namespace

std::shared_ptr<RichCommentRenderer> RichCommentRenderer::installed()
{
    {
        QMutexLocker lock(&g_servicesMutex);
        if (g_renderer)
            return g_renderer;
    }
    // The renderer comes with the web views, loaded on the first rich comment drawn.
    WebViewsModule::ensureLoaded();
    QMutexLocker lock(&g_servicesMutex);
    return g_renderer;
}

void RichCommentRenderer::install(std::shared_ptr<RichCommentRenderer> renderer)
{
    QMutexLocker lock(&g_servicesMutex);
    g_renderer = std::move(renderer);
}

PROVIDER_SLOT("mindmap::RichCommentRenderer", [] {
    QMutexLocker lock(&g_servicesMutex);
    return !g_renderer && !WebViewsModule::hasLoader();
});

std::shared_ptr<DraftImageSource> DraftImageSource::installed()
{
    QMutexLocker lock(&g_servicesMutex);
    return g_draftSource;
}

void DraftImageSource::install(std::shared_ptr<DraftImageSource> source)
{
    QMutexLocker lock(&g_servicesMutex);
    g_draftSource = std::move(source);
}

PROVIDER_SLOT("mindmap::DraftImageSource", [] { return !DraftImageSource::installed(); });

bool isSafeMediaHash(const QString &hash)
{
    if (hash.size() != 32)
        return false;
    for (QChar ch : hash)
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')))
            return false;
    return true;
}

QSize levelSizeForImageSize(QSizeF image, QSizeF display, QSizeF clip, bool sync, float s)
{
    if (sync || display.width() <= 0 || image.width() <= 0)
        return {};
    const double r = image.width() / (display.width() / (clip.width() / (512 * double(s))));
    double g = r > 0 ? std::log2(r) : 0;
    if (g < 0)
        g = 0;
    if (g < 1)
        return {};
    double f = std::pow(2.0, std::floor(g));
    while (std::min(image.width(), image.height()) / f < 32 && f > 1)
        f /= 2;
    return QSize(int(image.width() / f), int(image.height() / f));
}

// ---- Text ------------------------------------------------------------------------------------

namespace {

// Laid-out texts are kept per drawing thread: a text layout holds the font engines of the
// thread that made it, and those are not safe to draw with on two threads at once. A text is
// laid out once on each thread and then reused by every tile that thread draws it into.
// Entries are keyed by what the layout depends on (text with its runs, font, box), so a
// changed text or a new size simply misses and the stale entry ages out.
std::atomic<quint64> g_laidOutGeneration{0};

// What the kept layouts of every thread hold together, and how many threads keep some. A tile
// is drawn on any thread of the program's pool (twice as many as the machine has cores), so a
// bound on each thread alone let a long scroll through a large map keep its 2,000 texts and
// 4,000 link labels on every one of them: some 5 MB a thread, over 100 MB in all. Each thread
// now keeps its share of one budget.
std::atomic<qint64> g_laidOutBytes{0};
std::atomic<int> g_laidOutHolders{0};

struct LaidOutText
{
    AttributedString text;
    QFont font;
    double width = 0;
    double height = 0;
    size_t hash = 0;
    qint64 cost = 0;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    // Every line lies inside the box, so the box's clip cuts nothing.
    bool inside = false;
};

class LaidOutTextCache
{
public:
    // 2,000 texts a thread at most, and the thread's share of what every thread keeps; the
    // newest entry stays whatever its size.
    static constexpr int kMaxCount = 2000;

    // The account is made first so that it outlives the cache on the thread's way out.
    LaidOutTextCache() : m_account(KeptLayoutAccount::onThisThread()) {}
    LaidOutTextCache(const LaidOutTextCache &) = delete;
    LaidOutTextCache &operator=(const LaidOutTextCache &) = delete;
    ~LaidOutTextCache() { clear(); }

    const LaidOutText &get(const AttributedString &text, const QFont &font, double width,
                           double height)
    {
        if (const quint64 gen = g_laidOutGeneration.load(std::memory_order_acquire);
            gen != m_generation) {
            clear();
            m_generation = gen;
        }
        const size_t hash = qHashMulti(0, text.string(), font, width, height);
        for (auto it = m_index.find(hash); it != m_index.end() && it.key() == hash; ++it) {
            const auto entry = it.value();
            if (entry->width == width && entry->height == height && entry->font == font &&
                entry->text == text) {
                m_lru.splice(m_lru.begin(), m_lru, entry);
                return *entry;
            }
        }
        LaidOutText made;
        made.text = text;
        made.font = font;
        made.width = width;
        made.height = height;
        made.hash = hash;
        made.cost = KeptLayoutAccount::bytesFor(text.length());
        made.layouts = TextMeasure::layoutParagraphs(width, text, font, true, true, height);
        QRectF lines;
        for (const auto &layout : made.layouts)
            lines |= layout->boundingRect().translated(layout->position());
        made.inside = QRectF(0, 0, width, height).contains(lines);
        m_lru.push_front(std::move(made));
        m_index.insert(hash, m_lru.begin());
        m_cost += m_lru.front().cost;
        m_account.charge(m_lru.front().cost);
        while (m_lru.size() > 1 && (int(m_lru.size()) > kMaxCount || m_account.overShare())) {
            const auto last = std::prev(m_lru.end());
            m_index.remove(last->hash, last);
            m_cost -= last->cost;
            m_account.refund(last->cost);
            m_lru.pop_back();
        }
        return m_lru.front();
    }

private:
    void clear()
    {
        m_account.refund(m_cost);
        m_lru.clear();
        m_index.clear();
        m_cost = 0;
    }

    KeptLayoutAccount &m_account;
    std::list<LaidOutText> m_lru; // most recent first
    QMultiHash<size_t, std::list<LaidOutText>::iterator> m_index;
    qint64 m_cost = 0;
    quint64 m_generation = 0;
};

LaidOutTextCache &laidOutTextCache()
{
    thread_local LaidOutTextCache cache;
    return cache;
}

} // namespace

void clearLaidOutText()
{
    g_laidOutGeneration.fetch_add(1, std::memory_order_acq_rel);
}

quint64 laidOutTextGeneration()
{
    return g_laidOutGeneration.load(std::memory_order_acquire);
}

qint64 laidOutTextMadeOnThisThread()
{
    return KeptLayoutAccount::onThisThread().made();
}

KeptLayoutAccount &KeptLayoutAccount::onThisThread()
{
    thread_local KeptLayoutAccount account;
    return account;
}

// Shaped glyphs and lines, some 48 bytes a character, and the layout, its engine and the entry
// itself.
qint64 KeptLayoutAccount::bytesFor(qsizetype characters)
{
    return 48 * qint64(std::min<qsizetype>(characters, TextMeasure::kMaxMeasuredLength)) + 800;
}

KeptLayoutAccount::~KeptLayoutAccount()
{
    refund(m_bytes);
}

void KeptLayoutAccount::charge(qint64 bytes)
{
    if (bytes <= 0)
        return;
    ++m_made;
    if (m_bytes == 0)
        g_laidOutHolders.fetch_add(1, std::memory_order_relaxed);
    m_bytes += bytes;
    g_laidOutBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void KeptLayoutAccount::refund(qint64 bytes)
{
    bytes = std::min(bytes, m_bytes);
    if (bytes <= 0)
        return;
    m_bytes -= bytes;
    g_laidOutBytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (m_bytes == 0)
        g_laidOutHolders.fetch_sub(1, std::memory_order_relaxed);
}

bool KeptLayoutAccount::overShare() const
{
    return m_bytes > kLaidOutTextBudget / std::max(1, g_laidOutHolders.load(std::memory_order_relaxed));
}

qint64 laidOutTextBytes()
{
    return g_laidOutBytes.load(std::memory_order_relaxed);
}

void drawText(QPainter &g, const AttributedString &text, const QFont &font, const QColor &color,
              const QRectF &bounds)
{
    if (text.length() == 0 || bounds.width() <= 0 || bounds.height() <= 0)
        return;
    // Lines that start past the bottom are not laid out at all.
    const LaidOutText &laid =
        laidOutTextCache().get(text, font, bounds.width(), bounds.height());
    // On a PDF page a clip, and the restore that ends it, each write the whole graphics state
    // again; lines that stay inside the box are drawn without one (a page has no pixels that
    // a glyph's overhang could spill into). Screens keep the clip.
    if (laid.inside && g.paintEngine() && g.paintEngine()->type() == QPaintEngine::Pdf) {
        const QPen pen = g.pen();
        g.setPen(color);
        for (const auto &layout : laid.layouts)
            layout->draw(&g, bounds.topLeft());
        g.setPen(pen);
        return;
    }
    g.save();
    g.setClipRect(bounds, Qt::IntersectClip);
    // Underlines are lines: drawn without smoothing, one thinner than a pixel at the map's
    // scale can fall between pixel centres and vanish, leaving a link coloured but bare.
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(color);
    for (const auto &layout : laid.layouts)
        layout->draw(&g, bounds.topLeft());
    g.restore();
}

void drawPlainText(QPainter &g, const QString &text, const QFont &font, const QColor &color,
                   const QRectF &bounds)
{
    drawText(g, AttributedString(text), font, color, bounds);
}

// ---- Icons -----------------------------------------------------------------------------------

void drawIcon(QPainter &g, const QString &name, const QRectF &r, const QColor &color)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    const double w = r.width(), h = r.height();
    auto at = [&](double fx, double fy) { return QPointF(r.x() + fx * w, r.y() + fy * h); };
    QPen pen(color, std::max(1.0, w / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    if (name == QLatin1String("idea")) {
        g.drawEllipse(QRectF(at(0.25, 0.08), at(0.75, 0.6)));
        g.drawLine(at(0.4, 0.72), at(0.6, 0.72));
        g.drawLine(at(0.42, 0.84), at(0.58, 0.84));
    } else if (name == QLatin1String("reference")) {
        g.drawRoundedRect(QRectF(at(0.15, 0.25), at(0.65, 0.85)), w * 0.06, h * 0.06);
        g.drawPolyline(QPolygonF({at(0.35, 0.15), at(0.85, 0.15), at(0.85, 0.7)}));
    } else if (name == QLatin1String("dragright") || name == QLatin1String("rightfill50")) {
        g.drawPolyline(QPolygonF({at(0.38, 0.2), at(0.68, 0.5), at(0.38, 0.8)}));
    } else if (name == QLatin1String("penciltip")) {
        QPainterPath p(at(0.2, 0.8));
        p.lineTo(at(0.3, 0.55));
        p.lineTo(at(0.7, 0.15));
        p.lineTo(at(0.85, 0.3));
        p.lineTo(at(0.45, 0.7));
        p.closeSubpath();
        g.drawPath(p);
    } else if (name == QLatin1String("loudspeaker0")) {
        QPainterPath p(at(0.1, 0.38));
        p.lineTo(at(0.3, 0.38));
        p.lineTo(at(0.55, 0.12));
        p.lineTo(at(0.55, 0.88));
        p.lineTo(at(0.3, 0.62));
        p.lineTo(at(0.1, 0.62));
        p.closeSubpath();
        g.fillPath(p, color);
        g.drawArc(QRectF(at(0.5, 0.3), at(0.8, 0.7)), -60 * 16, 120 * 16);
    } else if (name == QLatin1String("video")) {
        QPainterPath p(at(0.3, 0.2));
        p.lineTo(at(0.8, 0.5));
        p.lineTo(at(0.3, 0.8));
        p.closeSubpath();
        g.fillPath(p, color);
    }
    g.restore();
}

// ---- Shadows -------------------------------------------------------------------------------

namespace {

// A box's shadow as a nine-slice image: the box outline blurred once per corner radius,
// blur and colour, then stretched around any box of that radius. Pixels are map units.
class ShadowCache
{
public:
    struct Slice
    {
        QImage image;
        double margin = 0; // beyond the box on every side
        double corner = 0; // the fixed part of each side, margin included
        // The one colour of the middle slice, when all of its pixels have it: stretched over
        // the box it is then filled, not resampled pixel by pixel.
        QColor middle;
    };

    Slice get(double radius, double blur, const QColor &color)
    {
        const Key key{radius, blur, color.rgba()};
        QMutexLocker lock(&m_mutex);
        if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
            return *it;
        Slice s;
        s.margin = std::ceil(blur * 1.5);
        s.corner = s.margin + radius + 4;
        const int side = int(2 * s.corner + 2);
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // The box's layer: its outline of radius r, stroked 6 wide, reaches 1 outside it.
            const QRectF box(s.margin - 1, s.margin - 1, side - 2 * s.margin + 2,
                             side - 2 * s.margin + 2);
            p.fillPath(roundBoxPath(box.adjusted(-2, -2, 2, 2), radius + 3), color);
        }
        s.image = drawlib::GaussianBlurImage(img, std::max(1, int(std::lround(blur / 2))));
        s.middle = uniformColor(s.image, QRect(int(s.corner), int(s.corner),
                                               int(side - 2 * s.corner), int(side - 2 * s.corner)));
        if (m_cache.size() > 64)
            m_cache.clear();
        m_cache.insert(key, s);
        return s;
    }

private:
    static QColor uniformColor(const QImage &image, const QRect &area)
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect r = area & argb.rect();
        if (r.isEmpty())
            return {};
        const QRgb first = argb.pixel(r.topLeft());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (argb.pixel(x, y) != first)
                    return {};
        return QColor::fromRgba(qUnpremultiply(first));
    }

    // Asked for once per node drawn: a plain key, not a formatted string.
    struct Key
    {
        double radius;
        double blur;
        QRgb color;
        bool operator==(const Key &o) const
        {
            return radius == o.radius && blur == o.blur && color == o.color;
        }
        friend size_t qHash(const Key &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.radius, k.blur, k.color);
        }
    };
    QMutex m_mutex;
    QHash<Key, Slice> m_cache;
};

ShadowCache &shadows()
{
    static ShadowCache cache;
    return cache;
}

void drawShadow(QPainter &g, const QSizeF &box, double radius, double k, const QColor &color)
{
    const ShadowCache::Slice s = shadows().get(radius, 20 * k, color);
    if (s.image.isNull())
        return;
    const QRectF outer(3 * k - s.margin, 5 * k - s.margin, box.width() + 2 * s.margin,
                       box.height() + 2 * s.margin);
    const double c = s.corner, side = s.image.width();
    // Corners fixed, edges and middle stretched.
    const double sx[4] = {0, c, side - c, side};
    const double dx[4] = {outer.left(), outer.left() + c, outer.right() - c, outer.right()};
    const double sy[4] = {0, c, side - c, side};
    const double dy[4] = {outer.top(), outer.top() + c, outer.bottom() - c, outer.bottom()};
    if (dx[2] < dx[1] || dy[2] < dy[1]) {
        g.drawImage(outer, s.image);
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QRectF src(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
            const QRectF dst(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            if (!(dst.width() > 0 && dst.height() > 0))
                continue;
            if (i == 1 && j == 1 && s.middle.isValid())
                g.fillRect(dst, s.middle);
            else
                g.drawImage(dst, s.image, src);
        }
}

void drawLevelOfDetailBox(const NodeDrawState &s, QPointF origin, const DrawParams &p)
{
    QPainter &g = *p.painter;
    QColor fill = s.look->titleColor;
    if (s.look->groupMode)
        fill.setAlphaF(0.2f);
    const QPainterPath path = roundBoxPath(QRectF(origin, s.frame.size()), s.look->cornerRadius);
    g.fillPath(path, fill);
    if (s.look->flags.deactive)
        g.fillPath(path, withAlpha(p.palette->highlightBlend, 0.8));
}

void drawTitle(NodeDrawing &d)
{
    const NodeContent &c = d.c;
    const NodeFlags &fl = d.s.look->flags;
    const MapEnvironment &env = *d.p.env;
    const bool hasTitle = !c.noteString.isEmpty();
    const double size = (fl.questionMode || fl.nullMode || hasTitle)
                            ? d.s.noteFontSize() * d.scale
                            : 0.7 * d.s.noteFontSize();
    const QFont font = fontNamed(env.titleFontName, size);
    const QColor normal = d.lightBackground ? d.textColor : d.p.palette->highlightBlend;
    if (hasTitle) {
        QColor color = normal;
        if (fl.questionMode || d.s.look->groupMode) {
            const bool titled = !c.noteValues.notetitle.isEmpty();
            const bool text = c.noteValues.hasHighlightText && c.highlightPic().isEmpty();
            color = (titled || text) ? d.textColor : d.p.palette->disable;
        }
        const double width = d.innerWidth - 96 - (c.hasAudio ? 48 : 0);
        const QRectF bounds(48, fl.nullMode ? 0 : 40, width, c.noteTextHeight + 50);
        drawPlainText(d.g, c.noteString, font, color, bounds);
    } else if (!fl.questionMode && !fl.nullMode && !c.emptyNote && !d.p.sync) {
        drawPlainText(d.g, QStringLiteral("●●●"), font, withAlpha(normal, 0.3),
                      QRectF(48, 0, d.innerWidth - 96, 80));
    }
}

// Answers the height used.
double drawExcerptText(NodeDrawing &d, double cursorY)
{
    const NodeContent &c = d.c;
    const MapEnvironment &env = *d.p.env;
    const bool q = d.s.look->flags.questionMode;
    const QFont font = fontNamed(q ? env.titleFontName : env.highlightFontName,
                                 c.highlightFontSize0 * d.scale);
    QColor color = d.textColor;
    const QString &title = c.noteValues.notetitle;
    const bool differs = q && c.highlightString.string().compare(title, Qt::CaseInsensitive) != 0;
    if (differs)
        color = blendColors(d.textColor, d.p.palette->background, 0.9);
    const double w = d.innerWidth - 96;
    drawText(d.g, c.highlightString, font, color,
             QRectF(48, cursorY, w, c.highlightTextHeight + 50));
    if (differs) {
        d.g.fillRect(QRectF(48, cursorY, w, c.highlightTextHeight),
                     withAlpha(blendColors(d.p.palette->highlightBlend, d.p.palette->text, 0.9),
                               0.2));
    }
    return c.highlightTextHeight + 40;
}

void drawMarks(NodeDrawing &d)
{
    const NodeContent &c = d.c;
    const MapPalette &pal = *d.p.palette;
    QPainter &g = d.g;
    const QColor bg = d.s.look->backgroundColor;
    const MarkLayout m = markLayout(d.s, d.p.sync);
    if (m.sketch)
        drawIcon(g, QStringLiteral("penciltip"), m.sketchRect, blendColors(bg, pal.text, 0.3));
    if (!m.statusIcon.isEmpty())
        drawIcon(g, m.statusIcon, m.statusRect, blendColors(bg, Qt::black, 0.6));
    if (m.badge) {
        const QColor color = d.lightBackground ? withAlpha(d.textColor, 0.5)
                                               : blendColors(bg, pal.highlightBlend, 0.6);
        QFont bold;
        bold.setPointSizeF(c.badgeFontSize());
        bold.setBold(true);
        g.setFont(bold);
        g.setPen(color);
        const QSizeF size = c.badgeTextSize();
        g.drawText(QRectF(m.badgeCentre - QPointF(size.width() / 2, size.height() / 2), size),
                   Qt::AlignCenter, c.badgeText);
    }
    if (m.audio) {
        g.save();
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(blendColors(bg, Qt::black, 0.6), 1));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(m.audioCircle);
        g.restore();
        drawIcon(g, QStringLiteral("loudspeaker0"), m.audioIcon, blendColors(bg, Qt::black, 0.3));
    }
}

} // namespace

double boxShadowScale(bool draft, bool hasParent)
{
    return draft && hasParent ? 0.3 : 1;
}

double strokeDrawAlpha(double alpha, bool imageDrawn, bool cloze)
{
    if (cloze)
        return 1;
    return (imageDrawn && alpha < 1) ? std::sqrt(alpha) : alpha;
}

bool strokeHasShadow(double alpha, bool imageDrawn)
{
    return imageDrawn && alpha < 1;
}

bool isLightBackground(const QColor &bg, const MapPalette &pal)
{
    const QColor b = bg.toRgb();
    if (b.alpha() == 0)
        return true;
    if (b.redF() == 1 && b.greenF() == 1 && b.blueF() == 1 && b.alphaF() == 1)
        return true;
    return luma(b) >= 0.55 * luma(pal.highlightBlend);
}

double draftPreviewHeight(double w)
{
    return std::min(9 * w / 16, 500.0);
}

RichRenderSize richCommentRenderSize(bool hasHtmlSize, const QSizeF &htmlSize, double c, double h)
{
    RichRenderSize r;
    if (hasHtmlSize) {
        const double k = c > 0 ? htmlSize.width() / c : 1;
        r.output = QSizeF(htmlSize.width(), std::min(k * h, 2048.0));
        r.scale = htmlSize.height() > 1000 ? 1 : (k > 0 ? 1 / k : 1);
    } else {
        r.output = QSizeF(c / 2, h / 2);
        r.scale = 2;
        r.fullScreen = true;
    }
    return r;
}

// Map handwriting bound to the node shows a pencil mark.
static bool hasSketch(const NodeDrawState &s)
{
    return s.drawing() != nullptr;
}

MarkLayout markLayout(const NodeDrawState &s, bool sync)
{
    MarkLayout m;
    const NodeContent &c = *s.content;
    const NodeFlags &fl = s.look->flags;
    if (hasSketch(s) && !sync) {
        m.sketch = true;
        m.sketchRect = s.look->layoutMode == 2 ? QRectF(48, -60, 50, 50) : QRectF(-60, 0, 50, 50);
    }
    const bool group = s.look->groupMode;
    const double W = group ? s.innerFrame().width() : s.frame.width();
    const bool a = (c.hasReferences || c.hasLinks || c.draft) && !fl.nullMode && !fl.clearBackground;
    const bool b = !c.badgeText.isEmpty() && !fl.nullMode && !fl.clearBackground && !group;
    const bool titled = !c.noteValues.notetitle.isEmpty();
    if ((a || b) && !sync) {
        const QPointF centre(W - 40, group ? 119 : (titled ? 39 : 31));
        double half = 20;
        if (c.draft || c.draftReference) {
            m.statusIcon = QStringLiteral("idea");
            half = 25;
        } else if (c.hasReferences) {
            m.statusIcon = QStringLiteral("reference");
            half = 22;
        } else {
            m.statusIcon = QStringLiteral("dragright");
        }
        m.statusRect = QRectF(centre - QPointF(half, half), QSizeF(2 * half, 2 * half));
    } else if (b) {
        const bool untitled = c.noteString.isEmpty();
        m.badge = true;
        m.badgeCentre = QPointF(W - 50 + (untitled ? 14 : 0), 37 + (untitled ? -7 : 0));
    }
    if (c.hasAudio && !fl.nullMode && !fl.clearBackground && !fl.questionMode && !group) {
        const double fw = s.frame.width();
        m.audio = true;
        m.audioCircle = QRectF(fw - 72, 72, 60, 60);
        m.audioIcon = QRectF(fw - 60, 81, 48, 40);
    }
    return m;
}

void drawNode(const NodeDrawState &s, QPointF origin, bool hasParent, const DrawParams &p)
{
    if (!p.painter || !s.content || !p.palette || !p.env)
        return;
    const double detailWidth = p.clip.width() * ((p.flags & kInHouseTile) ? kInHouseDetailFactor : 1);
    if (!p.sync && detailWidth >= double(s.look->maxBoxSize)) {
        drawLevelOfDetailBox(s, origin, p);
        return;
    }
    QPainter &g = *p.painter;
    const NodeContent &c = *s.content;
    const MapPalette &pal = *p.palette;
    const NodeFlags &fl = s.look->flags;
    const QPointF rounded(std::floor(origin.x() / 2) * 2, std::floor(origin.y() / 2) * 2);
    NodeDrawing d{s, c, p, g, QRectF(origin, s.frame.size()), 0, 1, QColor(), QColor(), true};
    d.innerWidth = s.innerFrame().width();
    d.scale = s.look->fontScale;
    d.textColor = pal.nodeTextColor();
    d.maskFill = c.emphasisAsCloze ? pal.maskFillForTest : pal.maskFill;
    d.lightBackground = isLightBackground(s.look->backgroundColor, pal);

    g.save();
    g.translate(rounded);
    const BoxShapes shapes = boxShapes(s, hasParent, BoxColors{pal.highlightBlend, pal.text, pal.tint});
    const bool hasPicture = !c.highlightPic().isEmpty();
    const bool hasText = c.highlightString.length() > 0;
    if (!fl.nullMode && !fl.clearBackground) {
        const double k = boxShadowScale(c.draft, hasParent);
        if (!s.look->groupMode && !fl.delayUpdateShapeLayers && !p.sync)
            drawShadow(g, s.frame.size(), s.look->cornerRadius, k, withAlpha(pal.darkBookHeader, 0.5));
        paintShape(g, shapes.box);
        if (s.look->groupMode && s.look->expandSwitch && !s.children.empty()) {
            g.fillPath(cornerRoundBoxPath(QRectF(0, 0, d.innerWidth, s.innerFrame().height()),
                                          s.look->cornerRadius),
                       QColor(0, 0, 0, qRound(0.025 * 255)));
        } else if (!fl.questionMode) {
            if (hasPicture || hasText) {
                QPen bar(blendColors(d.textColor, pal.highlightBlend, 0.1), 3);
                bar.setCapStyle(Qt::FlatCap);
                g.save();
                // Smoothed, so the bar still shows where the map draws it under a pixel wide.
                g.setRenderHint(QPainter::Antialiasing);
                g.setPen(bar);
                g.drawLine(QPointF(29, c.noteTextHeight + 70), QPointF(29, c.highlightH0 - 30));
                g.restore();
            }
            paintShape(g, shapes.titleBand);
        }
    }
    drawTitle(d);
    if (!fl.questionMode && (hasText || hasPicture))
        paintShape(g, shapes.excerptBox);
    double cursorY = c.noteTextHeight + (fl.questionMode ? 40 : 80);
    if (hasText)
        cursorY += drawExcerptText(d, cursorY);
    else if (hasPicture)
        cursorY += drawExcerptPicture(d, cursorY);
    drawMarks(d);
    if (!fl.nullMode && !fl.questionMode)
        drawComments(d, cursorY);
    g.restore();
    if (fl.deactive) {
        g.save();
        g.translate(rounded);
        g.fillPath(shapes.box.path, withAlpha(pal.bookHeader, 0.8));
        g.restore();
    }
}

} // namespace mindmap
