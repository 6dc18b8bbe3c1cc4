// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A 20-note notebook built in code over a fresh main store ("Corvanelles.sqlite" in a private
// temporary folder), shared by the database tests:
//   notebook A (topicA): document docA (64-character identity) as main document, docB listed
//     n01 root with children n02|n03; n02 -> n04 -> n02 is a cycle of child links
//     n05 a summary note over n06|n07
//     n08 holds n09 and n10 merged into it ("LinkNote" entries; their groupnoteid is n08)
//     n14 the target of reference notes (hasReference flag), page 3 of docA
//     n15 a free note without document; n16-n18 excerpts on pages 1, 2 and 2 of docA
//     n19 hidden; n20 a trashed copy ("DELETED_" id) whose origin id is n14
//   notebook B (topicB): n13 a reference note showing n14; n12 a plain note on docB
//   deck C (topicC, flashcard-deck options): n11 a flashcard made from n12
// Everything is saved before a test starts; the process-wide tool works on the store.

#include <platform/store/ObjectId.h>

#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class QlBookNote;
class QlModelTool;
namespace store {
class Context;
class Store;
} // namespace store

namespace dbtest {

// "n07" -> "00000000-0000-4000-8000-000000000007" (a UUID-shaped note id).
QString nid(int n);
inline const QString topicA = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");
inline const QString topicB = QStringLiteral("BBBBBBBB-0000-4000-8000-00000000000B");
inline const QString topicC = QStringLiteral("CCCCCCCC-0000-4000-8000-00000000000C");
QString docA(); // 64 hex characters
QString docB(); // 64 hex characters

class NotebookFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    store::Context *mainContext();
    std::shared_ptr<QlModelTool> tool();
    QlBookNote *note(int n); // through the tool, references resolved
    QString storePath() const;
    // Another store object with a context over the same file, as another process would open it
    // (null members when it cannot be opened).
    struct SecondStore
    {
        std::shared_ptr<store::Store> store;
        std::unique_ptr<store::Context> context;
    };
    SecondStore openStoreAgain() const;
    // Inserts a note with the given attribute values into a context.
    static QlBookNote *insertNote(store::Context *context, const QVariantMap &values);

    QTemporaryDir m_dir;
    std::shared_ptr<store::Store> m_store;
};

// A store of the notebook model at a path (any file name), for notebook files.
std::shared_ptr<store::Store> openNotebookStore(const QString &path);

} // namespace dbtest
