// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShareViewController.h"

#include "AppLog.h"
#include "SharedWebPages.h"

#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Turns a web address from the command line, or from the clipboard, into an entry of the hand-over
// list. run() passes the arguments to the sheet, whose loadView() rewrites and escapes the
// address; isPostable() judges the text while it is edited and again when it is posted.
// didSelectPost() writes the entry and records a status, which run() returns and which decides
// whether a running instance is woken. The write has to come before that call.
bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool staysAsIs(char c)
{
    static const QByteArray kept = QByteArrayLiteral("-._~:/?#[]@!$&'()*+,;=");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || kept.contains(c);
}

void appendEscaped(QString &out, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could shift to a negative
        // index. Here it gives 12 and 3, so "é" (C3 A9) becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(byte);
        out += u'%';
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0xF]);
    }
}

} // namespace

namespace WebShare {

QString rewrite(const QString &address)
{
    // With Unicode properties a letter like "é" counts as part of a word, so "dl=0é" and "dl=01"
    // are left alone while "?dl=0&x" becomes "?dl=1&x".
    static const QRegularExpression pattern(QStringLiteral("\\b(dl)=0\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString out = address;
    return out.replace(pattern, QStringLiteral("\\1=1"));
}

// Escaping a result again changes nothing, because every "%" written here is followed by two
// hexadecimal digits.
QString escape(const QString &address)
{
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c == u'%') {
            // "%20" keeps its "%" and the digits follow as ordinary characters; "%2G" becomes
            // "%252G", and a "%" at the end of the text becomes "%25".
            if (i + 2 < address.size() && isHex(address.at(i + 1)) && isHex(address.at(i + 2)))
                out += c;
            else
                out += QStringLiteral("%25");
            continue;
        }
        // The range test must come first: cast to char, U+0141 would shrink to 0x41 and pass as
        // "A".
        if (c.unicode() < 0x80 && staysAsIs(char(c.unicode()))) {
            out += c;
            continue;
        }
        // A whole code point (a surrogate pair stays together) as its UTF-8 bytes.
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < address.size() && address.at(i + 1).isLowSurrogate())
            length = 2;
        appendEscaped(out, address.mid(i, length).toUtf8());
        // The loop adds one itself, so only the second half of a surrogate pair is skipped here.
        i += length - 1;
    }
    return out;
}

bool isPostable(const QString &text, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return refuse(QCoreApplication::translate("ShareViewController",
                                                  "Enter the address of a web page."));
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return refuse(QCoreApplication::translate(
            "ShareViewController", "Only web pages (http or https addresses) can be shared."));
    // Clearing the reason lets a caller reuse its string without keeping the text of an earlier
    // refusal.
    if (why)
        why->clear();
    return true;
}

void wakeRunningInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    const QString service = QStringLiteral("com.ambrex.Corvanelle");
    // Asking first matters because a call to a name nobody owns can make the bus start a program
    // for it.
    if (!bus.interface()->isServiceRegistered(service).value())
        return; // the next start picks the list up
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/Application"), QStringLiteral("com.ambrex.Corvanelle.Application"),
        QStringLiteral("WebPagesShared"));
    // Waits at most five seconds. A failure is only logged, since the entry is already in the list
    // and the share still counts as posted.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCWarning(lcApp) << "the running instance was not told of the shared page:"
                         << reply.errorMessage();
}

int run(const QStringList &arguments)
{
    bool noDialog = false;
    QStringList values;
    for (const QString &arg : arguments) {
        if (arg == u"--no-dialog")
            noDialog = true;
        else if (!arg.startsWith(u"--"))
            values << arg;
    }
    qCInfo(lcApp).noquote() << "Input Items =" << values.join(u' ');
    // value() yields an empty string for a missing argument, so both address and title may be left
    // out.
    QString address = values.value(0);
    const QString title = values.value(1);
    if (address.isEmpty() && !noDialog) {
        // The desktop action passes no address: offer a web address the clipboard holds.
        const QString clip = QApplication::clipboard()->text().trimmed();
        if (isPostable(clip))
            address = clip;
    }

    UserDefaults *suite = UserDefaults::suite(SharedWebPages::kSuiteName);
    ShareViewController sheet(suite);
    // The sheet is filled even with "--no-dialog", so both ways post the same rewritten and
    // escaped text.
    sheet.loadView(address, title);
    if (noDialog) {
        QString why;
        // Checked here as well as in didSelectPost(), which returns only a bool, to have a reason
        // to print.
        if (!isPostable(sheet.contentText(), &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return Refused;
        }
        sheet.didSelectPost();
    } else {
        sheet.exec();
    }
    // The status decides, not the result of exec(): a list that could not be written gives
    // Refused, and then nobody is woken.
    if (sheet.status() == Posted)
        wakeRunningInstance();
    return sheet.status();
}

} // namespace WebShare

