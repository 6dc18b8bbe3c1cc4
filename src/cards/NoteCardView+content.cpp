// SPDX-License-Identifier: AGPL-3.0-or-later
// What each row shows: a reused row is wiped, then filled for its kind (title, excerpt text or
// picture, each comment kind, the add row, linked notes, review records).
#include "NoteCardView.h"

#include "CardText_p.h"
#include "NoteCardCell.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/CCMetalView.h>
#include <ink/InkDrawing.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NoteAudioBar.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>
#include <QToolButton>

using cardtext::kType;

// Null means that no masks apply: there is no note, the note is a flashcard, or the card is being
// edited. Callers then use the text as built and, for excerpt and linked pictures, the note's own
// highlight rectangles.
const NoteCardView::MaskMap *NoteCardView::rowMaskMap(int section)
{
    QlBookNote *note = noteForSection(section);
    if (!note || note->flashcard() || isEditing())
        return nullptr;
    return maskMap();
}

AttributedString NoteCardView::maskMapped(int section, const QString &text,
                                          const AttributedString &built)
{
    const MaskMap *map = rowMaskMap(section);
    if (!map)
        return built;
    // The map is searched by the text without its markup and without outer spaces, so its keys
    // must have the same form. A hit replaces the built text completely, styling included.
    const auto hit = map->texts.constFind(QlNoteMarkup::highlightTextPlain(text).trimmed());
    return hit == map->texts.constEnd() ? built : *hit;
}

// The text with its hot words marked by the window's study board, or as it is without one.
static AttributedString markHotWords(const QWidget *card, const AttributedString &text, bool hashtags)
{
    // The marker is shared by all cards and may be unset. Text also comes back unchanged if the
    // marker's result holds no attributed string, so a caller can draw whatever it gets.
    const NoteCardHost::HotWordMarker &marker = NoteCardHost::hotWordMarker();
    if (!marker || text.isEmpty())
        return text;
    const QVariant marked = marker(card, text, hashtags).value(QStringLiteral("attributeString"));
    return marked.canConvert<AttributedString>() ? marked.value<AttributedString>() : text;
}

AttributedString NoteCardView::withHotWords(const AttributedString &text) const
{
    return markHotWords(this, text, true);
}

