// SPDX-License-Identifier: AGPL-3.0-or-later
// The send dialog: off at start, the switch turning sharing on with the code, address and QR
// code, the peer list, and what "Send" offers to older and newer peers.
#include "SharingFixture.h"
#include "SharingTestSupport.h"

#include <library/QlUINotebookShareController.h>
#include <library/QlUITopicSelectController.h>
#include <library/QlUIWifiViewController.h>
#include <platform/ui/VirtualTableView.h>
#include <sharing/PeerFrame.h>

#include <QAbstractButton>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <QCheckBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

using namespace sharingtest;
using Kind = QlUINotebookShareController::ShareKind;

namespace {

// Does nothing unless the variable names a folder, so the calls spread over the tests cost an
// ordinary run next to nothing.
void saveShot(QWidget *w, const char *name)
{
    const QByteArray dir = qgetenv("CORVANELLE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // pending re-layouts first, one level at a time
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

// A peer of an older program: dials with the code and announces the given version.
struct OldPeer
{
    // The socket is driven by hand, so the dialog meets a peer whose version the test chooses and
    // whose received frames it can inspect.
    QSslSocket socket;
    PeerFrame::Reader reader;
    // Every frame received since the dial, in order. Tests compare its size before and after an
    // action, or read the last entry.
    QList<PeerFrame::Frame> frames;

    void dial(quint16 port, const QString &code, const QString &version)
    {
        // Connected before dialling, so that nothing the other side sends is missed. One read need
        // not hold exactly one frame; the reader turns the bytes into the frames that are added
        // here.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { frames += reader.feed(socket.readAll()); });
        socket.setSslConfiguration(SharingIdentity::installation().clientConfiguration());
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // The announcement below goes out once the TLS handshake is done.
        waitFor([&] { return socket.isEncrypted(); });
        PeerFrame::Announcement a;
        a.address = QStringLiteral("127.0.0.1");
        a.name = QStringLiteral("old tablet");
        a.version = version;
        // The code belongs to the side being dialled, not to this peer: it is what the user would
        // have read off the other screen.
        a.yourToken = code;
        socket.write(PeerFrame::encode(PeerFrame::kAnnouncementTag, a.payload()));
    }
};

// Clicks the chooser's row of a notebook, as the user does; false when no row shows it.
bool clickNotebookRow(QlUINotebookShareController &dialog, const QString &topicid)
{
    // The chooser may not exist yet, for example before a peer is connected; that counts as "no
    // row" and gives false.
    QlUITopicSelectController *chooser = dialog.topicSelectController();
    auto *table = chooser ? chooser->view()->findChild<VirtualTableView *>(QStringLiteral("notebooksChooser")) : nullptr;
    if (!table)
        return false;
    const QList<QVariantMap> entries = chooser->topicInfoList();
    // The chooser's entries are one flat list while the table is split into sections, so this
    // counter runs on across them. With two rows in section 0, the first row of section 1 is entry
    // 2.
    int flat = 0;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRows(s); ++r, ++flat) {
            // Past the end of the list value() gives an empty map, whose topicid matches no real
            // notebook, so surplus rows are passed over.
            if (entries.value(flat).value(QStringLiteral("topicid")).toString() != topicid)
                continue;
            // Scrolled first and measured afterwards, because the click needs the row's place as
            // it is after scrolling.
            table->scrollToRow({s, r}, VirtualTableView::ScrollPosition::None);
            const QPoint at = table->frameForRow({s, r}).center();
            // The click goes to the viewport, the widget that the row's position is relative to.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    return false;
}

} // namespace

TEST(NotebookShareDecisions, VersionsAndListHeights)
{
    // The line runs between "2.0" and "2.1", and an empty version counts as older. An older peer
    // takes one notebook, so 2 with "2.0" is too many while 4 with "2.1" is fine; with 0 selected
    // nothing is sent.
    const struct { int selected; const char *version; Kind kind; } cases[] = {
        {0, "2.1", Kind::Nothing},           {1, "2.0", Kind::OneToOlderPeer},
        {2, "2.0", Kind::TooManyForOlderPeer}, {1, "", Kind::OneToOlderPeer},
        {3, "", Kind::TooManyForOlderPeer},  {1, "2.1", Kind::ToNewerPeer},
        {4, "2.1", Kind::ToNewerPeer},       {2, "3.0", Kind::ToNewerPeer}};
    for (const auto &c : cases)
        EXPECT_EQ(QlUINotebookShareController::shareKindFor(c.selected, QString::fromLatin1(c.version)), c.kind)
            << c.selected << " " << c.version;
    // An empty list still has the height of 80, so the prompt row has room.
    EXPECT_EQ(QlUINotebookShareController::peerListHeight(0), 80);
    EXPECT_EQ(QlUINotebookShareController::peerListHeight(3), 150);
}

// Starts each test with sharing off and with two notebooks that the chooser will list, Alpha and
// Beta.
class NotebookShareDialog : public SharingFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it provides the session and the notes changed below.
        SharingFixture::SetUp();
        m_session->turnOff(); // the dialog starts with sharing off
        // The chooser lists notebooks with notes that show: Beta gets one.
        note(12)->setZindex(0);
        // Saved before any dialog is made, so that the chooser finds the changed note when it
        // lists the notebooks.
        ASSERT_TRUE(mainContext()->save().ok());
    }
};

