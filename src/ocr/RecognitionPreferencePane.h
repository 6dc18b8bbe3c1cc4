// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/ui/QlPreferencePane.h>

// The "Text Recognition" preferences: which engine reads excerpt pictures (this computer, or
// the cloud service that the pictures are then sent to), the service's address and its keys.
// Keys go to the keyring; nothing is shown back but whether a key is set.
class RecognitionPreferencePane final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit RecognitionPreferencePane(QlPreferenceHost *host, QObject *parent = nullptr);
    QString identifier() const override { return QStringLiteral("TextRecognitionPreferences"); }
    QString toolbarLabel() const override { return QStringLiteral("Text Recognition"); }
    QIcon toolbarImage() const override;

protected:
    void loadView() override;
};
