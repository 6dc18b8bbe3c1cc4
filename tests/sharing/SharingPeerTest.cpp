// SPDX-License-Identifier: AGPL-3.0-or-later
// Two sharing stacks with their own stores pair over loopback and pass notebooks with their
// documents; unpaired peers are refused.
#include "SharingFixture.h"
#include "SharingTestSupport.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <sharing/PeerFrame.h>
#include <sharing/PeerLink.h>
#include <sharing/TransferProgressOverlay.h>

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

using namespace sharingtest;

namespace {

class FakePrompts final : public SharingPrompts
{
public:
    bool acceptOffer(const QString &shareName) override
    {
        offers << shareName;
        return accept;
    }
    ImportChoice replaceOrMerge(const QStringList &titles) override
    {
        asked << titles;
        return choice;
    }
    void showError(const QString &message) override { errors << message; }

    bool accept = true;
    ImportChoice choice = ImportChoice::Replace;
    QStringList offers, asked, errors;
};

// What the window showed each time a transfer's progress changed.
struct ProgressSeen
{
    QString text;
    qint64 received = 0, expected = 0;
    bool oneOverlay = false;     // exactly one overlay over the host, the transfer's
    bool lowerHalf = false;      // the host's width, from half its height down
    bool takesInput = true;
    bool determinate = false;
    double fraction = 0;
    QString accessibleName;      // of its progress bar
    QAccessible::Role role = QAccessible::NoRole;
};

// A stand-in for the window's root view the progress shows over.
class ProgressHost
{
public:
    explicit ProgressHost(NotebookTransfer *transfer)
        : m_transfer(transfer)
    {
        m_host.resize(640, 480);
        auto *layout = new QVBoxLayout(&m_host);
        auto *library = new QLabel(QStringLiteral("Library"), &m_host);
        library->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        library->setStyleSheet(QStringLiteral("background: #f4f1ea; font-size: 20px; padding: 24px;"));
        layout->addWidget(library);
        m_host.show();
        transfer->setProgressHost([this] { return &m_host; });
        QObject::connect(transfer, &NotebookTransfer::progressChanged, &m_host,
                         [this, transfer](const QString &text, qint64 received, qint64 expected) {
            ProgressSeen s;
            s.text = text;
            s.received = received;
            s.expected = expected;
            const QList<TransferProgressOverlay *> overlays = overlaysShown();
            TransferProgressOverlay *o = transfer->progressOverlay();
            s.oneOverlay = overlays.size() == 1 && overlays.first() == o && o->isVisible();
            if (o) {
                s.lowerHalf = o->geometry() == QRect(0, 240, 640, 240);
                s.takesInput = !o->testAttribute(Qt::WA_TransparentForMouseEvents);
                s.determinate = o->isDeterminate();
                s.fraction = o->fraction();
                s.accessibleName = o->progressBar()->accessibleName();
                if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o->progressBar()))
                    s.role = a->role();
                if (!s.determinate)
                    saveShot(text, "waiting");
                else if (received == expected)
                    saveShot(text, "done");
            }
            seen.append(s);
        });
    }
    ~ProgressHost() { m_transfer->setProgressHost({}); }
    QList<TransferProgressOverlay *> overlaysShown() const
    {
        return m_host.findChildren<TransferProgressOverlay *>();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const ProgressSeen &s : seen)
            if (out.isEmpty() || out.last() != s.text)
                out << s.text;
        return out;
    }
    QList<ProgressSeen> seen;

private:
    // CORVANELLE_SCREENSHOT_DIR=<folder> keeps a picture of each overlay as it shows, and once
    // its request is complete.
    void saveShot(const QString &text, const char *state)
    {
        const QByteArray dir = qgetenv("CORVANELLE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QString name = text;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        m_host.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/transfer-progress-") + name +
                           QLatin1Char('-') + QLatin1String(state) + QStringLiteral(".png"));
    }
    NotebookTransfer *m_transfer;
    QWidget m_host;
};

} // namespace

