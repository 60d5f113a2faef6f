/*
 * Plays a board at the level of its HTTP commands, with faults switched on by its configuration.
 * Receive decodes and records a request; Answer hands the result to AnswerCommand, which checks
 * the session and picks a handler. Neither the clock nor the RTC ticks: each is a base value
 * paired with the real time at which it held, and a reading is worked out on demand. mutex_ guards
 * these pairs, the sessions, the recorded requests, the answer count and the random generator. It
 * is not recursive, so AnswerCommand and its handlers must be entered without it.
 */
#include "board.h"

#include "request_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>

using nlohmann::json;

namespace {

constexpr std::size_t kHugeReplyBytes = 100u * 1024 * 1024;
// Both caps bound memory in a long run: past the first the oldest session is dropped, past the
// second new requests are still answered but no longer recorded.
constexpr std::size_t kMaxSessions = 1024;
constexpr std::size_t kMaxRecordedRequests = 10000;

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The casts matter where char is signed: byte 0xE9 would otherwise be negative and index
    // outside kDigits. As unsigned it gives "e9".
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An incomplete or non-hex escape is copied as it stands: "a+b%2" becomes "a b%2", while "%41"
// becomes "A".
std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The JSON command of a request body: "json=" + percent-encoded Windows-1251 JSON, one zero
// byte after it. Returns a discarded value when the body is not that.
json DecodeCommand(std::string body) {
    if (!body.empty() && body.back() == '\0') body.pop_back();
    if (body.compare(0, 5, "json=") != 0) return json(json::value_t::discarded);
    // Percent-decoding has to come first, as it restores the raw bytes that the conversion to
    // UTF-8 works on.
    const std::optional<std::string> text = RequestTextToUtf8(FormDecode(body.substr(5)));
    if (!text) return json(json::value_t::discarded);
    // With exceptions turned off, malformed JSON also comes back as a discarded value, so callers
    // have one failure to test for.
    return json::parse(*text, nullptr, false);
}

std::string RandomToken() {
    // The generator is shared by all boards, so it has a lock of its own; a board's mutex_ would
    // not keep two boards apart.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    // Two 64-bit numbers at 16 hex digits each, plus the terminating zero.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// Session tokens offered in a Cookie header.
std::vector<std::string> SessionCookies(const std::string& header) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    // For "a=1; session=ab" the second item is " session=ab": the name starts at 1, so the token
    // is what follows position 9, "ab". The last item sets pos to size + 1, which ends the loop.
    while (pos <= header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(pos, end - pos);
        const std::size_t first = item.find_first_not_of(' ');
        if (first != std::string::npos && item.compare(first, 8, "session=") == 0)
            tokens.push_back(item.substr(first + 8));
        pos = end + 1;
    }
    return tokens;
}

Reply JsonReply(int status, const json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    reply.length = reply.body.size();
    return reply;
}

// The headers and `part` of a longer body, then the connection drops.
Reply DropMidReply(const std::string& part) {
    Reply reply;
    reply.body = part;
    // Promises 100 bytes more than there are, so the client is still waiting for data when the
    // connection drops.
    reply.length = part.size() + 100;
    reply.rest = Reply::Rest::Drop;
    return reply;
}

// A 100 MB body made up as it is sent, never held in memory.
Reply HugeReply() {
    Reply reply;
    reply.length = kHugeReplyBytes;
    reply.rest = Reply::Rest::Spaces;
    return reply;
}

json RequestState(const Received& received) {
    const Request& request = received.request;
    // The body goes out as hex because its bytes need not be valid UTF-8, which JSON text
    // requires. A discarded command is replaced by null, since a discarded value has no valid JSON
    // form.
    return {{"time", received.arrived},
            {"method", request.method},
            {"path", request.path},
            {"content_type", request.contentType},
            {"cookie", request.cookie},
            {"body_hex", Hex(request.body)},
            {"command", received.name},
            {"json", received.command.is_discarded() ? json() : received.command},
            {"spiked", received.spiked}};
}

}  // namespace

