// SPDX-License-Identifier: AGPL-3.0-or-later
// Outline rows for a person to look at (not a test): outline_row_screenshots <folder> [scene]
// Rows with text, a picture with masks in mask mode, every comment kind, folded rows, the deck
// card look and a selected row, in the light and the dark theme; then editing: the inline
// editor, a row being moved, the drop bar and the focus bar; last, titles that wrap further in
// capitals.
#include "../app/ScreenshotTool.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <model/QlNoteExport.h>
#include <outline/NoteTitleEditView.h>
#include <widgets/StyledTextEditor.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

// Runs the event loop for at least 300 ms so that posted events, timers and repaints are handled
// before a row is measured or a picture is taken. It waits for time to pass, not for a signal that
// loading is done, so work that takes longer than this would not be in the picture.
void settle()
{
    QElapsedTimer t;
    t.start();
    // processEvents returns early once nothing is pending, so one call is not enough and the clock
    // decides when to stop. The 20 ms limit keeps a busy queue from running far past the 300 ms.
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Supplies the answers a list asks of its host. Scenes hold it on the stack and hand the list a
// bare pointer, so the host has to be declared before the list: locals are destroyed in reverse
// order, and the list then goes first.
class Host : public OutlineHost
{
public:
    // The picture loop overwrites this with 2 or 3 from its table; the editing scenes keep the 2.
    int mode = 2;
    // Empty in every scene but the focus bar one, which sets it before loading.
    QString focus;
    int studyMode() const override { return mode; }
    QString topicFocusNoteId() const override { return focus; }
    // A fixed answer, so it stays T even for the capitals list at the end, which shows topic U.
    QString notebookPaneTopic() const override { return QStringLiteral("T"); }
};

// Draws the one picture the notes share. Its 600 by 300 pixels match the size and the rectangles
// given in N2, so a change here needs the same change there.
QImage picture()
{
    QImage image(600, 300, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so it must be filled before drawing.
    image.fill(QColor(250, 248, 240));
    QPainter p(&image);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(34);
    p.setFont(f);
    p.setPen(QColor(30, 30, 30));
    // The box leaves a margin of 30 on each side: 30 + 540 + 30 = 600 across and 30 + 240 + 30 =
    // 300 down.
    p.drawText(QRect(30, 30, 540, 240), Qt::TextWordWrap,
               QStringLiteral("Mitochondria are the powerhouse of the cell, turning glucose into ATP."));
    // Ends painting before the image is returned, because the painter would otherwise still be
    // active on it while the return value is made.
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    return runScreenshotTool(argc, argv, "outline_row_screenshots", [argc, argv](const QString &folder) {
        ShotStore shots;
        // The names below are shortcuts into shots, so it has to outlive every use of them; all
        // scenes therefore run inside this function.
        ShellFixture &shell = shots.shell;
        const std::shared_ptr<QlModelTool> &tool = shots.tool;
        store::Context *ctx = shots.ctx;
        // Row pictures come through the note-media loader the application installs at start-up.
        mindmap::installMediaImageLoader();
        // Top-level notes are named by id and joined with bars. N5 is left out because it hangs
        // below N1, through N1's own mindlinks.
        shots.topic(QStringLiteral("T"), QStringLiteral("Biology"))
            ->setMindlinks(QStringLiteral("N1|N2|N3|N4"));
        // The returned key is used twice as a paint value: for the excerpt picture of N2 and for
        // the PaintNote comment of N3.
        const QString hash = shots.media(picture());
        shots.note(QStringLiteral("N1"),
                   {{QStringLiteral("notetitle"), QStringLiteral("Cell energy")},
                    {QStringLiteral("highlight_text"),
                     QStringLiteral("The **mitochondrion** makes most of the cell's supply of "
                                    "adenosine triphosphate.")},
                    {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation12")},
                    {QStringLiteral("startpage"), 12},
                    {QStringLiteral("startpos"), QStringLiteral("1,2,3,4")},
                    {QStringLiteral("mindlinks"), QStringLiteral("N5")}});
        shots.note(QStringLiteral("N5"),
                   {{QStringLiteral("notetitle"), QStringLiteral("A child note")},
                    {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation14")}});
        // The mask and the selection are both on page 1 and in the same coordinates. The selection
        // covers x 0 to 600 and y 400 to 700, and the mask covers x 100 to 300 and y 500 to 560,
        // so it falls inside the picture. As imgRect is also 600 by 300, the scale between the two
        // is 1.
        shots.note(
            QStringLiteral("N2"),
            {{QStringLiteral("highlight_pic"),
              QVariantMap{
                  {QStringLiteral("paint"), hash},
                  {QStringLiteral("size"), QSizeF(600, 300)},
                  {QStringLiteral("maskRects"),
                   QVariantList{QVariantMap{{QStringLiteral("rect"), QRectF(100, 500, 200, 60)},
                                            {QStringLiteral("pageNo"), 1}}}},
                  {QStringLiteral("selLst"),
                   QVariantList{QVariantMap{{QStringLiteral("rect"), QRectF(0, 400, 600, 300)},
                                            {QStringLiteral("imgRect"), QRectF(0, 0, 600, 300)},
                                            {QStringLiteral("pageNo"), 1},
                                            {QStringLiteral("rotation"), 0}}}}}},
             {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation13")},
             {QStringLiteral("startpage"), 3},
             {QStringLiteral("startpos"), QStringLiteral("3|0|0.45")}});
        // The PaintNote size of 240 by 120 keeps the 2 to 1 shape of the stored picture. The
        // LinkNote names N4 by id and repeats its highlight text word for word, so the two strings
        // should be changed together.
        shots.note(
            QStringLiteral("N3"),
            {{QStringLiteral("notetitle"), QStringLiteral("Every comment kind")},
             {QStringLiteral("notes"),
              QVariantList{
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                              {QStringLiteral("text"),
                               QStringLiteral("A plain comment<br/>on two lines #biology")}},
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("HtmlNote")},
                              {QStringLiteral("html"),
                               QStringLiteral("<h3>Rich</h3><p>An <b>HTML</b> comment.</p>")},
                              {QStringLiteral("text"), QStringLiteral("Rich An HTML comment.")},
                              {QStringLiteral("htmlSize"), QSizeF(300, 90)}},
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                              {QStringLiteral("paint"), hash},
                              {QStringLiteral("size"), QSizeF(240, 120)}},
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("LinkNote")},
                              {QStringLiteral("noteid"), QStringLiteral("N4")},
                              {QStringLiteral("q_htext"),
                               QStringLiteral("Linked: ribosomes make proteins.")}},
                  QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                              {QStringLiteral("audio"), QStringLiteral("aa")}}}}});
        shots.note(
            QStringLiteral("N4"),
            {{QStringLiteral("notetitle"), QStringLiteral("Ribosomes")},
             {QStringLiteral("highlight_text"), QStringLiteral("Linked: ribosomes make proteins.")},
             {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation15")}});
        ctx->save();

        struct Scene
        {
            const char *file;
            const char *theme;
            double fold;
            bool maskMode;
            int studyMode;
        };
        // The deck scenes stand last because they turn the notes into flashcards, and that change
        // stays in the store for whatever runs after them.
        const Scene scenes[] = {
            {"rows-full-light.png", "Default", 1.5, false, 2},
            {"rows-full-dark.png", "Gray", 1.5, false, 2},
            {"rows-folded-light.png", "Default", 0.5, false, 2},
            {"rows-folded-dark.png", "Gray", 0.5, false, 2},
            {"rows-maskmode-light.png", "Default", 1.5, true, 2},
            {"rows-maskmode-dark.png", "Gray", 1.5, true, 2},
            {"rows-deck-light.png", "Default", 1.5, false, 3},
            {"rows-deck-dark.png", "Gray", 1.5, false, 3},
        };
        // An optional second argument picks the scenes whose file names contain it.
        const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
        for (const Scene &s : scenes) {
            // The match is a case-sensitive part of the file name: "deck" draws two pictures from
            // this table, "light" draws four, and "edit-" draws none of them but keeps the editing
            // scenes.
            if (!only.isEmpty() && !QString::fromLatin1(s.file).contains(only))
                continue;
            if (s.studyMode == 3) {
                // Deck lists show cards: the notes become flashcards.
                for (const char *id : {"N1", "N2", "N3", "N4", "N5"})
                    tool->getNoteFromId(QString::fromLatin1(id))->setFlashcard(true);
                ctx->save();
            }
            // The theme belongs to the application and lasts from one scene to the next, so each
            // scene sets its own before building its list.
            shell.app->setCurrentTheme(QString::fromLatin1(s.theme));
            Host host;
            host.mode = s.studyMode;
            DigestTableView list;
            list.setHost(&host);
            list.resize(620, 1100);
            list.maskMode = s.maskMode;
            list.show();
            // loadBookNotes takes no argument; the topic to show has to be in place before the
            // call.
            list.currTopic = QStringLiteral("T");
            list.loadBookNotes();
            list.setFoldScale(s.fold);
            list.setSelIndexPathReloadShift({0, 0}, true, false);
            settle();
            // grab draws the widget at its own size, so rows that reach below the 1100 pixels are
            // cut off.
            list.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
        }

        // Editing, in the light theme.
        for (const char *id : {"N1", "N2", "N3", "N4", "N5"})
            tool->getNoteFromId(QString::fromLatin1(id))->setFlashcard(false);
        // Undoes what the deck scenes stored. It runs whatever the filter picked, so the editing
        // scenes start from the same notes each time.
        ctx->save();
        // The last entry of the table uses the dark theme, which would otherwise carry over into
        // the editing pictures.
        shell.app->setCurrentTheme(QStringLiteral("Default"));
        // Rows open: the scale a reload finds remembered for the notebook.
        QlModelTool::setUiStatus(
            {{QStringLiteral("FoldScaleMap"), QVariantMap{{QStringLiteral("T"), 1.5}}}});
        // Builds a fresh host and list for each editing picture, lets act bring the list into the
        // wanted state, then settles and grabs. The list is shown and has its topic but is not
        // loaded when act runs, so act must call loadBookNotes itself and can still change the
        // host before that.
        auto scene = [&](const char *file,
                         const std::function<void(DigestTableView &, Host &)> &act) {
            if (!only.isEmpty() && !QString::fromLatin1(file).contains(only))
                return;
            Host host;
            DigestTableView list;
            list.setHost(&host);
            list.resize(620, 900);
            list.disableAsyncLoad = true;
            list.show();
            list.currTopic = QStringLiteral("T");
            act(list, host);
            settle();
            list.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(file));
            // The inline editor is still open when the list is destroyed on return. Clearing the
            // flag makes the typed text count as unchanged, since the later scenes use the same
            // notes.
            if (list.titleEditingView())
                list.titleEditingView()->textView()->document()->setModified(false);
        };
        scene("edit-inline-editor.png", [&](DigestTableView &list, Host &) {
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            list.beginEditNote(tool->getNoteFromId(QStringLiteral("N1")));
            // No editor view means nothing is typed, and the picture then shows the list without
            // the added text.
            if (NoteTitleEditView *v = list.titleEditingView())
                v->textView()->insertPlainText(QStringLiteral(" (edited)"));
        });
        scene("edit-reorder.png", [&](DigestTableView &list, Host &) {
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            // Row frames depend on the fold scale, so the row is measured only after the scale is
            // set and the list has settled.
            const QRect r = list.frameForRow({0, 3});
            list.beginReorder(QPointF(r.center()));
            // Moves the row 120 pixels up from where it was picked up; a centre at y 500 would go
            // to y 380. The drag is never finished, so the picture catches the row in mid-move.
            list.moveReorder(QPointF(r.center()) - QPointF(0, 120));
        });
        // Declared outside the scenes because both drop scenes pass its address as a plain
        // pointer; it has to live until the second one is done.
        QlPasteboardItems drag(
            {QVariantMap{{QStringLiteral("text/plain"), QByteArray("dropped text")}}});
        scene("edit-drop-bar.png", [&](DigestTableView &list, Host &) {
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            const QRect r = list.frameForRow({0, 2});
            // The frame is in viewport coordinates and is mapped to the list's own. The point is
            // 80 to the right of the row's corner and only 6 below its top edge: a corner mapped
            // to (0, 400) gives (80, 406).
            const QPoint at = list.viewport()->mapTo(&list, r.topLeft()) + QPoint(80, 6);
            list.checkDragging(
                {{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&drag)},
                 {QStringLiteral("draggingLocation"), QPointF(at)}});
        });
        scene("edit-drop-onto.png", [&](DigestTableView &list, Host &) {
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            // The same row as in the drop bar scene, but aimed at its centre, so that the drop
            // falls on the row and not at its edge.
            const QRect r = list.frameForRow({0, 2});
            const QPoint at = list.viewport()->mapTo(&list, r.center());
            list.checkDragging(
                {{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&drag)},
                 {QStringLiteral("draggingLocation"), QPointF(at)}});
        });
        // The outline as PDF pages (look at them with mutool draw; links with qpdf --json).
        scene("edit-pdf-source.png", [&](DigestTableView &list, Host &) {
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            // Writes the PDF besides the picture that scene saves afterwards. The filter sees only
            // the picture's name, so "edit-pdf" selects this while "edit-outline" does not.
            list.renderToPDFFile(folder + QStringLiteral("/edit-outline.pdf"), QSizeF(612, 400));
        });
        scene("edit-focus-bar.png", [&](DigestTableView &list, Host &host) {
            // N5 is the child of N1, so the focus is on a nested note. It must be set before the
            // load below.
            host.focus = QStringLiteral("N5");
            list.loadBookNotes();
            list.setFoldScale(1.5);
        });

        // Titles drawn in capitals that wrap to more lines than their stored letters, one beside
        // audio; the same rows on a PDF page (rows-uppercase-titles.pdf).
        if (only.isEmpty() || QStringLiteral("rows-uppercase-titles.png").contains(only)) {
            auto *capitals = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            capitals->setTopicid(QStringLiteral("U"));
            capitals->setTitle(QStringLiteral("Capitals"));
            capitals->setMindlinks(QStringLiteral("U1|U2"));
            const QString title = QStringLiteral("a long title of many small words in lower case "
                                                 "that wraps to more lines when it is "
                                                 "shown in capitals, as titles are by default");
            QlBookNote *u1 = shots.note(
                QStringLiteral("U1"),
                {{QStringLiteral("notetitle"), title},
                 {QStringLiteral("highlight_text"),
                  QStringLiteral("The excerpt sits below the whole title.")},
                 {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation12")}});
            // Has the same title as U1, so any difference in how the two titles wrap comes from
            // the audio comment.
            QlBookNote *u2 = shots.note(
                QStringLiteral("U2"),
                {{QStringLiteral("notetitle"), title},
                 {QStringLiteral("highlight_text"),
                  QStringLiteral("A note with audio: its title is narrower.")},
                 {QStringLiteral("highlight_style"), QStringLiteral("quills-annotation13")},
                 {QStringLiteral("notes"),
                  QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                           {QStringLiteral("audio"), QStringLiteral("aa")}}}}});
            // The call that makes a note is given no topic, so both are assigned to U here, before
            // the save and the load.
            for (QlBookNote *note : {u1, u2})
                note->setValueForKey(QStringLiteral("topicid"), QStringLiteral("U"));
            ctx->save();
            // An application-wide setting that is not put back here, so a scene added after this
            // one would also get capitals.
            shell.app->rawSetUppercaseTitle(true);
            Host host;
            DigestTableView list;
            list.setHost(&host);
            list.resize(620, 700);
            list.disableAsyncLoad = true;
            list.show();
            list.currTopic = QStringLiteral("U");
            list.loadBookNotes();
            settle();
            list.setFoldScale(1.5);
            settle();
            list.grab().save(folder + QStringLiteral("/rows-uppercase-titles.png"));
            // Uses the same loaded list as the picture, so both show the same rows at the same
            // fold scale. The page is US Letter, 612 by 792 points.
            list.renderToPDFFile(folder + QStringLiteral("/rows-uppercase-titles.pdf"),
                                 QSizeF(612, 792));
        }
        return 0;
    });
}
