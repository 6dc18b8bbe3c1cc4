// SPDX-License-Identifier: AGPL-3.0-or-later
// One part per comment below a row's title and excerpt, stacked in comment order at the
// positions the comment block's height counted: text and rich-text labels, rendered HTML,
// pictures and drawings, linked notes with their decorations and masks, audio bars.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "RowComments_p.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageView.h>
#include <platform/media/NoteAudioBar.h>
#include <platform/ui/Button.h>

#include <cmath>

using Role = QlTheme::Role;

namespace {

bool grayTheme()
{
    return rowtheme::themeName() == QLatin1String("Gray");
}

// True for a note whose start carries the time marker and whose end differs from its start, so a
// single moment does not count. A null note gives false.
bool isVideoSpan(QlBookNote *note)
{
    return note && note->startpos().startsWith(QLatin1String("DA3DAVIV")) &&
           note->startpos() != note->endpos();
}

} // namespace

// Walks the comments once with y as the running top edge, and each branch adds its own height and
// gap, so a change to one moves everything below it. New parts and decorations are appended to
// m_comments and m_linkDecorations, which are not emptied here; they have to be empty before the
// call.
void DigestTableViewCell::fillNoteContainer(QlBookNote *note)
{
    // The audio controls are child widgets of the row, so without this they would stay on screen,
    // and clicks on them would play the previous note's sound.
    for (const auto &[button, index] : std::as_const(m_audioButtons))
        delete button;
    m_audioButtons.clear();
    m_subLabelMap.clear();
    m_hotWordsMap.clear();
    m_linkNotesMap.clear();
    if (!note)
        return;
    const bool textFirst = note->textFirst();
    const QVariantList comments = note->notes();
    const RowMetrics m = metrics();
    const double W = m.commentContainerWidth();
    float y = 5;
    for (int i = 0; i < comments.size(); ++i) {
        const QVariantMap c = note->transLinkNote(comments.at(i).toMap(), textFirst);
        const bool noHotWords = c.value(QStringLiteral("questionIndex")).toInt() == 1;
        const QString type = c.value(QStringLiteral("type")).toString();
        // The tag carries the comment's index in the note. Comments that are skipped leave no
        // part, so a place in m_comments does not tell which comment it is: if comment 0 is empty,
        // the first part has tag 1025. linkedNoteOfComment and rectForLinkNote subtract 1024 to
        // get back to the comment.
        const int tag = 1024 + i;
        if (type == QLatin1String("HtmlNote")) {
            const QVariant html = c.value(QStringLiteral("html"));
            // A comment without usable HTML takes no part and no height, not even the gap.
            if (html.typeId() != QMetaType::QString || html.toString().isEmpty())
                continue;
            RowPart *part = addHtmlSubNote(c, note, y, noHotWords);
            part->tag = tag;
            if (c.contains(QStringLiteral("rtf"))) {
                // Labels are registered under 3 + i, a different numbering from the tag's 1024 +
                // i.
                m_subLabelMap.insert(3 + i, part);
                if (grayTheme())
                    part->background = rowtheme::color(Role::HighlightBlend);
            }
            y += float(part->frame.height());
            // The gap of 4 is added only when the comment has neither a stored size nor RTF. A
            // part 30 high at y 5 puts the next one at 39, or at 35 without the gap.
            if (!c.contains(QStringLiteral("htmlSize")) && !c.contains(QStringLiteral("rtf")))
                y += 4;
        } else if (type == QLatin1String("TextNote")) {
            const QString text = rowcomments::commentText(c);
            if (text.isEmpty())
                continue;
            RowPart *part = addTextSubNote(text, note, y, false, noHotWords);
            part->tag = tag;
            m_subLabelMap.insert(3 + i, part);
            // Text comments follow one another without a gap.
            y += float(part->frame.height());
        } else if (type == QLatin1String("LinkNote")) {
            const std::shared_ptr<QlModelTool> t = tool();
            // The linked note may not be found. The link is then still drawn from the picture or
            // text held in the comment, but without badge, bar or masks.
            QlBookNote *linked = t ? t->getNoteFromId(c.value(QStringLiteral("noteid")).toString()) : nullptr;
            const QString linkedId = c.value(QStringLiteral("noteid")).toString();
            QVariantList linkedHotWords;
            if (linked) {
                if (const std::optional<QVariantList> words =
                        PDFPageView::rangesOfHotWordsFromNoteWindow(linked, window());
                    words && !words->isEmpty()) {
                    // The words are kept under the linked note's id as well as handed to a picture
                    // part.
                    linkedHotWords = *words;
                    m_hotWordsMap.insert(linkedId, linkedHotWords);
                }
            }
            RowPart *part = nullptr;
            // Tells whether the link shows just what the linked note holds now, by comparing the
            // picture's "paint" value or the text. It decides on the masks, the text coordinates
            // and the bar.
            bool same = false;
            const bool picture = rowcomments::linkShowsPicture(c, textFirst);
            const QString qtext = rowcomments::linkedText(c, m);
            if (picture) {
                const QVariantMap qpic = c.value(QStringLiteral("q_hpic")).toMap();
                part = addPaintSubNote(qpic, note, y, false, true, linkedHotWords);
                part->videoMark = isVideoSpan(linked);
                part->shadow = true;
                same = linked && qpic.value(QStringLiteral("paint")) ==
                                     linked->highlight_pic().value(QStringLiteral("paint"));
                // The masks come from the linked note, so they are drawn only when the picture is
                // that note's own.
                if (same)
                    drawPictureMasks(part, linked);
            } else if (c.contains(QStringLiteral("q_htext"))) {
                same = linked && c.value(QStringLiteral("q_htext")).toString() == linked->highlight_text();
                const bool maskEmphasis = m_table && m_table->maskEmphasis;
                const int mask = maskEmphasis ? m_maskOption : 0;
                if (c.contains(QStringLiteral("rtf"))) {
                    if (const std::optional<AttributedString> rtf = rowcomments::readRtf(c)) {
                        // Each <br/> goes back to a single newline before the text is combined
                        // with the RTF. The tag is five characters long, so leaving it in would
                        // move every later offset by four.
                        const QString base = QString(qtext).replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
                        // The true argument turns hashtags off: they are marked in a note's own
                        // comments but not in text shown from a linked note. The plain branch gets
                        // the same result through highlightFont.
                        part = addRtfSubNote(highlightTextAttributeOf(base, m.highlightFont, mask, &*rtf),
                                             note, y, true, noHotWords);
                        if (grayTheme())
                            part->background = rowtheme::color(Role::HighlightBlend);
                    }
                } else {
                    part = addTextSubNote(qtext, note, y, true, noHotWords);
                }
                if (part) {
                    // A short draft is raised to 16, the height of the ordinary badge beside it.
                    // This has to come before the frame is read for the decorations and for y.
                    if (c.value(QStringLiteral("draft")).toBool() && part->frame.height() < 16)
                        part->frame.setHeight(16);
                    if (linked && (!linked->groupnoteid().isEmpty() || same))
                        generateTextCoordsForLabel(part);
                    m_subLabelMap.insert(3 + i, part);
                }
            }
            if (!part) {
                if (!picture && c.contains(QStringLiteral("q_htext")))
                    y += 4; // unreadable RTF: only the gap
                continue;
            }
            part->tag = tag;
            // Decorations.
            RowLinkDecoration d;
            // Copied here, after the last change to the part's height, so the badge, the bar and
            // the tap area all agree with it.
            const QRectF f = part->frame;
            const bool groupMember = linked && !linked->groupnoteid().isEmpty();
            const bool draftInGroup = linked && linked->draft() && groupMember;
            const double badge = draftInGroup ? 20 : 16;
            // Starts at the part's right edge, centred on its height: a part at y 5 with height 30
            // has its centre at 20, so a badge of 16 starts at 12.
            d.badge = QRectF(f.right(), f.center().y() - badge / 2, badge, badge);
            d.idea = draftInGroup;
            const bool deck = m_table && m_table->deckMode();
            const bool syncmode = m_table && m_table->host()->syncmode();
            // An ordinary group member gets the bar and no badge, while a draft in a group gets
            // the larger idea badge. In a deck neither is shown.
            d.showBadge = linked && !syncmode && (!groupMember || linked->draft()) && !deck;
            d.bar = QRectF(f.x() - 14, f.y(), 3, f.height());
            d.showBar = !deck && (picture || !qtext.isEmpty()) &&
                        ((groupMember && !linked->draft()) || same);
            m_linkDecorations.push_back(d);
            // The tap area is 5 larger on each side than the part. It is in the container's
            // coordinates, which is why linkNoteAt converts the tapped point first.
            m_linkNotesMap.insert(linkedId, f.adjusted(-5, -5, 5, 5));
            y += float(f.height()) + 4;
        } else if (type == QLatin1String("PaintNote")) {
            // With "multiquestionindices" the part is made and tagged but hidden, and it takes no
            // height.
            const bool nullMode = c.contains(QStringLiteral("multiquestionindices"));
            RowPart *part = addPaintSubNote(c, note, y, nullMode, false, {});
            part->tag = tag;
            if (grayTheme())
                part->background = rowtheme::color(Role::HighlightBlend);
            if (!nullMode)
                y += float(part->frame.height()) + 4;
        } else if (type == QLatin1String("AudioNote")) {
            auto part = std::make_unique<RowPart>();
            part->kind = RowPart::Kind::Audio;
            part->frame = QRectF(8, y, W - 16, 30);
            part->audioHash = c.value(QStringLiteral("audio")).toString();
            part->hidden = false;
            const QString hash = part->audioHash;
            const std::shared_ptr<QlModelTool> t = tool();
            // The loader holds its own copy of the shared pointer, so the tool stays alive as long
            // as the control may ask for data. Without a tool it returns no bytes.
            QWidget *control = NoteAudioBar::create(hash, [t](const QString &h) {
                return t ? t->getMediaFromHash(h) : QByteArray();
            }, this);
            if (control) {
                part->audioBar = true;
            } else {
                // Without media playback the bar is a button that plays the comment.
                auto *play = new Button(this);
                play->setAccessibleName(tr("Play the audio comment"));
                // A click on the button leaves the keyboard focus where it was.
                play->setFocusPolicy(Qt::NoFocus);
                connect(play, &QAbstractButton::clicked, this, [this, hash] { playAudioComment(hash); });
                control = play;
            }
            // The index is read before the part is appended, so it is the one the part is about to
            // get: with two parts present it is 2. Swapping these two lines would pair the control
            // with the wrong index.
            m_audioButtons.append({control, int(m_comments.size())});
            m_comments.push_back(std::move(part));
            y += 30 + 4;
        }
    }
}

