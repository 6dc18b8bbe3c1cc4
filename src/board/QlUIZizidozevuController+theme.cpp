// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's colours and button looks follow the current theme; every theme change paints
// them again, and the tool strips follow the study mode.
#include "QlUIZizidozevuController.h"

#include "BoardSettings.h"
#include "QlUIDetailViewController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <platform/ui/Button.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/ShadowPlate.h>
#include <widgets/StripTabBar.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

namespace {

using QlTheme::Role;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

void paint(QWidget *w, const QColor &color)
{
    if (!w)
        return;
    QPalette palette = w->palette();
    if (w->autoFillBackground() && palette.color(QPalette::Window) == color)
        return;
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

// A view filled as a rounded shape: a plain fill would show its square corners wherever it
// lies over something dark, as the pane handle does over a video's picture.
void paintRounded(QWidget *w, const QColor &color, double radius)
{
    if (!w)
        return;
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_StyledBackground, true);
    const QString sheet = QStringLiteral("QWidget#%1 { background-color: rgba(%2,%3,%4,%5); "
                                         "border-radius: %6px; }")
                              .arg(w->objectName())
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alpha())
                              .arg(radius);
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

// Title colours of a text button by state.
void titleColors(Button *b, const QColor &normal, const QColor &highlighted,
                 const QColor &disabled = {}, const QColor &selected = {})
{
    if (!b)
        return;
    b->setTitleColor(normal);
    b->setTitleColor(highlighted, Button::State::Highlighted);
    if (disabled.isValid())
        b->setTitleColor(disabled, Button::State::Disabled);
    if (selected.isValid())
        b->setTitleColor(selected, Button::State::Selected);
}

// Buttons without a picture of their own show a glyph in the theme's tint.
const QHash<QString, QString> &glyphs()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("editmoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("searchBtn"), QStringLiteral("☰")},
        {QStringLiteral("sortBtn"), QStringLiteral("⇅")},
        {QStringLiteral("addBtn"), QStringLiteral("+")},
        {QStringLiteral("deleteBtn"), QStringLiteral("🗑")},
        {QStringLiteral("cutBtn"), QStringLiteral("✂")},
        {QStringLiteral("copytoBtn"), QStringLiteral("⧉")},
        {QStringLiteral("colorBtn"), QStringLiteral("◐")},
        {QStringLiteral("tagBtn"), QStringLiteral("#")},
        {QStringLiteral("linkBtn"), QStringLiteral("🔗")},
        {QStringLiteral("summaryBtn"), QStringLiteral("Σ")},
        {QStringLiteral("regroupBtn"), QStringLiteral("⊞")},
        {QStringLiteral("mergeBtn"), QStringLiteral("⊕")},
        {QStringLiteral("questionBtn"), QStringLiteral("?")},
        {QStringLiteral("indentBtn"), QStringLiteral("⇥")},
        {QStringLiteral("outdentBtn"), QStringLiteral("⇤")},
    };
    return table;
}

// A template picture of the board's own, drawn at twice its point size; null when missing.
QImage templateImage(const QString &name)
{
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    QSvgRenderer renderer(QStringLiteral(":/board/images/%1.svg").arg(name));
    QImage image;
    if (renderer.isValid()) {
        image = QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        FlatLook::paintInto(image, [&](QPainter &painter) { renderer.render(&painter); });
        image.setDevicePixelRatio(2);
    }
    cache.insert(name, image);
    return image;
}

enum class Look { Plain, Dark, Select, DarkSelect, Underline, EditBar };

struct ImageLook
{
    const char *button;
    const char *image;
    Look look;
};

