// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GoogleVisionRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Makes a request for a single picture. The entry's features come from GVRequest's default, so
// toJson() then gives one "requests" element with the picture under "image" and one
// DOCUMENT_TEXT_DETECTION feature.
GoogleVisionReq::GoogleVisionReq(const QString &imgbase64)
{
    GVRequest request;
    request.image = GVRequestImage{imgbase64};
    requests.append(request);
}

QByteArray GoogleVisionReq::toJson() const
{
    QJsonArray list;
    for (const GVRequest &r : requests) {
        QJsonObject o;
        // An entry without a picture leaves out the "image" key altogether, while "features" is
        // written even when its list is empty.
        if (r.image)
            o.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("content"), r.image->content}});
        QJsonArray features;
        for (const GVRequestFeature &f : r.features)
            features.append(QJsonObject{{QStringLiteral("type"), f.type}});
        o.insert(QStringLiteral("features"), features);
        list.append(o);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("requests"), list}}).toJson(QJsonDocument::Compact);
}

GoogleVisionResponse GoogleVisionResponse::fromJson(const QByteArray &json)
{
    GoogleVisionResponse response;
    // Text that does not parse, a root that is not an object and a missing "responses" key all
    // become an empty array here, so the caller gets an empty list and no error.
    for (const QJsonValue &r : QJsonDocument::fromJson(json).object().value(QLatin1String("responses")).toArray()) {
        GVRsp rsp;
        for (const QJsonValue &a : r.toObject().value(QLatin1String("textAnnotations")).toArray())
            rsp.textAnnotations.append({a.toObject().value(QLatin1String("description")).toString()});
        response.responses.append(rsp);
    }
    return response;
}
