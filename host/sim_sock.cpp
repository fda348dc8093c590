// Sockets library on POSIX sockets.

#include "sim_sock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Provides TCP and UDP sockets addressed by text on top of the POSIX calls. Address lookups go
// through three function pointers, which start at the C library's resolver and move together to
// the built-in IPv4 one if sock_load_api misses an entry point. sock_parse_address splits a text,
// the resolver turns it into a list, and an entry of that list is bound or connected. Sockets are
// non-blocking unless the options ask otherwise, so a pending connect is followed with
// sock_check_connect and readiness with sock_wait. Failures come back as SOCK_NONE or -1, with the
// reason usually in errno.
int sock_api_state = 0;
// Kept apart from the state because a settled lookup can still have failed: state 3 goes with
// result 0.
static int sock_api_result = 0;

int (*sock_getaddrinfo)(const char *, const char *, const struct addrinfo *,
                        struct addrinfo **) = getaddrinfo;
int (*sock_getnameinfo)(const struct sockaddr *, unsigned, char *, size_t, char *, size_t,
                        int) = [](const struct sockaddr *address, unsigned length, char *host,
                                  size_t host_size, char *service, size_t service_size,
                                  int flags) {
    // The pointer's type has size_t sizes where the library takes socklen_t, so this wrapper
    // converts them.
    return getnameinfo(address, length, host, static_cast<socklen_t>(host_size), service,
                       static_cast<socklen_t>(service_size), flags);
};
void (*sock_freeaddrinfo)(struct addrinfo *) = freeaddrinfo;

// ---------------------------------------------------------------------------
// Name-service entry points

int sock_load_api()
{
    // State 0 means not looked up, 1 entry points found, 3 built-in resolver in use. The first
    // call decides, and later calls repeat its result without printing again.
    if (sock_api_state != 0)
        return sock_api_result;
    // The resolver is part of the C library here; look its entry points up
    // the way a separately loaded library would be searched.
    static const char library[] = "the C library";
    static const char *const names[] = {"getaddrinfo", "getnameinfo", "freeaddrinfo"};
    bool all = true;
    // The loop goes on after a miss, so each missing name gets its own message.
    for (const char *name : names) {
        if (!dlsym(RTLD_DEFAULT, name)) {
            printf("Sockets: Failed to find function '%s' in %s\r\n", name, library);
            all = false;
        }
    }
    if (all) {
        sock_api_state = 1;
        sock_api_result = 1;
    } else {
        sock_api_state = 3;
        // The pointers change as a set because a list must be freed by the partner of the function
        // that built it: the built-in resolver allocates ai_addr as a separate block and frees it
        // as one.
        sock_getaddrinfo = sock_ipv4_getaddrinfo;
        sock_getnameinfo = sock_ipv4_getnameinfo;
        sock_freeaddrinfo = sock_ipv4_freeaddrinfo;
    }
    return sock_api_result;
}

// ---------------------------------------------------------------------------
// Built-in IPv4 resolver

void sock_ipv4_freeaddrinfo(struct addrinfo *list)
{
    while (list) {
        // The link is read before its node is freed. A null list is accepted, and so is an entry
        // without a canonical name.
        struct addrinfo *next = list->ai_next;
        free(list->ai_canonname);
        free(list->ai_addr);
        free(list);
        list = next;
    }
}

// Appends one IPv4 entry; false without memory.
static bool append_ipv4_entry(struct addrinfo ***tail, const struct addrinfo *hints,
                              struct in_addr address, uint16_t port)
{
    // tail leads to the pointer the next entry belongs in: first the list head, later ai_next of
    // the newest entry. Appending thus keeps the order without a walk, and calloc leaves ai_next
    // null to end the list.
    auto entry = static_cast<struct addrinfo *>(calloc(1, sizeof(struct addrinfo)));
    auto sin = static_cast<struct sockaddr_in *>(calloc(1, sizeof(struct sockaddr_in)));
    if (!entry || !sin) {
        // One of the two allocations may have succeeded; free accepts null for the other.
        free(entry);
        free(sin);
        return false;
    }
    sin->sin_family = AF_INET;
    // The port must already be in network byte order.
    sin->sin_port = port;
    sin->sin_addr = address;
    entry->ai_family = AF_INET;
    entry->ai_socktype = hints ? hints->ai_socktype : 0;
    entry->ai_protocol = hints ? hints->ai_protocol : 0;
    entry->ai_addrlen = sizeof(struct sockaddr_in);
    entry->ai_addr = reinterpret_cast<struct sockaddr *>(sin);
    **tail = entry;
    *tail = &entry->ai_next;
    return true;
}

