// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TesseractRecognizer.h"

#include "LocalEngineModule.h"
#include "RecognizerContainer.h"

#include <platform/foundation/Modules.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRectF>
#include <QVariant>

#include <algorithm>

// Reads text from pictures on this machine through a separately loaded module and answers in the
// cloud service's JSON form. TesseractRecognizer decodes the Base64 picture and passes it to the
// container's TesseractEngines, which pick the language data, find or open the engine for it and
// wrap the lines it reads. Two locks are involved: one guards the table of engines during lookup
// and opening, and each engine has its own for the reading itself, so different language sets can
// be read at the same time. pageTextOfAnswer() turns such an answer into lines of boxed UTF-16
// units for page text.
Q_LOGGING_CATEGORY(lcLocalOcr, "ocr.local", QtInfoMsg)

namespace {

// The recognition module, loaded once on first use; nullptr when it is not there.
const LocalEngineTable *module()
{
    // Initialising a local static is thread-safe and happens once. A nullptr from a failed load is
    // kept too, so the load is not tried again in this process.
    static const LocalEngineTable *const table =
        loadModuleTable<LocalEngineTable>(QStringLiteral("corvanelle_local_engine"), "corvanelle_local_engine");
    return table;
}

} // namespace

// Pairs a handle from the module with the lock that keeps two recognitions from using it together.
// The mutex cannot be copied or moved, which is why the table stores pointers.
struct TesseractEngines::Engine
{
    void *handle = nullptr;
    QMutex mutex;
};

TesseractEngines::TesseractEngines() = default;

// Takes no lock, so no recognition may still be using these engines when it runs.
TesseractEngines::~TesseractEngines()
{
    for (Engine *e : std::as_const(m_engines)) {
        module()->closeEngine(e->handle); // an engine was made, so the module is there
        delete e;
    }
}

