// SPDX-License-Identifier: AGPL-3.0-or-later
// Upkeep of whole sets of notes: notebook hashtag lists and tag renames, media lists of paint
// and audio notes.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/CommentTagOperation.h>
#include <db/DocumentNotebooks.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlMediaCacheBatch.h>
#include <model/QlNoteFlags.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QFile>
#include <QRectF>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace dbtest;

namespace {

// Exercises upkeep operations that span many notes: pruning and renaming hashtags, media lists and
// unused media, notebook nodes of documents, page ranges, sketches and card decks. The tests share
// one pattern: put notes into the main context, save, call the tool, then read the notes and
// notebooks back by id. A check that hasChanges() is false after a call shows that the tool saved
// its own work. The undo manager, the notification center and the tool's caches are shared by the
// whole process, so tests that use them clear or restore them where a later step depends on it. A
// derived fixture adds a source note from which cards are built.
class Upkeep : public NotebookFixture
{
protected:
    // Comments go in through setNotesAndUpdateMediaList, so the media list matches them from the
    // start; tests that need a stale list use setNotes or plain inserted values instead. The note
    // stays unsaved until save() is called.
    QlBookNote *noteWith(const QString &id, const QString &topicid, const QVariantList &comments)
    {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", id}, {"topicid", topicid}});
        n->setNotesAndUpdateMediaList(comments);
        return n;
    }
    static QVariantMap text(const QString &t) { return {{"type", "TextNote"}, {"text", t}}; }
    // The same words go into the plain text and the RTF, so a test can check that an edit reaches
    // both.
    static QVariantMap rich(const QString &t)
    {
        return {{"type", "HtmlNote"}, {"text", t}, {"rtf", Rtf::write(AttributedString(t))}};
    }
    QlTopic *topicA_() { return tool()->getTopicFromId(topicA); }
    // This has to return void, because ASSERT_TRUE leaves its function by a plain return when it
    // fails.
    void save() { ASSERT_TRUE(mainContext()->save().ok()); }
};

// Pruning drops the tags that no note of the notebook carries and writes the rest back with one
// space between them.
TEST_F(Upkeep, PruningKeepsUsedTagsWithSingleSpaces)
{
    // The note spells it #Music and the list #music: the match ignores case, and the list's own
    // spelling is the one that stays.
    noteWith("t1", topicA, {text("see #art and #Music")});
    // #artistic must not keep #artist alive, so a tag counts as used only when the whole word
    // matches.
    noteWith("t2", topicA, {text("#artistic only")});
    topicA_()->setHashtags("#art \n  #music\t#artist   #gone");
    save();
    tool()->clearHashtagsOfTopic(topicA);
    EXPECT_EQ(topicA_()->hashtags(), QStringLiteral("#art #music"));
    EXPECT_EQ(topicA_()->syncdirty().toBool(), true);
    EXPECT_FALSE(mainContext()->hasChanges());

    // With nothing left in use the list becomes empty, with no stray spaces remaining.
    topicA_()->setHashtags("#gone");
    save();
    tool()->clearHashtagsOfTopic(topicA);
    EXPECT_TRUE(topicA_()->hashtags().isEmpty());
}

TEST_F(Upkeep, RenameRewritesTextAndRichCommentsAsOneUndoStep)
{
    // Two spellings in one comment test that case is ignored and that each occurrence is replaced;
    // #older tests that a longer tag with the same beginning is left alone.
    noteWith("r1", topicA, {text("#Old and #old, not #older"), text("nothing")});
    // This note lies in another notebook, so the rename has to reach beyond the first one.
    noteWith("r2", topicB, {rich("rich #OLD here")});
    // A rich comment without RTF is passed over and its note is not counted, which is why the
    // rename returns 2 and not 3.
    noteWith("r3", topicB, {QVariantMap{{"type", "HtmlNote"}, {"text", "#old without rtf"}}});
    // Cleared first, so that the flag found set later can only come from the rename.
    topicA_()->setSyncdirty(false);
    save();
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "UpdateHashtags", nullptr,
                                                     [&posted](const Notification &) { ++posted; });
    // The new name holds a backslash and a digit, which a regular expression replacement would
    // read as a back reference. It has to arrive in the notes literally.
    EXPECT_EQ(tool()->replaceHashtagWithNewHashtag("#old", "#N\\1ew"), 2);
    // Two notes changed but one notification went out: it is posted for the rename as a whole, not
    // for each note.
    EXPECT_EQ(posted, 1);
    QlBookNote *r1 = tool()->getNoteFromId("r1");
    EXPECT_EQ(r1->notes().at(0).toMap().value("text").toString(),
              QStringLiteral("#N\\1ew and #N\\1ew, not #older"));
    const QVariantMap r2 = tool()->getNoteFromId("r2")->notes().at(0).toMap();
    EXPECT_EQ(r2.value("text").toString(), QStringLiteral("rich #N\\1ew here"));
    // A rich comment holds its words three times, as text, RTF and HTML. All three must carry the
    // new tag, or the comment would read differently depending on which one is used.
    Result<AttributedString> back = Rtf::read(r2.value("rtf").toByteArray());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().string(), QStringLiteral("rich #N\\1ew here"));
    EXPECT_TRUE(r2.value("html").toString().contains("#N\\1ew"));
    EXPECT_EQ(tool()->getNoteFromId("r3")->notes().at(0).toMap().value("text").toString(),
              QStringLiteral("#old without rtf"));
    EXPECT_TRUE(topicA_()->syncdirty().toBool());
    EXPECT_FALSE(mainContext()->hasChanges());

    // A single undo must be enough, and it brings back the original mix of cases (#Old and #old),
    // not just the tag that was searched for.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(tool()->getNoteFromId("r1")->notes().at(0).toMap().value("text").toString(),
              QStringLiteral("#Old and #old, not #older"));

    // Undo gathers the lists again; a rename that changes no note posts nothing.
    const int afterUndo = posted;
    EXPECT_EQ(tool()->replaceHashtagWithNewHashtag("#absent", "#x"), 0);
    EXPECT_EQ(posted, afterUndo);
}

