/*
 * Feeds ParseNtpServers one line of text per case and checks which entries become a host and port
 * and which are counted as unusable.
 */
#include "reference/server_list.h"

#include <gtest/gtest.h>

namespace {

TEST(NtpServerList, NamesAddressesAndPortsSeparatedBySpacesOrCommas) {
    // Without brackets the colons of 2001:db8::3 all belong to the address, so its port is the
    // default 123.
    const NtpServerList list = ParseNtpServers(" ntp1.site.local, 10.0.0.5:1123  [fe80::1]:124,[2001:db8::2] 2001:db8::3 ");
    ASSERT_EQ(list.servers.size(), 5u);
    const std::pair<std::string, int> expected[] = {
        {"ntp1.site.local", 123}, {"10.0.0.5", 1123}, {"fe80::1", 124}, {"2001:db8::2", 123}, {"2001:db8::3", 123}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list.servers[i].host, expected[i].first);
        EXPECT_EQ(list.servers[i].port, expected[i].second);
    }
    EXPECT_EQ(list.servers[1].text, "10.0.0.5:1123");
    EXPECT_TRUE(list.unusable.empty());
}

TEST(NtpServerList, EntriesThatNameNoServerAreSetAside) {
    // Six entries fail in turn: port 0, a port above 65535, an empty port, an unclosed bracket,
    // text after the bracket, a slash.
    const NtpServerList list = ParseNtpServers("host:0 host:99999 host: [::1 [::1]x a/b ok.host");
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].host, "ok.host");
    EXPECT_EQ(list.unusable.size(), 6u);
    EXPECT_TRUE(ParseNtpServers("  , ").servers.empty());
    EXPECT_TRUE(ParseNtpServers("").unusable.empty());
}

}  // namespace
