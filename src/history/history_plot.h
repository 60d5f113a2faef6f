#pragma once
// The plot of one board's clock difference over time: a point per successful check, joined
// between synchronisations; each synchronisation a vertical mark on the time axis (green when
// the board's time was set, red when it was not).

#include "history/run_record.h"

#include <wx/panel.h>

#include <cstdint>
#include <vector>

class wxDC;

// The local midnights from the first one at or after `from` up to `to`, every `stepDays`
// calendar days (a day of a daylight-saving change is 23 or 25 hours long).
std::vector<std::int64_t> LocalMidnights(std::int64_t from, std::int64_t to, int stepDays);

class HistoryPlot : public wxPanel {
public:
    explicit HistoryPlot(wxWindow* parent);

    void SetHistory(const std::vector<BoardHistoryEntry>& history);
    // Draws the plot into `dc` over an area of `size`.
    void Draw(wxDC& dc, const wxSize& size) const;

    struct Point {
        std::int64_t time;
        double difference;  // seconds
        bool startsSegment;  // the first check after a synchronisation: not joined to the one before
        bool precise;        // measured below the second
    };
    struct SyncMark {
        std::int64_t time;
        bool set;
    };
    const std::vector<Point>& points() const { return points_; }
    const std::vector<SyncMark>& syncs() const { return syncs_; }

private:
    void OnPaint(wxPaintEvent& event);

    std::vector<Point> points_;
    std::vector<SyncMark> syncs_;
};
