// SPDX-License-Identifier: AGPL-3.0-or-later
// The rules behind review reminders, research addresses and text links, on a fixed clock and
// zone: which reminder fires when, what address each research method builds (parsed back), and
// what switching text links and clicking a hot word do.
#include <studytools/Research.h>
#include <studytools/ReviewReminderHooks.h>
#include <studytools/ReviewSchedule.h>
#include <studytools/TextLinks.h>

#include <platform/text/TextAttributes.h>
#include <search/CVDictionaryTool.h>

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace reviewschedule;

namespace {

// A named zone, so results do not depend on the machine's own. The days used below, 10 to 13 March
// 2026, lie before the change to summer time, which keeps the offset the same throughout.
const QTimeZone kZone("Europe/Berlin");

// A local time in March 2026, the month in which the whole schedule test takes place. at(10, 9, 5)
// is the 10th at 09:05.
QDateTime at(int day, int h, int m)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m), kZone);
}

// A complete review record with readable scheduling text: 0.5 gives {"ivl": 0.5, "factor": 2500}.
// The extra factor shows that other entries do not disturb the reading. Tests on odd scheduling
// text build the record by hand instead.
ReviewRecord card(const char *note, const QDateTime &due, double ivl, const char *deck = "D1")
{
    return {due, QString::fromLatin1(deck), QString::fromLatin1(note),
            QStringLiteral("{\"ivl\": %1, \"factor\": 2500}").arg(ivl)};
}

// Fire time (local "d hh:mm") → notes, for reading failures easily.
QMap<QString, QStringList> fires(const Draft &d)
{
    QMap<QString, QStringList> out;
    for (auto it = d.notes.cbegin(); it != d.notes.cend(); ++it)
        out.insert(QDateTime::fromSecsSinceEpoch(it.key(), kZone).toString(QStringLiteral("d HH:mm")), it.value());
    return out;
}

} // namespace

