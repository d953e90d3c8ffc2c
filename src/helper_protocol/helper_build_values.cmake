# Writes the helper's build-time values; leaves the file untouched when they
# did not change, so that nothing rebuilds needlessly.
file(SHA256 "${CORE}" digest)
set(content "// Generated at build time.\n#pragma once\n#define KESTIVO_CORE_SHA256 \"${digest}\"\n#define KESTIVO_HELPER_DEFAULT_KEY \"${DEFAULT_KEY}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
