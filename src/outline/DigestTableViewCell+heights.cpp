// SPDX-License-Identifier: AGPL-3.0-or-later
// Row heights without a row: plain functions of a note and the list's measures. Nothing here
// loads media or renders HTML; pictures and rendered comments are sized from the sizes stored
// with them, and only RTF comments are parsed. Heights add up in single precision and are cut
// toward zero at the end, so the list and the row agree to the point.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "RowComments_p.h"

#include <app/AppDelegate.h>
#include <model/QlBookNote.h>
#include <platform/text/Rtf.h>

#include <cmath>

namespace {

float attributedHeight(const AttributedString &text, double width, const QFont &base)
{
    return float(rowtext::boundingHeightForWidth(width, text, base).height());
}

float plainHeight(const QString &text, const QFont &font, double width)
{
    return float(rowtext::heightFromString(text, font, width).height());
}

} // namespace

namespace rowcomments {

// The margin is a fifth of the height and widens the picture in proportion, so the width grows by
// 20 percent, while the height grows by at least 50. A 200 by 100 picture gives m = 20 and becomes
// 240 by 150; from a height of 250 up, both sides grow by the same 20 percent. A height of zero or
// less comes back unchanged, since the width is divided by it.
QSizeF paintNoteImageSize(QSizeF size)
{
    const float w = float(size.width());
    const float h = float(size.height());
    const float m = 0.2f * h;
    if (h <= 0)
        return size;
    return {w + m * w / h, h + std::max(m, 50.0f)};
}

// A value that is not a string counts as no text. Only the exact form <br/> becomes a line break;
// other markup stays in the text and is measured as letters.
QString commentText(const QVariantMap &comment)
{
    const QVariant text = comment.value(QStringLiteral("text"));
    QString s = text.typeId() == QMetaType::QString ? text.toString() : QString();
    s.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    return s;
}

// An empty result means either no rtf entry or one that would not parse. Callers that must tell
// the two apart look for the key first, as getNoteHeight2 does.
std::optional<AttributedString> readRtf(const QVariantMap &comment)
{
    const QVariant rtf = comment.value(QStringLiteral("rtf"));
    if (!rtf.isValid())
        return std::nullopt;
    Result<AttributedString> read = Rtf::read(rtf.toByteArray());
    if (!read)
        return std::nullopt;
    return *read;
}

// The picture wins unless the note prefers text and there is text to show, so a text-first link
// with an empty q_htext still shows its picture.
bool linkShowsPicture(const QVariantMap &c, bool textFirst)
{
    return c.contains(QStringLiteral("q_hpic")) &&
           (!textFirst || c.value(QStringLiteral("q_htext")).toString().isEmpty());
}

QString linkedText(const QVariantMap &c, const RowMetrics &m)
{
    const QString text = c.value(QStringLiteral("q_htext")).toString();
    // Question piece 1 of the note a card was made from is its title (2 its excerpt, then its
    // comments).
    if (m.deckMode && m.uppercaseTitles && c.value(QStringLiteral("questionIndex")).toInt() == 1)
        return text.toUpper();
    return text;
}

// HTML is shrunk to the label but not enlarged: 800 by 600 in a label of 400 gives 400 by 300 with
// a scale of 2. Without a usable stored width the result is a box as wide as the label and two
// thirds as high, at scale 1. The scale pointer may be null when only the size is wanted.
QSizeF htmlViewSize(const QVariantMap &c, double labelWidth, float *scale)
{
    const QSizeF html = c.value(QStringLiteral("htmlSize")).toSizeF();
    if (c.contains(QStringLiteral("htmlSize")) && html.width() > 0) {
        const float sw = float(html.width());
        const float w = std::min(sw, float(labelWidth));
        float h = float(html.height()) * w / sw;
        const float l = sw / w;
        // The limit of 2048 applies to the height in the HTML's own units, not to the shown
        // height. At a scale of 2, a page 6000 high would show as 3000 and is held to 1024.
        if (h * l > 2048)
            h = 2048 / l;
        if (scale)
            *scale = l;
        return {w, h};
    }
    if (scale)
        *scale = 1;
    return {labelWidth, 2 * labelWidth / 3};
}

// Fits a picture into the container less 16. With 316 to fill, 300 are left: 600 by 400 becomes
// 300 by 200, and 150 by 100 keeps its size if it has a paint entry but is enlarged to 300 by 200
// if not. A picture without a positive width takes no room at all.
QSizeF paintViewSize(const QVariantMap &picture, double containerWidth, bool isHighlight)
{
    QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    // The margin is added before fitting, because it changes the proportions that the scaling
    // below relies on.
    if (picture.contains(QStringLiteral("pdf_rect")))
        size = paintNoteImageSize(size);
    const float sw = float(size.width());
    const float sh = float(size.height());
    const float a = float(containerWidth) - 16;
    float w = 0;
    float h = 0;
    if (sw <= 0) {
        return {0, 0};
    } else if (sw > a) {
        w = a;
        h = sh * a / sw;
    } else if (picture.contains(QStringLiteral("paint"))) {
        w = sw;
        h = sh;
    } else {
        w = a;
        h = sh * a / sw;
    }
    if (!isHighlight && h > 640) {
        // The width must be scaled before h is overwritten, as it needs the old height: 300 by
        // 1280 becomes 150 by 640.
        w = w * 640 / h;
        h = 640;
    }
    return {w, h};
}

} // namespace rowcomments

