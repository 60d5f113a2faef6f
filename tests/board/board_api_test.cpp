// The board calls against the board simulator on loopback: what the boards receive, what the
// log shows, what a check writes into the record, and how failures end.

#include "board/board_api.h"
#include "board/local_time.h"
#include "board/time_difference.h"
#include "store/cp1251.h"
#include "store/password_protection.h"
#include "support/boardsim.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
// The Linux build's small HTTP server, for a reply the simulator does not make; the Windows
// build of these tests has none.
#if __has_include(<httplib.h>)
#include <httplib.h>
// Compiles in the one test that needs this server.
#define HOROLAN_TEST_HTTP_SERVER 1
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The log is written in Windows-1251, so the expected texts are converted once here and compared
// byte for byte. This one carries the blank line that ends an unreachable board's entry; a refused
// login puts its reason before that blank line, so the tests of it spell the text out.
const std::string kUnreachable = Cp1251("Блок недоступен\n\n");
const std::string kLoggedIn = Cp1251("Авторизация прошла успешно\n");
const std::string kTimeSent = Cp1251("Время отправлено успешно\n");
const std::string kTimeNotSent = Cp1251("Не удалось отправить время\n");
const std::string kRtcWritten = Cp1251("Запись в RTC прошла успешно!\n");
const std::string kRtcNotWritten = Cp1251("Время не было записано в RTC!\n");
const std::string kNoTime = Cp1251("Не удалось получить время\n");
const std::string kWrongBoardType = Cp1251("Неверный тип платы\n");
const std::string kBadTimeValue = Cp1251("Неверное значение времени на блоке\n");
const std::string kLoginRefused = Cp1251("Блок отклонил логин или пароль\n");
const std::string kSessionLost =
    Cp1251("Блок отклонил команду после успешного входа: вероятно, сеанс прерван входом другого клиента\n");

const char kFormContentType[] = "application/x-www-form-urlencoded";

// Results of an earlier check, which a failed check must keep.
NodeParams WithOldResults(NodeParams node) {
    // Fixed values from 2003, which a check made now could not produce, so an overwritten field
    // shows.
    node.boardTime = "01/02/03 04:05:06";
    node.checkTime = "01/02/03 04:05:07";
    node.difference = "00:00:01";
    return node;
}

// The check and the RTC write open their log with name and ip. Setting the time logs the name
// alone, which its tests write out themselves.
std::string FirstLine(const NodeParams& node) { return node.name + " " + node.ip + "\n"; }

// The exact bytes a board receives: the encoded text and one zero byte.
std::string SentBody(const std::string& json) {
    // The zero byte is added as a counted string because appending the literal "\0" would add
    // nothing. It stays outside UrlEncode, so it is expected raw and not as "%00".
    return HexBytes(UrlEncode("json=" + json) + std::string(1, '\0'));
}

// The result depends on the process's time zone, so it matches a board record only under the zone
// the fixture sets.
std::string ColumnTime(std::time_t t) {
    return FormatLocalTime(t, "%d/%m/%y %H:%M:%S");
}

// Gives each test one curl handle, which its calls share in turn. Reusing it is part of what is
// tested: settings or cookies left by one call would show in the requests of the next.
class BoardCalls : public ::testing::Test {
protected:
    // POSIX zone strings count hours west of Greenwich as positive, which is why the zone three
    // hours east is written with -3.
    void SetUp() override {
        // Rendered times are asserted in a fixed zone, UTC+3 without daylight saving.
        SetTimeZone("MSK-3");
        handle_ = curl_easy_init();
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        // The handle is null when SetUp failed or when a test has already released it to see what
        // the release does.
        if (handle_) curl_easy_cleanup(handle_);
    }

    CURL* handle_ = nullptr;
};

