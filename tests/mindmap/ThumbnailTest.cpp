// SPDX-License-Identifier: AGPL-3.0-or-later
// Mind-map thumbnails: file keys, the cached file, centring on the newest node or stroke, the
// draft subtree, note mode fitting, the pruned folder and the result notifications.
#include "MapFixture.h"

#include <db/QlModelTool.h>
#include <mindmap/MindMapThumbnail.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/NotificationCenter.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

using namespace mindmap;

namespace maptest {
namespace {

// Records what the thumbnail asks the tree drawing to draw.
struct DrawnTrees
{
    QStringList roots;
    QRectF clip;
    QRectF rootInner; // of the last root drawn
};

class ThumbnailTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        ASSERT_TRUE(m_cache.isValid());
        auto drawn = m_drawn;
        setTreeDrawingObserver([drawn](const std::shared_ptr<const DrawCell> &root,
                                       const QRectF &clip) {
            drawn->roots << root->load()->content->noteid;
            drawn->clip = clip;
            drawn->rootInner = root->load()->innerFrame();
        });
    }
    void TearDown() override
    {
        setTreeDrawingObserver(nullptr);
        MapFixture::TearDown();
    }

    MindMapThumbnailRender topicRender(const QString &focus = QString())
    {
        MindMapThumbnailRender r(kTopic, QString(), focus, QSizeF(200, 100), 0.1, tool(), env());
        r.setCacheFolder(m_cache.path());
        return r;
    }
    int cachedFiles() const
    {
        return int(QDir(m_cache.path()).entryList({"*.png"}, QDir::Files).size());
    }

    QTemporaryDir m_cache;
    std::shared_ptr<DrawnTrees> m_drawn = std::make_shared<DrawnTrees>();
};

TEST_F(ThumbnailTest, KeyFollowsNewestNoteThemeAndSizeAndNamesOneCachedFile)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2)}});
    addNote(2, {{"notetitle", "child"}});
    save();
    MindMapThumbnailRender first = topicRender();
    const QImage image = first.drawToImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 100));
    const QString name = first.lastKey().fileName();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.png$").match(name).hasMatch());
    EXPECT_TRUE(QFile::exists(QDir(m_cache.path()).filePath(name)));
    EXPECT_EQ(m_drawn->roots, QStringList{nid(1)});

    // Drawn again: the same name, read from the file without loading the map.
    m_drawn->roots.clear();
    MindMapThumbnailRender again = topicRender();
    EXPECT_FALSE(again.drawToImage().isNull());
    EXPECT_EQ(again.lastKey().fileName(), name);
    EXPECT_TRUE(m_drawn->roots.isEmpty());
    EXPECT_EQ(cachedFiles(), 1);

    ThumbnailKey other = first.lastKey();
    other.theme = QStringLiteral("Gray");
    EXPECT_NE(other.fileName(), name);
    other = first.lastKey();
    other.size = QSizeF(201, 100);
    EXPECT_NE(other.fileName(), name);

    // Editing the newest note changes the key.
    note(2)->setNotetitle(QStringLiteral("child, edited"));
    save();
    MindMapThumbnailRender edited = topicRender();
    edited.drawToImage();
    EXPECT_NE(edited.lastKey().fileName(), name);
    EXPECT_EQ(cachedFiles(), 2);
}

// A change that leaves the newest note as it was still shows: a note deleted names another
// picture, and a notebook known to have changed (as by a note moved) is drawn again over its
// cached picture, which the next render then reads.
TEST_F(ThumbnailTest, ChangesBesideTheNewestNoteAreDrawnAgain)
{
    addNote(3, {{"notetitle", "older"}, {"note_date", QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC)}});
    addNote(2, {{"notetitle", "newest"}});
    save();
    MindMapThumbnailRender first = topicRender();
    ASSERT_FALSE(first.drawToImage().isNull());
    const QString newest = first.lastKey().content;
    ASSERT_EQ(newest, note(2)->contentHash());

    const struct
    {
        const char *what;
        std::function<void()> change;
        bool redraw;
        bool sameKey;
    } cases[] = {
        {"an older note deleted", [&] { tool()->deleteBookNote(nid(3)); }, false, false},
        {"nothing the key reads changed, the notebook known to have changed", [] {}, true, true},
    };
    QString name = first.lastKey().fileName();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        save();
        m_drawn->roots.clear();
        MindMapThumbnailRender after = topicRender();
        after.setRedraw(c.redraw);
        ASSERT_FALSE(after.drawToImage().isNull());
        EXPECT_EQ(after.lastKey().content, newest) << "the newest note is the same";
        EXPECT_EQ(after.lastKey().fileName() == name, c.sameKey);
        EXPECT_FALSE(m_drawn->roots.isEmpty()) << "the map was drawn, not read from the cache";
        name = after.lastKey().fileName();
        const QDateTime written = QFileInfo(QDir(m_cache.path()).filePath(name)).lastModified();
        EXPECT_TRUE(written.isValid());

        // Asked again with nothing changed: read from the file just written, not drawn.
        m_drawn->roots.clear();
        MindMapThumbnailRender again = topicRender();
        EXPECT_FALSE(again.drawToImage().isNull());
        EXPECT_EQ(again.lastKey().fileName(), name);
        EXPECT_TRUE(m_drawn->roots.isEmpty());
    }
}

