// SPDX-License-Identifier: AGPL-3.0-or-later
// Small services beside the reader's pointer handling: the text-recognition queue, listing an
// unpacked book's files and opening the picture viewer on an EPUB's pictures.
#include "reader/BookViewController.h"
#include "reader/ReaderPasteboard.h"

#include <platform/foundation/ThreadPool.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Unpacked books are shallow; a deeper tree is not walked further.
constexpr int kListingDepth = 16;

void listFolder(const QString &folder, int depth, QStringList *out)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Links are never followed: they could lead out of the book or round in a circle.
        if (entry.isSymLink())
            continue;
        const QString path = QDir(folder).filePath(entry.fileName());
        if (entry.isDir()) {
            if (depth < kListingDepth)
                listFolder(path, depth + 1, out);
        } else {
            out->append(path);
        }
    }
}

} // namespace

QStringList BookViewController::arrayOfFoldersInFolder(const QString &folder)
{
    QStringList out;
    listFolder(folder, 0, &out);
    return out;
}

void BookViewController::performOCRBlockDeltaPage(std::function<void()> block, int deltaPage)
{
    if (!m_ocrQueue || !block)
        return;
    // The current page first, then the next one, then the rest.
    const int priority = deltaPage == 0 ? 8 : (deltaPage == 1 ? 0 : -8);
    m_ocrQueue->start(std::move(block), priority);
}

QString BookViewController::epubPictureToView(const QString &folder, const QString &lastViewed)
{
    static const QRegularExpression media(QStringLiteral("media_[a-f0-9]{32}\\w*.png"));
    static const QStringList own{QStringLiteral("trash@2x.png"), QStringLiteral("loudspeaker-symbol.png"),
                                 QStringLiteral("loudspeaker-symbol-active.gif")};
    static const QStringList kinds{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif")};
    QString found;
    for (const QString &path : arrayOfFoldersInFolder(folder)) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        if (own.contains(name) || media.match(name).hasMatch() || name.startsWith(QLatin1String("__"))
            || name.startsWith(QLatin1Char('.')) || !kinds.contains(info.suffix().toLower()))
            continue;
        found = path;
        break;
    }
    if (found.isEmpty())
        return {};
    if (!lastViewed.isEmpty() && QFileInfo(lastViewed).absolutePath() == QFileInfo(found).absolutePath())
        return lastViewed;
    return found;
}

bool BookViewController::viewPicturesOfEpub()
{
    ReaderEpubPage *page = epubPage();
    if (!isEpubOpen() || !page)
        return false;
    const QString path = epubPictureToView(epubFolder(), m_lastEpubPictureViewed);
    return !path.isEmpty() && page->viewPicture(path, false);
}
