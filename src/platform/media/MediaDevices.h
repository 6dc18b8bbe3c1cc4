// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class SpeechSynthesizer;
class VoiceRecorder;

// The real speech synthesizer and voice recorder (Qt TextToSpeech and Multimedia) are a module
// of their own, loaded the first time one is made: reading aloud or recording a voice comment.
// A start maps neither library.
struct MediaDevicesTable
{
    static constexpr int Version = 1;
    int version;
    SpeechSynthesizer *(*makeSynthesizer)();
    VoiceRecorder *(*makeRecorder)();
};

// Installs the makers that load the module on the first create() (the study tools, at start-up);
// without it create() answers null, as it does when the module cannot be loaded.
void installMediaDevices();
// The real devices as create() makes them, in a program that links them (tests).
void installLinkedMediaDevices();
