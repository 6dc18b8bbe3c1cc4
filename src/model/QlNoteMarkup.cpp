// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlNoteMarkup.h"

#include "QlAppServices.h"

#include <platform/foundation/TextLimits.h>
#include <platform/text/TextAttributes.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace QlNoteMarkup {

namespace {

const QString kStars = QStringLiteral("**");

bool isTrimChar(QChar c)
{
    return c.isSpace();
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// The next span at or after `from`, as the span pattern finds it: `open` where its opening
// asterisks stand, `close` just after its closing ones. Its content is at least one unit and
// does not end in an asterisk; it closes at the first such pair that no further asterisk
// follows. A text that is not well-formed UTF-16 holds no span (the pattern matches nothing in
// it); the caller checks that once.
bool nextSpan(QStringView text, qsizetype from, qsizetype &open, qsizetype &close)
{
    const qsizetype n = text.size();
    auto star = [text, n](qsizetype i) { return i >= 0 && i < n && text[i] == u'*'; };
    for (qsizetype s = text.indexOf(kStars, from); s >= 0 && s + 2 < n;
         s = text.indexOf(kStars, s + 1)) {
        if (star(s - 1) || star(s + 2))
            continue;
        for (qsizetype e = text.indexOf(kStars, s + 3); e >= 0;
             e = text.indexOf(kStars, e + 1)) {
            if (!star(e - 1) && !star(e + 2)) {
                open = s;
                close = e + 2;
                return true;
            }
        }
        // A pair that could close a later opening could close this one: none will.
        return false;
    }
    return false;
}

// Whether `text` can hold a span at all: the pattern's pair, in well-formed UTF-16.
bool maySpan(QStringView text)
{
    return text.contains(kStars) && text.isValidUtf16();
}

// Replaces each span, in text order, by what `make` gives for its content and index.
template<typename Make>
QString replaceSpans(const QString &text, Make make, QList<TextRange> *ranges = nullptr)
{
    qsizetype open = 0, close = 0;
    if (!maySpan(text) || !nextSpan(text, 0, open, close))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    int index = 0;
    do {
        out.append(QStringView(text).mid(at, open - at));
        const QString piece = make(text.mid(open + 2, close - open - 4), index++);
        if (ranges)
            ranges->append({int(out.size()), int(piece.size())});
        out.append(piece);
        at = close;
    } while (nextSpan(text, at, open, close));
    out.append(QStringView(text).mid(at));
    return out;
}

// The entity name of a character that has one in XHTML, else null. Below U+0152 only the five
// markup characters have names.
const char *entityName(QChar c)
{
    switch (c.unicode()) {
    case u'"': return "quot";
    case u'&': return "amp";
    case u'\'': return "apos";
    case u'<': return "lt";
    case u'>': return "gt";
    }
    if (c.unicode() < 0x0152)
        return nullptr;
    switch (c.unicode()) {
    case 0x0152: return "OElig";
    case 0x0153: return "oelig";
    case 0x0160: return "Scaron";
    case 0x0161: return "scaron";
    case 0x0178: return "Yuml";
    case 0x02C6: return "circ";
    case 0x02DC: return "tilde";
    case 0x2002: return "ensp";
    case 0x2003: return "emsp";
    case 0x2009: return "thinsp";
    case 0x200C: return "zwnj";
    case 0x200D: return "zwj";
    case 0x200E: return "lrm";
    case 0x200F: return "rlm";
    case 0x2013: return "ndash";
    case 0x2014: return "mdash";
    case 0x2018: return "lsquo";
    case 0x2019: return "rsquo";
    case 0x201A: return "sbquo";
    case 0x201C: return "ldquo";
    case 0x201D: return "rdquo";
    case 0x201E: return "bdquo";
    case 0x2020: return "dagger";
    case 0x2021: return "Dagger";
    case 0x2030: return "permil";
    case 0x2039: return "lsaquo";
    case 0x203A: return "rsaquo";
    case 0x20AC: return "euro";
    }
    return nullptr;
}

void appendEntity(QString &out, const char *name)
{
    out += QLatin1Char('&');
    out += QLatin1String(name);
    out += QLatin1Char(';');
}

// How an HTML rendering shows a span.
enum class SpanForm { Strong, MaskedStrong, Cloze };

// Line feeds become breaks and carriage returns go; the control character 0x10 becomes a space
// except in the cloze form.
bool changesInHtml(QChar c, SpanForm form)
{
    return c == u'\n' || c == u'\r' || (c == QChar(0x10) && form != SpanForm::Cloze) ||
           entityName(c);
}

void appendHtml(QString &out, QChar c, SpanForm form)
{
    if (c == u'\r')
        return;
    if (c == u'\n')
        out += QLatin1String("<br/>");
    else if (c == QChar(0x10) && form != SpanForm::Cloze)
        out += QLatin1Char(' ');
    else if (const char *name = entityName(c))
        appendEntity(out, name);
    else
        out += c;
}

// The units from `at` to `end` as HTML, the runs that stay as they are copied whole.
void appendHtml(QString &out, const QChar *units, qsizetype at, qsizetype end, SpanForm form)
{
    while (at < end) {
        qsizetype run = at;
        while (run < end && !changesInHtml(units[run], form))
            ++run;
        out.append(QStringView(units + at, run - at));
        if (run < end)
            appendHtml(out, units[run++], form);
        at = run;
    }
}

// The HTML of a text made in one pass over it: each character escaped, each span in `form`,
// line ends as breaks; the same as escaping the whole text, replacing its spans and then its
// line ends, since none of these changes an asterisk or a colon or makes one; only a cloze's
// colons are kept apart as they stand once its carriage returns are gone. `spans` counts the
// spans (any thread).
QString spannedHtml(const QString &text, SpanForm form, qint64 *counter, int *spans)
{
    qsizetype open = -1, close = -1;
    const bool spanned = maySpan(text) && nextSpan(text, 0, open, close);
    if (spans)
        *spans = 0;
    const QChar *units = text.constData();
    const qsizetype n = text.size();
    const auto changes = [form](QChar c) { return changesInHtml(c, form); };
    if (!spanned && std::none_of(units, units + n, changes))
        return text;
    QString out;
    out.reserve(n + 32 + (spanned ? 96 : 0));
    qsizetype at = 0;
    while (spanned && open >= 0) {
        appendHtml(out, units, at, open, form);
        const qsizetype from = open + 2, to = close - 2;
        if (spans)
            ++*spans;
        if (form == SpanForm::Cloze) {
            const qint64 number = counter ? ++*counter : 1;
            out += QLatin1String("<strong>{{c");
            out += QString::number(number);
            out += QLatin1String("::");
            // A pair of colons inside would end the cloze's text early (the rest would be taken
            // for its hint): a space goes between every two colons that would meet, also where
            // only carriage returns, which are dropped, stand between them, and in a run of three.
            qsizetype part = from;
            bool afterColon = false;
            for (qsizetype i = from; i < to; ++i) {
                const QChar c = units[i];
                if (c == u'\r')
                    continue;
                if (c == u':' && afterColon) {
                    appendHtml(out, units, part, i, form);
                    out += QLatin1Char(' ');
                    part = i;
                }
                afterColon = c == u':';
                // A closing brace that another would follow, of the text or of the cloze's own
                // end, would end the cloze there: it is written as its character reference.
                if (c == u'}') {
                    qsizetype next = i + 1;
                    while (next < to && units[next] == u'\r')
                        ++next;
                    if (next == to || units[next] == u'}') {
                        appendHtml(out, units, part, i, form);
                        out += QLatin1String("&#125;");
                        part = i + 1;
                    }
                }
            }
            appendHtml(out, units, part, to, form);
            out += QLatin1String("}}</strong>");
        } else {
            out += QLatin1String("<strong><span style=\"text-decoration: none;border-bottom: "
                                 "2px solid #0000FF;\">");
            if (form == SpanForm::MaskedStrong) {
                // As many underscores as the escaped content has units, at most five.
                qsizetype escaped = 0;
                for (qsizetype i = from; i < to && escaped < 5; ++i) {
                    const char *name = entityName(units[i]);
                    escaped += name ? qsizetype(std::strlen(name)) + 2 : 1;
                }
                out += QString(std::min<qsizetype>(escaped, 5), QLatin1Char('_'));
            } else {
                appendHtml(out, units, from, to, form);
            }
            out += QLatin1String("</span></strong>");
        }
        at = close;
        if (!nextSpan(text, close, open, close))
            open = -1;
    }
    appendHtml(out, units, at, n, form);
    return out;
}

// Asking the font database whether a family is installed goes through fontconfig's
// substitution every time, which would dominate measuring a long outline; the answer for a
// family is kept until the application's fonts change.
QString baseFamily(const QFont &font)
{
    static QMutex lock;
    static QHash<QString, QString> answers;
    static bool watching = false;
    const QString family = font.family();
    QMutexLocker locker(&lock);
    if (!watching && qApp) {
        watching = true;
        QObject::connect(qApp, &QGuiApplication::fontDatabaseChanged, qApp, [] {
            QMutexLocker clear(&lock);
            answers.clear();
        });
    }
    const auto found = answers.constFind(family);
    if (found != answers.constEnd())
        return *found;
    const QString answer = !family.isEmpty() && QFontDatabase::hasFamily(family)
                               ? family
                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    answers.insert(family, answer);
    return answer;
}

double pointSize(const QFont &font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
}

QColor blend(const QColor &background, const QColor &colour)
{
    QColor out;
    out.setRgbF(float(0.8 * background.redF() + 0.2 * colour.redF()),
                float(0.8 * background.greenF() + 0.2 * colour.greenF()),
                float(0.8 * background.blueF() + 0.2 * colour.blueF()),
                float(0.8 * background.alphaF() + 0.2 * colour.alphaF()));
    return out;
}

QColor rgb255(int r, int g, int b)
{
    return QColor(r, g, b);
}

QColor grey(double level)
{
    QColor c;
    c.setRgbF(float(level), float(level), float(level), 1.0f);
    return c;
}

} // namespace

const QRegularExpression &regexForHighlightText()
{
    static const QRegularExpression g_maskExpression(
        QStringLiteral("(?<!\\*)\\*{2}(?=[^*])([\\s\\S]+?)(?<=[^*])\\*{2}(?!\\*)"),
        QRegularExpression::CaseInsensitiveOption);
    return g_maskExpression;
}

QString highlightTextPlain(const QString &text)
{
    if (!text.contains(kStars))
        return text;
    return replaceSpans(text, [](const QString &content, int) { return content; });
}

std::optional<QList<TextRange>> highlightTextRanges(const QString &text)
{
    const QString t = trimmed(text);
    if (!t.contains(kStars))
        return std::nullopt;
    QList<TextRange> ranges;
    replaceSpans(t, [](const QString &content, int) { return content; }, &ranges);
    return ranges;
}

namespace {

// The plain attributes of a text in a face, size and colour. The texts of a notebook nearly all
// share them, so a thread hands out one map for them while they stay the same: a map of its own
// was some 300 bytes on each node of a large mind map.
QVariantMap baseAttributes(const QString &family, double size, const QColor &colour)
{
    thread_local QVariantMap last;
    if (last.isEmpty() || last.value(TextAttribute::FontSize).toDouble() != size ||
        last.value(TextAttribute::ForegroundColor).value<QColor>() != colour ||
        last.value(TextAttribute::FontFamily).toString() != family) {
        last = QVariantMap{{TextAttribute::FontFamily, family},
                           {TextAttribute::FontSize, size},
                           {TextAttribute::ForegroundColor, colour}};
    }
    return last;
}

} // namespace

AttributedString highlightTextAttribute(const QString &text, const QFont &font, int mask,
                                        const QList<int> *peepIndexList,
                                        const QColor &defaultColor,
                                        const AttributedString *rtfString)
{
    const QColor colour = defaultColor.isValid() ? defaultColor : defaultTextColor();
    const QString t = trimmed(text);
    const double size = pointSize(font);
    const QVariantMap base = baseAttributes(baseFamily(font), size, colour);
    if (!t.contains(kStars)) {
        if (rtfString && trimmed(rtfString->string()) == t)
            return *rtfString;
        return AttributedString(t, base);
    }
    QList<TextRange> ranges;
    const QString plain =
        replaceSpans(t, [](const QString &content, int) { return content; }, &ranges);
    const bool withRich = rtfString && trimmed(rtfString->string()) == plain;
    AttributedString result = withRich ? *rtfString : AttributedString(plain, base);

    const QColor stroke = defaultMaskStrokeColor();
    const QColor maskedColour =
        mask == 2 ? QColor(Qt::transparent) : blend(defaultNotebookColor(), colour);
    for (int i = int(ranges.size()) - 1; i >= 0; --i) {
        const TextRange range = ranges.at(i);
        if (range.length <= 0)
            continue;
        const bool masked = mask != 0 && !(peepIndexList && peepIndexList->contains(i));
        if (!withRich) {
            QVariantMap attributes{{TextAttribute::FontFamily, baseFamily(font)},
                                   {TextAttribute::FontSize, size},
                                   {TextAttribute::ForegroundColor, masked ? maskedColour : colour},
                                   {TextAttribute::BackgroundColor, QColor(Qt::transparent)},
                                   {TextAttribute::UnderlineStyle, int(LineStyle::Dotted)},
                                   {TextAttribute::UnderlineColor, stroke},
                                   {TextAttribute::BaselineOffset, size / 10.0}};
            if (!masked) {
                attributes.insert(TextAttribute::Bold, true);
                attributes.insert(TextAttribute::Italic, true);
            }
            result.setAttributes(attributes, range);
            continue;
        }
        // Each run keeps its own face; a run reaching back before the range still sets the
        // attributes over the whole range, so the last run visited decides the font.
        int position = range.location;
        while (position < range.end()) {
            TextRange run;
            const QVariantMap runAttributes = result.attributesAt(position, &run);
            if (run.length <= 0)
                break;
            const double runSize = runAttributes.value(TextAttribute::FontSize, size).toDouble();
            QVariantMap add{{TextAttribute::UnderlineStyle, int(LineStyle::Dotted)},
                            {TextAttribute::UnderlineColor, stroke},
                            {TextAttribute::BaselineOffset, runSize / 10.0}};
            if (runAttributes.contains(TextAttribute::FontFamily))
                add.insert(TextAttribute::FontFamily,
                           runAttributes.value(TextAttribute::FontFamily));
            add.insert(TextAttribute::FontSize, runSize);
            if (masked) {
                add.insert(TextAttribute::ForegroundColor, maskedColour);
                add.insert(TextAttribute::Bold, runAttributes.value(TextAttribute::Bold, false));
                add.insert(TextAttribute::Italic,
                           runAttributes.value(TextAttribute::Italic, false));
            } else {
                add.insert(TextAttribute::ForegroundColor, colour);
                add.insert(TextAttribute::Bold, true);
                add.insert(TextAttribute::Italic, true);
            }
            result.addAttributes(add, range);
            position = run.end();
        }
    }
    return result;
}

QString escapeHtml(const QString &text)
{
    // Text with nothing to name is answered as it is.
    const QChar *units = text.constData();
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n && !entityName(units[at]))
        ++at;
    if (at == n)
        return text;
    QString out;
    out.reserve(n + 16);
    out.append(QStringView(units, at));
    for (; at < n; ++at) {
        if (const char *name = entityName(units[at]))
            appendEntity(out, name);
        else
            out += units[at];
    }
    return out;
}

