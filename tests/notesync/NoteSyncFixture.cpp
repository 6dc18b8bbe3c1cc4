// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>

namespace notesynctest {

void NoteSyncFixture::SetUp()
{
    QString why;
    fake = FakeNoteStore::shared(&why);
    if (!fake) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << qPrintable(why);
        GTEST_SKIP() << qPrintable(why);
    }
    fake->prepare(signedInAtStart(), &keyring);
    ASSERT_TRUE(m_dir.isValid());
    QlModelTool::registerWithModel();
    auto opened = store::Store::open(m_dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                     QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    m_store = opened.value();
    QlModelTool::setMainStore(m_store);
}

void NoteSyncFixture::TearDown()
{
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

std::shared_ptr<QlModelTool> NoteSyncFixture::tool()
{
    return QlModelTool::globalInstance();
}

void NoteSyncFixture::save()
{
    ASSERT_TRUE(tool()->managedObjectContext()->save().ok());
}

QlTopic *NoteSyncFixture::addTopic(const QString &topicid, const QString &title,
                                   const QVariantMap &values)
{
    auto *t = dynamic_cast<QlTopic *>(
        tool()->managedObjectContext()->insertNewObject(QStringLiteral("Topic")));
    t->setTopicid(topicid);
    t->setTitle(title);
    t->setDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        t->setValueForKey(it.key(), it.value());
    save();
    return t;
}

} // namespace notesynctest
