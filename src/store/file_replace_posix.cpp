#include "store/file_replace.h"

#include "store/file_error.h"
#include "store/program_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The rename is only durable once the directory entry is on disk. The new content is already
// complete and in place when this runs, so a directory that cannot be synced (some file
// systems refuse) is not reported as a failed save.
void SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content, FileReaders readers) {
    RemoveLeftoverTemporaryFiles(path);
    // mkstemp makes the file 0600: right for a file that holds protected passwords.
    std::string temp = path + kTemporarySuffix + "XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw FileError("open", path, std::strerror(errno));

    const auto fail = [&](const char* operation, int error, bool open) {
        if (open) close(fd);
        unlink(temp.c_str());
        throw FileError(operation, path, std::strerror(error));
    };
    if (readers == FileReaders::Everyone && fchmod(fd, 0644) != 0) fail("chmod", errno, true);
    if (!WriteAll(fd, content)) fail("write", errno, true);
    if (fsync(fd) != 0) fail("fsync", errno, true);
    if (close(fd) != 0) fail("close", errno, false);
    if (rename(temp.c_str(), path.c_str()) != 0) fail("rename", errno, false);
    SyncDirectory(DirectoryOf(path));
}

void ReplaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename", to, std::strerror(errno));
    SyncDirectory(DirectoryOf(to));
}

void SyncFileToDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("fsync", path, std::strerror(errno));
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    if (!synced) throw FileError("fsync", path, std::strerror(error));
}