class SharingPeers : public SharingFixture
{
protected:
    void SetUp() override
    {
        SharingFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(m_folders.filePath(QStringLiteral("B/Documents"))));
        m_storeB = dbtest::openNotebookStore(m_folders.filePath(QStringLiteral("B/Corvanelles.sqlite")));
        ASSERT_TRUE(m_storeB);
        auto ctx = store::Context::create(m_storeB);
        ASSERT_TRUE(ctx.ok());
        m_contextB = std::move(ctx.value());
        m_toolB = QlModelTool::sharedInstanceWith(m_contextB.get());
        m_sessionB = std::make_unique<SharingSession>();
        m_sessionB->setLibrary(libraryOf(m_toolB.get(), m_folders.filePath(QStringLiteral("B"))));
        m_sessionB->setPorts(0, 0);
        m_sessionB->setGraceMs(0);
        m_sessionB->setDeviceName(QStringLiteral("B-desk"));
        m_session->setDeviceName(QStringLiteral("A-desk"));
        m_sessionB->transfer()->setPrompts(&m_prompts);
        ASSERT_TRUE(m_sessionB->turnOn(QHostAddress(QHostAddress::LocalHost)));
    }
    void TearDown() override
    {
        m_sessionB.reset();
        m_toolB.reset();
        m_contextB.reset();
        m_storeB.reset();
        SharingFixture::TearDown();
    }

    bool pair()
    {
        m_sessionB->connectToPeer(m_session->pairingUrl());
        return waitFor([&] { return m_session->bonjourConnected() && m_sessionB->bonjourConnected(); });
    }

    FakePrompts m_prompts;
    std::shared_ptr<store::Store> m_storeB;
    std::shared_ptr<store::Context> m_contextB;
    std::shared_ptr<QlModelTool> m_toolB;
    std::unique_ptr<SharingSession> m_sessionB;
};

TEST_F(SharingPeers, PairedPeersPassANotebookWithItsDocument)
{
    ASSERT_TRUE(pair());
    EXPECT_EQ(m_session->friendBonjourName(), QStringLiteral("B-desk"));
    EXPECT_EQ(m_sessionB->friendBonjourName(), QStringLiteral("A-desk"));
    EXPECT_EQ(m_sessionB->bonjourVersion(), QStringLiteral("2.1"));

    QSignalSpy finished(m_sessionB->transfer(), &NotebookTransfer::finished);
    QSignalSpy documents(m_sessionB->transfer(), &NotebookTransfer::documentReceived);
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicA}, QStringLiteral("Sending 1 notebooks")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    EXPECT_EQ(m_prompts.offers, QStringList{QStringLiteral("Sending 1 notebooks")});
    EXPECT_TRUE(m_prompts.asked.isEmpty()); // nothing to replace on B

    QlTopic *copy = m_toolB->getTopicFromId(dbtest::topicA);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), QStringLiteral("Alpha"));
    EXPECT_EQ(copy->booklist(), m_pdfIdentity);
    EXPECT_EQ(m_toolB->getTopicNotes(dbtest::topicA).size(), tool()->getTopicNotes(dbtest::topicA).size());

    // The PDF came over and keeps its identity; the main document, missing on A, was skipped.
    ASSERT_EQ(documents.size(), 1);
    const QString received = documents.at(0).at(0).toString();
    EXPECT_TRUE(received.startsWith(m_folders.filePath(QStringLiteral("B/Documents/"))));
    EXPECT_TRUE(QlDocIdentity::isEqualToMd5(QlDocIdentity::BookMd5FromPath(received), m_pdfIdentity));

    // Offered again: B is asked once whether to replace; cancelled, nothing is fetched.
    m_prompts.choice = ImportChoice::Cancel;
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicA}, QStringLiteral("again")));
    ASSERT_TRUE(waitFor([&] { return m_prompts.asked.size() == 1; }));
    EXPECT_EQ(m_prompts.asked, QStringList{QStringLiteral("Alpha")});
    EXPECT_FALSE(m_sessionB->transfer()->isBusy());
}

TEST_F(SharingPeers, AnOlderPeerOfferIsFetchedByNameAndAnswered)
{
    ASSERT_TRUE(pair());
    QSignalSpy finished(m_sessionB->transfer(), &NotebookTransfer::finished);
    QSignalSpy imported(m_sessionB->transfer(), &NotebookTransfer::notebookImported);
    ASSERT_TRUE(m_session->sendNotebookToOlderPeer(dbtest::topicA));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported.at(0).at(0).toString(), dbtest::topicA);
    EXPECT_NE(m_toolB->getTopicFromId(dbtest::topicA), nullptr);
    EXPECT_EQ(m_prompts.offers, QStringList{QStringLiteral("Alpha")});
    EXPECT_TRUE(QDir(m_folders.filePath(QStringLiteral("B/Documents"))).entryList({QStringLiteral("*.pdf")}).size() == 1);
}

