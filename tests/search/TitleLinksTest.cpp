// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../db/NotebookFixture.h"

#include <search/CVDictionaryTool.h>
#include <search/TitleLinkBuilder.h>
#include <search/TitleTrie.h>

#include <db/QlModelTool.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// "kind@location+length" per hot word, joined by blanks; "none" for no list.
QString describe(const std::optional<HotWordList> &list)
{
    // No list and an empty list read differently: "none" against an empty string. Tests use this
    // to tell a finder that had nothing to look for from one that looked and found nothing.
    if (!list)
        return QStringLiteral("none");
    QStringList parts;
    // In the expected strings kind 1 is a hashtag, 2 a web address and 3 a title. Locations and
    // lengths count UTF-16 units, so "3@4+4" is "cats" in "two cats".
    for (const HotWordEntry &e : *list)
        parts << QStringLiteral("%1@%2+%3").arg(e.kind).arg(e.range.location).arg(e.range.length);
    return parts.join(QLatin1Char(' '));
}

// The extra titles belong to no note, so they take another path than the note titles: they are
// found in texts but get no colour and no plural.
TitleLinkDictionary notesDictionary(const QList<LinkTitle> &titles, const QStringList &extra = {})
{
    return CVDictionaryTool::build(TitleLinkSource{titles, extra});
}

// Gives the notes the ids n0, n1 and so on, all with colour 0, for tests where only the titles
// matter. Plurals are added on the way, so a dictionary of "Cat" finds "cats" as well.
TitleLinkDictionary dictionaryOf(const QStringList &titles)
{
    QList<LinkTitle> notes;
    for (const QString &t : titles)
        notes << LinkTitle{QStringLiteral("n%1").arg(notes.size()), t, 0};
    return notesDictionary(notes);
}

QStringList sortedKeys(const QVariantMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

// The trie is built directly here, without the dictionary's normalising, which is why "Zeta" keeps
// its capital.
TEST(TitleTrie, KeepsEachDistinctTitleOnceInUnitOrder)
{
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    const TitleTrie trie({QStringLiteral("cab"), QString(), composed, QStringLiteral("ca"),
                          decomposed, QStringLiteral("cab"), QStringLiteral("Zeta"),
                          QStringLiteral("abc")});
    // Raw units: upper case before lower, "e" (0x65) before "é" (0xE9).
    EXPECT_EQ(trie.titles(), QStringList({"Zeta", "abc", "ca", "cab", decomposed, composed}));
    // Eight strings went in: the empty one is dropped and the second "cab" falls together with the
    // first.
    EXPECT_EQ(trie.titleCount(), 6);
    EXPECT_TRUE(TitleTrie({QString()}).isEmpty());
    EXPECT_TRUE(TitleTrie({}).titles().isEmpty());

    // Composed and decomposed forms are different titles: each finds only its own spelling.
    const auto handle = CVDictionaryTool::buildDictionary({composed});
    // The composed form is four units long and the decomposed one five, with a separate accent.
    // The finder compares units and does not normalise, so the second search below gives an empty
    // list.
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText("un " + composed, handle.get())),
              "3@3+4");
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText("un " + decomposed, handle.get())),
              "");
}