TEST_F(BoardCalls, EachCallSendsExactBodiesWithTheLoginCookieAndLogsSuccess) {
    SimBoard simBoard = SimBoardOf("Щит 1");
    // A Cyrillic login tests the encoding, and a quote and a backslash in the password test the
    // JSON escaping. The offset of 93,600 seconds puts the board 26 hours ahead, so a time that
    // was not really set would be plain to see.
    simBoard.login = "Оператор";
    simBoard.password = "pa\"ss\\";
    simBoard.offset = 93600;
    BoardSim sim({simBoard});
    const NodeParams node = sim.Node("Щит 1");
    // The comparison is by bytes, so the space after "login": and its absence before the password
    // are part of what the board must receive.
    const std::string loginJson = "{\"cmd\":\"login\",\"login\": \"" + Cp1251("Оператор") +
                                  "\",\"password\":\"pa\\\"ss\\\\\"}";

    std::ostringstream setLog, rtcLog, checkLog;
    // These two readings bracket the call, so the time sent can be bounded without knowing the
    // exact second.
    const std::time_t before = std::time(nullptr);
    const BoardResult set = SetBoardTime(handle_, node, setLog);
    const std::time_t after = std::time(nullptr);
    const BoardResult rtc = WriteBoardRtc(handle_, node, rtcLog);
    NodeParams checked = node;
    const BoardResult check = CheckBoardTime(handle_, checked, checkLog);
    // Fatal, because the times and requests examined below mean something only if all three calls
    // succeeded.
    ASSERT_EQ(set.outcome, BoardOutcome::TimeSent);
    ASSERT_EQ(rtc.outcome, BoardOutcome::RtcWritten);
    ASSERT_EQ(check.outcome, BoardOutcome::Checked);
    EXPECT_GE(set.computerTime, before);
    EXPECT_LE(set.computerTime, after);
    // The board was set just before, so both clocks of the check agree within a second.
    EXPECT_GE(check.computerTime, after);
    EXPECT_NEAR(static_cast<double>(check.computerTime - check.boardTime), 0, 1);

    // Of the three calls only setting the time shows the board's reply in the log; the check ends
    // its entry with an empty line.
    EXPECT_EQ(setLog.str(), node.name + "\n" + kLoggedIn + kTimeSent + "{\"result\":\"ok\"}\n");
    EXPECT_EQ(rtcLog.str(), FirstLine(node) + kLoggedIn + kRtcWritten);
    EXPECT_EQ(checkLog.str(), FirstLine(node) + kLoggedIn + "\n");

    const nlohmann::json requests = sim.Requests("Щит 1");
    // Each of the three calls logs in anew, giving three pairs of login and command. The count
    // must hold before the loop indexes both lists.
    ASSERT_EQ(requests.size(), 6u);
    const std::vector<std::string> commands = {"login", "setSysTime", "login",
                                               "sys2hwclock", "login", "ntplist"};
    // The whole cookie header must match, so a command that carried anything beside the session
    // would fail.
    const std::regex sessionCookie("session=[0-9a-f]{32}");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const nlohmann::json& r = requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r["command"], commands[i]);
        EXPECT_EQ(r["method"], "POST");
        EXPECT_EQ(r["path"], "/api.php");
        EXPECT_EQ(r["content_type"], kFormContentType);
        if (commands[i] == "login") {
            // The raw bytes show what was sent, the decoded fields what the board understood: the
            // login travels as Windows-1251 and is read back as UTF-8.
            EXPECT_EQ(r["body_hex"], SentBody(loginJson));
            EXPECT_EQ(r["json"]["login"], "Оператор");
            EXPECT_EQ(r["json"]["password"], "pa\"ss\\");
        } else {
            EXPECT_TRUE(std::regex_match(r["cookie"].get<std::string>(), sessionCookie))
                << r["cookie"];
        }
    }
    // The very first request of a fresh handle has no session to offer.
    EXPECT_EQ(requests[0]["cookie"], "");

    // The second sent is not known beforehand, so it is read from the request, held between the
    // two clock readings, and then used to build the exact body expected.
    const long long sent = requests[1]["json"]["time"].get<long long>();
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    EXPECT_EQ(requests[1]["body_hex"],
              SentBody("{\"cmd\":\"setSysTime\",\"time\":" + std::to_string(sent) + "}"));
    EXPECT_EQ(requests[3]["body_hex"], SentBody("{\"cmd\":\"sys2hwclock\"}"));
    EXPECT_EQ(requests[5]["body_hex"], SentBody("{\"cmd\":\"ntplist\"}"));

    // The board a day ahead now runs on the computer's time, and so does its RTC.
    const nlohmann::json state = sim.BoardState("Щит 1");
    const long long now = std::time(nullptr);
    EXPECT_NEAR(state["clock"].get<long long>(), now, 2);
    EXPECT_NEAR(state["rtc"].get<long long>(), now, 2);
    // Leaves the last digit of the seconds open, so 00:00:00 and 00:00:01 both pass.
    EXPECT_EQ(checked.difference.substr(0, 7), "00:00:0");
}

