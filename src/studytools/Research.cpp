// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Research.h"

#include <platform/foundation/UserDefaults.h>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace research {

namespace {

// Joins the parts without a separator, so the rest must begin with a slash.
QString https(const QString &host, const QString &rest)
{
    return QStringLiteral("https://") + host + rest;
}

// Each value replaces the first "{}" still present, so order matters: "/translator#auto/{}/{}"
// with "de" and "a%20b" gives "/translator#auto/de/a%20b". The search restarts at the beginning
// each time, so a value must not itself contain "{}"; percent-encoded text and checked language
// codes can't.
QString fill(QString pattern, const QStringList &values)
{
    for (const QString &v : values) {
        const qsizetype at = pattern.indexOf(QLatin1String("{}"));
        if (at < 0)
            break;
        pattern.replace(at, 2, v);
    }
    return pattern;
}

// The first two letters of a language code.
QString twoLetters(const QString &language)
{
    return language.left(2);
}

// The translator's target when none is stored: the preferred language, whole for Chinese with
// Google Translate, else its first two letters.
QString defaultTarget(const Region &region, bool wholeChinese)
{
    // With "zh-Hans-CN" the result is the whole code if wholeChinese is set and "zh" if not.
    // "pt-BR" gives "pt" either way, and an empty preference gives "en".
    const QString lang = region.preferredLanguage.isEmpty() ? QStringLiteral("en")
                                                            : region.preferredLanguage;
    return wholeChinese && lang.startsWith(QLatin1String("zh")) ? lang : twoLetters(lang);
}

QString target(const std::optional<QString> &stored, const Region &region, bool wholeChinese)
{
    if (stored) {
        // A stored code that could change the address reads as unset.
        if (const auto ok = checkedLanguage(*stored))
            return *ok;
    }
    // The default goes through the same check, as it comes from the system's language name: a
    // preference of "C" is too short to pass and ends as "en".
    return checkedLanguage(defaultTarget(region, wholeChinese)).value_or(QStringLiteral("en"));
}

// Maps only exact two-letter keys, such as "ja" to "jp"; a code not in the table, "de" or "ja-JP"
// for example, passes through unchanged.
QString baiduCode(const QString &code)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("ja"), QStringLiteral("jp")},  {QStringLiteral("ko"), QStringLiteral("kor")},
        {QStringLiteral("fr"), QStringLiteral("fra")}, {QStringLiteral("es"), QStringLiteral("spa")},
        {QStringLiteral("ar"), QStringLiteral("ara")}, {QStringLiteral("vi"), QStringLiteral("vie")},
        {QStringLiteral("sv"), QStringLiteral("swe")}};
    return table.value(code, code);
}

std::optional<QString> translation(const Request &r, const Settings &s, const Region &region,
                                   const Hosts &h)
{
    // The second text follows on a new line, which encoding turns into "%0A", so both parts travel
    // as one value.
    QString text = r.text;
    if (!r.otherText.isEmpty())
        text += QLatin1Char('\n') + r.otherText;
    const QString x = encoded(text);
    const int m = s.translator;
    const QString googlePath = QStringLiteral("/m/translate?hl={}&op=translate&sl=auto&tl={}&text={}");
    // Outside the China time zone, translator 0 skips this block and uses the general Google host.
    // A positive choice is honoured in either zone.
    if (region.chinaZone || m > 0) {
        // Two settings hold the target: translateTarget for Google and translateTargetCn for the
        // services chosen with a positive number. Only Google's default keeps a Chinese code
        // whole.
        const QString t = m < 1 ? target(s.translateTarget, region, true)
                                : target(s.translateTargetCn, region, false);
        if (m == 1)
            return https(h.baiduTranslate, fill(QStringLiteral("/#auto/{}/{}"), {baiduCode(t), x}));
        // Reached only in the China time zone, since translator 0 elsewhere never enters the
        // block.
        if (m == 0)
            return https(h.googleTranslateChina, fill(googlePath, {t, t, x}));
        return https(h.deepl, fill(QStringLiteral("/translator#auto/{}/{}"), {t, x}));
    }
    const QString t = target(s.translateTarget, region, true);
    // The same code fills both "hl" and "tl", hence the repeated value.
    return https(h.googleTranslate, fill(googlePath, {t, t, x}));
}

