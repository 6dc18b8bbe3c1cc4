// SPDX-License-Identifier: AGPL-3.0-or-later
// The note editor in mark mode with the hashtag chooser embedded at its right edge, for a person
// to look at (not a test): library_tag_panel_screenshot <folder>
#include "../app/ScreenshotTool.h"
#include "../editor/PlainCommentBox.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <editor/EditorNotesColumn.h>
#include <editor/InlineCommentEditor.h>
#include <editor/NoteEditView.h>
#include <editor/NoteEditViewHost.h>
#include <editor/NoteEditorServices.h>
#include <library/QlUIHashtagViewController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextEdit>

#include <cstdio>

namespace {

// Sets up one notebook with a single note, opens the note editor over it in mark mode with a
// hashtag chooser attached, and saves one picture of the window. The editor gets its surroundings
// from TagShotServices and its column, which are installed as a provider together with a comment
// box factory and a panel maker before the editor is built. tagShotSettle keeps the event loop
// running for a set time, so that layout, timers and painting are finished before the grab.
void tagShotSettle(int ms = 600)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A column in review and mark mode: the editor leaves room for the tag panel.
struct TagShotColumn : EditorNotesColumn
{
    // Empty until main fills it. The column hands out this list, and the same list is passed to
    // refreshNoteList, so both describe the same notes.
    NoteInfoList list;
    NoteInfoList noteInfoLst() const override { return list; }
    int reviewMode() const override { return 1; }
    int markMode() const override { return 1; }
};

struct TagShotServices : NoteEditViewHost
{
    TagShotColumn column;
    // Hands out the address of a member, so the services object must live as long as the editor
    // that uses it.
    EditorNotesColumn *sideNotesColumn() override { return &column; }
    int studyMode() const override { return 1; }
    int displayMode() const override { return 1; }
    QRectF studyBoardBounds() const override { return QRectF(0, 0, 1000, 760); }
    double documentPaneWidth() const override { return 1000; }
};

} // namespace

int main(int argc, char **argv)
{
    return runScreenshotTool(argc, argv, "library_tag_panel_screenshot", [](const QString &folder) {
        ShotStore shots;
        ShellFixture &shell = shots.shell;
        shots.topic(QStringLiteral("T"), QStringLiteral("Biology"));
        TagShotServices services;
        QlBookNote *first =
            shots.note("N1", "Cell energy", "The mitochondrion makes most of the cell's ATP.",
                       {"ATP synthase sits in the inner membrane. #Exam"});
        services.column.list = {NoteInfo{first}};
        shots.ctx->save();
        UserDefaults::standardUserDefaults()->setObjectForKey(
            QVariantList{"#Exam", "#Question", "#Vocabulary", "#Later", "#Exam:June"},
            QStringLiteral("quillon_hashtags"));
        // The lambda holds a reference to a local. The editor is declared later in the same scope
        // and is therefore destroyed before the services and the chooser.
        NoteEditViewHost::setProvider([&services](const QObject *) { return &services; });
        InlineCommentEditor::setFactory(
            [](QWidget *parent) { return std::make_unique<PlainCommentBox>(parent); });
        // The panel the library installs, over a chooser of its own (no document pane here).
        QlUIHashtagViewController chooser;
        NoteEditorServices::setHashtagPanelMaker(
            [&chooser](QWidget *editor, const QRect &frame, const QStringList &tags,
                       const QList<QlBookNote *> &notes, std::function<void()> done) {
                return embedHashtagPanel(&chooser, editor, frame, tags, notes, std::move(done));
            });

        QWidget window;
        // The same 1000 by 760 as the board bounds reported by the services and the frame given to
        // the editor, so the editor fills the window.
        window.resize(1000, 760);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, QColor(0xd9, 0xd4, 0xc7));
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        window.show();
        NoteEditView editor(QRectF(0, 0, 1000, 760), {false, false}, &window);
        QPalette ep = editor.editFrameView()->palette();
        ep.setColor(QPalette::Window, shell.app->color(QlTheme::Role::Notebook));
        editor.editFrameView()->setPalette(ep);
        // A child widget paints its palette's window colour only with this switched on.
        editor.editFrameView()->setAutoFillBackground(true);
        editor.show();
        editor.refreshNoteList(services.column.list);
        editor.scrollToNote(QStringLiteral("N1"));
        tagShotSettle();
        // Outside mark mode the run still saves its picture and returns 0. The message is the sole
        // sign that the panel will be absent.
        if (editor.markWidth() == 0)
            std::fprintf(stderr, "the editor is not in mark mode\n");
        window.grab().save(QDir(folder).filePath(QStringLiteral("editor-tag-panel.png")));
        return 0;
    });
}
