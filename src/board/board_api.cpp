#include "board/board_api.h"

#include "board/local_time.h"
#include "board/time_difference.h"
#include "store/cp1251.h"

#include <curl/curl.h>
#include <curl/header.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

constexpr long kConnectTimeoutSeconds = kRequestTimeoutSeconds;
constexpr long kReceiveBufferBytes = 4096L;
// A time request leaving later than this past its moment would set the board that much late.
constexpr Micros kLateTimeRequest = 20000;
// A reading asked for this much past its moment falls far from the boundary it was to probe.
constexpr Micros kLateReading = 5000;
// The computer's clock against the steady clock: a time service slews it by at most 500 ppm;
// more than that, and a few milliseconds for two clocks read one after the other by a thread
// that may lose the processor in between, is a step.
constexpr Micros kClockReadingSlack = 5000;
constexpr Micros kMostSlewPerSecond = 500;

// The log lines, converted once.
struct LogTexts {
    std::string unreachable = Cp1251("Блок недоступен\n");
    std::string loggedIn = Cp1251("Авторизация прошла успешно\n");
    std::string sealedPassword =
        Cp1251("Сохранённый пароль узла не удалось расшифровать, вход без пароля\n");
    std::string timeSent = Cp1251("Время отправлено успешно\n");
    std::string timeNotSent = Cp1251("Не удалось отправить время\n");
    std::string rtcWritten = Cp1251("Запись в RTC прошла успешно!");
    std::string rtcNotWritten = Cp1251("Время не было записано в RTC!\n");
    std::string noTime = Cp1251("Не удалось получить время\n");
    std::string wrongBoardType = Cp1251("Неверный тип платы\n");
    std::string badTimeValue = Cp1251("Неверное значение времени на блоке\n");
    std::string stopped = Cp1251("Опрос остановлен, запрос не отправлен\n");
    std::string difference = Cp1251("Разница: ");
    std::string boardClockMoved = Cp1251("Часы блока сдвинулись во время измерения, измерение начато заново\n");
    std::string computerClockMoved =
        Cp1251("Часы компьютера сдвинулись во время измерения, измерение начато заново\n");
    std::string loginRefused = Cp1251("Блок отклонил логин или пароль\n");
    std::string sessionLost =
        Cp1251("Блок отклонил команду после успешного входа: вероятно, сеанс прерван входом другого клиента\n");
};

const LogTexts& Texts() {
    static const LogTexts texts;
    return texts;
}

// Receiver for the login reply, which is never examined: counts the bytes so that an endless
// reply fails the login instead of streaming for the whole time-out.
std::size_t DiscardReply(char*, std::size_t size, std::size_t count, std::size_t* total) {
    const std::size_t bytes = size * count;
    if (*total + bytes > kMaxReplyBytes) return 0;
    *total += bytes;
    return bytes;
}

void AppendJsonString(std::string& out, const std::string& value) {
    out += '"';
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The board columns' form of a moment.
std::string ColumnTime(std::time_t t) {
    return FormatLocalTime(t, "%d/%m/%y %H:%M:%S");
}

}  // namespace

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    static const std::string kSafe = "!'()*-.=_~";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const unsigned char code = static_cast<unsigned char>(c);
        const bool asciiAlnum = code < 0x80 && std::isalnum(code);
        if (asciiAlnum || kSafe.find(c) != std::string::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[code >> 4];
            encoded += kHex[code & 0x0F];
        }
    }
    return encoded;
}

std::size_t AppendReply(char* data, std::size_t size, std::size_t count, ReplyBody* target) {
    const std::size_t bytes = size * count;
    // Taking fewer bytes than offered makes libcurl abort the transfer.
    if (target->length + bytes > kMaxReplyBytes) return 0;
    target->length += bytes;
    const std::size_t room = target->keepWhole ? kMaxReplyBytes : kKeptReplyBytes;
    if (target->kept.size() < room) target->kept.append(data, std::min(bytes, room - target->kept.size()));
    return bytes;
}

