// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Installs the real speech synthesizer and voice recorder as the ones create() makes. Only
// the study tools link this (with Qt TextToSpeech and Multimedia); every other library sees
// the interfaces alone.
void installMediaDevices();
