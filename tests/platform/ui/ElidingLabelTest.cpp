// SPDX-License-Identifier: AGPL-3.0-or-later
// A one-line label too narrow for its text: it shows the text's start and an ellipsis, where a
// centred QLabel lost both ends of a long document title.

#include <platform/ui/ElidingLabel.h>

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

TEST(ElidingLabel, ATextTooLongShowsItsStartAndAnEllipsisWithinTheLabel)
{
    const QString title = QStringLiteral("An article from Corvanelle user - How to use the Document Reader Tool");
    const struct
    {
        int width;
        bool elided;
    } cases[] = {{2000, false}, {160, true}, {40, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        ElidingLabel label(title);
        label.setAlignment(Qt::AlignCenter);
        label.resize(c.width, 30);
        const QString shown = label.shownText();
        EXPECT_EQ(label.text(), title) << "the text itself stays whole";
        if (!c.elided) {
            EXPECT_EQ(shown, title);
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
            EXPECT_TRUE(title.startsWith(shown.chopped(1))) << qPrintable(shown);
            EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), c.width);
        }
        // What it draws is that text, as a label holding only it draws it.
        QLabel plain(shown);
        plain.setAlignment(Qt::AlignCenter);
        plain.resize(label.size());
        EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());
    }
}
