#include "nodetree/tree_accessibility_msw.h"

#include <wx/dataview.h>

// The toolkit's accessible for its own data view names a row by its first column, tick word
// included, but leaves the tick out of the row's state: a screen reader would not announce the
// box as ticked, unticked or partly ticked. This one adds it.

namespace {

class TickingAccessible : public wxDataViewCtrlAccessible {
public:
    explicit TickingAccessible(wxDataViewCtrl* view) : wxDataViewCtrlAccessible(view), view_(view) {}

    wxAccStatus GetState(int childId, long* state) override {
        const wxAccStatus status = wxDataViewCtrlAccessible::GetState(childId, state);
        if (status != wxACC_OK || childId == wxACC_SELF) return status;
        const wxDataViewItem item = RowItem(childId);
        if (!item.IsOk()) return status;
        wxVariant value;
        view_->GetModel()->GetValue(value, item, 0);
        wxDataViewCheckIconText row;
        row << value;
        if (row.GetCheckedState() == wxCHK_CHECKED) *state |= wxACC_STATE_SYSTEM_CHECKED;
        if (row.GetCheckedState() == wxCHK_UNDETERMINED) *state |= wxACC_STATE_SYSTEM_MIXED;
        return status;
    }

private:
    // The item of a child (the rows as shown, counted from 1): the view maps its rows to items
    // only inside itself, so the item is the one drawn where the child is.
    wxDataViewItem RowItem(int childId) {
        wxRect place;
        if (GetLocation(place, childId) != wxACC_OK) return wxDataViewItem();
        wxDataViewItem item;
        wxDataViewColumn* column = nullptr;
        view_->HitTest(view_->ScreenToClient(place.GetPosition() + wxPoint(0, place.height / 2)), item, column);
        return item;
    }

    wxDataViewCtrl* view_;
};

}  // namespace

void ExposeTicksToAccessibility(wxDataViewCtrl& view) {
    view.SetAccessible(new TickingAccessible(&view));
}
