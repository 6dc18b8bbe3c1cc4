// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BaiduRecognizer.h"

#include "RecognitionSettings.h"
#include "RecognizerContainer.h"

#include <platform/foundation/WebAddress.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>

// Sends a base64 picture to a cloud text recognition service and returns the answer's text with
// its HTTP status. recognize() checks settings and address, fetches an access token with the two
// keys when the settings hold none, then posts the picture; a refused token is replaced once. The
// token stays in the settings, so later calls reuse it. post() waits in a nested event loop, so
// other events of the calling thread can run meanwhile.
Q_LOGGING_CATEGORY(lcCloudOcr, "ocr.cloud", QtInfoMsg)

namespace {

// Codes by which the service says the access token is no longer good.
bool isTokenError(int code)
{
    return code == 110 || code == 111;
}

// The service's base address when it is safe to send keys to: https, or plain http only to
// this machine. Invalid otherwise.
QUrl serviceBase(const QString &host)
{
    QString text = host.trimmed();
    if (text.isEmpty())
        return {};
    // A bare host would parse as a path, so https is assumed; an explicit http stays and is judged
    // below.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    // Addresses with an embedded user name or password are refused as well; recognize() then stops
    // before a key is sent.
    if (!url.userInfo().isEmpty() || !WebAddress::isHttpsOrLocalHttp(url))
        return {};
    return url;
}

// Joins the service path to the path of the base, less its trailing slashes: "/proxy/" and
// "/oauth/2.0/token" give "/proxy/oauth/2.0/token". The query must come in percent-encoded.
QUrl endpoint(const QUrl &base, const QString &path, const QByteArray &encodedQuery)
{
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    return url;
}

// status and body count only when answered is true; a timeout or a failed connection leaves the
// defaults.
struct Exchange
{
    bool answered = false;
    int status = 0;
    QByteArray body;
};

// Posts and waits at most waitMs on this thread's loop; a late answer is dropped with the
// request.
Exchange post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &body, bool form,
              int waitMs, const std::function<void(qint64, qint64)> &upload)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (form)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.post(request, body);
    Exchange exchange;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (upload)
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, upload);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(waitMs);
    // A reply that has already finished would not quit the loop any more, leaving only the timer
    // to end the wait.
    if (!reply->isFinished())
        loop.exec();
    if (reply->isFinished()) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP error status counts as an answer too, so callers can read the service's message
        // in the body. No status means that no HTTP response came, for instance when the
        // connection failed.
        if (status.isValid()) {
            exchange.answered = true;
            exchange.status = status.toInt();
            exchange.body = reply->readAll();
        } else {
            qCInfo(lcCloudOcr) << "no answer from the recognition service:" << int(reply->error());
        }
    } else {
        qCInfo(lcCloudOcr) << "the recognition service did not answer in time";
        reply->abort();
    }
    reply->deleteLater();
    return exchange;
}

// Broken JSON, or a body that is not an object, gives an empty object, in which lookups find their
// defaults.
QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace

QString BaiduRecognizer::serviceLanguage(const QString &lan)
{
    return lan == QLatin1String("ENG") ? QStringLiteral("CHN_ENG") : lan;
}

QString BaiduRecognizer::endpointName(bool location, bool accurate)
{
    if (location)
        return QStringLiteral("general");
    return accurate ? QStringLiteral("handwriting") : QStringLiteral("general_basic");
}

QList<std::pair<QString, QString>> BaiduRecognizer::formFields(const QString &picBase64,
                                                               const QString &lan, bool location,
                                                               bool accurate)
{
    QList<std::pair<QString, QString>> fields{{QStringLiteral("image"), picBase64}};
    // An accurate request carries just the picture, without language or granularity.
    if (accurate)
        return fields;
    fields.append({QStringLiteral("detect_language"), QStringLiteral("false")});
    fields.append({QStringLiteral("language_type"), serviceLanguage(lan)});
    if (location)
        fields.append({QStringLiteral("recognize_granularity"), QStringLiteral("small")});
    return fields;
}

// Base64 text may contain "+", "/" and "=", which must be escaped in a form: "a+b=" travels as
// "a%2Bb%3D", since a plain "+" would be read as a space.
QByteArray BaiduRecognizer::encodeForm(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[key, value] : fields) {
        if (!out.isEmpty())
            out.append('&');
        out.append(QUrl::toPercentEncoding(key));
        out.append('=');
        out.append(QUrl::toPercentEncoding(value));
    }
    return out;
}

