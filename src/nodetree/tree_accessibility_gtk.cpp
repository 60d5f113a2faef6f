#include "nodetree/tree_accessibility_gtk.h"

#include <wx/dataview.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

// The first column of the tree is drawn by the toolkit's own renderer (tick box, icon and
// name), which GTK's accessibility knows nothing of: its cells would read as empty. Cells of
// that renderer get an accessible of their own that takes the name and the tick from the value
// the renderer was just given for the row.

namespace {

const char kTreeRendererKey[] = "horolan-tree-name-renderer";
const char kTickKey[] = "horolan-tick-state";

struct NameCellAccessible {
    GtkRendererCellAccessible parent;
};

struct NameCellAccessibleClass {
    GtkRendererCellAccessibleClass parentClass;
};

GType name_cell_accessible_get_type();
G_DEFINE_TYPE(NameCellAccessible, name_cell_accessible, GTK_TYPE_RENDERER_CELL_ACCESSIBLE)

void UpdateCache(GtkCellAccessible* cell, gboolean emitSignal) {
    GtkCellRenderer* renderer = nullptr;
    g_object_get(cell, "renderer", &renderer, nullptr);
    const auto* treeRenderer =
        renderer ? static_cast<wxDataViewRenderer*>(g_object_get_data(G_OBJECT(renderer), kTreeRendererKey)) : nullptr;
    if (renderer) g_object_unref(renderer);
    if (!treeRenderer) {
        auto* parentClass = GTK_CELL_ACCESSIBLE_CLASS(name_cell_accessible_parent_class);
        if (parentClass->update_cache) parentClass->update_cache(cell, emitSignal);
        return;
    }
    wxVariant value;
    treeRenderer->GetValue(value);
    wxDataViewCheckIconText row;
    row << value;
    atk_object_set_name(ATK_OBJECT(cell), row.GetText().utf8_str());
    // Stored one above the state, so that a cell never given one reads as none.
    g_object_set_data(G_OBJECT(cell), kTickKey, GINT_TO_POINTER(static_cast<int>(row.GetCheckedState()) + 1));
}

AtkStateSet* RefStateSet(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(name_cell_accessible_parent_class)->ref_state_set(object);
    const int tick = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kTickKey)) - 1;
    if (tick >= 0) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (tick == wxCHK_CHECKED) atk_state_set_add_state(states, ATK_STATE_CHECKED);
        if (tick == wxCHK_UNDETERMINED) atk_state_set_add_state(states, ATK_STATE_INDETERMINATE);
    }
    return states;
}

void name_cell_accessible_class_init(NameCellAccessibleClass* type) {
    GTK_CELL_ACCESSIBLE_CLASS(type)->update_cache = UpdateCache;
    ATK_OBJECT_CLASS(type)->ref_state_set = RefStateSet;
}

void name_cell_accessible_init(NameCellAccessible*) {}

}  // namespace

void ExposeNameColumnToAccessibility(wxDataViewRenderer& renderer) {
    GtkCellRenderer* cell = renderer.GetGtkHandle();
    g_object_set_data(G_OBJECT(cell), kTreeRendererKey, &renderer);
    // For every renderer of this class: the accessible falls back to the plain one for others.
    gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_GET_CLASS(cell), name_cell_accessible_get_type());
}