// Covers the two kinds of reminder. Short intervals due today fire at the due time rounded to the
// hour, and the others at one reminder time per day, which is 08:00 or the stored time of day.
TEST(ReviewSchedule, FireDatesOnAFixedClock)
{
    const QDateTime baseDay = QDateTime(QDate(2020, 1, 1), QTime(19, 30, 15), kZone);
    // Seconds from 2001-01-01 UTC to 19:30:15 local time on 1 January 2020, which comes to
    // 599596215. The date is years before the test's days and has no effect on the result; just
    // the time of day is used.
    const double timeBase =
        double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(baseDay));
    // Rounding goes to the nearest hour, so 14:20 becomes 14:00 and 16:40 becomes 17:00. It can
    // move a reminder into the past: at 14:10 the card due 14:20 would fire at 14:00 and is
    // dropped.
    struct Case
    {
        const char *name;
        // A fire time equal to now is kept. In the exponent case now is 08:00 and card b fires at
        // 08:00.
        QDateTime now;
        // Empty means that no time is stored, and the daily reminder falls back to 08:00.
        std::optional<double> base;
        // Grouping compares a card with the one before it, not with the first. Cards due 09:10,
        // 09:35 and 10:00 are 25 minutes apart and all fire at 09:00, though the last is due 50
        // minutes after the first. With 09:30 and 10:05 the gap is 35 minutes, so a second group
        // starts and rounds to 10:00.
        QList<ReviewRecord> records;
        // For later days half an hour is added before the date is taken: 23:50 on the 12th becomes
        // 00:20 on the 13th, so the reminder fires on the 13th at 08:00. A group whose time has
        // passed takes no more cards: at 09:05 the card due 09:20 is lost, and the one due 09:45
        // fires at 10:00 by itself.
        QMap<QString, QStringList> expected;
    } cases[] = {
        {"within the day: rounded to the nearest hour",
         at(10, 9, 5), {}, {card("a", at(10, 14, 20), 0.5), card("b", at(10, 16, 40), 0.5)},
         {{"10 14:00", {"a"}}, {"10 17:00", {"b"}}}},
        {"a rounded time already past is dropped",
         at(10, 14, 10), {}, {card("a", at(10, 14, 20), 0.5)}, {}},
        {"each card within 30 minutes of the previous joins the first one's time",
         at(10, 8, 30), {}, {card("a", at(10, 9, 10), 0.2), card("b", at(10, 9, 35), 0.2),
                              card("c", at(10, 10, 0), 0.2)},
         {{"10 09:00", {"a", "b", "c"}}}},
        {"groups run across decks, a gap over 30 minutes starts a new one",
         at(10, 8, 30), {}, {card("a", at(10, 9, 10), 0.2, "D1"), card("b", at(10, 9, 30), 0.2, "D2"),
                              card("c", at(10, 10, 5), 0.2, "D1")},
         {{"10 09:00", {"a", "b"}}, {"10 10:00", {"c"}}}},
        {"a card that would join a passed group starts its own",
         at(10, 9, 5), {}, {card("a", at(10, 9, 20), 0.2), card("b", at(10, 9, 45), 0.2)},
         {{"10 10:00", {"b"}}}},
        {"a later day fires at 08:00 of the day the due time plus half an hour falls on",
         at(10, 9, 5), {}, {card("a", at(12, 23, 50), 3)}, {{"13 08:00", {"a"}}}},
        {"and at the time base's time of day when one is stored",
         at(10, 9, 5), timeBase, {card("a", at(12, 10, 0), 3), card("b", at(12, 11, 0), 4)},
         {{"12 19:30", {"a", "b"}}}},
        {"a short interval due on another day fires on that day's reminder time",
         at(10, 9, 5), {}, {card("a", at(11, 9, 0), 0.5)}, {{"11 08:00", {"a"}}}},
        {"the interval is the scheduling's own, not one nested inside it",
         at(10, 8, 0), {},
         {{at(10, 9, 10), QStringLiteral("D1"), QStringLiteral("a"),
           QStringLiteral("{\"old\": {\"ivl\": 9}, \"ivl\": 0.2}")},
          {at(11, 11, 10), QStringLiteral("D1"), QStringLiteral("b"), QStringLiteral("{\"ivl\" : 4 }")}},
         {{"10 09:00", {"a"}}, {"11 08:00", {"b"}}}},
        {"an interval written with an exponent reads as its value",
         at(10, 8, 0), {},
         {{at(10, 9, 10), QStringLiteral("D1"), QStringLiteral("a"), QStringLiteral("{\"ivl\": 5e-1}")},
          {at(10, 9, 20), QStringLiteral("D1"), QStringLiteral("b"), QStringLiteral("{\"ivl\": 1E1}")}},
         {{"10 08:00", {"b"}}, {"10 09:00", {"a"}}}},
        {"unreadable scheduling counts as interval 0; incomplete records are skipped",
         at(10, 8, 0), {},
         {{at(10, 9, 10), QStringLiteral("D1"), QStringLiteral("a"), QStringLiteral("not json")},
          {QDateTime(), QStringLiteral("D1"), QStringLiteral("b"), {}},
          {at(10, 9, 10), QString(), QStringLiteral("c"), {}},
          {at(10, 9, 10), QStringLiteral("D1"), QString(), {}}},
         {{"10 09:00", {"a"}}}},
    };
    for (const Case &c : cases) {
        // The interval decides the kind of reminder, which is why its reading is tested so
        // closely. Two cards due at 09:10 and 09:20 today, with intervals 0.5 and 10, fire at
        // 09:00 and 08:00 and do not share a group.
        const Draft d = groupByFireDate(c.records, {c.now, kZone, c.base});
        EXPECT_EQ(fires(d), c.expected) << c.name;
    }
}

