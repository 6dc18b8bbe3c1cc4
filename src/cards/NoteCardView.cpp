// SPDX-License-Identifier: AGPL-3.0-or-later
// The card's table: notes to sections and rows, modes, link lists, review history, moving
// and deleting comments, choosing a flashcard's question, and section headers.
#include "NoteCardView.h"

#include "CardText_p.h"

#include "DraftThumbnails.h"
#include "NoteCardCell.h"

#include <app/AppDelegate.h>
#include <app/EnglishTexts.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageView.h>
#include <platform/text/Rtf.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Record.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>

using cardtext::kType;

namespace {

// A template filled with its arguments in order; one it does not show is left out.
QString fillTemplate(QString text, const QStringList &args)
{
    // The argument at position 0 fills %1, so the arguments "A", "Good" and "42" turn "%1 · %2 ·
    // %3 s" into "A · Good · 42 s". The marks keep their own numbers, so a pattern with %2 taken
    // out is still filled from the same full list.
    for (int i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), args.at(i));
    return text;
}

// The template without argument n and the separator that joins it to the argument before
// (or, when it comes first, the one after): a missing label leaves no dangling separator.
QString withoutArgument(const QString &pattern, int n)
{
    const QString mark = QStringLiteral("%") + QString::number(n);
    const qsizetype at = pattern.indexOf(mark);
    if (at < 0)
        return pattern;
    // This matches a percent sign and a single digit, so a mark is two characters long. The "prev
    // + 2" below counts on that to keep the earlier mark whole.
    static const QRegularExpression anyMark(QStringLiteral("%\\d"));
    // Leaving out argument 2 of "%1 · %2 · %3 s": the mark stands at 5 and the one before it at 0,
    // so "%1" is joined to what follows position 7, giving "%1 · %3 s". From "%1 · %2" only "%1"
    // is left.
    const qsizetype prev = pattern.lastIndexOf(anyMark, at - 1);
    if (prev >= 0)
        return pattern.left(prev + 2) + pattern.mid(at + mark.size());
    const qsizetype next = pattern.indexOf(anyMark, at + mark.size());
    return next >= 0 ? pattern.left(at) + pattern.mid(next) : pattern.left(at) + pattern.mid(at + mark.size());
}

} // namespace

// ----- Fonts -----

CardFonts CardFonts::fromSettings()
{
    CardFonts f;
    // Without an application object the card still gets usable fonts: size 15 and the fixed family
    // names below.
    const AppDelegate *app = AppDelegate::sharedInstance();
    f.baseFontSize = app ? app->baseFontSize() : 15;
    f.titleFontName = app ? app->titleFontName() : QStringLiteral("Helvetica");
    f.highlightFontName = app ? app->highlightFontName() : QStringLiteral("AvenirNext-Regular");
    f.commentFontName = app ? app->commentFontName() : QStringLiteral("Helvetica");
    return f;
}

QFont CardFonts::font(const QString &name, double size) const
{
    // An empty name skips the lookup of installed families and leaves Qt's default family. A size
    // of zero or less means the base size, so setPointSizeF is not handed a size it would refuse,
    // as long as the base size is positive.
    QFont f(name.isEmpty() ? QString() : QlTheme::installedFamily(name));
    f.setPointSizeF(size > 0 ? size : baseFontSize);
    return f;
}

// ----- Localised texts -----

QString NoteCardView::localized(const char *key, int n)
{
    static const QHash<QString, const char *> texts = {
        {"Question", "Question"},
        {"Answer", "Answer"},
        {"Answer missing", "Answer missing"},
        {"Review history", "Review history"},
        {"Hard", "Hard"},
        {"Good", "Good"},
        {"Easy", "Easy"},
        {"NONE", "None"},
        {"Review record template 1", "%1 · %2 · %3 s"},
        {"Review record template 10", "%1 · %2"},
        {"Review record template 2", "Next review in %n day(s)"},
        {"Review record template 20", "Next review within a day"},
        {"Review record template 200", "Due for review"},
        {"TitleHighlight", "Title"},
        {"NoteHighlight", "Add a comment"},
        {"•••", "•••"},
        {"Erasing", "Erasing…"},
        {"Annotate", "Draw on it"},
        {"CopyHighlight", "Copy"},
        {"YesButton", "Yes"},
        {"NoButton", "No"},
        {"Handwriting OCR", "Recognize the writing"},
        {"InkStillLoading", "This picture's ink is still loading; draw on it once it shows"},
        {"Edit kept as comment",
         "This item was changed elsewhere while you edited it; your text was kept as a new comment."},
    };
    const QString k = QString::fromUtf8(key);
    // A key that is not in the table serves as its own English text, so an unknown key shows up as
    // the key itself and not as an empty label. The number n fills %n and picks the plural form
    // when a translator has one.
    const char *text = texts.value(k, key);
    return QCoreApplication::translate("NoteCardView", text, nullptr, n);
}

// ----- Creation -----

