/*
 * Draws a board's clock difference in seconds against time, with its synchronisations marked.
 * SetHistory reduces the entries to points_ and syncs_ and asks for a repaint; OnPaint hands a
 * buffered device context to Draw. Draw works out both scales afresh from those two lists and the
 * given size, then paints in layers: grid, axes, zero line, synchronisations and, on top, the
 * checks.
 */
#include "history/history_plot.h"

#include "board/local_time.h"
#include "history/history_drift.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Margins in pixels around the plot area. The bottom one has to hold the synchronisation ticks,
// which end 12 below the axis, and the dates, which start at 18.
constexpr int kLeft = 70, kRight = 15, kTop = 24, kBottom = 40;

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double TickStep(double span, int count) {
    // The span must be above zero for the logarithm; Draw widens its ranges first. For a span of
    // 12 and 5 ticks, raw is 2.4 and power 1, so 1 and 2 are too small and the step is 5.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (raw <= factor * power) return factor * power;
    // Reached only if rounding in the logarithm leaves raw just above ten times the power.
    return 10 * power;
}

wxString DayText(std::int64_t time) {
    const std::tm local = LocalTime(static_cast<std::time_t>(time));
    return wxString::Format("%02d.%02d", local.tm_mday, local.tm_mon + 1);
}

// The local midnight starting the day `days` after the day of `local`.
std::int64_t MidnightOf(std::tm local, int days) {
    // mktime carries a day past the month's end into the next month, and -1 makes it work out
    // summer time for that date. Adding 86400 seconds per day would miss midnight after a clock
    // change.
    local.tm_mday += days;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace

// Starts at the first midnight not before `from` and includes one equal to `to`. From 15:00 on 3
// March with a step of 2 come 4, 6 and 8 March. The step must be positive, or the loop would not
// end.
std::vector<std::int64_t> LocalMidnights(std::int64_t from, std::int64_t to, int stepDays) {
    const std::tm first = LocalTime(static_cast<std::time_t>(from));
    std::vector<std::int64_t> midnights;
    for (int day = MidnightOf(first, 0) < from ? 1 : 0;; day += stepDays) {
        const std::int64_t midnight = MidnightOf(first, day);
        if (midnight > to) break;
        midnights.push_back(midnight);
    }
    return midnights;
}

HistoryPlot::HistoryPlot(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    // wxAutoBufferedPaintDC requires this style; Draw clears the whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(400, 220));
    Bind(wxEVT_PAINT, &HistoryPlot::OnPaint, this);
}

void HistoryPlot::SetHistory(const std::vector<BoardHistoryEntry>& history) {
    points_.clear();
    syncs_.clear();
    bool newSegment = true;
    for (const BoardHistoryEntry& entry : history) {
        if (entry.sync) {
            const bool set = entry.sync->outcome == BoardOutcome::RtcWritten ||
                             entry.sync->outcome == BoardOutcome::RtcNotWritten;
            // A zero computer time means none was recorded; the start of the run stands in for it.
            const std::int64_t time = entry.sync->computerTime != 0 ? entry.sync->computerTime : entry.runStarted;
            syncs_.push_back({time, set});
            // A setting breaks the line, other outcomes let it run on. The break stays pending
            // until a check comes: a setting, then a failed synchronisation, then a check still
            // starts a new segment.
            newSegment = newSegment || set;
        }
        if (const std::optional<ClockReading> reading = CheckReading(entry.check)) {
            points_.push_back({reading->at, reading->difference, newSegment, reading->Precise()});
            newSegment = false;
        }
    }
    Refresh();
}

void HistoryPlot::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void HistoryPlot::Draw(wxDC& dc, const wxSize& size) const {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(*wxBLACK);
    const int width = size.GetWidth() - kLeft - kRight;
    const int height = size.GetHeight() - kTop - kBottom;
    if (width < 20 || height < 20) return;
    if (points_.empty() && syncs_.empty()) {
        dc.DrawText(wxString::FromUTF8("Нет проверок этого узла"), kLeft, kTop);
        return;
    }

    std::int64_t t0 = std::numeric_limits<std::int64_t>::max(), t1 = std::numeric_limits<std::int64_t>::min();
    double d0 = 0, d1 = 0;  // zero is always in view: the level a synchronisation sets
    for (const Point& p : points_) {
        t0 = std::min(t0, p.time);
        t1 = std::max(t1, p.time);
        d0 = std::min(d0, static_cast<double>(p.difference));
        d1 = std::max(d1, static_cast<double>(p.difference));
    }
    for (const SyncMark& s : syncs_) {
        t0 = std::min(t0, s.time);
        t1 = std::max(t1, s.time);
    }
    // At least an hour is shown, so that a single moment does not make x() divide by zero.
    if (t1 - t0 < 3600) t1 = t0 + 3600;
    // Whole seconds get a span of seconds; differences measured below the second, milliseconds.
    const bool wholeSeconds = std::any_of(points_.begin(), points_.end(), [](const Point& p) { return !p.precise; });
    const double leastSpan = wholeSeconds ? 2 : 0.02;
    if (d1 - d0 < leastSpan) d1 = d0 + leastSpan;
    const double yStep = TickStep(d1 - d0, 5);
    // Both ends move outwards to whole steps, which puts zero on a grid line. Differences from -3
    // to 8 give a step of 5 and an axis from -5 to 10.
    d0 = std::floor(d0 / yStep) * yStep;
    d1 = std::ceil(d1 / yStep) * yStep;

    const auto x = [&](std::int64_t t) {
        return kLeft + static_cast<int>(std::lround(static_cast<double>(t - t0) * width / static_cast<double>(t1 - t0)));
    };
    // Pixels grow downwards, so the largest difference, d1, lies at the top.
    const auto y = [&](double d) { return kTop + static_cast<int>(std::lround((d1 - d) * height / (d1 - d0))); };

    // Grid and axis labels: seconds on the left, days along the bottom.
    dc.SetPen(wxPen(wxColour(225, 225, 225)));
    // The extra half step keeps the top line when the repeated additions end slightly above d1.
    for (double d = d0; d <= d1 + yStep / 2; d += yStep) {
        dc.DrawLine(kLeft, y(d), kLeft + width, y(d));
        const wxString label = wxString::Format("%g", d);
        const wxSize extent = dc.GetTextExtent(label);
        dc.DrawText(label, kLeft - 6 - extent.GetWidth(), y(d) - extent.GetHeight() / 2);
    }
    // Lines fall on midnights, so the step is at least a day: 3 days give 0.5, raised to 1, and 40
    // days give 5.
    const double dayStep = std::max(1.0, TickStep(static_cast<double>(t1 - t0) / 86400.0, 8));
    int lastLabelEnd = -1000;
    for (const std::int64_t t : LocalMidnights(t0, t1, static_cast<int>(dayStep))) {
        dc.DrawLine(x(t), kTop, x(t), kTop + height);
        const wxString label = DayText(t);
        const wxSize extent = dc.GetTextExtent(label);
        // A date that would touch the previous one is left out, though its grid line stays. The
        // starting -1000 lets the first date through.
        if (x(t) - extent.GetWidth() / 2 > lastLabelEnd + 4) {
            dc.DrawText(label, x(t) - extent.GetWidth() / 2, kTop + height + 18);
            lastLabelEnd = x(t) + extent.GetWidth() / 2;
        }
    }
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(kLeft, kTop, kLeft, kTop + height);
    dc.DrawLine(kLeft, kTop + height, kLeft + width, kTop + height);
    dc.SetPen(wxPen(wxColour(150, 150, 150), 1, wxPENSTYLE_SHORT_DASH));
    dc.DrawLine(kLeft, y(0), kLeft + width, y(0));

    // Synchronisations: a mark across the plot, and a tick below the time axis.
    const wxColour setColour(40, 150, 60), failedColour(210, 40, 40);
    for (const SyncMark& s : syncs_) {
        dc.SetPen(wxPen(s.set ? setColour : failedColour, 1, s.set ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID));
        dc.DrawLine(x(s.time), kTop, x(s.time), kTop + height);
        dc.SetPen(wxPen(s.set ? setColour : failedColour, 3));
        dc.DrawLine(x(s.time), kTop + height + 2, x(s.time), kTop + height + 12);
    }

    // The checks: joined within a segment, a new segment after each synchronisation.
    const wxColour lineColour(30, 90, 200);
    dc.SetPen(wxPen(lineColour, 2));
    dc.SetBrush(wxBrush(lineColour));
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const int px = x(points_[i].time), py = y(static_cast<double>(points_[i].difference));
        if (i > 0 && !points_[i].startsSegment)
            dc.DrawLine(x(points_[i - 1].time), y(static_cast<double>(points_[i - 1].difference)), px, py);
        dc.DrawCircle(px, py, 3);
    }
    dc.SetTextForeground(wxColour(90, 90, 90));
    dc.DrawText(wxString::FromUTF8("Разница, с"), 4, 0);
}
