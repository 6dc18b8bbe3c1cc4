// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QlBook;
class QlBookNote;
class QlModelToolApi;

// A notebook: one record of the entity "Topic". The same record serves as a document-bound
// notebook (`localbookmd5`), a notebook over several documents (`booklist`), a flashcard deck
// (the "CV3_FlashcardsDeck009" option) and the root of a mind map (`mindlinks`).
//
// Cover images (`thumbnails`) of a notebook of the main store live in the file named by the
// `topicid` in the folder beside the store; every other store keeps them in the record.
// Lookups use the model tool bound to the record's own context.
class QlTopic : public store::Record
{
public:
    explicit QlTopic(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("Topic"); }
    // The option that makes a notebook a flashcard deck; decks also carry it in `forumowner`.
    static QString deckOptionKey() { return QStringLiteral("CV3_FlashcardsDeck009"); }

    QVariant valueForKey(const QString &key) override;
    void setValueForKey(const QString &key, const QVariant &value) override;

    QString topicid() { return str(QStringLiteral("topicid")); }
    void setTopicid(const QString &v) { setStr(QStringLiteral("topicid"), v); }
    QString title() { return str(QStringLiteral("title")); }
    void setTitle(const QString &v) { setStr(QStringLiteral("title"), v); }
    QDateTime date() { return valueForKey(QStringLiteral("date")).toDateTime(); }
    void setDate(const QDateTime &v) { setValueForKey(QStringLiteral("date"), v); }
    QDateTime lastvisit() { return valueForKey(QStringLiteral("lastvisit")).toDateTime(); }
    void setLastvisit(const QDateTime &v) { setValueForKey(QStringLiteral("lastvisit"), v); }
    QDateTime historydate() { return valueForKey(QStringLiteral("historydate")).toDateTime(); }
    void setHistorydate(const QDateTime &v) { setValueForKey(QStringLiteral("historydate"), v); }
    QString localbookmd5() { return str(QStringLiteral("localbookmd5")); }
    void setLocalbookmd5(const QString &v) { setStr(QStringLiteral("localbookmd5"), v); }
    QString booklist() { return str(QStringLiteral("booklist")); }
    void setBooklist(const QString &v) { setStr(QStringLiteral("booklist"), v); }
    QString mindlinks() { return str(QStringLiteral("mindlinks")); }
    void setMindlinks(const QString &v) { setStr(QStringLiteral("mindlinks"), v); }
    QString taglist() { return str(QStringLiteral("taglist")); }
    void setTaglist(const QString &v) { setStr(QStringLiteral("taglist"), v); }
    QString hashtags() { return str(QStringLiteral("hashtags")); }
    void setHashtags(const QString &v) { setStr(QStringLiteral("hashtags"), v); }
    QVariant syncmode() { return valueForKey(QStringLiteral("syncmode")); }
    void setSyncmode(const QVariant &v) { setValueForKey(QStringLiteral("syncmode"), v); }
    QVariant syncdirty() { return valueForKey(QStringLiteral("syncdirty")); }
    // Marking a notebook dirty marks it for both sync services; each clears only its own mark
    // (the cloud engine `syncdirty`, the note service `evernotedirty`), so one service's
    // upload never hides a change from the other.
    void setSyncdirty(const QVariant &v)
    {
        setValueForKey(QStringLiteral("syncdirty"), v);
        if (v.toBool())
            setValueForKey(QStringLiteral("evernotedirty"), true);
    }
    QVariant evernotedirty() { return valueForKey(QStringLiteral("evernotedirty")); }
    void setEvernotedirty(const QVariant &v) { setValueForKey(QStringLiteral("evernotedirty"), v); }
    QString forumid() { return str(QStringLiteral("forumid")); }
    void setForumid(const QString &v) { setStr(QStringLiteral("forumid"), v); }
    // The note service's side: the bound notebook (or linked notebook) and the note of the
    // last export.
    QString evernoteid() { return str(QStringLiteral("evernoteid")); }
    void setEvernoteid(const QString &v) { setStr(QStringLiteral("evernoteid"), v); }
    QString exportevernoteid() { return str(QStringLiteral("exportevernoteid")); }
    void setExportevernoteid(const QString &v) { setStr(QStringLiteral("exportevernoteid"), v); }
    QVariant islink() { return valueForKey(QStringLiteral("islink")); }
    QString author() { return str(QStringLiteral("author")); }

