#include "store/password_seal.h"

#include "store/file_error.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;

struct CachedKey {
    std::string path;   // the key file the bytes came from; empty while none is loaded
    unsigned char bytes[kKeySize];
};

CachedKey& Cache() {
    static CachedKey cache{};
    return cache;
}

void InitSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw FileError("open", "libsodium", "the crypto library could not start");
}

std::string ConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    const passwd* entry = getpwuid(getuid());
    return std::string(entry && entry->pw_dir ? entry->pw_dir : "") + "/.config";
}

std::string KeyDirectory() { return ConfigDirectory() + "/horolan"; }
std::string KeyPath() { return KeyDirectory() + "/key"; }

void MakePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return;
    throw FileError("create_directory", path, std::strerror(errno));
}

// Reads a key file; false when there is none. A file of the wrong size is damaged: it is
// reported, never replaced, since passwords sealed with the old key may still be wanted.
bool ReadKeyFile(const std::string& path, unsigned char* key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw FileError("open", path, std::strerror(errno));
    }
    unsigned char buffer[kKeySize + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got != kKeySize) throw FileError("read", path, "the key file is damaged");
    std::memcpy(key, buffer, kKeySize);
    sodium_memzero(buffer, sizeof buffer);
    return true;
}

// Writes a fresh key beside the final name and links it into place: the key file appears
// whole or not at all, and when two processes race, the loser reads the winner's key.
void CreateKeyFile(const std::string& path, unsigned char* key) {
    MakePrivateDirectory(ConfigDirectory());
    MakePrivateDirectory(KeyDirectory());
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw FileError("open", path, std::strerror(errno));
    unsigned char fresh[kKeySize];
    crypto_secretbox_keygen(fresh);
    const auto fail = [&](const char* operation, int error) {
        sodium_memzero(fresh, sizeof fresh);
        unlink(temp.c_str());
        throw FileError(operation, path, std::strerror(error));
    };
    if (write(fd, fresh, kKeySize) != static_cast<ssize_t>(kKeySize)) {
        const int error = errno;
        close(fd);
        fail("write", error);
    }
    if (fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        fail("fsync", error);
    }
    close(fd);
    const bool linked = link(temp.c_str(), path.c_str()) == 0;
    const int error = errno;
    unlink(temp.c_str());
    if (linked) {
        std::memcpy(key, fresh, kKeySize);
        sodium_memzero(fresh, sizeof fresh);
        const int dir = open(KeyDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return;
    }
    sodium_memzero(fresh, sizeof fresh);
    if (error != EEXIST || !ReadKeyFile(path, key)) throw FileError("rename", path, std::strerror(error));
}

// The key for the current key location, loaded once and then kept in memory. Returns null
// when there is no key and `create` is false.
const unsigned char* Key(bool create) {
    InitSodium();
    CachedKey& cache = Cache();
    const std::string path = KeyPath();
    if (!cache.path.empty() && cache.path == path) return cache.bytes;
    cache.path.clear();
    if (!ReadKeyFile(path, cache.bytes)) {
        if (!create) return nullptr;
        CreateKeyFile(path, cache.bytes);
    }
    cache.path = path;
    return cache.bytes;
}

// Nonces come from a pool: a fresh seed from the system, expanded in memory with ChaCha20 into
// a few thousand nonces. A system call per nonce, or the system's generator for every byte of
// them, made saving a large board list several times slower.
void FreshNonce(unsigned char* nonce) {
    static unsigned char pool[crypto_secretbox_NONCEBYTES * 4096];
    static std::size_t used = sizeof pool;
    if (used == sizeof pool) {
        unsigned char seed[randombytes_SEEDBYTES];
        randombytes_buf(seed, sizeof seed);
        randombytes_buf_deterministic(pool, sizeof pool, seed);
        sodium_memzero(seed, sizeof seed);
        used = 0;
    }
    std::memcpy(nonce, pool + used, crypto_secretbox_NONCEBYTES);
    used += crypto_secretbox_NONCEBYTES;
}

constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padded standard base64. Ciphertext is no secret, so these plain coders replace libsodium's
// constant-time ones, which dominated saving and loading a large list.
void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t bits = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(bits >> shift) & 63];
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t bits = std::uint32_t(data[i]) << 16 | (two ? std::uint32_t(data[i + 1]) << 8 : 0);
        out += kBase64Alphabet[bits >> 18];
        out += kBase64Alphabet[(bits >> 12) & 63];
        out += two ? kBase64Alphabet[(bits >> 6) & 63] : '=';
        out += '=';
    }
}

bool DecodeBase64(std::string_view text, std::string& out) {
    static const auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    } else if (count == 2) {
        out += static_cast<char>(bits >> 4);
    }
    return true;
}

}  // namespace

bool OpenSealedPassword(const std::string& line, std::string& password) {
    const unsigned char* key;
    try {
        key = Key(false);
    } catch (const FileError&) {
        return false;
    }
    if (!key) return false;
    std::string box;
    if (!DecodeBase64(std::string_view(line).substr(kProtectedLineMarker.size()), box) ||
        box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    password.assign(cipherSize - crypto_secretbox_MACBYTES, '\0');
    return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), cipher,
                                      cipherSize, nonce, key) == 0;
}

std::string SealPassword(const std::string& password) {
    const unsigned char* key = Key(true);
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    FreshNonce(nonce);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          nonce, key);
    std::string line = kProtectedLineMarker;
    line.reserve(kProtectedLineMarker.size() + (box.size() + 2) / 3 * 4);
    AppendBase64(line, nonce, box.size());
    return line;
}
