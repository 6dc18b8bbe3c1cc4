// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's controls: the bottom toolbar, the drawing strip, the top bar, the
// card-mode bar, the paging buttons and the review row, as construction makes them.
#include "NoteEditView.h"

#include "EditorImages.h"
#include "NoteEditViewHost.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/ButtonLooks.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>

#include <QCheckBox>
#include <QLabel>

using Autoresize::Flag;

namespace {

enum class Look { Plain, Select, Underline };
enum class Anchor { BottomLeft, BottomRight, TopRight, TopLeft, TopCentre, BottomCentre, None };

Autoresize::Mask maskFor(Anchor a)
{
    switch (a) {
    case Anchor::BottomLeft:
        return Flag::FlexibleRightMargin | Flag::FlexibleTopMargin;
    case Anchor::BottomRight:
        return Flag::FlexibleLeftMargin | Flag::FlexibleTopMargin;
    case Anchor::TopRight:
        return Flag::FlexibleLeftMargin | Flag::FlexibleBottomMargin;
    case Anchor::TopLeft:
        return Flag::FlexibleRightMargin | Flag::FlexibleBottomMargin;
    case Anchor::TopCentre:
        return Flag::FlexibleLeftMargin | Flag::FlexibleRightMargin | Flag::FlexibleBottomMargin;
    case Anchor::BottomCentre:
        return Flag::FlexibleLeftMargin | Flag::FlexibleRightMargin | Flag::FlexibleTopMargin;
    case Anchor::None:
        break;
    }
    return Flag::None;
}

// The property a button's look and title colours are kept under, so that a change of colours
// gives them again in the new theme.
constexpr char kLookProperty[] = "editorLook";
constexpr char kTitleColoursProperty[] = "editorTitleColours";

void standardTitleColours(Button *b, bool withDisabled)
{
    b->setProperty(kTitleColoursProperty, withDisabled);
    b->setTitleColor(AppDelegate::themeColor(QlTheme::Role::Tint));
    b->setTitleColor(QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::TintForSelected),
                                    AppDelegate::themeColor(QlTheme::Role::HighlightBlend), 0.5),
                     Button::State::Highlighted);
    if (withDisabled)
        b->setTitleColor(AppDelegate::themeColor(QlTheme::Role::Disable), Button::State::Disabled);
}

// Sizes in points of the screen, as the other panes size their fonts.
QFont systemFont(double size, bool bold = false)
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(size)));
    f.setBold(bold);
    return f;
}

void applyLook(Button *b, const QString &image, Look look)
{
    b->setProperty(kLookProperty, QVariantList{image, int(look)});
    const QImage picture = image.isEmpty() ? QImage() : EditorImages::named(image);
    switch (look) {
    case Look::Plain:
        ButtonLooks::setSimpleImage(b, picture);
        break;
    case Look::Select:
        ButtonLooks::setSimpleImageForSelect(b, picture);
        break;
    case Look::Underline:
        ButtonLooks::setSimpleImageForUnderlineSelect(b, picture);
        break;
    }
}

void applyLook(Button *b, const char *image, Look look)
{
    applyLook(b, QString::fromLatin1(image), look);
}

// A button of the editor: a frame, an accessible name (the tooltip's text when it has one),
// an anchor and an action.
template<typename Fn>
Button *makeButton(QWidget *parent, const QRectF &frame, Anchor anchor, const QString &name,
                   QObject *context, Fn action, bool onPress = false)
{
    auto *b = new Button(parent);
    b->setGeometry(frame.toRect());
    b->setAccessibleName(name);
    b->setFocusPolicy(Qt::TabFocus);
    if (anchor != Anchor::None)
        Autoresize::setMask(b, maskFor(anchor));
    if (onPress)
        QObject::connect(b, &QAbstractButton::pressed, context, action);
    else
        QObject::connect(b, &QAbstractButton::clicked, context, action);
    return b;
}

