// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The JSON bodies of a text-detection exchange with the second cloud service. Nothing sends
// them: choosing that service makes every recognition fail as not available.
struct GVRequestImage
{
    QString content; // the picture in Base64
};

struct GVRequestFeature
{
    QString type = QStringLiteral("DOCUMENT_TEXT_DETECTION");
};

struct GVRequest
{
    std::optional<GVRequestImage> image;
    QList<GVRequestFeature> features{GVRequestFeature{}};
};

struct GoogleVisionReq
{
    QList<GVRequest> requests;
    GoogleVisionReq() = default;
    explicit GoogleVisionReq(const QString &imgbase64);
    QByteArray toJson() const;
};

struct GVTextAnnotation
{
    QString descrip; // JSON key "description"
};

struct GVRsp
{
    QList<GVTextAnnotation> textAnnotations;
};

struct GoogleVisionResponse
{
    QList<GVRsp> responses;
    static GoogleVisionResponse fromJson(const QByteArray &json);
};

struct GoogleVisionError
{
    int code = 0;
    std::optional<QString> message;
};
