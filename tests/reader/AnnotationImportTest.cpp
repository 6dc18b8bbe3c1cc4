// SPDX-License-Identifier: AGPL-3.0-or-later
// Import of a PDF's own annotations: a document made here with a highlight, ink over a sound
// attachment, a text note and ink over an attachment that is no sound.
#include "FitzFixtures.h"
#include "SelectionFixtures.h"

#include <reader/BookViewController.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <platform/store/Context.h>
#include <model/QlBookNote.h>
#include <model/QlStorePaths.h>
#include <model/QlVideoExcerpt.h>

#include <ThreadRefusal.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>

#include <gtest/gtest.h>

namespace {

QString writeAnnotatedPdf(const QString &dir, const QByteArray &sound)
{
    const QByteArray text = fixtures::stream(
        "<< >>", "BT /F1 14 Tf 72 700 Td (Alpha beta gamma delta epsilon) Tj ET");
    const QByteArray res = "/Resources << /Font << /F1 15 0 R >> >>";
    return fixtures::writePdf(
        dir, "annotated.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 14 0 R " + res
             + " /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 14 0 R " + res
             + " /Annots [9 0 R 10 0 R] >>",
         // 5: highlight over the first line
         "<< /Type /Annot /Subtype /Highlight /Rect [72 690 300 716] "
         "/QuadPoints [72 716 300 716 72 690 300 690] /C [1 1 0] /P 3 0 R >>",
         // 6: ink with a sound attached over it
         "<< /Type /Annot /Subtype /Ink /Rect [100 400 200 500] /InkList [[100 400 150 480 200 420]] "
         "/C [1 0 0] /BS << /W 3 >> /P 3 0 R >>",
         // 7: a text note with contents
         "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (Read this) /C [0 0 1] /P 3 0 R >>",
         // 8: the sound
         "<< /Type /Annot /Subtype /FileAttachment /Rect [120 420 140 440] /FS 11 0 R /P 3 0 R >>",
         // 9, 10: page 2, ink over an attachment that is no sound
         "<< /Type /Annot /Subtype /Ink /Rect [100 400 200 500] /InkList [[100 400 150 480 200 420]] "
         "/C [0 1 0] /BS << /W 3 >> /P 4 0 R >>",
         "<< /Type /Annot /Subtype /FileAttachment /Rect [120 420 140 440] /FS 12 0 R /P 4 0 R >>",
         "<< /Type /Filespec /F (s.mp3) /EF << /F 13 0 R >> >>",
         "<< /Type /Filespec /F (x.mp3) /EF << /F 16 0 R >> >>",
         fixtures::stream("<< /Type /EmbeddedFile >>", sound),
         text,
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         fixtures::stream("<< /Type /EmbeddedFile >>", QByteArray("plain words, not a sound at all\n").repeated(40))});
}

class AnnotationImportTest : public seltest::ExcerptFixture
{
protected:
    void SetUp() override
    {
        seltest::ExcerptFixture::SetUp();
        // Half a second of quiet stereo at 44.1 kHz, as the clip encoder writes it.
        m_sound = QlVideoExcerpt::PCMtoMp3(QByteArray(44100 * 2 * 2 / 2, '\0'));
        const QString annotated = writeAnnotatedPdf(m_dir.path(), m_sound);
        // The fixture's document is replaced by the annotated one.
        QFile::remove(pdf);
        ASSERT_TRUE(QFile::copy(annotated, pdf));
        openReader();
    }
    QList<QlBookNote *> imported()
    {
        return QlModelTool::globalInstance()->getTopicNotesInBooks(seltest::kTopic, {seltest::kMd5});
    }
    QByteArray m_sound;
};

