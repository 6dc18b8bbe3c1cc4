// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AttributedString;
class QFont;
class QImage;
class QlBook;
class QlModelToolApi;
class QlTopic;

// A note: one record of the entity "BookNote". Every excerpt, free note, flashcard and
// bookmark is one. Records belong to their context and its thread; other threads use `noteid`.
//
// Reference notes. A note whose `evernoteid` names another note that carries the hasReference
// flag shows that note (its target, resolved by switchReference() into refNote()): the excerpt
// fields read from and write to the target, `highlight_style` is the note's own when set, a
// write of `note_date` goes to both, and the flag word keeps hidden, draft and hasReference in
// the note and everything else in the target. Every access goes through valueForKey() and
// setValueForKey(), so generic code (the cloner, archives) and the store's change tracking see
// the same values as the typed accessors; primitive access reads the note's own storage.
//
// Lookups (topic(), book(), the reference walk) use the model tool bound to the record's own
// context, so they work on worker threads as well.
class QlBookNote : public store::Record
{
public:
    explicit QlBookNote(const store::EntityDescription &entity);
    ~QlBookNote() override;

    static QString entityName() { return QStringLiteral("BookNote"); }

    QVariant valueForKey(const QString &key) override;
    void setValueForKey(const QString &key, const QVariant &value) override;

    // One attribute of many notes, read as its typed accessor reads it (noteid(), note_date()):
    // the attribute's index is looked up once for the notes' entity, not at each note, for
    // passes over many notes. Lives no longer than the pass.
    class AttributeReader
    {
    public:
        explicit AttributeReader(const char *key) : m_key(key) {}
        // The value as the note holds it, not copied: the reference lasts until the note's
        // values next change or this reader reads again.
        const QVariant &held(QlBookNote *note);
        QVariant value(QlBookNote *note) { return held(note); }
        QString str(QlBookNote *note) { return held(note).toString(); }
        QDateTime date(QlBookNote *note) { return held(note).toDateTime(); }

    private:
        const char *m_key;
        const store::EntityDescription *m_entity = nullptr;
        int m_index = -1;
        QVariant m_forwarded; // the last value read through the note a note shows
    };

    // Stored attributes (values through the reference forwarding above).
    QString noteid() { return str("noteid"); }
    void setNoteid(const QString &v) { setStr("noteid", v); }
    QString topicid() { return str("topicid"); }
    void setTopicid(const QString &v) { setStr("topicid", v); }
    QString bookmd5() { return str("bookmd5"); }
    void setBookmd5(const QString &v) { setStr("bookmd5", v); }
    QVariant startpage() { return valueForKey(QStringLiteral("startpage")); }
    void setStartpage(const QVariant &v) { setValueForKey(QStringLiteral("startpage"), v); }
    QVariant endpage() { return valueForKey(QStringLiteral("endpage")); }
    void setEndpage(const QVariant &v) { setValueForKey(QStringLiteral("endpage"), v); }
    QString startpos() { return str("startpos"); }
    void setStartpos(const QString &v) { setStr("startpos", v); }
    QString endpos() { return str("endpos"); }
    void setEndpos(const QString &v) { setStr("endpos", v); }
    QString highlight_text() { return str("highlight_text"); }
    void setHighlight_text(const QString &v) { setStr("highlight_text", v); }
    QVariantMap highlight_pic() { return valueForKey(QStringLiteral("highlight_pic")).toMap(); }
    void setHighlight_pic(const QVariantMap &v);
    QString highlight_style() { return str("highlight_style"); }
    void setHighlight_style(const QString &v) { setStr("highlight_style", v); }
    QVariantList highlights() { return valueForKey(QStringLiteral("highlights")).toList(); }
    void setHighlights(const QVariantList &v);
    QString notes_text() { return str("notes_text"); }
    QString media_list() { return str("media_list"); }
    QString notetitle() { return str("notetitle"); }
    void setNotetitle(const QString &v) { setStr("notetitle", v); }
    QDateTime highlight_date() { return date("highlight_date"); }
    void setHighlight_date(const QDateTime &v)
    {
        setValueForKey(QStringLiteral("highlight_date"), v);
    }
    QDateTime note_date() { return date("note_date"); }
    void setNote_date(const QDateTime &v) { setValueForKey(QStringLiteral("note_date"), v); }
    QString mindlinks() { return str("mindlinks"); }
    void setMindlinks(const QString &v) { setStr("mindlinks", v); }
    QString groupnoteid() { return str("groupnoteid"); }
    void setGroupnoteid(const QString &v) { setStr("groupnoteid", v); }
    QString evernoteid() { return str("evernoteid"); }
    void setEvernoteid(const QString &v) { setStr("evernoteid", v); }
    QString recognize_text() { return str("recognize_text"); }
    void setRecognize_text(const QString &v) { setStr("recognize_text", v); }
    QString recognize_media() { return str("recognize_media"); }
    void setRecognize_media(const QString &v) { setStr("recognize_media", v); }
    QString author() { return str("author"); }

