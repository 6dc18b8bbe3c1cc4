// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncTexts.h"

#include <QCoreApplication>
#include <QHash>

// Turns a fixed key into the text the user reads, in the language installed at that moment. The
// table gives the English source text for a key, and Qt's translator then swaps it for the
// installed translation, or hands back the English when there is none. A key that is not in the
// table comes back as it is, so a mistyped key shows on screen instead of failing. Texts with “%1”
// are returned with the marker still in place, for the caller to fill in.
QString noteSyncText(const char *key)
{
    // Built once, on the first call, and shared by later ones; C++ makes that first build
    // thread-safe, and nothing changes the table afterwards. QT_TRANSLATE_NOOP leaves its string
    // as it is and marks it for lupdate, so the table holds English whatever the language. Keys
    // must match to the letter, case and spaces included: “ALL” is found, “All” is not.
    static const QHash<QByteArray, const char *> texts{
        {"Error", QT_TRANSLATE_NOOP("NoteSync", "Error")},
        {"LoginFailed", QT_TRANSLATE_NOOP("NoteSync", "Signing in to the note service failed.")},
        {"OKButton", QT_TRANSLATE_NOOP("NoteSync", "OK")},
        {"CorvanelleTrash", QT_TRANSLATE_NOOP("NoteSync", "Corvanelle Trash")},
        {"OverwriteWarningTitle", QT_TRANSLATE_NOOP("NoteSync", "Exported before")},
        {"OverwriteWarning",
         QT_TRANSLATE_NOOP("NoteSync", "This notebook was exported before. Replace the earlier "
                                       "note, or create a new one?")},
        {"OverwriteButton", QT_TRANSLATE_NOOP("NoteSync", "Replace")},
        {"CreateNewButton", QT_TRANSLATE_NOOP("NoteSync", "Create New")},
        {"BookAttachPrompt",
         QT_TRANSLATE_NOOP("NoteSync", "Attach the documents of “%1” to the note?")},
        {"MindMapAttachPrompt",
         QT_TRANSLATE_NOOP("NoteSync", "Attach the mind map of “%1” as a PDF?")},
        {"YesButton", QT_TRANSLATE_NOOP("NoteSync", "Yes")},
        {"NoButton", QT_TRANSLATE_NOOP("NoteSync", "No")},
        {"ExportWaiting",
         QT_TRANSLATE_NOOP("NoteSync", "Another export is waiting for your answer; finish it "
                                       "first. This export was not started.")},
        {"NotebookExporting", QT_TRANSLATE_NOOP("NoteSync", "Exporting the notebook…")},
        {"NotebookExported", QT_TRANSLATE_NOOP("NoteSync", "Exported to the note “%1”.")},
        {"NotebookExportFaileded",
         QT_TRANSLATE_NOOP("NoteSync", "The notebook “%1” could not be exported.")},
        {"OpenInCorvanelle", QT_TRANSLATE_NOOP("NoteSync", "Open in Corvanelle")},
        {"NotAvailable",
         QT_TRANSLATE_NOOP("NoteSync", "Importing notes from the note service is not "
                                       "available yet.")},
        {"Account", QT_TRANSLATE_NOOP("NoteSync", "Account")},
        {"Close", QT_TRANSLATE_NOOP("NoteSync", "Close")},
        {"EvernoteLogin", QT_TRANSLATE_NOOP("NoteSync", "Sign In")},
        {"EvernoteLogout", QT_TRANSLATE_NOOP("NoteSync", "Sign Out")},
        {"EvernoteLoginToImport",
         QT_TRANSLATE_NOOP("NoteSync", "Sign in to your note service account to choose the "
                                       "notes to bring in. Close leaves without importing.")},
        {"EvernoteLoginToExport",
         QT_TRANSLATE_NOOP("NoteSync", "Sign in to your note service account to choose the "
                                       "notebook to export to. Close leaves without exporting.")},
        {"EvernoteNotebooks", QT_TRANSLATE_NOOP("NoteSync", "Notebooks")},
        {"Save to current folder", QT_TRANSLATE_NOOP("NoteSync", "Save to current folder")},
        {"Import", QT_TRANSLATE_NOOP("NoteSync", "Import")},
        {"ALL", QT_TRANSLATE_NOOP("NoteSync", "All")},
        {"NONE", QT_TRANSLATE_NOOP("NoteSync", "None")},
        {"Sort", QT_TRANSLATE_NOOP("NoteSync", "Sort:")},
        {"CreateDate", QT_TRANSLATE_NOOP("NoteSync", "Date Created")},
        {"ModifiedDate", QT_TRANSLATE_NOOP("NoteSync", "Date Modified")},
        {"TitleHighlight", QT_TRANSLATE_NOOP("NoteSync", "Title")},
        {"Ascend", QT_TRANSLATE_NOOP("NoteSync", "Ascending")},
        {"Descend", QT_TRANSLATE_NOOP("NoteSync", "Descending")},
        {"NotesNotSyncedTitle", QT_TRANSLATE_NOOP("NoteSync", "Notes not synchronised")},
        {"NotesNotSynced",
         QT_TRANSLATE_NOOP("NoteSync", "The note service refused these notes; they are sent "
                                       "again once they change:\n%1")},
        {"ImportFailedTitle", QT_TRANSLATE_NOOP("NoteSync", "Import failed")},
        {"ImportFailed",
         QT_TRANSLATE_NOOP("NoteSync", "The notes could not be made into a document.")},
    };
    const auto it = texts.constFind(QByteArray(key));
    // A null key becomes an empty QByteArray, finds nothing here and yields an empty string.
    if (it == texts.cend())
        return QString::fromUtf8(key);
    // Translated on each call, not when the table is built, so a translator installed later still
    // takes effect. The context must be the “NoteSync” of the table's macros, or the lookup misses
    // and the English text comes back.
    return QCoreApplication::translate("NoteSync", it.value());
}
