// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../ExportFixture.h"

#include <db/QlModelTool.h>
#include <export/anki/AnkiExportOperation.h>
#include <export/anki/AnkiPackageReader.h>
#include <export/anki/RichTextFolder.h>

#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include "../../support/ChildProcess.h"
#include "../../support/MediaPictures.h"
#include "../../support/ThreadRefusal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace exporttest;

// Each note of a package in id order, as the independent reader finds it: its guid and, for each
// of `texts`, whether its fields hold it ("True" or "False").
QStringList notesHolding(const QString &package, const QStringList &texts)
{
    QTemporaryDir out;
    int code = 0;
    const QString listed = runPython("import os, sqlite3, sys, zipfile\n"
                                     "zipfile.ZipFile(sys.argv[1]).extract('collection.anki2', sys.argv[2])\n"
                                     "db = sqlite3.connect(os.path.join(sys.argv[2], 'collection.anki2'))\n"
                                     "for guid, flds in db.execute('SELECT guid, flds FROM notes ORDER BY id'):\n"
                                     "    print(guid, *[t in flds for t in sys.argv[3:]])\n",
                                     QStringList{package, out.path()} + texts, &code);
    EXPECT_EQ(code, 0) << listed.toStdString();
    return listed.split('\n', Qt::SkipEmptyParts);
}

class FlashcardExportOperation : public ExportFixture
{
protected:
    // The rich-text folder export of these notes into the folder "Notes" of the test's folder.
    ExportOperation::Outcome exportRichTextFolder(const QStringList &noteIds)
    {
        installFlashcardExporters();
        auto op = ExportOperations::make("DEVONthink", {{"topic", kTopic},
                                                        {"config", QVariantMap{}},
                                                        {"noteIds", noteIds},
                                                        {"title", "Notes"}});
        EXPECT_TRUE(op);
        if (!op)
            return {};
        prompts->answer = QDir(m_dir.path()).filePath("Notes");
        return runExport(op);
    }

