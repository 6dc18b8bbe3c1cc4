// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudPreferenceController.h"

#include "QlPreferenceHost.h"

#include <app/NoteServiceSettings.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {
// Builds the pane for notebook sync, book uploads and the note service account, and moves values
// between its controls and the host. loadView pairs each radio group or check box with a getter
// that turns a stored value into an index or flag and a setter that turns it back. The account
// button goes through evernoteClick, and setTitles redraws its row after a sign-in, a sign-out or
// a save. The service address, consumer key and secret wait in their fields until saveNoteService
// writes them, the first two to the defaults and the secret to SecretStore.
const double kIntervals[3] = {120, 300, 600};

// An address the note service's credentials may go to: https (a bare host name means https),
// or plain http to this computer.
bool acceptableServiceAddress(const QString &text)
{
    const QString address = text.trimmed();
    // An empty address passes, so the setting can be cleared again.
    if (address.isEmpty())
        return true;
    // The test for "://" tells whether a scheme was typed. A text such as host:8080 has none and
    // is read as https on that host; given to QUrl as it stands, "host" would be taken for the
    // scheme. StrictMode leaves a malformed address invalid instead of repairing it.
    const QUrl url = address.contains(QStringLiteral("://")) ? QUrl(address, QUrl::StrictMode)
                                                            : QUrl(QStringLiteral("https://") + address, QUrl::StrictMode);
    // A user name or password inside the address is refused: the text goes into the ordinary
    // settings, not into the secret store.
    return url.userInfo().isEmpty() && WebAddress::isHttpsOrLocalHttp(url);
}

QLineEdit *addServiceField(QGridLayout *g, const QString &label, const QString &name, bool secret = false)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setAccessibleName(label);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    // Read once, before anything is added: adding the label makes rowCount grow, so a second
    // reading would put the field one row below its label.
    const int row = g->rowCount();
    g->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
    g->addWidget(field, row, 1);
    return field;
}
} // namespace

// The observers can run before the pane's controls exist, which setTitles allows for by testing
// its pointers. Their lambdas hold a bare this, so the destructor has to remove them.
CloudPreferenceController::CloudPreferenceController(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Evernote sync"));
    // A sign-in ends after the browser's round trip, a sign-out at once: the account row and
    // its button follow either.
    for (const QString &name : {QStringLiteral("EvernoteAuthenticated"), QStringLiteral("EvernoteLogout")})
        NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this](const Notification &) { setTitles(); });
}

CloudPreferenceController::~CloudPreferenceController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QIcon CloudPreferenceController::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
}

// The stored flag and the index run in opposite directions: true is 0 (iCloud) and false is 1
// (Dropbox & Evernote), the order of the labels in loadView.
int CloudPreferenceController::databaseSyncMode() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_useicloudsync")) ? 0 : 1;
}

void CloudPreferenceController::setDatabaseSyncMode(int index)
{
    // An index outside the two choices leaves before anything is written, and so does not end the
    // program. A valid one does end it, even when it equals the mode already stored.
    if (index != 0 && index != 1)
        return;
    host()->defaults()->setBoolForKey(index == 0, QStringLiteral("quillon_useicloudsync"));
    if (index == 1)
        host()->analyticsEvent(QStringLiteral("DisableCloud"));
    // Flushed before the dialog and the terminate call, so that the choice is written out by the
    // time the program ends.
    host()->defaults()->synchronize();
    showRestartDialog();
    host()->terminate();
}

bool CloudPreferenceController::autoSyncBooks() const
{
    // The key says "disable", so both accessors negate it: a stored true shows as an unticked box.
    return !host()->defaults()->boolForKey(QStringLiteral("quillon_disableautobooksync"));
}

void CloudPreferenceController::setAutoSyncBooks(bool on)
{
    host()->defaults()->setBoolForKey(!on, QStringLiteral("quillon_disableautobooksync"));
    host()->defaults()->synchronize();
}

int CloudPreferenceController::syncInterval() const
{
    // Looks for the radio position whose seconds equal the host's value: 300 gives 1, "5 minutes".
    // Comparing doubles exactly works because setSyncInterval hands over numbers from the same
    // table. A value outside it, such as 0 or 90, shows as 3, "Never".
    const double seconds = host()->syncInterval();
    for (int i = 0; i < 3; ++i)
        if (seconds == kIntervals[i])
            return i;
    return 3;
}