NoteCardView::NoteCardView(QWidget *parent)
    : VirtualTableView(parent), m_host(NoteCardHost::unavailable()), m_fonts(CardFonts::fromSettings())
{
    // The card is its own data source: the base table asks it for sections, rows, heights and
    // widgets. The destructor has to undo this link.
    setSource(this);
    // Counted texts ("1 day", "2 days") take their English form from the program's
    // translator: a card makes sure of it wherever it is shown, before its first row.
    static const bool translatorReady = (englishtexts::addTable("NoteCardView", {}), true);
    Q_UNUSED(translatorReady)
    // Rows leaving the screen wait in a pool for the next row shown, so the card holds widgets,
    // documents and pictures for about a screenful of rows however long it is scrolled.
    setReusesRows(true);
    setAccessibleName(QStringLiteral("Note card"));
    const bool board3 = m_host->studyMode() == 3;
    setContentInsets(QMargins(0, board3 && !m_popoverMode ? 0 : 10, 0,
                              isNoteEditable(nullptr) ? 200 : 44));
    // The viewport fills its background from the Base role, which applyPageColour sets. A theme
    // change therefore has to pass through applyPageColour again, as refreshTheme does, or the old
    // page colour stays.
    applyPageColour();
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Rows cannot be picked in the ordinary card. setQuestionEditing turns selection on for as
    // long as a question is being chosen, and the two handlers below then rewrite the question at
    // each change.
    setAllowsSelection(false);
    // Only the user's choices change the question (selection set from the question does not).
    connect(this, &VirtualTableView::didSelectRow, this, [this] { updateQuestionFromSelection(); });
    connect(this, &VirtualTableView::didDeselectRow, this, [this] { updateQuestionFromSelection(); });
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RedrawMindMap"), nullptr,
        [this](const Notification &) { reloadData(); });
    // This notice can concern another notebook, so the card compares the topic id with the one in
    // the notes pane and refreshes only on a match.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshTextLinks"), nullptr, [this](const Notification &n) {
            if (n.userInfo.value(QStringLiteral("topicid")).toString() == m_host->notebookPaneTopic())
                refresh();
        });
    // The observer takes this notice from any sender, so thumbnails asked for elsewhere arrive
    // here too; draftThumbnailDelivered sorts out the card's own.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("SaveMindMapThumbnail"), nullptr,
        [this](const Notification &n) { draftThumbnailDelivered(n.userInfo); });
    setUpGestures();
}

void NoteCardView::applyPageColour()
{
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::BookPage));
    pal.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::BookPage));
    viewport()->setPalette(pal);
}

void NoteCardView::refreshTheme()
{
    applyPageColour();
    // Rows take their colours as they are made. The card keeps what it shows (the answers
    // peeked at, a comment being typed).
    reloadData();
}

// ----- Draft map thumbnails -----

void NoteCardView::showDraftThumbnail(NoteCardCell *cell, const QString &noteId)
{
    // The cell is marked with the note id before anything else, because the picture may come much
    // later and draftThumbnailDelivered finds its cells by this id.
    cell->draftNoteId = noteId;
    // The picture is copied out of the cache at once: the cache owns its entry and may drop it at
    // a later insert.
    if (const QImage *hit = m_draftThumbCache.object(noteId)) {
        cell->draftImage = *hit;
        return;
    }
    cell->draftImage = QImage();
    // A request for this note is already under way. The row can be configured many times while it
    // waits, and without this check each pass would start another drawing.
    if (m_draftThumbWaitMap.contains(noteId))
        return;
    QlBookNote *note = noteForSection(cell->indexPath.section);
    if (!note)
        return;
    const double w = contentWidth();
    // The picture is asked for at twice the row's size, in 16:9 with the height capped at 160. A
    // content width of 400 would give 225, is capped to 160 and asks for 800 by 320; a width of
    // 200 gives 112.5 and asks for 400 by 225.
    const QSize output(int(2 * w), int(2 * std::min(w * 9 / 16, 160.0)));
    // The note is entered as waiting only if the source accepted the request. Otherwise no
    // delivery would come to clear the entry, and the row could not ask again.
    if (DraftThumbnailSource::instance().startThumbnail(note->topicid(), noteId, output, 0.15,
                                                        QStringLiteral("DraftThumbnailInCard")))
        m_draftThumbWaitMap.insert(noteId);
}

