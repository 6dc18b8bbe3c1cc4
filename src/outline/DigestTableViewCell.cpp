// SPDX-License-Identifier: AGPL-3.0-or-later
// The row as a record: its parts, the binding of a note, layout at any height and width,
// selection and hover looks, and painting.
#include "DigestTableViewCell.h"

#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>

#include "DigestTableView.h"
#include "RowComments_p.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/ui/Button.h>
#include <platform/ui/WidgetPartAccessible.h>
#include <widgets/AudioButton.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace rowtheme {

// Gives an empty name while there is no application delegate, so callers can pass the result on
// without a null check.
QString themeName()
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QString();
}

// Looks the theme up at the moment of the call. Colours fetched while painting therefore follow a
// theme change at the next repaint, while those stored by bind(), such as the text colours and the
// strip colour, stay as they are until the note is bound again.
QColor color(QlTheme::Role role)
{
    return QlTheme::color(role, themeName());
}

} // namespace rowtheme

using rowtheme::color;
using Role = QlTheme::Role;

namespace {

// The tick box of a row in a list that ticks rows: a check box of its own, so a screen reader
// says it can be ticked (the bus carries no "checkable" state for a list item) and ticks the
// row as a click on the box does.
class TickBoxAccessible final : public WidgetPartAccessible, public QAccessibleActionInterface
{
public:
    // The QPointer turns null when the row is destroyed, and isValid() and text() test it before
    // they touch the row.
    explicit TickBoxAccessible(DigestTableViewCell *row) : WidgetPartAccessible(row), m_row(row) {}

    // Worked out afresh at each call because the object is registered once and stays registered
    // after the list stops ticking rows; from then on it reports itself invalid.
    bool isValid() const override { return m_row && m_row->showsTickBox(); }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && m_row ? DigestTableViewCell::tr("Tick") : QString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Rounds outwards to whole pixels, so the reported box covers the drawn one. A box from y
        // 13.5 to 31.5 is reported as 13 to 32, 19 pixels high.
        const QRect r = m_row->tickBoxFrame().toAlignedRect();
        return QRect(m_row->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Must come before the row is read below: isValid() also stands for the null check of
        // m_row.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        s.checked = m_row->ticked();
        s.invisible = s.offscreen = !m_row->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters with two base classes: the caller turns the void pointer straight back
        // into a QAccessibleActionInterface, which does not start at the same address as this
        // object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // Toggle and press do the same thing, as both are offered by actionNames(). A request that
        // arrives after ticking has ended, or after the row is gone, does nothing.
        if ((name == toggleAction() || name == pressAction()) && isValid())
            m_row->tapTickBox();
    }

private:
    QPointer<DigestTableViewCell> m_row;
};

// Rows are read as list items; their names are their titles or excerpts. A row of a list that
// ticks rows says whether it is ticked, and holds its tick box after its own controls.
class RowAccessible final : public QAccessibleWidget
{
public:
    explicit RowAccessible(DigestTableViewCell *row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    // The tick box was registered with QAccessible under an id, so it does not go away with this
    // object; it has to be removed by that id, or it would stay registered after its row.
    ~RowAccessible() override
    {
        if (m_tick)
            QAccessible::deleteAccessibleInterface(m_tick);
    }
    // The cast relies on rowAccessible(), which builds this class for objects reported under the
    // DigestTableViewCell class name.
    DigestTableViewCell *row() const { return static_cast<DigestTableViewCell *>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The row the list marks as its current note, as a screen reader should hear it.
        s.selectable = true;
        // The row has two selected looks, one for the excerpt and one for the whole note, and
        // updateHitAt() turns on at most one of them. Either counts as selected here.
        s.selected = row()->highlightSelected() || row()->noteSelected();
        if (row()->showsTickBox()) {
            s.checkable = true;
            s.checked = row()->ticked();
        }
        return s;
    }
    // The tick box is painted by the row and is no child widget, so the base class does not count
    // it. It takes the index after the last real child: with three child controls it is child 3
    // and the count is 4. child() and indexOfChild() must keep to the same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + (row()->showsTickBox() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        return index == own && row()->showsTickBox() ? tick() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Looks at m_tick directly, not through tick(), so that asking for an index does not
        // create the box. Once the list stops ticking the answer is -1, in step with childCount().
        if (m_tick && child == QAccessible::accessibleInterface(m_tick))
            return row()->showsTickBox() ? QAccessibleWidget::childCount() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Tested before the base class, which knows about child widgets and would not find a
        // painted box.
        if (row()->showsTickBox() && tick()->rect().contains(x, y))
            return tick();
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface *tick() const
    {
        // Made on first request and then found again by its id, with 0 meaning not made yet. The
        // field is mutable because the const query methods above end up here.
        if (!m_tick)
            m_tick = QAccessible::registerAccessibleInterface(new TickBoxAccessible(row()));
        return QAccessible::accessibleInterface(m_tick);
    }

private:
    mutable QAccessible::Id m_tick = 0;
};

// Qt offers each factory a class name and an object. Null for anything else lets Qt go on to other
// factories or to the class's base types.
QAccessibleInterface *rowAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("DigestTableViewCell") && object && object->isWidgetType())
        return new RowAccessible(static_cast<DigestTableViewCell *>(object));
    return nullptr;
}

double baseFontSize()
{
    // Falls back to 15 while there is no application delegate.
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->baseFontSize() : 15;
}

// The image that a fold marker state shows, drawn at the screen's scale.
QImage drawLevelPoint(int state)
{
    // Every row draws one of the three marks: made once per mark and colour, so rows share the
    // picture (and a PDF page embeds it once).
    const QColor fill = QlTheme::blend(color(Role::Text), color(Role::Background), 0.7);
    static QHash<std::pair<int, QRgb>, QImage> made;
    // The blended colour is part of the key, so after a theme change the marks are drawn anew and
    // not served in the old colour.
    const std::pair<int, QRgb> key{state, fill.rgba()};
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    // The image is 60 by 50 pixels but, with its pixel ratio of 2, is drawn in as 30 by 25 units;
    // the coordinates below are in those units, and so is the size of the marker frame set in
    // bind().
    const qreal scale = 2;
    QImage image(QSize(30, 25) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The states match m_levelPointTag: 0 is a dot for a note without children, 1 a triangle
    // pointing down for an unfolded note, 2 a triangle pointing right for a folded one. Another
    // state would give a fully transparent image.
    if (state == 0) {
        p.drawEllipse(QRectF(12, 9, 6, 6));
    } else if (state == 1) {
        p.drawPolygon(QPolygonF({QPointF(8, 8), QPointF(15, 16), QPointF(22, 8)}));
    } else if (state == 2) {
        p.drawPolygon(QPolygonF({QPointF(11, 5), QPointF(19, 12), QPointF(11, 19)}));
    }
    p.end();
    made.insert(key, image);
    return image;
}

} // namespace