ShareViewController::ShareViewController(UserDefaults *suite, QWidget *parent)
    : QDialog(parent)
    , m_suite(suite)
{
    // The title is a key of the string tables; without a translation the key shows itself.
    setWindowTitle(QCoreApplication::translate("ShareViewController", "Corvanelle 3"));
    setAccessibleName(windowTitle());

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText); // the sharing program's text, shown as it is
    m_title->setWordWrap(true);
    m_title->setAccessibleName(tr("Shared page"));
    m_title->hide();

    m_text = new QLineEdit(this);
    m_text->setAccessibleName(tr("Web address"));
    m_text->setMinimumWidth(420);

    m_why = new QLabel(this);
    m_why->setTextFormat(Qt::PlainText);
    m_why->setAccessibleName(tr("Why the page cannot be posted"));
    m_why->setStyleSheet(QStringLiteral("color: #b3261e;"));
    m_why->hide();

    m_buttons = new QDialogButtonBox(this);
    m_post = m_buttons->addButton(tr("Post"), QDialogButtonBox::AcceptRole);
    m_post->setAccessibleName(tr("Post"));
    m_post->setDefault(true);
    QPushButton *cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(tr("Cancel"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addWidget(m_why);
    layout->addWidget(m_buttons);

    connect(m_text, &QLineEdit::textChanged, this, &ShareViewController::validate);
    // The sheet closes only after a successful write; otherwise it stays open with the text and
    // the reason, so the user can try again.
    connect(m_post, &QPushButton::clicked, this, [this] {
        if (didSelectPost())
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] {
        didSelectCancel();
        reject();
    });
    // No text has changed yet, so this first call is what disables Post on an empty sheet. It uses
    // the label and the button and must follow their creation.
    validate();
}

void ShareViewController::loadView(const QString &address, const QString &title)
{
    m_title->setText(title);
    m_title->setAccessibleDescription(title);
    m_title->setVisible(!title.isEmpty());
    if (address.isEmpty()) {
        validate();
        return;
    }
    // Rewriting goes before escaping so that word boundaries are judged on the real letters: in
    // "dl=0é" an escaped "é" would begin with "%" and look like the end of the word.
    m_url = WebShare::escape(WebShare::rewrite(address));
    setContentText(m_url);
}

QString ShareViewController::contentText() const
{
    return m_text->text();
}

void ShareViewController::setContentText(const QString &text)
{
    m_text->setText(text);
    // textChanged is not emitted when the text is the same as before, so the state is brought up
    // to date here too.
    validate();
}

bool ShareViewController::isContentValid() const
{
    return WebShare::isPostable(contentText());
}

void ShareViewController::validate()
{
    QString why;
    const bool ok = WebShare::isPostable(contentText(), &why);
    m_post->setEnabled(ok);
    // An empty field needs no reason beside the disabled button. The label is named, and a
    // screen reader reads its name in place of its text: the reason is its description too.
    m_why->setText(why);
    m_why->setAccessibleDescription(why);
    m_why->setVisible(!ok && !contentText().trimmed().isEmpty());
}

// Tests the text again, as it can be called without the button. Text that may not be posted leaves
// the status as it was; a failed write sets Refused, which a later successful try replaces with
// Posted.
bool ShareViewController::didSelectPost()
{
    const QString text = contentText().trimmed();
    if (!WebShare::isPostable(text))
        return false;
    if (!SharedWebPages::append(m_suite, text)) {
        m_why->setText(tr("The page could not be handed to Corvanelle."));
        m_why->setAccessibleDescription(m_why->text());
        m_why->show();
        m_status = WebShare::Refused;
        return false;
    }
    m_status = WebShare::Posted;
    return true;
}

void ShareViewController::didSelectCancel()
{
    m_status = WebShare::Cancelled; // nothing is written
}