void NoteCardView::draftThumbnailDelivered(const QVariantMap &info)
{
    if (info.value(QStringLiteral("tokenId")).toString() != QLatin1String("DraftThumbnailInCard") ||
        !info.contains(QStringLiteral("topicid")) || !info.contains(QStringLiteral("focusNoteId")))
        return;
    const QString noteId = info.value(QStringLiteral("focusNoteId")).toString();
    // Removing the entry is also the test: a picture this card is not waiting for ends here. The
    // entry goes before the image is looked at, so that a failed drawing does not block the next
    // request.
    if (!m_draftThumbWaitMap.remove(noteId))
        return;
    const QImage image = info.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull())
        return; // the next configuration of the row asks again
    m_draftThumbCache.insert(noteId, new QImage(image));
    // The request was made at twice the content width, so half of the delivered width is the width
    // the card had then. From 400 to 300 is a change of 0.25 and starts afresh; from 400 to 330 is
    // 0.175 and the picture is kept.
    const double w = info.value(QStringLiteral("outputSize")).toSizeF().width() / 2;
    if (w > 0 && std::abs(w - contentWidth()) / w > 0.2) {
        // The card was resized a lot since the request: measure and draw afresh.
        clearHeightCache();
        m_draftThumbCache.clear();
        reloadData();
        return;
    }
    // The rows on screen take the picture directly, without a reload. Hidden cells are passed
    // over, since showDraftThumbnail finds the picture in the cache when it is next called for
    // that note.
    for (NoteCardCell *cell : viewport()->findChildren<NoteCardCell *>()) {
        if (cell->isVisible() && cell->draftNoteId == noteId) {
            cell->draftImage = image;
            cell->update();
        }
    }
}

NoteCardView::~NoteCardView()
{
    // Delayed calls and observers hold this object's pointer, so they are dropped before its
    // members go. The source is cleared last because the base class is destroyed after this part,
    // when the card's overrides can no longer answer it.
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
    setSource(nullptr);
}

std::shared_ptr<QlModelTool> NoteCardView::modelTool() const
{
    // A tool set on the card itself goes before the program's shared one. Code that reads or
    // writes notes here goes through this method, so that it works on the same store.
    return m_tool ? m_tool : QlModelTool::globalInstance();
}

void NoteCardView::removeCache()
{
    removeStrokesCache();
}

void NoteCardView::resizeEvent(QResizeEvent *event)
{
    const bool widthChanged = event->oldSize().width() != event->size().width();
    // Row heights depend on the width, through the wrapping of text, so they are forgotten before
    // the base class handles the resize and may ask for them. A change of height alone keeps them.
    if (widthChanged)
        m_heightCache.clear();
    VirtualTableView::resizeEvent(event);
    if (widthChanged) {
        reloadHeights();
        // The rows showing keep their widgets: their texts wrap again at the new width, as
        // their new heights were measured.
        const double width = contentWidth();
        for (NoteCardCell *cell : viewport()->findChildren<NoteCardCell *>()) {
            if (cell->document && cell->document->textWidth() != width) {
                cell->document->setTextWidth(width);
                cell->update();
            }
        }
    }
}

void NoteCardView::refresh()
{
    // The mask options and the caches are renewed before reloadData, because the rows made by the
    // reload read them. Answers peeked at are hidden again here, which a plain reloadData leaves
    // alone.
    readMaskOptions();
    m_draftThumbCache.clear();
    m_reviewSketchExpandMap.clear();
    m_peep.clear();
    m_maskMap.reset();
    m_heightCache.clear();
    // A comment being typed keeps its caret and selection through the reload.
    TableIndex edited{-1, -1};
    int anchor = 0;
    int position = 0;
    // The place and the two ends of the selection are noted as plain values, since the text view
    // itself may not survive the reload.
    if (NoteTextView *view = m_editingTextView) {
        edited = view->indexPath;
        const QTextCursor cursor = view->textCursor();
        anchor = cursor.anchor();
        position = cursor.position();
    }
    reloadData();
    if (edited.section >= 0) {
        // The caret is put back after a short wait, and the card may have changed by then. The row
        // is therefore checked again, and the editor is looked up anew or opened again when it is
        // gone or stands on another row. With the card as context, the timer does not fire after
        // the card is destroyed.
        QTimer::singleShot(200, this, [this, edited, anchor, position] {
            if (!isValid(edited))
                return;
            NoteTextView *view = m_editingTextView;
            if (!view || view->indexPath != edited)
                view = beginEditingRow(edited);
            if (!view || !view->isVisible())
                return;
            view->setFocus(Qt::OtherFocusReason);
            QTextCursor cursor = view->textCursor();
            // The character count of a document includes its closing paragraph mark, so "abc"
            // counts 4 and the last caret position is 3. Clamping to it matters when the text
            // became shorter during the reload, as a position outside the document would be
            // refused.
            const int end = int(view->document()->characterCount()) - 1;
            // The anchor is set first and the position then moved with KeepAnchor, which restores
            // the selection in the direction it was made.
            cursor.setPosition(std::clamp(anchor, 0, end));
            cursor.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
        });
    }
    // The editor's buttons follow what the card now shows; in question editing the selected
    // rows follow the question's parts.
    if (!m_popoverMode)
        m_host->refreshItemsEdit();
    if (m_questionEditing)
        updateSelectionFromQuestion();
}

