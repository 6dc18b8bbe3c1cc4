// SPDX-License-Identifier: AGPL-3.0-or-later
// The English texts of the keys that name buttons, prompts and messages across the program.
#include "EnglishTexts.h"

#include <QByteArray>
#include <QHash>

namespace {

const QHash<QByteArray, QString> &keyTexts()
{
    static const QHash<QByteArray, QString> texts{
        // Buttons of prompts.
        {"OKButton", QStringLiteral("OK")},
        {"CancelButton", QStringLiteral("Cancel")},
        {"YesButton", QStringLiteral("Yes")},
        {"NoButton", QStringLiteral("No")},
        {"DeleteButton", QStringLiteral("Delete")},
        // Tags.
        {"AddCategoryPrompt", QStringLiteral("There are no tags yet. Add a tag in the tags list "
                                             "that opens now, then file the item under it.")},
        // Hashtags.
        {"AddHashtag", QStringLiteral("Add Hashtag")},
        {"NewHashtagTitle", QStringLiteral("New Hashtag")},
        {"NewHashtagMsg", QStringLiteral("Type the name of the new hashtag.")},
        {"DeleteHighlight", QStringLiteral("Delete")},
        // Notebooks and their notes.
        {"Notebook Upgrade", QStringLiteral("New Notebook")},
        {"Will create a new Notebook to store notes, please input the title of New Notebook",
         QStringLiteral("The notes go into a new notebook. Type its title.")},
        {"NotebookS", QStringLiteral("Notebook")},
        {"RenameNotebook", QStringLiteral("Rename")},
        {"DeleteNotebook", QStringLiteral("Delete Notebook")},
        {"DeleteNoteWarningTitle", QStringLiteral("Delete Notes?")},
        // The number of notes a deletion takes, the notes under a folded one included.
        {"DeleteNoteTreeWarning %n",
         QStringLiteral("Delete %n note(s)? The notes under a folded note go with it.")},
        {"DeleteCardTreeWarning %n",
         QStringLiteral("Delete %n card(s)? The cards under a folded card go with it.")},
        {"ReplaceWarningTitle", QStringLiteral("Replace the Notebook?")},
        {"CopyToDeck", QStringLiteral("Copy to Card Deck")},
        {"AddChildMindNote", QStringLiteral("Add as child")},
        {"FloatMindNote", QStringLiteral("Float out")},
        {"EditCardPrompt", QStringLiteral("Select a note to edit its card.")},
        // The sync server's account (it is what notebooks sync through here).
        {"You're not signed into iCloud.", QStringLiteral("You're not signed in to a sync server.")},
        {"You must be signed into iCloud for syncing to work.",
         QStringLiteral("Set up a sync server in Preferences \u25B8 Sync Server for syncing to work.")},
        {"Sign in to the cloud account first to sync this notebook.",
         QStringLiteral("Set up a sync server in Preferences \u25B8 Sync Server first to sync this notebook.")},
        {"EvernoteSyncWarning",
         QStringLiteral("Sync this notebook with the note service? Its notes are sent there.")},
        // The Trash.
        {"DeleteForeverAlertMsg",
         QStringLiteral("The items are deleted for good. This cannot be undone.")},
        {"RecoverAlertMsg",
         QStringLiteral("The notebook has notes now. Recovering puts the ones from the Trash in "
                        "their place.")},
        // Imports and exports of the notebook pane.
        {"AddTitleCardFirstTitle", QStringLiteral("No Cards Yet")},
        {"AddTitleCardFirst",
         QStringLiteral("Give notes a title first: a note with a title becomes a card.")},
        {"AnnotationEmpty", QStringLiteral("The document has no annotations to turn into notes.")},
        {"TOCEmpty", QStringLiteral("The document has no contents to turn into notes.")},
        {"CreateNoteFromPDF", QStringLiteral("Notes from the Annotations of ")},
        {"CreateNoteFromTOC", QStringLiteral("Notes from the Contents of ")},
        {"ExportingAnki", QStringLiteral("Exporting flashcards…")},
        {"ExportingDevon", QStringLiteral("Exporting to the research database…")},
        {"ImportFromEvernote", QStringLiteral("Import from the Note Service")},
        {"ImportFromMindMap", QStringLiteral("Import a Mind Map")},
        {"ImportFailedTitle", QStringLiteral("Import Failed")},
        {"ImportFailed", QStringLiteral("The file could not be imported.")},
        {"InsertModeChange", QStringLiteral("Where new notes go has changed")},
        // The insert button ("Insert position") says where the next excerpt goes.
        {"Document TOC 2", QStringLiteral("Into the contents")},
        {"Document Node 2", QStringLiteral("Under the document")},
        {"Selected Node 2", QStringLiteral("After the selection")},
        {"InsertAfterFocusOn", QStringLiteral("New notes go after the selected node.")},
        {"InsertAfterFocusOff", QStringLiteral("New notes go under the document's node.")},
        // The outline and its search.
        {"MultiEdit", QStringLiteral("Edit Several Notes")},
        // Out of the organize study mode the notes search covers the open document's notes.
        {"Search study notes(read mode)", QStringLiteral("Search the Document's Notes")},
        {"ReadOnlyOnSearch", QStringLiteral("Notes cannot be moved while a search is shown.")},
        {"ReadOnlyWarning", QStringLiteral("These notes cannot be changed here.")},
        {"NoteMoveWarning", QStringLiteral("The note cannot be moved there.")},
        {"LinkCopyied", QStringLiteral("Link copied")},
        {"NoteCut", QStringLiteral("Note cut")},
        // The count of notes a copy, a cut or a reference of several put on the clipboard.
        {"CopyNoteMsg %1", QStringLiteral("Notes copied: %1")},
        {"CutNoteMsg %1", QStringLiteral("Notes cut: %1. They move where they are pasted.")},
        {"RefNoteMsg %1", QStringLiteral("References copied: %1")},
        // What sweeping caches and leftovers freed, in whole mebibytes.
        {"FreeSpaceNotify %1", QStringLiteral("Disk space freed: %1 MB")},
        {"PasteEmptyWarning", QStringLiteral("There is nothing to paste")},
        {"SwipeGesture", QStringLiteral("Swipe Gestures")},
        {"SwipeOutlineOn", QStringLiteral("Swipe gestures are on")},
        {"SwipeOutlineOff", QStringLiteral("Swipe gestures are off")},
        {"SwipeOutlineDetail",
         QStringLiteral("Swipe a row right to indent it, left to move it out.")},
        {"ZoomOutline", QStringLiteral("Zoom the Outline")},
        // Side notes and the note editor.
        {"SetTitleHighlight", QStringLiteral("As title")},
        {"SelectedColor", QStringLiteral("Selected Colour")},
        // Cards.
        {"CardsToSpeech", QStringLiteral("Read Cards Aloud")},
        {"StopSpeech", QStringLiteral("Stop Reading Aloud")},
        // The web and downloads.
        {"BookExistPropmt", QStringLiteral("The document is in the library already.")},
        {"CannotDownload", QStringLiteral("The file cannot be downloaded.")},
        {"DownloadingPrompt", QStringLiteral("Downloading…")},
        {"WebDragPrompt2", QStringLiteral("Nothing here takes the dragged item. Drop it on a "
                                          "notebook, a note or the document.")},
        // The guide to bringing notebooks over from the previous major version one by one.
        {"Notebook migration",
         QStringLiteral("To bring notebooks over one at a time: in Corvanelle 2.x, export each "
                        "notebook as a notebook file (.corvanelles), or as a notebook package "
                        "(.corvanellepkg) to take its documents along. Then choose File \u25B8 "
                        "Import\u2026 here and pick the file: the notebook joins the library with "
                        "its notes.")},
        // Guidance.
        {"NewFeatureGuide", QStringLiteral("Video Guide")},
    };
    return texts;
}

} // namespace

QString englishtexts::sharedKeyText(const char *key)
{
    if (!key)
        return {};
    return keyTexts().value(QByteArray::fromRawData(key, qstrlen(key)));
}
