// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../../db/NotebookFixture.h"

#include <export/anki/AnkiPackage.h>

#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <MessageCapture.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// An independent reader of the package: Python's zipfile, sqlite3 and json. Prints one JSON
// object with what it found.
const char kReader[] = R"PY(
import json, re, sqlite3, sys, tempfile, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
media = json.loads(z.read("media").decode("utf-8"))
d = tempfile.mkdtemp()
z.extract("collection.anki2", d)
db = sqlite3.connect(os.path.join(d, "collection.anki2"))
integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
schema = {t: [r[1] for r in db.execute("PRAGMA table_info(%s)" % t)] for t in ("col", "notes", "cards", "revlog", "graves")}
models = json.loads(db.execute("SELECT models FROM col").fetchone()[0])
decks = json.loads(db.execute("SELECT decks FROM col").fetchone()[0])
conf = json.loads(db.execute("SELECT conf FROM col").fetchone()[0])
model = list(models.values())[0]
notes = db.execute("SELECT guid, flds, tags, mid, sfld, csum FROM notes ORDER BY id").fetchall()
cards = db.execute("SELECT nid, did FROM cards ORDER BY id").fetchall()
sounds = sorted(set(s for n in notes for s in re.findall(r"\[sound:([^\]]+)\]", n[1])))
referenced = sorted(set(s for n in notes for s in re.findall(r"src='([^']+)'", n[1])))
print(json.dumps({
  "names": sorted(names), "media": media, "integrity": integrity, "schema": schema,
  "fields": [f["name"] for f in model.get("flds", [])], "templates": len(model.get("tmpls", [])),
  "mid": model.get("id", 0), "curModel": conf.get("curModel"), "decks": sorted(v["name"] for v in decks.values()),
  "guids": [n[0] for n in notes], "mids": sorted(set(n[3] for n in notes)),
  "fieldCounts": sorted(set(n[1].count("\x1f") + 1 for n in notes)),
  "tags": [n[2] for n in notes], "cards": len(cards), "cardNotes": len(set(c[0] for c in cards)),
  "sounds": sounds, "referenced": referenced}))
)PY";