TEST_F(AnnotationImportTest, EveryAnnotationOnceWithItsTextAndSound)
{
    ASSERT_FALSE(m_sound.isEmpty()) << "the clip encoder is not available";
    const int made = reader->importPdfAnnots();
    const QList<QlBookNote *> notes = imported();
    EXPECT_EQ(made, notes.size());
    // Highlight, ink, text, attachment on page 1; ink and attachment on page 2.
    ASSERT_EQ(notes.size(), 6);
    auto tool = QlModelTool::globalInstance();
    int withSound = 0, withText = 0;
    for (QlBookNote *n : notes) {
        EXPECT_TRUE(n->hidden());
        const QVariantList overlays = n->highlights();
        ASSERT_EQ(overlays.size(), 1);
        EXPECT_TRUE(tool->hasMedia(overlays.first().toMap().value(QStringLiteral("paint")).toString()));
        EXPECT_TRUE(tool->hasMedia(n->highlight_pic().value(QStringLiteral("paint")).toString()));
        bool sound = false;
        for (const QVariant &v : n->notes()) {
            const QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")) == QStringLiteral("AudioNote")) {
                sound = true;
                EXPECT_TRUE(c.value(QStringLiteral("mp3")).toBool());
                EXPECT_EQ(tool->getMediaFromHash(c.value(QStringLiteral("audio")).toString()), m_sound);
            }
            if (c.value(QStringLiteral("type")) == QStringLiteral("TextNote")) {
                ++withText;
                EXPECT_EQ(c.value(QStringLiteral("text")).toString(), QStringLiteral("Read this"));
            }
        }
        withSound += sound;
        EXPECT_EQ(n->highlight_style(),
                  sound ? QStringLiteral("quills-annotation0") : QStringLiteral("quills-annotation1c"));
        // The sound belongs to page 1 only: the other attachment is no sound and is left out.
        if (sound) {
            EXPECT_EQ(n->startpage().toInt(), 1);
        }
    }
    EXPECT_EQ(withSound, 2); // the ink under it and the attachment itself
    EXPECT_EQ(withText, 1);
    // The import saved what it made, its pictures' cache copies under their own names with no
    // temporary copy left; each annotation is its own undo step.
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges());
    for (QlBookNote *n : notes) {
        for (const QString &hash : {n->highlights().first().toMap().value(QStringLiteral("paint")).toString(),
                                    n->highlight_pic().value(QStringLiteral("paint")).toString()})
            EXPECT_TRUE(QFile::exists(QlStorePaths::mediaCachePath(hash))) << hash.toStdString();
    }
    EXPECT_TRUE(QDir(QlStorePaths::mediaCacheFolder())
                    .entryList({QStringLiteral("*.part*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    int undone = 0;
    while (undone < 10 && QlUndoManager::sharedInstance()->canUndo() && !imported().isEmpty()) {
        const qsizetype before = imported().size();
        QlUndoManager::sharedInstance()->undo();
        EXPECT_EQ(imported().size(), before - 1) << undone;
        ++undone;
    }
    EXPECT_EQ(undone, 6);
    while (QlUndoManager::sharedInstance()->canRedo())
        QlUndoManager::sharedInstance()->redo();
    ASSERT_EQ(imported().size(), 6);

    // Again: nothing new, no media left behind, and the count says so.
    const qsizetype media = tool->allMedias().size();
    EXPECT_EQ(reader->importPdfAnnots(), 0);
    EXPECT_EQ(imported().size(), 6);
    EXPECT_EQ(tool->allMedias().size(), media);
}

// With every new thread refused every annotation is still imported with its pictures, encoded
// where the import runs: encodings handed to threads that never came were waited for for ever.
// This program runs the test again as a child whose threads are refused.
TEST_F(AnnotationImportTest, EveryAnnotationIsImportedWhenThreadsAreRefused)
{
    RUN_AS_THREAD_REFUSING_CHILD();
    ASSERT_FALSE(m_sound.isEmpty()) << "the clip encoder is not available";
    REFUSE_THREADS_OR_SKIP();
    EXPECT_EQ(reader->importPdfAnnots(), 6);
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = imported();
    ASSERT_EQ(notes.size(), 6);
    for (QlBookNote *n : notes) {
        ASSERT_EQ(n->highlights().size(), 1);
        EXPECT_TRUE(tool->hasMedia(
            n->highlights().first().toMap().value(QStringLiteral("paint")).toString()));
        EXPECT_TRUE(tool->hasMedia(n->highlight_pic().value(QStringLiteral("paint")).toString()));
    }
}

// The two inks share their shape and differ in colour only: pictures met again in one import
// are encoded once, so each must still come out in its own colour.
TEST_F(AnnotationImportTest, InksOfOneShapeInTwoColoursKeepTheirOwnPictures)
{
    ASSERT_EQ(reader->importPdfAnnots(), 6);
    auto tool = QlModelTool::globalInstance();
    // The largest overlay of each page is its ink.
    QMap<int, std::pair<qreal, QString>> inks;
    for (QlBookNote *n : imported()) {
        const QVariantMap overlay = n->highlights().first().toMap();
        const QSizeF size = overlay.value(QStringLiteral("size")).toSizeF();
        const int page = n->startpage().toInt();
        if (size.width() * size.height() > inks.value(page).first)
            inks[page] = {size.width() * size.height(), overlay.value(QStringLiteral("paint")).toString()};
    }
    ASSERT_EQ(inks.size(), 2);
    EXPECT_NE(inks.value(1).second.toStdString(), inks.value(2).second.toStdString());
    const auto strokes = [&](int page) {
        const QImage image = QImage::fromData(tool->getMediaFromHash(inks.value(page).second), "PNG");
        int red = 0, green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 64)
                    continue;
                red += c.red() > c.green() + 40;
                green += c.green() > c.red() + 40;
            }
        return std::pair{red, green};
    };
    const auto [red1, green1] = strokes(1);
    const auto [red2, green2] = strokes(2);
    EXPECT_GT(red1, 20);
    EXPECT_EQ(green1, 0);
    EXPECT_GT(green2, 20);
    EXPECT_EQ(red2, 0);
}

TEST_F(AnnotationImportTest, FindKeyTakesTheNearestValueOnly)
{
    const QVariantMap entry{{QStringLiteral("EF"), 1},
                            {QStringLiteral("FS"), QVariantMap{{QStringLiteral("EF"), 2}}}};
    EXPECT_EQ(BookViewController::findKeyInEntry(QStringLiteral("EF"), entry), QVariantList{1});
    const QVariantList nested{QVariantMap{{QStringLiteral("A"), QVariantMap{{QStringLiteral("EF"), 3}}}},
                              QVariantMap{{QStringLiteral("EF"), 4}}};
    EXPECT_EQ(BookViewController::findKeyInEntry(QStringLiteral("EF"), nested), (QVariantList{3, 4}));
    EXPECT_TRUE(BookViewController::findKeyInEntry(QStringLiteral("EF"), QStringLiteral("EF")).isEmpty());
}

TEST_F(AnnotationImportTest, ADocumentWithoutAnnotationsMakesNothing)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("plain")));
    QFile::remove(pdf);
    ASSERT_TRUE(QFile::copy(seltest::writeTextPages(QDir(m_dir.path()).filePath(QStringLiteral("plain"))), pdf));
    openReader();
    EXPECT_EQ(reader->importPdfAnnots(), 0);
    EXPECT_TRUE(imported().isEmpty());
}

} // namespace
