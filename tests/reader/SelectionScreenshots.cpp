// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of selections and excerpts on the corpus manual for a person to look at: a text
// selection with its menu, an area selection, a fresh excerpt with its note menu.
// Usage: selection_screenshots <folder>
#include "ScreenshotStage.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using readershots::settle;
using readershots::shoot;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(out);
    QTemporaryDir dir;
    readertest::StoreScope scope;
    auto store = seltest::openMainStore(dir.filePath("Corvanelles.sqlite"), true);
    scope.store->paths.insert(seltest::kMd5,
                              QString::fromUtf8(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"));
    QWidget window;
    BookViewController reader;
    PDFPageView *v = readershots::showManualPage3(reader, window);
    if (!v)
        return 1;
    const QRectF m = v->cvtPageRect();

    // A text selection over a few lines, with the selection menu over it.
    PDF_Selection text{3, m.left() + 80, m.top() + m.height() - 150, 3, m.left() + 400, m.top() + m.height() - 230};
    reader.selState().sel = text;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&text, true, true, false);
    bool atTop = false;
    reader.openContextualMenuAtAtTop(reader.getContextPointIsStartOrEnd(*reader.pdfSelectionLst(), &atTop), atTop);
    settle(reader, 600);
    shoot(&window, out + "/selection-text-menu.png");
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);

    // An area selection made with the rectangle tool.
    reader.setHighlightMode(2);
    PDF_Selection area{3, m.left() + 60, m.top() + 200, 3, m.left() + 350, m.top() + 420};
    reader.selState().sel = area;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&area, false, false, true);
    settle(reader, 600);
    shoot(&window, out + "/selection-area.png");

    // The text selection made an excerpt: the note and its menu.
    reader.setHighlightMode(1);
    reader.selState().sel = text;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&text, true, true, false);
    reader.highlight(nullptr);
    settle(reader, 800);
    shoot(&window, out + "/excerpt-note-menu.png");
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    reader.setPdfFocusNote(nullptr);
    settle(reader, 600);
    shoot(&window, out + "/excerpt-fresh.png");
    reader.closeBook();
    QlModelTool::setMainStore(nullptr);
    return 0;
}