// Builds the child controls and fixed parts that the row keeps through its reuse for different
// notes. The sizes given here hold until a note is bound and laid out.
DigestTableViewCell::DigestTableViewCell(QWidget *parent) : QWidget(parent)
{
    // The accessibility factory serves the whole process, so it is installed once, when the first
    // row is made; the static initialiser sees to that.
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt no longer clears the area before paintEvent(), which must then cover the whole row
    // itself. setContentColor() takes the attribute back when the row's colour is see-through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(500, kInitialHeight);
    m_boundFrame = QRectF(22, 4, 436, 139);

    m_levelBtn = new Button(this);
    m_levelBtn->setAccessibleName(tr("Fold or unfold the note's children"));
    // The buttons inside a row do not take keyboard focus, so a click on one leaves the focus
    // where it was.
    m_levelBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_levelBtn, &QAbstractButton::clicked, this, [this] { levelClick(); });

    m_mediaBtn = new AudioButton(this);
    m_mediaBtn->setAccessibleName(tr("Play the note's audio"));
    m_mediaBtn->setFocusPolicy(Qt::NoFocus);
    m_mediaBtn->hide();
    connect(m_mediaBtn, &QAbstractButton::clicked, this, [this] { mediaBtnClicked(m_mediaBtn); });

    m_pageNoView = new QWidget(this);
    m_pageNoView->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    m_noteLabel.kind = RowPart::Kind::Label;
    m_highlightLabel.kind = RowPart::Kind::Label;
    m_highlightImg.kind = RowPart::Kind::Picture;
    m_highlightLabelMin.kind = RowPart::Kind::Label;
    m_highlightLabelMin.maxLines = 1;
    m_highlightLabelMin.text.setSingleLine(true);
    m_highlightImgMin.kind = RowPart::Kind::Picture;
    m_highlightImgMin.aspectFit = true;
}

// Brings the seven fixed parts back to an empty, hidden state so that nothing of the former note
// shows through. The loop makes them all plain labels, which is why the settings of the special
// parts are given back after it.
void DigestTableViewCell::resetParts()
{
    for (RowPart *part : {&m_noteLabel, &m_noteLabelPrompt, &m_commentLabelPrompt, &m_highlightLabel,
                          &m_highlightImg, &m_highlightLabelMin, &m_highlightImgMin}) {
        // As a new part (its text keeps only its line setting, which each part keeps for good).
        part->kind = RowPart::Kind::Label;
        part->tag = 0;
        part->frame = QRectF();
        part->hidden = true;
        part->background = QColor();
        part->text.setPlain(QString(), QFont(), QColor());
        part->hotWordLabel = false;
        part->hotWords.clear();
        part->maxLines = 0;
        part->image = QImage();
        part->renderKey.clear();
        part->shadow = false;
        part->videoMark = false;
        part->aspectFit = false;
        part->audioHash.clear();
        part->audioBar = false;
        for (QPainterPath *path : {&part->frameOutline, &part->textOutlines, &part->wordHints, &part->underlines,
                                   &part->masks, &part->textFill, &part->searchMarks})
            *path = QPainterPath();
        part->maskFill = QColor();
        part->maskLayerFill = QColor();
        part->groupLabels.clear();
    }
    // These repeat what the constructor sets. A change to the kind, line limit or fit of a part
    // there has to be made here too, or rows would behave differently after their first reuse.
    m_highlightImg.kind = RowPart::Kind::Picture;
    m_highlightLabelMin.maxLines = 1;
    m_highlightImgMin.kind = RowPart::Kind::Picture;
    m_highlightImgMin.aspectFit = true;
}

// Strips the row of everything tied to its note so that setNote() can start from scratch. The list
// in m_table is kept, as the row stays with it.
void DigestTableViewCell::prepareForReuse()
{
    // Comes first so that no delayed call meant for the old note runs against the state of the
    // next one.
    DelayedCall::cancelAll(this);
    // Results of renders asked for the note shown before are dropped.
    ++m_generation;
    // Without this, setNote() would take the same note, or a second null, for already bound and
    // return early, leaving the row with the emptied parts.
    m_bound = false;
    m_note = nullptr;
    m_measuredHeights.reset();
    m_measuredParts.reset();
    m_partMeasures.reset();
    m_hasReferences = false;
    m_highlightSel = false;
    m_noteSel = false;
    m_backColor = QColor();
    m_cardBorderWidth = 0;
    m_hover = false;
    m_lockDoubleClick = false;
    m_swipeOffset = 0;
    m_deleteViewShown = false;
    m_placeholder = false;
    m_dropFrame = false;
    m_due = false;
    m_cardRadius = 8;
    m_foldedLine = false;
    resetParts();
    // The buttons are child widgets made for the old note's comments. They are deleted before the
    // list of them is cleared, since the list holds bare pointers.
    for (const auto &[button, index] : std::as_const(m_audioButtons))
        delete button;
    m_audioButtons.clear();
    m_comments.clear();
    m_linkDecorations.clear();
    m_hotWordsMap.clear();
    m_linkNotesMap.clear();
    m_subLabelMap.clear();
    m_rangesOfHotWords.clear();
    m_lastLabelClick = nullptr;
    m_lastLabelClickIndex = 0;
    m_lastNoteSubIndex = 0;
    m_menu.reset();
    m_lastContextMenuRect = QRectF();
    m_floatLinkNoteId.clear();
    m_flashLinkId.clear();
    m_maskOnView = nullptr;
    m_maskOnNote = nullptr;
    m_maskRange = {-1, 0};
    m_maskRect = QRectF();
    m_dragPath = QPainterPath();
    m_draggingMaskRects.reset();
    m_draggingMaskRectsIndex = -1;
    m_draggingMaskRectsResize = false;
    // The check that stopped the spin of the old note's playing was cancelled with the rest.
    m_mediaBtn->stopSpin();
    m_mediaBtn->hide();
}

// Says whether the row may be handed to another note now. It may not while a mask is being made,
// mask rectangles are being dragged or its menu is open, because prepareForReuse() would drop that
// state in the middle of the action.
bool DigestTableViewCell::canBeReused() const
{
    return !m_maskOnView && !m_draggingMaskRects && !(m_menu && m_menu->isVisible());
}

DigestTableViewCell::~DigestTableViewCell()
{
    // A delayed call still waiting for this row would otherwise run on a destroyed object.
    DelayedCall::cancelAll(this);
}

// Ties the row to its list. The methods here test m_table before using it, as it is null before
// this call and again after the row has lost its parent.
void DigestTableViewCell::initCell(DigestTableView *list)
{
    m_table = list;
    m_cardRadius = 8;
}

void DigestTableViewCell::changeEvent(QEvent *event)
{
    // A row that leaves its window forgets its list, so late callbacks find none.
    if (event->type() == QEvent::ParentChange && !parentWidget()) {
        // Qt sends ParentChange after the parent has changed, so a null parent here means the row
        // was taken out. A move to another parent keeps the list and the pending calls.
        DelayedCall::cancelAll(this);
        m_table = nullptr;
    }
    QWidget::changeEvent(event);
}

// A row without a list works on the global model tool.
std::shared_ptr<QlModelTool> DigestTableViewCell::tool() const
{
    return m_table ? m_table->modelTool() : QlModelTool::globalInstance();
}

// While bind() runs, this returns the copy it took at its start, so the methods it calls measure
// with the same numbers. At other times the measures are worked out anew from the list, the
// present width and the note's level.
RowMetrics DigestTableViewCell::metrics() const
{
    if (m_bindingMetrics)
        return *m_bindingMetrics;
    RowMetrics m = RowMetrics::forList(m_table, 0);
    m.rowWidth = width();
    m.indent = m_note ? getLevelWidth(m_note) : 0;
    return m;
}

// Depends on the note's depth and on the width of the list's viewport, not on the row's own width.
// Without a list or a note there is no indentation.
double DigestTableViewCell::getLevelWidth(QlBookNote *note) const
{
    if (!m_table || !note)
        return 0;
    return RowMetrics::levelWidth(m_table->getNoteLevel(note->noteid()), m_table->viewport()->width());
}

int DigestTableViewCell::commentCount() const
{
    return m_note ? int(m_note->notes().size()) : 0;
}

QImage DigestTableViewCell::levelPointImage(int state)
{
    return drawLevelPoint(state);
}

