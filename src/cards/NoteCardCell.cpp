// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteCardCell.h"

#include "NoteCardView.h"
#include "CardPicture.h"
#include "CardText_p.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <ink/CCMetalView.h>
#include <model/QlNoteMarkup.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ModifierKeys.h>
#include <platform/text/RichText.h>
#include <widgets/TextStyleKeys.h>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>
#include <memory>

using cardtext::kType;

namespace {

QToolButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setAccessibleName(name);
    b->setText(text);
    b->setToolTip(name);
    b->setAutoRaise(true);
    // A button without focus leaves the keyboard with an open text editor, whose focusOutEvent()
    // would otherwise end the edit at the press.
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    return b;
}

} // namespace

bool isNormalTextColor(const QColor &color, const QColor &themeText)
{
    // An invalid colour means that the text carries none of its own, so it counts as normal.
    if (!color.isValid())
        return true;
    // Straight-line distance between two colours with channels from 0 to 1; alpha is ignored. A
    // difference of 7 of 255 in all three channels gives about 0.048 and is near, a difference of
    // 8 gives about 0.054 and is not.
    const auto near = [&color](const QColor &other) {
        const double dr = color.redF() - other.redF();
        const double dg = color.greenF() - other.greenF();
        const double db = color.blueF() - other.blueF();
        return std::sqrt(dr * dr + dg * dg + db * db) < 0.05;
    };
    // The excerpt's words are drawn, and so edited, in the markup's text colour.
    if (near(themeText) || near(QlNoteMarkup::defaultTextColor()))
        return true;
    // Grey is tested exactly on 8-bit channels: 128, 128, 128 passes, 128, 128, 129 does not. Pure
    // black and pure white pass too.
    return color.red() == color.green() && color.green() == color.blue();
}

// ----- NoteTextView -----

NoteTextView::NoteTextView(NoteCardView *card, QWidget *parent) : QTextEdit(parent), m_card(card)
{
    // Frame, document margin and viewport margins are all zero, so the text starts at the very
    // corner of the editor's geometry, which resizeEvent() of the row sets to the content
    // rectangle. The scroll bars are off because they would take width from the text and wrap it
    // differently.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    setAccessibleName(QStringLiteral("Card text"));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QTextEdit::textChanged, this, [this] {
        // m_card is a QPointer and reads null once the card is destroyed, hence the tests before
        // it is used.
        if (m_card)
            m_card->textViewDidChange(this);
    });
}

AttributedString NoteTextView::attributedText() const
{
    return fromTextDocument(*document());
}

void NoteTextView::setAttributedText(const AttributedString &text)
{
    // Blocks only the editor's own signals, so textChanged does not report to the card a text that
    // was set by code. The document still signals its changes, and the editor lays itself out as
    // usual.
    const QSignalBlocker block(this);
    toTextDocument(text, document());
}

void NoteTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // A context menu or the like keeps the edit going.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (m_card)
        m_card->textViewDidEndEditing(this);
}

