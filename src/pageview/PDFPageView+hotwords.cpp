// SPDX-License-Identifier: AGPL-3.0-or-later
// Hot words: note titles and web addresses the study board's dictionaries know, underlined on
// the page and placed on excerpt images. An excerpt's text with its character rectangles is
// costly, so it is kept in memory (bounded by text length) and on disk in our own versioned
// archive under "HotWordsCacheFiles", whose size is capped by dropping the oldest files.

#include "pageview/ExcerptDrawing.h"
#include "pageview/ExcerptKeys_p.h"
#include "pageview/ExcerptRanges.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"
#include "pageview/PageViewHosts.h"

#include <app/QlTheme.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QCache>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace K = excerptkeys;

namespace {

// Written into each archive and compared on reading; a file with another number is not used. It
// has to change whenever the layout made by archivedText changes.
constexpr int kCacheFormat = 1;

// Guards memoryCache(). A pointer obtained from the cache may be used only while this is held,
// since an insert or clear on another thread can delete the object.
QMutex g_cacheMutex;
QCache<QString, AttributedString> &memoryCache()
{
    // The limit counts characters, not entries, because each text is inserted with its length as
    // cost. A single text above 524288 characters is not kept at all.
    static QCache<QString, AttributedString> cache(524288);
    return cache;
}

// Matches the lower-case form that hotWordsCacheKey produces, so pruning leaves files with other
// kinds of names alone.
bool isCacheKey(const QString &key)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(key).hasMatch();
}

qint64 g_diskCap = 64LL * 1024 * 1024;

// Accepts a range object or a map with location and length. Anything else gives location 0 and
// length 0, which the callers reject for its length.
TextRange rangeOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<TextRange>())
        return v.value<TextRange>();
    const QVariantMap m = v.toMap();
    return TextRange{m.value(QStringLiteral("location")).toInt(),
                     m.value(QStringLiteral("length")).toInt()};
}

// Lines of a word on the page: characters join a line while their rectangles may be linked.
// The engine gives the separators it puts between lines no rectangle: they join no line.
QList<QRectF> pageLines(const QVariantList &rects, TextRange r)
{
    // Each rectangle is compared with the previous character's, not with the whole line so far.
    // When the two cannot be linked the line is closed and the next one starts with the current
    // character. A range that runs past the rectangle list ends with the list.
    QList<QRectF> out;
    std::optional<QRectF> line, prev;
    for (int i = r.location; i < r.end() && i < rects.size(); ++i) {
        const QRectF g = rects.at(i).toRectF();
        if (g.isEmpty())
            continue;
        if (prev && cannotLinkRects(*prev, g)) {
            out.append(*line);
            line.reset();
            prev.reset();
        }
        line = line ? line->united(g) : g;
        prev = g;
    }
    if (line)
        out.append(*line);
    return out;
}

// Holds one path and one colour for each level 0 to 3. Both are filled by processHotWordsForPage
// before the item is handed to the view; paint just strokes them.
class HotWordUnderlines final : public PageOverlayItem
{
public:
    QPainterPath paths[4];
    QColor colours[4];
    void paint(QPainter &painter) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        for (int level = 0; level < 4; ++level) {
            QPen pen(colours[level], 1.5, Qt::CustomDashLine, Qt::RoundCap);
            // Dash lengths are measured in pen widths, so dividing by 1.5 gives a dash of 1 and a
            // gap of 3 units. The round caps add 0.75 at either end, which shows as strokes of 2.5
            // with gaps of 1.5.
            pen.setDashPattern({1 / 1.5, 3 / 1.5});
            painter.strokePath(paths[level], pen);
        }
        painter.restore();
    }
};

// The stored form of an excerpt text: {"format", "text", "chars": [[page, rect] or null]}.
QVariant archivedText(const AttributedString &text)
{
    QVariantList chars;
    chars.reserve(text.length());
    for (const AttributeRun &run : text.runs()) {
        const bool has =
            run.attributes.contains(K::charRect) && run.attributes.contains(K::charPage);
        // A character without geometry is stored as null, not left out, so that the list stays as
        // long as the text and positions still match on reading.
        const QVariant c = has ? QVariant(QVariantList{run.attributes.value(K::charPage).toInt(),
                                                       run.attributes.value(K::charRect).toRectF()})
                               : QVariant();
        for (int i = 0; i < run.range.length; ++i)
            chars.append(c);
    }
    return QVariantMap{{QStringLiteral("format"), kCacheFormat},
                       {QStringLiteral("text"), text.string()},
                       {QStringLiteral("chars"), chars}};
}

