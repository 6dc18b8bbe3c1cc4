// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderEpub.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Renders the widget into an image when asked, so the result is what the widget paints now; a page
// without a widget gives a null image.
QImage ReaderEpubPage::picture()
{
    QWidget *w = widget();
    return w ? w->grab().toImage() : QImage();
}

ReaderEpubMakers &ReaderEpubMakers::installed()
{
    // Built on the first call and shared from then on: the makers are handed out by reference, so
    // one assigned here is what later callers see.
    static ReaderEpubMakers makers;
    return makers;
}

// The condition holds only while the maker is empty and WebViewsModule has no loader either.
PROVIDER_SLOT("ReaderEpubMakers.openBook", [] { return !ReaderEpubMakers::installed().openBook && !WebViewsModule::hasLoader(); });
PROVIDER_SLOT("ReaderEpubMakers.makePage", [] { return !ReaderEpubMakers::installed().makePage && !WebViewsModule::hasLoader(); });

namespace EpubReading {

int clampFontSize(int size)
{
    return size >= 101 ? size : 100;
}

int fontSizeFromScale(double scale)
{
    // NaN and infinity are turned away before the cast, since converting them to int is undefined.
    // 116.9 gives 116, while 0.5 truncates to 0 and is raised to 100.
    if (scale == 0 || !std::isfinite(scale))
        return 0;
    return clampFontSize(int(scale));
}

int resizeRange(QList<ReaderEpubBook::Range> &ranges, int index, quint32 count)
{
    if (index < 0 || index >= ranges.size() || ranges.at(index).length == count)
        return 0;
    // Signed, because a chapter can shrink as well as grow. With (0,3), (3,4), (7,2), giving index
    // 1 a count of 6 yields d = 2 and moves the last range to 9.
    const int d = int(count) - int(ranges.at(index).length);
    ranges[index].length = count;
    for (qsizetype i = index + 1; i < ranges.size(); ++i)
        ranges[i].location = quint32(qint64(ranges.at(i).location) + d);
    return d;
}

int scrollToNext(double offsetX, double contentWidth, double viewWidth, int chapter,
                 int chapterCount, double *nextX)
{
    if (viewWidth <= 0)
        return 0;
    // An offset between two screens counts as the left one. With a content width of 2400 and a
    // view of 800, offset 800 is screen 1 and nextX becomes 1600; offset 1600 is screen 2, the
    // last, so the chapter is done. nextX is written only when the answer is 1.
    const int screen = int(offsetX / viewWidth);
    if (screen >= int(contentWidth / viewWidth) - 1)
        return chapter + 1 < chapterCount ? 2 : 0;
    if (nextX)
        *nextX = viewWidth * (screen + 1);
    return 1;
}

QList<ReaderEpubBook::Range> provisionalRanges(const QList<ReaderEpubBook::Range> &counted,
                                               int chapterCount, const QHash<int, int> &loaded)
{
    QList<ReaderEpubBook::Range> out;
    quint32 location = 0;
    for (int i = 0; i < chapterCount; ++i) {
        // `loaded` is keyed from 1, hence i + 1. A stored 0 is raised to 1, so an uncounted
        // chapter still owns a slider value. Locations are summed afresh rather than taken from
        // `counted`.
        const quint32 length = i < counted.size() ? counted.at(i).length
                                                  : quint32(std::max(1, loaded.value(i + 1, 1)));
        out << ReaderEpubBook::Range{location, length};
        location += length;
    }
    return out;
}

BookPlace placeOfValue(const QList<ReaderEpubBook::Range> &ranges, int value)
{
    // Values count from 1 and locations from 0. With (0,3), (3,4), value 5 gives e = 4, which is
    // chapter 1, screen 1; value 0 reads like value 1.
    const qint64 e = std::max(0, value - 1);
    for (int c = 0; c < ranges.size(); ++c) {
        const ReaderEpubBook::Range &r = ranges.at(c);
        if (r.location <= e && e < qint64(r.location) + r.length)
            return {c, int(e - r.location)};
    }
    // Past the end, chapters of length 0 are skipped: they have no screen to land on.
    for (int c = int(ranges.size()) - 1; c >= 0; --c) {
        if (ranges.at(c).length > 0)
            return {c, int(ranges.at(c).length) - 1};
    }
    return {};
}

int valueOfPlace(const QList<ReaderEpubBook::Range> &ranges, int chapter, int screen)
{
    if (chapter < 0 || chapter >= ranges.size())
        return 0;
    const ReaderEpubBook::Range &r = ranges.at(chapter);
    // Keeps the clamp's bounds in order for an empty chapter. With (0,3), (3,0), (3,4), chapter 1
    // answers 4, which placeOfValue reads as the first screen of chapter 2.
    const int last = std::max(0, int(r.length) - 1);
    return int(r.location) + std::clamp(screen, 0, last) + 1;
}

double placeFraction(const QList<ReaderEpubBook::Range> &ranges, BookPlace place, bool sideBySide)
{
    const quint32 length = place.chapter >= 0 && place.chapter < ranges.size() ? ranges.at(place.chapter).length : 0;
    if (length == 0)
        return 0;
    // Screen 2 of 7 is 0.2857, shown as 28%, and 0.28 × 7 = 1.96 would fall on screen 1. With the
    // fifth added it is 0.314, and 0.31 × 7 = 2.17 stays on screen 2.
    return std::min(1.0, (place.screen + (sideBySide ? 0.2 : 0.0)) / length);
}

int percentOfFraction(double fraction)
{
    // Six decimals are off by at most 5e-7, or 5e-5 of a percent, so 1e-4 covers the error without
    // lifting a real fraction noticeably.
    return int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100 + 1e-4));
}