Micros WireTrip(CURL* handle) {
    curl_off_t total = 0;
    curl_off_t beforeSending = 0;
    if (curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &beforeSending) != CURLE_OK)
        return 0;
    return std::max<Micros>(0, static_cast<Micros>(total - beforeSending));
}

Micros ClockLead(Micros now, std::chrono::steady_clock::time_point steadyNow) {
    return now - std::chrono::duration_cast<std::chrono::microseconds>(steadyNow.time_since_epoch()).count();
}

std::string ShownReply(const ReplyBody& reply) {
    if (reply.length <= kKeptReplyBytes) return reply.kept;
    const std::size_t shown = std::min(reply.kept.size(), kKeptReplyBytes);
    return reply.kept.substr(0, shown) + Cp1251("\n... (ответ длиной ") + std::to_string(reply.length) +
           Cp1251(" байт, показаны первые ") + std::to_string(shown) + ")";
}

SystimeStatus ParseSystime(const std::string& reply, std::int32_t& seconds) {
    const std::size_t key = reply.find("systime");
    if (key == std::string::npos) return SystimeStatus::Missing;
    // Without a ':' after the key the value is read from the start of the reply.
    const std::size_t colon = reply.find(':', key);
    const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
    const std::size_t close = reply.find('}', start);
    const std::size_t end = close == std::string::npos ? reply.size() : close;

    // Read like strtol with base 10: white space, an optional sign, then digits.
    std::size_t pos = start;
    while (pos < end && std::isspace(static_cast<unsigned char>(reply[pos]))) ++pos;
    bool negative = false;
    if (pos < end && (reply[pos] == '+' || reply[pos] == '-')) {
        negative = reply[pos] == '-';
        ++pos;
    }
    const std::size_t digitsStart = pos;
    std::int64_t value = 0;
    bool tooLarge = false;
    for (; pos < end && reply[pos] >= '0' && reply[pos] <= '9'; ++pos) {
        if (value > std::numeric_limits<std::int32_t>::max()) {
            tooLarge = true;  // keep scanning the digits, the value is lost anyway
            continue;
        }
        value = value * 10 + (reply[pos] - '0');
    }
    if (pos == digitsStart) return SystimeStatus::NotANumber;
    if (negative) value = -value;
    if (tooLarge || value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min())
        return SystimeStatus::OutOfRange;
    if (value < 0) return SystimeStatus::Negative;
    seconds = static_cast<std::int32_t>(value);
    return SystimeStatus::Ok;
}

namespace {

BoardResult Outcome(BoardOutcome outcome, int httpStatus = 0) {
    BoardResult result;
    result.outcome = outcome;
    result.httpStatus = httpStatus;
    return result;
}

// A request's round trip: libcurl's own timing when it has one, else the whole span.
Micros TripOf(const RequestTimes& times) {
    const Micros span = std::max<Micros>(0, times.received - times.sent);
    return times.wire > 0 ? std::min(times.wire, span) : span;
}

std::string LoginCommand(const NodeParams& board) {
    // A password sealed for another account cannot be sent: the board is logged in without one.
    const std::string& password = board.passwordSealed ? std::string() : board.password;
    std::string json = "{\"cmd\":\"login\",\"login\": ";
    AppendJsonString(json, board.login);
    json += ",\"password\":";
    AppendJsonString(json, password);
    json += '}';
    return json;
}

bool Refused(int httpStatus) {
    return httpStatus == 401 || httpStatus == 403;
}

// A login's lines: logged in; or unreachable, and when the board refused the login, the line
// saying so before the empty line that ends the board's lines.
void LogLogin(std::ostream& log, bool succeeded, int httpStatus) {
    if (succeeded) {
        log << Texts().loggedIn;
        return;
    }
    log << Texts().unreachable;
    if (Refused(httpStatus)) log << Texts().loginRefused;
    log << "\n";
}

// A command refused after a login: a board may answer a wrong login or password as if it were
// right, giving no session, and refuse only the command that follows it; a board that gave a
// session and then refused the command dropped that session, as a board that keeps one session
// does when another client logs in. The line after the command's own says which.
void LogRefusedCommand(std::ostream& log, int httpStatus, bool sessionGiven) {
    if (Refused(httpStatus)) log << (sessionGiven ? Texts().sessionLost : Texts().loginRefused);
}

// Takes the call a request at a time as a run one board at a time does: each request leaves as
// it is prepared (a time request with the second of its leaving), its times read around it.
BoardResult Perform(BoardCall& call, CURL* handle) {
    while (call.Next()) {
        const Micros now = MicrosOf(std::chrono::system_clock::now());
        call.LeaveAt(now);
        call.Leave(now);
        RequestTimes times;
        times.sent = MicrosOf(std::chrono::system_clock::now());
        const CURLcode transfer = curl_easy_perform(handle);
        times.received = MicrosOf(std::chrono::system_clock::now());
        times.clockLead = ClockLead(times.received, std::chrono::steady_clock::now());
        times.wire = WireTrip(handle);
        call.Finish(transfer, times);
    }
    return call.Result();
}

}  // namespace

