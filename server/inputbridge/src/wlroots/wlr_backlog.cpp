// Reading the unread bytes of the compositor's connections from the kernel (NETLINK_SOCK_DIAG).
#include "wlr_backlog.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t k_established = 1u << TCP_ESTABLISHED;

struct fd_close {
    int fd;
    ~fd_close()
    {
        if (fd >= 0)
            close(fd);
    }
};

bool ask_for_unix_sockets(int fd)
{
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = k_established;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
    return send(fd, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message);
}

// The socket's unread bytes at its peer when the socket bears `path`, else nothing.
std::optional<uint32_t> backlog_of(const nlmsghdr *header, const std::string &path)
{
    auto *socket = static_cast<const unix_diag_msg *>(NLMSG_DATA(header));
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    bool named = false;
    std::optional<uint32_t> unread;
    for (auto *attr = reinterpret_cast<const rtattr *>(socket + 1); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
        auto *data = static_cast<const char *>(RTA_DATA(attr));
        size_t size = RTA_PAYLOAD(attr);
        if (attr->rta_type == UNIX_DIAG_NAME)
            named = std::string_view(data, strnlen(data, size)) == path;
        else if (attr->rta_type == UNIX_DIAG_RQLEN && size >= sizeof(unix_diag_rqlen))
            unread = reinterpret_cast<const unix_diag_rqlen *>(data)->udiag_wqueue;
    }
    return named ? unread : std::nullopt;
}

} // namespace

std::string wlr_compositor_socket_path()
{
    const char *display = std::getenv("WAYLAND_DISPLAY");
    std::string name = display != nullptr && *display != '\0' ? display : "wayland-0";
    if (name.front() == '/')
        return name;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/" + name : std::string();
}

std::optional<uint32_t> wlr_client_backlog(const std::string &path)
{
    fd_close netlink{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (path.empty() || netlink.fd < 0 || !ask_for_unix_sockets(netlink.fd))
        return std::nullopt;
    uint32_t most = 0;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t got = recv(netlink.fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::nullopt;
        int left = static_cast<int>(got);
        // NLMSG_OK spelled out: the macro compares the unsigned length with the int one.
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer);
             left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
             header->nlmsg_len <= static_cast<unsigned>(left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return most;
            if (header->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (auto unread = backlog_of(header, path))
                most = std::max(most, *unread);
        }
    }
}
