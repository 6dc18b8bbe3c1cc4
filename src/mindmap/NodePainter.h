// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Drawing one mind-map node from its published draw state: the box with its shadow, title
// band and excerpt box, the title, the excerpt text or picture (with cloze masks, hot words,
// strokes and the paper tint), the marks and page badge, and the comments.
//
// Threads: any thread may draw; a drawing reads only the node's immutable draw state, the
// palette and environment it is handed, and media through the model tool of the calling
// thread. It writes nothing to nodes, so no node lock is taken.

#include "MapEnvironment.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QPainter;
class Tile;
class QlModelToolApi;

namespace mindmap {

struct NodeDrawState;
class MapEventPass;

// The theme colours a map is drawn in, taken once on the main thread.
struct MapPalette
{
    QString theme;
    QColor text;            // the theme's default text colour
    QColor background;
    QColor bookHeader;
    QColor darkBookHeader;
    QColor highlightBlend;  // the note paper
    QColor maskStroke;
    QColor maskFill;
    QColor maskFillForTest;
    QColor tint;
    QColor tintForDarkBackground;
    QColor tintForSelected;
    QColor disable;
    QColor mindMap;         // the map background
    QColor titleLink[4];    // hot-word colours

    // The colours a map environment carries (any thread).
    static MapPalette fromEnvironment(const MapEnvironment &env);
    // The shell's current theme (main thread).
    static MapPalette fromApplication();
    // The colours of a named theme, for tests and benchmarks (main thread).
    static MapPalette forTheme(const QString &theme);
    // Text on a node: black in the dark "Gray" theme (nodes stay light), else the text colour.
    QColor nodeTextColor() const;
};

// A node image cache bounded by count and by cost (bytes), safe to use from any thread. Keys
// are a media hash and a level size; equal keys share one image.
class NodeImageCache
{
public:
    NodeImageCache(int maxCount, qint64 maxCost);
    // 400 images and s² × 2 MiB for a screen scale s.
    static std::shared_ptr<NodeImageCache> forScreenScale(double scale);

    QImage find(const QString &hash, const QSize &level);
    void insert(const QString &hash, const QSize &level, const QImage &image, qint64 cost);
    // The cached image, or the one `make` answers, kept at the cost of its bytes (a null
    // image is not kept). Threads that miss the same key together wait for one `make`
    // instead of each decoding the same picture.
    QImage findOrMake(const QString &hash, const QSize &level, const std::function<QImage()> &make);
    void clear();
    int count() const;
    qint64 totalCost() const;

private:
    struct Entry
    {
        QString key;
        QImage image;
        qint64 cost;
    };
    static QString keyOf(const QString &hash, const QSize &level);
    void insertLocked(const QString &key, const QImage &image, qint64 cost);
    void trim();
    mutable QMutex m_mutex;
    QWaitCondition m_made;
    QSet<QString> m_making; // keys being made, under m_mutex
    std::list<Entry> m_lru; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_index;
    int m_maxCount;
    qint64 m_maxCost;
    qint64 m_cost = 0;
};

// The view that shows the tiles: asked to redraw a map rectangle when something a drawing
// could not show yet (a rendered comment, a draft preview) has arrived. Main thread.
class TileInvalidator
{
public:
    virtual ~TileInvalidator() = default;
    virtual void invalidateMapRect(const QRectF &rect) = 0;
    // A rich comment of a node drawn in rect has its picture now, which can give the comment
    // another height than it was measured with.
    virtual void richCommentRendered(const QRectF &rect) { invalidateMapRect(rect); }
};

// Renders rich (HTML) comments into images. The root window registers its renderer at
// start-up; until then none is installed and comments draw without an image.
class RichCommentRenderer
{
public:
    struct Request
    {
        QString html;
        QString text;
        QString commentTag;
        QString resourcePath; // a private folder holding the comment's media
        QSizeF outputSize;
        double scaleFactor = 1;
        bool fullScreen = false;
        QVariantList mediaList;
    };
    virtual ~RichCommentRenderer() = default;
    // Main thread. Calls done once, on the main thread, with the image (null on failure),
    // scripts and network off.
    virtual void render(const Request &request, std::function<void(QImage)> done) = 0;

    static std::shared_ptr<RichCommentRenderer> installed();
    static void install(std::shared_ptr<RichCommentRenderer> renderer);
};

// Thumbnails of draft maps shown inside link comments. The notebook pane registers its source
// at start-up; none until then.
class DraftImageSource
{
public:
    virtual ~DraftImageSource() = default;
    // The last thumbnail of that draft map at that pixel size, or a null image; when a newer
    // one is ready the view is asked to redraw. Main thread.
    virtual QImage queryDraftImage(const QString &noteid, const QSize &size,
                                   std::weak_ptr<TileInvalidator> view) = 0;

