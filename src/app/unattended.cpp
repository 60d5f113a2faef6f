#include "app/unattended.h"

#include "store/cp1251.h"
#include "store/node_list.h"

#include <iostream>
#include <streambuf>
#include <string>

namespace {

// Passes Windows-1251 text on to another stream buffer as UTF-8.
class Utf8OutputBuffer : public std::streambuf {
public:
    explicit Utf8OutputBuffer(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::string utf8 = Cp1251ToUtf8(std::string_view(text, static_cast<std::size_t>(count)));
        target_->sputn(utf8.data(), static_cast<std::streamsize>(utf8.size()));
        return count;
    }
    int sync() override { return target_->pubsync(); }

private:
    std::streambuf* target_;
};

}  // namespace

int UnattendedExitStatus(const SyncCounts& counts) {
    return counts.set == counts.tried ? 0 : 1;
}

int RunUnattendedWithoutDisplay() {
    NodeList list;
    list.Load();
    Utf8OutputBuffer utf8(std::cout.rdbuf());
    std::ostream log(&utf8);
    const SyncCounts counts = RunSync(list, log, nullptr);
    log << SyncSummaryText(counts) << "\n" << std::flush;
    return UnattendedExitStatus(counts);
}
