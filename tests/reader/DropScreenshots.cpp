// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures for a person to look at: the corpus manual's page 3 with annotations made by
// `mutool run` beside the excerpts imported from them, and a styled web drop as stored.
// Usage: drop_screenshots <folder>
#include "ScreenshotStage.h"

#include <reader/BookViewController.h>
#include <reader/ReaderDrop.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

using readershots::settle;
using readershots::shoot;

namespace {

// Makes two pictures, one of annotations imported from a PDF and one of a web drop. This script is
// run by mutool and writes an annotated copy of the manual into a temporary folder; the copy is
// registered under the usual document id, so the reader opens it in place of the corpus file.
// importPdfAnnots then makes the excerpts, which are read back from the store and painted side by
// side. The second part posts a DragToNote notification carrying HTML and draws the stored comment
// next to its source text.
const char *kAnnotate =
    "var doc = new PDFDocument(scriptArgs[0]);\n"
    "var page = doc.loadPage(2);\n"
    "var h = page.createAnnotation('Highlight');\n"
    "h.setQuadPoints([[90, 150, 520, 150, 90, 168, 520, 168]]); h.setColor([1, 0.9, 0]); h.update();\n"
    "var ink = page.createAnnotation('Ink');\n"
    "ink.setInkList([[[120, 300], [200, 260], [280, 330], [360, 270]]]); ink.setColor([0.9, 0, 0]);\n"
    "ink.setBorder(3); ink.update();\n"
    "var t = page.createAnnotation('Text'); t.setRect([480, 420, 500, 440]);\n"
    "t.setContents('A reader\\'s remark'); t.setColor([0, 0.4, 1]); t.update();\n"
    "doc.save(scriptArgs[1]);\n";

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(out);
    QTemporaryDir dir;
    const QString script = dir.filePath("annotate.js");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(kAnnotate);
    // Closing flushes the script to disk before mutool reads it.
    f.close();
    const QString annotated = dir.filePath("gnuplot.pdf");
    // mutool passes what follows the script as scriptArgs, so the manual is entry 0 and the
    // annotated copy entry 1. Pages count from 0 there, which makes loadPage(2) the page 3 shown
    // below. QProcess::execute gives a negative result when the program cannot be started, so a
    // missing mutool also ends the run here.
    if (QProcess::execute("mutool", {"run", script, CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf", annotated}) != 0)
        return 1;
    readertest::StoreScope scope;
    auto store = seltest::openMainStore(dir.filePath("Corvanelles.sqlite"), true);
    scope.store->paths.insert(seltest::kMd5, annotated);
    QWidget window;
    BookViewController reader;
    if (!readershots::showManualPage3(reader, window))
        return 1;
    shoot(&window, out + "/annotations-page.png");

    // The imported excerpts side by side, each with its overlay and comments' text.
    const int made = reader.importPdfAnnots();
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = tool->getTopicNotesInBooks(seltest::kTopic, {seltest::kMd5});
    QImage sheet(1200, 420, QImage::Format_RGB32);
    sheet.fill(QColor(236, 236, 236));
    QPainter p(&sheet);
    p.drawText(QRectF(10, 6, 1180, 24), QStringLiteral("%1 annotations imported").arg(made));
    // Columns are 370 wide and 390 apart, starting at 10, 400 and 790. The third ends at 1160 of
    // the sheet's 1200, which leaves room for the three annotations the script makes and no more.
    int x = 10;
    for (QlBookNote *n : notes) {
        const QImage image = tool->getImageFromHash(n->highlight_pic().value("paint").toString());
        // Fits the picture into 360 by 300 and enlarges small ones: 720 by 200 becomes 360 by 100,
        // and 100 by 200 becomes 150 by 300. Starting at y 40 it ends at 340 or above, clear of
        // the caption at 345.
        const QSizeF size = image.size().scaled(360, 300, Qt::KeepAspectRatio);
        p.fillRect(QRectF(x, 34, 370, 380), Qt::white);
        p.drawImage(QRectF(x + 5, 40, size.width(), size.height()), image);
        QString caption = n->highlight_style();
        for (const QVariant &c : n->notes())
            caption += QStringLiteral("\n") + c.toMap().value("type").toString() + ": "
                + c.toMap().value("text").toString();
        p.drawText(QRectF(x + 5, 345, 360, 66), Qt::TextWordWrap, caption);
        x += 390;
    }
    p.end();
    sheet.save(out + "/annotations-imported.png");
    std::printf("%s/annotations-imported.png\n", qPrintable(out));

    // A styled web drop: what is kept of it, shown as the note's rich comment would be.
    auto *target = dynamic_cast<QlBookNote *>(tool->managedObjectContext()->insertNewObject("BookNote"));
    target->setNoteid("STYLED");
    target->setTopicid(seltest::kTopic);
    target->setBookmd5(seltest::kMd5);
    target->setNotetitle("Styled drop");
    // Saved before the drop, which names the note by its objectId and not by pointer.
    tool->savedb();
    QImage pic(60, 40, QImage::Format_RGB32);
    pic.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pic.save(&buffer, "PNG");
    QMimeData mime;
    // The page mixes formatting with scripts, a frame and a picture named by a web address. %1
    // takes the PNG's base64 text, so one picture travels inside the page itself.
    mime.setHtml(QStringLiteral(
        "<html><head><style>body{background:url(http://x/y.png)}</style><script>alert(1)</script></head><body>"
        "<h2 style=\"color:#a03000\">Gnuplot terminals</h2><p onmouseover=\"steal()\">A <b>bold</b>, an "
        "<i>italic</i> and a <span style=\"color:green\">green</span> word, "
        "<a href=\"javascript:evil()\">a script link</a> and <a href=\"https://gnuplot.info\">a web link</a>.</p>"
        "<ul><li>first</li><li>second</li></ul><img src=\"data:image/png;base64,%1\">"
        "<img src=\"http://tracker.example/p.gif\"><iframe src=\"http://x\"></iframe></body></html>")
                     .arg(QString::fromLatin1(png.toBase64())));
    // The note's comments are read right after this call and mime is a local, so the drop has to
    // be handled before the post returns.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DragToNote"), reader.view(),
        QVariantMap{{QStringLiteral("note"), QVariant::fromValue(target->objectId())},
                    {QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime)}});
    QString html;
    for (const QVariant &c : target->notes())
        if (c.toMap().value("type") == QStringLiteral("HtmlNote"))
            html = c.toMap().value("html").toString();
    QImage shot(900, 420, QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter q(&shot);
    QTextDocument shown;
    // en-media pictures shown from the store, as the note view does.
    QString visible = html;
    // An en-media element whose hash is ab12 becomes an img with the address media:ab12, the name
    // under which the loop below registers that picture.
    visible.replace(QRegularExpression("<en-media[^>]*hash=\"([0-9a-f]+)\"[^>]*>(</en-media>)?"),
                    "<img src=\"media:\\1\">");
    // value(0) of an empty list is an empty variant, so a note without comments leaves the loop
    // with nothing to do instead of failing.
    for (const QVariant &m : target->notes().value(0).toMap().value("medialst").toList()) {
        const QString hash = m.toMap().value("hash").toString();
        shown.addResource(QTextDocument::ImageResource, QUrl("media:" + hash), tool->getImageFromHash(hash));
    }
    // The pictures are registered first so that the document finds them when it lays out the HTML.
    shown.setHtml(visible);
    shown.setTextWidth(420);
    shown.drawContents(&q);
    QTextDocument source;
    source.setPlainText(html);
    source.setTextWidth(440);
    // The source text starts at 450 and is 440 wide, so it ends at 890 of 900 and stays clear of
    // the rendered half, which is 420 wide.
    q.translate(450, 0);
    source.drawContents(&q);
    q.end();
    shot.save(out + "/styled-drop.png");
    std::printf("%s/styled-drop.png\n", qPrintable(out));
    return 0;
}