// Each row is a dictionary, a text and the exact hits expected. The finder resumes after a hit, so
// in "new york city" the title "new york" at 0 uses up "york" and "york city" is not found, but
// "city" at 9 is. Titles and web addresses are independent of each other and may overlap, as
// "http" does with the address it begins.
TEST(TitleLinkFinder, FindsTitlesLinksAndHashtags)
{
    struct Case
    {
        const char *what;
        QStringList titles;
        QString text;
        bool hashtags;
        // Ranges refer to the text as given, not to its lower-cased copy. In "İ cell İstanbul" the
        // first letter grows to two units when lowered, which moves "cell" to 3 in the copy, but
        // the range must say 2.
        QString found;
    } cases[] = {
        {"the plural wins as the longer title", {"Cat"}, "two cats", true, "3@4+4"},
        {"no title inside words", {"art"}, "party artist", true, ""},
        {"a title before punctuation and at the end", {"art"}, "art. fine art", true,
         "3@0+3 3@10+3"},
        {"CJK titles need no separators", {"细胞"}, "植物细胞壁", true, "3@2+2"},
        {"the longest title at a boundary", {"new", "new york"}, "new york, new yorker", true,
         "3@0+8 3@10+3"},
        {"a web address to the end of its fragment",
         {},
         "see https://ex.org/a/b?q=%20x#top more",
         true,
         "2@4+29"},
        {"a link mark without a scheme", {}, "odd ://x.org", true, ""},
        {"an address stopping inside a word starts no title in it", {"\u00e9t\u00e9"},
         "http://a.b/x\u00e9t\u00e9 \u00e9t\u00e9", true, "2@0+12 3@16+3"},
        {"titles longer than an inline run, and at the very end", {"a fairly long title of notes", "end"},
         "A Fairly Long Title Of Notes, the end", true, "3@0+28 3@34+3"},
        {"a title equal to the scheme overlaps the link", {"http"}, "http://a.b", true,
         "3@0+4 2@0+10"},
        {"hashtags with underscore, colon and digits", {}, "#tag_1:x and #", true, "1@0+8"},
        {"a lone # is no hashtag", {}, "a # b #", true, ""},
        {"a title ending inside a run other titles share", {"interval", "internal affairs", "inter"},
         "inter internal interval", true, "3@0+5 3@15+8"},
        {"a longer title failing half-way leaves the shorter one", {"chapter one", "chap"},
         "chapter two chap", true, "3@12+4"},
        {"many titles parting at one place, ASCII and not",
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a\u00e9", "ax"},
         "a5 a\u00e9 ax a0", true, "3@0+2 3@3+2 3@6+2"},
        {"no hashtags when not asked", {}, "#tag", false, ""},
        // İ lower-cases to two units; ranges still fit the original text.
        {"ranges in the original after a longer lower case", {"cell", "İstanbul"},
         "İ cell İstanbul", true, "3@2+4 3@7+8"},
        {"overlapping titles: the one starting first wins, then one ending with the other",
         {"new york", "york city", "city"}, "new york city", true, "3@0+8 3@9+4"},
        {"a title that is another's suffix, alone and inside it", {"york", "new york"},
         "in new york; york", true, "3@3+8 3@13+4"},
        {"the suffix title where the longer one starts inside a word", {"ab cd", "cd"},
         "xab cd", true, "3@4+2"},
        {"a longer title broken off, another one begun inside it", {"a b c", "b c d"},
         "a b x b c d, a b c d", true, "3@6+5 3@13+5"},
        {"a repeated word before the title's end", {"a a b"}, "a a a b", true, "3@2+5"},
        {"boundaries at punctuation and at both ends", {"a-b", "end"}, "a-b,end", true,
         "3@0+3 3@4+3"},
        {"a title ending in punctuation needs no boundary after it", {"c++"}, "c++x c++", true,
         "3@0+3 3@5+3"},
        {"upper case outside ASCII is folded", {"\u00e9clair", "stra\u00dfe"},
         "\u00c9CLAIR Stra\u00dfe", true, "3@0+6 3@7+6"},
        {"letters of other scripts are folded and never join words", {"\u03c9\u03bc\u03ad\u03b3\u03b1"},
         "\u0391\u03a9\u039c\u0388\u0393\u0391", true, "3@1+5"},
    };
    for (const Case &c : cases) {
        // The dictionary stays in a variable because the finder is only handed the raw pointer
        // from trie.get().
        const TitleLinkDictionary d = dictionaryOf(c.titles);
        EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText(c.text, d.trie.get(),
                                                                      c.hashtags)),
                  c.found)
            << c.what;
    }
    // A title wins over a hashtag at the same place (note titles lose their "#" when trimmed,
    // so the title comes from the additional ones).
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText(
                  "#tag", notesDictionary({}, {"#tag"}).trie.get())),
              "3@0+4");
    // A missing dictionary and one without titles both give no list at all. The last check
    // differs: a dictionary made from no notes still holds "://", so it is not empty, and an empty
    // text gives an empty list.
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText("x", nullptr)), "none");
    const auto empty = CVDictionaryTool::buildDictionary({});
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText("x", empty.get())), "none");
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText(QString(),
                                                                  dictionaryOf(QStringList()).trie.get())),
              "");
}

