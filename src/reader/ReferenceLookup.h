// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's reference look-up: a small popover at the looked-up text showing its
// definition from a local dictionary server (the DICT protocol on localhost:2628, as dictd
// serves it) when one answers, and otherwise offering the dictionary page of the in-app
// browser (the address template of the research settings, "{keyword}" replaced by the
// percent-encoded text).
//
// Main thread only; the server is asked asynchronously and never blocks the interface.

#include <platform/ui/ViewController.h>

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>

class PopoverWindow;
class QLabel;
class QPushButton;
class QTcpSocket;
class QTextBrowser;

namespace DictProtocol {

// The DEFINE command for a text. Document text is sent to a server: line ends, control
// characters, quotes and backslashes are dropped so the text cannot end the command or
// start another one; at most 200 characters are sent.
QByteArray defineCommand(const QString &text);

// The outcome of a complete server reply (banner, definitions and status lines):
// definitions found (their texts joined), no match (empty string), or nullopt while the
// reply is not complete yet. `failed` is set when the server answered with an error.
std::optional<QString> parseReply(const QByteArray &reply, bool *failed = nullptr);

} // namespace DictProtocol

// One look-up against a DICT server; finished() reports once.
class DictClient : public QObject
{
    Q_OBJECT
public:
    explicit DictClient(QObject *parent = nullptr);
    ~DictClient() override;
    void lookUp(const QString &text, const QString &host, quint16 port, int timeoutMs);

signals:
    // answered: the server replied; definition empty when it knows no definition.
    void finished(bool answered, const QString &definition);

private:
    void finish(bool answered, const QString &definition);
    QPointer<QTcpSocket> m_socket;
    QByteArray m_reply;
    bool m_done = false;
};

class ReferencePopover : public ViewController
{
    Q_OBJECT
public:
    explicit ReferencePopover(QObject *parent = nullptr);
    ~ReferencePopover() override;

    // Shows the popover at a rectangle of `anchorView` and starts the look-up.
    void present(const QString &text, const QRect &rect, QWidget *anchorView);
    void dismiss();
    bool isShown() const;
    QString text() const { return m_text; }
    // What the popover shows: "looking", "definition" or "noDefinition".
    QString state() const { return m_state; }
    QString definition() const;
    // The in-app browser's dictionary page for a text.
    static QString dictionaryPageAddress(const QString &text);
    // The dictionary server asked ("quillon_dictserver" "host:port"; localhost:2628).
    static QString serverHost();
    static quint16 serverPort();

signals:
    // The user asked for the dictionary page.
    void openPage(const QString &address);
    void stateChanged();

protected:
    void loadView() override;

private:
    void showDefinition(bool answered, const QString &definition);
    QString m_text;
    QString m_state;
    QPointer<QLabel> m_title;
    QPointer<QTextBrowser> m_body;
    QPointer<QPushButton> m_pageButton;
    QPointer<DictClient> m_client;
    PopoverWindow *m_popover = nullptr;
};
