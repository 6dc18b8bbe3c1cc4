// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryFolderMove.h"

#include <model/QlBook.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/UndoManager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <sys/stat.h>

// Moves the library's recorded documents from one folder to another and points their records at
// the new places. run() walks the book records, hands each distinct file once to place(), and
// keeps the returned steps beside the old `bookurl` values. Files go first and the records are
// saved once at the end, so a failed save can be answered by restoring the records and replaying
// the steps backwards through undo(). Undo registration is off for the whole walk, the restoring
// of the records included.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

// Files that travel with a document: its extracted text and its cached identity.
const QStringList kCompanions = {QStringLiteral(".texts"), QStringLiteral(".md5")};

// Decides how undo() reverts a step: Moved is renamed back, Copied and Linked are removed from the
// new folder, Present is left alone because the file there was not put there by this run.
enum class Kind { Moved, Copied, Linked, Present };

struct Step
{
    QString from, to;
    Kind kind;
    QStringList companions; // suffixes that moved or were copied with it
};

// Sizes are compared first, so files of different length are told apart without reading. A file
// that cannot be opened counts as different, which makes place() report a failure instead of
// "present".
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// lstat() looks at the name itself and does not follow a symlink. When it fails the answer is
// false, and place() goes on to try a plain rename.
bool hasOtherNames(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_nlink > 1;
}

// The added slash keeps a sibling out: "/a/Docs2/x" starts with "/a/Docs" but is not below it.
bool isSameOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Reached through a symlink (the file itself or a folder on the way), or inside a folder the
// user linked: the file belongs where it is.
bool isLinked(const QString &file, const QStringList &linkedRoots)
{
    const QFileInfo info(file);
    if (info.isSymLink())
        return true;
    // The canonical path has its symlinks resolved, so any difference from the cleaned path means
    // a link on the way.
    const QString lexicalParent = QDir::cleanPath(info.absolutePath());
    if (QFileInfo(lexicalParent).canonicalFilePath() != lexicalParent)
        return true;
    // The roots were made canonical by run(), so the file must be resolved as well before the two
    // are compared as text.
    const QString resolved = info.canonicalFilePath();
    return std::any_of(linkedRoots.begin(), linkedRoots.end(),
                       [&](const QString &root) { return isSameOrBelow(resolved, root); });
}

// Goes from the newest step to the oldest and touches only the companions listed in each step, so
// a companion that was never moved or copied stays where it is.
void undo(const QList<Step> &steps)
{
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        switch (it->kind) {
        case Kind::Moved:
            QFile::rename(it->to, it->from);
            for (const QString &suffix : it->companions)
                QFile::rename(it->to + suffix, it->from + suffix);
            break;
        case Kind::Copied:
        case Kind::Linked:
            QFile::remove(it->to);
            for (const QString &suffix : it->companions)
                QFile::remove(it->to + suffix);
            break;
        case Kind::Present:
            break;
        }
    }
}

// Puts one recorded file into the new folder; answers what was done, or nothing on failure.
std::optional<Step> place(const QString &from, const QString &to, const QStringList &linkedRoots)
{
    // exists() follows symlinks and is false for a dangling one, so the link is tested separately.
    // A link made by an earlier run reads the same bytes as its source and ends as Present.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        if (sameBytes(from, to))
            return Step{from, to, Kind::Present, {}};
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return std::nullopt;
    Step step{from, to, Kind::Moved, {}};
    // Tested before the hard links, so a file in a linked folder is linked even when it has
    // further names. The new symlink names the resolved file and takes no companions along.
    if (isLinked(from, linkedRoots)) {
        step.kind = Kind::Linked;
        return QFile::link(QFileInfo(from).canonicalFilePath(), to) ? std::optional(step)
                                                                     : std::nullopt;
    }
    if (hasOtherNames(from)) {
        step.kind = Kind::Copied;
        if (!QFile::copy(from, to)) {
            // A partial copy left here would look like a different file to the next run, which
            // would then fail on it.
            QFile::remove(to);
            return std::nullopt;
        }
    } else if (!QFile::rename(from, to)) {
        return std::nullopt;
    }
    // Companions are optional: one that is missing, already present in the new folder or
    // impossible to transfer does not fail the document.
    for (const QString &suffix : kCompanions) {
        if (!QFileInfo(from + suffix).isFile() || QFileInfo::exists(to + suffix))
            continue;
        const bool done = step.kind == Kind::Moved ? QFile::rename(from + suffix, to + suffix)
                                                   : QFile::copy(from + suffix, to + suffix);
        if (done)
            step.companions << suffix;
    }
    return step;
}

} // namespace

