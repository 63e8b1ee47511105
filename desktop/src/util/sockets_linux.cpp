/*
 * Maps the client's socket calls straight onto POSIX ones.
 */
#include "util/sockets.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vesk::http {

curl_socket_t open_socket(int family, int type, int protocol) {
  // Setting the flag at creation leaves no moment when another thread's fork and exec could
  // inherit the descriptor.
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int close_socket(curl_socket_t socket) { return ::close(socket); }

void shut_down_socket(curl_socket_t socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace vesk::http