    // The options as JSON text (stored in `forumowner`) and parsed; nil for absent or bad text.
    QString optionsJson() { return str(QStringLiteral("forumowner")); }
    void setOptionsJson(const QString &v) { setStr(QStringLiteral("forumowner"), v); }
    QVariantMap options();
    bool hasOptions();
    // Stores the options as JSON with sorted keys; an empty map stores nil. Options that cannot
    // be written leave the stored text unchanged.
    void setOptions(const QVariantMap &options);
    QVariant mapStyle() { return valueForKey(QStringLiteral("privateforum")); }
    void setMapStyle(const QVariant &v) { setValueForKey(QStringLiteral("privateforum"), v); }

    // Cover images (a list of QImage or PNG data values).
    QVariantList thumbnails();
    void setThumbnails(const QVariantList &covers);
    void upgrade();
    void deupgrade();

    // Kind flags for the sync digests and cloud lists: 0 for a notebook with a sync mode, else
    // 3 a deck with visible notes, 2 visible notes, 1 notes, 0 none.
    int flags();
    // Four-character script type: 'NtCd' deck, 'NtMn' visible notes, 'NtDn' notes, 'NtNn' none.
    quint32 type();
    // Changes the sync mode; entering or leaving Evernote sync (mode 2) with cloud sync off
    // resets the sync bookkeeping of the notebook and its notes. Saves the database.
    void changeSyncMode(int mode);
    void changeSyncModeInternal(int mode);

    QString topicTitle() { return title(); }
    // Sets the title and marks the notebook dirty when it changed.
    void setTopicTitle(const QString &title);
    QStringList hashtagList();
    bool isFlashcardDeck();

    // A document's entry in options["bookGroupNotes"]: the id of the document's node ("noteid")
    // and of its contents' notes ("tocNoteIds"); empty when the notebook holds none for it.
    static QVariantMap documentGroup(const QVariantMap &options, const QString &bookmd5);
    static QString documentNodeId(const QVariantMap &options, const QString &bookmd5);
    static QStringList documentTocNoteIds(const QVariantMap &options, const QString &bookmd5);
    QVariantMap documentGroup(const QString &bookmd5) { return documentGroup(options(), bookmd5); }
    QString documentNodeId(const QString &bookmd5) { return documentNodeId(options(), bookmd5); }

    QString focusNoteId();
    bool focusIsPerDevice();
    void setFocusNoteId(const QString &noteid);
    QlBookNote *focusNote();
    void setFocusNote(QlBookNote *note);

    // The document identity at a position: 0 the main document, 1.. the document list.
    QString bookmd5FromIndex(int index);
    // The main document, then the listed ones, each when it exists.
    QList<QlBook *> books();

    QString focusMindlinks(QlBookNote *note = nullptr);
    QString focusMindlinksDefaultFocusNoteId(QlBookNote *note, const QString &defaultId);
    void setFocusMindlinks(const QString &links, QlBookNote *focus = nullptr);
    void setFocusMindlinksFocusNoteDefaultFocusNoteId(const QString &links, QlBookNote *focus,
                                                      const QString &defaultId);

    QString topicTitleWithFocus(bool focus);
    QString topicExportNameWithFocus(bool focus);
    // A title made safe as a file name: line breaks gone and trimmed; / \ ? % * | " < >
    // removed; cut to 250 characters; an earlier date stamp "(2024-01-02-03-04-05)" removed;
    // `stamp` appended as "(yyyy-MM-dd-HH-mm-ss)".
    static QString exportName(const QString &title, const QDateTime &stamp);
    QString topicExportName() { return topicExportNameWithFocus(false); }

    // --- Sync forms (QlTopic+sync.cpp) ---
    // Per-attribute CRC-32 checksums, plus "flags"; their digest text; a digest of the
    // synchronised fields (version "1.3").
    QVariantMap dictionaryOfDataCRC();
    QString hashOfDataCRC();
    QString contentHash();
    // The whole record as an archived dictionary (sync bookkeeping left out).
    QByteArray jsonData();
    // Applies an archive received from elsewhere: every attribute but the sync bookkeeping
    // takes the archive's value (nil when absent). An archive that does not decode, or that
    // names another notebook, changes nothing.
    void setJsonData(const QByteArray &data);

private:
    QString str(const QString &key) { return valueForKey(key).toString(); }
    void setStr(const QString &key, const QString &value);
    std::shared_ptr<QlModelToolApi> tool();
    QString coverPath(bool mainStoreOnly);
};
