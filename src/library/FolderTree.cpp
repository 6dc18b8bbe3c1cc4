// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FolderTree.h"

#include <app/CloudDocuments.h>
#include <app/DocumentImport.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <platform/foundation/UserDefaults.h>

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace {

// Builds a tree of folder rows from the disk, works out which rows are visible, and moves
// documents and folders on the disk and in their records. refresh scans into m_all depth first,
// marks the closed rows from the user defaults and has updateTOC filter m_all into m_toc;
// expandOrCollapse repeats that filtering after a toggle. FolderMover takes relative paths, turns
// them into real ones through resolveInside and resolveFolderInside, and changes records only
// after the rename on disk succeeded. A move leaves the rows as they were, so the tree needs
// another refresh to show it.
Q_LOGGING_CATEGORY(lcFolders, "corvanelle.library.folders")

const QString kBackupSuffix = QStringLiteral("corvanellebackupall");

bool leftOutAtTop(const QString &name)
{
    static const QStringList names{QStringLiteral("CV3NotebookDatabase"),
                                   QStringLiteral("ExportedOmniOutlinerFiles"),
                                   QStringLiteral("ExportedWordOutlinerFiles"),
                                   QStringLiteral("Inbox")};
    return names.contains(name);
}

QString join(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QString folderOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : relative.left(slash);
}

QString nameOf(const QString &relative)
{
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// ----- Scanning -----

void FolderTree::scanInto(const QString &root, const QString &relative, int level,
                          FolderRow *row)
{
    // One listing per folder gives both its sub-folders and its documents.
    QStringList folders;
    QDirIterator it(relative.isEmpty() ? root : root + QLatin1Char('/') + relative,
                    QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden
                        | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (info.isDir()) {
            // Level 0 is the root row, so a folder called "Inbox" deeper down is still listed.
            if (level == 0 && leftOutAtTop(name))
                continue;
            if (info.suffix().toLower() == kBackupSuffix)
                continue;
            folders << name;
        } else if (DocumentImport::isExtSupported(info.suffix())) {
            ++row->ownDocuments;
        }
    }
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    row->childCount = int(folders.size());
    row->allDocuments = row->ownDocuments;
    for (const QString &name : std::as_const(folders)) {
        auto child = std::make_unique<FolderRow>();
        FolderRow *c = child.get();
        c->title = name;
        c->path = join(relative, name);
        c->level = level + 1;
        c->parent = row;
        // The row goes in before its own sub-folders are scanned, which puts each subtree directly
        // behind its parent; updateTOC relies on that order. The vector may reallocate during the
        // recursion, but the rows are held by pointer, so `row`, `c` and the parent links stay
        // valid.
        m_all.push_back(std::move(child));
        scanInto(root, c->path, level + 1, c);
        // The child's total is complete only after its scan returns. A folder with 2 documents and
        // one sub-folder holding 3 ends with 2 of its own and 5 in all.
        row->allDocuments += c->allDocuments;
    }
}

QSet<QString> FolderTree::closedSet(UserDefaults *defaults)
{
    QSet<QString> out;
    if (!defaults)
        return out;
    for (const QVariant &v : defaults->arrayForKey(closedKey()))
        out.insert(v.toString());
    return out;
}

void FolderTree::refresh(const QString &root, const QString &rootTitle, UserDefaults *defaults,
                         const QString &showPath)
{
    // Frees the rows of the last scan, so row pointers taken from toc(), tocAll() or rowWithPath()
    // must not be used after a refresh.
    m_all.clear();
    m_toc.clear();
    auto top = std::make_unique<FolderRow>();
    FolderRow *r = top.get();
    r->title = rootTitle;
    // Empty but not null: refresh treats a null path as "show nothing", and destinationFor uses a
    // null string for a refusal, so the root's path has to differ from both.
    r->path = QStringLiteral("");
    m_all.push_back(std::move(top));
    if (!root.isEmpty() && QFileInfo(root).isDir())
        scanInto(root, QString(), 0, r);
    const QSet<QString> closed = closedSet(defaults);
    for (const auto &row : m_all)
        row->branchClose = closed.contains(row->path);
    // Opens the rows for this scan without touching the stored set, so a later refresh without the
    // path closes them again.
    if (!showPath.isNull()) {
        if (FolderRow *shown = rowWithPath(showPath)) {
            for (FolderRow *p = shown; p; p = p->parent)
                p->branchClose = false;
        }
    }
    updateTOC();
}

FolderRow *FolderTree::rowWithPath(const QString &path) const
{
    for (const auto &row : m_all) {
        if (row->path == path)
            return row.get();
    }
    return nullptr;
}

void FolderTree::updateTOC()
{
    m_toc.clear();
    int hideDeeperThan = -1; // the level of a closed row whose subtree is being skipped
    for (const auto &row : m_all) {
        // A closed row at level 1 hides the rows of level 2 and deeper behind it, until the next
        // row of level 1 or 0 ends the skipping. Closed rows inside the hidden part are passed
        // over with their flag intact, so they are still closed when the outer row opens.
        if (hideDeeperThan >= 0 && row->level > hideDeeperThan)
            continue;
        hideDeeperThan = -1;
        m_toc << row.get();
        if (row->branchClose)
            hideDeeperThan = row->level;
    }
}

FolderTree::Fold FolderTree::expandOrCollapse(FolderRow *row, UserDefaults *defaults)
{
    Fold fold;
    if (!row)
        return fold;
    // Starts from the stored set and not from the rows, so closed paths whose folders are not in
    // the present tree are kept. Without defaults the row still toggles, but nothing is
    // remembered.
    QSet<QString> closed = closedSet(defaults);
    row->branchClose = !row->branchClose;
    if (row->branchClose)
        closed.insert(row->path);
    else
        closed.remove(row->path);
    if (defaults) {
        QVariantList list;
        for (const QString &p : std::as_const(closed))
            list << p;
        defaults->setObjectForKey(list, closedKey());
    }
    fold.row = int(m_toc.indexOf(row));
    const qsizetype before = m_toc.size();
    updateTOC();
    // The toggled row itself stays listed, so closing one with three visible rows below it gives
    // -3. A row nested in a closed one is not in m_toc and gives row -1 and delta 0.
    fold.delta = int(m_toc.size() - before);
    return fold;
}

// ----- Paths -----

bool FolderTree::isWithin(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return true;
    // The added slash keeps "Maths2" from counting as inside "Maths".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString FolderTree::destinationFor(const QStringList &sources, const QString &row)
{
    if (sources.isEmpty())
        return {};
    for (const QString &s : sources) {
        // Refuses a folder dropped on itself or on a folder below it. An empty source, the root,
        // contains every row and is refused here too.
        if (isWithin(row, s))
            return {};
    }
    const QString first = folderOf(sources.first());
    const bool oneFolder = std::all_of(sources.begin(), sources.end(),
                                       [&](const QString &s) { return folderOf(s) == first; });
    // "A/x" and "B/y" dropped on "A" are accepted, because "B/y" does have to move;
    // FolderMover::move then skips "A/x". "A/x" alone on "A" is refused below.
    if (!oneFolder)
        return row;
    if (row == first)
        return {};
    return row;
}

QString FolderTree::cleanFolderName(const QString &typed)
{
    QString name;
    for (const QChar c : typed) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            continue;
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format
            || cat == QChar::Other_NotAssigned || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph || c.isNonCharacter())
            continue;
        name += c;
    }
    // Trimming comes before the test for a dot, so " .notes" is refused as hidden and not let
    // through by its leading space.
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return {};
    return name;
}

bool FolderTree::isSafeRelative(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // Compares whole components: "a/../b" fails while "a..b" passes. An empty path passes as well
    // and stands for the root.
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) {
        return p == QLatin1String("..") || p == QLatin1String(".");
    });
}

