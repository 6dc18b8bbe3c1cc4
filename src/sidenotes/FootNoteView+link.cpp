// SPDX-License-Identifier: AGPL-3.0-or-later
// The card of a document link: a web address, a page of the same document or an EPUB
// footnote.
#include "FootNoteView.h"

#include "FootNoteFrameView.h"
#include "FootNoteHost.h"
#include "FootNoteView_p.h"

#include <QLabel>
#include <QPointer>

#include <cmath>

using namespace footnote;

namespace {

// Gives a link card's text 7 points in a collapsed column, 12 in a normal one and 15 in a wide
// one. Wide breaks out to the last return, so a value outside the enum gets a font too.
QFont footNoteLinkFont(FootNoteView::SizeClass sizeClass)
{
    switch (sizeClass) {
    case FootNoteView::SizeClass::Collapsed:
        return systemFont(7);
    case FootNoteView::SizeClass::Normal:
        return systemFont(12);
    case FootNoteView::SizeClass::Wide:
        break;
    }
    return systemFont(15);
}

} // namespace

// Runs as two passes over the same arithmetic: with build false it makes no widgets and works out
// the card's height, with build true it also creates the back view and the label. Both passes must
// use the same font, text and width, or the card no longer fits its text.
void FootNoteView::fillLink(bool build)
{
    clearResource();
    if (!m_card)
        return;
    FootNoteHost *h = host();
    const SizeClass sizeClass = sizeClassForWidth(panelWidth());
    const bool collapsed = sizeClass == SizeClass::Collapsed;
    // The card leaves 16 on each side of the entry and the text another 15 inside the card: an
    // entry 300 wide gives cw 268 and lw 238.
    const double cw = std::max(0.0, entryWidth() - 32);
    const double lw = std::max(0.0, cw - 30);
    const QFont font = footNoteLinkFont(sizeClass);
    m_cardY = 0;
    placeCard(15);
    m_card->setClipsToBounds(true);
    double hCard = 15;

    if (build) {
        auto *back = new FootNoteBackView(m_card);
        back->setBackground(themeColor(Colour::Notebook));
        back->setShadow(true, themeColor(Colour::Shadow));
        back->setGeometry(0, 0, int(cw), 15);
        back->lower();
        back->show();
        m_card->setBackView(back);
    }

    const QString type = m_link.value(QStringLiteral("type")).toString();
    auto addTintedLabel = [&](const QString &text) {
        const QFont fitted = fittedFont(font, text, lw);
        const double th = boundedTextHeight(fitted, text, lw);
        if (build) {
            auto *label = new QLabel(m_card);
            label->setGeometry(QRectF(15, 15, lw, th).toRect());
            label->setFont(fitted);
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, themeColor(Colour::Tint));
            label->setPalette(pal);
            label->setText(text);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->show();
        }
        // The text starts 15 below the card's top and keeps 15 free beneath it, so a label 20 high
        // makes the card 15 + 20 + 15 = 50.
        hCard += th + 15;
    };

    if (type == QLatin1String("LaunchURL")) {
        QString text = m_link.value(QStringLiteral("text")).toString();
        if (text.isEmpty())
            text = m_link.value(QStringLiteral("URL")).toString();
        m_accessibleText = text;
        // Collapsed cards show a single space: it is not empty, so it still measures as one row,
        // while m_accessibleText keeps the full text.
        addTintedLabel(collapsed ? QStringLiteral(" ") : text);
    } else if (type == QLatin1String("FootNote")) {
        QString shown = m_link.value(QStringLiteral("contents")).toString();
        // A text of 400 characters is cut to 150 plus the dots. Only "contents" is cut; the
        // fallbacks "text" and then "ref" are taken whole.
        if (shown.size() > 150)
            shown = shown.left(150) + QStringLiteral("...");
        if (shown.isEmpty())
            shown = m_link.value(QStringLiteral("text")).toString();
        QString text = shown.isEmpty() ? m_link.value(QStringLiteral("ref")).toString() : shown;
        m_accessibleText = text;
        if (collapsed)
            text = QStringLiteral(" ");
        const double lh = std::min(120.0, textRowHeight(font, text, std::nullopt, lw));
        if (build) {
            auto *label = new FootNoteTextView(QRectF(15, 15, lw, lh), h->syncmode(), m_card);
            label->setFrameView(m_card);
            configureTextRow(label, font, themeColor(Colour::Text), text, std::nullopt);
            // The label's callback holds a guarded pointer, so a tap that arrives after the entry
            // is gone does nothing.
            QPointer<FootNoteView> self(this);
            label->setDetectionBlock(
                [self](int kind, const QString &word, const QString &, TextRange) {
                    if (self)
                        self->hotWordTapped(kind, word);
                });
            label->setAccessibleName(text.left(200));
            label->show();
        }
        hCard += lh + 15;
    } else if (type == QLatin1String("ScrollTo")) {
        const QString text =
            localized("LinkPage").arg(m_link.value(QStringLiteral("pageNo")).toInt());
        m_accessibleText = text;
        addTintedLabel(collapsed ? QStringLiteral(" ") : text);
    }
    placeCard(hCard);
    m_focus = false;
    finishBuild(build);
    setFrameYOff(-10, 10000);
}
