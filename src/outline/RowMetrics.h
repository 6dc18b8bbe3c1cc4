// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What row heights are measured with: the fonts and widths of an outline row laid out at the
// list's width for a note's level, as plain numbers. The list makes one per level it measures,
// so measuring thousands of notes lays out no widget; a shown row makes its own from the same
// function, so its parts get exactly the widths its height was measured at.
//
// Widths follow the row's fixed insets: the content box is the row width less 64 (less 44 in a
// row of at most 450) and the level indent; inside it the title is 32 narrower, the excerpt
// box 38, the excerpt text 48, the comment container 32 and comment text 48. A title is drawn
// narrower still: 21 less in a sorted list and 44 less beside a row's audio button.

#include <QFont>

class DigestTableView;

// The heights of a note's title, excerpt and comments at one RowMetrics: what the row's
// unfolded height adds up.
struct RowPartHeights
{
    int title = 0;
    int excerpt = 0;
    int comments = 0;
};

struct RowMetrics
{
    double rowWidth = 500; // the row's inner width W
    double indent = 0;     // the level indent
    QFont titleFont;       // a note's title
    QFont highlightFont;   // excerpt text and linked excerpts
    QFont commentFont;     // text comments
    QFont questionFont;    // the folded line
    bool deckMode = false;
    bool maskMode = false;
    bool emphasisAsCloze = false;
    bool disableEdit = false;
    bool sorted = false; // a grouped or review list rather than the outline tree
    bool uppercaseTitles = true; // titles drawn and measured in capitals (on without an app)

    // 0 plain, 1 cloze masks, 2 flashcard test: 1 in a deck list in mask mode and 2 in other
    // deck lists; elsewhere 2 when emphasis shows as cloze, else 0.
    int maskOption() const
    {
        if (deckMode)
            return maskMode ? 1 : 2;
        return emphasisAsCloze ? 2 : 0;
    }
    double contentBoxWidth() const { return rowWidth - (rowWidth > 450 ? 64 : 44) - indent; }
    double titleWidth() const { return contentBoxWidth() - 32; }
    // The width the title is drawn at, which its height is measured at.
    double shownTitleWidth(bool audio) const
    {
        return titleWidth() - (sorted ? 21 : 0) - (audio ? 44 : 0);
    }
    double highlightViewWidth() const { return contentBoxWidth() - 38; }
    double highlightLabelWidth() const { return contentBoxWidth() - 48; }
    // The excerpt picture's x inside the excerpt box; a picture has the box less twice that.
    static constexpr double kImageInset = 8;
    double commentContainerWidth() const { return contentBoxWidth() - 32; }
    double commentLabelWidth() const { return contentBoxWidth() - 48; }

    bool operator==(const RowMetrics &o) const
    {
        return rowWidth == o.rowWidth && indent == o.indent && deckMode == o.deckMode &&
               maskMode == o.maskMode && emphasisAsCloze == o.emphasisAsCloze &&
               disableEdit == o.disableEdit && sorted == o.sorted &&
               uppercaseTitles == o.uppercaseTitles && titleFont == o.titleFont &&
               highlightFont == o.highlightFont && commentFont == o.commentFont &&
               questionFont == o.questionFont;
    }

    // The indent of a level: bands of 30 points (20 in a list of at most 375), each following
    // one 7/8 of the one before rounded down, at most ten of them.
    static double levelWidth(int level, double listWidth);
    // The fonts from the application's font settings (base size 15 without an application).
    static RowMetrics fromSettings(double rowWidth, double indent);
    // For a note at a level of the list, with the list's modes.
    static RowMetrics forList(const DigestTableView *list, int level);
};
