#pragma once
// Windows: the tree read by screen readers through its MSAA object, which names each row by its
// first column: each row's state also says whether it is ticked.

class wxDataViewCtrl;

void ExposeTicksToAccessibility(wxDataViewCtrl& view);
