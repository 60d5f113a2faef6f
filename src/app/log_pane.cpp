#include "app/log_pane.h"

#include "gui/record_text.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include <algorithm>
#include <string>

LogPane::LogPane(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER) {
    AppendColumn(wxEmptyString);
    Bind(wxEVT_KEY_DOWN, &LogPane::OnKey, this);
    Bind(wxEVT_CONTEXT_MENU, &LogPane::OnContextMenu, this);
    Bind(wxEVT_SIZE, &LogPane::OnSize, this);
}

void LogPane::AppendRecord(std::string_view cp1251) {
    const std::size_t before = lines_.LineCount();
    lines_.Append(cp1251);
    const std::size_t count = lines_.LineCount();
    // The line that was open may have grown, so it is measured again.
    for (std::size_t line = before == 0 ? 0 : before - 1; line < count; ++line) FitColumn(lines_.Line(line));
    SetItemCount(static_cast<long>(count));
    if (count > 0) {
        if (count == before) RefreshItem(static_cast<long>(count - 1));
        EnsureVisible(static_cast<long>(count - 1));
    }
}

wxString LogPane::GetValue() const {
    return FromRecord(lines_.Text());
}

wxString LogPane::OnGetItemText(long item, long) const {
    return FromRecord(std::string(lines_.Line(static_cast<std::size_t>(item))));
}

wxString LogPane::SelectedText() const {
    std::string text;
    for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        text += lines_.Line(static_cast<std::size_t>(item));
        text += '\n';
    }
    return FromRecord(text);
}

void LogPane::CopySelection() {
    const wxString text = SelectedText();
    if (text.empty()) return;
    wxClipboardLocker clipboard;
    if (!clipboard) return;  // held by another program: nothing to do but leave it
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

void LogPane::SelectAll() {
    // -1 stands for every line, which the list sets at once.
    if (GetItemCount() > 0) SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void LogPane::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'C' || key == WXK_INSERT)) {
        CopySelection();
    } else if (event.GetModifiers() == wxMOD_CONTROL && key == 'A') {
        SelectAll();
    } else {
        event.Skip();
    }
}

void LogPane::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(wxID_COPY, FromUtf8("Копировать"));
    menu.Append(wxID_SELECTALL, FromUtf8("Выделить всё"));
    menu.Enable(wxID_COPY, GetSelectedItemCount() > 0);
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen == wxID_COPY) CopySelection();
    if (chosen == wxID_SELECTALL) SelectAll();
}

void LogPane::OnSize(wxSizeEvent& event) {
    event.Skip();
    SetColumnWidth(0, std::max(lineWidth_, GetClientSize().x));
    // The rows in sight are still those of the old size here. A pane that showed the end (a
    // maximised window, a moved sash) keeps showing it once the list has taken its new size.
    const long count = GetItemCount();
    if (count > 0 && GetTopItem() + GetCountPerPage() >= count - 1)
        CallAfter([this] {
            if (GetItemCount() > 0) EnsureVisible(GetItemCount() - 1);
        });
}

void LogPane::FitColumn(std::string_view line) {
    // Measuring text is dear: only a line with more characters than any before is measured.
    if (line.size() <= longestLine_) return;
    longestLine_ = line.size();
    lineWidth_ = std::max(lineWidth_, GetTextExtent(FromRecord(std::string(line))).x + 10);
    SetColumnWidth(0, std::max(lineWidth_, GetClientSize().x));
}

LineStreamBuffer::Sink AppendToPane(LogPane& pane) {
    return [&pane](std::string_view text) { pane.AppendRecord(text); };
}
