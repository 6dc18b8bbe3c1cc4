// SPDX-License-Identifier: AGPL-3.0-or-later
// A picture's file across deletions, undo and kills: a child process (this test program again)
// stores a note with a large picture, deletes it for good, undoes, redoes and undoes again, and
// quits; it is killed after each of those steps, or while the next one is under way. The next
// start must find either the state before the step or the one after it, whole: a note whose
// picture is there byte for byte, or neither note, record nor file.
#include <ChildProcess.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char kStoreVar[] = "CORVANELLE_MEDIA_KILL_STORE";
const char kPauseVar[] = "CORVANELLE_MEDIA_KILL_PAUSE";
const QString kTopic = QStringLiteral("7D0C2D6E-3A11-4C55-9E1B-5B0A4F1C2D3E");
const QString kNote = QStringLiteral("1F2E3D4C-5B6A-4798-8A7B-6C5D4E3F2A1B");

// Large enough to live in a file beside the store, and unlike any other test's picture.
QByteArray picture()
{
    QByteArray bytes(300000, '\0');
    quint32 seed = 20261217;
    for (char &c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return bytes;
}

std::shared_ptr<store::Store> openMainStore(const QString &path)
{
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(path, QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    EXPECT_TRUE(opened.ok()) << opened.error().message.toStdString();
    return opened.ok() ? opened.value() : nullptr;
}

// Whether the note and its picture exist after each step; the last entry is the normal quit.
const bool kPresentAfter[] = {true, false, true, false, true, true};
constexpr int kSteps = 5;

TEST(MediaKillChild, DeletesAndUndoesUntilKilled)
{
    const QString path = qEnvironmentVariable(kStoreVar);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the media kill test";
    const int pauseAfter = qEnvironmentVariableIntValue(kPauseVar);
    testsupport::ChildProcess::reportHome();
    const std::shared_ptr<store::Store> opened = openMainStore(path);
    ASSERT_NE(opened, nullptr);
    QlModelTool::setMainStore(opened);
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    const QByteArray bytes = picture();
    const QString hash = QlDocIdentity::dataMD5(bytes);
    const std::function<void()> steps[kSteps] = {
        [&] {
            store::Context *ctx = tool->managedObjectContext();
            auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            topic->setTopicid(kTopic);
            topic->setMindlinks(kNote);
            auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            note->setNoteid(kNote);
            note->setTopicid(kTopic);
            note->setPrimitiveValue(QStringLiteral("media_list"), hash);
            tool->setMediaForHash(bytes, hash);
            ASSERT_TRUE(tool->savedb());
        },
        [&] { tool->deleteBookNoteClearTopicHashtagsUndoDisableTrash(kNote, false, true, true); },
        [&] { undo->undo(); },
        [&] { undo->redo(); },
        [&] { undo->undo(); },
    };
    for (int step = 1; step <= kSteps; ++step) {
        steps[step - 1]();
        testsupport::ChildProcess::report("step " + QByteArray::number(step));
        while (step == pauseAfter)
            QThread::sleep(1);   // until killed
    }
    QlModelTool::setMainStore(nullptr);
    testsupport::ChildProcess::report("closed");
}

struct KillCase
{
    const char *name;
    int afterStep;   // 0: no kill, the child quits normally
    bool pause;      // killed between steps, or while the next step is under way
};

class MediaKill : public testing::TestWithParam<KillCase>
{
protected:
    void TearDown() override { QlModelTool::setMainStore(nullptr); }
};

TEST_P(MediaKill, NextStartFindsTheNoteWithItsWholePictureOrNeither)
{
    const KillCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QlStorePaths::mainStoreFileName());
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kStoreVar), path);
    env.insert(QString::fromLatin1(kPauseVar), QString::number(c.pause ? c.afterStep : 0));
    {
        testsupport::ChildProcess child(QStringLiteral("MediaKillChild.*"), env);
        QString why;
        if (c.afterStep == 0) {
            ASSERT_EQ(child.waitForExit(), 0);
            ASSERT_EQ(child.linesAfter("closed").size(), 1);
        } else {
            ASSERT_TRUE(child.waitForLines("step " + QByteArray::number(c.afterStep), 1, &why))
                << why.toStdString();
            child.kill();
        }
    }
    const int slot = c.afterStep == 0 ? kSteps : c.afterStep - 1;
    const QByteArray bytes = picture();
    const QString hash = QlDocIdentity::dataMD5(bytes);

    // The next start.
    const std::shared_ptr<store::Store> opened = openMainStore(path);
    ASSERT_NE(opened, nullptr);
    QlModelTool::setMainStore(opened);
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const bool note = tool->hasNote(kNote);
    const bool media = tool->hasMedia(hash);
    EXPECT_EQ(note, media) << "half a state";
    if (c.pause || c.afterStep == 0)
        EXPECT_EQ(note, kPresentAfter[slot]);
    else
        EXPECT_TRUE(note == kPresentAfter[slot] || note == kPresentAfter[slot + 1]);
    QFile file(QlStorePaths::sideFilePath(path, hash));
    if (media) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the picture's file is gone";
        EXPECT_TRUE(file.readAll() == bytes) << "the picture's file is damaged";
    } else {
        EXPECT_FALSE(file.exists()) << "a freed file outlived the deletion";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MediaKill,
    testing::Values(KillCase{"afterStoring", 1, true}, KillCase{"afterDeletingForGood", 2, true},
                    KillCase{"afterUndo", 3, true}, KillCase{"afterRedo", 4, true},
                    KillCase{"afterSecondUndo", 5, true},
                    KillCase{"whileDeletingForGood", 1, false}, KillCase{"whileUndoing", 2, false},
                    KillCase{"whileRedoing", 3, false}, KillCase{"whileUndoingAgain", 4, false},
                    KillCase{"whileQuitting", 5, false}, KillCase{"quitNormally", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
