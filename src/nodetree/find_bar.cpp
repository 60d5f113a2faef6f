/*
 * Builds a search panel that starts hidden and turns typing, keys and button clicks into one
 * search routine. Editing the text searches from the start of the list, while the buttons and
 * repeat keys go on from the board selected in the tree. The bar keeps no position of its own: a
 * match is selected in the tree, and that selection is where the next repeat starts. Showing or
 * hiding the bar makes the parent lay itself out again.
 */
#include "nodetree/find_bar.h"

#include "gui/record_text.h"
#include "nodetree/tree_group_list.h"
#include "store/board_search.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

FindBar::FindBar(wxWindow* parent, treeGroupList& tree) : wxPanel(parent, wxID_ANY), tree_(tree) {
    auto* label = new wxStaticText(this, wxID_ANY, FromUtf8("Найти:"));
    field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    field->SetHint(FromUtf8("часть названия или адреса"));
    auto* previous = new wxButton(this, wxID_ANY, FromUtf8("Назад"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* next = new wxButton(this, wxID_ANY, FromUtf8("Далее"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* close = new wxButton(this, wxID_ANY, FromUtf8("Закрыть"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    status = new wxStaticText(this, wxID_ANY, wxEmptyString);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(previous, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(next, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(close, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(row);

    field->Bind(wxEVT_TEXT, &FindBar::OnText, this);
    // The hook sees keys pressed in the panel's child controls before those controls handle them,
    // so Enter and Esc work from the field.
    Bind(wxEVT_CHAR_HOOK, &FindBar::OnKey, this);
    previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindAgain(SearchDirection::Backward); });
    next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindAgain(SearchDirection::Forward); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Hide();
}

void FindBar::Open(const wxString& typed) {
    const bool wasShown = IsShown();
    Show();
    if (!wasShown) Relayout();
    field->SetFocus();
    if (!typed.empty()) {
        // ChangeValue sends no text event, so OnText stays quiet and the search below runs once.
        field->ChangeValue(typed);
        // The caret goes behind the typed text, so that the next characters continue it.
        field->SetInsertionPointEnd();
        Find(SearchDirection::Forward, false);
    } else {
        // The old text is kept but selected: typing replaces it, and Enter repeats its search.
        field->SelectAll();
    }
}

void FindBar::Close() {
    // A bar already hidden must not pull the focus to the tree.
    if (!IsShown()) return;
    Hide();
    Relayout();
    tree_.SetFocus();
}

void FindBar::Relayout() {
    if (GetParent()->GetSizer()) GetParent()->Layout();
}

void FindBar::FindAgain(SearchDirection direction) {
    Find(direction, true);
}

void FindBar::OnText(wxCommandEvent&) {
    Find(SearchDirection::Forward, false);
}

void FindBar::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const SearchDirection direction = event.ShiftDown() ? SearchDirection::Backward : SearchDirection::Forward;
    if (key == WXK_ESCAPE) {
        Close();
    } else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_F3) {
        FindAgain(direction);
    } else {
        // Other keys have to be passed on, or they would never reach the field as text.
        event.Skip();
    }
}

void FindBar::Find(SearchDirection direction, bool fromSelection) {
    std::string query;
    // Text that has no record form ends the search here, and the tree's selection stays as it was.
    if (!ToRecord(field->GetValue(), query)) {
        status->SetLabel(FromUtf8("Не найдено"));  // no board's text holds such a character
        return;
    }
    // With no board selected, for instance on a group row, a repeat also has no starting place.
    const std::optional<BoardPlace> from = fromSelection ? tree_.SelectedBoard() : std::nullopt;
    const std::optional<FoundBoard> found = FindBoard(tree_.nodes(), query, from, direction);
    wxString word;
    if (found) {
        tree_.ShowBoard(found->place);
        if (found->wrapped)
            word = direction == SearchDirection::Forward ? FromUtf8("Поиск продолжен с начала списка")
                                                         : FromUtf8("Поиск продолжен с конца списка");
    } else if (!query.empty()) {
        word = FromUtf8("Не найдено");
    }
    status->SetLabel(word);
}
