// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlAppServices.h"

#include <platform/foundation/AppFolders.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QUuid>

#include <array>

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
    // Random identifiers (version 4, as QUuid::createUuid makes them) from the system's
    // generator, read a few kilobytes at a time: a scan that makes a notebook for each of
    // thousands of new documents asks the system once per 256 of them instead of once each.
    thread_local std::array<quint32, 1024> pool;
    thread_local size_t used = sizeof(pool);
    if (used + 16 > sizeof(pool)) {
        QRandomGenerator::system()->fillRange(pool.data(), pool.size());
        used = 0;
    }
    QUuid id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(pool.data()) + used, 16));
    used += 16;
    id.data4[0] = (id.data4[0] & 0x3F) | 0x80; // variant: RFC 4122
    id.data3 = (id.data3 & 0x0FFF) | 0x4000;   // version: random
    return id.toString(QUuid::WithoutBraces).toUpper();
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
