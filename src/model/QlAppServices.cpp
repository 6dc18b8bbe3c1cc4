// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlAppServices.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

#include <platform/foundation/AppFolders.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <array>
#include <cstring>

#include <cerrno>

#include <sys/random.h>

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
        // The kernel's generator straight: Qt's system generator takes the processor's
        // instruction first where it has one, ~15 times slower here (2.3 against 0.15 ms for
        // the pools of 2,000 identifiers). Qt's is what is left when the kernel's fails.
        size_t got = 0;
        auto *bytes = reinterpret_cast<char *>(pool.data());
        while (got < sizeof(pool)) {
            const ssize_t n = ::getrandom(bytes + got, sizeof(pool) - got, 0);
            if (n > 0)
                got += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (got < sizeof(pool))
            QRandomGenerator::system()->fillRange(pool.data(), pool.size());
        used = 0;
    }
    std::array<unsigned char, 16> bytes;
    std::memcpy(bytes.data(), reinterpret_cast<const char *>(pool.data()) + used, bytes.size());
    used += bytes.size();
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version: random
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // variant: RFC 4122
    // The bytes in order as upper-case hexadecimal in groups of 4, 2, 2, 2 and 6 bytes, as
    // QUuid writes them, without its string and the copy its upper-casing makes.
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(text.data());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *to++ = u'-';
        *to++ = kHex[bytes[i] >> 4];
        *to++ = kHex[bytes[i] & 0x0F];
    }
    return text;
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

namespace {
bool g_inRunLoop = false;
} // namespace

bool QlAppServices::inRunLoop()
{
    return g_inRunLoop;
}

void QlAppServices::setInRunLoop(bool on)
{
    g_inRunLoop = on;
}

QlAppServices &QlAppServices::instance()
{
    return *slot();
}

void QlAppServices::setInstance(std::unique_ptr<QlAppServices> services)
{
    slot() = services ? std::move(services) : std::make_unique<QlAppServices>();
}

PROVIDER_SLOT("QlAppServices", [] { const auto &held = *slot(); return typeid(held) == typeid(QlAppServices); });
