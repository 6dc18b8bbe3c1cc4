// SPDX-License-Identifier: AGPL-3.0-or-later
// The chapter view's computations without a web engine: the rewritten chapter, the template's
// values and margins, joined selection lines, style strings, highlight records and positions.
#include <web/EPubWebView.h>
#include <web/EpubChapter.h>

#include "../db/NotebookFixture.h"

#include <model/QlBookNote.h>

#include <QTextDocumentFragment>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

using namespace EpubChapter;

namespace {

// Runs the layout functions over one table: margin() gives the side margin, clampedMargin() the
// margin the page style uses, viewportText() the fixed dimension and layoutStyle() the CSS. Paged
// rows (layout 1) fix the viewport height and set a column width; the scrolled row (layout 0)
// fixes the viewport width and has no columns.
TEST(EpubChapterLayout, MarginsViewportAndColumnsFollowTheViewAndItsFlags)
{
    struct Case
    {
        QSizeF bounds;
        // Zero leaves the margin to be worked out from the bounds and the narrow flag. A set value
        // is returned by margin() as it stands, as 30 is in the last row, but the clamp still
        // applies to it.
        double marginPro;
        bool narrow;
        int layout;
        // The clamp is a lower bound of 55: 36, 26 and 30 are raised to it, while 66 and 90 pass
        // unchanged.
        double margin, clamped;
        QString viewport;
        QString columnWidth; // paged layout: the column width in the layout style
    };
    // Two columns need both a wide enough shape and 300 points of text in each half after its two
    // margins. At 864 a half is 432, and 432 - 2 * 66 = 300, so the page splits; at 862 it is 431
    // - 132 = 299, so one column takes the full width. The 900 × 700 row has room in its halves
    // but a ratio of about 1.29, so it stays single.
    const Case cases[] = {
        {{600, 800}, 0, false, 1, 90, 90, "height=800", "-webkit-column-width: 600px"},
        {{1000, 700}, 0, false, 1, 66, 66, "height=700", "-webkit-column-width: 500px"}, // two columns
        {{600, 800}, 0, true, 1, 36, 55, "height=800", "-webkit-column-width: 600px"},
        {{900, 700}, 0, true, 1, 26, 55, "height=700", "-webkit-column-width: 900px"}, // < 1.33 × h
        // A document beside another: short and wide, but halves would hold 182 points of text.
        {{628, 334}, 0, false, 1, 66, 66, "height=334", "-webkit-column-width: 628px"},
        // Wide enough that each half keeps its 300 points of text.
        {{864, 600}, 0, false, 1, 66, 66, "height=600", "-webkit-column-width: 432px"},
        {{862, 600}, 0, false, 1, 66, 66, "height=600", "-webkit-column-width: 862px"},
        {{600, 800}, 30, false, 0, 30, 55, "width=600", ""},
    };
    for (const Case &c : cases) {
        // Layout is filled by position, so bounds, marginPro, narrow and layout must keep the
        // order in which the struct declares them.
        const Layout layout{c.bounds, c.marginPro, c.narrow, c.layout};
        SCOPED_TRACE(c.viewport.toStdString());
        EXPECT_EQ(margin(layout), c.margin);
        EXPECT_EQ(clampedMargin(layout), c.clamped);
        EXPECT_EQ(viewportText(layout), c.viewport);
        const QString style = layoutStyle(layout);
        if (c.layout == 1) {
            EXPECT_TRUE(style.contains(c.columnWidth)) << style.toStdString();
            // The column height takes off the clamped margin at top and bottom, not the raw one.
            // For 900 × 700 with the narrow flag that is 700 - 2 * 55 = 590px, where the raw 26
            // would give 648px.
            EXPECT_TRUE(style.contains(QStringLiteral("height: %1px").arg(c.bounds.height() - 2 * c.clamped)));
        } else {
            // The scrolled style is compared as a whole string, so an added property, a changed
            // order or a lost "!important" fails here. The raw margin of 30 shows up as the
            // clamped 55.
            EXPECT_EQ(style, QStringLiteral("width: 600px !important;margin-top: 55px !important;"
                                            "margin-bottom: 55px !important;"));
        }
    }
}

// Follows a chapter from TemplateInput through templateValues() to formatTemplate(). Placeholders
// count from one and the list from zero, so {{23}} is values.at(22), {{13}} is the chapter head at
// index 12 and {{30}} is the body at index 29. Inserting or removing a value shifts the later
// placeholders of the template.
TEST(EpubChapterTemplate, ValuesTakeTheirPlacesOnceAndFollowTheChapter)
{
    TemplateInput in;
    in.layout = {QSizeF(600, 800), 0, false, 1};
    in.chapter.head = QStringLiteral("<link href=\"a.css\"/>");
    // The body carries text that looks like a placeholder. If values were put in one after another
    // over the growing page, this {{13}} could be replaced by the head; the expected page shows
    // that inserted text is not scanned again.
    in.chapter.body = QStringLiteral("<p>{{13}} stays as written</p>");
    // The font setting is "name|factor". The name becomes value 22 and the factor scales the line
    // height in value 6, here 1.2 * 1.8 = 2.16.
    in.fontName = QStringLiteral("Noto Serif|1.2");
    in.fullLanguage = QStringLiteral("zh-Hant");
    in.backgroundColor = QStringLiteral("#101010");
    in.textColor = QStringLiteral("#EEEEEE");
    in.defaultStyleSheet = QStringLiteral("DEFAULT");
    const QStringList values = templateValues(in);
    // This must stop the test on failure, because the lines below index the list directly and the
    // template reaches its thirtieth value.
    ASSERT_EQ(values.size(), 30);
    EXPECT_TRUE(values.at(1).isEmpty()); // our scripts never travel in the page text
    EXPECT_EQ(values.at(2), "1");
    EXPECT_DOUBLE_EQ(values.at(6).toDouble(), 1.2 * 1.8); // Chinese line height
    EXPECT_EQ(values.at(13), "DEFAULT");
    EXPECT_EQ(values.at(21), "justify");
    EXPECT_EQ(values.at(22), "Noto Serif");

    // The second round reuses the same input with three changes. A chapter that declares its own
    // style gets no default sheet, an empty font setting falls back to a built-in family, and
    // English without a font factor gives a line height of 1.5.
    in.chapter.declaresStyle = true;
    in.fontName.clear();
    in.fullLanguage = QStringLiteral("en");
    const QStringList english = templateValues(in);
    EXPECT_EQ(english.at(13), "");
    EXPECT_EQ(english.at(22), "Avenir Next");
    EXPECT_DOUBLE_EQ(english.at(6).toDouble(), 1.5);

    // The page is built from the first list of values, not the English one. The traditional
    // Chinese language code also turns the template's STHeitiSC font into STHeitiTC, and {{31}},
    // which has no value in a list of 30, is left in the text as written.
    const QString page = formatTemplate(QStringLiteral("<f \"STHeitiSC\">{{23}}|{{13}}|{{30}}|{{31}}"),
                                        values, QStringLiteral("zh-Hant"));
    EXPECT_EQ(page, QStringLiteral("<f \"STHeitiTC\">Noto Serif|<link href=\"a.css\"/>|"
                                   "<p>{{13}} stays as written</p>|{{31}}"));
}

// One chapter gathers the active content rewrite() has to drop: script elements, a refresh, event
// attributes, script addresses, frames and objects. The links, image and text beside them must
// come through.
TEST(EpubChapterRewrite, ScriptsEventsAndScriptAddressesAreGoneMarkupStays)
{
    // The odd spellings are deliberate inputs. The stylesheet type is in capitals and must still
    // count as a style, one script address has a leading space, mixed case and a tab inside the
    // word, and the last script element is in capitals with its code on a line of its own.
    const QByteArray chapter =
        "<?xml version=\"1.0\"?><html><head><title>T</title><link rel=\"stylesheet\" type=\"TEXT/CSS\" href=\"s.css\"/>"
        "<script>alert(1)</script><meta http-equiv=\"refresh\" content=\"0;url=http://x\"/></head>"
        "<body onload=\"steal()\"><p id=\"a\" onclick=\"x()\">One &amp;#8226; two</p>"
        "<a href=\"javascript:alert(2)\">j</a><a href=\" JaVa\tScRiPt:alert(3)\">k</a>"
        "<a href=\"next.xhtml#n\">ok</a><iframe src=\"x.html\"></iframe><object data=\"y\"></object>"
        "<img src=\"i.png\" onerror=\"bad()\"/><SCRIPT type=\"text/javascript\">\nmulti()\n</SCRIPT></body></html>";
    const Rewritten r = rewrite(chapter, QStringLiteral("c.xhtml"));
    EXPECT_FALSE(r.cover);
    EXPECT_TRUE(r.declaresStyle);
    // The search ignores case and covers head and body, so "script" also catches what is left of a
    // javascript: address. Text the chapter is meant to keep must therefore avoid these words, or
    // the check fails on content that belongs there.
    for (const char *gone : {"script", "alert", "onload", "onclick", "onerror", "iframe", "object",
                             "refresh", "multi()", "ScRiPt"})
        EXPECT_FALSE(r.body.contains(QLatin1String(gone), Qt::CaseInsensitive) ||
                     r.head.contains(QLatin1String(gone), Qt::CaseInsensitive))
            << gone << "\n" << r.head.toStdString() << "\n" << r.body.toStdString();
    EXPECT_TRUE(r.head.contains(QStringLiteral("s.css")));
    EXPECT_TRUE(r.body.contains(QStringLiteral("next.xhtml#n")));
    // The source has "&amp;#8226;", a numeric reference whose ampersand was escaped, and the body
    // must hold the bullet character itself. Named references escaped in the same way are treated
    // differently: "&amp;lt;" stays as the book wrote it in
    // TextIsNeitherEscapedAgainNorDecodedTwice.
    EXPECT_TRUE(r.body.contains(QStringLiteral("One \u2022 two")));
    EXPECT_TRUE(r.body.contains(QStringLiteral("i.png")));

    // A fragment with neither head nor body element still yields its text as the body. The head is
    // then empty and no style is declared, so templateValues() would fill in the default sheet.
    const Rewritten bare = rewrite("<p>no body here</p>", QStringLiteral("b.xhtml"));
    EXPECT_TRUE(bare.body.contains(QStringLiteral("no body here")));
    EXPECT_TRUE(bare.head.isEmpty());
    EXPECT_FALSE(bare.declaresStyle);

    // The length is passed explicitly because the data holds zero bytes, at which a plain C string
    // would end after eight bytes. Twelve also leaves out the literal's own terminator. Such image
    // data becomes a cover page whose body refers to the path given as second argument.
    const Rewritten cover = rewrite(QByteArray("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12), QStringLiteral("cover.png"));
    EXPECT_TRUE(cover.cover);
    EXPECT_TRUE(cover.body.contains(QStringLiteral("src=\"cover.png\"")));
}

// A script in the body is dropped with its code: none of it is page text, and the text around
// it stays.
TEST(EpubChapterRewrite, ScriptCodeInTheBodyIsNeverPageText)
{
    // Each row is a different way to write a script element: code inside CDATA over several lines,
    // an end tag with a space before its bracket, mixed case, and an element closed in its own
    // tag. The last is XHTML: read by HTML rules it would stay open up to the next end tag and
    // swallow the "middle" paragraph.
    const struct
    {
        const char *name;
        const char *script;
    } cases[] = {
        {"cdataOverLines", "<script type=\"text/javascript\">\n//<![CDATA[\nvar secret = 1;\n//]]>\n</script>"},
        {"lowercaseOverLines", "<script>\nsecret();\n</script >"},
        {"mixedCase", "<Script>secret()</sCRIPT>"},
        {"selfClosingThenAnother", "<script src=\"a.js\"/><p>middle</p><script>secret()</script>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The script sits between two paragraphs, so a removal that reaches too far in either
        // direction loses "before" or "after". Starting from a QByteArray is what lets the C
        // strings be joined with +.
        const QByteArray chapter = QByteArray("<html><head><title>T</title></head><body><p>before</p>")
                                   + c.script + "<p>after</p></body></html>";
        const Rewritten r = rewrite(chapter, QStringLiteral("c.xhtml"));
        // "CDATA" and "]]>" are searched for on their own, since cutting the tags but not what
        // they enclose could leave the section marks as visible text.
        for (const char *gone : {"secret", "CDATA", "]]>", "script"})
            EXPECT_FALSE(r.body.contains(QLatin1String(gone), Qt::CaseInsensitive))
                << gone << "\n" << r.body.toStdString();
        EXPECT_TRUE(r.body.contains(QStringLiteral("<p>before</p>")));
        EXPECT_TRUE(r.body.contains(QStringLiteral("<p>after</p>")));
        if (QByteArray(c.script).contains("middle")) {
            EXPECT_TRUE(r.body.contains(QStringLiteral("<p>middle</p>"))) << r.body.toStdString();
        }
    }
    // A word that only begins like the element's name is text.
    EXPECT_TRUE(rewrite("<body><p>scriptures</p><scripture>kept</scripture></body>", QStringLiteral("w.xhtml"))
                    .body.contains(QStringLiteral("kept")));
}

// Calls correctSelectionText() on pieces of selected text. Lines are trimmed and then joined with
// a space between Latin words and with nothing between Chinese characters, while a sentence end
// keeps its line break if the lines are long enough on average.
TEST(EpubChapterSelection, LinesAreJoinedByScriptAndSentenceEnds)
{
    // The average decides whether a break after a sentence end stays. "A sentence." and "Next one"
    // have 11 and 8 characters, so the break is kept; "a." and "b" average 1.5, so they run
    // together without a space. The two Chinese sentence rows split the same way, at 6.5 and 2.5.
    // A carriage return followed by a line feed must count as one break and give one space.
    const struct
    {
        QString in, out;
    } cases[] = {
        {"first line\nsecond line", "first line second line"},
        {"  padded  \n  words ", "padded words"},
        {"\u4e2d\u6587\n\u6587\u5b57", "\u4e2d\u6587\u6587\u5b57"},
        {"A sentence.\nNext one", "A sentence.\nNext one"},
        {"\u8fd9\u662f\u4e00\u4e2a\u53e5\u5b50\u3002\n\u4e0b\u4e00\u884c\u7684\u6587\u5b57",
         "\u8fd9\u662f\u4e00\u4e2a\u53e5\u5b50\u3002\n\u4e0b\u4e00\u884c\u7684\u6587\u5b57"},
        {"\u53e5\u5b50\u3002\n\u4e0b\u4e00", "\u53e5\u5b50\u3002\u4e0b\u4e00"}, // short lines
        {"a.\nb", "a.b"}, // average line not longer than 4
        {"single", "single"},
        {"  one padded line \t", "one padded line"},
        // Every line break the joining knows, not only the line feed.
        {"carriage\rreturn", "carriage return"},   {"crlf\r\nends", "crlf ends"},
        {"vertical\vtab", "vertical tab"},         {"form\ffeed", "form feed"},
        {"next\u0085line", "next line"},           {"line\u2028separator", "line separator"},
        {"paragraph\u2029separator", "paragraph separator"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(correctSelectionText(c.in), c.out) << c.in.toStdString();
}

// A style string ends in hexadecimal digits after its fixed prefix. With two digits the first is
// the fill and the second the colour, so "2c" is fill 2 and colour 12; a single digit is the
// colour alone. A missing part reads as -1.
TEST(EpubChapterStyles, ColourAndFillOfStyleStrings)
{
    const struct
    {
        QString style;
        int colour, fill;
    } cases[] = {{"quills-annotation2c", 12, 2}, {"quills-annotation7", 7, -1},
                 {"quills-annotation", -1, -1}, {"quills-annotation0a", 10, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(highStyleColorType(c.style), c.colour) << c.style.toStdString();
        EXPECT_EQ(highStyleFillType(c.style), c.fill) << c.style.toStdString();
    }
    // The writer mirrors the two readers: a fill of -1 adds no digit, and otherwise the fill comes
    // before the colour, so colour 3 with fill 1 ends in "13" and not "31".
    EXPECT_EQ(EPubWebView::getHighlightStyleFromColorType(10, -1), "quills-annotationa");
    EXPECT_EQ(EPubWebView::getHighlightStyleFromColorType(3, 1), "quills-annotation13");
}

// The arguments are the position as a fraction, the full content length and the length of one
// page. The page is the position in pages plus the allowance, cut down to a whole number: 0.2995 *
// 1000 / 100 + 0.01 = 3.005 gives 3, and 0.298 gives 2.99 and so 2. A negative position is held at
// page 0.
TEST(EpubChapterPages, PagedPositionsLandOnTheStartOfAPage)
{
    // 10 pages of 100: 2.995 pages is page 3 (the 0.01 allowance), 2.98 stays on page 2.
    EXPECT_EQ(EPubWebView::pageForPercent(0.2995, 1000, 100), 3);
    EXPECT_EQ(EPubWebView::pageForPercent(0.298, 1000, 100), 2);
    EXPECT_EQ(EPubWebView::pageForPercent(0.99, 1000, 100), 9); // never past the last page
    EXPECT_EQ(EPubWebView::pageForPercent(-0.5, 1000, 100), 0);
}

// Checks the anchor contextPoint() picks for a highlight in an 800 × 600 view, and the flag it
// writes for the side. The anchor is the highlight's start corner when the menu opens above, its
// end corner when it opens below, and the centre (400, 300) when the chosen corner is too close to
// a side edge.
TEST(EpubChapterMenus, TheMenuOpensAboveTheHighlightBelowItOrInTheMiddle)
{
    const QSizeF view(800, 600);
    const struct
    {
        // Built from two points, the start corner and the end corner, rather than from a position
        // and a size.
        QRectF focus;
        QPointF point;
        bool atTop;
    } cases[] = {
        {{QPointF(100, 200), QPointF(300, 260)}, {100, 200}, true},  // start inside the view
        {{QPointF(100, 60), QPointF(300, 120)}, {300, 120}, false},  // start within 70 of the top
        {{QPointF(-40, 200), QPointF(120, 260)}, {120, 260}, false}, // start left of the view
        {{QPointF(100, 10), QPointF(790, 40)}, {400, 300}, false},   // end near the right edge
        {{QPointF(20, 300), QPointF(60, 320)}, {400, 300}, true},    // start near the left edge
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails too.
        bool atTop = !c.atTop;
        EXPECT_EQ(EPubWebView::contextPoint(c.focus, view, &atTop), c.point);
        EXPECT_EQ(atTop, c.atTop);
    }
}

// The rows of a note's menu, by what the reader lets the user do, the board's width and the
// study and display modes.
TEST(EpubChapterMenus, NoteMenuRowsFollowEditabilityWidthAndStudyMode)
{
    using Input = EPubWebView::NoteMenuInput;
    // The base input for the table: an editable note with text on a wide board. Fields not set
    // here keep the defaults of NoteMenuInput, and most rows below change just what they name.
    Input editable;
    editable.editable = true;
    editable.boardWidth = 800;
    editable.hasText = editable.hasAnyText = editable.enableWiki = true;
    // The trailing space is part of the value. Actions are compared as one string joined with
    // single spaces, so the pieces put together below have to bring their own separators.
    const QString swatches = "highStyleColor0: highStyleColor1: highStyleColor2: highStyleColor3: ";
    const QString full = "noteHighlight: goPalette: " + swatches + "editHashtags: goToMindMap: speechHighlight: "
                         "addToReview: delHighlight: goWikiNote:";
    // The input is taken by value, so each row changes its own copy and the shared base stays as
    // it was for the rows after it.
    const auto with = [](Input in, const std::function<void(Input &)> &change) {
        change(in);
        return in;
    };
    // Comparing rows shows what the flags control. Clearing hasText alone removes speechHighlight
    // but leaves goWikiNote, which goes once hasAnyText is cleared as well. Hiding an editable
    // note swaps goToMindMap for sendHighlight, whose title depends on lastHidden; a hidden note
    // that cannot be edited keeps goToMindMap. The stream window drops both of these and
    // addToReview too.
    const struct
    {
        const char *name;
        Input input;
        QString actions;
        QString sendTitle;
    } cases[] = {
        {"editable on a wide board", editable, full, {}},
        {"board of 500 points: no swatches", with(editable, [](Input &i) { i.boardWidth = 500; }),
         "noteHighlight: goPalette: editHashtags: goToMindMap: speechHighlight: addToReview: delHighlight: goWikiNote:", {}},
        {"not editable, in review", with(editable, [](Input &i) { i.editable = false; i.inReview = true; }),
         "goToMindMap: speechHighlight: reviewNote: goWikiNote:", {}},
        {"not editable, no text, research off", with(editable, [](Input &i) {
             i.editable = false; i.hasText = i.hasAnyText = false; }),
         "goToMindMap:", {}},
        {"hidden in a notebook without visible notes", with(editable, [](Input &i) { i.hidden = i.lastHidden = true; }),
         "noteHighlight: goPalette: " + swatches + "editHashtags: sendHighlight: speechHighlight: addToReview: delHighlight: goWikiNote:",
         "Send to Study"},
        {"hidden among visible notes", with(editable, [](Input &i) { i.hidden = true; }),
         "noteHighlight: goPalette: " + swatches + "editHashtags: sendHighlight: speechHighlight: addToReview: delHighlight: goWikiNote:",
         "Send to Map"},
        {"hidden, not editable: the map row", with(editable, [](Input &i) { i.hidden = true; i.editable = false; i.hasText = false; }),
         "goToMindMap: goWikiNote:", {}},
        {"organising, map not shown", with(editable, [](Input &i) { i.studyMode = 2; i.displayMode = 1; }),
         "noteHighlight: goPalette: " + swatches + "editHashtags: speechHighlight: addToReview: delHighlight: goWikiNote:", {}},
        {"organising beside the map", with(editable, [](Input &i) { i.studyMode = 2; i.displayMode = 2; }), full, {}},
        {"exercise mode: no map, no research", with(editable, [](Input &i) { i.studyMode = 3; }),
         "noteHighlight: goPalette: " + swatches + "editHashtags: speechHighlight: addToReview: delHighlight:", {}},
        {"stream window", with(editable, [](Input &i) { i.streamWindow = true; i.hidden = true; }),
         "noteHighlight: goPalette: " + swatches + "editHashtags: speechHighlight: delHighlight: goWikiNote:", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<EPubWebView::NoteMenuRow> rows = EPubWebView::noteMenuRows(c.input);
        QStringList actions;
        for (const auto &row : rows) {
            actions << row.action;
            // Image rows say what they do in a tooltip; title rows in their title.
            EXPECT_TRUE(!row.image.isEmpty() ? !row.tooltip.isEmpty() : !row.title.isEmpty()) << row.action.toStdString();
            // The title is compared only where the row exists. Whether it should exist is settled
            // by the joined action string below, which also fixes the order of the rows.
            if (row.action == "sendHighlight:") {
                EXPECT_EQ(row.title, c.sendTitle);
            }
            // Adding to the review waits for the study commands.
            EXPECT_EQ(row.enabled, row.action != "addToReview:" || c.input.reviewAvailable);
        }
        EXPECT_EQ(actions.join(' '), c.actions);
    }
}

// Reads single pixels of the drawn swatch. Coordinates are written in points and multiplied by the
// device pixel ratio, so the checks hold on dense screens as well; at a ratio of 2 the image is 44
// pixels wide and its centre is (22, 22).
TEST(EpubChapterMenus, SwatchesAreFilledCirclesRingedWhenSelected)
{
    const QImage plain = EPubWebView::getColorImage(Qt::blue, false);
    const QImage ringed = EPubWebView::getColorImage(Qt::blue, true);
    const double k = plain.devicePixelRatio();
    EXPECT_EQ(plain.size(), QSize(22, 22) * k);
    EXPECT_EQ(plain.pixelColor(QPoint(11, 11) * k), QColor(Qt::blue));
    EXPECT_EQ(plain.pixelColor(QPoint(0, 0)).alpha(), 0);
    // The ring lies just outside the circle, pink over the blue.
    const QPoint edge(int(11 * k), int(1 * k));
    EXPECT_LT(plain.pixelColor(edge).alpha(), 128);
    EXPECT_GT(ringed.pixelColor(edge).alpha(), 128);
    EXPECT_GT(ringed.pixelColor(edge).red(), ringed.pixelColor(edge).green());
}

// Adds nothing to the notebook fixture except a suite name. The tests need its mainContext() and
// insertNote() because highlightRecords() works on stored notes.
class EpubRecordTest : public dbtest::NotebookFixture
{
};

// Four notes go in and two records come out, in the order of the notes. A note whose start equals
// its end marks a point, and a position without a bar has no offset, so neither can be drawn as a
// range.
TEST_F(EpubRecordTest, RangesBecomeRecordsPointsAndBrokenPositionsStayOut)
{
    auto add = [this](const QString &id, const QString &start, const QString &end, const QVariantMap &more = {}) {
        QVariantMap v{{"noteid", id}, {"startpos", start}, {"endpos", end},
                      {"highlight_style", QStringLiteral("quills-annotation1c")}};
        // Keys in the extra map replace the defaults of the same name, and new ones such as the
        // title or the group are added.
        v.insert(more);
        return insertNote(mainContext(), v);
    };
    QList<QlBookNote *> notes{
        add("range", "t3|4|0.25", "t5|2", {{"notetitle", "Title"}}),
        add("point", "t3|4", "t3|4"),
        add("noBar", "t3|4", "t5"),
        add("linked", "t1|0", "t1|9", {{"groupnoteid", "other"}}),
    };
    const QJsonArray records = highlightRecords(notes, true);
    // Has to stop the test on failure, as the checks below rely on record 0 being the range and
    // record 1 the linked note.
    ASSERT_EQ(records.size(), 2);
    const QJsonObject r = records.at(0).toObject();
    EXPECT_EQ(r.value("_id").toString(), "range");
    EXPECT_EQ(r.value("_startNode").toString(), "t3");
    EXPECT_EQ(r.value("_startOffset").toInt(), 4);
    EXPECT_EQ(r.value("_endNode").toString(), "t5");
    EXPECT_EQ(r.value("_endOffset").toInt(), 2);
    EXPECT_EQ(r.value("_title").toString(), "Title");
    // The border and background classes carry only the colour digit. The fill digit of "1c" does
    // not reach them, so both end in "c".
    EXPECT_EQ(r.value("_borderstyle").toString(), "quills-annotation-borderc");
    EXPECT_EQ(r.value("_backgroundstyle").toString(), "quills-annotation-backgroundc");
    EXPECT_TRUE(r.value("_onoff").toBool());
    EXPECT_FALSE(r.value("_islink").toBool());
    const QJsonObject linked = records.at(1).toObject();
    EXPECT_EQ(linked.value("_title").toString(), ""); // no title: empty, not absent
    EXPECT_TRUE(linked.value("_islink").toBool());
}

// Titles that are awkward inside JSON or a script go through highlightRecordsJson() and are parsed
// back, so what counts is the text that arrives and not how it was escaped on the way.
TEST_F(EpubRecordTest, TextsReachThePageAsTheyAreWithTheCommentRecords)
{
    // Quotes and backslashes, line breaks, control characters, characters beyond the basic plane,
    // the line separator and a closing script tag. The control character is added as a QChar
    // because a hexadecimal escape directly before "bell" would take its b and e as further
    // digits.
    const QStringList titles = {
        QStringLiteral("say \"hi\" \\ back"),
        QStringLiteral("two\nlines\r\tand a tab"),
        QString(QChar(1)) + QStringLiteral("bell") + QChar(0x1f),
        QStringLiteral("caf\u00e9 \u4e2d\u6587 \U0001F600 \u2028"),
        QStringLiteral("</script><b>"),
    };
    QList<QlBookNote *> notes;
    for (int i = 0; i < titles.size(); ++i)
        notes << insertNote(mainContext(), {{"noteid", QStringLiteral("n\"%1").arg(i)}, {"startpos", "t1|0"},
                                            {"endpos", "t1|3"}, {"notetitle", titles.at(i)},
                                            {"highlight_style", QStringLiteral("quills-annotation2")}});
    const QJsonArray links{QJsonObject{{"_text", "a \"comment\""}, {"_index", 0}}};
    // The callback supplies the comment records of a note, which end up under "_noteLinks". Only
    // the first note gets one here; the others must carry an empty array.
    const QByteArray json = highlightRecordsJson(notes, false, [&](QlBookNote *n) {
        return n == notes.first() ? links : QJsonArray();
    });
    QJsonParseError error;
    const QJsonArray records = QJsonDocument::fromJson(json, &error).array();
    // The parse error is checked first, since a failed parse yields an empty array and the later
    // messages would hide the reason.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_EQ(records.size(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        const QJsonObject r = records.at(i).toObject();
        EXPECT_EQ(r.value("_title").toString(), titles.at(i)) << i;
        EXPECT_EQ(r.value("_id").toString(), QStringLiteral("n\"%1").arg(i));
        EXPECT_EQ(r.value("_cssName").toString(), "quills-annotation2");
        EXPECT_EQ(r.value("_borderstyle").toString(), "quills-annotation-border2");
        EXPECT_FALSE(r.value("_onoff").toBool());
        EXPECT_EQ(r.value("_noteLinks").toArray(), i == 0 ? links : QJsonArray());
    }
}

} // namespace

// A chapter's text is read once: what its markup says (entities, scripts of any language,
// characters beyond the basic plane) is what the page holds, never escaped again, and a text
// its book wrote escaped twice stays as the book wrote it.
TEST(EpubChapterRewrite, TextIsNeitherEscapedAgainNorDecodedTwice)
{
    // Each row pairs markup with the text a reader should see. In the last one a single decoding
    // turns "&amp;lt;" into "&lt;", and that is the end of it; a second decoding would produce an
    // angle bracket and make the address look like a tag.
    const struct
    {
        const char *name;
        QByteArray markup;
        QString text;
    } cases[] = {
        {"markup characters", "&amp; &lt; &gt; &quot; &#39; \" '", QStringLiteral("& < > \" ' \" '")},
        {"Japanese", "ライブシステム「マニュアル」", QStringLiteral("ライブシステム「マニュアル」")},
        {"Arabic", "دليل الأنظمة الحية", QStringLiteral("دليل الأنظمة الحية")},
        {"emoji", "\xF0\x9F\x93\x9A &#x1F600;", QStringLiteral("\U0001F4DA \U0001F600")},
        {"escaped twice by its book", "Project &amp;lt;list@example.org&amp;gt;",
         QStringLiteral("Project &lt;list@example.org&gt;")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray chapter = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><head></head>"
                                   "<body><p class=\"centerbold\">" + c.markup + "</p></body></html>";
        const Rewritten r = rewrite(chapter, QStringLiteral("index.xhtml"));
        EXPECT_FALSE(r.cover);
        // The rewritten body is still markup, so it is read once more as HTML to get the visible
        // text. That reading does one round of decoding, which means rewrite() must leave markup
        // characters escaped in the body.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(r.body).toPlainText().trimmed(), c.text)
            << r.body.toStdString();
    }
}