// Builds the text of one row, or returns null when the row has no text to draw, as for pictures,
// sounds and the add row. With c comments, row 0 is the title, 1 the excerpt, 2 to c + 1 the
// comments, c + 2 the add row, and links follow from c + 3. origText receives the text before
// display changes, and attributed tells whether the row carries styling of its own.
std::shared_ptr<QTextDocument> NoteCardView::documentForRow(TableIndex index,
                                                            AttributedString *origText,
                                                            bool *attributed)
{
    const double width = contentWidth();
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    // Review rows come from the review records, not from a note, so they are handled before the
    // note lookup. Their font stays at 14 points whatever the card's font scale, and the two
    // output arguments are left untouched.
    if (isReviewSection(index.section)) {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPointSizeF(14);
        const QString t = reviewRecordAtIndex(index.row).value(QStringLiteral("text")).toString();
        return cardtext::makeDocument(AttributedString(t), system, width, text);
    }
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return nullptr;
    const double s = fontScale();
    const double B = m_fonts.baseFontSize + 1;
    const int c = int(note->notes().size());
    const int row = index.row;
    // Emphasis shows masked only while the notebook's mask-emphasis option is on.
    const int maskForText = textMaskForSection(index.section);
    if (attributed)
        *attributed = false;
    if (row == 0) {
        const QString title = note->notetitle();
        if (title.isEmpty())
            return nullptr;
        // B is one point above the base size. With a base of 15 and a scale of 1, a title is 16
        // points, or 20 when it is always editable.
        const double size = s * B * (m_alwaysEditTitle ? 20.0 / 16.0 : 1.0);
        if (const MaskMap *map = rowMaskMap(index.section)) {
            // The title is looked up trimmed but with no markup removed, unlike the texts that go
            // through maskMapped. On a hit, origText still gets the real title while the document
            // shows the mapped one.
            const auto hit = map->texts.constFind(title.trimmed());
            if (hit != map->texts.constEnd()) {
                if (origText)
                    *origText = AttributedString(title);
                if (attributed)
                    *attributed = true;
                return cardtext::makeDocument(*hit, m_fonts.font(m_fonts.titleFontName, size), width, text);
            }
        }
        return cardtext::makeDocument(AttributedString(title), m_fonts.font(m_fonts.titleFontName, size), width, text);
    }
    if (row == 1) {
        // An excerpt with a picture has no document here; configureCell makes the same
        // highlight_pic call and requests the picture instead. The two tests must stay alike, or a
        // row would show both or neither.
        if (!note->highlight_pic(note->textFirst()).isEmpty() || note->highlight_text().isEmpty())
            return nullptr;
        AttributedString rtf = note->highlight_text_rtf();
        if (s > 1 && !rtf.isEmpty())
            rtf = cardtext::scaled(rtf, s);
        bool attr = false;
        const AttributedString built =
            highlightTextFor(note, note->highlight_text(), rtf.isEmpty() ? nullptr : &rtf,
                             maskForText, s, &attr, index.section == 0 ? row : -1);
        if (attributed)
            *attributed = attr;
        // Taken before the mask map and the hot words are applied, so neither ends up in the
        // original text.
        if (origText)
            *origText = built;
        // The excerpt's note titles and addresses stand out; its hashtags are the document's.
        const AttributedString shown =
            markHotWords(this, maskMapped(index.section, note->highlight_text(), built), false);
        return cardtext::makeDocument(shown, m_fonts.font(m_fonts.highlightFontName, s * B), width, text);
    }
    if (row >= 2 && row < c + 2) {
        const QVariantMap stored = note->notes().value(row - 2).toMap();
        // Such an entry shows nothing but still occupies its row, which keeps row - 2 equal to its
        // position in the comment list.
        if (stored.contains(QStringLiteral("multiquestionindices")))
            return nullptr;
        // Both forms are needed: the translated entry d supplies the content to show, while the
        // stored entry tells below whether the comment itself is a link and whether it is a draft.
        const QVariantMap d = note->transLinkNote(stored, note->textFirst());
        const QString type = d.value(kType).toString();
        const QFont commentFont = m_fonts.font(m_fonts.commentFontName, s * B);
        // A comment's hashtags, addresses and note titles stand out as elsewhere, except in
        // the part that is the card's question.
        const bool question = d.value(QStringLiteral("questionIndex")).toInt() == 1;
        if (type == QLatin1String("TextNote")) {
            const QString t = cardtext::commentText(d);
            if (t.isEmpty())
                return nullptr;
            const AttributedString plain(t.trimmed());
            return cardtext::makeDocument(question ? plain : withHotWords(plain), commentFont, width, text);
        }
        if (type == QLatin1String("HtmlNote") && d.contains(QStringLiteral("rtf"))) {
            // If the rich text cannot be read, the plain comment text is shown and attributed
            // stays false, so configureCell records no original text for the row.
            Result<AttributedString> rtf = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray());
            if (!rtf)
                return cardtext::makeDocument(AttributedString(cardtext::commentText(d)), commentFont, width, text);
            if (attributed)
                *attributed = true;
            // Kept at its stored size and without hot words; only the shown copy is scaled by the
            // font scale.
            if (origText)
                *origText = *rtf;
            const AttributedString shown = cardtext::scaled(*rtf, s);
            return cardtext::makeDocument(question ? shown : withHotWords(shown), commentFont, width, text);
        }
        if (type == QLatin1String("HtmlNote")) {
            // A web comment without rich text: its text, until the web rows come.
            return cardtext::makeDocument(AttributedString(cardtext::commentText(d)), commentFont, width, text);
        }
        // A linked excerpt with both text and picture is drawn as text only when the note puts
        // text first and the text is not empty. Otherwise the row falls through to null and
        // configureCell draws the picture. The picture test there is the same one, and the two
        // have to change together.
        if (type == QLatin1String("LinkNote") && d.contains(QStringLiteral("q_htext")) &&
            !(d.contains(QStringLiteral("q_hpic")) && !(note->textFirst() && !d.value(QStringLiteral("q_htext")).toString().isEmpty()))) {
            std::optional<AttributedString> rtf;
            if (d.contains(QStringLiteral("rtf")))
                if (Result<AttributedString> r = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray()))
                    rtf = cardtext::scaled(*r, s);
            bool attr = false;
            const AttributedString unmapped = highlightTextFor(
                note, d.value(QStringLiteral("q_htext")).toString(), rtf ? &*rtf : nullptr,
                maskForText, s, &attr, index.section == 0 ? row : -1);
            const AttributedString built =
                maskMapped(index.section, d.value(QStringLiteral("q_htext")).toString(), unmapped);
            if (attributed)
                *attributed = attr;
            if (origText)
                *origText = built;
            // The linked excerpt's note titles and addresses stand out, except on the question.
            const AttributedString shown = question ? built : markHotWords(this, built, false);
            // An entry stored as a link and not a draft reads like the card's own text, in full
            // colour. Others are mixed halfway into the background.
            const bool merged = stored.value(kType).toString() == QLatin1String("LinkNote") &&
                                !stored.value(QStringLiteral("draft")).toBool();
            const QColor color =
                merged
                    ? text
                    : QlTheme::blend(text, AppDelegate::themeColor(QlTheme::Role::Background), 0.5);
            return cardtext::makeDocument(shown, m_fonts.font(m_fonts.highlightFontName, s * B), width, color);
        }
        // Picture and sound comments, and links shown as pictures, end here; configureCell fills
        // those rows itself.
        return nullptr;
    }
    if (row >= c + 3) {
        const QStringList links = mindlinksToArray(note);
        // Mind links come first and the parent note follows them. With two comments and two links,
        // rows 5 and 6 are the links and row 7, where i is 2, is the parent.
        const int i = row - c - 3;
        auto tool = modelTool();
        QlBookNote *linked = i < links.size() ? tool->getNoteFromId(links.value(i))
                                              : tool->getParentNoteTopicid(note->noteid(), note->topicid());
        // A linked note that is missing or belongs to a group has no text here, though its row
        // still exists.
        if (!linked || !linked->groupnoteid().isEmpty())
            return nullptr;
        const QFont font = m_fonts.font(m_fonts.highlightFontName, s * B);
        // In a popover a link is only the other note's title, underlined in the link colour.
        // Elsewhere it is that note's question part, and a part that is not a string is left to
        // configureCell to draw as a picture.
        if (m_popoverMode) {
            const QString title = linked->notetitle();
            if (title.isEmpty())
                return nullptr;
            AttributedString a(title, {{TextAttribute::ForegroundColor,
                                        AppDelegate::themeColor(QlTheme::Role::URLLink)},
                                       {TextAttribute::UnderlineStyle, int(LineStyle::Thick)}});
            return cardtext::makeDocument(a, font, width, text);
        }
        const QVariant part = linked->questionPart(linked->textFirst());
        if (part.typeId() != QMetaType::QString)
            return nullptr;
        bool attr = false;
        const AttributedString built = highlightTextFor(note, part.toString(), nullptr, maskForText, s, &attr);
        return cardtext::makeDocument(built, font, width, text);
    }
    return nullptr;
}