TEST_F(BoardCalls, LoginBodyEscapesJsonAndKeepsWindows1251Bytes) {
    struct Case {
        const char* name;
        std::string login;         // UTF-8, as the board knows it
        std::string password;
        std::string escapedLogin;  // as sent, Windows-1251
        std::string escapedPassword;
    };
    const std::vector<Case> cases = {
        {"empty", "admin", "", "admin", ""},
        {"cyrillic", "Оператор", "пароль", Cp1251("Оператор"), Cp1251("пароль")},
        // The high half beyond the letters, which the simulator decodes with a table of the system.
        {"signs", "Ёё№", "«€»—‰ЂЏў", Cp1251("Ёё№"), Cp1251("«€»—‰ЂЏў")},
        {"control", "a\tb", "x\x01y\n", "a\\tb", "x\\u0001y\\n"},
    };
    std::vector<SimBoard> boards;
    for (const Case& c : cases) {
        SimBoard board = SimBoardOf(c.name);
        board.login = c.login;
        board.password = c.password;
        boards.push_back(board);
    }
    BoardSim sim(boards);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeParams node = sim.Node(c.name);
        std::ostringstream log;
        // A result converts to true only for success, and the log is printed to tell why a row
        // failed.
        EXPECT_TRUE(CheckBoardTime(handle_, node, log)) << log.str();
        const nlohmann::json login = sim.Requests(c.name).at(0);
        EXPECT_EQ(login["body_hex"], SentBody("{\"cmd\":\"login\",\"login\": \"" + c.escapedLogin +
                                              "\",\"password\":\"" + c.escapedPassword + "\"}"));
        // The bytes matched above; this shows that they also decode to the password the board
        // expects.
        EXPECT_EQ(login["json"]["password"], c.password);
    }
}

TEST_F(BoardCalls, CheckRendersBoardTimeInLocalZone) {
    struct Case {
        const char* name;
        const char* systime;
        const char* boardTime;
    };
    // With the zone at UTC+3, second 0 is 03:00 on 1 January 1970, and 1712345678, which is
    // 19:34:38 UTC, becomes 22:34:38. The space before the second number must not make it
    // unusable.
    const Case cases[] = {
        {"zero", "0", "01/01/70 03:00:00"},
        {"spaced", " 1712345678", "05/04/24 22:34:38"},
    };
    std::vector<SimBoard> boards;
    for (const Case& c : cases) {
        // The simulator's "bad_systime" mode serves here to send a chosen text as the time, though
        // both values are usable.
        SimBoard board = SimBoardOf(c.name, "bad_systime");
        board.systimeText = c.systime;
        boards.push_back(board);
    }
    SimBoard ahead = SimBoardOf("ahead");
    // 26 hours ahead, so that the difference has to show both a day count and a time of day.
    ahead.offset = 93600;
    boards.push_back(ahead);
    BoardSim sim(boards);

    for (const Case& c : cases) {
        NodeParams node = sim.Node(c.name);
        std::ostringstream log;
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(CheckBoardTime(handle_, node, log)) << c.name;
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(node.boardTime, c.boardTime);
        // The check may fall on either side of a change of second, so the reading before it and
        // the one after it are both accepted.
        EXPECT_TRUE(node.checkTime == ColumnTime(before) || node.checkTime == ColumnTime(after));
    }
    NodeParams node = sim.Node("ahead");
    std::ostringstream log;
    ASSERT_TRUE(CheckBoardTime(handle_, node, log));
    // A board ahead gives a negative difference; a second may pass between the two readings.
    EXPECT_TRUE(node.difference == Cp1251("-1 дней 02:00:00") ||
                node.difference == Cp1251("-1 дней 01:59:59"))
        << node.difference;
}

