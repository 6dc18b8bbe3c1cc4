// SPDX-License-Identifier: AGPL-3.0-or-later
// The background page image: darkness, blur and the recognition cache.
#include "pageview/PDFPageView.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <model/QlJsonCompat.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/ThreadPool.h>

#include <pageview/PageProgressHUD.h>
#include <pageview/PageViewHosts.h>
#include <engine/facade/PdfObjCAPI.h>

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// A page's text is a few hundred kilobytes at most; anything far larger is not ours.
constexpr qint64 kMaxCacheFile = 8 * 1024 * 1024;
// The cap is handed to gunzip, so a small compressed file cannot grow without bound in memory;
// when inflation fails, the cache reads as empty.
constexpr qint64 kMaxInflated = 32 * 1024 * 1024;
// The shortest time a page's recognition progress stays on screen.
constexpr qint64 kRecognitionShownMs = 1500;

// Accepts one recognised character: a map of exactly two entries, "char" with a single UTF-16 unit
// and "rect" already a QRectF. A third key is enough to refuse it.
bool wellFormedChar(const QVariant &v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap m = v.toMap();
    if (m.size() != 2)
        return false;
    const QVariant c = m.value(QStringLiteral("char"));
    const QVariant r = m.value(QStringLiteral("rect"));
    bool ok = false;
    // Read as a signed 64-bit number so that -1 or 70000 is still seen as out of range below
    // instead of wrapping into a valid unit.
    const qlonglong unit = c.toLongLong(&ok);
    return ok && unit >= 0 && unit <= 0xFFFF && r.typeId() == QMetaType::QRectF;
}

} // namespace

// Judges darkness from 500 pixels picked at random, so the cost does not grow with the picture. A
// non-zero seed repeats the same picks for the same picture; zero asks for a fresh seed. A null
// picture counts as not dark.
bool PDFPageView::isImageDark(const QImage &image, quint32 seed)
{
    if (image.isNull())
        return false;
    // The sampling reads scan lines as QRgb, which holds only for formats of 32 bits a pixel, so
    // any other format is converted first.
    const QImage img = (image.format() == QImage::Format_RGB32
                        || image.format() == QImage::Format_ARGB32)
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    // A sample, not a secret: one number from the shared generator seeds it (seeding securely
    // reads the system's entropy for every page shown).
    QRandomGenerator rng(seed ? seed : QRandomGenerator::global()->generate());
    // Kept in 64 bits because the products below exceed 32 bits for any ordinary width.
    const quint64 w1 = quint64(img.width() - 1), h1 = quint64(img.height() - 1);
    int dark = 0;
    for (int i = 0; i < 500; ++i) {
        // Scales a 32-bit random number onto 0..w1. With a width of 1000, w1 is 999 and a draw of
        // 2147483647 gives column 499. The divisor is one less than the largest draw, so the
        // quotient could pass the edge for huge sizes; the min below holds it inside.
        const quint64 col = w1 * rng.generate() / 4294967294ull;
        const quint64 row = h1 * rng.generate() / 4294967294ull;
        const QRgb px = reinterpret_cast<const QRgb *>(
            img.constScanLine(int(std::min(row, h1))))[std::min(col, w1)];
        // Weighted brightness on a 0 to 255 scale: a grey of 49 counts as dark and so does pure
        // blue (about 18), while pure red (about 54) does not. Alpha is ignored.
        if (0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px) < 50)
            ++dark;
    }
    // Dark means more than a fifth of the samples: 100 of 500 is not enough, 101 is.
    return dark >= 101;
}

// Names the cache file of one page: page 12 in version 1 becomes "12.1" in the book's ".texts"
// folder. An empty string means there can be no cache file, and the callers here stop on it.
QString PDFPageView::ocrFileVersion(const QString &md5, long long pageNo, int version)
{
    // The identity becomes part of a folder name, so it has to be 32 or 64 hex digits, which
    // leaves no room for a path separator.
    static const QRegularExpression identity(QStringLiteral("^([0-9a-fA-F]{32}|[0-9a-fA-F]{64})$"));
    if (pageNo < 1 || !identity.match(md5).hasMatch())
        return QString();
    return QDir(AppFolders::cacheFolder()).filePath(QStringLiteral("OCRCacheFiles/%1.texts/%2.%3")
                                     .arg(md5)
                                     .arg(pageNo)
                                     .arg(version));
}

