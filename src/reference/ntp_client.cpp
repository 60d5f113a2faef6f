/*
 * Measures the computer's clock against a set of NTP servers and remembers, for each address, when
 * it was asked and what it last gave. Measure holds one mutex from start to end, because states_,
 * lastResolved_ and random_ have no lock of their own. Its path is Resolve, then a first pass that
 * settles each address without the network or queues a request, then one joint exchange, then a
 * second pass that reads the answers. KeepResult and UseKept are inverse steps that carry an
 * offset over to a later measurement.
 */
#include "reference/ntp_client.h"

#include <condition_variable>
#include <thread>

namespace {

// The steady clock's zero is arbitrary, so this number means something only in a difference with
// another one from the same run.
Micros SteadyMicros(SteadyTime time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

Micros ComputerMicrosNow() { return MicrosOf(std::chrono::system_clock::now()); }

constexpr std::chrono::seconds kFirstBackOff{64};
constexpr std::chrono::seconds kLongestBackOff{1024};

}  // namespace

// Names resolved aside: the system's resolver cannot be stopped, so a measurement waits a while
// for it and then goes on with what the last resolution gave; the thread finishes on its own.
struct NtpClient::Resolution {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;
    std::vector<std::vector<NtpAddress>> addresses;
    std::vector<bool> resolved;
};

std::vector<std::vector<NtpAddress>> NtpClient::Resolve(const std::vector<NtpServerName>& servers) {
    // Shared with the threads, since one that outlasts the wait still writes here after Resolve
    // has returned; its late result is then dropped.
    auto resolution = std::make_shared<Resolution>();
    resolution->left = servers.size();
    resolution->addresses.resize(servers.size());
    resolution->resolved.assign(servers.size(), false);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        std::thread([resolution, i, server = servers[i]] {
            std::string error;
            std::vector<NtpAddress> addresses = ResolveNtpHost(server.host, server.port, error);
            std::lock_guard<std::mutex> lock(resolution->mutex);
            resolution->addresses[i] = std::move(addresses);
            resolution->resolved[i] = true;
            if (--resolution->left == 0) resolution->done.notify_all();
        }).detach();
    }
    std::unique_lock<std::mutex> lock(resolution->mutex);
    // With no servers the count is 0 already and the wait ends at once.
    resolution->done.wait_for(lock, kResolveWait, [&] { return resolution->left == 0; });
    std::vector<std::vector<NtpAddress>> addresses(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // The line break keeps host and port apart: "a1" with port 2 and "a" with port 12 would
        // otherwise share a key.
        const std::string key = servers[i].host + "\n" + std::to_string(servers[i].port);
        // Only a lookup that gave addresses replaces the remembered ones; a slow or failed one
        // leaves the earlier set in use.
        if (resolution->resolved[i] && !resolution->addresses[i].empty()) lastResolved_[key] = resolution->addresses[i];
        const auto last = lastResolved_.find(key);
        if (last != lastResolved_.end()) addresses[i] = last->second;
    }
    return addresses;
}

void NtpClient::KeepResult(AddressState& state, const ServerResult& result, SteadyTime steadyNow, Micros computerNow) {
    Kept kept;
    // Computer's time plus offset is the server's time. Computer at 1,000,000, offset 300 and
    // steady clock at 400,000 give 600,300, a figure that later steps of the computer's clock
    // don't touch.
    kept.referenceMinusSteady = computerNow + result.offset - SteadyMicros(steadyNow);
    kept.bound = result.bound;
    kept.at = steadyNow;
    kept.stratum = result.stratum;
    kept.leap = result.leap;
    kept.delay = result.delay;
    state.kept = kept;
}

void NtpClient::UseKept(const AddressState& state, ServerResult& result, SteadyTime steadyNow, Micros computerNow) const {
    const Kept& kept = *state.kept;
    result.verdict = ServerVerdict::Kept;
    result.age = SteadyMicros(steadyNow) - SteadyMicros(kept.at);
    // Continuing that example, steady 500,000 and computer 1,100,000 give 300 again; had the
    // computer's clock been stepped 50,000 ahead, the result would be -49,700.
    result.offset = kept.referenceMinusSteady + SteadyMicros(steadyNow) - computerNow;
    // Needs the age set above: the bound widens by the drift the clock may have gathered since the
    // measurement.
    result.bound = kept.bound + result.age * kDriftPartsPerMillion / kMicrosPerSecond;
    result.stratum = kept.stratum;
    result.leap = kept.leap;
    result.delay = kept.delay;
}

