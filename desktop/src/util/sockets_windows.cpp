#include "util/sockets.h"

#include <winsock2.h>

namespace vesk::http {

// Winsock handles are not inherited unless a process is started to inherit handles.
curl_socket_t open_socket(int family, int type, int protocol) {
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int close_socket(curl_socket_t socket) { return ::closesocket(socket); }

void shut_down_socket(curl_socket_t socket) { ::shutdown(socket, SD_BOTH); }

}  // namespace vesk::http
