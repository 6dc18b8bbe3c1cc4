// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUINotebookShareController.h"

#include "QlUITopicSelectController.h"
#include "QlUIWifiViewController.h"

#include <app/AppDelegate.h>
#include <app/AppDocuments.h>
#include <app/AppPrompts.h>
#include <app/CheckNotify.h>
#include <app/DocumentHooks.h>
#include <app/DocumentImport.h>
#include <app/QlPanes.h>
#include <app/QlWindow.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <model/QlTopic.h>
#include <platform/ui/VirtualTableView.h>
#include <sharing/NotebookTransfer.h>
#include <sharing/PeerFrame.h>
#include <sharing/QrCode.h>
#include <sharing/SharingSession.h>
#include <studytools/LocalShareHooks.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The name is written on each call, but the description only when one is given, so a call without
// a description leaves the earlier one in place. A caller that needs an old description gone has
// to pass a new one, as shareModeChanged does when sharing goes off.
void nameControl(QWidget *w, const QString &name, const QString &description = {})
{
    w->setAccessibleName(name);
    if (!description.isEmpty())
        w->setAccessibleDescription(description);
}

// A label named for a screen reader reads its name in place of its text: what it shows goes
// into its description too, or a status such as a refused pairing code is never heard.
void showText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setAccessibleDescription(text);
}

// Received offers asked through the shell's alerts.
class ShellSharingPrompts final : public SharingPrompts
{
public:
    // True only for the first button. Decline, and the -1 that run gives when there are no
    // prompts, both refuse the offer.
    bool acceptOffer(const QString &shareName) override
    {
        AlertRequest ask;
        ask.title = QObject::tr("Receive notebooks?");
        // The share name is the other device's text, so it is cut to 200 characters to keep the
        // alert readable.
        ask.message = QObject::tr("A nearby device offers \"%1\".").arg(shareName.left(200));
        ask.buttons = {QObject::tr("Receive"), QObject::tr("Decline")};
        return run(ask) == 0;
    }
    ImportChoice replaceOrMerge(const QStringList &titles) override
    {
        AlertRequest ask;
        ask.title = QObject::tr("Notebook exists");
        // The separator closes one quotation and opens the next, inside the outer quotes of the
        // message: the titles A and B read as "A", "B" exists already. The joined text is cut at
        // 400 characters, so with many titles the last one shown may be incomplete.
        ask.message = QObject::tr("\"%1\" exists already. Replace it with the received one, or merge the two?")
                          .arg(titles.join(QStringLiteral("\", \"")).left(400));
        ask.buttons = {QObject::tr("Replace"), QObject::tr("Merge"), QObject::tr("Cancel")};
        // The cases follow the order of ask.buttons, so moving a button means moving its case. The
        // default takes Cancel as well as -1, so an alert that could not be asked neither replaces
        // nor merges.
        switch (run(ask)) {
        case 0: return ImportChoice::Replace;
        case 1: return ImportChoice::Merge;
        default: return ImportChoice::Cancel;
        }
    }
    void showError(const QString &message) override
    {
        AlertRequest ask;
        ask.title = QObject::tr("Network problem");
        ask.message = message;
        ask.buttons = {QObject::tr("OK")};
        run(ask);
    }
    // Same rule as acceptOffer: only the first button allows, and an alert that could not run
    // counts as a refusal.
    bool allowContinuation(const QString &peerName) override
    {
        AlertRequest ask;
        ask.title = QObject::tr("Continue on the other device?");
        ask.message = QObject::tr("%1 asks to continue this notebook. It then fetches the notebook from this "
                                  "computer over the paired connection.")
                          .arg(peerName.left(200));
        ask.buttons = {QObject::tr("Allow"), QObject::tr("Refuse")};
        return run(ask) == 0;
    }

private:
    // Gives the position of the chosen button in ask.buttons, or -1 when there is no application
    // object or it has no prompts. The callers in this class read -1 as a refusal, so it must
    // never become a valid button position.
    static int run(const AlertRequest &ask)
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        return app && app->prompts() ? app->prompts()->runAlert(ask) : -1;
    }
};

// One object without state serves the sessions of all windows. Being a function static it is made
// on first use and lives until the program ends, so the address handed to a transfer stays valid.
ShellSharingPrompts &shellSharingPrompts()
{
    static ShellSharingPrompts prompts;
    return prompts;
}