// The finder's rules read as plainly as they are said, one start at a time: at the first
// unit and wherever no word goes on across, the longest title that ends where no word goes
// on across, then on after it. The automaton must give the same titles for any text.
QString titlesTheSlowWay(const QStringList &titles, const QString &text)
{
    // Positions are counted in the lower-cased text. They agree with the finder's only while
    // lower-casing keeps the length, which holds for the pieces used below. The titles must come
    // in lower case already.
    const QString t = text.toLower();
    // Only letters and digits below U+0100 join into words. A CJK unit or the combining accent
    // U+0301 therefore has a boundary on both sides, and a title may start or end there inside a
    // run without blanks.
    auto word = [&t](qsizetype i) {
        return i >= 0 && i < t.size() && t.at(i).unicode() < 256
               && (t.at(i).isLetterOrNumber() || t.at(i).isMark());
    };
    // Both ends of the text count as boundaries, since word() is false outside it. In "c++x" there
    // is one between "+" and "x", so "c++" is found there, while "art" in "party" has word units
    // on both sides.
    auto boundary = [&](qsizetype i) { return !(word(i - 1) && word(i)); };
    QStringList parts;
    for (qsizetype n = 0; n < t.size();) {
        qsizetype best = 0;
        if (boundary(n)) {
            for (const QString &title : titles) {
                // Because the length must exceed best, an empty title never matches and the order
                // of the titles does not matter. The prefix test comes before the second boundary
                // test, so n + title.size() is at most the text's length.
                if (title.size() > best && QStringView(t).sliced(n).startsWith(title)
                    && boundary(n + title.size()))
                    best = title.size();
            }
        }
        if (best > 0) {
            parts << QStringLiteral("3@%1+%2").arg(n).arg(best);
            // Going on after the hit keeps the hits from overlapping; a title that starts inside
            // this one is skipped.
            n += best;
        } else {
            ++n;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Compares the automaton with titlesTheSlowWay on generated dictionaries and texts, first through
// buildDictionary and then through tries with different table caps. The cap may change how many
// rows are stored, but never what is found.
TEST(TitleLinkFinder, FindsWhatAPlainScanFindsInMixedTexts)
{
    // Few pieces, so titles overlap, nest, repeat and break off often; CJK units and marks
    // make starts inside runs without blanks.
    const QStringList pieces{"a", "b", "ab", "\u7d30", "\u80de", " ", " ", " ", "-", ".",
                             "\u00e9", "e\u0301", "A", "\u00c9"};
    // A fixed seed repeats the same rounds when the test is run again, so a failing round can be
    // reproduced. The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken. n must not be 0.
        return (seed >> 8) % n;
    };
    auto piecesOf = [&](std::uint32_t most) {
        QString out;
        // The count is drawn once, before the loop, and lies between 1 and most, so the result is
        // never empty.
        for (std::uint32_t k = 1 + next(most); k > 0; --k)
            out += pieces.at(next(std::uint32_t(pieces.size())));
        return out;
    };
    // Rows of folded steps for every state ending in a blank, for none, and for only some,
    // so that steps from states past the cap walk to suffixes that have rows.
    const std::size_t caps[] = {TitleTrie::kDefaultTableCap, 0, 2, 5};
    int pastTheCap = 0;
    for (int round = 0; round < 500; ++round) {
        QStringList titles;
        // One to eight titles of up to seven pieces each, lowered because both searches compare
        // them with lowered text.
        for (std::uint32_t k = 1 + next(8); k > 0; --k)
            titles << piecesOf(7).toLower();
        // A title of one single blank is taken out. This can empty the list, and a dictionary
        // without titles would give "none" where the plain scan gives an empty string, so such a
        // round is skipped.
        titles.removeAll(QStringLiteral(" "));
        if (titles.isEmpty())
            continue;
        const auto handle = CVDictionaryTool::buildDictionary(titles);
        // A text made of the titles themselves, with pieces between, holds many near misses.
        QString text;
        for (std::uint32_t k = 1 + next(6); k > 0; --k)
            text += titles.at(next(std::uint32_t(titles.size()))) + piecesOf(3);
        // Without "#" and "://" in the pieces, only titles can be found.
        const QString expected = titlesTheSlowWay(titles, text);
        EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText(text, handle.get(), true)),
                  expected)
            << "titles " << titles.join('|').toStdString() << " text " << text.toStdString();
        for (const std::size_t cap : caps) {
            // Built directly, since buildDictionary has no argument for the cap.
            const TitleTrie trie(titles, cap);
            if (cap == 0) {
                EXPECT_EQ(trie.tableRows(), 0u);
            }
            if (cap == TitleTrie::kDefaultTableCap && trie.tableRows() > 0) {
                // A full table has one row more than there are states ending in a blank.
                EXPECT_EQ(trie.tableRows(), 1 + trie.blankStates());
            }
            // Counts tries with some rows but not all. Cap 0 has no rows and the default cap is
            // checked above to be full, so only the caps 2 and 5 add to this, at most twice a
            // round.
            if (trie.tableRows() > 0 && trie.tableRows() < 1 + trie.blankStates())
                ++pastTheCap;
            EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText(text, &trie, true)),
                      expected)
                << "cap " << cap << " titles " << titles.join('|').toStdString() << " text "
                << text.toStdString();
        }
    }
    // The small caps left states ending in a blank without rows in many rounds.
    EXPECT_GT(pastTheCap, 50);
}

