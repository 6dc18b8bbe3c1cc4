// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlAppServices.h"

#include <QStandardPaths>
#include <QUuid>

namespace {
std::unique_ptr<QlAppServices> &slot()
{
    static std::unique_ptr<QlAppServices> services = std::make_unique<QlAppServices>();
    return services;
}
} // namespace

QlAppServices::~QlAppServices() = default;

QString QlAppServices::GetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString QlAppServices::documentPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QlAppServices::dbPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Ambrel.CorvanelleMac");
}

QString QlAppServices::authorOfEdit(QlBookNote *)
{
    return {};
}

void QlAppServices::refreshTopic(const QString &) {}

QlAppServices &QlAppServices::instance()
{
    return *slot();
}

void QlAppServices::setInstance(std::unique_ptr<QlAppServices> services)
{
    slot() = services ? std::move(services) : std::make_unique<QlAppServices>();
}
