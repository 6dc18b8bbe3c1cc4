// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's three popover menus: the review menu of the card bar, the document menu of
// the note-taking bar and the more menu of the study and organize bars. The rows are built here
// from a snapshot of the board (so each rule can be checked alone); MenuCommands.cpp shows them.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace boardmenus {

// What the menus read of the board, its panes and the open notebook when a menu opens.
struct MenuState
{
    int studyMode = 0;
    int displayMode = 1;
    bool narrow = false;
    bool phone = false;
    bool rightMapMode = false, lockActiveNote = false, lockFocusNote = false, syncWindowPos = false,
         lockRead = false;
    // Bar buttons.
    bool docModeReviewBtnHidden = true, studyModeReviewBtnHidden = true;
    bool undoBtnHidden = true, undoEnabled = false, redoBtnHidden = true, redoEnabled = false;
    bool undoBtn2Hidden = true, redoBtn2Hidden = true;
    bool searchBookNotetakeBtnHidden = true, searchBookBtnHidden = true, exportBtnHidden = true;
    bool contentsNotetakeBtnHidden = true, contentsBtnHidden = true, layersBtnHidden = true;
    // The side-notes column's note editor is open (the review menu needs it).
    bool noteEditorOpen = false;
    // The open notebook.
    bool notebookShared = false;
    QVariantMap notebookOptions;
    // The reader.
    bool hasDocument = false, video = false, pdf = false, epub = false;
    int pageLayout = 0;
    bool canTwoPageMode = false, disableTwoPage = false, bookmarking = false;
    int highlightMode = 0;
    bool editable = true;
    bool pdfEditMode = false, applePencilMode = false;
    // The board takes "BookCorvanelles" (the margin list can open).
    bool marginListAvailable = false;
    // The notebook pane's own rows for the organize section.
    QVariantList organizeRows;
};

struct Row
{
    QString title; // the localisation key
    QString image;
    QString selector;
    // Where the action goes: the board, or the notebook pane ("notebook").
    QString target = QStringLiteral("board");
    QString param; // the name of the board button handed to the action, if any
    bool disabled = false;
    bool isSwitch = false;
    bool checked = false;
    int height = 0; // 0: the menu's row height
    QVariantMap extra; // a row handed over as it is (the notebook pane's)
};

struct Section
{
    QString title;
    int offset = 0;
    int count = 0;
    bool noheader = false;
};

struct Menu
{
    QList<Row> rows;
    QList<Section> sections;
    int rowHeight = 40;
    int headerHeight = 24;
    double height = 0;
    QStringList titles() const;
};

// Empty (no rows) when no note editor is open: nothing is shown then.
Menu reviewMenu(const MenuState &s);
// Empty in display mode 0.
Menu documentMenu(const MenuState &s);
// `underNavigation`: the menu sits under a navigation bar (its height grows by the bar).
Menu moreMenu(const MenuState &s, bool underNavigation = false);

} // namespace boardmenus