// What a received notebook changes reaches the window as after any import; the documents of
// an older-kind offer join its notebook, which the window's board then shows.
void receiveIntoWindow(NotebookTransfer *transfer, QWidget *window)
{
    // The callbacks below are stored in the transfer and may run long after this function returns.
    // The guarded pointer turns null when the window is destroyed, which each of them has to allow
    // for.
    const QPointer<QWidget> guard(window);
    // Looks the root controller up at each call rather than once, so a root made or replaced after
    // the session was set up is found. It falls back to the window itself, and to null when the
    // window is gone.
    const auto rootOf = [guard]() -> QObject * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QObject *root = app && guard ? app->rootViewController(guard) : nullptr;
        return root ? root : guard.data();
    };
    // A notebooks offer's progress shows over the root view, else over the window.
    transfer->setProgressHost([guard, rootOf]() -> QWidget * {
        if (!guard)
            return nullptr;
        auto *root = qobject_cast<QlRootController *>(rootOf());
        return root && root->view() ? root->view() : guard.data();
    });
    // A document that arrives after the window has gone is reported as not imported, since the
    // import needs the window.
    transfer->setDocumentImporter([guard](const QString &path, const QString &topicid) {
        return guard && bool(DocumentImport::importBook(path, topicid, guard, 0));
    });
    // The transfer is also the context object of the connection, so the handler goes away with it.
    QObject::connect(transfer, &NotebookTransfer::notebookImported, transfer, [rootOf](const QString &topicid) {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), rootOf(),
                                                                  {{QStringLiteral("topicid"), topicid}});
    });
    QObject::connect(transfer, &NotebookTransfer::offeredNotebookReceived, transfer,
                     [guard, rootOf](const QString &topicid, int documents) {
        AppDelegate *app = AppDelegate::sharedInstance();
        // The shared pointer is held to the end of the handler, so the model tool and the topic
        // read from it below stay alive through the board changes and notifications.
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (!guard || !app || !tool)
            return;
        // The document list is filled again only when documents came with the notebook, and only
        // if the root offers that interface. With a plain window as fallback the cast gives null
        // and the step is skipped.
        if (documents > 0)
            if (auto *opening = dynamic_cast<QlRootDocumentOpening *>(rootOf()))
                opening->populate();
        if (QlStudyBoard *board = app->zizidozevuController(guard)) {
            const int index = tool->contextIndexFromTopicId(topicid);
            // A board showing another context, or another notebook of this one, goes back to its
            // root first.
            if (!board->isViewHidden() && (board->contextIndex() != index || board->currTopic() != topicid))
                board->goRoot(QVariant(false));
            board->setContextIndex(index);
        }
        QlTopic *topic = tool->getTopicFromId(topicid);
        // Posted last, when the board already stands in the right context. An unknown topic sends
        // an empty bookmd5 rather than stopping the change.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ChangeCurrentTopic"), rootOf(),
            {{QStringLiteral("topicid"), topicid},
             {QStringLiteral("bookmd5"), topic ? topic->localbookmd5() : QString()}});
    });
}

// The board's continuation command answered by the window's sharing.
class WindowShareAnswerer final : public LocalShareAnswerer
{
public:
    bool canAnswer(QlWindow *window) const override
    {
        // Only a session that exists can be on; none is made for the question.
        auto *session = window ? window->findChild<SharingSession *>(QStringLiteral("sharingSession"),
                                                                     Qt::FindDirectChildrenOnly)
                               : nullptr;
        return session && session->canAnswerContinuation();
    }
    // Unlike canAnswer, this may create the window's session and give it its library, because the
    // user has now asked for the continuation.
    bool answerContinuation(QlWindow *window) override
    {
        SharingSession *session = window ? QlUINotebookShareController::sessionOfWindow(window) : nullptr;
        return session && session->answerContinuation();
    }
};

} // namespace

// Sets a window's session up on the first request and just returns it later. A library with its
// tool filled in is the mark that this was done; without that test each call would connect the
// import and continuation handlers once more, and one received notebook would be announced several
// times. The result can be null, which the dialog checks wherever it uses its session.
SharingSession *QlUINotebookShareController::sessionOfWindow(QWidget *window)
{
    SharingSession *session = SharingSession::forWindow(window);
    if (!session || !session->library().tool) {
        SharingLibrary lib;
        // The global instance is asked for at each call instead of being kept, so the session
        // follows when it is replaced. The folders below are different: they are read once, here.
        lib.tool = [] { return QlModelTool::globalInstance().get(); };
        AppDelegate *app = AppDelegate::sharedInstance();
        lib.documentsFolder = app ? app->documentPath() : QString();
        lib.exportFolder = QlStorePaths::processTempFolder(QStringLiteral("sharing-exports"));
        lib.coverFolder = QlStorePaths::mediaCacheFolder();
        lib.importNotebook = [](const QString &path) { return AppDocuments::importNotebookFromStorePath(path); };
        // The signed-in note-service user, asked through the shell's sync services: their
        // stand-in says the service is not available and names nobody.
        lib.userName = [] {
            // Evaluated each time the name is wanted, so signing in or out later is followed. The
            // result is empty unless the service is both available and signed in.
            AppDelegate *app = AppDelegate::sharedInstance();
            if (!app)
                return QString();
            const SyncServices &sync = app->syncServices();
            return sync.isAvailable() && sync.isAuthenticated() ? sync.userName() : QString();
        };
        if (session) {
            // The library goes in before the prompts and handlers, and it is also what makes the
            // next call skip this block.
            session->setLibrary(lib);
            session->transfer()->setPrompts(&shellSharingPrompts());
            receiveIntoWindow(session->transfer(), window);
            // The paired device asks to continue a notebook: the window's board takes the
            // request as a continuation stream and asks through its sharing command.
            QObject::connect(session, &SharingSession::continuationRequested, session, [window] {
                // The window is the sender, so that an observer can tell which window's board is
                // meant.
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ContinuationStreamRequested"), window);
            });
        }
    }
    return session;
}