// A note's title is split at semicolons, ASCII or full width, then stripped of leading numbering
// and lower-cased. "a; B ；c" gives a, b and c, each with its plural. A number that belongs to the
// title stays, as in "3D printing" or "2024", and an emoji is dropped only when other text
// remains.
TEST(TitleLinkDictionary, NormalisesNoteTitles)
{
    struct Case
    {
        QString title;
        QStringList keys; // of the title index map, sorted
    } cases[] = {
        {"a; B ；c", {"a", "as", "b", "bs", "c", "cs"}},
        {"1. Introduction", {"introduction", "introductions"}},
        {"三、方法", {"方法"}},
        {"第一章", {"第一章"}},
        {"3D printing", {"3d printing"}},
        {"①概述", {"概述"}},
        {"2024", {"2024"}},
        {"😀", {"😀"}},
        {"Study 😀", {"studies", "study"}},
        {" ; ", {}},
        {"Box", {"box", "boxes"}},
    };
    for (const Case &c : cases) {
        const TitleLinkDictionary d = dictionaryOf(QStringList{c.title});
        EXPECT_EQ(sortedKeys(d.titleIndexMap), c.keys) << c.title.toStdString();
        QStringList trieTitles = c.keys;
        // Every dictionary also holds the link mark, which has no entry in the index map. Even " ;
        // ", which yields no title, leaves a trie with this one entry.
        trieTitles << "://";
        trieTitles.sort();
        QStringList built = static_cast<const TitleTrie *>(d.trie.get())->titles();
        built.sort();
        EXPECT_EQ(built, trieTitles) << c.title.toStdString();
    }
    const TitleLinkDictionary cats = dictionaryOf(QStringList{"cat", "Mouse"});
    // The map leads from the plural back to the lower-cased singular, irregular forms included.
    EXPECT_EQ(cats.pluralMap, (QVariantMap{{"cats", "cat"}, {"mice", "mouse"}}));
    // Additional titles are trimmed and lower-cased but get no colour and no plural.
    const TitleLinkDictionary extra = notesDictionary({}, {"  Extra Word \n", " "});
    // The second extra title is only a blank; it trims to nothing and is dropped.
    EXPECT_TRUE(extra.titleIndexMap.isEmpty());
    EXPECT_EQ(static_cast<const TitleTrie *>(extra.trie.get())->titles(),
              QStringList({"://", "extra word"}));
}

