// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/AnkiCollection.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zlib.h>

#include <chrono>
#include <future>

namespace {

using namespace AnkiCollection;

// A read-only look at a written database through the plain sqlite3 API.
class Reader
{
public:
    explicit Reader(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Reader() { sqlite3_close(m_db); }
    QList<QStringList> rows(const char *sql) const
    {
        QList<QStringList> out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql;
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)));
            out << row;
        }
        sqlite3_finalize(s);
        return out;
    }
    QString value(const char *sql) const { return rows(sql).value(0).value(0); }

private:
    sqlite3 *m_db = nullptr;
};

QString columnsOf(const Reader &r, const char *table)
{
    QStringList cols;
    for (const QStringList &row : r.rows(QByteArray("PRAGMA table_info(") + table + ")"))
        cols << row.value(1) + ' ' + row.value(2).toLower() + (row.value(3) == "1" ? "!" : "") +
                    (row.value(5) == "1" ? "*" : "");
    return cols.join(',');
}

// A collection of a deck and a note type of no fields, for the writer's own tests.
Collection smallCollection(const char *deck)
{
    Collection c;
    c.deckId = deckId(deck);
    c.noteTypeId = 7;
    c.modelsJson = "{}";
    c.firstId = 1000;
    return c;
}

TEST(AnkiCollectionTest, IdentifiersAndTextsAreStable)
{
    const QByteArray topic = "topic-1";
    const qint64 crc = qint64(crc32(0, reinterpret_cast<const Bytef *>(topic.constData()), 7));
    EXPECT_EQ(deckId("topic-1"), crc + 20180427090009LL);
    EXPECT_EQ(deckName("Bob's \"notes\"\nvol 2"), "Bob_s _notes_ vol 2");

    const QString tags = tagsText({"#a", "#", "#b", "#a", ""});
    EXPECT_TRUE(tags == " a b " || tags == " b a ") << tags.toStdString();
    EXPECT_EQ(tagsText({}), " ");

    const QVariantMap parts{{"noteTitleTxt", "T"}, {"noteExcerptTxt", "E"}, {"remarkTxt", "R"}};
    EXPECT_EQ(fieldsFromMapping(parts, {"#NoteTitle; #NoteExcerpt", ""}), QString("TE") + QChar(0x1F));
    EXPECT_EQ(fieldsFromMapping(parts, {"#Remark;#Unknown", "#CVLink"}), QString("R") + QChar(0x1F));

    // The built-in type's id follows its texts; a style sheet that a fixed escape list broke
    // (backslash, CR, control characters) still gives valid JSON.
    const QString css = "a\\b {content:'\\201C'}\r\n\x01\tp{color:\"red\"}";
    const NoteType one = builtInNoteType(css, 5, 100);
    EXPECT_EQ(one.id, builtInNoteType(css, 5, 200).id);
    EXPECT_NE(one.id, builtInNoteType(css + " ", 5, 100).id);
    QJsonParseError error;
    const QJsonObject models = QJsonDocument::fromJson(one.modelsJson, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject model = models.value(QString::number(one.id)).toObject();
    EXPECT_EQ(model.value("css").toString(), css);
    EXPECT_EQ(noteTypeIdOfModels(one.modelsJson).valueOr(0), one.id);

    // A chosen note-type text: its lowest numeric key, and its fields in order.
    const QByteArray chosen = R"({"900":{"flds":[{"name":"B","ord":1},{"name":"A","ord":0}]},)"
                              R"("1000":{"flds":[]},"x":{}})";
    EXPECT_EQ(noteTypeIdOfModels(chosen).valueOr(0), 900);
    EXPECT_EQ(fieldNamesOfModels(chosen), QStringList({"A", "B"}));
    EXPECT_FALSE(noteTypeIdOfModels("[1]").ok());
    EXPECT_FALSE(noteTypeIdOfModels("{\"x\":{}}").ok());
}

// The sort field keeps the words on either side of a break apart, one blank for a run of
// breaks; the checksum's text stays the first field as the flashcard program strips it, so
// its duplicate check still finds the card.
TEST(AnkiCollectionTest, SortFieldKeepsWordsApartAcrossBreaks)
{
    const QChar us(0x1F);
    struct Case
    {
        const char *name;
        QString flds;
        int index;
        QString sorted;
        QString checked; // the first field's text the checksum is of
    };
    const Case cases[] = {
        {"line feed", "first\nsecond", 0, "first second", "first\nsecond"},
        {"carriage return and line feed", "first\r\nsecond", 0, "first second", "first\r\nsecond"},
        {"break tag", "first<br>second", 0, "first second", "firstsecond"},
        {"closed break with blanks and a line feed", "first <BR/>\n <br /> second", 0, "first second",
         "first \n  second"},
        {"blocks", "<div>first</div><div>second</div>", 0, "first second", "firstsecond"},
        {"paragraphs and list items", "<p>one</p><ul><li>two</li><li>three</li></ul>", 0,
         "one two three", "onetwothree"},
        {"tab and inline tags stay", "tab\there <b>bold</b>er", 0, "tab\there bolder", "tab\there bolder"},
        {"picture between lines", "see<br><img src=\"p.jpg\">", 0, "see  p.jpg", "see p.jpg "},
        {"break as an entity's neighbour", "a &amp;<br>b", 0, "a & b", "a &b"},
        {"no-break space without markup", QString("a") + QChar(0xA0) + "b", 0, "a b", "a b"},
        {"table cells", "<table><tr><td>cell</td><td>next</td></tr></table>", 0, "cell next",
         "cellnext"},
        {"another field sorts", QString("first<br>x") + us + "sort<br>me", 1, "sort me", "firstx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortField(c.flds, c.index), c.sorted);
        EXPECT_EQ(checksumField(c.flds), c.checked);
    }
}

TEST(AnkiCollectionTest, DatabaseReadsBackAsTheFormatDescribesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("collection.anki2");
    const QString css = ".card { font-family: \"Arial\"; }\n";
    Collection c;
    c.deckId = deckId("T1");
    c.deckName = deckName("My \"deck\"");
    const NoteType type = builtInNoteType(css, c.deckId, 1700000000);
    c.noteTypeId = type.id;
    c.modelsJson = type.modelsJson;
    c.nowSeconds = 1700000000;
    c.firstId = 1700000000000LL + 2;
    const QChar us(0x1F);
    const QList<Row> rows{
        {"N1", QString("<b>Front</b> &amp; more") + us + us + us + "back", " a ", 1700000001},
        {"N1_1", QString("second") + us + "x", " ", 1700000002},
        {"N1_2", QString("third"), " ", 1700000003},
    };
    const Result<int> written = write(path, c, rows);
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(*written, 0);

    Reader r(path);
    EXPECT_EQ(r.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(columnsOf(r, "col"),
              "id integer*,crt integer!,mod integer!,scm integer!,ver integer!,dty integer!,"
              "usn integer!,ls integer!,conf text!,models text!,decks text!,dconf text!,tags text!");
    EXPECT_EQ(columnsOf(r, "notes"),
              "id integer*,guid text!,mid integer!,mod integer!,usn integer!,tags text!,"
              "flds text!,sfld integer!,csum integer!,flags integer!,data text!");
    EXPECT_EQ(columnsOf(r, "cards"),
              "id integer*,nid integer!,did integer!,ord integer!,mod integer!,usn integer!,"
              "type integer!,queue integer!,due integer!,ivl integer!,factor integer!,"
              "reps integer!,lapses integer!,left integer!,odue integer!,odid integer!,"
              "flags integer!,data text!");
    EXPECT_EQ(columnsOf(r, "revlog"),
              "id integer*,cid integer!,usn integer!,ease integer!,ivl integer!,"
              "lastIvl integer!,factor integer!,time integer!,type integer!");
    EXPECT_EQ(columnsOf(r, "graves"), "usn integer!,oid integer!,type integer!");
    EXPECT_EQ(r.rows("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name").size(), 7);
    EXPECT_EQ(r.value("SELECT stat FROM sqlite_stat1 WHERE tbl='col'"), "1");

    const QStringList col = r.rows("SELECT id, crt, mod, scm, ver, conf, models, decks, dconf, tags "
                                   "FROM col").value(0);
    EXPECT_EQ(col.mid(0, 5), QStringList({"1", "1332961200", "1398130163295", "1398130163168", "11"}));
    const QJsonObject conf = QJsonDocument::fromJson(col.value(5).toUtf8()).object();
    EXPECT_EQ(conf.value("curModel").toString(), "1398130163168");
    const QJsonObject model = QJsonDocument::fromJson(col.value(6).toUtf8())
                                  .object()
                                  .value(QString::number(type.id))
                                  .toObject();
    EXPECT_EQ(model.value("name").toString(), "Corvanelle3New");
    EXPECT_EQ(model.value("did").toInteger(), c.deckId);
    EXPECT_EQ(model.value("css").toString(), css);
    QStringList fields;
    for (const QJsonValue &f : model.value("flds").toArray())
        fields << f.toObject().value("name").toString();
    EXPECT_EQ(fields, QStringList({"Front", "ClozeFront", "TextFront", "Back", "ClozeBack",
                                   "TextBack", "Remarks", "CVLink", "CVMindMap"}));
    const QJsonObject tmpl = model.value("tmpls").toArray().at(0).toObject();
    EXPECT_EQ(tmpl.value("qfmt").toString(), frontTemplate());
    EXPECT_EQ(tmpl.value("afmt").toString(), backTemplate(false));
    EXPECT_TRUE(tmpl.value("did").isNull());
    EXPECT_TRUE(frontTemplate().contains("{{cloze:ClozeFront}}"));
    const QJsonObject decks = QJsonDocument::fromJson(col.value(7).toUtf8()).object();
    EXPECT_EQ(decks.value("1").toObject().value("name").toString(), "Default");
    EXPECT_EQ(decks.value(QString::number(c.deckId)).toObject().value("name").toString(), "My _deck_");
    EXPECT_TRUE(QJsonDocument::fromJson(col.value(8).toUtf8()).object().contains("1"));
    EXPECT_EQ(col.value(9), "{}");

    const QList<QStringList> notes =
        r.rows("SELECT id, guid, mid, mod, usn, tags, sfld, csum, flags, data FROM notes ORDER BY id");
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0].mid(0, 6), QStringList({QString::number(c.firstId), "N1",
                                               QString::number(type.id), "1700000001", "-1", " a "}));
    EXPECT_EQ(notes[1].value(1), "N1_1");
    EXPECT_EQ(notes[1].value(0).toLongLong(), c.firstId + 2);
    // The sort field is the first field's plain text; its checksum the SHA-1's first 8 digits.
    EXPECT_EQ(notes[0].value(6), "Front & more");
    const QByteArray sha = QCryptographicHash::hash("Front & more", QCryptographicHash::Sha1);
    EXPECT_EQ(notes[0].value(7).toLongLong(), sha.toHex().left(8).toLongLong(nullptr, 16));
    EXPECT_EQ(notes[1].value(6), "second");

    const QList<QStringList> cards = r.rows("SELECT id, nid, did, ord, mod, usn, type, queue, due "
                                            "FROM cards ORDER BY id");
    ASSERT_EQ(cards.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i].value(0).toLongLong(), notes[i].value(0).toLongLong() + 1);
        EXPECT_EQ(cards[i].value(1), notes[i].value(0));
        EXPECT_EQ(cards[i].value(2).toLongLong(), c.deckId);
        EXPECT_EQ(cards[i].mid(3), QStringList({"0", notes[i].value(3), "-1", "0", "0", "353754516"}));
    }
    EXPECT_EQ(r.value("SELECT count(*) FROM revlog"), "0");
    EXPECT_EQ(r.value("SELECT count(*) FROM graves"), "0");
}