// Tells listeners that this row's note became the active one, but only while a popup editor is
// open on a different note. An empty id means that no editor is open.
void DigestTableViewCell::checkActiveNoteCard()
{
    if (!m_table || !m_note)
        return;
    const QString open = m_table->host()->popupEditorNoteId();
    if (open.isEmpty() || open == m_note->noteid())
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ActiveDigestNote"), this,
        {{QStringLiteral("noteid"), m_note->noteid()}, {QStringLiteral("topicid"), m_note->topicid()}});
}

// ----- Binding -----

void DigestTableViewCell::setNote(QlBookNote *note)
{
    // m_bound tells a fresh row from one already bound to null, as m_note is null in both; so the
    // first call with null still names the row as empty. Binding the same note again changes
    // nothing, even if its content was edited, until prepareForReuse() clears the flag.
    if (m_bound && note == m_note)
        return;
    m_bound = true;
    m_note = note;
    m_backColor = QColor();
    if (!note) {
        m_boundAlpha = 0;
        setAccessibleName(tr("Empty row"));
        update();
        return;
    }
    m_boundAlpha = 1;
    // Has to run before the name is chosen, because the name may come from the label texts it
    // fills, and before layoutRow(), which starts from the frames it sets.
    bind();
    // The name is the first of these that is not empty: title, excerpt text, question line,
    // picture. The excerpt label counts only when shown, because bind() hides it without clearing
    // its text, which could still be that of an earlier binding. The question label gets a new
    // text at each binding and needs no such test.
    QString name = note->notetitle().trimmed();
    if (name.isEmpty())
        name = m_highlightLabel.hidden ? QString() : m_highlightLabel.text.string().trimmed().left(80);
    if (name.isEmpty())
        name = m_highlightLabelMin.text.string().trimmed().left(80);
    // A picture excerpt shows no text of its own: it is named for what it is, with the text
    // recognised in it when there is some.
    if (name.isEmpty() && !note->highlight_pic().isEmpty()) {
        // Line breaks and runs of spaces in the recognised text become single spaces, so the name
        // reads as one line of at most 80 characters.
        const QString seen = note->recognize_text().simplified().left(80);
        name = seen.isEmpty() ? tr("Picture excerpt") : tr("Picture excerpt: %1").arg(seen);
    }
    setAccessibleName(name.isEmpty() ? tr("Empty note") : name);
    layoutRow();
    update();
}