TEST(TitleLinkDictionary, OneTitleOfSeveralNotesTakesTheLowestNoteColour)
{
    // The three titles fold to the same key. The note with colour 1 stands in the middle, in this
    // order and in the reversed one, so neither keeping the first nor keeping the last would pass.
    const QList<LinkTitle> notes{{"n3", "Cell", 3}, {"n1", "cell", 1}, {"n2", "CELL", 2}};
    QList<LinkTitle> reversed(notes.rbegin(), notes.rend());
    for (const QList<LinkTitle> &order : {notes, reversed}) {
        const TitleLinkDictionary d = notesDictionary(order);
        EXPECT_EQ(d.titleIndexMap.value("cell").toInt(), 1);
        // The plural takes its colour from the same note as the singular.
        EXPECT_EQ(d.titleIndexMap.value("cells").toInt(), 1);
    }
}

class TitleLinkSources : public dbtest::NotebookFixture
{
protected:
    // Notebook D: d1 (dictionary note, colour 1) → d2, d3, d6 (hidden) and d4; d4 is a
    // dictionary note of its own (colour 2) → d5; d6 → d7; d8 a free note; d9 merged.
    void SetUp() override
    {
        NotebookFixture::SetUp();
        store::Context *ctx = mainContext();
        // Links are the ids of the child notes joined by "|"; a note without children gets no
        // mindlinks value at all. Further columns come in through more, which is a copy and can be
        // added to freely.
        auto add = [&](const QString &id, const QString &title, const QString &links,
                       QVariantMap more = {}) {
            more.insert("noteid", id);
            more.insert("topicid", kTopic);
            more.insert("notetitle", title);
            if (!links.isEmpty())
                more.insert("mindlinks", links);
            insertNote(ctx, more);
        };
        add("d1", "Cell", "d2|d3|d6|d4");
        add("d2", "Membrane; Wall", {});
        add("d3", "1. Introduction", {});
        add("d4", "Enzyme", "d5");
        add("d5", "Protein", {});
        // The flag in zindex is what hides d6. Its child d7 has no flag of its own and tells a
        // walk along the links, which stops at d6, from a listing of the whole notebook.
        add("d6", "Hidden", "d7", {{"zindex", int(QlNoteFlags::FlashcardMask)}});
        add("d7", "Unreachable", {});
        add("d8", "Free", {});
        add("d9", "Merged", {}, {{"groupnoteid", "d8"}});
        // A fatal failure in SetUp keeps the test body from running, so no test works on notes
        // that were not saved.
        ASSERT_TRUE(ctx->save().ok());
    }
    const QString kTopic = QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D");
};

TEST_F(TitleLinkSources, DictionaryNotesColourTheirVisibleBranches)
{
    // The record names two dictionary notes, and the index of each becomes the colour of the
    // titles found below it.
    const QVariantList branches{
        QVariantMap{{"topicid", kTopic},
                    {"index", 0},
                    {"selfDictionary", false},
                    {"dictNotesInfo", QVariantList{QVariantMap{{"noteid", "d1"}, {"index", 1}},
                                                   QVariantMap{{"noteid", "d4"}, {"index", 2}}}}}};
    TitleLinkDictionary d = CVDictionaryTool::buildDictionaryFromTopics(branches, {}, tool().get());
    // The walk from d1 gives colour 1 to d1, d2 with its two titles, and d3. d4 is linked from d1
    // too, but is listed itself, so it and d5 take colour 2. Hidden d6, d7 behind it, and the
    // unlinked d8 are absent.
    QVariantMap expected{{"cell", 1},      {"cells", 1},  {"membrane", 1},     {"membranes", 1},
                         {"wall", 1},      {"walls", 1},  {"introduction", 1}, {"introductions", 1},
                         {"enzyme", 2},    {"enzymes", 2}, {"protein", 2},     {"proteins", 2}};
    EXPECT_EQ(d.titleIndexMap, expected);

    // The whole notebook: every visible note, the hidden one's child included.
    const QVariantList self{QVariantMap{{"topicid", kTopic}, {"index", 3}, {"selfDictionary", true}}};
    // With selfDictionary set no links are followed: the notes of the topic are taken directly,
    // with the record's own index 3 as their colour.
    d = CVDictionaryTool::buildDictionaryFromTopics(self, {"Also"}, tool().get());
    QStringList keys = sortedKeys(d.titleIndexMap);
    EXPECT_TRUE(keys.contains("unreachable"));
    EXPECT_TRUE(keys.contains("free"));
    EXPECT_FALSE(keys.contains("hidden"));
    EXPECT_FALSE(keys.contains("merged"));
    EXPECT_EQ(d.titleIndexMap.value("free").toInt(), 3);
    // "also" is found although it comes from the extra titles and has no colour.
    EXPECT_EQ(describe(CVDictionaryTool::determineHotwordsOfText("also free cells",
                                                                  d.trie.get())),
              "3@0+4 3@5+4 3@10+5");

    // No records: no dictionary; an empty list: only the link mark.
    EXPECT_EQ(CVDictionaryTool::buildDictionaryFromTopics(std::nullopt, {}, tool().get()).trie,
              nullptr);
    // An empty list of records still builds a trie, unlike the missing one above, so the two cases
    // must not be merged.
    d = CVDictionaryTool::buildDictionaryFromTopics(QVariantList{}, {}, tool().get());
    EXPECT_EQ(static_cast<const TitleTrie *>(d.trie.get())->titles(), QStringList({"://"}));
}