QString FolderTree::resolveInside(const QString &root, const QString &relative)
{
    if (!isSafeRelative(relative))
        return {};
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty())
        return {};
    // The folder holding the item must resolve inside the study folder; the item itself is
    // never followed (a link is moved as a link).
    const QString folder = folderOf(relative);
    const QString realFolder =
        QFileInfo(folder.isEmpty() ? base : base + QLatin1Char('/') + folder).canonicalFilePath();
    // Both sides are canonical, so a linked folder that leads out of the root fails here even
    // though its relative path looks harmless. A folder that does not exist has an empty canonical
    // path and is refused too.
    if (realFolder.isEmpty() || !(realFolder == base || realFolder.startsWith(base + QLatin1Char('/'))))
        return {};
    return relative.isEmpty() ? base : realFolder + QLatin1Char('/') + nameOf(relative);
}

QString FolderTree::resolveFolderInside(const QString &root, const QString &relative)
{
    if (!isSafeRelative(relative))
        return {};
    const QString base = QFileInfo(root).canonicalFilePath();
    if (base.isEmpty())
        return {};
    const QFileInfo info(relative.isEmpty() ? base : base + QLatin1Char('/') + relative);
    // Unlike in resolveInside, the last component is followed as well, because items will be
    // placed in it: a link to a folder outside the root gives an empty result.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isDir()
        || !(real == base || real.startsWith(base + QLatin1Char('/'))))
        return {};
    return real;
}