// One request to the board, prepared on its handle: the command is set, the request performed
// (at once, or by whoever sends it at a second boundary) and then finished. `reply` receives the
// body of a command; for the login it is null. Freed, it resets the handle.
class BoardCall::Request {
public:
    Request(CURL* handle, const NodeParams& board, ReplyBody* reply)
        : handle_(handle),
          url_("http://" + board.ip + "/api.php"),
          headers_(curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded")) {
        curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_);
        if (reply) {
            *reply = ReplyBody();
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendReply);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply);
        } else {
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DiscardReply);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &discarded_);
        }
        // Cookie engine in memory only: the session cookie lives in the handle across resets, and
        // no cookie file from the working directory is ever read or written.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Boards are on the local network; a proxy from the environment must not see passwords.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        // No signal handling around each transfer: libcurl would set SIGPIPE's action twice per
        // handle and step, a system call each time for nothing, since sends on a closed
        // connection do not raise SIGPIPE anyway (MSG_NOSIGNAL) and addresses are resolved
        // without an alarm.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // A board's replies are a few hundred bytes: a small receive buffer keeps a run of
        // hundreds of boards in flight from holding libcurl's default 16 KiB for each.
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    }

    ~Request() {
        curl_slist_free_all(headers_);
        curl_easy_reset(handle_);
    }

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    void SetCommand(const std::string& json) {
        body_ = UrlEncode("json=" + json);
        // The declared length counts the string's terminating zero, which is sent too.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size() + 1));
    }

    // Whether the reply set a cookie: a login's gives the session.
    bool SetsCookie() const {
        curl_header* header = nullptr;
        return curl_easy_header(handle_, "Set-Cookie", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
    }

    // A transport failure or an HTTP error status fails the request; `httpStatus` is set to that
    // status, or to 0 when the request did not fail on one.
    bool Succeeded(CURLcode result, int& httpStatus) const {
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        httpStatus = result == CURLE_OK && status >= 400 ? static_cast<int>(status) : 0;
        return result == CURLE_OK && status < 400;
    }

private:
    CURL* const handle_;
    const std::string url_;
    curl_slist* const headers_;
    std::string body_;
    std::size_t discarded_ = 0;
};

BoardCall::BoardCall(BoardCallKind kind, CURL* handle, const NodeParams& board, std::ostream& log,
                     TimeSending timeSending)
    : kind_(kind), timeSending_(timeSending), handle_(handle), board_(board), log_(log) {
    log_ << board.name;
    if (kind != BoardCallKind::SetTime) log_ << " " << board.ip;
    log_ << "\n";
}

BoardCall::~BoardCall() = default;

