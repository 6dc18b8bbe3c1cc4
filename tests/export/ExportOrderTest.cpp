// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of a notebook in outline order: broken child links repaired (and the repair
// saved by the export), roots by the notebook's links then by reading order, each note
// followed by its subtree; the reading-order sort stays a strict weak order where the old
// comparison cycles.
#include "ExportFixture.h"

#include <db/QlModelTool.h>
#include <export/ExportOrder.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace exporttest;

namespace {

struct OrderNote
{
    int n;
    QString links;       // "2|3" in short numbers
    QVariantMap values;  // more attributes
};

struct OrderCase
{
    const char *name;
    QList<OrderNote> notes; // gathering order
    QString rootLinks;      // short numbers
    QString expected;       // "id:level id:level ..."
    QMap<int, QString> repairedLinks; // note -> links afterwards (short numbers)
};

QString longLinks(const QString &shortLinks)
{
    if (shortLinks.isEmpty())
        return {};
    QStringList out;
    for (const QString &part : shortLinks.split(QLatin1Char('|')))
        out << (part.toInt() > 0 ? nid(part.toInt()) : part);
    return out.join(QLatin1Char('|'));
}

QString shortLinks(const QString &links)
{
    if (links.isEmpty())
        return {};
    QStringList out;
    for (const QString &part : links.split(QLatin1Char('|')))
        out << QString::number(part.right(12).toInt());
    return out.join(QLatin1Char('|'));
}

QVariantMap at(int page, const QString &pos)
{
    return {{QStringLiteral("bookmd5"), docA()}, {QStringLiteral("startpage"), page},
            {QStringLiteral("startpos"), pos}};
}

QVariantMap dated(QVariantMap values, int seconds)
{
    values.insert(QStringLiteral("highlight_date"),
                  QDateTime::fromSecsSinceEpoch(1600000000 + seconds, Qt::UTC));
    return values;
}

const QVariantMap kSummary{{QStringLiteral("zindex"), int(QlNoteFlags::SummaryMask)}};

class ExportOrderTable : public ExportFixture, public testing::WithParamInterface<OrderCase>
{};

class ExportOrderPlain : public ExportFixture
{
protected:
    struct NamedNote
    {
        QString id, links;
    };
    // The outline of notes with ids of their own, in gathering order, as
    // "id:level:parentIndex ..."; `linksAfter` gets each note's links afterwards.
    QString arrangeNamed(const QList<NamedNote> &named, const QString &rootLinks, QStringList *linksAfter)
    {
        QList<QlBookNote *> notes;
        int n = 1;
        for (const NamedNote &each : named) {
            QlBookNote *note = addNote(n++, {{QStringLiteral("mindlinks"), each.links}});
            note->setPrimitiveValue(QStringLiteral("noteid"), each.id);
            notes << note;
        }
        save();
        QStringList got;
        for (const ExportEntry &e : ExportOrder::arrange(*tool(), notes, rootLinks))
            got << QStringLiteral("%1:%2:%3").arg(e.note->noteid()).arg(e.level).arg(e.parentIndex);
        for (QlBookNote *note : notes)
            *linksAfter << note->mindlinks();
        return got.join(QLatin1Char(' '));
    }
};

} // namespace

