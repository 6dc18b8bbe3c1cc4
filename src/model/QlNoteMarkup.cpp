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

struct Span
{
    int start;   // of the opening asterisks
    int length;  // of the whole span
    int content; // start of the content
    QString text;
};

QList<Span> spansOf(const QString &text)
{
    QList<Span> spans;
    if (!text.contains(kStars))
        return spans;
    QRegularExpressionMatchIterator it = regexForHighlightText().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({int(m.capturedStart()), int(m.capturedLength()), int(m.capturedStart(1)),
                      m.captured(1)});
    }
    return spans;
}

// Replaces each span, in text order, by what `make` gives for its content and index.
template<typename Make>
QString replaceSpans(const QString &text, Make make, QList<TextRange> *ranges = nullptr)
{
    const QList<Span> spans = spansOf(text);
    QString out = text;
    int offset = 0;
    for (int i = 0; i < spans.size(); ++i) {
        const Span &s = spans.at(i);
        const QString piece = make(s.text, i);
        out.replace(s.start + offset, s.length, piece);
        if (ranges)
            ranges->append({s.start + offset, int(piece.size())});
        offset += int(piece.size()) - s.length;
    }
    return out;
}

QString lineEndsToBreaks(QString text, bool controlToSpace)
{
    if (controlToSpace)
        text.replace(QChar(0x10), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return text;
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

AttributedString highlightTextAttribute(const QString &text, const QFont &font, int mask,
                                        const QList<int> *peepIndexList,
                                        const QColor &defaultColor,
                                        const AttributedString *rtfString)
{
    const QColor colour = defaultColor.isValid() ? defaultColor : defaultTextColor();
    const QString t = trimmed(text);
    const double size = pointSize(font);
    const QVariantMap base{{TextAttribute::FontFamily, baseFamily(font)},
                           {TextAttribute::FontSize, size},
                           {TextAttribute::ForegroundColor, colour}};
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
    static const QHash<QChar, QString> entities = [] {
        QHash<QChar, QString> m;
        const struct
        {
            char16_t c;
            const char *name;
        } table[] = {{u'"', "quot"},      {u'&', "amp"},       {u'\'', "apos"},
                     {u'<', "lt"},        {u'>', "gt"},        {0x0152, "OElig"},
                     {0x0153, "oelig"},   {0x0160, "Scaron"},  {0x0161, "scaron"},
                     {0x0178, "Yuml"},    {0x02C6, "circ"},    {0x02DC, "tilde"},
                     {0x2002, "ensp"},    {0x2003, "emsp"},    {0x2009, "thinsp"},
                     {0x200C, "zwnj"},    {0x200D, "zwj"},     {0x200E, "lrm"},
                     {0x200F, "rlm"},     {0x2013, "ndash"},   {0x2014, "mdash"},
                     {0x2018, "lsquo"},   {0x2019, "rsquo"},   {0x201A, "sbquo"},
                     {0x201C, "ldquo"},   {0x201D, "rdquo"},   {0x201E, "bdquo"},
                     {0x2020, "dagger"},  {0x2021, "Dagger"},  {0x2030, "permil"},
                     {0x2039, "lsaquo"},  {0x203A, "rsaquo"},  {0x20AC, "euro"}};
        for (const auto &e : table)
            m.insert(QChar(e.c), QLatin1Char('&') + QLatin1String(e.name) + QLatin1Char(';'));
        return m;
    }();
    // Below U+0152 only the five markup characters have names: most text needs no look-up,
    // and text with nothing to name is answered as it is.
    auto named = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x0152 || u == u'"' || u == u'&' || u == u'\'' || u == u'<' || u == u'>';
    };
    qsizetype at = 0;
    while (at < text.size() && !(named(text[at]) && entities.contains(text[at])))
        ++at;
    if (at == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text).left(at));
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        const auto it = named(c) ? entities.constFind(c) : entities.constEnd();
        if (it != entities.constEnd())
            out += *it;
        else
            out += c;
    }
    return out;
}

QString highlightTextHtml(const QString &text, bool mask)
{
    QString html = escapeHtml(text);
    if (html.contains(kStars)) {
        html = replaceSpans(html, [mask](const QString &content, int) {
            const QString shown =
                mask ? QString(std::min<qsizetype>(content.size(), 5), QLatin1Char('_'))
                     : content;
            return QStringLiteral("<strong><span style=\"text-decoration: none;border-bottom: "
                                  "2px solid #0000FF;\">%1</span></strong>")
                .arg(shown);
        });
    }
    return lineEndsToBreaks(html, true);
}

QString highlightTextAnkicloze(const QString &text, qint64 *counter)
{
    QString html = escapeHtml(text);
    html = replaceSpans(html, [counter](const QString &content, int) {
        qint64 number = 1;
        if (counter) {
            number = *counter + 1;
            *counter = number;
        }
        QString inner = content;
        inner.replace(QStringLiteral("::"), QStringLiteral(": :"));
        return QStringLiteral("<strong>{{c%1::%2}}</strong>").arg(number).arg(inner);
    });
    return lineEndsToBreaks(html, false);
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

QString makeTitle(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return TextLimits::clipped(t.trimmed(), TextLimits::kTitle);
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
    QString t = text.mid(start, end - start);
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    return t;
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