TEST_F(BoardCalls, UnreachableBoardFailsTheLoginAndKeepsTheRecord) {
    // Different ways for a login to fail: no answer, a late or endless one, a malformed one and an
    // oversized one. The caller must see the same outcome and log text for each.
    const std::vector<std::string> modes = {"offline",      "slow",      "silent", "trickle",
                                            "invalid_http", "huge_login"};
    std::vector<SimBoard> boards;
    for (const std::string& mode : modes) boards.push_back(SimBoardOf(mode, mode));
    BoardSim sim(boards);
    std::vector<NodeParams> nodes;
    for (const std::string& mode : modes) nodes.push_back(sim.Node(mode));
    // A node without an address must end like a board that does not answer, with no special
    // message.
    NodeParams noAddress = sim.Node("offline");
    noAddress.ip = "";
    nodes.push_back(noAddress);

    for (const NodeParams& original : nodes) {
        SCOPED_TRACE(original.name + " " + original.ip);
        // The record is filled with old results, so the comparison below proves that the failed
        // check left every field alone.
        NodeParams node = WithOldResults(original);
        std::ostringstream log;
        EXPECT_EQ(CheckBoardTime(handle_, node, log).outcome, BoardOutcome::Unreachable);
        EXPECT_EQ(log.str(), FirstLine(node) + kUnreachable);
        EXPECT_EQ(node, WithOldResults(original));
    }
    std::ostringstream log;
    // Setting the time meets the same failure but logs the name without the ip.
    EXPECT_FALSE(SetBoardTime(handle_, sim.Node("offline"), log));
    EXPECT_EQ(log.str(), sim.Node("offline").name + "\n" + kUnreachable);
}

TEST_F(BoardCalls, WrongCredentialsFailEveryCommand) {
    SimBoard simBoard = SimBoardOf("b");
    // An hour's offset makes a change of the clock visible: it must still be there after the
    // refused commands.
    simBoard.offset = 3600;
    BoardSim sim({simBoard});
    NodeParams node = sim.Node("b");
    node.password = "wrong";

    std::ostringstream setLog, rtcLog, checkLog;
    const BoardResult set = SetBoardTime(handle_, node, setLog);
    const BoardResult rtc = WriteBoardRtc(handle_, node, rtcLog);
    // The check writes into the record it is given, so it gets a copy with old results to compare
    // afterwards.
    NodeParams checked = WithOldResults(node);
    const BoardResult check = CheckBoardTime(handle_, checked, checkLog);
    // The login is answered, the command refused for want of a session.
    EXPECT_EQ(set.outcome, BoardOutcome::TimeNotSent);
    EXPECT_EQ(rtc.outcome, BoardOutcome::RtcNotWritten);
    EXPECT_EQ(check.outcome, BoardOutcome::ReadingFailed);
    for (const BoardResult& result : {set, rtc, check}) EXPECT_EQ(result.httpStatus, 401);

    // The login looked right; the refusal of the command tells what was wrong.
    EXPECT_EQ(setLog.str(), node.name + "\n" + kLoggedIn + kTimeNotSent + kLoginRefused);
    EXPECT_EQ(rtcLog.str(), FirstLine(node) + kLoggedIn + kRtcNotWritten + kLoginRefused);
    EXPECT_EQ(checkLog.str(), FirstLine(node) + kLoggedIn + kNoTime + kLoginRefused);
    EXPECT_EQ(checked, WithOldResults(node));
    const nlohmann::json state = sim.BoardState("b");
    EXPECT_NEAR(state["offset"].get<double>(), 3600, 1);
    // Without a session there is no cookie to send, neither with the logins nor with the commands.
    for (const nlohmann::json& r : state["requests"]) EXPECT_EQ(r["cookie"], "");
}

