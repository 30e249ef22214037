#pragma once
// The IPv4 socket address of a number-form address (first octet most significant) and port.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace plat {

inline sockaddr_in inet4(uint32_t ip, uint16_t port = 0) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(ip);
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace plat
