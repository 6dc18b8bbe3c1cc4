// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognitionPreferencePane.h"

#include "RecognizerContainer.h"
#include "TextRecognitionSetup.h"

#include <app/ui/QlPreferenceHost.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

using TextRecognitionSetup::Credential;

RecognitionPreferencePane::RecognitionPreferencePane(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Text Recognition"));
}

QIcon RecognitionPreferencePane::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
}

void RecognitionPreferencePane::loadView()
{
    QGridLayout *g = makeGrid();
    UserDefaults *d = host()->defaults();
    // Run after a new value has been stored, never before, so that the shared container does not
    // hear of a change that is not there yet.
    auto changed = [] { RecognizerContainer::sharedInstance().settingsChanged(); };
    // The order of the two labels is the stored value: 0 is this computer and 1 the cloud, as in
    // ocr::RecognitionEngine. A stored number other than 1 shows as the local engine.
    addRadio(g, localized("Recognition Engine"),
             {localized("On this computer"), localized("Cloud service")}, 1,
             [d] { return d->integerForKey(QStringLiteral("quillon_ocrengine")) == 1 ? 1 : 0; },
             [d, changed](int i) {
                 d->setIntegerForKey(i, QStringLiteral("quillon_ocrengine"));
                 d->synchronize();
                 changed();
             });
    auto *note = new QLabel(localized(
        "With the cloud service, pictures of excerpts and pages you recognise are sent to the "
        "service at the address below. On this computer, nothing leaves the machine."));
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("recognitionPrivacyNote"));
    g->addWidget(note, g->rowCount(), 1);

    auto *hostField = new QLineEdit;
    hostField->setObjectName(QStringLiteral("cloudHost"));
    hostField->setAccessibleName(localized("Service address"));
    hostField->setPlaceholderText(QStringLiteral("https://…"));
    // The row is taken once, before anything is added: placing the label makes rowCount() grow,
    // and asking again for the field would put it one row lower.
    const int hostRow = g->rowCount();
    g->addWidget(new QLabel(localized("Service address")), hostRow, 0, Qt::AlignRight);
    g->addWidget(hostField, hostRow, 1);
    // editingFinished comes on Return or when the focus leaves, so the address is stored whole and
    // not at each keystroke. An emptied field is stored too, unlike the key fields below, where
    // empty means no change.
    connect(hostField, &QLineEdit::editingFinished, hostField, [d, hostField, changed] {
        d->setObjectForKey(hostField->text().trimmed(), QStringLiteral("quillon_ocrcloudhost"));
        d->synchronize();
        changed();
    });
    // Puts the stored address back into the field. The blocker keeps setText() from emitting
    // signals, so a refresh is not taken for typing.
    addRefresh([d, hostField] {
        const QSignalBlocker block(hostField);
        hostField->setText(d->stringForKey(QStringLiteral("quillon_ocrcloudhost")));
    });

    const std::pair<Credential, const char *> keys[] = {{Credential::BaiduAppId, "Application ID"},
                                                        {Credential::BaiduAppKey, "API Key"},
                                                        {Credential::BaiduAppSecret, "Secret Key"}};
    for (const auto &[credential, label] : keys) {
        auto *field = new QLineEdit;
        // One name serves as the widget's object name and as the entry's name in the secret store,
        // so changing it would lose sight of keys already saved.
        const QString name = TextRecognitionSetup::secretName(credential);
        field->setObjectName(name);
        field->setAccessibleName(localized(QString::fromLatin1(label)));
        field->setEchoMode(QLineEdit::Password);
        const int row = g->rowCount();
        g->addWidget(new QLabel(localized(QString::fromLatin1(label))), row, 0, Qt::AlignRight);
        g->addWidget(field, row, 1);
        // A typed key replaces the stored one; an empty field keeps it.
        connect(field, &QLineEdit::editingFinished, field, [field, name, changed] {
            if (field->text().isEmpty())
                return;
            // The text is written before the field is cleared, since the field holds its only copy
            // here. Once cleared, a second editingFinished, such as the focus leaving after
            // Return, finds an empty field and returns early, leaving the stored key alone.
            SecretStore::shared().write(name, field->text(), SecretFallback::OwnerOnlyFile);
            field->clear();
            field->setPlaceholderText(QStringLiteral("••••••••"));
            changed();
        });
        // Only the placeholder is refreshed; the key that was read is reduced to whether it
        // exists. With the local engine chosen the placeholder is blank even if a key is stored,
        // so blank does not prove that none is set.
        addRefresh([field, name, d] {
            const bool cloud = d->integerForKey(QStringLiteral("quillon_ocrengine")) == 1;
            // Asking the keyring only when the cloud is chosen keeps the pane quick.
            const bool set = cloud && SecretStore::shared().read(name, SecretFallback::OwnerOnlyFile).has_value();
            field->setPlaceholderText(set ? QStringLiteral("••••••••") : QString());
        });
    }
    // The row after the last one takes the spare height, which keeps the fields together at the
    // top. It has to come after all the rows are added.
    g->setRowStretch(g->rowCount(), 1);
}