TEST_F(NotebookShareDialog, TheSwitchTurnsSharingOnWithCodeAddressAndQrCode)
{
    QlUINotebookShareController dialog(m_session.get(), [this] { return tool().get(); });
    dialog.setTopicid(dbtest::topicA);
    dialog.show();
    EXPECT_FALSE(dialog.sharingSwitch()->isChecked());
    EXPECT_FALSE(m_session->isOn());
    EXPECT_FALSE(dialog.sendButton()->isEnabled());
    EXPECT_TRUE(dialog.qrLabel()->isHidden() || !dialog.qrLabel()->isVisible());
    saveShot(&dialog, "send-dialog-off.png");

    // Every control a user presses or types into carries a name.
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        // The search takes in nested and hidden widgets as well, so controls that only show once
        // sharing is on or a peer is connected are covered already here.
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
            qobject_cast<QComboBox *>(w) || qobject_cast<QListWidget *>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }

    // Loopback is the address the tests choose.
    auto *address = dialog.findChild<QComboBox *>();
    ASSERT_NE(address, nullptr);
    // Each entry carries its address as item data, so the search does not depend on the wording
    // shown. A missing entry gives -1, which the next check stops on.
    const int loop = address->findData(QStringLiteral("127.0.0.1"));
    ASSERT_GE(loop, 0);
    // Chosen before the switch is touched, because turning sharing on binds to the address
    // selected at that moment.
    address->setCurrentIndex(loop);
    dialog.sharingSwitch()->setChecked(true);
    ASSERT_TRUE(m_session->isOn());
    EXPECT_EQ(m_session->address(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(dialog.qrLabel()->isVisible());
    ASSERT_FALSE(dialog.qrLabel()->pixmap().isNull());
    bool codeShown = false, urlShown = false;
    // The labels are found by their exact text, which proves that the code and the address each
    // stand in full in a label of their own.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        codeShown |= label->text() == m_session->token();
        urlShown |= label->text() == m_session->pairingUrl();
    }
    EXPECT_TRUE(codeShown);
    EXPECT_TRUE(urlShown);
    // A screen reader is told the code and the address, not only what the labels are.
    bool codeSpoken = false, urlSpoken = false;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // Looks at the same labels as a screen reader would: the accessible name has to contain
        // the value itself, so a fixed name such as "Code" would not pass.
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(spoken, nullptr);
        const QString name = spoken->text(QAccessible::Name);
        if (label->text() == m_session->token())
            codeSpoken = name.contains(m_session->token());
        if (label->text() == m_session->pairingUrl())
            urlSpoken = name.contains(m_session->pairingUrl());
    }
    EXPECT_TRUE(codeSpoken);
    EXPECT_TRUE(urlSpoken);
    EXPECT_TRUE(dialog.peerList()->isVisible());
    EXPECT_EQ(dialog.peerList()->count(), 1); // the prompt row: nothing found
    saveShot(&dialog, "send-dialog-on.png");

    const QHostAddress lan(QStringLiteral("192.0.2.7"));
    // The devices are handed straight to the dialog, so the result does not depend on what is
    // announced on the network. Each has an address and two ports.
    dialog.setServices({{QStringLiteral("desk"), lan, 8080, 8081},
                        {QStringLiteral("tablet"), lan, 8090, 8091},
                        {QStringLiteral("laptop"), lan, 8100, 8101}});
    // Three rows and not four: the prompt row goes once there are devices to show.
    EXPECT_EQ(dialog.peerList()->count(), 3);
    // 150 is peerListHeight(3), the height for the rows; the frame is added above and below. A
    // frame 1 pixel wide would make it 152.
    EXPECT_EQ(dialog.peerList()->height(), 150 + 2 * dialog.peerList()->frameWidth());
    saveShot(&dialog, "send-dialog-found.png");
    // A found device fills in its pairing address; the code is for the user to add.
    QListWidgetItem *tablet = dialog.peerList()->item(1);
    // The rectangle is in viewport coordinates, so the click is sent to the viewport as well.
    const QRect rowRect = dialog.peerList()->visualItemRect(tablet);
    QTest::mouseClick(dialog.peerList()->viewport(), Qt::LeftButton, {}, rowRect.center());
    // Row 1 gives 8090, the first of the tablet's two ports, and the address ends in an empty "t="
    // where the code belongs.
    EXPECT_EQ(dialog.pairingField()->text(), QStringLiteral("http://192.0.2.7:8090/?t="));

    // Kept while sharing is still on, so the request below carries the code that was valid a
    // moment ago and a missing code cannot be the reason for its failure.
    const QString code = m_session->token();
    dialog.sharingSwitch()->setChecked(false);
    EXPECT_FALSE(m_session->isOn());
    // No HTTP reply has status 0, so this shows that nothing answers any more.
    EXPECT_EQ(get(port(), "/?t=" + code.toLatin1()).status, 0);
}

