// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TesseractRecognizer.h"

#include "RecognizerContainer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRectF>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <memory>

#if defined(_OPENMP)
#include <omp.h>
#endif

Q_LOGGING_CATEGORY(lcLocalOcr, "ocr.local", QtInfoMsg)

namespace {

bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

char32_t firstScalar(const QString &s)
{
    const QList<uint> u = s.toUcs4();
    return u.isEmpty() ? 0 : u.first();
}

char32_t lastScalar(const QString &s)
{
    const QList<uint> u = s.toUcs4();
    return u.isEmpty() ? 0 : u.last();
}

} // namespace

struct TesseractEngines::Engine
{
    tesseract::TessBaseAPI api;
    QMutex mutex;
};

TesseractEngines::TesseractEngines() = default;

TesseractEngines::~TesseractEngines()
{
    for (Engine *e : std::as_const(m_engines)) {
        e->api.End();
        delete e;
    }
}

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
    for (const QString &part : data.split(QLatin1Char('+')))
        if (!QFile::exists(folder.filePath(part + QStringLiteral(".traineddata"))))
            return QStringLiteral("eng");
    return data;
}

TesseractEngines::Engine *TesseractEngines::engine(const QString &data)
{
    QMutexLocker lock(&m_mutex);
    if (Engine *e = m_engines.value(data))
        return e;
    auto made = std::make_unique<Engine>();
    const QByteArray folder = QFile::encodeName(dataFolder());
    if (made->api.Init(folder.constData(), data.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        qCWarning(lcLocalOcr) << "the local recogniser could not load its language data" << data;
        return nullptr;
    }
    // No files beside the program and no debug output on the terminal.
    made->api.SetVariable("debug_file", "/dev/null");
    made->api.SetVariable("user_defined_dpi", "144");
    Engine *e = made.release();
    m_engines.insert(data, e);
    return e;
}

namespace {

// A reading of the picture in one orientation: its lines and the engine's mean confidence.
struct Reading
{
    QJsonArray lines;
    int confidence = 0;
};

// Below this mean confidence an upright reading may be of a page scanned sideways or upside
// down, and the other turns are tried; at or above it a turn is taken at once.
constexpr int kSureConfidence = 70;
// A turned reading replaces the upright one only when clearly surer, so a poor scan read
// upright is not swapped for a turn's noise.
constexpr int kTurnMargin = 10;

// Reads one picture; boxes are mapped through `back` into the original picture's pixels.
Reading readPicture(tesseract::TessBaseAPI &api, const QImage &grey, bool location,
                    const QTransform &back)
{
    Reading out;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    if (api.Recognize(nullptr) == 0) {
        out.confidence = api.MeanTextConf();
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        QString words;
        QJsonArray chars;
        auto endLine = [&] {
            if (!words.isEmpty()) {
                QJsonObject line{{QStringLiteral("words"), words}};
                if (location)
                    line.insert(QStringLiteral("chars"), chars);
                out.lines.append(line);
            }
            words.clear();
            chars = QJsonArray();
        };
        if (it) {
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                    endLine();
                const std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                const QString symbol = raw ? QString::fromUtf8(raw.get()).trimmed() : QString();
                if (symbol.isEmpty())
                    continue;
                // Words are spaced apart, except between two ideographs.
                if (!words.isEmpty() && it->IsAtBeginningOf(tesseract::RIL_WORD)
                    && !(isCjk(lastScalar(words)) && isCjk(firstScalar(symbol))))
                    words.append(QLatin1Char(' '));
                int left = 0, top = 0, right = 0, bottom = 0;
                const bool boxed = it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
                words.append(symbol);
                if (!location || !boxed)
                    continue;
                const QRect r = back.mapRect(QRectF(QPointF(left, top), QPointF(right, bottom))).toRect();
                const QJsonObject box{{QStringLiteral("left"), r.left()},
                                      {QStringLiteral("top"), r.top()},
                                      {QStringLiteral("width"), r.width()},
                                      {QStringLiteral("height"), r.height()}};
                // One entry per character of the symbol (a pair of surrogates stays one).
                for (qsizetype i = 0; i < symbol.size(); ++i) {
                    const qsizetype n = symbol.at(i).isHighSurrogate() && i + 1 < symbol.size() ? 2 : 1;
                    chars.append(QJsonObject{{QStringLiteral("char"), symbol.mid(i, n)},
                                             {QStringLiteral("location"), box}});
                    i += n - 1;
                }
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        endLine();
    }
    api.Clear();
    return out;
}

} // namespace

QByteArray TesseractEngines::recognize(const QImage &picture, const QString &lan, bool location)
{
    Reading best;
    Engine *e = engine(dataFor(lan));
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (e && !grey.isNull() && grey.width() >= 3 && grey.height() >= 3) {
        QMutexLocker lock(&e->mutex);
#if defined(_OPENMP)
        // One thread for the engine's network, and fewer still where the engine asks for more
        // than the machine has free: the pages are read in the background.
        omp_set_dynamic(1);
        omp_set_num_threads(1);
#endif
        best = readPicture(e->api, grey, location, QTransform());
        // A page scanned sideways or upside down reads as noise upright: the other quarter
        // turns are read too and the surest reading is kept, its boxes turned back.
        if (best.confidence < kSureConfidence) {
            const int upright = best.confidence;
            for (const int degrees : {90, 180, 270}) {
                const QTransform turn =
                    QImage::trueMatrix(QTransform().rotate(degrees), grey.width(), grey.height());
                Reading turned =
                    readPicture(e->api, grey.transformed(turn), location, turn.inverted());
                if (turned.confidence >= upright + kTurnMargin && turned.confidence > best.confidence
                    && !turned.lines.isEmpty())
                    best = std::move(turned);
                if (best.confidence >= kSureConfidence)
                    break;
            }
        }
    }
    const QJsonObject answer{{QStringLiteral("log_id"), 0},
                             {QStringLiteral("words_result_num"), best.lines.size()},
                             {QStringLiteral("words_result"), best.lines}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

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
                add(QLatin1Char(' '), QRectF(last.right(), last.top(),
                                             std::max(0.0, box.left() - last.right()),
                                             last.height()));
                ++at;
            }
            // One entry per UTF-16 unit; the two halves of a pair share the box.
            for (const QChar unit : symbol)
                add(unit, box);
            at += symbol.size();
            last = box;
        }
        if (!chars.isEmpty())
            lines.append(QVariant(chars));
    }
    return lines;
}

QVariantList TesseractEngines::recognizePageText(const QImage &picture, const QString &lan)
{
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
    const QByteArray bytes = QByteArray::fromBase64(picBase64.toLatin1());
    if (!bytes.isEmpty() && !picture.loadFromData(bytes)) {
        if (progress)
            progress(1);
        return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kOcr));
    }
    if (progress)
        progress(0.2);
    const QByteArray answer =
        picture.isNull() ? QByteArrayLiteral("{\"log_id\":0,\"words_result\":[],\"words_result_num\":0}")
                         : container.localEngines().recognize(picture, lan, location);
    if (progress)
        progress(1);
    return {{QStringLiteral("result"), QString::fromUtf8(answer)}, {QStringLiteral("status"), 200}};
}
