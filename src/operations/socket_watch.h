#pragma once
// The sockets the run's loop waits on, kept as libcurl's socket callback asks, and one wait on
// all of them at once: on Windows one call for the whole set, where libcurl's own wait makes
// several calls for each socket on every turn.

#include <curl/curl.h>

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

// A socket and what to wait for on it (CURL_POLL_IN, _OUT or _INOUT); or, among those found
// ready, what it is ready for (CURL_CSELECT_* bits), kSocketGone for one that is no longer open.
using SocketEvents = std::pair<curl_socket_t, int>;
inline constexpr int kSocketGone = -1;

// Waits up to `milliseconds` (0: only looks) for any of `watched` to be ready; the ready ones go
// to `ready`. One implementation per platform.
void WaitForSockets(const std::vector<SocketEvents>& watched, int milliseconds, std::vector<SocketEvents>& ready);

class SocketWatch {
public:
    // `what` as libcurl's socket callback gives it: CURL_POLL_IN, _OUT or _INOUT watches the
    // socket for that, CURL_POLL_REMOVE stops watching it.
    void Watch(curl_socket_t socket, int what);
    // The sockets ready within `milliseconds`, with libcurl's CURL_CSELECT_* bits.
    std::vector<SocketEvents> Wait(int milliseconds);

private:
    std::vector<SocketEvents> watched_;
    std::unordered_map<curl_socket_t, std::size_t> slots_;  // index in watched_
};