// Fills the parts from the note and stacks them from the top: title, excerpt, comments. Each block
// starts where the one before it ended. With a title 20 high, an excerpt of 60 and comments of 40,
// the excerpt starts at 24, the comments at 88, and the content is 132 high. What depends on the
// row's actual height, such as the folded look, is left to layoutRow().
void DigestTableViewCell::bind()
{
    QlBookNote *note = m_note;
    DigestTableView *list = m_table;
    // Raised at each binding, also for the same note at a new width, and before a picture is
    // requested below, so a render asked for earlier can be told from a current one.
    ++m_generation;
    // Emptied first because metrics() would otherwise hand back the held copy in place of
    // measuring again.
    m_bindingMetrics.reset();
    const RowMetrics m = metrics();
    m_bindingMetrics = m;
    // Clears the held measures however bind() is left. If they stayed, metrics() would go on
    // returning the old width and indentation after the row was resized.
    struct Unset
    {
        std::optional<RowMetrics> &metrics;
        ~Unset() { metrics.reset(); }
    } unset{m_bindingMetrics};
    const double W = width();
    m_maskOption = m.maskOption();
    // The first test counts for notes that are not flashcards; hasReference() counts for both.
    m_hasReferences = (!note->evernoteid().isEmpty() && !note->flashcard()) || note->hasReference();
    const bool uppercase = m.uppercaseTitles;
    const bool deck = list && list->deckMode();
    m_containerHidden = true;
    // The list measured the note's parts at these measures to size the row: placed at those
    // heights, its texts are laid out only when drawn or hit.
    const PartHeights parts = m_measuredParts && m_partMeasures && *m_partMeasures == m
                                  ? *m_measuredParts
                                  : partHeights(note, m);

    // Content box.
    const double indent = m.indent;
    // The 22 units before the box are the room of the fold marker. An indentation of 40 puts the
    // box at 62 and the marker, set further down, at 40.
    m_boundFrame = QRectF(22 + indent, m_boundFrame.y(), m.contentBoxWidth(), m_boundFrame.height());

    // Title.
    QString title = note->notetitle();
    // Upper case is applied to the shown copy; the note keeps its title as written.
    if (uppercase)
        title = title.toUpper();
    m_noteLabel.hidden = false;
    const int h = parts.title;
    const QColor textColor = m_toc && list && list->focusBookMode()
                                 ? QlTheme::blend(color(Role::Text), color(Role::OutlineColor1), 0.5)
                                 : color(Role::Text);
    QFont titleFont = m.titleFont;
    if (title.isEmpty())
        titleFont.setPointSizeF(baseFontSize() + 1);
    m_noteLabel.text.setPlain(title, titleFont, textColor);
    // A title without measured height still gets a frame of the default height. The frame is
    // adjusted twice more below: for an empty title, and in width for the audio button.
    m_noteLabel.frame = QRectF(16, 2, m.titleWidth(), h == 0 ? getDefaultHeight() : h);
    // The space the title takes, with a gap of 4 below it: 20 becomes 24. Without a title 8 units
    // remain above the excerpt.
    const double titleBlock = h ? h + 4 : 8;

    // Reset of the excerpt and question parts.
    for (RowPart *part : {&m_highlightImg, &m_highlightLabel, &m_highlightImgMin, &m_highlightLabelMin}) {
        part->hidden = true;
        part->image = QImage();
        part->hotWords.clear();
    }
    m_highlightViewHidden = true;
    m_highlightHeaderHidden = true;
    m_rangesOfHotWords.clear();
    m_highlightImg.videoMark = false;

    // Excerpt.
    const int H = parts.excerpt;
    const bool textFirst = note->textFirst();
    const QVariantMap picture = note->highlight_pic(textFirst);
    const QSizeF pictureSize = picture.value(QStringLiteral("size")).toSizeF();
    // A picture counts only if it has a paint entry and neither side is zero. If it counts it
    // takes the place of the excerpt text; if not, the text is tried.
    const bool showsPicture = picture.contains(QStringLiteral("paint")) && pictureSize.width() != 0 &&
                              pictureSize.height() != 0;
    // The height of 0 is provisional. The excerpt height with its gap replaces it below, once
    // picture or text has been dealt with.
    m_highlightViewFrame = QRectF(22, titleBlock, m.highlightViewWidth(), 0);
    if (showsPicture) {
        requestExcerptPicture(picture, H);
    } else if (!getNoteHighlight(note).isEmpty()) {
        const bool maskEmphasis = list && list->maskEmphasis;
        const AttributedString excerpt =
            note->highlight_text_attribute(m.highlightFont, maskEmphasis ? m_maskOption : 0);
        // The host may return the excerpt with its hot words marked, together with their ranges.
        // Without a list the map is empty, so there are no ranges and the excerpt is shown as it
        // is.
        const QVariantMap found =
            list ? list->host()->processHotwords(
                       excerpt, rowtext::defaultAttributes(m.highlightFont, textColor), false)
                 : QVariantMap();
        m_rangesOfHotWords = found.value(QStringLiteral("rangeList")).toList();
        const QVariant shown = found.value(QStringLiteral("attributeString"));
        m_highlightLabel.text.setAttributed(shown.canConvert<AttributedString>()
                                                ? shown.value<AttributedString>()
                                                : excerpt,
                                            m.highlightFont, textColor);
        m_highlightLabel.background = QColor();
        // The background is meant for rich text under the Gray theme; in other cases the label has
        // none, which the line above makes sure of.
        if (!note->highlight_text_rtf().isEmpty() && rowtheme::themeName() == QLatin1String("Gray"))
            m_highlightLabel.background = color(Role::HighlightBlend);
        m_highlightLabel.frame = QRectF(8, 2, m.highlightLabelWidth(), H);
        m_highlightLabel.hidden = false;
        // Called last, when the label has its final text, font and frame.
        generateTextCoordsForLabel(&m_highlightLabel);
    }

    // Question line of the folded row.
    const QVariant question = note->autoQuestionPart(textFirst);
    // The type of the variant decides: a string becomes the folded row's question line, and
    // anything else leaves the label hidden with an empty text.
    if (question.typeId() == QMetaType::QString) {
        QString q = question.toString();
        if (uppercase)
            q = q.toUpper();
        const AttributedString a = highlightTextAttributeOf(q, m.questionFont, m_maskOption);
        // The attributed text is kept only if it contains a double asterisk and m_toc is off;
        // otherwise its characters are shown plain. If the conversion gives nothing, the trimmed
        // question is used, so the line does not go blank because of it.
        if (!a.isEmpty()) {
            if (!m_toc && a.string().contains(QLatin1String("**")))
                m_highlightLabelMin.text.setAttributed(a, m.questionFont, textColor);
            else
                m_highlightLabelMin.text.setPlain(a.string(), m.questionFont, textColor);
        } else {
            m_highlightLabelMin.text.setPlain(q.trimmed(), m.questionFont, textColor);
        }
        m_highlightLabelMin.hidden = false;
    } else {
        m_highlightLabelMin.text.setPlain(QString(), m.questionFont, textColor);
    }

    // Excerpt box.
    const double K = H > 0 ? H + 4 : 0;
    m_highlightViewFrame = QRectF(22, titleBlock, m.highlightViewWidth(), K);
    m_highlightHeaderFrame = QRectF(16, titleBlock + 5, 3, K - 10);
    // An empty title gets the strip above the excerpt and 10 units into it as its frame. With a
    // title block of 8 that is 18 high.
    if (title.isEmpty())
        m_noteLabel.frame = QRectF(16, 0, m_noteLabel.frame.width(), m_highlightViewFrame.y() + 10);

    // Comments.
    const int C = parts.comments;
    // Each button carries an index into m_comments, which means nothing once the comments are
    // rebuilt. Buttons and comments are therefore thrown away together, before the container is
    // filled again.
    for (const auto &[button, index] : std::as_const(m_audioButtons))
        delete button;
    m_audioButtons.clear();
    m_comments.clear();
    m_linkDecorations.clear();
    const double y = titleBlock + K;
    if (C != 0) {
        m_containerFrame = QRectF(22, y, m.commentContainerWidth(), C);
        fillNoteContainer(note);
        m_containerHidden = false;
        m_rowHeightSoFar = y + C + 2;
    } else {
        // The container stays hidden, as set at the start. The zero height also matters: with no
        // comments, layoutRow() reads it as the sign to keep the container hidden when the row
        // unfolds.
        m_containerFrame = QRectF(22, y, m.commentContainerWidth(), 0);
        m_rowHeightSoFar = y;
    }

    // Prompts.
    for (RowPart *prompt : {&m_noteLabelPrompt, &m_commentLabelPrompt}) {
        // The prompts are dots that stay hidden here; refreshPromptVisibility() decides when they
        // appear.
        QFont f = font();
        f.setPointSizeF(prompt == &m_commentLabelPrompt ? baseFontSize() + 1 : 16);
        prompt->text.setPlain(QStringLiteral("\u2022\u2022\u2022"), f, color(Role::Tint));
        prompt->hidden = true;
    }

    // Indentation, colour strip, fonts.
    m_backFrame = QRectF(indent, 0, W - indent, height());
    m_rowHeightSoFar += 2;
    // The transparent fallback lets paintEvent() leave the strip out by looking at the colour's
    // alpha.
    m_stripColor = QlHighlightStyle::highlightColor(note->highlight_style(), QColor(Qt::transparent),
                                                    rowtheme::themeName());
    m_stripShown = !deck;
    m_pageNoVisible = true;

    double boxWidth = m.contentBoxWidth();
    // A sorted list does not show the tree: its rows have a box 21 units narrower, no fold marker,
    // and a separator that starts at the text and not at the indentation.
    if (list && list->sortType > 0)
        boxWidth -= 21;
    // The box is set a second time because its height is known only now, when title, excerpt and
    // comments have been added up.
    m_boundFrame = QRectF(22 + indent, m_boundFrame.y(), boxWidth, m_rowHeightSoFar);

    // Fold marker.
    m_levelPointHidden = (list && list->sortType > 0) || deck;
    // Taken from the box before a narrow deck moves it, so the marker keeps to the indentation. A
    // box at 62 gives a marker from 40 to 70.
    m_levelPointFrame = QRectF(m_boundFrame.x() - 22, 10, 30, 25);
    // The number picks the mark drawn by drawLevelPoint(): 0 without children, 1 unfolded, 2
    // folded. The button is enabled only when there is something to fold.
    m_levelPointTag = m_hasChildren ? (note->_mindclose() ? 2 : 1) : 0;
    m_levelBtn->setEnabled(m_hasChildren);
    m_levelBtn->setAccessibleName(m_levelPointTag == 2 ? tr("Unfold the note's children")
                                                       : tr("Fold the note's children"));

    // Separator.
    if (!list || list->sortType <= 0)
        m_topBorder = QRectF(indent, 0, W - indent, 1);
    else
        m_topBorder = QRectF(m_boundFrame.x() + 16, 0, m_boundFrame.width() - 20, 1);
    m_topBorderHidden = deck;

    // Excerpt visibility.
    const bool hasText = !note->highlight_text().isEmpty() && !note->autoTitleMode();
    m_highlightViewHidden = !(showsPicture || hasText);
    m_highlightHeaderHidden = m_highlightViewHidden;
    // layoutRow() works out again whether the bar is hidden but leaves this alpha alone. The bar
    // is painted only if both allow it, so in a deck it stays away even when the row is unfolded.
    m_highlightHeaderAlpha = deck || (!showsPicture && !hasText) ? 0 : 1;

    // Audio.
    const bool audio = !note->getAudioLst().isEmpty();
    // Replaces the width given above, leaving 32 for margins and 44 more for the audio button. A
    // box 436 wide gives the title 404, or 360 with audio.
    m_noteLabel.frame.setWidth(m_boundFrame.width() - 32 - (audio ? 44 : 0));
    m_mediaVisible = audio;
    m_mediaFrame = QRectF(W - 35, 20, 35, 35);
    // The play symbol in the tint, as the button shows once a playing stopped: a blank image
    // left an empty circle on every folded row with audio.
    if (audio)
        m_mediaBtn->showPlaying(false);

    buildBadges();

    if (deck && W <= 450)
        m_boundFrame.moveLeft(5);
}

// ----- Layout -----

