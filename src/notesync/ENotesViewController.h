// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <notesync/EdamTypes.h>

#include <platform/foundation/Result.h>
#include <platform/ui/ViewController.h>

#include <optional>
#include <vector>

class QAction;
class QListWidget;

// The notes of one of the service's notebooks, to pick several for import: as notes
// ("ImportNotesFromEvernote" {"notelist"}), or (importBookMode) as one EPUB document built from
// them in the documents folder and opened. Sorted by creation date, modification date or title
// (remembered in "quillon_evernotesortmethod" and "quillon_evernotesortascend"); at most the
// 1000 notes with the highest update counts are listed.
class ENotesViewController final : public ViewController
{
    Q_OBJECT
public:
    static const QString SortMethodKey;
    static const QString SortAscendKey;

    explicit ENotesViewController(QObject *parent = nullptr);
    ~ENotesViewController() override;

    void setNotebook(const edam::Notebook &notebook);
    void setImportBookMode(bool on) { m_importBookMode = on; }
    bool importBookMode() const { return m_importBookMode; }
    const std::vector<edam::NoteMetadata> &noteList() const { return m_noteList; }
    int sortMethod() const { return m_sortMethod; }
    bool ascending() const { return m_ascendOrDescend; }

    void loadNotes();
    void setSortMethod(int method);
    void setAscending(bool ascending);
    void updateSort();
    void selectToggle();
    void accept();
    // Rows chosen (by row index); tests and keyboard users.
    void setRowSelected(int row, bool selected);
    bool importEnabled() const;
    QString toggleTitle() const;
    QStringList rowTitles() const;

    // Builds the document from the chosen notes (the worker's half of the document import);
    // answers the EPUB's path. Any thread with an event loop.
    static Result<QString> buildBook(const edam::Notebook &notebook,
                                     const std::vector<edam::NoteMetadata> &chosen,
                                     const QVariantMap &userInfo, const QString &documentsFolder);
    // The document title: the notebook's name, "_" and the first chosen note's title when it
    // has one.
    static QString bookTitle(const QString &notebookName, const QString &firstTitle);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void reload();
    void updateImport();

    bool m_importBookMode = false;
    bool m_ascendOrDescend = false;
    int m_sortMethod = 0;
    std::optional<edam::Notebook> m_notebook;
    std::vector<edam::NoteMetadata> m_noteList;
    QListWidget *m_list = nullptr;
    QAction *m_import = nullptr;
    QAction *m_toggle = nullptr;
    QAction *m_sort = nullptr;
};