class AnkiPackageTest : public dbtest::NotebookFixture
{
protected:
    QlBookNote *make(const QString &id, const QVariantMap &values)
    {
        QVariantMap v = values;
        v.insert("noteid", id);
        v.insert("topicid", dbtest::topicA);
        return insertNote(mainContext(), v);
    }
    QJsonObject readBack(const QString &path)
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return {};
        QProcess p;
        p.start(python, {"-c", QString::fromUtf8(kReader), path});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    // The package of these notes as read back: its rows' guid, fields and tags in order
    // ("rows"), and the digest of every entry but the collection by name ("entries").
    QJsonObject rowsAndEntries(const QList<QlBookNote *> &notes, const AnkiPackage::Options &options,
                               const AnkiNoteHtml::Services &s)
    {
        static const QString reader = QStringLiteral(R"PY(
import hashlib, json, os, sqlite3, sys, tempfile, zipfile
z = zipfile.ZipFile(sys.argv[1])
d = tempfile.mkdtemp()
z.extract("collection.anki2", d)
db = sqlite3.connect(os.path.join(d, "collection.anki2"))
print(json.dumps({"rows": [list(r) for r in db.execute("SELECT guid, flds, tags FROM notes ORDER BY id")],
                  "entries": {n: hashlib.sha1(z.read(n)).hexdigest() for n in z.namelist() if n != "collection.anki2"}}))
)PY");
        QTemporaryDir work;
        const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
        EXPECT_TRUE(written.ok()) << written.error().message.toStdString();
        if (!written.ok())
            return QJsonObject();
        QProcess p;
        p.start(QStandardPaths::findExecutable("python3"), {"-c", reader, written->path});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
};

TEST_F(AnkiPackageTest, PackageReadsBackWithItsNoteTypeCardsAndMedia)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QVariantList masks{QVariantMap{{"rect", QRectF(0, 0, 0.5, 0.5)}},
                             QVariantMap{{"rect", QRectF(0.5, 0.5, 0.5, 0.5)}}};
    QList<QlBookNote *> notes{
        make("note-cloze", {{"highlight_text", "The **capital** of France"}, {"notes", QVariantList{
             QVariantMap{{"type", "TextNote"}, {"text", "Paris #geo"}},
             QVariantMap{{"type", "AudioNote"}, {"audio", "snd1"}, {"mp3", true}}}}}),
        make("note-pic", {{"highlight_pic", QVariantMap{{"paint", "pic1"}, {"size", QSizeF(40, 20)}}}}),
    };
    notes[0]->setPrimitiveValue("notes_text", "Paris #geo");
    AnkiNoteHtml::Services s;
    s.hasMedia = [](const QString &h) { return h == "pic1"; };
    s.media = [](const QString &h) { return QByteArray("ID3 sound ") + h.toUtf8(); };
    s.maskRects = [&](QlBookNote *n) { return n->noteid() == "note-pic" ? masks : QVariantList(); };
    s.renderPicture = [](const QVariantMap &, bool, bool) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    };
    AnkiPackage::Options options;
    options.title = "Geo \"deck\"";
    options.topicid = dbtest::topicA;
    options.styleSheet = ".card{color:\"#000\"}\\ \r\n";
    QTemporaryDir work;
    const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(written->cards, 3);
    EXPECT_EQ(written->failedRows, 0);

    const QJsonObject r = readBack(written->path);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(r["integrity"].toString(), "ok");
    EXPECT_EQ(r["schema"].toObject()["notes"].toArray().size(), 11);
    EXPECT_EQ(r["schema"].toObject()["cards"].toArray().size(), 18);
    EXPECT_EQ(r["fields"].toVariant().toStringList(),
              QStringList({"Front", "ClozeFront", "TextFront", "Back", "ClozeBack", "TextBack",
                           "Remarks", "CVLink", "CVMindMap"}));
    EXPECT_EQ(r["templates"].toInt(), 1);
    EXPECT_EQ(r["curModel"].toString(), "1398130163168");
    EXPECT_EQ(r["decks"].toVariant().toStringList(), QStringList({"Default", "Geo _deck_"}));
    EXPECT_EQ(r["guids"].toVariant().toStringList(), QStringList({"note-cloze", "note-pic", "note-pic_1"}));
    EXPECT_EQ(r["mids"].toArray().size(), 1);
    EXPECT_EQ(r["mids"].toArray().at(0).toInteger(), r["mid"].toInteger());
    EXPECT_EQ(r["fieldCounts"].toVariant().toList(), QVariantList({9}));
    EXPECT_EQ(r["tags"].toArray().at(0).toString(), " geo ");
    EXPECT_EQ(r["cards"].toInt(), 3);
    EXPECT_EQ(r["cardNotes"].toInt(), 3);

    // Every medium named in the map is in the zip, every zip entry is the map's, the database
    // or the map itself, and every sound and picture a card uses is listed.
    const QJsonObject media = r["media"].toObject();
    QStringList expectedNames{"collection.anki2", "media"};
    QStringList mediaNames;
    for (auto it = media.begin(); it != media.end(); ++it) {
        expectedNames << it.key();
        mediaNames << it.value().toString();
    }
    expectedNames.sort();
    EXPECT_EQ(r["names"].toVariant().toStringList(), expectedNames);
    for (const QVariant &name : r["sounds"].toVariant().toList())
        EXPECT_TRUE(mediaNames.contains(name.toString())) << name.toString().toStdString();
    for (const QVariant &name : r["referenced"].toVariant().toList())
        EXPECT_TRUE(mediaNames.contains(name.toString())) << name.toString().toStdString();
    EXPECT_TRUE(mediaNames.contains("snd1.mp3"));

    // A second export of the same notebook keeps deck, guids and note type.
    QTemporaryDir again;
    const Result<AnkiPackage::Outcome> second = AnkiPackage::write(notes, options, s, again.path());
    ASSERT_TRUE(second.ok());
    const QJsonObject r2 = readBack(second->path);
    EXPECT_EQ(r2["mid"].toInteger(), r["mid"].toInteger());
    EXPECT_EQ(r2["guids"], r["guids"]);
}