// The environment variable wins without a check that the folder exists. Otherwise the first
// existing candidate is taken, and if there is none the first path is returned anyway, so the lack
// of data shows up later, when an engine is opened.
QString TesseractEngines::dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    for (const char *candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata"})
        if (QDir(QString::fromLatin1(candidate)).exists())
            return QString::fromLatin1(candidate);
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

QString TesseractEngines::dataFor(const QString &lan)
{
    static const QHash<QString, QString> kData{
        {QStringLiteral("CHN_ENG"), QStringLiteral("chi_sim+eng")}, {QStringLiteral("ENG"), QStringLiteral("eng")},
        {QStringLiteral("POR"), QStringLiteral("por")},             {QStringLiteral("FRE"), QStringLiteral("fra")},
        {QStringLiteral("GER"), QStringLiteral("deu")},             {QStringLiteral("ITA"), QStringLiteral("ita")},
        {QStringLiteral("SPA"), QStringLiteral("spa")},             {QStringLiteral("RUS"), QStringLiteral("rus")},
        {QStringLiteral("JAP"), QStringLiteral("jpn")},             {QStringLiteral("KOR"), QStringLiteral("kor")}};
    const QString data = kData.value(lan, QStringLiteral("eng"));
    const QDir folder(dataFolder());
    // Every part of a combined set must be installed. "CHN_ENG" needs both chi_sim and eng; if
    // chi_sim is missing, the whole set falls back to "eng". The fallback is returned even when
    // its own file is absent.
    for (const QString &part : data.split(QLatin1Char('+')))
        if (!QFile::exists(folder.filePath(part + QStringLiteral(".traineddata"))))
            return QStringLiteral("eng");
    return data;
}

// Returns nullptr when the module or the language data cannot be loaded. Engines are never removed
// before the destructor, so the pointer stays valid after the lock is released.
TesseractEngines::Engine *TesseractEngines::engine(const QString &data)
{
    // Held while an engine is opened, so two threads asking for the same language cannot both open
    // it. The price is that requests for other languages wait as well.
    QMutexLocker lock(&m_mutex);
    if (Engine *e = m_engines.value(data))
        return e;
    const LocalEngineTable *table = module();
    void *handle = table ? table->openEngine(dataFolder(), data) : nullptr;
    if (!handle) {
        qCWarning(lcLocalOcr) << "the local recogniser could not load its language data" << data;
        // Nothing is stored for a failure, so the next request for this language tries to open it
        // again.
        return nullptr;
    }
    auto *e = new Engine;
    e->handle = handle;
    m_engines.insert(data, e);
    return e;
}

// No engine, a null picture or a side under 3 pixels all lead to a well-formed answer with no
// lines, not to an error.
QByteArray TesseractEngines::recognize(const QImage &picture, const QString &lan, bool location)
{
    QJsonArray lines;
    Engine *e = engine(dataFor(lan));
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (e && !grey.isNull() && grey.width() >= 3 && grey.height() >= 3) {
        // Locks this engine only; the lock on the table was already released when engine()
        // returned.
        QMutexLocker lock(&e->mutex);
        lines = QJsonDocument::fromJson(module()->recognize(e->handle, grey, location)).array();
    }
    const QJsonObject answer{{QStringLiteral("log_id"), 0},
                             {QStringLiteral("words_result_num"), lines.size()},
                             {QStringLiteral("words_result"), lines}};
    // The answer is built after the engine is free again, so the next recognition need not wait
    // for it.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Works through each line's boxed characters while tracking their place in "words", since the
// spaces between words appear only there.
QVariantList TesseractEngines::pageTextOfAnswer(const QByteArray &answer)
{
    QVariantList lines;
    const QJsonArray read = QJsonDocument::fromJson(answer).object()
                                .value(QStringLiteral("words_result")).toArray();
    for (const QJsonValue &value : read) {
        const QJsonObject line = value.toObject();
        const QString words = line.value(QStringLiteral("words")).toString();
        const QJsonArray boxed = line.value(QStringLiteral("chars")).toArray();
        QVariantList chars;
        QRectF last;
        qsizetype at = 0; // where in the line's words the next boxed character stands
        auto add = [&chars](QChar unit, const QRectF &box) {
            chars.append(QVariantMap{{QStringLiteral("char"), uint(unit.unicode())},
                                     {QStringLiteral("rect"), box}});
        };
        for (const QJsonValue &c : boxed) {
            const QJsonObject o = c.toObject();
            const QString symbol = o.value(QStringLiteral("char")).toString();
            const QJsonObject l = o.value(QStringLiteral("location")).toObject();
            const QRectF box(l.value(QStringLiteral("left")).toDouble(),
                             l.value(QStringLiteral("top")).toDouble(),
                             l.value(QStringLiteral("width")).toDouble(),
                             l.value(QStringLiteral("height")).toDouble());
            // The spaces between words carry no box of their own: the gap between the two.
            if (at < words.size() && words.at(at) == QLatin1Char(' ') && !last.isNull()) {
                // Spans from the right edge of the last box to the left edge of this one, at the
                // last box's height. A box at left 10 with width 8 ends at 18; if the next starts
                // at 25, the space is 7 wide. Overlapping boxes give width 0 instead of a negative
                // one.
                add(QLatin1Char(' '), QRectF(last.right(), last.top(),
                                             std::max(0.0, box.left() - last.right()),
                                             last.height()));
                ++at;
            }
            // One entry per UTF-16 unit; the two halves of a pair share the box.
            for (const QChar unit : symbol)
                add(unit, box);
            // Counts UTF-16 units, not symbols, so a surrogate pair moves on by 2 and the check
            // for a space stays aligned with "words".
            at += symbol.size();
            last = box;
        }
        // Lines without boxed characters are left out, so the result can have fewer lines than the
        // answer. The QVariant wrapper keeps each line a nested list; appending the bare list
        // would merge its entries into lines.
        if (!chars.isEmpty())
            lines.append(QVariant(chars));
    }
    return lines;
}

QVariantList TesseractEngines::recognizePageText(const QImage &picture, const QString &lan)
{
    // Locations are required here: without "chars" every line would be dropped.
    return pageTextOfAnswer(recognize(picture, lan, true));
}

RecognitionResult TesseractRecognizer::recognize(RecognizerContainer &container, const QString &picBase64,
                                                 const QString &lan, bool location, bool accurate,
                                                 const RecognitionProgress &progress)
{
    Q_UNUSED(accurate) // the picture arrives sharpened when accurate recognition is asked for
    if (progress)
        progress(0);
    QImage picture;
    // An empty picture is not a failure: it skips decoding, leaves picture null and ends as a
    // success with no lines. Only bytes that are present but cannot be decoded give kOcr.
    const QByteArray bytes = QByteArray::fromBase64(picBase64.toLatin1());
    if (!bytes.isEmpty() && !picture.loadFromData(bytes)) {
        // Progress is brought to 1 on failure too, so a listener sees the end either way.
        if (progress)
            progress(1);
        return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kOcr));
    }
    if (progress)
        progress(0.2);
    // A null picture is answered without touching localEngines(), which avoids loading language
    // data for nothing. The fixed text has the same shape as the answer recognize() builds when it
    // reads no lines.
    const QByteArray answer =
        picture.isNull() ? QByteArrayLiteral("{\"log_id\":0,\"words_result\":[],\"words_result_num\":0}")
                         : container.localEngines().recognize(picture, lan, location);
    if (progress)
        progress(1);
    return {{QStringLiteral("result"), QString::fromUtf8(answer)}, {QStringLiteral("status"), 200}};
}
