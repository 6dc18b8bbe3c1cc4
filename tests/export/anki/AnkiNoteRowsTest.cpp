// SPDX-License-Identifier: AGPL-3.0-or-later
// The flashcard package's notes read as rows: the same notes, in the same order, as the record
// fetches they stand for, each row's values those its record gives, and records where rows
// cannot stand for them.
#include "../../db/NotebookFixture.h"

#include <export/anki/AnkiNoteRows.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <pageview/PDFPageView.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <gtest/gtest.h>

namespace {

using dbtest::nid;

class AnkiNoteRowsTest : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // Notes of the shapes a card reads, beside the fixture's pages, references and links.
        const QVariantMap picture{{"paint", "pic1"}, {"size", QSizeF(40, 20)}};
        const qint32 textFirst = QlNoteFlags::setTextFirst(0, true);
        add(31, {{"notetitle", "Plain"}, {"highlight_text", "a **b**"}, {"notes_text", "#x y"},
                 {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "plain #x"}},
                                        QVariantMap{{"type", "HtmlNote"}, {"html", "<b>x</b>"}}}}});
        add(32, {{"highlight_pic", picture}, {"highlight_text", "text"}});
        add(33, {{"highlight_pic", picture}, {"highlight_text", "text"}, {"zindex", textFirst}});
        add(34, {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "corvanelleapp://note/" + nid(16)}}}}});
        add(35, {{"notes", QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", nid(17)}}, QString("not a map")}}});
        add(36, {{"notes", QVariantList{QString("not a map"), QVariantMap{{"type", "TextNote"}, {"text", "x"}}}},
                 {"mindlinks", nid(31)}, {"startpos", "DA3DAVIV|1|2"}, {"endpos", "DA3DAVIV|3|2"},
                 {"zindex", QlNoteFlags::setFlashcard(0, true)}});
        // Texts of several bytes a character beside empty ones, read from one row's bytes.
        add(37, {{"notetitle", QString::fromUtf8("Zürich – 東京 😀")}, {"highlight_text", ""},
                 {"notes_text", QString::fromUtf8("ß")}, {"startpos", QString::fromUtf8("½,1")},
                 {"bookmd5", "md5"}});
        // Pictures masked by rectangles of their own (on a clip's frame, placed without a
        // document) and by the words of a text highlight, beside highlights holding no text.
        QVariantMap masked = picture;
        masked.insert("maskRects", QVariantList{QVariantMap{{"rect", QRectF(4, 2, 8, 4)}}});
        add(38, {{"highlight_pic", masked}, {"startpos", "DA3DAVIV|1|2"}, {"endpos", "DA3DAVIV|3|2"}});
        add(39, {{"highlight_pic", picture},
                 {"highlights", QVariantList{QVariantMap{{"rect", QRectF(0, 0, 1, 1)}},
                                             QVariantMap{{"highlight_text", "ab cd"}, {"maskList", QVariantList{"{0, 2}"}}}}}});
        add(40, {{"highlight_pic", picture}, {"highlights", QVariantList{QVariantMap{{"rect", QRectF(0, 0, 1, 1)}}}}});
        ASSERT_TRUE(mainContext()->save().ok());
        mainContext()->reset();
    }
    void add(int n, QVariantMap values)
    {
        values.insert("noteid", nid(n));
        values.insert("topicid", dbtest::topicA);
        insertNote(mainContext(), values);
    }
    // What the record reader gives of the notebook's notes (references resolved).
    QList<QlBookNote *> recordsOf(const QString &topicid)
    {
        QList<QlBookNote *> notes = tool()->getFocusNotesFromTopicFocus(topicid, false);
        for (QlBookNote *note : notes)
            note->switchReference();
        return notes;
    }
    // Every row's values are those the record gives.
    static void expectRecordValues(const AnkiNoteRows::Notes &read, const char *what)
    {
        ASSERT_EQ(size_t(read.notes.size()), read.values.size()) << what;
        for (qsizetype i = 0; i < read.notes.size(); ++i) {
            const AnkiNoteHtml::NoteValuePtr &row = read.values[size_t(i)];
            if (!row)
                continue;
            // A note read from its row has no record until one is asked for.
            EXPECT_EQ(read.notes.at(i), nullptr) << what;
            EXPECT_EQ(row->record, nullptr) << what;
            QlBookNote *note = read.record(i);
            ASSERT_TRUE(note) << what;
            const auto record = AnkiNoteHtml::NoteValue::read(note, &PDFPageView::getTextHighlightRects);
            const std::string id = record->noteid.toStdString();
            EXPECT_EQ(row->noteid, record->noteid) << what << " " << id;
            EXPECT_EQ(row->notetitle, record->notetitle) << what << " " << id;
            EXPECT_EQ(row->highlightText, record->highlightText) << what << " " << id;
            EXPECT_EQ(row->notesText, record->notesText) << what << " " << id;
            EXPECT_EQ(row->evernoteid, record->evernoteid) << what << " " << id;
            EXPECT_EQ(row->noteidOnBook, record->noteidOnBook) << what << " " << id;
            EXPECT_EQ(row->startpos, record->startpos) << what << " " << id;
            EXPECT_EQ(row->endpos, record->endpos) << what << " " << id;
            EXPECT_EQ(row->bookmd5, record->bookmd5) << what << " " << id;
            EXPECT_EQ(row->flashcard, record->flashcard) << what << " " << id;
            EXPECT_EQ(row->textFirst, record->textFirst) << what << " " << id;
            EXPECT_EQ(row->hasMindlinks, record->hasMindlinks) << what << " " << id;
            EXPECT_EQ(row->picture, record->picture) << what << " " << id;
            EXPECT_EQ(row->comments, record->comments) << what << " " << id;
            EXPECT_EQ(row->maskRects, record->maskRects) << what << " " << id;
        }
    }
    // The records of the notes read, each made when asked.
    static QList<QlBookNote *> recordsRead(const AnkiNoteRows::Notes &read)
    {
        QList<QlBookNote *> records;
        for (qsizetype i = 0; i < read.notes.size(); ++i) {
            EXPECT_TRUE(read.notes.at(i) || read.values[size_t(i)]);
            records << (read.notes.at(i) ? read.notes.at(i) : read.record(i));
        }
        return records;
    }
    static QStringList idsOf(const QList<QlBookNote *> &notes)
    {
        QStringList ids;
        for (QlBookNote *note : notes)
            ids << note->noteid();
        return ids;
    }
};

TEST_F(AnkiNoteRowsTest, NotebooksGiveTheRecordReadersNotesInItsOrder)
{
    for (const bool pages : {false, true})
        for (const QString &topicid : {dbtest::topicA, dbtest::topicB}) {
            mainContext()->reset();
            AnkiNoteRows::Reading reading;
            reading.pagesAsRecords = pages;
            const std::optional<AnkiNoteRows::Notes> read = AnkiNoteRows::readNotebook(*tool(), topicid, reading);
            ASSERT_TRUE(read);
            const std::string what = topicid.left(4).toStdString() + (pages ? " pages" : "");
            expectRecordValues(*read, what.c_str());
            // The same context's records: the same objects, references resolved alike.
            const QList<QlBookNote *> records = recordsOf(topicid);
            const QList<QlBookNote *> readRecords = recordsRead(*read);
            EXPECT_EQ(readRecords, records) << what;
            for (qsizetype i = 0; i < records.size() && i < readRecords.size(); ++i)
                EXPECT_EQ(readRecords.at(i)->refNote(), records.at(i)->refNote()) << what;
            // Only plain notes are rows: a masked picture, a reference, a linking text, a page
            // when asked.
            QStringList rows;
            for (qsizetype i = 0; i < read->notes.size(); ++i)
                if (read->values[size_t(i)])
                    rows << read->values[size_t(i)]->noteid;
            if (topicid == dbtest::topicA) {
                EXPECT_TRUE(rows.contains(nid(31))) << what;
                EXPECT_TRUE(rows.contains(nid(36))) << what;
                for (int n : {14, 16})
                    EXPECT_EQ(rows.contains(nid(n)), !pages) << what << " " << n;
                for (int n : {8, 20, 34, 35, 38, 39})
                    EXPECT_FALSE(rows.contains(nid(n))) << what << " " << n;
                for (int n : {32, 33, 40})
                    EXPECT_TRUE(rows.contains(nid(n))) << what << " " << n;
                // The rectangles do mask: read from a row, that picture would show none.
                EXPECT_FALSE(PDFPageView::getTextHighlightRects(note(38)).isEmpty()) << what;
            }
        }
}

TEST_F(AnkiNoteRowsTest, IdsGiveTheFirstNoteOfEachIdInTheOrderAsked)
{
    const QStringList ids{nid(36), nid(12), "missing", nid(31), nid(13), nid(36), nid(16), nid(33), nid(35)};
    const std::optional<AnkiNoteRows::Notes> read = AnkiNoteRows::readIds(*tool(), ids, {});
    ASSERT_TRUE(read);
    expectRecordValues(*read, "ids");
    const QList<QlBookNote *> records = tool()->getNotesFromIds(ids, true, true);
    EXPECT_EQ(recordsRead(*read), records);
    EXPECT_EQ(idsOf(records),
              QStringList({nid(36), nid(12), nid(31), nid(13), nid(36), nid(16), nid(33), nid(35)}));
}

TEST_F(AnkiNoteRowsTest, PicturedNotesAreTheRecordFetchsInItsOrderAndParts)
{
    const auto recordsFrom = [this](int offset, int limit) {
        store::FetchRequest request("BookNote");
        request.setPredicateFormat(QlModelTool::topicNotesCondition() + " and highlight_pic != nil",
                                   {dbtest::topicA});
        request.setFetchOffset(offset);
        request.setFetchLimit(limit);
        QList<QlBookNote *> notes;
        for (store::Record *record : tool()->fetchRecords(request))
            notes << dynamic_cast<QlBookNote *>(record);
        return notes;
    };
    const QList<QlBookNote *> all = recordsFrom(0, 0);
    ASSERT_GE(all.size(), 5);
    struct Part
    {
        int offset, limit;
    };
    for (const Part part : {Part{0, 2}, Part{2, 2}, Part{3, 100}, Part{0, 100}, Part{100, 2}}) {
        const std::string what = std::to_string(part.offset) + "+" + std::to_string(part.limit);
        const auto read = AnkiNoteRows::readPictured(*tool(), dbtest::topicA, part.offset, part.limit);
        ASSERT_TRUE(read) << what;
        const QList<QlBookNote *> records = recordsFrom(part.offset, part.limit);
        ASSERT_EQ(read->size(), size_t(records.size())) << what;
        for (size_t i = 0; i < read->size(); ++i) {
            QlBookNote *record = records.at(qsizetype(i));
            const AnkiNoteHtml::NoteValue &row = *read->at(i);
            EXPECT_EQ(row.noteid, record->noteid()) << what;
            // The picture its cards show (none when its text is shown first), its own reference.
            EXPECT_EQ(row.picture, record->highlight_pic(record->textFirst())) << what << " " << row.noteid.toStdString();
            EXPECT_EQ(row.evernoteid, record->evernoteid()) << what;
        }
    }
    QlBookNote *edited = note(32);
    ASSERT_TRUE(edited);
    edited->setNotetitle("Edited, not saved");
    EXPECT_FALSE(AnkiNoteRows::readPictured(*tool(), dbtest::topicA, 0, 100)) << "rows read the saved store only";
}

TEST_F(AnkiNoteRowsTest, RowsStandForNoRecordsOfUnsavedNotesOrDecks)
{
    EXPECT_FALSE(AnkiNoteRows::readNotebook(*tool(), dbtest::topicC, {})) << "a deck keeps its cards";
    EXPECT_TRUE(AnkiNoteRows::readNotebook(*tool(), dbtest::topicA, {}));
    QlBookNote *edited = note(31);
    ASSERT_TRUE(edited);
    edited->setNotetitle("Edited, not saved");
    EXPECT_FALSE(AnkiNoteRows::readNotebook(*tool(), dbtest::topicA, {}));
    EXPECT_FALSE(AnkiNoteRows::readIds(*tool(), {nid(31)}, {}));
    ASSERT_TRUE(mainContext()->save().ok());
    const std::optional<AnkiNoteRows::Notes> read = AnkiNoteRows::readIds(*tool(), {nid(31)}, {});
    ASSERT_TRUE(read);
    // Loaded already: the same record, holding what was saved.
    ASSERT_EQ(read->notes.size(), 1);
    EXPECT_EQ(recordsRead(*read).value(0), edited);
    ASSERT_TRUE(read->values[0]);
    EXPECT_EQ(read->values[0]->notetitle, "Edited, not saved");
}

TEST_F(AnkiNoteRowsTest, ALargeNotebookIsReadInBatchesInItsOrder)
{
    // Rows come in batches from threads of their own, each reading a range of keys, and the
    // records that masked pictures need are loaded a part at a time while the rest is read:
    // every note in its place all the same.
    const QVariantMap picture{{"paint", "pic2"}, {"size", QSizeF(40, 20)},
                              {"maskRects", QVariantList{QVariantMap{{"rect", QRectF(4, 2, 8, 4)}}}}};
    for (int n = 100; n < 2600; ++n)
        add(n, n % 3 == 0 ? QVariantMap{{"highlight_pic", picture}, {"notetitle", QString::number(n)}}
                          : QVariantMap{{"notetitle", QString::number(n)}});
    ASSERT_TRUE(mainContext()->save().ok());
    mainContext()->reset();
    const std::optional<AnkiNoteRows::Notes> read = AnkiNoteRows::readNotebook(*tool(), dbtest::topicA, {});
    ASSERT_TRUE(read);
    qsizetype records = 0;
    for (QlBookNote *note : read->notes)
        if (note) {
            ++records;
            EXPECT_FALSE(note->isFault()) << "a record left to load alone";
        }
    EXPECT_GT(records, 300);
    expectRecordValues(*read, "large");
    EXPECT_EQ(recordsRead(*read), recordsOf(dbtest::topicA));
}

TEST_F(AnkiNoteRowsTest, ARowReadBegunStandsForNoNotesChangedBeforeItIsTaken)
{
    std::optional<AnkiNoteRows::NotebookRead> begun = AnkiNoteRows::NotebookRead::begin(*tool(), dbtest::topicA, {});
    ASSERT_TRUE(begun);
    QlBookNote *edited = note(31);
    ASSERT_TRUE(edited);
    edited->setNotetitle("Edited while the rows were read");
    EXPECT_FALSE(begun->take()) << "the rows hold what the store holds, not the edit";
    // Let go untaken, a read waits for its thread.
    EXPECT_FALSE(AnkiNoteRows::NotebookRead::begin(*tool(), dbtest::topicA, {}));
    ASSERT_TRUE(mainContext()->save().ok());
    { std::optional<AnkiNoteRows::NotebookRead> untaken = AnkiNoteRows::NotebookRead::begin(*tool(), dbtest::topicA, {}); }
    std::optional<AnkiNoteRows::NotebookRead> again = AnkiNoteRows::NotebookRead::begin(*tool(), dbtest::topicA, {});
    ASSERT_TRUE(again);
    const std::optional<AnkiNoteRows::Notes> read = again->take();
    ASSERT_TRUE(read);
    expectRecordValues(*read, "after the save");
}

} // namespace
