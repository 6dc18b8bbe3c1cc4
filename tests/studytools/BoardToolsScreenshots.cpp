// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's tools in the states that matter, for a person to look at (not a test):
//   studytools_boardtools_screenshots <folder>
// The pen row after a clone, the selection bar's overflow and clone menus, the picture viewer.
#include "../board/BoardFixture.h"

#include <studytools/BoardToolCommands.h>
#include <studytools/NotePictureViewer.h>
#include <studytools/SelectionBarMenus.h>

#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/NotePhoto.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>

namespace {

// Spins the event loop until ms of wall time has passed, so posted layouts, timers and repaints
// happen before a grab. The 20 bounds one pass, not the whole wait, so the last pass can overrun
// ms slightly. With 0 it returns without processing anything.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Renders the widget and its children into a pixmap, so nothing has to reach a real screen. A
// picture of the same name already in the folder is overwritten.
void save(QWidget *w, const QString &folder, const QString &name)
{
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Drawing comments render as a coloured card with their position, for the viewer's look.
class ShotSource final : public NotePhotoNoteSource
{
public:
    // Four comments for any note, text at even and drawing at odd indexes. The paint key is the
    // note id with the index appended, so note1 yields note10 to note13. The optional is always
    // filled, which lets main dereference it unchecked.
    std::optional<QVariantList> commentsOfNote(const QString &noteId) override
    {
        QVariantList list;
        for (int i = 0; i < 4; ++i)
            list << QVariantMap{{"type", i % 2 ? "PaintNote" : "TextNote"},
                                {"paint", noteId + QString::number(i)},
                                {"size", QSizeF(400, 300)}};
        return list;
    }
    QVariantList transStrokes(const QVariant &) override { return {}; }
    // The picture depends on the paint key and the first size only; strokes are ignored. The
    // remainder keeps the hue in 0 to 359, the range fromHsv takes, and one key gives one colour
    // throughout a run. The ellipse is centred at (200, 150), the middle of the 400 by 300 size
    // that commentsOfNote reports.
    QImage loadImageFromMediaAndStrokes(const QString &paint, const QVariantList &, const QString &,
                                        QSizeF size, QSizeF) override
    {
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(int(qHash(paint) % 360), 60, 240));
        QPainter p(&image);
        p.setPen(QPen(Qt::darkBlue, 6));
        p.drawEllipse(QRectF(60, 50, 280, 200));
        p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter, paint);
        return image;
    }
};

// The viewer reaches the notebook and its parent widget through this host. Both the topic and the
// root must be filled in before the viewer opens a picture; root is borrowed, not owned.
struct ShotViewerHost final : pictures::PictureViewerHost
{
    QString topic;
    QWidget *root = nullptr;
    QString currTopic() const override { return topic; }
    std::shared_ptr<QlModelTool> modelTool() const override { return QlModelTool::globalInstance(); }
    QWidget *rootView() const override { return root; }
    void postOpenNote(const QVariantMap &) override {}
};