// Gives the text an editor starts from. Unlike documentForRow it applies no font scale, mask map
// or hot words, so none of these display changes can get into the text being edited. Rows without
// text of their own, such as the add row and the links, give an empty string.
AttributedString NoteCardView::editableTextForRow(TableIndex index) const
{
    QlBookNote *note = noteForSection(index.section);
    if (!note)
        return {};
    const int c = int(note->notes().size());
    if (index.row == 0)
        return AttributedString(note->notetitle());
    if (index.row == 1) {
        const AttributedString rtf = note->highlight_text_rtf();
        const QFont font = m_fonts.font(m_fonts.highlightFontName, m_fonts.baseFontSize + 1);
        return QlNoteMarkup::highlightTextAttribute(note->highlight_text(), font, 0, nullptr, QColor(),
                                                    rtf.isEmpty() ? nullptr : &rtf);
    }
    if (index.row >= 2 && index.row < c + 2) {
        const QVariantMap d = note->transLinkNote(note->notes().value(index.row - 2).toMap(), note->textFirst());
        const QString type = d.value(kType).toString();
        // Rich text that cannot be read drops through to the plain comment text at the end of this
        // block, the same fallback the row uses for display.
        if (type == QLatin1String("HtmlNote") && d.contains(QStringLiteral("rtf")))
            if (Result<AttributedString> r = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray()))
                return *r;
        if (type == QLatin1String("LinkNote")) {
            std::optional<AttributedString> rtf;
            if (d.contains(QStringLiteral("rtf")))
                if (Result<AttributedString> r = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray()))
                    rtf = *r;
            const QFont font = m_fonts.font(m_fonts.highlightFontName, m_fonts.baseFontSize + 1);
            return QlNoteMarkup::highlightTextAttribute(d.value(QStringLiteral("q_htext")).toString(), font, 0,
                                                        nullptr, QColor(), rtf ? &*rtf : nullptr);
        }
        return AttributedString(cardtext::commentText(d));
    }
    return {};
}

// Whether a comment's stored rich text reads: only then is it shown as such.
static bool decodesRtf(const QVariantMap &comment)
{
    return comment.contains(QStringLiteral("rtf")) &&
           bool(Rtf::read(comment.value(QStringLiteral("rtf")).toByteArray()));
}

