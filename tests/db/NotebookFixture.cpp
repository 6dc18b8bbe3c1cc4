// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>

namespace dbtest {

// Pads n with zeros to twelve decimal digits, so nid(3) is 00000000-0000-4000-8000-000000000003.
// Tests and SetUp both build ids here, so a note's number is enough to find it.
QString nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Gives 64 characters, 32 times "a" and then 32 times "1", which cannot collide with docB.
QString docA()
{
    return QString(32, QLatin1Char('a')) + QString(32, QLatin1Char('1'));
}

QString docB()
{
    return QString(32, QLatin1Char('b')) + QString(32, QLatin1Char('2'));
}

// Opens a further store beside the fixture's main one, with the Delete journal mode instead of
// Wal. On failure it records a test failure and returns nullptr; an ASSERT is not possible in a
// function that returns a value.
std::shared_ptr<store::Store> openNotebookStore(const QString &path)
{
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(path, QlDataModel::managedObjectModel(), {store::JournalMode::Delete});
    EXPECT_TRUE(opened.ok()) << opened.error().message.toStdString();
    return opened.ok() ? opened.value() : nullptr;
}

// Sets the values by attribute name through setPrimitiveValue. The note is only inserted; the
// caller has to save the context before other contexts can read it.
QlBookNote *NotebookFixture::insertNote(store::Context *context, const QVariantMap &values)
{
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
    for (auto it = values.begin(); it != values.end(); ++it)
        note->setPrimitiveValue(it.key(), it.value());
    return note;
}

// Builds the notebooks the tests rely on: three topics, two books and twenty notes. The steps
// depend on each other: the model is registered, the store opened and made the main store, and
// only then is the main context asked for.
void NotebookFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened = store::Store::open(
        storePath(), QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    // A fatal failure here makes the test framework skip the test body, while TearDown still runs.
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    m_store = opened.value();
    QlModelTool::setMainStore(m_store);

    store::Context *ctx = mainContext();
    ASSERT_NE(ctx, nullptr);
    // A fixed moment in UTC keeps the stored dates the same on every run and in every time zone.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Empty arguments leave the attribute unset instead of storing an empty string. List-like
    // values such as links are ids joined with "|".
    auto topic = [&](const QString &id, const QString &title, const QString &mainDoc,
                     const QString &list, const QString &links) {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(title);
        t->setDate(base);
        if (!mainDoc.isEmpty())
            t->setLocalbookmd5(mainDoc);
        if (!list.isEmpty())
            t->setBooklist(list);
        if (!links.isEmpty())
            t->setMindlinks(links);
        return t;
    };
    topic(topicA, QStringLiteral("Alpha"), docA(), docB(),
          nid(1) + "|" + nid(5) + "|" + nid(8) + "|" + nid(15));
    topic(topicB, QStringLiteral("Beta"), docB(), {}, nid(13) + "|" + nid(12));
    // Only this topic needs its pointer afterwards, for the options. It has no document of its
    // own, though its note 11 names docB.
    QlTopic *deck = topic(topicC, QStringLiteral("Deck"), {}, {}, nid(11));
    deck->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});

    auto book = [&](const QString &identity, const QString &file) {
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(identity);
        b->setFile(file);
        b->setPath(QStringLiteral(""));
    };
    book(docA(), QStringLiteral("alpha.pdf"));
    book(docB(), QStringLiteral("beta.pdf"));

    // Fills in what each note shares and inserts it. Note dates are base plus n seconds, so note 3
    // is dated three seconds after base and the order by date follows the numbers. Note 20 is
    // stored under a prefixed id, so a lookup for nid(20) does not match it.
    auto add = [&](int n, const QString &topicid, QVariantMap values) {
        values.insert(QStringLiteral("noteid"),
                      n == 20 ? QStringLiteral("DELETED_") + nid(20) : nid(n));
        values.insert(QStringLiteral("topicid"), topicid);
        values.insert(QStringLiteral("note_date"), base.addSecs(n));
        values.insert(QStringLiteral("highlight_date"), base);
        insertNote(ctx, values);
    };
    const QString a = docA();
    const QString linkA = QStringLiteral("LinkNote");
    // Notes 1 to 4 are linked through mindlinks: 1 leads to 2 and 3, and 2 leads to 4.
    add(1, topicA, {{"bookmd5", a}, {"notetitle", "Root"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    add(2, topicA, {{"bookmd5", a}, {"notetitle", "Two"}, {"mindlinks", nid(4)}});
    add(3, topicA, {{"bookmd5", a}, {"notetitle", "Three"}});
    // Links back to note 2, which makes the loop 2, 4, 2. Code that follows mindlinks has to
    // remember where it has been or it will not end on this data.
    add(4, topicA, {{"bookmd5", a}, {"notetitle", "Four"}, {"mindlinks", nid(2)}});
    add(5, topicA,
        {{"bookmd5", a},
         {"notetitle", "Summary"},
         {"mindlinks", nid(6) + "|" + nid(7)},
         {"zindex", int(QlNoteFlags::SummaryMask)}});
    add(6, topicA, {{"bookmd5", a}, {"highlight_text", "six"}, {"startpage", 1}});
    add(7, topicA, {{"bookmd5", a}, {"highlight_text", "seven"}, {"startpage", 1}});
    // The container lists notes 9 and 10 in its notes, and both name it in groupnoteid, so the
    // relation can be followed from either side and the two must agree.
    add(8, topicA,
        {{"bookmd5", a},
         {"notetitle", "Container"},
         {"notes",
          QVariantList{QVariantMap{{"type", linkA}, {"noteid", nid(9)}, {"q_htext", "nine"}},
                       QVariantMap{{"type", linkA}, {"noteid", nid(10)}, {"q_htext", "ten"}}}}});
    add(9, topicA,
        {{"bookmd5", a}, {"highlight_text", "nine"}, {"startpage", 4}, {"groupnoteid", nid(8)}});
    add(10, topicA,
        {{"bookmd5", a}, {"highlight_text", "ten"}, {"startpage", 4}, {"groupnoteid", nid(8)}});
    // Names note 12 in evernoteid and repeats its text, but lies in another topic and has no start
    // page.
    add(11, topicC,
        {{"bookmd5", docB()},
         {"highlight_text", "twelve"},
         {"evernoteid", nid(12)},
         {"zindex", int(QlNoteFlags::FlashcardMask)}});
    add(12, topicB, {{"bookmd5", docB()}, {"highlight_text", "twelve"}, {"startpage", 7}});
    // Has no document or text of its own and names note 14, which lies in another topic.
    add(13, topicB, {{"evernoteid", nid(14)}, {"highlight_style", "quills-annotation05"}});
    add(14, topicA,
        {{"bookmd5", a},
         {"highlight_text", "fourteen"},
         {"startpage", 3},
         {"notetitle", "Target"},
         {"highlight_style", "quills-annotation12"},
         {"zindex", int(QlNoteFlags::HasReferenceMask)}});
    add(15, topicA, {{"notetitle", "Free"}});
    // Page 1 gets one of these notes, and page 2 gets 17 and 18 plus 19, whose zindex is the
    // hidden mask; a search by page thus has both a shared page and a hidden note to deal with.
    add(16, topicA, {{"bookmd5", a}, {"highlight_text", "p1"}, {"startpage", 1}, {"endpage", 1}});
    add(17, topicA, {{"bookmd5", a}, {"highlight_text", "p2"}, {"startpage", 2}, {"endpage", 2}});
    add(18, topicA, {{"bookmd5", a}, {"highlight_text", "p2b"}, {"startpage", 2}, {"endpage", 2}});
    // Going through qint32 turns the mask's top bit into the sign, and widening to qint64 keeps
    // it, so the stored zindex is negative. A test counts exactly one row with zindex below 0.
    add(19, topicA,
        {{"bookmd5", a},
         {"highlight_text", "hidden"},
         {"startpage", 2},
         {"zindex", qint64(qint32(QlNoteFlags::HiddenMask))}});
    add(20, topicA, {{"bookmd5", a}, {"highlight_text", "trashed"}, {"evernoteid", nid(14)}});
    // Without this save the data would exist in the main context only, and worker contexts or a
    // second store on the file would not see it.
    Result<void> saved = ctx->save();
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
}

// Takes the store away from the static tool before dropping the fixture's own reference, so it is
// not carried into the next test. Both happen before the fixture object and its m_dir are
// destroyed.
void NotebookFixture::TearDown()
{
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

// The answer depends on the calling thread. Call it on the main thread; on a worker the global
// tool gives that worker's own context.
store::Context *NotebookFixture::mainContext()
{
    return QlModelTool::globalInstance()->managedObjectContext();
}

std::shared_ptr<QlModelTool> NotebookFixture::tool()
{
    return QlModelTool::globalInstance();
}

// Follows the same thread rule as mainContext(), and gives nullptr when no note has the id, as
// after a deletion.
QlBookNote *NotebookFixture::note(int n)
{
    return tool()->getNoteFromId(nid(n));
}

QString NotebookFixture::storePath() const
{
    return m_dir.filePath(QStringLiteral("Corvanelles.sqlite"));
}

// Opens the same file through a separate Store and Context, as another user of the file would.
// Both members are filled in only when both steps succeed, so on failure the caller gets an empty
// result and has to check for it.
NotebookFixture::SecondStore NotebookFixture::openStoreAgain() const
{
    SecondStore second;
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(storePath(), QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    if (!opened.ok())
        return second;
    Result<std::unique_ptr<store::Context>> context = store::Context::create(opened.value());
    if (!context.ok())
        return second;
    second.store = opened.value();
    second.context = std::move(context.value());
    return second;
}

} // namespace dbtest