QString highlightTextHtml(const QString &text, bool mask)
{
    return spannedHtml(text, mask ? SpanForm::MaskedStrong : SpanForm::Strong, nullptr, nullptr);
}

QString highlightTextAnkicloze(const QString &text, qint64 *counter)
{
    return spannedHtml(text, SpanForm::Cloze, counter, nullptr);
}

QString highlightTextCardHtml(const QString &text, bool cloze, bool *emphasised)
{
    int spans = 0;
    QString html = spannedHtml(text, cloze ? SpanForm::Cloze : SpanForm::Strong, nullptr, &spans);
    if (emphasised)
        *emphasised = spans > 0;
    return html;
}

QList<TextRange> rangeListXorWithRange(const QString &text, const QList<TextRange> &list,
                                       TextRange range)
{
    auto isSeparator = [&text](int i) { return i >= 0 && i < text.size() && isTrimChar(text[i]); };
    auto trimmedPart = [&](int start, int end) -> std::optional<TextRange> {
        while (start < end && isSeparator(start))
            ++start;
        while (end > start && isSeparator(end - 1))
            --end;
        if (end <= start)
            return std::nullopt;
        return TextRange{start, end - start};
    };
    auto byLocation = [](const TextRange &a, const TextRange &b) { return a.location < b.location; };
    // A range inside a listed one cuts that one in two; the list is visited in its own order.
    for (int i = 0; i < list.size(); ++i) {
        const TextRange listed = list.at(i);
        if (range.location >= listed.location && range.end() <= listed.end()) {
            QList<TextRange> out = list;
            out.removeAt(i);
            if (auto before = trimmedPart(listed.location, range.location))
                out.append(*before);
            if (auto after = trimmedPart(range.end(), listed.end()))
                out.append(*after);
            std::stable_sort(out.begin(), out.end(), byLocation);
            return out;
        }
    }
    // Otherwise the range grows by every listed range it overlaps or touches, or that only
    // separators keep apart from it; later ranges are compared with the grown one.
    auto onlySeparators = [&](int from, int to) {
        for (int k = from; k < to && k < text.size(); ++k) {
            if (!isSeparator(k))
                return false;
        }
        return true;
    };
    TextRange merged = range;
    QList<TextRange> out;
    for (const TextRange &listed : list) {
        bool joins = true;
        if (merged.end() < listed.location)
            joins = onlySeparators(merged.end(), listed.location);
        else if (listed.end() < merged.location)
            joins = onlySeparators(listed.end(), merged.location);
        if (joins) {
            const int start = std::min(merged.location, listed.location);
            const int end = std::max(merged.end(), listed.end());
            merged = {start, end - start};
        } else {
            out.append(listed);
        }
    }
    if (merged.length != 0)
        out.append(merged);
    std::stable_sort(out.begin(), out.end(), byLocation);
    return out;
}

