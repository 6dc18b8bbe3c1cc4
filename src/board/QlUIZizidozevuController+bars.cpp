// SPDX-License-Identifier: AGPL-3.0-or-later
// The bars, buttons and small panels the board builds once; the layout places them again
// before anything is seen, and the study mode moves several of them between bars.
#include "QlUIZizidozevuController.h"

#include <platform/ui/ClearButton.h>
#include <platform/ui/ElidingLabel.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/StripTabBar.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

using Autoresize::Flag;

namespace {
// Creates the board's bars, buttons, captions and handles with start positions, and ties each
// button to a command string. buildBars comes first: buildEditBar fills the organizeEditBar it
// makes, and buildToolBars puts buttons on its speechToolbar and stacks several of its bars.
// m_root, studyNavigationBar, moreBtn and backView are used here without being made, so they must
// exist beforehand. Several widgets start with a null parent; the loop at the end of buildToolBars
// adopts some of them and fixes which lies on top.
constexpr double kB = 44; // bar button width
constexpr double kBar = 40; // bar height
} // namespace

// The coordinates are only start values, so buttons may share a place here, as contentsBtn and
// layersBtn do. What has to be right from the start is the parent, the command and the resize
// mask.
void QlUIZizidozevuController::buildBars()
{
    const double W = m_root->width();
    const double H = m_root->height();
    // Each bar spans the root's width at the top. The flexible bottom margin keeps it there, at
    // its own height, when the root grows.
    auto bar = [&](const char *name, double h = kBar) {
        QWidget *v = makeView(m_root, QString::fromLatin1(name), {0, 0, W, h});
        Autoresize::setMask(v, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
        return v;
    };
    studyENavigationBar = bar("studyENavigationBar");
    notetakeNavigationBar = bar("notetakeNavigationBar");
    organizeNavigationBar = bar("organizeNavigationBar");
    exerciseNavigationBar = bar("exerciseNavigationBar");
    // Taken out of the way here; the stacking loop in buildToolBars gives it back to m_root above
    // the bars made before it.
    park(exerciseNavigationBar); // added near the end
    flashcardsNavigationBar = bar("flashcardsNavigationBar");
    park(flashcardsNavigationBar);
    // Begins 70 above the bar and is 110 high, so its lower edge meets the bar's at 40. The
    // flashcards one below uses the same numbers.
    exerciseNavigationBarStatusView = makeView(
        exerciseNavigationBar, QStringLiteral("exerciseNavigationBarStatusView"), {0, -70, W, 110});
    flashcardsNavigationBarStatusView =
        makeView(flashcardsNavigationBar, QStringLiteral("flashcardsNavigationBarStatusView"),
                 {0, -70, W, 110});
    // Has no parent until buildToolBars gives it to m_root, but buildEditBar can already fill it.
    organizeEditBar = makeView(nullptr, QStringLiteral("organizeEditBar"), {0, 0, W, 60});
    organizeEditBar->setAccessibleName(tr("Edit selected notes"));

    annoSegControl = new FlatSegmentedControl(
        QVariantList{tr("Clip"), tr("Annotate")}, false, notetakeNavigationBar);
    annoSegControl->setObjectName(QStringLiteral("annoSegControl"));
    annoSegControl->setAccessibleName(tr("Clip or annotate"));
    // Selected before the signal is connected, so the first selection cannot run annoSegChange:.
    annoSegControl->setSelectedSegmentIndex(0);
    annoSegControl->setFontSize(12.5);
    // Made with new and not through makeView, so it is entered in m_named by hand, as the other
    // widgets made that way are when they need looking up by name.
    m_named.insert(annoSegControl->objectName(), annoSegControl);
    // Annotate puts the document into drawing, Clip takes it back to the excerpt tools.
    connect(annoSegControl, &FlatSegmentedControl::valueChanged, this,
            [this] { runCommand(QStringLiteral("annoSegChange:"), annoSegControl); });
    annoSegControlDisableView =
        makeView(notetakeNavigationBar, QStringLiteral("annoSegControlDisableView"), {});
    tempDisableView = makeView(studyNavigationBar, QStringLiteral("tempDisableView"),
                               {0, 0, 100, 40});
    tempDisableView->hide();

    // Eight button widths, 352, although the five clip tools take up 220.
    clipBar = makeView(m_root, QStringLiteral("clipBar"), {0, 0, 8 * kB, kBar});
    clipBar->setAccessibleName(tr("Clip tools"));
    // Covers the five tools less 5 at either end: 5 times 44 less 10 is 210, starting at 5.
    clipBarBack = makeView(clipBar, QStringLiteral("clipBarBack"), {5, 0, 5 * kB - 10, 1});
    // One button wide and 2 high at y 38, so it underlines a tool along the lower edge of the 40
    // high bar.
    focusView = makeView(clipBar, QStringLiteral("focusView"), {0, 38, kB, 2});

    booksTabBar = new StripTabBar(m_root);
    booksTabBar->setObjectName(QStringLiteral("booksTabBar"));
    booksTabBar->setAccessibleName(tr("Documents of the notebook"));
    // Empty until the layout gives it room.
    booksTabBar->setGeometry(0, 0, 0, 0);
    booksTabBar->setTabBarDelegeate(this);
    m_named.insert(booksTabBar->objectName(), booksTabBar);

    auto *title = new ElidingLabel(studyNavigationBar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, 0, 100, 44);
    // A copy of the label's own font, so only the size changes and the family stays.
    QFont font = title->font();
    font.setPixelSize(16);
    title->setFont(font);
    titleLabel = title;
    m_named.insert(title->objectName(), title);

    // Centred, with its lower edge 100 above the root's: on a root 1000 wide it starts at 375.
    speechToolbar = makeView(m_root, QStringLiteral("speechToolbar"),
                             {(W - 250) / 2, H - 150, 250, 50});
    // Two flexible side margins keep it centred, and the flexible top margin keeps its distance
    // from the bottom.
    Autoresize::setMask(speechToolbar, Flag::FlexibleLeftMargin | Flag::FlexibleRightMargin
                                           | Flag::FlexibleTopMargin);
    speechToolbar->setAccessibleName(tr("Speech"));
    speechToolbar->hide();
    modeFocusView = makeView(studyNavigationBar, QStringLiteral("modeFocusView"), {});
    // The last row of the bar, y 39, and the flexible top margin holds it there if the bar's
    // height changes.
    lineView = makeView(studyNavigationBar, QStringLiteral("lineView"), {0, kBar - 1, W, 1});
    Autoresize::setMask(lineView, Flag::FlexibleWidth | Flag::FlexibleTopMargin);

    // Navigation bar buttons.
    QWidget *snb = studyNavigationBar;
    // Go by the command string and not by the name or label: the contents button carries
    // "searchBook:", and contentsNotetakeBtn further down carries the same one.
    contentsBtn = makeButton(snb, "contentsBtn", {55, 0, kB, kBar}, tr("Contents"), "searchBook:");
    layersBtn = makeButton(snb, "layersBtn", {55, 0, kB, kBar}, tr("Layers"), "viewLayers:");
    rootReviewBtn = makeButton(snb, "rootReviewBtn", {0, 0, 44, kBar}, tr("Deck"),
                        "goRootFromButton:");
    notetakeBtn = makeButton(snb, "notetakeBtn", {50, 0, kB, kBar}, tr("Take notes"), "notetakeMode:");
    studyModeBtn = makeButton(snb, "studyModeBtn", {100, 0, kB, kBar}, tr("Go Topic"), "goMindMap:");
    studyModeBtn->hide();
    searchBtn = makeButton(snb, "searchBtn", {100, 0, kB, kBar}, tr("Notes"), "search:");
    searchBookBtn = makeButton(snb, "searchBookBtn", {100, 0, kB, kBar}, tr("Search in documents"),
                        "searchInBooks:");
    epubTextHighlightBtn = makeButton(snb, "epubTextHighlightBtn", {0, 0, kB, kBar},
                               tr("Select text"), "toggleTextHighlight:");
    // Resume and Pause are two buttons with one command and one place, so the layout has to choose
    // which of them is seen.
    videoPlayBtn = makeButton(snb, "videoPlayBtn", {0, 0, kB, kBar}, tr("Resume"), "toggleVideoPlay:");
    videoPauseBtn = makeButton(snb, "videoPauseBtn", {0, 0, kB, kBar}, tr("Pause"), "toggleVideoPlay:");
    // Gets no bar here, and the loop in buildToolBars does not adopt it either, so it needs a
    // parent from elsewhere before it can appear on the board. The same holds for underlineBtn,
    // addBtn and the undo and redo buttons.
    contentsNotetakeBtn = makeButton(nullptr, "contentsNotetakeBtn", {55, 0, kB, kBar}, tr("Contents"),
                              "searchBook:");
    underlineBtn = makeButton(nullptr, "underlineBtn", {55, 0, kB, kBar}, tr("Emphasis"),
                       "emphasisHighlight:");
    QWidget *ntb = notetakeNavigationBar;
    docModeBtn = makeButton(ntb, "docModeBtn", {100, 0, kB, kBar}, tr("Focus on the book"), "read:");
    docModeBtn->hide();
    studyModeNotetakeBtn = makeButton(ntb, "studyModeNotetakeBtn", {100, 0, kB, kBar}, tr("Go Topic"),
                               "goMindMap:");
    studyModeNotetakeBtn->hide();
    searchBookNotetakeBtn = makeButton(ntb, "searchBookNotetakeBtn", {100, 0, kB, kBar},
                                tr("Search in documents"), "searchInBooks:");
    notetakeDoneBtn = makeButton(ntb, "notetakeDoneBtn", {5, 0, kB, kBar}, tr("Library"), "readMode:");
    notetakeReviewBtn = makeButton(ntb, "notetakeReviewBtn", {5, 0, kB, kBar}, tr("Deck"), "readMode:");
    epubAddtomapBtn = makeButton(ntb, "epubAddtomapBtn", {50, 0, kB, kBar}, tr("Excerpt settings"),
                          "excerptSetting:");
    readBtn = makeButton(ntb, "readBtn", {55, 0, kB, kBar}, tr("Read"), "read:");
    notetakeMoreBtn = makeButton(ntb, "notetakeMoreBtn", {W - 44, 0, 44, kBar}, tr("More"), "bookmore:");
    // Placed 44 from the right edge; without the flexible left margin it would stay where it is
    // while the bar widens.
    Autoresize::setMask(notetakeMoreBtn, Flag::FlexibleLeftMargin);
    closeBtn = makeButton(ntb, "closeBtn", {0, 0, 44, kBar}, tr("Close the document"), "backToMap:");
    closeBtn->hide();
    QWidget *onb = organizeNavigationBar;
    organizeDoneBtn = makeButton(onb, "organizeDoneBtn", {5, 0, kB, kBar}, tr("Library"),
                          "goRootFromButton:");
    organizeReviewBtn = makeButton(onb, "organizeReviewBtn", {5, 0, kB, kBar}, tr("Deck"),
                            "goRootFromButton:");
    exportOrganizeBtn = makeButton(onb, "exportOrganizeBtn", {50, 0, 44, kBar}, tr("Export"),
                            "exportNotebook:");
    // A y of 810 lies far below a 40 high bar, so this button and the ones after it on this bar
    // are clipped from view until the layout moves them.
    cardBtn = makeButton(onb, "cardBtn", {150, 810, kB, kBar}, tr("Card"), "editCard:");
    mapsketchBtn = makeButton(onb, "mapsketchBtn", {150, 810, kB, kBar}, tr("Sketch in the map"),
                       "editSketchInMap:");
    sortBtn = makeButton(onb, "sortBtn", {200, 810, kB, kBar}, tr("More"), "more:");
    searchOrganizeBtn = makeButton(onb, "searchOrganizeBtn", {100, 810, kB, kBar}, tr("Outline"),
                            "search:");
    // The notebook's search field floats over the notebook side; the notebook pane answers
    // its typing, focus and buttons.
    m_notebookSearchBar = new QLineEdit(m_root);
    m_notebookSearchBar->setObjectName(QStringLiteral("notebookSearchBar"));
    m_notebookSearchBar->setPlaceholderText(tr("Search notebook"));
    m_notebookSearchBar->setAccessibleName(tr("Search notebook"));
    enableClearButton(m_notebookSearchBar);
    m_notebookSearchBar->hide();
    exerciseDoneBtn = makeButton(exerciseNavigationBar, "exerciseDoneBtn", {5, 0, kB, kBar},
                          tr("Library"), "goRootFromButton:");
    docModeReviewBtn = makeButton(exerciseNavigationBar, "docModeReviewBtn", {W - 150, 0, kB, kBar},
                           tr("Focus on the book"), "readFromReview:");
    docModeReviewBtn->hide();
    studyModeReviewBtn = makeButton(exerciseNavigationBar, "studyModeReviewBtn", {W - 100, 0, kB, kBar},
                             tr("Go Topic"), "goMindMapFromReview:");
    studyModeReviewBtn->hide();
    flashcardsBtn = makeButton(exerciseNavigationBar, "flashcardsBtn", {0, 0, 50, kBar},
                        tr("Flashcards"), "playCardsFromUI:");
    browseBtn = makeButton(exerciseNavigationBar, "browseBtn", {0, 0, 50, kBar}, tr("Browse cards"),
                    "browseNotes:");
    listBtn = makeButton(exerciseNavigationBar, "listBtn", {0, 0, 50, kBar}, tr("Card list"), "goList:");
    exerciseMoreBtn = makeButton(exerciseNavigationBar, "exerciseMoreBtn", {W - 44, 0, 44, kBar},
                          tr("More"), "reviewmore:");
    clozeBtn = makeButton(exerciseNavigationBar, "clozeBtn", {150, 0, 60, kBar}, tr("Cloze"), "cloze:");
    clozeBtn->setTitle(tr("Cloze"));
    // Flip takes 50 and leaves 5 at the right edge; the speech button at F - 105 ends exactly
    // where Flip begins, at F - 55.
    const double F = flashcardsNavigationBar->width();
    flashcardsDoneBtn = makeButton(flashcardsNavigationBar, "flashcardsDoneBtn", {5, 0, 50, kBar},
                            tr("Done"), "stopCards:");
    flashcardsDoneBtn->setTitle(tr("Done"));
    flashcardsFlipBtn = makeButton(flashcardsNavigationBar, "flashcardsFlipBtn", {F - 55, 0, 50, kBar},
                            tr("Flip"), "flipCards:");
    flashcardsFlipBtn->setTitle(tr("Flip"));
    flashcardsTTSBtn = makeButton(flashcardsNavigationBar, "flashcardsTTSBtn", {F - 105, 0, 50, kBar},
                           tr("Read aloud"), "speechCards:");
    // These were placed from the right edge, so the left margin takes up any change of width. A
    // button added with such a position belongs in this list too.
    for (Button *r : {docModeReviewBtn, studyModeReviewBtn, exerciseMoreBtn, flashcardsFlipBtn,
                      flashcardsTTSBtn})
        Autoresize::setMask(r, Flag::FlexibleLeftMargin);
    // Two pairs carry the same commands, since a widget can sit in only one bar at a time. They
    // are separate objects: enabling or hiding one does not reach its twin.
    undoBtn = makeButton(nullptr, "undoBtn", {50, 0, kB, kBar}, tr("Undo"), "undo:");
    redoBtn = makeButton(nullptr, "redoBtn", {95, 0, kB, kBar}, tr("Redo"), "redo:");
    undoBtn2 = makeButton(nullptr, "undoBtn2", {50, 0, kB, kBar}, tr("Undo"), "undo:");
    redoBtn2 = makeButton(nullptr, "redoBtn2", {100, 0, kB, kBar}, tr("Redo"), "redo:");
    booksTabBarAddButton = makeButton(m_root, "booksTabBarAddButton", {}, tr("Manage"), "manageBooks:");
    booksTabBarAddButton->setTitle(tr("Manage"));
    booksTabBarSearchButton = makeButton(m_root, "booksTabBarSearchButton", {}, tr("Switch documents"),
                                  "switchBooks:");
    addBtn = makeButton(nullptr, "addBtn", {55, 0, kB, kBar}, tr("New group"), "newGroup:");

    // Clip tools.
    panHighlightBtn = makeButton(clipBar, "panHighlightBtn", {0, 0, kB, kBar}, tr("Hand"),
                          "panHighlight:");
    // The positions are multiples of kB written out, 44 to 176, so changing kB alone would leave
    // gaps or overlaps until the layout runs.
    textHighlightBtn = makeButton(clipBar, "textHighlightBtn", {44, 0, kB, kBar}, tr("Select text"),
                           "textHighlight:");
    rectHighlightBtn = makeButton(clipBar, "rectHighlightBtn", {88, 0, kB, kBar},
                           tr("Select a rectangle"), "rectHighlight:");
    lassoHighlightBtn = makeButton(clipBar, "lassoHighlightBtn", {132, 0, kB, kBar}, tr("Lasso"),
                            "scissorHighlight:");
    addtomapBtn = makeButton(clipBar, "addtomapBtn", {176, 0, kB, kBar}, tr("Excerpt settings"),
                      "excerptSetting:");
}

// Both passes run from tables: the first makes the buttons and stores them in the controller's
// fields, the second makes the captions and finds the buttons through those fields. A new command
// needs a row in items, and one in captions if it is to have a caption.
void QlUIZizidozevuController::buildEditBar()
{
    // The organize edit bar's commands act on the notes selected in the notebook pane.
    struct Item
    {
        const char *name;
        double x, y;
        const char *label;
        const char *command;
        // A pointer to member, so the table can name the field that the loop below fills.
        Button *QlUIZizidozevuController::*field;
    };
    // Most x values step by 44, one button width, from 190 to 498. Rows with the same x, such as
    // tagBtn and questionBtn, overlap until the layout places them.
    static const Item items[] = {
        {"closeeditBtn", 366, 810, "Done", "edit:", &QlUIZizidozevuController::closeeditBtn},
        {"deleteBtn", 498, 810, "Delete", "multidel:", &QlUIZizidozevuController::deleteBtn},
        {"editmoreBtn", 498, 810, "More", "exportSelect:",
         &QlUIZizidozevuController::editmoreBtn},
        {"copytoBtn", 454, 810, "Copy to deck", "copyOrReview:",
         &QlUIZizidozevuController::copytoBtn},
        {"cutBtn", 410, 810, "Cut", "cutnote:", &QlUIZizidozevuController::cutBtn},
        {"linkBtn", 366, 810, "Copy link", "copylink:", &QlUIZizidozevuController::linkBtn},
        {"regroupBtn", 322, 810, "Regroup", "regroup:", &QlUIZizidozevuController::regroupBtn},
        {"summaryBtn", 322, 810, "Summary", "summary:", &QlUIZizidozevuController::summaryBtn},
        {"mergeBtn", 278, 810, "Merge", "multimerge:", &QlUIZizidozevuController::mergeBtn},
        {"tagBtn", 234, 810, "Tags", "multitag:", &QlUIZizidozevuController::tagBtn},
        {"questionBtn", 234, 810, "Question", "multiquestion:",
         &QlUIZizidozevuController::questionBtn},
        {"colorBtn", 190, 810, "Colour", "multicolor:", &QlUIZizidozevuController::colorBtn},
        {"indentBtn", 500, 666, "Indent", "multiIndent:", &QlUIZizidozevuController::indentBtn},
        {"outdentBtn", 410, 666, "Outdent", "multiOutdent:",
         &QlUIZizidozevuController::outdentBtn},
    };
    for (const Item &item : items) {
        Button *button =
            makeButton(organizeEditBar, QString::fromLatin1(item.name),
                       {item.x, item.y, kB, kBar}, tr(item.label), QString::fromLatin1(item.command));
        // The flexible left and top margins hold the buttons to the bar's right and lower edges.
        Autoresize::setMask(button, Flag::FlexibleLeftMargin | Flag::FlexibleTopMargin);
        // Must be done before the captions are made: they read the same fields, and an unset one
        // would file its caption under null.
        this->*item.field = button;
    }
    // The caption under each button, in small type; the layout keeps it under its button.
    struct Caption
    {
        const char *name;
        Button *QlUIZizidozevuController::*button;
        const char *text;
        bool lines; // may wrap onto more lines
    };
    // closeeditBtn has no row here, so it is the one button of the bar without a caption.
    static const Caption captions[] = {
        {"cutLabel", &QlUIZizidozevuController::cutBtn, QT_TR_NOOP("Cut"), false},
        {"copytoLabel", &QlUIZizidozevuController::copytoBtn, QT_TR_NOOP("Copy"), true},
        {"mergeLabel", &QlUIZizidozevuController::mergeBtn, QT_TR_NOOP("Merge"), false},
        {"regroupLabel", &QlUIZizidozevuController::regroupBtn, QT_TR_NOOP("Regroup"), false},
        {"summaryLabel", &QlUIZizidozevuController::summaryBtn, QT_TR_NOOP("Summary"), false},
        {"linkLabel", &QlUIZizidozevuController::linkBtn, QT_TR_NOOP("Link"), false},
        {"deleteLabel", &QlUIZizidozevuController::deleteBtn, QT_TR_NOOP("Delete"), false},
        {"editmoreLabel", &QlUIZizidozevuController::editmoreBtn, QT_TR_NOOP("More"), false},
        {"colorLabel", &QlUIZizidozevuController::colorBtn, QT_TR_NOOP("Colour"), false},
        {"tagLabel", &QlUIZizidozevuController::tagBtn, QT_TR_NOOP("Hashtag"), false},
        {"questionLabel", &QlUIZizidozevuController::questionBtn, QT_TR_NOOP("Question"), true},
        {"indentLabel", &QlUIZizidozevuController::indentBtn, QT_TR_NOOP("Indent"), false},
        {"outdentLabel", &QlUIZizidozevuController::outdentBtn, QT_TR_NOOP("Outdent"), false},
    };
    QFont small;
    small.setPixelSize(9);
    for (const Caption &c : captions) {
        auto *label = new QLabel(tr(c.text), organizeEditBar);
        label->setObjectName(QString::fromLatin1(c.name));
        // All captions start in this one spot, so they are unreadable until the layout puts each
        // under its button.
        label->setGeometry(QRectF(410, 810, kB, 40).toRect());
        label->setAlignment(Qt::AlignCenter);
        label->setFont(small);
        label->setWordWrap(c.lines);
        // The button under it takes the clicks; the caption only says what it does.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        Autoresize::setMask(label, Flag::FlexibleLeftMargin | Flag::FlexibleTopMargin);
        m_named.insert(label->objectName(), label);
        // Keyed by the button, so the code that moves or relabels a button can find its caption,
        // as refreshCopyCaption does.
        m_editCaptions.insert(this->*c.button, label);
    }
}

// The table starts this caption as "Copy", which fits study mode 2; in other modes the longer text
// appears only after this has run. It may wrap, which the table allows for this caption. Without a
// caption nothing happens.
void QlUIZizidozevuController::refreshCopyCaption()
{
    if (QLabel *label = editCaption(copytoBtn))
        label->setText(m_studyMode == 2 ? tr("Copy") : tr("Copy to Deck"));
}

void QlUIZizidozevuController::buildToolBars()
{
    const double H = m_root->height();
    // Four buttons of 50 fill 200 of the toolbar's 250, which leaves 25 at each end.
    stopBtn = makeButton(speechToolbar, "stopBtn", {25, 0, 50, 50}, tr("Stop"), "stopSpeech:");
    playBtn = makeButton(speechToolbar, "playBtn", {75, 0, 50, 50}, tr("Play"), "playSpeech:");
    prevBtn = makeButton(speechToolbar, "prevBtn", {125, 0, 50, 50}, tr("Previous"), "prevSpeech:");
    nextBtn = makeButton(speechToolbar, "nextBtn", {175, 0, 50, 50}, tr("Next"), "nextSpeech:");

    // A plain view holding two real buttons, each half of its 60 width, so one handle can push the
    // divider either way.
    resizeBtn = makeView(nullptr, QStringLiteral("resizeBtn"), {0, 0, 60, 44});
    resizeBtn->setAccessibleName(tr("Resize the panes"));
    // Centred in the handle: (60 - 3) / 2 is 28.5 and (44 - 3) / 2 is 20.5.
    resizeBtnPoint = makeView(resizeBtn, QStringLiteral("resizeBtnPoint"), {28.5, 20.5, 3, 3});
    resizeLeftBtn = makeButton(resizeBtn, "resizeLeftBtn", {0, 0, 30, 44}, tr("Widen the document"),
                        "resizeLeft:");
    resizeRightBtn = makeButton(resizeBtn, "resizeRightBtn", {30, 0, 30, 44},
                         tr("Widen the notebook"), "resizeRight:");
    floatBtn = makeButton(nullptr, "floatBtn", {0, 0, 50, 50}, tr("Float"), "resizeTop:");
    resizeBar = makeView(m_root, QStringLiteral("resizeBar"), {0, 0, 30, 70});
    resizeBar->hide();
    // Only 5 of the bar's 30 width, so the bar around it is wider than the handle itself.
    resizeBarHandler = makeView(resizeBar, QStringLiteral("resizeBarHandler"), {15, 0, 5, 70});
    Autoresize::setMask(resizeBarHandler, Flag::FlexibleHeight);
    separateLineView = makeView(m_root, QStringLiteral("separateLineView"), {});
    separateLineView->hide();

    drawBar = makeView(m_root, QStringLiteral("drawBar"), {0, 0, 220, kBar});
    drawBar->setAccessibleName(tr("Drawing tools"));
    drawBarBack = makeView(drawBar, QStringLiteral("drawBarBack"), {5, 0, 210, 1});
    // Runs once drawBar exists. The eraser, the first tool made here, starts at 88, which leaves
    // two slots of 44 to its left.
    loadPensAndBrushes();
    eraserBtn = makeButton(drawBar, "eraserBtn", {88, 0, 44, kBar}, tr("Eraser"), "eraserDraw:");
    docsketchBtn = makeButton(drawBar, "docsketchBtn", {132, 0, 44, kBar}, tr("Sketch"), "sketchMode:");
    textBtn = makeButton(drawBar, "textBtn", {176, 0, 44, kBar}, tr("Text or picture"),
                  "textImageDraw:");
    // Starts at 220, the bar's full width, so this button and the ones to its right are clipped
    // until the layout widens the bar or moves them. paletteBtn and rectCutBtn even share a place.
    textboxBtn = makeButton(drawBar, "textboxBtn", {220, 0, 44, kBar}, tr("Text box"), "textDraw:");
    imageboxBtn = makeButton(drawBar, "imageboxBtn", {264, 0, 44, kBar}, tr("Image box"), "imageDraw:");
    paletteBtn = makeButton(drawBar, "paletteBtn", {308, 0, 44, kBar}, tr("Palette"), "palette:");
    rectCutBtn = makeButton(drawBar, "rectCutBtn", {308, 0, 44, kBar}, tr("Rectangle cut"), "rectCut:");
    recallBtn = makeButton(nullptr, "recallBtn", {0, 0, 80, kBar}, tr("Exit Recall"), "emphasisCloze:");
    recallBtn->setTitle(tr("Exit Recall"));
    toolPaletteBtn = makeButton(nullptr, "toolPaletteBtn", {308, 0, 40, 40}, tr("Tool palette"),
                         "toolPalette:");
    toolBarBorderLine = makeView(nullptr, QStringLiteral("toolBarBorderLine"), {});
    splitBorderLine = makeView(nullptr, QStringLiteral("splitBorderLine"), {});
    addonToolBar = makeView(nullptr, QStringLiteral("addonToolBar"), {0, 0, 50, 50});
    addonToolBar->setAccessibleName(tr("Add-on commands"));
    auto *scroll = new QScrollArea(addonToolBar);
    // refreshAddonCommands finds the scroll area by this name in m_named. If the two stopped
    // matching, it would put the add-on buttons straight on addonToolBar, where they could not
    // scroll.
    scroll->setObjectName(QStringLiteral("addonToolBarScrollView"));
    scroll->setGeometry(addonToolBar->rect());
    scroll->setFrameShape(QFrame::NoFrame);
    Autoresize::setMask(scroll, Flag::FlexibleWidth | Flag::FlexibleHeight);
    m_named.insert(scroll->objectName(), scroll);

    // Stacking: later views lie above earlier ones.
    for (QWidget *v : {organizeEditBar, resizeBtn, static_cast<QWidget *>(floatBtn),
                       exerciseNavigationBar, flashcardsNavigationBar, splitBorderLine,
                       static_cast<QWidget *>(recallBtn), toolBarBorderLine,
                       static_cast<QWidget *>(toolPaletteBtn)}) {
        // setParent hides a widget in Qt, so show() has to follow it. Raising in list order makes
        // the last one, toolPaletteBtn, the topmost of the group.
        v->setParent(m_root);
        v->show();
        v->raise();
    }
    // The loop has just shown it along with the others, so hiding it has to come afterwards.
    toolPaletteBtn->hide();
    // Added after the loop, so the add-on bar lies above the whole group.
    addonToolBar->setParent(m_root);
    addonToolBar->show();
    addonToolBar->raise();
    moreBtn->show();
    // Hidden is the state popupGuidance takes for closed; left visible, it would keep the side
    // panel from opening.
    backView->hide();
    Q_UNUSED(H)
}
