// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIWifiViewController.h"

#include <sharing/QrCode.h>
#include <sharing/SharingSession.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the dialog that turns a sharing session on and off and mirrors its state. A toggle of the
// check box calls the session's turnOn() or turnOff(), then refresh() reads isOn() back and
// redraws the switch, the addresses and the QR code from it; the session's stateChanged signal
// ends in the same refresh(). Upload signals take a separate path to uploadProgress() and
// uploadFinished(), which touch nothing but the upload label and bar. The session is not owned:
// the QPointer turns null when it is destroyed, and refresh() then reads that as sharing off.
QlUIWifiViewController::QlUIWifiViewController(SharingSession *session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("wifiController"));
    setWindowTitle(tr("Access files from a browser"));
    setAccessibleName(tr("Access files from a browser"));
    resize(460, 420);
    auto *layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(tr("Access files from a browser"), this);
    QFont big = m_titleLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_titleLabel->setFont(big);
    layout->addWidget(m_titleLabel);

    m_switch = new QCheckBox(tr("Share over the local network"), this);
    m_switch->setAccessibleName(tr("Sharing"));
    m_switch->setAccessibleDescription(tr("Lets a browser that holds the pairing address reach this library"));
    layout->addWidget(m_switch);

    auto *row = new QHBoxLayout;
    m_qr = new QLabel(this);
    m_qr->setFixedSize(160, 160);
    m_qr->setScaledContents(true);
    m_qr->setAccessibleName(tr("Address QR code"));
    m_ipLabel = new QLabel(this);
    m_ipLabel->setWordWrap(true);
    m_ipLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_ipLabel->setAccessibleName(tr("Address to open in the browser"));
    row->addWidget(m_qr);
    row->addWidget(m_ipLabel, 1);
    layout->addLayout(row);

    m_filesLabel = new QLabel(this);
    m_filesLabel->setWordWrap(true);
    m_filesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_filesLabel->setAccessibleName(tr("Address of the file manager"));
    layout->addWidget(m_filesLabel);

    m_attentionLabel = new QLabel(tr("Open this address in a browser on a device of the same network. Only a "
                                     "browser that has the whole address, with its code, gets in; turning sharing "
                                     "off voids it."),
                                  this);
    m_attentionLabel->setWordWrap(true);
    layout->addWidget(m_attentionLabel);

    m_uploadingLabel = new QLabel(this);
    m_uploadingLabel->setAccessibleName(tr("Upload"));
    m_progress = new QProgressBar(this);
    // The bar counts in thousandths, the scale uploadProgress() computes, so it moves in finer
    // steps than the whole percent in the text.
    m_progress->setRange(0, 1000);
    m_progress->setAccessibleName(tr("Upload progress"));
    layout->addWidget(m_uploadingLabel);
    layout->addWidget(m_progress);
    layout->addStretch();

    m_closeBtn = new QPushButton(tr("Close"), this);
    m_closeBtn->setAccessibleName(tr("Close"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_closeBtn);
    layout->addLayout(buttons);

    connect(m_closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        // A toggle that already matches the session leaves nothing to start or stop.
        if (!m_session || on == m_session->isOn())
            return;
        // A browser needs the library's pages and the file manager, nothing a nearby device
        // pairs through.
        if (on)
            m_session->turnOn({}, SharingSession::Reach::Browsers);
        else
            m_session->turnOff();
        // The session's answer decides what is shown, not the click: if it is still off after
        // turnOn(), this unchecks the box and puts lastError() where the address would stand.
        refresh();
    });
    if (m_session) {
        connect(m_session, &SharingSession::stateChanged, this, &QlUIWifiViewController::refresh);
        connect(m_session, &SharingSession::uploadProgress, this, &QlUIWifiViewController::uploadProgress);
        connect(m_session, &SharingSession::uploadFinished, this, &QlUIWifiViewController::uploadFinished);
    }
    // Both run once for the first display: the upload widgets start hidden, and a session that was
    // already on shows its address at once.
    uploadFinished();
    refresh();
}

void QlUIWifiViewController::refresh()
{
    const bool on = m_session && m_session->isOn();
    {
        // setChecked() emits toggled when the value changes, which would enter the constructor's
        // handler from here. The inner braces lift the block as soon as the box is set.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(on);
    }
    if (on) {
        m_ipLabel->setText(m_session->pairingUrl());
        // What a screen reader reads is the name: it carries the address itself.
        m_ipLabel->setAccessibleName(tr("Address to open in the browser %1").arg(m_session->pairingUrl()));
        // The picture encodes the same address the label shows; the label scales it to its fixed
        // 160 by 160 pixels.
        m_qr->setPixmap(QPixmap::fromImage(QrCode::image(m_session->pairingUrl(), 4)));
        m_qr->show();
        // Sharing can be on while this address is empty; the label then stays visible and says so.
        const QString files = m_session->fileManagerUrl();
        m_filesLabel->setText(files.isEmpty() ? tr("The file manager could not be started.")
                                              : tr("Manage the documents folder (folders, renaming, deleting): %1").arg(files));
        m_filesLabel->setAccessibleName(files.isEmpty() ? tr("Address of the file manager: none")
                                                        : tr("Address of the file manager %1").arg(files));
        m_filesLabel->show();
    } else {
        m_filesLabel->hide();
        m_ipLabel->setAccessibleName(tr("Address to open in the browser"));
        // An error left by the session takes precedence over the plain hint that sharing is off.
        m_ipLabel->setText(m_session && !m_session->lastError().isEmpty()
                               ? m_session->lastError()
                               : tr("Sharing is off. Turn it on to reach this library from a browser."));
        // The pixmap is dropped as well as hidden, so the label keeps no picture of an earlier
        // address.
        m_qr->clear();
        m_qr->hide();
    }
}

void QlUIWifiViewController::uploadProgress(qint64 received, qint64 total, const QString &fileName)
{
    m_uploadingLabel->show();
    m_progress->show();
    // For 512000 of 2048000 bytes this gives 250, shown as 25%. A total of zero or less gives 0
    // instead of a division by zero, and the bound holds the value at 1000 if more arrives than
    // was announced. The product is formed in 64 bits and narrowed only after the bound.
    const int permille = total > 0 ? int(qBound(qint64(0), received * 1000 / total, qint64(1000))) : 0;
    m_progress->setValue(permille);
    m_uploadingLabel->setText(fileName.isEmpty() ? tr("Uploading %1%").arg(permille / 10)
                                                 : tr("Uploading %1% of %2").arg(permille / 10).arg(fileName));
}

// Only hides the widgets; their last value and text stay until the next uploadProgress() sets them
// and shows both again.
void QlUIWifiViewController::uploadFinished()
{
    m_uploadingLabel->hide();
    m_progress->hide();
}