QString highlightTextFromAttributedText(const AttributedString &text)
{
    QList<TextRange> ranges;
    for (const AttributeRun &run : text.runs()) {
        const QVariantMap &a = run.attributes;
        const bool emphasised = a.value(TextAttribute::UnderlineStyle).toInt() != 0 ||
                                a.value(TextAttribute::FontFamily)
                                    .toString()
                                    .contains(QLatin1String("Medium")) ||
                                a.value(TextAttribute::Bold).toBool();
        if (emphasised)
            ranges = rangeListXorWithRange(text.string(), ranges, run.range);
    }
    QString out = text.string();
    for (int i = int(ranges.size()) - 1; i >= 0; --i) {
        const TextRange r = ranges.at(i);
        out.replace(r.location, r.length, kStars + out.mid(r.location, r.length) + kStars);
    }
    return out;
}

std::optional<TextRange> findBestMatchRange(const QString &text, TextRange range,
                                            const QString &sub, int startFrom, int maxDist)
{
    const QString plain = highlightTextPlain(text);
    const int n = range.length;
    const int l = range.location;
    if (startFrom + n <= plain.size()) {
        int best = 1;
        int bestAt = -1;
        for (int x = startFrom; x <= plain.size() - n; ++x) {
            const QString candidate = text.mid(x, n);
            int equal = 0;
            for (int j = 0; j < n && j < candidate.size() && j < sub.size(); ++j) {
                if (candidate.at(j) == sub.at(j))
                    ++equal;
            }
            const int score = 64 * equal - (x - l);
            if (equal >= (n + 1) / 2 && x - l <= maxDist && score > best) {
                best = score;
                bestAt = x;
            }
        }
        if (bestAt >= 0)
            return TextRange{bestAt, n};
    }
    if (l >= startFrom && l + n <= plain.size())
        return range;
    return std::nullopt;
}

