// SPDX-License-Identifier: AGPL-3.0-or-later
// The note line of a chapter: the places of its highlights, point notes and footnote links,
// asked of the page once and mapped from page pixels into the view at every scroll; and the
// texts behind footnote links, read from the chapter files.
#include "EPubWebView.h"

#include "EpubXML.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/SerialQueue.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <cmath>

namespace {

// Margin above and below the view, in view pixels, within which a mark still gets an entry. In a
// view 800 high, anchorOf accepts y from -1000 to 1800.
constexpr double kNoteLineBand = 1000;

// Reads two corners written as four comma-separated numbers: "10, 20, 110, 40" gives a = (10, 20)
// and b = (110, 40). Both outputs are written only after all four numbers parse, so a false result
// leaves them untouched.
bool readRect(const QString &text, QPointF *a, QPointF *b)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    *a = QPointF(v[0], v[1]);
    *b = QPointF(v[2], v[3]);
    return true;
}

// An answer that is no JSON array comes back as an empty array, the same as a page with no marks;
// only ok tells the two apart.
QJsonArray parseArray(const QVariant &answer, bool *ok)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toString().toUtf8());
    *ok = doc.isArray();
    return doc.array();
}

} // namespace

// Takes one snapshot of scale, scroll offset and view size, so that all points of a pass are
// mapped against the same state.
EPubWebView::NoteLineGeometry EPubWebView::noteLineGeometry() const
{
    NoteLineGeometry g;
    // The scale is a divisor in mapPagePoint, so zero or a negative value is replaced by 1.
    g.scaleX = m_scale > 0 ? m_scale : 1;
    g.scaleY = g.scaleX;
    g.pageLayout = m_pageLayout;
    const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
    if (s.size() >= 2)
        g.offset = QPointF(s.at(0).toDouble(), s.at(1).toDouble());
    g.bounds = QSizeF(width(), height());
    return g;
}

// Layout 0 scrolls continuously, so scaling and subtracting the offset is enough. In other layouts
// the pages lie side by side, and the result places the next page one view height below the
// current one. With W = 600, H = 800, scale 1 and offset (1200, 0), the point (1900, 100) becomes
// x = 700, then (100, 900); the point (1100, 100) becomes x = -100, then (500, -700).
QPointF EPubWebView::mapPagePoint(QPointF page, const NoteLineGeometry &g)
{
    double x = page.x() / g.scaleX, y = page.y() / g.scaleY;
    if (g.pageLayout == 0)
        return QPointF(x - g.offset.x(), y - g.offset.y());
    const double W = g.bounds.width(), H = g.bounds.height();
    // Before the view has a width, the division below has no meaning and the loops would never
    // end.
    if (W <= 0)
        return QPointF(x, y);
    // Adding 0.5 picks the nearer page in mid-turn: with W = 600, offset 890 still counts as page
    // 1 and offset 950 as page 2.
    const int current = int(g.offset.x() / W + 0.5);
    x -= W * current;
    y -= g.offset.y();
    while (x < 0) {
        x += W;
        y -= H;
    }
    // A point exactly at x == W stays on its page, so a highlight that ends at the right edge is
    // not moved down to the next one.
    while (x > W) {
        x -= W;
        y += H;
    }
    return QPointF(x, y);
}

// Returns currNote() only while the page reports a focus and the focused rectangle overlaps the
// view; a missing focus or fewer than four coordinates gives null.
QlBookNote *EPubWebView::visibleFocusNote()
{
    if (!m_state.value(QStringLiteral("focus")).isString())
        return nullptr;
    const QJsonArray p = m_state.value(QStringLiteral("focusPoints")).toArray();
    if (p.size() < 4)
        return nullptr;
    const NoteLineGeometry g = noteLineGeometry();
    const QPointF a = mapPagePoint(QPointF(p.at(0).toDouble(), p.at(1).toDouble()), g);
    const QPointF b = mapPagePoint(QPointF(p.at(2).toDouble(), p.at(3).toDouble()), g);
    const QRectF highlight(a, QSizeF(b.x() - a.x(), b.y() - a.y()));
    // The corners can map to different pages, which makes the width negative; QRectF::intersects
    // copes with that. A rectangle of zero width or height, or one that merely shares an edge with
    // the view, does not count.
    return highlight.intersects(QRectF(QPointF(0, 0), g.bounds)) ? currNote() : nullptr;
}

