// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A fresh main store in a private folder with one notebook ("Exported &<>") whose notes the
// tests add from tables; prompts that answer save panels with a chosen path and keep what
// they were asked; a queue to run operations on, as the document pane does.

#include <app/AppPrompts.h>
#include <export/ExportOperation.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class QlBookNote;
class QlModelTool;
class QlTopic;
namespace store {
class Store;
class Context;
} // namespace store

namespace exporttest {

// n -> "00000000-0000-4000-8000-00000000000n"
QString nid(int n);
inline const QString kTopic = QStringLiteral("7E000000-0000-4000-8000-0000000000AA");
inline const QString kOtherTopic = QStringLiteral("7E000000-0000-4000-8000-0000000000BB");
QString docA(); // 32 hex digits
QString docB();

class AnsweringPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        alerts << request.message + QLatin1Char('|') + request.informative;
        return request.buttons.size() > 1 ? alertAnswer : 0;
    }
    void openUrl(const QUrl &) override {}
    QString runSavePanel(const SavePanelRequest &request) override
    {
        panels << request.proposedName + QLatin1Char('.') + request.extension + QLatin1Char('@') + request.folder;
        return answer;
    }
    void showInFileManager(const QString &path) override { revealed << path; }

    QString answer; // empty: cancelled
    int alertAnswer = 0; // of an alert with a choice: 1 is "Show in Folder" after a save
    QStringList alerts, panels, revealed;
};

class ExportFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    store::Context *context();
    std::shared_ptr<QlModelTool> tool();
    QlTopic *topic();
    // Inserts a note of the notebook (noteid, topicid and dates filled in) and saves.
    QlBookNote *addNote(int n, QVariantMap values, const QString &topicid = kTopic);
    void save();
    // Runs the operation on a queue as the document pane does and waits for its outcome.
    ExportOperation::Outcome runExport(const std::shared_ptr<ExportOperation> &operation);
    // A PNG of `w` × `h` stored as media; answers its hash.
    QString addPicture(int w, int h, QColor color);

    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
    std::shared_ptr<AnsweringPrompts> prompts = std::make_shared<AnsweringPrompts>();
};

// The files below a folder, relative, sorted.
QStringList filesBelow(const QString &folder);
// The entries of a zip archive in archive order (names only), read with python3's zipfile.
// Empty when python3 is missing.
QString runPython(const QString &script, const QStringList &args, int *exitCode = nullptr);

} // namespace exporttest
