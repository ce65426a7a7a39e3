// The current file with its pages turned as shown, as a TIFF file of its
// own (Ctrl+S): every page one Group 4 strip by our encoder, WhiteIsZero,
// FillOrder 1, the resolutions swapped on a quarter turn, the tags that
// describe the page kept (NewSubfileType, ImageDescription, ResolutionUnit,
// PageNumber, Software, Copyright and the fax reception tags).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pages/load/page_loader.h"
#include "pages/tiff/tiff_directory.h"

// One page's IFD and the values it points to, little-endian, placed at file
// offset `at` with its strip of `strip_bytes` bytes right after it and the
// next IFD at `next` (0 after the last page). `dir` is the page's directory
// as loaded; the page is `width` x `rows` after the turn.
std::vector<uint8_t> turned_page_ifd(const TiffDirectory& dir, uint32_t width, uint32_t rows, int quarter_turns,
                                     uint32_t at, uint32_t strip_bytes, uint32_t next);

// Writes every page of the file at `path`, read with `settings` (as stored:
// no row doubling, enlargement or negative), turned by `quarter_turns`, to
// `out` as one TIFF file. False with `problem` in words when a page cannot
// be read or the file cannot be written.
bool write_turned_file(const char* path, const PageSettings& settings, int quarter_turns, FILE* out,
                       std::string& problem);

// The name to save the turned file of `path` under: NAME-turned.tif beside
// it (NAME the file's name without its extension), NAME-turned-2.tif for
// `attempt` 2, and so on.
std::string turned_file_name(const std::string& path, int attempt);