// A notebook of many pictures: every medium of the map is in the zip once, under its number,
// with the bytes the cards name (JPEG pictures, SVG overlays), pictures stored as they are and
// overlays deflated, however many the archive takes while the cards are made.
TEST_F(AnkiPackageTest, ManyMediaAreEachInTheZipOnceStoredOrDeflatedByKind)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    constexpr int kPictured = 150;
    QList<QlBookNote *> notes;
    for (int i = 0; i < kPictured; ++i)
        notes << make(QString("n%1").arg(i), {{"highlight_pic", QVariantMap{{"paint", QString("pic%1").arg(i)},
                                                                          {"size", QSizeF(40, 20)}}}});
    AnkiNoteHtml::Services s;
    s.hasMedia = [](const QString &h) { return h.startsWith("pic"); };
    s.renderPicture = [](const QVariantMap &picture, bool, bool cardForm) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(picture.value("paint").toString().mid(3).toInt() * 2, 200, cardForm ? 120 : 240));
        return image;
    };
    AnkiPackage::Options options;
    options.title = "Deck";
    options.topicid = dbtest::topicA;
    QTemporaryDir work;
    MessageCapture warnings(MessageCapture::Options().warningsOnly());
    const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    // The collection is read through maps of its file as it grows: none may reach past its end.
    const QStringList warned = warnings.take();
    EXPECT_TRUE(warned.isEmpty()) << warned.join(QLatin1Char('\n')).toStdString();
    const QString reader = QStringLiteral(R"PY(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
media = json.loads(z.read("media").decode("utf-8"))
entries = {i.filename: i.compress_type for i in z.infolist()}
print(json.dumps({"media": media, "order": list(media), "entries": entries, "count": len(z.infolist()),
                  "jpeg": sorted(set(z.read(n)[:2].hex() for n, v in media.items() if v.endswith(".jpg"))),
                  "svg": sorted(set(z.read(n)[:5].decode() for n, v in media.items() if v.endswith(".svg")))}))
)PY");
    QProcess p;
    p.start(QStandardPaths::findExecutable("python3"), {"-c", reader, written->path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject media = r["media"].toObject(), entries = r["entries"].toObject();
    // Two pictures (question and answer) and one overlay a note.
    EXPECT_EQ(media.size(), 3 * kPictured);
    EXPECT_EQ(r["count"].toInt(), media.size() + 2); // each entry once, and only these
    EXPECT_TRUE(entries.contains("collection.anki2"));
    EXPECT_TRUE(entries.contains("media"));
    int pictures = 0, overlays = 0;
    for (auto it = media.begin(); it != media.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(entries.contains(it.key()));
        const QString name = it.value().toString();
        if (name.endsWith(".jpg")) {
            ++pictures;
            EXPECT_EQ(entries[it.key()].toInt(), 0); // stored
        } else {
            ++overlays;
            EXPECT_TRUE(name.endsWith(".svg"));
            EXPECT_EQ(entries[it.key()].toInt(), 8); // deflated
        }
    }
    EXPECT_EQ(pictures, 2 * kPictured);
    EXPECT_EQ(overlays, kPictured);
    // The map lists its numbers as texts in order ("10" before "9"), as it always has.
    QStringList numbers;
    for (int n = 0; n < media.size(); ++n)
        numbers << QString::number(n);
    numbers.sort();
    EXPECT_EQ(r["order"].toVariant().toStringList(), numbers);
    EXPECT_EQ(r["jpeg"].toVariant().toStringList(), QStringList({"ffd8"}));
    EXPECT_EQ(r["svg"].toVariant().toStringList(), QStringList({"<?xml"}));
}

// Whether the store holds a picture's media is asked once an export: the answers the caller
// brings (from listing the first pictures early) are not asked again, and give the package the
// store's answers give.
TEST_F(AnkiPackageTest, MediaKnownBeforehandAreNotAskedAgainAndGiveTheSamePackage)
{
    QList<QlBookNote *> notes;
    for (int i = 0; i < 40; ++i)
        notes << make(QString("n%1").arg(i),
                      {{"highlight_pic", QVariantMap{{"paint", QString(i % 4 == 3 ? "gone%1" : "pic%1").arg(i)},
                                                     {"size", QSizeF(40, 20)}}}});
    QStringList asked;
    AnkiNoteHtml::Services s;
    s.hasMedia = [&asked](const QString &h) {
        asked << h;
        return h.startsWith("pic");
    };
    s.mediaAmong = [&asked](const QStringList &hashes) {
        asked << hashes;
        QSet<QString> present;
        for (const QString &h : hashes)
            if (h.startsWith("pic"))
                present.insert(h);
        return present;
    };
    s.renderPicture = [](const QVariantMap &picture, bool, bool) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(picture.value("paint").toString().mid(3).toInt() * 7 % 360, 200, 200));
        return image;
    };
    const auto package = [&](const QHash<QString, bool> &known) {
        AnkiPackage::Options options;
        options.title = "Deck";
        options.topicid = dbtest::topicA;
        options.nowMs = 1700000000000;
        options.knownMedia = known;
        asked.clear();
        QTemporaryDir work;
        const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
        EXPECT_TRUE(written.ok()) << written.error().message.toStdString();
        return written.ok() ? readBack(written->path) : QJsonObject();
    };
    const QJsonObject asStored = package({});
    EXPECT_TRUE(asked.contains("pic0"));
    EXPECT_TRUE(asked.contains("gone3"));
    QHash<QString, bool> known;
    for (int i = 0; i < 20; ++i)
        known.insert(QString(i % 4 == 3 ? "gone%1" : "pic%1").arg(i), i % 4 != 3);
    const QJsonObject asKnown = package(known);
    for (const QString &hash : asked)
        EXPECT_FALSE(known.contains(hash)) << hash.toStdString();
    EXPECT_TRUE(asked.contains("pic20"));
    if (asStored.isEmpty())
        return; // no independent reader
    EXPECT_EQ(asKnown["media"], asStored["media"]);
    EXPECT_EQ(asKnown["referenced"], asStored["referenced"]);
    EXPECT_FALSE(asStored["referenced"].toArray().isEmpty());
}

