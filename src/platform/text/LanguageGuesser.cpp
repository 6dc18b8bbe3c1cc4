// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/text/LanguageGuesser.h"

#include "platform/text/LanguageGuesserModule.h"

#include <platform/foundation/Modules.h>

#include <QByteArray>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace {

constexpr int kMinSampleBytes = 10;

// The classifier is made on first use and kept for the process: loading the models reads
// more than a hundred files. Its library comes with a module of its own, loaded here; without
// the module no language is guessed (with a warning), as without the models.
struct Classifier
{
    const LanguageGuesserTable *calls = nullptr;
    void *handle = nullptr;
    QMutex lock;
    Classifier()
    {
        calls = loadModuleTable<LanguageGuesserTable>(QStringLiteral("corvanelle_language_guess"),
                                                      "corvanelle_language_guess", true);
        if (!calls)
            return;
        const QByteArray dir = QByteArrayLiteral(CORVANELLE_TEXTCAT_DATADIR "/");
        const QByteArray conf = dir + "fpdb.conf";
        // Fewer bytes than the minimum give a guess no better than chance.
        handle = calls->open(conf.constData(), dir.constData(), kMinSampleBytes);
    }
    ~Classifier()
    {
        if (handle)
            calls->close(handle);
    }
};

Classifier &classifier()
{
    static Classifier c;
    return c;
}

// Samples beyond this many bytes add time, not accuracy.
constexpr int kMaxSampleBytes = 2000;

} // namespace

namespace LanguageGuesser {

bool available()
{
    return classifier().handle != nullptr;
}

QString guess(const QString &sample)
{
    const QString text = sample.simplified();
    if (text.isEmpty())
        return {};
    Classifier &c = classifier();
    if (!c.handle)
        return {};
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxSampleBytes) {
        // Cut on a character boundary: continuation bytes are 10xxxxxx.
        int cut = kMaxSampleBytes;
        while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    QMutexLocker locker(&c.lock);
    const char *answer = c.calls->classify(c.handle, bytes.constData(), size_t(bytes.size()));
    if (!answer || answer[0] != '[')
        return {}; // "SHORT" or "UNKNOWN"
    // "[en--utf8][de--utf8]...": the first bracket is the best candidate.
    const char *end = std::strchr(answer + 1, ']');
    const QString best = QString::fromUtf8(answer + 1, end ? int(end - answer - 1) : -1);
    const QString lang = best.section(QLatin1Char('-'), 0, 0);
    return lang.size() >= 2 ? lang.left(2).toLower() : QString();
}

QString guessFull(const QString &sample)
{
    // A few frequent characters each script writes its own way.
    static const QString traditional = QStringLiteral(
        "這個們來時會說對還過發後國與經動種裡開關現點實們學問見長義體從當");
    static const QString simplified = QStringLiteral(
        "这个们来时会说对还过发后国与经动种里开关现点实们学问见长义体从当");
    int han = 0, letters = 0, trad = 0, simp = 0;
    for (const QChar c : sample) {
        if (!c.isLetter())
            continue;
        ++letters;
        if (c.script() == QChar::Script_Han) {
            ++han;
            if (traditional.contains(c) && !simplified.contains(c))
                ++trad;
            else if (simplified.contains(c) && !traditional.contains(c))
                ++simp;
        }
    }
    QString code = guess(sample);
    if (code != QLatin1String("zh") && letters > 0 && han * 2 > letters)
        code = QStringLiteral("zh");
    if (code == QLatin1String("zh"))
        return trad > simp ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
    return code;
}

QString preferredLanguage()
{
    const QStringList langs = QLocale().uiLanguages();
    const QString first = langs.isEmpty() ? QString() : langs.first();
    return first.size() >= 2 ? first.left(2).toLower() : QStringLiteral("en");
}

QString guessOrPreferred(const QString &sample)
{
    const QString lang = guess(sample);
    return lang.isEmpty() ? preferredLanguage() : lang;
}

} // namespace LanguageGuesser
