// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The switchers' texts by key (formats keep their %1 argument).

#include <QCoreApplication>
#include <QHash>
#include <QString>

// Looks a key up in a fixed table of English texts and returns that text translated. The result
// still holds its %1 where the table has one, so the caller fills it in afterwards; the key
// "Finder" gives "Documents (%1)" before translation.
inline QString bsText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"NotebookTitle", "Documents of %1"},
        {"BookNotFound", "Document not found%1"},
        {"Import from files", "Import from files"},
        {"Rebind notes", "Rebind notes"},
        {"Rebind notes 2", "Rebind the notes of “%1” to"},
        {"Rebind warning", "The %1 notes of this notebook on the document will move to the chosen document. Continue?"},
        {"NoButton", "No"},
        {"YesButton", "Yes"},
        {"OKButton", "OK"},
        {"CancelButton", "Cancel"},
        {"Keep", "Keep"},
        {"NoKeep", "Delete"},
        {"Reference books", "Reference books"},
        {"Reorder", "Reorder"},
        {"Done", "Done"},
        {"Create new reference", "Add book"},
        {"Search books", "Search books"},
        {"Show only icon when too many tabs", "Minimum tab width"},
        {"1 book view", "1 view"},
        {"2 book views", "2 views"},
        {"3 book views", "3 views"},
        {"ReferencePrompt", "“%1” was added to the notebook"},
        {"Finder", "Documents (%1)"},
        {"WebDownload", "Web pages"},
        {"UnreferencePrompt0", "The notes on this document stay in the notebook, detached; adding the document again brings them back. Remove the document from the notebook?"},
        {"UnreferencePrompt", "This missing document still has excerpts in the notebook. Rebind them to another document first."},
        {"RemoveBookAlert", "The document is missing from the library. Keep its excerpts in the document's own notebook, or delete them?"},
    };
    // A key missing from the table falls back to itself, so a caller may pass plain English text
    // and still get it translated or shown as it stands.
    const char *text = texts.value(QString::fromLatin1(key), key);
    // The English text is the lookup source within this context, so changing a text above detaches
    // it from translations made for the old wording.
    return QCoreApplication::translate("StudySwitchers", text);
}