RecognitionResult BaiduRecognizer::recognize(RecognizerContainer &container, const QString &picBase64,
                                             const QString &lan, bool location, bool accurate,
                                             const RecognitionProgress &progress)
{
    auto report = [&progress](double f) {
        if (progress)
            progress(f);
    };
    report(0);
    // This reference keeps the settings alive for the whole call, even across the event loops run
    // by post().
    std::shared_ptr<ocr::Settings> settings = container.settings();
    if (!settings || settings->appearence().apitype != ocr::ApiType::baiduocr)
        return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kInner));
    const QUrl base = serviceBase(settings->config().cloudHost);
    if (!base.isValid() || !settings->appearence().valid()) {
        qCWarning(lcCloudOcr) << "cloud recognition refused: it needs an https address (plain "
                                 "http only to this machine) and the service's keys";
        return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kInner));
    }
    // The limit holds for each request, not for the call: with two token requests and two
    // recognitions, 10000 can add up to about 40 seconds.
    const int waitMs = container.waitMs();
    QNetworkAccessManager network;
    // post() still reads a reply after it has finished and then deletes it itself.
    network.setAutoDeleteReplies(false);

    QString tokenError;
    // Leaves its outcome in the settings (a token) or in tokenError (the service's own
    // description). No answer, or a 200 without a token, sets neither, and the loop below then
    // reports kOauth.
    auto fetchToken = [&] {
        const ocr::Appearence &a = settings->appearence();
        QByteArray query = QByteArrayLiteral("grant_type") + "=client_credentials&client_id=";
        query += QUrl::toPercentEncoding(a.baidu_appkey.value_or(QString()));
        query += "&client_secret=";
        query += QUrl::toPercentEncoding(a.baidu_appsecret.value_or(QString()));
        const Exchange token =
            post(network, endpoint(base, QStringLiteral("/oauth/2.0/token"), query), {}, false, waitMs, {});
        if (!token.answered)
            return;
        const QJsonObject body = objectOf(token.body);
        if (token.status == 200) {
            const QString value = body.value(QLatin1String("access_token")).toString();
            if (!value.isEmpty())
                settings->setBaiduocr_access_token(value);
        } else {
            const QString description = body.value(QLatin1String("error_description")).toString();
            if (!description.isEmpty())
                tokenError = description;
        }
    };

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!settings->baiduocr_access_token())
            fetchToken();
        report(0.2);
        const std::optional<QString> token = settings->baiduocr_access_token();
        if (!token) {
            report(1);
            return RecognitionErrors::failure(
                tokenError.isEmpty() ? QString::fromLatin1(RecognitionErrors::kOauth) : tokenError);
        }
        const QByteArray query = "access_token=" + QUrl::toPercentEncoding(*token);
        const QUrl url = endpoint(base, QStringLiteral("/rest/2.0/ocr/v1/") + endpointName(location, accurate),
                                  query);
        const QByteArray form = encodeForm(formFields(picBase64, lan, location, accurate));
        const Exchange answer = post(network, url, form, true, waitMs, [&report](qint64 sent, qint64 total) {
            // The upload fills the range from 0.2 to 0.8 in steps of 0.001: 512 of 2048 bytes
            // gives 0.2 + 150 / 1000 = 0.35. A zero or unknown total is skipped, which also avoids
            // dividing by zero.
            if (total > 0)
                report(0.2 + std::round(double(sent) / double(total) * 600.0) / 1000.0);
        });
        if (!answer.answered) {
            report(1);
            return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kOcr));
        }
        const QString text = QString::fromUtf8(answer.body);
        const QJsonObject body = objectOf(answer.body);
        // The service reports its own errors in the body, often with status 200.
        const int code = body.value(QLatin1String("error_code")).toInt();
        // A missing or non-numeric code reads as 0, so a message alone also counts as an error.
        if (code != 0 || body.contains(QLatin1String("error_msg"))) {
            if (isTokenError(code) && attempt == 0) {
                qCInfo(lcCloudOcr) << "the access token was refused; asking for a new one";
                // Clearing the stored token makes the second and last round fetch one; otherwise
                // the refused token would be sent again.
                settings->setBaiduocr_access_token(std::nullopt);
                continue;
            }
            report(1);
            const QString message = body.value(QLatin1String("error_msg")).toString();
            return RecognitionErrors::failure(message.isEmpty() ? QString::fromLatin1(RecognitionErrors::kOcr)
                                                                : message);
        }
        // The HTTP status is passed on, not judged: a body without the error fields ends here
        // whatever the status was.
        report(1);
        return {{QStringLiteral("result"), text}, {QStringLiteral("status"), answer.status}};
    }
    report(1);
    return RecognitionErrors::failure(QString::fromLatin1(RecognitionErrors::kOcr));
}