TEST_F(SharingPeers, AnOlderPeerOfferHandsItsDocumentsToTheImporterAndIsAnsweredOnlyWhenImported)
{
    ASSERT_TRUE(pair());
    NotebookTransfer *transfer = m_sessionB->transfer();
    struct Taken
    {
        QString path, topicid, identity;
    };
    QList<Taken> taken;
    transfer->setDocumentImporter([&](const QString &path, const QString &topicid) {
        taken.append({path, topicid, QlDocIdentity::BookMd5FromPath(path)});
        return true;
    });
    QSignalSpy finished(transfer, &NotebookTransfer::finished);
    QSignalSpy received(transfer, &NotebookTransfer::offeredNotebookReceived);
    QSignalSpy answered(transfer, &NotebookTransfer::answerPeer);
    ASSERT_TRUE(m_session->sendNotebookToOlderPeer(dbtest::topicA));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    // The document reached the importer under its own name, bound to the offered notebook;
    // the transfer's copy is gone and nothing was placed beside the importer's.
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.at(0).topicid, dbtest::topicA);
    EXPECT_EQ(QFileInfo(taken.at(0).path).fileName(), m_pdfName);
    EXPECT_TRUE(QlDocIdentity::isEqualToMd5(taken.at(0).identity, m_pdfIdentity));
    EXPECT_FALSE(QFile::exists(taken.at(0).path));
    EXPECT_TRUE(QDir(m_folders.filePath(QStringLiteral("B/Documents"))).entryList({QStringLiteral("*.pdf")}).isEmpty());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), dbtest::topicA);
    EXPECT_EQ(received.at(0).at(1).toInt(), 1);
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.at(0).at(0).toString(), QStringLiteral("share_notebook_succeeded"));

    // A notebook that does not import: its documents are not fetched and the peer is not told
    // of a success.
    transfer->setImporter([](const QString &, bool) { return QString(); });
    taken.clear();
    ASSERT_TRUE(m_session->sendNotebookToOlderPeer(dbtest::topicA));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 20000));
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(answered.size(), 1);
}