// The buttons that show a picture, with the look that tints it.
const ImageLook kImageLooks[] = {
    {"flashcardsTTSBtn", "speech", Look::Dark},
    {"booksTabBarSearchButton", "doclist", Look::Plain},
    {"toolPaletteBtn", "settings", Look::EditBar},
    {"readBtn", "read_mode", Look::Plain},
    {"organizeDoneBtn", "back", Look::Plain},
    {"exerciseDoneBtn", "back", Look::Plain},
    {"cardBtn", "editcard", Look::Select},
    {"mapsketchBtn", "sketch", Look::Select},
    {"docsketchBtn", "sketch", Look::Underline},
    {"textboxBtn", "textbox", Look::Underline},
    {"imageboxBtn", "image", Look::Underline},
    {"addtomapBtn", "excerpt", Look::Select},
    {"epubAddtomapBtn", "excerpt", Look::Select},
    {"closeeditBtn", "close", Look::EditBar},
    {"contentsBtn", "contents", Look::Dark},
    {"contentsNotetakeBtn", "contents", Look::Plain},
    {"layersBtn", "layers", Look::Dark},
    {"closeBtn", "collapseall", Look::Plain},
    {"browseBtn", "plus", Look::Plain},
    {"flashcardsBtn", "playcard", Look::Plain},
    {"underlineBtn", "emphasis", Look::Select},
    {"floatBtn", "mindmap", Look::Plain},
    {"undoBtn", "undo", Look::Plain},
    {"undoBtn2", "undo", Look::Plain},
    {"redoBtn", "redo", Look::Plain},
    {"redoBtn2", "redo", Look::Plain},
    {"panHighlightBtn", "select", Look::Underline},
    {"textHighlightBtn", "text_select", Look::Underline},
    {"rectHighlightBtn", "rectangle_select", Look::Underline},
    {"lassoHighlightBtn", "polygon_lasso", Look::Underline},
    {"cloudBtn", "cloudsync", Look::Plain},
    {"exportBtn", "share", Look::Dark},
    {"exportOrganizeBtn", "share", Look::Plain},
    {"styleBtn", "textstyle", Look::Plain},
    {"searchOrganizeBtn", "list", Look::Select},
    {"listBtn", "doubleleft", Look::Plain},
    {"moreBtn", "more", Look::Dark},
    {"notetakeMoreBtn", "more", Look::Plain},
    {"exerciseMoreBtn", "more", Look::Plain},
    {"rootBtn", "back", Look::Dark},
    {"notetakeDoneBtn", "back", Look::Plain},
    {"rootReviewBtn", "doubleleft", Look::Dark},
    {"notetakeReviewBtn", "doubleleft", Look::Plain},
    {"organizeReviewBtn", "doubleleft", Look::Plain},
    {"stopBtn", "close", Look::Plain},
    {"prevBtn", "rewind", Look::Plain},
    {"nextBtn", "forward", Look::Plain},
    {"eraserBtn", "eraser", Look::Underline},
    {"paletteBtn", "painter_setting", Look::Select},
    {"rectCutBtn", "rectcut", Look::Underline},
    {"docModeBtn", "read_mode", Look::Plain},
    {"docModeReviewBtn", "read_mode", Look::Plain},
    {"studyModeBtn", "mindmap", Look::Dark},
    {"studyModeNotetakeBtn", "mindmap", Look::Plain},
    {"studyModeReviewBtn", "mindmap", Look::Plain},
    {"searchBookBtn", "search", Look::DarkSelect},
    {"searchBookNotetakeBtn", "search", Look::Select},
    {"resizeLeftBtn", "dragleft", Look::Plain},
    {"resizeRightBtn", "dragright", Look::Plain},
};

void applyLook(Button *b, const QImage &image, Look look)
{
    b->setTitle(QString());
    switch (look) {
    case Look::Plain:
        ButtonLooks::setSimpleImage(b, image);
        break;
    case Look::Dark:
        ButtonLooks::setSimpleImageForDarkBackground(b, image);
        break;
    case Look::Select:
        ButtonLooks::setSimpleImageForSelect(b, image);
        break;
    case Look::DarkSelect:
        ButtonLooks::setSimpleImageForDarkBackgroundSelect(b, image);
        break;
    case Look::Underline:
        ButtonLooks::setSimpleImageForUnderlineSelect(b, image);
        break;
    case Look::EditBar:
        ButtonLooks::setSimpleImageForEditBar(b, image);
        break;
    }
}

} // namespace

