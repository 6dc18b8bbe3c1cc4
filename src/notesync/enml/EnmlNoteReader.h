// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reads one service note into a note: the excerpt and the comment list are rebuilt from the
// ENML sections, positions, style and dates from the note's application data, pictures and
// recordings stored as media under the MD5 we compute of their bytes. Where the note also
// changed here, a field takes the service's value only where the local value still equals
// the merge base (the note's last-synced copy).
//
// Works on the records of one context through the model tool bound to it: the thread of that
// context only. Rich comments keep only harmless markup (no scripts, event attributes,
// "javascript:" addresses, frames or objects): our web views show them later.

#include "EnmlNote.h"

#include <QSizeF>

class QlBookNote;
class QlModelTool;
namespace store {
class Record;
}

class EnmlNoteReader
{
public:
    explicit EnmlNoteReader(QlModelTool *tool);

    // The content inside en-note, with note links (and the div lines that hold them) taken
    // out. With `links`, the guids the note links to are appended there, each once.
    static QString processENML(const QString &text, QStringList *links = nullptr);
    // The guid a note link URL names, or empty.
    static QString linkedGuidOfUrl(const QString &url);
    static QString processPlainText(const QString &html);
    // {"type", "hash"} of each en-media element with a well-formed type and hash, in order.
    static QVariantList findMedia(const QString &html);
    // Per hr element, in document order, the names of the enclosing elements, nearest first.
    static QList<QStringList> getHRParents(const QString &html);
    // The title without bracketed parts, trimmed.
    static QString cleanTitle(const QString &title);
    // Tag names made only of hashtag characters (letters, digits, "_" and ":").
    static bool isHashtagName(const QString &name);

    // Pixel size of the media decoded as PNG; empty when missing or not PNG.
    QSizeF getImageSize(const QString &hash);
    // Stores every resource of the note (but linked-note archives) when a listed hash is
    // missing; bodies are kept under the MD5 of their bytes, oversized ones are left out.
    void downloadMedia(const QVariantList &media, const Enml::Note &full);

    struct Result
    {
        QStringList links;  // guids the ENML links to, each once
        bool titleTaken = false;
    };
    // Applies the service note to P: `appData` is the parsed application data (empty when the
    // note has none), `base` the merge base or nullptr, `notebookBook` the notebook's document
    // for notes without one.
    Result applyNote(QlBookNote *note, store::Record *base, const QVariantMap &appData,
                     const Enml::Note &full, const QString &notebookBook);

    struct Recognition
    {
        QString text;       // the readings of every resource, joined by "\n"
        QByteArray indexes; // the recognition documents, joined by "\n"
        qint32 updateSequenceNum = 0;
        bool found = false;
    };
    // The service's text recognition of the note's resources (five alternatives per place).
    static Recognition recognitionOf(const Enml::Note &full);

private:
    QList<QVariantMap> linkedNotes(const QString &hash, const Enml::Note &full,
                                   QlBookNote *owner);

    QlModelTool *m_tool;
    bool m_downloaded = false;
};