// The picture kept on disk is named by what the map draws from, as the store last saved it:
// a change the count and the newest note both miss still names another picture, and one that
// shows nothing (a visit, a sync's bookkeeping) keeps it. The names hold across a restart.
TEST_F(ThumbnailTest, SavedChangesToWhatTheMapDrawsNameAnotherPicture)
{
    const auto at = [](qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC); };
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "first child"}, {"note_date", at(1600000000)}});
    addNote(3, {{"notetitle", "second child"}, {"note_date", at(1600000100)}});
    addNote(4, {{"notetitle", "another root"}});
    topic()->setMindlinks(nid(1) + "|" + nid(4));
    addNote(9, {{"notetitle", "newest"}});
    save();

    const struct
    {
        const char *what;
        std::function<void()> change;
        bool sameKey;
    } cases[] = {
        // As a sync brings them: no other note's date moves.
        {"a note deleted and an older one added",
         [&] {
             tool()->managedObjectContext()->deleteObject(note(3));
             addNote(5, {{"notetitle", "older, added"}, {"note_date", at(1500000000)}});
         }, false},
        {"an older note's text edited", [&] { note(2)->setNotetitle("first child, edited"); }, false},
        {"two children reordered", [&] { note(1)->setMindlinks(nid(5) + "|" + nid(2)); }, false},
        {"the map's roots reordered", [&] { topic()->setMindlinks(nid(4) + "|" + nid(1)); }, false},
        {"a note moved on the map", [&] { note(4)->setPrimitiveValue("mindpos", "{120, 40}"); }, false},
        {"the notebook visited", [&] { topic()->setLastvisit(at(1800000000)); }, true},
        {"a sync's bookkeeping", [&] { note(2)->setPrimitiveValue("usn", qint64(77)); }, true},
    };
    MindMapThumbnailRender first = topicRender();
    ASSERT_FALSE(first.drawToImage().isNull());
    QString name = first.lastKey().fileName();
    const QString newest = first.lastKey().content;
    ASSERT_FALSE(newest.isEmpty());
    QStringList names{name};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 count = tool()->getNoteCount(kTopic);
        c.change();
        save();
        m_drawn->roots.clear();
        MindMapThumbnailRender after = topicRender();
        ASSERT_FALSE(after.drawToImage().isNull());
        EXPECT_EQ(after.lastKey().content, newest) << "the newest note is the same";
        if (!c.sameKey) {
            EXPECT_EQ(after.lastKey().notes, count) << "the count is the same";
            EXPECT_FALSE(names.contains(after.lastKey().fileName())) << "a picture of before";
            EXPECT_FALSE(m_drawn->roots.isEmpty()) << "the map was drawn, not read from the cache";
        } else {
            EXPECT_EQ(after.lastKey().fileName(), name);
            EXPECT_TRUE(m_drawn->roots.isEmpty()) << "read from the cache";
        }
        name = after.lastKey().fileName();
        names << name;
    }

    // A restart: the store opened again names the same picture and reads it from its file.
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
    Result<std::shared_ptr<store::Store>> reopened =
        store::Store::open(m_dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                           QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    ASSERT_TRUE(reopened.ok()) << reopened.error().message.toStdString();
    m_store = reopened.value();
    QlModelTool::setMainStore(m_store);
    m_drawn->roots.clear();
    MindMapThumbnailRender restarted = topicRender();
    ASSERT_FALSE(restarted.drawToImage().isNull());
    EXPECT_EQ(restarted.lastKey().fileName(), name);
    EXPECT_TRUE(m_drawn->roots.isEmpty());
}