std::optional<AttributedString> unarchivedText(const QString &path)
{
    using Archive::Type;
    // The reader is given just the value types that archivedText writes.
    const auto read = Archive::readFile(path, Type::Map | Type::List | Type::String |
                                                  Type::Integer | Type::Rect | Type::Null);
    if (!read.ok())
        return std::nullopt;
    const QVariantMap m = read.value().toMap();
    if (m.value(QStringLiteral("format")).toInt() != kCacheFormat)
        return std::nullopt;
    const QString text = m.value(QStringLiteral("text")).toString();
    const QVariantList chars = m.value(QStringLiteral("chars")).toList();
    // Characters and geometry are paired by position, so a differing length makes the whole file
    // unusable.
    if (chars.size() != text.size())
        return std::nullopt;
    AttributedString out;
    for (int i = 0; i < text.size(); ++i) {
        const QVariantList c = chars.at(i).toList();
        // A null element turns into an empty list here and yields a character without attributes.
        if (c.size() == 2 && c.at(1).metaType() == QMetaType::fromType<QRectF>())
            out.append(QString(text.at(i)),
                       {{K::charRect, c.at(1).toRectF()}, {K::charPage, c.at(0).toInt()}});
        else
            out.append(QString(text.at(i)));
    }
    return out;
}

// Drops the oldest cache files until the folder holds at most the cap.
void pruneCacheFolder(const QString &folder, qint64 cap)
{
    QFileInfoList files;
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files)) {
        // Files not named like a cache key are neither counted nor removed.
        if (!isCacheKey(f.fileName()))
            continue;
        files.append(f);
        total += f.size();
    }
    if (total <= cap)
        return;
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    // With a cap of 64 MB and files of 30, 20 and 20 MB, oldest first, the total of 70 drops to 40
    // after the first removal and the loop stops. A file that cannot be removed still counts, so
    // the next one is tried.
    for (const QFileInfo &f : files) {
        if (total <= cap)
            break;
        if (QFile::remove(f.filePath()))
            total -= f.size();
    }
}

} // namespace

QString PDFPageView::hotWordsCacheFolder()
{
    return QDir(AppFolders::cacheFolder()).filePath(QStringLiteral("HotWordsCacheFiles"));
}

void PDFPageView::setHotWordsDiskCap(qint64 bytes)
{
    g_diskCap = bytes;
}

// Empties the memory cache alone; the files on disk stay and can refill it.
void PDFPageView::clearHotWordsCache()
{
    QMutexLocker lock(&g_cacheMutex);
    memoryCache().clear();
}

// The key covers the note's id and both ends of the selection, so an excerpt whose range changes
// gets a new entry. Passing all values to one arg call keeps a percent sign in one of them from
// being taken as a placeholder.
QString PDFPageView::hotWordsCacheKey(QlBookNote *note)
{
    const QString source = QStringLiteral("%1_%2_%3_%4_%5")
                               .arg(note->noteid(), note->startpage().toString(), note->startpos(),
                                    note->endpage().toString(), note->endpos());
    return QlDocIdentity::dataMD5(source.toUtf8()).toLower();
}