// Registers the application-wide entry points that open and close this dialog and the upload page.
// They belong to qApp and listen to any sender, so each handler works out the window from the
// notification's object and does nothing when there is none.
void QlUINotebookShareController::install()
{
    static bool installed = false;
    // A second run would add the observers again, and each notification would then be handled
    // twice.
    if (installed)
        return;
    installed = true;
    LocalShareAnswerer::setInstance(std::make_unique<WindowShareAnswerer>());
    NotificationCenter::defaultCenter()->addObserver(
        qApp, QStringLiteral("EvernoteShareTopic"), nullptr, [](const Notification &n) {
            QlWindow *window = CheckNotify::windowOfObject(n.object);
            if (!window)
                return;
            // Each window has at most one dialog, found again by the object name the constructor
            // sets. Closing only hides it, so the lookup returns the same dialog with its
            // connections intact.
            auto *dialog = window->findChild<QlUINotebookShareController *>(
                QStringLiteral("notebookShareController"));
            if (!dialog) {
                dialog = new QlUINotebookShareController(sessionOfWindow(window),
                                                         [] { return QlModelTool::globalInstance().get(); },
                                                         window);
            }
            // The notebook is set before the dialog shows. While a device is connected this
            // already loads the chooser for the new notebook.
            dialog->setTopicid(n.userInfo.value(QStringLiteral("topic")).toString());
            dialog->show();
            dialog->raise();
        });
    // After a send the dialog of that window closes (the panes close their popovers).
    NotificationCenter::defaultCenter()->addObserver(
        qApp, QStringLiteral("ClearNotebookShare"), nullptr, [](const Notification &n) {
            // The dialog posts this itself after a send and is then the sender. Panes post it as
            // well, and for them the dialog is looked up through their window.
            auto *dialog = qobject_cast<QlUINotebookShareController *>(n.object);
            if (!dialog) {
                QlWindow *window = CheckNotify::windowOfObject(n.object);
                dialog = window ? window->findChild<QlUINotebookShareController *>(
                                      QStringLiteral("notebookShareController"))
                                : nullptr;
            }
            // Hiding runs hideEvent, which makes the chooser start afresh at the next opening.
            if (dialog)
                dialog->hide();
        });
    // The upload page, for a browser on another device.
    NotificationCenter::defaultCenter()->addObserver(
        qApp, QStringLiteral("BookShareByWifi"), nullptr, [](const Notification &n) {
            QlWindow *window = CheckNotify::windowOfObject(n.object);
            if (!window)
                return;
            // The page is reused by name in the same way, and it shares the window's one session
            // with the dialog, so turning sharing on in either is seen by both.
            auto *page = window->findChild<QlUIWifiViewController *>(QStringLiteral("wifiController"));
            if (!page)
                page = new QlUIWifiViewController(sessionOfWindow(window), window);
            page->show();
            page->raise();
        });
}

// Decides by count first, then by the peer's version, and only for an older peer by count again.
// With 0 selected the result is Nothing for any peer; 3 selected give ToNewerPeer when the version
// takes many notebooks, otherwise TooManyForOlderPeer; 1 selected gives OneToOlderPeer for the
// older kind.
QlUINotebookShareController::ShareKind QlUINotebookShareController::shareKindFor(int selected,
                                                                               const QString &peerVersion)
{
    if (selected <= 0)
        return ShareKind::Nothing;
    if (PeerFrame::versionTakesManyNotebooks(peerVersion))
        return ShareKind::ToNewerPeer;
    return selected == 1 ? ShareKind::OneToOlderPeer : ShareKind::TooManyForOlderPeer;
}

