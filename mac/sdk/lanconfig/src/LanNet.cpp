/*
 * Opens a UDP socket for a caller that then owns the descriptor, bound to one local address and to
 * the port chosen for it, and gives -1 when the address does not parse, the port is not positive
 * or the bind fails.
 */
#include "lanconfig/LanNet.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/NetInterfaces.h"
#include "session/MacSDKUtils.h"

namespace vq::lan {

int generateSocketByAddress(const std::string& localIp) {
    in_addr addr{};
    if (!net::parseDotted(localIp, &addr)) return -1;
    const int port = sdk::MacSDKUtils::generateRandomUdpPort(localIp, kLanLocalPortFirst, kLanLocalPortEnd);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace vq::lan