// The notebooks' lists are kept beside the undo steps: Undo gave the notes their tags back and
// left each list as the step had left it, so the hashtag chooser, the notebook's search and
// the list of all tags missed the tags the notes carried again (and named renamed ones).
TEST_F(Upkeep, UndoAndRedoLeaveEachNotebooksTagsFollowingItsNotes)
{
    using Sets = std::pair<QSet<QString>, QSet<QString>>; // topicA's tags, topicB's
    // Each case starts from #old and #keep in notebook A and #old in B. The third takes #old off
    // A's note only, so A ends with #keep while B still lists #old.
    const struct
    {
        const char *name;
        std::function<void()> change;
        Sets after;
    } cases[] = {
        {"a rename in both notebooks",
         [this] { tool()->replaceHashtagWithNewHashtag("#old", "#new"); },
         {{"#keep", "#new"}, {"#new"}}},
        {"a removal from every note",
         [this] {
             // The group joins the edits of both notes into one undo step and closes when the
             // lambda returns, so one undo() takes back the whole case.
             QlUndoGroup group(QlUndoManager::sharedInstance(), QStringLiteral("removeHashtag"));
             for (const char *id : {"u1", "u2"})
                 tool()->getNoteFromId(id)->removeHashtag("#old");
             // The lists are pruned after the notes have lost the tag; a tag still found in a note
             // would count as used and stay.
             tool()->clearHashtagsOfTopic(topicA);
             tool()->clearHashtagsOfTopic(topicB);
         },
         {{"#keep"}, {}}},
        {"a comment edit taking the tag off its only note",
         [this] {
             QlUndoGroup group(QlUndoManager::sharedInstance(), QStringLiteral("changeNote"));
             tool()->getNoteFromId("u1")->setNotesAndUpdateMediaList({text("#keep only")});
             tool()->clearHashtagsOfTopic(topicA);
         },
         {{"#keep"}, {"#old"}}},
    };
    // The pruning runs on the worker, as in the program: there it is no part of the step.
    AsyncTaskManager worker;
    // The task manager is set on the class, not on one test, and it points to a local object. It
    // has to be reset before this function returns.
    QlModelTool::setGeneralTaskManager(&worker);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        noteWith("u1", topicA, {text("#old and #keep")});
        noteWith("u2", topicB, {text("in B #old")});
        save();
        // Sets make the comparison independent of the order and spacing of the tags in the stored
        // list.
        const auto tagsOf = [this](const QString &topicid) {
            const QStringList words = tool()->getTopicFromId(topicid)->hashtags().split(
                QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            return QSet<QString>(words.begin(), words.end());
        };
        const Sets before{tagsOf(topicA), tagsOf(topicB)};
        // No line here fills the lists by hand, so this also shows that storing tagged comments
        // puts their tags on the notebook's list.
        ASSERT_EQ(before, (Sets{{"#old", "#keep"}, {"#old"}}));
        // The worker finishes some time after the call, so the lists are polled while events keep
        // running. A plain comparison right after the change could read the old list.
        const auto settlesAt = [&](const Sets &want) {
            return QTest::qWaitFor([&] { return Sets{tagsOf(topicA), tagsOf(topicB)} == want; });
        };
        c.change();
        EXPECT_TRUE(settlesAt(c.after));
        int posted = 0;
        QObject observer;
        // Registered only after the change has settled, so the count covers undo and redo alone: 1
        // after the first, 2 after the second.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, "UpdateHashtags", nullptr, [&posted](const Notification &) { ++posted; });
        QlUndoManager::sharedInstance()->undo();
        EXPECT_TRUE(settlesAt(before)) << "after Undo";
        EXPECT_EQ(posted, 1) << "the list of all tags is gathered again after Undo";
        QlUndoManager::sharedInstance()->redo();
        EXPECT_TRUE(settlesAt(c.after)) << "after Redo";
        EXPECT_EQ(posted, 2);
        // The callback holds a reference to this round's counter, and the cleanup below must not
        // reach it.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        for (const char *id : {"u1", "u2"})
            mainContext()->deleteObject(tool()->getNoteFromId(id));
        // The next case inserts notes with the same ids and expects the same starting lists, so
        // notes, lists and undo steps all have to go.
        tool()->getTopicFromId(topicA)->setHashtags(QString());
        tool()->getTopicFromId(topicB)->setHashtags(QString());
        save();
        QlUndoManager::sharedInstance()->clearAll();
    }
    QlModelTool::setGeneralTaskManager(nullptr);
}

