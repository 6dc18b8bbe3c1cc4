// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../ExportFixture.h"

#include <export/anki/AnkiExportOperation.h>
#include <export/anki/AnkiPackageReader.h>
#include <export/anki/RichTextFolder.h>

#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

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

// The package's pictures, name by name, unpacked by Python's own zip reader.
QMap<QString, QImage> packagePictures(const QString &apkg, const QString &into)
{
    int code = 0;
    const QString listed = runPython(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for number, name in json.loads(z.read('media')).items():\n"
        "    if name.endswith('.jpg'):\n"
        "        z.extract(number, sys.argv[2])\n"
        "        print(name + ' ' + number)\n",
        {apkg, into}, &code);
    QMap<QString, QImage> pictures;
    for (const QString &line : listed.split('\n', Qt::SkipEmptyParts))
        pictures.insert(line.section(' ', 0, 0), QImage(QDir(into).filePath(line.section(' ', 1, 1))));
    return pictures;
}

// The question side draws the picture's mask layer when the notebook asks for it, and a note's
// mind-map picture has the proportions of its branch.
TEST_F(FlashcardExportOperation, PicturesFollowTheMaskOptionsAndMapsTheirBranches)
{
    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QString paint = addPicture(40, 20, Qt::white);
    const QString mask = addPicture(40, 20, Qt::black);
    addNote(1, {{"notetitle", "Masked"},
                {"highlight_pic", QVariantMap{{"paint", paint}, {"mask", mask}, {"size", QSizeF(40, 20)}}}});
    QStringList many;
    for (int n = 10; n < 18; ++n) {
        addNote(n, {{"notetitle", QString("Child %1").arg(n)}});
        many << nid(n);
    }
    addNote(2, {{"notetitle", "Many children"}, {"mindlinks", many.join('|')}});
    addNote(3, {{"notetitle", "One child"}, {"mindlinks", nid(10)}});
    installFlashcardExporters();
    for (const bool maskLayer : {false, true}) {
        topic()->setOptions({{"maskHighlighting", maskLayer}});
        save();
        auto op = ExportOperations::make("Anki", {{"topic", kTopic}, {"config", QVariantMap{{"ExportMindMap", true}}},
                                                  {"noteIds", QStringList{nid(1), nid(2), nid(3)}}, {"title", "Deck"}});
        ASSERT_TRUE(op);
        prompts->answer = QDir(m_dir.path()).filePath(QString("masked%1.apkg").arg(maskLayer));
        const ExportOperation::Outcome outcome = runExport(op);
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        QTemporaryDir out;
        const QMap<QString, QImage> pictures = packagePictures(prompts->answer, out.path());
        QList<QImage> excerpts;
        for (auto it = pictures.begin(); it != pictures.end(); ++it)
            if (!it.key().startsWith("mindmap_"))
                excerpts << it.value();
        // With the layer the question's picture is the dark one; the answer's stays light.
        ASSERT_EQ(excerpts.size(), maskLayer ? 2 : 1);
        int dark = 0;
        for (const QImage &image : excerpts)
            dark += qGray(image.pixel(20, 10)) < 80;
        EXPECT_EQ(dark, maskLayer ? 1 : 0);

        const QImage tall = pictures.value("mindmap_" + nid(2) + ".jpg");
        const QImage flat = pictures.value("mindmap_" + nid(3) + ".jpg");
        ASSERT_FALSE(tall.isNull());
        ASSERT_FALSE(flat.isNull());
        EXPECT_EQ(tall.width(), 1000);
        EXPECT_EQ(flat.width(), 1000);
        EXPECT_GT(tall.height(), flat.height());
    }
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
