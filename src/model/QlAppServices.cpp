// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlAppServices.h"

#include <platform/foundation/AppFolders.h>

#include <QGuiApplication>
#include <QScreen>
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
    return AppFolders::documentsFolder();
}

QString QlAppServices::dbPath()
{
    return AppFolders::supportFolder();
}

QString QlAppServices::authorOfEdit(QlBookNote *)
{
    return {};
}

void QlAppServices::refreshTopic(const QString &) {}

QString QlAppServices::currentTheme()
{
    return QStringLiteral("Default");
}

double QlAppServices::getMainScreenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QlAppServices &QlAppServices::instance()
{
    return *slot();
}

void QlAppServices::setInstance(std::unique_ptr<QlAppServices> services)
{
    slot() = services ? std::move(services) : std::make_unique<QlAppServices>();
}
