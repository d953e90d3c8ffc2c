#pragma once

// The application's side of the SDK's log and language hooks: SDK lines go to
// the account log under the tag "SDK" after the log sanitiser, levels below
// information are dropped, and requests carry the panel content language.

namespace kestivo::boardsdk {

/// Fills SdkLogger.sink, SdkLogger.scrubber and HttpService.contentLanguage.
void installSdkLogHooks();

} // namespace kestivo::boardsdk
