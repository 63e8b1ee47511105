/*
 * Fills one OpenSSL store from libcurl's default CA file and directory, then has libcurl's
 * callback attach it to each new SSL context.
 */
#include "util/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace vesk::tls {
namespace {

X509_STORE* shared_store() {
  // The static is initialised once even when several threads arrive together, and the store is
  // kept until the process ends.
  static X509_STORE* const store = [] {
    X509_STORE* created = X509_STORE_new();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (created && info->cainfo) X509_STORE_load_file(created, info->cainfo);
    if (created && info->capath) X509_STORE_load_path(created, info->capath);
    return created;
  }();
  return store;
}

CURLcode install_store(CURL*, void* ssl_context, void*) {
  X509_STORE* store = shared_store();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  // set1 takes a reference of its own, so freeing a context leaves the shared store alive.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
  return CURLE_OK;
}

}  // namespace

void load_trust_store() { (void)shared_store(); }

void use_shared_trust_store(CURL* handle) {
  load_trust_store();
  // Only when the TLS backend lets us hand over the store; otherwise curl loads the bundle itself.
  if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, install_store) == CURLE_OK) {
    // With both paths cleared, libcurl has no bundle left to parse for this handle.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
}

}  // namespace vesk::tls
