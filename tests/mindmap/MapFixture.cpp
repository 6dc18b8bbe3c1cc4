// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include "../support/MediaPictures.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

namespace maptest {

// Backs map tests with a temporary on-disk store that is installed as the main store of the global
// QlModelTool. SetUp opens it and saves one topic; after that, notes, pictures and nodes are all
// made through that same tool, so they share its managed object context. Added notes stay pending
// there until something calls save().
QString nid(int n)
{
    // Zero-pads n in decimal to twelve digits, so nid(42) ends in 000000000042 and the same number
    // yields the same id for both insertion and lookup.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

void MapFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(m_dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                           QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    m_store = opened.value();
    QlModelTool::setMainStore(m_store);
    store::Context *ctx = tool()->managedObjectContext();
    auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(kTopic);
    t->setTitle(QStringLiteral("Map"));
    t->setDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    save();
}

void MapFixture::TearDown()
{
    // Detaches the global tool from the store before the fixture drops its own reference.
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

std::shared_ptr<QlModelTool> MapFixture::tool()
{
    return QlModelTool::globalInstance();
}

QlTopic *MapFixture::topic()
{
    return tool()->getTopicFromId(kTopic);
}

// Does not save. The noteid and topicid entries overwrite whatever the caller passed, while the
// two dates are filled in only if absent. By default note_date is n seconds past the base, so note
// 5 gets 1700000005 and notes sort by number; highlight_date is the same for them all.
QlBookNote *MapFixture::addNote(int n, QVariantMap values)
{
    store::Context *ctx = tool()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    values.insert(QStringLiteral("noteid"), nid(n));
    values.insert(QStringLiteral("topicid"), kTopic);
    if (!values.contains(QStringLiteral("note_date")))
        values.insert(QStringLiteral("note_date"),
                      QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
    if (!values.contains(QStringLiteral("highlight_date")))
        values.insert(QStringLiteral("highlight_date"),
                      QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    for (auto it = values.begin(); it != values.end(); ++it)
        note->setPrimitiveValue(it.key(), it.value());
    return note;
}

QlBookNote *MapFixture::note(int n)
{
    return tool()->getNoteFromId(nid(n));
}

void MapFixture::save()
{
    Result<void> saved = tool()->managedObjectContext()->save();
    // A failed assertion returns from this function only, so the caller keeps running with the
    // failure recorded.
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
}

mindmap::MapEnvironment MapFixture::env() const
{
    return mindmap::MapEnvironment::pinned(kFont);
}

mindmap::NodePtr MapFixture::nodeFor(QlBookNote *note)
{
    mindmap::NodePtr node = mindmap::MindMapNote::create(tool(), env());
    QRectF f = node->frame();
    f.setWidth(700);
    node->setFrame(f);
    node->setNote(note);
    return node;
}

QString MapFixture::storePng(int w, int h, const QColor &color)
{
    const QString hash = testpictures::storeMedia(*tool(), testpictures::filled({w, h}, color));
    // Commits everything pending in the context, including notes added earlier.
    save();
    return hash;
}

mindmap::NodePtr MapFixture::box(double w, double h, const QString &id)
{
    mindmap::NodePtr node = mindmap::MindMapNote::create(tool(), env());
    // The counter advances only when id is empty: from 2, the next unnamed box is box-3.
    node->setFixedBox(id.isEmpty() ? QStringLiteral("box-%1").arg(++m_boxes) : id, QSizeF(w, h));
    return node;
}

} // namespace maptest