// highlightFont marks text from a linked note, which uses the excerpt font and no hashtags. The
// other case is the note's own comment text, where hashtags are looked up if the list has a
// notebook open.
RowPart *DigestTableViewCell::addTextSubNote(const QString &text, QlBookNote *note, double y,
                                             bool highlightFont, bool disableHotWords)
{
    Q_UNUSED(note);
    const RowMetrics m = metrics();
    const QFont font = highlightFont ? m.highlightFont : m.commentFont;
    const bool maskEmphasis = m_table && m_table->maskEmphasis;
    const AttributedString form = highlightTextAttributeOf(text, font, maskEmphasis ? m_maskOption : 0);
    const double width = m.commentLabelWidth();
    auto part = std::make_unique<RowPart>();
    part->kind = RowPart::Kind::Label;
    const QColor textColor = rowtheme::color(Role::Text);
    double h = 0;
    if (!form.isEmpty()) {
        // A comment's own text is counted as plain text in the row's height, without the
        // rounding and margin of rich text; measured so here too, the comments after it and
        // the row's end stay where the count put them.
        h = highlightFont ? rowtext::boundingHeightForWidth(width, form, font).height()
                          : rowtext::heightFromString(text, font, width).height();
        part->text.setAttributed(form, font, textColor);
    } else {
        // With no attributed form the text is measured and set as plain text.
        h = rowtext::heightFromString(text, font, width).height();
        part->text.setPlain(text, font, textColor);
    }
    const bool hashtags = !highlightFont && m_table && !m_table->currTopic.isEmpty();
    return placeCommentLabel(std::move(part), y, h, !disableHotWords, hashtags);
}

