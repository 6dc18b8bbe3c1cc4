// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiPackage.h"

#include "AnkiCollection.h"
#include "CardPictureQueue.h"

#include <platform/foundation/ThreadPool.h>
#include <mindmap/MediaComposite.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/foundation/ZipWriter.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace AnkiPackage {

namespace {

// A title as the stem of one file name: no separators, control characters or leading dots.
QString packageStem(const QString &title)
{
    QString out;
    for (const QChar c : title) {
        if (QStringLiteral("/\\?%*|\"<>:").contains(c) || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        out += c;
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    out = out.trimmed().left(200);
    return out.isEmpty() ? QStringLiteral("Flashcards") : out;
}

// The forms in which the cards of a note showing `picture` ask for it: the question's, and the
// answer's when the answer shows the same note (the note refers to none); none without a picture.
std::vector<CardPictureQueue::Form> pictureForms(const QVariantMap &picture, bool refers,
                                                 const AnkiNoteHtml::Options &options)
{
    if (picture.isEmpty() || picture.value(QStringLiteral("paint")).toString().isEmpty())
        return {};
    QVariantMap question = picture, answer = picture;
    answer.remove(QStringLiteral("mask"));
    if (!options.maskHighlighting)
        question.remove(QStringLiteral("mask"));
    std::vector<CardPictureQueue::Form> forms{{question, options.maskHighlighting, options.maskHighlightingCard}};
    if (!refers)
        forms.push_back({answer, false, false});
    return forms;
}

// Lists the pictures a note's cards will ask for, in these forms (see pictureForms).
void listPictures(CardPictureQueue &pictures, qsizetype at, const std::vector<CardPictureQueue::Form> &forms,
                  const AnkiNoteHtml::Services &services)
{
    if (forms.empty() || !services.hasMedia ||
        !services.hasMedia(forms.front().picture.value(QStringLiteral("paint")).toString()))
        return;
    for (const CardPictureQueue::Form &form : forms)
        pictures.list(at, form.picture, form.withMaskLayer, form.cardForm);
}

// The export's notes by place: each one's record, or its values as read from its row with its
// record made only when something asks for it (making one is the larger part of reading a
// note); a place may hold no note. Every note of an id is found by that id at the last place
// of the id, as a table of them by id kept it.
class ExportNotes
{
public:
    ExportNotes(const QList<QlBookNote *> &listed, std::vector<AnkiNoteHtml::NoteValuePtr> rows, RecordAt recordAt)
        : m_recordAt(std::move(recordAt))
    {
        m_notes.reserve(size_t(listed.size()));
        m_places.reserve(listed.size());
        for (qsizetype at = 0; at < listed.size(); ++at) {
            Note note;
            note.record = listed.at(at);
            if (size_t(at) < rows.size())
                note.row = std::move(rows[size_t(at)]);
            note.fromRow = bool(note.row);
            m_notes.push_back(std::move(note));
            if (const QString id = noteid(at); has(at) && !id.isEmpty())
                m_places.insert(id, at);
        }
    }

    qsizetype size() const { return qsizetype(m_notes.size()); }
    bool has(qsizetype at) const { return m_notes[size_t(at)].record || m_notes[size_t(at)].fromRow; }
    // Its values as read from its row until let go (see letGoOfRow); null when they are its
    // record's.
    const AnkiNoteHtml::NoteValuePtr &row(qsizetype at) const { return m_notes[size_t(at)].row; }
    // Whether its values were read from its row.
    bool fromRow(qsizetype at) const { return m_notes[size_t(at)].fromRow; }
    // The export holds the values read from the note's row no longer: its card input holds
    // them, and they go with it on the card thread that made its cards instead of all at once
    // on the export's thread once the package is written, where they were a tenth of the work
    // after the last card. Its id and its record (made when asked) stay.
    void letGoOfRow(qsizetype at)
    {
        Note &note = m_notes[size_t(at)];
        if (note.row)
            note.id = std::exchange(note.row, nullptr)->noteid;
    }
    // Its record, made now for a note read from its row.
    QlBookNote *record(qsizetype at)
    {
        Note &note = m_notes[size_t(at)];
        if (!note.record && note.fromRow && m_recordAt)
            note.record = m_recordAt(at);
        return note.record;
    }
    // Its record if it has one yet.
    QlBookNote *recordMade(qsizetype at) const { return m_notes[size_t(at)].record; }
    // Its id, from its row when read from one (its record is not asked).
    QString noteid(qsizetype at) const
    {
        const Note &note = m_notes[size_t(at)];
        return note.row ? note.row->noteid : note.fromRow ? note.id : note.record ? note.record->noteid() : QString();
    }
    // The place of the note of `id`; -1 when none of the export's notes has it.
    qsizetype placeOf(const QString &id) const { return m_places.value(id, -1); }
    // Whether the note at `at` is the one asked by its own id: at that id's place, or the
    // record there (a note listed twice).
    bool answersOwnId(qsizetype at) const
    {
        const qsizetype place = placeOf(noteid(at));
        return place >= 0 && (place == at || (recordMade(at) && recordMade(at) == recordMade(place)));
    }

private:
    struct Note
    {
        QlBookNote *record = nullptr;
        AnkiNoteHtml::NoteValuePtr row;
        bool fromRow = false;
        QString id; // of a note read from its row, once its row is let go
    };
    std::vector<Note> m_notes;
    QHash<QString, qsizetype> m_places;
    RecordAt m_recordAt;
};

// The title and excerpt of the notes a little ahead, read here and rendered on a thread of
// their own in batches while the cards before them are made; a text a card asks for that was
// not rendered ahead (a comment, a referred note's) is rendered as before.
class CardTextQueue
{
public:
    explicit CardTextQueue(bool maskEmphasis) : m_maskEmphasis(maskEmphasis) {}

    // Keeps the texts of the notes from `at` on a few batches ahead.
    void keepAhead(const ExportNotes &notes, qsizetype at)
    {
        while (m_preparedTo < notes.size() && m_preparedTo < at + kAhead * kBatch) {
            const qsizetype to = std::min(notes.size(), m_preparedTo + kBatch);
            QStringList texts;
            for (qsizetype i = m_preparedTo; i < to; ++i)
                if (QlBookNote *note = notes.recordMade(i))
                    for (const QString &text : {note->notetitle(), note->highlight_text()})
                        if (!text.isEmpty())
                            texts << text;
            m_batches.push_back({to, m_pool
                                         .startForResult([texts = std::move(texts), mask = m_maskEmphasis] {
                                             Rendered out;
                                             out.reserve(texts.size());
                                             for (const QString &text : texts)
                                                 out.insert(text, AnkiNoteHtml::renderedText(text, mask));
                                             return out;
                                         })
                                         .share()});
            m_preparedTo = to;
        }
    }

    // A text of the note at `at`, when rendered ahead; the batches before it are let go.
    std::optional<AnkiNoteHtml::RenderedText> take(qsizetype at, const QString &text)
    {
        while (!m_batches.empty() && m_batches.front().to <= at)
            m_batches.pop_front();
        if (m_batches.empty())
            return std::nullopt;
        const Rendered &texts = m_batches.front().texts.get();
        const auto it = texts.constFind(text);
        return it == texts.constEnd() ? std::nullopt : std::optional(it.value());
    }

private:
    using Rendered = QHash<QString, AnkiNoteHtml::RenderedText>;
    static constexpr qsizetype kBatch = 64, kAhead = 4;
    struct Batch
    {
        qsizetype to; // the notes before `to` and from the previous batch's on
        std::shared_future<Rendered> texts;
    };
    const bool m_maskEmphasis;
    std::deque<Batch> m_batches;
    qsizetype m_preparedTo = 0;
    ThreadPool m_pool{1, "card texts"}; // last: its end waits for the batches before the rest goes
};

// Each note's values, read once by the first of the steps ahead that asks for them (whether its
// picture has media, the fetch of that media, the listing of its pictures, its card input) and
// handed on to the later ones: each step read them again, which cost the export's thread more
// than the step's own work. So are the forms its pictures are asked in, made once where three
// steps made them (each form of a picture a copy of its map). A note's values go once its card
// input is gathered.
class NoteValuesAhead
{
public:
    NoteValuesAhead(ExportNotes &notes, const AnkiNoteHtml::Services &services, const AnkiNoteHtml::Options &options)
        : m_notes(notes), m_services(services), m_options(options)
    {
    }

    // The values of the note at `at`, null for no note; valid until the values are asked again.
    const AnkiNoteHtml::NoteValuePtr &at(qsizetype at) { return entry(at).value; }
    // The forms in which its cards ask for its picture (see pictureForms); valid as above.
    const std::vector<CardPictureQueue::Form> &forms(qsizetype at)
    {
        Entry &e = entry(at);
        if (!e.forms)
            e.forms = e.value ? pictureForms(e.value->picture, !e.value->evernoteid.isEmpty(), m_options)
                              : std::vector<CardPictureQueue::Form>();
        return *e.forms;
    }
    // The values of the notes up to and including `at` are done with.
    void forget(qsizetype at)
    {
        for (; m_from <= at; ++m_from)
            if (!m_values.empty())
                m_values.pop_front();
    }

private:
    struct Entry
    {
        AnkiNoteHtml::NoteValuePtr value;
        std::optional<std::vector<CardPictureQueue::Form>> forms; // made when first asked
    };
    Entry &entry(qsizetype at)
    {
        if (at < m_from) { // let go already: read again
            m_again = {read(at), std::nullopt};
            return m_again;
        }
        while (m_from + qsizetype(m_values.size()) <= at)
            m_values.push_back({read(m_from + qsizetype(m_values.size())), std::nullopt});
        return m_values[size_t(at - m_from)];
    }
    AnkiNoteHtml::NoteValuePtr read(qsizetype at) const
    {
        if (const AnkiNoteHtml::NoteValuePtr &row = m_notes.row(at))
            return row;
        // A note whose row was let go is read from its record, which gives the same values.
        QlBookNote *note = m_notes.fromRow(at) ? m_notes.record(at) : m_notes.recordMade(at);
        return note ? AnkiNoteHtml::NoteValue::read(note, m_services.maskRects, &m_fields) : nullptr;
    }

    ExportNotes &m_notes;
    const AnkiNoteHtml::Services &m_services;
    const AnkiNoteHtml::Options &m_options;
    std::deque<Entry> m_values; // of the notes from m_from on (a deque: entries stay in place)
    Entry m_again;              // a note's let go already, read again
    qsizetype m_from = 0;
    mutable AnkiNoteHtml::NoteValue::Fields m_fields;
};

// Reads, on the export's thread, everything the cards of a note will ask beyond it; a card
// that would ask for more (media bytes, drawings, renders, clips, maps) is marked to be made on
// the export's thread.
class CardInputs
{
public:
    CardInputs(const AnkiNoteHtml::Options &options, const AnkiNoteHtml::Services &services,
               const ExportNotes &notes)
        : m_options(options), m_services(services), m_notes(notes)
    {
    }

    // The export's note at `at`; `read`: its values as read ahead, `forms` its picture's.
    AnkiNoteHtml::CardInput gather(qsizetype at, AnkiNoteHtml::NoteValuePtr read,
                                   const std::vector<CardPictureQueue::Form> &forms, CardPictureQueue &pictures)
    {
        AnkiNoteHtml::CardInput in;
        in.services = &m_services;
        // The note's own value goes with its input; only notes looked up are kept, as other
        // notes ask for them again.
        QlBookNote *given = m_notes.recordMade(at);
        const auto kept = given ? m_values.constFind(given) : m_values.constEnd();
        in.note = kept != m_values.constEnd() ? kept.value() : std::move(read);
        m_given = given;
        m_givenAt = at;
        m_givenValue = in.note;
        const AnkiNoteHtml::NoteValue &g = *in.note;
        const AnkiNoteHtml::NoteValue *shown = &g; // the note the answer shows
        // hashtags() of the note and of the one it refers to, from the comment texts read.
        QStringList hashtags = QlNoteMarkup::hashtagsInText(g.notesText);
        if (!g.evernoteid.isEmpty())
            if (const AnkiNoteHtml::NoteValuePtr other = lookUp(in, g.evernoteid)) {
                hashtags += QlNoteMarkup::hashtagsInText(other->notesText);
                if (!other->noteid.isEmpty())
                    shown = other.get();
            }
        in.tags = AnkiCollection::tagsText(hashtags);
        half(in, g);
        if (shown != &g)
            half(in, *shown);
        if (m_options.exportCVLink) {
            const AnkiNoteHtml::NoteValue *target = shown;
            if (!shown->evernoteid.isEmpty() && shown->flashcard != 0)
                if (const AnkiNoteHtml::NoteValuePtr other = lookUp(in, shown->evernoteid))
                    target = other.get();
            AnkiNoteHtml::NoteValuePtr anchor;
            if (!target->noteidOnBook.isEmpty())
                anchor = lookUp(in, target->noteidOnBook);
            if (anchor && m_services.anchorLabel) {
                auto it = m_anchorLabels.constFind(anchor->noteid);
                if (it == m_anchorLabels.constEnd())
                    it = m_anchorLabels.insert(anchor->noteid, m_services.anchorLabel(anchor->record));
                in.anchorLabels.insert(anchor->noteid, it.value());
            } else if (!anchor) {
                lookUp(in, target->noteid);
            }
        }
        if (m_options.exportMindMap && shown->hasMindlinks && m_services.mindMapPicture)
            in.onExportThread = true;

        // The pictures listed for this note (see listPictures), drawn by the queue.
        for (const CardPictureQueue::Form &form : forms)
            if (const auto made = pictures.claim(form.picture, form.withMaskLayer, form.cardForm))
                in.pictures.push_back({form.picture, form.withMaskLayer, form.cardForm, *made});
        m_given = nullptr;
        m_givenAt = -1;
        m_givenValue.reset();
        return in;
    }

private:
    AnkiNoteHtml::NoteValuePtr value(QlBookNote *note)
    {
        auto it = m_values.constFind(note);
        if (it == m_values.constEnd())
            it = m_values.insert(note,
                                 AnkiNoteHtml::NoteValue::read(note, m_services.maskRects, &m_fields));
        return it.value();
    }
    AnkiNoteHtml::NoteValuePtr lookUp(AnkiNoteHtml::CardInput &in, const QString &id)
    {
        if (!m_services.noteById)
            return nullptr;
        auto it = in.notes.constFind(id);
        if (it == in.notes.constEnd()) {
            // Most notes look up only themselves: answered by their own value, without a table
            // for that one answer or their record.
            if (id == in.note->noteid && (in.selfById || m_notes.answersOwnId(m_givenAt))) {
                in.selfById = true;
                return in.note;
            }
            QlBookNote *found = m_services.noteById(id);
            it = in.notes.insert(id, !found ? nullptr : found == m_given ? m_givenValue : value(found));
        }
        return it.value();
    }
    void media(AnkiNoteHtml::CardInput &in, const QString &hash)
    {
        if (m_services.hasMedia && !in.media.contains(hash))
            in.media.insert(hash, m_services.hasMedia(hash));
    }
    // What one half showing `note` asks.
    void half(AnkiNoteHtml::CardInput &in, const AnkiNoteHtml::NoteValue &note)
    {
        const QString paint = note.picture.value(QStringLiteral("paint")).toString();
        if (!note.picture.isEmpty() && !paint.isEmpty()) {
            media(in, paint);
            if (QlVideoExcerpt::isTimePosition(note.startpos) && m_services.writeClip)
                in.onExportThread = true;
        }
        for (const QVariant &v : note.comments) {
            const QVariantMap c = v.toMap();
            if (c.contains(QStringLiteral("multiquestionindices")))
                continue;
            const QString type = c.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("HtmlNote")) {
                if (c.value(QStringLiteral("html")).toString().isEmpty())
                    continue;
                // Rich renders and the media a rich comment shows are made on the export's
                // thread; a plain one is inlined anywhere.
                if (c.contains(QStringLiteral("tag")) ||
                    c.value(QStringLiteral("html")).toString().contains(QLatin1String("math-tex"), Qt::CaseInsensitive))
                    in.onExportThread = true;
                for (const QVariant &m : c.value(QStringLiteral("medialst")).toList()) {
                    const QVariantMap entry = m.toMap();
                    if (entry.value(QStringLiteral("type")).toString().contains(QLatin1Char('/')) &&
                        !entry.value(QStringLiteral("hash")).toString().isEmpty())
                        in.onExportThread = true;
                }
            } else if (type == QLatin1String("PaintNote")) {
                in.onExportThread = true;
            } else if (type == QLatin1String("AudioNote")) {
                if (m_options.exportVoice && !c.value(QStringLiteral("audio")).toString().isEmpty())
                    in.onExportThread = true;
            } else if (type == QLatin1String("LinkNote")) {
                lookUp(in, c.value(QStringLiteral("noteid")).toString());
                if (!c.value(QStringLiteral("q_hpic")).toMap().isEmpty())
                    in.onExportThread = true;
            }
        }
    }

    const AnkiNoteHtml::Options &m_options;
    const AnkiNoteHtml::Services &m_services;
    QHash<QlBookNote *, AnkiNoteHtml::NoteValuePtr> m_values;
    const ExportNotes &m_notes;
    QlBookNote *m_given = nullptr; // the note being gathered, its place and its value
    qsizetype m_givenAt = -1;
    AnkiNoteHtml::NoteValuePtr m_givenValue;
    QHash<QString, QString> m_anchorLabels;
    AnkiNoteHtml::NoteValue::Fields m_fields;
};

// The numbered media added to the archive on a thread of their own, in the order stored, handed
// over a few dozen at a time: handing over each alone woke that thread and took its pool's lock
// some 3,000 times an export, and under load the export's thread waited for that lock longer
// than it spent on the media. At most a few megabytes wait at a time, so a run of large clips
// does not gather in memory.
class MediaZipping
{
public:
    explicit MediaZipping(ZipWriter &zip) : m_zip(zip) {}
    ~MediaZipping()
    {
        handOver();
        m_thread.waitForDone();
    }

    // False once an entry could not be added (the archive fails; see finish).
    bool add(const QString &number, const QString &name, const QByteArray &bytes)
    {
        if (m_failed.load(std::memory_order_relaxed))
            return false;
        // Pictures, sounds and clips are compressed already: stored as they are.
        static const QStringList packed{QStringLiteral(".jpg"), QStringLiteral(".mp3"), QStringLiteral(".mp4")};
        const bool stored = std::any_of(packed.begin(), packed.end(), [&](const QString &e) { return name.endsWith(e); });
        m_batch.push_back({number, bytes, stored, std::nullopt});
        m_batchBytes += bytes.size();
        if (qsizetype(m_batch.size()) >= kEntriesPerHandOver || m_batchBytes >= kBytesPerHandOver)
            return handOver();
        return true;
    }
    // The media map, after every medium (the names by number): made, written out and added on
    // the archive's thread, while the export's thread waits for the collection.
    void addMediaMap(std::vector<QString> names)
    {
        Entry e;
        e.number = QStringLiteral("media");
        e.names = std::move(names);
        m_batch.push_back(std::move(e));
        handOver();
    }
    // Until every medium is in; the first failure, if any.
    Result<void> finish()
    {
        handOver();
        m_thread.waitForDone();
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return m_failure;
        return {};
    }

private:
    struct Entry
    {
        QString number;
        QByteArray bytes;
        bool stored = false;
        std::optional<std::vector<QString>> names; // the media map's, the bytes its compact JSON
    };

    bool handOver()
    {
        if (m_batch.empty())
            return !m_failed.load();
        const qsizetype bytes = std::exchange(m_batchBytes, 0);
        std::vector<Entry> batch = std::exchange(m_batch, {});
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] { return m_waiting == 0 || m_waiting + bytes <= kWaitingBytes || m_failed; });
            if (m_failed)
                return false;
            m_waiting += bytes;
        }
        m_thread.start([this, batch = std::move(batch), bytes] {
            for (const Entry &e : batch) {
                if (m_failed.load())
                    break;
                m_zip.setLevel(e.stored ? 0 : 1);
                const Result<void> added =
                    m_zip.addData(e.names ? compactJson(AnkiNoteHtml::mediaMapOf(*e.names)) : e.bytes, e.number);
                if (!added) {
                    std::lock_guard lock(m_mutex);
                    if (!m_failed) {
                        m_failure = e.names ? Error(QStringLiteral("cannot write the media map: %1")
                                                      .arg(added.error().message))
                                          : added.error();
                        m_failed = true;
                    }
                }
            }
            std::lock_guard lock(m_mutex);
            m_waiting -= bytes;
            m_room.notify_all();
        });
        return true;
    }

    static constexpr qsizetype kWaitingBytes = 16 << 20;
    static constexpr qsizetype kEntriesPerHandOver = 64;
    static constexpr qsizetype kBytesPerHandOver = 1 << 20;
    ZipWriter &m_zip;
    std::vector<Entry> m_batch; // added, not handed over yet (by one thread at a time, in order)
    qsizetype m_batchBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_room;
    qsizetype m_waiting = 0;
    std::atomic<bool> m_failed{false}; // written under m_mutex
    Error m_failure{QString()};
    ThreadPool m_thread{1, "package zip"}; // last: its end waits for the entries before the rest goes
};