TEST_P(ExportOrderTable, OutlineAndRepairs)
{
    const OrderCase &c = GetParam();
    QList<QlBookNote *> notes;
    for (const OrderNote &n : c.notes) {
        QVariantMap values = n.values;
        if (!n.links.isEmpty())
            values.insert(QStringLiteral("mindlinks"), longLinks(n.links));
        notes << addNote(n.n, values);
    }
    int repaired = -1;
    const QList<ExportEntry> entries =
        ExportOrder::arrange(*tool(), notes, longLinks(c.rootLinks), &repaired);
    QStringList got;
    for (const ExportEntry &e : entries) {
        got << QStringLiteral("%1:%2").arg(e.note->noteid().right(12).toInt()).arg(e.level);
        // The parent index points at an earlier entry one level up.
        if (e.parent >= 0)
            EXPECT_EQ(entries[e.parent].level + 1, e.level) << c.name;
        else
            EXPECT_EQ(e.level, 0) << c.name;
    }
    EXPECT_EQ(got.join(QLatin1Char(' ')).toStdString(), c.expected.toStdString()) << c.name;
    EXPECT_EQ(repaired, int(c.repairedLinks.size())) << c.name;
    for (auto it = c.repairedLinks.cbegin(); it != c.repairedLinks.cend(); ++it)
        EXPECT_EQ(shortLinks(tool()->getNoteFromId(nid(it.key()))->mindlinks()), it.value())
            << c.name << " note " << it.key();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportOrderTable,
    testing::Values(
        // The earlier parent in gathering order keeps a shared child; the later loses the link.
        OrderCase{"shared child", {{1, "3", {}}, {2, "3|4", {}}, {3, "", {}}, {4, "", {}}}, "1|2",
                  "1:0 3:1 2:0 4:1", {{2, "4"}}},
        // A note naming its own tree's root loses that link.
        OrderCase{"cycle", {{1, "2", {}}, {2, "3", {}}, {3, "1", {}}}, "1", "1:0 2:1 3:2", {{3, ""}}},
        // The same loop with 2's tree claimed by 1 after 2 claimed 3: 3's root is 1 through 2.
        OrderCase{"cycle through a claimed tree", {{2, "3", {}}, {1, "2", {}}, {3, "1", {}}}, "1", "1:0 2:1 3:2",
                  {{3, ""}}},
        OrderCase{"self link", {{1, "1|2", {}}, {2, "", {}}}, "1", "1:0 2:1", {{1, "2"}}},
        // A child named twice by one note keeps its first place; the later link goes.
        OrderCase{"child named twice", {{1, "2|3|2", {}}, {2, "", {}}, {3, "", {}}}, "1", "1:0 2:1 3:1",
                  {{1, "2|3"}}},
        // A summary never has children: its members stay roots.
        OrderCase{"summary leaf", {{1, "2|3", kSummary}, {2, "", {}}, {3, "", {}}}, "1|2|3",
                  "1:0 2:0 3:0", {}},
        // Links to notes outside the export stay and claim nothing.
        OrderCase{"foreign link", {{1, "9|2", {}}, {2, "", {}}}, "1", "1:0 2:1", {}},
        // Roots the notebook does not name come first, by reading order; then its links.
        OrderCase{"roots", {{1, "", at(5, "")}, {2, "", at(1, "")}, {3, "", at(2, "")}, {4, "", at(9, "")}},
                  "4|2", "3:0 1:0 4:0 2:0", {}},
        // A root the notebook names twice (as lists rebuilt by older versions do) keeps its
        // first place, as the map shows it.
        OrderCase{"root named twice", {{1, "", {}}, {2, "", {}}, {3, "", {}}}, "2|1|3|1",
                  "2:0 1:0 3:0", {}},
        // Children follow their parent's links, each followed by its subtree.
        OrderCase{"subtrees", {{1, "3|2", {}}, {2, "4", {}}, {3, "", {}}, {4, "", {}}, {5, "", {}}}, "1|5",
                  "1:0 3:1 2:1 4:2 5:0", {}},
        // Points on one page: a higher y first, then a smaller x.
        OrderCase{"points", {{1, "", at(1, "300,500")}, {2, "", at(1, "100,500")}, {3, "", at(1, "100,700")}},
                  "", "3:0 2:0 1:0", {}},
        // Reflowed positions on one page: the first differing step decides, a step's
        // "[index]|offset" as numbers (div[3] before div[10], then offset 1 before 4), other steps
        // by their bytes.
        OrderCase{"paths",
                  {{1, "", at(3, "html/body/div[10]|2")}, {2, "", at(3, "html/body/div[3]|4")},
                   {3, "", at(3, "html/body/div[3]|1")}, {4, "", at(3, "html/aside|0")}},
                  "", "4:0 3:0 2:0 1:0", {}},
        // Where both positions carry a fraction (a third "|" field), the smaller fraction is first
        // whatever the path says.
        OrderCase{"path fractions",
                  {{1, "", at(3, "html/body/p[1]|0|0.9")}, {2, "", at(3, "html/body/p[2]|0|0.1")}}, "",
                  "2:0 1:0", {}},
        // On page 0 positions say nothing: the greater identifier comes first.
        OrderCase{"page 0", {{1, "", at(0, "100,700")}, {2, "", at(0, "100,100")}, {3, "", at(0, "")}}, "",
                  "3:0 2:0 1:0", {}},
        // Different documents order by their identity, then pages.
        OrderCase{"documents", {{1, "", {{"bookmd5", docB()}, {"startpage", 1}}}, {2, "", at(7, "")}},
                  "", "2:0 1:0", {}},
        // Tree order follows the first note of each tree in reading order.
        OrderCase{"first notes", {{1, "2", at(9, "")}, {2, "", at(1, "")}, {3, "", at(4, "")}}, "",
                  "1:0 2:1 3:0", {}},
        // y values less than 1 apart made the old comparison cycle through the dates
        // ((0, d1) < (0.6, d2) < (1.2, d3) < (0, d1)); the sort stays consistent.
        OrderCase{"sort cycle",
                  {{1, "", dated(at(1, "10,0"), 1)}, {2, "", dated(at(1, "10,0.6"), 2)},
                   {3, "", dated(at(1, "10,1.2"), 3)}},
                  "", "3:0 1:0 2:0", {}}),
    [](const testing::TestParamInfo<OrderCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// Whatever order the notes are gathered in, the roots come out the same: the sort is a strict
// weak order even where the old comparison cycled.
TEST_F(ExportOrderPlain, SortCycleGivesOneOrderForEveryGatheringOrder)
{
    QList<QlBookNote *> notes{addNote(1, dated(at(1, "10,0"), 1)), addNote(2, dated(at(1, "10,0.6"), 2)),
                              addNote(3, dated(at(1, "10,1.2"), 3))};
    std::sort(notes.begin(), notes.end());
    QSet<QString> orders;
    do {
        QStringList ids;
        for (const ExportEntry &e : ExportOrder::arrange(*tool(), notes, QString()))
            ids << e.note->noteid().right(1);
        orders.insert(ids.join(QLatin1Char(' ')));
    } while (std::next_permutation(notes.begin(), notes.end()));
    EXPECT_EQ(orders.size(), 1) << QStringList(orders.values()).join(QStringLiteral(", ")).toStdString();
}

TEST_F(ExportOrderPlain, EmptyListAndChildScan)
{
    EXPECT_TRUE(ExportOrder::arrange(*tool(), {}, QString()).isEmpty());
    QList<ExportEntry> entries(5);
    const int levels[] = {0, 1, 2, 1, 0};
    for (int i = 0; i < 5; ++i)
        entries[i].level = levels[i];
    EXPECT_EQ(ExportOrder::children(entries, 0), (QList<int>{1, 3}));
    EXPECT_EQ(ExportOrder::children(entries, 1), (QList<int>{2}));
    EXPECT_TRUE(ExportOrder::children(entries, 4).isEmpty());
}

// Child links are split as they are hashed when a link has the length of the first note's id:
// links of other lengths, a window of that length spanning bars, an empty last link and a
// loop found on the quick way all come out as a plain split gives them, for ids short enough
// to be hashed a character at a time, longer ones hashed eight at a time and those of a UUID's
// length.
TEST_F(ExportOrderPlain, LinksOfOtherLengthsThanTheIds)
{
    struct Named
    {
        const char *id, *links;
    };
    struct SplitCase
    {
        const char *name;
        std::vector<Named> notes; // the first note's id sets the length links are cut at
        const char *expected;
        const char *firstLinksAfter;
    };
    const SplitCase cases[] = {
        {"short ids",
         {{"ABCD", "B|EE|CCCCCC|DDDD|"}, {"B", ""}, {"CCCCCC", ""}, {"DDDD", "ABCD"}, {"EE", ""}},
         "ABCD:0:-1 B:1:0 EE:1:1 CCCCCC:1:2 DDDD:1:3", "B|EE|CCCCCC|DDDD|"},
        // "F|GGG|HHH" has the ids' length and a bar after it, but is three links.
        {"long ids",
         {{"AAAAAAAAA", "F|GGG|HHH|DDDDDDDDD"}, {"F", ""}, {"HHH", ""}, {"DDDDDDDDD", "AAAAAAAAA"}, {"GGG", ""}},
         "AAAAAAAAA:0:-1 F:1:0 GGG:1:1 HHH:1:2 DDDDDDDDD:1:3", "F|GGG|HHH|DDDDDDDDD"},
        // The last link is the ids' length with its bar after it, the text's end: the bar is
        // seen only by the last eight characters' step, and an empty last link stays.
        {"bar at the end",
         {{"P-0000001", "Q-0000001|Q-0000002|Q-000000|"}, {"Q-0000001", ""}, {"Q-0000002", ""},
          {"Q-000000", "P-0000001"}},
         "P-0000001:0:-1 Q-0000001:1:0 Q-0000002:1:1 Q-000000:1:2", "Q-0000001|Q-0000002|Q-000000|"},
        // Ids of a UUID's length, whose steps are unrolled, with a window of that length
        // holding a bar.
        {"uuid ids",
         {{"R0000000-0000-4000-8000-000000000001",
           "R0000000-0000-4000-8000-000000000002|T-short|T-xxxxxxxxxxxxxxxxxxxxxxxxxx|"
           "R0000000-0000-4000-8000-000000000003"},
          {"R0000000-0000-4000-8000-000000000002", ""},
          {"T-short", ""},
          {"R0000000-0000-4000-8000-000000000003", "R0000000-0000-4000-8000-000000000001"},
          {"T-xxxxxxxxxxxxxxxxxxxxxxxxxx", ""}},
         "R0000000-0000-4000-8000-000000000001:0:-1 R0000000-0000-4000-8000-000000000002:1:0 T-short:1:1 "
         "T-xxxxxxxxxxxxxxxxxxxxxxxxxx:1:2 R0000000-0000-4000-8000-000000000003:1:3",
         "R0000000-0000-4000-8000-000000000002|T-short|T-xxxxxxxxxxxxxxxxxxxxxxxxxx|"
         "R0000000-0000-4000-8000-000000000003"},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QlBookNote *> notes;
        int n = 100 * int(&c - cases);
        for (const Named &each : c.notes) {
            QlBookNote *note = addNote(++n, {{QStringLiteral("mindlinks"), QString::fromLatin1(each.links)}});
            note->setPrimitiveValue(QStringLiteral("noteid"), QString::fromLatin1(each.id));
            notes << note;
        }
        save();
        int repaired = -1;
        QStringList got;
        for (const ExportEntry &e :
             ExportOrder::arrange(*tool(), notes, QString::fromLatin1(c.notes.front().id), &repaired))
            got << QStringLiteral("%1:%2:%3").arg(e.note->noteid()).arg(e.level).arg(e.parentIndex);
        EXPECT_EQ(got.join(QLatin1Char(' ')).toStdString(), c.expected);
        EXPECT_EQ(repaired, 1);
        EXPECT_EQ(notes[3]->mindlinks(), QString());
        EXPECT_EQ(notes[0]->mindlinks().toStdString(), c.firstLinksAfter);
    }
}

// A record gathered twice whose links were repaired at its first place: at its second place
// what is left of its links counts, and a child claimed at the first place is dropped again.
TEST_F(ExportOrderPlain, RecordGatheredTwiceKeepsItsRepairedLinks)
{
    QlBookNote *a = addNote(1, {{QStringLiteral("mindlinks"), nid(2) + QLatin1Char('|') + nid(2)}});
    QlBookNote *b = addNote(2, {});
    int repaired = -1;
    QStringList got;
    for (const ExportEntry &e : ExportOrder::arrange(*tool(), {a, b, a}, nid(1), &repaired))
        got << QStringLiteral("%1:%2").arg(e.note->noteid().right(12).toInt()).arg(e.level);
    EXPECT_EQ(got.join(QLatin1Char(' ')).toStdString(), "1:0 2:1 1:0");
    EXPECT_EQ(repaired, 2);
    EXPECT_EQ(a->mindlinks().toStdString(), "");
}


// Ids are told apart by their texts where their hashes agree in every bit the lookup reads:
// two such ids linked by one note are two children, not one child named twice.
TEST_F(ExportOrderPlain, IdsWhoseHashesAgreeAreTwoNotes)
{
    // Two ids of one length whose hashes agree in their high half (the tag) and their low four
    // bits (the first slot looked at in a table of a few links), found by trying some hundred
    // thousand.
    std::unordered_map<quint64, int> seen;
    QString a, b;
    QString id = QStringLiteral("H00000000");
    for (int k = 0; a.isEmpty(); ++k) {
        for (int d = 8, v = k; d > 0; --d, v /= 10)
            id[d] = QChar(u'0' + v % 10);
        const quint64 h = ExportOrder::idHash(id);
        const auto [it, added] = seen.try_emplace((h >> 32) << 4 | (h & 0xF), k);
        if (!added) {
            a = QStringLiteral("H%1").arg(it->second, 8, 10, QLatin1Char('0'));
            b = id;
        }
    }
    QStringList links;
    EXPECT_EQ(arrangeNamed({{QStringLiteral("P0000000X"), a + QLatin1Char('|') + b}, {a, {}}, {b, {}}},
                           QStringLiteral("P0000000X"), &links)
                  .toStdString(),
              QStringLiteral("P0000000X:0:-1 %1:1:0 %2:1:1").arg(a, b).toStdString());
    EXPECT_EQ(links.first().toStdString(), (a + QLatin1Char('|') + b).toStdString()); // nothing repaired
}

// Many more links than the ids' length lets the pass expect from the links' texts (short ids
// below long ones): every link still finds its note, and a repeated one is dropped.
TEST_F(ExportOrderPlain, ManyShortLinksBelowLongIds)
{
    QList<NamedNote> named{{nid(1), {}}};
    QStringList kids, expected{nid(1) + QStringLiteral(":0:-1")};
    for (int k = 0; k < 60; ++k) {
        const QString id = QStringLiteral("K%1").arg(k);
        named << NamedNote{id, {}};
        kids << id;
        expected << id + QStringLiteral(":1:") + QString::number(k);
    }
    named[0].links = kids.join(QLatin1Char('|')) + QStringLiteral("|K7|K59");
    QStringList links;
    EXPECT_EQ(arrangeNamed(named, nid(1), &links).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(links.first().toStdString(), kids.join(QLatin1Char('|')).toStdString());
}