QVariantMap defaultPen()
{
    return {{QStringLiteral("width"), 3}, {QStringLiteral("color"), QColor(Qt::black)}};
}

QVariantMap defaultBrush()
{
    return {{QStringLiteral("width"), 22},
            {QStringLiteral("color"), QColor::fromRgbF(0.3f, 0.3f, 0.f, 0.3f)}};
}

} // namespace

void NoteEditView::buildControls(double w, double h, double e, int mode, bool presentation)
{
    QWidget *p = m_editFrameView;
    const double yb = h - 40 - e;
    auto L = [](const char *k) { return localized(k); };
    // Actions of later parts of the editor are connected when those parts arrive; until then
    // their buttons are hidden or do nothing.
    auto none = [] {};

    // Bottom toolbar.
    m_commentButton = makeButton(p, {10, yb, 44, 40}, Anchor::BottomLeft, L("Comment"), this,
                                 [this] { addTextAction(); });
    applyLook(m_commentButton, "comment", Look::Plain);
    m_commentButton->setTitleFont(systemFont(15));
    standardTitleColours(m_commentButton, false);
    m_commentButton->setContentEdgeInsets(QMarginsF(5, 0, 0, 0));

    m_doneButton = makeButton(p, {10, yb, 44, 40}, Anchor::BottomLeft, L("Done"), this,
                              [this] { done(m_doneButton); });
    m_doneButton->setTitle(L("Done"));
    m_doneButton->setTitleFont(systemFont(15, true));
    standardTitleColours(m_doneButton, false);
    ButtonLooks::setHoverEffect(m_doneButton);
    m_doneButton->hide();

    m_paintButton = makeButton(p, {10, yb, 44, 40}, Anchor::BottomLeft, L("Graffiti"), this, none);
    applyLook(m_paintButton, "penciltip", Look::Select);
    m_paintButton->setToolTip(L("Graffiti"));
    m_audioButton = makeButton(p, {65, yb, 44, 40}, Anchor::BottomLeft, L("AudioHighlight"), this,
                               [this] { addAudio(m_audioButton); });
    applyLook(m_audioButton, "audio", Look::Plain);
    m_audioButton->setToolTip(L("AudioHighlight"));
    m_imageButton = makeButton(p, {120, yb, 44, 40}, Anchor::BottomLeft, L("Image"), this,
                               [this] { addImage(m_imageButton); });
    applyLook(m_imageButton, "photo", Look::Plain);
    m_imageButton->setToolTip(L("Image"));
    m_tagButton = makeButton(p, {175, yb, 44, 40}, Anchor::BottomLeft, L("Hashtag"), this, none);
    applyLook(m_tagButton, "tag", Look::Plain);
    m_tagButton->setToolTip(L("Hashtag"));
    if (w >= 380) {
        m_reorderButton = makeButton(p, {230, yb, 100, 40}, Anchor::BottomLeft,
                                     L("Edit comments"), this, none);
        m_reorderButton->setTitle(L("Edit comments"));
        QFont f = systemFont(12);
        m_reorderButton->setTitleFont(f);
        ButtonLooks::setHoverEffect(m_reorderButton);
        standardTitleColours(m_reorderButton, true);
    }
    m_questionButton = makeButton(p, {10, yb, 200, 40}, Anchor::BottomRight, L("Edit Question"),
                                  this, none);
    m_questionButton->setTitle(L("Edit Question"));
    m_questionButton->setTitleFont(systemFont(15));
    standardTitleColours(m_questionButton, false);
    m_questionButton->setContentEdgeInsets(QMarginsF(10, 0, 0, 0));

    m_titleSwitch = new QCheckBox(p);
    m_titleSwitch->setGeometry(QRectF(210, yb + 6, 64, 28).toRect());
    m_titleSwitch->setAccessibleName(L("SetTitleHighlight"));
    Autoresize::setMask(m_titleSwitch, maskFor(Anchor::BottomLeft));
    m_titleSwitch->hide();
    m_titleSwitchLabel = new QLabel(L("SetTitleHighlight"), p);
    m_titleSwitchLabel->setGeometry(QRectF(86, yb + 6, 114, 28).toRect());
    m_titleSwitchLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Autoresize::setMask(m_titleSwitchLabel, maskFor(Anchor::BottomLeft));
    m_titleSwitchLabel->hide();

    const bool fullEdit = UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("quillon_fulledit"));
    m_zoomEditButton = makeButton(p, {w - 52, yb, 42, 40}, Anchor::BottomRight, L("Full edit"),
                                  this, [this] { zoomEdit(); });
    applyLook(m_zoomEditButton, fullEdit ? "collapse50" : "expand50", Look::Plain);
    m_zoomEditButton->hide();
    m_moreButton = makeButton(p, {w - 52, yb, 42, 40}, Anchor::BottomRight, L("More"), this, none);
    applyLook(m_moreButton, "more", Look::Plain);
    m_moreButton->setToolTip(L("More"));
    m_zoomPaintButton = makeButton(p, {w - 52, yb, 42, 40}, Anchor::BottomRight,
                                   L("Zoom drawing"), this, [this] { zoomPaint(); }, true);
    applyLook(m_zoomPaintButton, m_backFrame.isEmpty() ? "expandall" : "collapseall", Look::Plain);
    m_zoomPaintButton->hide();

    const double xd = mode == 3 ? 10 : (m_longLan ? 80 : 60);
    m_drawBar = new QWidget(p);
    m_drawBar->setObjectName(QStringLiteral("drawBar"));
    m_drawBar->setGeometry(QRectF(xd, yb, w - xd - 60, 40).toRect());
    Autoresize::setMask(m_drawBar, Flag::FlexibleWidth | Flag::FlexibleTopMargin);

    // Drawing tools: one button per stored pen and brush (at least one of each).
    UserDefaults *d = UserDefaults::standardUserDefaults();
    m_penInfoList = {defaultPen()};
    m_brushInfoList = {defaultBrush()};
    const QVariantList pens = d->arrayForKey(QStringLiteral("quillon_peninfolist_card"));
    const QVariantList brushes = d->arrayForKey(QStringLiteral("quillon_brushinfolist_card"));
    if (!pens.isEmpty())
        m_penInfoList = pens;
    if (!brushes.isEmpty())
        m_brushInfoList = brushes;
    auto tool = [&](const QRectF &frame, const char *name, const char *image, Look look,
                    bool onPress) {
        Button *b = makeButton(m_drawBar, frame, Anchor::None, L(name), this, none, onPress);
        Autoresize::setMask(b, Flag::FlexibleTopMargin);
        applyLook(b, image, look);
        b->setToolTip(L(name));
        b->hide();
        return b;
    };
    for (int i = 0; i < m_penInfoList.size(); ++i)
        m_penButtonList << tool(i == 0 ? QRectF(100, 0, 44, 40) : QRectF(0, 0, 44, 40), "WritePen",
                                "pen", Look::Underline, true);
    for (int i = 0; i < m_brushInfoList.size(); ++i)
        m_brushButtonList << tool({50, 0, 44, 40}, "HighlighterPen", "highlighter", Look::Underline,
                                  true);
    m_undoButton = tool({0, 0, 44, 40}, "Undo", "undo", Look::Plain, false);
    m_redoButton = tool({50, 0, 44, 40}, "Redo", "redo", Look::Plain, false);
    m_eraserButton = tool({100, 0, 44, 40}, "Eraser", "eraser", Look::Underline, true);
    m_paletteButton = tool({150, 0, 44, 40}, "PenSettings", "painter_setting", Look::Underline, false);
    m_rectcutButton = tool({150, 0, 44, 40}, "RectCut", "rectcut", Look::Underline, false);

    // Top bar.
    m_floatButton = makeButton(p, {0, 0, 44, 44}, Anchor::TopLeft, L("Float Mode"), this,
                               [this] { goFloat(); });
    applyLook(m_floatButton, "move", Look::Select);
    m_floatButton->setToolTip(L("Float Mode"));
    m_floatButton->setSelected(!m_modalMode);
    m_floatButton->hide();
    m_closeButton = makeButton(p, {w - 49, 0, 44, 44}, Anchor::TopRight, L("Close"), this,
                               [this] { closeNoteEditAction(); });
    applyLook(m_closeButton, "closedown", Look::Plain);
    if (mode == 3 || presentation) {
        // Unseen, it takes no clicks either: they go to what lies under it (the card's Edit).
        ViewAnimation::setAlpha(m_closeButton, 0);
        m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_splitButton = makeButton(p, {w - 99, 0, 44, 44}, Anchor::TopRight, L("Split"), this,
                               [this] { toggleSplit(); });
    applyLook(m_splitButton, m_services->cardHasNoteLine() ? "splitview" : "floatview", Look::Plain);
    m_splitButton->setVisible(m_services->canToggleCardHasNoteLine() && !presentation);
    m_titleButton = makeButton(p, m_noteLineMode ? QRectF(60, 0, w - 120, 40)
                                                 : QRectF(110, 0, w - 220, 40),
                               Anchor::None, L("Title"), this, [this] { titleClick(); });
    Autoresize::setMask(m_titleButton, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
    standardTitleColours(m_titleButton, false);
    m_titleButton->setTitleFont(systemFont(15));
    m_titleButton->setHidden(m_noteLineMode || mode == 3);
    if (m_noteLineMode && !presentation) {
        m_dragHandler = new QWidget(p);
        m_dragHandler->setObjectName(QStringLiteral("dragHandler"));
        m_dragHandler->setAccessibleName(L("Drag"));
        m_dragHandler->setGeometry(QRectF(60 + (w - 120) / 3, 13, (w - 120) / 3, 4).toRect());
        Autoresize::setMask(m_dragHandler, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
        m_dragHandler->setAutoFillBackground(true);
    }

    // Card-mode bar.
    const bool review = column()->reviewMode() != 0;
    m_cardModeBack = new QWidget(p);
    m_cardModeBack->setObjectName(QStringLiteral("cardModeBack"));
    m_cardModeBack->setGeometry(QRectF(0, 0, w, kCardStripHeight).toRect());
    Autoresize::setMask(m_cardModeBack, Flag::FlexibleWidth | Flag::FlexibleBottomMargin);
    m_cardEditButton = makeButton(m_cardModeBack, {w - m_markWidth - 50, 0, 50, 40}, Anchor::TopRight,
                                  L("Edit"), this, none);
    m_cardEditButton->setTitle(L("Edit"));
    m_cardEditButton->setTitleFont(systemFont(15));
    standardTitleColours(m_cardEditButton, true);
    m_prevButton = makeButton(m_cardModeBack, {0, 0, 60, 40}, Anchor::TopLeft, L("Previous card"),
                              this, [this] { prevNote(); });
    m_prevButton->setTitle(L("Prev"));
    m_prevButton->setTitleFont(systemFont(15));
    standardTitleColours(m_prevButton, true);
    m_prevButton->hide();
    m_nextButton = makeButton(m_cardModeBack, {w - m_markWidth - 60, 0, 60, 40}, Anchor::TopRight,
                              L("Next card"), this, [this] { nextNote(); });
    m_nextButton->setTitle(L("Next"));
    m_nextButton->setTitleFont(systemFont(15));
    standardTitleColours(m_nextButton, true);
    m_nextButton->hide();
    m_cardMode = new FlatSegmentedControl(QVariantList{L("Note"), L("MindMap"), L("Book")}, false,
                                          m_cardModeBack);
    m_cardMode->setAccessibleName(L("Card mode"));
    m_cardMode->setGeometry(QRectF((w - 240) / 2, 12, 240, 28).toRect());
    Autoresize::setMask(m_cardMode, maskFor(Anchor::TopCentre));
    m_cardMode->setCornerRadius(5);
    m_cardMode->setSelectedFont(systemFont(12.5));
    m_cardMode->setDeselectedFont(systemFont(12.5));
    applyCardModeLook(review);
    if (mode == 3) {
        m_cardMode->setSelectedSegmentIndex(int(UserDefaults::standardUserDefaults()->integerForKey(
            QStringLiteral("quillon_reviewcardmode"))));
        m_titleButton->hide();
    } else {
        m_cardMode->setSelectedSegmentIndex(0);
        m_cardMode->hide();
    }

    // Paging buttons along the edges.
    m_prevButton2 = makeButton(p, {0, 40, 54, h - 80}, Anchor::None, L("Previous card"), this,
                               [this] { prevNote(); });
    Autoresize::setMask(m_prevButton2, Flag::FlexibleRightMargin | Flag::FlexibleHeight);
    m_prevButton2->hide();
    m_nextButton2 = makeButton(p, {w - m_markWidth - 54, 40, 54, h - 80}, Anchor::None,
                               L("Next card"), this, [this] { nextNote(); });
    Autoresize::setMask(m_nextButton2, Flag::FlexibleLeftMargin | Flag::FlexibleHeight);
    m_nextButton2->hide();

    // Card page buttons (placed by the layout pass).
    m_flagButton = makeButton(p, {0, 0, kCardStripHeight, kCardStripHeight}, Anchor::None,
                              L("Flag"), this, [this] { setFlagged(); });
    applyLook(m_flagButton, "starline", Look::Plain);
    m_cardCommentButton = makeButton(p, {0, 0, kCardStripHeight, kCardStripHeight}, Anchor::None,
                                     L("Card comment"), this, none);
    applyLook(m_cardCommentButton, "cardcomment", Look::Select);
    m_cardCommentButton->setSelected(m_inComment);
    m_cardCommentButton->hide();

    // Review row.
    m_testResult = new FlatSegmentedControl(QVariantList{L("Hard"), L("Good"), L("Easy")}, false, p);
    m_testResult->setAccessibleName(L("Review answer"));
    m_testResult->setObjectName(QStringLiteral("testResult"));
    m_testResult->setGeometry(QRectF((w - 240) / 2, h - 35, 240, 40).toRect());
    Autoresize::setMask(m_testResult, maskFor(Anchor::BottomCentre));
    m_testResult->setCornerRadius(10);
    m_testResult->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_testResult->hide();
    auto reviewButton = [&](const char *key, const QColor &base) {
        Button *b = makeButton(p, {0, 0, 10, 44}, Anchor::None, L(key), this, none);
        b->setTitle(L(key));
        b->setProperty("answerColour", base);
        b->hide();
        return b;
    };
    m_hardButton = reviewButton("Hard", QColor(244, 107, 106));
    m_goodButton = reviewButton("Good", QColor(84, 205, 138));
    m_easyButton = reviewButton("Easy", QColor(Qt::gray));

    // Stacking order, back to front.
    const QList<QWidget *> order = {
        m_pagesView,      m_paintContainer, m_toolbarView,  m_moreButton,    m_zoomEditButton,
        m_titleSwitch,    m_titleSwitchLabel, m_zoomPaintButton, m_drawBar, m_hardButton,
        m_goodButton,     m_easyButton,     m_commentButton, m_paintButton,  m_tagButton,
        m_reorderButton,  m_prevButton2,    m_nextButton2,   m_questionButton, m_imageButton,
        m_audioButton,    m_cardModeBack,   m_flagButton,    m_cardCommentButton, m_doneButton,
        m_floatButton,    m_titleButton,    m_closeButton,   m_splitButton,  m_testResult,
        m_dragHandler};
    for (QWidget *wgt : order)
        if (wgt)
            wgt->raise();
    applyControlColours();
}

void NoteEditView::applyControlColours()
{
    auto fill = [](QWidget *w, QPalette::ColorRole which, QColor c, float alpha = 1.0f) {
        if (!w)
            return;
        c.setAlphaF(alpha);
        QPalette pal = w->palette();
        pal.setColor(which, c);
        w->setPalette(pal);
    };
    fill(m_toolbarView, QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage), 0.95f);
    fill(m_titleSwitchLabel, QPalette::WindowText, AppDelegate::themeColor(QlTheme::Role::Text));
    fill(m_dragHandler, QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Text), 0.5f);
    m_testResult->setDeselectedColor(AppDelegate::themeColor(QlTheme::Role::DarkBookHeader));
    m_testResult->setSelectedColor(AppDelegate::themeColor(QlTheme::Role::HighlightBlend));
    m_testResult->setDeselectedFontColor(AppDelegate::themeColor(QlTheme::Role::HighlightBlend));
    m_testResult->setSelectedFontColor(AppDelegate::themeColor(QlTheme::Role::Text));
    m_testResult->setDividerColor(AppDelegate::themeColor(QlTheme::Role::MindMap));
    // The answers' plates are their own colours seen through the theme's paper.
    const QColor blendColor = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
    for (Button *b : {m_hardButton, m_goodButton, m_easyButton}) {
        const QColor c = b->property("answerColour").value<QColor>();
        b->setTitleColor(blendColor);
        b->setProperty("reviewColour",
                       QColor::fromRgbF(c.redF() * blendColor.redF(), c.greenF() * blendColor.greenF(),
                                        c.blueF() * blendColor.blueF()));
    }
    m_flagButton->setImage(ButtonLooks::tintImageForSelected(EditorImages::named(QStringLiteral("star"))),
                           Button::State::Selected);
}

