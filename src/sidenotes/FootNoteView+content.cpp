// SPDX-License-Identifier: AGPL-3.0-or-later
// The note card's layout, shared by the measuring and the building pass: title, comment rows
// (text, rich, picture), linked-note rows, the audio button, badges and connector.
#include "FootNoteView.h"

#include "FootNoteFrameView.h"
#include "FootNoteHost.h"
#include "FootNoteView_p.h"

#include <cards/CardPicture.h>
#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <editor/NoteEditorServices.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <outline/HtmlCommentRenderer.h>
#include <platform/foundation/AppFolders.h>
#include <platform/media/NotePlayer.h>
#include <platform/text/Rtf.h>
#include <platform/web/RichNoteRenderer.h>
#include <widgets/BadgeView.h>
#include <widgets/WidgetImages.h>

#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

using namespace footnote;

namespace {

// Lays out a note card from top to bottom, either to measure its height or to create its widgets
// as well. fillNote() passes a running y through the row methods; each takes the top of its row
// and returns where the next one starts, so the same arithmetic serves both passes and must not
// depend on whether widgets are built. finishBuild() then fits the background, audio button,
// badges and connector to the final height. Some content arrives later: rich comments may be
// rendered asynchronously, and checkAudioPlayTimer() swaps the speaker picture while the note's
// audio plays.
const QString kCommentType = QStringLiteral("type");

struct FootNoteSizes
{
    FootNoteView::SizeClass sizeClass;
    double titleSize;
    double commentSize;
    double richScale;
};

FootNoteSizes footNoteSizesFor(double columnWidth)
{
    switch (FootNoteView::sizeClassForWidth(columnWidth)) {
    case FootNoteView::SizeClass::Collapsed:
        // The comment size is 0 because fillNote() skips the comment and link rows of a collapsed
        // card.
        return {FootNoteView::SizeClass::Collapsed, 10, 0, 1.0};
    case FootNoteView::SizeClass::Normal:
        return {FootNoteView::SizeClass::Normal, 12, 12, 1.0};
    case FootNoteView::SizeClass::Wide:
        break;
    }
    return {FootNoteView::SizeClass::Wide, 15, 14, 1.2};
}

double footNoteScreenScale()
{
    return QlAppServices::instance().getMainScreenScale();
}

// A speaker drawn in the tint colour: the symbol, or one of four animation frames with 0 to 3
// sound waves.
QPixmap footNoteSpeakerPixmap(const QColor &tint, int waves)
{
    const double dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap has 20 x 20 logical units at the screen's pixel density, so the coordinates below
    // stay the same on every screen: at a ratio of 2 it holds 40 x 40 pixels.
    QPixmap pm(QSize(20, 20) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    QPainterPath body;
    body.moveTo(2, 7);
    body.lineTo(6, 7);
    body.lineTo(11, 3);
    body.lineTo(11, 17);
    body.lineTo(6, 13);
    body.lineTo(2, 13);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap));
    // A negative count stands for the resting symbol and draws two waves. The animation passes 0
    // to 3, where 0 leaves the bare speaker.
    const int count = waves < 0 ? 2 : waves;
    for (int i = 0; i < count; ++i) {
        const double r = 3 + i * 3;
        // Qt takes arc angles in sixteenths of a degree: the arc starts at -45 degrees and spans
        // 90, opening to the right. The radii are 3, 6 and 9 around the point (11, 10).
        p.drawArc(QRectF(11 - r, 10 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    return pm;
}

// A time position as the platform's positional formatter writes it: "m:ss" or "h:mm:ss".
QString footNotePositionalTime(double seconds)
{
    // Negative times count as 0 and fractions are dropped: 65.9 gives "1:05", and 3725 gives
    // "1:02:05".
    const qint64 total = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The text of a linked-note row taken from the note's position (no question part).
QString footNotePositionText(QlBookNote *linked)
{
    const QString pos = linked->startpos();
    const QVariant page = linked->startpage();
    const bool hasPage = page.isValid() && !page.isNull();
    // At least two numbers joined by commas are needed: "12.5,300" matches, "12" does not and goes
    // on to the split below.
    static const QRegularExpression pdfPos(QStringLiteral("^[.0-9]+(,[.0-9]+)+$"));
    if (hasPage && pdfPos.match(pos).hasMatch())
        return FootNoteView::localized("LinkPage").arg(page.toString());
    // A position with fewer than three parts yields an empty text, and addLinkRows() then builds a
    // row without words.
    const QStringList parts = pos.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {};
    double t = parts.at(2).toDouble();
    // With this first part, the product of the second and third parts is shown as seconds: 200 and
    // 0.25 give 50, written "0:50".
    if (parts.at(0) == QLatin1String("DA3DAVIV")) {
        t = parts.at(1).toDouble() * t;
        return footNotePositionalTime(t);
    }
    // The third part is shown as two digits of a hundredth, cut and not rounded: page 3 with 0.456
    // reads "3:45", with 0.071 "3:07".
    return FootNoteView::localized("LinkPage").arg(
        QStringLiteral("%1:%2").arg(page.toString()).arg(int(t * 100), 2, 10, QLatin1Char('0')));
}

QString footNoteCommentText(const QVariantMap &c)
{
    // A "text" key wins over "q_htext" even when its value is not a string. The result is then
    // empty, and addTextRow() adds no row.
    const QVariant v = c.contains(QStringLiteral("text")) ? c.value(QStringLiteral("text"))
                                                          : c.value(QStringLiteral("q_htext"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// ----- Card frame, title, rows -----

void FootNoteView::fillNote(bool build)
{
    // Runs before the check, so what an earlier pass left is cleared even when there is no note or
    // card to fill.
    clearResource();
    if (!m_note || !m_card)
        return;
    const FootNoteSizes sizes = footNoteSizesFor(panelWidth());
    const bool collapsed = sizes.sizeClass == SizeClass::Collapsed;
    const double W = entryWidth();
    // The card is 32 narrower than the entry, and its content leaves 15 free on both sides: an
    // entry 300 wide has a card of 268 and text of 238. The row methods repeat this sum and must
    // change with it.
    const double cw = std::max(0.0, W - 32);
    const double tw = std::max(0.0, cw - 30);
    m_cardY = 0;
    placeCard(14);
    // This flag also tells finishBuild() whether the card has an audio button. It is reset here
    // and turned off in the audio part below, so a card whose audio was removed gets its full
    // background back.
    m_card->setClipsToBounds(true);

    if (build) {
        auto *back = new FootNoteBackView(m_card);
        back->setBackground(themeColor(Colour::Notebook));
        back->setGeometry(0, 0, int(cw), 14);
        back->lower();
        back->show();
        m_card->setBackView(back);
    }

    // Title.
    QString title = m_note->notetitle();
    QColor titleColour = themeColor(Colour::Text);
    const QVariantMap counts = m_note->linkAndCommentCount();
    // The placeholder title needs all three: no title, no comments and no links. An untitled note
    // with a comment gets no title row, and its card starts at height 14.
    if (title.isEmpty() && counts.value(QStringLiteral("commentCount")).toInt() == 0 &&
        counts.value(QStringLiteral("linkCount")).toInt() == 0) {
        title = localized("NoteHighlight");
        titleColour = mix(themeColor(Colour::Text), themeColor(Colour::Notebook), 0.3);
        m_invitesComment = !collapsed;
    }
    // The single space keeps the title from being empty, so a collapsed card still reserves a
    // title row while its words stay hidden.
    if (collapsed)
        title = QStringLiteral(" ");
    // Capitals are usually wider, so the change of case must come before the font is fitted and
    // the height measured.
    if (uppercaseTitle())
        title = title.toUpper();
    const QFont tFont = fittedFont(titleFont(sizes.titleSize), title, tw);
    const double th = boundedTextHeight(tFont, title, tw);
    double hCard = 14;
    // The title starts at 15 and 14 is left below it: a title 20 high makes a card of 49.
    if (!title.isEmpty())
        hCard = 14 + 15 + th;
    // Named by the title, else the excerpt, else the first comment.
    m_accessibleText = m_note->notetitle();
    // The name starts from the stored title and not the displayed one, so the placeholder, the
    // collapsed card's space and the upper case don't reach screen readers.
    if (m_accessibleText.trimmed().isEmpty())
        m_accessibleText = m_note->highlight_text();
    if (build) {
        auto *label = new QLabel(m_card);
        label->setGeometry(QRectF(15, 15, tw, th).toRect());
        label->setFont(tFont);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, titleColour);
        label->setPalette(pal);
        label->setText(title);
        // Clicks pass through the title to the card, which handles the tap.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->show();
        m_titleLabel = label;
    }
    placeCard(hCard);

    if (!collapsed) {
        // Comments.
        const QVariantList comments = m_note->notes();
        QStringList linkIds;
        // The rows start 3 higher when the note has comments, for example at 46 instead of 49. The
        // list as a whole decides this, even if every comment in it is skipped or turns out to be
        // a link.
        if (!comments.isEmpty())
            hCard -= 3;
        const bool textFirst = m_note->textFirst();
        for (const QVariant &v : comments) {
            const QVariantMap c = v.toMap();
            if (c.contains(QStringLiteral("multiquestionindices")))
                continue;
            // An entry that comes back changed, as a LinkNote with a note id, becomes a
            // linked-note row. One that comes back unchanged stays in the loop and is drawn from
            // the text or picture it carries itself.
            const QVariantMap linkEntry = m_note->transLinkNote(c);
            if (linkEntry != c && linkEntry.value(kCommentType).toString() == QLatin1String("LinkNote") &&
                linkEntry.contains(QStringLiteral("noteid"))) {
                linkIds << linkEntry.value(QStringLiteral("noteid")).toString();
                continue;
            }
            const QString type = c.value(kCommentType).toString();
            const bool isHtml = type == QLatin1String("HtmlNote");
            const bool isLink = type == QLatin1String("LinkNote");
            const bool hasRtf = c.contains(QStringLiteral("rtf"));
            const bool hasPic = c.contains(QStringLiteral("q_hpic"));
            // A link carrying both text and picture shows its text when textFirst is set and its
            // picture otherwise; with just one of them it shows that one, and with neither it gets
            // no row. An HtmlNote with rich text is laid out as text and skips the renderer.
            if (type == QLatin1String("TextNote") || (isHtml && hasRtf) ||
                (isLink && c.contains(QStringLiteral("q_htext")) && (!hasPic || textFirst))) {
                hCard = addTextRow(c, hCard, build);
                if (m_accessibleText.isEmpty())
                    m_accessibleText = footNoteCommentText(c);
            } else if (isHtml) {
                hCard = addRichRow(c, hCard, build);
                if (m_accessibleText.isEmpty())
                    m_accessibleText = c.value(QStringLiteral("text")).toString();
            } else if (type == QLatin1String("PaintNote") || (isLink && hasPic)) {
                hCard = addPictureRow(c, hCard, build);
            }
            placeCard(hCard);
        }
        // Linked notes, after every comment row.
        hCard = addLinkRows(linkIds, hCard, build);
        placeCard(hCard);
    }

    // Audio.
    if (!m_note->getAudioLst().isEmpty()) {
        if (build) {
            auto *button = new QPushButton(m_card);
            button->setGeometry(5, int(hCard), 32, 32);
            button->setFlat(true);
            button->setAccessibleName(QStringLiteral("Play or stop the note's audio"));
            button->setStyleSheet(QStringLiteral(
                "QPushButton { background: white; border: 1px solid rgb(153,153,153); "
                "border-radius: 16px; }"));
            connect(button, &QPushButton::clicked, this, [this] { playOrStopAudio(); });
            button->show();
            m_audio = button;
            auto *icon = new QLabel(m_card);
            icon->setGeometry(13, int(hCard) + 7, 20, 20);
            icon->setPixmap(footNoteSpeakerPixmap(themeColor(Colour::Tint), -1));
            // The icon lies on top of the button, so it must let clicks through for the button to
            // receive them.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->show();
            m_mediaImageView = icon;
        }
        // The 32 of the button plus 15 below it. finishBuild() moves the button to the card's
        // height minus 47, so the two numbers must stay equal.
        hCard += 47;
        m_card->setClipsToBounds(false);
    }
    placeCard(hCard);
    finishBuild(build);
}

void FootNoteView::finishBuild(bool build)
{
    const double hCard = m_cardHeight;
    if (QWidget *back = m_card->backView()) {
        const bool withAudio = !m_card->clipsToBounds();
        // With audio the background ends 20 above the card's bottom. On a card 100 high it ends at
        // 80 while the button spans 53 to 85, so the button hangs 5 below the edge.
        back->setGeometry(0, 0, m_card->width(), int(withAudio ? hCard - 20 : hCard));
    }
    // Keep the audio button at the card's bottom as the card grows.
    if (m_audio) {
        m_audio->move(5, int(hCard) - 47);
        // The icon keeps its offset of 7 below the button's top, as in fillNote().
        if (m_mediaImageView)
            m_mediaImageView->move(13, int(hCard) - 40);
    }
    m_originHeight = hCard + 10;
    if (build) {
        auto *line = new LineView(this);
        m_lineFrame = QRectF(-20, 0, 20, 1);
        line->setGeometry(entryToWidget(m_lineFrame).toRect());
        line->show();
        m_lineView = line;
        m_mixed = mixedColor();
        const QColor c = m_mixed;
        makeBadges(c, m_isLink ? 1.0 : 0.5);
        // The author's short name inside the card.
        const QString author = m_note ? m_note->author() : QString();
        const QString name = author.isEmpty() ? QString() : host()->authorShortName(author);
        if (!name.isEmpty()) {
            // Names of up to five characters use 0.8, longer ones shrink with their length: 8
            // characters give 0.5. At five, 4 / 5 is also 0.8, so the size does not jump.
            const double scale = name.size() < 6 ? 0.8 : 4.0 / name.size();
            QColor fill = c;
            fill.setAlphaF(0.5f);
            auto *badge = new BadgeView(name, themeColor(Colour::HighlightBlend), fill, false, c,
                                        scale, false, m_card);
            badge->setAccessibleName(QStringLiteral("Author %1").arg(name));
            QWidget *back = m_card->backView();
            QRect frame(-50, -33, 32, 32);
            // The badge sits at the lower right of the background, not of the card, which is
            // taller when there is audio. On a background 268 wide it starts at x 232, or at 218
            // when the background is less than 50 high.
            if (back)
                frame = back->height() < 50
                            ? QRect(back->width() - 50, back->height() - 33, 32, 32)
                            : QRect(back->width() - 36, back->height() - 33, 32, 32);
            badge->setGeometry(frame);
            badge->show();
            m_userBadge = badge;
        }
        if (m_badge)
            m_badge->raise();
    } else if (m_titleLabel) {
        // The measuring pass builds no title, so a label still held here comes from an earlier
        // build. It is deleted later by the event loop, but the pointer is cleared at once so that
        // nothing uses it meanwhile.
        m_titleLabel->deleteLater();
        m_titleLabel = nullptr;
    }
    relayoutBox();
    m_card->setGeometry(entryToWidget(cardFrame()).toRect());
    // A link card is set unfocused whatever m_focus says; a note card takes its focus state over
    // from before the rebuild.
    setFocus(m_isLink ? false : m_focus);
    updateAccessibleName();
}

double FootNoteView::addTextRow(const QVariantMap &c, double y, bool build)
{
    FootNoteHost *h = host();
    const FootNoteSizes sizes = footNoteSizesFor(panelWidth());
    const double tw = std::max(0.0, entryWidth() - 32 - 30);
    const QString text = footNoteCommentText(c);
    if (text.isEmpty())
        return y;
    const QFont font = commentFont(sizes.commentSize);
    // Unset means the comment has no rich text and the plain text is laid out. A set but empty
    // value means the rich text could not be read, which is a different case for the measuring and
    // the label.
    std::optional<AttributedString> rich;
    if (c.contains(QStringLiteral("rtf"))) {
        Result<AttributedString> read = Rtf::read(c.value(QStringLiteral("rtf")).toByteArray());
        if (!read.ok()) {
            // An unreadable rich text keeps an empty row.
            rich = AttributedString();
        } else {
            rich = sizes.richScale != 1.0 ? withFontScale(read.value(), sizes.richScale, sizes.commentSize)
                                          : read.value();
        }
    }
    // The row is measured with the same font, text and width that the label gets, and is capped at
    // 120. Starting at 50, a text 40 high puts the next row at 100, and one 300 high puts it at
    // 180.
    const double lh = std::min(120.0, textRowHeight(font, text, rich, tw));
    if (build) {
        auto *label = new FootNoteTextView(QRectF(15, y, tw, lh), h->syncmode(), m_card);
        label->setFrameView(m_card);
        configureTextRow(label, font, themeColor(Colour::Text), text, rich);
        // The block belongs to the label and may be called when the entry is already gone, hence
        // the guarded pointer instead of this.
        QPointer<FootNoteView> self(this);
        label->setDetectionBlock([self](int kind, const QString &word, const QString &, TextRange) {
            if (self)
                self->hotWordTapped(kind, word);
        });
        label->setAccessibleName(text.left(200));
        label->show();
    }
    return y + lh + 10;
}

double FootNoteView::addRichRow(const QVariantMap &c, double y, bool build)
{
    FootNoteHost *h = host();
    // At least 1 and not 0, because the stored width is divided by it below.
    const double tw = std::max(1.0, entryWidth() - 32 - 30);
    double sh = 120, rh = 120;
    float f = 1;
    const QSizeF stored = c.value(QStringLiteral("htmlSize")).toSizeF();
    if (c.contains(QStringLiteral("htmlSize")) && stored.width() > 0 && stored.height() > 0) {
        // f is how many stored units fall on one unit of the card. A comment stored as 476 x 3000
        // in a row 238 wide has f 2 and a full height of 1500; the row shows 120 of it.
        f = float(stored.width() / tw);
        const double hs = stored.height() * tw / stored.width();
        sh = std::min(120.0, hs);
        // Limits the rendered height to 2048. In the example above 2 * 1500 is too much, so rh
        // becomes 1024 and the output 476 x 2048. A missing or empty stored size keeps 120 for
        // both heights.
        rh = f * hs > 2048 ? 2048 / f : hs;
    }
    if (build) {
        auto *image = new FootNoteScrollImage(QRectF(15, y, tw, sh), m_card);
        image->setSize(QSizeF(tw, rh));
        image->setFrameView(m_card);
        image->setAccessibleName(c.value(QStringLiteral("text")).toString().left(200));
        image->show();
        // The output is asked for in the stored scale, so the rendered width equals the stored
        // width when there is one.
        const QSizeF output(tw * f, rh * f);
        QVariantMap request{
            {QStringLiteral("html"), c.value(QStringLiteral("html"))},
            {QStringLiteral("text"), c.value(QStringLiteral("text"))},
            {QStringLiteral("commentTag"), c.value(QStringLiteral("tag"))},
            {QStringLiteral("medialst"), c.value(QStringLiteral("medialst"))},
            {QStringLiteral("respath"),
             AppFolders::processTemporaryFolder() + QStringLiteral("/footnote-rich")},
            {QStringLiteral("outputSize"), output},
            {QStringLiteral("scaleFactor"), 1.0}};
        QPointer<FootNoteView> self(this);
        QPointer<FootNoteScrollImage> target(image);
        const QVariantMap comment = c;
        const QColor textColour = themeColor(Colour::Text);
        // Without the window's renderer the comment's HTML is laid out as plain rich text.
        auto fallback = [comment, output, textColour]() {
            return HtmlCommentRenderer::instance().render(comment, output * footNoteScreenScale(),
                                                          textColour);
        };
        // While the reader renders into a PDF, the picture must be there before this pass ends, so
        // the window's asynchronous renderer is not asked.
        if (h->syncmode()) {
            didLoadHtml(image, fallback());
        } else {
            QFuture<QImage> future = RichNoteRenderer::instance().render(this, request);
            // A result that is ready now is used directly, without waiting for a signal from the
            // event loop.
            if (future.isFinished()) {
                const QImage got = future.result();
                didLoadHtml(image, got.isNull() ? fallback() : got);
            } else {
                // The watcher is a child of the picture view and the picture view is the
                // connection's context, so a card rebuilt before the render ends drops the late
                // result.
                auto *watcher = new QFutureWatcher<QImage>(image);
                connect(watcher, &QFutureWatcherBase::finished, image,
                        [self, target, watcher, fallback] {
                            const QImage got = watcher->result();
                            if (self && target)
                                self->didLoadHtml(target, got.isNull() ? fallback() : got);
                            watcher->deleteLater();
                        });
                // Set after the connection, so that a render finishing in between is still
                // reported.
                watcher->setFuture(future);
            }
        }
    }
    // The row advances by the visible height, not by the full one. It depends on the stored size
    // alone, so a late picture does not move the rows below it.
    return y + sh + 15;
}

double FootNoteView::addPictureRow(const QVariantMap &c, double y, bool build)
{
    FootNoteHost *h = host();
    const double iw = std::max(0.0, entryWidth() - 32 - 30);
    // A picture inside a link lies one level deeper, under "q_hpic"; a PaintNote is its own
    // picture data.
    const QVariantMap d =
        c.contains(QStringLiteral("q_hpic")) ? c.value(QStringLiteral("q_hpic")).toMap() : c;
    const QString paint = d.value(QStringLiteral("paint")).toString();
    QSizeF size = d.value(QStringLiteral("size")).toSizeF();
    // Without a usable size there is no row; this also keeps the division by the width below
    // valid.
    if (size.width() <= 0 || size.height() <= 0)
        return y;
    QImage picture;
    // Measuring needs the size alone, so the model tool is not fetched and no image is loaded in
    // that pass.
    std::shared_ptr<QlModelTool> tool = build ? h->modelTool() : nullptr;
    if (d.contains(QStringLiteral("pdf_rect"))) {
        // The converted size decides the row's height, so this must run in both passes, unlike the
        // loading after it.
        size = NoteEditorServices::GetPanitNoteImageSize(size.width(), size.height());
        if (build && tool)
            picture = NoteEditorServices::loadImageFromPaintNote(tool.get(), d, m_note->bookmd5());
    } else if (build && tool) {
        const double s = footNoteScreenScale();
        CardPicture::Request request;
        request.paintHash = paint;
        request.size = size;
        request.strokes = transStrokes(c.value(QStringLiteral("strokes")), *tool);
        // The row's width in device pixels, rounded up: 238 at a screen scale of 2 asks for 476.
        request.pixelWidth = int(std::ceil(iw * s));
        picture = CardPicture::compose(request, tool.get());
    }
    double w = iw;
    double ph = iw * size.height() / size.width();
    // Tall pictures are held to 80 and narrowed in proportion. In a row 238 wide, 400 x 100 is
    // shown 59.5 high, while 200 x 200 would need 238 and becomes 80 x 80.
    if (ph > 80) {
        ph = 80;
        w = size.width() * 80 / size.height();
    }
    if (build) {
        auto *view = new QLabel(m_card);
        view->setGeometry(QRectF(15, y, w, ph).toRect());
        view->setScaledContents(true);
        view->setAccessibleName(QStringLiteral("Picture"));
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A picture that could not be loaded leaves an empty label, so the row keeps the height
        // that was measured.
        if (!picture.isNull())
            view->setPixmap(QPixmap::fromImage(blendedImage(picture)));
        view->show();
    }
    return y + ph + 15;
}

double FootNoteView::addLinkRows(const QStringList &ids, double y, bool build)
{
    FootNoteHost *h = host();
    const FootNoteSizes sizes = footNoteSizesFor(panelWidth());
    const double cw = std::max(0.0, entryWidth() - 32);
    // Needed in the measuring pass too: whether a linked note can be found decides whether its row
    // takes any height.
    std::shared_ptr<QlModelTool> tool = h->modelTool();
    const bool pdfMode = build && h->syncmode();
    const QColor tint = themeColor(Colour::Tint);
    const QFont font = systemFont(sizes.titleSize);
    bool any = false;
    for (const QString &id : ids) {
        QlBookNote *linked = tool ? tool->getNoteFromId(id) : nullptr;
        // A note that is not found leaves neither a row nor a gap.
        if (!linked)
            continue;
        any = true;
        // The linked note's question part at its stored (or automatic) index.
        const QVariant q = linked->questionPartByIndex(linked->textFirst());
        QString text;
        QString pictureHash;
        // A non-empty question text comes first, then a question picture; anything else falls back
        // to the note's position.
        if (q.typeId() == QMetaType::QString && !q.toString().isEmpty())
            text = q.toString();
        else if (q.typeId() == QMetaType::QVariantMap && q.toMap().contains(QStringLiteral("paint")))
            pictureHash = q.toMap().value(QStringLiteral("paint")).toString();
        else
            text = footNotePositionText(linked);
        if (build) {
            QRectF frame(15, y, std::max(0.0, cw - 25), 22);
            auto *arrow = new QLabel(m_card);
            arrow->setGeometry(int(cw - 30), int(y), 22, 22);
            arrow->setAlignment(Qt::AlignCenter);
            QColor arrowBack = themeColor(Colour::HighlightBlend);
            arrowBack.setAlphaF(0.8f);
            arrow->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; "
                                                "font-weight: bold; }")
                                     .arg(tint.name(), arrowBack.name(QColor::HexArgb)));
            arrow->setText(QStringLiteral("›"));
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);

            auto *button = new QPushButton(m_card);
            button->setFlat(true);
            button->setFocusPolicy(Qt::NoFocus);
            QLabel *label = nullptr;
            QLabel *pictureView = nullptr;
            if (!text.isEmpty()) {
                const QColor pressed =
                    mix(themeColor(Colour::TintForSelected), themeColor(Colour::HighlightBlend), 0.5);
                button->setStyleSheet(
                    QStringLiteral("QPushButton { color: %1; text-align: left; border: none; "
                                   "padding-right: 20px; background: transparent; }"
                                   "QPushButton:pressed { color: %2; }")
                        .arg(tint.name(), pressed.name()));
                button->setFont(font);
                const double textWidth = QFontMetricsF(font).horizontalAdvance(text) + 50;
                // The button is only as wide as its text plus 50, up to the row's width. A text 60
                // wide gives 110, of which 90 is for the text and the last 20 for the arrow.
                frame.setWidth(std::min(textWidth, frame.width()));
                const QString shown =
                    QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, frame.width() - 20));
                // A push button reads a single "&" as a shortcut mark, so it is doubled to be
                // displayed. The label below gets the unchanged text.
                button->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
                // In a PDF the button stays hidden and a plain label shows the same words in its
                // place.
                if (pdfMode) {
                    button->hide();
                    label = new QLabel(m_card);
                    label->setGeometry(QRectF(frame.x(), frame.y(), frame.width() - 20, 22).toRect());
                    label->setTextFormat(Qt::PlainText);
                    label->setText(shown);
                    label->setFont(font);
                    QPalette pal = label->palette();
                    pal.setColor(QPalette::WindowText, tint);
                    label->setPalette(pal);
                }
            } else {
                pictureView = new QLabel(m_card);
                pictureView->setGeometry(frame.toRect());
                pictureView->setScaledContents(false);
                pictureView->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                // The picture covers its button, so clicks must pass through it.
                pictureView->setAttribute(Qt::WA_TransparentForMouseEvents);
                if (!pictureHash.isEmpty() && tool) {
                    const QImage image = tool->getImageFromHash(pictureHash);
                    if (!image.isNull())
                        pictureView->setPixmap(WidgetImages::fittedPixmap(
                            image, frame.size().toSize(), Qt::KeepAspectRatioByExpanding,
                            pictureView->devicePixelRatioF()));
                }
                button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            }
            button->setGeometry(frame.toRect());
            button->setAccessibleName(text.isEmpty() ? QStringLiteral("Open linked note")
                                                     : QStringLiteral("Open linked note %1").arg(text.left(100)));
            connect(button, &QPushButton::clicked, this, [this, button] { clickLink(button); });
            if (!pdfMode)
                button->show();
            if (pictureView)
                pictureView->show();
            if (label)
                label->show();
            // Stacking: button, picture, label, arrow.
            if (pictureView)
                pictureView->raise();
            if (label)
                label->raise();
            arrow->raise();
            // The arrow follows the button's final width. For a button of full width on a card 268
            // wide this is 15 + 243 - 20 = 238, the place it was first given; a shorter text pulls
            // it left.
            arrow->move(int(frame.x() + frame.width() - 20), int(y));
            arrow->show();
            // clickLink() receives just the button, and this map records which note the button
            // stands for.
            m_btnMap.insert(button, linked->noteid());
        }
        y += 22;
    }
    // The gap comes once after the whole group: two rows starting at 60 end at 60 + 44 + 10 = 114.
    if (any)
        y += 10;
    // Called without ids too, so a card that is not collapsed is at least 36 high before audio is
    // added.
    return std::max(y, 36.0);
}

// ----- Audio animation -----

void FootNoteView::checkAudioPlayTimer()
{
    if (!m_note)
        return;
    const QString current = NotePlayer::sharedInstance().currentPlay();
    // The player serves more than this note, so the current recording must be one of the note's
    // own for the speaker to move.
    const bool playing = !current.isEmpty() && m_note->getAudioLst().contains(current);
    const QColor tint = themeColor(Colour::Tint);
    if (playing) {
        // Four frames over 1.5 s.
        m_audioFrame = m_audioFrame < 0 ? 0 : (m_audioFrame + 1) % 4;
        if (m_mediaImageView)
            m_mediaImageView->setPixmap(footNoteSpeakerPixmap(tint, m_audioFrame));
    } else if (m_audioFrame >= 0) {
        // Reached once when playing ends: the mark goes back to -1, the resting symbol returns and
        // the timer stops. Later calls find -1 and change nothing.
        m_audioFrame = -1;
        if (m_mediaImageView)
            m_mediaImageView->setPixmap(footNoteSpeakerPixmap(tint, -1));
        if (m_audioTimer)
            m_audioTimer->stop();
    }
}