// Chooses the corner that stands for a mark. It is dropped if both corners lie outside the band,
// and otherwise its bottom right corner is used. If that corner is above or below the view, the
// top left one takes over: in a height of 800, a mark from y = 700 to 850 is anchored at 700.
std::optional<QPointF> EPubWebView::anchorOf(QPointF leftTop, QPointF rightBottom, double height)
{
    auto inBand = [height](double y) { return y >= -kNoteLineBand && y <= height + kNoteLineBand; };
    if (!inBand(leftTop.y()) && !inBand(rightBottom.y()))
        return std::nullopt;
    if (rightBottom.y() < 0 || rightBottom.y() > height)
        return leftTop;
    return rightBottom;
}

// noteOf turns a highlight's id into the key of its entry; records for which it returns an empty
// string are left out, as are those without an id or a readable rectangle. The index "at" holds
// the position in entries of each key already placed.
QVariantList EPubWebView::highlightEntries(const QJsonArray &records,
                                           const std::function<QString(const QString &)> &noteOf,
                                           const NoteLineGeometry &g)
{
    const double H = g.bounds.height(), frameWidth = g.bounds.width();
    QVariantList entries;
    QHash<QString, qsizetype> at;
    for (const QJsonValue &v : records) {
        const QJsonObject r = v.toObject();
        const QString id = r.value(QStringLiteral("_id")).toString();
        QPointF a, b;
        if (id.isEmpty() || !readRect(r.value(QStringLiteral("_pts")).toString(), &a, &b))
            continue;
        const QString key = noteOf(id);
        if (key.isEmpty())
            continue;
        const std::optional<QPointF> anchor = anchorOf(mapPagePoint(a, g), mapPagePoint(b, g), H);
        if (!anchor)
            continue;
        // xoff counts from the right edge of the view, so x = 500 in a width of 600 gives -100.
        const QVariantMap entry{{QStringLiteral("pos"), anchor->y()},
                                {QStringLiteral("xoff"), anchor->x() - frameWidth},
                                {QStringLiteral("note"), key},
                                {QStringLiteral("key"), key}};
        // One entry per note: the member of a group nearest to the middle stands for it.
        if (auto old = at.find(key); old != at.end()) {
            // With H = 800 the middle is 400: an old entry at 300 gives way to a new one at 450.
            // On equal distances the later record wins.
            const double oldPos = entries.at(*old).toMap().value(QStringLiteral("pos")).toDouble();
            if (std::abs(oldPos - H / 2) < std::abs(anchor->y() - H / 2))
                continue;
            // Removal shifts all later entries down by one, so their stored indexes must follow or
            // the next replacement would hit the wrong entry. The new entry goes to the end, so
            // the list is not sorted by position.
            entries.removeAt(*old);
            for (auto &i : at)
                if (i > *old)
                    --i;
            // Removed only after the loop, which still reads the old index through this iterator.
            at.remove(key);
        }
        at.insert(key, entries.size());
        entries << entry;
    }
    return entries;
}

// Picks the notes whose start and end are the same place on the same page and describes each as a
// range the page can measure. Null notes, empty positions and positions without a "|" are skipped.
QJsonArray EPubWebView::pointNoteList(const QList<QlBookNote *> &notes)
{
    QJsonArray out;
    for (QlBookNote *n : notes) {
        if (!n || n->startpos().isEmpty() || n->startpos() != n->endpos()
            || n->startpage() != n->endpage())
            continue;
        const QStringList parts = n->startpos().split(QLatin1Char('|'));
        if (parts.size() < 2)
            continue;
        const int v = parts.at(1).toInt();
        // The range covers the one character before the position: offset 5 gives 4 to 5. Offset 0
        // has nothing before it and gives 0 to 1.
        const int from = v >= 1 ? v - 1 : v;
        out << QJsonObject{{QStringLiteral("_id"), n->noteid()},
                           {QStringLiteral("_startNode"), parts.at(0)},
                           {QStringLiteral("_startOffset"), from},
                           {QStringLiteral("_endNode"), parts.at(0)},
                           {QStringLiteral("_endOffset"), from + 1}};
    }
    return out;
}

