// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Rich comments carry a style sheet in their head and class attributes; card fields and
// Evernote bodies take only a well-formed fragment with inline styles. This applies the
// sheet's simple-selector rules as `style` attributes, drops every `class` and writes the
// body's elements as one XHTML `div`. Thread-safe: parser and writer live per call.

#include <platform/foundation/Result.h>

#include <QString>

// "\n<div>…</div>\n". Fails only when the XML writer does (the error names the call) or the
// HTML parser's module cannot be loaded.
Result<QString> stringByReplaceStyles(const QString &html);
