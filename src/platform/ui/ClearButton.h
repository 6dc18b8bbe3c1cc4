// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QLineEdit;

// A text field's clear button, turned on and named, so a screen reader says what it does
// (Qt's own button has no name).
void enableClearButton(QLineEdit *field);