bool DigestTableViewCell::isFolded() const
{
    // The row counts as folded when its height, less the extra height for selection, is at or
    // below the folded height. Between a folded 30 and a full 120, a row 75 high is at 0.5 and so
    // unfolded, while one 30 high is at 0 and folded.
    if (!m_note)
        return false;
    double maxH = 0;
    double minH = 0;
    const OutlineRow *row = nullptr;
    if (m_table) {
        const TableIndex index = m_table->indexPathForCell(this);
        row = m_table->rowFromIndexPath(index);
    }
    // The heights come from the cheapest source at hand: the list's record of the row, then the
    // pair measured for this row, and only then a fresh measurement of the note.
    if (row) {
        maxH = row->maxHeight;
        minH = row->minHeight;
    } else if (m_measuredHeights) {
        maxH = m_measuredHeights->first;
        minH = m_measuredHeights->second;
    } else {
        const RowMetrics m = metrics();
        maxH = getHeight(m_note, m, 0);
        minH = getHeight(m_note, m, 1);
    }
    const double sel = m_table ? m_table->getCellSelHeight(const_cast<DigestTableViewCell *>(this)) : 0;
    // With equal heights the division below would be by zero. Such a row counts as folded only
    // when it is lower than that one height.
    if (maxH == minH)
        return height() - sel < minH;
    const float r = float((height() - sel - minH) / (maxH - minH));
    return r <= 0;
}

void DigestTableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone, as when a row folds, skips the new binding and only lays the row
    // out. The test of the old width leaves out the first resize, which has no valid size before
    // it.
    if (m_note && event->oldSize().width() != event->size().width() && event->oldSize().width() > 0) {
        // A new width moves every part: bind again, with the search marks the binding clears
        // (the list's scroll bar coming or going changes the width of every row).
        bind();
        if (m_table)
            searchWords(m_table->searchWords());
    }
    layoutRow();
}

// Places what depends on the row's present height and chooses between the folded line and the full
// content. It runs after setNote() has bound a note and at each resize, and relies on the frames
// bind() left, so it must not run before bind() for a new note.
void DigestTableViewCell::layoutRow()
{
    if (!m_note) {
        m_boundAlpha = 0;
        return;
    }
    DigestTableView *list = m_table;
    const double W = width();
    const bool deck = list && list->deckMode();
    const bool hasTopic = list && !list->currTopic.isEmpty();

    // Folded line.
    const double X = m_noteLabel.frame.x();
    // The folded line runs from the title's left edge to 46 units before the end of the box. With
    // a box 436 wide and a title at 16 it is 374 wide, and a row 44 high leaves it 36.
    m_highlightViewMinFrame = QRectF(X, 4, m_boundFrame.width() - X - 46, height() - 8);
    m_highlightLabelMin.frame = QRectF(QPointF(0, 0), m_highlightViewMinFrame.size());
    m_highlightImgMin.frame = QRectF(m_highlightImgMin.frame.x(), 0,
                                     std::min(m_highlightViewMinFrame.width(), 400.0),
                                     m_highlightViewMinFrame.height());

    m_backFrame = QRectF(m_backFrame.x(), 0, W - m_backFrame.x(), height());
    const bool folded = isFolded();
    // May switch the prompts on using the m_foldedLine of the last layout. The call to
    // refreshPromptVisibility() further down settles them with the new state.
    updateHit();

    // m_mediaVisible alone is not enough, as it is cleared whenever the row is unfolded; the note
    // is asked again so that the button comes back on folding.
    const bool audio = m_mediaVisible || !m_note->getAudioLst().isEmpty();
    m_pageNoFrame = QRectF(W - 45, 16, 36, 36);
    if (!folded) {
        // Unfolded, the page badge has the right-hand corner to itself. Folded, the audio button
        // takes that place and the badge shows only on notes without audio.
        m_mediaVisible = false;
        m_pageNoVisible = true;
        m_foldedLine = false;
        m_noteLabel.hidden = false;
        m_containerHidden = m_comments.empty() && m_containerFrame.height() == 0;
        const QVariantMap picture = m_note->highlight_pic(m_note->textFirst());
        m_highlightViewHidden = picture.isEmpty() && m_note->highlight_text().isNull();
        // An excerpt that was given no height at binding stays hidden even if the note has a
        // picture or a text.
        if (!m_highlightViewHidden && m_highlightViewFrame.height() == 0)
            m_highlightViewHidden = true;
        m_highlightHeaderHidden = m_highlightViewHidden;
        m_pageNoFrame.moveTop(!deck && hasTopic ? 12 : 8);
        m_mediaFrame = QRectF(W - 35, 20, 35, 35);
        m_levelPointFrame.moveTop(10);
        m_cardRadius = 8;
    } else {
        m_mediaVisible = audio;
        m_pageNoVisible = !audio;
        m_noteLabel.hidden = true;
        m_highlightViewHidden = true;
        m_highlightHeaderHidden = true;
        m_containerHidden = true;
        m_foldedLine = true;
        m_pageNoFrame.moveTop(4);
        // The button is 10 smaller than the badge, so 26 square, and centred in the row: in a row
        // 44 high it starts at 9.
        const QSizeF size = m_pageNoFrame.size() - QSizeF(10, 10);
        m_mediaFrame = QRectF(QPointF(W - 35, (height() - size.height()) / 2), size);
        m_levelPointFrame.moveTop(6);
        m_cardRadius = 5;
    }
    m_cardBoundary = cardBoundaryPathBounds();

    // Page badge alpha.
    const double listWidth = list ? list->viewport()->width() : W;
    // The cases are tried in order. A deckSortMode() above 255 hides the badge; a list wider than
    // 450 that is not partly folded shows it in full; otherwise a deck hides it, a list with a
    // topic shows it at 0.8, and the rest hide it.
    if (list && list->deckSortMode() > 255)
        m_pageNoAlpha = 0;
    else if (listWidth > 450 && (!list || list->foldScale() >= 1))
        m_pageNoAlpha = 1;
    else
        m_pageNoAlpha = deck ? 0 : (hasTopic ? 0.8 : 0);
    // Comes after both branches above so that it overrides what they chose.
    if (list && list->host()->sideNotesReviewMode()) {
        m_pageNoVisible = false;
        m_mediaVisible = false;
    }

    refreshPromptVisibility(!folded);
    m_commentLabelPrompt.frame = QRectF(m_containerFrame.x() + 10, height() - m_boundFrame.y() - 16,
                                        m_containerFrame.width() - 20, 16);
    m_noteLabelPrompt.frame = QRectF(m_noteLabel.frame.x(), -9, m_noteLabel.frame.width(), 16);
    // The folded line and the prompts are laid out when drawn or hit: most rows never show them.

    if (deck && W <= 450)
        m_boundFrame.moveLeft(5);

    // Child controls.
    m_pageNoView->setGeometry(m_pageNoFrame.toRect());
    m_pageNoView->setVisible(m_pageNoVisible && m_pageNoAlpha > 0);
    m_mediaBtn->setGeometry(m_mediaFrame.toRect());
    m_mediaBtn->setVisible(m_mediaVisible);
    placeFoldButton();
    for (const auto &[button, index] : std::as_const(m_audioButtons)) {
        // A button without a comment to sit on is left alone. The frame is asked for only at this
        // point because it depends on the box, which a narrow deck has just moved.
        if (!button || index >= int(m_comments.size()))
            continue;
        button->setGeometry(rowRectOf(m_comments.at(index).get()).toRect());
        button->setVisible(!m_containerHidden);
    }
    update();
}

// Prompts appear on an unfolded, selected note that can be edited, outside mask mode and decks.
// The one for the title needs an empty title, the one for comments a note that is not empty.
// Without a list both are hidden.
void DigestTableViewCell::refreshPromptVisibility(bool unfolded)
{
    bool show = unfolded && !m_noteLabel.hidden && m_noteSel && m_table &&
                m_table->host()->isNoteEditable(m_note) && !m_table->maskMode &&
                !m_table->disableEdit && !m_table->deckMode() &&
                (!m_toc || !m_table->focusBookMode());
    m_noteLabelPrompt.hidden = !(show && m_note && m_note->notetitle().isEmpty());
    m_commentLabelPrompt.hidden = !(show && m_note && !m_note->isEmpty());
}