TEST_F(AnkiPackageTest, ChosenNoteTypeFillsItsFieldsByTheMapping)
{
    QList<QlBookNote *> notes{make("n1", {{"notetitle", "Title"}, {"highlight_text", "Excerpt"}})};
    AnkiPackage::Options options;
    options.title = "Deck";
    options.topicid = dbtest::topicA;
    options.ankiTemplate = QStringLiteral(R"({"77":{"name":"Mine","flds":[{"name":"A"},{"name":"B"}]}})");
    options.fieldsMap = {"#NoteTitle;#NoteExcerpt", ""};
    QTemporaryDir work;
    const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, {}, work.path());
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QJsonObject r = readBack(written->path);
    EXPECT_EQ(r["mid"].toInteger(), 0); // the chosen text has no "id" field: as written
    EXPECT_EQ(r["mids"].toArray().at(0).toInteger(), 77);
    EXPECT_EQ(r["fieldCounts"].toVariant().toList(), QVariantList({2}));
}

// The package's cards are the cards its notes give made one after the other by the note HTML
// alone: texts rendered ahead of their cards (in batches, over more notes than are kept ahead
// at a time) change nothing, with emphasis masked or not, for a referred note's texts, an
// answer showing a linked note's excerpt in place of its own, and gaps in the list.
TEST_F(AnkiPackageTest, CardsAreTheCardsOfTheirNotesMadeOneByOne)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    QList<QlBookNote *> notes;
    QHash<QString, QlBookNote *> byId;
    for (int i = 0; i < 300; ++i) {
        QVariantMap v{{"highlight_text", QString("Excerpt %1 with **span %2** & <more>").arg(i).arg(i % 7)}};
        if (i % 3 == 0)
            v.insert("notetitle", QString("Title **%1**").arg(i % 5));
        QVariantList comments{QVariantMap{{"type", "TextNote"}, {"text", QString("Comment **%1**").arg(i % 4)}}};
        if (i % 10 == 1) // the answer shows this excerpt in place of the note's own, which reads the same
            comments << QVariantMap{{"type", "LinkNote"}, {"noteid", QString("n%1").arg(i - 1)},
                                    {"q_htext", QString("Excerpt %1 with span %2 & <more>").arg(i).arg(i % 7)}};
        v.insert("notes", comments);
        if (i % 25 == 7)
            v.insert("evernoteid", QString("n%1").arg(i - 7));
        QlBookNote *note = make(QString("n%1").arg(i), v);
        byId.insert(note->noteid(), note);
        notes << note;
        if (i % 50 == 20)
            notes << nullptr;
    }
    AnkiNoteHtml::Services s;
    s.noteById = [&](const QString &id) { return byId.value(id); };
    const QString flds = QStringLiteral(R"PY(
import json, os, sqlite3, sys, tempfile, zipfile
d = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extract("collection.anki2", d)
db = sqlite3.connect(os.path.join(d, "collection.anki2"))
print(json.dumps([r[0] for r in db.execute("SELECT flds FROM notes ORDER BY id")]))
)PY");
    for (const bool mask : {true, false}) {
        SCOPED_TRACE(mask ? "emphasis masked" : "emphasis shown");
        AnkiPackage::Options options;
        options.title = "Deck";
        options.topicid = dbtest::topicA;
        options.html.maskEmphasis = mask;
        QTemporaryDir work;
        const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        QProcess p;
        p.start(QStandardPaths::findExecutable("python3"), {"-c", flds, written->path});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QStringList rows = QJsonDocument::fromJson(p.readAllStandardOutput()).toVariant().toStringList();

        QTemporaryDir alone;
        AnkiNoteHtml builder(options.html, s, alone.path(), alone.path());
        QStringList expected;
        for (QlBookNote *note : std::as_const(notes)) {
            if (!note)
                continue;
            AnkiOcclusion::MaskState state;
            do
                expected << builder.getCardHtml(note, state).value("html").toString();
            while (state.hasMore);
        }
        ASSERT_EQ(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows.at(i), expected.at(i)) << "card " << i;
        EXPECT_TRUE(expected.join(QString()).contains(mask ? "{{c1::" : "<strong>"));
    }
}