bool BoardCall::Next() {
    switch (step_) {
    case Step::Login:
        if (board_.passwordSealed) log_ << Texts().sealedPassword;
        request_ = std::make_unique<Request>(handle_, board_, nullptr);
        request_->SetCommand(LoginCommand(board_));
        return true;
    case Step::Reading:
        request_ = std::make_unique<Request>(handle_, board_, &reply_);
        request_->SetCommand("{\"cmd\":\"ntplist\"}");
        return true;
    case Step::Command:
        request_ = std::make_unique<Request>(handle_, board_, &reply_);
        switch (kind_) {
        case BoardCallKind::SetTime: PrepareTimeRequest(ComputerSecondNow()); break;
        case BoardCallKind::WriteRtc: request_->SetCommand("{\"cmd\":\"sys2hwclock\"}"); break;
        case BoardCallKind::Check:
        case BoardCallKind::PreciseCheck:
            request_->SetCommand("{\"cmd\":\"ntplist\"}");
            reply_.keepWhole = true;
            break;
        }
        return true;
    case Step::Done: break;
    }
    return false;
}

std::optional<Micros> BoardCall::LeaveAt(Micros now) {
    if (!request_ || step_ != Step::Command) return std::nullopt;
    if (kind_ == BoardCallKind::PreciseCheck) {
        if (!probe_.HasReading()) return std::nullopt;  // the first reading tells the second
        plannedAt_ = probe_.NextSend(now);
        return plannedAt_;
    }
    if (kind_ != BoardCallKind::SetTime || timeSending_ == TimeSending::AtOnce) return std::nullopt;
    // The first boundary the request can still reach, and the second it is to carry there.
    const Micros delay = OneWayDelay();
    boundary_ = (SecondOfMicros(now + delay) + 1) * kMicrosPerSecond;
    PrepareTimeRequest(SecondOfMicros(boundary_));
    plannedAt_ = boundary_ - delay;
    return plannedAt_;
}

bool BoardCall::Leave(Micros now) {
    if (!request_ || step_ != Step::Command) return true;
    if (kind_ == BoardCallKind::PreciseCheck) {
        if (!probe_.HasReading()) return true;
        // Late, a reading halves less of what is left; it is asked for at a new moment, once.
        if (now - plannedAt_ > kLateReading && !deferred_) {
            deferred_ = true;
            return false;
        }
        deferred_ = false;
        return true;
    }
    if (kind_ != BoardCallKind::SetTime || timeSending_ == TimeSending::AtOnce) {
        if (kind_ == BoardCallKind::SetTime) PrepareTimeRequest(SecondOfMicros(now));
        return true;
    }
    // Far past its boundary (the machine stalled, or its clock was stepped forward) the board
    // would be set that far behind: the request waits for the next boundary instead, once.
    const Micros arrival = now + OneWayDelay();
    if (arrival - boundary_ > kLateTimeRequest && !deferred_) {
        deferred_ = true;
        return false;
    }
    // The second whose boundary is nearest to its arrival: a hair early or late, that of its
    // boundary; late after all, the one that sets the board the least off.
    const std::time_t second = SecondOfMicros(arrival + kMicrosPerSecond / 2);
    if (second != second_) PrepareTimeRequest(second);
    return true;
}

void BoardCall::Drop() {
    request_.reset();
    step_ = Step::Done;
    log_ << Texts().stopped;
    result_ = Outcome(BoardOutcome::Stopped);
}

Micros BoardCall::OneWayDelay() const {
    return std::min(loginTrip_, readingTrip_.value_or(loginTrip_)) / 2;
}

bool BoardCall::ComputerClockStepped(const RequestTimes& times) {
    if (times.clockLead == 0) return false;
    const Micros since = std::max<Micros>(0, times.received - clockLeadAt_);
    const bool stepped = clockLeadAt_ != 0 && std::abs(times.clockLead - clockLead_) >
                                                  kClockReadingSlack + since / kMicrosPerSecond * kMostSlewPerSecond;
    clockLead_ = times.clockLead;
    clockLeadAt_ = times.received;
    return stepped;
}

void BoardCall::PrepareTimeRequest(std::time_t second) {
    second_ = second;
    request_->SetCommand("{\"cmd\":\"setSysTime\",\"time\":" + std::to_string(second) + "}");
}

