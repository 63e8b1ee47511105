#pragma once
// The program's own page for a module window whose load failed: which failures get it and what
// it says. Pure: the backend reports the failure, the core answers with the page to show.

#include <optional>
#include <string>

#include "platform/platform.h"
#include "url/url.h"
#include "util/delays.h"

namespace vesk::shell {

struct FailedLoad {
  platform::LoadFailure::Kind kind = platform::LoadFailure::Kind::Network;
  int status = 0;             // HttpStatus only
  std::string address;        // the top-level address that failed
  url::Origin server_origin;  // the origin the module window is bound to
};

struct FailedLoadPage {
  std::string title;   // e.g. "Serveur injoignable"
  std::string server;  // as named on the page: host[:port]
  std::string cause;   // the cause in plain words
  std::string html;    // the whole page, retry schedule and buttons included
};

// The page for a failed load, or nothing when the engine's own handling stays: a status below
// 500 (or above 599), or an address outside the window's server. The page checks the server on
// its own after delays.retry_first, doubling up to delays.retry_max (never when retry_first is
// never), and comes back to the address once the server answers.
std::optional<FailedLoadPage> failed_load_page(const FailedLoad& load, const util::Delays& delays);

// "a rencontré une erreur interne (code 500)" …: a 5xx status in plain words.
std::string server_error_words(int status);

}  // namespace vesk::shell