// Reads a page's cached text as a list of lines, each a list of characters. It is all or nothing:
// a missing, oversized or damaged file gives an empty list, never a part of the text.
QVariantList PDFPageView::readOcrCache(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0 || f.size() > kMaxCacheFile)
        return {};
    QByteArray data = f.readAll();
    // The two bytes 1F 8B open gzip data. A file without them is parsed as plain JSON, so both
    // kinds can be read.
    if (data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B) {
        auto plain = QlJsonCompat::gunzip(data, kMaxInflated);
        if (!plain)
            return {};
        data = *plain;
    }
    const QVariant parsed = QlJsonCompat::arrayFromJSONData(data);
    if (parsed.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList lines = parsed.toList();
    for (const QVariant &line : lines) {
        if (line.typeId() != QMetaType::QVariantList)
            return {};
        // One bad character refuses the whole file, so a caller can use the entries without
        // checking their shape again.
        for (const QVariant &c : line.toList())
            if (!wellFormedChar(c))
                return {};
    }
    return lines;
}

// Carries recognised characters from picture coordinates to page space, keeping the order of lines
// and characters. Unlike the cache reader it skips a bad character and keeps the rest, and a line
// left with no characters is dropped.
QVariantList PDFPageView::pageTextFromPicture(const QVariantList &pictureLines,
                                              const QSize &pictureSize, const QRectF &mediaRect,
                                              int angle)
{
    QVariantList lines;
    if (pictureSize.isEmpty() || mediaRect.isEmpty())
        return lines;
    for (const QVariant &line : pictureLines) {
        QVariantList chars;
        for (const QVariant &c : line.toList()) {
            const QVariantMap m = c.toMap();
            bool ok = false;
            const uint unit = m.value(QStringLiteral("char")).toUInt(&ok);
            const QRectF r = m.value(QStringLiteral("rect")).toRectF();
            if (!ok || unit > 0xFFFF)
                continue;
            // The picture is the page as shown, turned by its rotation; page space is not.
            const QRectF inPage = viewRectToCvtSizeMediaRectAngle(r, QSizeF(pictureSize),
                                                                  mediaRect, angle);
            chars.append(QVariantMap{{QStringLiteral("char"), unit},
                                     {QStringLiteral("rect"), inPage}});
        }
        if (!chars.isEmpty())
            lines.append(QVariant(chars));
    }
    return lines;
}

// Starts recognition on a worker and returns at once; the result comes back to pageRecognized on
// the main thread. Nothing starts while a run is under way, or without a recogniser, a picture or
// a reader.
void PDFPageView::recognizePage(const QImage &picture)
{
    const auto &recognize = PageViewHosts::shared().recognizePage;
    if (m_recognizing || !recognize || picture.isNull() || !m_reader)
        return;
    const QString md5 = m_reader->currentBookMd5();
    const QString path = ocrFileVersion(md5, m_pageNo, 1);
    // The mere presence of the file ends the matter; its content is not looked at here.
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    // Set before the worker starts so that a second call returns early; pageRecognized clears it.
    m_recognizing = true;
    showHUD(true);
    m_recognitionShown.start();
    StudyBoardHost *board = PageViewHosts::board(this);
    const QString language = board ? board->languageForBookMd5(md5) : QString();
    // The view may be destroyed while the worker runs, so the worker holds only a guarded pointer,
    // and it is tested on the main thread just before use.
    QPointer<PDFPageView> self(this);
    auto progress = [self](double done) {
        runOnMainThread(qApp, [self, done] {
            if (self && self->m_hud)
                self->m_hud->setProgress(done);
        });
    };
    // Capturing the recognise function by value copies it out of the shared hosts, so the worker
    // does not depend on that object staying unchanged.
    ThreadPool::shared().start([self, picture, language, progress, recognize] {
        const QVariantList lines = recognize(picture, language, progress);
        runOnMainThread(qApp, [self, lines, size = picture.size()] {
            if (self)
                self->pageRecognized(lines, size);
        });
    });
}