// A board that refuses a wrong login outright is named as refusing it, not only as unreachable;
// one whose session another client ended between the login and the command is said to have
// dropped the session, not to have refused the password.
TEST_F(BoardCalls, ARefusedLoginAndADroppedSessionAreEachNamed) {
    // Both statuses are used for refusing a login and must be explained alike.
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        SimBoard refusing = SimBoardOf("refusing");
        // Makes the board refuse at the login itself, where the simulator's default lets the login
        // through and refuses the command.
        refusing.wrongLoginStatus = status;
        BoardSim sim({refusing});
        NodeParams node = sim.Node("refusing");
        node.password = "wrong";
        std::ostringstream log;
        const BoardResult result = SetBoardTime(handle_, node, log);
        EXPECT_EQ(result.outcome, BoardOutcome::Unreachable);
        EXPECT_EQ(result.httpStatus, status);
        EXPECT_EQ(log.str(), node.name + "\n" + Cp1251("Блок недоступен\n") + kLoginRefused + "\n");
        // A login made on its own logs no board name; the name comes from the calls built around
        // it.
        std::ostringstream loginLog;
        EXPECT_FALSE(BoardLogin(handle_, node, loginLog));
        EXPECT_EQ(loginLog.str(), Cp1251("Блок недоступен\n") + kLoginRefused + "\n");
    }

    SimBoard oneSession = SimBoardOf("one");
    oneSession.oneSession = true;
    BoardSim sim({oneSession});
    const NodeParams node = sim.Node("one");
    std::ostringstream log;
    // The call is driven by hand here: Next prepares the handle for the next request and tells
    // whether there is one, the test performs it, and Finish takes curl's result. That leaves a
    // gap between login and command in which another client can act.
    BoardCall call(BoardCallKind::Check, handle_, node, log);
    ASSERT_TRUE(call.Next());
    call.Finish(curl_easy_perform(handle_), RequestTimes());
    // Another client logs in between this call's login and its command.
    CURL* other = curl_easy_init();
    std::ostringstream otherLog;
    EXPECT_TRUE(BoardLogin(other, node, otherLog));
    curl_easy_cleanup(other);
    // The command goes out with the session that the other login has just ended.
    ASSERT_TRUE(call.Next());
    call.Finish(curl_easy_perform(handle_), RequestTimes());
    // The refused command ends the call; the login is not tried again.
    EXPECT_FALSE(call.Next());
    EXPECT_EQ(call.Result().outcome, BoardOutcome::ReadingFailed);
    EXPECT_EQ(call.Result().httpStatus, 401);
    // The status is 401, as with a wrong password, but this call did receive a session, so the log
    // blames the lost session and not the credentials.
    EXPECT_EQ(log.str(), FirstLine(node) + kLoggedIn + kNoTime + kSessionLost);
}

TEST_F(BoardCalls, FailedCommandWritesItsOwnTextAndReportsItsOutcome) {
    enum Call { Set, Rtc, Check };
    // The status is that of a reply refused by its HTTP code. It is 0 where the connection broke,
    // the reply was too long or its content told of the failure: "http_error" gives 503,
    // "close_mid_reply" gives 0.
    struct Case {
        const char* mode;
        Call call;
        std::string failure;
        BoardOutcome outcome;
        int httpStatus;
    };
    const std::vector<Case> cases = {
        {"http_error", Set, kTimeNotSent, BoardOutcome::TimeNotSent, 503},
        {"http_error", Rtc, kRtcNotWritten, BoardOutcome::RtcNotWritten, 503},
        {"http_error", Check, kNoTime, BoardOutcome::ReadingFailed, 503},
        // The login gave a session, so the refusal is not the password's.
        {"forbidden", Set, kTimeNotSent + kSessionLost, BoardOutcome::TimeNotSent, 403},
        {"forbidden", Rtc, kRtcNotWritten + kSessionLost, BoardOutcome::RtcNotWritten, 403},
        {"forbidden", Check, kNoTime + kSessionLost, BoardOutcome::ReadingFailed, 403},
        {"close_mid_reply", Set, kTimeNotSent, BoardOutcome::TimeNotSent, 0},
        {"close_mid_reply", Check, kNoTime, BoardOutcome::ReadingFailed, 0},
        {"rtc_fails", Rtc, kRtcNotWritten, BoardOutcome::RtcNotWritten, 0},
        {"huge_reply", Check, kNoTime, BoardOutcome::ReadingFailed, 0},
        {"no_systime", Check, kWrongBoardType, BoardOutcome::WrongBoardType, 0},
    };
    // Two boards share one simulator mode and differ in status. Their names must equal the mode
    // column of the table, because the loop finds each board by it.
    SimBoard httpError = SimBoardOf("http_error", "http_error");
    httpError.httpStatus = 503;
    SimBoard forbidden = SimBoardOf("forbidden", "http_error");
    forbidden.httpStatus = 403;
    BoardSim sim({httpError, forbidden, SimBoardOf("close_mid_reply", "close_mid_reply"),
                  SimBoardOf("rtc_fails", "rtc_fails"), SimBoardOf("huge_reply", "huge_reply"),
                  SimBoardOf("no_systime", "no_systime")});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.call));
        const NodeParams node = WithOldResults(sim.Node(c.mode));
        // Only the check takes a record it may change, so it alone works on this copy.
        NodeParams checked = node;
        std::ostringstream log;
        BoardResult result;
        switch (c.call) {
        case Set: result = SetBoardTime(handle_, node, log); break;
        case Rtc: result = WriteBoardRtc(handle_, node, log); break;
        case Check: result = CheckBoardTime(handle_, checked, log); break;
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.httpStatus, c.httpStatus);
        // The opening line differs by call, as setting the time leaves out the ip.
        const std::string first = c.call == Set ? node.name + "\n" : FirstLine(node);
        EXPECT_EQ(log.str(), first + kLoggedIn + c.failure);
        EXPECT_EQ(checked, node);
    }
}

