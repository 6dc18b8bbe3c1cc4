// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Identities inside the sample content the program installs with its shared data (made at
// build time from src/guidance/samples). The sample document's identity is that of the
// generated file: the generator refuses to finish when the two part ways.
namespace samplecontent {

inline constexpr const char *kSampleTopicId = "17B8E5AF-D8EE-404A-AFB4-72BFEDE5D78E";
inline constexpr const char *kSampleNoteId = "B900E10E-EF3D-41D4-BF24-5EDC52A5FD01";
inline constexpr const char *kSampleDocumentId = "ad544b084ceb91c8abb887fdaa277bd2ad544b084ceb91c8abb887fdaa277bd2";
// The user-guide notebooks, one per language family.
inline constexpr const char *kUserGuideTopicId = "5C0D9E61-7A43-4C1B-9C0E-3F7B2A8D6E10";
inline constexpr const char *kUserGuideTopicIdChinese = "8E2B4F07-1D6A-4B9C-A35E-92C4D7E01B58";

} // namespace samplecontent