// Last step for plain and RTF labels. The row takes ownership of the part, and the returned
// pointer stays valid while m_comments holds it, since growing the container moves the unique_ptr
// and not the part. The height is the caller's and is not measured again after the hashtags are
// coloured.
RowPart *DigestTableViewCell::placeCommentLabel(std::unique_ptr<RowPart> part, double y, double height,
                                                bool hotWords, bool hashtags)
{
    const RowMetrics m = metrics();
    part->frame = QRectF(8, y, m.commentContainerWidth() - 16, height);
    part->hotWordLabel = hotWords;
    if (hotWords && hashtags) {
        // Hashtags are hot words of their own kind, shown in the mask stroke colour.
        AttributedString text = part->text.attributed();
        const QList<TextRange> tags = QlNoteMarkup::hashtagRangesInText(text.string());
        for (const TextRange &r : tags) {
            part->hotWords.append(QVariantMap{{QStringLiteral("range"), QVariant::fromValue(r)},
                                              {QStringLiteral("hotWord"), 1},
                                              {QStringLiteral("string"), text.string().mid(r.location, r.length)}});
            text.addAttribute(QStringLiteral("foregroundColor"), rowtheme::color(Role::MaskStroke), r);
        }
        // Without hashtags the text stays as the caller set it.
        if (!tags.isEmpty())
            part->text.setAttributed(text, part->text.font(), part->text.color());
    }
    // Has to follow the last change to the text and the frame, as it lays the text out for the
    // frame's width.
    part->text.layout(part->frame.width());
    part->hidden = false;
    m_comments.push_back(std::move(part));
    return m_comments.back().get();
}

