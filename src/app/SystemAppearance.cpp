// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Keeps one flag for the desktop's dark preference, filled by a blocking D-Bus read at
// construction and then updated through a signal subscription. Both paths pass their value through
// unwrap() and compare it with 1, so isDark() answers from memory without touching the bus.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v)
{
    // Peels at most three layers: a variant holding a variant holding 1 takes two passes and gives
    // 1. A value that is not a number converts to 0, which counts as light.
    for (int i = 0;
         i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}

class PortalAppearance final : public SystemAppearance
{
    Q_OBJECT
public:
    PortalAppearance()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
        call << kNamespace << kKey;
        // Waits at most 500 ms. An error or timeout leaves m_dark false, but the subscription
        // below is still made, so a later signal can set it.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_dark = unwrap(reply.arguments().first()) == 1;
        // SLOT() is matched by its text at run time, so this parameter list must change together
        // with settingChanged().
        bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

    bool isDark() const override { return m_dark; }

private slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
    {
        if (ns != kNamespace || key != kKey)
            return;
        const bool dark = unwrap(value.variant()) == 1;
        if (dark == m_dark)
            return;
        // Stored before the signal goes out, so a listener calling isDark() gets the new value.
        m_dark = dark;
        emit changed();
    }

private:
    bool m_dark = false;
};

} // namespace

std::shared_ptr<SystemAppearance> SystemAppearance::portal()
{
    return std::make_shared<PortalAppearance>();
}

#include "SystemAppearance.moc"
