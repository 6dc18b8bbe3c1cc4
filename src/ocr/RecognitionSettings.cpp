// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognitionSettings.h"

#include <platform/foundation/AppFolders.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace ocr {

namespace {

bool present(const std::optional<QString> &v)
{
    return v.has_value() && !v->isEmpty();
}

// Overwrites the field only with a non-empty string, which lets fill() lay a partial record over
// one that already has values.
void takeText(const QJsonObject &o, const char *key, std::optional<QString> &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString() && !v.toString().isEmpty())
        field = v.toString();
}

void takeBool(const QJsonObject &o, const char *key, bool &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

// The whole file, bounded: an override is a few hundred bytes.
QByteArray readOverride(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // The limit is 65536 bytes. A larger file is treated like one that cannot be opened: it is
    // ignored whole, not cut short, since half a JSON text would not parse.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 16))
        return {};
    return file.readAll();
}

} // namespace

// Unlike fill(), which takes an unknown number as the first service, this reports it as nullopt
// and leaves the choice to the caller.
std::optional<ApiType> apiTypeFromRaw(int raw)
{
    if (raw == 0)
        return ApiType::baiduocr;
    if (raw == 1)
        return ApiType::googlevision;
    return std::nullopt;
}

bool Appearence::valid() const
{
    // Only the chosen service's credentials count: a complete set for the first service does not
    // make a record valid when its apitype is googlevision.
    if (apitype == ApiType::googlevision)
        return present(google_appsecret);
    return present(baidu_appid) && present(baidu_appkey) && present(baidu_appsecret);
}

void Appearence::fill(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // An absent key keeps the service already set, but a present one decides it even with the
    // wrong type: the text "1" is not a number and selects baiduocr.
    if (o.contains(QLatin1String("apitype"))) {
        // Only the integer 1 chooses the second service; anything else is the first.
        const QJsonValue v = o.value(QLatin1String("apitype"));
        apitype = v.isDouble() && v.toDouble() == 1.0 ? ApiType::googlevision : ApiType::baiduocr;
    }
    takeText(o, "baidu_appid", baidu_appid);
    takeText(o, "baidu_appkey", baidu_appkey);
    takeText(o, "baidu_appsecret", baidu_appsecret);
    takeText(o, "google_appsecret", google_appsecret);
    takeBool(o, "isKeyGlobal", isKeyGlobal);
    takeBool(o, "showInDock", showInDock);
    takeBool(o, "enableQrcode", enableQrcode);
    if (const QJsonValue v = o.value(QLatin1String("fontsize")); v.isDouble())
        fontsize = v.toDouble();
}

QByteArray Appearence::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("apitype"), int(apitype));
    // An absent credential gets no key. One that is present but empty is written as an empty text,
    // which fill() skips when reading it back.
    auto put = [&o](const char *key, const std::optional<QString> &v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    put("baidu_appid", baidu_appid);
    put("baidu_appkey", baidu_appkey);
    put("baidu_appsecret", baidu_appsecret);
    put("google_appsecret", google_appsecret);
    o.insert(QStringLiteral("isKeyGlobal"), isKeyGlobal);
    o.insert(QStringLiteral("fontsize"), fontsize);
    o.insert(QStringLiteral("showInDock"), showInDock);
    o.insert(QStringLiteral("enableQrcode"), enableQrcode);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The config is moved into m_config first, so the body must read m_config and not the emptied
// parameter.
Settings::Settings(RecognitionConfig config) : m_config(std::move(config))
{
    // The user's credentials are the defaults; the override file, when complete for the
    // service it chooses, stands in for them. Its keys stay in memory.
    Appearence record = m_config.credentials;
    record.fill(readOverride(m_config.overrideFile));
    // The override is taken or dropped as a whole. A file with only "baidu_appkey" works when the
    // user's other two credentials are set, because they were copied in first. A file that picks
    // the second service with no google_appsecret on either side is invalid, and its other fields,
    // fontsize included, are dropped with it.
    m_appearence = record.valid() ? record : m_config.credentials;
}

// All three conditions are needed, and a host of blanks counts as none. The credentials tested are
// those in force after the override, not the ones in the config.
bool Settings::cloudInEffect() const
{
    return m_config.engine == RecognitionEngine::Cloud && !m_config.cloudHost.trimmed().isEmpty()
           && m_appearence.valid();
}

std::optional<QString> Settings::baiduocr_access_token() const
{
    // The token is copied out while the lock is held, so a caller keeps its own value even if
    // another thread replaces the token right after.
    QMutexLocker lock(&m_tokenMutex);
    return m_token;
}

// Passing nullopt forgets the token.
void Settings::setBaiduocr_access_token(std::optional<QString> token)
{
    QMutexLocker lock(&m_tokenMutex);
    m_token = std::move(token);
}

QString Settings::defaultOverrideFile()
{
    return QDir(AppFolders::supportFolder()).filePath(QStringLiteral("Corvanelle3/Appearence.json"));
}

} // namespace ocr
