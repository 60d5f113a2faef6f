// Password protection through the system's data protection (DPAPI), bound to the account.
#include "store/password_protection.h"
#include "store_env.h"

#include <gtest/gtest.h>

TEST(PasswordProtection, RoundTripThroughTheSystem) {
    for (const std::string& password : {std::string("demo"), std::string("\xcf\xe0\xf0\xee\xeb\xfc 1"),
                                       std::string(300, 'p')}) {
        const std::string line = ProtectPassword(password);
        EXPECT_EQ(line.compare(0, 5, "$hp1$"), 0) << line;
        EXPECT_EQ(line.find(password), std::string::npos);
        std::string revealed;
        EXPECT_TRUE(RevealPassword(line, revealed));
        EXPECT_EQ(revealed, password);
        EXPECT_FALSE(IsSealedPassword(line));
        // Each protection is salted anew.
        EXPECT_NE(ProtectPassword(password), line);
    }
    EXPECT_EQ(ProtectPassword(""), "");
}

TEST(PasswordProtection, LinesThisAccountCannotOpenStayAsTheyAre) {
    const std::string foreign = ForeignProtectedPassword("their secret");
    ASSERT_FALSE(foreign.empty());
    std::string damaged = ProtectPassword("secret");
    // A character of the signed end: Wine's data protection checks no other part of the line.
    const std::size_t at = damaged.size() - 6;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    for (const std::string& line : {foreign, damaged, std::string("$hp1$not base64!")}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(IsSealedPassword(line));
        std::string password;
        EXPECT_FALSE(RevealPassword(line, password));
        EXPECT_EQ(password, line);
    }
    EXPECT_FALSE(IsSealedPassword("plain"));
    EXPECT_EQ(RevealPassword("plain"), "plain");
}
