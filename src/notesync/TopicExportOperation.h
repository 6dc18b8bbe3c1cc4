// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <notesync/NoteServiceQueue.h>

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class EverNoteSyncManager;
class QMessageBox;

// Sends a notebook to the note service as one note: a header (the document's picture, a link
// back into the program, the mind map as a PDF when asked), the notes as nested lists
// (NotebookOutline) and, when asked, the notebook's documents as attachments. The note it made
// is remembered in the notebook (`exportevernoteid`), so the next export replaces it unless a
// new one is asked for.
//
// Export configuration: "notebookGuid", "onlyFocus", "alwaysCreateNew", "exportingPdf",
// "mindmapPdf" (bytes, optional).
class TopicExportOperation final : public NoteServiceOperation
{
public:
    // What the export tells the user, on the main thread (the application shows alerts; tests
    // record).
    struct Reports
    {
        std::function<void()> started;
        std::function<void(const QString &noteTitle)> finished;
        std::function<void(const QString &notebookTitle)> failed;
        std::function<void(const QString &message)> refused; // the service's user error
    };

    TopicExportOperation(QString topicid, QVariantMap config, EverNoteSyncManager *manager);
    ~TopicExportOperation() override;

    // Only the excerpts of this document (the reader's document in reading or note-taking
    // mode); empty: the whole notebook.
    void setFocusBook(const QString &md5) { m_focusBook = md5; }
    void setReports(Reports reports) { m_reports = std::move(reports); }
    // The reports the application shows: alerts over the window.
    static Reports alertReports(EverNoteSyncManager *manager);

    void main() override;

    // The note title made from a notebook title: line breaks removed, trimmed, the characters
    // / \ ? % * | " < > removed, at most 250 characters.
    static QString noteTitleFrom(const QString &notebookTitle);
    // Whether every character of a tag name is allowed (letters, digits, "_" and ":").
    static bool tagNameAllowed(const QString &name);
    // Attachments larger than this are left out (50 MiB).
    static constexpr qint64 MaxAttachmentBytes = 52428800;

private:
    QString m_topicid;
    QVariantMap m_config;
    QPointer<EverNoteSyncManager> m_manager;
    QString m_focusBook;
    Reports m_reports;
};

namespace notesync {
// Registers the export with the manager (start-up and tests).
void registerExportOperation();
} // namespace notesync