// Shows the rows in a popover over an empty backdrop and saves the backdrop, popover included. The
// backdrop lives on the stack, so the popover is dismissed before the function returns and the
// backdrop is destroyed.
void menuShot(const QVariantList &rows, const QString &folder, const QString &name)
{
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    menu->setCommandTable(rows);
    QWidget backdrop;
    backdrop.resize(420, 760);
    backdrop.show();
    auto *popover = QlUIPopoverController::initWithContentViewController(menu, &backdrop);
    popover->configureFlatPopoverWithBackgroundColor(QlWidgetHost::shared()->defaultBackgroundColor(), 9);
    // The 50 has to match the row height set on the menu: four rows need 200 points, and a smaller
    // figure would cut the last rows from the picture.
    popover->setPopoverContentSize(QSize(240, 50 * int(rows.size())));
    popover->presentPopoverFromRect(QRect(160, 10, 40, 30), &backdrop, PopoverArrow::Up, false);
    settle(300);
    save(&backdrop, folder, name);
    popover->dismissPopoverAnimated(false);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // first. A value already in the environment wins, which lets a person watch the windows on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(folder);

    BoardFixture f;
    // The pens and brushes are stored before f.make builds the board, so they are already in the
    // defaults whenever it reads them.
    f.defaults().setObjectForKey(
        Archive::encode(QVariantList{QVariantMap{{"width", 2.0}, {"color", QColor(Qt::black)}},
                                     QVariantMap{{"width", 3.0}, {"color", QColor(0xd03030)}}}),
        "quillon_peninfolist");
    f.defaults().setObjectForKey(
        Archive::encode(QVariantList{QVariantMap{{"width", 20.0}, {"color", QColor(255, 230, 0, 90)}},
                                     QVariantMap{{"width", 20.0}, {"color", QColor(80, 200, 120, 90)},
                                                 {"straight", true}}}),
        "quillon_brushinfolist");
    QlUIZizidozevuController &board = f.make(1200, 800);
    BoardToolCommands commands(&board);
    // A PDF drawn on with a pen, in note-taking mode: the draw bar shows the pens and brushes.
    f.pane->pdf = true;
    f.pane->kind = BoardDocumentPane::DocumentKind::Pdf;
    f.pane->tool = 5;
    board.setStudyMode(1);
    board.refreshClipAndAnnotate();
    board.updateFocus();
    board.viewWillLayoutSubviews();
    // The second pen is cloned from the palette.
    board.setPenIndex(1);
    // Indexes count from 0, so 1 is the second of the two stored pens, matching setPenIndex above.
    // QList::at requires that this button exists.
    board.penBtnList().at(1)->setSelected(true);
    f.pane->tool = 5; // the mode change took the pane back to its hand tool
    NotificationCenter::defaultCenter()->postNotificationName("ClonePen", &board);
    board.updateFocus();
    board.viewWillLayoutSubviews();
    settle(600);
    // A missing draw bar only skips this picture; the whole board is still saved below.
    if (QWidget *bar = board.viewNamed("drawBar"))
        save(bar, folder, "pen_row");
    save(board.view(), folder, "board_notetaking");

    // Handed to both row builders as a bare QObject. Being local to main, it outlives both menus.
    QObject pane;
    selectionbar::BarState narrow;
    narrow.studyMode = 2;
    narrow.selectionEditable = true;
    narrow.someImageFirst = true;
    narrow.link.hidden = narrow.summary.hidden = narrow.merge.hidden = true;
    narrow.merge.enabled = false;
    menuShot(selectionbar::overflowRows(narrow, &pane), folder, "selection_overflow_menu");
    menuShot(selectionbar::cloneOrReferenceRows(&pane), folder, "selection_clone_menu");

    // Installed before the viewer is created, so its pictures come from ShotSource rather than
    // from stored media.
    NotePhotoNoteSource::install(std::make_shared<ShotSource>());
    const QString topic = QStringLiteral("SHOT-TOPIC");
    for (int i = 0; i < 3; ++i) {
        // The dates lie one second apart, so the three notes have distinct times in creation
        // order.
        QlBookNote *note = f.addNote(QStringLiteral("note%1").arg(i), topic,
                                     {{"note_date", QDateTime::fromSecsSinceEpoch(1700000000 + i)},
                                      {"media_list", "x"}});
        // ShotSource holds no state, so a temporary one gives the same comments as the installed
        // instance.
        note->setNotes(*ShotSource().commentsOfNote(note->noteid()));
    }
    QlModelTool::globalInstance()->savedb();
    QWidget window;
    window.resize(1000, 700);
    window.show();
    ShotViewerHost host;
    host.topic = topic;
    host.root = &window;
    pictures::NotePictureViewer viewer(&host);
    // Comment index 3 is the last of the four and a drawing, with the paint key note13.
    viewer.viewNotePicture({{"noteid", "note1"}, {"commentindex", 3}});
    settle(1200);
    // The viewer's window is not returned by the call, so it is looked up among the visible
    // top-level widgets by its accessible name. If none matches, no picture is written and the
    // exit code stays 0.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->accessibleName() == QLatin1String("Pictures of the notebook"))
            save(top, folder, "picture_viewer");
    }
    return 0;
}