TEST_F(SharingPeers, CertificatesArePinnedAtPairing)
{
    ASSERT_TRUE(pair());
    // Both ends see the other's certificate, to compare on screen.
    EXPECT_EQ(m_sessionB->peerFingerprint(), m_session->identity().fingerprint());
    EXPECT_EQ(m_session->peerFingerprint(), m_sessionB->identity().fingerprint());
    EXPECT_EQ(m_session->identity().fingerprint().size(), 64);

    // A fetch from a server that shows another certificate than the pinned one is cut off
    // before the code is sent, and nothing is imported.
    NotebookTransfer::Peer wrong{QHostAddress(QHostAddress::LocalHost), m_session->peerHttpsPort(),
                                 m_session->token(), QString(64, QLatin1Char('0'))};
    m_sessionB->transfer()->setPeer(wrong);
    QSignalSpy finished(m_sessionB->transfer(), &NotebookTransfer::finished);
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicA}, QStringLiteral("one")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    EXPECT_EQ(m_toolB->getTopicFromId(dbtest::topicA), nullptr);
    EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());

    // Later, another program at the same address with another certificate is refused.
    m_sessionB->setupForNewGame();
    ASSERT_TRUE(waitFor([&] { return !m_session->bonjourConnected(); }));
    QTemporaryDir other;
    SharingSession impostor;
    impostor.setIdentity(SharingIdentity::loadOrCreate(other.filePath(QStringLiteral("id"))));
    ASSERT_TRUE(impostor.identity().isValid());
    ASSERT_NE(impostor.identity().fingerprint(), m_session->identity().fingerprint());
    impostor.setLibrary(libraryOf(tool().get(), m_folders.filePath(QStringLiteral("C"))));
    impostor.setPorts(0, 0);
    impostor.setGraceMs(0);
    ASSERT_TRUE(impostor.turnOn(QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy failed(m_sessionB.get(), &SharingSession::pairingFailed);
    m_sessionB->connectToPeer(impostor.pairingUrl());
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
    EXPECT_FALSE(m_sessionB->bonjourConnected());
}

TEST_F(SharingPeers, UnpairedAndWrongCodePeersAreRefused)
{
    // A wrong code in the pairing address: the peer endpoint refuses it.
    QSignalSpy failed(m_sessionB.get(), &SharingSession::pairingFailed);
    QString url = m_session->pairingUrl();
    url.chop(32);
    url += QString(32, QLatin1Char('0'));
    m_sessionB->connectToPeer(url);
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
    EXPECT_FALSE(m_sessionB->bonjourConnected());

    // A dialler straight at the peer listener whose first frame lacks A's code is cut off.
    QSslSocket raw;
    raw.setSslConfiguration(m_session->identity().clientConfiguration());
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_session->peerPort());
    ASSERT_TRUE(waitFor([&] { return raw.isEncrypted(); }));
    PeerFrame::Announcement a;
    a.address = QStringLiteral("127.0.0.1");
    a.version = QStringLiteral("2.1");
    a.yourToken = QString(32, QLatin1Char('1'));
    raw.write(PeerFrame::encode(PeerFrame::kAnnouncementTag, a.payload()));
    ASSERT_TRUE(waitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(m_session->bonjourConnected());

    // A plain connection to the peer listener gets no further than the handshake.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, m_session->peerPort());
    ASSERT_TRUE(waitFor([&] { return plain.state() == QAbstractSocket::ConnectedState; }));
    plain.write(PeerFrame::encode(PeerFrame::kAnnouncementTag, a.payload()));
    ASSERT_TRUE(waitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 15000));
    EXPECT_FALSE(m_session->bonjourConnected());

    // Sharing off on B: nothing can be paired.
    m_sessionB->turnOff();
    m_sessionB->connectToPeer(m_session->pairingUrl());
    ASSERT_TRUE(waitFor([&] { return failed.size() == 2; }));

    // Off on A drops a live peer connection.
    ASSERT_TRUE(m_sessionB->turnOn(QHostAddress(QHostAddress::LocalHost)));
    ASSERT_TRUE(pair());
    QSignalSpy closedB(m_sessionB.get(), &SharingSession::connectionClosed);
    m_session->turnOff();
    ASSERT_TRUE(waitFor([&] { return closedB.size() == 1; }));
    EXPECT_FALSE(m_sessionB->bonjourConnected());
}