QString makerangesFrom(const QString &text, const QString &oldMarkup)
{
    const QString newPlain = highlightTextPlain(text);
    const QString oldPlain = highlightTextPlain(oldMarkup);
    const QList<TextRange> oldRanges = highlightTextRanges(oldMarkup).value_or(QList<TextRange>());
    const int distance = int(std::abs(newPlain.size() - oldPlain.size())) + 5;
    QList<TextRange> kept;
    int start = 0;
    for (const TextRange &r : oldRanges) {
        const std::optional<TextRange> m =
            findBestMatchRange(text, r, oldPlain.mid(r.location, r.length), start, distance);
        if (!m)
            break; // nothing later can be found past a failed match
        kept.append(*m);
        start = m->end();
    }
    QString out = newPlain;
    for (int i = int(kept.size()) - 1; i >= 0; --i) {
        const TextRange r = kept.at(i);
        out.replace(r.location, r.length, kStars + out.mid(r.location, r.length) + kStars);
    }
    return out;
}

QString joinedLines(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

QString makeTitle(const QString &text)
{
    return TextLimits::clipped(joinedLines(text).trimmed(), TextLimits::kTitle);
}

QString autoTitle(const QString &text)
{
    auto strip = [](QChar c) { return c.isSpace() || c.isPunct(); };
    int start = 0;
    int end = int(text.size());
    while (start < end && strip(text.at(start)))
        ++start;
    while (end > start && strip(text.at(end - 1)))
        --end;
    return joinedLines(text.mid(start, end - start));
}

bool validText(const QString &text)
{
    if (text.contains(QChar(0xFFFD)) || text.contains(QChar(0x25A0)) ||
        text.contains(QLatin1String("???")))
        return false;
    return !text.trimmed().isEmpty();
}

QList<TextRange> hashtagRangesInText(const QString &text)
{
    auto isWord = [](QChar c) {
        return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') ||
               c == QLatin1Char(':');
    };
    QList<TextRange> ranges;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (text.at(i) != QLatin1Char('#'))
            continue;
        if (i > 0 && isWord(text.at(i - 1)))
            continue;
        int end = i + 1;
        while (end < n) {
            // A surrogate pair counts as one letter or digit when its code point is one.
            if (text.at(end).isHighSurrogate() && end + 1 < n &&
                text.at(end + 1).isLowSurrogate()) {
                const char32_t cp = QChar::surrogateToUcs4(text.at(end), text.at(end + 1));
                if (!(QChar::isLetterOrNumber(cp) || QChar::isMark(cp)))
                    break;
                end += 2;
                continue;
            }
            if (!isWord(text.at(end)))
                break;
            ++end;
        }
        if (end > i + 1)
            ranges.append({i, end - i});
    }
    return ranges;
}