// Cards made on the pool from what each note's input holds, their media numbered in note order
// afterwards, give the package cards made one after the other on the export's thread: the same
// rows, media map and media bytes. The notes mix every path a card takes: masked pictures drawn
// ahead (several cards a note), referred and linked notes, anchors, a linked picture and sounds
// (made on the export's thread in their turn), shared pictures, gaps in the list; and where no
// medium can be stored, neither names one.
TEST_F(AnkiPackageTest, CardsMadeOnThePoolGiveThePackageMadeOnTheExportsThread)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QVariantList twoMasks{QVariantMap{{"rect", QRectF(0, 0, 0.4, 0.4)}},
                                QVariantMap{{"rect", QRectF(0.5, 0.5, 0.4, 0.4)}}};
    QList<QlBookNote *> notes;
    QHash<QString, QlBookNote *> byId;
    for (int i = 0; i < 240; ++i) {
        QVariantMap v{{"highlight_text", QString("Excerpt %1 with **span %2**").arg(i).arg(i % 5)}};
        if (i % 4 == 0)
            v.insert("notetitle", QString("Title %1 & <b>").arg(i % 9));
        if (i % 6 == 0) // pictures shared by several notes
            v.insert("highlight_pic", QVariantMap{{"paint", QString("pic%1").arg(i % 4)}, {"mask", "m1"},
                                                  {"size", QSizeF(40, 20)}});
        QVariantList comments{QVariantMap{{"type", "TextNote"}, {"text", QString("Comment **%1**").arg(i % 3)}}};
        if (i % 10 == 3)
            comments << QVariantMap{{"type", "LinkNote"}, {"noteid", QString("n%1").arg(i - 3)},
                                    {"q_htext", QString("Excerpt %1 with span %2").arg(i).arg(i % 5)}};
        if (i % 40 == 13) // a linked picture: drawn on the export's thread
            comments << QVariantMap{{"type", "LinkNote"}, {"noteid", QString("n%1").arg(i - 1)},
                                    {"q_hpic", QVariantMap{{"paint", "pic2"}, {"size", QSizeF(40, 20)}}}};
        if (i % 30 == 7)
            comments << QVariantMap{{"type", "AudioNote"}, {"audio", QString("snd%1").arg(i % 2)}, {"mp3", true}};
        v.insert("notes", comments);
        if (i % 25 == 11) {
            v.insert("evernoteid", QString("n%1").arg(i - 5));
            if (i % 50 == 11)
                v.insert("zindex", 1 << 15); // a flashcard: its link back names the referred note
        }
        if (i % 8 == 5)
            v.insert("startpage", i % 8 + 1); // an anchor: the link back names its page
        QlBookNote *note = make(QString("n%1").arg(i), v);
        byId.insert(note->noteid(), note);
        notes << note;
        if (i % 70 == 30)
            notes << nullptr;
    }
    const auto drawn = [](const QVariantMap &picture, bool withMask, bool cardForm) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(picture.value("paint").toString().back().digitValue() * 60, 200, 200));
        if (withMask)
            image.setPixel(1, 1, qRgb(0, 0, 0));
        if (cardForm)
            image.setPixel(2, 2, qRgb(255, 255, 255));
        return image;
    };
    AnkiNoteHtml::Services s;
    s.noteById = [&](const QString &id) { return byId.value(id); };
    s.hasMedia = [](const QString &h) { return h.startsWith("pic"); };
    s.mediaAmong = [](const QStringList &hashes) {
        QSet<QString> present;
        for (const QString &h : hashes)
            if (h.startsWith("pic"))
                present.insert(h);
        return present;
    };
    s.media = [](const QString &h) { return QByteArray("ID3 sound ") + h.toUtf8(); };
    s.maskRects = [&](QlBookNote *n) { return n->highlight_pic().isEmpty() ? QVariantList() : twoMasks; };
    s.renderPicture = drawn;
    s.pictureWork = [&drawn](const QVariantMap &picture, bool withMask, bool cardForm) {
        return ExportOperation::PictureWork([=](mindmap::DecodedMedia *) { return drawn(picture, withMask, cardForm); });
    };
    s.anchorLabel = [](QlBookNote *anchor) { return QString("<%1> - page").arg(anchor->noteid()); };
    const auto package = [&](const AnkiPackage::Options &options) { return rowsAndEntries(notes, options, s); };
    struct Case
    {
        const char *name;
        bool maskEmphasis, maskHighlighting, multipleCards, cvLink;
    };
    for (const Case &c : {Case{"defaults", true, false, true, true}, Case{"mask layers, one card", true, true, false, true},
                          Case{"emphasis shown, no links", false, true, true, false}}) {
        SCOPED_TRACE(c.name);
        AnkiPackage::Options options;
        options.title = "Deck";
        options.topicid = dbtest::topicA;
        options.nowMs = 1700000000000;
        options.html.maskEmphasis = c.maskEmphasis;
        options.html.maskHighlighting = c.maskHighlighting;
        options.html.occlusion.multipleCards = c.multipleCards;
        options.html.exportCVLink = c.cvLink;
        options.cardThreads = 0;
        const QJsonObject serial = package(options);
        options.cardThreads = 3;
        const QJsonObject pooled = package(options);
        const QJsonArray rows = serial["rows"].toArray(), pooledRows = pooled["rows"].toArray();
        ASSERT_GE(rows.size(), 240);
        ASSERT_EQ(pooledRows.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(pooledRows.at(i), rows.at(i)) << "row " << i;
        EXPECT_EQ(pooled["entries"], serial["entries"]);
        EXPECT_GT(serial["entries"].toObject().size(), 10);
    }
    // The media go into the archive as they are made: an archive that cannot be made fails the
    // export, with its reason, rather than giving a package without them.
    for (const int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        QTemporaryDir work;
        QDir(work.path()).mkpath("Deck.apkg/taken"); // the package's name is a folder's
        AnkiPackage::Options options;
        options.title = "Deck";
        options.topicid = dbtest::topicA;
        options.cardThreads = threads;
        const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, s, work.path());
        ASSERT_FALSE(written.ok());
        EXPECT_FALSE(written.error().message.isEmpty());
    }
}

