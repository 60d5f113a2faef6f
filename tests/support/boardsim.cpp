/*
 * Turns board and NTP server descriptions into a JSON site, runs the simulator on it and answers
 * questions about the running simulation. Each constructor fills the site before calling Start,
 * which writes it to disk, launches the process and collects the announced addresses. Address
 * lookups use those stored maps, while state and request queries fetch a fresh snapshot over HTTP
 * from the control address. Node joins the two sources: credentials from the site and the address
 * from the announcement.
 */
#include "support/boardsim.h"

#include "store/cp1251.h"

#include <curl/curl.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// libcurl may deliver one body in several pieces, so each is appended. Returning any other number
// than the bytes offered would make curl abort the transfer.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, std::string* target) {
    target->append(data, size * count);
    return size * count;
}

}  // namespace

// The fields in the initial list are always written; the rest appear only when they differ from
// their defaults, which keeps the site file down to what a test sets.
nlohmann::json SimBoard::ToJson() const {
    nlohmann::json board = {{"name", name},     {"address", address}, {"login", login},
                            {"password", password}, {"offset", offset},   {"drift", drift},
                            {"mode", mode}};
    // The test is for presence, not value: an rtc of 0 is still written, unlike a delay of 0. The
    // seed below works the same way.
    if (rtc) board["rtc"] = *rtc;
    if (!systimeText.empty()) board["systime_text"] = systimeText;
    if (httpStatus != 0) board["http_status"] = httpStatus;
    if (delay != 0) board["delay"] = delay;
    if (jitter != 0) board["jitter"] = jitter;
    if (oneSession) board["one_session"] = true;
    if (wrongLoginStatus != 0) board["wrong_login_status"] = wrongLoginStatus;
    if (!reference.empty()) board["reference"] = reference;
    if (spikeShare != 0) board["spike_share"] = spikeShare;
    if (spikeSeconds != 0) board["spike_seconds"] = spikeSeconds;
    if (seed) board["seed"] = *seed;
    if (loginSeconds != 0) board["login_seconds"] = loginSeconds;
    if (stepAfter != 0) board["step_after"] = stepAfter;
    if (stepSeconds != 0) board["step_seconds"] = stepSeconds;
    if (rounds) board["rounds"] = true;
    return board;
}

nlohmann::json SimNtpServer::ToJson() const {
    nlohmann::json server = {{"name", name},     {"address", address}, {"offset", offset}, {"mode", mode},
                             {"stratum", stratum}, {"leap", leap},       {"delay", delay},   {"jitter", jitter}};
    if (!kissCode.empty()) server["kiss_code"] = kissCode;
    return server;
}

BoardSim::BoardSim(const std::vector<SimBoard>& boards, const std::string& simulator) {
    // The array is created explicitly so that a site without boards still has a "boards" key,
    // which Node reads with at().
    site_ = {{"boards", nlohmann::json::array()}};
    for (const SimBoard& board : boards) site_["boards"].push_back(board.ToJson());
    Start(simulator);
}

// The range is passed on as one entry, so its boards never appear under "boards" in the site; Node
// handles them in its final return. Port 0 asks for free ports.
BoardSim::BoardSim(const std::vector<SimBoard>& boards, const SimSilentRange& silent) {
    site_ = {{"boards", nlohmann::json::array()},
             {"silent_range", {{"name", silent.name}, {"address", silent.host + ":0"}, {"count", silent.count}}}};
    for (const SimBoard& board : boards) site_["boards"].push_back(board.ToJson());
    Start(HOROLAN_BOARDSIM);
}

BoardSim::BoardSim(const std::vector<SimBoard>& boards, const std::vector<SimNtpServer>& ntpServers) {
    site_ = {{"boards", nlohmann::json::array()}, {"ntp_servers", nlohmann::json::array()}};
    for (const SimBoard& board : boards) site_["boards"].push_back(board.ToJson());
    for (const SimNtpServer& server : ntpServers) site_["ntp_servers"].push_back(server.ToJson());
    Start(HOROLAN_BOARDSIM);
}

