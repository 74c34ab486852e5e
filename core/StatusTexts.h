#pragma once

namespace telvaro {

// The status texts of the poll path. They keep the original program's spellings
// byte for byte ("shot", "Unresponced", "Abandond"): users' scripts and habits
// match on them, so they are not to be corrected.
inline constexpr const char* kTooShortText = "Error: Frame too shot. ";  // then N " bytes."
inline constexpr const char* kLengthUnmatchText = "Error: Length Unmatch";
inline constexpr const char* kTimeoutText = "UDP-Unresponced. Retrying.";
inline constexpr const char* kUnexpectedText = "Unexpected-UDP-DataReceived ";  // then N
inline constexpr const char* kAbandonedText = "Bytes. Abandond.";

}  // namespace telvaro