std::optional<QString> encyclopedia(const Request &r, const Settings &s, const Region &region,
                                    const Hosts &h)
{
    // Encodes the text as given, without the joining of words that address() does for its
    // searches, so two spaces in a row stay as two "%20".
    const QString x = encoded(r.text);
    // This code becomes the front of a host name for choices 0 and 3. The check admits no dot or
    // slash, so the code can't shift where the host ends.
    const QString textLanguage = checkedLanguage(r.language).value_or(QStringLiteral("en"));
    // Used as a host prefix by choice 1 and to pick the default dictionary in choice 5. An empty
    // preference fails the check and gives "en".
    const QString userLanguage =
        checkedLanguage(twoLetters(region.preferredLanguage)).value_or(QStringLiteral("en"));
    switch (s.wikiSearch) {
    case 0:
        return https(textLanguage + QLatin1Char('.') + h.wikipedia, QStringLiteral("/wiki/") + x);
    case 1:
        return https(userLanguage + QLatin1Char('.') + h.wikipedia, QStringLiteral("/wiki/") + x);
    case 2:
        return https(h.oxford, QStringLiteral("/definition/") + x);
    case 3:
        return https(textLanguage + QLatin1Char('.') + h.wiktionary, QStringLiteral("/wiki/") + x);
    case 4:
        return https(h.baike, QStringLiteral("/item/") + x);
    case 5: {
        QString pattern;
        if (s.customDictionary) {
            pattern = s.customDictionary->trimmed();
            // Parsed with a sample word in place of the marker, because strict parsing rejects raw
            // braces. The replacement works on a copy; the pattern keeps its marker for the real
            // word.
            const QUrl url(QString(pattern).replace(QLatin1String("{keyword}"), QLatin1String("x")),
                           QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            // A custom pattern needs the marker, a host and an http or https scheme. One that
            // fails gives no address at all and doesn't fall back to the dictionaries below, which
            // are for an unset pattern only.
            if (!pattern.contains(QLatin1String("{keyword}")) || !url.isValid() || url.host().isEmpty()
                || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                return std::nullopt;
        } else {
            pattern = userLanguage == QLatin1String("zh")
                          ? https(h.youdao, QStringLiteral("/w/eng/{keyword}"))
                          : https(h.cambridge, QStringLiteral("/dictionary/english/{keyword}"));
        }
        // Replaces every occurrence of the marker, so a pattern may use the word more than once.
        return pattern.replace(QLatin1String("{keyword}"), x);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Each field is a host without scheme or path, since https() adds the one and the callers supply
// the other.
Hosts Hosts::defaults()
{
    Hosts h;
    h.google = QStringLiteral("www.google.com");
    h.bing = QStringLiteral("www.bing.com");
    h.bingChina = QStringLiteral("cn.bing.com");
    h.baidu = QStringLiteral("www.baidu.com");
    h.baiduImage = QStringLiteral("image.baidu.com");
    h.quora = QStringLiteral("www.quora.com");
    h.zhihu = QStringLiteral("www.zhihu.com");
    // Kept without a language part: encyclopedia() puts the code and a dot in front of this host
    // and of the Wiktionary one.
    h.wikipedia = QStringLiteral("m.wikipedia.org");
    h.wiktionary = QStringLiteral("m.wiktionary.org");
    h.oxford = QStringLiteral("en.oxforddictionaries.com");
    h.baike = QStringLiteral("baike.baidu.com");
    h.googleScholar = QStringLiteral("scholar.google.com");
    h.academic = QStringLiteral("academic.microsoft.com");
    // The same value as bingChina, but a separate field, so that either can be set without
    // changing the other.
    h.bingAcademicChina = QStringLiteral("cn.bing.com");
    h.baiduScholar = QStringLiteral("xueshu.baidu.com");
    h.youdao = QStringLiteral("dict.youdao.com");
    h.cambridge = QStringLiteral("dictionary.cambridge.org");
    h.baiduTranslate = QStringLiteral("fanyi.baidu.com");
    h.googleTranslate = QStringLiteral("translate.google.com");
    h.googleTranslateChina = QStringLiteral("translate.google.cn");
    h.deepl = QStringLiteral("www.deepl.com");
    return h;
}

// Starts from the defaults and overrides field by field, so one bad setting affects only its own
// host; null defaults return the built-in set.
Hosts Hosts::from(const UserDefaults *defaults)
{
    Hosts h = Hosts::defaults();
    if (!defaults)
        return h;
    // A host setting is a bare host name; anything else keeps the default.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    // The name needs at least two parts joined by dots, each starting and ending with a letter or
    // digit. A single word, an empty value or one with a port or path therefore leaves the field
    // alone.
    const auto take = [&](QString &field, const char *name) {
        const QString v =
            defaults->stringForKey(QStringLiteral("quillon_researchhost_") + QLatin1String(name));
        if (hostName.match(v).hasMatch())
            field = v;
    };
    take(h.google, "google");
    take(h.bing, "bing");
    take(h.bingChina, "bingchina");
    take(h.baidu, "baidu");
    take(h.baiduImage, "baiduimage");
    take(h.quora, "quora");
    take(h.zhihu, "zhihu");
    take(h.wikipedia, "wikipedia");
    take(h.wiktionary, "wiktionary");
    take(h.oxford, "oxford");
    take(h.baike, "baike");
    take(h.googleScholar, "googlescholar");
    take(h.academic, "academic");
    take(h.bingAcademicChina, "bingacademicchina");
    take(h.baiduScholar, "baiduscholar");
    take(h.youdao, "youdao");
    take(h.cambridge, "cambridge");
    take(h.baiduTranslate, "baidutranslate");
    take(h.googleTranslate, "googletranslate");
    take(h.googleTranslateChina, "googletranslatechina");
    take(h.deepl, "deepl");
    return h;
}

Region Region::system()
{
    Region r;
    // Zone and locale are kept apart because they steer different choices: the zone decides for
    // translation and Scholar, the locale for Bing in web and PDF search.
    r.chinaZone = QString::fromUtf8(QTimeZone::systemTimeZoneId()).contains(QLatin1String("Asia/Shanghai"));
    r.chinaLocale = QLocale::system().territory() == QLocale::China;
    const QStringList languages = QLocale::system().uiLanguages();
    // The first interface language may be a full code with script and territory; callers shorten
    // or check it before use.
    r.preferredLanguage = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    return r;
}

// With null defaults the struct's own initial values are returned.
Settings Settings::from(const UserDefaults *d)
{
    Settings s;
    if (!d)
        return s;
    const auto number = [d](const char *key) { return int(d->integerForKey(QString::fromLatin1(key))); };
    // Keeps an unset value apart from a stored empty one. The difference matters for the custom
    // dictionary: unset selects a built-in dictionary, while an empty pattern yields no address.
    const auto text = [d](const char *key) -> std::optional<QString> {
        const QVariant v = d->objectForKey(QString::fromLatin1(key));
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        return v.toString();
    };
    s.textSearch = number("quillon_textsearchmethod");
    s.pdfSearch = number("quillon_pdfsearchmethod");
    s.imageSearch = number("quillon_imagesearchmethod");
    s.qaSearch = number("quillon_qasearchmethod");
    s.wikiSearch = number("quillon_wikisearchmethod");
    s.scholarSearch = number("quillon_scholarsearchmethod");
    // Not a yes or no value: translation() tells 0, 1 and larger numbers apart.
    s.translator = number("quillon_usebaidutranslate");
    s.translateTarget = text("quillon_translatepref");
    s.translateTargetCn = text("quillon_translatepref_cn");
    s.customDictionary = text("quillon_customdicturl");
    return s;
}

// Carriage returns go first, so a Windows line end becomes one space: "a\r\nb" gives "a b".
QString preparedText(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// Splits at tabs and at every Unicode space separator, which includes the no-break and the
// ideographic space. A line feed is not among them and stays inside its word, so line breaks have
// to be turned into spaces beforehand, as preparedText does.
QString joinedWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t') || c.category() == QChar::Separator_Space) {
            // Skipping empty words collapses runs and drops leading space: "  a\t b" becomes "a
            // b".
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it, so it is added here.
    if (!word.isEmpty())
        words << word;
    return words.join(QLatin1Char(' '));
}

// Works on the UTF-8 bytes and leaves only letters, digits and "-", ".", "_", "~" as they are:
// "a&b/ü" becomes "a%26b%2F%C3%BC". The text therefore can't add a parameter or path step to an
// address, nor a "{}" for fill() to find.
QString encoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// Accepts two or three letters and up to three further parts of one to eight letters or digits, so
// "en" and "zh-Hans-CN" pass, while an empty code, "e" and "de&x" don't. A passing code is
// returned unchanged, with its case and separator.
std::optional<QString> checkedLanguage(const QString &code)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{1,8}){0,3}$"));
    if (!form.match(code).hasMatch())
        return std::nullopt;
    return code;
}

// Returns no address when the mode has no service for the stored choice, so the caller must be
// ready for an empty result.
std::optional<QString> address(Mode mode, const Request &r, const Settings &s,
                               const Region &region, const Hosts &h)
{
    // Already encoded, so it goes into patterns as it is; encoding it again would turn "%20" into
    // "%2520".
    const QString words = encoded(joinedWords(r.text));
    const QString search = QStringLiteral("/search?q={}");
    const QString searchChina = QStringLiteral("/search?mkt=zh-CN&q={}");
    switch (mode) {
    case WebSearch:
    case PdfSearch: {
        const int method = mode == WebSearch ? s.textSearch : s.pdfSearch;
        // The PDF filter joins the words before encoding: "a b" becomes "a%20b%20filetype%3Apdf".
        const QString q = mode == WebSearch
                              ? words
                              : encoded(joinedWords(r.text) + QStringLiteral(" filetype:pdf"));
        if (method == 0)
            return https(h.google, fill(search, {q}));
        if (method == 1)
            return region.chinaLocale ? https(h.bingChina, fill(searchChina, {q}))
                                      : https(h.bing, fill(search, {q}));
        // Baidu serves web search only; choice 2 in PDF search falls through to the empty result.
        if (method == 2 && mode == WebSearch)
            return https(h.baidu, fill(QStringLiteral("/s?wd={}&ie=utf-8"), {q}));
        return std::nullopt;
    }
    case ImageSearch:
        switch (s.imageSearch) {
        case 0:
            return https(h.google, fill(QStringLiteral("/search?q={}&tbm=isch"), {words}));
        case 1:
            return https(h.bing, fill(QStringLiteral("/images/search?q={}"), {words}));
        case 2:
            return https(h.baiduImage, fill(QStringLiteral("/search/index?tn=baiduimage&word={}"), {words}));
        default:
            return std::nullopt;
        }
    case QuestionSearch:
        if (s.qaSearch == 0)
            return https(h.quora, fill(search, {words}));
        if (s.qaSearch == 1)
            return https(h.zhihu, fill(search, {words}));
        return std::nullopt;
    // Goes to Zhihu whatever qaSearch holds, unlike the question search above.
    case Zhihu:
        return https(h.zhihu, fill(search, {words}));
    case Scholar:
        switch (s.scholarSearch) {
        case 0:
            return https(h.googleScholar, fill(QStringLiteral("/scholar?q={}"), {words}));
        case 1:
            if (region.chinaZone)
                return https(h.bingAcademicChina, fill(QStringLiteral("/academic?mkt=zh-CN&q={}"), {words}));
            // The words are wrapped in "@" before encoding for "iq" and sent plain as "q": "a b"
            // gives "%40a%20b%40" and "a%20b".
            return https(h.academic,
                         fill(QStringLiteral("/#/search?iq={}&q={}"),
                              {encoded(QLatin1Char('@') + joinedWords(r.text) + QLatin1Char('@')), words}));
        case 2:
            return https(h.baiduScholar, fill(QStringLiteral("/s?wd={}"), {words}));
        default:
            return std::nullopt;
        }
    // Receives the whole request and not the joined words, since it also needs the text's language
    // and encodes the text itself.
    case Encyclopedia:
        return encyclopedia(r, s, region, h);
    case Translation:
        return translation(r, s, region, h);
    case None:
        break;
    }
    return std::nullopt;
}

// The number is cast to Mode only after matching a listed case, so an unknown stored value can't
// become an invalid mode. Zhihu and None aren't listed and also give Translation.
Mode startMethod(int storedMode)
{
    switch (storedMode) {
    case WebSearch:
    case ImageSearch:
    case QuestionSearch:
    case Encyclopedia:
    case Scholar:
    case PdfSearch:
        return Mode(storedMode);
    default:
        return Translation;
    }
}

Mode rerunMethod(int currentMode)
{
    // The same methods: Zhihu, like every value without a method, runs translation.
    return startMethod(currentMode);
}

// The name depends on the mode alone, not on the service: a web search sent to Bing or Baidu still
// reports "ResearchGoogle".
QString analyticsEvent(Mode mode)
{
    switch (mode) {
    case WebSearch:
        return QStringLiteral("ResearchGoogle");
    case Translation:
        return QStringLiteral("ResearchTranslate");
    case ImageSearch:
        return QStringLiteral("ResearchImage");
    case QuestionSearch:
        return QStringLiteral("ResearchQuora");
    case Zhihu:
        return QStringLiteral("ResearchZhihu");
    case Encyclopedia:
        return QStringLiteral("ResearchWiki");
    case Scholar:
        return QStringLiteral("ResearchScholar");
    case PdfSearch:
        return QStringLiteral("ResearchPDF");
    case None:
        break;
    }
    // None and values outside the enumeration give an empty name.
    return {};
}

} // namespace research
