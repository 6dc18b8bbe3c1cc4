// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReferenceLookup.h"

#include <platform/foundation/UserDefaults.h>
#include <platform/ui/PopoverWindow.h>

#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Looks a word up on a DICT server and shows the answer in a popover. present() puts up a waiting
// text and starts a fresh DictClient, which sends one DEFINE, gathers the bytes in m_reply and
// parses the whole buffer again at each read. The first outcome, be it an answer, an error, a
// close or the timeout, passes through finish() once and reaches showDefinition() as a signal.
// Host, port and page pattern are read from the user defaults at each use.
constexpr int kMaxDefineChars = 200;
const QString kDefaultPage = QStringLiteral("https://dictionary.cambridge.org/dictionary/english/{keyword}");

// Reply lines without their line ends.
QList<QByteArray> replyLines(const QByteArray &reply)
{
    // Splitting even an empty reply gives one piece, so removeLast() has something to remove.
    QList<QByteArray> lines = reply.split('\n');
    // The last piece has no line end yet (or is empty after the final one).
    lines.removeLast();
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

} // namespace

namespace DictProtocol {

// Drops quotes, backslashes and control characters, so the text can end neither the quoted word
// nor the command line early: say "hi" is sent as DEFINE * "say hi".
QByteArray defineCommand(const QString &text)
{
    QString word;
    for (const QChar c : text.simplified()) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            continue;
        word.append(c);
        if (word.size() >= kMaxDefineChars)
            break;
    }
    // Trimmed again because the length cut or a dropped quote can leave a space at the end.
    return "DEFINE * \"" + word.trimmed().toUtf8() + "\"\r\n";
}

// Answers nullopt while the reply is incomplete, an empty string for no match or a refusal (failed
// tells them apart), else the definitions with a blank line between them. Nothing is kept between
// calls, so the reply must be passed from its first byte.
std::optional<QString> parseReply(const QByteArray &reply, bool *failed)
{
    if (failed)
        *failed = false;
    QStringList definitions;
    QString current;
    bool inText = false;
    for (const QByteArray &line : replyLines(reply)) {
        // Comes before the status codes, so a definition line that starts with 250 stays text.
        if (inText) {
            if (line == ".") {
                definitions << current.trimmed();
                current.clear();
                inText = false;
            } else {
                // A leading dot is doubled on the wire.
                current += QString::fromUtf8(line.startsWith("..") ? line.mid(1) : line) + QLatin1Char('\n');
            }
            continue;
        }
        // A line that does not start with a number gives 0 and is passed over, as are greetings
        // and other codes below 400.
        const int code = line.left(3).toInt();
        if (code == 151) {
            inText = true;
        } else if (code == 250 && !definitions.isEmpty()) {
            return definitions.join(QStringLiteral("\n\n"));
        } else if (code == 552) {
            // No match is a proper answer, so 552 must be tested before the branch for 400 and
            // above, which reports failure.
            return QString();
        } else if (code >= 400) {
            if (failed)
                *failed = true;
            return QString();
        }
    }
    return std::nullopt;
}

} // namespace DictProtocol

DictClient::DictClient(QObject *parent)
    : QObject(parent)
{
}

DictClient::~DictClient() = default;

// Serves one lookup: m_done is not reset, so another word needs another client.
void DictClient::lookUp(const QString &text, const QString &host, quint16 port, int timeoutMs)
{
    m_socket = new QTcpSocket(this);
    QTcpSocket *socket = m_socket;
    connect(socket, &QTcpSocket::connected, this, [socket, text] {
        socket->write(DictProtocol::defineCommand(text));
        socket->write("QUIT\r\n");
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        m_reply += socket->readAll();
        // Refuse to collect without end from a misbehaving server.
        if (m_reply.size() > 1 << 20)
            return finish(false, {});
        bool failed = false;
        if (const auto result = DictProtocol::parseReply(m_reply, &failed))
            finish(!failed, *result);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { finish(false, {}); });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        bool failed = false;
        // The connection is gone, so a reply that is still incomplete now counts as unanswered.
        const auto result = DictProtocol::parseReply(m_reply, &failed);
        finish(result.has_value() && !failed, result.value_or(QString()));
    });
    // Covers the whole exchange, so a server that accepts the connection and then stays silent
    // also ends as unanswered.
    QTimer::singleShot(timeoutMs, this, [this] { finish(false, {}); });
    socket->connectToHost(host, port);
}

void DictClient::finish(bool answered, const QString &definition)
{
    if (m_done)
        return;
    // Set before abort(), which can emit disconnected at once and so call finish() again from
    // inside this call.
    m_done = true;
    if (m_socket)
        m_socket->abort();
    emit finished(answered, definition);
}

