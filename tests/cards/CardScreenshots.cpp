// SPDX-License-Identifier: AGPL-3.0-or-later
// Note cards for a person to look at (not a test): card_screenshots <folder>
// A note card with every comment kind, a flashcard with its review history, and an inked,
// masked picture, in the light and the dark theme; a formula comment in a web view when run
// on an X server (xvfb-run -a card_screenshots <folder>).
#include "../app/ScreenshotTool.h"

#include <app/AppDelegate.h>
#include <cards/DigestView.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/InkDrawing.h>
#include <mindmap/MediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QScreen>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

// Runs the event loop for at least 600 ms by the clock, in passes of up to 20 ms. It does not stop
// early when the queue is empty, because what the cards wait for, such as timers or a web page,
// may post its events later.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Draws the picture that both the N1 comment and the S2 excerpt use. Its 600 by 300 pixels equal
// the "size" those records give, so stroke and mask coordinates below can be read directly as
// pixels of this image.
QImage page()
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(QColor(250, 248, 240));
    QPainter p(&image);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(34);
    p.setFont(f);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(30, 30, 540, 240), Qt::TextWordWrap,
               QStringLiteral("Mitochondria are the powerhouse of the cell, turning glucose into ATP."));
    return image;
}

// Same 600 by 300 size as page(), so the two line up pixel for pixel. The yellow band covers x 25
// to 325 and y 30 to 75, the start of the first text line, which page() draws from (30, 30) in 34
// pixel letters; the rest stays white.
QImage highlightMask()
{
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(25, 30, 300, 45), QColor(255, 236, 120));
    return image;
}

// One red stroke in a list, the form the "strokes" value is built from. The 61 points run from x
// 40 to x 520 and swing 30 around y 200, so the line stays inside the 300 high picture. Each point
// needs its own weight, so both vectors grow together.
QVariantList wave()
{
    QVector<QPointF> points;
    QVector<double> weights;
    for (int i = 0; i <= 60; ++i) {
        points << QPointF(40 + i * 8, 200 + 30 * std::sin(i / 5.0));
        weights << 4;
    }
    return {QlStrokeRecord::make(points, weights, QlStrokeRecord::colorString(QColor(200, 30, 30)))};
}

} // namespace

