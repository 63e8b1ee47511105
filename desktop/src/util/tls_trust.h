#pragma once
// One trust store for every HTTPS request of the process: the system's CA bundle, read once.
// (Linux, OpenSSL; on Windows, Schannel uses the system store as it is.)
// libcurl would otherwise parse the whole bundle at each new connection, which adds about a
// hundred milliseconds to every handshake and so to every measured latency.

#include <curl/curl.h>

namespace vesk::tls {

// Loads the store now (call before timing a request); later calls are free.
void load_trust_store();
// Makes the handle verify peers against the shared store (verification stays on).
void use_shared_trust_store(CURL* handle);

}  // namespace vesk::tls
