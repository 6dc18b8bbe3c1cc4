// SPDX-License-Identifier: AGPL-3.0-or-later
// Title links: scanning 10,000 note texts against 5,000 titles beside lower-casing the same
// texts (what any scan must at least do), and building the trie of 20,000 titles beside
// sorting them (what any ordered index must at least do).
#include <search/CVDictionaryTool.h>
#include <search/TitleTrie.h>

#include <BenchWords.h>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

QStringList titles(int count)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString t = textOf(i + 7, 1 + i % 3);
        // Most titles are rare (numbered), a few are plain words that occur everywhere.
        if (i >= 16)
            t += QStringLiteral(" %1").arg(i);
        out << t;
    }
    return out;
}

const QStringList &noteTexts()
{
    static const QStringList texts = [] {
        QStringList out;
        for (int i = 0; i < 10000; ++i)
            out << textOf(i, 40) + QStringLiteral(" see https://example.org/page?q=%1 #tag%1").arg(i);
        return out;
    }();
    return texts;
}

void BM_Finder_raw(benchmark::State &state)
{
    const QStringList &texts = noteTexts();
    for (auto _ : state) {
        for (const QString &t : texts)
            benchmark::DoNotOptimize(t.toLower());
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_Finder_trie(benchmark::State &state)
{
    const QStringList &texts = noteTexts();
    QList<LinkTitle> notes;
    for (const QString &t : titles(5000))
        notes << LinkTitle{QStringLiteral("n%1").arg(notes.size()), t, 0};
    const TitleLinkDictionary d = CVDictionaryTool::build(TitleLinkSource{notes, {}});
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QString &t : texts)
            found += CVDictionaryTool::determineHotwordsOfText(t, d.trie.get(), true)->size();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_Trie_raw(benchmark::State &state)
{
    const QStringList source = titles(20000);
    for (auto _ : state) {
        QStringList sorted = source;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted);
    }
}

void BM_Trie_build(benchmark::State &state)
{
    const QStringList source = titles(20000);
    for (auto _ : state) {
        TitleTrie trie(source);
        benchmark::DoNotOptimize(trie.titleCount());
    }
}

} // namespace

BENCHMARK(BM_Finder_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finder_trie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trie_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trie_build)->Unit(benchmark::kMillisecond);
