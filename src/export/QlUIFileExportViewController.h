// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The export menu of a window's notebook: which export and backup rows show depends on the
// study mode, on whether the notebook may be edited and on the export scope the presenter
// sets. It holds no export logic: each row posts a window notification (with the menu as
// object, so only the same window acts) or calls the presenter.

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QListWidget;
class QListWidgetItem;

// What the menu reads from its window and the two calls it makes on the document pane.
struct FileExportContext
{
    std::function<int()> studyMode;      // 0 read, 1 note-taking, 2 organise, 3 exercise
    std::function<bool()> notEditable;   // a saved version from the history archive
    std::function<QString()> currTopicId;
    std::function<void(const QVariantMap &)> exportPdfPre;
    std::function<void(const QVariantMap &)> exportAnkiPre;
};

class QlUIFileExportViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit QlUIFileExportViewController(FileExportContext context, QObject *parent = nullptr);

    // The view the presenter opened the menu from.
    void setSender(QObject *sender) { m_sender = sender; }
    QObject *sender() const { return m_sender; }
    // 0 all notes, 1 the focused branch only; setting it reloads the list.
    int exportMode() const { return m_exportMode; }
    void setExportMode(int mode);
    bool focusOnly() const { return m_exportMode == 1; }

    struct Row
    {
        int section = 0;
        const char *title = nullptr; // localisation key
        const char *icon = nullptr;
        int height = 50;
        bool disabled = false;
    };
    static constexpr int kSections = 4;
    int headerHeight(int section) const;
    QList<Row> rows(int section) const;
    // What selecting a row does (also reached by pressing it).
    void selectRow(int section, int row);
    void reloadData();

    QListWidget *commandTableView() { return m_table; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void post(const QString &name, const QVariantMap &info = {});
    QVariantMap config() const;
    void activated(QListWidgetItem *item);

    FileExportContext m_context;
    QPointer<QObject> m_sender;
    int m_exportMode = 0;
    QListWidget *m_table = nullptr;
};
