// The SSH connection on libssh.
#include "link/ssh_link.h"

namespace hostlink::ssh {

bool Open(const std::string&, const std::string&, uint16_t, int, int) { return false; }
bool IsOpen() { return false; }
int Descriptor() { return -1; }
bool ByteAvailable(bool) { return false; }
bool ReadByte(uint8_t&) { return false; }
bool Send(std::string_view) { return false; }
void SendBreak() {}
void Close() {}

}  // namespace hostlink::ssh
