// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The flashcard package (.apkg): the collection database, the numbered media and the media
// map, zipped. The notes are in the worker's own context; the builder's services supply what
// needs the model tool or the main thread.

#include "AnkiNoteHtml.h"

#include <platform/foundation/Result.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class CardPictureQueue;
class QlBookNote;

namespace AnkiPackage {

struct Options
{
    QString title;   // the package's file name without extension
    QString deckTitle; // the notebook's title, which names the deck; empty: the title
    QString topicid; // the deck's identity
    std::optional<QString> ankiTemplate; // the `models` text of a chosen note type
    QStringList fieldsMap;                 // one entry per field of that note type
    AnkiNoteHtml::Options html;
    QString styleSheet;   // the cards' style sheet (anki.css and the colour rules)
    qint64 nowMs = 0;     // 0: the current time
    // Threads that make card HTML while the export's thread reads the notes ahead and writes
    // the cards before them; 0: every card made on the export's thread; below 0: chosen.
    int cardThreads = -1;
    // Called with each folder of the work folder's that the package no longer needs, once it is
    // complete (the collection's, the scratch files'); null: the scratch files are removed at
    // once and the rest is left to the caller.
    std::function<void(const QString &folder)> doneWithFolder;
    // Called once the last card is made: the pictures given to write() are not asked after
    // that, and may go while the collection is finished.
    std::function<void()> doneWithPictures;
    // Whether the store holds media of these hashes, as the caller asked already (see
    // listPicturesEarly): not asked again.
    QHash<QString, bool> knownMedia;
};

// The built-in style sheet: "anki.css" followed by the print rules of the highlight colours.
QString defaultStyleSheet();

struct Outcome
{
    QString path;        // the .apkg inside the work folder
    int cards = 0;
    int failedRows = 0;
};

// Lists on `pictures`, before the notes to export are known, the pictures the cards of notes
// showing these pictures will ask for (each a note's picture as its cards show it, of a note
// referring to none: a referring note's answer shows the other's), their media fetched in one
// request. Returns whether each of their pictures' media is stored.
QHash<QString, bool> listPicturesEarly(CardPictureQueue &pictures, const QList<QVariantMap> &shown,
                       const AnkiNoteHtml::Options &options, const AnkiNoteHtml::Services &services);

// Writes "<title>.apkg" into `workFolder` (a private folder the caller removes). The pictures
// are drawn by `pictures` when given (kept by the caller; made with services.pictureWork), else
// by a queue of its own. `values`, when given, holds per note its values as read from its row
// (null: read from the record), so that those notes' records are not asked (see AnkiNoteRows);
// such a note's entry in `notes` may be null, its record then made by `recordAt` if asked. The
// export holds each of them only until its note's cards are made.
using RecordAt = std::function<QlBookNote *(qsizetype at)>;
Result<Outcome> write(const QList<QlBookNote *> &notes, const Options &options,
                      AnkiNoteHtml::Services services, const QString &workFolder,
                      CardPictureQueue *pictures = nullptr,
                      std::vector<AnkiNoteHtml::NoteValuePtr> values = {}, const RecordAt &recordAt = {});

} // namespace AnkiPackage
