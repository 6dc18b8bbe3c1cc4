// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor for a person to look at (not a test): editor_popup_screens <folder>
// The editor filling the space beside a stand-in notes column, floating over the board, and
// floating with the inline comment editor open.
#include "../app/ScreenshotTool.h"
#include "PlainCommentBox.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <editor/InlineCommentEditor.h>
#include <editor/NoteEditViewHost.h>
#include <editor/NoteEditView.h>
#include <editor/EditorNotesColumn.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Runs the event loop for at least the given time, since a plain sleep would hold up painting,
// timers and page loads. processEvents returns as soon as nothing is waiting, so the loop keeps
// polling until the clock runs out; 20 ms limits a single pass.
void settle(int ms = 600)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Supplies only the note list; everything else about the column stays at what the base class
// answers.
struct Column : EditorNotesColumn
{
    NoteInfoList list;
    NoteInfoList noteInfoLst() const override { return list; }
};

// Fixed answers for one window layout. Only the board's bounds are set later, once the window has
// been laid out.
struct Services : NoteEditViewHost
{
    Column column;
    QRectF board;
    EditorNotesColumn *sideNotesColumn() override { return &column; }
    int studyMode() const override { return 1; }
    int displayMode() const override { return 1; }
    QRectF studyBoardBounds() const override { return board; }
    double documentPaneWidth() const override { return 900; }
};

} // namespace

int main(int argc, char **argv)
{
    // On an X server the inline editor is the rich comment page; offscreen a text box.
    const bool x11 = qEnvironmentVariableIsSet("DISPLAY");
    // Chromium reads its flags from the environment when the web engine starts, so they have to be
    // in place before any page is made. A value set by the caller is overwritten.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt WebEngine accepts custom URL schemes only before the application object exists, so this
    // cannot move into the lambda below.
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    // Qt also requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return runScreenshotTool(
        argc, argv, "editor_popup_screens",
        [x11](const QString &folder) {
            ShotStore shots;
            ShellFixture &shell = shots.shell;
            shots.topic(QStringLiteral("T"), QStringLiteral("Biology"));
            // Lives between the store and the window: locals are destroyed in reverse, so the
            // window and its children go first, then these services, then the store holding the
            // notes they list.
            Services services;
            // The notes differ on purpose in how many texts follow the main one: two for N1, one
            // for N2 and none for N3.
            services.column.list = {
                NoteInfo{shots.note("N1", "Cell energy",
                                    "The mitochondrion makes most of the cell's ATP.",
                                    {"Remember: ATP synthase sits in the inner membrane.",
                                     "See chapter 7 #biology"})},
                NoteInfo{shots.note("N2", "Photosynthesis",
                                    "Light reactions take place in the thylakoids.",
                                    {"Calvin cycle in the stroma."})},
                NoteInfo{shots.note("N3", "Glycolysis", "Ten steps from glucose to pyruvate.")},
            };
            shots.ctx->save();
            // Captured by reference, so the provider is good only while this lambda is running;
            // all editors below are made and destroyed within it.
            NoteEditViewHost::setProvider([&services](const QObject *) { return &services; });
            if (!x11)
                InlineCommentEditor::setFactory([](QWidget *parent) {
                    // Installed only without a display; on an X server the factory is left alone
                    // and the usual inline editor opens. The box is filled at once because a
                    // placeholder is drawn only while the text is empty.
                    auto box = std::make_unique<PlainCommentBox>(parent, true);
                    box->box->setPlaceholderText(QStringLiteral("Write a comment…"));
                    box->box->setPlainText(
                        QStringLiteral("Glycolysis happens in the cytoplasm; the Krebs cycle in "
                                       "the mitochondrial matrix."));
                    return box;
                });

            // The window: a stand-in notes column on the left, the study board on the right.
            QWidget window;
            // The widths add up: 360 for the notes column and 920 for the board make 1280, so the
            // two meet without a gap or an overlap.
            window.resize(1280, 800);
            auto *column = new QListWidget(&window);
            column->setGeometry(0, 0, 360, 800);
            for (const NoteInfo &info : services.column.list)
                column->addItem(info.note->valueForKey("notetitle").toString() +
                                QStringLiteral("\n  ") +
                                info.note->valueForKey("highlight_text").toString());
            column->setWordWrap(true);
            auto *board = new QLabel(QStringLiteral("Study board"), &window);
            board->setAlignment(Qt::AlignCenter);
            board->setGeometry(360, 0, 920, 800);
            {
                QPalette pal = board->palette();
                pal.setColor(QPalette::Window, QColor(0xd9, 0xd4, 0xc7));
                pal.setColor(QPalette::WindowText, QColor(0x8a, 0x85, 0x77));
                board->setPalette(pal);
                // A child widget does not paint its palette's Window colour unless this is set;
                // without it the board would show the window's own background.
                board->setAutoFillBackground(true);
                QFont f = board->font();
                f.setPixelSize(28);
                board->setFont(f);
            }
            window.show();
            // In the board's own coordinates, hence an origin of 0 rather than 360: the editors
            // are children of the board.
            services.board = QRectF(0, 0, 920, 800);

            // Takes one picture with an editor of its own. The editor lives on the stack, so it
            // leaves the board when the call ends and the next picture starts from a bare board.
            auto shoot = [&](const char *file, bool noteLine, bool inlineEdit) {
                NoteEditView editor(QRectF(0, 0, 920, 800), {noteLine, false}, board);
                // The column colours the panel as it opens the editor.
                QPalette pal = editor.editFrameView()->palette();
                pal.setColor(QPalette::Window, shell.app->color(QlTheme::Role::Notebook));
                editor.editFrameView()->setPalette(pal);
                editor.editFrameView()->setAutoFillBackground(true);
                editor.show();
                // The list has to be in place before scrollToNote, which looks for N1 among its
                // notes.
                editor.refreshNoteList(services.column.list);
                editor.scrollToNote(QStringLiteral("N1"));
                settle();
                if (inlineEdit) {
                    editor.startNoteEditMode();
                    // The rich comment page has to start a web engine and load, so it gets 12
                    // seconds; the plain box needs only 900 ms.
                    settle(x11 ? 12000 : 900);
                }
                const QString path = folder + QLatin1Char('/') + QString::fromLatin1(file);
                // grabWindow copies what is really on the screen, so the window is raised and
                // given time to repaint, or whatever covers it would end up in the picture.
                // Without a display the widgets are rendered straight into an image.
                if (x11) {
                    window.raise();
                    settle();
                    QGuiApplication::primaryScreen()->grabWindow(window.winId()).save(path);
                } else {
                    window.grab().save(path);
                }
            };
            // Comment editing is shown only in the floating form, so three pictures cover the
            // combinations wanted.
            shoot("editor-beside-column.png", false, false);
            shoot("editor-floating.png", true, false);
            shoot("editor-inline-comment.png", true, true);
            return 0;
        },
        true);
}