TEST_F(Upkeep, CommentTagOperationRebuildsPaintMediaLists)
{
    QlBookNote *paint = noteWith("p1", topicA, {});
    // setNotes stores the comment without the media list update that noteWith does, and the next
    // line empties the list. The note now names a medium that its list does not know.
    paint->setNotes({QVariantMap{{"type", "PaintNote"}, {"paint", "abc123"}}});
    paint->setPrimitiveValue("media_list", QVariant());
    save();
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, "UpdateHashtags", nullptr,
                                                     [&posted](const Notification &) { ++posted; });
    CommentTagOperation operation;
    // The return value counts the notes whose list was rebuilt; here that is the one paint note.
    EXPECT_EQ(operation.run(), 1);
    // The notification may come after run() has returned, so the test waits for it. A second post
    // before the check would make the wait fail as well.
    EXPECT_TRUE(QTest::qWaitFor([&posted] { return posted == 1; }));
    EXPECT_FALSE(tool()->getNoteFromId("p1")->media_list().isEmpty());
}

// ----- Binding documents and empty notebooks -----

TEST_F(Upkeep, BindingGivesADocumentOneGroupNote)
{
    tool()->addBookToMapToTopicWindow(docB(), topicB);
    QlTopic *t = tool()->getTopicFromId(topicB);
    // The notebook remembers the group note in its options, keyed by document: bookGroupNotes,
    // then the document id, then noteid.
    const QString group =
        t->options().value("bookGroupNotes").toMap().value(docB()).toMap().value("noteid").toString();
    ASSERT_FALSE(group.isEmpty());
    QlBookNote *g = tool()->getNoteFromIdSwitchReference(group, false);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->groupMode());
    EXPECT_EQ(g->notetitle(), tool()->getBookMd5Title(docB()));
    EXPECT_TRUE(QlModelTool::mindlinksToArray(t->mindlinks()).contains(group));
    EXPECT_TRUE(t->syncdirty().toBool());
    EXPECT_FALSE(mainContext()->hasChanges()); // the closing undo group saved

    // Clearing the flag lets the second binding show that it marks the notebook again, even though
    // it reuses the group note already there.
    t->setSyncdirty(false);
    save();
    tool()->addBookToMapToTopicWindow(docB(), topicB);
    EXPECT_EQ(t->options().value("bookGroupNotes").toMap().value(docB()).toMap().value("noteid"),
              group);
    EXPECT_TRUE(t->syncdirty().toBool());
}

