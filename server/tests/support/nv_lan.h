// Test support: a phone at a LAN address. A network namespace of its own, joined to the test's by a
// veth pair, with a hardware address of its own: what the server sees of it (its IP address, its
// MAC in the neighbour table) is what it would see of a device on the user's network. Root only.
#pragma once

#include <functional>
#include <string>

namespace nv_test {

class lan_peer {
public:
    // Subnet 10.231.`net`.0/24: this side is .1, the peer .2, with hardware address `mac`.
    lan_peer(int net, const std::string &mac);
    ~lan_peer();
    lan_peer(const lan_peer &) = delete;
    lan_peer &operator=(const lan_peer &) = delete;

    // False (with the reason) when namespaces cannot be made here: the test is then skipped.
    bool ready() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    std::string address() const;       // the peer's
    std::string host_address() const;  // this side's, where the peer reaches the server
    // Runs `work` on a thread inside the peer's namespace and waits for it: sockets made there belong
    // to the peer wherever they are used afterwards.
    void inside(const std::function<void()> &work) const;
    // Runs a command (through the shell) inside the namespace; true when it exits 0.
    bool run(const std::string &command) const;
    // Gives the peer's interface one more address (as an attacker forging another's source would).
    bool add_address(const std::string &address) const;

private:
    int net_;
    std::string ns_, host_if_, peer_if_;
    std::string error_;
};

}  // namespace nv_test
