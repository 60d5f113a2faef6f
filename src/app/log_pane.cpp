#include "app/log_pane.h"

#include "app/text_convert.h"

LogPaneBuffer::int_type LogPaneBuffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
}

std::streamsize LogPaneBuffer::xsputn(const char* text, std::streamsize count) {
    pending_.append(text, static_cast<std::size_t>(count));
    // Appending whole lines keeps the control's work per line, not per character.
    if (pending_.find('\n') != std::string::npos) sync();
    return count;
}

int LogPaneBuffer::sync() {
    if (!pending_.empty()) {
        pane_.AppendText(FromRecord(pending_));
        pending_.clear();
    }
    return 0;
}
