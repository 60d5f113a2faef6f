// The board client's pure pieces: difference text, URL encoding, reading "systime", the
// bounded reply receiver.

#include "board/board_api.h"
#include "board/local_time.h"
#include "board/time_difference.h"
#include "store/cp1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each row's expected text goes through Cp1251 before the comparison, so the day word is compared
// in the encoding that FormatTimeDifference returns.
TEST(FormatTimeDifference, Table) {
    struct Case {
        std::int32_t seconds;
        const char* text;
    };
    // 200000 is 2 * 86400 + 27200, and 27200 s is 07:33:20. A negative value gets one leading
    // minus over the parts of its magnitude: -93600 is one day and two hours. The last row's
    // magnitude, 2147483648, does not fit in an int32, so negating it in 32 bits would overflow.
    const Case cases[] = {
        {0, "00:00:00"},
        {5, "00:00:05"},
        {3599, "00:59:59"},
        {86399, "23:59:59"},
        {86400, "1 дней 00:00:00"},
        {200000, "2 дней 07:33:20"},
        {-1, "-00:00:01"},
        {-59, "-00:00:59"},
        {-93600, "-1 дней 02:00:00"},
        {7 * 86400, "7 дней 00:00:00"},
        {12345 * 86400, "12345 дней 00:00:00"},
        {std::numeric_limits<std::int32_t>::max(), "24855 дней 03:14:07"},
        {std::numeric_limits<std::int32_t>::min(), "-24855 дней 03:14:08"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimeDifference(c.seconds), Cp1251(c.text)) << c.seconds;
}

// A board's second is sent and its difference read right after a boundary; a clock that still
// shows the last second there sets the board a second behind.
TEST(ComputerSecondNow, IsTheNewSecondJustAfterTheBoundary) {
    using namespace std::chrono;
    for (int i = 0; i < 3; ++i) {
        // Flooring and adding one gives a boundary still ahead: 12.3 s yields 13 s, and so does
        // exactly 12 s.
        const system_clock::time_point boundary = floor<seconds>(system_clock::now()) + seconds(1);
        std::this_thread::sleep_until(boundary + microseconds(200));
        // At least, not equal, because the sleep may end late, even in a later second. A clock
        // still showing the old second returns one less and fails.
        EXPECT_GE(ComputerSecondNow(), system_clock::to_time_t(boundary));
    }
}

TEST(UrlEncode, KeepsLettersDigitsAndTheElevenSafeCharacters) {
    const std::string safe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!'()*-.=_~";
    EXPECT_EQ(UrlEncode(safe), safe);
    // With '=' left bare, a whole "json=..." body can go through the encoder without losing its
    // key.
    EXPECT_EQ(UrlEncode("json="), "json=");
}

TEST(UrlEncode, EncodesEveryOtherByteAsTwoUpperCaseHexDigits) {
    struct Case {
        // A std::string and not a const char*, so that the row with a zero byte keeps its length
        // of one.
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"\t", "%09"},
        {" ", "%20"},
        {"\xC0", "%C0"},
        {"\xFF", "%FF"},
        {std::string(1, '\0'), "%00"},
        {"+%&/:?#\"\\", "%2B%25%26%2F%3A%3F%23%22%5C"},
        {"\x7F\x80", "%7F%80"},
        {"json={\"cmd\":\"ntplist\"}", "json=%7B%22cmd%22%3A%22ntplist%22%7D"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.out;
}

TEST(ParseSystime, Table) {
    struct Case {
        const char* reply;
        SystimeStatus status;
        std::int32_t seconds;
    };
    // Range is judged before sign: -2147483649 is OutOfRange, while -5 fits and is Negative. In
    // the "systime_zone" row the value is read after the first key's ':' and meets "x", so the
    // later 9 is not reached.
    const Case cases[] = {
        {R"({"ntp":["a"],"systime":1712345678,"timezone":"UTC+3"})", SystimeStatus::Ok, 1712345678},
        {R"({"timezone":"UTC+3","systime": 42})", SystimeStatus::Ok, 42},
        {"{\"systime\":\n\t+7}", SystimeStatus::Ok, 7},
        {R"({"systime":0})", SystimeStatus::Ok, 0},
        {R"({"systime":2147483647})", SystimeStatus::Ok, 2147483647},
        {R"({"systime":5}{"systime":6})", SystimeStatus::Ok, 5},
        // No ':' after the key: the value is read from the start of the reply.
        {"12 systime", SystimeStatus::Ok, 12},
        {"systime 12", SystimeStatus::NotANumber, 0},
        // The first occurrence of the key counts, even inside another name.
        {R"({"systime_zone":"x","systime":9})", SystimeStatus::NotANumber, 0},
        {R"({"ntp":[],"timezone":"UTC+3"})", SystimeStatus::Missing, 0},
        {"", SystimeStatus::Missing, 0},
        {R"({"systime":"abc"})", SystimeStatus::NotANumber, 0},
        {R"({"systime":})", SystimeStatus::NotANumber, 0},
        {R"({"systime":-})", SystimeStatus::NotANumber, 0},
        {R"({"systime":2147483648})", SystimeStatus::OutOfRange, 0},
        {R"({"systime":99999999999999999999999999})", SystimeStatus::OutOfRange, 0},
        {R"({"systime":-2147483649})", SystimeStatus::OutOfRange, 0},
        {R"({"systime":-5})", SystimeStatus::Negative, 0},
    };
    for (const Case& c : cases) {
        // No Ok row expects -1, so a parse that reports Ok without storing a value fails.
        std::int32_t seconds = -1;
        EXPECT_EQ(ParseSystime(c.reply, seconds), c.status) << c.reply;
        // On any other status the number is not compared; the zeros in those rows only fill the
        // field.
        if (c.status == SystimeStatus::Ok) {
            EXPECT_EQ(seconds, c.seconds) << c.reply;
        }
    }
}

TEST(AppendReply, KeepsTheStartOrTheWholeCountsTheLengthAndRefusesBeyondTheBound) {
    // Two such chunks must land exactly on the bound, which needs kMaxReplyBytes to be even; the
    // start kept must also fit in one chunk.
    std::string chunk(kMaxReplyBytes / 2, 'x');
    // The marker shows where a chunk begins, so a kept start taken from the wrong place does not
    // compare equal.
    chunk[0] = 'a';
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        ReplyBody target;
        target.keepWhole = whole;
        // The size and count arguments swap places between the two calls, so the receiver must
        // multiply them and cannot rely on either alone.
        EXPECT_EQ(AppendReply(chunk.data(), 1, chunk.size(), &target), chunk.size());
        EXPECT_EQ(AppendReply(chunk.data(), chunk.size(), 1, &target), chunk.size());
        EXPECT_EQ(target.length, kMaxReplyBytes);
        EXPECT_TRUE(target.kept == (whole ? chunk + chunk : chunk.substr(0, kKeptReplyBytes)));
        // Any count other than the one offered makes libcurl abort the transfer.
        char one = 'y';
        EXPECT_EQ(AppendReply(&one, 1, 1, &target), 0u);
        EXPECT_EQ(target.length, kMaxReplyBytes);
    }
}

TEST(ShownReply, WholeUpToTheKeptBytesThenTheStartAndTheFullLength) {
    // The shown text must be the same in both modes: keepWhole changes what is stored, not what is
    // shown.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        const auto received = [&](const std::string& body) {
            ReplyBody reply;
            reply.keepWhole = whole;
            for (char c : body) AppendReply(&c, 1, 1, &reply);  // byte by byte, as a slow board sends
            return ShownReply(reply);
        };
        EXPECT_EQ(received("{\"result\":\"ok\"}"), "{\"result\":\"ok\"}");
        // An empty body never calls AppendReply, so this shows a ReplyBody nothing was added to.
        EXPECT_EQ(received(""), "");
        const std::string page(kKeptReplyBytes, 'p');
        EXPECT_EQ(received(page), page);
        // One byte over the limit drops that byte and adds the note. The full length comes from
        // the running count, since without keepWhole the last byte is not stored.
        EXPECT_EQ(received(page + "!"),
                  page + Cp1251("\n... (ответ длиной " + std::to_string(kKeptReplyBytes + 1) + " байт, показаны первые " +
                                std::to_string(kKeptReplyBytes) + ")"));
    }
}

}  // namespace
