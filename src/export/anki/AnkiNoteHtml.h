// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The two halves of a flashcard made from one note: excerpt, pictures with their occlusion
// overlays, comments, voice, the link back to the note and the mind-map picture, with every
// medium written into the package folder under numbered names and listed in the media map.
// A builder runs on the export's worker thread; what needs the model tool or the main thread
// comes in through Services, so tests can fake it. Cards can also be made on any thread from a
// note's gathered input (cardsOf), their media numbered afterwards by the builder (replay).

#include "AnkiOcclusion.h"

#include <export/ExportOperation.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QlBookNote;

class AnkiNoteHtml
{
public:
    struct Options
    {
        bool maskEmphasis = true;         // emphasised spans become clozes
        bool maskHighlighting = false;    // question pictures show their mask layer
        bool maskHighlightingCard = true; // question pictures drawn in card form
        bool exportVoice = true;
        bool exportMindMap = true;
        bool exportCVLink = true;
        AnkiOcclusion::Settings occlusion;
    };
    struct Services
    {
        std::function<QlBookNote *(const QString &noteid)> noteById; // reference resolved
        std::function<bool(const QString &hash)> hasMedia;
        // The hashes among these that have media, in one look-up; unset: hasMedia for each.
        std::function<QSet<QString>(const QStringList &hashes)> mediaAmong;
        std::function<QByteArray(const QString &hash)> media;
        std::function<QVariantList(QlBookNote *)> maskRects;
        // A note picture ({"paint", "size", "mask", "strokes", "drawing"}) drawn.
        std::function<QImage(const QVariantMap &picture, bool withMaskLayer, bool cardForm)> renderPicture;
        // The same in two steps: the returned work, made on the calling thread, draws on any
        // thread (works drawn in turn on one thread can share what they decode). Unset:
        // pictures are not drawn ahead.
        using PictureWorkMaker =
            std::function<ExportOperation::PictureWork(const QVariantMap &picture, bool withMaskLayer, bool cardForm)>;
        PictureWorkMaker pictureWork;
        // The media the next pictures read (base pictures, mask layers, drawings), fetched in one
        // request before their works are made; unset: each work fetches its own.
        std::function<void(const QStringList &hashes)> fetchMediaAhead;
        // A rich comment drawn as a picture; null when the renderer did not answer in time.
        std::function<QImage(const QVariantMap &comment, QSize size, bool fullScreen)> renderRichComment;
        // A sound file decoded and encoded as MP3; empty on failure.
        std::function<QByteArray(const QString &path)> toMp3;
        // "mp4" or "mp3" for a note on a video or audio document, else empty; and the note's
        // range cut into `output` (blocks the worker).
        std::function<QString(QlBookNote *)> clipExtension;
        std::function<bool(QlBookNote *, const QString &output)> writeClip;
        // The label of the link back to an anchor note ("" when none can be made).
        std::function<QString(QlBookNote *anchor)> anchorLabel;
        std::function<QImage(QlBookNote *)> mindMapPicture;
    };

    // A picture of a card as the package holds it: named by the digest of its pixels, written
    // as JPEG (quality 50). No name: nothing was drawn.
    struct CardPicture
    {
        QString name;    // "<digest>.jpg"
        QByteArray jpeg; // empty until encoded (then `image` may be let go)
        QImage image;
    };
    // Named, with its JPEG made at once when `encode` (any thread).
    static CardPicture cardPicture(const QImage &image, bool encode);
    // A picture as the package's JPEG (quality 50), the bytes Qt's writer makes; empty when it
    // cannot be written. Any thread.
    static QByteArray jpegBytes(const QImage &image);
    // PNG media decoded into the image Qt's reader makes of them (format and pixels), faster for
    // the common kind. Any thread.
    static QImage decodedPng(const QByteArray &bytes);
    // Pictures drawn ahead, asked for before drawing one: the picture as drawn, whether with
    // its mask layer and in card form; no value when not drawn ahead.
    using PreparedPictures = std::function<std::optional<CardPicture>(const QVariantMap &picture,
                                                                      bool withMaskLayer, bool cardForm)>;
    void setPreparedPictures(PreparedPictures prepared) { m_prepared = std::move(prepared); }

    // A note text as a card shows it: its HTML (clozes when emphasis is masked) and whether it
    // holds an emphasised span. Any thread.
    struct RenderedText
    {
        QString html;
        bool emphasised = false;
    };
    static RenderedText renderedText(const QString &text, bool maskEmphasis);
    // Texts rendered ahead, asked for before rendering one; no value when not rendered ahead.
    using PreparedTexts = std::function<std::optional<RenderedText>(const QString &text)>;
    void setPreparedTexts(PreparedTexts prepared) { m_preparedTexts = std::move(prepared); }

    // What a card reads of one note, read once on the export's thread so that its cards can
    // be made on any thread.
    struct NoteValue
    {
        QlBookNote *record = nullptr; // what the services are asked about; export's thread only
        QString noteid, notetitle, highlightText, notesText, evernoteid, noteidOnBook, startpos, endpos, bookmd5;
        int flashcard = 0;
        bool textFirst = false;
        bool hasMindlinks = false;
        QVariantMap picture;   // the picture a card shows (text first or not)
        QVariantList comments; // each in the form its note's links give it
        std::optional<QVariantList> maskRects; // when read with the note
        // Where a note's entity holds the values read, found once for the entity: a reader of
        // many notes keeps one, so each note's values are looked up in one pass over its row.
        class Fields
        {
        public:
            // The indexes of the values read, in the order read() takes them; null when the
            // entity lacks one of them.
            const int *of(QlBookNote *note);

