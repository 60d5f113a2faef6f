#pragma once
// Shared by the benchmark programs: timing, medians, made-up sites and the row format that
// scripts/bench turns into its table.

#include "store/cp1251.h"
#include "store/node_list.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double SecondsSince(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// CPU time of the whole process: on a shared machine, what the work itself cost.
inline double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) throw std::logic_error("median of nothing");
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs `measure` `repeats` times and returns the median of what it returned (seconds, bytes...).
inline double MedianOf(int repeats, const std::function<double()>& measure) {
    std::vector<double> values;
    for (int i = 0; i < repeats; ++i) values.push_back(measure());
    return Median(values);
}

inline std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

inline std::string Ms(double seconds) {
    const double ms = seconds * 1000;
    return Format(ms < 1 ? "%.3f ms" : ms < 10 ? "%.2f ms" : "%.1f ms", ms);
}

// 10000 -> "10,000", as the table writes counts.
inline std::string Thousands(long long number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The size of a made-up site, for the rows' names.
inline std::string SiteSize(int groups, int perGroup) {
    if (groups == 1) return Thousands(perGroup) + " boards in one group";
    return Thousands(static_cast<long long>(groups) * perGroup) + " boards in " + std::to_string(groups) + " groups";
}

// One row of the table, tab-separated on standard output. Every target is an upper bound, so
// the ratio figure/target is good at 1.00 or below.
inline void PrintRow(const std::string& benchmark, const std::string& figure, double value,
                     const std::string& target, double bound, const std::string& notes) {
    const double ratio = value / bound;
    std::cout << benchmark << '\t' << figure << '\t' << target << '\t' << Format("%.2f", ratio) << '\t'
              << (ratio <= 1.0 ? "yes" : "NO") << '\t' << notes << std::endl;
}

// Progress for the person waiting, on standard error so that the rows stay clean.
inline void Say(const std::string& text) {
    std::cerr << "  " << text << std::endl;
}

// A site as the node file holds it after a check: `groups` groups of `perGroup` boards, names in
// Cyrillic (Windows-1251), every board with a password and check results.
inline NodeList MakeSite(int groups, int perGroup, const std::function<std::string(int)>& address) {
    NodeList list;
    int number = 0;
    for (int g = 1; g <= groups; ++g) {
        GroupParams group;
        group.name = Cp1251("Подстанция ") + std::to_string(g);
        for (int b = 1; b <= perGroup; ++b, ++number) {
            NodeParams node;
            node.ip = address(number);
            node.name = Cp1251("Шкаф управления ") + std::to_string(number + 1);
            node.login = "admin";
            node.password = Cp1251("пароль-") + std::to_string(number * 7919 % 100000);
            node.boardTime = "16/12/25 10:15:02";
            node.checkTime = "16/12/25 10:15:07";
            node.difference = "00:00:05";
            group.nodes.push_back(std::move(node));
        }
        list.groups.push_back(std::move(group));
    }
    return list;
}

// 10.g.b.1-style addresses, distinct for up to 65,536 boards.
inline std::string SiteAddress(int number) {
    return "10." + std::to_string(number / 256 % 256) + "." + std::to_string(number % 256) + ".1";
}

inline std::size_t CountBoards(const NodeList& list) {
    std::size_t count = 0;
    for (const GroupParams& group : list.groups) count += group.nodes.size();
    return count;
}

inline void Require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error("benchmark check failed: " + what);
}