void CloudPreferenceController::setSyncInterval(int index)
{
    // Positions 0 to 2 send the table's seconds and 3 sends 0, which syncInterval reads back as
    // "Never". Other indexes change nothing.
    if (index >= 0 && index < 3)
        host()->setSyncInterval(kIntervals[index]);
    else if (index == 3)
        host()->setSyncInterval(0);
}

QString CloudPreferenceController::evernoteAccountTitle() const
{
    // Fills the placeholder of the localized title: ": (name)" while signed in, and an empty
    // string otherwise, so that no bare %1 is left on screen.
    const QString fill = host()->evernoteSignedIn()
                             ? QStringLiteral(": (%1)").arg(host()->evernoteUserName())
                             : QString();
    return localized(QStringLiteral("EvernoteAccount")).arg(fill);
}

QString CloudPreferenceController::dropboxAccountTitle() const
{
    return localized(QStringLiteral("DropboxAccount")).arg(QString());
}

QString CloudPreferenceController::evernoteButtonTitle() const
{
    return localized(host()->evernoteSignedIn() ? QStringLiteral("EvernoteLogout")
                                                : QStringLiteral("EvernoteLogin"));
}

void CloudPreferenceController::evernoteClick()
{
    if (host()->evernoteSignedIn()) {
        // The titles change the next time the pane is shown.
        host()->evernoteLogout();
        return;
    }
    // The callback may come after the pane is gone, so it holds a QPointer, which becomes null
    // with the pane, and not a bare this.
    QPointer<CloudPreferenceController> self = this;
    host()->evernoteLogin([self] {
        if (self)
            self->setTitles();
    });
}

void CloudPreferenceController::setTitles()
{
    // Each pointer is tested because this also runs from notifications, when loadView may not have
    // made the widgets yet.
    if (m_evernoteLabel)
        m_evernoteLabel->setText(evernoteAccountTitle());
    if (m_dropboxLabel)
        m_dropboxLabel->setText(dropboxAccountTitle());
    if (m_evernoteButton) {
        m_evernoteButton->setText(evernoteButtonTitle());
        // Signing out always works; signing in only where the note service exists.
        const bool usable = host()->evernoteSignedIn() || host()->evernoteAvailable();
        m_evernoteButton->setEnabled(usable);
        // Said on the pane, not only in a tooltip: a greyed button alone does not tell a user
        // what is missing.
        const QString needs = usable ? QString()
                                     : tr("Set the note service's address, consumer key and "
                                          "consumer secret below to sign in.");
        m_evernoteButton->setToolTip(needs);
        m_evernoteButton->setAccessibleDescription(needs);
        if (m_signInNeeds) {
            m_signInNeeds->setText(needs);
            m_signInNeeds->setVisible(!usable);
        }
    }
}

