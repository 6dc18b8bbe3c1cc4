// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncFixture.h"

#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <notesync/EverNoteSyncManager.h>
#include <platform/foundation/NotificationCenter.h>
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
    // The account an earlier test signed in with stays in the program's interface status, and
    // a new manager would show it before its own fetch has answered.
    QlModelTool::setUiStatusValue(QStringLiteral("evernoteUserInfo"), QVariant());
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

bool NoteSyncFixture::waitForStartUpFetch(EverNoteSyncManager &manager)
{
    // The fetch's answer posts this once the user is applied, from an event the loop has yet
    // to deliver when the manager was just made.
    QObject observer;
    bool answered = false;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("EvernoteSyncFinish"), &manager,
        [&answered](const Notification &) { answered = true; });
    return waitFor([&] { return answered; });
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