// Has to agree with the row heights reloadPeers sets: the single placeholder row is 80 high and
// each device row 50, so no peers give 80 and three give 150.
int QlUINotebookShareController::peerListHeight(int peers)
{
    return peers <= 0 ? 80 : 50 * peers;
}

QlUINotebookShareController::QlUINotebookShareController(SharingSession *session,
                                                         std::function<QlModelTool *()> tool,
                                                         QWidget *parent)
    : QDialog(parent), m_session(session), m_tool(std::move(tool))
{
    setWindowTitle(tr("Send to a nearby device"));
    // install() finds an existing dialog by this name; changing it in one place only would open a
    // new dialog for each request.
    setObjectName(QStringLiteral("notebookShareController"));
    setAccessibleName(tr("Send notebooks to a nearby device"));
    resize(500, 500);
    auto *layout = new QVBoxLayout(this);

    auto *switchRow = new QHBoxLayout;
    m_switch = new QCheckBox(tr("Share over the local network"), this);
    nameControl(m_switch, tr("Sharing"),
                tr("Lets devices that hold the pairing code reach this library while it is on"));
    m_address = new QComboBox(this);
    nameControl(m_address, tr("Sharing address"), tr("The network connection sharing uses"));
    // The visible text may carry a remark for a loopback address, so the bare address is kept as
    // item data. switchToggled and shareModeChanged work with that data, never with the text.
    if (m_session)
        for (const QHostAddress &a : SharingSession::candidateAddresses())
            m_address->addItem(a.isLoopback() ? tr("%1 (this computer only)").arg(a.toString()) : a.toString(),
                               a.toString());
    switchRow->addWidget(m_switch);
    switchRow->addStretch();
    switchRow->addWidget(m_address);
    layout->addLayout(switchRow);

    m_pairingBox = new QWidget(this);
    auto *pairing = new QHBoxLayout(m_pairingBox);
    pairing->setContentsMargins(0, 0, 0, 0);
    m_qr = new QLabel(m_pairingBox);
    m_qr->setFixedSize(180, 180);
    // The code image is stretched to the fixed square, whatever size it is generated in.
    m_qr->setScaledContents(true);
    nameControl(m_qr, tr("Pairing QR code"), tr("Scan it on the other device"));
    auto *texts = new QVBoxLayout;
    auto *codeTitle = new QLabel(tr("Pairing code"), m_pairingBox);
    QFont bold = codeTitle->font();
    bold.setBold(true);
    codeTitle->setFont(bold);
    m_code = new QLabel(m_pairingBox);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_code->setFont(QFont(QStringLiteral("monospace")));
    nameControl(m_code, tr("Pairing code"));
    m_url = new QLabel(m_pairingBox);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_url->setWordWrap(true);
    nameControl(m_url, tr("Pairing address"));
    auto *ownCertificate = new QLabel(m_pairingBox);
    ownCertificate->setTextFormat(Qt::PlainText);
    ownCertificate->setAccessibleName(tr("This computer's certificate"));
    if (m_session) {
        QString own = m_session->identity().fingerprint().left(16).toUpper();
        // Inserting from the end keeps the positions still to come unchanged. With A1B2C3 the
        // first step, at 4, gives A1B2:C3 and the next, at 2, gives A1:B2:C3. The 16 characters
        // used here become eight pairs.
        for (int i = own.size() - 2; i > 0; i -= 2)
            own.insert(i, QLatin1Char(':'));
        showText(ownCertificate, tr("Certificate %1…").arg(own));
    }
    auto *hint = new QLabel(tr("On the other device, enter this address in its send dialog, or open it in a "
                               "browser there to fetch and upload documents. Turning sharing off voids the code."),
                            m_pairingBox);
    hint->setWordWrap(true);
    texts->addWidget(codeTitle);
    texts->addWidget(m_code);
    texts->addWidget(m_url);
    texts->addWidget(ownCertificate);
    texts->addWidget(hint);
    texts->addStretch();
    pairing->addWidget(m_qr);
    pairing->addLayout(texts, 1);
    layout->addWidget(m_pairingBox);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    // Messages shown here can contain the name of another device, which must not be read as
    // markup.
    m_status->setTextFormat(Qt::PlainText);
    nameControl(m_status, tr("Sharing status"));
    layout->addWidget(m_status);

    m_searchBox = new QWidget(this);
    auto *search = new QVBoxLayout(m_searchBox);
    search->setContentsMargins(0, 0, 0, 0);
    m_netBrowse = new QListWidget(m_searchBox);
    nameControl(m_netBrowse, tr("Devices found"));
    m_netBrowse->setWordWrap(true);
    auto *pairRow = new QHBoxLayout;
    m_pairField = new QLineEdit(m_searchBox);
    m_pairField->setPlaceholderText(tr("Pairing address of the other device"));
    nameControl(m_pairField, tr("Pairing address of the other device"));
    m_connect = new QPushButton(tr("Connect"), m_searchBox);
    nameControl(m_connect, tr("Connect"), tr("Pairs with the device at that address"));
    pairRow->addWidget(m_pairField, 1);
    pairRow->addWidget(m_connect);
    search->addWidget(m_netBrowse);
    search->addLayout(pairRow);
    layout->addWidget(m_searchBox);

    m_connectedBox = new QWidget(this);
    auto *connected = new QHBoxLayout(m_connectedBox);
    connected->setContentsMargins(0, 0, 0, 0);
    m_breakPrompt = new QLabel(m_connectedBox);
    m_breakPrompt->setAlignment(Qt::AlignCenter);
    m_breakPrompt->setTextFormat(Qt::PlainText); // the name comes from the other device
    nameControl(m_breakPrompt, tr("Connected device"));
    m_breakBtn = new QPushButton(tr("Disconnect"), m_connectedBox);
    nameControl(m_breakBtn, tr("Disconnect"), tr("Ends the connection to the other device"));
    auto *browse = new QPushButton(tr("Browse"), m_connectedBox);
    browse->setObjectName(QStringLiteral("browsePeer"));
    nameControl(browse, tr("Browse the other device"), tr("Shows the other device's documents in this window"));
    // The notification goes out first, while the dialog is still open; accept then hides it so
    // that the window behind can show the other device's documents.
    connect(browse, &QPushButton::clicked, this, [this] {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHomeWebView"), this,
                                                                  {{QStringLiteral("friends"), true}});
        accept();
    });
    connected->addWidget(m_breakPrompt, 1);
    connected->addWidget(browse);
    connected->addWidget(m_breakBtn);
    layout->addWidget(m_connectedBox);

    // The notebooks pane's chooser goes here while connected.
    m_chooserSlot = new QWidget(this);
    m_chooserSlot->setObjectName(QStringLiteral("notebooksToSend"));
    nameControl(m_chooserSlot, tr("Notebooks to send"));
    auto *slotLayout = new QVBoxLayout(m_chooserSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chooserSlot, 1);
    // While the chooser slot is hidden this empty item takes the spare height, which keeps the
    // controls together at the top.
    layout->addStretch(0);

    auto *buttons = new QHBoxLayout;
    m_close = new QPushButton(tr("Close"), this);
    nameControl(m_close, tr("Close"));
    m_send = new QPushButton(tr("Send"), this);
    nameControl(m_send, tr("Send"), tr("Offers the selected notebooks to the connected device"));
    m_send->setDefault(true);
    buttons->addWidget(m_close);
    buttons->addStretch();
    buttons->addWidget(m_send);
    layout->addLayout(buttons);

    // toggled also fires when code changes the box, which is why the places that set it from the
    // session's state block its signals.
    connect(m_switch, &QCheckBox::toggled, this, &QlUINotebookShareController::switchToggled);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, [this] { shareNotebook(); });
    connect(m_breakBtn, &QPushButton::clicked, this, &QlUINotebookShareController::breakConnection);
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->connectToPeer(m_pairField->text());
    });
    connect(m_pairField, &QLineEdit::returnPressed, m_connect, &QPushButton::click);
    // Listens to every sender; updateShelfEditSelection sorts out the notifications of other
    // windows.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("UpdateShelfEditSelection"), nullptr,
        [this](const Notification &n) { updateShelfEditSelection(n); });
    connect(m_netBrowse, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString address = item->data(Qt::UserRole).toString();
        // The placeholder row carries no address, so clicking it does nothing.
        if (address.isEmpty())
            return;
        // The code never travels in an advertisement: the user adds the one the device shows.
        m_pairField->setText(address);
        // Focus and cursor are put at the end of the address, so what the user types next is
        // appended to it.
        m_pairField->setFocus();
        m_pairField->setCursorPosition(int(address.size()));
        showText(m_status, tr("Type the pairing code %1 shows after \"t=\"").arg(item->data(Qt::UserRole + 1).toString()));
    });
    PeerDiscovery *discovery = PeerDiscovery::instance();
    connect(discovery, &PeerDiscovery::servicesUpdated, this, &QlUINotebookShareController::setServices);
    connect(discovery, &PeerDiscovery::availabilityChanged, this, &QlUINotebookShareController::reloadPeers);
    // The signal reports only later changes, so the devices already found are taken over here,
    // before reloadPeers builds the first list.
    m_services = discovery->services();
    if (m_session) {
        // Waits 100 ms so that the session has finished its own change before its state is read.
        // With the dialog as context object the timer is dropped if the dialog is destroyed
        // meanwhile.
        const auto later = [this] { QTimer::singleShot(100, this, &QlUINotebookShareController::shareModeChanged); };
        connect(m_session, &SharingSession::connectionOpened, this, later);
        connect(m_session, &SharingSession::connectionClosed, this, later);
        connect(m_session, &SharingSession::stateChanged, this, [this](bool on) {
            // Turned on elsewhere for browsers while this dialog offers pairing.
            if (on && isVisible())
                m_session->openToNearbyDevices();
            shareModeChanged();
        });
        connect(m_session, &SharingSession::pairingFailed, this, [this](const QString &message) {
            showText(m_status, message);
        });
    }
    reloadPeers();
    shareModeChanged();
}