// Fills a reused cell in two parts: the branch for its kind sets content and flags, then the
// common part below derives separators, buttons, names, outline and ink from them. Review rows and
// rows without a note return before the common part. A new flag must be set in the branches if the
// common part is to see it.
void NoteCardView::configureCell(NoteCardCell *cell, TableIndex index)
{
    static quint64 requestCounter = 0;
    cell->reset(index);
    // The counter is shared by all cards and only goes up, so each filling of a cell has a tag of
    // its own, even when the same cell is filled again for the same row.
    cell->requestTag = ++requestCounter;
    const double h = heightForRow(index);
    // The size is set before any content, because the audio bar and the ink layer further down are
    // placed by rectangles the cell reports.
    cell->resize(viewport()->width(), int(h));
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    const bool painting = isPainting();
    cell->background = painting ? QColor(Qt::transparent) : page;
    const QFont comment = m_fonts.font(m_fonts.commentFontName, fontScale() * (m_fonts.baseFontSize + 1));
    const bool gray = AppDelegate::sharedInstance() &&
                      QlTheme::normalizedName(AppDelegate::sharedInstance()->currentTheme()) == QLatin1String("Gray");
    const QColor blendColor = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);

    if (isReviewSection(index.section)) {
        cell->kind = NoteCardCell::Kind::Review;
        cell->document = documentForRow(index, nullptr, nullptr);
        const QVariantMap record = reviewRecordAtIndex(index.row);
        // Records only that the entry has a drawing. The image below is made only if the bytes can
        // be read and the drawing is not empty, so this flag can be set without an image.
        cell->reviewSketch = record.contains(QStringLiteral("drawing"));
        if (const std::optional<ink::InkDrawing> drawing =
                ink::InkDrawing::fromBytes(record.value(QStringLiteral("drawing")).toByteArray());
            drawing && !drawing->isEmpty()) {
            const QRectF bounds = drawing->bounds();
            const double scale = bounds.height() > 0 ? viewport()->width() / bounds.height() : 1;
            const bool dark = AppDelegate::sharedInstance() &&
                              AppDelegate::sharedInstance()->currentTheme() == QLatin1String("Gray");
            // Capped so a long thin drawing does not make a huge picture.
            const double capped = std::min(scale, 2048.0 / std::max(1.0, bounds.width()));
            // The cap works on the drawing's width before the screen's pixel ratio is applied:
            // bounds 4096 wide are scaled by at most 0.5, to 2048, and a pixel ratio of 2 then
            // doubles that. The lower limit of 1 on the width prevents a division by zero.
            cell->reviewSketchImage = drawing->imageOfRect(bounds, capped * devicePixelRatioF(), dark);
            cell->expandReviewSketch = m_reviewSketchExpandMap.value(index);
            if (cell->expandReviewSketch)
                cell->copyReviewButton()->show();
        }
        // The last record has nothing below it and so gets no separator.
        cell->hrLineShown = index.row != rowCount(index.section) - 1;
        // The history's separators stay the light ones whatever the study mode.
        cell->hrLineColor = QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Background),
                                           AppDelegate::themeColor(QlTheme::Role::Text), 0.8);
        cell->update();
        return;
    }
    QlBookNote *note = noteForSection(index.section);
    if (!note) {
        cell->update();
        return;
    }
    const int c = int(note->notes().size());
    const int row = index.row;
    // This is only the starting value: the branches below switch it off for pictures, sounds, web
    // comments and links, and the common part switches it off in editing and question modes.
    const bool editable = isNoteEditable(note) && !painting;
    const bool board3 = m_host->studyMode() == 3;
    cell->editable = editable;
    AttributedString orig;
    bool attributed = false;
    if (row == 0) {
        cell->kind = NoteCardCell::Kind::Title;
        // A title row without height stays bare, with no document, placeholder or edit button.
        if (h > 0) {
            cell->document = documentForRow(index, nullptr, nullptr);
            if (note->notetitle().isEmpty()) {
                // In study mode 3 an empty title shows dots if the note may be edited and nothing
                // at all if it may not; in other modes the title prompt is shown either way.
                if (board3) {
                    cell->placeholder = isNoteEditable(note) ? localized("•••") : QString();
                    cell->placeholderFont = comment;
                    cell->placeholderFont.setPointSizeF(comment.pointSizeF() * 0.8);
                } else {
                    cell->placeholder = localized("TitleHighlight").toUpper();
                    cell->placeholderFont = comment;
                    // Evaluated from left to right on a floating point size, so 20 / 16 is not cut
                    // to 1: a 16 point comment font gives 20, then 16 after the factor 0.8.
                    cell->placeholderFont.setPointSizeF(comment.pointSizeF() * 20 / 16 * 0.8);
                }
            }
            if (m_popoverMode && !board3)
                cell->editButton()->show();
        }
    } else if (row == 1) {
        cell->kind = NoteCardCell::Kind::Excerpt;
        const QVariantMap picture = note->highlight_pic(note->textFirst());
        // The picture decides the kind of excerpt row. Only when there is none is the text built,
        // under the same condition documentForRow uses.
        if (!picture.isEmpty()) {
            cell->paintDic = picture;
            cell->videoFlag = cardtext::isVideoExcerpt(note);
            cell->highlightLineShown = true;
            QVariantList rects;
            const MaskMap *map = rowMaskMap(index.section);
            const QString paint = picture.value(QStringLiteral("paint")).toString();
            // Rectangles from the mask map replace the note's own highlight rectangles for this
            // picture. Having no map, or no entry for this paint, both lead to the note's own.
            if (map && map->rects.contains(paint))
                rects = map->rects.value(paint);
            else
                rects = PDFPageView::getTextHighlightRects(note);
            const QVariantList hotWords =
                PDFPageView::rangesOfHotWordsFromNoteWindow(note, window()).value_or(QVariantList());
            requestPicture(cell, picture, maskOptionForSection(index.section), rects, hotWords);
        } else {
            // orig and attributed are filled here and used in the common part, where they decide
            // whether the cell keeps an original text.
            cell->document = documentForRow(index, &orig, &attributed);
            cell->highlight = true;
            cell->highlightLineShown = cell->document && !cell->document->isEmpty();
            if (gray && !note->highlight_text_rtf().isEmpty())
                cell->textBackground = blendColor;
        }
    } else if (row < c + 2) {
        cell->kind = NoteCardCell::Kind::Comment;
        const QVariantMap stored = note->notes().value(row - 2).toMap();
        // An entry with this key leaves an empty comment row, matching the null document it gets
        // from documentForRow.
        if (!stored.contains(QStringLiteral("multiquestionindices"))) {
            const QVariantMap d = note->transLinkNote(stored, note->textFirst());
            const QString type = d.value(kType).toString();
            const bool merged = stored.value(kType).toString() == QLatin1String("LinkNote") &&
                                !stored.value(QStringLiteral("draft")).toBool();
            if (type == QLatin1String("PaintNote")) {
                cell->paintDic = d;
                cell->editable = false;
                if (gray)
                    cell->pictureBackground = Qt::white;
                const MaskMap *map = rowMaskMap(index.section);
                // Unlike the excerpt, a picture comment has no highlight rectangles to fall back
                // on: without a map or an entry in it the list is empty.
                requestPicture(cell, d, maskOptionForSection(index.section),
                               map ? map->rects.value(d.value(QStringLiteral("paint")).toString())
                                   : QVariantList());
            } else if (type == QLatin1String("AudioNote")) {
                cell->audio = true;
                cell->audioHash = d.value(QStringLiteral("audio")).toString();
                cell->editable = false;
                const std::shared_ptr<QlModelTool> t = modelTool();
                // The lambda keeps its own shared pointer to the model tool, so the tool stays
                // alive for as long as the bar may ask for the sound. The bar may come back null,
                // and the row then has no player.
                cell->audioView = NoteAudioBar::create(cell->audioHash, [t](const QString &h) {
                    return t ? t->getMediaFromHash(h) : QByteArray();
                }, cell);
                if (cell->audioView) {
                    cell->audioView->setGeometry(cell->contentRect().toRect());
                    cell->audioView->show();
                }
            } else if (type == QLatin1String("LinkNote")) {
                const QString qtext = d.value(QStringLiteral("q_htext")).toString();
                // Must stay the exact counterpart of the text condition in documentForRow. With
                // text and picture both present, the text wins only if the note puts text first.
                const bool picture = d.contains(QStringLiteral("q_hpic")) && !(note->textFirst() && !qtext.isEmpty());
                // A link that is not merged is shown as a reference to another note, so it carries
                // that note's id and an open button. A merged one looks like the card's own
                // content and gets neither.
                if (!merged) {
                    cell->link = d.value(QStringLiteral("noteid")).toString();
                    cell->draft = d.value(QStringLiteral("draft")).toBool();
                    cell->opButton()->show();
                }
                if (picture) {
                    cell->paintDic = d.value(QStringLiteral("q_hpic")).toMap();
                    cell->highlightLineShown = merged;
                    cell->editable = false;
                    QString linkedId = d.value(QStringLiteral("noteid")).toString();
                    // The translated entry may carry no note id; the stored entry's id is then
                    // used to find the note whose highlights belong on the picture.
                    if (linkedId.isEmpty())
                        linkedId = stored.value(QStringLiteral("noteid")).toString();
                    QlBookNote *linked = modelTool()->getNoteFromId(linkedId);
                    const MaskMap *map = rowMaskMap(index.section);
                    const QString paint = cell->paintDic.value(QStringLiteral("paint")).toString();
                    QVariantList rects;
                    if (map && map->rects.contains(paint))
                        rects = map->rects.value(paint);
                    else if (linked)
                        rects = PDFPageView::getTextHighlightRects(linked);
                    QVariantList hotWords;
                    // The question part shows no hot words, the same rule the text rows follow.
                    if (linked && d.value(QStringLiteral("questionIndex")).toInt() != 1)
                        hotWords = PDFPageView::rangesOfHotWordsFromNoteWindow(linked, window())
                                       .value_or(QVariantList());
                    requestPicture(cell, cell->paintDic, maskOptionForSection(index.section), rects, hotWords);
                } else {
                    cell->document = documentForRow(index, &orig, &attributed);
                    cell->highlight = true;
                    cell->highlightLineShown = merged && !qtext.isEmpty();
                    if (gray && decodesRtf(d))
                        cell->textBackground = blendColor;
                    // Merged link text keeps the editable value set at the top, while a reference
                    // or a draft can only be read here.
                    if (!merged)
                        cell->editable = false;
                }
                const QString linkId = d.value(QStringLiteral("noteid")).toString();
                if (d.value(QStringLiteral("draft")).toBool() && !linkId.isEmpty())
                    showDraftThumbnail(cell, linkId);
            } else {
                cell->document = documentForRow(index, &orig, &attributed);
                if (gray && type == QLatin1String("HtmlNote") && decodesRtf(d))
                    cell->textBackground = blendColor;
                // A web comment without rich text is never edited in the row. It either belongs to
                // an add-on, opens in the rich text editor, or offers no button.
                if (type == QLatin1String("HtmlNote") && !d.contains(QStringLiteral("rtf"))) {
                    // The row is an add-on's, with its edit button, only while an editor is
                    // registered under its tag: a tag whose add-on is gone or switched off
                    // would open nothing.
                    const QString tag = d.value(QStringLiteral("tag")).toString();
                    const AppDelegate *app = AppDelegate::sharedInstance();
                    if (!tag.isEmpty() && app && app->htmlCommentEditor(tag))
                        cell->commentTag = tag;
                    cell->editable = false; // edited in the editor's web editor
                    // Our own rich comments open in the editor's rich text editor; a card
                    // whose host has none, or a note that may not be edited, offers nothing.
                    // One that carries pictures or sounds (a pasted picture) is not offered:
                    // the rich text editor would drop them.
                    cell->richEdit = cell->commentTag.isEmpty() && !m_popoverMode &&
                                     d.value(QStringLiteral("medialst")).toList().isEmpty() &&
                                     m_host->editsRichComments() && isNoteEditable(note);
                    if (!cell->commentTag.isEmpty() || cell->richEdit) {
                        cell->opButton()->setAccessibleName(QStringLiteral("Edit rich comment"));
                        cell->opButton()->show();
                    }
                    // documentForRow has already supplied the plain text. When there is HTML, that
                    // text is dropped and the web view takes its place; without HTML the plain
                    // text remains.
                    const QString html = d.value(QStringLiteral("html")).toString();
                    if (!html.isEmpty()) {
                        cell->document.reset();
                        attachWebView(cell, d);
                    }
                }
            }
        }
    } else if (row == c + 2) {
        cell->kind = NoteCardCell::Kind::AddRow;
        cell->placeholderFont = comment;
        cell->placeholderFont.setPointSizeF(comment.pointSizeF() * 0.8);
        if (board3)
            cell->placeholder = isNoteEditable(note) ? localized("•••") : QString();
        else if (isNoteEditable(note))
            cell->placeholder = localized("NoteHighlight");
        // The placeholder is hidden while painting, but the accessible name below is set
        // regardless, so a screen reader can still find the row.
        if (painting)
            cell->placeholder.clear();
        // Found by screen readers by what it is for, whatever its placeholder shows.
        if (isNoteEditable(note))
            cell->setAccessibleName(localized("NoteHighlight"));
        // The title, excerpt, comments and add row together make c + 3 rows, so a larger count
        // means that link rows follow. With two comments, a sixth row is the first link.
        cell->hrLineThick = rowCount(index.section) > c + 3;
    } else {
        cell->kind = NoteCardCell::Kind::Link;
        const QStringList links = mindlinksToArray(note);
        const int i = row - c - 3;
        // The row one past the last mind link stands for the parent note, as in documentForRow.
        cell->parentLink = i == links.size();
        auto tool = modelTool();
        QlBookNote *linked = i < links.size() ? tool->getNoteFromId(links.value(i))
                                              : tool->getParentNoteTopicid(note->noteid(), note->topicid());
        // When a mind link's note cannot be found, the row keeps the stored id; for the parent row
        // value(i) lies past the end of the list and gives an empty string.
        cell->link = linked ? linked->noteid() : links.value(i);
        if (linked && linked->groupnoteid().isEmpty()) {
            const QVariant part = linked->questionPart(linked->textFirst());
            // In a popover the picture is passed over, because documentForRow shows the linked
            // note's title there.
            if (!m_popoverMode && part.typeId() == QMetaType::QVariantMap) {
                cell->paintDic = part.toMap();
                requestPicture(cell, cell->paintDic, maskOptionForSection(index.section),
                               PDFPageView::getTextHighlightRects(linked));
            } else {
                cell->document = documentForRow(index, nullptr, nullptr);
                cell->highlight = true;
            }
        }
        cell->opButton()->show();
        cell->editable = false;
        cell->linkCell = true;
    }
    // Original text is kept only when the row was styled and that text is not empty, so plain rows
    // leave hasOrigText at its reset value.
    if (!orig.isEmpty() && attributed) {
        cell->hasOrigText = true;
        cell->origText = orig;
    }

    // Finish: separators, veils and buttons.
    double following = 0;
    const int rows = rowCount(index.section);
    // Later rows may all have no height, so being the last row by number is not enough to drop the
    // separator. If the remaining heights add up to 0, or this row has none itself, no line is
    // drawn.
    for (int r = row + 1; r < rows; ++r)
        following += heightForRow({index.section, r});
    cell->hrLineShown = following > 0 && h > 0;
    // Row c + 1 is the last comment, or the excerpt on a note without comments.
    if (painting && row == c + 1 && isExtendIndexPath(index))
        cell->hrLineShown = false;
    // Has to come after the branches, which may have switched the line on.
    if (note->flashcard())
        cell->highlightLineShown = false;
    // In a review the rows of one note part by faint lines and the add row above links by a
    // strong one; elsewhere every separator is the same.
    const double lineShare =
        m_host->studyMode() == 3 ? (cell->hrLineThick ? 0.2 : 0.95) : 0.8;
    // lineShare is the part taken by the background colour: 0.95 is barely visible, 0.2 close to
    // the text colour. The thick flag it depends on in a review is set only by the add row's
    // branch.
    cell->hrLineColor = QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Background),
                                       AppDelegate::themeColor(QlTheme::Role::Text), lineShare);
    cell->grayShown = painting;
    if (painting && gray)
        cell->contentBackground =
            QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Background), blendColor, 0.4);
    // Pictures and web views are blended with the theme colour; text rows are not. This reads what
    // the branches stored, so it cannot move above them.
    cell->blendShown = !cell->paintDic.isEmpty() || cell->webView;
    cell->blendColor = blendColor;
    cell->opButton()->setEnabled(m_host->reviewMode() == 0);
    // While the card is edited or in a question mode, nothing in the row can be edited and no
    // read-only mark is shown. Otherwise the mark appears only if the note itself may not be
    // edited, so a web comment on an editable note stays unmarked although its row is not
    // editable.
    if (m_questionEditing || isQAMode() || isEditing())
        cell->editable = false;
    else if (cell->document && !cell->editable && !cell->grayShown && !cell->draft && !cell->linkCell &&
             cell->kind != NoteCardCell::Kind::Empty)
        cell->readOnlyShown = !isNoteEditable(note);
    // Applies to the popover's title only, and applyOutline may still replace it with a
    // transparent background in study mode 3.
    if (cell->kind == NoteCardCell::Kind::Title && m_popoverMode)
        cell->background = QlTheme::blend(AppDelegate::themeColor(QlTheme::Role::Text),
                                          AppDelegate::themeColor(QlTheme::Role::MindMap), 0.1);
    // Deleting in reordering mode: a comment row's own delete control.
    if (m_reorderEditing && isEditing() && !note->flashcard() && row >= 2 && row < c + 2)
        cell->deleteButton()->show();
    // A screen reader reads a row by its words, a picture row as a picture; a row without
    // either keeps its kind's name.
    if (cell->accessibleName() == QLatin1String("Card row")) {
        // Only a cell still carrying the default name is named here, which leaves the add row's
        // own name alone. Runs of white space are joined and the words cut to 200 characters, so a
        // long excerpt does not become an endless name.
        const QString words = cell->document ? cell->document->toPlainText().simplified() : QString();
        if (!words.isEmpty())
            cell->setAccessibleName(words.left(200));
        else if (!cell->paintDic.isEmpty() || !cell->image.isNull())
            cell->setAccessibleName(QStringLiteral("Picture"));
    }
    applyOutline(cell, index);
    placeRectCut(cell, index);
    // The live ink layer over a picture while the pen is out (not on linked-note rows).
    if (!cell->paintDic.isEmpty() && cell->kind != NoteCardCell::Kind::Link && liveInk() &&
        cell->pictureRect().height() > 0)
        attachLiveInk(cell, note, index);
    // Buttons have been switched on in many places above, so they are laid out once, after the
    // last of them.
    cell->layoutButtons();
    cell->update();
}