int sock_ipv4_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                          struct addrinfo **result)
{
    *result = nullptr;
    // Without a host or a service there is nothing to resolve.
    if (!node && !service)
        return EAI_NONAME;
    if (hints) {
        if (hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET)
            return EAI_FAMILY;
        if (hints->ai_socktype < 0 || hints->ai_socktype > 2)
            return EAI_SOCKTYPE;
    }
    int socktype = hints ? hints->ai_socktype : 0;
    int flags = hints ? hints->ai_flags : 0;
    uint16_t port = 0;
    if (service) {
        char *end;
        unsigned long number = strtoul(service, &end, 10);
        // "23" is used as a number, while "70000" fails the range test and is then tried as a
        // service name.
        if (*service && *end == '\0' && number <= 65535) {
            port = htons(static_cast<uint16_t>(number));
        } else {
            struct servent *se = getservbyname(service, socktype == SOCK_DGRAM ? "udp" : "tcp");
            if (!se)
                return EAI_SERVICE;
            // s_port is already in network byte order, so it must not go through htons as the
            // number above does.
            port = static_cast<uint16_t>(se->s_port);
        }
    }
    struct addrinfo *list = nullptr;
    struct addrinfo **tail = &list;
    const char *canonical = nullptr;
    if (node) {
        struct in_addr address;
        // inet_aton also takes short forms, such as 127.1 for 127.0.0.1.
        if (inet_aton(node, &address) || strcmp(node, "255.255.255.255") == 0) {
            if (strcmp(node, "255.255.255.255") == 0)
                address.s_addr = INADDR_BROADCAST;
            // This would be the first entry, so on failure the list is still empty and nothing
            // needs freeing.
            if (!append_ipv4_entry(&tail, hints, address, port))
                return EAI_MEMORY;
        } else {
            if (flags & AI_NUMERICHOST)
                return EAI_NONAME;
            struct hostent *he = gethostbyname(node);
            if (!he) {
                // Translates h_errno into the codes callers of getaddrinfo expect. An unknown name
                // and a name without an address both become EAI_NONAME.
                switch (h_errno) {
                case HOST_NOT_FOUND:
                case NO_DATA:
                    return EAI_NONAME;
                case TRY_AGAIN:
                    return EAI_AGAIN;
                default:
                    return EAI_FAIL;
                }
            }
            if (he->h_addrtype != AF_INET)
                return EAI_FAMILY;
            // Makes one entry per address in the order received; a failure midway releases the
            // entries made so far.
            for (char **a = he->h_addr_list; *a; ++a) {
                struct in_addr address;
                memcpy(&address, *a, sizeof address);
                if (!append_ipv4_entry(&tail, hints, address, port)) {
                    sock_ipv4_freeaddrinfo(list);
                    return EAI_MEMORY;
                }
            }
            if (flags & AI_CANONNAME)
                canonical = he->h_name;
        }
    } else {
        struct in_addr address;
        // Without a host, a passive request gets the wildcard address for listening, and other
        // requests get loopback.
        address.s_addr = htonl((flags & AI_PASSIVE) ? INADDR_ANY : INADDR_LOOPBACK);
        if (!append_ipv4_entry(&tail, hints, address, port))
            return EAI_MEMORY;
    }
    // h_name lies in storage that gethostbyname reuses, so the text is copied. The copy hangs on
    // the first entry and is freed with the list.
    if (canonical && list) {
        list->ai_canonname = strdup(canonical);
        if (!list->ai_canonname) {
            sock_ipv4_freeaddrinfo(list);
            return EAI_MEMORY;
        }
    }
    *result = list;
    return 0;
}