RowPart *DigestTableViewCell::addRtfSubNote(const AttributedString &text, QlBookNote *note, double y,
                                            bool noHashtags, bool disableHotWords)
{
    Q_UNUSED(note);
    const RowMetrics m = metrics();
    const double width = m.commentLabelWidth();
    auto part = std::make_unique<RowPart>();
    part->kind = RowPart::Kind::Label;
    const double h = rowtext::boundingHeightForWidth(width, text, m.commentFont).height();
    part->text.setAttributed(text, m.commentFont, rowtheme::color(Role::Text));
    return placeCommentLabel(std::move(part), y, h, !disableHotWords,
                             !noHashtags && m_table && !m_table->currTopic.isEmpty());
}

// RTF wins when it can be read, and the comment then becomes a label. Otherwise the part is a
// picture whose size is known at once and whose content is asked for separately, so the comments
// below can be placed without waiting for it.
RowPart *DigestTableViewCell::addHtmlSubNote(const QVariantMap &comment, QlBookNote *note, double y,
                                             bool disableHotWords)
{
    if (const std::optional<AttributedString> rtf = rowcomments::readRtf(comment))
        return addRtfSubNote(*rtf, note, y, false, disableHotWords);
    const RowMetrics m = metrics();
    float scale = 1;
    const QSizeF size = rowcomments::htmlViewSize(comment, m.commentLabelWidth(), &scale);
    auto part = std::make_unique<RowPart>();
    part->kind = RowPart::Kind::Picture;
    part->frame = QRectF(8, y, size.width(), size.height());
    part->hidden = false;
    m_comments.push_back(std::move(part));
    RowPart *p = m_comments.back().get();
    // The rendering is asked for at the view size times the scale: a view of 200 by 50 with scale
    // 2 is requested as 400 by 100, while the frame stays 200 by 50.
    requestHtml(p, comment, QSizeF(size.width() * scale, size.height() * scale));
    return p;
}

// Used for drawings and for pictures of linked notes; isHighlight affects how the size is worked
// out. A hidden part still asks for its picture.
RowPart *DigestTableViewCell::addPaintSubNote(const QVariantMap &picture, QlBookNote *note, double y,
                                              bool nullMode, bool isHighlight,
                                              const QVariantList &hotWords)
{
    const RowMetrics m = metrics();
    const QSizeF size = rowcomments::paintViewSize(picture, m.commentContainerWidth(), isHighlight);
    auto part = std::make_unique<RowPart>();
    part->kind = RowPart::Kind::Picture;
    part->frame = QRectF(8, y, size.width(), size.height());
    part->hidden = nullMode;
    part->hotWords = hotWords;
    if (picture.contains(QStringLiteral("pdf_rect")))
        part->shadow = true;
    // The part joins the row before the request is made, so the pointer handed over already
    // belongs to a part the row owns.
    m_comments.push_back(std::move(part));
    RowPart *p = m_comments.back().get();
    requestPicture(p, picture, note);
    return p;
}