TEST_F(Upkeep, ARetitledDocumentRenamesItsNodesTheUserDidNotName)
{
    // The document's node in two notebooks: one as made (the file's name), one the user named.
    tool()->addBookToMapToTopicWindow(docB(), topicB);
    tool()->addBookToMapToTopicWindow(docB(), topicA);
    // The node is looked up anew on each call, through the id kept in the notebook's options, so
    // checks after a retitle see the current note.
    const auto node = [this](const QString &topicid) {
        const QString id = QlTopic::documentNodeId(tool()->getTopicFromId(topicid)->options(), docB());
        return tool()->getNoteFromIdSwitchReference(id, false);
    };
    ASSERT_NE(node(topicB), nullptr);
    ASSERT_NE(node(topicA), nullptr);
    const QString former = tool()->getBookMd5Title(docB());
    ASSERT_EQ(node(topicB)->notetitle(), former);
    // A node counts as named by the user when its title differs from the document's former title,
    // so this one must survive the retitling below.
    node(topicA)->setNotetitle(QStringLiteral("My own name"));
    // Both bindings left their notebook marked. Cleared here, the flags later show that only the
    // notebook with a renamed node is marked.
    for (const QString &t : {topicA, topicB})
        tool()->getTopicFromId(t)->setSyncdirty(false);
    save();

    // Nothing changed: nothing to do.
    EXPECT_TRUE(retitleDocumentNodes(*tool(), docB(), former).isEmpty());
    // The book's own title read (or the library renaming it).
    QlBookConfig *config = tool()->getBookConfigFromMd5AutoCreate(docB(), true);
    ASSERT_NE(config, nullptr);
    config->setTitle(QStringLiteral("Beta: The Book's Own Title"));
    // The result lists the notebooks in which a node was renamed. Only B's node still bore the
    // former title, so A is absent and its flag stays clear.
    EXPECT_EQ(retitleDocumentNodes(*tool(), docB(), former), QStringList{topicB});
    EXPECT_EQ(node(topicB)->notetitle(), QStringLiteral("Beta: The Book's Own Title"));
    EXPECT_TRUE(tool()->getTopicFromId(topicB)->syncdirty().toBool());
    EXPECT_EQ(node(topicA)->notetitle(), QStringLiteral("My own name"));
    EXPECT_FALSE(tool()->getTopicFromId(topicA)->syncdirty().toBool());
    // Another document's nodes are not touched by this one's title.
    EXPECT_TRUE(retitleDocumentNodes(*tool(), docA(), former).isEmpty());
}

TEST_F(Upkeep, EmptyNotebookIsReusedOrMadeWithTheNextFreeNumber)
{
    QlBook *book = tool()->getBookFromMd5(docB());
    const QString base = tool()->getBookTitle(book);
    // The titles #1 and #2 are taken here and below, so the next free number is 3.
    tool()->getTopicFromId(topicB)->setTitle(base + " #1");
    auto *second = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    second->setTopicid("second");
    second->setLocalbookmd5(docB());
    second->setTitle(base + " #2");
    // Without this note "second" would itself be an empty notebook of the document and could be
    // handed out instead of a new one.
    insertNote(mainContext(), {{"noteid", "s1"}, {"topicid", "second"}, {"bookmd5", docB()},
                               {"highlight_text", "x"}, {"startpage", 1}});
    save();
    const QString made = tool()->getEmptyTopicOfBook(docB());
    QlTopic *fresh = tool()->getTopicFromId(made);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->title(), base + " #3");
    EXPECT_EQ(fresh->localbookmd5(), docB());

    // Leftover options must not pass to the next use: the same empty notebook is returned, but
    // with its options cleared.
    fresh->setOptions({{"deckSortMode", 3}});
    save();
    EXPECT_EQ(tool()->getEmptyTopicOfBook(docB()), made);
    EXPECT_TRUE(fresh->options().isEmpty());
}

// ----- Page notes -----