void NoteTextView::keyPressEvent(QKeyEvent *event)
{
    const bool ret = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The title is one line: Return ends the edit. Command-Return ends a comment as well.
    if (ret && (indexPath.row == 0 || (event->modifiers() & ModifierKeys::kCommand))) {
        // The key is swallowed even without a card, so in row 0 Return adds no line break,
        // whatever modifiers are held.
        if (m_card)
            m_card->resignTextView();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_card) {
        m_card->resignTextView();
        return;
    }
    if (allowsEditingTextAttributes && textstyle::handleKey(this, event))
        return;
    const QTextCursor cursor = textCursor();
    if (event->key() == Qt::Key_Up && m_card && !cursor.hasSelection() &&
        cursor.block() == document()->firstBlock() && cursor.positionInBlock() <= cursor.block().layout()->lineAt(0).textLength()) {
        if (cursor.block().layout()->lineForTextPosition(cursor.positionInBlock()).lineNumber() == 0) {
            m_card->editPrevNoteItem(this);
            return;
        }
    }
    // The mirror case for Down: a last paragraph wrapped to three lines leaves for the next row
    // only from line number 2. With a selection, both keys fall through to QTextEdit, which moves
    // the caret from it.
    if (event->key() == Qt::Key_Down && m_card && !cursor.hasSelection() &&
        cursor.block() == document()->lastBlock()) {
        QTextLayout *layout = cursor.block().layout();
        if (layout->lineForTextPosition(cursor.positionInBlock()).lineNumber() == layout->lineCount() - 1) {
            m_card->editNextNoteItem(this);
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void NoteTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // createStandardContextMenu() hands ownership to the caller, and exec() returns only when the
    // menu has closed, so the unique_ptr can free it at the end. The focus lost to the menu has
    // the popup reason, which focusOutEvent() lets pass without ending the edit.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (allowsEditingTextAttributes)
        textstyle::addMenuEntries(menu.get(), this);
    menu->exec(event->globalPos());
}

// ----- NoteCardCell -----

NoteCardCell::NoteCardCell(NoteCardView *card) : QWidget(nullptr), m_card(card)
{
    // The row does not cover all of its pixels, so Qt has to paint what lies behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(QStringLiteral("Card row"));
    m_opButton = makeButton(this, QStringLiteral("Open linked note"), QStringLiteral("›"));
    m_editButton = makeButton(this, QStringLiteral("Edit note"), QStringLiteral("✎"));
    m_deleteButton = makeButton(this, QStringLiteral("Delete comment"), QStringLiteral("−"));
    // A delete control reads as one at a glance: a red disc with a white bar.
    m_deleteButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: #e0443e; color: white; border: none; border-radius: 11px;"
        " font-weight: bold; font-size: 16px; padding: 0; }"
        "QToolButton:pressed { background: #b8322d; }"));
    m_cpyReviewBtn = makeButton(this, QStringLiteral("Copy review drawing"), QStringLiteral("⧉"));
    // The handlers read indexPath at the click and do not capture it, so one connection made here
    // goes on working when reset() gives the cell to another row.
    connect(m_cpyReviewBtn, &QToolButton::clicked, this, [this] {
        if (m_card)
            m_card->copyReviewDrawing(indexPath);
    });
    connect(m_opButton, &QToolButton::clicked, this, [this] {
        if (!m_card)
            return;
        // The most specific target wins: an add-on's comment, then a rich comment of our own, then
        // the linked note. Comments start at row 2, hence the subtraction: row 2 is comment 0 and
        // row 5 is comment 3.
        if (!commentTag.isEmpty()) {
            // A rich comment of an add-on editor opens in that editor.
            if (NoteCardHost *host = m_card->host())
                host->editAddonComment(m_card->noteForSection(indexPath.section),
                                       indexPath.row - 2, commentTag);
            return;
        }
        if (richEdit) {
            if (NoteCardHost *host = m_card->host())
                host->startNoteEditMode(m_card->noteForSection(indexPath.section), indexPath.row - 2);
            return;
        }
        m_card->openLinkedNote(this);
    });
    connect(m_editButton, &QToolButton::clicked, this, [this] {
        if (!m_card)
            return;
        QlBookNote *note = m_card->noteForSection(indexPath.section);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("PopupEditNote"), this,
            {{QStringLiteral("note"), QVariant::fromValue(note)},
             {QStringLiteral("hasNoteLine"), m_card->host()->cardHasNoteLine()},
             {QStringLiteral("FromNotebook"), true}});
    });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_card)
            m_card->deleteCommentRow(indexPath);
    });
}

NoteCardCell::~NoteCardCell() = default;