// Clears the old underlines and records before anything can fail, so a page without finder,
// dictionaries or text shows no leftovers. Records keep page rectangles for tapHotWord, while the
// underlines are converted to view coordinates.
void PDFPageView::processHotWordsForPage()
{
    m_hotWordsView.removeAllItems();
    m_rangesOfHotWords.clear();
    PageHotWordFinder *finder = PageNoteHosts::finderFor(this);
    if (!finder || !finder->hasDictionaryTopics())
        return;
    const long handle = m_reader ? m_reader->pdfHandle() : m_pdfViewHandle;
    const auto api = PdfObjCAPI::initWithViewHandle(handle);
    const auto contents = api ? api->textContentsForPageNo2(int(m_pageNo)) : std::nullopt;
    if (!contents || !contents->contains(QStringLiteral("rectList")))
        return;
    const QString text = contents->value(QStringLiteral("string")).toString();
    const QVariantList rects = contents->value(QStringLiteral("rectList")).toList();
    const QVariantMap levels = finder->titleIndexMap();
    auto underlines = std::make_unique<HotWordUnderlines>();
    QVariantList records;
    for (const QVariant &v : finder->processHotwords(text)) {
        QVariantMap record = v.toMap();
        const TextRange r = rangeOf(record.value(QStringLiteral("range")));
        if (r.location < 0 || r.length <= 0 || r.end() > text.size())
            continue;
        const QString word = text.mid(r.location, r.length);
        // The level indexes the path and colour arrays, so it is forced into 0 to 3. A word
        // missing from the map gets 0.
        const int level = std::clamp(levels.value(word.toLower()).toInt(), 0, 3);
        const QList<QRectF> lines = pageLines(rects, r);
        if (!lines.isEmpty()) {
            QVariantList list;
            for (const QRectF &line : lines) {
                list.append(line);
                const QRectF v = cvtRectToView(line);
                underlines->paths[level].moveTo(v.left(), v.bottom());
                underlines->paths[level].lineTo(v.right(), v.bottom());
            }
            record.insert(QStringLiteral("rectList"), list);
            record.insert(QStringLiteral("string"), word);
        }
        // A word without rectangles is recorded too, but has no rectList, so it gets no underline
        // and cannot be tapped.
        records.append(record);
    }
    const QlTheme::Role roles[4] = {QlTheme::Role::TitleLink0, QlTheme::Role::TitleLink1,
                                    QlTheme::Role::TitleLink2, QlTheme::Role::TitleLink3};
    for (int level = 0; level < 4; ++level) {
        QColor c = QlTheme::color(roles[level], m_theme.name);
        c.setAlphaF(0.5f);
        underlines->colours[level] = c;
    }
    underlines->setFrame(excerptLayerFrame(m_size));
    // Ownership passes to the view here, so the paths, colours and frame have to be complete by
    // now.
    m_hotWordsView.addItem(std::move(underlines));
    m_rangesOfHotWords = records;
}

bool PDFPageView::tapHotWord(QPointF pos)
{
    // The tap is converted once to the coordinates of the recorded rectangles. The first record
    // with a line containing it is announced and ends the search.
    const QPointF p = viewToCvt(pos);
    for (const QVariant &v : m_rangesOfHotWords) {
        const QVariantMap record = v.toMap();
        for (const QVariant &r : record.value(QStringLiteral("rectList")).toList()) {
            if (!r.toRectF().contains(p))
                continue;
            // The position is scaled by the zoom to widget coordinates before it is mapped to the
            // window. Without a window it is sent as it came.
            const QPointF inWindow =
                window() ? QPointF(mapTo(window(), (pos * zoomFactor()).toPoint())) : pos;
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("OpenHotword"), this,
                {{QStringLiteral("string"), record.value(QStringLiteral("string")).toString()},
                 {QStringLiteral("hotWord"), record.value(QStringLiteral("hotWord"))},
                 {QStringLiteral("pos"), inWindow}});
            return true;
        }
    }
    return false;
}

