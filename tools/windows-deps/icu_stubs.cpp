// putil.cpp asks these of ICU's locale and time-zone code only to find the default locale and time
// zone, which international domain names never use. Standing in for them keeps those two large
// parts of ICU (and their data) out of the Windows build.
#include "unicode/uloc.h"
#include "wintz.h"

U_CAPI int32_t U_EXPORT2 uloc_canonicalize(const char*, char*, int32_t, UErrorCode* status) {
  if (U_SUCCESS(*status)) *status = U_UNSUPPORTED_ERROR;
  return 0;
}

U_CAPI const char* U_EXPORT2 uprv_detectWindowsTimeZone() { return nullptr; }
