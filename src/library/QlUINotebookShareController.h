// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sharing/PeerDiscovery.h>

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QlModelTool;
class QlUITopicSelectController;
class SharingSession;
struct Notification;
class QWidget;

// The dialog that sends notebooks to another copy of the program on the local network. Sharing
// is off until the switch here turns it on for one address of this machine; the dialog then
// shows the pairing code as text, address and QR code. The user pairs by typing the other
// device's pairing address (or a found device, once discovery lists one); connected, the dialog
// shows the notebooks pane's chooser with the notebook it was opened for first and selected,
// and "Send" offers the chooser's selection.
class QlUINotebookShareController final : public QDialog
{
    Q_OBJECT
public:
    // Opens the window's dialog on a notebook's send command ("EvernoteShareTopic"), with the
    // window's sharing session set up over the library, and answers received offers through
    // the shell's prompts. Called once at start-up.
    static void install();
    // The window's sharing session, set up over the main library.
    static SharingSession *sessionOfWindow(QWidget *window);

    // What "Send" does for a selection and the peer's announced version.
    enum class ShareKind { Nothing, OneToOlderPeer, TooManyForOlderPeer, ToNewerPeer };
    static ShareKind shareKindFor(int selected, const QString &peerVersion);
    // The height of the peer list: 80 for the single prompt row, 50 per peer.
    static int peerListHeight(int peers);

    QlUINotebookShareController(SharingSession *session, std::function<QlModelTool *()> tool,
                                QWidget *parent = nullptr);

    void setTopicid(const QString &topicid);
    QString topicid() const { return m_topicid; }
    // Peers a discovery reported (names shown in the list; the dialog follows the discovery's
    // list by itself). Picking one puts its pairing address in the field, for the code.
    void setServices(const QList<FoundPeer> &peers);

    QStringList selectedTopicIds() const;
    // Sends the selection; answers what was done.
    ShareKind shareNotebook();
    void breakConnection();
    // Re-reads the session's state into the controls.
    void shareModeChanged();
    // The last notice shown instead of sending ("Multiple notebooks transfer").
    QString lastNotice() const { return m_lastNotice; }

    QCheckBox *sharingSwitch() const { return m_switch; }
    QPushButton *sendButton() const { return m_send; }
    QLabel *qrLabel() const { return m_qr; }
    QListWidget *peerList() const { return m_netBrowse; }
    QLineEdit *pairingField() const { return m_pairField; }
    // The notebooks pane's chooser, made when the dialog first connects.
    QlUITopicSelectController *topicSelectController() const { return m_chooser; }

Q_SIGNALS:
    void notebooksSent(const QStringList &topicids);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void switchToggled(bool on);
    void loadTopics();
    void loadTopicsForSelect();
    void updateShelfEditSelection(const Notification &n);
    void updateSendButton();
    void reloadPeers();

    QPointer<SharingSession> m_session;
    std::function<QlModelTool *()> m_tool;
    QString m_topicid;
    QList<FoundPeer> m_services;
    QString m_lastNotice;

    QCheckBox *m_switch = nullptr;
    QComboBox *m_address = nullptr;
    QWidget *m_pairingBox = nullptr;
    QLabel *m_qr = nullptr;
    QLabel *m_code = nullptr;
    QLabel *m_url = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_searchBox = nullptr;
    QListWidget *m_netBrowse = nullptr;
    QLineEdit *m_pairField = nullptr;
    QPushButton *m_connect = nullptr;
    QWidget *m_connectedBox = nullptr;
    QLabel *m_breakPrompt = nullptr;
    QPushButton *m_breakBtn = nullptr;
    QlUITopicSelectController *m_chooser = nullptr;
    QWidget *m_chooserSlot = nullptr;
    QStringList m_selTopics;
    bool m_wasConnected = false;
    QPushButton *m_send = nullptr;
    QPushButton *m_close = nullptr;
};