// The threads the collection is deflated on, kept between exports: starting them for each
// export, and ending them after it, were part of its wait. Every piece started here is waited
// for by the export that started it.
ThreadPool &packageDeflating()
{
    static ThreadPool pool(std::clamp(QThread::idealThreadCount(), 1, 8), "package deflate", 30000);
    return pool;
}

} // namespace

QString defaultStyleSheet()
{
    QFile css(QStringLiteral(":/export/anki.css"));
    const QString base = css.open(QIODevice::ReadOnly) ? QString::fromUtf8(css.readAll()) : QString();
    return base + QlHighlightStyle::cssStylePrint1(QStringLiteral("Default"));
}

QHash<QString, bool> listPicturesEarly(CardPictureQueue &pictures, const QList<QVariantMap> &shown,
                                      const AnkiNoteHtml::Options &options, const AnkiNoteHtml::Services &services)
{
    QHash<QString, bool> known;
    if (!pictures.active() || !services.hasMedia)
        return known;
    std::vector<std::vector<CardPictureQueue::Form>> listed;
    QStringList paints, media;
    for (const QVariantMap &note : shown) {
        std::vector<CardPictureQueue::Form> forms = pictureForms(note, false, options);
        if (forms.empty())
            continue;
        const QVariantMap &picture = forms.front().picture;
        paints << picture.value(QStringLiteral("paint")).toString();
        media << paints.back() << picture.value(QStringLiteral("drawing")).toString()
              << picture.value(QStringLiteral("mask")).toString();
        listed.push_back(std::move(forms));
    }
    if (listed.empty())
        return known;
    const QSet<QString> present = services.mediaAmong ? services.mediaAmong(paints) : QSet<QString>();
    if (services.fetchMediaAhead)
        services.fetchMediaAhead(media);
    for (size_t i = 0; i < listed.size(); ++i) {
        const QString &paint = paints.at(qsizetype(i));
        auto it = known.constFind(paint);
        if (it == known.constEnd())
            it = known.insert(paint, services.mediaAmong ? present.contains(paint) : services.hasMedia(paint));
        if (it.value())
            pictures.listEarly(listed[i]);
    }
    pictures.startListed();
    return known;
}