    // Runs the operation on this (the main) thread, hand-over and all, without a queue's thread.
    ExportOperation::Outcome runHere(const std::shared_ptr<ExportOperation> &operation)
    {
        operation->setPrompts(prompts);
        operation->started();
        operation->run();
        QCoreApplication::processEvents();
        return operation->outcome();
    }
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

// A notebook exported on the thread whose context holds an unsaved edit of a note shows the
// note as edited (the notes are not read from the saved store alone), both when the notebook
// is named and when its notes are; the others as saved.
TEST_F(FlashcardExportOperation, NotesEditedAndNotSavedAreExportedAsEdited)
{
    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    addNote(1, {{"notetitle", "Saved one"}});
    addNote(2, {{"notetitle", "Saved two"}, {"highlight_text", "An **excerpt**"}});
    save();
    installFlashcardExporters();
    for (const bool byIds : {false, true}) {
        QlBookNote *edited = tool()->getNoteFromId(nid(1));
        ASSERT_TRUE(edited);
        edited->setNotetitle(QString("Edited %1").arg(byIds));
        QVariantMap request{{"topic", kTopic}, {"config", QVariantMap{{"ExportMindMap", false}}}, {"title", "Deck"}};
        if (byIds)
            request.insert("noteIds", QStringList{nid(2), nid(1)});
        auto op = ExportOperations::make("Anki", request);
        ASSERT_TRUE(op);
        prompts->answer = QDir(m_dir.path()).filePath(QString("edited%1.apkg").arg(byIds));
        const ExportOperation::Outcome outcome = runHere(op);
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        const QString one = nid(1) + " True False False", two = nid(2) + " False False True";
        EXPECT_EQ(notesHolding(prompts->answer, {"Edited", "Saved one", "Saved two"}),
                  byIds ? QStringList({two, one}) : QStringList({one, two}));
    }
}

// A notebook's cards come in the order its notes were taken, not the order they came into the
// store (notes merged from a package or synced arrive in any order), read from the whole
// notebook's rows, from its focus branch's records, and with an edit waiting unsaved; notes
// named by id keep the order named.
TEST_F(FlashcardExportOperation, CardsComeInTheOrderTheNotesWereTaken)
{
    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Stored 1, 2, 3, 4; taken 3, 1, 4, 2; the outline (the notebook's links) 2, 4, 3, 1.
    const int taken[] = {2, 4, 1, 3};
    for (int n = 1; n <= 4; ++n)
        addNote(n, {{"notetitle", QString("Note %1").arg(n)}, {"highlight_date", base.addSecs(taken[n - 1] * 60)}});
    QlTopic *topic = tool()->getTopicFromId(kTopic);
    ASSERT_TRUE(topic);
    topic->setMindlinks(QStringList{nid(2), nid(4), nid(3), nid(1)}.join('|'));
    save();
    installFlashcardExporters();
    const auto guids = [](const QStringList &listed) {
        QStringList out;
        for (const QString &line : listed)
            out << line.section(' ', 0, 0);
        return out;
    };
    const QStringList byDate{nid(3), nid(1), nid(4), nid(2)};
    const struct
    {
        const char *what;
        QVariantMap config;
        QStringList ids;
        bool unsavedEdit;
        QStringList expected;
    } cases[] = {
        {"the whole notebook", {{"onlyFocus", false}}, {}, false, byDate},
        {"its focus branch", {{"onlyFocus", true}}, {}, false, byDate},
        {"with an edit unsaved", {{"onlyFocus", false}}, {}, true, byDate},
        {"notes by id", {{"onlyFocus", false}}, {nid(2), nid(1), nid(4)}, false, {nid(2), nid(1), nid(4)}},
    };
    int run = 0;
    for (const auto &c : cases) {
        if (c.unsavedEdit)
            tool()->getNoteFromId(nid(2))->setNotetitle("Edited");
        QVariantMap config = c.config;
        config.insert("ExportMindMap", false);
        QVariantMap request{{"topic", kTopic}, {"config", config}, {"title", "Deck"}};
        if (!c.ids.isEmpty())
            request.insert("noteIds", c.ids);
        auto op = ExportOperations::make("Anki", request);
        ASSERT_TRUE(op);
        prompts->answer = QDir(m_dir.path()).filePath(QString("order%1.apkg").arg(run++));
        const ExportOperation::Outcome outcome = runHere(op);
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << c.what << outcome.reason.toStdString();
        EXPECT_EQ(guids(notesHolding(prompts->answer, {"Note"})).join(' ').toStdString(),
                  c.expected.join(' ').toStdString())
            << c.what;
    }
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
// mind-map picture has the proportions of its branch, drawn on a white page that its dark
// parts stand out on.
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
        for (const QImage &map : {tall, flat}) {
            qsizetype light = 0, dark = 0;
            for (int y = 0; y < map.height(); y += 4)
                for (int x = 0; x < map.width(); x += 4) {
                    const int grey = qGray(map.pixel(x, y));
                    light += grey > 230;
                    dark += grey < 160;
                }
            const qsizetype all = qsizetype((map.width() + 3) / 4) * ((map.height() + 3) / 4);
            EXPECT_GT(light, all / 2) << "the map's page is not white";
            EXPECT_GT(dark, 0) << "nothing of the map shows on its page";
        }
    }
}

// The excerpt pictures are drawn on other threads ahead of the cards, the first ones while the
// notebook's notes are still being read: across more pictured notes than are drawn before the
// notes are read and than are drawn ahead at a time, each card still shows its own note's
// picture, its question side with the mask layer where the note has one and its answer side
// without.
TEST_F(FlashcardExportOperation, EveryCardShowsItsOwnNotesPictureWhenTheyAreDrawnAhead)
{
    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QString mask = testpictures::storeMedia(
        *tool(), testpictures::maskLayer({40, 20}, {0, 0, 20, 20}, 0xff000000));

    const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::white};
    struct Expected
    {
        QColor colour;
        bool masked;
    };
    QMap<QString, Expected> expected; // by note id
    for (int n = 1; n <= 450; ++n) {
        if (n % 3 != 0) {
            addNote(n, {{"notetitle", QString("Plain %1").arg(n)}});
            continue;
        }
        // Every picture its own medium (its blue a step apart), so no note finds another's fetched.
        QColor colour = palette[(n / 3) % 7];
        colour.setBlue(colour.blue() > 127 ? colour.blue() - n / 3 : colour.blue() + n / 3);
        const bool masked = (n / 3) % 4 < 2;
        QVariantMap picture{{"paint", addPicture(40, 20, colour)}, {"size", QSizeF(40, 20)}};
        if (masked)
            picture.insert("mask", mask);
        addNote(n, {{"notetitle", QString("Picture %1").arg(n)}, {"highlight_pic", picture}});
        expected.insert(nid(n), {colour, masked});
    }
    topic()->setOptions({{"maskHighlighting", true}});
    save();
    installFlashcardExporters();
    auto op = ExportOperations::make("Anki", {{"topic", kTopic}, {"config", QVariantMap{{"ExportMindMap", false}}},
                                              {"title", "Deck"}});
    ASSERT_TRUE(op);
    prompts->answer = QDir(m_dir.path()).filePath("ahead.apkg");
    const ExportOperation::Outcome outcome = runExport(op);
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();

