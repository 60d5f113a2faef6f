/*
 * Waits in one poll call for the watched sockets and appends those with events to `ready`, turning
 * curl's wanted directions into poll flags and poll's answers into curl's action bits.
 */
#include "operations/socket_watch.h"

#include <poll.h>

void WaitForSockets(const std::vector<SocketEvents>& watched, int milliseconds, std::vector<SocketEvents>& ready) {
    std::vector<pollfd> sockets;
    sockets.reserve(watched.size());
    for (const auto& [socket, what] : watched)
        sockets.push_back(pollfd{socket, static_cast<short>(((what & CURL_POLL_IN) ? POLLIN : 0) |
                                                            ((what & CURL_POLL_OUT) ? POLLOUT : 0)), 0});
    // Zero is a timeout, negative a failure or an interrupting signal: `ready` gains nothing.
    if (poll(sockets.data(), sockets.size(), milliseconds) <= 0) return;
    for (const pollfd& socket : sockets) {
        if (socket.revents == 0) continue;
        if (socket.revents & POLLNVAL) {
            ready.emplace_back(socket.fd, kSocketGone);
            continue;
        }
        int action = 0;
        // POLLHUP alone gives IN and ERR together; poll reports it unasked.
        if (socket.revents & (POLLIN | POLLHUP)) action |= CURL_CSELECT_IN;
        if (socket.revents & POLLOUT) action |= CURL_CSELECT_OUT;
        if (socket.revents & (POLLERR | POLLHUP)) action |= CURL_CSELECT_ERR;
        ready.emplace_back(socket.fd, action);
    }
}