void QlUIZizidozevuController::applyButtonImage(Button *b, const char *image, int look)
{
    const QImage picture = templateImage(QString::fromLatin1(image));
    if (b && !picture.isNull())
        applyLook(b, picture, Look(look));
}

void QlUIZizidozevuController::setTextImageMode(bool on)
{
    if (on != m_textImageMode) {
        m_textImageMode = on;
        boxToolFollowsTextImageMode();
    }
    // Stored and told to the other windows also when unchanged: a window that missed a change
    // (closed while it was made) learns it again.
    boardsettings::defaults()->setBoolForKey(m_textImageMode,
                                             QStringLiteral("quillon_textimagemode"));
    postFromBoard(QStringLiteral("SyncTextImageMode"));
    applyButtonImage(textBtn, m_textImageMode ? "image" : "textbox", int(Look::Underline));
}

void QlUIZizidozevuController::boxToolFollowsTextImageMode()
{
    // Only a box tool in use follows the choice, silently: another window reading with a pen
    // keeps its pen.
    BoardDocumentPane *pane = documentPane();
    if (!pane)
        return;
    const BoardDocumentPane::BoxModes boxes = pane->boxModes();
    if (boxes.textbox || boxes.imagebox)
        pane->toolAction(QStringLiteral("textImageDraw:"), nullptr);
}

