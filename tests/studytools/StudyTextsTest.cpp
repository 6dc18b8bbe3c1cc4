// SPDX-License-Identifier: AGPL-3.0-or-later
// The English texts of the study commands' keys, as every row and message looks them up.
#include <studytools/StudyTexts.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(StudyTexts, KeysReadAsEnglishInTheirOwnContextAndSharedKeysEverywhere)
{
    installStudyTexts();
    installStudyTexts(); // a second call adds nothing
    struct Case
    {
        const char *context;
        const char *key;
        const char *shown;
    };
    const Case cases[] = {
        {"StudyCommands", "BookDirVerticalN", "Vertical Scrolling"},
        {"StudyCommands", "CancelButton", "Cancel"},
        {"StudyCommands", "Select the CardDeck to enter", "Choose the card deck to open"},
        {"StudyCommands", "NoteTaking", "Note Taking"},
        {"StudyCommands", "CopyToDeck", "Copy to Card Deck"},
        // Keys that are English text already show as they are.
        {"StudyCommands", "Undo", "Undo"},
        {"StudyCommands", "Excerpt Settings", "Excerpt Settings"},
        // Other contexts are left to their own texts, but for the keys every part shares.
        {"QObject", "BookDirVerticalN", "BookDirVerticalN"},
        {"QObject", "CancelButton", "Cancel"},
        {"QlUIHashtagViewController", "AddHashtag", "Add Hashtag"},
        {"BookViewController", "Notebook Upgrade", "New Notebook"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.key), QString::fromUtf8(c.shown))
            << c.context << " " << c.key;
}