QFont DigestTableViewCell::highlightFont()
{
    return RowMetrics::fromSettings(500, 0).highlightFont;
}

QString DigestTableViewCell::getNoteTitle(QlBookNote *note)
{
    return note ? note->notetitle() : QString();
}

// An automatic title hides the excerpt text, and getHighlightHeight applies the same test to text,
// so the two must change together.
QString DigestTableViewCell::getNoteHighlight(QlBookNote *note)
{
    if (!note || note->autoTitleMode())
        return QString();
    return note->highlight_text();
}

// Zero means there is no title, which heightOf replaces with a small gap of its own. With a title
// the result is at least 36: text 30 high gives 34 and is raised to 36.
int DigestTableViewCell::getNoteHeight(QlBookNote *note, const RowMetrics &m)
{
    const QString title = getNoteTitle(note);
    if (title.isEmpty())
        return 0;
    // Measured as the row draws it: capitals are wider than the stored letters, and the drawn
    // title is narrower in a sorted list and beside audio, so each can wrap to more lines.
    const double width = m.shownTitleWidth(!note->getAudioLst().isEmpty());
    const QString shown = m.uppercaseTitles ? title.toUpper() : title;
    const float h = plainHeight(shown, m.titleFont, width) + 4;
    return int(std::max(h, 36.0f));
}

// A picture comes before text, but one without a positive stored size falls through to the text
// instead of ending up with no height.
int DigestTableViewCell::getHighlightHeight(QlBookNote *note, const RowMetrics &m)
{
    if (!note)
        return 0;
    const bool textFirst = note->textFirst();
    const QVariantMap picture = note->highlight_pic(textFirst);
    if (!picture.isEmpty()) {
        const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
        const float w = float(size.width());
        const float h = float(size.height());
        if (w > 0 && h > 0) {
            const float x2 = float(2 * RowMetrics::kImageInset);
            const float a = float(m.highlightViewWidth()) - x2;
            // Pictures show at half their stored size, or smaller if half is still too wide. With
            // a = 300, 500 by 400 takes 200, while 1000 by 400 is fitted to the width and takes
            // 120. The two rules agree at w = 2 * a, so there is no jump. Both round up, unlike
            // the text heights.
            if (w > 2 * a)
                return int(std::ceil(h * a / w));
            return int(std::ceil(h / 2));
        }
    }
    if (note->highlight_text().isEmpty() || note->autoTitleMode())
        return 0;
    const AttributedString text = note->highlight_text_attribute(m.highlightFont, m.maskOption());
    if (text.isEmpty())
        return 0;
    return int(attributedHeight(text, m.highlightLabelWidth(), m.highlightFont));
}