Result<LibraryFolderMoveReport> LibraryFolderMove::run(store::Context *context,
                                                       const QString &from, const QString &to,
                                                       const QStringList &linkedFolders)
{
    LibraryFolderMoveReport report;
    const QString oldRoot = QFileInfo(from).canonicalFilePath();
    if (!context || oldRoot.isEmpty() || to.isEmpty())
        return report;
    if (!QDir().mkpath(to))
        return Error(QStringLiteral("cannot make the documents folder ") + to);
    // Resolved only after mkpath(), since the canonical path of a folder that does not exist is
    // empty.
    const QString newRoot = QFileInfo(to).canonicalFilePath();
    // The same folder (a documents folder pointed at the library): nothing to move.
    if (newRoot.isEmpty() || isSameOrBelow(newRoot, oldRoot) || isSameOrBelow(oldRoot, newRoot))
        return report;
    QStringList linkedRoots;
    for (const QString &folder : linkedFolders) {
        // An empty root must not enter the list: isSameOrBelow() would then test for a leading "/"
        // and match every absolute path.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty())
            linkedRoots << root;
    }

    const Result<QList<store::Record *>> records =
        context->fetch(store::FetchRequest(QlBook::entityName()));
    if (!records)
        return records.error();

    store::UndoManager *undoManager = context->undoManager();
    if (undoManager)
        undoManager->disableUndoRegistration();
    QList<Step> steps;
    // Several books may name one file. The first places it and the others reuse the answer, also
    // when it was a failure, so the file is neither tried nor reported twice.
    QHash<QString, bool> handled; // relative path → now in the new folder
    QList<std::pair<QlBook *, QString>> pointed; // books given a new place, with their old one
    for (store::Record *record : *records) {
        auto *book = dynamic_cast<QlBook *>(record);
        if (!book)
            continue;
        const QString oldPath = book->absolutePathIn(oldRoot);
        const QString newPath = book->absolutePathIn(newRoot);
        if (oldPath.isEmpty() || newPath.isEmpty())
            continue;
        const QString relative = QDir(oldRoot).relativeFilePath(oldPath);
        if (!handled.contains(relative)) {
            const QFileInfo old(oldPath);
            if (!old.exists()) {
                // Moved by an earlier, interrupted run, or missing altogether.
                handled.insert(relative, QFileInfo::exists(newPath));
            } else if (const std::optional<Step> step = place(oldPath, newPath, linkedRoots)) {
                steps << *step;
                handled.insert(relative, true);
                QStringList &list = step->kind == Kind::Moved    ? report.moved
                                    : step->kind == Kind::Copied ? report.copied
                                    : step->kind == Kind::Linked ? report.linked
                                                                 : report.present;
                list << relative;
            } else {
                handled.insert(relative, false);
                report.failed << relative;
                qCWarning(lcDb) << "document left in the earlier documents folder:" << oldPath;
            }
        }
        // A book whose file did not arrive keeps its old `bookurl`. One that already names the new
        // place is not set again, so it adds no change to save.
        if (handled.value(relative) && book->bookurl() != newPath) {
            pointed.append({book, book->bookurl()});
            book->setBookurl(newPath);
        }
    }
    Result<void> saved;
    // Saves everything pending in the context, not only the new places.
    if (context->hasChanges())
        saved = context->save();
    if (!saved) {
        // The files go back, and so do the records that named their new places; other
        // unsaved changes of the context stay.
        for (const auto &[book, url] : std::as_const(pointed))
            book->setBookurl(url);
    }
    // Comes after the old places are restored, so that neither setting nor restoring them is
    // registered for undo; it runs on success and on failure alike.
    if (undoManager)
        undoManager->enableUndoRegistration();
    if (!saved) {
        undo(steps);
        return saved.error();
    }
    return report;
}
