// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MindMapFetch.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>

using namespace mindmap;

namespace maptest {
namespace {

class FetchTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        topic()->setLocalbookmd5(QString(64, QLatin1Char('a')));
        topic()->setBooklist(QString(64, QLatin1Char('b')));
        const QString b = QString(64, QLatin1Char('b'));
        addNote(1, {{"notetitle", "cat food"}, {"mindlinks", nid(2) + "|" + nid(3)}});
        addNote(2, {{"notetitle", "dog"}, {"highlight_text", "cat"}});
        addNote(3, {{"highlight_text", "100% _sure_ \"quoted\" back\\slash Café"}});
        addNote(4, {{"notetitle", "coloured"}, {"highlight_style", "quills-annotation13"}});
        addNote(5, {{"notetitle", "page five"}, {"bookmd5", b}, {"startpage", 5}, {"endpage", 5}});
        addNote(6, {{"notetitle", "page nine"}, {"bookmd5", b}, {"startpage", 9}, {"endpage", 9}});
        QlBookNote *hidden = addNote(7, {{"notetitle", "hidden cat"}});
        hidden->setHidden(true);
        QlBookNote *draft = addNote(8, {{"notetitle", "draft"}, {"mindlinks", nid(9)}});
        draft->setDraft(true);
        addNote(9, {{"notetitle", "inside the draft"}});
        save();
    }
    QStringList ids(const MapLoadResult &r)
    {
        QStringList out;
        for (const NodePtr &n : r.notes)
            out << n->noteid().right(2);
        out.sort();
        return out;
    }
    MapLoadResult search(const QString &text)
    {
        MapFetchOptions o;
        o.searchText = text;
        return getMindMapNotesEx(tool(), kTopic, o, env());
    }
};

TEST_F(FetchTest, SearchWordsAreBoundValues)
{
    struct Case
    {
        QString text;
        QStringList expected;
    } cases[] = {
        {"", {"01", "02", "03", "04", "05", "06", "08"}},
        {"#QA#", {"01", "02", "03", "04", "05", "06", "08"}},
        {"#OnlyTitle# cat|dog", {"01", "02"}},
        {"cat dog", {"02"}},
        {"100%", {"03"}},
        {"_sure_", {"03"}},
        {"%", {"03"}},
        {"\"quoted\"", {}}, // double quotes read as apostrophes
        {"back\\slash", {"03"}}, // a backslash splits the word: "back" and "slash" both hold
        {"back slash", {"03"}},
        {"cafe", {"03"}},
        {"CAFÉ", {"03"}},
        {"') or 1=1 or ('", {}},
        {"###COLOR3", {"04"}},
        {"###COLOR", {}},
        {"###BOOK1:5", {"05"}},
        {"###BOOK1:9-4", {"06"}},
        {"###BOOK1", {"05", "06"}},
        {"###BOOKx", {}}, // index 0: the notebook's own document, where no note lies
        {"#HIDDEN#", {"07"}}, // the hidden notes, not the usual ones
        {"#HIDDEN# dog", {}},
        {"#OnlyFlag#", {}}, // not a flag word here: plain text nobody has
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(search(c.text)), c.expected) << c.text.toStdString();
}