        private:
            const void *m_entity = nullptr;
            bool m_complete = false;
            int m_indexes[13] = {};
        };
        static std::shared_ptr<NoteValue> read(QlBookNote *note,
                                               const std::function<QVariantList(QlBookNote *)> &maskRects,
                                               Fields *fields = nullptr);
    };
    using NoteValuePtr = std::shared_ptr<const NoteValue>;

    // Every answer the cards of one note ask of the model and the main thread, gathered on the
    // export's thread. A card that asks for anything else is made on the export's thread.
    struct CardInput
    {
        NoteValuePtr note;
        QHash<QString, NoteValuePtr> notes;   // the reference-resolving look-up by id (null: none)
        bool selfById = false;                // the look-up by the note's own id answers `note`
        QHash<QString, bool> media;           // whether a hash has media
        QHash<QString, QString> anchorLabels; // by the anchor note's id
        struct Picture
        {
            QVariantMap drawn;
            bool withMask = false, cardForm = false;
            std::shared_future<CardPicture> made;
        };
        std::vector<Picture> pictures; // drawn ahead
        const Services *services = nullptr; // which services exist (only asked whether set)
        bool onExportThread = false;         // asks for more than the rest holds
        QString tags;
    };
    // A medium a card placed, in the order placed: numbered and stored by `replay`.
    struct Placed
    {
        QString name;
        QByteArray bytes;
        bool always = false;
    };
    struct NoteCards
    {
        QList<QVariantMap> cards; // as getCardHtml gives them; only "html" unless parts are asked
        std::vector<Placed> media;
        bool complete = true; // false: a card asked for what the input lacks; make them again
    };
    // The cards of a note from its input alone (any thread; no state of a builder is touched).
    static NoteCards cardsOf(const Options &options, const CardInput &input, bool withParts = true);
    // Numbers and stores the media of cards made by `cardsOf`, in their order; false when one
    // could not be stored (the cards name it, so they are to be made again here).
    bool replay(std::span<const Placed> media);

    // `outDir`: the package folder (numbered media); `scratchDir`: intermediate files, made
    // when the first is written. With a spool the numbered media are kept there instead of as
    // files of `outDir`.
    AnkiNoteHtml(Options options, Services services, QString outDir, QString scratchDir,
                 ExportOperation::Spool *spool = nullptr);

    // One card: the question half, the unit separator and the answer half in "html", and the
    // named parts ("questionTxt", "noteTitleTxt", ...) for a field mapping.
    QVariantMap getCardHtml(QlBookNote *note, AnkiOcclusion::MaskState &state);
    QVariantMap getNoteHtml(QlBookNote *note, bool answer, AnkiOcclusion::MaskState &state,
                            QString &remark);
    // Notes asked for by id are read once a builder instead of once a card (the export does
    // not change them while it runs).
    void keepNotesRead(bool keep) { m_keepNotes = keep; }
    // A note's values read elsewhere (from its row), taken for its cards instead of reading its
    // record; kept while notes read are (see keepNotesRead).
    void setNoteValue(QlBookNote *note, NoteValuePtr value) { m_values.insert(note, std::move(value)); }

    // Each medium stored is handed here (its number, name and bytes) instead of to the spool
    // or the folder; false: it could not be kept (and is not listed). A number is handed once.
    using MediaSink = std::function<bool(const QString &number, const QString &name, const QByteArray &bytes)>;
    void setMediaSink(MediaSink sink) { m_sink = std::move(sink); }

    // File number to name; only files the folder holds.
    const QVariantMap &mediaMap() const;
    // The same by number: the name of each of 0 .. n-1.
    const std::vector<QString> &mediaNames() const { return m_names; }
    // The map of these names (see mediaMap), on any thread.
    static QVariantMap mediaMapOf(const std::vector<QString> &names);
    // The number a name has or would get.
    QString findFileNumber(const QString &name) const { return QString::number(numberOf(name)); }

private:
    struct Answers;
    struct Live;
    struct Recorded;
    class Maker;
    qsizetype numberOf(const QString &name) const;
    // Whether the medium of a number is written, and writing it.
    bool holds(qsizetype number) const;
    bool store(qsizetype number, const QString &name, const QByteArray &bytes);
    void list(qsizetype number, const QString &name);
    // Writes (when missing) and lists a medium; empty when it could not be made.
    QString place(const QString &name, const std::function<QByteArray()> &bytes, bool always = false);
    NoteValuePtr valueOf(QlBookNote *note);
    // The scratch folder, made now if it is not there.
    const QString &scratchFolder() const;

    Options m_options;
    Services m_services;
    QString m_outDir;
    QString m_scratchDir;
    ExportOperation::Spool *m_spool = nullptr;
    MediaSink m_sink;
    // The media listed by number, 0 .. n-1, and the number of each name: a map keyed by the
    // numbers' texts cost more to keep than the rest of placing a medium; it is made when asked.
    std::vector<QString> m_names;
    QHash<QString, qsizetype> m_numberOf; // name -> its first number in the map's order
    std::vector<bool> m_sunk;             // by number: handed to the sink
    mutable QVariantMap m_media;          // the first entries of m_names, as mediaMap() made them
    PreparedPictures m_prepared;
    PreparedTexts m_preparedTexts;
    bool m_keepNotes = false;
    QHash<QlBookNote *, NoteValuePtr> m_values; // notes read for the card being made, or kept
    NoteValue::Fields m_fields;
};