namespace {

// "t12|5|…" as (12, 5); nullopt when it does not read so.
std::optional<std::pair<int, int>> textPlace(const QString &pos)
{
    const QStringList f = pos.split(QLatin1Char('|'));
    if (f.size() < 2 || !f.at(0).startsWith(QLatin1Char('t')))
        return std::nullopt;
    bool a = false, b = false;
    const int node = f.at(0).mid(1).toInt(&a);
    const int offset = f.at(1).toInt(&b);
    if (!a || !b)
        return std::nullopt;
    return std::pair{node, offset};
}

} // namespace

bool placeWithin(const QString &pos, const QString &start, const QString &end)
{
    if (pos.isEmpty() || start.isEmpty())
        return false;
    const auto p = textPlace(pos), s = textPlace(start);
    if (!p || !s)
        return pos == start;
    // Pairs compare by node first, then by offset, as numbers: t9 comes before t12, which
    // comparing the strings would reverse.
    if (*p < *s)
        return false;
    const auto e = textPlace(end);
    // An end that does not parse counts as open, just as an empty one does.
    return !e || *p < *e;
}

int tocFocusRow(const QList<TocPlace> &entries, int chapter, double percent)
{
    // Relies on entries in reading order, as the first later one ends the search. For chapter 1 at
    // 0.4, entries (0,-1), (1,-1), (1,0.5) stop at row 2 and answer 1. An empty list answers -1.
    for (int i = 0; i < entries.size(); ++i) {
        const TocPlace &e = entries.at(i);
        if (e.chapter > chapter || (e.chapter == chapter && e.anchor > percent))
            return i - 1;
    }
    return int(entries.size()) - 1;
}

int screenAt(double offsetX, double viewWidth)
{
    if (viewWidth <= 0)
        return 0;
    // With a view of 800, offset 1199 is still screen 1 and 1200 is screen 2. A negative offset
    // gives 0; there is no upper bound here.
    return std::max(0, int(std::floor((offsetX + viewWidth / 2) / viewWidth)));
}

bool turnPage(int chapter, int screen, int screens, int chapterCount, int direction,
              BookPlace *to, bool *toEnd)
{
    *toEnd = false;
    // `to` is written only when the answer is true, whereas `toEnd` is reset on every call.
    if (direction > 0) {
        if (screen + 1 < screens) {
            *to = {chapter, screen + 1};
            return true;
        }
        if (chapter + 1 >= chapterCount)
            return false;
        *to = {chapter + 1, 0};
        return true;
    }
    if (direction < 0) {
        // The screen is first limited to the chapter's count, in case the layout has shrunk: from
        // screen 9 of 4 the turn lands on 3. A count of 0 is treated as 1 and lands on 0.
        if (screen > 0) {
            *to = {chapter, std::min(screen, std::max(1, screens)) - 1};
            return true;
        }
        if (chapter <= 0)
            return false;
        *to = {chapter - 1, 0};
        *toEnd = true;
        return true;
    }
    return false;
}

