// SPDX-License-Identifier: AGPL-3.0-or-later
// The reference badge's menu: which connections of a note it lists, in which sections, with
// which texts; its place, its guard against closing at once, and where its rows lead.
#include "../board/BoardFixture.h"
#include "PostedNotifications.h"

#include <TestWait.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <studytools/ReferenceMenu.h>
#include <studytools/StudyCommands.h>
#include <widgets/QlUIPopoverController.h>

#include <QTest>

#include <gtest/gtest.h>

namespace refmenu {

struct Installed
{
    Installed() { installStudyCommands(); }
    ~Installed() { BoardStudyCommands::setMaker({}); }
};

// Two notebooks, "Alpha" (the open one) and "Beta", and the notes of each case.
struct Notes
{
    explicit Notes(BoardFixture &f) : f(f)
    {
        f.addTopic(QStringLiteral("T1"), QStringLiteral("Alpha"), false);
        f.addTopic(QStringLiteral("T2"), QStringLiteral("Beta"), false);
    }
    QlBookNote *note(const char *id, const char *topic, const char *title = "")
    {
        return f.addNote(QString::fromLatin1(id), QString::fromLatin1(topic),
                         {{QStringLiteral("notetitle"), QString::fromLatin1(title)}});
    }
    void save() { ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok()); }
    QlModelTool &tool() { return *f.board->modelTool(); }
    BoardFixture &f;
};

QStringList titles(const referencemenu::Menu &m)
{
    QStringList out;
    for (const QVariant &r : m.rows)
        out << r.toMap().value(QStringLiteral("title")).toString();
    return out;
}

QList<std::tuple<QString, int, int>> sections(const referencemenu::Menu &m)
{
    QList<std::tuple<QString, int, int>> out;
    for (const QVariant &s : m.sections) {
        const QVariantMap map = s.toMap();
        out << std::tuple(map.value(QStringLiteral("title")).toString(),
                          map.value(QStringLiteral("offset")).toInt(),
                          map.value(QStringLiteral("count")).toInt());
    }
    return out;
}

referencemenu::Menu menuOf(Notes &n, QlBookNote *note)
{
    note->switchReference();
    return referencemenu::build(note, referencemenu::gather(note, n.tool()), n.tool(), nullptr,
                                [](QlBookNote *m) { return QStringLiteral("Page %1").arg(m->startpage().toInt()); });
}

} // namespace refmenu

TEST(ReferenceMenu, SectionsRowsAndTexts)
{
    refmenu::Installed installed;
    BoardFixture f;
    f.make();
    refmenu::Notes n(f);
    QlBookNote *source = n.note("N", "T1", "Origin");
    source->setHasReference(true);
    source->setStartpage(3);
    QlBookNote *r1 = n.note("R1", "T1");
    r1->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("N"));
    QlBookNote *r2 = n.note("R2", "T2");
    r2->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("N"));
    QlBookNote *linked = n.note("L", "T1", "Linked");
    QlBookNote *summarised = n.note("S", "T1", "Summarised");
    QlBookNote *card = n.note("C", "T1", "Card");
    card->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("N"));
    card->setFlashcard(true);
    n.save();
    source->appendNoteLink(linked);
    source->addLinkToNotePathSummary(summarised, {}, true);

    // Two referencing notes (the flashcard left out), the own place and one link (the summary
    // link left out): four rows in three sections.
    const referencemenu::Menu menu = refmenu::menuOf(n, source);
    EXPECT_EQ(refmenu::sections(menu),
              (QList<std::tuple<QString, int, int>>{{QStringLiteral("References"), 0, 2},
                                                    {QStringLiteral("Book Locations"), 2, 1},
                                                    {QStringLiteral("Links"), 3, 1}}));
    EXPECT_EQ(menu.size(), QSize(300, 312));
    // A referencing note shows its source's text; from another notebook with that notebook.
    EXPECT_EQ(refmenu::titles(menu),
              (QStringList{QStringLiteral("Origin"), QStringLiteral("Origin\n<Beta>"),
                           QStringLiteral("Page 3"), QStringLiteral("Linked")}));

    // Seen from a reference: its source first, then the other references to it.
    // (A reference reads its place from its source, so it lists that place too.)
    const referencemenu::Menu fromRef = refmenu::menuOf(n, r1);
    EXPECT_EQ(refmenu::titles(fromRef),
              (QStringList{QStringLiteral("(Source) Origin"), QStringLiteral("Origin\n<Beta>"),
                           QStringLiteral("Page 3")}));

    // A draft adds its section first and moves the others down by one.
    source->setDraft(true);
    const referencemenu::Menu draft = refmenu::menuOf(n, source);
    EXPECT_EQ(std::get<0>(refmenu::sections(draft).first()), QStringLiteral("Draft"));
    EXPECT_EQ(std::get<1>(refmenu::sections(draft).at(1)), 1);
    EXPECT_EQ(draft.rows.first().toMap().value(QStringLiteral("selector")).toString(),
              QStringLiteral("openDraft:"));

    // Texts: a note of another notebook without text shows the notebook alone.
    QlBookNote *bare = n.note("B", "T2");
    EXPECT_EQ(referencemenu::noteText(bare, QStringLiteral("T1"), n.tool()),
              QStringLiteral("<Beta>"));
    EXPECT_EQ(referencemenu::noteText(linked, QStringLiteral("T1"), n.tool()),
              QStringLiteral("Linked"));
    EXPECT_EQ(referencemenu::noteText(linked, QStringLiteral("T2"), n.tool()),
              QStringLiteral("Linked\n<Alpha>"));
    // A source in another notebook without text: "(Source)" and the notebook on one line.
    QlBookNote *far = n.note("F", "T2");
    far->setHasReference(true);
    QlBookNote *toFar = n.note("RF", "T1");
    toFar->setPrimitiveValue(QStringLiteral("evernoteid"), QStringLiteral("F"));
    n.save();
    EXPECT_EQ(refmenu::titles(refmenu::menuOf(n, toFar)).first(), QStringLiteral("(Source) <Beta>"));
}