QString FolderTree::freeName(const QString &folder, const QString &name, bool isFolder)
{
    const QFileInfo info(name);
    // Only the last extension stays behind the number: "a.tar.gz" becomes "a.tar 2.gz", while a
    // folder "v1.2" becomes "v1.2 2".
    const QString base = isFolder ? name : info.completeBaseName();
    const QString ext = isFolder || info.suffix().isEmpty() ? QString()
                                                            : QLatin1Char('.') + info.suffix();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1 %2%3").arg(base).arg(n).arg(ext);
        // exists() follows links and is false for a broken one, so the link test is needed to see
        // that the name is taken. After 9999 the result is empty, which move counts as a failure.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + candidate)
            && !QFileInfo(folder + QLatin1Char('/') + candidate).isSymLink())
            return candidate;
    }
    return {};
}

// ----- Moving -----

FolderMover::CloudRename &FolderMover::cloudRename()
{
    // Local moves do not wait for the drive: its copy is renamed after them.
    static CloudRename rename = [](const QString &from, const QString &to) {
        return CloudDocuments::instance().renameInCloud(from, to);
    };
    return rename;
}

FolderMover::Result FolderMover::move(const QStringList &sources, const QString &destFolder)
{
    Result result;
    const QString destDir = FolderTree::resolveFolderInside(m_root, destFolder);
    // Without a usable destination every source fails before anything on the disk or in the
    // records is touched.
    if (destDir.isEmpty()) {
        result.failed = sources;
        return result;
    }
    for (const QString &p : sources) {
        const QString from = FolderTree::resolveInside(m_root, p);
        const QFileInfo fromInfo(from);
        if (p.isEmpty() || from.isEmpty() || (!fromInfo.exists() && !fromInfo.isSymLink())
            || FolderTree::isWithin(destFolder, p)) {
            result.failed << p;
            continue;
        }
        QString name = nameOf(p);
        const QString folder = folderOf(p);
        // Looked up by the old name and folder, before `name` can change for a conflict. Folders
        // get no record here; their documents are handled after the rename.
        QlBook *record = fromInfo.isDir() || !m_tool ? nullptr
                                                     : m_tool->getBookByFilePath(name, folder);
        // Has to come before the conflict test, where the item would otherwise clash with itself.
        if (folder == destFolder) {
            result.skipped << p; // already there
            continue;
        }
        QString to = destDir + QLatin1Char('/') + name;
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
            // With no question set, a conflict leaves the item where it is.
            const FolderMover::Conflict answer = m_ask ? m_ask(name) : Conflict::Skip;
            if (answer == Conflict::Skip) {
                result.skipped << p;
                continue;
            }
            name = FolderTree::freeName(destDir, name, fromInfo.isDir());
            if (name.isEmpty()) {
                result.failed << p;
                continue;
            }
            to = destDir + QLatin1Char('/') + name;
        }
        // A link to a folder also answers true to isDir, so the second test sends it to
        // QFile::rename like a file.
        const bool ok = fromInfo.isDir() && !fromInfo.isSymLink() ? QDir().rename(from, to)
                                                                 : QFile::rename(from, to);
        if (!ok) {
            qCWarning(lcFolders) << "could not move" << p;
            result.failed << p;
            continue;
        }
        const QString destRelative = destFolder.isEmpty() ? name : destFolder + QLatin1Char('/') + name;
        result.moved << destRelative;
        const bool pdf = QFileInfo(p).suffix().toLower() == QLatin1String("pdf");
        if (pdf) {
            // The text companion follows when it can without replacing anything.
            const QString companion = from + QStringLiteral(".texts");
            const QString companionTo = to + QStringLiteral(".texts");
            if (QFileInfo::exists(companion) && !QFileInfo::exists(companionTo))
                QFile::rename(companion, companionTo);
        }
        if (record) {
            record->setPath(destFolder);
            record->setFile(name);
        } else {
            result.repopulate = true;
        }
        if (fromInfo.isDir() && m_tool) {
            // Documents inside a moved folder keep their records.
            for (QlBook *book : m_tool->getBooks()) {
                const QString path = book->path();
                // Swaps the moved prefix: with "A" moved to "B/A", a record in "A/C" goes to
                // "B/A/C" and one directly in "A" to "B/A".
                if (FolderTree::isWithin(path, p))
                    book->setPath(destRelative + path.mid(p.size()));
            }
        }
        // A false result is only logged; the local move stands and stays in `moved`.
        if (!cloudRename()(p, destRelative))
            qCDebug(lcFolders) << "no cloud copy renamed for" << p;
        if (pdf)
            cloudRename()(p + QStringLiteral(".texts"), destRelative + QStringLiteral(".texts"));
    }
    if (m_tool)
        m_tool->savedb();
    return result;
}