    // One attribute's new value by name, for setValues().
    struct KeyValue
    {
        const char *key;
        QVariant value;
    };
    // Several attributes written as their setters would write them one after the other; a
    // note that shows no other note writes its own storage in one store call (a refresh writes
    // the style, the positions and the order of every note of a chapter).
    void setValues(const KeyValue *values, qsizetype count);

    // The flag word (`zindex`; nil reads as 0) and the flags the records use.
    qint32 zindex();
    // The word as stored, nil included (a note showing another: merged with that note's).
    QVariant zindexValue();
    void setZindex(qint32 word);
    bool hidden();
    void setHidden(bool on);
    int flashcard();
    void setFlashcard(bool on);
    int summary();
    void setSummary(bool on);
    int hasReference();
    void setHasReference(bool on);
    int flagged();
    void setFlagged(bool on);
    bool draft();
    void setDraft(bool on);
    bool textFirst();
    void setTextFirst(bool on);
    int zLevel();
    void setZLevel(int level);
    int questionIndex();
    // The flag word keeps the index in 7 bits; a larger one would wrap onto another part,
    // so it is refused (false) and nothing changes.
    static constexpr int MaxQuestionIndex = 127;
    bool setQuestionIndex(int index);
    int hasHighlightHash();
    void setHasHighlightHash(bool on);
    int groupMode();
    void setGroupMode(bool on);
    int mapSketch();
    void setMapSketch(bool on);
    int toc();
    void setToc(bool on);
    bool draftMerge();
    void setDraftMerge(bool on);
    bool annotation();
    void setAnnotation(bool on);
    bool wholeWord();
    void setWholeWord(bool on);
    // Never stored: the lock of a mind-map node leaves no trace on the note.
    bool dragDisable() const { return false; }
    void setDragDisable(bool) {}

    // The options kept as JSON text in `recognize_text`; empty for absent or bad text.
    QString optionsJson() { return recognize_text(); }
    void setOptionsJson(const QString &json) { setRecognize_text(json); }
    QVariantMap options();
    // An empty map stores nil; options that cannot be written leave the text as it was.
    void setOptions(const QVariantMap &options);
    // Takes the note and its table-of-contents descendants out of their document's table of
    // contents in the notebook's options.
    void removeTOC();
    // The note's review due date, from the tool of the note's own context; invalid when the
    // note is not scheduled or has no context.
    QDateTime dueDate();

    // Transient members: never stored.
    QlBookNote *refNote() const { return m_refNote; }
    void setRefNote(QlBookNote *note) { m_refNote = note; }
    QVariant userData();
    void setUserData(const QVariant &data);

    // A new unsaved note in the process-wide tool's main context, placed in the notebook's mind
    // map; the notebook is marked dirty. nullptr when the notebook or document is missing.
    static QlBookNote *createWithTitleNotebookDocument(const QString &title, QlTopic *notebook,
                                                       QlBook *document);

    // Reference notes.
    void switchReference();
    void closeReference() { m_refNote = nullptr; }
    void syncReference();
    void breakReference();

    // Lookups through the tool of the record's context; nullptr / -1 when missing.
    QlTopic *topic();
    QlBook *book();
    QlBookNote *containerNote();
    int bookIndex();
    int bookIndexfromTopic(QlTopic *notebook);

    // No title, no excerpt image, no excerpt text and no comments.
    bool isEmpty();
    // An excerpt image or non-empty excerpt text.
    bool hasHighlight();