// Checks the switch of a single deck first, then what finish() does to a draft when decks are
// quiet or notes no longer exist.
TEST(ReviewSchedule, DeckSwitchesAndVanishedNotes)
{
    // Two decks with a default of their own: once they have an options text, reminders are off
    // unless that text switches them on.
    const QString quiet = QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B");
    const QString other = QStringLiteral("E4420563-333C-4A7A-94F8-23154EA5FDB9");
    struct Case
    {
        QString deck;
        // No options at all and an empty options object are different. For the quiet deck nullopt
        // leaves reminders on, while {} turns them off.
        std::optional<QString> options;
        bool on;
    } cases[] = {
        {QStringLiteral("D"), std::nullopt, true},
        {quiet, std::nullopt, true}, // a record without options keeps reminding
        {quiet, QStringLiteral("{}"), false},
        {other, QStringLiteral("{\"x\": 1}"), false},
        {quiet, QStringLiteral("{\"noReviewNotification\": false}"), true},
        {QStringLiteral("D"), QStringLiteral("{\"noReviewNotification\": true}"), false},
        {QStringLiteral("D"), QStringLiteral("not json"), true},
        {quiet, QStringLiteral("not json"), false},
    };
    // An explicit noReviewNotification decides for both kinds of deck. Text that cannot be read
    // counts as having no such entry, so the ordinary deck stays on and the quiet one stays off.
    for (const Case &c : cases)
        EXPECT_EQ(remindersOn(c.deck, c.options), c.on) << c.deck.toStdString() << " "
                                                        << c.options.value_or("-").toStdString();

    const QDateTime now = at(10, 8, 0);
    // The draft has three fire times: the 10th at 09:00 with a and b, the 12th at 08:00 with gone,
    // and the 13th at 08:00 with c.
    const Draft d = groupByFireDate({card("a", at(10, 9, 10), 0.2, "D1"), card("b", at(10, 9, 20), 0.2, "D2"),
                                     card("gone", at(12, 9, 0), 2, "D1"), card("c", at(13, 9, 0), 2, "D2")},
                                    {now, kZone, {}});
    // The first list names the decks that remind, the second the notes that still exist. D2 is
    // missing from the first, and the note "gone" from the second.
    const QVariantMap schedule = finish(d, {QStringLiteral("D1")},
                                        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The date whose only note is gone is dropped; a date of a quiet deck keeps an empty map.
    ASSERT_EQ(schedule.size(), 2);
    const QVariantMap first = schedule.value(at(10, 9, 0).toString(Qt::ISODateWithMs)).toMap();
    // Note b exists and shares the fire time, but its deck D2 is quiet, so the entry holds D1 with
    // a alone.
    EXPECT_EQ(first, (QVariantMap{{QStringLiteral("D1"), QVariantList{QStringLiteral("a")}}}));
    const QVariantMap last = schedule.value(at(13, 8, 0).toString(Qt::ISODateWithMs)).toMap();
    EXPECT_TRUE(last.isEmpty());
    // The shell reads the keys back as dates.
    for (auto it = schedule.cbegin(); it != schedule.cend(); ++it)
        EXPECT_TRUE(QDateTime::fromString(it.key(), Qt::ISODateWithMs).isValid()) << it.key().toStdString();
}

// The open notebook is itself in the list of layers, and the badge must not count it.
TEST(ReviewSchedule, LayersBadgeCountsOtherNotebooks)
{
    EXPECT_EQ(reviewreminders::layersBadgeCount({QStringLiteral("T")}, QStringLiteral("T")), 0);
    // Three layers less the open T leave two.
    EXPECT_EQ(reviewreminders::layersBadgeCount({QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("V")},
                                                QStringLiteral("T")),
              2);
    // Without an open notebook the badge stays at 0, even though the list holds a layer.
    EXPECT_EQ(reviewreminders::layersBadgeCount({QStringLiteral("U")}, QString()), 0);
}

// ---- Research ----

namespace {

// The Chinese zone and the Chinese locale are separate switches, because the sites do not react to
// the same one. The defaults describe an English user outside both.
research::Region region(bool zone = false, bool locale = false, const char *lang = "en-GB")
{
    research::Region r;
    r.chinaZone = zone;
    r.chinaLocale = locale;
    r.preferredLanguage = QString::fromLatin1(lang);
    return r;
}

// Strict parsing makes an address with characters that should have been encoded invalid, where the
// tolerant mode would quietly repair it. A method without an address gives an empty QUrl, which is
// invalid as well.
QUrl addressOf(research::Mode mode, const research::Request &request, const research::Settings &s,
               const research::Region &r = region())
{
    const auto a = research::address(mode, request, s, r, research::Hosts::defaults());
    return a ? QUrl(*a, QUrl::StrictMode) : QUrl();
}

// A request without the second text, in English. The text is read as UTF-8 because one test passes
// a wide space outside ASCII.
research::Request textOnly(const char *text)
{
    return {QString::fromUtf8(text), {}, QStringLiteral("en")};
}

} // namespace

// Text passes two stages: preparedText() deals with line breaks when a research starts, and
// building a search address joins the remaining spaces and encodes.
TEST(Research, TextIsPreparedJoinedAndEncoded)
{
    // A line feed turns into a space and a carriage return vanishes. So the pair gives one space,
    // not two, and the return at the end leaves nothing behind.
    EXPECT_EQ(research::preparedText(QStringLiteral("one\r\ntwo\nthree\r")), QStringLiteral("one two three"));
    research::Settings s;
    // Spaces, tabs and the wide space U+3000 count alike here. Runs of them shrink to one space,
    // and those at the ends go.
    const QUrl url = addressOf(research::WebSearch, textOnly("  cell \t\t wall\u3000 membrane "), s);
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/search"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("cell wall membrane"));
    // Spaces must be written as %20. QUrlQuery does not read "+" as a space, and a plus in the
    // text has to stay a plus, as the next case shows.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(QLatin1String("q=cell%20wall%20membrane")));
    // Other text cannot add query items or leave the path.
    const QUrl odd = addressOf(research::WebSearch, textOnly("a&tbm=isch#x/../b?c=d+e"), s);
    // One item means the ampersand was encoded. Left as it is, the text would have added a second
    // item, tbm, and turned the web search into another kind.
    EXPECT_EQ(QUrlQuery(odd).queryItems().size(), 1);
    EXPECT_EQ(QUrlQuery(odd).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("a&tbm=isch#x/../b?c=d+e"));
    // An unencoded # would have cut the query short and moved the rest of the text here.
    EXPECT_TRUE(odd.fragment().isEmpty());
}

// Goes through the methods with their site settings and regions. A setting picks the site within
// its method, and a number the method does not know yields no address instead of a default site.
TEST(Research, AddressesPerMethodAndSetting)
{
    struct Case
    {
        const char *name;
        research::Mode mode;
        research::Settings settings;
        // Bing's web and PDF searches move to cn.bing.com by locale: zone without locale stays on
        // www, locale without zone moves. The academic search goes by the zone.
        research::Region region;
        const char *host; // empty: no address
        // Methods that put the words in the path keep the spaces as typed, so the expected paths
        // contain " a  b " with its double space. Methods with a query join them to "a b".
        const char *path;
        // An empty value skips the query check at the end of the loop. The Baidu rows use it, and
        // so do those whose words are in the path.
        const char *q; // the decoded "q" (or "wd", "word", "text") value, if any
    } cases[] = {
        {"web google", research::WebSearch, {}, region(), "www.google.com", "/search", "a b"},
        {"web bing", research::WebSearch, {.textSearch = 1}, region(), "www.bing.com", "/search", "a b"},
        {"web bing, China locale", research::WebSearch, {.textSearch = 1}, region(true, true),
         "cn.bing.com", "/search", "a b"},
        {"web bing, China zone only", research::WebSearch, {.textSearch = 1}, region(true, false),
         "www.bing.com", "/search", "a b"},
        {"pdf google", research::PdfSearch, {}, region(), "www.google.com", "/search", "a b filetype:pdf"},
        {"pdf bing, China locale", research::PdfSearch, {.pdfSearch = 1}, region(false, true),
         "cn.bing.com", "/search", "a b filetype:pdf"},
        {"pdf, no such setting", research::PdfSearch, {.pdfSearch = 2}, region(), "", "", ""},
        {"image google", research::ImageSearch, {}, region(), "www.google.com", "/search", "a b"},
        {"image bing", research::ImageSearch, {.imageSearch = 1}, region(), "www.bing.com",
         "/images/search", "a b"},
        {"image baidu over https", research::ImageSearch, {.imageSearch = 2}, region(),
         "image.baidu.com", "/search/index", ""},
        {"quora", research::QuestionSearch, {}, region(), "www.quora.com", "/search", "a b"},
        {"question zhihu", research::QuestionSearch, {.qaSearch = 1}, region(), "www.zhihu.com",
         "/search", "a b"},
        {"zhihu", research::Zhihu, {}, region(), "www.zhihu.com", "/search", "a b"},
        {"scholar", research::Scholar, {}, region(), "scholar.google.com", "/scholar", "a b"},
        {"academic, China zone", research::Scholar, {.scholarSearch = 1}, region(true), "cn.bing.com",
         "/academic", "a b"},
        {"baidu scholar over https", research::Scholar, {.scholarSearch = 2}, region(),
         "xueshu.baidu.com", "/s", ""},
        {"scholar, no such setting", research::Scholar, {.scholarSearch = 7}, region(), "", "", ""},
        {"wiki in the text's language", research::Encyclopedia, {}, region(), "de.m.wikipedia.org",
         "/wiki/ a  b ", ""},
        {"wiki in the user's language", research::Encyclopedia, {.wikiSearch = 1}, region(false, false, "fr-CA"),
         "fr.m.wikipedia.org", "/wiki/ a  b ", ""},
        {"oxford", research::Encyclopedia, {.wikiSearch = 2}, region(), "en.oxforddictionaries.com",
         "/definition/ a  b ", ""},
        {"wiktionary", research::Encyclopedia, {.wikiSearch = 3}, region(), "de.m.wiktionary.org",
         "/wiki/ a  b ", ""},
        {"baike", research::Encyclopedia, {.wikiSearch = 4}, region(), "baike.baidu.com", "/item/ a  b ", ""},
        {"default dictionary", research::Encyclopedia, {.wikiSearch = 5}, region(),
         "dictionary.cambridge.org", "/dictionary/english/ a  b ", ""},
        {"default dictionary in Chinese", research::Encyclopedia, {.wikiSearch = 5}, region(false, false, "zh-Hans"),
         "dict.youdao.com", "/w/eng/ a  b ", ""},
        {"wiki, no such setting", research::Encyclopedia, {.wikiSearch = 6}, region(), "", "", ""},
    };
    // Language de belongs to the text. It picks the German Wikipedia by default, while wikiSearch
    // 1 takes the user's language instead, where fr-CA is cut to fr.
    const research::Request request{QStringLiteral(" a  b "), {}, QStringLiteral("de")};
    for (const Case &c : cases) {
        const auto a = research::address(c.mode, request, c.settings, c.region, research::Hosts::defaults());
        // An empty host marks a row that must give no address. The continue is needed, as the code
        // below reads the address through the optional.
        if (!*c.host) {
            EXPECT_FALSE(a.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.name;
        const QUrl url(*a, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << c.name;
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << c.name;
        EXPECT_EQ(url.host(), QString::fromLatin1(c.host)) << c.name;
        // Decoded fully, so that the %20 in the address compares equal to the plain spaces in the
        // table.
        EXPECT_EQ(url.path(QUrl::FullyDecoded), QString::fromLatin1(c.path)) << c.name;
        if (*c.q) {
            const QUrlQuery query(url);
            EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QString::fromLatin1(c.q))
                << c.name;
        }
    }
    // Microsoft Academic puts the words twice, once between "@".
    const QUrl academic = addressOf(research::Scholar, textOnly("a b"), {.scholarSearch = 1});
    EXPECT_EQ(academic.host(), QStringLiteral("academic.microsoft.com"));
    // The whole search stands behind the #, question mark included, so it is read from the
    // fragment and not from the query.
    EXPECT_EQ(academic.fragment(QUrl::FullyDecoded), QStringLiteral("/search?iq=@a b@&q=a b"));
    EXPECT_TRUE(academic.toString(QUrl::FullyEncoded).endsWith(QLatin1String("iq=%40a%20b%40&q=a%20b")));
}

// Two questions are tested together: which language a translation goes to, and how each translator
// expects its text. A stored target is used first; without one the user's preferred language is
// adapted to the site.
TEST(Research, Translation)
{
    struct Case
    {
        const char *name;
        // Baidu reads its target from translateTargetCn, the others from translateTarget, so a
        // value in one does not affect the other.
        research::Settings settings;
        research::Region region;
        const char *host;
        // Google gets two letters for most languages, pt-BR becoming pt, but the whole code for
        // Chinese, where the script part matters. DeepL gets zh for the same kind of code, and
        // Baidu has its own names for some languages.
        const char *target; // hl and tl, or the fragment's target
    } cases[] = {
        {"google, stored target", {.translateTarget = QStringLiteral("ja")}, region(), "translate.google.com", "ja"},
        {"google, no target: two letters", {}, region(false, false, "pt-BR"), "translate.google.com", "pt"},
        {"google, no target: Chinese whole", {}, region(false, false, "zh-Hant-TW"), "translate.google.com",
         "zh-Hant-TW"},
        {"google China site in the China zone", {}, region(true, false, "zh-Hans-CN"), "translate.google.cn",
         "zh-Hans-CN"},
        {"baidu maps its codes", {.translator = 1, .translateTargetCn = QStringLiteral("ko")}, region(),
         "fanyi.baidu.com", "kor"},
        {"baidu keeps other codes", {.translator = 1, .translateTargetCn = QStringLiteral("de")}, region(),
         "fanyi.baidu.com", "de"},
        {"deepl cuts Chinese to two letters", {.translator = 2}, region(true, false, "zh-Hans-CN"),
         "www.deepl.com", "zh"},
        {"a stored target that is no language code reads as unset",
         {.translateTarget = QStringLiteral("en&text=x")}, region(false, false, "it"), "translate.google.com", "it"},
    };
    // The language en of the request has no effect here. The source is sent as "auto" in each
    // case.
    const research::Request request{QStringLiteral("cell wall"), QStringLiteral("Zellwand"), QStringLiteral("en")};
    for (const Case &c : cases) {
        const QUrl url = addressOf(research::Translation, request, c.settings, c.region);
        ASSERT_TRUE(url.isValid()) << c.name;
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << c.name;
        EXPECT_EQ(url.host(), QString::fromLatin1(c.host)) << c.name;
        const QString t = QString::fromLatin1(c.target);
        // Tells the two address forms apart. Google uses a query, while Baidu and DeepL put
        // source, target and text into the fragment, separated by slashes.
        if (url.hasQuery()) {
            const QUrlQuery q(url);
            EXPECT_EQ(url.path(), QStringLiteral("/m/translate")) << c.name;
            EXPECT_EQ(q.queryItemValue(QStringLiteral("hl")), t) << c.name;
            EXPECT_EQ(q.queryItemValue(QStringLiteral("tl")), t) << c.name;
            EXPECT_EQ(q.queryItemValue(QStringLiteral("sl")), QStringLiteral("auto")) << c.name;
            // The other text follows on its own line, the line feed encoded.
            EXPECT_EQ(q.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                      QStringLiteral("cell wall\nZellwand"))
                << c.name;
            EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(QLatin1String("cell%20wall%0AZellwand")))
                << c.name;
        } else {
            EXPECT_EQ(url.fragment(QUrl::FullyDecoded),
                      QStringLiteral("auto/") + t + QStringLiteral("/cell wall\nZellwand"))
                << c.name;
        }
    }
}

// Both values can hold anything a user or a page supplies. The keyword must stay within its place
// in the address, and a bad value must not choose the scheme or the host.
TEST(Research, CustomDictionaryAndLanguageCodesAreChecked)
{
    // 5 is the dictionary setting. Without a custom address it leads to a built-in site; with one,
    // the address set below is used.
    research::Settings s{.wikiSearch = 5};
    s.customDictionary = QStringLiteral("https://dict.example.org/{keyword}?again={keyword}");
    const QUrl twice = addressOf(research::Encyclopedia, textOnly("a/b c"), s);
    EXPECT_EQ(twice.host(), QStringLiteral("dict.example.org"));
    // The slash in the word is written as %2F and so does not start a new path part. Both places
    // marked {keyword} are filled, not just the first.
    EXPECT_EQ(twice.toString(QUrl::FullyEncoded),
              QStringLiteral("https://dict.example.org/a%2Fb%20c?again=a%2Fb%20c"));
    // Each entry breaks one of two rules: the address must be http or https, and it must contain
    // {keyword} somewhere after a real scheme. The result is no address, not a fallback to the
    // built-in dictionary.
    for (const char *bad : {"javascript:alert('{keyword}')", "file:///tmp/{keyword}",
                            "https://dict.example.org/fixed", "{keyword}", "ftp://x.org/{keyword}"}) {
        s.customDictionary = QString::fromLatin1(bad);
        EXPECT_FALSE(research::address(research::Encyclopedia, textOnly("a"), s, region(),
                                       research::Hosts::defaults()))
            << bad;
    }
    // A language that is no language code cannot change the host.
    const QUrl wiki = addressOf(research::Encyclopedia, {QStringLiteral("a"), {}, QStringLiteral("evil.org/x?")},
                                research::Settings{});
    // The language becomes the first part of the host name, so a value with dots and a slash could
    // lead to another site. It is replaced by a plain code, here en.
    EXPECT_EQ(wiki.host(), QStringLiteral("en.m.wikipedia.org"));
}

// Maps stored numbers to methods for a new research and for a re-run. The two functions agree on
// each value listed here.
TEST(Research, MethodsOfStoredAndCurrentModes)
{
    struct Case
    {
        // 5, 6, 9, 11 and -1 end in translation just as 0 and 2 do, so a number without a method
        // of its own still gives a usable one. 6 is the Zhihu search, which is reached by its own
        // command.
        int value;
        research::Mode start;
        research::Mode rerun;
    } cases[] = {
        {0, research::Translation, research::Translation},  {1, research::WebSearch, research::WebSearch},
        {2, research::Translation, research::Translation},  {3, research::ImageSearch, research::ImageSearch},
        {4, research::QuestionSearch, research::QuestionSearch}, {5, research::Translation, research::Translation},
        {6, research::Translation, research::Translation},  {7, research::Encyclopedia, research::Encyclopedia},
        {8, research::Scholar, research::Scholar},          {9, research::Translation, research::Translation},
        {10, research::PdfSearch, research::PdfSearch},     {11, research::Translation, research::Translation},
        {-1, research::Translation, research::Translation},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(research::startMethod(c.value), c.start) << c.value;
        EXPECT_EQ(research::rerunMethod(c.value), c.rerun) << c.value;
    }
}

// ---- Text links ----

TEST(TextLinks, SwitchingKeepsADictionarySource)
{
    const QVariantMap none;
    const QVariantList emptyList;
    struct Case
    {
        const char *name;
        QVariantMap options;
        bool enabled;
        // Absent and false are different results. The map is compared as QVariant below, and an
        // invalid value does not equal false, so the first row proves that no entry was added.
        QVariant self; // invalid: absent
    } cases[] = {
        {"first switch", none, true, {}},
        {"own notes off, no other source", {{"selfDictionary", false}}, true, true},
        {"own notes off, an empty branch list", {{"selfDictionary", false}, {"dictNotesInfo", emptyList}}, true,
         false},
        {"own notes off, other notebooks", {{"selfDictionary", false}, {"dicTopics", QVariantList{"T2"}}}, true,
         false},
        {"own notes off, an empty notebook list", {{"selfDictionary", false}, {"dicTopics", emptyList}}, true, true},
        {"switching off leaves the source alone", {{"enableTextLinks", true}, {"selfDictionary", false}}, false,
         false},
    };
    for (const Case &c : cases) {
        // The two empty lists are treated differently. An empty dictNotesInfo counts as a source
        // and leaves selfDictionary false; an empty dicTopics does not, so selfDictionary becomes
        // true.
        const QVariantMap out = textlinks::toggledOptions(c.options);
        EXPECT_EQ(out.value("enableTextLinks").toBool(), c.enabled) << c.name;
        EXPECT_EQ(out.value("selfDictionary"), c.self) << c.name;
    }
}

// The records say where hot words are and of what kind; marking adds colours and lines to a copy
// of the text without changing its characters.
TEST(TextLinks, MarkingUsesTheKindsAndColourIndices)
{
    textlinks::LinkColours colours{Qt::magenta, Qt::blue, {Qt::red, Qt::green, Qt::yellow, Qt::cyan}};
    // Positions in this text: #tag 0 to 3, the link 5 to 16, Cell 18 to 21, Apples 23 to 28. The
    // black base colour makes unmarked places recognisable.
    const AttributedString text(QStringLiteral("#tag http://x.org Cell Apples"),
                                {{TextAttribute::ForegroundColor, QColor(Qt::black)}});
    const auto record = [](int kind, int location, int length) {
        return QVariantMap{{"hotWord", kind},
                           {"range", QVariantMap{{"location", location}, {"length", length}}}};
    };
    // The last record has a kind that is not marked. It is still handed back, since the returned
    // rangeList equals the input.
    const QVariantList records{record(1, 0, 4), record(2, 5, 12), record(3, 18, 4), record(3, 23, 6),
                               record(9, 0, 1)};
    // The colour numbers are keyed by lower-case title, while the text has Cell and Apples with
    // capitals. The lookup therefore has to lower the word first.
    const QVariantMap out =
        textlinks::markHotwords(text, records, {{"cell", 5}, {"apples", 2}}, colours);
    EXPECT_EQ(out.value("rangeList").toList(), records);
    const AttributedString marked = out.value("attributeString").value<AttributedString>();
    EXPECT_EQ(marked.string(), text.string());
    struct Expect
    {
        // A position inside the word, or at 4 the space after #tag, which shows that marking stops
        // at the end of the range. Links and titles get a thick line, the hashtag none.
        int at;
        QColor fg;
        int underline;
    } expects[] = {{1, Qt::magenta, 0}, {6, Qt::blue, LineStyle::Thick},
                   {19, Qt::red, LineStyle::Thick}, // index 5 → 0
                   {24, Qt::yellow, LineStyle::Thick}, {4, Qt::black, 0}};
    for (const Expect &e : expects) {
        EXPECT_EQ(marked.attributeAt(TextAttribute::ForegroundColor, e.at).value<QColor>(), e.fg) << e.at;
        EXPECT_EQ(marked.attributeAt(TextAttribute::UnderlineStyle, e.at).toInt(), e.underline) << e.at;
    }
    // A missing attribute would give an invalid colour, whose alpha is 255. Alpha 0 therefore
    // proves that a transparent background was set on the hashtag.
    EXPECT_EQ(marked.attributeAt(TextAttribute::BackgroundColor, 1).value<QColor>().alpha(), 0);
    EXPECT_TRUE(textlinks::markHotwords(text, {}, {}, colours).isEmpty());
    // There are four colours. Numbers 0 to 3 keep their slot; those below or above fall back to
    // slot 0 and do not wrap around, so 5 gives 0 and not 1.
    for (int i : {-1, 0, 3, 4, 5})
        EXPECT_EQ(textlinks::titleColourSlot(i), i >= 0 && i <= 3 ? i : 0) << i;
}

// processHotwords() does the search and the marking in one call: it finds titles in the trie,
// hashtags when asked, and returns the same kind of map as markHotwords().
TEST(TextLinks, RowsAndMapsFindTitlesInTheDictionary)
{
    textlinks::LinkColours colours{Qt::magenta, Qt::blue, {Qt::red, Qt::green, Qt::yellow, Qt::cyan}};
    // The trie holds titles lower-cased, as the board's builder stores them.
    const auto dictionary = CVDictionaryTool::buildDictionary({QStringLiteral("cell")});
    const AttributedString text(QStringLiteral("A cell wall #tag"));
    struct Case
    {
        const char *name;
        // A plain pointer, borrowed from the dictionary object above, which outlives the table.
        // Null stands for a board without a dictionary, and then hashtags are not looked for
        // either.
        const HotwordDictionary *dictionary;
        AttributedString text;
        bool hashtags;
        QList<int> kinds; // of the records found, in order
    } cases[] = {
        {"a title", dictionary.get(), text, false, {3}},
        {"a title and a hashtag", dictionary.get(), text, true, {3, 1}},
        {"no dictionary", nullptr, text, true, {}},
        {"nothing to find", dictionary.get(), AttributedString(QStringLiteral("plain words")), true, {}},
    };
    for (const Case &c : cases) {
        const QVariantMap out = textlinks::processHotwords(c.dictionary, c.text, c.hashtags, {}, colours);
        QList<int> kinds;
        for (const QVariant &r : out.value("rangeList").toList())
            kinds << r.toMap().value("hotWord").toInt();
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // Nothing found gives an empty map, not the unchanged text, so callers can tell by
        // isEmpty() that there is nothing to replace.
        EXPECT_EQ(out.isEmpty(), c.kinds.isEmpty()) << c.name;
    }
    const QVariantMap found = textlinks::processHotwords(dictionary.get(), text, false, {}, colours);
    const AttributedString marked = found.value("attributeString").value<AttributedString>();
    // Position 3 lies inside "cell", which starts at 2. The colour map passed in is empty, and a
    // title without a number gets the first colour, red.
    EXPECT_EQ(marked.attributeAt(TextAttribute::ForegroundColor, 3).value<QColor>(), QColor(Qt::red));
}

// Decides from the word and its kind what a click leads to, without carrying it out. The board
// test covers what then happens on screen.
TEST(TextLinks, WhatAClickOpens)
{
    using textlinks::ClickAction;
    // Maps a lower-case plural to the title it belongs to. "Apples" is found as "apples" and opens
    // "Apple", while "Cell" has no entry and is used as written.
    const QVariantMap plurals{{"apples", "Apple"}};
    struct Case
    {
        const char *string;
        int kind;
        // For links the scheme decides, whatever its case: http and https open in the popover, the
        // application's own schemes go to its link handling, and other schemes ask first. A link
        // without a scheme is ignored, as is an empty word.
        ClickAction action;
        const char *word;
        // Titles open a wider view, 500 by 300, than hashtags and web links, 400 by 400. An empty
        // pair of braces makes an invalid size, which skips the check below.
        QSize size;
    } cases[] = {
        {"Apples", 3, ClickAction::AddonOrPopover, "Apple", {500, 300}},
        {"Cell", 3, ClickAction::AddonOrPopover, "Cell", {500, 300}},
        {"#tag", 1, ClickAction::Popover, "#tag", {400, 400}},
        {"https://example.org/a", 2, ClickAction::Popover, "https://example.org/a", {400, 400}},
        {"HTTP://EXAMPLE.ORG", 2, ClickAction::Popover, "HTTP://EXAMPLE.ORG", {400, 400}},
        {"mailto:someone@example.org", 2, ClickAction::AskThenOpen, "", {}},
        {"ftp://example.org/f", 2, ClickAction::AskThenOpen, "", {}},
        {"file:///etc/passwd", 2, ClickAction::AskThenOpen, "", {}},
        {"javascript:alert(1)", 2, ClickAction::AskThenOpen, "", {}},
        {"corvanelle3app://command/ExportAnki", 2, ClickAction::AppLink, "", {}},
        {"CorvanelleApp://note/N1", 2, ClickAction::AppLink, "", {}},
        {"", 3, ClickAction::Ignore, "", {}},
        {"no scheme at all", 2, ClickAction::Ignore, "", {}},
    };
    for (const Case &c : cases) {
        const textlinks::HotwordClick click =
            textlinks::hotwordClick(QString::fromLatin1(c.string), c.kind, plurals);
        EXPECT_EQ(click.action, c.action) << c.string;
        // Rows with an empty word open no popover, so there is nothing to compare.
        if (*c.word) {
            EXPECT_EQ(click.word, QString::fromLatin1(c.word)) << c.string;
        }
        if (c.size.isValid()) {
            EXPECT_EQ(click.popoverSize, c.size) << c.string;
        }
        // The address is checked for the two actions that pass it on. Both sides go through QUrl,
        // which lowers the scheme, so CorvanelleApp in the table still compares equal.
        if (c.action == ClickAction::AskThenOpen || c.action == ClickAction::AppLink) {
            EXPECT_EQ(click.url, QUrl(QString::fromLatin1(c.string))) << c.string;
        }
    }
}