void NoteCardView::readMaskOptions()
{
    // The options belong to the notebook of the note the card shows, whatever notebook the
    // notes pane happens to show.
    m_maskOptions = {};
    QlBookNote *first = m_notes.value(0);
    if (!first)
        return;
    QlTopic *topic = modelTool()->getTopicFromId(first->topicid());
    if (!topic)
        return;
    const QVariantMap options = topic->options();
    // This option is off unless the notebook turns it on. The ones below are stored as "Disable"
    // flags and read inverted, so a notebook that does not mention them has them on.
    m_maskOptions.maskHighlighting = options.value(QStringLiteral("maskHighlighting")).toBool();
    m_maskOptions.maskHighlightingCard =
        !options.value(QStringLiteral("maskHighlightingCardDisable")).toBool();
    m_maskOptions.maskEmphasis = !options.value(QStringLiteral("maskEmphasisDisable")).toBool();
    m_maskOptions.maskEmphasisRect =
        !options.value(QStringLiteral("maskEmphasisRectDisable")).toBool();
}

int NoteCardView::textMaskForSection(int section) const
{
    // Zero means no masking. With emphasis masking on, a flashcard's sections give 2 and other
    // notes still give 0.
    return m_maskOptions.maskEmphasis ? maskOptionForSection(section) : 0;
}

const NoteCardView::MaskMap *NoteCardView::maskMap()
{
    QlBookNote *first = m_notes.value(0);
    if (!first || !first->flashcard())
        return nullptr;
    // The map is built at the first request and kept until refresh or setNotes resets it. Callers
    // get a pointer into the member, so it must not be held across either of those calls.
    if (m_maskMap)
        return &*m_maskMap;
    MaskMap map;
    auto tool = modelTool();
    const QFont font = m_fonts.font(m_fonts.highlightFontName, m_fonts.baseFontSize + 1);
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    for (const QVariant &v : first->notes()) {
        const QVariantMap comment = v.toMap();
        if (comment.value(kType).toString() != QLatin1String("LinkNote"))
            continue;
        if (comment.contains(QStringLiteral("q_htext"))) {
            const QString qtext = comment.value(QStringLiteral("q_htext")).toString();
            // Texts are stored under their plain form, without markup and outer spaces, so a
            // lookup has to reduce its text in the same way to find the entry.
            const QString key = QlNoteMarkup::highlightTextPlain(qtext).trimmed();
            std::optional<AttributedString> rtf;
            if (comment.contains(QStringLiteral("rtf")))
                if (Result<AttributedString> r = Rtf::read(comment.value(QStringLiteral("rtf")).toByteArray()))
                    rtf = *r;
            AttributedString built = QlNoteMarkup::highlightTextAttribute(qtext, font, 0, nullptr, text,
                                                                          rtf ? &*rtf : nullptr);
            // If the stored rich text yields nothing, the text is built once more from the markup
            // alone, so that unusable formatting does not cost the words.
            if (built.isEmpty() && rtf)
                built = QlNoteMarkup::highlightTextAttribute(qtext, font, 0, nullptr, text, nullptr);
            map.texts.insert(key, built);
        }
        if (comment.contains(QStringLiteral("q_hpic"))) {
            QlBookNote *linked = tool->getNoteFromId(comment.value(QStringLiteral("noteid")).toString());
            if (!linked)
                continue;
            const QString paint = linked->highlight_pic(linked->textFirst()).value(QStringLiteral("paint")).toString();
            const QVariantList rects = PDFPageView::getTextHighlightRects(linked);
            // Rectangles are stored under the linked picture's "paint" value. A link whose note is
            // gone, or has no picture or no rectangles, adds no entry.
            if (!paint.isEmpty() && !rects.isEmpty())
                map.rects.insert(paint, rects);
        }
    }
    m_maskMap = std::move(map);
    return &*m_maskMap;
}

// ----- Content -----

void NoteCardView::setNotes(const QList<QlBookNote *> &notes)
{
    // Outside a popover the card shows at most two notes, a flashcard and its source. A longer
    // list is refused whole, and the notes shown before stay in place.
    if (notes.size() >= 3 && !m_popoverMode)
        return;
    for (QlBookNote *n : notes)
        if (n)
            n->switchReference();
    // The caches describe the old notes and go with them. Nothing here reloads the table: the rows
    // follow at the next refresh or reloadData.
    m_notes = notes;
    m_heightCache.clear();
    m_maskMap.reset();
    readMaskOptions();
    if (m_popoverMode)
        return;
    m_reviewList.clear();
    QlBookNote *first = m_notes.value(0);
    if (first && first->flashcard()) {
        auto tool = modelTool();
        // Finished reviews come first, followed by only the first of the open ones, so the history
        // ends with the next review due. The list was emptied above, so a note that is not a
        // flashcard has no history.
        m_reviewList = tool->getSpacedRepetitionVisited(first, true);
        const QList<store::Record *> open = tool->getSpacedRepetitionVisited(first, false);
        if (!open.isEmpty())
            m_reviewList << open.first();
    }
}

QlBookNote *NoteCardView::noteForSection(int section) const
{
    return section >= 0 && section < m_notes.size() ? m_notes.at(section) : nullptr;
}