// Needs painting mode and Metal support; without an application delegate it is false.
bool NoteCardView::liveInk() const
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return isPainting() && app && app->metalSupported();
}

// Puts a drawing view over the row's picture. The view's page has the size of the picture itself,
// while its geometry is the rectangle the picture takes in the cell.
void NoteCardView::attachLiveInk(NoteCardCell *cell, QlBookNote *note, TableIndex index)
{
    QSizeF size = cell->paintDic.value(QStringLiteral("size")).toSizeF();
    // Sides are made positive first, so a stored size of -300 by 400 counts as 300 by 400.
    size = QSizeF(std::abs(size.width()), std::abs(size.height()));
    const QRectF frame = cell->pictureRect();
    // A side of 0 is replaced by that of the picture's rectangle on screen. The view is then told
    // to resize its page by itself, since the true size is not known.
    const QRectF media(0, 0, size.width() > 0 ? size.width() : frame.width(),
                       size.height() > 0 ? size.height() : frame.height());
    auto *view = new CCMetalView(media, 0, cell);
    view->setAutoResizePageRect(size.isEmpty());
    view->setGeometry(frame.toRect());
    QVariantMap strokesDic = cell->strokesDic;
    const QVariantList strokes =
        transStrokes(cell->paintDic.value(QStringLiteral("strokes")), *modelTool());
    // Only the strokes entry is replaced; whatever else the cell holds in this map stays. The cell
    // and the view get the same list.
    strokesDic.insert(QStringLiteral("strokes"), strokes);
    cell->strokesDic = strokesDic;
    view->setStrokes(strokes);
    view->setPaintMode(true);
    view->setNoFlipY(true);
    // The id joins note and row, so the picture in row 3 of note N is N_3. It follows the row
    // number, and a comment that is moved gets a different id.
    view->setPageID(QStringLiteral("%1_%2").arg(note->noteid()).arg(index.row));
    // The view only draws; pointer events pass through it to the widgets beneath.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->show();
    view->redraw();
    cell->metalViewAnnotation = view;
}