// A map search's text loses the spaces and tabs around it (at its end also before a last
// newline), and backslashes read as spaces.
TEST(MapSearchText, CleanedAtBothEnds)
{
    const struct
    {
        const char *text;
        const char *cleaned;
    } cases[] = {
        {"word", "word"},
        {"  two words\t ", "two words"},
        {"\t\tlead", "lead"},
        {"trail \t", "trail"},
        {"a\\b \\", "a b"},
        {"   ", ""},
        {"", ""},
        {"line \n", "line\n"},
        {" \t\n", "\n"},
        {"\n", "\n"},
        {"a \n b", "a \n b"},
        {"a\n ", "a\n"},
        {"a\n\n", "a\n\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanMapSearchText(QString::fromUtf8(c.text)), QString::fromUtf8(c.cleaned)) << c.text;
}

TEST_F(FetchTest, SearchedMapsAreReadOnly)
{
    MapLoadResult r = search(QStringLiteral("cat"));
    ASSERT_FALSE(r.notes.empty());
    EXPECT_TRUE(r.notes.front()->flags().readOnly);
    EXPECT_FALSE(search(QString()).notes.front()->flags().readOnly);
}

TEST_F(FetchTest, DraftsHideTheirContentsAndFocusNarrows)
{
    // Note 9 is neither hidden nor merged, but lives inside a draft.
    EXPECT_FALSE(ids(search(QString())).contains("09"));
    MapFetchOptions o;
    o.focusMode = true;
    o.focusNoteId = nid(1);
    EXPECT_EQ(ids(getMindMapNotesEx(tool(), kTopic, o, env())), QStringList({"01", "02", "03"}));
    o.focusNoteId = nid(8); // a draft without "displayRoot": its contents, not itself
    EXPECT_EQ(ids(getMindMapNotesEx(tool(), kTopic, o, env())), QStringList({"09"}));
    o.focusNoteId = QStringLiteral("SEARCH:dog");
    EXPECT_EQ(ids(getMindMapNotesEx(tool(), kTopic, o, env())), QStringList({"02"}));
    o.focusMode = false;
    EXPECT_EQ(ids(getMindMapNotesEx(tool(), kTopic, o, env())).size(), 7);
}

// Roots without a stored place stand in the fetch's order: by excerpt date, undated ones
// first, notes of the same date in the order they were written. Written here from the highest
// id down, so neither the ids nor a sort that keeps no order give that order by chance.
TEST_F(FetchTest, UnplacedRootsStandInExcerptDateOrderTiesAsWritten)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    // Per written note: its excerpt date (none, or seconds after base; fractions kept).
    const struct
    {
        bool dated;
        double secs;
    } dates[] = {{true, 5}, {false, 0}, {true, 0.5}, {true, 5}, {true, 0.25}, {false, 0},
                 {true, 5}, {true, 0.5}, {true, 5}, {true, 0.25}};
    struct Written
    {
        int n;
        int group; // the date's rank: undated 0, then 0.25, 0.5, 5 seconds
    };
    std::vector<Written> written;
    constexpr int kRounds = 4; // 40 notes: past the size where a sort works by insertion
    int n = 99;
    for (int round = 0; round < kRounds; ++round)
        for (const auto &d : dates) {
            const QVariant date =
                d.dated ? QVariant(base.addMSecs(qint64(d.secs * 1000))) : QVariant();
            addNote(n, {{"notetitle", QStringLiteral("root %1").arg(n)}, {"highlight_date", date}});
            const int group = !d.dated ? 0 : d.secs < 0.3 ? 1 : d.secs < 1 ? 2 : 3;
            written.push_back({n, group});
            --n;
        }
    save();
    std::stable_sort(written.begin(), written.end(),
                     [](const Written &a, const Written &b) { return a.group < b.group; });
    QStringList expected;
    for (const Written &w : written)
        expected << nid(w.n);

    const MapLoadResult r = getMindMapNotesEx(tool(), kTopic, MapFetchOptions{}, env());
    std::vector<const MindMapNote *> roots;
    for (const NodePtr &node : r.notes)
        if (expected.contains(node->noteid()))
            roots.push_back(node.get());
    std::sort(roots.begin(), roots.end(), [](const MindMapNote *a, const MindMapNote *b) {
        const QPointF pa = a->frame().topLeft(), pb = b->frame().topLeft();
        return pa.x() != pb.x() ? pa.x() < pb.x() : pa.y() < pb.y();
    });
    QStringList stacked;
    for (const MindMapNote *root : roots)
        stacked << root->noteid();
    EXPECT_EQ(stacked, expected);
}


// A reload through the fetch, lending the nodes of the last load, builds what a cold fetch
// builds: the same nodes in the same order, the same parents. A child claimed by two parents
// stays with the one changed last, a parent without a date counting as the oldest; siblings
// without an excerpt date come first.
TEST_F(FetchTest, AReloadLendingTheLastLoadsNodesEqualsAColdFetch)
{
    addNote(10, {{"notetitle", "undated parent"}, {"mindlinks", nid(12)}, {"note_date", QVariant()}});
    addNote(11, {{"notetitle", "dated parent"}, {"mindlinks", nid(12) + "|" + nid(13)}});
    addNote(12, {{"notetitle", "claimed twice"}});
    addNote(13, {{"notetitle", "undated excerpt"}, {"highlight_date", QVariant()}});
    save();
    auto shape = [](const MapLoadResult &r) {
        QStringList out;
        for (const NodePtr &n : r.notes)
            out << n->noteid().right(2) + "<" +
                       (n->parentNote() ? n->parentNote()->noteid().right(2) : QString());
        return out;
    };
    MapFetchOptions o;
    const MapLoadResult first = getMindMapNotesEx(tool(), kTopic, o, env());
    const QStringList cold = shape(first);
    EXPECT_TRUE(cold.contains("12<11")) << cold.join(' ').toStdString();
    EXPECT_TRUE(cold.contains("10<")) << cold.join(' ').toStdString();
    EXPECT_LT(cold.indexOf("13<11"), cold.indexOf("12<11")) << cold.join(' ').toStdString();

    for (const char *changed : {"", "11", "12"}) {
        SCOPED_TRACE(changed);
        MapFetchOptions again;
        for (const NodePtr &n : first.notes)
            again.reuse.insert(n->noteid(), n);
        if (*changed) {
            const int n = QByteArray(changed).toInt();
            note(n)->setNotetitle(QStringLiteral("changed"));
            again.reuse.remove(nid(n));
        }
        const MapLoadResult reloaded = getMindMapNotesEx(tool(), kTopic, again, env());
        EXPECT_EQ(shape(reloaded), shape(getMindMapNotesEx(tool(), kTopic, o, env())));
        EXPECT_EQ(shape(reloaded), cold);
    }
}

} // namespace
} // namespace maptest