// Makes the cell ready for reuse; the buttons are only hidden, since they live as long as the
// cell. Not everything is cleared: requestTag, background, placeholderFont and the outline's sizes
// and colours keep their values. The outline's are not drawn while outline is None, but a kept
// background is painted until it is changed.
void NoteCardCell::reset(TableIndex index)
{
    indexPath = index;
    kind = Kind::Empty;
    setAccessibleName(QStringLiteral("Card row"));
    document.reset();
    attributed = false;
    hasOrigText = false;
    origText = {};
    placeholder.clear();
    image = QImage();
    paintDic.clear();
    strokesDic.clear();
    pictureKey.clear();
    commentTag.clear();
    richEdit = false;
    editable = highlight = linkCell = parentLink = draft = false;
    link.clear();
    hrLineShown = hrLineThick = highlightLineShown = grayShown = readOnlyShown = false;
    hrLineColor = QColor();
    textBackground = contentBackground = pictureBackground = blendColor = QColor();
    blendShown = false;
    videoFlag = audio = reviewSketch = selected = false;
    reviewSketchImage = QImage();
    expandReviewSketch = false;
    m_cpyReviewBtn->hide();
    audioHash.clear();
    m_opButton->hide();
    m_opButton->setAccessibleName(QStringLiteral("Open linked note"));
    m_editButton->hide();
    m_deleteButton->hide();
    // A reused row shows again at once: its old editor must not show with it until deleted.
    for (NoteTextView *editor : findChildren<NoteTextView *>(Qt::FindDirectChildrenOnly)) {
        editor->hide();
        editor->deleteLater();
    }
    // The pointer is cleared at once and not when the deferred deletion comes, so resizeEvent()
    // stops placing the old view and a new one can be assigned straight away. The same holds for
    // the audio view and the ink layer below.
    if (webView) {
        webView->hide();
        webView->deleteLater();
        webView = nullptr;
    }
    if (audioView) {
        audioView->hide();
        audioView->deleteLater();
        audioView = nullptr;
    }
    if (metalViewAnnotation) {
        metalViewAnnotation->hide();
        metalViewAnnotation->deleteLater();
        metalViewAnnotation = nullptr;
    }
    draftNoteId.clear();
    draftImage = QImage();
    outline = Outline::None;
}

// The band hangs from the bottom of the content. In a plain row of 400 by 400 the content runs
// from 40 to 360 across and from 5 to 395 down: the strip then covers 345 to 395, and the
// expanded, square band covers 75 to 395.
QRectF NoteCardCell::reviewSketchRect() const
{
    const QRectF r = contentRect();
    const double h = expandReviewSketch ? r.width() : 50;
    return QRectF(r.left(), r.bottom() - h, r.width(), h);
}

QRectF NoteCardCell::pictureRect() const
{
    const QRectF r = contentRect();
    QSizeF size = paintDic.value(QStringLiteral("size")).toSizeF();
    // Only the proportions matter here, so a size with negative sides counts like its positive
    // counterpart. The real picture's size replaces it once there is one.
    size = QSizeF(std::abs(size.width()), std::abs(size.height()));
    if (!image.isNull())
        size = image.size();
    const double width = CardPicture::shownWidth(paintDic, r.width());
    // Without a usable size the place keeps its width but has no height, and the division below
    // cannot be by zero. Otherwise a picture of 800 by 600 shown 320 wide comes out 240 high.
    if (size.width() <= 0 || size.height() <= 0)
        return QRectF(r.topLeft(), QSizeF(width, 0));
    return QRectF(r.left(), r.top(), width, width * size.height() / size.width());
}

QRectF NoteCardCell::contentRect() const
{
    // The order matters: the extension and the video strip come off the height first, and the
    // inset is then chosen by what is left. An extended video row 1500 high leaves 1500 - 1200 -
    // 30 = 270, and 260 after the inset. Painting, button places, editor geometry and press tests
    // all start from this rectangle.
    QRectF r = rect();
    if (m_card && m_card->isExtendIndexPath(indexPath))
        r.setHeight(std::max(0.0, r.height() - 1200));
    if (videoFlag)
        r.setHeight(std::max(0.0, r.height() - 30));
    // The two limits keep the rectangle from turning negative: a width of 80 leaves exactly 0, and
    // so does a height of 10.
    if (r.width() >= 80) {
        const double v = r.height() < 10 ? 0 : 5;
        r.adjust(40, v, -40, -v);
    }
    // Moves the content without narrowing it: in a row 400 wide it runs from 60 to 380 instead of
    // 40 to 360.
    if (linkCell)
        r.translate(20, 0);
    return r;
}

bool NoteCardCell::installPicture(quint64 tag, const QImage &picture)
{
    // A picture made for an earlier request is refused, so it cannot replace what the cell shows
    // now. The caller learns of it by the false.
    if (tag != requestTag)
        return false;
    image = picture;
    update();
    return true;
}