// A link that spells out the chapter's own address gets the same key as a bare fragment: the
// source part is cut and "#n1" stays. The xpath keeps apart two links to the same target.
QString EPubWebView::footnoteKey(const QString &href, const QString &xpath, const QString &sourceUrl)
{
    QString h = href;
    if (!sourceUrl.isEmpty() && href.startsWith(sourceUrl + QLatin1Char('#'), Qt::CaseInsensitive))
        h = href.mid(sourceUrl.size());
    return h + QLatin1Char('|') + xpath;
}

// Builds one entry per link that has a target, text, an xpath and a box of non-zero size. Web
// links become LaunchURL entries; all other targets become FootNote entries, whose text comes from
// the contents callback.
QVariantList EPubWebView::footnoteEntries(const QJsonArray &records, const NoteLineGeometry &g,
                                          const QString &sourceUrl,
                                          const std::function<QString(const QUrl &)> &contents)
{
    const double H = g.bounds.height(), frameWidth = g.bounds.width();
    QVariantList entries;
    for (const QJsonValue &v : records) {
        const QJsonObject r = v.toObject();
        const QJsonValue href = r.value(QStringLiteral("_href"));
        const QJsonValue xpath = r.value(QStringLiteral("_xpath"));
        const QJsonObject box = r.value(QStringLiteral("_offset")).toObject();
        const QString text = r.value(QStringLiteral("_text")).toString();
        if (!href.isString() || box.isEmpty() || text.isEmpty() || !xpath.isString()
            || xpath.toString().isEmpty())
            continue;
        const double w = box.value(QStringLiteral("width")).toDouble() / g.scaleX;
        const double h = box.value(QStringLiteral("height")).toDouble() / g.scaleY;
        if (w == 0 || h == 0)
            continue;
        // The corners stay in page pixels because mapPagePoint applies the scale itself; using w
        // and h here would scale the size twice.
        const QPointF a(box.value(QStringLiteral("left")).toDouble(), box.value(QStringLiteral("top")).toDouble());
        const QPointF b(a.x() + box.value(QStringLiteral("width")).toDouble(),
                        a.y() + box.value(QStringLiteral("height")).toDouble());
        const std::optional<QPointF> anchor = anchorOf(mapPagePoint(a, g), mapPagePoint(b, g), H);
        if (!anchor)
            continue;
        const QString key = footnoteKey(href.toString(), xpath.toString(), sourceUrl);
        QVariantMap link;
        const QString target = href.toString();
        if (target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            link = {{QStringLiteral("URL"), target}, {QStringLiteral("key"), key},
                    {QStringLiteral("type"), QStringLiteral("LaunchURL")}, {QStringLiteral("text"), text}};
        } else {
            const QUrl url(target);
            link = {{QStringLiteral("ref"), target}, {QStringLiteral("key"), key},
                    {QStringLiteral("type"), QStringLiteral("FootNote")}, {QStringLiteral("text"), text},
                    {QStringLiteral("hasFragment"), !url.fragment().isEmpty()}};
            // A null string means there is no text to give, and the entry goes out without
            // "contents". An empty but non-null string is still passed on.
            const QString found = contents ? contents(url) : QString();
            if (!found.isNull())
                link.insert(QStringLiteral("contents"), found);
        }
        entries << QVariantMap{{QStringLiteral("pos"), anchor->y()},
                               {QStringLiteral("xoff"), anchor->x() - frameWidth},
                               {QStringLiteral("link"), link},
                               {QStringLiteral("key"), key}};
    }
    return entries;
}

