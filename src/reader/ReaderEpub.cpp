// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderEpub.h"
#include <platform/foundation/ProviderSlot.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

ReaderEpubMakers &ReaderEpubMakers::installed()
{
    static ReaderEpubMakers makers;
    return makers;
}

PROVIDER_SLOT("ReaderEpubMakers.openBook", [] { return !ReaderEpubMakers::installed().openBook; });
PROVIDER_SLOT("ReaderEpubMakers.makePage", [] { return !ReaderEpubMakers::installed().makePage; });

namespace EpubReading {

int clampFontSize(int size)
{
    return size >= 101 ? size : 100;
}

int fontSizeFromScale(double scale)
{
    if (scale == 0 || !std::isfinite(scale))
        return 0;
    return clampFontSize(int(scale));
}

int resizeRange(QList<ReaderEpubBook::Range> &ranges, int index, quint32 count)
{
    if (index < 0 || index >= ranges.size() || ranges.at(index).length == count)
        return 0;
    const int d = int(count) - int(ranges.at(index).length);
    ranges[index].length = count;
    for (qsizetype i = index + 1; i < ranges.size(); ++i)
        ranges[i].location = quint32(qint64(ranges.at(i).location) + d);
    return d;
}

int scrollToNext(double offsetX, double contentWidth, double viewWidth, int chapter,
                 int chapterCount, double *nextX)
{
    if (viewWidth <= 0)
        return 0;
    const int screen = int(offsetX / viewWidth);
    if (screen >= int(contentWidth / viewWidth) - 1)
        return chapter + 1 < chapterCount ? 2 : 0;
    if (nextX)
        *nextX = viewWidth * (screen + 1);
    return 1;
}

QString chapterOfImage(const QStringList &chapterFiles, const QString &image,
                       const QString &bookFolder)
{
    if (image.isEmpty())
        return {};
    const QString root = QDir::cleanPath(QFileInfo(bookFolder).absoluteFilePath()) + QLatin1Char('/');
    for (const QString &file : chapterFiles) {
        const QString clean = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
        if (!clean.startsWith(root) || QFileInfo(clean).canonicalFilePath().isEmpty()
            || !(QFileInfo(clean).canonicalFilePath() + QLatin1Char('/')).startsWith(
                QFileInfo(bookFolder).canonicalFilePath() + QLatin1Char('/')))
            continue;
        QFile in(clean);
        if (!in.open(QIODevice::ReadOnly))
            continue; // a chapter that cannot be read does not hold the picture
        const QString text = QString::fromUtf8(in.readAll());
        for (qsizetype at = text.indexOf(image); at >= 0; at = text.indexOf(image, at + image.size())) {
            if (at == 0)
                break;
            const QChar before = text.at(at - 1);
            if (before == QLatin1Char('"') || before == QLatin1Char('\'') || before == QLatin1Char('/'))
                return file;
        }
    }
    return {};
}

} // namespace EpubReading