void BoardSim::Start(const std::string& simulator) {
    // The site file has to be in the folder before the process is started there.
    WriteWholeFile(dir_ / "site.json", site_.dump(2));
    process_ = std::make_unique<SimulatorProcess>(simulator, dir_.path());
    std::istringstream lines(process_->Announcement());
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t last = line.rfind(' ');
        // Requiring the last space to lie beyond the prefix rejects an empty name and keeps the
        // length last - 6 from wrapping round: in "board x" the last space is at 5.
        if (line.compare(0, 6, "board ") == 0 && last > 6)
            addresses_[line.substr(6, last - 6)] = line.substr(last + 1);
        else if (line.compare(0, 4, "ntp ") == 0 && last > 4)
            ntpAddresses_[line.substr(4, last - 4)] = line.substr(last + 1);
        else if (line.compare(0, 8, "control ") == 0)
            control_ = line.substr(8);
    }
}

// Members go in reverse order of declaration, so the process is destroyed before the temporary
// folder it runs in.
BoardSim::~BoardSim() = default;

// A name that was not announced throws, so a misspelt name stops the test here instead of yielding
// an empty address.
std::string BoardSim::Address(const std::string& name) const {
    const auto found = addresses_.find(name);
    if (found == addresses_.end()) throw std::runtime_error("no simulated board " + name);
    return found->second;
}

std::string BoardSim::NtpAddress(const std::string& name) const {
    const auto found = ntpAddresses_.find(name);
    if (found == ntpAddresses_.end()) throw std::runtime_error("no simulated NTP server " + name);
    return found->second;
}

std::vector<double> BoardSim::NtpRequests(const std::string& name) const {
    // The snapshot is kept in a variable because the loop refers into it; looping over
    // State().at(...) directly would leave that reference dangling.
    const nlohmann::json state = State();
    for (const nlohmann::json& server : state.at("ntp_servers"))
        if (server.at("name") == name) return server.at("requests").get<std::vector<double>>();
    throw std::runtime_error("no simulated NTP server " + name);
}

nlohmann::json BoardSim::State() const {
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) throw std::runtime_error("curl_easy_init failed");
    std::string body;
    const std::string url = "http://" + control_ + "/sim/state";
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    // The asterisk turns proxies off for every host, so a proxy set in the environment cannot
    // divert the local request.
    curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(handle.get());
    // This covers transfer failures, including the 20-second timeout; a body that is not JSON
    // throws from parse instead.
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("simulator state: ") + curl_easy_strerror(result));
    return nlohmann::json::parse(body);
}

nlohmann::json BoardSim::BoardState(const std::string& name) const {
    const nlohmann::json state = State();
    for (const nlohmann::json& board : state.at("boards"))
        if (board.at("name") == name) return board;
    throw std::runtime_error("no simulated board " + name);
}

nlohmann::json BoardSim::Requests(const std::string& name) const {
    return BoardState(name).at("requests");
}

// A board listed in the site gets its texts converted from UTF-8. Any other name falls through to
// the silent range's fixed credentials, and Address still throws there if the simulator did not
// announce it.
NodeParams BoardSim::Node(const std::string& name) const {
    for (const nlohmann::json& board : site_.at("boards")) {
        if (board.at("name") != name) continue;
        NodeParams node;
        node.ip = Address(name);
        Utf8ToCp1251(name, node.name);
        Utf8ToCp1251(board.value("login", std::string()), node.login);
        Utf8ToCp1251(board.value("password", std::string()), node.password);
        return node;
    }
    // A board of the silent range.
    return {Address(name), name, "admin", "demo", "", "", ""};
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast matters where char is signed: byte 0xE9 would otherwise shift to a negative
        // index. As unsigned it gives 14 and 9, hence "e9".
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}