ReferencePopover::ReferencePopover(QObject *parent)
    : ViewController(parent)
{
    setPreferredContentSize(QSize(340, 260));
}

ReferencePopover::~ReferencePopover()
{
    // Deleted in the destructor's body, so the popover goes while this controller's members still
    // exist.
    delete m_popover;
}

void ReferencePopover::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("referencePopover"));
    auto *layout = new QVBoxLayout(root);
    m_title = new QLabel(root);
    m_title->setObjectName(QStringLiteral("referenceTitle"));
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    m_title->setWordWrap(true);
    m_body = new QTextBrowser(root);
    m_body->setObjectName(QStringLiteral("referenceDefinition"));
    m_body->setAccessibleName(tr("Definition"));
    m_body->setOpenLinks(false);
    m_pageButton = new QPushButton(tr("Open the dictionary page"), root);
    m_pageButton->setObjectName(QStringLiteral("referencePageButton"));
    m_pageButton->setAccessibleName(tr("Open the dictionary page"));
    connect(m_pageButton, &QPushButton::clicked, this, [this] {
        const QString address = dictionaryPageAddress(m_text);
        dismiss();
        emit openPage(address);
    });
    layout->addWidget(m_title);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_pageButton);
    setView(root);
}

QString ReferencePopover::serverHost()
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const QString server = d ? d->stringForKey(QStringLiteral("quillon_dictserver")) : QString();
    const QString host = server.section(QLatin1Char(':'), 0, 0).trimmed();
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

quint16 ReferencePopover::serverPort()
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const QString server = d ? d->stringForKey(QStringLiteral("quillon_dictserver")) : QString();
    bool ok = false;
    const uint port = server.section(QLatin1Char(':'), 1, 1).toUInt(&ok);
    // The range is checked before narrowing, as 65537 would wrap to 1. For "myhost:2629" this
    // gives 2629; a missing, zero or unreadable port gives 2628.
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(2628);
}

QString ReferencePopover::dictionaryPageAddress(const QString &text)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const QString stored = d ? d->stringForKey(QStringLiteral("quillon_customdicturl")) : QString();
    const QString pattern = stored.trimmed().isEmpty() ? kDefaultPage : stored.trimmed();
    // Encoded before it enters the pattern, so "ice cream" becomes ice%20cream and a & or # in the
    // text cannot change the address. A pattern without {keyword} gets the word at its end.
    const QString word = QString::fromLatin1(QUrl::toPercentEncoding(text.simplified()));
    if (pattern.contains(QLatin1String("{keyword}")))
        return QString(pattern).replace(QLatin1String("{keyword}"), word);
    return pattern + word;
}

void ReferencePopover::present(const QString &text, const QRect &rect, QWidget *anchorView)
{
    m_text = text.simplified();
    // Makes sure loadView() has run, since the labels set below are created there.
    view();
    m_title->setText(m_text);
    m_body->setPlainText(tr("Looking up…"));
    m_state = QStringLiteral("looking");
    if (!m_popover)
        m_popover = new PopoverWindow(this);
    // Without an anchor no popover opens, but the lookup still runs and its outcome is kept in the
    // body and m_state.
    if (anchorView)
        m_popover->presentFromRect(rect, anchorView, PopoverArrow::Any, false);
    // The old client lives until the event loop deletes it and may still report; showDefinition()
    // drops that by its sender check.
    if (m_client)
        m_client->deleteLater();
    m_client = new DictClient(this);
    connect(m_client, &DictClient::finished, this, &ReferencePopover::showDefinition);
    m_client->lookUp(m_text, serverHost(), serverPort(), 3000);
}

void ReferencePopover::showDefinition(bool answered, const QString &definition)
{
    // Lets only the latest lookup write, so a slow answer for an earlier word cannot replace the
    // current one.
    if (sender() != m_client)
        return;
    if (answered && !definition.isEmpty()) {
        m_body->setPlainText(definition);
        m_state = QStringLiteral("definition");
    } else {
        // Both cases share one state; only the message tells a server without a match from no
        // usable answer.
        m_body->setPlainText(answered ? tr("The dictionary server knows no definition of this text.")
                                      : tr("No dictionary server answered on this computer."));
        m_state = QStringLiteral("noDefinition");
    }
    emit stateChanged();
}

QString ReferencePopover::definition() const
{
    // Gives whatever the body shows, the waiting and failure messages included; m_state tells
    // which it is.
    return m_body ? m_body->toPlainText() : QString();
}

void ReferencePopover::dismiss()
{
    // Hides the popover only: a running lookup goes on and still emits stateChanged.
    if (m_popover && m_popover->isVisible())
        m_popover->dismiss(false);
}

bool ReferencePopover::isShown() const
{
    return m_popover && m_popover->isVisible();
}
