// SPDX-License-Identifier: AGPL-3.0-or-later
// Archive encode/decode of a typical comment list against QDataStream of the same QVariant.
// Goal: archive/raw at most 2.0 for encode and 3.0 for decode (decode checks every length,
// tag and UTF-8 string, which the raw stream does not).
#include <platform/foundation/Archive.h>

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QRectF>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// 50 comments: ~200 characters of text, ~2 KB of RTF data, a rect, a type and a date. Seeded.
QVariant commentList()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    QVariantList list;
    for (int i = 0; i < 50; ++i) {
        QString text;
        for (int c = 0; c < 200; ++c)
            text += c % 7 == 6 ? QChar(u' ') : QChar(letter(random));
        QByteArray rtf("{\\rtf1\\ansi ");
        while (rtf.size() < 2048)
            rtf += char(letter(random));
        list.append(QVariantMap{
            {QStringLiteral("text"), text},
            {QStringLiteral("rtf"), rtf},
            {QStringLiteral("rect"), QRectF(i, 2.5 * i, 100, 20)},
            {QStringLiteral("type"), i % 4},
            {QStringLiteral("date"),
             QDateTime::fromMSecsSinceEpoch(1700000000000LL + i * 60000, Qt::UTC)},
        });
    }
    return list;
}

QByteArray rawEncode(const QVariant &v)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << v;
    return bytes;
}

const QVariant &fixture()
{
    static const QVariant value = [] {
        QVariant v = commentList();
        // Checked once, outside the timed loops: both forms read back to the same tree.
        QDataStream in(rawEncode(v));
        QVariant raw;
        in >> raw;
        Result<QVariant> archived = Archive::decode(Archive::encode(v));
        if (!archived || Archive::encode(*archived) != Archive::encode(v) || raw != v) {
            std::fprintf(stderr, "archive benchmark fixture does not round-trip\n");
            std::abort();
        }
        return v;
    }();
    return value;
}

void ArchiveEncode_raw(benchmark::State &state)
{
    const QVariant &v = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawEncode(v));
}

void ArchiveEncode_archive(benchmark::State &state)
{
    const QVariant &v = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(Archive::encode(v));
}

void ArchiveDecode_raw(benchmark::State &state)
{
    const QByteArray bytes = rawEncode(fixture());
    for (auto _ : state) {
        QDataStream in(bytes);
        QVariant v;
        in >> v;
        benchmark::DoNotOptimize(v);
    }
}

void ArchiveDecode_archive(benchmark::State &state)
{
    const QByteArray bytes = Archive::encode(fixture());
    for (auto _ : state)
        benchmark::DoNotOptimize(Archive::decode(bytes));
}

} // namespace

BENCHMARK(ArchiveEncode_raw);
BENCHMARK(ArchiveEncode_archive);
BENCHMARK(ArchiveDecode_raw);
BENCHMARK(ArchiveDecode_archive);
