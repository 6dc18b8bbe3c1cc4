// SPDX-License-Identifier: AGPL-3.0-or-later
// The exported outline's tree and order: a child listed by two parents, a cycle, children of
// a summary note, the notebook's root order, notes on page 0, and random notebooks whose
// positions differ by less than a point (the order must stay a strict weak order: the
// program is built with the standard library's assertions in this test program).
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notesync/ExportNoteWriter.h>
#include <notesync/NotebookOutline.h>
#include <platform/store/Context.h>

#include <QRandomGenerator>

using namespace notesynctest;

namespace {

const QString kOutlineTopic = QStringLiteral("7E000000-0000-4000-8000-0000000000CC");

class OutlineTest : public NoteSyncFixture
{
protected:
    QlBookNote *note(const QString &id, const QString &links = {}, int page = 1,
                     const QString &pos = QStringLiteral("10,10"), bool summary = false)
    {
        auto *n = dynamic_cast<QlBookNote *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), id);
        n->setPrimitiveValue(QStringLiteral("topicid"), kOutlineTopic);
        n->setPrimitiveValue(QStringLiteral("bookmd5"), QString(32, QLatin1Char('a')));
        n->setPrimitiveValue(QStringLiteral("startpage"), page);
        n->setPrimitiveValue(QStringLiteral("startpos"), pos);
        n->setPrimitiveValue(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        if (!links.isEmpty())
            n->setPrimitiveValue(QStringLiteral("mindlinks"), links);
        if (summary)
            n->setSummary(true);
        return n;
    }
    QStringList order(const QList<QlBookNote *> &notes, const QString &roots = {})
    {
        ExportNoteWriter w;
        NotebookOutline outline(*tool(), w);
        QStringList ids;
        for (const auto &e : outline.orderedEntries(notes, roots))
            ids << e.note->noteid() + QString(e.level, QLatin1Char('+'));
        return ids;
    }
};

TEST_F(OutlineTest, RepairsAndOrdersTheTree)
{
    // Two parents: the first fetched wins, the other loses the link.
    {
        QlBookNote *a = note("A", "C"), *b = note("B", "C"), *c = note("C");
        EXPECT_EQ(order({a, b, c}, "A|B"), (QStringList{"A", "C+", "B"}));
        EXPECT_EQ(b->mindlinks(), QString());
        EXPECT_EQ(a->mindlinks(), QStringLiteral("C"));
    }
    // A cycle: the note fetched first is the parent; the link back is dropped.
    {
        QlBookNote *d = note("D", "E"), *e = note("E", "D|F"), *f = note("F");
        EXPECT_EQ(order({d, e, f}), (QStringList{"D", "E+", "F++"}));
        EXPECT_EQ(e->mindlinks(), QStringLiteral("F"));
    }
    // A summary note takes no children: they become roots.
    {
        QlBookNote *s = note("S", "X", 1, "10,10", true), *x = note("X", {}, 2);
        EXPECT_EQ(order({s, x}), (QStringList{"S", "X"}));
        EXPECT_EQ(s->mindlinks(), QStringLiteral("X")) << "nothing to repair";
    }
    // Roots by the notebook's list, one missing from it first; siblings by their links.
    {
        QlBookNote *r1 = note("R1", "K3|K1|K2"), *r2 = note("R2"), *r3 = note("R3");
        QlBookNote *k1 = note("K1"), *k2 = note("K2"), *k3 = note("K3");
        EXPECT_EQ(order({k1, r1, k2, r2, k3, r3}, "R2|R1"),
                  (QStringList{"R3", "R2", "R1", "K3+", "K1+", "K2+"}));
    }
    // Page 0 and positions less than a point apart: the same order whatever the fetch order.
    {
        QlBookNote *p = note("P", {}, 0), *q = note("Q", {}, 0);
        QlBookNote *u = note("U", {}, 3, "10,20.2"), *v = note("V", {}, 3, "10,20.7");
        const QStringList once = order({p, q, u, v});
        EXPECT_EQ(order({v, u, q, p}), once);
        EXPECT_EQ(once.size(), 4);
    }
}