// The media of cards made on the pool are numbered in note order whether the pool's results
// are placed on a thread of their own or, from a note whose cards are made on the export's
// thread on, there: a package of many batches, every pictured note bringing new media and a
// sound now and then (made on the export's thread) handing the placing over and back, numbers
// each medium as the package made one card after the other does.
TEST_F(AnkiPackageTest, MediaAreNumberedInNoteOrderWhicheverThreadPlacesThem)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    QList<QlBookNote *> notes;
    for (int i = 0; i < 1500; ++i) {
        QVariantMap v{{"highlight_text", QString("Excerpt %1").arg(i)}};
        if (i % 3 == 0)
            v.insert("highlight_pic", QVariantMap{{"paint", QString("pic%1").arg(i)}, {"size", QSizeF(8, 4)}});
        if (i % 170 == 40) // in 9 of the 24 batches
            v.insert("notes", QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", QString("snd%1").arg(i)}, {"mp3", true}}});
        notes << make(QString("n%1").arg(i), v);
    }
    const auto drawn = [](const QVariantMap &picture, bool, bool cardForm) {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(QRgb(qHash(picture.value("paint").toString()) | (cardForm ? 0x80 : 0))));
        return image;
    };
    AnkiNoteHtml::Services s;
    s.hasMedia = [](const QString &h) { return h.startsWith("pic"); };
    s.media = [](const QString &h) { return QByteArray("ID3 sound ") + h.toUtf8(); };
    s.renderPicture = drawn;
    s.pictureWork = [&drawn](const QVariantMap &picture, bool withMask, bool cardForm) {
        return ExportOperation::PictureWork([=](mindmap::DecodedMedia *) { return drawn(picture, withMask, cardForm); });
    };
    AnkiPackage::Options options;
    options.title = "Deck";
    options.topicid = dbtest::topicA;
    options.nowMs = 1700000000000;
    options.cardThreads = 0;
    const QJsonObject serial = rowsAndEntries(notes, options, s);
    EXPECT_GT(serial["entries"].toObject().size(), 1000);
    ASSERT_EQ(serial["rows"].toArray().size(), notes.size());
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        options.cardThreads = threads;
        const QJsonObject pooled = rowsAndEntries(notes, options, s);
        EXPECT_EQ(pooled["rows"], serial["rows"]);
        EXPECT_EQ(pooled["entries"], serial["entries"]);
    }
}

} // namespace

