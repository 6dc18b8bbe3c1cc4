// SPDX-License-Identifier: AGPL-3.0-or-later
#include "XmlLibrary.h"

#include <libxml/parser.h>

namespace XmlLibrary {

void prepareForThreads()
{
    xmlInitParser();
}

} // namespace XmlLibrary
