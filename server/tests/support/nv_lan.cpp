// Test support: phones at LAN addresses in network namespaces, set up and removed with ip(8).
#include "nv_lan.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace nv_test {

namespace {

bool sh(const std::string &command)
{
    // std::system's result is 0 only when the shell command exits 0. Output is discarded.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

lan_peer::lan_peer(int net, const std::string &mac) : net_(net)
{
    // The tag joins pid and net, so peers of parallel tests and peers in one test stay apart. Pid
    // 4242 with net 7 gives namespace "nvt4242x7" and interfaces "nh4242x7" and "np4242x7".
    const std::string tag = std::to_string(getpid()) + "x" + std::to_string(net);
    ns_ = "nvt" + tag;
    host_if_ = "nh" + tag;
    peer_if_ = "np" + tag;
    const std::string subnet = "10.231." + std::to_string(net) + ".";
    // The || chain stops at the first failing step. Host-side steps use sh and peer-side steps use
    // run inside the namespace. Any failure sets error_, so ready() is false.
    if (!sh("ip netns add " + ns_) ||
        !sh("ip link add " + host_if_ + " type veth peer name " + peer_if_ + " netns " + ns_) ||
        !sh("ip addr add " + subnet + "1/24 dev " + host_if_) || !sh("ip link set " + host_if_ + " up") ||
        !run("ip link set " + peer_if_ + " address " + mac) || !run("ip addr add " + subnet + "2/24 dev " + peer_if_) ||
        !run("ip link set " + peer_if_ + " up") || !run("ip link set lo up") ||
        !run("ip route add default via " + subnet + "1"))
        error_ = "cannot make a network namespace with a veth pair here (root and ip(8) needed)";
    // A forged source arrives on this side only if the kernel does not check the way back.
    sh("sysctl -w net.ipv4.conf." + host_if_ + ".rp_filter=0");
}

lan_peer::~lan_peer()
{
    // Deleting the host end removes the veth pair. The namespace is deleted after it.
    sh("ip link del " + host_if_);
    sh("ip netns del " + ns_);
}

std::string lan_peer::address() const
{
    return "10.231." + std::to_string(net_) + ".2";
}

std::string lan_peer::host_address() const
{
    return "10.231." + std::to_string(net_) + ".1";
}

void lan_peer::inside(const std::function<void()> &work) const
{
    // setns switches only the calling thread, so work runs on a fresh thread and the test's own
    // thread keeps its namespace. join keeps the captured references valid.
    std::thread([&] {
        int fd = open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && setns(fd, CLONE_NEWNET) == 0)
            work();
        if (fd >= 0)
            close(fd);
    }).join();
}

bool lan_peer::run(const std::string &command) const
{
    return sh("ip netns exec " + ns_ + " " + command);
}

bool lan_peer::add_address(const std::string &address) const
{
    // A /32 address adds no new subnet route on the peer.
    return run("ip addr add " + address + "/32 dev " + peer_if_);
}

}  // namespace nv_test