TEST_F(NotebookShareDialog, SendOffersByThePeersVersion)
{
    // Sharing is already on when the dialog is made, so the dialog has to take over the running
    // session's state and not wait for its own switch.
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost)));
    QlUINotebookShareController dialog(m_session.get(), [this] { return tool().get(); });
    dialog.setTopicid(dbtest::topicA);
    dialog.show();

    OldPeer old;
    // Version "2.0" falls on the older side, so one notebook may be sent and two may not.
    old.dial(m_session->peerPort(), m_session->token(), QStringLiteral("2.0"));
    ASSERT_TRUE(waitFor([&] { return m_session->bonjourConnected(); }));
    // Once a peer is connected the list of devices gives way to the notebook chooser.
    ASSERT_TRUE(waitFor([&] { return !dialog.peerList()->isVisible(); }));
    // The chooser lists every notebook, the dialog's own first and selected.
    ASSERT_TRUE(waitFor([&] { return !dialog.selectedTopicIds().isEmpty(); }));
    EXPECT_EQ(dialog.selectedTopicIds(), QStringList{dbtest::topicA});
    ASSERT_NE(dialog.topicSelectController(), nullptr);
    EXPECT_TRUE(dialog.topicSelectController()->view()->isVisible());
    const QList<QVariantMap> listed = dialog.topicSelectController()->topicInfoList();
    // The steps below need a second notebook to click on.
    ASSERT_GE(listed.size(), 2);
    EXPECT_EQ(listed.first().value("topicid").toString(), dbtest::topicA);
    QStringList rowTexts;
    // Only visible labels count, since the point is what the user can read in the rows.
    for (QLabel *label : dialog.topicSelectController()->view()->findChildren<QLabel *>())
        if (label->isVisible())
            rowTexts << label->text();
    EXPECT_TRUE(rowTexts.contains(QStringLiteral("Alpha"))) << "the dialog's notebook is named, not offered as new";
    EXPECT_TRUE(rowTexts.contains(QStringLiteral("Beta")));
    EXPECT_TRUE(dialog.sendButton()->isEnabled());
    for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
        if (b->isVisible()) {
            EXPECT_FALSE(b->accessibleName().isEmpty()) << b->metaObject()->className() << " " << b->text().toStdString();
        }
    // The address box shows the address the running session is bound to, although nobody picked it
    // in this dialog.
    EXPECT_EQ(dialog.findChild<QComboBox *>()->currentData().toString(), QStringLiteral("127.0.0.1"));
    bool fingerprintShown = false;
    // Name and certificate have to stand in the same label, so that the user can tell whose
    // certificate it is.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        fingerprintShown |= label->text().contains(QStringLiteral("old tablet")) && label->text().contains(QStringLiteral("Certificate"));
    EXPECT_TRUE(fingerprintShown);
    saveShot(&dialog, "send-dialog-connected.png");

    // Two notebooks (a click adds the second) to a "2.0" peer: a notice, nothing sent.
    const int framesBefore = int(old.frames.size());
    ASSERT_TRUE(clickNotebookRow(dialog, dbtest::topicB));
    ASSERT_EQ(dialog.selectedTopicIds().size(), 2);
    saveShot(&dialog, "send-dialog-two-notebooks.png");
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.lastNotice().isEmpty());
    // That nothing arrives cannot be waited for, so a frame sent by mistake is given 200 ms to
    // show up before the counts are compared.
    QTest::qWait(200);
    EXPECT_EQ(old.frames.size(), framesBefore) << "nothing is sent";

    // Clicking both off leaves nothing to send: "Send" is disabled.
    ASSERT_TRUE(clickNotebookRow(dialog, dbtest::topicA));
    // A click on a selected row takes it out again, so after the second click none is left.
    ASSERT_TRUE(clickNotebookRow(dialog, dbtest::topicB));
    EXPECT_TRUE(dialog.selectedTopicIds().isEmpty());
    EXPECT_FALSE(dialog.sendButton()->isEnabled());
    // Called directly, past the disabled button: the method itself also has to cope with an empty
    // selection.
    EXPECT_EQ(dialog.shareNotebook(), Kind::Nothing);

    // One notebook: the older offer, with the export offered under its name.
    ASSERT_TRUE(clickNotebookRow(dialog, dbtest::topicA));
    EXPECT_EQ(dialog.selectedTopicIds(), QStringList{dbtest::topicA});
    QSignalSpy sent(&dialog, &QlUINotebookShareController::notebooksSent);
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    // The size counts all frames since the dial, not since the click, and the offer is the one
    // that came last.
    ASSERT_TRUE(waitFor([&] { return old.frames.size() >= 2; }));
    const PeerFrame::Frame offer = old.frames.last();
    EXPECT_EQ(offer.tag, QStringLiteral("QL1"));
    // The payload of this frame is a JSON object; it describes the export, which the peer then
    // fetches over HTTP.
    const QJsonObject o = QJsonDocument::fromJson(offer.payload.toUtf8()).object();
    EXPECT_EQ(o.value("message").toString(), QStringLiteral("share_notebook"));
    EXPECT_EQ(o.value("currentversion").toString(), QStringLiteral("1.0"));
    // The peer builds the file name from two fields of the offer: name N and guid G give
    // N_G.corvanelles. The server has to offer the export under exactly that name.
    const QString name = o.value("sharename").toString() + "_" + o.value("share_guid").toString() + ".corvanelles";
    // The name is percent-encoded because a notebook's title may hold characters that cannot stand
    // in a request line.
    const RawResponse file = get(port(), "/topics/" + QUrl::toPercentEncoding(name) + "?t=" + token());
    EXPECT_EQ(file.status, 200);
    // The size promised in the offer has to be that of the file really served.
    EXPECT_EQ(file.body.size(), o.value("share_filesize").toInteger());
    ASSERT_EQ(o.value("bookfiles").toArray().size(), 1); // the PDF; the missing main document left out
    EXPECT_EQ(o.value("bookfiles").toArray().at(0).toObject().value("md5").toString(), m_pdfIdentity);

    // Disconnect returns to the search state.
    dialog.breakConnection();
    ASSERT_TRUE(waitFor([&] { return dialog.peerList()->isVisible(); }));
    EXPECT_FALSE(dialog.sendButton()->isEnabled());
}