    // --- Comment list (QlBookNote+comments.cpp) ---
    // The stored list (a reference note: the target's comments, then its own note links).
    QVariantList notes();
    // Stores the list as it stands (a reference note splits it between target and note); an
    // empty list is stored as nil. Callers normally use setNotesAndUpdateMediaList().
    void setNotes(const QVariantList &list);
    // The list, never nil.
    QVariantList comments() { return notes(); }
    void setNotesAndUpdateMediaList(const QVariantList &list, bool clear = true);
    // The same after plain strokes alone were added to the list or taken from it: strokes hold
    // no media, text, links or hashtags, so what updateMediaList derives stays as it is and is
    // not worked out again over every comment (an emptied list still takes the whole way).
    void setNotesChangingStrokesOnly(const QVariantList &list);
    // Rebuilds `media_list`, `notes_text` and the notebook's hashtags from the current values.
    void updateMediaList();
    // Adds the hashtags of `notesText` that the note's notebook does not list yet to its list.
    void updateTopicHashtags(const QString &notesText);
    // The media list the values give: what a note names, recomputed, not read from the
    // stored list.
    static QString mediaListOf(const QVariantList &highlights, const QVariantList &comments, const QVariantMap &pic,
                               const QVariant &recognizeMedia);
    void appendTextComment(const QString &text);
    // Ignored when html is null or the size has a NaN component.
    void appendHtmlComment(const QString &html, const QString &text, const QSizeF &size,
                           const QString &tag);
    void removeCommentByIndex(qint64 index);
    QString allNoteText(bool keepHashtags = false);
    static bool testHtmlPlain(const QString &html);
    // Whether a start position is a document page's: runs of digits and dots, two or more,
    // separated by commas.
    static bool isPagePosition(QStringView startpos);
    static QString processPlainText(const QString &html);
    bool hasPaint();
    bool hasAudio();
    QStringList getAudioLst();
    QVariantList getPictureLst();
    QVariantMap linkAndCommentCount();
    // The comments shown as parts of the note, audio left out: each in its display form,
    // without complex-question entries and summary links; with `linksOutOnly`, a note link
    // counts only when it leads to another notebook.
    qint64 noAudioSubNoteCount(bool linksOutOnly);
    // Plain text of all comments, pieces separated by one empty line.
    QString getNoteText();
    // The display form of a comment: a text comment whose first note link resolves becomes a
    // link entry {"type":"LinkNote","noteid",...}; any other entry comes back unchanged.
    QVariantMap transLinkNote(const QVariantMap &entry, bool textFirst = false);
    // The first part shown when this note is linked: its excerpt text, else its excerpt image
    // when that holds a picture, else its title; an invalid value when it has none.
    QVariant questionPart(bool textFirst);

    // Text helpers.
    static QStringList resolveSentence(const QString &text);
    static QString getBriefText(const QString &text, int maxLength);
    // The image scaled by `scale`, cut at the bottom to `maxHeight` times the screen scale.
    static QImage getBriefImage(const QImage &image, double maxHeight, double scale);

    // --- Note semantics: mind-map tree, excerpt markup, links and merging, titles, hashtags,
    // question parts and flashcard copies (QlBookNote+tree/+markup/+links/+titles/+hashtags/
    // +parts/+flashcard.cpp) ---
    // Mind-map tree. Every change sets `note_date` of the note whose `mindlinks` or
    // `mindclose` changed; marking the notebook dirty and saving are the caller's.
    void removeFromParent();
    void insertChildBefore(QlBookNote *child, QlBookNote *sibling);
    void addChild(QlBookNote *child);
    QlBookNote *parentNote();
    // The nearest ancestor that roots a child map; nullptr at a root or on a link cycle.
    QlBookNote *parentDraft();
    QList<QlBookNote *> childNotes();
    QList<QlBookNote *> notesInBranch();
    QStringList noteidsInBranch();
    // 1 when neither hidden nor merged into another note, else 0.
    int inMindMap();
    bool isChildMindMap() { return draft(); }
    bool _mindclose();
    void _setMindClose(bool close);
    // `mindpos` keeps the canvas point relative to the map centre, biased by 20000, and the
    // node size after ";;;"; numbers in single precision with six decimals.
    void setMindposByPointMindmapSizeMindmapOffset(const QPointF &point, const QSizeF &size,
                                                   const QPointF &offset);
    void setMindsizeBySize(const QSizeF &size);
    // A QPointF / QSizeF, or an invalid value when `mindpos` has no usable part.
    QVariant pointValueFromMindposWithSizeMindmapOffset(const QSizeF &size, const QPointF &offset);
    static QVariant pointValueFromMindposWithSizeMindmapOffsetMindpos(const QSizeF &size,
                                                                      const QPointF &offset,
                                                                      const QString &mindpos);
    QVariant sizeValueFromMindpos();
    // Card and reference neighbours.
    QlBookNote *answerNote();
    QList<QlBookNote *> questionNoteList();
    QlBookNote *refrenceSourceNote();
    QList<QlBookNote *> referencingNoteList();

