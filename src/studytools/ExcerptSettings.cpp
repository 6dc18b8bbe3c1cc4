// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExcerptSettings.h"

namespace excerptsettings {

namespace {

// Decides which rows the excerpt settings panel has, their state, their grouping into sections and
// the panel's height, from a PanelState alone and without touching the board. Rows are appended to
// one flat list, and closeSection then claims those added since the last section. The order of
// appending and closing in build() is therefore the layout itself.
boardmenus::Row row(const char *title, const char *image, const char *selector)
{
    boardmenus::Row r;
    r.title = QString::fromLatin1(title);
    r.image = QString::fromLatin1(image);
    r.selector = QString::fromLatin1(selector);
    return r;
}

boardmenus::Row toggle(const char *title, const char *image, const char *selector, bool on, bool disabled)
{
    boardmenus::Row r = row(title, image, selector);
    r.isSwitch = true;
    r.checked = on;
    r.disabled = disabled;
    return r;
}

// The new section begins where the last one ended. After a first section of 3 rows, one more row
// gives offset 3 and count 1.
void closeSection(Panel &p, const char *title, const char *comment)
{
    int offset = 0;
    for (const boardmenus::Section &sec : p.menu.sections)
        offset = sec.offset + sec.count;
    const int count = int(p.menu.rows.size()) - offset;
    // With no new rows neither a section nor a comment is added, which keeps the two lists in step
    // by index.
    if (count <= 0)
        return;
    p.menu.sections << boardmenus::Section{QString::fromLatin1(title), offset, count, false};
    p.comments << QString::fromLatin1(comment);
}

} // namespace

int insertIndex(const PanelState &s)
{
    // Choice 2 outranks disableAutoToc. A focused note in study mode 2 forces it whatever is
    // stored, which is why build() disables the row in that same case.
    if (s.insertAfterFocus || (s.focusNote && s.studyMode == 2))
        return 2;
    return s.disableAutoToc ? 1 : 0;
}

Panel build(const PanelState &s, bool)
{
    Panel p;
    p.menu.rowHeight = 44;
    p.menu.headerHeight = 24;
    p.insertChoices = {QStringLiteral("Document TOC"), QStringLiteral("Document Node"),
                       QStringLiteral("Selected Node")};
    p.insertIndex = insertIndex(s);
    // Display mode 0 yields no rows or sections, and the height is then just the 44 of the
    // navigation bar.
    if (s.displayMode != 0) {
        QList<boardmenus::Row> &rows = p.menu.rows;
        rows << toggle("AutoAddMindMap", "addtomap", "toggleAddMap:", s.addToMapMode, !s.editable);
        boardmenus::Row insert = row("Insert new excerpt at", "insertpos", "insertAfterFocus:");
        insert.height = 70;
        insert.disabled = s.focusNote && s.studyMode == 2;
        rows << insert;
        if (s.studyMode == 2) {
            boardmenus::Row hidden = row("View Hidden notes", "stack", "viewHidden:");
            hidden.target = QStringLiteral("notebook");
            hidden.disabled = !s.editable;
            rows << hidden;
        }
        closeSection(p, "MindMap", "");
        rows << toggle("SetEmphasisHighlight", "emphasis", "emphasisHighlight:",
                       s.emphasisMode && s.highlightMode < 4,
                       s.highlightMode > 3 || !s.editable || s.displayMode == 0 || !s.pdf);
        closeSection(p, "Emphasis mode", "");
        boardmenus::Row review = toggle("Auto Review", "senddeck", "autoreview:", s.deckBound, !s.editable);
        // The title travels apart from the row's own title, which is a translation key and would
        // no longer match with a name added.
        if (s.deckBound && !s.deckTitle.isEmpty())
            review.extra.insert(QStringLiteral("titleSuffix"), QStringLiteral(": ") + s.deckTitle);
        // A bound deck gets the taller row. The height loop below recognises tall rows by exactly
        // 70, so another height would not be counted.
        review.height = s.deckBound ? 70 : 44;
        rows << review;
        if (s.hasDocument && s.pdf && s.documentHasNotes)
            rows << toggle("Emphasis Cloze", "reviewcloze", "emphasisCloze:", s.emphasisAsCloze, false);
        closeSection(p, "Deck", "For Current Notebook");
        // The two OCR switches form separate sections because the first applies to the notebook
        // and the second to the document.
        if (s.pdf) {
            rows << toggle("AutoOCR", "ocrtext", "autoocr:", s.autoOCRMode, !s.editable);
            closeSection(p, "OCR", "For Current Notebook");
            rows << toggle("AlwaysOCR2", "checktext", "forceocr:", s.forceOCR, !s.editable);
            closeSection(p, "", "For Current Document");
        }
    }
    // Rows of 44, headers of 24 each, the navigation bar, and the taller rows.
    double h = 44.0 * p.menu.rows.size() + 24.0 * p.menu.sections.size() + 44;
    // Each tall row adds 70 - 44 = 26. A PDF in study mode 2 with a bound deck and no notes has 7
    // rows and 5 sections: 308 + 120 + 44 = 472, plus 52 for the insert and review rows, gives
    // 524.
    for (const boardmenus::Row &r : p.menu.rows)
        if (r.height == 70)
            h += 26;
    p.menu.height = h;
    return p;
}

} // namespace excerptsettings
