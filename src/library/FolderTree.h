// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The folders of the study folder as an indented tree of rows: scanned from the disk without
// following symbolic links (a linked folder is not listed), the top-level "Inbox" and the
// program's own folders left out, library backup folders left out at every level, siblings in
// the user's collation. Each row knows how many documents lie directly in it and below it.
// Closed rows are remembered by path. Moving documents and folders between folders keeps every
// path inside the study folder, takes a PDF's ".texts" companion and the document records along
// and never replaces what already lies at the destination.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppPrompts;
class QlModelTool;
class UserDefaults;

struct FolderRow
{
    QString title;
    QString path; // relative to the study folder; empty for the root row
    int level = 0;
    int childCount = 0; // sub-folders
    FolderRow *parent = nullptr;
    bool branchClose = false;
    int ownDocuments = 0; // documents directly inside
    int allDocuments = 0; // documents at any depth below
    // The count a row shows: its own documents while open, all below it while closed.
    int shownCount() const { return branchClose ? allDocuments : ownDocuments; }
};

class FolderTree
{
public:
    static QString closedKey() { return QStringLiteral("quillon_branclose_folders"); }

    // Scans `root` into rows; `showPath` (when not null) opens that row and its ancestors.
    void refresh(const QString &root, const QString &rootTitle, UserDefaults *defaults,
                 const QString &showPath = QString());
    const std::vector<std::unique_ptr<FolderRow>> &tocAll() const { return m_all; }
    const QList<FolderRow *> &toc() const { return m_toc; }
    FolderRow *rowWithPath(const QString &path) const;
    void updateTOC();

    // Opens or closes a row, stores the closed set, and tells the row and how many rows
    // appeared (> 0) or went (< 0) below it.
    struct Fold
    {
        int row = -1;
        int delta = 0;
    };
    Fold expandOrCollapse(FolderRow *row, UserDefaults *defaults);

    static QSet<QString> closedSet(UserDefaults *defaults);

    // Whether `path` is `folder` itself or lies below it, by whole path components.
    static bool isWithin(const QString &path, const QString &folder);
    // The destination a move may take for these sources (relative paths), or a null string
    // when the row is refused.
    static QString destinationFor(const QStringList &sources, const QString &row);

    // A folder name as the user typed it, cleaned of "/", "\", ":", line breaks and control
    // characters; empty when nothing usable is left or the name is ".", ".." or hidden.
    static QString cleanFolderName(const QString &typed);
    // A relative path that stays inside the study folder (no absolute path, no "..").
    static bool isSafeRelative(const QString &path);
    // The full path of a relative one when it resolves inside `root` (links resolved); empty
    // otherwise. The item itself need not exist; its folder must.
    static QString resolveInside(const QString &root, const QString &relative);
    // The real path of a folder that resolves inside `root` (links resolved), else empty.
    static QString resolveFolderInside(const QString &root, const QString &relative);
    // "Name 2", "Name 3" … (before the extension of a file) until nothing lies there.
    static QString freeName(const QString &folder, const QString &name, bool isFolder);

private:
    void scanInto(const QString &root, const QString &relative, int level, FolderRow *parent);

    std::vector<std::unique_ptr<FolderRow>> m_all;
    QList<FolderRow *> m_toc;
};

// Moves documents and folders into a folder of the study folder, with their records.
class FolderMover
{
public:
    enum class Conflict { KeepBoth, Skip };
    // Asked when the destination already holds an item of that name.
    using AskConflict = std::function<Conflict(const QString &name)>;
    // The cloud-drive copy's rename (CloudDocuments); false when there was none to rename.
    using CloudRename = std::function<bool(const QString &from, const QString &to)>;

    struct Result
    {
        QStringList moved;   // relative destination paths
        QStringList skipped; // relative source paths left where they were
        QStringList failed;
        bool repopulate = false; // a moved item had no document record
    };

    FolderMover(QlModelTool *tool, QString root)
        : m_tool(tool)
        , m_root(std::move(root))
    {
    }
    void setAskConflict(AskConflict ask) { m_ask = std::move(ask); }
    static CloudRename &cloudRename();

    Result move(const QStringList &sources, const QString &destFolder);

private:
    QlModelTool *m_tool = nullptr;
    QString m_root;
    AskConflict m_ask;
};