    // Excerpt markup (see QlNoteMarkup.h). Null / empty results when `highlight_text` is nil.
    QString highlight_text_title() { return highlight_text(); }
    void setHighlight_text_title(const QString &v) { setHighlight_text(v); }
    QString highlight_text_plain();
    QString highlight_text_html();
    QString highlight_text_ankicloze(qint64 *counter);
    AttributedString highlight_text_attribute(const QFont &font, int mask = 0);
    // The rich copy of the excerpt kept in the options; empty when missing, unreadable or no
    // longer matching the excerpt text. An empty string removes it.
    AttributedString highlight_text_rtf();
    void setHighlight_text_rtf(const AttributedString &text);
    // The first entry of `highlights` with a "highlight_text" key; empty when none.
    QVariantMap textHighlight();
    // Replaces, adds or (with an empty map) removes that entry; a map without
    // "highlight_text" is ignored.
    void setTextHighlight(const QVariantMap &entry);

    // Merging and note links. Links are text comments holding "corvanelle3app://note/<id>",
    // optionally followed by "/summary/0" or "/path/<code>".
    bool canAddNoteLink(QlBookNote *note);
    void addNoteLink(QlBookNote *note) { addNoteLinkQuestionIndex(note, 0); }
    // A temporary note (made only to be merged here) is dropped without a trash copy once
    // its content is taken over.
    void addNoteLinkQuestionIndex(QlBookNote *note, int questionIndex, bool temporary = false);
    bool removeNoteLink(const QString &noteid);
    void unmergeAllNoteLinks();
    void refreshNotelinks();
    bool hasMerged();
    bool hasLinkHighlights();
    bool canAutoMergeInto(QlBookNote *container);
    QString noteidOnBook();
    QlBookNote *noteOnBook();
    // The display entry of a link comment, or the entry itself. With a link-note cache the
    // linked note is read from the cache alone.
    QVariantMap transLinkNoteTextFirstTool(const QVariantMap &entry, bool textFirst,
                                           QlModelToolApi *tool);
    // Fills the link-note cache with value copies (attribute maps) of the linked notes, so
    // link entries can be built without the store.
    void cacheLinkNotes(QlModelToolApi *tool);
    bool hasLinkNoteCache() const { return m_rare && m_rare->hasLinkNoteCache; }
    QVariantList linkNotes();
    QSet<QString> summaryLinks();
    bool hasSummaryLinks();
    void addLinkToNotePathSummary(QlBookNote *note, const QVariantList &path, bool summary);
    void appendNoteLink(QlBookNote *note);
    bool removeLink(const QString &noteid);
    bool annotateLinkAnnotext(const QString &noteid, const QString &annotation);
    // The "/path/" code of an array: gzip of its JSON, Base64 with "_" for "/" and "-" for
    // "+"; and back (an invalid value when the code does not decode to an array).
    static QString pathCodeFromArray(const QVariantList &path);
    static QVariant arrayFromPathCode(const QString &code);

    // Titles and text.
    QString getNoteTitle();
    QString getNoteTitleDisp();
    void syncTitle();
    bool autoTitleMode();
    void clearFormat();
    // For add-on scripts: anything but a string (or "undefined") is ignored.
    void _setNoteTitle(const QVariant &title);
    void _setHighlightText(const QVariant &text);
    // Carries an excerpt text's emphasis ("**" pairs) to the masks drawn over its page; answers
    // whether it could. The panes that read the documents install it: the model cannot reach a
    // page. Without one an edited text keeps the masks it had.
    using ExcerptTextCoordsUpdater = std::function<bool(QlBookNote *note, const QString &text)>;
    static void setExcerptTextCoordsUpdater(ExcerptTextCoordsUpdater updater);

    // Colour index (0-15) and fill type of the highlight, read from the style (a reference note
    // without a style of its own answers for its target's); -1 for none. A change rewrites one
    // part of the style and dates the note, so the new colour wins a merge; an equal value
    // changes nothing.
    int highStyleColorType();
    int highStyleFillType();
    void _setHighStyleColorType(int colorType);
    void _setHighStyleFillType(int fillType);