TEST_F(ThumbnailTest, NewestNoteBelowADraftShowsTheDraftSubtree)
{
    addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "draft"}, {"mindlinks", nid(9)}});
    addNote(3, {{"notetitle", "other"}});
    addNote(9, {{"notetitle", "newest, inside the draft"}});
    note(2)->setDraft(true);
    save();
    MindMapThumbnailRender r = topicRender();
    ASSERT_FALSE(r.drawToImage().isNull());
    // The draft itself is the subtree's root (a focus draft without "displayRoot" is left
    // out, so its child stands alone).
    EXPECT_EQ(m_drawn->roots, QStringList{nid(9)});
    EXPECT_EQ(r.lastKey().content, note(9)->contentHash());
}

// New child maps stand apart from the map's tree and are newer than all of it: the notebook's
// picture still shows the tree, and shows the newest child map only when there is nothing else.
struct ChildMapsCase
{
    const char *what;
    int childMaps;
    bool tree;
    QStringList drawn;
};

void PrintTo(const ChildMapsCase &c, std::ostream *os)
{
    *os << c.what;
}

class ThumbnailChildMapsTest : public ThumbnailTest,
                               public testing::WithParamInterface<ChildMapsCase>
{
};

TEST_P(ThumbnailChildMapsTest, LeaveTheWholeMapCentredOnItsTree)
{
    const ChildMapsCase &c = GetParam();
    if (c.tree) {
        addNote(1, {{"notetitle", "root"}, {"mindlinks", nid(2)}, {"mindpos", "10000,10000"}});
        addNote(2, {{"notetitle", "child"}});
    }
    // Each child map far below the last, out of a picture of any of the others.
    for (int i = 0; i < c.childMaps; ++i) {
        QlBookNote *map = addNote(10 + i, {{"notetitle", QStringLiteral("Child Map %1").arg(i)},
                                           {"mindpos", QStringLiteral("10000,%1").arg(30000 + 20000 * i)}});
        map->setDraft(true);
    }
    save();
    MindMapThumbnailRender r = topicRender();
    ASSERT_FALSE(r.drawToImage().isNull());
    EXPECT_EQ(m_drawn->roots, c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailChildMapsTest,
    testing::Values(ChildMapsCase{"one child map after the tree", 1, true, {nid(1)}},
                    ChildMapsCase{"a few child maps after the tree", 3, true, {nid(1)}},
                    ChildMapsCase{"child maps alone", 3, false, {nid(12)}}),
    [](const testing::TestParamInfo<ChildMapsCase> &info) {
        return QString::fromLatin1(info.param.what).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')).toStdString();
    });

TEST_F(ThumbnailTest, AMapSketchNewerThanEveryNoteCentresOnItsNewestStroke)
{
    addNote(1, {{"notetitle", "root"}});
    ink::InkStroke stroke;
    stroke.creationDate = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    for (int i = 0; i <= 4; ++i)
        stroke.points.append(ink::InkPoint{QPointF(10000 + i * 100, 10100), QSizeF(4, 4)});
    const QByteArray bytes = ink::InkDrawing({stroke}).toBytes();
    const QString hash = QlDocIdentity::dataMD5(bytes);
    tool()->setMediaForHash(bytes, hash);
    QlBookNote *sketch =
        tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(kTopic, QString(), QString(), 0, true);
    ASSERT_NE(sketch, nullptr);
    sketch->setNotes(QVariantList{QVariantMap{
        {"type", "SketchNote"}, {"subType", "PKDrawing"}, {"drawing", hash}}});
    sketch->setNote_date(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    save();

    MindMapThumbnailRender r = topicRender();
    ASSERT_FALSE(r.drawToImage().isNull());
    ASSERT_EQ(m_drawn->roots, QStringList{nid(1)});
    const QPointF strokeCentre(980000 + 10200, 980000 + 10100);
    EXPECT_NEAR(m_drawn->clip.center().x(), strokeCentre.x(), 1);
    EXPECT_NEAR(m_drawn->clip.center().y(), strokeCentre.y(), 1);
}

TEST_F(ThumbnailTest, NoteModeFitsOneNodeOrTheWholeSubtree)
{
    addNote(1, {{"notetitle", "main"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "a"}, {"mindlinks", nid(4)}});
    addNote(3, {{"notetitle", "b"}});
    addNote(4, {{"notetitle", "c"}});
    addNote(5, {{"notetitle", "alone"}});
    save();

    // One node: its inner box spans the width, its top at the image's top.
    MindMapThumbnailRender one({}, nid(5), false, QSizeF(300, 300), 1, nullptr, tool(), env());
    const QImage single = one.drawToImage();
    ASSERT_FALSE(single.isNull());
    EXPECT_NEAR(m_drawn->clip.width(), m_drawn->rootInner.width(), 1e-6);
    EXPECT_NEAR(m_drawn->clip.left(), m_drawn->rootInner.left(), 1e-6);
    EXPECT_NEAR(m_drawn->clip.top(), m_drawn->rootInner.top(), 1e-6);

    // Several: the main note (not among the given ones) is the centre, with its children
    // folded; the whole subtree was fitted before.
    m_drawn->roots.clear();
    MindMapThumbnailRender many({nid(2), nid(3), nid(4)}, nid(1), false, QSizeF(300, 300), 1,
                                nullptr, tool(), env());
    ASSERT_FALSE(many.drawToImage().isNull());
    EXPECT_EQ(m_drawn->roots, QStringList{nid(1)});
    EXPECT_GT(m_drawn->clip.width(), 700 * 2);
}

// The question chooser's picture: only the chosen parts, on a node of their own, the note
// left as it was; rows past the comment list are passed over.
TEST_F(ThumbnailTest, QuestionPartsDrawTheChosenPartsOnly)
{
    QlBookNote *n = addNote(1, {{"notetitle", "the title"}, {"highlight_text", "the excerpt"}});
    n->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "a first comment"}},
                             QVariantMap{{"type", "TextNote"}, {"text", "a second comment"}}});
    save();
    const QVariantList comments = n->notes();

    const QImage title = renderQuestionParts(n, {0}, tool().get());
    ASSERT_FALSE(title.isNull());
    ASSERT_EQ(m_drawn->roots.size(), 1);
    EXPECT_NE(m_drawn->roots.first(), nid(1)) << "the note itself was drawn, not its parts";
    const QImage more = renderQuestionParts(n, {0, 2, 3}, tool().get());
    ASSERT_FALSE(more.isNull());
    EXPECT_GT(more.height(), title.height()) << "the chosen comments add nothing to the picture";
    const QImage past = renderQuestionParts(n, {0, 9}, tool().get());
    EXPECT_EQ(past.size(), title.size());

    EXPECT_EQ(n->notetitle(), "the title");
    EXPECT_EQ(n->notes(), comments);
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges());
}