std::vector<ServerResult> NtpClient::Measure(const std::vector<NtpServerName>& servers, bool askAgain) {
    const std::lock_guard<std::mutex> oneAtATime(measuring_);
    const std::vector<std::vector<NtpAddress>> resolved = Resolve(servers);
    std::vector<ServerResult> results;
    std::vector<NtpExchange> exchanges;
    std::vector<std::size_t> asking;  // the result each exchange fills
    std::vector<std::uint64_t> transmits;
    // Read after Resolve, which may have waited up to kResolveWait, so that ages and intervals are
    // counted from the moment of asking.
    const SteadyTime steadyNow = std::chrono::steady_clock::now();
    const Micros computerNow = ComputerMicrosNow();
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (resolved[i].empty()) {
            ServerResult result;
            result.name = servers[i].text;
            result.verdict = ServerVerdict::Unresolved;
            results.push_back(result);
            continue;
        }
        for (const NtpAddress& address : resolved[i]) {
            ServerResult result;
            result.name = servers[i].text;
            result.address = address.Text();
            AddressState& state = states_[address];
            const bool keptYoung = state.kept && steadyNow - state.kept->at < kKeptFor;
            const bool askedLately = state.lastAsked && steadyNow - *state.lastAsked < kLeastInterval;
            const bool backingOff = state.backOffUntil && steadyNow < *state.backOffUntil;
            // The order decides: a refusal, which nothing here clears, wins over everything, and
            // the limits on asking win over askAgain, which only overrides a young kept result.
            if (state.refused) {
                result.verdict = ServerVerdict::Refused;
            } else if (askedLately || backingOff || (keptYoung && !askAgain)) {
                // A kept result of whatever age serves while the address may not be asked; its
                // wider bound tells how old it is.
                if (state.kept)
                    UseKept(state, result, steadyNow, computerNow);
                else
                    result.verdict = backingOff ? ServerVerdict::BackingOff : ServerVerdict::TooSoon;
            } else {
                NtpExchange exchange;
                exchange.address = address;
                // A random number in place of the time of sending: the server echoes it, and
                // ReadNtpAnswer uses it to match the answer to this request.
                const std::uint64_t transmit = random_();
                exchange.request = NtpRequest(transmit);
                exchanges.push_back(exchange);
                transmits.push_back(transmit);
                // Taken before the push_back below, so it is the index this result is about to
                // get.
                asking.push_back(results.size());
                // Set at once, so that the same address met again under another name in this
                // measurement counts as asked lately and gets no second request.
                state.lastAsked = steadyNow;
            }
            results.push_back(result);
        }
    }
    if (exchanges.empty()) return results;
    ExchangeNtpPackets(exchanges, kAnswerTimeout);
    // Both clocks are read side by side, since KeepResult ties one to the other.
    const SteadyTime answeredAt = std::chrono::steady_clock::now();
    const Micros computerAnsweredAt = ComputerMicrosNow();
    for (std::size_t k = 0; k < exchanges.size(); ++k) {
        const NtpExchange& exchange = exchanges[k];
        ServerResult& result = results[asking[k]];
        AddressState& state = states_[exchange.address];
        // The kept result stays in the state, so a measurement within kLeastInterval can still use
        // it.
        if (!exchange.answered) {
            result.verdict = ServerVerdict::Silent;
            continue;
        }
        const NtpAnswer answer = ReadNtpAnswer(exchange.answer.data(), exchange.answer.size(), transmits[k], exchange.sent);
        result.stratum = answer.stratum;
        result.leap = answer.leap;
        result.rejection = answer.rejection;
        if (answer.rejection == NtpRejection::Kiss) {
            result.kissCode = answer.kissCode;
            if (answer.kissCode == "DENY" || answer.kissCode == "RSTR") {
                state.refused = true;
                state.kept.reset();
                result.verdict = ServerVerdict::Refused;
            } else {
                if (answer.kissCode == "RATE") {
                    // Repeated RATE answers give 64, 128, 256, 512 and then 1,024 s each time,
                    // until a good answer sets the step back to 0.
                    state.backOff = std::min(kLongestBackOff, state.backOff.count() == 0 ? kFirstBackOff : state.backOff * 2);
                    state.backOffUntil = answeredAt + state.backOff;
                }
                result.verdict = answer.kissCode == "RATE" ? ServerVerdict::BackingOff : ServerVerdict::Rejected;
            }
            continue;
        }
        if (answer.rejection != NtpRejection::None) {
            result.verdict = ServerVerdict::Rejected;
            continue;
        }
        const NtpSample sample = SampleOf(answer, exchange.sent, exchange.arrived);
        result.verdict = ServerVerdict::Answered;
        // Now rather than at the answer: the offset holds for the whole measurement.
        result.offset = sample.offset;
        result.delay = sample.delay;
        result.bound = SampleBound(sample, answer, 0);
        state.backOff = std::chrono::seconds{0};
        // Last, because it copies the offset, bound, delay, stratum and leap filled in above.
        KeepResult(state, result, answeredAt, computerAnsweredAt);
    }
    return results;
}

NtpClient& ProgramNtpClient() {
    static NtpClient client;
    return client;
}