void QlUINotebookShareController::setTopicid(const QString &topicid)
{
    // Stored first, because loadTopics builds its request from it.
    m_topicid = topicid;
    // The chooser shows only while connected; it loads from this notebook when it does.
    if (m_session && m_session->bonjourConnected())
        loadTopics();
}

void QlUINotebookShareController::setServices(const QList<FoundPeer> &peers)
{
    m_services = peers;
    reloadPeers();
    QTimer::singleShot(100, this, &QlUINotebookShareController::shareModeChanged);
}

void QlUINotebookShareController::reloadPeers()
{
    // Clearing deletes the old rows, so no item pointer may be kept across a reload. New rows are
    // added to the list by passing it as their parent.
    m_netBrowse->clear();
    if (m_services.isEmpty()) {
        auto *row = new QListWidgetItem(
            PeerDiscovery::instance()->isAvailable()
                ? tr("Looking for devices… Turn sharing on on the other device too.")
                : tr("No device list on this network. Enter the pairing address the other device shows."),
            m_netBrowse);
        row->setForeground(Qt::gray);
        // Enabled but not selectable: the row is a message and not a device.
        row->setFlags(Qt::ItemIsEnabled);
        row->setSizeHint(QSize(0, 80));
    } else {
        for (const FoundPeer &peer : std::as_const(m_services)) {
            auto *row = new QListWidgetItem(tr("Connect to %1").arg(peer.name), m_netBrowse);
            row->setData(Qt::UserRole, peer.pairingAddress());
            // The bare name is kept apart from the row's text, which reads "Connect to …", for the
            // hint shown after a click.
            row->setData(Qt::UserRole + 1, peer.name);
            QFont f = row->font();
            f.setBold(true);
            row->setFont(f);
            row->setForeground(QColor(0, 122, 255));
            row->setSizeHint(QSize(0, 50));
        }
    }
    // The frame is drawn inside the fixed height, so its width is added for the top and the bottom
    // edge. Three devices with a frame of 1 need 150 + 2 = 152.
    m_netBrowse->setFixedHeight(peerListHeight(int(m_services.size())) + 2 * m_netBrowse->frameWidth());
}

