// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A window with a side-notes column at its right edge, where the document pane puts it, and a
// widget of the same window for tests to post notifications from.

#include <sidenotes/NoteLineViewController.h>

#include <app/QlWindow.h>

#include <QApplication>
#include <QWidget>

#include <memory>

struct ColumnWindow
{
    std::unique_ptr<QlWindow> window;
    QWidget *sender = nullptr;
    std::unique_ptr<NoteLineViewController> controller;

    void openColumnWindow()
    {
        window = std::make_unique<QlWindow>();
        window->resize(1000, 800);
        auto *central = new QWidget;
        window->setCentralWidget(central);
        sender = new QWidget(central);
        controller = std::make_unique<NoteLineViewController>();
        controller->view()->setParent(central);
        controller->view()->setGeometry(600, 0, 324, 800);
        controller->view()->show();
        window->show();
        QApplication::processEvents();
    }
    void closeColumnWindow()
    {
        controller.reset();
        window.reset();
    }
};
