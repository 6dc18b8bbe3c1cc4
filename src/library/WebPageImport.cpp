// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebPageImport.h"

#include <platform/ui/ClearButton.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/WebBrowsing.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Turns typed, pasted or clipboard text into a web page import, either through a posted
// notification or through a small dialog. One check, webAddress, decides what counts as a page:
// the dialog runs it on each text change to switch its Import button and explain a refusal, and
// fileWebPage runs it again before posting. Nothing is downloaded here; "WebBookFromURL" and
// "WebDownload" only hand the request to whoever observes them for the given sender.
QUrl webimport::webAddress(const QString &text, QString *why)
{
    const QString trimmed = text.trimmed();
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QUrl();
    };
    if (trimmed.isEmpty())
        return refuse(QObject::tr("Type or paste the address of a web page."));
    QUrl url(trimmed, QUrl::TolerantMode);
    // "example.org/page" names a web page without its scheme ("example.org" would read as
    // one). A real scheme is kept, so "file:" or "javascript:" is refused, not made into http.
    if (!trimmed.contains(QLatin1String("://"))
        && (url.scheme().isEmpty() || url.scheme().contains(QLatin1Char('.'))))
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::TolerantMode);
    if (!WebBrowsing::isWebAddress(url))
        return refuse(QObject::tr("Only web pages (http or https) can be imported."));
    // Cleared on success, so a caller can reuse one string across calls without keeping an old
    // reason.
    if (why)
        why->clear();
    return url;
}

bool webimport::fileWebPage(QObject *sender, const QString &text)
{
    const QUrl url = webAddress(text);
    if (url.isEmpty())
        return false;
    // The address is posted fully encoded, so spaces and non-ASCII characters travel
    // percent-encoded in a plain string.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WebBookFromURL"), sender,
        {{QStringLiteral("weburl"), url.toString(QUrl::FullyEncoded)}});
    return true;
}

void webimport::openImportBrowser(QObject *sender)
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WebDownload"), sender,
                                                              {{QStringLiteral("Web2Doc"), true}});
}

WebPageImportDialog::WebPageImportDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Import a Web Page"));
    setAccessibleName(windowTitle());
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(tr("The page is saved as a book of the library."), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("webImportAddress"));
    m_field->setAccessibleName(tr("Web address"));
    m_field->setPlaceholderText(QStringLiteral("https://"));
    enableClearButton(m_field);
    m_field->setMinimumWidth(360);
    layout->addWidget(m_field);
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("webImportReason"));
    m_reason->setWordWrap(true);
    m_reason->setAccessibleName(tr("Why the page cannot be imported"));
    layout->addWidget(m_reason);
    auto *buttons = new QDialogButtonBox(this);
    m_import = buttons->addButton(tr("Import"), QDialogButtonBox::AcceptRole);
    m_import->setAccessibleName(tr("Import"));
    m_import->setDefault(true);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(tr("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The sender is the parent window rather than the dialog, because the request is meant for the
    // root controller of the sender's window.
    connect(m_import, &QPushButton::clicked, this, [this] { importPage(parentWidget()); });
    connect(m_field, &QLineEdit::textChanged, this, &WebPageImportDialog::refresh);

    // Only a web address on the clipboard is offered; anything else would be a guess.
    const QString clip = QApplication::clipboard()->text().trimmed();
    // Strict parsing without the http fallback: a copied "example.org" is not offered here, though
    // it is accepted when typed.
    const QUrl fromClipboard(clip, QUrl::StrictMode);
    if (WebBrowsing::isWebAddress(fromClipboard))
        m_field->setText(clip);
    // An empty field has emitted no textChanged, so this call is what sets the button and hides
    // the reason at the start.
    refresh();
}

QString WebPageImportDialog::address() const
{
    return m_field->text();
}

void WebPageImportDialog::setAddress(const QString &text)
{
    m_field->setText(text);
}

bool WebPageImportDialog::canImport() const
{
    return !webimport::webAddress(m_field->text()).isEmpty();
}

// Sets the button and the reason from one check so that they cannot disagree. The reason label is
// hidden when empty, so it takes no room in the layout.
void WebPageImportDialog::refresh()
{
    QString why;
    const bool ok = !webimport::webAddress(m_field->text(), &why).isEmpty();
    m_import->setEnabled(ok);
    // No complaint before anything was typed.
    m_reason->setText(ok || m_field->text().trimmed().isEmpty() ? QString() : why);
    m_reason->setVisible(!m_reason->text().isEmpty());
}

bool WebPageImportDialog::importPage(QObject *sender)
{
    if (!webimport::fileWebPage(sender, m_field->text()))
        return false;
    accept();
    return true;
}

// Returns at once, before the user has answered. The dialog is allocated on the heap and deletes
// itself on closing, so callers keep no pointer to it.
void WebPageImportDialog::ask(QWidget *anchor)
{
    auto *dialog = new WebPageImportDialog(anchor ? anchor->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}