TEST_F(Upkeep, NotesInARangeHonourTheFractionsAtBothEnds)
{
    // The last part of startpos is the fraction of the page at which the note starts, so
    // "body/p|0|0.5" begins halfway down.
    auto add = [this](const QString &id, int page, const QString &pos) {
        insertNote(mainContext(), {{"noteid", id}, {"topicid", topicB}, {"bookmd5", docB()},
                                   {"startpage", page}, {"startpos", pos}});
    };
    add("atStart", 2, "body/p|0|0.5");
    add("beforeStart", 2, "body/p|0|0.4");
    add("noFraction", 2, "body/p");
    add("middle", 3, "body/p|0|0.9");
    add("atEnd", 4, "body/p|0|0.2");
    add("afterEnd", 4, "body/p|0|0.3");
    save();
    // The range runs from page 2 at 0.5 to page 4 at 0.2, both ends included. Fractions matter
    // only on the end pages: 0.9 on page 3 is inside, 0.3 on page 4 is outside, and a page 2 note
    // without a fraction is left out.
    const QStringList ids =
        tool()->getNotesOfTopicBookmd5StartPageStartPercentEndPageEndPercent(topicB, docB(), 2, 0.5, 4, 0.2);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{"atStart", "middle", "atEnd"}));
    // An id that merely begins like the document's own matches nothing here. The count for page 2
    // below is 3 because it ignores fractions.
    EXPECT_EQ(tool()->getNoteCountOfTopicBookmd5Page(topicB, docB().left(32) + "x", 2), 0);
    EXPECT_EQ(tool()->getNoteCountOfTopicBookmd5Page(topicB, docB(), 2), 3);
}

TEST_F(Upkeep, DrawingRegionsMergeNeighboursAndFilterByKeyword)
{
    QlBookNote *anno = tool()->createAnnotateNoteInPageTopicidBookmd5(5, topicB, docB());
    auto box = [](double x, double y, const QString &text) {
        return QVariantMap{{"type", "SketchNote"}, {"subType", "TextBox"},
                           {"rect", QRectF(x, y, 10, 10)},
                           {"rtf", Rtf::write(AttributedString(text))}};
    };
    // A stroke of a single point is too little to make a region; otherwise there would be three
    // regions and not two.
    const QVariantMap dot{{"type", "SketchNote"}, {"subType", "Stroke"},
                          {"rect", QRectF(300, 300, 1, 1)}, {"points", QVariantList{QPointF(1, 1)}}};
    anno->setNotes({box(0, 0, "first Note"), box(40, 0, "second"), box(0, 500, "top note"), dot});
    save();
    const QList<QVariantMap> regions = tool()->getAnnotationsBookmd5Page(topicB, docB(), 5);
    ASSERT_EQ(regions.size(), 2);
    EXPECT_EQ(regions.at(0).value("subnotes").toList().size(), 1); // top of the page first
    EXPECT_EQ(regions.at(1).value("subnotes").toList().size(), 2);
    // The boxes at x 0 and 40 together cover (0, 0, 50, 10). With a margin of 20 on each side that
    // becomes (-20, -20, 90, 50), and since the margins overlap, the two boxes form one region.
    EXPECT_EQ(regions.at(1).value("rect").toRectF(), QRectF(-20, -20, 90, 50));
    // The search ignores case, and one matching box is enough to keep its region: "first Note"
    // brings "second" along.
    const QList<QVariantMap> found = tool()->getAnnotationsBookmd5PageKeyword(topicB, docB(), 5, "NOTE");
    EXPECT_EQ(found.size(), 2);
    // For annotation notes the first 32 characters of the document id are enough to find the note.
    EXPECT_EQ(tool()->getAnnotationNotesInPageTopicidBookmd5(5, topicB, docB().left(32)).size(), 1);
    EXPECT_EQ(tool()->getAnnotationPagesBookmd5(topicB, docB()), (QList<int>{5}));
}

TEST_F(Upkeep, UnusedMediaGoesButTrashedNotesKeepTheirs)
{
    tool()->setMediaForHash("kept-bytes", "hashTrash");
    tool()->setMediaForHash("lost-bytes", "hashLost");
    // The note's id marks it as trashed, yet the media it lists still count as used, so that
    // restoring it would not lose them.
    insertNote(mainContext(), {{"noteid", "DELETED_x"}, {"topicid", topicA}, {"media_list", "hashTrash"}});
    save();
    // Just stored, the unnamed one may still be waiting for its note (a worker stores the
    // picture first): it stays.
    tool()->clearUnusedMedias();
    EXPECT_TRUE(tool()->hasMedia("hashLost"));
    // Drops the grace given to media just stored, so the next pass judges them only by whether a
    // note names them.
    QlModelTool::forgetRecentlyStoredMedia();
    const QString lostCache = QlStorePaths::mediaCachePath(QStringLiteral("hashLost"));
    const QString keptCache = QlStorePaths::mediaCachePath(QStringLiteral("hashTrash"));
    // A cache copy may not exist at all, so its state is noted beforehand and compared afterwards
    // instead of being required.
    const bool keptCached = !keptCache.isEmpty() && QFile::exists(keptCache);
    tool()->clearUnusedMedias();
    EXPECT_TRUE(tool()->hasMedia("hashTrash"));
    EXPECT_FALSE(tool()->hasMedia("hashLost"));
    // The cache copy of what went goes after the work; the kept one's stays.
    QlMediaCacheRemovalBatch::waitForRemovals();
    if (!lostCache.isEmpty()) {
        EXPECT_FALSE(QFile::exists(lostCache));
    }
    EXPECT_EQ(!keptCache.isEmpty() && QFile::exists(keptCache), keptCached);
}