QRectF NoteCardView::itemRectOfIndex(int item) const
{
    QlBookNote *card = noteForSection(0);
    // Items count from 1 and end at the number of links plus 2: with three links, items 1 to 5 are
    // accepted, and item 1 is row 0. Anything else gives an empty rectangle.
    if (!card || item < 1 || item > int(QlModelTool::mindlinksToArray(card->mindlinks()).size()) + 2)
        return {};
    const TableIndex row{0, item - 1};
    // This asks the base class for the rows it has laid out, not rowCount, which may already be
    // ahead of the screen. A row not yet laid out has no frame to return.
    if (row.row >= VirtualTableView::numberOfRows(0))
        return {};
    const QRect frame = frameForRow(row);
    return QRectF(QPointF(viewport()->mapTo(this, frame.topLeft())), QSizeF(frame.size()));
}

QStringList NoteCardView::mindlinksToArray(QlBookNote *note)
{
    if (!note)
        return {};
    const QDateTime date = note->note_date();
    // Seconds since the 2001 reference date, as the key always was.
    const double seconds = date.isValid()
        ? double(date.toMSecsSinceEpoch()) / 1000.0 - 978307200.0
        : 0.0;
    // The note's date is part of the key, so a note whose date moved on is read again while an
    // untouched one is served from the cache. Code that changes the links has to move the date too
    // for the change to show here.
    const QString key = note->noteid() + QString::number(seconds, 'f', 3);
    if (QStringList *hit = m_mindlinksCache.object(key))
        return *hit;
    const QStringList list = QlModelTool::mindlinksToArray(note->mindlinks());
    m_mindlinksCache.insert(key, new QStringList(list));
    return list;
}

QVariantMap NoteCardView::reviewRecordAtIndex(int index) const
{
    // An index outside the list gives a null record. The answer still carries an empty "text", so
    // callers can read that entry without a check.
    store::Record *record = m_reviewList.value(index);
    if (!record)
        return {{QStringLiteral("text"), QString()}};
    const QJsonObject info =
        QJsonDocument::fromJson(record->valueForKey(QStringLiteral("info")).toString().toUtf8())
            .object();
    // A record without an ease reads as 0, which is "Hard". A value outside 0 to 2 leaves the
    // label empty, and a finished review then drops the label with its separator.
    const int ease = info.value(QStringLiteral("ease")).toInt(0);
    QString label = ease == 0 ? localized("Hard")
                  : ease == 1 ? localized("Good")
                  : ease == 2 ? localized("Easy")
                              : QString();
    double t = info.value(QStringLiteral("timeInterval")).toDouble(0);
    const QDateTime time = record->valueForKey(QStringLiteral("time")).toDateTime();
    QString text;
    if (record->valueForKey(QStringLiteral("visited")).toBool()) {
        if (info.value(QStringLiteral("weakReview")).toBool())
            label = localized("NONE");
        // Whole seconds are shown, and a review of less than one second uses the template without
        // a duration: 42.7 shows as "42 s", while 0.6 shows no time at all.
        t = std::floor(t);
        const QString when = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QString pattern = localized(t > 0 ? "Review record template 1" : "Review record template 10");
        if (label.isEmpty())
            pattern = withoutArgument(pattern, 2);
        text = fillTemplate(pattern, {when, label, QString::number(qint64(t))});
    } else {
        // This is the time left in days, negative once the review is overdue. With 36 hours left
        // it is 1.5, which is rounded to 2 and shown as days; 12 hours give 0.5 and "within a
        // day"; zero or less reads as due.
        const double d = double(QDateTime::currentDateTimeUtc().msecsTo(time)) / 1000.0 / 86400.0;
        const qint64 rounded = qint64(std::floor(d + 0.5));
        // A day or more away the text counts the days ("1 day", "2 days").
        if (std::floor(d) > 0)
            text = localized("Review record template 2", int(rounded));
        else
            text = fillTemplate(localized(d > 0 ? "Review record template 20" : "Review record template 200"),
                                {QString::number(rounded)});
    }
    const QString added = record->valueForKey(QStringLiteral("newtext")).toString();
    if (!added.isEmpty())
        text += QLatin1Char('\n') + added;
    QVariantMap out{{QStringLiteral("text"), text}};
    const QVariantMap media = record->valueForKey(QStringLiteral("newmedia")).toMap();
    if (media.contains(QStringLiteral("drawing")))
        out.insert(QStringLiteral("drawing"), media.value(QStringLiteral("drawing")));
    return out;
}

// ----- Modes -----

bool NoteCardView::isQAMode() const
{
    return !m_popoverMode && m_host->studyMode() == 3 && m_host->isQAMode();
}

bool NoteCardView::isDisplayAnswer() const
{
    // More than one card can be on screen in this mode. The one showing the answer is the one the
    // host names as its note editor.
    return !m_popoverMode && m_host->studyMode() == 3 && m_host->studyAnswer() &&
           m_host->noteEditor() == this;
}