TEST_F(SharingPeers, AHandOffIsTakenOnlyFromThePairedDevice)
{
    const QString message = QStringLiteral("{\"message\":\"handoff_notebooks\",\"notebooks\":[\"%1\"],"
                                           "\"sharename\":\"Continue Alpha\"}").arg(dbtest::topicA);
    // Not paired yet: refused without a question.
    EXPECT_FALSE(m_sessionB->takeHandOff(message, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(pair());
    QSignalSpy finished(m_sessionB->transfer(), &NotebookTransfer::finished);
    const struct { const char *name; QString body; QString address; } refused[] = {
        {"another device", message, QStringLiteral("192.0.2.1")},
        {"no address", message, QString()},
        {"another kind of message", QStringLiteral("{\"message\":\"share_notebooks\",\"notebooks\":[]}"), QStringLiteral("127.0.0.1")},
        {"not JSON", QStringLiteral("\xff{"), QStringLiteral("127.0.0.1")},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(m_sessionB->takeHandOff(c.body, c.address)) << c.name;
    EXPECT_TRUE(m_prompts.offers.isEmpty());

    ASSERT_TRUE(m_sessionB->takeHandOff(message, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    EXPECT_EQ(m_prompts.offers, QStringList{QStringLiteral("Continue Alpha")});
    EXPECT_NE(m_toolB->getTopicFromId(dbtest::topicA), nullptr);
}

TEST_F(SharingPeers, AFetchedDocumentTakesAFreeNameAndLeavesNoPartBehind)
{
    // B holds another file under the name the PDF comes with: it stays as it is.
    const QDir docsB(m_folders.filePath(QStringLiteral("B/Documents")));
    {
        QFile other(docsB.filePath(m_pdfName));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("%PDF-1.4 not the same document\n");
    }
    ASSERT_TRUE(pair());
    QSignalSpy finished(m_sessionB->transfer(), &NotebookTransfer::finished);
    QSignalSpy documents(m_sessionB->transfer(), &NotebookTransfer::documentReceived);
    ASSERT_TRUE(m_sessionB->transfer()->fetchDocument(m_pdfIdentity));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents.at(0).at(0).toString(), docsB.filePath(QStringLiteral("babel 2.pdf")));
    EXPECT_TRUE(QlDocIdentity::isEqualToMd5(QlDocIdentity::BookMd5FromPath(docsB.filePath(QStringLiteral("babel 2.pdf"))),
                                            m_pdfIdentity));
    QFile kept(docsB.filePath(m_pdfName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("%PDF-1.4 not the same document\n"));
    // The download was written in place under a hidden name and renamed: nothing else is left.
    EXPECT_EQ(docsB.entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("babel 2.pdf"), m_pdfName}));
}

TEST_F(SharingPeers, ANotebooksOfferShowsItsProgressOverTheWindowNotebookByNotebook)
{
    ASSERT_TRUE(pair());
    NotebookTransfer *transfer = m_sessionB->transfer();
    ProgressHost host(transfer);
    QSignalSpy finished(transfer, &NotebookTransfer::finished);
    // B first: k counts the notebooks of the offer, and a notebook's documents carry its number.
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicB, dbtest::topicA}, QStringLiteral("Sending 2 notebooks")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    ASSERT_NE(m_toolB->getTopicFromId(dbtest::topicA), nullptr);
    ASSERT_NE(m_toolB->getTopicFromId(dbtest::topicB), nullptr);

    const QStringList texts = host.texts();
    ASSERT_GE(texts.size(), 3) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.first(), QStringLiteral("Downloading notebook #1"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Downloading notebook #2")));
    // Notebook A (the second) lists the PDF that comes over.
    EXPECT_EQ(texts.last(), QStringLiteral("Downloading books of notebook #2"));
    EXPECT_LT(texts.indexOf(QStringLiteral("Downloading notebook #2")),
              texts.indexOf(QStringLiteral("Downloading books of notebook #2")));
    for (const QString &t : texts)
        EXPECT_TRUE(t == QStringLiteral("Downloading notebook #1") || t == QStringLiteral("Downloading notebook #2") ||
                    t.startsWith(QStringLiteral("Downloading books of notebook #")))
            << t.toStdString();

    QStringList shownIndeterminate, shownDone;
    for (const ProgressSeen &s : host.seen) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(s.oneOverlay);
        EXPECT_TRUE(s.lowerHalf);
        EXPECT_FALSE(s.takesInput);
        EXPECT_EQ(s.accessibleName, s.text);
        EXPECT_EQ(s.role, QAccessible::ProgressBar);
        // Indeterminate until the answer's length is known, then bytes so far over that length.
        EXPECT_EQ(s.determinate, s.expected > 0);
        if (s.expected > 0) {
            EXPECT_NEAR(s.fraction, double(s.received) / s.expected, 0.002);
        }
        if (s.expected < 0 && s.received == 0)
            shownIndeterminate << s.text;
        if (s.expected > 0 && s.received == s.expected)
            shownDone << s.text;
    }
    // Each request showed its overlay without a length first, and its whole body at the end.
    EXPECT_TRUE(shownIndeterminate.contains(QStringLiteral("Downloading notebook #1")));
    EXPECT_TRUE(shownDone.contains(QStringLiteral("Downloading notebook #2")));
    EXPECT_TRUE(shownDone.contains(QStringLiteral("Downloading books of notebook #2")));
    // Gone at the end.
    EXPECT_TRUE(host.overlaysShown().isEmpty());
    EXPECT_EQ(transfer->progressOverlay(), nullptr);

    // A single document picked on the other device's pages shows no notebook progress (the
    // received PDF has no record on B: it is fetched again).
    const auto seenBefore = host.seen.size();
    ASSERT_TRUE(transfer->fetchDocument(m_pdfIdentity));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 20000));
    EXPECT_EQ(host.seen.size(), seenBefore);
}

