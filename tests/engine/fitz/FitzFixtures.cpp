// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FitzFixtures.h"

#include <engine/fitz/FitzContext.h>
#include <engine/fitz/PainterDevice.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include <cmath>

extern "C" {
#include <mupdf/fitz.h>
}

namespace fixtures {

// Puts test PDFs together byte by byte and renders their pages in two ways for comparison.
// writePdf records the offset of each object as it appends it, and onePagePdf and stream supply
// the object bodies. The renderings share renderWith, which picks the stock raster device or the
// painter device from its arguments; renderPainter asks pageBounds for the size first and then
// draws with paintPage. Every rendering call opens the document anew in a context of its own.
// Failures come back as a null image, an empty rectangle, an empty path or false.
QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    QByteArray d = dict.trimmed();
    Q_ASSERT(d.endsWith(">>"));
    // The closing brackets come off so that /Length lands inside the dictionary; it counts the
    // data alone, without the line break before endstream.
    d.chop(2);
    return d + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

QString writePdf(const QString &dir, const QString &name, const QList<QByteArray> &objects,
                 const QByteArray &trailerExtra, const QByteArray &version)
{
    // The comment line with bytes above 127 is the usual sign to other programs that the file is
    // binary.
    QByteArray out = "%PDF-" + version + "\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number. With version
        // 1.7 the first one is 15: 9 bytes of header line and 6 of comment.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // One more than the objects, because entry 0 is the head of the free list.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry must be exactly 20 bytes, hence the zero padding and the blank before the line
    // break: 15 becomes 0000000015.
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
           + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(out);
    return path;
}

QString onePagePdf(const QString &dir, const QString &name, const QByteArray &content,
                   const QByteArray &resources, const QList<QByteArray> &extra, int width,
                   int height)
{
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " "
            + QByteArray::number(height) + "] /Resources " + resources
            + " /Contents 4 0 R >>",
        stream("<< >>", content),
    };
    // The four objects above are fixed, which is why references to the extra ones start at 5.
    objects += extra;
    return writePdf(dir, name, objects);
}

bool run(const QString &program, const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to two minutes. A program that cannot be started also ends here, with output left
    // untouched.
    if (!p.waitForFinished(120000))
        return false;
    // Filled before the exit code is looked at, so a caller can show what a failed program
    // printed.
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

// Renders with MuPDF; C values only in this frame. painter null: the stock device into *out.
int renderWith(fz_context *ctx, const char *path, int pageNo, float zoom, QPainter *painter,
               const QRect *bounds, fz_pixmap **out, fz_irect *bboxOut) noexcept
{
    fz_document *doc = nullptr;
    fz_page *page = nullptr;
    fz_device *dev = nullptr;
    fz_pixmap *pix = nullptr;
    int ok = 0;
    // MuPDF leaves fz_try by longjmp; without fz_var the values assigned inside could be lost in
    // the clean-up blocks.
    fz_var(doc);
    fz_var(page);
    fz_var(dev);
    fz_var(pix);
    fz_var(ok);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        page = fz_load_page(ctx, doc, pageNo);
        fz_matrix ctm = fz_scale(zoom, zoom);
        // Scaled first and rounded afterwards, so the box is in whole device pixels. It is handed
        // out before any drawing.
        fz_irect bbox = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        *bboxOut = bbox;
        // Three ways: a painter with bounds draws through our device, a painter without bounds
        // only measures the page, and no painter means a white RGB pixmap without alpha.
        if (painter) {
            if (bounds)
                dev = newPainterDevice(ctx, painter, *bounds, nullptr);
        } else {
            pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pix, 0xff);
            dev = fz_new_draw_device(ctx, fz_identity, pix);
        }
        if (dev) {
            fz_run_page(ctx, page, dev, ctm, nullptr);
            // Finishes pending drawing; it has to happen before the device is dropped.
            fz_close_device(ctx, dev);
        }
        ok = 1;
    }
    // Runs after success and failure alike; the drop functions accept null for whatever was not
    // reached.
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // On success the pixmap passes to the caller, so it is released here only after an error.
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
        ok = 0;
    }
    if (out)
        *out = pix;
    return ok;
}

// A thread context of the engine: its font lookup applies to both renderers.
struct Ctx
{
    // Lives as long as the calling function, so pixmaps must be dropped before that function
    // returns.
    fz_context *ctx = fitz::newThreadContext();
    ~Ctx() { fz_drop_context(ctx); }
};

} // namespace

QImage renderStock(const QString &path, int page, float zoom)
{
    Ctx c;
    fz_pixmap *pix = nullptr;
    fz_irect bbox;
    const QByteArray p = QFile::encodeName(path);
    if (!renderWith(c.ctx, p.constData(), page, zoom, nullptr, nullptr, &pix, &bbox) || !pix)
        return QImage();
    // Wraps the pixmap's memory without copying it; the stride is passed because rows may be
    // padded.
    QImage img(fz_pixmap_samples(c.ctx, pix), fz_pixmap_width(c.ctx, pix),
               fz_pixmap_height(c.ctx, pix), int(fz_pixmap_stride(c.ctx, pix)),
               QImage::Format_RGB888);
    // The conversion makes a copy of its own, so the pixmap can go right after it.
    QImage copy = img.convertToFormat(QImage::Format_RGB32);
    fz_drop_pixmap(c.ctx, pix);
    return copy;
}

QRect pageBounds(const QString &path, int page, float zoom)
{
    Ctx c;
    fz_irect bbox;
    const QByteArray p = QFile::encodeName(path);
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&probe);
    if (!renderWith(c.ctx, p.constData(), page, zoom, &painter, nullptr, nullptr, &bbox))
        return QRect();
    return QRect(bbox.x0, bbox.y0, bbox.x1 - bbox.x0, bbox.y1 - bbox.y0);
}

bool paintPage(const QString &path, int page, float zoom, QPainter *painter, const QRect &bounds)
{
    Ctx c;
    fz_irect bbox;
    const QByteArray p = QFile::encodeName(path);
    return renderWith(c.ctx, p.constData(), page, zoom, painter, &bounds, nullptr, &bbox) != 0;
}

QImage renderPainter(const QString &path, int page, float zoom)
{
    const QRect bounds = pageBounds(path, page, zoom);
    if (bounds.isEmpty())
        return QImage();
    QImage img(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    // Moves the page's top left corner to the image's origin, as the bounds need not start at 0.
    painter.translate(-bounds.x(), -bounds.y());
    const bool ok = paintPage(path, page, zoom, &painter, bounds);
    // The painter must let go of the image before it is converted.
    painter.end();
    return ok ? img.convertToFormat(QImage::Format_RGB32) : QImage();
}

double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]);
            const int dg = qGreen(p[col]) - qGreen(q[col]);
            const int db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    // The mean over three channels per pixel. If every channel differs by 1 it is 1, which gives
    // about 48.1 dB.
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical images would divide by zero below.
    if (mse <= 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace fixtures