void PDFPageView::pageRecognized(const QVariantList &pictureLines, const QSize &pictureSize)
{
    m_recognizing = false;
    // A page read in a blink would only flash its progress: it stays a moment to be read.
    const qint64 shownFor = m_recognitionShown.isValid() ? m_recognitionShown.elapsed() : 0;
    // A run that took 400 ms keeps its progress for another 1100 ms; one of 1500 ms or more hides
    // it at once.
    if (shownFor < kRecognitionShownMs)
        DelayedCall::perform(this, QStringLiteral("hideRecognitionProgress"),
                             int(kRecognitionShownMs - shownFor), [this] {
                                 // Another run may have begun during the delay, and its progress
                                 // must not be hidden by the timer of the earlier one.
                                 if (!m_recognizing)
                                     showHUD(false);
                             });
    else
        showHUD(false);
    if (!m_reader)
        return;
    const QVariantList lines =
        pageTextFromPicture(pictureLines, pictureSize, m_cvtPageRect, m_rotation);
    // Kept even when empty of text: a page read once is not read again at every turn.
    const QString path = ocrFileVersion(m_reader->currentBookMd5(), m_pageNo, 1);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    const QByteArray data = QlJsonCompat::zippedData(lines.isEmpty() ? QVariantList{QVariantList{}}
                                                                     : lines);
    QFile file(path);
    // A partly written file is removed, because recognizePage takes any existing file as proof
    // that the page was read and would not try again.
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        file.remove();
        return;
    }
    file.close();
    if (lines.isEmpty())
        return;
    if (auto api = PdfObjCAPI::initWithViewHandle(m_reader->pdfHandle())) {
        api->setTextContentForPageNo(lines, int(m_pageNo));
        pageTextRecognized(api.get());
    }
    // A page being recognised was not looked at for hot words: its text had not come yet.
    processHotWordsForPage();
}

// Blurs in two steps: a JPEG round trip at the lowest useful quality throws away fine detail, then
// scaling down and up smooths what remains. The result has the size of the input.
QImage PDFPageView::blurredCopy(const QImage &image)
{
    if (image.isNull())
        return QImage();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 1);
    QImage coarse;
    coarse.loadFromData(jpeg, "JPG");
    // If the JPEG could not be written or read back, the scaling alone blurs the original.
    if (coarse.isNull())
        coarse = image;
    // A box blur of half strength: average down by 16, then back up smoothly.
    const QSize small((coarse.width() + 15) / 16, (coarse.height() + 15) / 16);
    return coarse.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(coarse.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Blurs off the main thread and stores the copy on it. A view that is gone or out of its window by
// then drops the result.
void PDFPageView::makeBlurImage(const QImage &image)
{
    QPointer<PDFPageView> self(this);
    auto work = [self, image] {
        QImage blurred = blurredCopy(image);
        runOnMainThread(nullptr, [self, blurred] {
            if (!self || !self->inWindow())
                return;
            {
                // The lock covers only the assignment and is released before the refresh, so
                // drawing that calls blurImage() does not meet it still held.
                QMutexLocker lock(&self->m_blurMutex);
                self->m_blurImage = blurred;
            }
            // The excerpt layers drew before the copy existed, with nothing to cover the
            // excerpts with: they draw again with it.
            self->refreshUserLayer();
        });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->asyncTaskManager())
        app->asyncTaskManager()->performBlock(work);
    else
        ThreadPool::shared().start(work);
}

// Returns its own QImage, taken under the lock; it stays valid when makeBlurImage later stores
// another.
QImage PDFPageView::blurImage() const
{
    QMutexLocker lock(&m_blurMutex);
    return m_blurImage;
}