// Changing linkCell, commentTag or richEdit without changing the row's size sends no resize event,
// so this has to be called for the buttons to move.
void NoteCardCell::layoutButtons()
{
    const QRectF r = contentRect();
    const int maxX = int(r.right());
    // Later cases override earlier ones: a link row's place beats that of a rich comment, which
    // beats this one. With the content's right edge at 360 the button spans 345 to 385 here, 320
    // to 360 for a rich comment and 0 to 36 in a link row.
    m_opButton->setGeometry(linkCell ? 20 - 20 : maxX - 15 + 40 - 40, int(r.top()), 40,
                            std::max(24, int(r.height())));
    if (!commentTag.isEmpty() || richEdit)
        m_opButton->setGeometry(maxX - 40, int(r.top() + (r.height() - 40) / 2), 40, 40);
    if (linkCell)
        m_opButton->setGeometry(0, int(r.top()), 36, std::max(24, int(r.height())));
    m_editButton->setGeometry(maxX, 0, 40, std::max(24, int(r.height())));
    // The side of 22 is twice the style sheet's corner radius of 11, which is what makes the
    // button a disc; change both together. From 7 to 29 it stays within the left inset of 40,
    // clear of the text.
    m_deleteButton->setGeometry(7, int(r.top() + (r.height() - 22) / 2), 22, 22);
    m_cpyReviewBtn->setGeometry(maxX - 15, int(r.top() + (r.height() - 50) / 2), 40, 50);
}

void NoteCardCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
    // The overlays are in no layout, so they are placed by hand. Text, web and audio views cover
    // the content; the ink layer takes the picture's place instead, so that its strokes lie on the
    // picture.
    for (NoteTextView *editor : findChildren<NoteTextView *>(Qt::FindDirectChildrenOnly))
        editor->setGeometry(contentRect().toRect());
    if (webView)
        webView->setGeometry(contentRect().toRect());
    if (audioView)
        audioView->setGeometry(contentRect().toRect());
    if (metalViewAnnotation)
        metalViewAnnotation->setGeometry(pictureRect().toRect());
}