// An invalid colour counts as opaque because paintEvent() then uses the theme's own colour in its
// place.
void DigestTableViewCell::setContentColor(const QColor &c)
{
    m_contentColor = c;
    // Only a row that covers itself may skip the background under it; a clear row left opaque
    // would show whatever the window held there before.
    setAttribute(Qt::WA_OpaquePaintEvent, !c.isValid() || c.alpha() == 255);
    update();
}

// Never more than half the card's height, so the corners of a low card still meet. With a fold
// scale above 1 a card 12 high gets 6 and not 8. Without a list the scale is taken as 0.5, which
// gives at most 5.
double DigestTableViewCell::cardLookRadius() const
{
    const double fold = m_table ? m_table->foldScale() : 0.5;
    return std::min(cardBoundaryPathBounds().height() / 2, fold > 1 ? 8.0 : 5.0);
}

QColor DigestTableViewCell::cardLookEdgeColor() const
{
    return QlTheme::blend(color(Role::BookPage), color(Role::Text), m_due ? 0.7 : 0.9);
}

// The card's outline in row coordinates, used for the card itself and for the selection border. In
// a row 600 wide it runs from 30 to 550; in one 400 wide from 20 to 380. While editing, the wide
// card starts at 50 and still ends at 550, which makes room for the tick box on its left.
QRectF DigestTableViewCell::cardBoundaryPathBounds() const
{
    const double listWidth = m_table ? m_table->viewport()->width() : width();
    const double fold = m_table ? m_table->foldScale() : 0.5;
    QRectF r = QRectF(rect()).adjusted(30, fold > 1 ? 5 : 2, -30, fold > 1 ? -5 : -2);
    r.setWidth(r.width() + (listWidth > 450 ? -20 : 20));
    if (m_table && m_table->isEditing()) {
        r.setWidth(r.width() - 20);
        r.translate(20, 0);
    } else if (listWidth <= 450) {
        r.translate(-10, 0);
    }
    return r;
}

// ----- Selection and hover -----

void DigestTableViewCell::updateHit()
{
    // The row does not store its place; it asks the list each time, as rows change place when they
    // are reused.
    if (!m_table)
        return;
    updateHitAt(m_table->indexPathForCell(this));
}

void DigestTableViewCell::updateHitAt(TableIndex index)
{
    // A negative section means that the list does not know the row at this moment, so its looks
    // are left as they are.
    if (!m_table || index.section < 0)
        return;
    // While editing, only rows in the list's selection count. Outside editing the current row
    // counts too.
    const bool selected = m_table->isEditing()
                              ? m_table->isSelected(index)
                              : (m_table->selIndexPath() == index || m_table->isSelected(index));
    const bool ticked = showsTickBox() && selected;
    // Done even if the tick itself is unchanged, because the list may have started or stopped
    // ticking, which moves the fold button.
    placeFoldButton();
    if (ticked != m_ticked) {
        m_ticked = ticked;
        update();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            // This marks which state changed, not its new value; a screen reader then asks state()
            // for that. Hence m_ticked is set before the event is sent.
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
            // Row and box both report a checked state, so both send the event. If another factory
            // supplied the row's interface the cast gives null and only the row's own event goes
            // out.
            if (auto *rowFace = dynamic_cast<RowAccessible *>(QAccessible::queryAccessibleInterface(this))) {
                QAccessibleStateChangeEvent boxEvent(rowFace->tick(), changed);
                QAccessible::updateAccessibility(&boxEvent);
            }
        }
    }
    // The list's selectType() decides which look a selected row has: zero marks the excerpt,
    // anything else the whole note. The other look is switched off in the same step, so the two do
    // not show together.
    if (!selected) {
        selHighlight(false);
        selNote(false);
    } else if (m_table->selectType() != 0) {
        selHighlight(false);
        selNote(true);
    } else {
        selHighlight(true);
        selNote(false);
    }
}

// The one test for ticking. Painting, the place of the fold marker and its button, and
// accessibility go by it, so they change over together.
bool DigestTableViewCell::showsTickBox() const
{
    return m_table && m_note && m_table->isEditing() && m_table->allowsMultipleSelection();
}

QRectF DigestTableViewCell::tickBoxFrame() const
{
    // Beside the card of a deck row (which editing moves right to make room), else at the
    // row's left end, level with the first line, with the fold marker moved to its right.
    const bool deck = m_table && m_table->deckMode();
    // In a deck the box is centred on 22.5 from the top, or on the middle of a row lower than 45.
    // A row 30 high has its box from 6 to 24.
    if (deck)
        return QRectF(QPointF(25, std::min(22.5, height() / 2.0)) - QPointF(9, 9), QSizeF(18, 18));
    return QRectF(m_levelPointFrame.left() + 1, m_levelPointFrame.top() + 3.5, 18, 18);
}

void DigestTableViewCell::tapTickBox()
{
    if (!m_table || !showsTickBox())
        return;
    // As a click on the box: the list ticks or unticks this row alone, keeping the other ticks,
    // and tells whoever follows the ticks. (The list's tap is the single-choice path: it made
    // this row the only one ticked.)
    const TableIndex index = m_table->indexPathForCell(this);
    if (index.section >= 0)
        m_table->pressRow(index);
}

QRectF DigestTableViewCell::foldMarkerFrame() const
{
    // Ticking, the marker moves right of the tick box, into the room before the title.
    const bool deck = m_table && m_table->deckMode();
    // In a deck the marker is hidden and the box sits beside the card, so nothing has to move.
    return showsTickBox() && !deck ? m_levelPointFrame.translated(kTickShift, 0) : m_levelPointFrame;
}

void DigestTableViewCell::placeFoldButton()
{
    // The fold button takes clicks on the fold marker; a click on the tick box ticks the row.
    const QRectF marker = foldMarkerFrame();
    // The button is a strip as high as the row, ending 5 beyond the marker. With a marker from 40
    // to 70 and no ticking it covers 0 to 75. While ticking, the box lies from 41 to 59 and the
    // strip starts at 60, so clicks on the box reach the row. The lower bound of 0 rules out a
    // negative width.
    const int left = showsTickBox() ? int(std::ceil(tickBoxFrame().right())) + 1 : 0;
    m_levelBtn->setGeometry(QRect(left, 0, std::max(0, int(marker.right() + 5) - left), height()));
    m_levelBtn->setVisible(!m_levelPointHidden);
}

void DigestTableViewCell::paintTickBox(QPainter &p) const
{
    const QRectF box = tickBoxFrame();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(Role::Tint));
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        // The points are measured from the box's corner, so the mark moves with the box.
        p.drawPolyline(QPolygonF({o + QPointF(5, 9.5), o + QPointF(8, 12.5), o + QPointF(13, 6)}));
    } else {
        p.setPen(QPen(QlTheme::blend(color(Role::Text), color(Role::Background), 0.5), 1.2));
        p.setBrush(Qt::NoBrush);
        // The inset of 0.6 is half the pen's width, which keeps the ring inside the 18 by 18 box
        // and as large as the filled circle.
        p.drawEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    p.restore();
}

void DigestTableViewCell::selHighlight(bool on)
{
    if (m_highlightSel == on)
        return;
    m_highlightSel = on;
    // Drops what the list's fold cache holds under this note, as it was stored before the look
    // changed.
    if (m_table && m_note)
        m_table->foldCache().remove(m_note->noteid());
    update();
}