TEST_F(BoardCalls, UnusableSystimeFailsTheCheck) {
    // A JSON string instead of a number, a negative time, a number far too large, and 2147483648,
    // which is one more than a signed 32-bit integer can hold.
    const std::vector<std::string> values = {"\"abc\"", "-5", "99999999999", "2147483648"};
    std::vector<SimBoard> boards;
    for (std::size_t i = 0; i < values.size(); ++i) {
        SimBoard board = SimBoardOf("b" + std::to_string(i), "bad_systime");
        // The text goes into the reply as it stands, so the inner quotes of the first value make
        // it a JSON string.
        board.systimeText = values[i];
        boards.push_back(board);
    }
    BoardSim sim(boards);
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        const NodeParams original = WithOldResults(sim.Node("b" + std::to_string(i)));
        NodeParams node = original;
        std::ostringstream log;
        // The login and the request succeed; only the value is at fault, which gives an outcome of
        // its own, apart from a failed reading.
        EXPECT_EQ(CheckBoardTime(handle_, node, log).outcome, BoardOutcome::BadTimeValue);
        EXPECT_EQ(log.str(), FirstLine(node) + kLoggedIn + kBadTimeValue);
        EXPECT_EQ(node, original);
    }
}

TEST_F(BoardCalls, HugeReplyIsCutOffWithoutGrowingMemory) {
    BoardSim sim({SimBoardOf("huge", "huge_reply"), SimBoardOf("huge_login", "huge_login")});
    // A process's peak memory never falls, so the growth measured at the end covers both oversized
    // replies, even if their memory has been released by then.
    const long before = PeakResidentKiB();
    NodeParams node = sim.Node("huge");
    std::ostringstream log;
    EXPECT_FALSE(CheckBoardTime(handle_, node, log));
    EXPECT_EQ(log.str(), FirstLine(node) + kLoggedIn + kNoTime);
    NodeParams other = sim.Node("huge_login");
    // The log still holds the first board's entry, which has been compared already, so adding to
    // it does no harm.
    EXPECT_FALSE(CheckBoardTime(handle_, other, log));
    // The bound is 1 MiB; 100 MB replies held in memory would show here.
    EXPECT_LT(PeakResidentKiB() - before, 32 * 1024);
}