QStringList hashtagsInText(const QString &text)
{
    QStringList tags;
    if (!text.contains(QLatin1Char('#')))
        return tags;
    for (const TextRange &r : hashtagRangesInText(text)) {
        const QString tag = text.mid(r.location, r.length);
        if (!tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

QColor defaultTextColor()
{
    const QString theme = QlAppServices::instance().currentTheme();
    if (theme == QLatin1String("Green"))
        return rgb255(86, 110, 117);
    if (theme == QLatin1String("White"))
        return grey(0.1);
    if (theme == QLatin1String("Sepia"))
        return rgb255(63, 42, 24);
    if (theme == QLatin1String("Gray"))
        return grey(210.0 / 255.0);
    return rgb255(79, 96, 113);
}

QColor defaultNotebookColor()
{
    const QString theme = QlAppServices::instance().currentTheme();
    if (theme == QLatin1String("Green"))
        return rgb255(237, 255, 203);
    if (theme == QLatin1String("Sepia"))
        return rgb255(255, 245, 230);
    if (theme == QLatin1String("Gray"))
        return grey(60.0 / 255.0);
    return grey(0.99);
}

QColor defaultHighlightBlendColor()
{
    const QString theme = QlAppServices::instance().currentTheme();
    if (theme == QLatin1String("Green"))
        return rgb255(233, 251, 199);
    if (theme == QLatin1String("Sepia"))
        return rgb255(245, 239, 220);
    if (theme == QLatin1String("Gray"))
        return rgb255(210, 210, 210);
    return QColor(Qt::white);
}

QColor defaultMaskStrokeColor()
{
    const bool gray = QlAppServices::instance().currentTheme() == QLatin1String("Gray");
    const QColor base = defaultHighlightBlendColor();
    // The platform's orange and blue.
    const QColor tint = gray ? rgb255(255, 128, 0) : rgb255(0, 0, 255);
    QColor out;
    out.setRgbF(base.redF() * tint.redF(), base.greenF() * tint.greenF(),
                base.blueF() * tint.blueF(), base.alphaF() * tint.alphaF());
    return out;
}

} // namespace QlNoteMarkup