int sock_ipv4_getnameinfo(const struct sockaddr *address, unsigned length, char *host,
                          size_t host_size, char *service, size_t service_size, int flags)
{
    // The length is checked as well as the family, so a short address is not read as a full
    // sockaddr_in.
    if (!address || address->sa_family != AF_INET || length < sizeof(struct sockaddr_in))
        return EAI_FAMILY;
    auto sin = reinterpret_cast<const struct sockaddr_in *>(address);
    if (service && service_size) {
        char text[32];
        struct servent *se = nullptr;
        // getservbyport takes the port in network order, just as it is stored; the numeric text
        // below needs ntohs.
        if (!(flags & NI_NUMERICSERV))
            se = getservbyport(sin->sin_port, (flags & NI_DGRAM) ? "udp" : "tcp");
        if (se)
            snprintf(text, sizeof text, "%s", se->s_name);
        else
            snprintf(text, sizeof text, "%d", ntohs(sin->sin_port));
        // A text that does not fit is refused, not cut. The NUL counts too, so "23" needs a
        // service_size of at least 3.
        if (strlen(text) >= service_size)
            return EAI_OVERFLOW;
        strcpy(service, text);
    }
    if (host && host_size) {
        const char *name = nullptr;
        struct hostent *he = nullptr;
        // NI_NUMERICHOST skips the lookup and leaves he null, so together with NI_NAMEREQD it ends
        // in EAI_NONAME.
        if (!(flags & NI_NUMERICHOST))
            he = gethostbyaddr(&sin->sin_addr, sizeof sin->sin_addr, AF_INET);
        if (he)
            name = he->h_name;
        else if (flags & NI_NAMEREQD)
            return EAI_NONAME;
        // Declared at this level because name may point into it until the copy below.
        char dotted[INET_ADDRSTRLEN];
        if (!name)
            name = inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted);
        if (!name || strlen(name) >= host_size)
            return EAI_OVERFLOW;
        strcpy(host, name);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Error texts

struct SOCK_ERROR_ROW {
    // Pairs an errno value with the text for its message. An error without a row is printed by its
    // number alone.
    int error;
    const char *text;
};

static const SOCK_ERROR_ROW sock_error_table[] = {
    {EWOULDBLOCK, "Operation would block"},
    {ENAMETOOLONG, "File name too long"},
    {EINPROGRESS, "Operation now in progress "},
    {ETIMEDOUT, "Connection timed out"},
    {EISCONN, "Transport endpoint is already connected"},
    {ECONNRESET, "Connection reset by peer"},
    {ECONNREFUSED, "Connection refused"},
    {ECONNABORTED, "Connection aborted"},
    {EHOSTUNREACH, "No route to host"},
    {EADDRINUSE, "Address already in use"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EACCES, "Permission denied"},
};

int sock_last_error()
{
    return errno;
}

const char *sock_error_text(const char *operation)
{
    // One buffer per thread: the returned text lasts until the next call on the same thread and
    // must not be freed.
    thread_local char text[256];
    // Taken first and put back at the end, since snprintf may change errno and callers may still
    // want to read it.
    int error = errno;
    const char *known = nullptr;
    for (const SOCK_ERROR_ROW &row : sock_error_table) {
        if (row.error == error) {
            known = row.text;
            break;
        }
    }
    if (known)
        snprintf(text, sizeof text, "Sockets: %s error %d - %s\n", operation, error, known);
    else
        snprintf(text, sizeof text, "Sockets: %s error %d\n", operation, error);
    errno = error;
    return text;
}

// Prints the operation's error on standard output and closes the socket,
// keeping the host error for the caller.
static int sock_error_close(int sock, const char *operation)
{
    fputs(sock_error_text(operation), stdout);
    fflush(stdout);
    int error = errno;
    // SOCK_NONE stands for a descriptor that was not created, as when socket itself failed; then
    // just the message is printed.
    if (sock != SOCK_NONE)
        close(sock);
    errno = error;
    return SOCK_NONE;
}

// Closes without a message, keeping the host error.
static int sock_quiet_close(int sock)
{
    // close may overwrite errno, which still has to tell the caller why the connection failed.
    int error = errno;
    close(sock);
    errno = error;
    return SOCK_NONE;
}

// ---------------------------------------------------------------------------
// Address texts

static bool copy_bounded(char *dest, size_t size, const char *source)
{
    // A missing destination counts as success, which lets callers of sock_parse_address leave out
    // the host or the port. A text that does not fit is refused and dest stays unchanged.
    if (!dest || !size)
        return true;
    size_t length = strlen(source);
    if (length >= size)
        return false;
    memcpy(dest, source, length + 1);
    return true;
}

// A decimal port from 1 to 65535, or a service known for TCP.
static bool valid_port(const char *port)
{
    if (!*port)
        return false;
    // "65535" passes, "0" and "65536" fail the range test, and "000080" fails on its length. Other
    // texts must be TCP service names.
    if (strspn(port, "0123456789") == strlen(port)) {
        if (strlen(port) > 5)
            return false;
        long number = strtol(port, nullptr, 10);
        return number >= 1 && number <= 65535;
    }
    return getservbyname(port, "tcp") != nullptr;
}

// Whether two host texts resolve to a common address.
static bool hosts_share_address(const char *a, const char *b)
{
    // These two loopback texts belong to different address families, so the comparison below would
    // not match them.
    if ((strcmp(a, "127.0.0.1") == 0 && strcmp(b, "::1") == 0) ||
        (strcmp(a, "::1") == 0 && strcmp(b, "127.0.0.1") == 0))
        return true;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    struct addrinfo *ra = nullptr;
    struct addrinfo *rb = nullptr;
    if (sock_getaddrinfo(a, nullptr, &hints, &ra) != 0)
        return false;
    if (sock_getaddrinfo(b, nullptr, &hints, &rb) != 0) {
        sock_freeaddrinfo(ra);
        return false;
    }
    bool match = false;
    // Tries the pairs until one matches. Neither lookup names a service, so the ports are equal
    // and the whole address can be compared as bytes.
    for (struct addrinfo *x = ra; x && !match; x = x->ai_next)
        for (struct addrinfo *y = rb; y && !match; y = y->ai_next)
            match = x->ai_family == y->ai_family && x->ai_addrlen == y->ai_addrlen &&
                    memcmp(x->ai_addr, y->ai_addr, x->ai_addrlen) == 0;
    sock_freeaddrinfo(ra);
    sock_freeaddrinfo(rb);
    return match;
}

int sock_parse_address(const char *text, char *host, size_t host_size, const char *default_host,
                       char *port, size_t port_size, const char *compare)
{
    // The outputs are emptied first, so an early failure leaves empty texts. A failure after the
    // port is copied leaves that port filled in.
    if (host && host_size)
        host[0] = '\0';
    if (port && port_size)
        port[0] = '\0';
    if (!text || !*text)
        return -1;
    char copy[1024];
    snprintf(copy, sizeof copy, "%s", text);
    const char *host_part;
    const char *port_part;
    // Splitting at the last colon keeps the colons of an IPv6 host: "[::1]:23" gives "[::1]" and
    // "23". If a bracket closes after that colon, it belongs to the host and no split is made; the
    // whole text is then taken as the port, as "23" would be.
    char *colon = strrchr(copy, ':');
    if (colon && !strchr(colon + 1, ']')) {
        *colon = '\0';
        host_part = copy;
        port_part = colon + 1;
    } else {
        host_part = "";
        port_part = copy;
    }
    if (!valid_port(port_part))
        return -1;
    if (!copy_bounded(port, port_size, port_part))
        return -1;
    char hostbuf[1024];
    snprintf(hostbuf, sizeof hostbuf, "%s", host_part);
    size_t length = strlen(hostbuf);
    // "[::1]" has length 5: its last character becomes NUL, then 4 bytes move down, leaving "::1"
    // with its terminator.
    if (length && hostbuf[length - 1] == ']') {
        if (hostbuf[0] != '[')
            return -1;
        hostbuf[length - 1] = '\0';
        memmove(hostbuf, hostbuf + 1, length - 1);
    }
    const char *chosen = hostbuf;
    // default_host fills in when the text names just a port. Without it, host stays empty and the
    // callers here pass null to the resolver.
    if (!*chosen && default_host)
        chosen = default_host;
    if (!copy_bounded(host, host_size, chosen))
        return -1;
    // With compare given, a well-formed text still returns -1 unless the two hosts share an
    // address. Host and port are filled in either way.
    if (compare)
        return hosts_share_address(chosen, compare) ? 0 : -1;
    return 0;
}

int sock_parse_address_local(const char *text, char *host, char *port, char *local_port)
{
    // The three output buffers must each hold SOCK_TEXT_SIZE bytes. The local part is copied as it
    // stands, without a check that it is a port.
    local_port[0] = '\0';
    const char *colon = text ? strchr(text, ':') : nullptr;
    // A second colon, or a bracket right after the first, marks a local part: "5000:localhost:23"
    // gives local port 5000, then localhost and 23. "localhost:23" has one colon, so local_port
    // stays empty.
    if (colon && (colon[1] == '[' || strchr(colon + 1, ':'))) {
        size_t length = static_cast<size_t>(colon - text);
        if (length >= SOCK_TEXT_SIZE)
            return -1;
        memcpy(local_port, text, length);
        local_port[length] = '\0';
        text = colon + 1;
    }
    return sock_parse_address(text, host, SOCK_TEXT_SIZE, "localhost", port, SOCK_TEXT_SIZE,
                              nullptr);
}

// ---------------------------------------------------------------------------
// Sockets

static bool set_nonblocking(int sock)
{
    // The present flags are read and kept, because F_SETFL replaces the whole set.
    int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

static bool set_int_option(int sock, int level, int name, int value)
{
    return setsockopt(sock, level, name, &value, sizeof value) == 0;
}

int sock_open_listener(const char *address, int *status, int options)
{
    char host[SOCK_TEXT_SIZE];
    char port[SOCK_TEXT_SIZE];
    // *status speaks for the address alone: -1 when the text cannot be parsed or resolved, but 0
    // even if socket, bind or listen fails later. Callers must check the returned descriptor too.
    int parsed = sock_parse_address(address, host, sizeof host, nullptr, port, sizeof port,
                                    nullptr);
    if (status)
        *status = parsed;
    if (parsed != 0)
        return SOCK_NONE;
    struct addrinfo hints = {};
    // Together with a null host this asks for the wildcard address, so "2323" listens on all
    // interfaces.
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo *result = nullptr;
    if (sock_getaddrinfo(host[0] ? host : nullptr, port, &hints, &result) != 0) {
        if (status)
            *status = -1;
        return SOCK_NONE;
    }
    // An IPv6 entry is preferred because, with IPV6_V6ONLY off, a wildcard socket of that family
    // also takes IPv4 connections.
    struct addrinfo *preferred = result;
    for (struct addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET6) {
            preferred = ai;
            break;
        }
    }
    int sock = socket(preferred->ai_family, preferred->ai_socktype | SOCK_CLOEXEC,
                      preferred->ai_protocol);
    // The host may list IPv6 addresses without supporting the family. The search stopped at the
    // first IPv6 entry, so a different first entry is of another family and worth a second try.
    if (sock < 0 && preferred->ai_family == AF_INET6 && preferred != result) {
        preferred = result;
        sock = socket(preferred->ai_family, preferred->ai_socktype | SOCK_CLOEXEC,
                      preferred->ai_protocol);
    }
    if (sock < 0) {
        if (errno != EAFNOSUPPORT)
            sock_error_close(SOCK_NONE, "socket");
        sock_freeaddrinfo(result);
        return SOCK_NONE;
    }
    // This must come before bind, after which the option can no longer be changed.
    if (preferred->ai_family == AF_INET6)
        set_int_option(sock, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    // Without SO_REUSEADDR a port in use cannot be bound again: the host's
    // form of exclusive address use.
    if (options & SOCK_OPT_REUSEADDR)
        set_int_option(sock, SOL_SOCKET, SO_REUSEADDR, 1);
    int bound = bind(sock, preferred->ai_addr, preferred->ai_addrlen);
    sock_freeaddrinfo(result);
    if (bound != 0)
        return sock_error_close(sock, "bind");
    // Lets sock_accept return at once when nobody is waiting.
    if (!(options & SOCK_OPT_BLOCKING) && !set_nonblocking(sock))
        return sock_error_close(sock, "fcntl");
    if (listen(sock, 1) != 0)
        return sock_error_close(sock, "listen");
    return sock;
}

int sock_connect(const char *destination, const char *local, const char *default_host,
                 int options)
{
    char host[SOCK_TEXT_SIZE];
    char port[SOCK_TEXT_SIZE];
    if (sock_parse_address(destination, host, sizeof host, default_host, port, sizeof port,
                           nullptr) != 0)
        return SOCK_NONE;
    bool datagram = (options & SOCK_OPT_DATAGRAM) != 0;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_protocol = datagram ? IPPROTO_UDP : IPPROTO_TCP;
    struct addrinfo *result = nullptr;
    if (sock_getaddrinfo(host[0] ? host : nullptr, port, &hints, &result) != 0)
        return SOCK_NONE;
    int sock;
    // local must be null when no local address is wanted: an empty text fails to parse and the
    // whole call gives SOCK_NONE.
    if (local) {
        char lhost[SOCK_TEXT_SIZE];
        char lport[SOCK_TEXT_SIZE];
        struct addrinfo *lresult = nullptr;
        struct addrinfo lhints = {};
        lhints.ai_flags = AI_PASSIVE;
        // Taken from the destination's first entry, the one used for the socket and the connect,
        // because the bound address must be of the socket's family.
        lhints.ai_family = result->ai_family;
        lhints.ai_socktype = hints.ai_socktype;
        lhints.ai_protocol = hints.ai_protocol;
        // A parse failure skips the lookup. In both failures there is no local list, so just
        // result is freed.
        if (sock_parse_address(local, lhost, sizeof lhost, nullptr, lport, sizeof lport,
                               nullptr) != 0 ||
            sock_getaddrinfo(lhost[0] ? lhost : nullptr, lport, &lhints, &lresult) != 0) {
            sock_freeaddrinfo(result);
            return SOCK_NONE;
        }
        sock = socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
        if (sock < 0) {
            if (errno != EAFNOSUPPORT)
                sock_error_close(SOCK_NONE, "socket");
            sock_freeaddrinfo(lresult);
            sock_freeaddrinfo(result);
            return SOCK_NONE;
        }
        // Binding has to come before connect, which would otherwise choose the local port itself.
        int bound = bind(sock, lresult->ai_addr, lresult->ai_addrlen);
        sock_freeaddrinfo(lresult);
        if (bound != 0) {
            sock_freeaddrinfo(result);
            return sock_error_close(sock, "bind");
        }
    } else {
        sock = socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
        if (sock < 0) {
            if (errno != EAFNOSUPPORT)
                sock_error_close(SOCK_NONE, "socket");
            sock_freeaddrinfo(result);
            return SOCK_NONE;
        }
    }
    bool blocking = (options & SOCK_OPT_BLOCKING) != 0;
    // Set before connect, so that the connection is set up in the background instead of holding
    // the caller.
    if (!blocking && !set_nonblocking(sock)) {
        sock_freeaddrinfo(result);
        return sock_error_close(sock, "fcntl");
    }
    // The TCP options do not apply to datagrams. Keep-alive probes let an idle connection notice
    // that its peer has vanished.
    if (!datagram) {
        if ((options & SOCK_OPT_NODELAY) && !set_int_option(sock, IPPROTO_TCP, TCP_NODELAY, 1)) {
            sock_freeaddrinfo(result);
            return sock_error_close(sock, "setnodelay");
        }
        if (!set_int_option(sock, SOL_SOCKET, SO_KEEPALIVE, 1)) {
            sock_freeaddrinfo(result);
            return sock_error_close(sock, "setsockopt KEEPALIVE");
        }
    }
    int rc = connect(sock, result->ai_addr, result->ai_addrlen);
    sock_freeaddrinfo(result);
    if (rc == 0)
        return sock;
    int error = errno;
    // The connection is still being set up: the caller owns the descriptor and can ask
    // sock_check_connect how it went.
    if (!blocking && (error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS))
        return sock;
    // Ordinary network failures of a blocking connect close without a message, and errno tells
    // which it was. In non-blocking mode the same errors are printed below.
    if (blocking && (error == ETIMEDOUT || error == EHOSTUNREACH || error == ECONNREFUSED ||
                     error == ECONNABORTED || error == ECONNRESET))
        return sock_quiet_close(sock);
    return sock_error_close(sock, "connect");
}

// The numeric host of an address, without the IPv4-mapped prefix.
static void numeric_host(const struct sockaddr *address, socklen_t length, char *host,
                         size_t size, char *service, size_t service_size)
{
    // host must have room for at least one byte. Failure is shown by empty texts, not by a result.
    host[0] = '\0';
    if (service)
        service[0] = '\0';
    if (sock_getnameinfo(address, length, host, size, service, service_size,
                         NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        host[0] = '\0';
        if (service)
            service[0] = '\0';
        return;
    }
    static const char mapped[] = "::ffff:";
    if (strncmp(host, mapped, sizeof mapped - 1) == 0)
        memmove(host, host + sizeof mapped - 1, strlen(host + sizeof mapped - 1) + 1);
}

int sock_accept(int listener, char **peer, int options)
{
    // *peer is heap text that the caller frees. It is null when no socket is returned, and may be
    // null with a good socket if memory ran out.
    if (peer)
        *peer = nullptr;
    if (listener == SOCK_NONE)
        return SOCK_NONE;
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    int sock = accept4(listener, reinterpret_cast<struct sockaddr *>(&address), &length,
                       SOCK_CLOEXEC);
    if (sock < 0) {
        // On a non-blocking listener this just means that no connection is waiting, so nothing is
        // printed.
        if (errno != EWOULDBLOCK && errno != EAGAIN)
            sock_error_close(SOCK_NONE, "accept");
        return SOCK_NONE;
    }
    if (peer) {
        constexpr size_t PEER_SIZE = 1026;
        *peer = static_cast<char *>(calloc(1, PEER_SIZE));
        if (*peer)
            numeric_host(reinterpret_cast<struct sockaddr *>(&address), length, *peer, PEER_SIZE,
                         nullptr, 0);
    }
    // By now both the descriptor and the peer text may exist, so a failed option has to release
    // both.
    auto fail = [&](const char *operation) {
        if (peer) {
            free(*peer);
            *peer = nullptr;
        }
        return sock_error_close(sock, operation);
    };
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so it is set
    // here.
    if (!(options & SOCK_OPT_BLOCKING) && !set_nonblocking(sock))
        return fail("fcntl");
    if ((options & SOCK_OPT_NODELAY) && !set_int_option(sock, IPPROTO_TCP, TCP_NODELAY, 1))
        return fail("setnodelay");
    if (!set_int_option(sock, SOL_SOCKET, SO_KEEPALIVE, 1))
        return fail("setsockopt KEEPALIVE");
    return sock;
}

int sock_check_connect(int sock)
{
    // A zero timeout makes this a pure query: 0 while the connection is pending, 1 once it stands,
    // -1 when it failed.
    struct pollfd p = {sock, POLLOUT, 0};
    if (poll(&p, 1, 0) < 0)
        return -1;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    if (!(p.revents & POLLOUT))
        return 0;
    // Being writable is not taken as proof; getpeername succeeds only on a socket that has a peer.
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    return getpeername(sock, reinterpret_cast<struct sockaddr *>(&address), &length) == 0 ? 1 : -1;
}

int sock_names(int sock, char **local, char **peer)
{
    // The longest text is 1025 host and 31 service characters, 3 for the brackets and colon, and
    // the NUL: 1060 bytes, so snprintf does not cut it.
    constexpr size_t NAME_SIZE = 1061;
    // Gives heap text that the caller frees: null without memory, empty when the socket has no
    // such address.
    auto describe = [sock](bool own) {
        char *text = static_cast<char *>(calloc(1, NAME_SIZE));
        if (!text)
            return text;
        struct sockaddr_storage address;
        socklen_t length = sizeof address;
        auto sa = reinterpret_cast<struct sockaddr *>(&address);
        int rc = own ? getsockname(sock, sa, &length) : getpeername(sock, sa, &length);
        if (rc == 0) {
            char host[1026];
            char service[32];
            numeric_host(sa, length, host, sizeof host, service, sizeof service);
            snprintf(text, NAME_SIZE, "[%s]:%s", host, service);
        }
        return text;
    };
    if (local)
        *local = describe(true);
    if (peer)
        *peer = describe(false);
    return 0;
}

int sock_read_result(int n)
{
    // errno must still be that of the failed read, so nothing that can change it may come between
    // the two calls.
    if (n != -1)
        return n;
    switch (errno) {
    case EINTR:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTUNREACH:
        return -1;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Compiled just where the two values differ; equal values would make a duplicate case label.
    case EAGAIN:
#endif
        return 0;
    default:
        fputs(sock_error_text("read"), stdout);
        fflush(stdout);
        return -1;
    }
}

int sock_receive(int sock, uint8_t *buffer, size_t size)
{
    // MSG_DONTWAIT keeps the call from waiting even on a blocking socket. A failure returns -1
    // with errno set, the form sock_read_result takes.
    return static_cast<int>(recv(sock, buffer, size, MSG_DONTWAIT));
}

int sock_send(int sock, const uint8_t *data, size_t size)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process. The count may be less than size, and the caller must send the rest.
    ssize_t n = send(sock, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    return (errno == EWOULDBLOCK || errno == EAGAIN) ? 0 : -1;
}

void sock_close(int sock)
{
    if (sock == SOCK_NONE)
        return;
    // shutdown ends the connection even if another descriptor still refers to the socket; close
    // alone would not.
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

int sock_wait(SOCK_WAIT *entries, size_t count, int timeout_ms)
{
    // poll rather than select: descriptors above FD_SETSIZE stay usable.
    constexpr size_t SMALL = 16;
    struct pollfd small[SMALL];
    // Up to 16 entries use the stack, and larger sets take heap memory that is freed below.
    struct pollfd *fds = count <= SMALL ? small : new struct pollfd[count];
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        if (entries[i].wanted & SOCK_WAIT_READ)
            events |= POLLIN;
        if (entries[i].wanted & SOCK_WAIT_WRITE)
            events |= POLLOUT;
        if (entries[i].wanted & SOCK_WAIT_EXCEPT)
            events |= POLLPRI;
        // poll skips a negative descriptor and leaves its revents 0, so such an entry does not
        // become ready.
        fds[i] = {entries[i].sock, events, 0};
        entries[i].ready = 0;
    }
    int n = poll(fds, count, timeout_ms);
    int result = 0;
    if (n < 0) {
        // An interrupted wait looks like a timeout. The ready fields were cleared above, so no
        // stale result remains.
        result = errno == EINTR ? 0 : -1;
    } else {
        for (size_t i = 0; i < count; ++i) {
            short got = fds[i].revents;
            bool failed = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            uint8_t ready = 0;
            // A failed or hung-up socket counts as readable, so that a reader wakes up and gets
            // the error from its own call. For writers, a hang-up alone does not count.
            if ((got & POLLIN) || failed)
                ready |= SOCK_WAIT_READ;
            if ((got & POLLOUT) || (got & (POLLERR | POLLNVAL)))
                ready |= SOCK_WAIT_WRITE;
            if (got & POLLPRI)
                ready |= SOCK_WAIT_EXCEPT;
            // poll reports errors even when they were not asked for, so the mask keeps just the
            // wanted bits. The result counts entries with a bit left and can be lower than poll's
            // own count.
            entries[i].ready = ready & entries[i].wanted;
            if (entries[i].ready)
                ++result;
        }
    }
    // Saved around delete[], so that the caller sees the error of poll.
    int error = errno;
    if (fds != small)
        delete[] fds;
    errno = error;
    return result;
}