TEST_F(SharingPeers, TheProgressOverTheWindowGoesWhenAFetchFailsOrIsCancelled)
{
    ASSERT_TRUE(pair());
    NotebookTransfer *transfer = m_sessionB->transfer();
    ProgressHost host(transfer);
    QSignalSpy finished(transfer, &NotebookTransfer::finished);

    // Failing: the server shows another certificate than the pinned one.
    const NotebookTransfer::Peer paired{QHostAddress(QHostAddress::LocalHost), m_session->peerHttpsPort(),
                                        m_session->token(), m_session->identity().fingerprint()};
    NotebookTransfer::Peer wrong = paired;
    wrong.fingerprint = QString(64, QLatin1Char('0'));
    transfer->setPeer(wrong);
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicA}, QStringLiteral("one")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }, 20000));
    EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(host.texts(), QStringList{QStringLiteral("Downloading notebook #1")});
    EXPECT_TRUE(host.overlaysShown().isEmpty());
    EXPECT_EQ(m_prompts.errors.size(), 1);

    // Refused by the server (no such notebook there): gone, and the next notebook still comes.
    transfer->setPeer(paired);
    host.seen.clear();
    const QString missing = QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D");
    const QString offer = QStringLiteral("{\"message\":\"handoff_notebooks\",\"notebooks\":[\"%1\",\"%2\"],"
                                         "\"sharename\":\"two\"}").arg(missing, dbtest::topicB);
    ASSERT_TRUE(m_sessionB->takeHandOff(offer, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }, 20000));
    EXPECT_EQ(host.texts().value(0), QStringLiteral("Downloading notebook #1"));
    EXPECT_TRUE(host.texts().contains(QStringLiteral("Downloading notebook #2")));
    EXPECT_NE(m_toolB->getTopicFromId(dbtest::topicB), nullptr);
    EXPECT_TRUE(host.overlaysShown().isEmpty());

    // Cancelled while the first notebook comes: gone at once, nothing more fetched.
    host.seen.clear();
    bool cancelled = false;
    const QMetaObject::Connection cancelling = QObject::connect(transfer, &NotebookTransfer::progressChanged, transfer, [&] {
        if (!cancelled) {
            cancelled = true;
            QTimer::singleShot(0, transfer, [transfer] { transfer->cancel(); });
        }
    });
    ASSERT_TRUE(m_session->sendNotebooks({dbtest::topicC, dbtest::topicA}, QStringLiteral("again")));
    ASSERT_TRUE(waitFor([&] { return cancelled && !transfer->isBusy(); }, 20000));
    EXPECT_EQ(transfer->progressOverlay(), nullptr);
    EXPECT_TRUE(host.overlaysShown().isEmpty());
    waitFor([] { return false; }, 300); // the wait is the check: no later text
    EXPECT_EQ(host.texts(), QStringList{QStringLiteral("Downloading notebook #1")});
    EXPECT_EQ(m_toolB->getTopicFromId(dbtest::topicC), nullptr);
    QObject::disconnect(cancelling);
}

TEST_F(SharingPeers, SilentDiallersHoldNoSlotAndArePutOffSoon)
{
    m_session->turnOff();
    m_session->setUnpairedDeadlineMs(1500);
    ASSERT_TRUE(m_session->turnOn(QHostAddress(QHostAddress::LocalHost)));

    // One client finishes its handshake and says nothing; another never even starts one.
    QSslSocket silent;
    silent.setSslConfiguration(m_session->identity().clientConfiguration());
    silent.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_session->peerPort());
    ASSERT_TRUE(waitFor([&] { return silent.isEncrypted(); }));
    QTcpSocket mute;
    mute.connectToHost(QHostAddress::LocalHost, m_session->peerPort());
    ASSERT_TRUE(waitFor([&] { return mute.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitFor([&] { return m_session->unpairedPeers() == 1; }));

    // The device that holds the code pairs meanwhile.
    ASSERT_TRUE(pair());
    EXPECT_EQ(m_session->friendBonjourName(), QStringLiteral("B-desk"));

    // Both silent ones are cut after their short deadline; the pairing stays.
    ASSERT_TRUE(waitFor([&] {
        return silent.state() == QAbstractSocket::UnconnectedState && mute.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(m_session->unpairedPeers(), 0);
    EXPECT_TRUE(m_session->bonjourConnected());

    // While paired, a further dialler is refused at once, and so is a flood from one address.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 20; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, m_session->peerPort());
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(flood.begin(), flood.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }));
    EXPECT_TRUE(m_session->bonjourConnected());
}
