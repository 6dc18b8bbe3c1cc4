// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SpeechSynthesizer.h"
#include <platform/foundation/ProviderSlot.h>

#include <algorithm>

double SpeechSynthesizer::serviceRate(double wordsPerMinute)
{
    // 180 words per minute gives 0, 130 about -0.33 and 330 gives 1; a rate of 400 is clamped to 1
    // too.
    return std::clamp((wordsPerMinute - kBaseRate) / 150.0, -1.0, 1.0);
}

namespace {

SpeechSynthesizer::Maker &synthesizerMaker()
{
    static SpeechSynthesizer::Maker m;
    return m;
}

} // namespace

std::unique_ptr<SpeechSynthesizer> SpeechSynthesizer::create()
{
    return synthesizerMaker() ? synthesizerMaker()() : nullptr;
}

void SpeechSynthesizer::setMaker(Maker m)
{
    synthesizerMaker() = std::move(m);
}

// ----- The speech service -----

#include "SpeechService.h"

SpeechService::~SpeechService() = default;

namespace {
SpeechService *&installedSpeech()
{
    static SpeechService *service = nullptr;
    return service;
}
} // namespace

SpeechService &SpeechService::shared()
{
    static SpeechService standIn;
    return installedSpeech() ? *installedSpeech() : standIn;
}

void SpeechService::install(SpeechService *service)
{
    // Nothing here owns the service, so install(nullptr) must come before its destruction, or
    // shared() would return a dangling reference.
    installedSpeech() = service;
}

PROVIDER_SLOT("SpeechService", [] { return !installedSpeech(); });