void NoteCardView::toggleReviewSketch(TableIndex index)
{
    // A row not yet in the map counts as collapsed, so the first call expands it.
    m_reviewSketchExpandMap.insert(index, !m_reviewSketchExpandMap.value(index));
    // The cached height belongs to the old state and has to go before the reload, or the row would
    // keep its former size.
    m_heightCache.remove(index);
    reloadRows({index});
}

// Puts the stored drawing bytes on the clipboard unchanged, under the drawing type alone, with no
// picture or text beside them. Without a drawing the clipboard is left as it was and no message is
// shown.
void NoteCardView::copyReviewDrawing(TableIndex index)
{
    const QByteArray drawing = reviewRecordAtIndex(index.row).value(QStringLiteral("drawing")).toByteArray();
    if (drawing.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-com.apple.drawing"), drawing);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), widgetForRow(index),
        {{QStringLiteral("message"), localized("Copy succeeded")},
         {QStringLiteral("duration"), 2.0},
         {QStringLiteral("frame"), QRectF(mapTo(window(), QPoint(0, 0)), size())}});
}

// Draws the rows of a note as one framed card by giving each its part of the outline. This happens
// only in study mode 3, outside question mode and review history; elsewhere the outline is cleared
// and the background chosen by configureCell remains.
void NoteCardView::applyOutline(NoteCardCell *cell, TableIndex index)
{
    cell->outline = NoteCardCell::Outline::None;
    if (m_host->studyMode() != 3 || isQAMode() || isReviewSection(index.section))
        return;
    const bool painting = isPainting();
    const bool flat = painting || isEditing();
    // While painting or editing, the card is square and fills the width; otherwise it has corners
    // of radius 8 and is inset by 20.
    cell->outlineRadius = flat ? 0 : 8;
    cell->outlineInset = flat ? 0 : 20;
    // The cell's own background is made transparent so that it does not show around the outline's
    // fill.
    cell->background = QColor(Qt::transparent);
    const QColor back = AppDelegate::themeColor(QlTheme::Role::Background);
    cell->outlineFill = painting ? AppDelegate::themeColor(QlTheme::Role::BookPage) : back;
    cell->outlineBorder = QlTheme::blend(back, AppDelegate::themeColor(QlTheme::Role::Text), 0.8);
    cell->outlineWidth = painting ? 0 : 0.5;
    // The card's rounded ends go on the first and last rows that show: an empty title or the
    // add row of a note that may not be edited (both in a review) are 0 high, and ending the
    // outline on them left the card open at its top or bottom.
    const int rows = rowCount(index.section);
    // With row heights 0, 80, 40 and 0, first becomes 1 and last 2, so the rounded ends go on rows
    // 1 and 2. The search stops at the last row, so first is a valid row even when all heights are
    // 0.
    int first = 0;
    while (first < rows - 1 && heightForRow({index.section, first}) <= 0)
        ++first;
    // Never goes below first, so a note with one visible row has both ends on it and gets the
    // Single outline.
    int last = rows - 1;
    while (last > first && heightForRow({index.section, last}) <= 0)
        --last;
    // Rows hidden before the first visible one count as top and those after the last as bottom, so
    // only rows between the two ends become Middle.
    const bool top = index.row <= first;
    const bool bottom = index.row >= last;
    if (top && bottom)
        cell->outline = NoteCardCell::Outline::Single;
    else if (top)
        cell->outline = NoteCardCell::Outline::First;
    else if (bottom)
        cell->outline = NoteCardCell::Outline::Last;
    else
        cell->outline = NoteCardCell::Outline::Middle;
}