void NoteEditView::refreshTheme()
{
    // Every picture and title in the looks it was last given, tinted again.
    for (Button *b : findChildren<Button *>()) {
        const QVariantList look = b->property(kLookProperty).toList();
        if (look.size() == 2)
            applyLook(b, look.at(0).toString(), Look(look.at(1).toInt()));
        if (const QVariant titles = b->property(kTitleColoursProperty); titles.isValid())
            standardTitleColours(b, titles.toBool());
    }
    applyControlColours();
    applyCardModeLook(m_cardModeInReview);
    applyFrameColours();
    QSet<NoteCardView *> cards;
    for (FlashPageView *page : std::as_const(m_visiblePages))
        cards.insert(page->card());
    cards.insert(m_noteEditor);
    for (NoteCardView *card : std::as_const(cards))
        if (card)
            card->refreshTheme();
    applyAnswerPlates();
}

void NoteEditView::setButtonLook(Button *button, const QString &image)
{
    applyLook(button, image, Look::Plain);
}

void NoteEditView::applyCardModeLook(bool review)
{
    m_cardModeInReview = review;
    // In a review the bar is clear over the review's background, its control in the card's
    // colours; otherwise both as over a page.
    m_cardModeBack->setAutoFillBackground(!review);
    if (review) {
        const QColor flash = AppDelegate::themeColor(QlTheme::Role::Flashcard);
        m_cardMode->setDividerColor(
            QlTheme::blend(flash, AppDelegate::themeColor(QlTheme::Role::Notebook), 0.9));
        m_cardMode->setSelectedColor(AppDelegate::themeColor(QlTheme::Role::TintForSelected));
        m_cardMode->setDeselectedColor(Qt::transparent);
        m_cardMode->setSelectedFontColor(flash);
        m_cardMode->setDeselectedFontColor(
            QlTheme::blend(flash, AppDelegate::themeColor(QlTheme::Role::HighlightBlend), 0.5));
    } else {
        QPalette pal = m_cardModeBack->palette();
        pal.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage));
        m_cardModeBack->setPalette(pal);
        m_cardMode->defaultColors();
        m_cardMode->setDividerColor(QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Tint),
                                                   AppDelegate::themeColor(QlTheme::Role::Notebook),
                                                   0.5));
    }
}
