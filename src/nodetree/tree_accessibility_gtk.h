#pragma once
// GTK: the tree's first column (tick box and name, drawn by the toolkit) read by accessibility
// tools: each cell's name is the row's name, its state says whether it is ticked.

class wxDataViewRenderer;

void ExposeNameColumnToAccessibility(wxDataViewRenderer& renderer);
