#include "store/file_read.h"

#include "store/file_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& path, const char* reason) {
    throw FileError("read", path, reason);
}

// A descriptor open for reading the regular file at `path`, or -1 when nothing stands there.
int OpenRegularFile(const std::string& path) {
    // Not blocking: a named pipe in the file's place must not hang the program.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return -1;
        Fail(path, std::strerror(error));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        Fail(path, std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        Fail(path, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    return fd;
}

// Reads up to `limit` bytes (all when negative) into `content`; throws on a failed read.
void ReadFrom(int fd, const std::string& path, std::string& content, long long limit) {
    char buffer[65536];
    while (limit != 0) {
        const std::size_t want =
            limit < 0 ? sizeof buffer : std::min(sizeof buffer, static_cast<std::size_t>(limit));
        const ssize_t got = read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            Fail(path, std::strerror(error));
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (limit > 0) limit -= got;
    }
    close(fd);
}

}  // namespace

bool ReadExistingFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    ReadFrom(fd, path, content, -1);
    return true;
}

void CheckReadableIfPresent(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return;
    std::string first;
    ReadFrom(fd, path, first, 1);
}