TEST_F(Upkeep, MediaNamedOnlyByCommentsOrPicturesSurviveAStaleList)
{
    // Each note names one medium in its values while its stored list says nothing (or lies).
    struct Case
    {
        // The hash that must survive. It can differ from others in the same values: the mask case
        // also names a picture that is never stored.
        const char *hash;
        QVariantMap values;
    };
    const QVariantMap html{{"type", "HtmlNote"}, {"medialst", QVariantList{QVariantMap{{"hash", "hashHtml"}}}}};
    const QVariantMap audio{{"type", "AudioNote"}, {"audio", "hashAudio"}};
    const QVariantMap paint{{"type", "PaintNote"}, {"paint", "hashPaint"}};
    const QList<Case> cases = {
        {"hashHtml", QVariantMap{{"notes", QVariantList{html}}}},
        {"hashAudio", QVariantMap{{"notes", QVariantList{audio}}}},
        {"hashPaint", QVariantMap{{"notes", QVariantList{paint}}, {"media_list", "somethingElse"}}},
        {"hashPic", QVariantMap{{"highlight_pic", QVariantMap{{"paint", "hashPic"}}}}},
        {"hashMask", QVariantMap{{"highlight_pic", QVariantMap{{"paint", "hashPicOfMask"}, {"mask", "hashMask"}}}}},
        {"hashClip", QVariantMap{{"highlight_pic", QVariantMap{{"video", "hashClip"}}}}},
        {"hashHighlight", QVariantMap{{"highlights", QVariantList{QVariantMap{{"paint", "hashHighlight"}}}}}},
        {"hashRecognised", QVariantMap{{"recognize_media", "hashRecognised"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        tool()->setMediaForHash("bytes", c.hash);
        QVariantMap values = c.values;
        values.insert("noteid", QStringLiteral("stale%1").arg(n++));
        values.insert("topicid", topicA);
        // Inserted as raw values and not through noteWith, which would bring the media list up to
        // date and hide what is tested here.
        insertNote(mainContext(), values);
    }
    // No note names this one. Its removal proves that the pass did delete things, so the survival
    // of the others means something.
    tool()->setMediaForHash("unused-bytes", "hashNobody");
    save();
    QlModelTool::forgetRecentlyStoredMedia();
    tool()->clearUnusedMedias();
    for (const Case &c : cases)
        EXPECT_TRUE(tool()->hasMedia(c.hash)) << c.hash;
    EXPECT_FALSE(tool()->hasMedia("hashNobody"));
}

// ----- Sketch notes and script lists -----

TEST_F(Upkeep, DuplicateRootSketchesAreMergedIntoTheFirst)
{
    // The two flags together make a note a hidden map sketch; both k1 and k2 carry them, so the
    // notebook has two root sketches.
    const qint32 sketch = qint32(QlNoteFlags::HiddenMask | QlNoteFlags::MapSketchMask);
    const QVariantMap stroke{{"type", "SketchNote"}, {"subType", "Stroke"}};
    QlBookNote *first = insertNote(mainContext(), {{"noteid", "k1"}, {"topicid", topicA}, {"zindex", sketch}});
    first->setNotes({stroke});
    QlBookNote *second = insertNote(mainContext(), {{"noteid", "k2"}, {"topicid", topicA}, {"zindex", sketch}});
    second->setNotes({stroke, stroke});
    save();
    // Page 0 asks for the root sketch.
    QlBookNote *found = tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(topicA, {}, docA(), 0, false);
    ASSERT_NE(found, nullptr);
    // One stroke from k1 and two from k2 end up in a single note. Which of the two remains is left
    // open, so the next check asks for the other one to be gone.
    EXPECT_EQ(found->notes().size(), 3);
    EXPECT_FALSE(tool()->hasNote(found->noteid() == "k1" ? "k2" : "k1"));
    EXPECT_FALSE(mainContext()->hasChanges());

    // With the last argument true a missing sketch is made. No document is passed, yet the new
    // note comes back with one set.
    QlBookNote *node = tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(topicA, nid(3), {}, 0, true);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->valueForKey("mindpos").toString(), QStringLiteral("10000,10000"));
    EXPECT_EQ(node->bookmd5(), docA());
    EXPECT_TRUE(node->hidden());
    EXPECT_EQ(tool()->mapSketchNotesForTopicId(topicA).size(), 1);
}

TEST_F(Upkeep, ScriptListsAreCachedUntilCleared)
{
    // A notebook without notes tells the two lists apart: the script list includes it, while
    // allNotebooks leaves it out.
    auto *empty = dynamic_cast<QlTopic *>(mainContext()->insertNewObject("Topic"));
    empty->setTopicid("empty");
    save();
    tool()->clearAppleScriptCache(); // the process-wide tool outlives earlier tests' stores
    auto has = [](const QList<QlTopic *> &topics, const QString &id) {
        return std::any_of(topics.begin(), topics.end(), [&id](QlTopic *t) { return t->topicid() == id; });
    };
    EXPECT_TRUE(has(tool()->notebooksForAppScript(), "empty"));
    EXPECT_FALSE(has(tool()->allNotebooks(), "empty"));
    // This first call also fills the cache, so the note saved next stays unseen until the cache is
    // cleared.
    const qsizetype before = tool()->notesForAppScript(topicB).size();
    insertNote(mainContext(), {{"noteid", "late"}, {"topicid", topicB}});
    save();
    EXPECT_EQ(tool()->notesForAppScript(topicB).size(), before);
    tool()->clearAppleScriptCache();
    EXPECT_EQ(tool()->notesForAppScript(topicB).size(), before + 1);
}

// ----- Card decks and video clips -----

class Decks : public Upkeep
{
protected:
    // A source note in notebook A and its card in the deck, built by the card builder.
    QlBookNote *makeCard(const QString &cardId, bool automatic)
    {
        QlBookNote *card = insertNote(mainContext(), {{"noteid", cardId}, {"topicid", topicC}});
        QlBookNote *source = tool()->getNoteFromId("src");
        if (automatic)
            source->copyToFlashcardNew(card);
        else
            source->copyToFlashcardIndices(card, {2});
        // A comment added by hand, which a later rebuild of the card must keep.
        card->setNotesAndUpdateMediaList(card->notes() + QVariantList{text("my own remark")});
        // The user's own comment came after the build: record the hash as it stands now.
        QVariantMap options = card->options();
        // A card whose current hash equals this recorded one counts as unedited, so it has to be
        // taken after the remark was added.
        options.insert("contentHash", card->contentHash());
        // Equal hashes mark a card as built automatically; any other value marks it as built from
        // chosen parts, which the deck check reports as auto false.
        options.insert("autoContentHash", automatic ? card->contentHash() : QString("other"));
        card->setOptions(options);
        return card;
    }
    void SetUp() override
    {
        Upkeep::SetUp();
        insertNote(mainContext(), {{"noteid", "src"}, {"topicid", topicA}, {"notetitle", "Question"},
                                   {"highlight_text", "Answer text"}, {"bookmd5", docA()},
                                   {"startpage", 1}, {"note_date", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}});
    }
};

TEST_F(Decks, OnlyUneditedCardsOfChangedSourcesAreRebuilt)
{
    QlBookNote *autoCard = makeCard("cardAuto", true);
    QlBookNote *chosen = makeCard("cardChosen", false);
    QlBookNote *edited = makeCard("cardEdited", true);
    // This card points to the source but has no recorded hashes, so it is not offered for an
    // update even after the source changes.
    insertNote(mainContext(), {{"noteid", "cardOld"}, {"topicid", topicC}, {"evernoteid", "src"}});
    save();
    EXPECT_TRUE(tool()->checkCardDeckTopicUpdate(topicC).isEmpty());

    // A later date on the source is what makes its cards due.
    tool()->getNoteFromId("src")->setNote_date(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    // The edit moves the card's content away from its recorded hash, so the deck check leaves it
    // out and updateCardDeckNote refuses it.
    edited->setNotetitle("changed by the user");
    save();
    const QList<QVariantMap> due = tool()->checkCardDeckTopicUpdate(topicC);
    QVariantMap byId;
    for (const QVariantMap &row : due)
        byId.insert(row.value("noteid").toString(), row.value("auto"));
    EXPECT_EQ(byId, (QVariantMap{{"cardAuto", true}, {"cardChosen", false}}));

    EXPECT_TRUE(tool()->updateCardDeckNote(autoCard));
    EXPECT_TRUE(tool()->updateCardDeckNote(chosen));
    EXPECT_FALSE(tool()->updateCardDeckNote(edited));
    const QVariantList comments = chosen->notes();
    ASSERT_FALSE(comments.isEmpty());
    EXPECT_EQ(comments.last().toMap().value("text").toString(), QStringLiteral("my own remark"));
}

// A cloze marked on the source's excerpt after its card was built reaches the card at the
// deck's update; a card that carries masks of its own keeps them over the source's.
TEST_F(Decks, ClozeMarkedOnTheSourceLaterReachesTheCard)
{
    struct Case
    {
        const char *name;
        QString cardMarks; // the card's excerpt as the user left it, empty to leave it as built
        QString sourceNow;
        QString cardAfter;
    } cases[] = {
        {"unmarkedCardTakesTheSourceCloze", {}, "**Answer** text", "**Answer** text"},
        {"cardMasksSurvive", "Answer **text**", "**Answer** text", "Answer **text**"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QlBookNote *source = tool()->getNoteFromId("src");
        // Both cases use the same source, so its text and date are put back before the next card
        // is built from it.
        source->setHighlight_text("Answer text");
        source->setNote_date(QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
        QlBookNote *card = insertNote(mainContext(), {{"noteid", QStringLiteral("card%1").arg(n++)},
                                                     {"topicid", topicC}});
        source->copyToFlashcardIndices(card, {2});
        // Reads the card's comments at the time of the call, so it also works after the rebuild.
        // An empty map means the card has no linked excerpt.
        auto excerptLink = [&] {
            for (const QVariant &v : card->notes())
                if (v.toMap().value("type") == "LinkNote")
                    return v.toMap();
            return QVariantMap();
        };
        if (!c.cardMarks.isEmpty()) {
            QVariantList comments = card->notes();
            for (QVariant &v : comments) {
                QVariantMap m = v.toMap();
                if (m.value("type") != "LinkNote")
                    continue;
                m.insert("q_htext", c.cardMarks);
                // The excerpt exists twice, in the link's q_htext and in the linked note. The
                // user's masks go into both so that they agree before the update.
                if (QlBookNote *part = tool()->getNoteFromId(m.value("noteid").toString()))
                    part->setHighlight_text(c.cardMarks);
                // m is a copy, so the change has to be written back into the list.
                v = m;
            }
            card->setNotesAndUpdateMediaList(comments);
            QVariantMap options = card->options();
            // Without the new hash the card would count as edited by the user and the update would
            // refuse it before any masks were compared.
            options.insert("contentHash", card->contentHash());
            card->setOptions(options);
        }
        QVariantMap options = card->options();
        options.insert("autoContentHash", QString("other"));
        card->setOptions(options);
        save();
        source->setHighlight_text(c.sourceNow);
        // n has already been raised, so the first case goes from 1700000000 to 1800000001; in
        // either case the source ends up newer than the card's build.
        source->setNote_date(QDateTime::fromSecsSinceEpoch(1800000000 + n, Qt::UTC));
        save();
        ASSERT_TRUE(tool()->updateCardDeckNote(card));
        const QVariantMap link = excerptLink();
        EXPECT_EQ(link.value("q_htext").toString(), c.cardAfter);
        QlBookNote *part = tool()->getNoteFromId(link.value("noteid").toString());
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->highlight_text(), c.cardAfter);
    }
}

TEST_F(Decks, EmbeddingANotebookWithoutNotesFinishesAtOnce)
{
    int calls = 0;
    bool finished = false;
    // The callback must run exactly once and before the call returns, as the checks follow at once
    // without waiting. Having no notes to work on counts as success.
    tool()->embedVideoInNotesOfTopicBlock("nothing-here", [&](bool ok, const QString &) {
        ++calls;
        finished = ok;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(finished);
}

} // namespace