void CloudPreferenceController::loadView()
{
    // The rows appear in the order of the calls below, as new ones go to the grid's current
    // rowCount. The lambdas capture the bare pane pointer and are valid only while the pane lives.
    QGridLayout *g = makeGrid();
    auto self = this;
    addRadio(g, localized("Notebook Sync"),
             {localized("iCloud"), localized("Dropbox & Evernote")}, 2,
             [self] { return self->databaseSyncMode(); },
             [self](int i) { self->setDatabaseSyncMode(i); });
    addCheck(g, localized("Sync books to iCloud"),
             localized("Automatically upload a book when start taking notes on it"),
             [self] { return self->autoSyncBooks(); },
             [self](bool on) { self->setAutoSyncBooks(on); });
    addRadio(g, tr("Note Service Sync Interval"),
             {localized("2 minutes"), localized("5 minutes"), localized("10 minutes"),
              localized("Never")},
             4, [self] { return self->syncInterval(); },
             [self](int i) { self->setSyncInterval(i); });
    const int row = g->rowCount();
    m_evernoteLabel = new QLabel;
    g->addWidget(m_evernoteLabel, row, 0, Qt::AlignRight);
    m_evernoteButton = new QPushButton;
    g->addWidget(m_evernoteButton, row, 1, Qt::AlignLeft);
    connect(m_evernoteButton, &QPushButton::clicked, m_evernoteButton,
            [self] { self->evernoteClick(); });
    m_signInNeeds = new QLabel;
    m_signInNeeds->setObjectName(QStringLiteral("noteServiceSignInNeeds"));
    m_signInNeeds->setWordWrap(true);
    // Starts hidden because its text is still empty; setTitles fills it and decides whether it
    // shows.
    m_signInNeeds->hide();
    g->addWidget(m_signInNeeds, g->rowCount(), 1);

    // Where the note service is and who the program is to it: a deployment's own keys, none
    // built in.
    m_serviceAddress = addServiceField(g, localized("Note service address"), QStringLiteral("noteServiceAddress"));
    m_serviceAddress->setPlaceholderText(QStringLiteral("https://…"));
    m_consumerKey = addServiceField(g, localized("Consumer key"), QStringLiteral("noteServiceConsumerKey"));
    m_consumerSecret = addServiceField(g, localized("Consumer secret"), QStringLiteral("noteServiceConsumerSecret"), true);
    auto *note = new QLabel(localized("The consumer secret is kept in the desktop keyring (without one, only until "
                                      "the program quits)."));
    note->setWordWrap(true);
    g->addWidget(note, g->rowCount(), 1);
    m_serviceMessage = new QLabel;
    m_serviceMessage->setObjectName(QStringLiteral("noteServiceMessage"));
    m_serviceMessage->setWordWrap(true);
    g->addWidget(m_serviceMessage, g->rowCount(), 1);
    auto *save = new QPushButton(localized("Save"));
    save->setObjectName(QStringLiteral("noteServiceSave"));
    save->setAccessibleName(localized("Save the note service settings"));
    g->addWidget(save, g->rowCount(), 1, Qt::AlignLeft);
    connect(save, &QPushButton::clicked, this, [self] {
        if (self->saveNoteService())
            self->setTitles(); // signing in may be possible now
    });
    // Loads the stored values into the fields again on a refresh, which drops unsaved edits and
    // the message of an earlier save.
    addRefresh([self] {
        UserDefaults *d = self->host()->defaults();
        self->m_serviceAddress->setText(d->stringForKey(NoteServiceSettings::HostKey));
        self->m_consumerKey->setText(d->stringForKey(NoteServiceSettings::ConsumerKeyKey));
        self->m_consumerSecret->clear();
        // Only whether one is kept, never the secret itself.
        self->m_consumerSecret->setPlaceholderText(
            SecretStore::shared().read(NoteServiceSettings::ConsumerSecretName) ? QStringLiteral("••••••••") : QString());
        self->m_serviceMessage->clear();
    });
    // The empty last row takes the spare height, so the rows above it stay together at the top.
    g->setRowStretch(g->rowCount(), 1);
}

QString CloudPreferenceController::noteServiceMessage() const
{
    // Empty as long as the controls have not been built.
    return m_serviceMessage ? m_serviceMessage->text() : QString();
}

bool CloudPreferenceController::saveNoteService()
{
    // Called for its effect, not its result: the fields read below are null until loadView has
    // run.
    view();
    // Checked before the first write, so a refused address also leaves the stored key and secret
    // as they were, and the typed texts stay in their fields for correction.
    if (!acceptableServiceAddress(m_serviceAddress->text())) {
        m_serviceMessage->setText(localized("Use an address that starts with https:// (plain http only to this "
                                            "computer); nothing was saved."));
        m_serviceAddress->setFocus();
        return false;
    }
    UserDefaults *d = host()->defaults();
    d->setStringForKey(m_serviceAddress->text().trimmed(), NoteServiceSettings::HostKey);
    d->setStringForKey(m_consumerKey->text().trimmed(), NoteServiceSettings::ConsumerKeyKey);
    d->synchronize();
    // Stays true when the secret field is empty, since the keyring is then not asked to store
    // anything.
    bool kept = true;
    if (!m_consumerSecret->text().isEmpty())
        kept = SecretStore::shared().write(NoteServiceSettings::ConsumerSecretName, m_consumerSecret->text());
    // The typed secret does not stay in the widget. A second Save finds the field empty and so
    // keeps the stored secret.
    m_consumerSecret->clear();
    m_consumerSecret->setPlaceholderText(
        SecretStore::shared().read(NoteServiceSettings::ConsumerSecretName) ? QStringLiteral("••••••••") : QString());
    m_serviceMessage->setText(kept ? localized("Saved.")
                                   : localized("Saved. The keyring did not take the secret: it is kept only until "
                                               "the program quits."));
    // True even when the keyring did not take the secret: the address and key are stored, and the
    // message tells the difference.
    return true;
}
