// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A fresh main store in a private folder, the fake note store reset (signed in or out), and
// prompts that answer from a list and keep what they were asked.

#include "FakeNoteStore.h"

#include <app/AppPrompts.h>

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class EverNoteSyncManager;
class QlModelTool;
class QlTopic;
namespace store {
class Store;
}

namespace notesynctest {

class ScriptedPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        asked << request.title + QLatin1Char('|') + request.message;
        informed << request.informative;
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    void openUrl(const QUrl &) override {}
    QList<int> answers; // empty: the first button
    QStringList asked;
    QStringList informed; // the informative texts, in the order asked
};

class NoteSyncFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Inserts a notebook and saves.
    QlTopic *addTopic(const QString &topicid, const QString &title, const QVariantMap &values = {});
    std::shared_ptr<QlModelTool> tool();
    void save();
    virtual bool signedInAtStart() const { return true; }
    // Waits until a manager made signed in has had its start-up user fetch answered and
    // applied; call it right after making the manager. Whether it was.
    bool waitForStartUpFetch(EverNoteSyncManager &manager);

    FakeNoteStore *fake = nullptr;
    QHash<QString, QString> keyring;
    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
};

} // namespace notesynctest
