// The grey ICC profile of the PDF/A output intent: a small version 2 display
// profile (gamma 2.2, D50 white) built here, byte for byte the same each time.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> grey_icc_profile();
