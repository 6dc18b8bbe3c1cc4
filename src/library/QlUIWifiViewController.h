// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SharingSession;

// The upload page: while sharing is on, a browser on another device opens the address shown
// here (also as a QR code) to fetch documents and upload new ones into the library. It shows
// the progress of uploads and turns sharing off on request; the switch here is the same as the
// send dialog's.
class QlUIWifiViewController final : public QDialog
{
    Q_OBJECT
public:
    explicit QlUIWifiViewController(SharingSession *session, QWidget *parent = nullptr);

    QCheckBox *sharingSwitch() const { return m_switch; }
    QLabel *ipLabel() const { return m_ipLabel; }
    QLabel *fileManagerLabel() const { return m_filesLabel; }
    QLabel *qrLabel() const { return m_qr; }
    QProgressBar *uploadingProgress() const { return m_progress; }
    QLabel *uploadingLabel() const { return m_uploadingLabel; }

    void refresh();
    // Upload progress as the sharing server reports it.
    void uploadProgress(qint64 received, qint64 total, const QString &fileName);
    void uploadFinished();

private:
    QPointer<SharingSession> m_session;
    QCheckBox *m_switch = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_ipLabel = nullptr;
    QLabel *m_filesLabel = nullptr;
    QLabel *m_qr = nullptr;
    QLabel *m_attentionLabel = nullptr;
    QLabel *m_uploadingLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_closeBtn = nullptr;
};
