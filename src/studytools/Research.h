// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Looking a text up on the web: the service addresses of each research method, built from the
// text, the user's settings and the region. Every address is https, and text and language
// codes enter it only percent-encoded or checked. The board commands are in
// ResearchCommands.cpp.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QUrl;
class UserDefaults;

namespace research {

// Research methods, shared with the in-app browser's method selector.
enum Mode : int {
    None = 0,
    WebSearch = 1,
    Translation = 2,
    ImageSearch = 3,
    QuestionSearch = 4,
    Zhihu = 6,
    Encyclopedia = 7,
    Scholar = 8,
    PdfSearch = 10,
};

// The service hosts: settings ("quillon_researchhost_<name>"), defaulting to the public sites.
struct Hosts
{
    QString google, bing, bingChina, baidu, baiduImage, quora, zhihu, wikipedia, wiktionary,
        oxford, baike, googleScholar, academic, bingAcademicChina, baiduScholar, youdao, cambridge,
        baiduTranslate, googleTranslate, googleTranslateChina, deepl;
    static Hosts defaults();
    static Hosts from(const UserDefaults *defaults);
};

// The region rules, kept apart: the time zone decides translation and scholar search, the
// locale's country the Bing site of web and PDF search.
struct Region
{
    bool chinaZone = false;
    bool chinaLocale = false;
    // The first preferred language of the system ("en" when there is none).
    QString preferredLanguage = QStringLiteral("en");
    static Region system();
};

// The research settings (an unset number reads as 0).
struct Settings
{
    int textSearch = 0, pdfSearch = 0, imageSearch = 0, qaSearch = 0, wikiSearch = 0,
        scholarSearch = 0, translator = 0;
    std::optional<QString> translateTarget{};   // for Google Translate
    std::optional<QString> translateTargetCn{}; // for Baidu Translate and DeepL
    std::optional<QString> customDictionary{};  // template with "{keyword}"
    static Settings from(const UserDefaults *defaults);
};

// What the readers send: carriage returns removed, line feeds as spaces.
QString preparedText(const QString &text);
// The words joined by single spaces (split at space separators and tabs).
QString joinedWords(const QString &text);
// UTF-8, percent-encoded except for the unreserved characters.
QString encoded(const QString &text);
// A language code as an address may carry it ("en", "zh-Hans-CN"), else nullopt.
std::optional<QString> checkedLanguage(const QString &code);

struct Request
{
    QString text;      // as stored (prepared)
    QString otherText; // translation only
    QString language;  // of the text
};

// The address of a method, or nullopt when the setting names no service (or the custom
// template is not an http(s) address with "{keyword}").
std::optional<QString> address(Mode mode, const Request &request, const Settings &settings,
                               const Region &region, const Hosts &hosts);

// The method a new research runs for the stored "quillon_researchmode", and the one a re-run
// runs for the current mode.
Mode startMethod(int storedMode);
Mode rerunMethod(int currentMode);

// The usage-analytics event of a method.
QString analyticsEvent(Mode mode);

} // namespace research