void QlUINotebookShareController::switchToggled(bool on)
{
    if (!m_session)
        return;
    // Nothing to do when the session is already in the wanted state, for example when it was
    // turned on from the upload page.
    if (on == m_session->isOn())
        return;
    if (on) {
        const QHostAddress address(m_address->currentData().toString());
        if (!m_session->turnOn(address)) {
            showText(m_status, m_session->lastError());
            // Without the blocker, setting the box back would emit toggled and enter this method
            // again.
            const QSignalBlocker block(m_switch);
            m_switch->setChecked(false);
        }
    } else {
        m_session->turnOff();
    }
    shareModeChanged();
}

void QlUINotebookShareController::showEvent(QShowEvent *event)
{
    // Sharing turned on for browsers (the upload page) opens to nearby devices once the user
    // is here to pair.
    if (m_session && m_session->isOn() && !m_session->openToNearbyDevices())
        showText(m_status, m_session->lastError());
    QDialog::showEvent(event);
}

// Brings all widgets in line with the session, which alone holds the state: off, on without a
// peer, or connected. It keeps only m_wasConnected of its own, so it may be called at any time and
// repeatedly, and every change of the session or the device list ends here.
void QlUINotebookShareController::shareModeChanged()
{
    const bool on = m_session && m_session->isOn();
    const bool connected = m_session && m_session->bonjourConnected();
    {
        // The box follows the session here; toggled would otherwise treat this as a click by the
        // user. The inner scope ends the blocking right after.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(on);
    }
    // The address is read only when sharing is turned on, so it cannot be changed while sharing
    // runs.
    m_address->setEnabled(!on);
    if (on) {
        // The address sharing runs on, whoever turned it on.
        const int at = m_address->findData(m_session->address().toString());
        // An address missing from the list gives -1, and the current choice then stays.
        if (at >= 0)
            m_address->setCurrentIndex(at);
    }
    m_pairingBox->setVisible(on);
    if (on) {
        const QString url = m_session->pairingUrl();
        m_code->setText(m_session->token());
        m_url->setText(url);
        // A screen reader reads the name: it carries what is shown, the code also one
        // character at a time so that it can be typed on the other device.
        QStringList characters;
        // A token a1b is described as "a 1 b", which a screen reader speaks character by
        // character.
        for (QChar c : m_session->token())
            characters << QString(c);
        nameControl(m_code, tr("Pairing code %1").arg(m_session->token()), characters.join(QLatin1Char(' ')));
        nameControl(m_url, tr("Pairing address %1").arg(url),
                    tr("Enter it in the other device's send dialog"));
        // Built from the same pairing address as the text beside it, so scanning and typing lead
        // to the same place.
        m_qr->setPixmap(QPixmap::fromImage(QrCode::image(url, 4)));
        if (!connected)
            showText(m_status, tr("Sharing is on for %1.").arg(m_session->address().toString()));
    } else {
        m_code->clear();
        m_url->clear();
        // The explicit description replaces the spelled-out code, which nameControl would
        // otherwise leave readable after sharing went off.
        nameControl(m_code, tr("Pairing code"), tr("None while sharing is off"));
        nameControl(m_url, tr("Pairing address"), tr("None while sharing is off"));
        m_qr->clear();
        showText(m_status, tr("Sharing is off. Turn it on to pair with another device."));
    }
    m_searchBox->setVisible(on && !connected);
    m_connectedBox->setVisible(connected);
    m_chooserSlot->setVisible(connected);
    if (connected) {
        // The other device's certificate, to compare with what that device shows as its own.
        QString fingerprint = m_session->peerFingerprint().left(16).toUpper();
        // Grouped exactly as the constructor groups this computer's own certificate, so that the
        // two displays can be compared pair by pair.
        for (int i = fingerprint.size() - 2; i > 0; i -= 2)
            fingerprint.insert(i, QLatin1Char(':'));
        showText(m_breakPrompt, tr("Connected to %1\nCertificate %2…").arg(m_session->friendBonjourName(), fingerprint));
        showText(m_status, QString());
        // Freshly connected: the chooser starts from the notebook the dialog is for.
        if (!m_wasConnected)
            loadTopics();
    } else if (m_chooser) {
        // The chooser is only hidden and is used again for the next connection.
        m_chooser->view()->hide();
    }
    // Updated after the test above, which needs the previous value.
    m_wasConnected = connected;
    updateSendButton();
}