    // Each card's question picture (first field) and answer picture (the answer's first field).
    QTemporaryDir out;
    int code = 0;
    const QString listed = runPython(
        "import json, os, re, sqlite3, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "number = {name: n for n, name in json.loads(z.read('media')).items()}\n"
        "z.extract('collection.anki2', sys.argv[2])\n"
        "db = sqlite3.connect(os.path.join(sys.argv[2], 'collection.anki2'))\n"
        "for guid, flds in db.execute('SELECT guid, flds FROM notes'):\n"
        "    fields = flds.split('\\x1f')\n"
        "    for side, field in (('q', fields[0]), ('a', fields[3])):\n"
        "        for name in re.findall(r\"<img src='([0-9a-f]{32}[.]jpg)'\", field):\n"
        "            z.extract(number[name], sys.argv[2])\n"
        "            print(guid, side, os.path.join(sys.argv[2], number[name]))\n",
        {prompts->answer, out.path()}, &code);
    ASSERT_EQ(code, 0) << listed.toStdString();
    auto near = [](QRgb pixel, const QColor &colour) {
        return std::abs(qRed(pixel) - colour.red()) < 60 && std::abs(qGreen(pixel) - colour.green()) < 60 &&
               std::abs(qBlue(pixel) - colour.blue()) < 60;
    };
    QMap<QString, QString> sides; // note id -> the sides seen, in order
    for (const QString &line : listed.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        ASSERT_TRUE(expected.contains(parts[0])) << "a picture on a note without one: " << line.toStdString();
        const Expected e = expected.value(parts[0]);
        const QImage image(parts[2]);
        ASSERT_FALSE(image.isNull()) << line.toStdString();
        const bool question = parts[1] == "q";
        EXPECT_TRUE(near(image.pixel(35, 10), e.colour)) << line.toStdString();
        if (question && e.masked)
            EXPECT_LT(qGray(image.pixel(5, 10)), 60) << line.toStdString();
        else
            EXPECT_TRUE(near(image.pixel(5, 10), e.colour)) << line.toStdString();
        sides[parts[0]] += parts[1];
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(sides.value(it.key()), "qa") << it.key().toStdString();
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

// Notes asked for by id in one request: an id named twice or unknown leaves one file per note,
// each the note of its id.
TEST_F(FlashcardExportOperation, RichTextNotesAskedForByIdAreTakenAsEachIdAlone)
{
    for (int n = 1; n <= 3; ++n)
        addNote(n, {{"notetitle", QString("Note %1").arg(n)}, {"startpage", n}, {"highlight_text", QString("marker%1end").arg(n)}});
    save();
    const ExportOperation::Outcome outcome =
        exportRichTextFolder({nid(3), "00000000-0000-4000-8000-00000000dead", nid(1), nid(3)});
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    const QStringList files = QDir(prompts->answer).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    const QString id = "_" + nid(1).left(8) + ".rtf";
    ASSERT_EQ(files, QStringList({"P0001_Note 1" + id, "P0003_Note 3" + id})) << files.join(", ").toStdString();
    for (int n : {1, 3}) {
        QFile f(QDir(prompts->answer).filePath(files.at(n / 2)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains(QString("marker%1end").arg(n).toLatin1())) << n;
    }
}

// A long request is read from the store a part at a time while the first files are made: runs
// of unknown ids longer than a part, an id named again far from its first, and unknown ids to
// the end still leave every note its own file, none lost where one part ends and the next
// begins, and the file the one of its id.
TEST_F(FlashcardExportOperation, RichTextNotesOfALongRequestAreEachWrittenOnce)
{
    constexpr int kNotes = 300;
    for (int n = 1; n <= kNotes; ++n)
        addNote(n, {{"notetitle", QString("Note %1").arg(n)}, {"highlight_text", QString("marker%1end").arg(n)}});
    save();
    auto unknown = [](int from, int count) {
        QStringList ids;
        for (int u = from; u < from + count; ++u)
            ids << QString("00000000-0000-4000-8000-0000ffff%1").arg(u, 4, 10, QLatin1Char('0'));
        return ids;
    };
    QStringList ids = unknown(0, 70);
    for (int n = kNotes; n > kNotes / 2; --n)
        ids << nid(n);
    ids << unknown(100, 200) << nid(kNotes);
    for (int n = 1; n <= kNotes / 2; ++n)
        ids << nid(n);
    ids << nid(7) << unknown(400, 130);
    const ExportOperation::Outcome outcome = exportRichTextFolder(ids);
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    // Only the notice of where the folder went.
    EXPECT_EQ(prompts->alerts, QStringList{"The export is saved.|It is at \u201C" + prompts->answer + "\u201D."})
        << prompts->alerts.join('\n').toStdString();
    const QDir folder(prompts->answer);
    const QString id = "_" + nid(1).left(8) + ".rtf";
    int written = 0;
    for (int n = 1; n <= kNotes; ++n) {
        QFile f(folder.filePath(QString("P0000_Note %1").arg(n) + id));
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no file for note " << n;
            continue;
        }
        ++written;
        const QByteArray rtf = f.readAll();
        EXPECT_TRUE(rtf.contains(QString("marker%1end").arg(n).toLatin1())) << n;
        EXPECT_EQ(rtf.count("marker"), 1) << n;
    }
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), written);
}

