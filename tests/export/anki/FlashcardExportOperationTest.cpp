// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../ExportFixture.h"

#include <export/anki/AnkiExportOperation.h>
#include <export/anki/AnkiPackageReader.h>
#include <export/anki/RichTextFolder.h>

#include <model/QlBookNote.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

using namespace exporttest;

class FlashcardExportOperation : public ExportFixture
{
};

TEST_F(FlashcardExportOperation, PackageOfTheNotebookIsOfferedAndSaved)
{
    addNote(1, {{"notetitle", "Capital"}, {"highlight_text", "The **capital** of France"}});
    addNote(2, {{"highlight_pic", QVariantMap{{"paint", addPicture(40, 20, Qt::red)}, {"size", QSizeF(40, 20)}}}});
    save();
    installFlashcardExporters();
    auto op = ExportOperations::make("Anki", {{"topic", kTopic}, {"config", QVariantMap{{"onlyFocus", false}}},
                                              {"title", "Deck"}});
    ASSERT_TRUE(op);
    prompts->answer = QDir(m_dir.path()).filePath("saved.apkg");
    const ExportOperation::Outcome outcome = runExport(op);
    EXPECT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    ASSERT_TRUE(QFileInfo::exists(prompts->answer));
    EXPECT_TRUE(prompts->panels.value(0).startsWith("Deck.apkg@")) << prompts->panels.value(0).toStdString();
    const Result<QByteArray> models = AnkiPackageReader::readNoteTypes(prompts->answer);
    EXPECT_TRUE(models.ok()) << models.error().message.toStdString();
    EXPECT_TRUE(models.valueOr({}).contains("Corvanelle3New"));
}

TEST_F(FlashcardExportOperation, RichTextFolderHoldsOneFilePerNote)
{
    addNote(1, {{"notetitle", "Intro/duction"}, {"startpage", 12}});
    addNote(2, {{"highlight_text", "no title here"}});
    save();
    installFlashcardExporters();
    auto op = ExportOperations::make("DEVONthink", {{"topic", kTopic}, {"config", QVariantMap{}}, {"title", "Notes"}});
    ASSERT_TRUE(op);
    prompts->answer = QDir(m_dir.path()).filePath("Notes");
    const ExportOperation::Outcome outcome = runExport(op);
    EXPECT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    const QStringList files = QDir(prompts->answer).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(files.size(), 2) << files.join(", ").toStdString();
    EXPECT_TRUE(files.contains("P0012_Introduction_" + nid(1).left(8) + ".rtf")) << files.join(", ").toStdString();
    EXPECT_TRUE(files.contains("P0000_no title here_" + nid(2).left(8) + ".rtf")) << files.join(", ").toStdString();
}

} // namespace
