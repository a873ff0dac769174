// Admission of phones: which sessions may act on this computer. A phone is known by its hardware
// address when it is on a local link (the kernel's neighbour table knows it; stable across address
// changes), else by its IP address. Sessions from loopback (local), from a configured network
// (allowed), from a phone the user allowed (trusted, remembered) or allowed once, or every session
// in open mode, act; any other is pending: answered as usual, but its input is dropped until the
// user answers. Loop thread only.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "admission/zu_trusted_phones.h"

struct zu_client;

enum zu_admission_kind : uint32_t {
    ZU_ADMISSION_PENDING = 0,
    ZU_ADMISSION_LOCAL,
    ZU_ADMISSION_ALLOWED,
    ZU_ADMISSION_TRUSTED,
    ZU_ADMISSION_ONCE,
    ZU_ADMISSION_OPEN,
};

// "pending", "local", "allowed", "trusted", "once" or "open".
const char *zu_admission_name(uint32_t kind);

// Reads the [admission] settings and the trusted phones of the app folder (none: kept in memory).
// False, with the reason in `error`, when an `allow` entry does not parse.
[[nodiscard]] bool zu_admission_init(const std::string &app_dir, std::string &error);
// The first entry of an `allow` list that is neither an address nor a network, or "".
std::string zu_admission_bad_allow_entry(const char *list);

// A new session from `peer`: the client's identity, address and admission are set. A phone known by
// its identity that shows up at another address waits again, with the reason (a WARN). False when
// it must be closed at once: its phone or address was denied a moment ago, or its address or its
// phone is over its limits, or the phones waiting are and it cannot take the place of the one that
// waited longest (WARNs folded per address).
[[nodiscard]] bool zu_admission_accept(zu_client *client, const sockaddr *peer);
// The sessions waiting for the user's answer, in the order they began to wait.
std::vector<const zu_client *> zu_admission_pending();
// Whether an event of `type` from the client may act: session control always may; input only
// from an admitted client while input is not paused.
bool zu_admission_lets_through(const zu_client *client, uint32_t type);
// A pending session authorized: tells the user, once, how to allow it.
void zu_admission_announce(const zu_client *client);

const char *zu_admission_mode();
bool zu_admission_paused();
const zu_trusted_phones &zu_admission_trusted();
// The user's answer: "allow", "allow_once", "deny" or "forget" a phone, or "pause" / "resume"
// all input. "" when done, else why not. Pause, deny and forget return once the input the phones
// they stop had queued is dropped and what they held is being released.
std::string zu_admission_answer(const std::string &action, const std::string &identity);