// Rows added one by one while the writer's thread writes them: none lost or out of order
// across its batches, a writer let go unfinished still commits, and a file that cannot be
// opened answers why once the rows are added, without holding the adding side.
TEST(AnkiCollectionTest, RowsAddedAsTheyAreMadeAreWrittenInOrder)
{
    QTemporaryDir dir;
    const Collection c = smallCollection("T2");
    constexpr int kRows = 5000;
    auto fill = [](Writer &writer) {
        for (int i = 0; i < kRows; ++i)
            writer.add({QStringLiteral("G%1").arg(i), QStringLiteral("<i>field %1</i>").arg(i),
                        QStringLiteral(" t%1 ").arg(i % 7), i});
    };
    {
        Writer writer(dir.filePath("finished.anki2"), c);
        fill(writer);
        const Result<int> written = writer.finish();
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        EXPECT_EQ(*written, 0);
    }
    {
        Writer unfinished(dir.filePath("unfinished.anki2"), c);
        fill(unfinished);
    }
    for (const char *name : {"finished.anki2", "unfinished.anki2"}) {
        SCOPED_TRACE(name);
        Reader r(dir.filePath(name));
        EXPECT_EQ(r.value("PRAGMA integrity_check"), "ok");
        // Each row with its own sort field's checksum and tags, however many rows the writer's
        // thread took at once.
        const QList<QStringList> notes = r.rows("SELECT id, guid, sfld, mod, csum, tags FROM notes ORDER BY id");
        ASSERT_EQ(notes.size(), kRows);
        bool inOrder = true;
        for (int i = 0; i < kRows && inOrder; ++i) {
            const QString sfld = QStringLiteral("field %1").arg(i);
            const QByteArray sha = QCryptographicHash::hash(sfld.toUtf8(), QCryptographicHash::Sha1);
            inOrder = notes[i] == QStringList({QString::number(1000 + 2 * i), QStringLiteral("G%1").arg(i), sfld,
                                               QString::number(i),
                                               QString::number(sha.toHex().left(8).toLongLong(nullptr, 16)),
                                               QStringLiteral(" t%1 ").arg(i % 7)});
            EXPECT_TRUE(inOrder) << i;
        }
        EXPECT_EQ(r.value("SELECT count(*) FROM cards WHERE id = nid + 1"), QString::number(kRows));
        EXPECT_EQ(r.rows("SELECT name FROM sqlite_master WHERE type='index'").size(), 7);
    }

    Writer nowhere(dir.filePath("missing/folder/collection.anki2"), c);
    fill(nowhere);
    const Result<int> refused = nowhere.finish();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.contains("cannot open")) << refused.error().message.toStdString();
}

