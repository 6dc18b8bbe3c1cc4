// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Web pages taken into the library from the documents pane's import menu. Two ways: the in-app
// browser opened full size with downloading on, where the user saves the pages they choose;
// or a web address typed or pasted, whose page the window's root controller turns into a book
// of the study folder and announces to the library. Only http and https pages are taken: any
// other address would let a page of ours read local files or trigger our own links.
// Main thread.

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;

namespace webimport {

// The page a typed or pasted text names: http or https with a host (text without a scheme is
// taken as http); an empty address otherwise, with `why` saying what is wrong.
QUrl webAddress(const QString &text, QString *why = nullptr);
// Asks the root controller of the window of `sender` to file the page as a document
// ("WebBookFromURL"); false, and nothing asked, when the text names no web page.
bool fileWebPage(QObject *sender, const QString &text);
// Opens the window's in-app browser full size with downloading on ("WebDownload", "Web2Doc").
void openImportBrowser(QObject *sender);

} // namespace webimport

// Asks for the address of a page to import. Import stays off, saying why, until the field
// holds a web address; it starts from the clipboard when that holds one.
class WebPageImportDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit WebPageImportDialog(QWidget *parent = nullptr);

    QString address() const;
    void setAddress(const QString &text);
    bool canImport() const;
    QLineEdit *addressField() const { return m_field; }
    QPushButton *importButton() const { return m_import; }
    QLabel *reasonLabel() const { return m_reason; }

    // Files the page through `sender`'s window and closes; false (the dialog stays) when the
    // address names no web page.
    bool importPage(QObject *sender);

    // Shows the dialog over `anchor`'s window and files the page the user gives.
    static void ask(QWidget *anchor);

private:
    void refresh();

    QLineEdit *m_field = nullptr;
    QLabel *m_reason = nullptr;
    QPushButton *m_import = nullptr;
};