int main(int argc, char **argv)
{
    // The web engine reads these flags when it starts, so they have to be in the environment
    // before any page exists. Rendering without the GPU lets the tool run on a virtual X server.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    // Qt honours this attribute only if it is set before the application object is created, so it
    // has to stay ahead of runScreenshotTool.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runScreenshotTool(
        argc, argv, "card_screenshots",
        [](const QString &folder) {
            // Owns the store behind everything below: shell and tool are references into it and
            // ctx is a plain pointer, so none of them may be used after this lambda returns.
            ShotStore shots;
            ShellFixture &shell = shots.shell;
            const std::shared_ptr<QlModelTool> &tool = shots.tool;
            store::Context *ctx = shots.ctx;
            mindmap::installMediaImageLoader();
            shots.topic(QStringLiteral("T"), QStringLiteral("Biology"));
            const QString pic = shots.media(page());
            const QString mask = shots.media(highlightMask());
            // One attributed string gives the comment both its "text" and its "rtf", so the two
            // cannot differ in wording. Only the middle run is bold and red, which shows where the
            // formatting starts and ends.
            AttributedString rich(QStringLiteral("Energy: "));
            rich.append(QStringLiteral("E = mc²"),
                        {{TextAttribute::Bold, true},
                         {TextAttribute::ForegroundColor, QColor(180, 40, 40)}});
            rich.append(QStringLiteral(" relates mass and energy."));
            QlBookNote *n =
                shots.note(QStringLiteral("N1"),
                           {{QStringLiteral("notetitle"), QStringLiteral("Cell energy")},
                            {QStringLiteral("highlight_text"),
                             QStringLiteral("The **mitochondrion** makes most of the cell's supply "
                                            "of adenosine triphosphate.")}});
            // The rich comment here carries "rtf" and no "html", so its row needs no web view,
            // unlike the formula comment of N2. The wave is stored first with saveStrokes, and the
            // picture comment keeps what that returns.
            n->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "TextNote"},
                             {"text", "A plain comment<br/>on two lines #biology"}},
                 QVariantMap{
                     {"type", "HtmlNote"}, {"text", rich.string()}, {"rtf", Rtf::write(rich)}},
                 QVariantMap{{"type", "PaintNote"},
                             {"paint", pic},
                             {"mask", mask},
                             {"size", QSizeF(600, 300)},
                             {"strokes", saveStrokes(wave(), *tool)}},
                 QVariantMap{{"type", "AudioNote"}, {"audio", QString(32, 'a')}}});
            QlBookNote *formula = shots.note(
                QStringLiteral("N2"), {{QStringLiteral("notetitle"), QStringLiteral("Formulas")}});
            // The "html" value is what gives this row a web view. Such a row starts at an
            // estimated height and grows once the page has been measured, so the plain comment
            // after it shows whether the rows below move down.
            formula->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "HtmlNote"},
                             {"text", "Euler"},
                             {"html", "<p>Euler's identity: $$e^{i\\pi} + 1 = 0$$ and a sum "
                                      "\\(\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\\).</p>"}},
                 QVariantMap{{"type", "TextNote"}, {"text", "Below the formula."}}});
            QlBookNote *source = shots.note(
                QStringLiteral("S1"),
                {{QStringLiteral("notetitle"), QStringLiteral("What makes ATP?")},
                 {QStringLiteral("highlight_text"), QStringLiteral("The **mitochondrion**.")}});
            source->setNotesAndUpdateMediaList(
                {QVariantMap{{"type", "TextNote"}, {"text", "Also: chloroplasts in plants."}}});
            // F1 starts with no title or text and is filled from S1 by copyToFlashcardIndices, so
            // S1 must have its title, text and comment before the copy.
            QlBookNote *flash = shots.note(QStringLiteral("F1"), {});
            flash->setFlashcard(true);
            source->copyToFlashcardIndices(flash, {1});
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Two past reviews and one still to come, tied to the flashcard F1 and not to its
            // source. For i = 0, 1, 2 the day offsets are -10, -6 and +3; the first two are
            // visited, and only the middle one has a written answer.
            for (int i = 0; i < 3; ++i) {
                store::Record *r = ctx->insertNewObject(QStringLiteral("Activity"));
                r->setValueForKey("noteid", "F1");
                r->setValueForKey("topicid", "T");
                r->setValueForKey("action", "SpacedRepetition");
                r->setValueForKey("visited", i < 2);
                r->setValueForKey("time", now.addDays(i < 2 ? -10 + 4 * i : 3));
                r->setValueForKey("info", i == 0 ? R"({"ease":1,"timeInterval":14})"
                                                 : R"({"ease":2,"timeInterval":6})");
                if (i == 1)
                    r->setValueForKey("newtext", "Remembered it this time.");
            }
            // A flashcard of an inked, masked excerpt picture, with a drawing at its review.
            QVariantList ink = wave();
            {
                // A highlighter line over the same picture: 41 points from x 330 to x 570 at y 52.
                // With a width of 26 it covers about y 39 to 65, level with the first text line.
                QVector<QPointF> points;
                QVector<double> weights;
                for (int i = 0; i <= 40; ++i) {
                    points << QPointF(330 + i * 6, 52);
                    weights << 26;
                }
                // Alpha 90 of 255 is about 35 percent opaque, so the words stay readable under the
                // yellow. The stroke is added after the wave, making two strokes in the list.
                ink << QlStrokeRecord::make(points, weights,
                                            QlStrokeRecord::colorString(QColor(255, 220, 0, 90)));
            }
            QlBookNote *inked = shots.note(
                QStringLiteral("S2"), {{QStringLiteral("notetitle"), QStringLiteral("Powerhouse")},
                                       {QStringLiteral("startpos"), QStringLiteral("DA3DAVIV|1|1")},
                                       {QStringLiteral("endpos"), QStringLiteral("DA3DAVIV|1|1")}});
            // Both mask rectangles lie inside the 600 by 300 picture, the first spanning x 30 to
            // 260 and y 78 to 118. Only the second sets "isText", so the card shows a mask of each
            // sort.
            inked->setHighlight_pic(QVariantMap{
                {"paint", pic},
                {"size", QSizeF(600, 300)},
                {"strokes", saveStrokes(ink, *tool)},
                {"maskRects",
                 QVariantList{QVariantMap{{"rect", QRectF(30, 78, 230, 40)}, {"pageNo", 1}},
                              QVariantMap{{"rect", QRectF(300, 130, 200, 40)},
                                          {"pageNo", 1},
                                          {"isText", true}}}}});
            QlBookNote *inkedFlash = shots.note(QStringLiteral("F2"), {});
            inkedFlash->setFlashcard(true);
            inked->copyToFlashcardIndices(inkedFlash, {2});
            {
                // The question links the excerpt it shows (the source note).
                QVariantList parts = inkedFlash->notes();
                // toMap returns a copy, so a changed map has to be assigned back through the
                // reference. Parts of other types are written back unchanged.
                for (QVariant &v : parts) {
                    QVariantMap m = v.toMap();
                    if (m.value(QStringLiteral("type")) == QLatin1String("LinkNote"))
                        m.insert(QStringLiteral("noteid"), QStringLiteral("S2"));
                    v = m;
                }
                // The loop edited a local list; the note takes the new link only through this
                // call.
                inkedFlash->setNotesAndUpdateMediaList(parts);
            }
            {
                // The review's drawing is an ink::InkStroke serialised to bytes, not a stroke
                // record like the ones on the picture. Its 31 points cover x 0 to 300 and y 10 to
                // 70.
                ink::InkStroke stroke;
                stroke.color = QColor(40, 90, 200);
                for (int i = 0; i <= 30; ++i) {
                    ink::InkPoint point;
                    point.location = QPointF(i * 10, 40 + 30 * std::sin(i / 3.0));
                    point.size = QSizeF(5, 5);
                    stroke.points << point;
                }
                store::Record *r = ctx->insertNewObject(QStringLiteral("Activity"));
                r->setValueForKey("noteid", "F2");
                r->setValueForKey("topicid", "T");
                r->setValueForKey("action", "SpacedRepetition");
                r->setValueForKey("visited", true);
                r->setValueForKey("time", now.addDays(-1));
                r->setValueForKey("info", R"({"ease":2,"timeInterval":9})");
                r->setValueForKey("newmedia",
                                  QVariantMap{{"drawing", ink::InkDrawing({stroke}).toBytes()}});
            }
            ctx->save();

            // One output picture. The notes share a single card in list order, the flashcard ahead
            // of its source, and the pointers are borrowed from the store.
            struct Scene
            {
                const char *file;
                const char *theme;
                QList<QlBookNote *> notes;
                bool title;
            };
            const Scene scenes[] = {
                {"card-note-light.png", "Default", {n}, true},
                {"card-note-dark.png", "Gray", {n}, true},
                {"card-flashcard-light.png", "Default", {flash, source}, false},
                {"card-flashcard-dark.png", "Gray", {flash, source}, false},
                {"card-formula-light.png", "Default", {formula}, true},
                {"card-formula-dark.png", "Gray", {formula}, true},
                {"card-inked-masked-light.png", "Default", {inkedFlash, inked}, false},
                {"card-inked-masked-dark.png", "Gray", {inkedFlash, inked}, false},
            };
            // Each scene sets its theme before building a new card, so no row heights or colours
            // carry over from the scene before.
            for (const Scene &s : scenes) {
                shell.app->setCurrentTheme(QString::fromLatin1(s.theme));
                NoteCardView card;
                card.resize(620, 1300);
                card.setAlwaysEditTitle(s.title);
                card.show();
                card.setNotes(s.notes);
                card.refresh();
                settle();
                // The second refresh lays the rows out again with whatever arrived during the
                // first wait, and the wait after it lets that layout be painted.
                card.refresh();
                settle();
                // Only the presence of the variable is tested, so an empty value counts too. With
                // a display each scene waits 2.4 seconds in all, otherwise 1.2.
                if (qEnvironmentVariableIsSet("DISPLAY")) {
                    settle();
                    settle();
                    // grabWindow copies pixels from the screen, so a window lying over the card
                    // would end up in the picture.
                    card.window()->raise();
                    QGuiApplication::primaryScreen()
                        ->grabWindow(card.winId())
                        .save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
                } else {
                    // Without an X server the widget paints itself into a pixmap, which needs no
                    // visible screen.
                    card.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
                }
            }
            // The web note page in a test host (no pane opens it).
            if (qEnvironmentVariableIsSet("DISPLAY")) {
                // The last scene leaves the dark theme set.
                shell.app->setCurrentTheme(QStringLiteral("Default"));
                QWidget holder;
                holder.resize(800, 900);
                // The holder is the parent and deletes the view at the end of this block.
                auto *digest = new DigestView(&holder);
                digest->setGeometry(0, 0, 800, 900);
                digest->setNotes({n});
                holder.show();
                digest->refresh();
                QElapsedTimer t;
                t.start();
                // Gives up after 30 seconds and goes on, so a page that never becomes ready still
                // yields a picture of what is on screen.
                while (!digest->pageReady() && t.elapsed() < 30000)
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                // Another 3.6 seconds for content that the page draws after reporting itself
                // ready.
                for (int i = 0; i < 6; ++i)
                    settle();
                holder.raise();
                QGuiApplication::primaryScreen()
                    ->grabWindow(holder.winId())
                    .save(folder + QStringLiteral("/digest-page.png"));
            }
            return 0;
        },
        true);
}