int DigestTableViewCell::getNoteHeight2(QlBookNote *note, const RowMetrics &m)
{
    if (!note)
        return 0;
    const QVariantList comments = note->notes();
    // Even a note without comments starts at 2, so heightOf sees a positive comment height for it
    // and adds the spacing that goes with one.
    float total = comments.isEmpty() ? 2 : 6;
    const bool textFirst = note->textFirst();
    const double w = m.commentLabelWidth();
    for (const QVariant &entry : comments) {
        const QVariantMap c = note->transLinkNote(entry.toMap(), textFirst);
        if (c.contains(QStringLiteral("multiquestionindices")))
            continue;
        const QString type = c.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            const QString text = rowcomments::commentText(c);
            // A rich comment kept without its plain form (a picture alone, say) is still shown
            // whenever it has markup, so it takes its room; only an empty comment takes none.
            const QVariant html = c.value(QStringLiteral("html"));
            const bool shownRich = type == QLatin1String("HtmlNote") &&
                                   html.typeId() == QMetaType::QString && !html.toString().isEmpty();
            // A medialst entry or rich markup keeps an empty comment in the sum.
            if (text.isEmpty() && !c.contains(QStringLiteral("medialst")) && !shownRich)
                continue;
            if (type == QLatin1String("TextNote")) {
                total += plainHeight(text, m.commentFont, w);
                continue;
            }
            // The order decides which measure counts: rtf comes before a stored htmlSize, and both
            // before the default. For w = 300, unreadable rtf takes 200 and a comment with neither
            // entry takes 204.
            if (c.contains(QStringLiteral("rtf"))) {
                const std::optional<AttributedString> rtf = rowcomments::readRtf(c);
                total += rtf ? attributedHeight(*rtf, w, m.commentFont) : float(2 * w / 3);
            } else if (c.contains(QStringLiteral("htmlSize"))) {
                total += float(rowcomments::htmlViewSize(c, w, nullptr).height());
            } else {
                total += float(2 * w / 3 + 4);
            }
        } else if (type == QLatin1String("LinkNote")) {
            if (rowcomments::linkShowsPicture(c, textFirst)) {
                const QSizeF size =
                    c.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("size")).toSizeF();
                const float sw = float(size.width());
                const float sh = float(size.height());
                const float a = float(m.commentContainerWidth()) - 16;
                // Linked pictures are shrunk to the width but not enlarged, and have no limit of
                // 640 as paint comments do.
                const float h = sw > a ? sh * a / sw : sh;
                total += h + 4;
                continue;
            }
            // The key is what counts here: a link with an empty q_htext still adds its gap of 4,
            // while one without the key adds nothing.
            if (!c.contains(QStringLiteral("q_htext")))
                continue;
            const QString qtext = rowcomments::linkedText(c, m);
            float h = 0;
            if (!c.contains(QStringLiteral("rtf"))) {
                const AttributedString a = highlightTextAttributeOf(qtext, m.highlightFont, m.maskOption());
                // When no attributed text comes back, the plain letters are measured in the same
                // font, so the link keeps its height.
                h = !a.isEmpty() ? attributedHeight(a, w, m.highlightFont)
                                 : plainHeight(QString(qtext).replace(QStringLiteral("<br/>"),
                                                                      QStringLiteral("\n")),
                                               m.highlightFont, w);
            } else if (const std::optional<AttributedString> rtf = rowcomments::readRtf(c)) {
                const QString base = QString(qtext).replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
                h = attributedHeight(highlightTextAttributeOf(base, m.highlightFont, m.maskOption(), &*rtf),
                                     w, m.highlightFont);
            }
            // If the rtf could not be read, h is still 0 here and the link adds only its gap. A
            // draft gets at least 16, so 20 with the gap.
            if (c.value(QStringLiteral("draft")).toBool())
                h = std::max(h, 16.0f);
            total += h + 4;
        } else if (type == QLatin1String("PaintNote")) {
            // Passing true turns off the limit inside paintViewSize; it is applied in the next
            // line instead, where only the height matters.
            const QSizeF size = rowcomments::paintViewSize(c, m.commentContainerWidth(), true);
            total += std::min(float(size.height()), 640.0f) + 4;
        } else if (type == QLatin1String("AudioNote")) {
            total += 30 + 4;
        }
    }
    return int(total);
}

DigestTableViewCell::PartHeights DigestTableViewCell::partHeights(QlBookNote *note, const RowMetrics &m)
{
    return {getNoteHeight(note, m), getHighlightHeight(note, m), getNoteHeight2(note, m)};
}

// Any mode other than 0 ignores the contents, apart from 20 more when the question is a picture. A
// missing note gives 32, the same as the smallest height from heightOf.
int DigestTableViewCell::getHeight(QlBookNote *note, const RowMetrics &m, int mode)
{
    if (!note)
        return 32;
    if (mode != 0) {
        const QVariant question = note->autoQuestionPart(note->textFirst());
        const bool picture = question.typeId() == QMetaType::QVariantMap;
        return getDefaultHeight() + (picture ? 20 : 0) + 2 + 2 + 4;
    }
    return heightOf(partHeights(note, m), m);
}

// Title 36, excerpt 100 and comments 50 give 36 + 52 + 2 + 112 + 9 = 211, or 205 when editing is
// disabled or in deck mode. With all parts zero the sum is only 17 and the floor of 32 applies.
// The spacing here must match where the row places its parts.
int DigestTableViewCell::heightOf(const PartHeights &parts, const RowMetrics &m)
{
    float t = float(parts.title);
    if (t == 0)
        t = 4;
    const float c = float(parts.comments);
    const float e = float(parts.excerpt);
    float h = t;
    if (c > 0)
        h += c + 2;
    h += 2;
    if (e != 0)
        h += e + 12;
    else
        h += c > 0 ? 8 : 2;
    if (m.disableEdit || m.deckMode)
        h -= 6;
    return int(std::max(32.0f, h + 9));
}