double Now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// random_ reads config_, not the moved-from parameter; this works because config_ is declared
// first and so initialised first. A configured seed makes the delays repeatable.
Board::Board(BoardConfig config)
    : config_(std::move(config)), random_(config_.hasSeed ? config_.seed : std::random_device{}()) {
    const double now = Now();
    clockBase_ = now + config_.referenceOffset + config_.offset;
    clockRealBase_ = now;
    // Without a configured RTC value the RTC starts level with the clock, offset included.
    rtcBase_ = config_.hasRtc ? static_cast<double>(config_.rtc) : clockBase_;
    rtcRealBase_ = now;
}

json Board::State() {
    std::lock_guard<std::mutex> lock(mutex_);
    const double now = Now();
    const double clock = ClockAt(now);
    // Against the board's true time: real time, or the time of the NTP server it follows.
    const double offset = clock - (now + config_.referenceOffset);
    json requests = json::array();
    for (const Received& received : requests_) requests.push_back(RequestState(received));
    return {{"name", config_.name},
            {"address", address_},
            {"mode", FaultModeName(config_.mode)},
            {"clock", static_cast<long long>(std::floor(clock))},
            {"rtc", static_cast<long long>(std::floor(rtcBase_ + (now - rtcRealBase_)))},
            {"offset", offset},
            {"offset_ms", std::round(offset * 1000)},
            {"requests", std::move(requests)}};
}

Received Board::Receive(Request request, double arrived, bool spiked) {
    Received received;
    received.command = DecodeCommand(request.body);
    const json& command = received.command;
    // A name is set only for an object with a string "cmd". The handlers rely on this: a non-empty
    // name means command is an object, which value() needs.
    if (command.is_object() && command.contains("cmd") && command["cmd"].is_string())
        received.name = command["cmd"].get<std::string>();
    received.request = std::move(request);
    received.arrived = arrived;
    received.spiked = spiked;
    std::lock_guard<std::mutex> lock(mutex_);
    if (requests_.size() < kMaxRecordedRequests) requests_.push_back(received);
    return received;
}

Reply Board::Answer(const Received& received) {
    Reply reply = AnswerCommand(received);
    // A clock stepped under the program (by a technician, or the board's own time service)
    // right after the request it was set to follow.
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts every answer, refusals included, and matches once: with stepAfter 3 the third reply
    // is built on the old clock and later readings are shifted. The RTC keeps its own base and
    // does not move.
    if (++answered_ == config_.stepAfter) clockBase_ += config_.stepSeconds;
    return reply;
}

Reply Board::AnswerCommand(const Received& received) {
    const std::string& name = received.name;
    if (received.command.is_discarded() || name.empty())
        return JsonReply(400, {{"error", "bad request"}});
    // The order decides what a client sees: login needs no session, and a missing session gives
    // 401 before the HttpError and CloseMidReply faults apply, so those two never disturb a login.
    if (name == "login") return Login(received.command);
    if (!HasSession(received.request.cookie)) return JsonReply(401, {{"error", "not authorised"}});
    if (config_.mode == FaultMode::HttpError)
        return JsonReply(config_.httpStatus, {{"error", "internal error"}});
    if (config_.mode == FaultMode::CloseMidReply) return DropMidReply("{\"result\":\"ok\",\"systime\":");
    if (name == "setSysTime") return SetSysTime(received.command, received.arrived);
    if (name == "sys2hwclock") return CopyToRtc();
    if (name == "ntplist") return Ntplist(received.arrived);
    return JsonReply(200, {{"error", "unknown command"}});
}

WayDelay Board::NetworkDelay() {
    WayDelay way{config_.delay, false};
    // With neither jitter nor spikes set, no random number is drawn and no lock is taken.
    if (config_.jitter == 0 && config_.spikeShare == 0) return way;
    std::lock_guard<std::mutex> lock(mutex_);
    if (config_.jitter > 0) way.seconds += std::uniform_real_distribution<double>(-config_.jitter, config_.jitter)(random_);
    if (config_.spikeShare > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < config_.spikeShare) {
        way.seconds += config_.spikeSeconds;
        way.spiked = true;
    }
    return way;
}

