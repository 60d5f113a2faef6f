#pragma once
// The find bar of the main window: a field in which part of a board's name or address selects
// the first such board in list order; Enter or F3 goes to the next, Shift with either to the
// previous, wrapping round; Esc closes the bar. Finding never ticks or unticks a row.

#include <wx/panel.h>

class wxStaticText;
class wxTextCtrl;
class treeGroupList;
enum class SearchDirection;

class FindBar : public wxPanel {
public:
    FindBar(wxWindow* parent, treeGroupList& tree);

    // Shows the bar with the focus in its field; `typed`, when given, replaces the field's text.
    void Open(const wxString& typed = wxString());
    void Close();
    // The next (or previous) match from the selected board, wrapping round.
    void FindAgain(SearchDirection direction);

    wxTextCtrl* field = nullptr;
    // "Не найдено", or that the search went on from the other end of the list; empty otherwise.
    wxStaticText* status = nullptr;

private:
    void OnText(wxCommandEvent& event);
    void OnKey(wxKeyEvent& event);
    // Searches from the selected board, or from the start of the list without `fromSelection`.
    void Find(SearchDirection direction, bool fromSelection);
    void Relayout();

    treeGroupList& tree_;
};