void DigestTableViewCell::selNote(bool on)
{
    // Needs the list, as a deck and a plain list mark a selected note differently: a deck with a
    // border of 2 around the card, a plain list with a tinted background.
    if (!m_table || m_noteSel == on)
        return;
    m_noteSel = on;
    const bool deck = m_table->deckMode();
    if (on) {
        m_cardBorderWidth = deck ? 2 : 0;
        m_backColor = deck ? QColor(Qt::transparent)
                           : QlTheme::blend(color(Role::Tint), color(Role::OutlineColor1), 0.15);
        refreshPromptVisibility(!m_foldedLine);
    } else {
        m_backColor = QColor();
        // Both prompts belong to the selected note, so they go with the selection without asking
        // the other conditions again.
        m_noteLabelPrompt.hidden = true;
        m_commentLabelPrompt.hidden = true;
        m_cardBorderWidth = 0;
    }
    if (m_note)
        m_table->foldCache().remove(m_note->noteid());
    update();
}

void DigestTableViewCell::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void DigestTableViewCell::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void DigestTableViewCell::levelClick()
{
    if (!m_table || !m_note)
        return;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // Puts the folding and what follows from it in one undo step. The undo manager may be missing;
    // the note is folded all the same, and a group is closed only if one could be opened.
    if (undo)
        undo->beginUndoGroup(QStringLiteral("mindmapToggle"),
                                 {{QStringLiteral("noteid"), m_note->noteid()},
                                  {QStringLiteral("topicid"), m_note->topicid()}});
    m_table->expandOrCollapseNote(m_note);
    if (undo)
        undo->endUndoGroup();
}

// ----- Parts -----

RowPart *DigestTableViewCell::viewWithTag(int tag) const
{
    // Finds the first comment part with the tag, or null. The part still belongs to m_comments, so
    // the pointer must not be kept past the next binding or reuse.
    for (const auto &part : m_comments) {
        if (part->tag == tag)
            return part.get();
    }
    return nullptr;
}

// Part frames are relative to their own container, and containers to the content box; this adds
// the origins up to row coordinates. With the box at (62, 4) and the excerpt box at (22, 24), a
// label at (8, 2) lies at (92, 30). Title and prompts sit in the box directly, and a part not
// named here is taken to be in the comment container.
QRectF DigestTableViewCell::rowRectOf(const RowPart *part) const
{
    if (!part)
        return {};
    QPointF origin = m_boundFrame.topLeft();
    if (part == &m_highlightLabel || part == &m_highlightImg)
        origin += m_highlightViewFrame.topLeft();
    else if (part == &m_highlightLabelMin || part == &m_highlightImgMin)
        origin += m_highlightViewMinFrame.topLeft();
    else if (part != &m_noteLabel && part != &m_noteLabelPrompt && part != &m_commentLabelPrompt)
        origin += m_containerFrame.topLeft();
    return part->frame.translated(origin);
}

QPointF DigestTableViewCell::rowPointToPart(const RowPart *part, QPointF rowPoint) const
{
    // The reverse of rowRectOf(): for a part at (92, 30) the row's point (100, 40) is the part's
    // (8, 10).
    return rowPoint - rowRectOf(part).topLeft();
}

// ----- Painting -----

const QImage &RowPart::imageAt(QSize pixels) const
{
    // Up to one and a half times the wanted size, in both directions, the picture is returned
    // unscaled. For a target 200 pixels wide that holds up to 300. An empty target also gets the
    // original.
    if (pixels.isEmpty() || (image.width() <= pixels.width() * 3 / 2 && image.height() <= pixels.height() * 3 / 2))
        return image;
    // One scaled copy is kept, and made again when the picture or the wanted size changes.
    // Repaints at the same size thus cost no scaling.
    if (scaledFrom != image.cacheKey() || scaledImage.size() != pixels) {
        scaledImage = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledFrom = image.cacheKey();
    }
    return scaledImage;
}

// Paints one part with its overlays. The origin is the top left of the part's container in row
// coordinates, so the caller adds up the same containers as rowRectOf() does.
void DigestTableViewCell::paintPart(QPainter &p, const RowPart &part, QPointF origin) const
{
    if (part.hidden)
        return;
    const QRectF r = part.frame.translated(origin);
    if (part.background.isValid())
        p.fillRect(r, part.background);
    if (part.kind == RowPart::Kind::Label && !part.hasShapeLayer() && part.searchMarks.isEmpty() &&
        part.groupLabels.isEmpty()) {
        // A label without overlays is drawn at its place: moving the painter there and back
        // costs a PDF page the painter's whole state written out again, twice per label.
        part.text.draw(p, r.topLeft(), part.frame.width());
        return;
    }
    p.save();
    p.translate(r.topLeft());
    if (part.kind == RowPart::Kind::Label) {
        part.text.draw(p, QPointF(0, 0), part.frame.width());
    } else if (part.kind == RowPart::Kind::Picture) {
        // The shadow goes under the picture: it is one unit wider on both sides and one lower, so
        // just a thin edge of it shows.
        if (part.shadow) {
            p.fillRect(part.bounds().translated(0, 1).adjusted(-1, 0, 1, 0), QColor(0, 0, 0, 40));
        }
        if (!part.image.isNull() && part.aspectFit) {
            // The folded line shows the row's whole picture in one line, several times smaller
            // than it was made: drawn straight, the painter took one pixel in every few and
            // thin ink between them was lost. On screen it is scaled down by averaging first;
            // a PDF page keeps the whole picture.
            const QSizeF fitted = QSizeF(part.image.size()).scaled(part.frame.size(), Qt::KeepAspectRatio);
            const QRectF to(QPointF(0, 0), fitted);
            const bool screen = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(to, screen ? part.imageAt(p.deviceTransform().mapRect(to).size().toSize())
                                   : part.image);
        } else if (!part.image.isNull()) {
            p.drawImage(part.bounds(), part.image);
        }
        else
            p.fillRect(part.bounds(), QlTheme::blend(color(Role::Text), color(Role::Background), 0.06));
        // Uses the triangle of a folded note as a play sign, faintly, in the top right corner. The
        // opacity is put back at once so the overlays are not drawn faint as well.
        if (part.videoMark) {
            QImage mark = levelPointImage(2);
            p.setOpacity(0.3);
            p.drawImage(QRectF(part.frame.width() - 30, 0, 30, 30), mark);
            p.setOpacity(1);
        }
    } else if (part.kind == RowPart::Kind::Audio && !part.audioBar) {
        // Drawn for audio parts whose audioBar is not set: a rounded bar with a play triangle
        // centred on its height.
        QPainterPath bar;
        bar.addRoundedRect(part.bounds(), 15, 15);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(bar, QlTheme::blend(color(Role::Tint), color(Role::Background), 0.12));
        const double cy = part.frame.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(color(Role::Tint));
        p.drawPolygon(QPolygonF({QPointF(12, cy - 6), QPointF(22, cy), QPointF(12, cy + 6)}));
    }
    // Overlays.
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color(Role::Tint);
    // Fills first and strokes on top, so the outline stays clear. Empty paths are skipped, so
    // callers need not test for them.
    auto stroke = [&](const QPainterPath &path, const QColor &c, double w, bool dashed,
                      const QColor &fill) {
        if (path.isEmpty())
            return;
        if (fill.isValid() && fill.alpha() > 0)
            p.fillPath(path, fill);
        QPen pen(c, w);
        pen.setCapStyle(Qt::RoundCap);
        // Qt counts dash lengths in pen widths. Dividing by the width keeps them at 10 on and 3
        // off whatever the pen: at width 2 the pattern is 5 and 1.5.
        if (dashed)
            pen.setDashPattern({10.0 / w, 3.0 / w});
        p.strokePath(path, pen);
    };
    QColor half = tint;
    half.setAlphaF(0.5);
    QColor third = tint;
    third.setAlphaF(0.3);
    // Later overlays cover earlier ones. Masks come after outlines and underlines, and search
    // marks after the masks, so a match is marked even on a masked word.
    stroke(part.frameOutline, half, 2, false, QColor());
    stroke(part.textOutlines, third, 1, false, QColor());
    stroke(part.wordHints, third, 1, false, QColor());
    stroke(part.underlines, color(Role::MaskStroke), 2, true, QColor());
    stroke(part.masks, color(Role::MaskStroke), 2, true, part.maskLayerFill);
    if (!part.textFill.isEmpty())
        p.fillPath(part.textFill, part.maskLayerFill);
    if (!part.searchMarks.isEmpty()) {
        QColor fill(Qt::yellow);
        fill.setAlphaF(0.3);
        stroke(part.searchMarks, QColor(Qt::yellow), 1.5, false, fill);
    }
    if (!part.groupLabels.isEmpty()) {
        QFont f(QlTheme::installedFamily(QStringLiteral("Helvetica")));
        f.setPointSizeF(16);
        p.setFont(f);
        p.setPen(color(Role::Text));
        // The name is cut to three times the width of its rectangle and then wrapped, so it takes
        // up about three lines: a rectangle 60 wide gets at most 180 of text.
        for (const auto &[rect, name] : part.groupLabels)
            p.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       QFontMetricsF(f).elidedText(name, Qt::ElideRight, rect.width() * 3));
    }
    p.restore();
}