bool NoteCardView::isPainting() const
{
    return !m_popoverMode && m_host->paintController();
}

bool NoteCardView::isNoteEditable(QlBookNote *note) const
{
    return !m_popoverMode && m_host->isNoteEditable(note);
}

void NoteCardView::willLayOutReload()
{
    // Before the rows are laid out, so that rows made by this reload draw their ink at it.
    const double canvasWidth = width() - 80;
    m_canvasZoomScale = isPainting() && canvasWidth > 0 ? 1600 / canvasWidth : 1;
    // Editing can be allowed or taken away while the card lives (a review starting or ending,
    // a notebook becoming read-only): the room kept below the last row for adding follows at
    // each reload. The top inset stays as the card was made.
    QMargins m = contentInsets();
    m.setLeft(0);
    m.setRight(0);
    m.setBottom(isNoteEditable(nullptr) ? 200 : 44);
    if (m != contentInsets())
        setContentInsets(m);
}

int NoteCardView::maskOptionForSection(int section) const
{
    QlBookNote *note = noteForSection(section);
    return note && note->flashcard() ? 2 : 0;
}

double NoteCardView::fontScale() const
{
    // Presentation is tested first, so a question shown on a presentation display gets 2.5 and not
    // 1.2.
    if (m_host->presentationDisplay())
        return 2.5;
    if (isQAMode() && isDisplayQuestion())
        return 1.2;
    return 1.0;
}

// ----- Sections and rows -----

int NoteCardView::sectionCount() const
{
    if (isQAMode() && isDisplayQuestion())
        return 1;
    QlBookNote *first = noteForSection(0);
    if (first && first->flashcard()) {
        // A flashcard has the question, the answer and the review history. The history is left out
        // in question-and-answer mode and while painting or editing. The answer section counts
        // even when there is no second note; it then has no rows and its header says so.
        if (isPainting() || isEditing())
            return 2;
        return isQAMode() ? 2 : 3;
    }
    return int(m_notes.size());
}

int NoteCardView::rowCount(int section) const
{
    if (isQAMode() && isDisplayAnswer() && section == 0)
        return 0;
    if (isReviewSection(section))
        return int(m_reviewList.size());
    QlBookNote *note = noteForSection(section);
    if (!note)
        return 0;
    // A locked count stands in for the real number of comments as long as the section has an
    // entry, and a locked count of 0 is valid. That is why -1 marks a section without one.
    const int locked = m_subnoteCountLockMap.value(section, -1);
    const int c = locked >= 0 ? locked : int(note->notes().size());
    int links = 0;
    const bool showLinks = section == 1 ? (m_host->showLinksOnFlashcard() || m_popoverMode)
                                        : m_popoverMode;
    if (showLinks && !m_reorderEditing && !isPainting()) {
        links = int(QlModelTool::mindlinksToArray(note->mindlinks()).size());
        if (m_popoverMode)
            ++links;
    }
    // Two rows stand before the comments, so comment k is row k + 2, and one more follows them
    // outside reordering. Four comments give 6 rows while reordering and 7 otherwise; a popover
    // with two links adds 3, making 10.
    return m_reorderEditing ? c + 2 : c + 3 + links;
}

bool NoteCardView::needReload() const
{
    // This compares what the table has laid out with what the notes now call for. Only counts are
    // compared, so a comment changed in place does not ask for a reload.
    if (numberOfSections() != sectionCount())
        return true;
    for (int s = 0; s < sectionCount(); ++s)
        if (VirtualTableView::numberOfRows(s) != rowCount(s))
            return true;
    return false;
}

// ----- Reordering and deleting comments -----

bool NoteCardView::canMoveRowAt(TableIndex index)
{
    QlBookNote *note = noteForSection(index.section);
    if (!m_reorderEditing || !note || note->flashcard() || isReviewSection(index.section))
        return false;
    // Only comment rows can move: with four comments, rows 2 to 5. A row of height 0 is hidden and
    // cannot be dragged. Flashcards and the review history keep their order.
    const int c = int(note->notes().size());
    return index.row >= 2 && index.row < c + 2 && heightForRow(index) != 0;
}

bool NoteCardView::canEditRowAt(TableIndex index)
{
    QlBookNote *note = noteForSection(index.section);
    if (isReviewSection(index.section) || !note || note->flashcard())
        return false;
    const int c = int(note->notes().size());
    if (m_reorderEditing)
        return index.row >= 2 && index.row < c + 2 && heightForRow(index) != 0;
    // While a question is being chosen, the two rows before the comments can be picked as well,
    // unlike in reordering.
    if (m_questionEditing)
        return index.row < c + 2 && heightForRow(index) != 0;
    return true;
}