// Layers go from back to front: background, section outline, selection, content backing, picture
// with its blend, draft thumbnail, text or placeholder, review drawing, audio bar, marks and
// lines, then the translucent veils. Moving a step changes what covers what.
void NoteCardCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (height() <= 0)
        return;
    if (background.isValid() && background.alpha() > 0)
        p.fillRect(rect(), background);
    if (outline != Outline::None) {
        const QRectF R = QRectF(rect()).adjusted(outlineInset, 0, -outlineInset, 0);
        const double r = outlineRadius;
        QPainterPath path;
        // First and Last are left open on the side where the neighbouring row joins. Angles count
        // anticlockwise from three o'clock, so 180 with a sweep of -90 runs from the left side up
        // to the top. Middle builds no path and is drawn separately below.
        switch (outline) {
        case Outline::Single:
            path.addRoundedRect(R, r, r);
            break;
        case Outline::First:
            path.moveTo(R.bottomLeft());
            path.lineTo(R.left(), R.top() + r);
            path.arcTo(QRectF(R.left(), R.top(), 2 * r, 2 * r), 180, -90);
            path.lineTo(R.right() - r, R.top());
            path.arcTo(QRectF(R.right() - 2 * r, R.top(), 2 * r, 2 * r), 90, -90);
            path.lineTo(R.bottomRight());
            break;
        case Outline::Last:
            path.moveTo(R.topLeft());
            path.lineTo(R.left(), R.bottom() - r);
            path.arcTo(QRectF(R.left(), R.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
            path.lineTo(R.right() - r, R.bottom());
            path.arcTo(QRectF(R.right() - 2 * r, R.bottom() - 2 * r, 2 * r, 2 * r), 270, 90);
            path.lineTo(R.topRight());
            break;
        default:
            break;
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // A middle row gets only its two side lines; a full frame would draw a border between the
        // rows of one card.
        if (outline == Outline::Middle) {
            p.fillRect(R, outlineFill);
            if (outlineWidth > 0) {
                p.setPen(QPen(outlineBorder, outlineWidth));
                p.drawLine(R.topLeft(), R.bottomLeft());
                p.drawLine(R.topRight(), R.bottomRight());
            }
        } else {
            // Filling closes an open path by itself while stroking does not, so First and Last are
            // filled whole yet have no line at the joint.
            p.fillPath(path, outlineFill);
            if (outlineWidth > 0)
                p.strokePath(path, QPen(outlineBorder, outlineWidth));
        }
        p.restore();
    }
    if (selected)
        p.fillRect(rect(), QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::BookPage),
                                          AppDelegate::themeColor(QlTheme::Role::Text), 0.9));
    const QRectF r = contentRect();
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    const QColor back = AppDelegate::themeColor(QlTheme::Role::Background);
    // Having an editor as a direct child is what marks the row as being edited; there is no
    // separate flag to keep in step.
    const bool editing = !findChildren<NoteTextView *>(Qt::FindDirectChildrenOnly).isEmpty();
    if (contentBackground.isValid())
        p.fillRect(rect(), contentBackground);
    const QRectF pictureArea(r.left(), r.top(), CardPicture::shownWidth(paintDic, r.width()),
                             std::max(0.0, r.height()));
    // A picture comment's backing shows while its picture is still being made, and through its
    // clear parts; the blend lies over both.
    const bool backed = pictureBackground.isValid() && !paintDic.isEmpty();
    const QRectF pictureFrame = image.isNull() ? pictureArea : pictureRect();
    if (backed)
        p.fillRect(pictureFrame, pictureBackground);
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureFrame, image);
    } else if (!paintDic.isEmpty() && !backed) {
        // Holds the picture's place until installPicture() delivers it, at the shown width and the
        // content's full height.
        p.fillRect(pictureArea, QlTheme::blend(back, text, 0.9));
    }
    if (blendShown && blendColor.isValid() && (!image.isNull() || backed)) {
        p.save();
        // Multiplying leaves black as it is and turns white into the blend colour: where an opaque
        // blendColor has 200, 255 becomes 200 and 100 becomes 78. Without the restore, the layers
        // that follow would be multiplied too.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(pictureFrame, blendColor);
        p.restore();
    }
    if (!draftNoteId.isEmpty()) {
        // The draft map's thumbnail fills the band below the link text.
        const double w = r.width();
        // The band has a 16:9 shape, capped at 160 high: content 240 wide gives 135, content 320
        // wide would give 180 and gets 160.
        const QRectF band(r.left(), r.bottom() - std::min(w * 9 / 16, 160.0), w,
                          std::min(w * 9 / 16, 160.0));
        if (!draftImage.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Fits the whole thumbnail into the band at its left edge: 800 by 600 in a band of 320
            // by 160 is drawn about 213 by 160.
            const QSizeF fit = QSizeF(draftImage.size()).scaled(band.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(band.left(), band.top(), fit.width(), fit.height()), draftImage);
        } else {
            p.fillRect(band, QlTheme::blend(back, text, 0.95));
        }
    }
    // The document is left out while an editor is open, since the editor's background is not
    // filled and the words would show twice.
    if (document && !editing) {
        if (textBackground.isValid())
            p.fillRect(QRectF(r.left(), r.top(), r.width(), std::max(0.0, r.height())), textBackground);
        p.save();
        p.translate(r.topLeft());
        QAbstractTextDocumentLayout::PaintContext ctx;
        // Rich text's runs without a colour read black, as on its light backing it is edited.
        ctx.palette.setColor(QPalette::Text, textBackground.isValid() ? QColor(Qt::black) : text);
        // The clip is in the document's own coordinates, so it starts at 0, 0 after the
        // translation, with 10 to spare at the foot.
        ctx.clip = QRectF(0, 0, r.width(), r.height() + 10);
        document->documentLayout()->draw(&p, ctx);
        p.restore();
    }
    // The placeholder needs an empty row: no document or one without text, and no open editor.
    if (!placeholder.isEmpty() && !editing && (!document || document->isEmpty())) {
        p.setFont(placeholderFont);
        p.setPen(QlTheme::blend(text, back, 0.3));
        // At least 24 high, so that the words are centred on a usable line even where the content
        // is lower.
        p.drawText(QRectF(r.left(), r.top(), r.width(), std::max(24.0, r.height())),
                   Qt::AlignLeft | Qt::AlignVCenter, placeholder);
    }
    if (!reviewSketchImage.isNull()) {
        const QRectF band = reviewSketchRect();
        // In the collapsed strip the height usually decides: a drawing of 1000 by 500 becomes 100
        // by 50 in a strip 320 wide, and 320 by 160 once expanded.
        const QSizeF fit = QSizeF(reviewSketchImage.size()).scaled(band.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(band.topLeft(), fit), reviewSketchImage);
    }
    // Painted only while no player widget is there, which would cover the same content. The radius
    // of 15 is half the bar's height and rounds its ends fully.
    if (audio && !audioView) {
        const QRectF bar(r.left(), r.top() + (r.height() - 30) / 2, std::min(r.width(), 240.0), 30);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QlTheme::blend(back, text, 0.85));
        p.drawRoundedRect(bar, 15, 15);
        p.setPen(text);
        p.drawText(bar.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("▶  ♪"));
    }
    if (videoFlag) {
        p.setPen(AppDelegate::themeColor(QlTheme::Role::Tint));
        p.drawText(QRectF(width() - 30, 0, 30, 30), Qt::AlignCenter, QStringLiteral("▶"));
    }
    if (highlightLineShown) {
        QColor c = QlTheme::blend(back, text, 0.6);
        c.setAlphaF(0.5);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The line stands in the left inset, from 28 to 31 in a plain row, and follows the row's
        // height, not the content's.
        p.drawRoundedRect(QRectF(r.left() - 12, 5, 3, std::max(0, height() - 10)), 1.5, 1.5);
    }
    if (hrLineShown) {
        const QColor line = hrLineColor.isValid() ? hrLineColor : QlTheme::blend(back, text, 0.8);
        p.fillRect(QRectF(r.left(), height() - 1, r.width(), hrLineThick ? 2 : 1), line);
    }
    // Both veils come last, so they dim everything painted above. Child widgets paint after their
    // parent, so buttons, an open editor and a web view are not dimmed.
    if (grayShown) {
        QColor g = AppDelegate::themeColor(QlTheme::Role::Disable);
        g.setAlphaF(0.2);
        p.fillRect(rect(), g);
    }
    if (readOnlyShown) {
        QColor g = AppDelegate::themeColor(QlTheme::Role::BookPage);
        g.setAlphaF(0.2);
        p.fillRect(rect(), g);
    }
}

