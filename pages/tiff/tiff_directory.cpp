// Creation and release of the page directory record.
#include "pages/tiff/tiff_directory.h"

#include <new>

TiffDirectory* current_directory = nullptr;

int new_directory(TiffDirectory** out) {
  *out = new (std::nothrow) TiffDirectory{};
  return *out == nullptr ? -1 : 0;
}

void release_directory(TiffDirectory* record, int keep) {
  if (record == nullptr) return;
  if (keep == 0) {
    delete record;
    return;
  }
  // A fresh record frees every block; only the file and its byte order stay.
  TiffDirectory cleared{};
  cleared.file = record->file;
  cleared.little_endian = record->little_endian;
  *record = std::move(cleared);
}