void BoardCall::Finish(CURLcode transfer, const RequestTimes& times) {
    int httpStatus = 0;
    const bool succeeded = request_->Succeeded(transfer, httpStatus);
    if (step_ == Step::Login) sessionGiven_ = succeeded && request_->SetsCookie();
    request_.reset();
    if (step_ == Step::Login) {
        FinishLogin(succeeded, httpStatus, times);
    } else if (step_ == Step::Reading) {
        // Whatever the reading gave, the time request follows as it would without it.
        std::int32_t seconds = 0;
        if (succeeded && ParseSystime(reply_.kept, seconds) == SystimeStatus::Ok) readingTrip_ = TripOf(times);
        reply_ = ReplyBody();
        step_ = Step::Command;
    } else {
        FinishCommand(succeeded, httpStatus, times);
    }
}

void BoardCall::FinishLogin(bool succeeded, int httpStatus, const RequestTimes& times) {
    LogLogin(log_, succeeded, httpStatus);
    if (succeeded) {
        loginTrip_ = TripOf(times);
        probe_.AddTrip(loginTrip_);
        ComputerClockStepped(times);
        const bool timed = kind_ == BoardCallKind::SetTime && timeSending_ == TimeSending::AheadOfBoundary;
        step_ = timed ? Step::Reading : Step::Command;
        return;
    }
    step_ = Step::Done;
    result_ = Outcome(BoardOutcome::Unreachable, httpStatus);
}

void BoardCall::FinishCommand(bool succeeded, int httpStatus, const RequestTimes& times) {
    step_ = Step::Done;
    switch (kind_) {
    case BoardCallKind::SetTime:
        if (!succeeded) {
            log_ << Texts().timeNotSent;
            LogRefusedCommand(log_, httpStatus, sessionGiven_);
            result_ = Outcome(BoardOutcome::TimeNotSent, httpStatus);
            return;
        }
        log_ << Texts().timeSent << ShownReply(reply_) << "\n";
        result_ = Outcome(BoardOutcome::TimeSent);
        result_.computerTime = second_;
        // The board took the second on the request's arrival, between its departure and its
        // answer: right after, it was behind by the middle of those, give or take half of them.
        result_.precise = PreciseDifference{(times.sent + times.received) / 2 - second_ * kMicrosPerSecond,
                                            (times.received - times.sent + 1) / 2};
        return;
    case BoardCallKind::WriteRtc:
        if (!succeeded) {
            log_ << Texts().rtcNotWritten;
            LogRefusedCommand(log_, httpStatus, sessionGiven_);
            result_ = Outcome(BoardOutcome::RtcNotWritten, httpStatus);
            return;
        }
        log_ << Texts().rtcWritten << "\n";
        result_ = Outcome(BoardOutcome::RtcWritten);
        return;
    case BoardCallKind::Check:
    case BoardCallKind::PreciseCheck: break;
    }
    if (!succeeded) {
        log_ << Texts().noTime;
        LogRefusedCommand(log_, httpStatus, sessionGiven_);
        result_ = Outcome(BoardOutcome::ReadingFailed, httpStatus);
        return;
    }
    FinishReading(times);
}

bool BoardCall::ReadSystime(std::int32_t& seconds) {
    const SystimeStatus status = ParseSystime(reply_.kept, seconds);
    reply_ = ReplyBody();  // a long reply is not held on to
    switch (status) {
    case SystimeStatus::Ok: return true;
    case SystimeStatus::Missing:
        log_ << Texts().wrongBoardType;
        result_ = Outcome(BoardOutcome::WrongBoardType);
        return false;
    default:
        log_ << Texts().badTimeValue;
        result_ = Outcome(BoardOutcome::BadTimeValue);
        return false;
    }
}

