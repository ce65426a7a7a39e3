// Page preparation after loading: the row-doubling decision, row doubling and
// enlargement. The loader gives the page as stored; faxshow (and fax2pbm -a)
// take this step after it.
#pragma once

#include <cstdint>

#include "pages/load/page_loader.h"

// 2 when the horizontal resolution xn / xd is nearer to twice the vertical
// resolution yn / yd than to the same value (a low-resolution fax), else 1.
// Products and differences are taken in wrapping 32-bit arithmetic, so hostile
// or missing resolutions (all 0) give a defined answer; a tie gives 1.
int row_factor(uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd);

// Repeats every row of the page in place: afterwards `data` holds 2 x `rows`
// rows, new rows 2i and 2i + 1 both old row i. The buffer must have room for
// 2 x rows x bytes_per_row bytes.
void double_rows(uint8_t* data, uint32_t bytes_per_row, uint32_t rows);

// Doubles the page in both directions in place: afterwards `data` holds
// 2 x `rows` rows of 2 x `bytes_per_row` bytes, new rows 2i and 2i + 1 both old
// row i with every pixel doubled. The buffer must have room for four times the
// page.
void enlarge_page(uint8_t* data, uint32_t bytes_per_row, uint32_t rows);

// Writes 2 x `length` bytes to `destination`, each source pixel p becoming
// pixels 2p and 2p + 1. `destination` may be `source` itself (or anywhere at or
// above it); it must not start below it when the two overlap.
void double_bits(const uint8_t* source, uint32_t length, uint8_t* destination);

// Doubles the rows of the page just loaded into page_bitmap when
// `load.row_factor` is 2, then enlarges it when `settings.enlarge` is set, in
// place, in the room that load_page kept for it with the same settings.
void prepare_loaded_page(const PageLoad& load, const PageSettings& settings);
