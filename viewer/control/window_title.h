// The window's title, "faxshow - PATH - page N of M"; the page walker counts
// the pages (count_walk_pages).
#pragma once

#include <cstdint>
#include <string>

// The most pages the title counts.
constexpr uint32_t max_counted_pages = 65535;

// "faxshow - <path> - page <number> of <count>"; `path` as it is shown
// (escaped), `number` counted from 1.
std::string window_title_text(const std::string& path, uint32_t number, uint32_t count);