// Each note's package holds its own excerpt picture, drawn ahead of the note on the pool while
// earlier notes are built: a shared picture, a note without one and colours in turn would show
// a picture handed to the wrong note. The pattern runs over more notes than have their pictures
// read and their media fetched ahead at a time.
TEST_F(FlashcardExportOperation, RichTextPackagesHoldTheirOwnNotesPictures)
{
    const QString red = addPicture(40, 20, Qt::red), blue = addPicture(40, 20, Qt::blue),
                  green = addPicture(40, 20, Qt::green);
    const QList<QPair<QString, QColor>> pattern{{red, Qt::red},   {blue, Qt::blue}, {{}, {}},
                                                {red, Qt::red},   {green, Qt::green}, {blue, Qt::blue},
                                                {{}, {}},         {green, Qt::green}};
    QList<QPair<QString, QColor>> shown;
    for (int round = 0; round < 6; ++round)
        shown << pattern;
    shown.swapItemsAt(9, 10); // not a plain repetition
    QStringList ids;
    for (int n = 0; n < shown.size(); ++n) {
        QVariantMap values{{"notetitle", QString("Note %1").arg(n)}};
        if (!shown[n].first.isEmpty())
            values.insert("highlight_pic", QVariantMap{{"paint", shown[n].first}, {"size", QSizeF(40, 20)}});
        addNote(n + 1, values);
        ids << nid(n + 1);
    }
    save();
    const ExportOperation::Outcome outcome = exportRichTextFolder(ids);
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    const QDir folder(prompts->answer);
    for (int n = 0; n < shown.size(); ++n) {
        const QString stem = QString("P0000_Note %1_").arg(n) + nid(1).left(8);
        if (shown[n].first.isEmpty()) {
            EXPECT_TRUE(QFileInfo(folder.filePath(stem + ".rtf")).isFile()) << n;
            continue;
        }
        const QImage picture(folder.filePath(stem + ".rtfd/Picture 1.png"));
        ASSERT_FALSE(picture.isNull()) << n;
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        EXPECT_LT(std::abs(centre.red() - shown[n].second.red()) + std::abs(centre.green() - shown[n].second.green()) +
                      std::abs(centre.blue() - shown[n].second.blue()),
                  90)
            << n << " " << centre.name().toStdString();
        EXPECT_TRUE(QFileInfo(folder.filePath(stem + ".rtfd/TXT.rtf")).isFile()) << n;
    }
}

