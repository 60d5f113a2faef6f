#pragma once
// A top-level window's first layout under a window manager.
//
// On GTK the toolkit holds back the first showing of a window until the window manager has
// told it the size of its frame, and meanwhile keeps the window at a placeholder size of two
// pixels by one. When the showing then happens, GTK lays the window's content out once at that
// placeholder size before the real one: a menu bar cannot fit into one pixel, and GTK reports
// it on standard error ("gtk_distribute_natural_allocation: assertion 'extra_space >= 0'"),
// which cron then mails after every daily run. Without a window manager nothing is held back.

class wxTopLevelWindow;

// Gives `window`'s held-back first layout its current size instead of the placeholder. Call
// after the window's content is built and before it is first shown.
void GiveFirstLayoutRoom(wxTopLevelWindow& window);