void NoteCardCell::mousePressEvent(QMouseEvent *event)
{
    // Any mouse button toggles the drawing, and the whole band reacts, not only the part the
    // drawing fills.
    if (m_card && kind == Kind::Review && !reviewSketchImage.isNull() &&
        reviewSketchRect().contains(event->position())) {
        m_card->toggleReviewSketch(indexPath);
        event->accept();
        return;
    }
    // Comes before editing, so a press on a hot word opens it even in an editable row. The call
    // acts as well as tests, so it must stay last in the condition.
    if (m_card && paintDic.isEmpty() && event->button() == Qt::LeftButton && document &&
        (kind == Kind::Title || kind == Kind::Excerpt || kind == Kind::Comment) &&
        m_card->openHotWordInText(this, event->position())) {
        event->accept();
        return;
    }
    // A picture row's presses are the card's gestures (its image menu), not text editing.
    if (m_card && editable && paintDic.isEmpty() && event->button() == Qt::LeftButton &&
        (kind == Kind::Title || kind == Kind::Excerpt || kind == Kind::Comment || kind == Kind::AddRow)) {
        // The press both opens the editor and sets its caret: at 100, 30 in the row, with the
        // editor at 40, 5, the caret goes to the character at 60, 25. When no editor is given, the
        // press goes on to QWidget, which ignores it and so leaves it to the parent.
        if (NoteTextView *view = m_card->beginEditingRow(indexPath)) {
            const QPointF local = QPointF(event->position()) - view->geometry().topLeft();
            view->setTextCursor(view->cursorForPosition(local.toPoint()));
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

// ----- CardHeaderView -----

CardHeaderView::CardHeaderView(const QString &title, const QColor &background,
                               const QColor &textColor, QWidget *parent)
    : QWidget(parent), m_title(title), m_background(background), m_text(textColor)
{
    // An untitled header still needs a name for screen readers.
    setAccessibleName(title.isEmpty() ? QStringLiteral("Card section") : title);
}

void CardHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Without a title the header is a plain band of colour.
    if (m_title.isEmpty())
        return;
    QFont f = font();
    f.setPointSizeF(16);
    p.setFont(f);
    p.setPen(m_text);
    // The title's place is fixed: the header must be at least 24 + 25 = 49 high to show it whole,
    // and words wider than 200 are cut off.
    p.drawText(QRectF(20, 24, 200, 25), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}
