// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A web view of note HTML on the web base: the HTML is sanitized, wrapped in our template and
// served from a folder of its own; the page reports to us over the web channel (signal
// pageCall with the call's name and arguments); it navigates nowhere: a link click is handed
// to the owner (linkActivated) and the page stays, unless the options say otherwise.

#include "NotePage.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWebEngineView>

#include <memory>

class NoteWebBridge;

class NoteWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit NoteWebView(QWidget *parent = nullptr, const NotePage::Options &options = {});
    ~NoteWebView() override;

    // Shows the note HTML (MathJax only when it holds formulas).
    void setNoteHtml(const QString &html);
    // Shows a whole page of ours from a folder of the caller (already safe); `file` is a path
    // inside it as a file name, `fragment` the place on the page.
    void loadPage(const QString &folder, const QString &file, const QString &fragment = {});
    QString baseUrl() const { return m_base; }

    // Makes these views the program's note pages (NotePage::create).
    static void installAsNotePages();

signals:
    void pageCall(const QString &name, const QVariantMap &args);
    void linkActivated(const QUrl &url);

private:
    void reviveRenderWidget();

    std::unique_ptr<QTemporaryDir> m_dir;
    QPointer<QWidget> m_revived;
    QString m_base;
    NoteWebBridge *m_bridge;
};

// The object the page calls: call(name, args) becomes the view's pageCall.
class NoteWebBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void call(const QString &name, const QVariantMap &args) { emit called(name, args); }
signals:
    void called(const QString &name, const QVariantMap &args);
};