    // Hashtags of the comment text (`notes_text`).
    QStringList hashtags();
    QString hashtagListString();
    bool addHashtag(const QString &tag);
    bool removeHashtag(const QString &tag);
    void setHashtags(const QStringList &tags);
    // Whether the note no longer carries one of `before` (its hashtags before an edit): its
    // notebook's list may then name a tag no note uses, and is pruned.
    bool tookHashtagOff(const QStringList &before);

    // Question and answer parts: 1 the title, 2 the excerpt, 3 + k comment k.
    QVariant subnotePartFromIndexTextFirst(qint64 index, bool textFirst);
    QVariant subnotePartFromIndex(qint64 index) { return subnotePartFromIndexTextFirst(index, false); }
    QVariant autoQuestionPart(bool textFirst = false);
    // The automatic question index, or an invalid value when the note has no part.
    QVariant autoQuestionIndex();
    // The question part as chosen by the stored question index, else the automatic one.
    QVariant questionPartByIndex(bool textFirst = false);
    QVariantMap highlight_pic(bool textFirst);
    QString firstText();
    QVariantMap firstImagePart();
    int qaPartCount();
    int questionPartCount();
    QVariantMap complexQuestion();
    QVariantList notesRemovingComplexQuestion();
    // False, with nothing changed, when the appended record's index would pass
    // MaxQuestionIndex.
    bool setNotesWithComplexQuestion(const QVariantList &list, const QVariantMap &entry);
    qint64 displayIndexFromInnerIndex(qint64 inner);
    qint64 innerIndexFromDisplayIndex(qint64 display);
    bool canTextFirst();
    bool isEditableSubIndex(qint64 index);
    qint64 nextEditableSubIndex(qint64 index);
    qint64 prevEditableSubIndexEndIndex(qint64 index, qint64 *endIndex);
    bool canOCR();
    bool canOCRcorrection();
    bool invalidText();
    bool requireOCR();
    bool requireOCRForAllSub();

    // Flashcard copies: this note is the source, the card a note of a deck in the same
    // context. The mask map keeps the card's cloze texts and mask rectangles by content.
    void copyToFlashcardIndicesMaskMap(QlBookNote *card, const QVariantList &indices,
                                       const QVariantMap &maskMap);
    void copyToFlashcardIndices(QlBookNote *card, const QVariantList &indices)
    {
        copyToFlashcardIndicesMaskMap(card, indices, {});
    }
    void copyToFlashcardMaskMap(QlBookNote *card, const QVariantMap &maskMap);
    void copyToFlashcard(QlBookNote *card) { copyToFlashcardMaskMap(card, {}); }
    void copyToFlashcardNewMaskMap(QlBookNote *card, const QVariantMap &maskMap);
    void copyToFlashcardNew(QlBookNote *card) { copyToFlashcardNewMaskMap(card, {}); }
    // The values a card never keeps from what it was made of: the copies above clear or set
    // each, so a card cloned from its note need not take them along.
    static const QStringList &cardOverwrittenKeys();
    // Invalid for a note that is not a flashcard.
    QVariant maskMap();
    QVariantList maskIndices();

    // --- Forms the note takes elsewhere (QlBookNote+sync.cpp, +video.cpp, +export.cpp) ---
    // Per-attribute CRC-32 checksums (attribute name -> unsigned number), compared with those
    // made on other devices; without dates "note_date" and "media_list" are left out too.
    QVariantMap dictionaryOfDataCRC() { return dictionaryOfDataCRC(true); }
    QVariantMap dictionaryOfDataCRC(bool withDates);
    // Digest texts ("<xxxxxxxx ...>") of the checksum dictionaries.
    QString hashOfDataCRC();
    QString hashOfDataCRCNoDate();
    // 32 hex characters over the visible content; empty when it cannot be written as JSON.
    QString contentHash();
    // CRC-32 of title, excerpt and comment text, joined by line feeds.
    quint32 contentsCRC();
    // The whole record as an archived dictionary (sync bookkeeping left out).
    QByteArray jsonData();
    // Applies an archive received from elsewhere, merged three ways against the last-synced
    // copy (a "BookNoteSync" record, or nullptr). Answers the merged archive when local changes
    // were kept, else an empty QByteArray. An archive that does not decode, or that names
    // another note or notebook than this note's own, changes nothing.
    QByteArray setJsonDataLastSync(const QByteArray &data, store::Record *lastSync);
    // Application data for the note service (version "1.2") and its digest text.
    QVariantMap appData();
    QString appHash();
    QSet<QString> mediaSet();
    // The path groups of `startpos` after its first two fields, each field preceded by ",".
    QString startposPostFix();
    // Page number -> points of the path groups of `startpos`; nullopt when it has fewer than
    // two fields.
    std::optional<QMap<int, QList<QPointF>>> pathMap();
    static QlBookNote *getBookNoteFromIdCtx(const QString &noteid, store::Context *context);