// The package as the flashcard program reads it, for texts holding what breaks naive writers:
// every note keeps the note type's nine fields (the separator between fields never inside one),
// the checksum is that of the first field as the program strips it (pictures by file name, tags
// gone, references decoded, line ends and tabs kept), the sort field the same text with each
// run of breaks one blank (the words on either side of a line end stay two words), and the
// deck is named after the notebook, not after the dated package.
TEST_F(AnkiPackageTest, FieldsSortFieldChecksumAndDeckAreAsTheProgramReadsThem)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed; no independent reader";
    const QStringList texts{
        QString::fromUtf8("日本語のテキスト"), QString::fromUtf8("نص عربي"), QString::fromUtf8("emoji 🎉👩‍🔬"),
        "amp & lt < gt > quot \" apos '", "tab\there", "line\nbreak", QString("unit") + QChar(0x1F) + "sep",
        "cdata ]]> end", QString("bell") + QChar(0x07) + QChar(0x7F) + "del", "no-break" + QString(QChar(0xA0)) + "space"};
    QList<QlBookNote *> notes;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &t = texts.at(i);
        notes << make(QString("t%1").arg(i), {{"notetitle", t}}) // the title leads the first field
              << make(QString("e%1").arg(i), {{"highlight_text", t}, {"notes", QVariantList{
                          QVariantMap{{"type", "TextNote"}, {"text", t + " comment"}}}}});
    }
    AnkiPackage::Options options;
    options.title = "Deck & cards(2026-12-31-12-21-32)";
    options.deckTitle = QString::fromUtf8("Deck 卡 & <cards> \"q\"");
    options.topicid = dbtest::topicA;
    QTemporaryDir work;
    const Result<AnkiPackage::Outcome> written = AnkiPackage::write(notes, options, {}, work.path());
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();

    // The program's own rule for the sort field and checksum, written here independently.
    static const char reader[] = R"PY(