void QlUIZizidozevuController::refreshTheme()
{
    // A board out of sight is themed when it shows: drawing its hundred pictures would hold up
    // a start that shows the library, and a theme change made while the library is up.
    m_themePending = m_root && !m_root->isVisible();
    if (m_themePending)
        return;
    refreshPenColor();
    refreshBrushColor();
    const QColor background = AppDelegate::themeColor(Role::Background);
    const QColor text = AppDelegate::themeColor(Role::Text);
    const QColor tint = AppDelegate::themeColor(Role::Tint);
    const QColor page = AppDelegate::themeColor(Role::BookPage);
    const QColor tintSelected = AppDelegate::themeColor(Role::TintForSelected);
    const QColor blendColor = AppDelegate::themeColor(Role::HighlightBlend);
    const QColor disabled = AppDelegate::themeColor(Role::Disable);
    const QColor onDark = AppDelegate::themeColor(Role::TintForDarkBackground);

    // The document tabs take the theme's page and text colours (the chosen one kept its old
    // page colour under the new text).
    updateTabsBar();
    // Bars, panes, lines and labels.
    paint(m_root, AppDelegate::themeColor(Role::MindMap));
    paint(topPanel, background);
    paint(m_notebookPane->view(), AppDelegate::themeColor(Role::Sidebar));
    paint(bookShadowView, page);
    paint(studyNavigationBar, AppDelegate::themeColor(Role::DarkBookHeader));
    paint(notetakeNavigationBar, page);
    paint(organizeNavigationBar, page);
    paint(exerciseNavigationBar, AppDelegate::themeColor(Role::BookHeader));
    paint(exerciseNavigationBarStatusView, AppDelegate::themeColor(Role::BookHeader));
    paint(flashcardsNavigationBar, AppDelegate::themeColor(Role::DarkBookHeader));
    paint(flashcardsNavigationBarStatusView, AppDelegate::themeColor(Role::DarkBookHeader));
    paint(organizeEditBar, withAlpha(text, 0.7));
    paint(viewNamed(QStringLiteral("addonToolBarScrollView")), page);
    // The reading-aloud bar floats over the pages: a rounded panel with a tinted edge.
    if (speechToolbar) {
        const QColor fill = AppDelegate::themeColor(Role::Notebook);
        speechToolbar->setAutoFillBackground(false);
        speechToolbar->setAttribute(Qt::WA_StyledBackground, true);
        speechToolbar->setStyleSheet(
            QStringLiteral("QWidget#speechToolbar { background-color: %1; border: 1px solid %2; "
                           "border-radius: 5px; }")
                .arg(fill.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    }
    paint(splitBorderLine,
          documentPane()->sideNotesReviewing()
              ? QlTheme::blend(background, AppDelegate::themeColor(Role::Flashcard), 0.2)
              : QlTheme::blend(background, text, 0.8));
    paint(toolBarBorderLine, QlTheme::blend(background, text, 0.8));
    paint(separateLineView, withAlpha(tint, 0.5));
    paint(lineView, QlTheme::blend(text, background, 0.05));
    paint(modeFocusView, tint);
    paint(focusView, tint);
    paint(resizeBarHandler, withAlpha(tint, 0.5));
    paint(annoSegControlDisableView, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.6f));
    paint(tempDisableView, withAlpha(page, 0.6));
    if (resizeBtn) {
        paintRounded(resizeBtn, withAlpha(QlTheme::blend(page, text, 0.98), 0.7),
                     resizeBtn->height() / 2.0);
        // The resize button floats between the panes of organise mode on a soft shadow (a
        // layer radius of 5, drawn as a blur of twice that).
        ShadowPlate::cast(resizeBtn, 10, withAlpha(AppDelegate::themeColor(Role::Shadow), 0.35),
                          resizeBtn->height() / 2.0);
    }
    paintRounded(resizeBtnPoint, withAlpha(tint, 0.8), 1.5);
    paint(backView, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.3f));
    {
        QWidget *notebook = m_notebookPane->view();
        QPalette p = notebook->palette();
        p.setColor(QPalette::WindowText, text);
        notebook->setPalette(p);
    }
    // The edit bar's captions stand light on its dark bar.
    for (QLabel *caption : std::as_const(m_editCaptions)) {
        QPalette p = caption->palette();
        p.setColor(QPalette::WindowText, background);
        caption->setPalette(p);
    }
    if (auto *title = qobject_cast<QLabel *>(titleLabel)) {
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, blendColor);
        title->setPalette(p);
    }

    // Buttons: glyphs in the look's colours (tint; light on the dark study bar).
    const QColor pressed = QlTheme::blend(tintSelected, blendColor, 0.5);
    QFont glyphFont;
    glyphFont.setPixelSize(20);
    for (QWidget *w : std::as_const(m_named)) {
        auto *b = qobject_cast<Button *>(w);
        if (!b)
            continue;
        // A button that has a picture already (the notebook pane gives the edit bar its
        // own) shows it alone: the glyph beside it drew the command twice.
        if (const QString glyph = glyphs().value(b->objectName()); !glyph.isEmpty()) {
            b->setTitle(b->image().isNull() ? glyph : QString());
            b->setTitleFont(glyphFont);
        }
        const bool dark = b->parentWidget() == studyNavigationBar
                          || b->parentWidget() == flashcardsNavigationBar;
        titleColors(b, dark ? onDark : tint, pressed, disabled, tintSelected);
    }
    // Pictures where the board has them; the glyph stays where it has none.
    for (const ImageLook &entry : kImageLooks) {
        if (auto *b = qobject_cast<Button *>(viewNamed(QString::fromLatin1(entry.button))))
            applyButtonImage(b, entry.image, int(entry.look));
    }
    // The play button shows what a press does: continue while paused, pause while speaking.
    refreshPlayButton();
    // In read mode the study bar is dark.
    const bool read = m_studyMode == 0;
    applyButtonImage(notetakeBtn, "notetaking_mode", int(read ? Look::DarkSelect : Look::Select));
    applyButtonImage(epubTextHighlightBtn, "text_select",
                     int(read ? Look::DarkSelect : Look::Select));
    applyButtonImage(videoPlayBtn, "videoplay", int(read ? Look::Dark : Look::Plain));
    applyButtonImage(videoPauseBtn, "videopause", int(read ? Look::Dark : Look::Plain));
    applyButtonImage(textBtn, m_textImageMode ? "image" : "textbox", int(Look::Underline));
    // Text buttons.
    titleColors(booksTabBarAddButton, tint, pressed);
    if (booksTabBarAddButton)
        booksTabBarAddButton->setHoverTitleColor(tintSelected);
    titleColors(clozeBtn, tint, pressed, disabled, AppDelegate::themeColor(Role::Notebook));
    if (clozeBtn) {
        // Pressed or on, the cloze button stands on a tinted plate of its own height's tenths.
        const QSizeF size = clozeBtn->size();
        const double h = size.height();
        const QImage plate =
            FlatLook::plate(tintSelected, size, QRectF(0, h / 10, size.width(), 0.8 * h), h / 10);
        clozeBtn->setBackgroundImage(plate, Button::State::Highlighted);
        clozeBtn->setBackgroundImage(plate, Button::State::Selected);
        ButtonLooks::setHoverEffect(clozeBtn);
    }
    ButtonLooks::setHoverEffect(flashcardsDoneBtn);
    titleColors(recallBtn, background, QlTheme::blend(blendColor, withAlpha(text, 0.7), 0.7));
    paint(recallBtn, withAlpha(text, 0.7));
    for (Button *b : {flashcardsDoneBtn, flashcardsFlipBtn, flashcardsTTSBtn})
        titleColors(b, onDark, QlTheme::blend(onDark, text, 0.5), disabled);
    for (Button *b : {notetakeDoneBtn, organizeDoneBtn, exerciseDoneBtn})
        titleColors(b, tint, pressed, disabled);
    // Pens and highlighters show their own colour.
    for (const bool brush : {false, true}) {
        const QList<Button *> &list = brush ? m_brushBtnList : m_penBtnList;
        const QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
        for (int i = 0; i < list.size(); ++i) {
            QColor c = infos.value(i).toMap().value(QStringLiteral("color")).value<QColor>();
            c = c.isValid() ? withAlpha(c, 1) : tint;
            const char *name = brush ? "highlighter" : "pen";
            applyButtonImage(list.at(i), name, int(Look::Underline));
            // A pen shows its own colour.
            const QImage own = templateImage(QString::fromLatin1(name));
            if (!own.isNull())
                list.at(i)->setImage(FlatLook::shape(own, c));
        }
    }
    annoSegControl->setSelectedColor(tint);
    annoSegControl->setDeselectedColor(page);
    // Left over from a drag of a note to the trash.
    QFile::remove(QDir::temp().filePath(QStringLiteral("trash@2x.png")));
    m_paintedStudyMode = -1;
    refreshDrawBarUI();
    // A due badge shown takes the new tint (the board's first painting has none yet).
    if (m_studyCommands) {
        runCommandIfAvailable(QStringLiteral("refreshDueCount"), nullptr);
        runCommandIfAvailable(QStringLiteral("refreshLayersBadge"), nullptr);
    }
}