// Paints from the back to the front: background, card, hover, strip, separator, tick box and
// marker, then the content inside a clip, and last the borders. The frames come from bind() and
// layoutRow(); nothing is placed here except the centring of the folded line.
void DigestTableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor content = m_contentColor.isValid() ? m_contentColor : color(Role::OutlineColor1);
    // Painted before the painter is moved by the swipe, so it stays still and comes into view as
    // the content slides aside.
    if (m_deleteViewShown)
        p.fillRect(rect(), QColor(220, 60, 60));
    // Leaves a plain, darker area in the row's place, without any of its content.
    if (m_placeholder) {
        p.fillRect(rect(), content.darker(108));
        return;
    }
    p.translate(m_swipeOffset, 0);
    p.fillRect(rect(), content);
    if (!m_note)
        return;
    if (m_cardLook) {
        const double radius = cardLookRadius();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(cardLookEdgeColor(), 1));
        p.setBrush(color(Role::BookPage));
        p.drawRoundedRect(cardBoundaryPathBounds(), radius, radius);
        p.restore();
    }
    p.fillRect(m_backFrame, m_backColor.isValid() ? m_backColor : content);
    if (m_hover) {
        QColor hover = color(Role::DarkBookHeader);
        hover.setAlphaF(0.05);
        p.fillRect(m_backFrame, hover);
    }
    if (m_stripShown && m_stripColor.alpha() > 0)
        p.fillRect(QRectF(width() - 5, 0, 5, height()), m_stripColor);
    if (!m_topBorderHidden)
        p.fillRect(m_topBorder, color(Role::OutlineSeparator));
    if (showsTickBox())
        paintTickBox(p);
    if (!m_levelPointHidden)
        p.drawImage(foldMarkerFrame(), levelPointImage(m_levelPointTag));

    // Applies to the content of the box only; the background is already painted, and the opacity
    // is set back before the borders.
    p.setOpacity(m_boundAlpha);
    const QPointF box = m_boundFrame.topLeft();
    p.save();
    // The box keeps the height of the full content even in a lower row, and the clip follows the
    // box with a margin of 40 on the right and 20 below. It is lifted before the selection border,
    // which lies outside it.
    p.setClipRect(QRectF(box, QSizeF(m_boundFrame.width() + 40, m_boundFrame.height() + 20)));
    paintPart(p, m_noteLabel, box);
    paintPart(p, m_noteLabelPrompt, box);
    paintPart(p, m_commentLabelPrompt, box);
    if (!m_highlightHeaderHidden && m_highlightHeaderAlpha > 0)
        p.fillRect(m_highlightHeaderFrame.translated(box),
                   QlTheme::blend(color(Role::Text), color(Role::Background), 0.3));
    if (!m_highlightViewHidden) {
        const QPointF hv = box + m_highlightViewFrame.topLeft();
        paintPart(p, m_highlightLabel, hv);
        paintPart(p, m_highlightImg, hv);
        // Laid over the excerpt, thin enough for text or picture to show through.
        if (m_highlightSel) {
            QColor sel = color(Role::Tint);
            sel.setAlphaF(0.12);
            p.fillRect(m_highlightViewFrame.translated(box), sel);
        }
    }
    if (!m_containerHidden) {
        const QPointF nc = box + m_containerFrame.topLeft();
        p.setRenderHint(QPainter::Antialiasing);
        // The decorations are gone through twice: bars first, to lie under the comments, and
        // badges after them, to lie on top.
        for (const RowLinkDecoration &d : m_linkDecorations) {
            if (d.showBar)
                p.fillRect(d.bar.translated(nc), QlTheme::blend(color(Role::Text), color(Role::Background), 0.3));
        }
        for (const auto &part : m_comments)
            paintPart(p, *part, nc);
        for (const RowLinkDecoration &d : m_linkDecorations) {
            if (!d.showBadge)
                continue;
            const QRectF b = d.badge.translated(nc);
            p.setPen(Qt::NoPen);
            p.setBrush(color(Role::TintForSelected));
            p.drawEllipse(b);
            p.setPen(QPen(color(Role::TintForDarkBackground), 1.6));
            const QPointF c = b.center();
            // An idea is drawn as a small circle with a short line below it, any other link as an
            // arrow whose two head strokes meet 3 units right of the centre.
            if (d.idea) {
                p.drawEllipse(QRectF(c - QPointF(3.5, 4.5), QSizeF(7, 7)));
                p.drawLine(c + QPointF(-2, 4), c + QPointF(2, 4));
            } else {
                p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
                p.drawLine(c + QPointF(0, -3), c + QPointF(3, 0));
                p.drawLine(c + QPointF(0, 3), c + QPointF(3, 0));
            }
        }
    }
    if (m_foldedLine) {
        const QPointF fl = box + m_highlightViewMinFrame.topLeft();
        const double textHeight = m_highlightLabelMin.text.layout(m_highlightLabelMin.frame.width());
        // A label centres its one line vertically.
        const QPointF centred(0, std::max(0.0, (m_highlightViewMinFrame.height() - textHeight) / 2));
        paintPart(p, m_highlightLabelMin, fl + centred);
        paintPart(p, m_highlightImgMin, fl);
    }
    p.restore();
    p.setOpacity(1);
    // Drawn after the clip is lifted, around the outline that layoutRow() stored, with its smaller
    // corners when folded.
    if (m_cardBorderWidth > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color(Role::TintForSelected), m_cardBorderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(m_cardBoundary, m_cardRadius, m_cardRadius);
    }
    if (m_dropFrame) {
        // Undoes the swipe, so the frame surrounds the row's place and not its shifted content.
        // The inset of 0.75 is half the pen, which keeps the line inside the row.
        p.resetTransform();
        p.setPen(QPen(QColor(0, 0, 255), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}
