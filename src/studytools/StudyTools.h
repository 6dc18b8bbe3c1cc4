// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Installs the study tools where the panes below call them: the study board's commands, the
// card filter panel, reading notes aloud and the voice recorder. main.cpp calls it once before the first window.

void installStudyTools();
