#include "history/result_blocks.h"

#include "history/history_error.h"

namespace {

// A result begins with one byte: the board's number within its block and which passes follow.
constexpr unsigned kBoardMask = 0x1F;
constexpr unsigned kHasSync = 0x20;
constexpr unsigned kHasCheck = 0x40;
static_assert(kBoardsPerBlock == kBoardMask + 1);

// A pass begins with one byte: its outcome and which of its numbers follow.
constexpr unsigned kOutcomeMask = 0x0F;
constexpr unsigned kHasHttp = 0x10;
constexpr unsigned kHasAt = 0x20;
constexpr unsigned kHasDifference = 0x40;
constexpr unsigned kHasPrecise = 0x80;

// Numbers are LEB128 varints; signed ones zigzag-coded so that small negatives stay short.
void PutUnsigned(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutSigned(std::string& out, std::int64_t value) {
    PutUnsigned(out, (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void PutPass(std::string& out, const StoredPass& pass) {
    unsigned head = static_cast<unsigned>(pass.outcome) & kOutcomeMask;
    if (pass.http) head |= kHasHttp;
    if (pass.at) head |= kHasAt;
    if (pass.difference) head |= kHasDifference;
    if (pass.precise) head |= kHasPrecise;
    out.push_back(static_cast<char>(head));
    if (pass.http) PutSigned(out, *pass.http);
    if (pass.at) PutSigned(out, *pass.at);
    if (pass.difference) PutSigned(out, *pass.difference);
    if (pass.precise) {
        PutSigned(out, pass.precise->micros);
        PutSigned(out, pass.precise->uncertaintyMicros);
    }
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool AtEnd() const { return next_ == bytes_.size(); }

    unsigned Byte() {
        if (AtEnd()) throw DamagedHistoryError();
        return static_cast<unsigned char>(bytes_[next_++]);
    }

    std::uint64_t Unsigned() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned byte = Byte();
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return value;
        }
        throw DamagedHistoryError();
    }

    std::int64_t Signed() {
        const std::uint64_t coded = Unsigned();
        return static_cast<std::int64_t>(coded >> 1) ^ -static_cast<std::int64_t>(coded & 1);
    }

    StoredPass Pass() {
        const unsigned head = Byte();
        StoredPass pass;
        pass.outcome = static_cast<BoardOutcome>(head & kOutcomeMask);
        if (head & kHasHttp) pass.http = Signed();
        if (head & kHasAt) pass.at = Signed();
        if (head & kHasDifference) pass.difference = Signed();
        if (head & kHasPrecise) {
            const std::int64_t micros = Signed();
            pass.precise = PreciseDifference{micros, Signed()};
        }
        return pass;
    }

private:
    std::string_view bytes_;
    std::size_t next_ = 0;
};

}  // namespace

// Each result's place is written as its distance from the place after the one before: a run
// over the boards in the order they were first recorded writes one byte for it.
std::string PackBlock(const std::vector<StoredResult>& results) {
    std::string out;
    std::int64_t previousSeq = -1;
    for (const StoredResult& result : results) {
        unsigned head = static_cast<unsigned>(result.board % kBoardsPerBlock);
        if (result.sync) head |= kHasSync;
        if (result.check) head |= kHasCheck;
        out.push_back(static_cast<char>(head));
        PutSigned(out, result.seq - (previousSeq + 1));
        previousSeq = result.seq;
        if (result.sync) PutPass(out, *result.sync);
        if (result.check) PutPass(out, *result.check);
    }
    return out;
}

void UnpackBlock(std::string_view bytes, std::int64_t block, std::vector<StoredResult>& results) {
    // A row is written for a block only when the run has results in it.
    if (bytes.empty()) throw DamagedHistoryError();
    Reader reader(bytes);
    std::int64_t previousSeq = -1;
    while (!reader.AtEnd()) {
        const unsigned head = reader.Byte();
        if (head & ~(kBoardMask | kHasSync | kHasCheck)) throw DamagedHistoryError();
        StoredResult result;
        result.board = block * kBoardsPerBlock + (head & kBoardMask);
        result.seq = previousSeq + 1 + reader.Signed();
        previousSeq = result.seq;
        if (head & kHasSync) result.sync = reader.Pass();
        if (head & kHasCheck) result.check = reader.Pass();
        results.push_back(result);
    }
}