#ifdef HOROLAN_TEST_HTTP_SERVER
// A board whose server list makes its ntplist reply longer than what the log shows: its time
// comes near the end, beyond the shown part, and is read whole, never from a cut number.
TEST_F(BoardCalls, CheckReadsTheTimeBeyondTheShownPartOfALongReply) {
    // An hour behind the computer, so the value read cannot be mistaken for the computer's own
    // time.
    const std::int32_t boardTime = static_cast<std::int32_t>(std::time(nullptr)) - 3600;
    const std::string head = "{\"ntp\":[\"";
    const std::string tail = "\"],\"systime\":" + std::to_string(boardTime) + ",\"timezone\":\"UTC\"}";
    // The filler brings the reply to 4,121 bytes. The tail is 41 bytes long, so it starts at 4,080
    // and its "systime" key at 4,083, three bytes further.
    const std::string reply = head + std::string(4121 - head.size() - tail.size(), 'n') + tail;
    ASSERT_EQ(reply.find("\"systime\":"), 4083u);
    // The key takes ten bytes, so the digits start at 4,093. Requiring this to exceed the kept
    // length less ten means that a ten-digit number ends beyond the kept part.
    ASSERT_GT(reply.find("\"systime\":") + 10, kKeptReplyBytes - 10);

    httplib::Server board;
    // Both requests come to one path and are told apart by the word "login" in the body, which URL
    // encoding leaves unchanged.
    board.Post("/api.php", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("login") != std::string::npos) {
            response.set_header("Set-Cookie", "session=1");
            response.set_content("{\"result\":\"ok\"}", "application/json");
        } else {
            response.set_content(reply, "application/json");
        }
    });
    // The system picks a free port, and binding before the thread starts makes the number known
    // for the node's address.
    const int port = board.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // The socket listens already: the check's connection waits for the loop.
    std::thread serving([&] { board.listen_after_bind(); });

    NodeParams node;
    node.name = "long";
    node.ip = "127.0.0.1:" + std::to_string(port);
    node = WithOldResults(node);
    // From the start of the thread to its join nothing may leave the test early: destroying a
    // thread that is still joinable ends the program. The expectations therefore come after the
    // join.
    std::ostringstream log;
    const BoardResult result = CheckBoardTime(handle_, node, log);
    board.stop();
    serving.join();
    EXPECT_EQ(result.outcome, BoardOutcome::Checked) << log.str();
    // A number cut at the end of the kept part would give a different time here.
    EXPECT_EQ(result.boardTime, boardTime);
    EXPECT_EQ(node.boardTime, ColumnTime(boardTime));
    EXPECT_EQ(log.str(), FirstLine(node) + kLoggedIn + "\n");
}
#endif

TEST_F(BoardCalls, ManyCookiesStillCarryTheSession) {
    BoardSim sim({SimBoardOf("cookies", "many_cookies")});
    NodeParams node = sim.Node("cookies");
    std::ostringstream log;
    EXPECT_TRUE(CheckBoardTime(handle_, node, log)) << log.str();
    const nlohmann::json requests = sim.Requests("cookies");
    // Fatal, as the next line reads the second request.
    ASSERT_EQ(requests.size(), 2u);
    // The session may stand anywhere among the other cookies, so it is searched for and not
    // matched whole.
    EXPECT_NE(requests[1]["cookie"].get<std::string>().find("session="), std::string::npos);
}

// Runs in a temporary working directory and returns to the old one.
class WorkingDirectory {
public:
    // The old directory is stored before the change, so the destructor has a place to return to
    // even if the change fails. A failure is recorded without throwing, and the test goes on.
    explicit WorkingDirectory(const std::string& path) : old_(std::filesystem::current_path()) {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::u8path(path), ec);
        if (ec) ADD_FAILURE() << "chdir " << path;
    }
    // Uses the error-code form because an exception leaving a destructor would end the program.
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        if (ec) ADD_FAILURE() << "chdir back";
    }

private:
    std::filesystem::path old_;
};