EpubXMLRequest *EPubWebView::footnoteRequest(const QString &file)
{
    // One parse at a time for the whole pane, however many linked files are asked for.
    SerialQueue *queue = m_observer ? m_observer->linkQueue(this) : nullptr;
    // Without a shared queue the view makes its own on first use and keeps it, so its later
    // requests still run through a single queue.
    if (!queue) {
        if (!m_footnoteQueue)
            m_footnoteQueue = std::make_unique<SerialQueue>(nullptr);
        queue = m_footnoteQueue.get();
    }
    auto *request = new EpubXMLRequest(file, queue, this);
    // Texts of several files arriving together redraw the note line once.
    QPointer<EPubWebView> self(this);
    request->ready = [self] {
        if (self)
            DelayedCall::perform(self, QStringLiteral("footnoteTextsArrived"), 200, [self] {
                // The parameters carry no inScroll, so both caches are dropped and the page is
                // asked again; footnoteContents then finds the reader already in m_epubXmlLinks.
                if (self)
                    self->updateNoteline({{QStringLiteral("asyncUpdate"), true}});
            });
    };
    return request;
}

// Never waits for a file. The first request for another chapter file starts the reading and
// returns a null string; a later call, set off by the request's ready callback, picks up the text.
QString EPubWebView::footnoteContents(const QUrl &url)
{
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    const QString path = url.path(QUrl::FullyDecoded);
    const EpubXMLRequest *reader = nullptr;
    if (path.isEmpty() || (m_epubXml && QFileInfo(path).fileName() == QFileInfo(m_epubXml->xmlFile()).fileName())) {
        reader = m_epubXml;
    } else {
        // Another chapter file: read only inside the book, and once for the life of the view.
        const QString root = QDir::cleanPath(m_bookFolder.isEmpty() ? QFileInfo(m_chapterFile).absolutePath()
                                                                    : QFileInfo(m_bookFolder).absoluteFilePath());
        // A leading slash counts from the book's root, anything else from m_resPath, which is
        // joined as it is and so must end in a slash. cleanPath folds "..", so different spellings
        // of a path share one map key and the prefix check sees the real target.
        const QString file = QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? root + path : m_resPath + path);
        if (m_epubXmlLinks.contains(file)) {
            reader = m_epubXmlLinks.value(file);
        } else {
            // The canonical path resolves symbolic links and is empty for a missing file, so both
            // the written and the resolved path must lie below the root. The added slash keeps a
            // sibling such as "/books/ab" from matching "/books/a".
            const QString canonical = QFileInfo(file).canonicalFilePath();
            if (!file.startsWith(root + QLatin1Char('/')) || canonical.isEmpty()
                || !canonical.startsWith(QFileInfo(root).canonicalFilePath() + QLatin1Char('/')))
                return {};
            // Stored before any text has arrived, so further calls in the meantime do not start a
            // second read.
            m_epubXmlLinks.insert(file, footnoteRequest(file));
            return {};
        }
    }
    if (!reader || !reader->xml())
        return {};
    return reader->xml()->getTextByFragment(fragment);
}

