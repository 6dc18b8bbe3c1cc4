// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <notesync/EdamTypes.h>

#include <platform/ui/ViewController.h>

#include <QVariantMap>

#include <optional>
#include <vector>

class QListWidget;

// The notebooks of the signed-in account. In export mode the user picks the notebook that
// receives the export (remembered under "quillon_selectedevernotenotebook", listed first with a
// check mark) and confirms; in notes mode picking a notebook opens its notes. The requests
// (remembered notebook, list, default notebook) run one after another on the service client's
// worker and answer here in that order.
class NotebookChooserViewController final : public ViewController
{
    Q_OBJECT
public:
    static const QString SelectedKey;

    explicit NotebookChooserViewController(QObject *parent = nullptr);
    ~NotebookChooserViewController() override;

    void setNotesMode(bool on) { m_notesMode = on; }
    bool notesMode() const { return m_notesMode; }
    void setImportBookMode(bool on) { m_importBookMode = on; }
    void setConfig(const QVariantMap &config) { m_config = config; }
    const std::vector<edam::Notebook> &notebooks() const { return m_notebooks; }
    std::optional<edam::Notebook> selectedNotebook() const { return m_selected; }

    // Confirms the export: "EvernoteExport" {"topic", "notebookGuid", "config"}.
    void accept();
    void dismiss();
    void selectRow(int row);
    // Row texts, a leading "✓ " on the checked row (tests, screenshots).
    QStringList rowTexts() const;
    // The window's current notebook for "topic" (the application's document view by default).
    static void setCurrentTopicSource(std::function<QString()> source);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void reload();
    void placeSelectedFirst();

    bool m_notesMode = false;
    bool m_importBookMode = false;
    QVariantMap m_config;
    std::vector<edam::Notebook> m_notebooks;
    std::optional<edam::Notebook> m_selected;
    QListWidget *m_list = nullptr;
};
