#pragma once
// The few socket calls the HTTP client makes itself, per operating system.

#include <curl/curl.h>

namespace vesk::http {

// A socket for libcurl, not inherited by programs started later.
curl_socket_t open_socket(int family, int type, int protocol);
int close_socket(curl_socket_t socket);
// Wakes whoever waits on the socket: its reads and writes fail from now on.
void shut_down_socket(curl_socket_t socket);

}  // namespace vesk::http