// Returns nullopt when hot words do not apply to the note or window, and an empty list when they
// do but no text could be had. The text is taken from the user data, then memory, then disk, and
// from the engine last because that costs most.
std::optional<QVariantList> PDFPageView::rangesOfHotWordsFromNoteWindow(QlBookNote *note,
                                                                        QWidget *window)
{
    PageHotWordFinder *finder = PageNoteHosts::finderFor(window);
    if (!note || note->noteid().isEmpty() || note->highlight_text().isEmpty() || !finder ||
        !finder->hasDictionaryTopics() || note->highlight_pic().isEmpty())
        return std::nullopt;
    std::shared_ptr<PdfObjCAPI> api;
    // Opens the document on first use, so text found in the user data, in memory or on disk never
    // causes it to be opened.
    auto engine = [&] {
        if (!api)
            api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
        return api.get();
    };
    std::optional<AttributedString> T;
    const QVariantMap data = selectionData(note);
    if (data.contains(K::attributedText)) {
        T = attributedTextOf(data);
    } else if (!data.value(K::hasTextCoords).toBool()) {
        // Reached only if no earlier attempt was recorded. When hasTextCoords is set but there is
        // no text, the search is not repeated and the result is an empty list.
        const QString key = hotWordsCacheKey(note);
        {
            QMutexLocker lock(&g_cacheMutex);
            // Copied while the lock is held, because the cached object may be evicted as soon as
            // it is released.
            if (AttributedString *cached = memoryCache().object(key))
                T = *cached;
        }
        const QString folder = hotWordsCacheFolder();
        const QString path = QDir(folder).filePath(key);
        bool fresh = false;
        if (!T && QFileInfo::exists(path)) {
            T = unarchivedText(path);
            fresh = T.has_value();
        } else if (!T && engine()) {
            // This variant leaves the start position unchanged, so the key computed above still
            // fits the note afterwards.
            calcUserDataOfNoteApiRequireTextCoords(note, engine(), true);
            engine()->runGC();
            const QVariantMap computed = selectionData(note);
            if (computed.contains(K::attributedText)) {
                T = attributedTextOf(computed);
                fresh = true;
                const QVariant archived = archivedText(*T);
                const qint64 cap = g_diskCap;
                // The task owns copies of all it needs and touches neither the note nor the
                // engine, as it runs on another thread. The folder is pruned after a successful
                // write, so the new file is counted.
                ThreadPool::shared().start([archived, folder, path, cap] {
                    if (QDir().mkpath(folder) && Archive::writeFile(path, archived).ok())
                        pruneCacheFolder(folder, cap);
                });
            }
        }
        if (fresh && T) {
            QMutexLocker lock(&g_cacheMutex);
            // The cache takes ownership of the new object and deletes it on eviction. The cost is
            // at least 1, so even empty texts count towards the limit.
            memoryCache().insert(key, new AttributedString(*T), std::max(1, T->length()));
        }
    }
    QVariantList out;
    if (!T)
        return out;
    const QString text = T->string();
    const QVariantMap levels = finder->titleIndexMap();
    const QVariantMap pic = note->highlight_pic();
    const QSizeF size = pic.value(K::size).toSizeF();
    const QVariantList pieces = pic.value(K::selLst).toList();
    for (const QVariant &v : finder->processHotwords(text)) {
        QVariantMap record = v.toMap();
        const TextRange r = rangeOf(record.value(QStringLiteral("range")));
        if (r.location < 0 || r.length <= 0 || r.end() > text.size())
            continue;
        const QString word = text.mid(r.location, r.length);
        // Passed on as the finder gives it, without the limit to 0 to 3 used for the page; an
        // unknown word gets 0.
        record.insert(QStringLiteral("colorIndex"), levels.value(word.toLower()).toInt());
        const QList<ExcerptLine> lines = excerptTextLines(*T, r);
        if (!lines.isEmpty()) {
            QVariantList mapped;
            for (const ExcerptLine &l : lines) {
                QVariantMap piece;
                for (const QVariant &p : pieces) {
                    // The first picture entry on the line's page is used. A line on a page the
                    // picture does not show is skipped.
                    if (p.toMap().value(K::pageNo).toInt() == l.pageNo) {
                        piece = p.toMap();
                        break;
                    }
                }
                if (piece.isEmpty())
                    continue;
                // Words read from the cache need no document: neither does the rotation.
                const int angle = piece.contains(K::rotation)
                                      ? piece.value(K::rotation).toInt()
                                      : PageNoteHosts::pageRotation(note->bookmd5(), note->topicid(), l.pageNo);
                // A line that cannot be placed on the image adds nothing, so a word may keep its
                // string with an empty rectList.
                if (const auto placed = rectOnExcerptImage(l.rect, piece, size, angle))
                    mapped.append(*placed);
            }
            record.insert(QStringLiteral("rectList"), mapped);
            record.insert(QStringLiteral("string"), word);
        }
        out.append(record);
    }
    return out;
}