void BoardCall::FinishReading(const RequestTimes& times) {
    std::int32_t boardSeconds = 0;
    if (!ReadSystime(boardSeconds)) return;
    if (kind_ == BoardCallKind::Check) {
        log_ << "\n";
        result_ = Outcome(BoardOutcome::Checked);
        // The board read its clock between the request's departure and its answer; a reply held
        // up on this side (the program busy) must not move the moment, so half the shorter of
        // this round trip and the login's is taken.
        result_.computerTime = SecondOfMicros(times.sent + std::min(TripOf(times), loginTrip_) / 2);
        result_.boardTime = boardSeconds;
        return;
    }
    if (ComputerClockStepped(times)) {
        // The readings so far are against the clock as it was, and this one straddles the step.
        log_ << Texts().computerClockMoved;
        probe_.ComputerClockStepped();
    } else if (probe_.AddReading(times.sent, times.received, TripOf(times), boardSeconds)) {
        log_ << Texts().boardClockMoved;
    }
    if (!probe_.Done()) {
        step_ = Step::Command;  // the next reading
        return;
    }
    if (!probe_.Verified()) {
        // The computer's clock was stepped on the last request the measurement had, or the
        // requests ran out before the bounds were verified from both sides: a step of the
        // board's clock may have gone unseen, and no difference is given.
        log_ << Texts().noTime;
        result_ = Outcome(BoardOutcome::ReadingFailed);
        return;
    }
    // Positive: the board is behind the computer, as the difference column shows it.
    const Micros difference = -probe_.Estimate();
    const Micros uncertainty = probe_.Uncertainty();
    log_ << Texts().difference << PreciseDifferenceText(difference, uncertainty) << "\n\n";
    result_ = Outcome(BoardOutcome::Measured);
    result_.precise = PreciseDifference{difference, uncertainty};
    result_.computerTime = SecondOfMicros(times.received);
    result_.boardTime = result_.computerTime - RoundedToWhole(difference, kMicrosPerSecond);
}

std::string PreciseDifferenceText(Micros difference, Micros uncertainty) {
    static const std::string kMilliseconds = Cp1251(" мс");
    static const std::string kPlusMinus = Cp1251(" ± ");
    // The uncertainty rounded up: the truth stays within it.
    const Micros uncertaintyMs = (uncertainty + 999) / 1000;
    return FormatMillisecondDifference(RoundedToWhole(difference, kMicrosPerMillisecond), true) + kPlusMinus +
           std::to_string(uncertaintyMs) + kMilliseconds;
}

bool BoardLogin(CURL* handle, const NodeParams& board, std::ostream& log, int* httpStatus) {
    if (board.passwordSealed) log << Texts().sealedPassword;
    int status = 0;
    bool succeeded = false;
    {
        BoardCall::Request request(handle, board, nullptr);
        request.SetCommand(LoginCommand(board));
        succeeded = request.Succeeded(curl_easy_perform(handle), status);
    }
    if (httpStatus) *httpStatus = status;
    LogLogin(log, succeeded, status);
    return succeeded;
}

BoardResult SetBoardTime(CURL* handle, NodeParams board, std::ostream& log) {
    BoardCall call(BoardCallKind::SetTime, handle, board, log);
    return Perform(call, handle);
}

BoardResult WriteBoardRtc(CURL* handle, const NodeParams& board, std::ostream& log) {
    BoardCall call(BoardCallKind::WriteRtc, handle, board, log);
    return Perform(call, handle);
}

BoardResult CheckBoardTime(CURL* handle, NodeParams& board, std::ostream& log) {
    BoardCall call(BoardCallKind::Check, handle, board, log);
    const BoardResult result = Perform(call, handle);
    if (result) WriteCheckResult(board, result);
    return result;
}

void WriteCheckResult(NodeParams& board, const BoardResult& checked) {
    board.checkTime = ColumnTime(static_cast<std::time_t>(checked.computerTime));
    board.boardTime = ColumnTime(static_cast<std::time_t>(checked.boardTime));
    // Taken as a signed 32-bit count, as the difference column has always shown it.
    const auto difference = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(checked.computerTime - checked.boardTime));
    board.difference = FormatTimeDifference(difference);
}
