// SPDX-License-Identifier: AGPL-3.0-or-later
// RTF codec speed. RtfParse_raw only tokenises the same bytes (control words, groups, text)
// without building anything, so "RtfParse codec/raw" is the cost of building the attributed
// string. RtfWrite_raw escapes the plain text alone, so "RtfWrite codec/raw" is the cost of
// writing the formatting. Goals (measured near 9 and 4): parse codec/raw below 12, write
// codec/raw below 6.
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QColor>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// About 1 MB of RTF: paragraphs of words in mixed fonts, sizes, styles and colours, with
// accented, CJK and astral characters as \u escapes. Seeded, so every run parses the same.
const QByteArray &document()
{
    // Built on the first call and kept for the life of the process. The benchmarks reach it,
    // directly or through parsed(), before their timed loops, so making the document is never part
    // of a measurement.
    static const QByteArray rtf = [] {
        QRandomGenerator rng(7);
        const QStringList words = {QStringLiteral("note"),     QStringLiteral("excerpt"),
                                   QStringLiteral("café"),     QStringLiteral("漢字"),
                                   QStringLiteral("review"),   QStringLiteral("😀"),
                                   QStringLiteral("naïve"),    QStringLiteral("{brace}"),
                                   QStringLiteral("mind-map"), QStringLiteral("flashcard")};
        const QStringList fonts = {QStringLiteral("Helvetica"), QStringLiteral("Georgia"),
                                   QStringLiteral("Menlo")};
        const QList<QColor> colours = {Qt::red, Qt::darkGreen, Qt::blue, QColor(0x33, 0x66, 0xcc)};
        AttributedString text;
        // The loop has no bound of its own; the size test at the bottom is the only way out.
        for (int paragraph = 1;; ++paragraph) {
            for (int w = 0; w < 40; ++w) {
                // Every word gets its own attribute map, so the formatting can change at each word
                // and the codec has many short runs to handle. Each draw advances the generator,
                // so adding, removing or reordering one changes the whole document and makes
                // earlier timings incomparable.
                QVariantMap a;
                a.insert(TextAttribute::FontFamily, fonts[rng.bounded(3)]);
                a.insert(TextAttribute::FontSize, 10.0 + rng.bounded(8));
                if (rng.bounded(4) == 0)
                    a.insert(TextAttribute::Bold, true);
                if (rng.bounded(5) == 0)
                    a.insert(TextAttribute::Italic, true);
                if (rng.bounded(6) == 0)
                    a.insert(TextAttribute::UnderlineStyle, 257);
                if (rng.bounded(3) == 0)
                    a.insert(TextAttribute::ForegroundColor, colours[rng.bounded(4)]);
                text.append(words[rng.bounded(int(words.size()))] + u' ', a);
            }
            text.append(QStringLiteral("\n"));
            // Rtf::write serialises the whole text from the start, so the size is only tested
            // every 50 paragraphs, or 2,000 words. The result can therefore pass 1 MiB by up to
            // one such batch.
            if (paragraph % 50 != 0)
                continue; // writing is the slow part of making the document
            const QByteArray out = Rtf::write(text);
            if (out.size() >= 1024 * 1024)
                return out;
        }
    }();
    return rtf;
}

// Counts tokens the way a reader must see them, building nothing.
struct TokenCounts
{
    // Control symbols such as \{ count as words too, and groups counts opening braces only.
    long long words = 0, groups = 0, textBytes = 0;
};

TokenCounts tokenise(const QByteArray &rtf)
{
    TokenCounts n;
    const char *p = rtf.constData();
    const char *end = p + rtf.size();
    while (p < end) {
        const char c = *p++;
        if (c == '{') {
            ++n.groups;
        } else if (c == '\\') {
            if (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) {
                while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
                    ++p;
                if (p < end && *p == '-')
                    ++p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
                // A single space after a control word is its delimiter, not text. A second space
                // would be counted in textBytes.
                if (p < end && *p == ' ')
                    ++p;
            } else if (p < end) {
                // \'e9 is a quote and two hex digits, hence three bytes; other symbols take one.
                // Consuming \{ and \} here keeps escaped braces from being counted as groups.
                p += *p == '\'' ? 3 : 1;
            }
            ++n.words;
        } else if (c != '}' && c != '\r' && c != '\n') {
            ++n.textBytes;
        }
    }
    return n;
}

void RtfParse_raw(benchmark::State &state)
{
    const QByteArray &rtf = document();
    for (auto _ : state) {
        TokenCounts n = tokenise(rtf);
        // Without this the compiler could see that the counts are unused and drop the work being
        // timed.
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

void RtfParse_codec(benchmark::State &state)
{
    const QByteArray &rtf = document();
    {
        // This untimed read refuses a document that fails, needs repair or comes out empty, since
        // its timing would not describe normal parsing. ok() is tested first because check-> needs
        // a value.
        Rtf::ReadReport report;
        const Result<AttributedString> check = Rtf::read(rtf, &report);
        if (!check.ok() || report.repaired || check->length() == 0) {
            state.SkipWithError("generated document did not read cleanly");
            return;
        }
    }
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so freeing the attributed string
        // is part of the measured cost.
        Result<AttributedString> text = Rtf::read(rtf);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

const AttributedString &parsed()
{
    static const AttributedString text = Rtf::read(document()).valueOr(AttributedString());
    return text;
}

void RtfWrite_raw(benchmark::State &state)
{
    const QString &s = parsed().string();
    for (auto _ : state) {
        QByteArray out;
        out.reserve(s.size() * 2);
        for (QChar ch : s) {
            const char16_t u = ch.unicode();
            // Only the backslash is added here; the character itself follows through the ASCII
            // branch below.
            if (u == '\\' || u == '{' || u == '}')
                out += '\\';
            if (u < 0x80) {
                out += char(u);
            } else {
                out += "\\u";
                out += QByteArray::number(int(qint16(u)));
                out += '?';
            }
        }
        benchmark::DoNotOptimize(out);
    }
}

void RtfWrite_codec(benchmark::State &state)
{
    const AttributedString &text = parsed();
    // Compares the round trip byte for byte before timing, so the loop is known to write the same
    // document that the parse benchmarks read.
    if (Rtf::write(text) != document()) {
        state.SkipWithError("writing the parsed document did not give the same bytes");
        return;
    }
    for (auto _ : state) {
        QByteArray out = Rtf::write(text);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(RtfParse_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(RtfParse_codec)->Unit(benchmark::kMillisecond);
BENCHMARK(RtfWrite_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(RtfWrite_codec)->Unit(benchmark::kMillisecond);
