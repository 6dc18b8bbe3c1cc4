// SPDX-License-Identifier: AGPL-3.0-or-later
// The pictures a paste would insert and the recognition queue's unit of work: picture items,
// picture files, small text files, refused files, and an operation with or without a block.
#include <reader/ReaderPasteboard.h>

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Checks which pictures ReaderPasteboard reads from clipboard data and how OCROperation behaves in
// a thread pool. Each paste case fills a fresh QMimeData through its closure and compares only the
// sizes of the images returned, which is why the sources differ in size: 40x10 for the item, 30x20
// for the file and 5x5 for the clipboard's own picture. The operation test counts block runs on a
// single worker.
QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

TEST(PasteboardImagesTest, ReadsPictureItemsAndFilesOnly)
{
    QTemporaryDir dir;
    const QString picture = writeFile(dir, "p.png", pngBytes({30, 20}, Qt::red));
    const QString note = writeFile(dir, "note.txt", "a small text");
    // With 70000 bytes against the 12 of note.txt, the two files fall on either side of the
    // reader's size limit without fixing where it lies.
    const QString big = writeFile(dir, "big.txt", QByteArray(70000, 'x'));
    QImage own(5, 5, QImage::Format_RGB32);
    own.fill(Qt::blue);
    struct Case
    {
        const char *what;
        std::function<void(QMimeData &)> fill;
        QList<QSize> sizes;
    };
    const QList<Case> cases{
        {"a PNG item", [](QMimeData &m) { m.setData("image/png", pngBytes({40, 10}, Qt::green)); }, {{40, 10}}},
        {"a picture file", [&](QMimeData &m) { m.setUrls({QUrl::fromLocalFile(picture)}); }, {{30, 20}}},
        {"a small text file keeps the own picture out",
         [&](QMimeData &m) {
             // Both kinds of data are present on purpose: the empty expected list shows that the
             // small text file suppresses the 5x5 picture.
             m.setUrls({QUrl::fromLocalFile(note)});
             m.setImageData(own);
         },
         {}},
        {"a large text file counts for nothing",
         [&](QMimeData &m) {
             m.setUrls({QUrl::fromLocalFile(big)});
             m.setImageData(own);
         },
         {{5, 5}}},
        {"devices and folders are never read",
         [&](QMimeData &m) {
             // /dev/zero has no end, so a read to the end of the file would never return.
             m.setUrls({QUrl::fromLocalFile("/dev/zero"), QUrl::fromLocalFile(dir.path())});
             m.setImageData(own);
         },
         {{5, 5}}},
        {"the clipboard's own picture", [&](QMimeData &m) { m.setImageData(own); }, {{5, 5}}},
        {"nothing known", [](QMimeData &m) { m.setText("words"); }, {}},
    };
    for (const Case &c : cases) {
        QMimeData data;
        c.fill(data);
        QList<QSize> got;
        for (const QImage &image : ReaderPasteboard::imagesFromPasteboard(&data))
            got << image.size();
        EXPECT_EQ(got, c.sizes) << c.what;
    }
}

TEST(OCROperationTest, RunsItsBlockOnceAndNothingWithout)
{
    QThreadPool queue;
    queue.setMaxThreadCount(1);
    std::atomic<int> runs{0};
    queue.start(new OCROperation([&runs] { ++runs; }));
    queue.start(new OCROperation());
    // The first block refers to the local counter, so the pool must be idle before the count is
    // read.
    queue.waitForDone();
    EXPECT_EQ(runs.load(), 1);
}

} // namespace
