// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutlineHost.h"

OutlineHost *OutlineHost::unavailable()
{
    static OutlineHost none;
    return &none;
}