// Notes that come to one file name (same page, title and id start) are written while others
// are, yet the file holds the last of them in the order asked for, and every other name one note.
TEST_F(FlashcardExportOperation, RichTextNotesOfOneNameLeaveTheLastAskedFor)
{
    QStringList ids;
    for (int n = 1; n <= 24; ++n) {
        const QString title = n % 3 == 0 ? QString("Other %1").arg(n) : QString(n % 3 == 1 ? "Same" : "Twin");
        addNote(n, {{"notetitle", title}, {"startpage", 3}, {"highlight_text", QString("marker%1end").arg(n)}});
        ids << nid(n);
    }
    save();
    // Asked for last to first: the last "Same" asked for is note 1, the last "Twin" note 2.
    std::reverse(ids.begin(), ids.end());
    const ExportOperation::Outcome outcome = exportRichTextFolder(ids);
    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    const QString stem = "_" + nid(1).left(8) + ".rtf";
    auto markers = [&](const QString &file) {
        QFile f(QDir(prompts->answer).filePath(file));
        const QByteArray rtf = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        QStringList found;
        for (int n = 1; n <= 24; ++n)
            if (rtf.contains(QString("marker%1end").arg(n).toLatin1()))
                found << QString::number(n);
        return found.join(',');
    };
    EXPECT_EQ(markers("P0003_Same" + stem), "1");
    EXPECT_EQ(markers("P0003_Twin" + stem), "2");
    for (int n = 3; n <= 24; n += 3)
        EXPECT_EQ(markers(QString("P0003_Other %1").arg(n) + stem), QString::number(n));
    EXPECT_EQ(QDir(prompts->answer).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 10);
}

// A note whose file the file system refuses is reported, and only it: the notes around it are
// written, and nothing is left of the refused file or package. The refusal is the file system's
// own: files may not grow past a size limit while the export runs (the signal for it ignored,
// so the write fails instead), and only the notes of a long text make files that large.
TEST_F(FlashcardExportOperation, RichTextNotesNotWrittenAreReportedAndTheOthersWritten)
{
    constexpr rlim_t kLimit = 64 * 1024;
    const QString paint = addPicture(40, 20, Qt::red);
    const QString longText = QString("a long text ").repeated(kLimit / 6);
    const struct
    {
        const char *title;
        bool picture, longText;
    } notes[] = {{"Short", false, false},
                 {"Long", false, true},
                 {"Short picture", true, false},
                 {"Long picture", true, true},
                 {"After", false, false}};
    QStringList ids;
    int n = 0;
    for (const auto &note : notes) {
        QVariantMap values{{"notetitle", note.title}, {"highlight_text", note.longText ? longText : "short"}};
        if (note.picture)
            values.insert("highlight_pic", QVariantMap{{"paint", paint}, {"size", QSizeF(40, 20)}});
        addNote(++n, values);
        ids << nid(n);
    }
    save();

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < kLimit)
        GTEST_SKIP() << "file sizes are limited below the test's limit already";
    struct Limited
    {
        rlimit restore;
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ~Limited()
        {
            ::setrlimit(RLIMIT_FSIZE, &restore);
            std::signal(SIGXFSZ, handler);
        }
    } limited{before};
    struct rlimit small = before;
    small.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportOperation::Outcome outcome = exportRichTextFolder(ids);
    ::setrlimit(RLIMIT_FSIZE, &before);

    ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
    EXPECT_EQ(prompts->alerts, QStringList({"Some notes could not be written.|Long\nLong picture",
                                            "The export is saved.|It is at \u201C" + prompts->answer + "\u201D."}));
    const QString id = "_" + nid(1).left(8);
    EXPECT_EQ(filesBelow(prompts->answer),
              QStringList({"P0000_After" + id + ".rtf", "P0000_Short picture" + id + ".rtfd/Picture 1.png",
                           "P0000_Short picture" + id + ".rtfd/TXT.rtf", "P0000_Short" + id + ".rtf"}));
    EXPECT_EQ(QDir(prompts->answer).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// With every new thread refused, the package and the rich-text folder are still made whole,
// their work done on the export's thread, instead of waiting for ever for pool threads that
// never started. This program runs the test again as a child whose threads are refused (a child
// process started afresh, not a fork of this one, whose other threads may hold a lock at the
// fork); the parent waits for it a bounded time and reads what it made with Python's readers.
// A note standing for another shows that note's comments in its card, whether the notebook or
// its notes are named and whichever thread exports: the exporters resolve every note's
// reference before they read it (a look-up by id off the main thread leaves it unresolved).
TEST_F(FlashcardExportOperation, AReferenceNoteShowsItsTargetsCommentsOnEveryThread)
{
    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    addNote(1, {{"notetitle", "Target"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "Target comment"}}}}});
    addNote(2, {{"notetitle", "Stand-in"}, {"evernoteid", nid(1)}});
    save();
    installFlashcardExporters();
    const struct
    {
        bool byIds;
        bool onQueue;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("by ids %1, on a queue %2").arg(c.byIds).arg(c.onQueue).toStdString());
        QVariantMap request{{"topic", kTopic}, {"config", QVariantMap{{"onlyFocus", false}}}, {"title", "Deck"}};
        if (c.byIds)
            request.insert("noteIds", QStringList{nid(1), nid(2)});
        auto op = ExportOperations::make("Anki", request);
        ASSERT_TRUE(op);
        prompts->answer = QDir(m_dir.path()).filePath(QString("ref%1%2.apkg").arg(c.byIds).arg(c.onQueue));
        const ExportOperation::Outcome outcome = c.onQueue ? runExport(op) : runHere(op);
        ASSERT_EQ(outcome.status, ExportOperation::Status::Saved) << outcome.reason.toStdString();
        EXPECT_EQ(notesHolding(prompts->answer, {"Target comment"}),
                  QStringList({nid(1) + " True", nid(2) + " True"}));
    }
}