    // A valid time range of a video or audio document (its own, or that of the linked
    // video note it shows) whose end lies after its start.
    bool hasVideo();
    bool hasVideoOrAudio();
    // Cuts the note's time range out of its document file into a clip, stores the clip as
    // media and names it in `highlight_pic` ("video", "video_offset", "video_ext"). The cut
    // runs on a worker; the embedding and the completion run on the thread of the note's
    // context, later. The completion is called exactly once: (true, "") after an embed,
    // (false, message) when the cut failed, (false, "") when there was nothing to cut.
    using EmbedVideoCompletion = std::function<void(bool success, const QString &error)>;
    void embedVideoWithUndoEnableBlock(bool undo, EmbedVideoCompletion completion);

    // Pasteboard items: MIME type -> bytes (see QlNoteExport.h for the types); an empty map
    // for a note without `noteid`.
    QVariantMap pasteboardItemRtfLink(bool richText, bool link);
    QVariantMap pasteboardItem() { return pasteboardItemRtf(true); }
    QVariantMap pasteboardItemRtf(bool richText) { return pasteboardItemRtfLink(richText, true); }
    QVariantMap pasteboardItemForCopy() { return pasteboardItemRtfLink(true, false); }
    QVariantMap pasteboardItemForCut();
    QVariantMap pasteboardItemForRef();
    QVariantMap pasteboardItemForMode(int mode);
    QVariantMap pasteboardItemUrl();
    // The item an edit command puts on the clipboard: "EditReference", "EditCopyLink",
    // "EditCut", otherwise a copy.
    QVariantMap pasteboardItemForCommand(const QString &command);
    // Title, plain excerpt and comment texts, joined by empty lines.
    QString pasteboardText();
    // The note's card as ENML; its pictures are written into `folder`.
    QString generateHtml(const QString &folder);
    // The card as rich text (RTF with the pictures embedded); empty when it cannot be made.
    QByteArray rtfData();
    // Every attribute and the coordinate and stroke data the note refers to, as readable JSON;
    // a null QString when it cannot be written.
    QString jsonExportString();
    QStringList coordsHashList();
    QStringList strokesList();
    // Asks the reader to paste the clipboard into this note ("DragToNote").
    void paste();

protected:
    void prepareForDeletion() override;

private:
    // The value of the attribute `key` names: read by its index, or through valueForKey for a
    // note showing another (or a name the entity lacks).
    QVariant keyedValue(const char *key);
    // The value at `index` (of this note's entity; -1: none), or through valueForKey for a
    // note showing another.
    QVariant valueAt(int index, const char *key);
    // The same value: by reference to the note's own storage (as heldValue() lends it), or,
    // read through valueForKey, kept in `forwarded` and lent from there.
    const QVariant &heldAt(int index, const char *key, QVariant &forwarded);
    QString str(const char *key);
    QDateTime date(const char *key);
    int attributeIndex(const char *key) const;
    void setStr(const char *key, const QString &value);
    bool forwarding();
    std::shared_ptr<QlModelToolApi> tool();
    QVariantList mergedReferenceNotes();
    void removeTOCVisited(QSet<QString> &visited);
    void splitReferenceNotes(const QVariantList &list);
    QString ownNotesText();

    QlBookNote *m_refNote = nullptr;
    // What few notes of a notebook have, held apart and made by the first write: in place they
    // took 24 bytes of every note's record (a value in place took 32 more before).
    struct Rare
    {
        QVariant userData;
        // Link-note cache (note semantics): note id -> attribute values of the linked note.
        QHash<QString, QVariantMap> linkNoteCache;
        bool hasLinkNoteCache = false;
    };
    Rare &rare();
    std::unique_ptr<Rare> m_rare;
};