void QlUIZizidozevuController::paintBoardBackground(bool mindMapColour)
{
    // Organising, the map's colour shows between the floating bars and panes; in the other
    // modes the board is clear and the panes are all there is to see.
    if (mindMapColour)
        paint(m_root, AppDelegate::themeColor(Role::MindMap));
    else
        m_root->setAutoFillBackground(false);
}

void QlUIZizidozevuController::refreshDrawBarUI()
{
    // The tool strips take the page colour in organize mode and the header colour otherwise.
    if (m_paintedStudyMode == m_studyMode)
        return;
    m_paintedStudyMode = m_studyMode;
    const QColor m = m_studyMode == 2 ? AppDelegate::themeColor(Role::BookPage)
                                      : AppDelegate::themeColor(Role::BookHeader);
    const QColor back = QlTheme::blend(m, AppDelegate::themeColor(Role::Text), 0.9);
    paint(booksTabBar, AppDelegate::themeColor(Role::Background));
    paint(booksTabBarSearchButton, AppDelegate::themeColor(Role::Background));
    paint(booksTabBarAddButton, AppDelegate::themeColor(Role::Background));
    paint(drawBar, m);
    paint(clipBar, m);
    paint(drawBarBack, back);
    paint(clipBarBack, back);
    paint(notetakeNavigationBar, m);
    notetakeNavigationBar->setProperty("cornerRadius", m_studyMode == 2 ? 10 : 0);
}
