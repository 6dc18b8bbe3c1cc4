// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/ui/QlPreferencePane.h>

class QLineEdit;

namespace media {

// The "Online Videos" preferences: the sites whose videos the online player plays (the site
// whose pages it shows and scripts, and the site whose script player it embeds, with that
// player's address). An empty field stands for our default; an entry that is not a host name
// (or, for the player's address, not an https address or a plain http one on this computer)
// is not kept. Saved as typed, for the next video opened.
class OnlineVideoPreferences final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit OnlineVideoPreferences(QlPreferenceHost *host, QObject *parent = nullptr);
    QString identifier() const override { return QStringLiteral("OnlineVideoPreferences"); }
    QString toolbarLabel() const override { return QStringLiteral("Online Videos"); }
    QIcon toolbarImage() const override;

    static bool acceptableDomain(const QString &text);
    static bool acceptableOrigin(const QString &text);
    // Adds the pane to the Preferences window (once).
    static void install();

protected:
    void loadView() override;
};

} // namespace media
