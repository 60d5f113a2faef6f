#pragma once
// The three conversations with one board over its HTTP API (POST http://<ip>/api.php, form
// field json). Each call logs in, sends one command on the same handle (so the command carries
// the login's session cookie) and writes its lines, Windows-1251 text, to `log`. Each returns
// its outcome, which tests true when the call succeeded.

#include "board/board_outcome.h"
#include "store/node_list.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>

#include <curl/curl.h>

// Largest reply body accepted; a longer reply fails its request.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// True when the login request went through; `httpStatus`, when given, receives the HTTP error
// status that failed it (0 for none).
bool BoardLogin(CURL* handle, const NodeParams& board, std::ostream& log, int* httpStatus = nullptr);
// Sends the setSysTime request prepared on the board's handle at a moment of its choosing: it
// calls `setTime` with the second to send before the request leaves (again if the second
// changes), performs the request and returns libcurl's result. Without one, the computer's
// clock is sent at once.
using SetTime = std::function<void(std::time_t second)>;
using SendTime = std::function<CURLcode(const SetTime& setTime)>;

// TimeSent with the time sent, or Unreachable or TimeNotSent.
BoardResult SetBoardTime(CURL* handle, NodeParams board, std::ostream& log, const SendTime& sendTime = {});
// RtcWritten, or Unreachable or RtcNotWritten.
BoardResult WriteBoardRtc(CURL* handle, const NodeParams& board, std::ostream& log);
// Checked with both clocks, and board.boardTime, board.checkTime and board.difference set; or
// Unreachable, ReadingFailed, WrongBoardType or BadTimeValue with the record unchanged.
BoardResult CheckBoardTime(CURL* handle, NodeParams& board, std::ostream& log);

std::string UrlEncode(const std::string& text);

// libcurl write callback collecting a reply body into `target`, bounded by kMaxReplyBytes.
std::size_t AppendReply(char* data, std::size_t size, std::size_t count, std::string* target);

enum class SystimeStatus { Ok, Missing, NotANumber, OutOfRange, Negative };
// Reads the board's time from an ntplist reply: the integer after the first ':' that follows
// the first "systime".
SystimeStatus ParseSystime(const std::string& reply, std::int32_t& seconds);
