// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TrustedKeysDialog.h"

#include "AddonPackage.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>

#include <QFile>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace addons {

namespace {

// A fingerprint in groups of four, short enough to read out and compare.
QString shownFingerprint(const QString &hex)
{
    // Takes at most the first 32 hex digits, which make eight groups; a shorter value ends in a
    // short group, so "abcdef" becomes "abcd ef". The whole fingerprint appears only in the list's
    // tooltip.
    QStringList groups;
    for (qsizetype i = 0; i < 32 && i < hex.size(); i += 4)
        groups << hex.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

} // namespace

// The settings object is kept as a plain pointer and not owned, so it must outlive the dialog. The
// widgets are created without a parent and get one when their layout joins the dialog's own.
TrustedKeysDialog::TrustedKeysDialog(UserDefaults *defaults, QWidget *parent)
    : QDialog(parent), m_defaults(defaults)
{
    setWindowTitle(tr("Trusted keys"));
    setAccessibleName(tr("Trusted keys"));
    resize(520, 460);
    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("An extension signed with one of these keys counts as certified. Add "
                                "only keys you got from a publisher you trust."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    m_list = new QListWidget;
    m_list->setAccessibleName(tr("Trusted keys"));
    column->addWidget(m_list, 1);
    m_remove = new QPushButton(tr("Remove Key"));
    m_remove->setAccessibleName(tr("Remove the selected key"));
    m_remove->setEnabled(false);
    auto *removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(m_remove);
    column->addLayout(removeRow);
    auto *pasteLabel = new QLabel(tr("Public key to add (PEM, or the base64 text of the raw key):"));
    column->addWidget(pasteLabel);
    m_field = new QPlainTextEdit;
    m_field->setAccessibleName(tr("Public key to add"));
    // Without this, Tab would type a tab character into the field and keyboard users could not
    // move on to the buttons.
    m_field->setTabChangesFocus(true);
    m_field->setMaximumHeight(110);
    pasteLabel->setBuddy(m_field);
    column->addWidget(m_field);
    m_status = new QLabel;
    m_status->setWordWrap(true);
    // Keeps Qt from guessing whether a message is rich text and reading parts of it as markup.
    m_status->setTextFormat(Qt::PlainText);
    // No fixed name: a screen reader reads what it says.
    column->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    m_fromFile = new QPushButton(tr("Add From File…"));
    m_fromFile->setAccessibleName(tr("Add a key from a file"));
    m_add = new QPushButton(tr("Add Key"));
    m_add->setAccessibleName(tr("Add the key"));
    // Starts off because the field is empty; the textChanged handler below turns it on once there
    // is more than white space.
    m_add->setEnabled(false);
    auto *close = new QPushButton(tr("Close"));
    close->setAccessibleName(tr("Close"));
    buttons->addWidget(m_fromFile);
    buttons->addStretch();
    buttons->addWidget(m_add);
    buttons->addWidget(close);
    column->addLayout(buttons);

    connect(m_field, &QPlainTextEdit::textChanged, this,
            [this] { m_add->setEnabled(!m_field->toPlainText().trimmed().isEmpty()); });
    // The field is emptied only on success, so a refused text stays there to be corrected.
    // Emptying it also fires textChanged, which turns the Add button off again.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (addKey(m_field->toPlainText()))
            m_field->clear();
    });
    connect(m_fromFile, &QPushButton::clicked, this, [this] { addFromFile(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_remove->setEnabled(row >= 0); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Must come after the widgets exist, since it fills the list and sets the Remove button.
    reload();
}

// Rebuilds the list from the settings, which hold the real state. Stored keys that yield no
// fingerprint are still listed, so that the user can see and remove them.
void TrustedKeysDialog::reload()
{
    m_list->clear();
    for (const QString &key : trustedKeys(m_defaults)) {
        const QString fingerprint = keyFingerprint(key);
        auto *item = new QListWidgetItem(
            fingerprint.isEmpty() ? tr("Unusable key (not an Ed25519 public key)")
                                  : tr("Key %1").arg(shownFingerprint(fingerprint)),
            m_list);
        // The stored text itself, not the fingerprint: removeSelected() finds the entry to delete
        // by this exact text.
        item->setData(Qt::UserRole, key);
        item->setToolTip(fingerprint.isEmpty() ? key.left(200) : tr("SHA-256 %1").arg(fingerprint));
    }
    // Clearing the list drops the selection, so the button has to be set anew from the current
    // row.
    m_remove->setEnabled(m_list->currentRow() >= 0);
}

bool TrustedKeysDialog::addKey(const QString &text)
{
    const QString key = text.trimmed();
    const QString fingerprint = keyFingerprint(key);
    if (fingerprint.isEmpty()) {
        m_status->setText(tr("This is not an Ed25519 public key. Nothing was added."));
        return false;
    }
    QStringList keys = trustedKeys(m_defaults);
    // Compared by fingerprint, not by text, so the same key pasted once as PEM and once as raw
    // base64 counts as one. Unusable stored entries have an empty fingerprint and cannot match
    // here.
    for (const QString &known : std::as_const(keys)) {
        if (keyFingerprint(known) == fingerprint) {
            m_status->setText(tr("This key is trusted already."));
            return false;
        }
    }
    keys << key;
    setTrustedKeys(m_defaults, keys);
    m_status->setText(tr("Key %1 is trusted now.").arg(shownFingerprint(fingerprint)));
    reload();
    Q_EMIT keysChanged();
    return true;
}

void TrustedKeysDialog::addFromFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Add From File"),
                                                      FilePanelFolder::start(),
                                                      tr("Public keys (*.pem *.pub *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    FilePanelFolder::remember(path);
    // The size is checked before reading, so a wrongly chosen large file is not loaded into
    // memory; exactly 65536 bytes still passes.
    QFile file(path);
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) {
        m_status->setText(tr("The file could not be read."));
        return;
    }
    // PEM and base64 are plain ASCII, so Latin-1 loses nothing. The result can be ignored because
    // addKey() shows the outcome itself.
    addKey(QString::fromLatin1(file.readAll()));
}

void TrustedKeysDialog::removeSelected()
{
    QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    // Only answer 1, "Yes", goes on. With no prompts to ask through, nothing is removed.
    if (!prompts ||
        prompts->runAlert({QString(), tr("Stop trusting this key?"),
                           tr("Extensions signed only with it will count as uncertified."),
                           {tr("No"), tr("Yes")}}) != 1)
        return;
    // Copied out before reload(), which deletes the item. Matching on the text also lets an entry
    // without a fingerprint be removed.
    const QString key = item->data(Qt::UserRole).toString();
    QStringList keys = trustedKeys(m_defaults);
    keys.removeAll(key);
    setTrustedKeys(m_defaults, keys);
    m_status->setText(tr("The key was removed."));
    reload();
    Q_EMIT keysChanged();
}

} // namespace addons