Result<Outcome> write(const QList<QlBookNote *> &listed, const Options &options,
                      AnkiNoteHtml::Services services, const QString &workFolder, CardPictureQueue *given,
                      std::vector<AnkiNoteHtml::NoteValuePtr> read, const RecordAt &recordAt)
{
    // The notes, their values, the texts ahead and the builder are let go once the last card is
    // made (see below), not with the rest at the end.
    std::optional<ExportNotes> ownNotes(std::in_place, listed, std::move(read), recordAt);
    ExportNotes &notes = *ownNotes;
    const QDir work(workFolder);
    const QString folder = work.filePath(QStringLiteral("package"));
    // The scratch folder is made by the builder when a clip or a recording first needs it: most
    // packages need none, and an empty folder made for nothing was one more for the removal of
    // the work folder, which the export waits for (a folder's block freed, and the disk told).
    const QString scratch = work.filePath(QStringLiteral("scratch"));
    if (!QDir().mkpath(folder))
        return Error(QStringLiteral("cannot make the package folder in %1").arg(workFolder));

    const qint64 nowMs = options.nowMs > 0 ? options.nowMs : QDateTime::currentMSecsSinceEpoch();
    AnkiCollection::Collection collection;
    collection.deckId = AnkiCollection::deckId(options.topicid);
    // The deck is named after the notebook, so that every export of it lands in the same deck;
    // the package's name carries the date.
    collection.deckName = AnkiCollection::deckName(options.deckTitle.isEmpty() ? options.title : options.deckTitle);
    collection.nowSeconds = nowMs / 1000;
    collection.firstId = nowMs + 2;
    const bool custom = options.ankiTemplate && !options.ankiTemplate->isEmpty();
    if (custom) {
        collection.modelsJson = options.ankiTemplate->toUtf8();
        const Result<qint64> id = AnkiCollection::noteTypeIdOfModels(collection.modelsJson);
        if (!id)
            return Error(id.error().message);
        collection.noteTypeId = *id;
        collection.sortField = AnkiCollection::sortFieldOfModels(collection.modelsJson);
    } else {
        const QString css = options.styleSheet.isEmpty() ? defaultStyleSheet() : options.styleSheet;
        const AnkiCollection::NoteType type =
            AnkiCollection::builtInNoteType(css, collection.deckId, collection.nowSeconds);
        collection.noteTypeId = type.id;
        collection.modelsJson = type.modelsJson;
    }

    // One export asks for the same notes (links back, references) and media again and again,
    // and neither changes while it runs: each is looked up once. The exported notes are known
    // by their places; a note read from its row is given its record when looked up.
    if (services.noteById) {
        auto known = std::make_shared<QHash<QString, QlBookNote *>>();
        services.noteById = [known, &notes, lookUp = std::move(services.noteById)](const QString &id) {
            if (const qsizetype at = notes.placeOf(id); at >= 0)
                return notes.record(at);
            auto it = known->constFind(id);
            if (it == known->constEnd())
                it = known->insert(id, lookUp(id));
            return it.value();
        };
    }
    auto knownMedia = std::make_shared<QHash<QString, bool>>(options.knownMedia);
    if (services.hasMedia) {
        services.hasMedia = [known = knownMedia, lookUp = std::move(services.hasMedia)](const QString &hash) {
            auto it = known->constFind(hash);
            if (it == known->constEnd())
                it = known->insert(hash, lookUp(hash));
            return it.value();
        };
    }

    // The numbered media go into the archive on a thread of its own as they are stored, while
    // the notes after them are read; the media map and the collection follow them at the end.
    const QString path = work.filePath(packageStem(options.title) + QStringLiteral(".apkg"));
    QFile::remove(path);
    ZipWriter zip(path, 1);
    MediaZipping zipping(zip);
    std::optional<AnkiNoteHtml> ownBuilder(std::in_place, options.html, services, folder, scratch);
    AnkiNoteHtml &builder = *ownBuilder;
    builder.setMediaSink([&zipping](const QString &number, const QString &name, const QByteArray &bytes) {
        return zipping.add(number, name, bytes);
    });
    std::optional<CardTextQueue> ownTexts(std::in_place, options.html.maskEmphasis);
    CardTextQueue &texts = *ownTexts;
    qsizetype building = 0;
    builder.setPreparedTexts([&texts, &building](const QString &text) { return texts.take(building, text); });
    std::optional<CardPictureQueue> own;
    if (!given)
        own.emplace(services.pictureWork);
    CardPictureQueue &pictures = given ? *given : *own;
    if (pictures.active())
        builder.setPreparedPictures([&pictures](const QVariantMap &drawn, bool withMask, bool cardForm) {
            return pictures.take(drawn, withMask, cardForm);
        });
    // The pictures of this many notes ahead are drawn at a time, however many notes without
    // one lie between them, eight notes a task: enough tasks to keep every thread of the pool
    // busy while the export's thread hands over few (four notes a task, and four a thread
    // ahead, handed over a task for every four notes and left the pool idle once those ran
    // out), few enough to keep only some hundreds of pictures in memory.
    pictures.setNotesPerTask(8);
    const qsizetype ahead = 16 * qsizetype(pictures.threads());
    // Drawn pictures wait for their cards; at most this many notes' worth are held ahead of them.
    const qsizetype held = 2 * ahead;
    qsizetype prepared = 0;
    // Whether the excerpt pictures of the notes ahead have media is asked in one look-up for
    // many notes: asking for each picture alone cost the export's thread more than its listing,
    // and a look-up costs about as much for a few dozen as for a few hundred (a look-up every 512
    // notes took three times as long in all as one every 2,048).
    std::optional<NoteValuesAhead> ownValues(std::in_place, notes, services, options.html);
    NoteValuesAhead &values = *ownValues;
    qsizetype mediaKnownTo = 0;
    const auto knowMediaAhead = [&] {
        const qsizetype to = std::min(notes.size(), mediaKnownTo + 2048);
        QStringList hashes;
        QSet<QString> listed;
        for (qsizetype i = mediaKnownTo; i < to; ++i)
            if (const AnkiNoteHtml::NoteValuePtr &note = values.at(i)) {
                const QString paint = note->picture.value(QStringLiteral("paint")).toString();
                if (!paint.isEmpty() && !knownMedia->contains(paint) && !listed.contains(paint)) {
                    listed.insert(paint);
                    hashes << paint;
                }
            }
        mediaKnownTo = to;
        if (hashes.isEmpty())
            return;
        const QSet<QString> present = services.mediaAmong(hashes);
        for (const QString &hash : std::as_const(hashes))
            knownMedia->insert(hash, present.contains(hash));
    };
    // The rows go into the database as the cards are made.
    const QString collectionPath = QDir(folder).filePath(QStringLiteral("collection.anki2"));
    AnkiCollection::Writer rows(collectionPath, collection);
    int rowCount = 0;
    // Whether the fields are a chosen note type's, filled from the cards' named parts; else a
    // card's one field is its "html".
    const bool byMapping = custom && !options.fieldsMap.isEmpty();
    const auto fieldsOf = [byMapping, &options](const QVariantMap &card) {
        return byMapping ? AnkiCollection::fieldsFromMapping(card, options.fieldsMap)
                      : card.value(QStringLiteral("html")).toString();
    };
    const auto addRow = [&](const QVariantMap &card, const QString &noteid, int index, const QString &tags) {
        AnkiCollection::Row row;
        row.guid = index == 0 ? noteid : QStringLiteral("%1_%2").arg(noteid).arg(index);
        row.flds = fieldsOf(card);
        row.tags = tags;
        row.modSeconds = QDateTime::currentSecsSinceEpoch();
        rows.add(std::move(row));
        ++rowCount;
    };
    // The media the pictures of the next notes read are fetched in one request for as many notes
    // with a picture as are drawn at a time: fetching each alone cost the export's thread more
    // than listing its picture.
    qsizetype mediaFetchedTo = 0;
    const auto fetchMediaAhead = [&] {
        QStringList hashes;
        qsizetype pictured = 0;
        for (; mediaFetchedTo < notes.size() && pictured < ahead; ++mediaFetchedTo) {
            if (services.hasMedia && services.mediaAmong && mediaFetchedTo >= mediaKnownTo)
                knowMediaAhead();
            const std::vector<CardPictureQueue::Form> &forms = values.forms(mediaFetchedTo);
            if (forms.empty())
                continue;
            const QVariantMap &picture = values.at(mediaFetchedTo)->picture;
            const QString paint = picture.value(QStringLiteral("paint")).toString();
            if (!services.hasMedia || !services.hasMedia(paint))
                continue;
            // Pictures drawn early read their media then.
            if (pictures.listedEarly(forms))
                continue;
            ++pictured;
            hashes << paint << picture.value(QStringLiteral("drawing")).toString();
            if (options.html.maskHighlighting)
                hashes << picture.value(QStringLiteral("mask")).toString();
        }
        services.fetchMediaAhead(hashes);
    };
    // Lists the pictures of the notes ahead of `at`, asking for their media in batches. The
    // listed ones start a task at a time as they are listed: after the notes drawn early many
    // are listed at once, and started together they were one task, drawn on one thread while
    // the others stood idle.
    const auto listPicturesAhead = [&](qsizetype at) {
        for (; prepared < notes.size() &&
               (prepared <= at || (pictures.notesToDraw() < ahead && pictures.notesWaiting() < held));
             ++prepared) {
            if (services.hasMedia && services.mediaAmong && prepared >= mediaKnownTo)
                knowMediaAhead();
            if (services.fetchMediaAhead && prepared >= mediaFetchedTo)
                fetchMediaAhead();
            if (values.at(prepared)) {
                listPictures(pictures, prepared, values.forms(prepared), services);
                pictures.startDue(at);
            }
        }
        pictures.startDue(at);
    };
    const int cardThreads = options.cardThreads >= 0 ? options.cardThreads
                                                     : std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    if (cardThreads > 0) {
        // Each note is read here into an input holding every answer its cards ask, the cards
        // are made on a pool of their own in batches, and taken back here in order, where the
        // media they placed are numbered as if made here. Cards asking for more than their
        // input holds are made here, in their turn.
        builder.keepNotesRead(true);
        CardInputs inputs(options.html, services, notes);
        const AnkiNoteHtml::CardInput *current = nullptr;
        builder.setPreparedPictures([&current](const QVariantMap &drawn, bool withMask, bool cardForm)
                                        -> std::optional<AnkiNoteHtml::CardPicture> {
            if (current)
                for (const AnkiNoteHtml::CardInput::Picture &p : current->pictures)
                    if (p.withMask == withMask && p.cardForm == cardForm && p.drawn == drawn)
                        return p.made.get();
            return std::nullopt;
        });
        ThreadPool cardPool(cardThreads, "cards");
        // A batch's rows as the pool made them, with the media they placed, each kind in one
        // vector and every note's its run of them: a vector a note, made on a card thread and
        // freed here, was two allocations of the export's thread's every note, each taking the
        // lock of the card thread's heap. A note whose cards are to be made here has none.
        struct Made
        {
            std::vector<AnkiCollection::Row> rows;
            std::vector<AnkiNoteHtml::Placed> media;
            struct Note
            {
                size_t rowsEnd = 0, mediaEnd = 0; // its runs end here, the previous note's begin
                QString tags;
                bool complete = false;
            };
            std::vector<Note> notes;
        };
        // What the rows thread (below) did with a batch: the notes before `from` are placed, and
        // the rest are taken here with what was made of them.
        struct Placed
        {
            size_t from = 0;
            bool replayed = false; // the note at `from` replayed its media, and one was not stored
            int rows = 0;
            std::optional<Made> made; // when some are left
            std::future<Made> unmade; // when the rows thread took none: the cards still to come
        };
        struct Batch
        {
            qsizetype number = 0, first = 0; // its place among the batches, and its first note's
            std::shared_ptr<std::vector<AnkiNoteHtml::CardInput>> inputs;
            std::future<Placed> placed;
            qsizetype pictured = 0; // notes holding pictures drawn ahead
        };
        // Notes a pool task makes: waking a pool thread costs the export's thread about as much
        // as reading a few notes.
        constexpr qsizetype kBatch = 64;
        const qsizetype inFlight = 4 * qsizetype(cardThreads);
        // The pictures of at most this many notes are held between their drawing and their
        // cards' replay (a batch of them for each card thread), however many notes have one.
        const qsizetype picturedWindow = kBatch * qsizetype(cardThreads);
        qsizetype picturedInFlight = 0;
        std::deque<Batch> batches;
        qsizetype gathered = 0;
        // The media of the cards made are numbered, and their rows handed to the collection,
        // in note order on a thread of their own as the batches are made, while the export's
        // thread reads the notes after them: done there, they took about as long as gathering
        // the inputs, and the card threads waited. A note whose cards are made here, or whose
        // media could not all be stored, stops that thread before it: the rest of its batch,
        // and each batch after it that the thread passed over since, are taken here in order,
        // until the thread may place the next batch again. Only one of the two threads touches
        // the builder, the rows and the archive's media at a time, and always in note order.
        struct PlacingTurn
        {
            std::mutex lock;
            bool stopped = false; // the batches from here on are taken by the export's thread
            qsizetype decided = 0; // batches whose task decided whether to place them
        } turn;
        qsizetype batchesMade = 0;
        Made emptyMade; // of a batch placed whole
        // Hands the rows the pool made of a note, from `from` to `to`, to the collection, stamped
        // now; returns how many.
        const auto addMadeRows = [&rows](Made &made, size_t from, size_t to) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            for (size_t r = from; r < to; ++r) {
                made.rows[r].modSeconds = now;
                rows.add(std::move(made.rows[r]));
            }
            return int(to - from);
        };
        ThreadPool placing(1, "card rows");
        const AnkiNoteHtml::Options &htmlOptions = options.html;
        const auto gatherBatch = [&] {
            auto batch = std::make_shared<std::vector<AnkiNoteHtml::CardInput>>();
            qsizetype pictured = 0;
            const qsizetype to = std::min(notes.size(), gathered + kBatch);
            batch->reserve(size_t(to - gathered));
            for (; gathered < to; ++gathered) {
                if (pictures.active())
                    listPicturesAhead(gathered);
                batch->push_back(notes.has(gathered) ? inputs.gather(gathered, values.at(gathered),
                                                                     values.forms(gathered), pictures)
                                                     : AnkiNoteHtml::CardInput{});
                values.forget(gathered);
                pictures.forget(gathered);
                if (batch->back().note && batch->back().note == notes.row(gathered))
                    notes.letGoOfRow(gathered);
                if (!batch->back().pictures.empty())
                    ++pictured;
            }
            picturedInFlight += pictured;
            // A card's named parts are put in its map only for a mapping, which alone reads them.
            std::future<Made> made = cardPool.startForResult([batch, &htmlOptions, &fieldsOf, byMapping] {
                Made out;
                out.notes.resize(batch->size());
                out.rows.reserve(batch->size());
                for (size_t i = 0; i < batch->size(); ++i) {
                    Made::Note &made = out.notes[i];
                    AnkiNoteHtml::CardInput &in = batch->at(i);
                    if (in.note && !in.onExportThread) {
                        AnkiNoteHtml::NoteCards cards = AnkiNoteHtml::cardsOf(htmlOptions, in, byMapping);
                        if (cards.complete) {
                            made.complete = true;
                            made.tags = in.tags;
                            std::move(cards.media.begin(), cards.media.end(), std::back_inserter(out.media));
                            for (qsizetype index = 0; index < cards.cards.size(); ++index) {
                                AnkiCollection::Row row;
                                row.guid = index == 0 ? in.note->noteid
                                                      : QStringLiteral("%1_%2").arg(in.note->noteid).arg(index);
                                row.flds = fieldsOf(cards.cards.at(index));
                                row.tags = in.tags;
                                out.rows.push_back(std::move(row));
                            }
                            // Nothing here asks for it again; let go here rather than on the
                            // export's thread.
                            in = {};
                        }
                    }
                    made.rowsEnd = out.rows.size();
                    made.mediaEnd = out.media.size();
                }
                return out;
            });
            const qsizetype number = batchesMade++;
            std::future<Placed> placed = placing.startForResult([&, number, batch, cards = std::move(made)]() mutable {
                Placed out;
                {
                    std::lock_guard hold(turn.lock);
                    turn.decided = number + 1;
                    if (turn.stopped) {
                        out.unmade = std::move(cards);
                        return out;
                    }
                }
                Made made = cards.get(); // freed here once placed
                size_t nextRow = 0, nextMedium = 0;
                for (; out.from < made.notes.size(); ++out.from) {
                    const Made::Note &note = made.notes[out.from];
                    const size_t firstRow = std::exchange(nextRow, note.rowsEnd);
                    const size_t firstMedium = std::exchange(nextMedium, note.mediaEnd);
                    if (!note.complete && !batch->at(out.from).note)
                        continue;
                    out.replayed = note.complete;
                    if (!note.complete ||
                        !builder.replay(std::span(made.media).subspan(firstMedium, note.mediaEnd - firstMedium))) {
                        std::lock_guard hold(turn.lock);
                        turn.stopped = true;
                        out.made = std::move(made);
                        return out;
                    }
                    out.rows += addMadeRows(made, firstRow, note.rowsEnd);
                }
                out.replayed = false;
                return out;
            });
            batches.push_back({number, gathered - qsizetype(batch->size()), batch, std::move(placed), pictured});
        };
        // `held`: the note's values as its input holds them, which are those read from its
        // row when the export let go of that; without them the builder reads its record.
        const auto makeHere = [&](qsizetype at, const QString &tags, const AnkiNoteHtml::NoteValuePtr &held) {
            QlBookNote *note = notes.record(at);
            const AnkiNoteHtml::NoteValuePtr row = notes.row(at) ? notes.row(at) : notes.fromRow(at) ? held : nullptr;
            if (row) {
                auto value = std::make_shared<AnkiNoteHtml::NoteValue>(*row);
                value->record = note; // what the services here are asked about
                builder.setNoteValue(note, std::move(value));
            }
            const QString noteid = notes.noteid(at);
            AnkiOcclusion::MaskState state;
            int index = 0;
            do
                addRow(builder.getCardHtml(note, state), noteid, index++, tags);
            while (state.hasMore && index < 10000);
        };
        for (qsizetype at = 0; at < notes.size();) {
            while (gathered < notes.size() && qsizetype(batches.size()) < inFlight &&
                   (batches.empty() || picturedInFlight < picturedWindow))
                gatherBatch();
            Batch batch = std::move(batches.front());
            batches.pop_front();
            picturedInFlight -= batch.pictured;
            // While the batch's cards are made and placed, the pictures after those listed are
            // listed as the pool draws the ones before: listed only while gathering, they left
            // the pool idle through the waits.
            const auto awaitListing = [&](auto &future) {
                while (pictures.active() && prepared < notes.size() &&
                       future.wait_for(std::chrono::microseconds(500)) != std::future_status::ready)
                    listPicturesAhead(at);
            };
            awaitListing(batch.placed);
            Placed placed = batch.placed.get();
            rowCount += placed.rows;
            at = batch.first + qsizetype(placed.from);
            if (!placed.made && placed.unmade.valid()) {
                awaitListing(placed.unmade);
                placed.made = placed.unmade.get();
            }
            Made &made = placed.made ? *placed.made : emptyMade;
            const bool rest = placed.from > 0 && placed.from < made.notes.size();
            size_t nextRow = rest ? made.notes[placed.from - 1].rowsEnd : 0;
            size_t nextMedium = rest ? made.notes[placed.from - 1].mediaEnd : 0;
            for (size_t i = placed.from; i < made.notes.size(); ++i, ++at) {
                const AnkiNoteHtml::CardInput &in = batch.inputs->at(i);
                const Made::Note &note = made.notes[i];
                const size_t firstRow = std::exchange(nextRow, note.rowsEnd);
                const size_t firstMedium = std::exchange(nextMedium, note.mediaEnd);
                if (note.complete) {
                    const bool replayed = i == placed.from && placed.replayed; // and failed
                    if (!replayed &&
                        builder.replay(std::span(made.media).subspan(firstMedium, note.mediaEnd - firstMedium))) {
                        rowCount += addMadeRows(made, firstRow, note.rowsEnd);
                        continue;
                    }
                    // A medium the cards name could not be stored: made here, they leave it out.
                    // (The pool let go of the input; the pictures are drawn again, and the
                    // values are read from the record.)
                    makeHere(at, note.tags, nullptr);
                    continue;
                }
                if (!in.note)
                    continue;
                current = &in;
                makeHere(at, in.tags, in.note);
                current = nullptr;
            }
            // Every batch up to this one is placed: the rows thread may place the next one
            // unless it passed over that already.
            std::lock_guard hold(turn.lock);
            if (turn.stopped && turn.decided <= batch.number + 1)
                turn.stopped = false;
        }
        cardPool.waitForDone();
    }
    for (qsizetype at = 0; cardThreads == 0 && at < notes.size(); ++at)
        notes.record(at); // every note asks its record here
    for (qsizetype at = 0; cardThreads == 0 && at < notes.size(); ++at) {
        QlBookNote *note = notes.recordMade(at);
        texts.keepAhead(notes, at);
        building = at;
        if (pictures.active())
            listPicturesAhead(at);
        if (!note)
            continue;
        QStringList hashtags = note->hashtags();
        if (!note->evernoteid().isEmpty() && services.noteById)
            if (QlBookNote *referred = services.noteById(note->evernoteid()))
                hashtags += referred->hashtags();
        const QString tags = AnkiCollection::tagsText(hashtags);
        AnkiOcclusion::MaskState state;
        int index = 0;
        do
            addRow(builder.getCardHtml(note, state), note->noteid(), index++, tags);
        while (state.hasMore && index < 10000);
        values.forget(at);
        pictures.forget(at);
    }

    // The last rows go to the collection's thread now, which commits and makes the indexes
    // while the export's thread does what follows: they went only when the export came to wait
    // for the commit, after letting go of the notes and the builder (6-17 ms under load, all of
    // it added to the wait for the indexes).
    rows.endRows();
    // The last media and the media map go into the archive on its thread while the collection's
    // thread commits and makes the indexes: the export's thread waits for the two side by side
    // (it waited for the media first, and only then had the collection finished).
    zipping.addMediaMap(builder.mediaNames());
    // Nothing after the media map reads the notes, their values, the texts or the builder:
    // they go here, while the collection's thread makes the indexes that the package waits for
    // next, instead of after the archive was complete (some 8 ms of the export's thread freeing
    // the builder's note values and the notes' table, its last work before the package was
    // handed over). The builder first: its services ask the others.
    ownBuilder.reset();
    ownTexts.reset();
    ownValues.reset();
    ownNotes.reset();
    // So do the pictures (each drawn one is held until its queue goes, the queue's threads
    // until then too).
    own.reset();
    if (given && options.doneWithPictures)
        options.doneWithPictures();
    // The collection, the one large entry, is deflated in pieces on a few threads, read through
    // a map of the file, not copied. The pieces of its rows' pages are deflated as soon as the
    // rows are committed, and those of each index as soon as it is made, while the collection's
    // thread makes the next (they waited for all of the indexes, which leave the pages before
    // them as they are); the first page once the file is complete, and any piece whose bytes
    // changed after all is deflated again.
    constexpr qint64 kFirstPage = 64 << 10; // the largest page a database has
    QFile collectionFile(collectionPath);
    ThreadPool &deflating = packageDeflating();
    ZipDeflateAhead pagesAhead(deflating, 1);
    std::vector<uchar *> aheadMaps; // the file from its start to each size it grew to
    qint64 aheadTo = kFirstPage;
    const auto deflateAhead = [&](qint64 to) {
        if (to <= aheadTo ||
            (!collectionFile.isOpen() && !collectionFile.open(QIODevice::ReadOnly)))
            return;
        // Never mapped past the file's end as it stands now (a page read there would end the
        // process); asking the size also refreshes the one the open file keeps from before the
        // file grew, which took every later map for one past the end.
        to = std::min(to, collectionFile.size());
        if (to <= aheadTo)
            return;
        uchar *map = collectionFile.map(0, to);
        if (!map)
            return;
        aheadMaps.push_back(map);
        pagesAhead.start(reinterpret_cast<const char *>(map), aheadTo, to);
        aheadTo = to;
    };
    qint64 known = 0;
    for (qint64 grown = rows.waitCommitted(); grown > known; grown = rows.waitGrown(known = grown))
        deflateAhead(grown);
    const Result<int> written = rows.finish();
    if (Result<void> media = zipping.finish(); !media)
        return media.error();
    if (!written)
        return written.error();

    if (!collectionFile.isOpen() && !collectionFile.open(QIODevice::ReadOnly))
        return Error(QStringLiteral("cannot read %1: %2").arg(collectionPath, collectionFile.errorString()));
    const qint64 collectionSize = collectionFile.size();
    const uchar *mapped = collectionSize > 0 ? collectionFile.map(0, collectionSize) : nullptr;
    const QByteArray collectionBytes =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped),
                                         qsizetype(collectionSize))
               : collectionFile.readAll();
    zip.setLevel(1);
    if (Result<void> added = zip.addData(collectionBytes, QStringLiteral("collection.anki2"),
                                         deflating, &pagesAhead);
        !added)
        return added.error();
    if (Result<void> done = zip.commit(); !done)
        return done.error();
    // The archive is whole and in its place: the collection and the scratch files may go, while
    // the package is handed over.
    if (mapped)
        collectionFile.unmap(const_cast<uchar *>(mapped));
    for (uchar *map : aheadMaps)
        collectionFile.unmap(map);
    collectionFile.close();
    if (options.doneWithFolder) {
        options.doneWithFolder(folder);
        options.doneWithFolder(scratch);
    } else {
        QDir(scratch).removeRecursively();
    }
    return Outcome{path, rowCount, *written};
}

} // namespace AnkiPackage
