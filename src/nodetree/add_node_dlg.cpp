#include "nodetree/add_node_dlg.h"

#include "gui/record_text.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {


struct Row {
    wxStaticText* label;
    wxTextCtrl* text;
    int gap;  // lines the four text controls up in one column
};

// Creates the text control before its label: creation order is the Tab order.
Row MakeRow(wxWindow* parent, const char* label, int gap, long style = 0) {
    auto* text = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
    return Row{new wxStaticText(parent, wxID_ANY, FromUtf8(label)), text, gap};
}

}  // namespace

AddNodeDlg::AddNodeDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FromUtf8("Новый узел"), wxDefaultPosition, wxSize(400, 200), wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    auto* confirm = new wxButton(this, wxID_OK, FromUtf8("Подтвердить"));
    // Enter in any of the texts confirms, as in the program's other dialogs.
    confirm->SetDefault();
    auto* cancel = new wxButton(this, wxID_CANCEL, FromUtf8("Отменить"));
    const Row rows[] = {
        MakeRow(this, "IP:", 102),
        MakeRow(this, "Название:", 60),
        MakeRow(this, "Имя пользователя:", 10),
        MakeRow(this, "Пароль:", 70, wxTE_PASSWORD),
    };
    ipText = rows[0].text;
    nameText = rows[1].text;
    loginText = rows[2].text;
    passwordText = rows[3].text;

    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(confirm);
    buttons->AddButton(cancel);
    buttons->Realize();

    // The gaps put the text controls in one column for the labels' widths they were measured
    // with; where the font makes a label wider or narrower, stretch the gaps to keep the column.
    int column = 0;
    for (const Row& row : rows) column = std::max(column, row.label->GetBestSize().x + row.gap);

    // Wide enough for an address with a port and a long name, in any font.
    const int fieldWidth = rows[0].text->GetTextExtent(FromUtf8("255.255.255.255:65535 Щит управления")).x;
    for (const Row& row : rows) row.text->SetMinSize(wxSize(fieldWidth, -1));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (const Row& row : rows) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->AddSpacer(10);
        line->Add(row.label, 0);
        line->AddSpacer(column - row.label->GetBestSize().x);
        line->Add(row.text, 0);
        sizer->AddSpacer(10);
        sizer->Add(line, 1);
    }
    sizer->AddSpacer(10);
    // The buttons keep a margin from the dialog's edges, as the fields do.
    sizer->Add(buttons, 1, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
    // 400 x 200 at least, and as large as the content needs: a window manager's frame takes
    // room of its own, and no control is cut off.
    sizer->SetMinSize(wxSize(400, 200));
    SetSizerAndFit(sizer);
}

bool AddNodeDlg::GetNode(NodeParams& node) const {
    const struct {
        const wxTextCtrl* text;
        std::string* field;
        const char* label;
    } fields[] = {
        {ipText, &node.ip, "IP"},
        {nameText, &node.name, "Название"},
        {loginText, &node.login, "Имя пользователя"},
        {passwordText, &node.password, "Пароль"},
    };
    node = NodeParams();
    for (const auto& each : fields) {
        // A cell copied from a spreadsheet arrives with its line end: that one is dropped. A line
        // end inside the text would split the node file's lines, so it cannot be saved either.
        wxString text = each.text->GetValue();
        while (!text.empty() && (text.Last() == '\n' || text.Last() == '\r')) text.RemoveLast();
        if (text.find_first_of("\r\n") != wxString::npos || !ToRecord(text, *each.field)) {
            wxMessageBox(FromUtf8("Поле содержит символы, которые нельзя сохранить: ") + FromUtf8(each.label),
                         FromUtf8("Внимание!"), wxOK | wxCENTRE);
            return false;
        }
    }
    return true;
}