// The handler gets null when there are no records, and must be callable. It may run before this
// method returns, if the cache is filled or the page is not loaded, or later with the page's
// answer; it does not run once the view is gone.
void EPubWebView::getHighlightsPoints(bool keepCache,
                                      const std::function<void(const QVariantList *)> &handler)
{
    if (!keepCache)
        m_bookNoteCache = {};
    QPointer<EPubWebView> self(this);
    auto finish = [self, handler] {
        if (!self)
            return;
        if (self->m_bookNoteCache.isEmpty()) {
            handler(nullptr);
            return;
        }
        // Built when the answer is used, not when the question is sent, so ids of notes that have
        // left m_bookNotes meanwhile find nothing and drop out.
        QHash<QString, QlBookNote *> notes;
        for (QlBookNote *n : std::as_const(self->m_bookNotes))
            if (n && !n->noteid().isEmpty())
                notes.insert(n->noteid(), n);
        auto tool = QlModelTool::globalInstance();
        const QVariantList entries = highlightEntries(
            self->m_bookNoteCache,
            [&](const QString &id) -> QString {
                QlBookNote *n = notes.value(id);
                if (!n)
                    return {};
                // Members of a group take the group note's id, which makes highlightEntries merge
                // them into one entry. If the group is not found, the note keeps its own id.
                if (!n->groupnoteid().isEmpty() && tool)
                    if (QlBookNote *group = tool->getNoteFromId(n->groupnoteid()))
                        n = group;
                return n->noteid();
            },
            self->noteLineGeometry());
        handler(&entries);
    };
    if (!m_bookNoteCache.isEmpty() || !m_loaded) {
        finish();
        return;
    }
    const QString points = QString::fromUtf8(QJsonDocument(pointNoteList(m_bookNotes)).toJson(QJsonDocument::Compact));
    // The list reaches the page as a string literal of JSON.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{points}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    evaluateJavaScript(QStringLiteral("getHighlightsPoints(%1);").arg(literal), [self, finish](const QVariant &answer) {
        if (!self)
            return;
        bool ok = false;
        // The cache holds page pixels, so scrolling does not make it stale; finish maps it with
        // the geometry of the moment.
        self->m_bookNoteCache = parseArray(answer, &ok);
        finish();
    });
}

// Works like getHighlightsPoints, but the handler may be empty and gets a list even when nothing
// was found. The texts are looked up on every call, cached or not, so a file read in the meantime
// shows up at the next mapping.
void EPubWebView::getFootnotes(bool keepCache, const std::function<void(const QVariantList &)> &handler)
{
    if (!keepCache)
        m_footNoteCache = {};
    QPointer<EPubWebView> self(this);
    auto finish = [self, handler] {
        if (!self)
            return;
        const QString source = self->m_observer ? self->m_observer->sourceUrl(self) : QString();
        const QVariantList entries = footnoteEntries(self->m_footNoteCache, self->noteLineGeometry(), source,
                                                     [self](const QUrl &url) { return self->footnoteContents(url); });
        if (handler)
            handler(entries);
    };
    if (!m_footNoteCache.isEmpty() || !m_loaded) {
        finish();
        return;
    }
    evaluateJavaScript(QStringLiteral("getFootnotes();"), [self, finish](const QVariant &answer) {
        if (!self)
            return;
        bool ok = false;
        self->m_footNoteCache = parseArray(answer, &ok);
        finish();
    });
}

// Asks for highlights, then footnotes, and emits both as one list with the highlights first.
// inScroll keeps both caches, so a scroll step with filled caches only maps points again.
void EPubWebView::updateNoteline(const QVariantMap &params, const std::function<void()> &delivered)
{
    const bool inScroll = params.value(QStringLiteral("inScroll")).toBool();
    QPointer<EPubWebView> self(this);
    getHighlightsPoints(inScroll, [self, params, inScroll, delivered](const QVariantList *notes) {
        if (!self)
            return;
        // Copied because the pointer is valid only during this handler, while the footnotes may
        // arrive later. Null becomes an empty list, so footnotes are still delivered without
        // highlights.
        const QVariantList noteEntries = notes ? *notes : QVariantList();
        self->getFootnotes(inScroll, [self, params, noteEntries, delivered](const QVariantList &footnotes) {
            if (!self)
                return;
            const QVariantMap info{{QStringLiteral("noteline"), noteEntries + footnotes},
                                   {QStringLiteral("params"), params}};
            if (params.value(QStringLiteral("asyncUpdate")).toBool()) {
                // The view is the timer's context, so destroying it cancels the call; neither the
                // signal nor delivered then happens.
                QTimer::singleShot(10, self, [self, info, delivered] {
                    if (!self)
                        return;
                    emit self->notelineUpdated(info);
                    if (delivered)
                        delivered();
                });
            } else {
                emit self->notelineUpdated(info);
                if (delivered)
                    delivered();
            }
        });
    });
}
