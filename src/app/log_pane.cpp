#include "app/log_pane.h"

#include "gui/record_text.h"

LineStreamBuffer::Sink AppendToPane(wxTextCtrl& pane) {
    return [&pane](std::string_view text) { pane.AppendText(FromRecord(std::string(text))); };
}
