// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Copying a whole note to the clipboard and pasting the clipboard onto a note as one new
// comment. The popover comment editor's copy and paste commands run these.
//
// Copy puts one item per part of the note on the clipboard, so other programs can take them:
// the excerpt picture, the excerpt text, the title, then one item per text, rich, picture and
// audio comment (a comment whose value is missing gives an empty item).
//
// Paste takes, in this order of precedence, a note link of ours (the copied note is merged in
// as a linked comment), the files a file manager's copy names (a picture file as a picture, a
// text file as its text, an HTML file as its words; any other file is left out with its
// reason), the first string (a text comment) or the first picture (a rich comment showing the
// stored picture); HTML alone becomes a rich comment when styled, else a text comment of its
// words, and a web address alone its text. A note link is accepted only as "corvanelle3app://" followed by note,
// notecopy, noteref or notecut, "/" and the UUID of an existing note: any program can put such
// a link on the clipboard. A cut link moves the note in; every other kind merges a copy,
// so pasting after Copy leaves the copied note where it was. A link that names no note is taken
// off the clipboard, so the next paste falls back to the text or picture. The whole paste is
// one undo group. Main thread only.

#include <QList>
#include <QString>
#include <QVariantMap>

class QClipboard;
class QMimeData;
class QlBookNote;
class QlModelTool;
class QlUndoManager;

namespace NotePasteboard {

// The MIME type audio comments are copied under.
QString audioMime();

// The clipboard items of a copy, in order.
QList<QVariantMap> copyItems(QlBookNote *note, QlModelTool *tool);
// Replaces the clipboard's content with the items; nothing for no note.
void copyHighlight(QlBookNote *note, QlModelTool *tool, QClipboard *clipboard);

enum class LinkKind { None, Link, Copy, Reference, Cut };
struct NoteLink
{
    LinkKind kind = LinkKind::None;
    QString noteid;
};
// The kind and note identity of one of our note links; kind None for anything else.
NoteLink parseNoteLink(const QString &text);

// Whether a paste would find something: a note link, a string, a picture, HTML with words, or
// files or web addresses named (nothing is read).
bool canPaste(const QMimeData *mime);

enum class PasteKind { Nothing, MergedCopy, MovedNote, Text, Picture, RichText, DroppedLink, RefusedFiles };
// Adds at most one comment to the note from the clipboard (one for each file a file manager's
// copy names: its picture or its text), then stamps the note, marks its notebook for sync and
// posts "ReloadDigestNotes" and "RefreshAfterDBChange" (without an object) even when nothing
// was added. `undo` may be null (no undo group). `refusal`, when given, receives why named
// files were left out (empty when none was).
PasteKind pasteHighlight(QlBookNote *note, QlModelTool *tool, QlUndoManager *undo,
                         QClipboard *clipboard, QString *refusal = nullptr);

} // namespace NotePasteboard
