/*
 * Exercises the protection of passwords in the node file. ProtectPassword encrypts with a key kept
 * under the config folder, creating it on first use, and gives a line of "$hp1$" plus base64;
 * RevealPassword opens it. A line with the prefix that cannot be opened is called sealed and
 * handed back as it is, while text without the prefix is the password itself. The fixture gives
 * each test an empty config folder.
 */
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/password_protection.h"
#include "store_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets a config folder of its own, so it starts without a key.
class PasswordProtection : public testing::Test {
protected:
    // Must be declared before home, which is built from its path and, as the later member, is
    // destroyed first.
    TempDir config;
    ScopedConfigHome home{config.path()};

    std::string KeyPath() const { return config / "horolan/key"; }

    // Protects with the key of a second, short-lived config folder, so the line is well formed but
    // this test's own key cannot open it.
    static std::string ProtectedElsewhere(const std::string& password) {
        TempDir other;
        ScopedConfigHome otherHome(other.path());
        return ProtectPassword(password);
    }
};

unsigned Mode(const std::string& path) {
    // Zeroed so that a failed stat gives mode 0, which matches none of the expected modes.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

}  // namespace

TEST_F(PasswordProtection, RoundTripHidesThePassword) {
    // The explicit length 4 is needed because of the zero byte, where the string would otherwise
    // end after "a".
    const std::string passwords[] = {"secret", Cp1251("пароль №1"), std::string("a\0b\xFF", 4),
                                     std::string(1000, 'x')};
    for (const std::string& password : passwords) {
        const std::string line = ProtectPassword(password);
        EXPECT_EQ(line.find(password), std::string::npos);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        EXPECT_FALSE(IsSealedPassword(line));
        EXPECT_EQ(RevealPassword(line), password);
    }
    EXPECT_NE(ProtectPassword("secret"), ProtectPassword("secret"));  // fresh nonce each time
    EXPECT_EQ(ProtectPassword(""), "");
    EXPECT_EQ(RevealPassword(""), "");
}

// Files already written hold standard padded base64: every padding case must read back with
// the library's own strict decoder.
TEST_F(PasswordProtection, SealedLinesAreStandardBase64) {
    // Nonce and tag take 24 + 16 bytes, so the lengths run from 41 to 46 and meet each remainder
    // by 3 twice. Length 1 gives 41 bytes, hence 56 characters with one = at the end.
    for (std::size_t length = 1; length <= 6; ++length) {
        const std::string line = ProtectPassword(std::string(length, 'p'));
        ASSERT_EQ(line.compare(0, 5, "$hp1$"), 0) << line;
        const std::string encoded = line.substr(5);
        std::vector<unsigned char> box(encoded.size());
        std::size_t decoded = 0;
        // With no characters to ignore and no end pointer, the decoder fails on anything left
        // over.
        ASSERT_EQ(sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &decoded,
                                    nullptr, sodium_base64_VARIANT_ORIGINAL),
                  0)
            << encoded;
        EXPECT_EQ(decoded, crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + length);
    }
}

TEST_F(PasswordProtection, PlainLinesAreThePasswordItself) {
    for (const std::string plain : {"secret", " spaced ", "$hp", "hp1$abc"}) {
        EXPECT_EQ(RevealPassword(plain), plain);
        EXPECT_FALSE(IsSealedPassword(plain));
    }
}

TEST_F(PasswordProtection, KeyIsPrivateAndKeptAcrossLoads) {
    const std::string line = ProtectPassword("secret");
    ASSERT_TRUE(fs::exists(KeyPath()));
    EXPECT_EQ(fs::file_size(KeyPath()), 32u);
    EXPECT_EQ(Mode(KeyPath()), 0600u);
    EXPECT_EQ(Mode(config / "horolan"), 0700u);
    const std::string key = ReadWholeFile(KeyPath());

    // Another account in between makes the key be read from its file again.
    ProtectedElsewhere("other");
    EXPECT_EQ(RevealPassword(line), "secret");
    EXPECT_EQ(ReadWholeFile(KeyPath()), key);
}

TEST_F(PasswordProtection, MissingConfigFolderIsCreated) {
    // Only "not" is created below; "yet" and the key folder inside it are left to ProtectPassword.
    ScopedConfigHome nested(config / "not/yet");
    fs::create_directory(config / "not");
    const std::string line = ProtectPassword("secret");
    EXPECT_EQ(RevealPassword(line), "secret");
    EXPECT_TRUE(fs::exists(config / "not/yet/horolan/key"));
}

TEST_F(PasswordProtection, LinesThatCannotBeOpenedAreKeptSealed) {
    const std::string good = ProtectPassword("secret");
    // "secret" gives 46 bytes, so good ends in "==". Without its last four characters it is still
    // valid base64, but the box is a byte short and fails authentication. With AAAA added, data
    // follows the padding, which is no longer valid. "$hp1$" alone has no room for a nonce.
    const std::string sealed[] = {
        ProtectedElsewhere("secret"),
        good.substr(0, good.size() - 4),
        good.substr(0, 5) + "!!" + good.substr(7),
        good + "AAAA",
        "$hp1$",
        "$hp1$not base64",
    };
    for (const std::string& line : sealed) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(IsSealedPassword(line));
        std::string password;
        // Returns false but still fills in the line, so that a caller can store it again
        // unchanged.
        EXPECT_FALSE(RevealPassword(line, password));
        EXPECT_EQ(password, line);
        // Typed by a user, the same text is a password like any other.
        EXPECT_EQ(RevealPassword(ProtectPassword(line)), line);
    }
}

TEST_F(PasswordProtection, NoKeyYetMeansSealedWithoutCreatingOne) {
    const std::string line = ProtectedElsewhere("secret");
    EXPECT_TRUE(IsSealedPassword(line));
    EXPECT_FALSE(fs::exists(KeyPath()));
}

TEST_F(PasswordProtection, DamagedKeyFileIsReportedAndNeverReplaced) {
    fs::create_directory(config / "horolan");
    // Five bytes where a key has 32. A new key in its place could not open lines protected with
    // the old one, so protecting fails, while revealing just leaves the line sealed.
    WriteWholeFile(KeyPath(), "short");
    EXPECT_THROW(ProtectPassword("secret"), FileError);
    EXPECT_EQ(RevealPassword("$hp1$AAAA"), "$hp1$AAAA");
    EXPECT_EQ(ReadWholeFile(KeyPath()), "short");
}

TEST_F(PasswordProtection, UnusableKeyLocationIsReported) {
    WriteWholeFile(config / "horolan", "a file where the key folder should be");
    try {
        ProtectPassword("secret");
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        // The path is that of the key, although the obstacle is the folder above it.
        EXPECT_EQ(error.path(), KeyPath());
    }
}