// Rows ended are committed, the last part of a batch with them, without the caller asking: the
// package lets go of its notes and its card builder after the last card, and the commit and the
// indexes are not to wait for that.
TEST(AnkiCollectionTest, RowsEndedAreCommittedWithoutBeingWaitedFor)
{
    QTemporaryDir dir;
    const Collection c = smallCollection("T4");
    const QString path = dir.filePath("ended.anki2");
    Writer writer(path, c);
    constexpr int kRows = 100; // a hand-over and part of the next
    for (int i = 0; i < kRows; ++i)
        writer.add({QStringLiteral("G%1").arg(i), QStringLiteral("f%1").arg(i), " ", i});
    writer.endRows();
    // Only watched, not asked for: waitGrown hands nothing over.
    auto committed = std::async(std::launch::async, [&writer] { return writer.waitGrown(0); });
    const bool told = committed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const Result<int> written = writer.finish(); // ends a wait left waiting, too
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_TRUE(told) << "the ended rows waited to be asked for";
    EXPECT_GT(committed.get(), 0);
    Reader r(path);
    EXPECT_EQ(r.value("SELECT count(*) FROM notes"), QString::number(kRows));
    EXPECT_EQ(r.value("SELECT count(*) FROM cards"), QString::number(kRows));
}

// The file grows by each index made after the commit, and what it held from 64 KiB up to each
// size told is what the finished file holds there: the package deflates those bytes while the
// next index is made. The commit's size may be told already past the index, when the index is
// made before the size is asked for. Once no index will come the size told stays, and a writer
// whose file could not be opened tells nothing without holding its caller.
TEST(AnkiCollectionTest, TheFileGrowsByEachIndexLeavingTheBytesBeforeItAsTheyAre)
{
    QTemporaryDir dir;
    const Collection c = smallCollection("T3");
    const QString path = dir.filePath("grown.anki2");
    const auto readFile = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    Writer writer(path, c);
    for (int i = 0; i < 3000; ++i)
        writer.add({QStringLiteral("G%1").arg(i),
                    QStringLiteral("<b>front %1</b>\x1f").arg(i).repeated(8), " ", i});
    std::vector<std::pair<qint64, QByteArray>> told;
    qint64 known = 0;
    for (qint64 size = writer.waitCommitted(); size > known;
         known = size, size = writer.waitGrown(size))
        told.emplace_back(size, readFile());
    const Result<int> written = writer.finish();
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(writer.waitGrown(known), known);
    const QByteArray finished = readFile();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().first, finished.size());
    constexpr qsizetype kFirstPage = 64 << 10;
    for (const auto &[size, bytes] : told) {
        SCOPED_TRACE(size);
        ASSERT_GE(bytes.size(), size);
        EXPECT_TRUE(bytes.mid(kFirstPage, size - kFirstPage) ==
                    finished.mid(kFirstPage, size - kFirstPage));
    }
    Reader r(path);
    EXPECT_EQ(r.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(r.rows("SELECT name FROM sqlite_master WHERE type='index'").size(), 7);

    Writer nowhere(dir.filePath("missing/folder/collection.anki2"), c);
    nowhere.add({"G", "f", " ", 1});
    EXPECT_EQ(nowhere.waitCommitted(), 0);
    EXPECT_EQ(nowhere.waitGrown(0), 0);
    EXPECT_FALSE(nowhere.finish().ok());
}

} // namespace