TEST(ReferenceMenu, FloatingMenuPlaceGuardAndRows)
{
    refmenu::Installed installed;
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    refmenu::Notes n(f);
    QlBookNote *lonely = n.note("A", "T1", "Alone");
    QlBookNote *note = n.note("N", "T1", "Noted");
    note->setStartpage(2);
    QlBookNote *other = n.note("O", "T2", "Elsewhere");
    n.save();
    note->appendNoteLink(other);
    const auto open = [&b](QlBookNote *m, QPointF pos) {
        b.studyCommands().performWithInfo(
            QStringLiteral("openReference:"),
            {{QStringLiteral("note"), QVariant::fromValue(m->objectId())},
             {QStringLiteral("pos"), pos}});
    };

    // Nothing to list: no menu.
    open(lonely, {100, 100});
    EXPECT_EQ(b.floatPopover(), nullptr);

    open(note, {100, 120});
    QlUIPopoverController *first = b.floatPopover();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->popoverContentSize(), QSize(300, 2 * 60 + 2 * 24));
    EXPECT_EQ(first->passthroughViews(), QList<QWidget *>{b.view()});
    // A click elsewhere within half a second leaves it open.
    b.dismissPopover();
    EXPECT_EQ(b.floatPopover(), first);
    QTest::qWait(600);
    b.dismissPopover();
    EXPECT_EQ(b.floatPopover(), nullptr);

    // Rows: a linked note of another notebook opens in the floating map with its notebook.
    {
        NotificationRecorder opened(QStringLiteral("OpenFloatMindMap"));
        b.studyCommands().performWithInfo(QStringLiteral("openLinkNote:"),
                                          {{QStringLiteral("note"), QStringLiteral("O")}});
        ASSERT_EQ(opened.infos.size(), 1);
        const QVariantMap info = opened.infos.first();
        EXPECT_TRUE(info.value(QStringLiteral("showAllTopic")).toBool());
        EXPECT_FALSE(info.contains(QStringLiteral("reference")));
        EXPECT_EQ(info.value(QStringLiteral("topic")).value<QlTopic *>()->topicid(),
                  QStringLiteral("T2"));
    }
    // A place in a document with the notebook alone: the document comes in, the note 0.1 s
    // later.
    b.setBookSplitMode(0);
    b.setDisplayMode(0);
    {
        NotificationRecorder digest(QStringLiteral("OpenBookDigestView"));
        b.studyCommands().performWithInfo(QStringLiteral("openDigestNote:"),
                                          {{QStringLiteral("note"), QStringLiteral("N")}});
        EXPECT_EQ(b.bookSplitMode(), 1);
        EXPECT_TRUE(digest.infos.isEmpty());
        WAIT_FOR_EQ(digest.infos.size(), 1, 20000);
        EXPECT_EQ(digest.infos.first().value(QStringLiteral("noteid")).toString(),
                  QStringLiteral("N"));
        EXPECT_TRUE(digest.infos.first().value(QStringLiteral("FromNotebook")).toBool());
        EXPECT_TRUE(digest.infos.first().value(QStringLiteral("checkBook")).toBool());
    }
}
