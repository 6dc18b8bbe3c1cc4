// SPDX-License-Identifier: AGPL-3.0-or-later
// The desktop's search provider: answers from the index only while indexing is on, offers only
// identifiers the routing can open, names results by their first line, and hands activations
// and searches on only in their checked form.
#include "../app/ShellFixture.h"

#include <db/HashtagIndex.h>
#include <library/DesktopSearchProvider.h>
#include <platform/foundation/UserDefaults.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Has the shape the provider passes on: a prefix, a colon and a UUID. The refused item below has
// the same prefix but a path after it, so the prefix alone does not decide.
const QString kNote = QStringLiteral("Note:6A1F0C52-9B1E-4C7A-8D2E-3F4A5B6C7D8E");

class DesktopSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        index = std::make_unique<Fts5HashtagIndex>(dir.filePath(QStringLiteral("index.sqlite")));
        // All three items contain "enzyme", so a search for that word would also return the
        // crafted one if the provider did not filter what the index finds.
        ASSERT_TRUE(index
                        ->indexItems({{kNote, QStringLiteral("Ambrel.Tamsel.Note"),
                                       QStringLiteral("Enzyme kinetics\nMichaelis constant\n"), {},
                                       QStringLiteral("Note from: Biology")},
                                      // A crafted item the routing would refuse.
                                      {QStringLiteral("Note:../../etc"), QStringLiteral("Ambrel.Tamsel.Note"),
                                       QStringLiteral("enzyme trap"), {}, QString()},
                                      HashtagItem::forHashtag(QStringLiteral("#enzyme"))})
                        .ok());
        // The provider gets a bare pointer to the index and two callbacks that write into this
        // fixture. Both must outlive it, hence the reset at the start of TearDown.
        provider = std::make_unique<DesktopSearchProvider>(
            index.get(), [this](const QString &id) { opened << id; }, [this](const QString &t) { searched << t; });
    }
    void TearDown() override
    {
        provider.reset();
        shell.end();
    }
    void enable(bool on)
    {
        shell.defaults->setBoolForKey(on, QStringLiteral("quillon_enablespotlight"));
    }
    ShellFixture shell;
    QTemporaryDir dir;
    std::unique_ptr<Fts5HashtagIndex> index;
    std::unique_ptr<DesktopSearchProvider> provider;
    QStringList opened, searched;
};

} // namespace

TEST_F(DesktopSearchTest, AnswersOnlyWhileIndexingIsOnAndOnlyWhatCanBeOpened)
{
    // The index is already filled here, so the empty answers come from the switch and not from
    // missing data.
    enable(false);
    EXPECT_TRUE(provider->GetInitialResultSet({QStringLiteral("enzyme")}).isEmpty());
    EXPECT_TRUE(provider->GetResultMetas({kNote}).isEmpty());
    provider->ActivateResult(kNote, {}, 0);
    EXPECT_TRUE(opened.isEmpty());

    enable(true);
    const QStringList found = provider->GetInitialResultSet({QStringLiteral("enzyme")});
    // Compared as sets, because the order of the hits is not part of what is tested.
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()),
              (QSet<QString>{kNote, QStringLiteral("Hashtag:#enzyme")}));
    // "kin" matches as the beginning of "kinetics", which narrows the two earlier hits to the
    // note.
    EXPECT_EQ(provider->GetSubsearchResultSet(found, {QStringLiteral("enzyme"), QStringLiteral("kin")}),
              QStringList{kNote});
    // Quote, OR and * are operators of the FTS5 query language. As typed text they must neither
    // break the query nor match everything.
    EXPECT_TRUE(provider->GetInitialResultSet({QStringLiteral("\" OR *")}).isEmpty());

    const QList<QVariantMap> metas = provider->GetResultMetas({kNote, QStringLiteral("Note:../../etc")});
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas.first().value(QStringLiteral("name")).toString(), QStringLiteral("Enzyme kinetics"));
    // The item's own description comes first, then the text after the first line, without its
    // final line break.
    EXPECT_EQ(metas.first().value(QStringLiteral("description")).toString(),
              QStringLiteral("Note from: Biology — Michaelis constant"));

    // The refused identifier goes first, so the single entry in the list shows both that it was
    // dropped and that the next call still works.
    provider->ActivateResult(QStringLiteral("Note:../../etc"), {}, 0);
    provider->ActivateResult(kNote, {}, 0);
    EXPECT_EQ(opened, QStringList{kNote});
    // The terms are trimmed and joined with one space: "enzyme" and " kinetics " become "enzyme
    // kinetics".
    provider->LaunchSearch({QStringLiteral("enzyme"), QStringLiteral(" kinetics ")}, 0);
    EXPECT_EQ(searched, QStringList{QStringLiteral("enzyme kinetics")});
}
