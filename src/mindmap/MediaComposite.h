// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlModelToolApi;

namespace mindmap {

// The application colours the note-media images use, taken on the main thread and handed by
// value to whichever thread draws.
struct MediaColors
{
    QColor titleLink[4] = {QColor(0, 122, 255), QColor(255, 149, 0), QColor(52, 199, 89),
                           QColor(175, 82, 222)};
    QColor darkHeader = QColor(40, 40, 40);
    QColor highlightBlend = Qt::white;

    static MediaColors fromApplication(); // main thread
};

// The image redrawn at (int) width × (int) height; the image itself when both are 0 or match
// its pixel size; no image when exactly one is 0.
QImage resizeImage(const QImage &image, double width, double height);

// A note picture with what is drawn over it, on a canvas of the base picture's size at the
// requested size (its stored size for (0, 0)), or of the requested size without a base: the
// overlay picture, highlight rectangles (unit coordinates, a line under each and a
// colour-dodge fill), pen strokes ({"points", "weights", "color" as "r g b a"}, in a stroke
// space of strokeSpace; strokes of more than 64 points thinned first) and an ink drawing (by
// media hash, in a space 1024 wide). In mask mode every ink is opaque. No image when the base
// picture cannot be loaded. Any thread, with that thread's model tool.
QImage loadImageFromMediaAndStrokesEx2(QlModelToolApi *tool, const QString &baseHash,
                                       const QString &overlayHash, const QVariantList &strokes,
                                       const QString &drawingHash, const QVariantList &rects,
                                       const QSizeF &size, const QSizeF &strokeSpace,
                                       bool maskMode, const MediaColors &colors = {});

// A note picture as a script receives it: the pasted picture with the pen strokes (their space
// the picture's size) and the ink drawing over it, at the picture's size, in the default
// colours. The scripting object model's composer.
QImage composeNotePicture(QlModelToolApi *tool, const QString &paint, const QVariantList &strokes,
                          const QString &drawing, const QSizeF &size);

// Pictures decoded for composites drawn one after the other (one thread), by hash and size:
// the forms of one picture (with and without its mask layer) decode their base once.
class DecodedMedia
{
public:
    // `png` decodes the bytes in place of Qt's reader, giving what it gives (see decodeMedia).
    explicit DecodedMedia(QImage (*png)(const QByteArray &) = nullptr) : m_png(png) {}
    QImage picture(const QByteArray &bytes, const QString &hash, const QSizeF &size);

private:
    QImage (*m_png)(const QByteArray &);
    QHash<QString, QImage> m_pictures;
};

// The same composite from media bytes fetched beforehand (by hash), without the model tool or
// the file cache: any thread. A hash missing from `media` is a picture that cannot be loaded.
// With `decoded`, pictures it holds are not decoded again, and those decoded are kept there.
QImage compositeFromMedia(const QHash<QString, QByteArray> &media, const QString &baseHash,
                          const QString &overlayHash, const QVariantList &strokes,
                          const QString &drawingHash, const QVariantList &rects, const QSizeF &size,
                          const QSizeF &strokeSpace, bool maskMode, const MediaColors &colors = {},
                          DecodedMedia *decoded = nullptr);

// The cache file of a paint note's image: the first 8 characters of the document identity,
// the paint hash and "_x_y_w_h_page.12.png"; empty when the hash or identity is not plain
// lower-case hexadecimal.
QString paintNoteImageFileName(const QVariantMap &paint, const QString &docIdentity);
// A paint note's picture: the region of its PDF page around the paint, with the paint drawn on
// it, at the padded paint size; written to its cache file (atomically) and read from there
// afterwards. "paintPdfAll" notes carry a ready picture.
QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint,
                              const QString &docIdentity);

// The image multiplied by the highlight blend colour, alpha kept; unchanged when the colour is
// white or the theme tint is off.
QImage blendedImage(const QImage &image, const QColor &blend, bool useTheme);

// One note-media image load, run on a pool thread (or at once with syncLoad), answering its
// target once on the main thread with {"data" (when an image was made), "hash", "param",
// "key" (when set), "strokes" (media forms)}. Nothing to load (no hash, strokes, rectangles
// or drawing): no answer. A target that is gone by then gets nothing.
class MediaQuery final : public QRunnable
{
public:
    using Handler = std::function<void(const QVariantMap &result)>;

    QString mediaMD5;
    QString mask;             // overlay picture
    QString pdfmd5;           // document identity, for paint notes
    QVariantMap mediaDic;     // paint-note description: loads a paint note when set
    QSizeF size;
    QSizeF sizePaint;         // the stroke space
    QVariantList strokes;     // decoded stroke records
    QString drawing;          // ink drawing media hash
    QVariantList hotWordRanges;
    QVariant param;
    QString key;
    bool useTheme = false;
    bool maskMode = false;
    MediaColors colors;

    MediaQuery(std::shared_ptr<QlModelToolApi> tool, QObject *target, Handler handler);

    void run() override;
    void syncLoad();
    // The work itself: the result, or no value when there was nothing to load.
    std::optional<QVariantMap> load(bool sync);

private:
    std::shared_ptr<QlModelToolApi> m_tool;
    QPointer<QObject> m_target;
    Handler m_handler;
};

} // namespace mindmap