import hashlib, html, json, os, re, sqlite3, sys, tempfile, zipfile
IMG = re.compile(r"""<img[^>]+src=(?:"([^"]+?)"[^>]*>|'([^']+?)'[^>]*>|([^ >]+?)(?: [^>]*>|>))""", re.I | re.S)
TAGS = re.compile(r"<!--.*?-->|<style.*?>.*?</style>|<script.*?>.*?</script>|<.*?>", re.I | re.S)
BREAKS = re.compile(r"(?:[ \t]*(?:\r\n|\n|\r|<br\b[^>]*>|</?(?:p|div|li|ul|ol|dl|dt|dd|tr|td|th|table|blockquote|h[1-6])\b[^>]*>)[ \t]*)+", re.I)
def plain(s):
    s = IMG.sub(lambda m: " %s " % (m.group(1) or m.group(2) or m.group(3)), s)
    return html.unescape(TAGS.sub("", s)).replace("\xa0", " ")
def sort_text(s):
    return plain(BREAKS.sub(" ", s)).strip()
d = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extract("collection.anki2", d)
db = sqlite3.connect(os.path.join(d, "collection.anki2"))
model = list(json.loads(db.execute("SELECT models FROM col").fetchone()[0]).values())[0]
decks = json.loads(db.execute("SELECT decks FROM col").fetchone()[0])
out = {"fields": len(model["flds"]), "decks": sorted(v["name"] for v in decks.values()), "notes": []}
for guid, flds, sfld, csum in db.execute("SELECT guid, flds, sfld, csum FROM notes ORDER BY id"):
    fields = flds.split("\x1f")
    first = plain(fields[0])
    out["notes"].append({"guid": guid, "count": len(fields), "sfld": sfld, "expected": sort_text(fields[0]),
        "csum": csum, "sum": int(hashlib.sha1(first.encode("utf-8")).hexdigest()[:8], 16),
        "controls": any(ord(c) < 32 and c not in "\n\t" or ord(c) == 127 for f in fields for c in f),
        "text": plain(" ".join(fields))})
print(json.dumps(out))
)PY";
    QProcess p;
    p.start(python, {"-c", QString::fromUtf8(reader), written->path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(r["decks"].toVariant().toStringList(),
              QStringList({QString::fromUtf8("Deck 卡 & <cards> _q_"), "Default"}));
    const QJsonArray rows = r["notes"].toArray();
    ASSERT_EQ(rows.size(), notes.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        const QString text = texts.at(i / 2);
        SCOPED_TRACE(row["guid"].toString().toStdString() + " " + text.toStdString());
        EXPECT_EQ(row["count"].toInt(), r["fields"].toInt());
        EXPECT_FALSE(row["controls"].toBool());
        EXPECT_EQ(row["sfld"].toString(), row["expected"].toString());
        EXPECT_EQ(row["csum"].toInteger(), row["sum"].toInteger());
        // The text itself survives, less the characters no field may hold.
        QString kept = text;
        kept.remove(QChar(0x1F)).remove(QChar(0x07)).remove(QChar(0x7F)).replace(QChar(0xA0), ' ');
        for (const QString &word : kept.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            EXPECT_TRUE(row["text"].toString().contains(word)) << word.toStdString();
    }
}