// The upload page is for browsers: its switch opens the library's pages and the file manager
// on the one address it shows, and no listener a nearby device pairs or fetches through until
// the user comes to the pairing dialog.
TEST_F(NotebookShareDialog, TheUploadPageOpensOnlyWhatABrowserReaches)
{
    QlUIWifiViewController page(m_session.get());
    page.show();
    page.sharingSwitch()->click();
    ASSERT_TRUE(m_session->isOn()) << m_session->lastError().toStdString();
    EXPECT_NE(m_session->httpPort(), 0);
    EXPECT_NE(m_session->fileManagerPort(), 0);
    // A port of 0 means that the listener is not open.
    EXPECT_EQ(m_session->peerPort(), 0) << "the peer listener is open";
    EXPECT_EQ(m_session->peerHttpsPort(), 0) << "the server paired devices fetch from is open";
    // Which address the page picks depends on the machine. With a network address, a connection
    // over loopback has to fail; with loopback itself that proves nothing, so the server is asked
    // instead whether it names a peer port.
    if (!m_session->address().isLoopback()) {
        // Bound to the address shown, not to every interface.
        QTcpSocket loopback;
        loopback.connectToHost(QHostAddress(QHostAddress::LocalHost), m_session->httpPort());
        EXPECT_FALSE(loopback.waitForConnected(2000)) << "reached over loopback";
    } else {
        const RawResponse peer =
            rawRequest(m_session->httpPort(), "GET /peer?t=" + token() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(QJsonDocument::fromJson(peer.body).object().value("peerPort").toInt(), 0);
    }

    // Opening the dialog is enough to add the listeners for pairing to the session that is already
    // on; its switch is not pressed, yet it has to show the state.
    QlUINotebookShareController dialog(m_session.get(), [this] { return tool().get(); });
    dialog.show();
    EXPECT_NE(m_session->peerPort(), 0) << "pairing needs the peer listener";
    EXPECT_NE(m_session->peerHttpsPort(), 0);
    EXPECT_TRUE(dialog.sharingSwitch()->isChecked());

    // Turned off from the upload page, which also has to close the listeners that the dialog
    // brought in.
    page.sharingSwitch()->click();
    EXPECT_FALSE(m_session->isOn());
    EXPECT_EQ(m_session->peerPort(), 0);
    EXPECT_EQ(m_session->httpPort(), 0);
    EXPECT_EQ(m_session->fileManagerPort(), 0);
}

TEST_F(NotebookShareDialog, TheUploadPageShowsTheAddressAndFollowsAnUpload)
{
    QlUIWifiViewController page(m_session.get());
    page.show();
    EXPECT_FALSE(page.sharingSwitch()->isChecked());
    EXPECT_FALSE(page.qrLabel()->isVisible());
    // Turned on through the session and not through the page's switch, so the switch, address and
    // QR code have to follow the session.
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost)));
    EXPECT_TRUE(page.sharingSwitch()->isChecked());
    EXPECT_EQ(page.ipLabel()->text(), m_session->pairingUrl());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(page.ipLabel())
                    ->text(QAccessible::Name)
                    .contains(m_session->pairingUrl()));
    EXPECT_TRUE(page.qrLabel()->isVisible());
    for (QWidget *w : page.findChildren<QWidget *>())
        if (qobject_cast<QAbstractButton *>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty());
        }
    saveShot(&page, "upload-page-on.png");

    // Both spies exist before the request, as the whole upload is over by the time rawRequest
    // returns its reply.
    QSignalSpy progress(m_session.get(), &SharingSession::uploadProgress);
    QSignalSpy finished(m_session.get(), &SharingSession::uploadFinished);
    // The file has 300 * 1024 = 307200 bytes; the body is larger, because the boundary lines and
    // part headers are added around it.
    const QByteArray body = multipartBody("b1", "Slides.pdf", QByteArray(300 * 1024, 'p'));
    const RawResponse r = rawRequest(port(), "POST /index.html?t=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             "Content-Type: multipart/form-data; boundary=b1\r\nContent-Length: " +
                                                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(r.status, 200);
    ASSERT_FALSE(progress.isEmpty());
    // Progress counts the bytes of the request body, wrapping included, and not those of the file.
    // At the end the bytes done equal the total.
    EXPECT_EQ(progress.last().at(0).toLongLong(), body.size());
    EXPECT_EQ(progress.last().at(1).toLongLong(), body.size());
    ASSERT_EQ(finished.size(), 1);
    // The file lands in the documents folder under the name the browser gave, and the signal
    // reports its full path.
    EXPECT_EQ(finished.at(0).at(0).toStringList(), QStringList{QDir(m_documents).filePath("Slides.pdf")});
    EXPECT_FALSE(page.uploadingProgress()->isVisible());

    // An upload the browser gives up half-way: shown under way, then no more.
    QTcpSocket cut;
    cut.connectToHost(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(cut.waitForConnected(5000));
    const QByteArray whole = "POST /index.html?t=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: multipart/form-data; boundary=b1\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The header promises the whole body but only half of the request is written, so the server
    // goes on waiting and the progress stays on show until the connection is cut.
    cut.write(whole.left(whole.size() / 2));
    ASSERT_TRUE(waitFor([&] { return page.uploadingProgress()->isVisible(); }));
    // The file is named beside the share done.
    ASSERT_TRUE(waitFor([&] { return page.uploadingLabel()->text().contains(QLatin1String("Slides.pdf")); }))
        << page.uploadingLabel()->text().toStdString();
    saveShot(&page, "upload-page-uploading.png");
    // Drops the connection at once instead of closing it in an orderly way, like a browser that
    // goes away.
    cut.abort();
    // No uploadFinished for a complete file can hide the bar here; the page has to notice the
    // broken upload by itself.
    ASSERT_TRUE(waitFor([&] { return !page.uploadingProgress()->isVisible(); }, 20000));
    saveShot(&page, "upload-page-after-cut.png");

    // The other direction of the link: now the page's switch has to turn the session off.
    page.sharingSwitch()->setChecked(false);
    EXPECT_FALSE(m_session->isOn());
    EXPECT_FALSE(page.qrLabel()->isVisible());
}
