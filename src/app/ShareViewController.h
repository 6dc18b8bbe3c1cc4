// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UserDefaults;

// Sharing a web page into the program from elsewhere (`corvanelle --share URL [TITLE]`, the
// desktop file's "Share a Web Page…" action, scripts): the compose sheet shows the address,
// slightly rewritten and escaped, for the user to check; Post appends it to the hand-over
// list and wakes a running instance, which downloads the page and files it as a document.
namespace WebShare {

// Every "dl=0" standing as a word of its own becomes "dl=1" (a shared-folder link then leads
// to the file itself rather than to its preview page).
QString rewrite(const QString &address);
// Letters, digits and the characters a URL may hold stay; a "%" before two hexadecimal digits
// stays; anything else becomes the percent escapes of its UTF-8 bytes ("%" itself "%25").
QString escape(const QString &address);
// Only http(s) addresses may be posted: anything else would make the program render a local
// file or run an action. `why` says what is wrong.
bool isPostable(const QString &text, QString *why = nullptr);

enum Status { Posted = 0, Cancelled = 1, Refused = 2 };

// The share entry of the executable: arguments after "--share" (URL and TITLE, both
// optional, and "--no-dialog" to post at once). Needs the application object.
int run(const QStringList &arguments);
// Asks the running instance, if any, to look at the hand-over list. The call carries no data.
void wakeRunningInstance();

} // namespace WebShare

class ShareViewController final : public QDialog
{
    Q_OBJECT
public:
    // `suite`: the hand-over suite (not owned).
    ShareViewController(UserDefaults *suite, QWidget *parent = nullptr);

    // Builds the sheet: title, the sharing program's text and the address.
    void loadView(const QString &address, const QString &title);

    QString url() const { return m_url; }
    QString contentText() const;
    void setContentText(const QString &text);
    bool isContentValid() const;

    // Appends the sheet's text to the hand-over list; false (nothing written) when the text
    // may not be posted or the list could not be written.
    bool didSelectPost();
    void didSelectCancel();

    WebShare::Status status() const { return m_status; }

private:
    void validate();

    UserDefaults *m_suite;
    QString m_url;
    WebShare::Status m_status = WebShare::Cancelled;
    QLabel *m_title = nullptr;
    QLineEdit *m_text = nullptr;
    QLabel *m_why = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_post = nullptr;
};
