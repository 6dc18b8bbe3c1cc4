// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's colours follow the current theme; every theme change paints them again.
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <pageview/PageViewHosts.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

namespace {

void paint(QWidget *w, const QColor &color)
{
    if (!w)
        return;
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

} // namespace

void QlUIZizidozevuController::refreshTheme()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    using QlTheme::Role;
    const QColor background = app->color(Role::Background);
    const QColor text = app->color(Role::Text);
    const QColor tint = app->color(Role::Tint);
    const QColor page = app->color(Role::BookPage);
    paint(m_root, app->color(Role::Zizidozevu));
    paint(topPanel, background);
    paint(m_notebookPane->view(), app->color(Role::Sidebar));
    paint(bookShadowView, page);
    for (QWidget *bar : {studyNavigationBar, notetakeNavigationBar, organizeNavigationBar,
                         exerciseNavigationBar, flashcardsNavigationBar, organizeEditBar,
                         clipBar, drawBar})
        paint(bar, page);
    paint(speechToolbar, app->color(Role::Notebook));
    for (QWidget *mark : {focusView, modeFocusView})
        paint(mark, tint);
    paint(lineView, QlTheme::blend(text, background, 0.05));
    QColor handle = tint;
    handle.setAlphaF(0.5f);
    paint(resizeBarHandler, handle);
    paint(splitBorderLine, QlTheme::blend(background, text, 0.8));
    paint(toolBarBorderLine, QlTheme::blend(background, text, 0.8));
    paint(separateLineView, QlTheme::blend(background, text, 0.8));
    paint(clipBarBack, QlTheme::blend(background, text, 0.8));
    paint(drawBarBack, QlTheme::blend(background, text, 0.8));
    paint(tempDisableView, QlTheme::blend(page, background, 0.5));
    paint(annoSegControlDisableView, Qt::transparent);
    QColor dim = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.3f);
    paint(backView, dim);
    if (auto *title = qobject_cast<QWidget *>(titleLabel)) {
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, text);
        title->setPalette(p);
    }
    annoSegControl->setSelectedColor(tint);
    annoSegControl->setDeselectedColor(page);
    // Buttons show a glyph of their own in the theme's tint until pictures are drawn for them.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("rootBtn"), QStringLiteral("⌂")},
        {QStringLiteral("rootReviewBtn"), QStringLiteral("⌂")},
        {QStringLiteral("organizeDoneBtn"), QStringLiteral("⌂")},
        {QStringLiteral("organizeReviewBtn"), QStringLiteral("⌂")},
        {QStringLiteral("exerciseDoneBtn"), QStringLiteral("⌂")},
        {QStringLiteral("undoBtn"), QStringLiteral("↶")},
        {QStringLiteral("undoBtn2"), QStringLiteral("↶")},
        {QStringLiteral("redoBtn"), QStringLiteral("↷")},
        {QStringLiteral("redoBtn2"), QStringLiteral("↷")},
        {QStringLiteral("moreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("notetakeMoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("exerciseMoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("editmoreBtn"), QStringLiteral("⋯")},
        {QStringLiteral("searchBtn"), QStringLiteral("☰")},
        {QStringLiteral("searchOrganizeBtn"), QStringLiteral("☰")},
        {QStringLiteral("contentsBtn"), QStringLiteral("≡")},
        {QStringLiteral("contentsNotetakeBtn"), QStringLiteral("≡")},
        {QStringLiteral("searchBookBtn"), QStringLiteral("⌕")},
        {QStringLiteral("searchBookNotetakeBtn"), QStringLiteral("⌕")},
        {QStringLiteral("exportBtn"), QStringLiteral("⇪")},
        {QStringLiteral("exportOrganizeBtn"), QStringLiteral("⇪")},
        {QStringLiteral("layersBtn"), QStringLiteral("◫")},
        {QStringLiteral("notetakeBtn"), QStringLiteral("✎")},
        {QStringLiteral("notetakeDoneBtn"), QStringLiteral("✓")},
        {QStringLiteral("notetakeReviewBtn"), QStringLiteral("✓")},
        {QStringLiteral("panHighlightBtn"), QStringLiteral("☚")},
        {QStringLiteral("textHighlightBtn"), QStringLiteral("T")},
        {QStringLiteral("rectHighlightBtn"), QStringLiteral("▭")},
        {QStringLiteral("lassoHighlightBtn"), QStringLiteral("◌")},
        {QStringLiteral("addtomapBtn"), QStringLiteral("⊕")},
        {QStringLiteral("epubAddtomapBtn"), QStringLiteral("⊕")},
        {QStringLiteral("eraserBtn"), QStringLiteral("⌫")},
        {QStringLiteral("textBtn"), QStringLiteral("A")},
        {QStringLiteral("rectCutBtn"), QStringLiteral("✂")},
        {QStringLiteral("cardBtn"), QStringLiteral("▤")},
        {QStringLiteral("sortBtn"), QStringLiteral("⇅")},
        {QStringLiteral("flashcardsBtn"), QStringLiteral("▣")},
        {QStringLiteral("browseBtn"), QStringLiteral("▦")},
        {QStringLiteral("listBtn"), QStringLiteral("☰")},
        {QStringLiteral("resizeLeftBtn"), QStringLiteral("‹")},
        {QStringLiteral("resizeRightBtn"), QStringLiteral("›")},
        {QStringLiteral("closeBtn"), QStringLiteral("✕")},
        {QStringLiteral("readBtn"), QStringLiteral("▯")},
        {QStringLiteral("docModeBtn"), QStringLiteral("▯")},
        {QStringLiteral("underlineBtn"), QStringLiteral("U")},
    };
    for (QWidget *w : std::as_const(m_named)) {
        auto *b = qobject_cast<Button *>(w);
        if (!b)
            continue;
        if (const QString glyph = glyphs.value(b->objectName()); !glyph.isEmpty())
            b->setTitle(glyph);
        b->setTitleColor(tint);
        b->setTitleColor(QlTheme::blend(tint, background, 0.35), Button::State::Disabled);
    }
    for (QList<Button *> list : {m_penBtnList, m_brushBtnList}) {
        for (int i = 0; i < list.size(); ++i) {
            const bool brush = list == m_brushBtnList;
            const QVariantMap info = (brush ? m_brushInfoList : m_penInfoList).value(i).toMap();
            QColor c = info.value(QStringLiteral("color")).value<QColor>();
            if (!c.isValid())
                c = tint;
            c.setAlphaF(1);
            list.at(i)->setTitle(brush ? QStringLiteral("▮") : QStringLiteral("✎"));
            list.at(i)->setTitleColor(c);
        }
    }
}