TEST_F(ThumbnailTest, ResultsReachTheMainThreadWithGuardedRequesters)
{
    addNote(1, {{"notetitle", "main"}});
    save();
    QList<QVariantMap> infos;
    QObject observer;
    for (const char *name : {"SaveNoteImage", "SaveMindMapThumbnail"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, name, nullptr, [&](const Notification &n) { infos << n.userInfo; });

    auto holder = std::make_unique<QObject>();
    MindMapThumbnailRender withHolder({}, nid(1), false, QSizeF(50, 50), 1, holder.get(), tool(), env());
    withHolder.run();
    QCoreApplication::processEvents();
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].value("holder").value<QObject *>(), holder.get());
    EXPECT_FALSE(infos[0].value("image").value<QImage>().isNull());

    MindMapThumbnailRender gone({}, nid(1), false, QSizeF(50, 50), 1, holder.get(), tool(), env());
    holder.reset();
    gone.run();
    QCoreApplication::processEvents();
    ASSERT_EQ(infos.size(), 2);
    EXPECT_FALSE(infos[1].contains("holder"));

    // Nothing drawn (no size): only the notebook and the tokens.
    MindMapThumbnailRender empty(kTopic, QString(), QString(), QSizeF(0, 0), 1, tool(), env());
    empty.setCacheFolder(m_cache.path());
    empty.setTokenId(QStringLiteral("NotebookThumbnail"));
    empty.run();
    QCoreApplication::processEvents();
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos[2].keys(), QStringList({"tokenId", "topicid"}));
}

TEST_F(ThumbnailTest, CacheFolderIsPrunedOldestFirst)
{
    const QDir dir(m_cache.path());
    for (int i = 0; i < 4; ++i) {
        QFile f(dir.filePath(QStringLiteral("%1.png").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
        f.flush();
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i * 10),
                                  QFileDevice::FileModificationTime));
        f.close();
    }
    MindMapThumbnailRender::pruneCacheFolder(m_cache.path(), 2500);
    EXPECT_EQ(dir.entryList({"*.png"}, QDir::Files, QDir::Name), QStringList({"2.png", "3.png"}));
}

} // namespace
} // namespace maptest