void QlUINotebookShareController::updateSendButton()
{
    m_send->setEnabled(m_session && m_session->bonjourConnected() && !m_selTopics.isEmpty());
}

// Keeps m_selTopics, the list that Send offers, equal to the latest selection reported. The
// chooser and the library write to the same list, so whichever reports last decides.
void QlUINotebookShareController::updateShelfEditSelection(const Notification &n)
{
    // The chooser's own selection, or the library's in this dialog's window.
    QlWindow *own = CheckNotify::windowOfObject(this);
    const bool ours = m_chooser && n.object == m_chooser;
    // The chooser is accepted by identity and everything else only from the dialog's own window,
    // so ticking notebooks in a second window does not change what is sent from this one.
    if (!ours && (!own || CheckNotify::windowOfObject(n.object) != own))
        return;
    QStringList ids;
    // The selection can mix kinds, and only topics are kept: a topic a and an entry b of another
    // kind give just a. The list is replaced as a whole, so a selection without topics empties it
    // and disables Send.
    for (const QVariant &item : n.userInfo.value(QStringLiteral("selection")).toList()) {
        const QVariantMap ref = item.toMap();
        if (ref.value(QStringLiteral("kind")).toString() == QLatin1String("topic"))
            ids << ref.value(QStringLiteral("id")).toString();
    }
    m_selTopics = ids;
    updateSendButton();
}

void QlUINotebookShareController::hideEvent(QHideEvent *event)
{
    if (m_chooser)
        m_chooser->view()->hide();
    // Forgetting the connection makes the next shareModeChanged load the chooser again, even if
    // the device stayed connected meanwhile.
    m_wasConnected = false;
    QDialog::hideEvent(event);
}

