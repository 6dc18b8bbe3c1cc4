// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook records with the tool: kind flags and script types, documents of a notebook,
// focus notes and mind links, and sync mode changes.
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

using namespace dbtest;

class TopicRecord : public NotebookFixture
{
};

TEST_F(TopicRecord, KindFlagsAndScriptTypes)
{
    QlTopic *deck = tool()->getTopicFromId(topicC);
    EXPECT_EQ(deck->flags(), 3);
    EXPECT_EQ(deck->type(), 0x4E744364u);
    note(11)->setHidden(true);
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(deck->flags(), 0);
    EXPECT_EQ(deck->type(), 0x4E744E6Eu);

    QlTopic *alpha = tool()->getTopicFromId(topicA);
    EXPECT_EQ(alpha->flags(), 2);
    EXPECT_EQ(alpha->type(), 0x4E744D6Eu);
    alpha->setSyncmode(1);
    EXPECT_EQ(alpha->flags(), 0);
    EXPECT_EQ(alpha->type(), 0x4E744D6Eu); // the script type ignores the sync mode
}

TEST_F(TopicRecord, DocumentsOfANotebook)
{
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    const QList<QlBook *> books = alpha->books();
    ASSERT_EQ(books.size(), 2);
    EXPECT_EQ(books.at(0)->md5real(), docA());
    EXPECT_EQ(books.at(1)->md5real(), docB());
    alpha->setBooklist(docB().left(32) + QStringLiteral("|missing"));
    EXPECT_EQ(alpha->bookmd5FromIndex(1), docB()); // a short identity of a known document
    EXPECT_EQ(alpha->bookmd5FromIndex(2), QStringLiteral("missing"));
    EXPECT_EQ(alpha->books().size(), 2);
}

TEST_F(TopicRecord, FocusMindlinks)
{
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    EXPECT_EQ(alpha->focusMindlinks(), alpha->mindlinks());
    alpha->setFocusNoteId(nid(1));
    EXPECT_EQ(alpha->focusNote(), note(1));
    EXPECT_EQ(alpha->focusMindlinks(), nid(2) + "|" + nid(3));
    alpha->setFocusMindlinks(nid(3));
    EXPECT_EQ(note(1)->mindlinks(), nid(3));

    alpha->setFocusNoteId(nid(5)); // a summary note: shows nothing, takes nothing
    EXPECT_EQ(alpha->focusMindlinks(), QString());
    alpha->setFocusMindlinks(nid(2));
    EXPECT_EQ(note(5)->mindlinks(), nid(6) + "|" + nid(7));

    // A default focus in another notebook falls back to the notebook's focus note, and
    // without one to the notebook's own links.
    alpha->setFocusNoteId(nid(1));
    alpha->setFocusMindlinksFocusNoteDefaultFocusNoteId(QStringLiteral("y"), nullptr, nid(12));
    EXPECT_EQ(note(1)->mindlinks(), QStringLiteral("y"));
    alpha->setFocusNoteId(QString());
    alpha->setFocusMindlinksFocusNoteDefaultFocusNoteId(QStringLiteral("x"), nullptr, nid(12));
    EXPECT_EQ(alpha->mindlinks(), QStringLiteral("x"));
    EXPECT_EQ(note(12)->mindlinks(), QString());

    alpha->setFocusNoteId(nid(12));
    EXPECT_EQ(alpha->topicTitleWithFocus(true), QStringLiteral("Alpha_twelve"));
}

TEST_F(TopicRecord, EnteringEvernoteSyncResetsTheBookkeeping)
{
    QlBookNote *twelve = note(12);
    twelve->setValueForKey(QStringLiteral("usn"), 5);
    twelve->setValueForKey(QStringLiteral("synchash"), QStringLiteral("h"));
    store::Record *snapshot = mainContext()->insertNewObject(QStringLiteral("BookNoteSync"));
    snapshot->setValueForKey(QStringLiteral("topicid"), topicB);
    QlTopic *beta = tool()->getTopicFromId(topicB);
    beta->setValueForKey(QStringLiteral("usn"), 9);
    ASSERT_TRUE(mainContext()->save().ok());

    beta->changeSyncMode(2);
    EXPECT_FALSE(mainContext()->hasChanges()); // saved
    EXPECT_EQ(beta->syncmode().toInt(), 2);
    EXPECT_EQ(beta->syncdirty(), QVariant(true));
    EXPECT_TRUE(beta->valueForKey(QStringLiteral("usn")).isNull());
    EXPECT_TRUE(twelve->valueForKey(QStringLiteral("usn")).isNull());
    EXPECT_TRUE(twelve->valueForKey(QStringLiteral("synchash")).isNull());
    EXPECT_EQ(tool()->fetchCount(store::FetchRequest(QStringLiteral("BookNoteSync"))), 0);

    twelve->setValueForKey(QStringLiteral("usn"), 6);
    ASSERT_TRUE(mainContext()->save().ok());
    beta->changeSyncMode(2); // same mode: nothing happens
    EXPECT_EQ(twelve->valueForKey(QStringLiteral("usn")).toInt(), 6);
}

// A shared notebook keeps its focus on this device only: in the interface status, not in the
// notebook's options that sync carries to other users.
TEST_F(TopicRecord, SharedNotebookFocusStaysOnThisDevice)
{
    QlTopic *alpha = tool()->getTopicFromId(topicA);
    alpha->setValueForKey(QStringLiteral("forumid"), QStringLiteral("shared-zone"));
    alpha->setFocusNoteId(nid(1));
    EXPECT_EQ(alpha->focusNoteId(), nid(1));
    EXPECT_EQ(alpha->focusNote(), note(1));
    EXPECT_FALSE(alpha->options().contains(QStringLiteral("FocusNoteId")));
    EXPECT_EQ(QlModelTool::getUiStatus().value("focusMap").toMap().value(topicA).toString(), nid(1));

    alpha->setFocusNoteId(QString());
    EXPECT_TRUE(alpha->focusNoteId().isEmpty());
    EXPECT_FALSE(QlModelTool::getUiStatus().value("focusMap").toMap().contains(topicA));

    // Back to a private notebook: the focus lives in the options again.
    alpha->setValueForKey(QStringLiteral("forumid"), QVariant());
    alpha->setFocusNoteId(nid(2));
    EXPECT_EQ(alpha->options().value(QStringLiteral("FocusNoteId")).toString(), nid(2));
}
