// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's colours and button looks follow the current theme; every theme change paints
// them again, and the tool strips follow the study mode.
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/StripTabBar.h>

#include <QDir>
#include <QFile>
#include <QLabel>

namespace {

using QlTheme::Role;

QColor role(Role r)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->color(r) : QlTheme::color(r, QString());
}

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

// Until pictures are drawn for them, buttons show a glyph of their own in the theme's tint.
const QHash<QString, QString> &glyphs()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("rootBtn"), QStringLiteral("‹")},
        {QStringLiteral("organizeDoneBtn"), QStringLiteral("‹")},
        {QStringLiteral("exerciseDoneBtn"), QStringLiteral("‹")},
        {QStringLiteral("notetakeDoneBtn"), QStringLiteral("‹")},
        {QStringLiteral("rootReviewBtn"), QStringLiteral("«")},
        {QStringLiteral("organizeReviewBtn"), QStringLiteral("«")},
        {QStringLiteral("notetakeReviewBtn"), QStringLiteral("«")},
        {QStringLiteral("listBtn"), QStringLiteral("«")},
        {QStringLiteral("undoBtn"), QStringLiteral("↶")},
        {QStringLiteral("undoBtn2"), QStringLiteral("↶")},
        {QStringLiteral("redoBtn"), QStringLiteral("↷")},
        {QStringLiteral("redoBtn2"), QStringLiteral("↷")},
        {QStringLiteral("moreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("notetakeMoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("exerciseMoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("editmoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("searchOrganizeBtn"), QStringLiteral("☰")},
        {QStringLiteral("searchBtn"), QStringLiteral("☰")},
        {QStringLiteral("contentsBtn"), QStringLiteral("≡")},
        {QStringLiteral("contentsNotetakeBtn"), QStringLiteral("≡")},
        {QStringLiteral("searchBookBtn"), QStringLiteral("⌕")},
        {QStringLiteral("searchBookNotetakeBtn"), QStringLiteral("⌕")},
        {QStringLiteral("exportBtn"), QStringLiteral("⇪")},
        {QStringLiteral("exportOrganizeBtn"), QStringLiteral("⇪")},
        {QStringLiteral("layersBtn"), QStringLiteral("◫")},
        {QStringLiteral("notetakeBtn"), QStringLiteral("✎")},
        {QStringLiteral("panHighlightBtn"), QStringLiteral("☚")},
        {QStringLiteral("textHighlightBtn"), QStringLiteral("T")},
        {QStringLiteral("epubTextHighlightBtn"), QStringLiteral("T")},
        {QStringLiteral("rectHighlightBtn"), QStringLiteral("▭")},
        {QStringLiteral("lassoHighlightBtn"), QStringLiteral("◌")},
        {QStringLiteral("addtomapBtn"), QStringLiteral("⊕")},
        {QStringLiteral("epubAddtomapBtn"), QStringLiteral("⊕")},
        {QStringLiteral("eraserBtn"), QStringLiteral("⌫")},
        {QStringLiteral("textBtn"), QStringLiteral("A")},
        {QStringLiteral("textboxBtn"), QStringLiteral("A")},
        {QStringLiteral("imageboxBtn"), QStringLiteral("▨")},
        {QStringLiteral("docsketchBtn"), QStringLiteral("✍")},
        {QStringLiteral("mapsketchBtn"), QStringLiteral("✍")},
        {QStringLiteral("paletteBtn"), QStringLiteral("◐")},
        {QStringLiteral("rectCutBtn"), QStringLiteral("✂")},
        {QStringLiteral("cardBtn"), QStringLiteral("▤")},
        {QStringLiteral("sortBtn"), QStringLiteral("⇅")},
        {QStringLiteral("flashcardsBtn"), QStringLiteral("▶")},
        {QStringLiteral("browseBtn"), QStringLiteral("+")},
        {QStringLiteral("resizeLeftBtn"), QStringLiteral("◂")},
        {QStringLiteral("resizeRightBtn"), QStringLiteral("▸")},
        {QStringLiteral("closeBtn"), QStringLiteral("⊟")},
        {QStringLiteral("readBtn"), QStringLiteral("▯")},
        {QStringLiteral("docModeBtn"), QStringLiteral("▯")},
        {QStringLiteral("docModeReviewBtn"), QStringLiteral("▯")},
        {QStringLiteral("studyModeBtn"), QStringLiteral("⋔")},
        {QStringLiteral("studyModeNotetakeBtn"), QStringLiteral("⋔")},
        {QStringLiteral("studyModeReviewBtn"), QStringLiteral("⋔")},
        {QStringLiteral("floatBtn"), QStringLiteral("⋔")},
        {QStringLiteral("underlineBtn"), QStringLiteral("U")},
        {QStringLiteral("styleBtn"), QStringLiteral("Aa")},
        {QStringLiteral("cloudBtn"), QStringLiteral("☁")},
        {QStringLiteral("booksTabBarSearchButton"), QStringLiteral("☰")},
        {QStringLiteral("toolPaletteBtn"), QStringLiteral("⚙")},
        {QStringLiteral("closeeditBtn"), QStringLiteral("✕")},
        {QStringLiteral("stopBtn"), QStringLiteral("✕")},
        {QStringLiteral("playBtn"), QStringLiteral("❚❚")},
        {QStringLiteral("prevBtn"), QStringLiteral("⏪")},
        {QStringLiteral("nextBtn"), QStringLiteral("⏩")},
        {QStringLiteral("flashcardsTTSBtn"), QStringLiteral("🔊")},
        {QStringLiteral("videoPlayBtn"), QStringLiteral("▶")},
        {QStringLiteral("videoPauseBtn"), QStringLiteral("❚❚")},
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

} // namespace

void QlUIZizidozevuController::refreshTheme()
{
    refreshPenColor();
    refreshBrushColor();
    const QColor background = role(Role::Background);
    const QColor text = role(Role::Text);
    const QColor tint = role(Role::Tint);
    const QColor page = role(Role::BookPage);
    const QColor tintSelected = role(Role::TintForSelected);
    const QColor blendColor = role(Role::HighlightBlend);
    const QColor disabled = role(Role::Disable);
    const QColor onDark = role(Role::TintForDarkBackground);

    // Bars, panes, lines and labels.
    paint(m_root, role(Role::MindMap));
    paint(topPanel, background);
    paint(m_notebookPane->view(), role(Role::Sidebar));
    paint(bookShadowView, page);
    paint(studyNavigationBar, role(Role::DarkBookHeader));
    paint(notetakeNavigationBar, page);
    paint(organizeNavigationBar, page);
    paint(exerciseNavigationBar, role(Role::BookHeader));
    paint(exerciseNavigationBarStatusView, role(Role::BookHeader));
    paint(flashcardsNavigationBar, role(Role::DarkBookHeader));
    paint(flashcardsNavigationBarStatusView, role(Role::DarkBookHeader));
    paint(organizeEditBar, withAlpha(text, 0.7));
    paint(viewNamed(QStringLiteral("addonToolBarScrollView")), page);
    paint(speechToolbar, role(Role::Notebook));
    paint(splitBorderLine, documentPane()->sideNotesReviewing()
                               ? QlTheme::blend(background, role(Role::Flashcard), 0.2)
                               : QlTheme::blend(background, text, 0.8));
    paint(toolBarBorderLine, QlTheme::blend(background, text, 0.8));
    paint(separateLineView, withAlpha(tint, 0.5));
    paint(lineView, QlTheme::blend(text, background, 0.05));
    paint(modeFocusView, tint);
    paint(focusView, tint);
    paint(resizeBarHandler, withAlpha(tint, 0.5));
    paint(annoSegControlDisableView, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.6f));
    paint(tempDisableView, withAlpha(page, 0.6));
    paint(resizeBtn, withAlpha(QlTheme::blend(page, text, 0.98), 0.7));
    paint(resizeBtnPoint, withAlpha(tint, 0.8));
    paint(backView, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.3f));
    {
        QWidget *notebook = m_notebookPane->view();
        QPalette p = notebook->palette();
        p.setColor(QPalette::WindowText, text);
        notebook->setPalette(p);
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
        if (const QString glyph = glyphs().value(b->objectName()); !glyph.isEmpty()) {
            b->setTitle(glyph);
            b->setTitleFont(glyphFont);
        }
        const bool dark = b->parentWidget() == studyNavigationBar
                          || b->parentWidget() == flashcardsNavigationBar;
        titleColors(b, dark ? onDark : tint, pressed, disabled, tintSelected);
    }
    // Text buttons.
    titleColors(booksTabBarAddButton, tint, pressed);
    titleColors(clozeBtn, tint, pressed, disabled, role(Role::Notebook));
    titleColors(recallBtn, background, QlTheme::blend(blendColor, withAlpha(text, 0.7), 0.7));
    paint(recallBtn, withAlpha(text, 0.7));
    for (Button *b : {flashcardsDoneBtn, flashcardsFlipBtn, flashcardsTTSBtn})
        titleColors(b, onDark, QlTheme::blend(onDark, text, 0.5), disabled);
    for (Button *b : {notetakeDoneBtn, organizeDoneBtn, exerciseDoneBtn})
        titleColors(b, tint, pressed, disabled);
    textBtn->setTitle(m_textImageMode ? QStringLiteral("▨") : QStringLiteral("A"));
    // Pens and highlighters show their own colour.
    for (const bool brush : {false, true}) {
        const QList<Button *> &list = brush ? m_brushBtnList : m_penBtnList;
        const QVariantList &infos = brush ? m_brushInfoList : m_penInfoList;
        for (int i = 0; i < list.size(); ++i) {
            QColor c = infos.value(i).toMap().value(QStringLiteral("color")).value<QColor>();
            c = c.isValid() ? withAlpha(c, 1) : tint;
            list.at(i)->setTitle(brush ? QStringLiteral("▮") : QStringLiteral("✎"));
            list.at(i)->setTitleFont(glyphFont);
            list.at(i)->setTitleColor(c);
        }
    }
    annoSegControl->setSelectedColor(tint);
    annoSegControl->setDeselectedColor(page);
    // Left over from a drag of a note to the trash.
    QFile::remove(QDir::temp().filePath(QStringLiteral("trash@2x.png")));
    m_paintedStudyMode = -1;
    refreshDrawBarUI();
}

void QlUIZizidozevuController::refreshDrawBarUI()
{
    // The tool strips take the page colour in organize mode and the header colour otherwise.
    if (m_paintedStudyMode == m_studyMode)
        return;
    m_paintedStudyMode = m_studyMode;
    const QColor m = m_studyMode == 2 ? role(Role::BookPage) : role(Role::BookHeader);
    const QColor back = QlTheme::blend(m, role(Role::Text), 0.9);
    paint(booksTabBar, role(Role::Background));
    paint(booksTabBarSearchButton, role(Role::Background));
    paint(booksTabBarAddButton, role(Role::Background));
    paint(drawBar, m);
    paint(clipBar, m);
    paint(drawBarBack, back);
    paint(clipBarBack, back);
    paint(notetakeNavigationBar, m);
    notetakeNavigationBar->setProperty("cornerRadius", m_studyMode == 2 ? 10 : 0);
}
