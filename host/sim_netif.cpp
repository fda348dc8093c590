// Host network interfaces on Linux: the interface request ioctl, with the
// interface address list as the fallback.

#include "sim_netif.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static bool hw_address_by_request(const char *name, uint8_t address[6])
{
    struct ifreq request = {};
    // The name must leave room for its terminating null in the fixed-size field, or the strcpy
    // below would overrun it.
    if (strlen(name) >= sizeof request.ifr_name)
        return false;
    strcpy(request.ifr_name, name);
    // The socket is only a handle for the ioctl; nothing is sent through it.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    // Here sa_family holds the hardware type, so loopback, which is not Ethernet, is turned down.
    bool ok = ioctl(sock, SIOCGIFHWADDR, &request) == 0 &&
              request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    close(sock);
    if (ok)
        memcpy(address, request.ifr_hwaddr.sa_data, 6);
    return ok;
}

static bool hw_address_by_list(const char *name, uint8_t address[6])
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (struct ifaddrs *entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface can appear once per address, and ifa_addr may be null; only its AF_PACKET
        // entry carries the link-level address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET ||
            strcmp(entry->ifa_name, name) != 0)
            continue;
        auto link = reinterpret_cast<const struct sockaddr_ll *>(entry->ifa_addr);
        if (link->sll_halen == 6 && link->sll_hatype == ARPHRD_ETHER) {
            // The bytes are copied out because freeifaddrs releases the entry.
            memcpy(address, link->sll_addr, 6);
            found = true;
        }
    }
    freeifaddrs(list);
    return found;
}

bool host_interface_hw_address(const char *name, uint8_t address[6])
{
    if (!name || !*name)
        return false;
    // The list is walked only if the request fails; address is written only on success.
    return hw_address_by_request(name, address) || hw_address_by_list(name, address);
}