// Fills the chooser in timed steps: the dialog's notebook at once, all notebooks after 100 ms
// through loadTopicsForSelect, and the selection of the dialog's notebook another 100 ms later.
void QlUINotebookShareController::loadTopics()
{
    QlModelTool *tool = m_tool ? m_tool() : nullptr;
    if (tool && tool->managedObjectContext())
        (void)tool->managedObjectContext()->save(); // the chooser reads what the store holds
    // Made at the first connection only, and owned by the dialog, so m_chooser is null until then
    // and the other methods test it.
    if (!m_chooser) {
        m_chooser = new QlUITopicSelectController(nullptr, this);
        m_chooser->setSendMode(true);
        m_chooserSlot->layout()->addWidget(m_chooser->view());
    }
    // The chooser with the dialog's notebook alone first; all notebooks a moment later.
    m_selTopics.clear();
    NotebookSelectRequest request;
    request.topicid = m_topicid;
    m_chooser->configure(request);
    m_chooser->view()->show();
    QTimer::singleShot(100, this, &QlUINotebookShareController::loadTopicsForSelect);
}

void QlUINotebookShareController::loadTopicsForSelect()
{
    // The connection may have closed during the wait, so it is tested again here.
    if (!m_chooser || !m_session || !m_session->bonjourConnected())
        return;
    m_chooser->loadTopics(QString());
    // The dialog's notebook, first in the list, starts selected.
    QTimer::singleShot(100, this, [this] {
        // The table is looked up when the timer fires, after the list has been loaded, and without
        // it the preselection is simply left out.
        auto *table = m_chooser ? m_chooser->view()->findChild<VirtualTableView *>(QStringLiteral("notebooksChooser"))
                                : nullptr;
        if (!table)
            return;
        const QList<QVariantMap> entries = m_chooser->topicInfoList();
        // The entries form one flat list while the table counts rows within sections, so flat runs
        // on across sections. With sections of 1 and 3 rows, entry 2 is row 1 of section 1.
        int flat = 0;
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r, ++flat)
                if (entries.value(flat).value(QStringLiteral("topicid")).toString() == m_topicid) {
                    table->selectRow({s, r});
                    // m_selTopics is filled only through updateShelfEditSelection, so the chooser
                    // is told to take in a row selected from code. The search then ends at the
                    // first match.
                    m_chooser->updateSelection();
                    return;
                }
    });
}

QStringList QlUINotebookShareController::selectedTopicIds() const
{
    return m_selTopics;
}

// Offers the selected notebooks and reports which way was taken. Nothing stands for an empty
// selection, a missing connection and a send the session did not start, so a caller cannot tell
// these apart.
QlUINotebookShareController::ShareKind QlUINotebookShareController::shareNotebook()
{
    // A copy, so that a selection notification arriving while the offer goes out cannot change the
    // ids used for the signal and the count below.
    const QStringList ids = selectedTopicIds();
    if (!m_session || !m_session->bonjourConnected())
        return ShareKind::Nothing;
    const ShareKind kind = shareKindFor(int(ids.size()), m_session->bonjourVersion());
    switch (kind) {
    case ShareKind::Nothing:
        return kind;
    case ShareKind::TooManyForOlderPeer:
        // Nothing is sent in this case and the dialog stays open, so the user can reduce the
        // selection and try again.
        m_lastNotice = tr("The other device takes one notebook at a time. Select one notebook.");
        showText(m_status, m_lastNotice);
        return kind;
    case ShareKind::OneToOlderPeer:
        // first() is valid because this kind is chosen only for exactly one id.
        if (!m_session->sendNotebookToOlderPeer(ids.first()))
            return ShareKind::Nothing;
        break;
    case ShareKind::ToNewerPeer:
        if (!m_session->sendNotebooks(ids, tr("Sending %n notebook(s)", "", int(ids.size()))))
            return ShareKind::Nothing;
        break;
    }
    // Reached only when the session accepted the send, and emitted before the notifications below
    // hide the dialog. The other device may still decline, hence "Offered" in the status.
    Q_EMIT notebooksSent(ids);
    showText(m_status, tr("Offered %n notebook(s).", "", int(ids.size())));
    // Sent: the window's summary, its popover and this dialog close, and any wait display goes.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // ClearNotebookShare, with this dialog as the sender, is what hides it, through the observer
    // that install() registers; nothing here closes it directly.
    for (const char *name : {"DismissSummary", "ClearNotebookShare", "StopWaitHUD"})
        center->postNotificationName(QLatin1String(name), this);
    return kind;
}

// Lets the session drop the peer, then reads its state again after 100 ms. If the session also
// reports the closing, shareModeChanged simply runs twice with the same result.
void QlUINotebookShareController::breakConnection()
{
    if (m_session)
        m_session->setupForNewGame();
    QTimer::singleShot(100, this, &QlUINotebookShareController::shareModeChanged);
}
