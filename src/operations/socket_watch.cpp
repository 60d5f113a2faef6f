/*
 * Keeps the watched sockets in a dense vector that WaitForSockets takes as it is, with a map from
 * socket to index so that a change needs no search. Watch keeps the two in step. Wait passes on
 * the ready sockets and drops the closed ones through Watch.
 */
#include "operations/socket_watch.h"

#include <algorithm>

void SocketWatch::Watch(curl_socket_t socket, int what) {
    const auto slot = slots_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (slot == slots_.end()) return;
        // The last one takes the removed one's place.
        const std::size_t index = slot->second;
        slots_.erase(slot);
        // With A, B and C watched, removing A moves C to index 0 and corrects its slot; removing C
        // needs only the pop.
        if (index + 1 != watched_.size()) {
            watched_[index] = watched_.back();
            slots_[watched_[index].first] = index;
        }
        watched_.pop_back();
        return;
    }
    if (slot != slots_.end()) {
        watched_[slot->second].second = what;
        return;
    }
    slots_.emplace(socket, watched_.size());
    watched_.emplace_back(socket, what);
}

std::vector<SocketEvents> SocketWatch::Wait(int milliseconds) {
    std::vector<SocketEvents> ready;
    WaitForSockets(watched_, milliseconds, ready);
    // A socket closed behind libcurl's back would be found ready on every wait.
    const auto gone = [](const SocketEvents& socket) { return socket.second == kSocketGone; };
    for (const SocketEvents& socket : ready)
        if (gone(socket)) Watch(socket.first, CURL_POLL_REMOVE);
    ready.erase(std::remove_if(ready.begin(), ready.end(), gone), ready.end());
    return ready;
}
