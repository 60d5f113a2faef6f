#pragma once
// The log pane as a narrow output stream: Windows-1251 text written to it is appended to the
// text control, decoded. Also the scoped redirection of standard output into the pane.

#include <wx/textctrl.h>

#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

class LogPaneBuffer : public std::streambuf {
public:
    explicit LogPaneBuffer(wxTextCtrl& pane) : pane_(pane) {}
    ~LogPaneBuffer() override { sync(); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    wxTextCtrl& pane_;
    std::string pending_;   // a line in progress; appended whole at its line end or on flush
};

class LogPaneStream : public std::ostream {
public:
    explicit LogPaneStream(wxTextCtrl& pane) : std::ostream(nullptr), buffer_(pane) { rdbuf(&buffer_); }

private:
    LogPaneBuffer buffer_;
};

// While alive, whatever is written to std::cout lands in the pane; the old buffer comes back
// when the scope ends, also by an exception.
class ScopedStdoutToPane {
public:
    explicit ScopedStdoutToPane(wxTextCtrl& pane) : buffer_(pane), old_(std::cout.rdbuf(&buffer_)) {}
    ~ScopedStdoutToPane() {
        std::cout.flush();
        std::cout.rdbuf(old_);
    }
    ScopedStdoutToPane(const ScopedStdoutToPane&) = delete;
    ScopedStdoutToPane& operator=(const ScopedStdoutToPane&) = delete;

private:
    LogPaneBuffer buffer_;
    std::streambuf* old_;
};