TEST(TitleLinkFinder, InstalledForTheWidgets)
{
    // The text view finds its hot words through the installed tool, so this must come before the
    // dictionary and the text are set.
    CVDictionaryTool::install();
    HotwordTextView view;
    view.setHotwordsDictionary(dictionaryOf(QStringList{"Cell"}).trie);
    view.setText(QStringLiteral("The CELLS and #tag"));
    EXPECT_EQ(describe(view.hotWordsList()), "3@4+5 1@14+4");
    // The installed tool outlives the view; it is taken out again so that later tests in the same
    // process do not inherit it.
    HotwordDictionaryTool::install(nullptr);
}

// ---------------------------------------------------------------- built on a worker

TEST(TitleLinkBuilder, OnlyTheNewestRequestIsSwappedInOnTheMainThread)
{
    TitleLinkBuilder builder;
    QStringList delivered;
    int deliveries = 0;
    Qt::HANDLE deliveredOn = nullptr;
    // The callback writes to locals by reference, so these must live until the last delivery.
    auto request = [&](const QString &title) {
        builder.build(TitleLinkSource{{LinkTitle{QStringLiteral("n1"), title, 0}}, {}},
                      [&](TitleLinkDictionary built) {
                          ++deliveries;
                          deliveredOn = QThread::currentThreadId();
                          // The cast gives null for a null trie as well as for another type, and
                          // delivered is then an empty list, which fails the check below instead
                          // of crashing.
                          auto *trie = dynamic_cast<const TitleTrie *>(built.trie.get());
                          delivered = trie ? trie->titles() : QStringList();
                      });
    };
    request(QStringLiteral("Old title"));
    // Asked for before the first result can be delivered, this request overtakes the first one,
    // whose callback must then never run.
    request(QStringLiteral("Mitochondria"));
    // Nothing arrives before the main thread's event loop runs.
    EXPECT_EQ(deliveries, 0);
    // Waiting this way runs the event loop, which the delivery to the main thread depends on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries > 0; }, 10000));
    EXPECT_EQ(deliveries, 1);
    EXPECT_TRUE(delivered.contains(QStringLiteral("mitochondria")));
    EXPECT_FALSE(delivered.contains(QStringLiteral("old title")));
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());
    // A late result of the overtaken request never replaces the newest.
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 1);
    // The generation counts requests, not deliveries: two were made and one arrived.
    EXPECT_EQ(builder.generation(), 2);
}

TEST(TitleLinkBuilder, ADestroyedOwnerGetsNothing)
{
    // Declared outside the block, so that a callback arriving too late would still write to a
    // living variable and be noticed.
    bool called = false;
    {
        QObject owner;
        // Asking again for the same owner returns the same builder, which ends together with that
        // owner.
        TitleLinkBuilder *builder = TitleLinkBuilder::of(&owner);
        EXPECT_EQ(TitleLinkBuilder::of(&owner), builder);
        builder->build(TitleLinkSource{{LinkTitle{QStringLiteral("n1"), QStringLiteral("A"), 0}}, {}},
                       [&](TitleLinkDictionary) { called = true; });
    } // the builder's end waits for its build
    // Gives a result that was already posted the chance to arrive; without this the check could
    // pass only because no events had run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
