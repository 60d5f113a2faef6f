// Linux: the window's claim is a listening socket in the abstract namespace, named by the user
// and the data folder, which the kernel frees when the process ends; a later start connects to
// it, and the connection alone asks for the window. The run lock is flock() on a file in the
// data folder, which every copy over that folder finds whatever its environment (the daily task
// runs from cron with almost none).

#include "app/single_copy.h"

#include "store/program_directory.h"

#include <glib-unix.h>
#include <wx/toplevel.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The folder as one name: the same folder reached by another path (a link, "..") is the same.
std::string FolderKey(const std::string& dataDirectory) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(PathOf(dataDirectory), error);
    const std::string text = error ? dataDirectory : PathText(canonical);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The window's socket address: a leading zero byte puts it in the abstract namespace.
socklen_t WindowAddress(const std::string& dataDirectory, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string name = "horolan/" + std::to_string(getuid()) + "/" + FolderKey(dataDirectory) + "/window";
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Whether the other end of a connected socket runs as this user.
bool PeerIsThisUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

struct WindowClaim::Handle {
    int socket = -1;
    guint source = 0;
    wxTopLevelWindow* window = nullptr;
};

std::unique_ptr<WindowClaim> WindowClaim::Take(const std::string& dataDirectory) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return std::unique_ptr<WindowClaim>(new WindowClaim(std::make_unique<Handle>()));
    sockaddr_un address;
    const socklen_t size = WindowAddress(dataDirectory, address);
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        const bool taken = errno == EADDRINUSE;
        close(socket);
        // Without sockets there is nothing to keep apart by: the window opens as before.
        return taken ? nullptr : std::unique_ptr<WindowClaim>(new WindowClaim(std::make_unique<Handle>()));
    }
    listen(socket, 4);
    auto handle = std::make_unique<Handle>();
    handle->socket = socket;
    return std::unique_ptr<WindowClaim>(new WindowClaim(std::move(handle)));
}

WindowClaim::WindowClaim(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

void WindowClaim::Serve(wxTopLevelWindow& window) {
    handle_->window = &window;
    if (handle_->socket < 0 || handle_->source != 0) return;
    handle_->source = g_unix_fd_add(
        handle_->socket, G_IO_IN,
        [](gint socket, GIOCondition, gpointer data) -> gboolean {
            auto* handle = static_cast<Handle*>(data);
            for (;;) {
                const int connection = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) break;
                const bool ours = PeerIsThisUser(connection);
                close(connection);
                if (ours && handle->window) {
                    if (handle->window->IsIconized()) handle->window->Iconize(false);
                    handle->window->Show();
                    handle->window->Raise();
                }
            }
            return G_SOURCE_CONTINUE;
        },
        handle_.get());
}

WindowClaim::~WindowClaim() {
    if (handle_->source != 0) g_source_remove(handle_->source);
    if (handle_->socket >= 0) close(handle_->socket);
}

bool AskToBringWindowToFront(const std::string& dataDirectory) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    sockaddr_un address;
    const socklen_t size = WindowAddress(dataDirectory, address);
    // Another user's program holding the name gets nothing from us, nor we from it.
    const bool asked = connect(socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && PeerIsThisUser(socket);
    close(socket);
    return asked;
}

struct RunLock::Handle {
    int file = -1;
};

std::unique_ptr<RunLock> RunLock::TryTake(const std::string& dataDirectory) {
    auto handle = std::make_unique<Handle>();
    const std::string path = JoinPath(dataDirectory, "run.lock");
    handle->file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle->file >= 0 && flock(handle->file, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(handle->file);
        if (held) return nullptr;
        handle->file = -1;
    }
    return std::unique_ptr<RunLock>(new RunLock(std::move(handle)));
}

RunLock::RunLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

RunLock::~RunLock() {
    if (handle_->file >= 0) close(handle_->file);
}