TEST_F(BoardCalls, NoCookieFileIsReadOrWritten) {
    BoardSim sim({SimBoardOf("b")});
    const NodeParams node = sim.Node("b");
    // Cookie files name a host without its port, so the port is cut off; otherwise the planted
    // cookies would not match the board even if they were read.
    const std::string host = node.ip.substr(0, node.ip.find(':'));
    // Both folders outlive the inner blocks, so the process has left each one before it is
    // destroyed; Windows refuses to remove a current directory.
    TempDir planted, clean;
    const std::string plantedFile =
        host + "\tFALSE\t/\tFALSE\t0\tplanted\tyes\n" + host + "\tFALSE\t/\tFALSE\t0\tsession\tfake\n";
    // The planted file is in the Netscape format that curl reads: tab-separated domain, subdomain
    // flag, path, secure flag, expiry, name and value, with expiry 0 for a session cookie.
    WriteWholeFile(planted / "cookies.txt", plantedFile);
    {
        WorkingDirectory cwd(planted.path());
        NodeParams checked = node;
        std::ostringstream log;
        EXPECT_TRUE(CheckBoardTime(handle_, checked, log));
    }
    {
        WorkingDirectory cwd(clean.path());
        NodeParams checked = node;
        std::ostringstream log;
        EXPECT_TRUE(CheckBoardTime(handle_, checked, log));
        curl_easy_cleanup(handle_);  // a cookie jar would be written now
        // Keeps TearDown from releasing the handle a second time.
        handle_ = nullptr;
    }
    // An unchanged file shows that nothing was written over it; the requests below show that
    // nothing was read from it.
    EXPECT_EQ(ReadWholeFile(planted / "cookies.txt"), plantedFile);
    EXPECT_FALSE(std::filesystem::exists(clean / "cookies.txt"));
    for (const nlohmann::json& r : sim.Requests("b"))
        EXPECT_EQ(r["cookie"].get<std::string>().find("planted"), std::string::npos);
    // The planted file also held a session cookie, which would have appeared in the first login.
    EXPECT_EQ(sim.Requests("b")[0]["cookie"], "");
}

TEST_F(BoardCalls, SealedPasswordLogsInWithoutPassword) {
    // Kept outside the block because the sealed text is used after the temporary configuration
    // folder is gone.
    std::string sealed;
    bool isSealed = false;
    {
        // The key file (Linux) goes to a folder of its own, not to the user's configuration.
        TempDir config;
        // Declared after the folder, so the variable is restored before the folder is destroyed.
        ScopedEnvironment home("XDG_CONFIG_HOME", config.path());
        sealed = ProtectPassword("secret");
        // A character of the sealed data's end, which every form of the protection verifies.
        const std::size_t damaged = sealed.size() - 6;
        // Replaces the character with one that is certain to differ: an 'A' becomes 'B', anything
        // else becomes 'A'.
        sealed[damaged] = sealed[damaged] == 'A' ? 'B' : 'A';
        // The damaged text must still be recognised as sealed, or the call below would not reach
        // the failed decryption.
        isSealed = IsSealedPassword(sealed);
    }
    ASSERT_TRUE(isSealed);

    SimBoard simBoard = SimBoardOf("b");
    // The board accepts an empty password, so the login made without one succeeds and the check
    // can be followed to its end.
    simBoard.password = "";
    BoardSim sim({simBoard});
    NodeParams node = sim.Node("b");
    node.password = sealed;
    // The flag, not the look of the text, marks the password as sealed.
    node.passwordSealed = true;
    std::ostringstream log;
    EXPECT_TRUE(CheckBoardTime(handle_, node, log));
    EXPECT_EQ(log.str(), FirstLine(node) +
                             Cp1251("Сохранённый пароль узла не удалось расшифровать, вход без "
                                    "пароля\n") +
                             kLoggedIn + "\n");
    const nlohmann::json login = sim.Requests("b").at(0);
    EXPECT_EQ(login["json"]["password"], "");
    // The warning must not carry the stored text into the log.
    EXPECT_EQ(log.str().find(sealed), std::string::npos);
}

// A password is sent exactly as typed, even one that looks like a protected line.
TEST_F(BoardCalls, PasswordLookingProtectedIsSentAsTyped) {
    SimBoard simBoard = SimBoardOf("b");
    // The node's sealed flag is not set here, so the leading marker must be treated as ordinary
    // characters of the password.
    simBoard.password = "$hp1$abc";
    BoardSim sim({simBoard});
    NodeParams node = sim.Node("b");
    std::ostringstream log;
    EXPECT_TRUE(CheckBoardTime(handle_, node, log));
    EXPECT_EQ(log.str(), FirstLine(node) + kLoggedIn + "\n");
    EXPECT_EQ(sim.Requests("b").at(0)["json"]["password"], "$hp1$abc");
}

}  // namespace