// Real time since the base is stretched by the drift: base 1000 set at real time 500 with drift
// 0.001 reads 1000 + 100 * 1.001 = 1100.1 at 600. Callers hold mutex_.
double Board::ClockAt(double now) const {
    return clockBase_ + (now - clockRealBase_) * (1 + config_.drift);
}

Reply Board::Login(const json& command) {
    // A missing field becomes null and takes part in the comparison like any other value, instead
    // of raising an error.
    const json login = command.value("login", json());
    const json password = command.value("password", json());
    if (login != config_.login || password != config_.password)
        return JsonReply(config_.wrongLoginStatus, {{"error", "wrong login or password"}});
    const std::string token = RandomToken();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With oneSession a new login ends the earlier ones, whose next command is then answered
        // with 401.
        if (config_.oneSession) sessions_.clear();
        sessions_.push_back(token);
        if (sessions_.size() > kMaxSessions) sessions_.pop_front();
    }
    // The session is already stored and its cookie is sent even when the body is the huge one.
    Reply reply = config_.mode == FaultMode::HugeLogin ? HugeReply() : JsonReply(200, {{"result", "ok"}});
    reply.workSeconds = config_.loginSeconds;
    reply.cookies.push_back("session=" + token + "; Path=/; HttpOnly");
    if (config_.mode == FaultMode::ManyCookies) {
        // 999 fillers after the session cookie, 1000 in all.
        for (int i = 1; i < 1000; ++i) reply.cookies.push_back("c" + std::to_string(i) + "=x; Path=/");
    }
    return reply;
}

bool Board::HasSession(const std::string& cookieHeader) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A header may offer several session cookies; one known token among them is enough.
    for (const std::string& token : SessionCookies(cookieHeader)) {
        for (const std::string& session : sessions_)
            if (session == token) return true;
    }
    return false;
}

// The clock shows the second received at the moment the request arrived, and runs on from there
// with its sub-second part.
Reply Board::SetSysTime(const json& command, double arrived) {
    const json time = command.value("time", json());
    if (!time.is_number()) return JsonReply(200, {{"error", "bad time"}});
    std::lock_guard<std::mutex> lock(mutex_);
    clockBase_ = time.get<double>();
    // Anchoring at the arrival rather than at Now() counts the handling time as elapsed: time 1000
    // arriving at 500.0 reads 1000.3 at 500.3 without drift.
    clockRealBase_ = arrived;
    return JsonReply(200, {{"result", "ok"}});
}

Reply Board::CopyToRtc() {
    // Returns before the RTC is touched, so a failed copy leaves its old value running.
    if (config_.mode == FaultMode::RtcFails) return DropMidReply("");
    std::lock_guard<std::mutex> lock(mutex_);
    const double now = Now();
    // Takes the clock with its fraction. From here the RTC runs at the real rate, without the
    // clock's drift.
    rtcBase_ = ClockAt(now);
    rtcRealBase_ = now;
    return JsonReply(200, {{"result", "ok"}});
}

Reply Board::Ntplist(double arrived) {
    if (config_.mode == FaultMode::HugeReply) return HugeReply();
    std::string systime;
    if (config_.mode == FaultMode::BadSystime) {
        // The configured text goes into the reply unquoted and unescaped, so it can make the whole
        // body invalid JSON.
        systime = config_.systimeText;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        const double clock = ClockAt(arrived);
        // A clock at 1000.6 is reported as 1001 when the board rounds and as 1000 when it cuts
        // off.
        systime = std::to_string(static_cast<long long>(config_.rounds ? std::round(clock) : std::floor(clock)));
    }
    Reply reply;
    reply.body = "{\"ntp\":[\"0.pool.ntp.org\",\"1.pool.ntp.org\"],";
    if (config_.mode != FaultMode::NoSystime) reply.body += "\"systime\":" + systime + ",";
    reply.body += "\"timezone\":\"UTC+3\"}";
    reply.length = reply.body.size();
    return reply;
}