TEST_F(OutlineTest, RandomNotebooksGiveAValidDepthFirstOrder)
{
    QRandomGenerator random(20261219);
    for (int round = 0; round < 20; ++round) {
        const int count = 30 + int(random.bounded(60));
        QList<QlBookNote *> notes;
        for (int i = 0; i < count; ++i) {
            QStringList links;
            for (int k = int(random.bounded(3)); k > 0; --k)
                links << QStringLiteral("N%1-%2").arg(round).arg(random.bounded(count));
            const QString pos = QStringLiteral("%1,%2").arg(random.bounded(3) * 0.3).arg(random.bounded(4) * 0.4);
            notes << note(QStringLiteral("N%1-%2").arg(round).arg(i), links.join(QLatin1Char('|')),
                          int(random.bounded(3)), pos, random.bounded(10) == 0);
        }
        ExportNoteWriter w;
        NotebookOutline outline(*tool(), w);
        const auto entries = outline.orderedEntries(notes, QStringLiteral("N%1-0").arg(round));
        ASSERT_EQ(int(entries.size()), count);
        // A depth-first walk: each level at most one deeper than the one before; roots at 0.
        EXPECT_EQ(entries.front().level, 0);
        QSet<QString> seen;
        for (size_t i = 0; i < entries.size(); ++i) {
            seen.insert(entries[i].note->noteid());
            if (i > 0) {
                EXPECT_LE(entries[i].level, entries[i - 1].level + 1) << round << " " << i;
            }
        }
        EXPECT_EQ(seen.size(), count) << "every note once";
    }
}

} // namespace

// A comment that links another note shows that note's excerpt as the note's own excerpt shows:
// its emphasis bold, its line breaks kept, its markup characters escaped.
TEST_F(OutlineTest, LinkedExcerptKeepsItsForm)
{
    addTopic(kOutlineTopic, QStringLiteral("Linked excerpts"));
    struct Case
    {
        const char *excerpt;
        const char *expected;
        const char *absent;
    };
    const Case cases[] = {
        {"one **two** three", "one <strong><span style=\"text-decoration: none;border-bottom: 2px solid #0000FF;\">two</span></strong> three", "**"},
        {"first line\nsecond line", "first line<br/>second line", "first line\nsecond"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString linkedId = QStringLiteral("L%1").arg(n), ownerId = QStringLiteral("O%1").arg(n);
        ++n;
        // In another notebook: only the comment carries its excerpt into this outline.
        QlBookNote *linked = note(linkedId, {}, n);
        linked->setPrimitiveValue(QStringLiteral("topicid"), QStringLiteral("7E000000-0000-4000-8000-0000000000DD"));
        linked->setPrimitiveValue(QStringLiteral("highlight_text"), QString::fromUtf8(c.excerpt));
        QlBookNote *owner = note(ownerId, {}, n);
        owner->setPrimitiveValue(QStringLiteral("highlight_text"), QStringLiteral("owner"));
        owner->setPrimitiveValue(
            QStringLiteral("notes"),
            QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                     {QStringLiteral("text"), QStringLiteral("see corvanelle3app://note/") + linkedId}}});
    }
    save();
    ExportNoteWriter w;
    NotebookOutline outline(*tool(), w);
    ASSERT_TRUE(bool(outline.listNotesWriterResourcesOnlyFocus(kOutlineTopic, false)));
    const QString content = w.finish();
    for (const Case &c : cases) {
        EXPECT_TRUE(content.contains(QString::fromUtf8(c.expected))) << c.excerpt << "\n" << content.toStdString();
        EXPECT_FALSE(content.contains(QString::fromUtf8(c.absent))) << c.excerpt;
    }
}