    static std::shared_ptr<DraftImageSource> installed();
    static void install(std::shared_ptr<DraftImageSource> source);
};

// What a drawing is done with. flags bit 0: the painter is a tile of the in-house tiled layer.
struct DrawParams
{
    QPainter *painter = nullptr;
    NodeImageCache *cache = nullptr;
    QRectF clip;            // map rectangle being drawn; empty when drawn without tiles
    int flags = 0;
    bool sync = false;      // complete at once: nothing requested asynchronously
    std::shared_ptr<TileInvalidator> view;
    const MapPalette *palette = nullptr;
    const MapEnvironment *env = nullptr;
    QlModelToolApi *tool = nullptr;
    float screenScale = 1;
    // Draft previews belong to the notebook pane's own map.
    bool draftPreviews = false;
    // Off the main thread without a view, a drawing waits for rich comments at most until
    // this moment, for all of its comments together (the first wait sets it).
    std::shared_ptr<std::chrono::steady_clock::time_point> renderDeadline;
    // A tile whose draw was cancelled (it left the view): the walk stops before the next node.
    const Tile *tile = nullptr;
    // A long drawing on the main thread serves pending events through this between nodes.
    MapEventPass *eventPass = nullptr;
};

// The flag of a tile of the in-house tiled layer.
inline constexpr int kInHouseTile = 1;
// The in-house tiles are 512 device pixels wide; at 16,384 map units per tile or more a node's
// text is under two pixels high and nodes draw as their plain boxes.
inline constexpr double kInHouseDetailFactor = 4;

// Draws one node whose frame's top-left corner is `origin` in map coordinates. hasParent: the
// node is not a root (a draft child casts a shorter shadow).
void drawNode(const NodeDrawState &node, QPointF origin, bool hasParent, const DrawParams &p);

// Node text is laid out once on each drawing thread and kept there (bounded) for every tile
// that shows it again. Any thread may drop every thread's kept layouts (a thread drops its
// own before its next drawing); the count of layouts made on the calling thread (texts and
// link labels) is for tests.
void clearLaidOutText();
qint64 laidOutTextMadeOnThisThread();
// What the kept layouts of every thread hold together (bytes, as estimated from their texts'
// lengths), and the budget they share: each thread keeps at most its share of it (the budget
// over the threads keeping some), and always its newest layout.
qint64 laidOutTextBytes();
inline constexpr qint64 kLaidOutTextBudget = 12 << 20;
// Counts the calls of clearLaidOutText: other per-thread text caches drop what they kept when
// it moves.
quint64 laidOutTextGeneration();

// What the caches of laid-out text on one drawing thread keep, counted against the budget
// above. Every such cache on a thread (node texts, link labels) charges the thread's one
// account, so a thread counts once among those keeping some however many caches it fills.
class KeptLayoutAccount
{
public:
    static KeptLayoutAccount &onThisThread();
    // What a laid-out text of this many characters holds, in bytes.
    static qint64 bytesFor(qsizetype characters);

    KeptLayoutAccount(const KeptLayoutAccount &) = delete;
    KeptLayoutAccount &operator=(const KeptLayoutAccount &) = delete;
    ~KeptLayoutAccount();

    // A layout made and kept, and one let go.
    void charge(qint64 bytes);
    void refund(qint64 bytes);
    // This thread keeps more than its share: the budget over the threads keeping some.
    bool overShare() const;
    qint64 made() const { return m_made; }

private:
    KeptLayoutAccount() = default;
    qint64 m_bytes = 0;
    qint64 m_made = 0;
};

// The pixel size at which to decode an image for the current zoom; the zero size for full
// size.
QSize levelSizeForImageSize(QSizeF image, QSizeF display, QSizeF clip, bool sync,
                            float screenScale);

// The rules the drawing follows, as values.
// Shadows of a draft node with a parent are 0.3 as long and as blurred.
double boxShadowScale(bool draft, bool hasParent);
// The alpha a stroke of that alpha is drawn with: opaque in cloze mode; over a drawn picture a
// translucent stroke is strengthened to the square root of its alpha (and gets a shadow).
double strokeDrawAlpha(double alpha, bool imageDrawn, bool cloze);
bool strokeHasShadow(double alpha, bool imageDrawn);
// Light background: clear, white, or a luma at least 0.55 of the paper's.
bool isLightBackground(const QColor &background, const MapPalette &palette);
// A draft map's preview box under a link comment of width w: 9/16 of it, at most 500.
double draftPreviewHeight(double w);
// The render asked for a rich comment of measured height h in a column c wide.
struct RichRenderSize
{
    QSizeF output;
    double scale = 1;
    bool fullScreen = false;
};
RichRenderSize richCommentRenderSize(bool hasHtmlSize, const QSizeF &htmlSize, double c, double h);
// The file of a rich comment's picture for a column c wide, in the media cache; empty without
// a cache folder.
QString richCommentImagePath(const QString &html, const QString &text, double c);
// The rendered page of a comment without a stored size fills its whole band, with the page's
// own background below a short content: the picture without that empty band, keeping below
// the content the margin the page has above it. A picture whose content was narrowed to fit
// (its right edge clear) or that has no empty band comes back as it is.
QImage trimRichCommentBand(const QImage &image);
// The height a comment without a stored size takes in a column c wide once its picture is
// rendered: its picture's at that width; none before.
std::optional<double> renderedRichCommentHeight(const QString &html, const QString &text, double c);
// Where the marks of a node go, in node space.
struct MarkLayout
{
    QString statusIcon;  // "idea", "reference", "dragright" or empty
    QRectF statusRect;
    bool badge = false;
    QPointF badgeCentre;
    bool audio = false;
    QRectF audioCircle;
    QRectF audioIcon;
    bool sketch = false;
    QRectF sketchRect;
};
MarkLayout markLayout(const NodeDrawState &node, bool sync);

// Whether a media hash may name a cache file: 32 lower-case hexadecimal digits.
bool isSafeMediaHash(const QString &hash);

} // namespace mindmap
