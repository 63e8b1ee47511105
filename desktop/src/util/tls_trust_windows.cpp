#include "util/tls_trust.h"
// Schannel verifies peers against the system's certificate store, which Windows keeps loaded:
// there is no bundle to read, and nothing to hand over.

namespace vesk::tls {

void load_trust_store() {}

void use_shared_trust_store(CURL*) {}

}  // namespace vesk::tls
