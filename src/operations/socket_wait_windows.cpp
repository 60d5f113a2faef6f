/*
 * Turns curl's wanted directions into WSAPoll flags, waits up to `milliseconds`, and appends the
 * sockets with events to `ready` as curl action bits, in the order watched.
 */
#include "operations/socket_watch.h"

#include <winsock2.h>
#include <windows.h>

// One WSAPoll for the whole set: a single call into the system, whatever the number of sockets.
void WaitForSockets(const std::vector<SocketEvents>& watched, int milliseconds, std::vector<SocketEvents>& ready) {
    // Sleeping keeps the timeout's length; zero or a negative value returns at once.
    if (watched.empty()) {
        // WSAPoll takes no empty set.
        if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    std::vector<WSAPOLLFD> sockets;
    sockets.reserve(watched.size());
    for (const auto& [socket, what] : watched)
        sockets.push_back(WSAPOLLFD{socket, static_cast<short>(((what & CURL_POLL_IN) ? POLLRDNORM : 0) |
                                                               ((what & CURL_POLL_OUT) ? POLLWRNORM : 0)), 0});
    // A timeout gives 0 and SOCKET_ERROR is -1, so both leave `ready` as it was.
    if (WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()), milliseconds) <= 0) return;
    for (const WSAPOLLFD& socket : sockets) {
        if (socket.revents == 0) continue;
        // An invalid socket gets kSocketGone in place of action bits, and the loop goes on to the
        // others.
        if (socket.revents & POLLNVAL) {
            ready.emplace_back(socket.fd, kSocketGone);
            continue;
        }
        int action = 0;
        if (socket.revents & (POLLRDNORM | POLLHUP)) action |= CURL_CSELECT_IN;
        if (socket.revents & POLLWRNORM) action |= CURL_CSELECT_OUT;
        if (socket.revents & (POLLERR | POLLHUP)) action |= CURL_CSELECT_ERR;
        ready.emplace_back(socket.fd, action);
    }
}