TableIndex NoteCardView::targetIndexForMove(TableIndex from, TableIndex proposed)
{
    if (proposed.section != from.section || isReviewSection(proposed.section))
        return from;
    QlBookNote *note = noteForSection(from.section);
    const int c = note ? int(note->notes().size()) : 0;
    // A drop outside the comments goes to the nearest comment row. With four comments, row 0
    // becomes 2 and row 7 becomes 5, and a drop in another section returns the row to where it
    // came from.
    if (proposed.row < 2)
        return {from.section, 2};
    if (proposed.row > c + 1)
        return {from.section, c + 1};
    return proposed;
}

void NoteCardView::beginUndo(const QString &action, QlBookNote *note)
{
    QlUndoManager::sharedInstance()->beginUndoGroup(
        action, {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
}

void NoteCardView::endUndo()
{
    QlUndoManager::sharedInstance()->endUndoGroup();
}

void NoteCardView::scheduleRefreshDb(const QString &topicid)
{
    // The topic is read from the member when the call fires, not when it is made, so changes
    // within the 200 ms report the topic set last. The destructor cancels a call still waiting.
    m_refreshDbTopic = topicid;
    DelayedCall::perform(this, QStringLiteral("delayRefreshDB"), 200, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this,
            {{QStringLiteral("topicid"), m_refreshDbTopic}});
    });
}

void NoteCardView::commitNote(QlBookNote *note)
{
    auto tool = modelTool();
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
    emit noteChanged(note->noteid());
}

void NoteCardView::moveCommentRow(TableIndex from, TableIndex to)
{
    QlBookNote *note = noteForSection(from.section);
    if (!note)
        return;
    QVariantList comments = note->notes();
    if (comments.isEmpty())
        return;
    m_heightCache.clear();
    const int a = from.row - 2;
    const int b = to.row - 2;
    // The table may already show the row at its new place, so a move that changes nothing or leads
    // outside the comments still reloads, to show the stored order again.
    if (from == to || a < 0 || a >= comments.size() || b < 0 || b >= comments.size()) {
        reloadData();
        return;
    }
    // Rows 2 to 4 become comments 0 to 2, so A, B, C turn into B, C, A.
    comments.move(a, b);
    setCommentsInUndoGroup(note, comments, QStringLiteral("moveSubNote"));
}

void NoteCardView::deleteCommentRow(TableIndex index)
{
    if (!m_reorderEditing)
        return;
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return;
    QVariantList comments = note->notes();
    const int k = index.row - 2;
    if (comments.isEmpty() || k < 0 || k >= comments.size())
        return;
    resignTextView();
    comments.removeAt(k);
    setCommentsInUndoGroup(note, comments, QStringLiteral("delSubNote"));
}

void NoteCardView::setCommentsInUndoGroup(QlBookNote *note, const QVariantList &comments,
                                          const QString &undoName)
{
    beginUndo(undoName, note);
    note->setNotesAndUpdateMediaList(comments);
    // The new date also gives the note a new key in mindlinksToArray, so its links are read again.
    note->setNote_date(QDateTime::currentDateTimeUtc());
    auto tool = modelTool();
    // This save falls inside the undo group, so the comments and the date are written before the
    // group closes. The mark on the topic is set after the group and needs the second save.
    tool->savedb();
    tool->clearHashtagsOfTopic(note->topicid());
    endUndo();
    m_heightCache.clear();
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    scheduleRefreshDb(note->topicid());
    emit noteChanged(note->noteid());
    reloadData();
}

void NoteCardView::setReorderEditing(bool on)
{
    resignTextView();
    // The mode is set before setEditing and reloadData, because rowCount, canMoveRowAt and
    // canEditRowAt read it to decide which rows exist and may move.
    m_reorderEditing = on;
    QMargins m = contentInsets();
    if (on) {
        setAllowsMultipleSelection(false);
        m.setBottom(44);
    } else {
        m.setBottom(isNoteEditable(nullptr) ? 200 : 44);
    }
    setContentInsets(m);
    setEditing(on);
    m_heightCache.clear();
    reloadData();
}

// ----- Choosing a flashcard's question -----

void NoteCardView::editQuestion()
{
    if (m_popoverMode)
        return;
    m_host->editQuestion(this, m_questionEditing);
}

void NoteCardView::setQuestionEditing(bool on)
{
    m_questionEditing = on;
    if (on) {
        setAllowsSelection(true);
        setAllowsMultipleSelection(true);
        setEditing(true);
        // The masks gathered for the question start empty in each session;
        // updateQuestionFromSelection fills them from the card, so none are carried over from
        // another card.
        m_maskMapInQuestionEditing.clear();
        m_hasQuestionMaskMap = true;
    } else {
        setEditing(false);
        setAllowsMultipleSelection(false);
        setAllowsSelection(false);
        m_maskMapInQuestionEditing.clear();
        m_hasQuestionMaskMap = false;
    }
    m_heightCache.clear();
    reloadData();
    // The rows are marked after the reload, since they have to exist before they can be selected.
    updateSelectionFromQuestion();
}