TEST_F(FlashcardExportOperation, PackageAndRichTextFolderAreMadeWhenThreadsAreRefused)
{
    constexpr int kNotes = 100; // more than the pools hold in flight
    const char *outVariable = "CORVANELLE_REFUSED_THREADS_OUT";
    if (testsupport::inThreadRefusingChild()) {
        testsupport::armThreadRefusingChildAlarm();
        const QString out = qEnvironmentVariable(outVariable);
        const QString paint = addPicture(40, 20, Qt::red), mask = addPicture(40, 20, Qt::black);
        for (int n = 1; n <= kNotes; ++n) {
            // Notes 1 and 2 come to one file name, written one after the other.
            QVariantMap values{{"notetitle", QString("Note %1").arg(n == 2 ? 1 : n)},
                               {"highlight_text", QString("The **answer** %1").arg(n)}};
            if (n % 4 == 0) {
                QVariantMap picture{{"paint", paint}, {"size", QSizeF(40, 20)}};
                if (n % 8 == 0)
                    picture.insert("mask", mask);
                values.insert("highlight_pic", picture);
            }
            addNote(n, values);
        }
        topic()->setOptions({{"maskHighlighting", true}});
        save();
        installFlashcardExporters();
        REFUSE_THREADS_OR_SKIP();
        for (const auto &[format, name] : {std::pair{"Anki", "deck.apkg"}, std::pair{"DEVONthink", "Notes"}}) {
            auto op = ExportOperations::make(
                format, {{"topic", kTopic},
                         {"config", QVariantMap{{"onlyFocus", false}, {"ExportMindMap", false}}},
                         {"title", "Deck"}});
            ASSERT_TRUE(op);
            prompts->answer = QDir(out).filePath(name);
            const ExportOperation::Outcome outcome = runHere(op);
            EXPECT_EQ(outcome.status, ExportOperation::Status::Saved) << format << ": " << outcome.reason.toStdString();
        }
        return;
    }

    if (runPython("print('ok')", {}).trimmed() != "ok")
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    QProcessEnvironment env;
    env.insert(outVariable, m_dir.path());
    ASSERT_THREAD_REFUSING_CHILD_PASSED(testsupport::runWithThreadsRefused(env, 90));

    // Every note's first card, and every medium the map names in the zip.
    int code = 0;
    const QString read = runPython(
        "import json, os, sqlite3, sys, zipfile\n"
        "z = zipfile.ZipFile(os.path.join(sys.argv[1], 'deck.apkg'))\n"
        "names = set(z.namelist())\n"
        "media = json.loads(z.read('media'))\n"
        "z.extract('collection.anki2', sys.argv[1])\n"
        "db = sqlite3.connect(os.path.join(sys.argv[1], 'collection.anki2'))\n"
        "guids = {g for (g,) in db.execute('SELECT guid FROM notes') if '_' not in g}\n"
        "print(len(guids), len(media) > 0, sum(n not in names for n in media))\n",
        {m_dir.path()}, &code);
    ASSERT_EQ(code, 0) << read.toStdString();
    EXPECT_EQ(read.trimmed(), QString("%1 True 0").arg(kNotes));

    const QDir folder(m_dir.filePath("Notes"));
    const QStringList entries = folder.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries.size(), kNotes - 1) << entries.join(", ").toStdString();
    for (int n = 4; n <= kNotes; n += 4)
        EXPECT_TRUE(QFileInfo(folder.filePath(QString("P0000_Note %1_").arg(n) + nid(1).left(8) +
                                              ".rtfd/Picture 1.png"))
                        .isFile())
            << n;
}

} // namespace
