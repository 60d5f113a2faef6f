#pragma once
// A narrow output stream that hands its text on in whole lines: a line goes out at its line end
// or on flush. The log pane and the window-less run's standard output both write this way, so a
// sink sees each line once instead of a character at a time. A flush is also told on, for a
// sink that shows what it was given only from time to time.

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

class LineStreamBuffer : public std::streambuf {
public:
    using Sink = std::function<void(std::string_view text)>;
    using Flushed = std::function<void()>;

    explicit LineStreamBuffer(Sink sink, Flushed flushed = nullptr)
        : sink_(std::move(sink)), flushed_(std::move(flushed)) {}
    ~LineStreamBuffer() override { HandOn(); }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos) HandOn();
        return count;
    }
    int sync() override {
        HandOn();
        if (flushed_) flushed_();
        return 0;
    }

private:
    void HandOn() {
        if (pending_.empty()) return;
        sink_(pending_);
        pending_.clear();
    }

    Sink sink_;
    Flushed flushed_;
    std::string pending_;   // text since the last line handed on
};

class LineStream : public std::ostream {
public:
    explicit LineStream(LineStreamBuffer::Sink sink, LineStreamBuffer::Flushed flushed = nullptr)
        : std::ostream(nullptr), buffer_(std::move(sink), std::move(flushed)) {
        rdbuf(&buffer_);
    }

private:
    LineStreamBuffer buffer_;
};