void NoteCardView::updateSelectionFromQuestion()
{
    QlBookNote *card = noteForSection(0);
    if (!card || !card->flashcard() || m_notes.size() < 2)
        return;
    for (const QVariant &v : card->notes()) {
        // The index counts from 1 because 0 is what a missing entry reads as, and so means that
        // the comment is not a part of the question. Index 3 selects row 2.
        const int qi = v.toMap().value(QStringLiteral("questionIndex")).toInt();
        if (qi != 0)
            selectRow({lastNoteSection(), qi - 1});
    }
}

void NoteCardView::updateQuestionFromSelection()
{
    QlBookNote *card = noteForSection(0);
    QlBookNote *source = noteForSection(1);
    if (!m_questionEditing || !card || !card->flashcard() || !source)
        return;
    const QVariant mask = card->maskMap();
    if (mask.isValid()) {
        const QVariantMap map = mask.toMap();
        // The card's present masks are collected before its parts are replaced below, and are
        // handed to the copy so that they outlast the rebuilding. For the same key, the card's
        // value replaces the one gathered earlier.
        for (auto it = map.begin(); it != map.end(); ++it)
            m_maskMapInQuestionEditing.insert(it.key(), it.value());
    }
    QList<int> indices;
    for (const TableIndex &i : selectedRows())
        if (i.section == 1)
            indices << i.row + 1;
    // The parts go in the order of the source note, whatever order the rows were picked in: rows 4
    // and 1 become the indices 2 and 5.
    std::sort(indices.begin(), indices.end());
    auto tool = modelTool();
    beginUndo(QStringLiteral("changeTitle"), card);
    QVariantList aside;
    for (const QVariant &v : card->notes()) {
        const QVariantMap c = v.toMap();
        // The question parts are the link entries the flashcard copy made (marked with a
        // question index); their notes belong to the card. A link the user added keeps its
        // note, and other marked comments are made again by the copy below.
        if (c.contains(QStringLiteral("questionIndex"))) {
            if (c.value(kType).toString() == QLatin1String("LinkNote")) {
                const QString id = c.value(QStringLiteral("noteid")).toString();
                if (!id.isEmpty() && tool->getNoteFromId(id))
                    tool->deleteBookNoteClearTopicHashtagsUndoDisableTrash(id, false, false, true);
            }
            continue;
        }
        aside << c;
    }
    if (!indices.isEmpty()) {
        QVariantList list;
        for (int i : indices)
            list << i;
        source->copyToFlashcardIndicesMaskMap(card, list, m_maskMapInQuestionEditing);
    } else {
        source->copyToFlashcardNewMaskMap(card, m_maskMapInQuestionEditing);
    }
    // The comments without a question index go back in behind the parts that the copy made. The
    // list is read from the card again here, because the copy has changed it.
    if (!aside.isEmpty())
        card->setNotesAndUpdateMediaList(card->notes() + aside);
    card->setNote_date(QDateTime::currentDateTimeUtc());
    tool->setTopicDirty(card->topicid());
    tool->savedb();
    endUndo();
    refresh();
    updateSelectionFromQuestion();
    scheduleRefreshDb(card->topicid());
}

// ----- Headers and rows -----

qreal NoteCardView::sectionHeaderHeight(VirtualTableView *, int section)
{
    QlBookNote *first = noteForSection(0);
    if (!first || !first->flashcard())
        return 0;
    // During a review the answer section has no header at all, while the other sections of a
    // flashcard keep theirs.
    if (section == 1 && m_host->reviewMode() != 0)
        return 0;
    return 60;
}

QWidget *NoteCardView::sectionHeaderWidget(VirtualTableView *, int section)
{
    // The height decides whether there is a header, so the two methods cannot disagree. In
    // question-and-answer mode and while painting, the header keeps its height but has no title.
    if (sectionHeaderHeight(this, section) == 0)
        return nullptr;
    QString title;
    if (!isQAMode() && !isPainting()) {
        if (section == 0)
            title = localized("Question");
        else if (section == 1)
            title = m_notes.size() < 2 ? localized("Answer missing") : localized("Answer");
        else if (section == 2)
            title = localized("Review history");
    }
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    const QColor bg =
        isPainting() ? QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Disable), page, 0.2)
                     : page;
    return new CardHeaderView(title, bg, AppDelegate::themeColor(QlTheme::Role::Text));
}

QWidget *NoteCardView::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    // The pool may hand over nothing or a widget of another kind, and the cast then gives null and
    // a new cell is made. A reused cell still carries its former row's state, so configureCell has
    // to set everything that differs between rows.
    auto *cell = qobject_cast<NoteCardCell *>(reused);
    if (!cell)
        cell = new NoteCardCell(this);
    configureCell(cell, index);
    return cell;
}

void NoteCardView::setRowSelected(VirtualTableView *, QWidget *widget, TableIndex index, bool selected)
{
    if (auto *cell = qobject_cast<NoteCardCell *>(widget)) {
        // Only the flag and the painting change, so picking a row neither rebuilds it nor alters
        // its height.
        cell->selected = selected;
        cell->update();
    }
    Q_UNUSED(index);
}