QString chapterOfImage(const QStringList &chapterFiles, const QString &image,
                       const QString &bookFolder)
{
    if (image.isEmpty())
        return {};
    // The closing slash keeps a sibling such as "/books/ab" from passing as inside "/books/a".
    const QString root = QDir::cleanPath(QFileInfo(bookFolder).absoluteFilePath()) + QLatin1Char('/');
    for (const QString &file : chapterFiles) {
        const QString clean = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
        // The cleaned path is compared first, then the canonical one, which resolves symbolic
        // links: a link inside the folder that leads out of it is skipped, as is a file that does
        // not exist.
        if (!clean.startsWith(root) || QFileInfo(clean).canonicalFilePath().isEmpty()
            || !(QFileInfo(clean).canonicalFilePath() + QLatin1Char('/')).startsWith(
                QFileInfo(bookFolder).canonicalFilePath() + QLatin1Char('/')))
            continue;
        QFile in(clean);
        if (!in.open(QIODevice::ReadOnly))
            continue; // a chapter that cannot be read does not hold the picture
        const QString text = QString::fromUtf8(in.readAll());
        for (qsizetype at = text.indexOf(image); at >= 0; at = text.indexOf(image, at + image.size())) {
            if (at == 0)
                break;
            // Looking for "1.png", the hit within "img/11.png" follows a "1" and is passed over,
            // while "img/1.png" counts.
            const QChar before = text.at(at - 1);
            if (before == QLatin1Char('"') || before == QLatin1Char('\'') || before == QLatin1Char('/'))
                return file;
        }
    }
    return {};
}

QString markOfScreen(const QString &mark, double fraction)
{
    const QStringList f = mark.split(QLatin1Char('|'));
    if (f.size() < 2 || f.at(0).isEmpty())
        return {};
    if (f.size() < 3)
        return mark;
    bool ok = false;
    // "t12|5|0.360000" is kept for 0.36 and dropped for 0.48. A share that is not a number drops
    // the mark too.
    const double share = f.at(2).toDouble(&ok);
    // The page writes the share with six decimals.
    return ok && std::abs(share - fraction) < 1e-5 ? mark : QString();
}

namespace {

bool samePlaceValue(const QVariant &a, const QVariant &b)
{
    // An absent value equals only another absent one, never 0. Present values compare as numbers,
    // so an int 3 matches the stored double 3.0; values that are not numbers never match.
    if (a.isNull() || !a.isValid() || b.isNull() || !b.isValid())
        return (a.isNull() || !a.isValid()) == (b.isNull() || !b.isValid());
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    return okA && okB && std::abs(x - y) < 1e-9;
}

} // namespace

QVariantMap withReadingMark(const QVariant &marks, const QString &md5, const QVariant &page,
                            const QVariant &screen, const QVariant &percent, const QString &mark,
                            qint64 stamp)
{
    QVariantMap out = marks.typeId() == QMetaType::QVariantMap ? marks.toMap() : QVariantMap();
    if (md5.isEmpty())
        return out;
    if (mark.isEmpty()) {
        out.remove(md5);
        return out;
    }
    // The same words at the same place stay as they were stored, their stamp too: a save that
    // changes nothing then writes nothing.
    if (readingMarkOf(out, md5, page, screen, percent) == mark)
        return out;
    QVariantMap entry{{QStringLiteral("mark"), mark}, {QStringLiteral("at"), stamp}};
    const std::pair<const char *, QVariant> values[] = {{"page", page}, {"screen", screen}, {"percent", percent}};
    // Absent values are left out of the entry, so that readingMarkOf later finds them absent on
    // both sides and still matches.
    for (const auto &[key, value] : values)
        if (!value.isNull() && value.isValid())
            entry.insert(QString::fromLatin1(key), value.toDouble());
    out.insert(md5, entry);
    // Loops because the stored map may be over the limit by more than one. The entry just written
    // is exempt even if its stamp is the lowest; an entry without a stamp reads as 0 and goes
    // early.
    while (out.size() > kMaxReadingMarks) {
        auto oldest = out.end();
        for (auto it = out.begin(); it != out.end(); ++it)
            if (it.key() != md5
                && (oldest == out.end()
                    || it->toMap().value(QStringLiteral("at")).toLongLong()
                           < oldest->toMap().value(QStringLiteral("at")).toLongLong()))
                oldest = it;
        if (oldest == out.end())
            break;
        out.erase(oldest);
    }
    return out;
}

QString readingMarkOf(const QVariant &marks, const QString &md5, const QVariant &page,
                      const QVariant &screen, const QVariant &percent)
{
    if (md5.isEmpty() || marks.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant found = marks.toMap().value(md5);
    if (found.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap entry = found.toMap();
    // All three values must match; one that differs makes the mark count as none, though the entry
    // itself stays stored.
    if (!samePlaceValue(entry.value(QStringLiteral("page")), page)
        || !samePlaceValue(entry.value(QStringLiteral("screen")), screen)
        || !samePlaceValue(entry.value(QStringLiteral("percent")), percent))
        return {};
    const QVariant mark = entry.value(QStringLiteral("mark"));
    return mark.typeId() == QMetaType::QString ? mark.toString() : QString();
}

} // namespace EpubReading
