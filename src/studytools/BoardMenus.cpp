// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardMenus.h"

namespace boardmenus {

namespace {

// Turns a MenuState snapshot into plain Menu values without touching a widget or the board. Small
// helpers make one row each, and the three public builders append rows in display order as the
// mode and flag tests allow. In the document and more menus, closeSection runs after a batch of
// rows and claims those that no section holds yet, so the order of appends and closes decides
// where a row lands. The height is worked out last, when rows and sections are complete.
Row row(const char *title, const char *image, const char *selector)
{
    Row r;
    r.title = QString::fromLatin1(title);
    r.image = QString::fromLatin1(image);
    r.selector = QString::fromLatin1(selector);
    return r;
}

// A switch starts without a picture; callers that want one set the image on the returned row, as
// twoPage and editPages do.
Row toggle(const char *title, const char *selector, bool on)
{
    Row r = row(title, "", selector);
    r.isSwitch = true;
    r.checked = on;
    return r;
}

// With undo unavailable the row is still built, but disabled. Whether it is listed at all is a
// separate choice each menu makes from its mode and the bar button flags.
Row undoRow(const MenuState &s)
{
    Row r = row("Undo", "undo", "undo:");
    r.disabled = !s.undoEnabled;
    return r;
}

Row redoRow(const MenuState &s)
{
    Row r = row("Redo", "redo", "redo:");
    r.disabled = !s.redoEnabled;
    return r;
}

Row cooperate(const MenuState &s)
{
    Row r = row("Cooperate", "group", "shareNotebook:");
    r.disabled = !s.editable;
    return r;
}

// Title and action are the same wherever the row appears and the param alone differs: moreMenu
// passes sortBtn in study mode 2, the other callers pass notetakeMoreBtn.
Row searchInBooks(const char *param)
{
    Row r = row("Search in book(read mode)", "search", "searchInBooks:");
    r.param = QString::fromLatin1(param);
    return r;
}

Row pageDirection(const MenuState &s)
{
    // Both variants send the same selector. Layout 0 gives the horizontal row, any other value the
    // vertical one.
    return s.pageLayout != 0 ? row("BookDirVerticalN", "verticalflip", "togglePagelayout:")
                             : row("BookDirHorizonN", "horizontal_flip", "togglePagelayout:");
}

Row twoPage(const MenuState &s)
{
    // The state stores the negative flag, so it is inverted here: disableTwoPage false shows the
    // switch on.
    Row r = toggle("Two page mode", "twoPage:", !s.disableTwoPage);
    r.image = QStringLiteral("twopage");
    return r;
}

Row bookmark(const MenuState &s)
{
    return row(s.bookmarking ? "Remove bookmark" : "Add bookmark", "bookmark", "bookmark:");
}

Row editPages(const MenuState &s)
{
    Row r = toggle("Edit PDF Pages", "editPdfPages:", s.pdfEditMode);
    r.image = QStringLiteral("editpage");
    return r;
}

// A key the notebook has not stored yields an invalid QVariant, which converts to false. Callers
// therefore negate the options named "...Disable", so those switches read as on until the option
// is set.
bool option(const MenuState &s, const char *key)
{
    return s.notebookOptions.value(QString::fromLatin1(key)).toBool();
}

// Closes a section over the rows built since the previous one ended.
void closeSection(Menu &m, const char *title, bool noheader = false)
{
    // The new section begins where the furthest existing one ends. With sections over rows 0-2 and
    // 3-8 and 11 rows built, the offset is 9 and the count 2. Closing when no row was added gives
    // a section with count 0.
    int offset = 0;
    for (const Section &sec : m.sections)
        offset = std::max(offset, sec.offset + sec.count);
    m.sections << Section{QString::fromLatin1(title), offset, int(m.rows.size()) - offset, noheader};
}

// Sums the rows, taking a row's own height when it is set, then adds one header per section except
// one, because both callers close their first section with noheader. Ten plain rows of 40 in two
// sections give 400 + 24 = 424.
double sectionedHeight(const Menu &m)
{
    double h = 0;
    for (const Row &r : m.rows)
        h += r.height > 0 ? r.height : m.rowHeight;
    // The size is signed, so a menu without sections gives -1 here and is clamped to no header
    // instead of losing height.
    return h + m.headerHeight * std::max<qsizetype>(0, m.sections.size() - 1);
}

} // namespace

QStringList Menu::titles() const
{
    QStringList out;
    for (const Row &r : rows)
        out << r.title;
    return out;
}

Menu reviewMenu(const MenuState &s)
{
    Menu m;
    m.rowHeight = 44;
    m.headerHeight = 0;
    // The early return leaves height 0 and no rows, which is how the caller can tell there is
    // nothing to show.
    if (!s.noteEditorOpen)
        return m;
    if (s.docModeReviewBtnHidden)
        m.rows << row("Focus on the book", "read_mode", "read:");
    if (s.studyModeReviewBtnHidden)
        m.rows << row("Go Topic", "mindmap", "goMindMap:");
    if (s.undoBtnHidden)
        m.rows << undoRow(s);
    if (s.redoBtnHidden)
        m.rows << redoRow(s);
    // These four rows are listed whatever the bar looks like. The first option is stored
    // positively and the other three negatively, so with no stored options the first switch is off
    // and the rest are on.
    m.rows << toggle("Mask the highlighter on document", "toggleDocHighlightMask:", option(s, "maskHighlighting"))
           << toggle("Mask the highlighter on card", "toggleCardHighlightMask:",
                     !option(s, "maskHighlightingCardDisable"))
           << toggle("Mask the emphasis", "toggleEmphasisMask:", !option(s, "maskEmphasisDisable"))
           << toggle("Mask the emphasis rect", "toggleEmphasisRectMask:", !option(s, "maskEmphasisRectDisable"));
    // No section is closed in this menu and no row sets its own height, so the plain product is
    // enough; the four switches alone give 176.
    m.height = 44.0 * m.rows.size();
    return m;
}

Menu documentMenu(const MenuState &s)
{
    Menu m;
    if (s.displayMode == 0)
        return m;
    const int S = s.studyMode;
    if (S == 2 && s.hasDocument)
        m.rows << row("Focus on the book", "read_mode", "read:");
    if (S != 2)
        m.rows << row("Go Topic", "mindmap", "goMindMap:");
    if (s.searchBookNotetakeBtnHidden)
        m.rows << searchInBooks("notetakeMoreBtn");
    if (S == 1)
        m.rows << row("Export", "share", "exportNotebook:") << row("CardsToSpeech", "speech", "speechCards:");
    if (S == 1 && !s.notebookShared)
        m.rows << cooperate(s);
    // Study mode 2 has its own pair of button flags and lists undo here in display mode 2 alone;
    // mode 1 uses the first pair in either shown layout.
    if ((S == 1 && s.undoBtnHidden) || (S == 2 && s.displayMode == 2 && s.undoBtn2Hidden))
        m.rows << undoRow(s);
    if ((S == 1 && s.redoBtnHidden) || (S == 2 && s.displayMode == 2 && s.redoBtn2Hidden))
        m.rows << redoRow(s);
    // Claims the rows above as the leading section without a header. It may be empty, for example
    // in study mode 2 with no document and the search button visible; the rows below then still
    // start at offset 0.
    closeSection(m, "Display styles", true);
    m.rows << row("Styles", "textstyle", "styleSetting:");
    if (!s.video)
        m.rows << pageDirection(s);
    if (s.canTwoPageMode)
        m.rows << twoPage(s);
    if (s.contentsNotetakeBtnHidden)
        m.rows << row("Contents & Search", "contents", "searchBook:");
    if (s.pdf)
        m.rows << row("Go page number", "gopage", "goPage:") << bookmark(s);
    // Testing !pdf keeps the bookmark row from appearing twice if both format flags were set.
    if (!s.pdf && s.epub)
        m.rows << bookmark(s) << row("View Pictures", "photos", "viewPictures:");
    if (s.pdf)
        m.rows << row("Crop", "crop", "crop:");
    if (s.pdf && s.editable)
        m.rows << editPages(s);
    if (s.narrow && S <= 1 && s.marginListAvailable)
        m.rows << row("MarginList", "summary", "viewMarginList:");
    if (S == 2)
        m.rows << row("Multi views", "split", "multiView:");
    if (S == 2 && s.displayMode == 1 && !s.phone) {
        Row r = toggle("Book on Left", "toggleBookLeft:", s.rightMapMode);
        r.image = QStringLiteral("bookleft");
        m.rows << r;
    }
    if (s.applePencilMode)
        m.rows << row("Stop Apple Pencil", "stoppencil", "stopPencil:");
    // The note-taking bar has no layers button of its own and its More button opens this menu,
    // so the notebooks over the document are listed from here while the study bar is away.
    if (S <= 1 && s.layersBtnHidden)
        m.rows << row("Annotation layers", "layers", "viewLayers:");
    closeSection(m, "Read");
    m.height = sectionedHeight(m);
    return m;
}

Menu moreMenu(const MenuState &s, bool underNavigation)
{
    Menu m;
    const int S = s.studyMode;
    if (S <= 1)
        m.rows << row("Go Topic", "mindmap", "goMindMap:");
    if (S == 1 || (S == 0 && s.searchBookBtnHidden))
        m.rows << searchInBooks("notetakeMoreBtn");
    if (S == 1 || (S == 0 && s.exportBtnHidden))
        m.rows << row("Export", "share", "exportNotebook:");
    if (S == 0)
        m.rows << row("CardsToSpeech", "speech", "speechCards:");
    if (S == 0 && !s.notebookShared)
        m.rows << cooperate(s);
    // Mode 0 lists undo and redo regardless of the buttons, mode 2 when the matching button is
    // hidden, and mode 1 not at all.
    if (S == 0 || (S == 2 && s.undoBtnHidden))
        m.rows << undoRow(s);
    if (S == 0 || (S == 2 && s.redoBtnHidden))
        m.rows << redoRow(s);
    if (S == 2) {
        m.rows << searchInBooks("sortBtn");
        Row import = row("Import", "import", "newGroup:");
        import.target = QStringLiteral("notebook");
        import.disabled = !s.editable;
        m.rows << import << row("CardsToSpeech", "speech", "speechCards:");
        if (!s.notebookShared)
            m.rows << cooperate(s);
    }
    closeSection(m, "Display styles", true);
    if (S == 2) {
        // The notebook pane's rows are passed through whole in extra. Only the title is copied
        // out, and the target is set so the action goes to the pane rather than the board.
        for (const QVariant &v : s.organizeRows) {
            Row r;
            r.extra = v.toMap();
            r.title = r.extra.value(QStringLiteral("title")).toString();
            r.target = QStringLiteral("notebook");
            m.rows << r;
        }
        closeSection(m, "Organize");
        m.rows << toggle("Text Links", "toggleTextLinks:", option(s, "enableTextLinks"))
               << row("Manage Dictionaries", "", "manageDictionaries:");
        closeSection(m, "Text Links");
        // The stored flags are locks while the switches offer syncing, so each is negated: an
        // unlocked note shows as on.
        if (s.displayMode == 1)
            m.rows << toggle("Sync Book on clicking MindMap", "toggleLockActiveNote:", !s.lockActiveNote)
                   << toggle("Sync MindMap on clicking Book", "toggleLockFocusNote:", !s.lockFocusNote);
        if (!s.phone) {
            Row r = toggle("Sync Location To Other Window", "toggleSyncToWindow:", s.syncWindowPos);
            // This row is taller than the menu's default of 40, and sectionedHeight counts the 44.
            r.height = 44;
            m.rows << r;
        }
        // Compares the row total with the end of the last section, so "Locate" is left out when
        // neither test above added a row, as on a phone outside display mode 1. An empty section
        // would still add a header to the height. last() needs the sections closed earlier.
        if (m.rows.size() > m.sections.last().offset + m.sections.last().count)
            closeSection(m, "Locate");
    }
    if (S <= 1) {
        const bool docShown = s.displayMode != 0;
        m.rows << row("Styles", "textstyle", "styleSetting:");
        if (s.pdf)
            m.rows << pageDirection(s);
        if (s.canTwoPageMode)
            m.rows << twoPage(s);
        if (docShown && s.contentsBtnHidden)
            m.rows << row("Contents & Search", "booksearch50", "searchBook:");
        if (docShown && s.pdf)
            m.rows << row("Go page number", "gopage", "goPage:") << bookmark(s);
        if (docShown && !s.pdf && s.epub)
            m.rows << bookmark(s) << row("View Pictures", "photos", "viewPictures:");
        if (docShown && s.pdf)
            m.rows << row("Crop", "crop", "crop:");
        if (docShown && s.pdf && s.editable)
            m.rows << editPages(s);
        if (docShown && s.narrow && s.marginListAvailable)
            m.rows << row("MarginList", "summary", "viewMarginList:");
        if (S == 0 && s.applePencilMode && s.highlightMode > 0)
            m.rows << row("Stop Apple Pencil", "stoppencil", "stopPencil:");
        // The reading rows show in note-taking too, under the same header, so the menu holds
        // exactly the rows its height counts.
        closeSection(m, "Read");
        if (S == 0) {
            if (s.pdf) {
                Row r = toggle("Read-Only mode", "readOnly:", s.lockRead);
                r.image = QStringLiteral("readonly");
                m.rows << r;
            }
            m.rows << row("Excerpt Settings", "excerpt", "excerptSetting:");
        }
        if (s.layersBtnHidden)
            m.rows << row("Annotation layers", "layers", "viewLayers:");
        // In mode 1 with the layers button visible nothing follows "Read", so no further section
        // is made; mode 0 has at least the excerpt row.
        if (m.rows.size() > m.sections.last().offset + m.sections.last().count)
            closeSection(m, "NoteTaking");
    }
    // The extra 44 is added to the total alone and belongs to no row or section.
    m.height = sectionedHeight(m) + (underNavigation ? 44 : 0);
    return m;
}

} // namespace boardmenus
