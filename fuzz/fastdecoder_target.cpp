// Fuzz target: the fast decoder against the literal bit-by-bit reference
// decoder of the tests, on raw coded bytes with the parameters taken from
// the input's first bytes. Read as the reference reads (no second reading of
// refused strips), both must give the same status, the same fetches and
// stores in the same order with the same sizes, and the same rows. Read in
// full, the fast decoder must equal the reference's second reading in status
// and rows, equal its own strict reading wherever that one decodes, and
// leave a strip that both refuse as the strict reading left it.
// (The decoder target checks the fast decoder against itself and the
// forgiving reading; this one is the equivalence with the reference.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "reference_decoder.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_state.h"

// Input layout:
//   bytes 0-2  width, little-endian, taken modulo fax_max_width + 9 so that 0
//              and a few widths beyond the largest come up
//   bytes 3-4  rows, little-endian
//   byte 5     bits 0-1: compression 2, 3, 4, or 1 (refused); bit 2 negate;
//              bits 3-5 the chunk size of the source; bit 6 the full reading
//              (with the second reading of refused strips) compared as well
//   byte 6     bits 0-2 the T4Options; bits 3-5 the fetch call that fails
//              (0: none); bits 6-7 the store call that fails (0: none)
//   the rest   the coded bytes, first bit most significant
namespace {

constexpr size_t header_size = 7;

// The reference keeps a byte per pixel and steps bit by bit: pages are held
// to this many pixels so that a run stays fast.
constexpr uint64_t pixel_budget = 1u << 22;

constexpr uint32_t chunk_sizes[8] = {32768, 1, 2, 3, 5, 7, 64, 4093};

struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  uint32_t chunk = 0;
  int calls = 0;
  int fail_at = 0;
};

struct Log {
  std::vector<uint64_t> events;  // fetches and stores in order, with their sizes
  std::vector<uint8_t> stored;
  int store_calls = 0;
  int store_fail_at = 0;
};

Source source;
Log log;

[[noreturn]] void fail(const char* what, int64_t a, int64_t b) {
  std::fprintf(stderr, "fastdecoder target: %s (%lld, %lld)\n", what, static_cast<long long>(a),
               static_cast<long long>(b));
  std::abort();
}

int fetch(uint8_t* buffer, uint32_t& size) {
  ++source.calls;
  if (source.calls == source.fail_at) {
    log.events.push_back(1ull << 40);
    return -9012;
  }
  if (source.position >= source.size) {
    log.events.push_back(2ull << 40);
    return 1;
  }
  size_t n = source.size - source.position;
  if (n > size) n = size;
  if (n > source.chunk) n = source.chunk;
  std::memcpy(buffer, source.data + source.position, n);
  source.position += n;
  log.events.push_back(3ull << 40 | n);
  size = static_cast<uint32_t>(n);
  return 0;
}

int store(const uint8_t* bytes, uint32_t length) {
  ++log.store_calls;
  log.events.push_back(4ull << 40 | length);
  if (log.store_calls == log.store_fail_at) return -77;
  log.stored.insert(log.stored.end(), bytes, bytes + length);
  return 0;
}

struct Run {
  uint32_t width = 0;
  uint32_t rows = 0;
  int compression = 4;
  uint32_t t4_options = 0;
  int negate = 0;
  uint32_t chunk = 32768;
  int fetch_fail_at = 0;
  int store_fail_at = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct Outcome {
  int32_t status = 0;
  std::vector<uint64_t> events;
  std::vector<uint8_t> stored;
};

using Decode = int32_t (*)(uint32_t, uint32_t, int, uint32_t, int, FaxFetch, FaxStore);

Outcome run_with(const Run& run, Decode decode) {
  source = Source{run.data, run.size, 0, run.chunk, 0, run.fetch_fail_at};
  log = Log{};
  log.store_fail_at = run.store_fail_at;
  Outcome o;
  o.status = decode(run.width, run.rows, run.compression, run.t4_options, run.negate, fetch, store);
  o.events = std::move(log.events);
  o.stored = std::move(log.stored);
  return o;
}

// The fast decoder as the reference reads: no second reading of refused strips.
int32_t strict_decode(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                      FaxFetch fetch_bytes, FaxStore store_rows) {
  fax_transition_reading = false;
  const int32_t status = decode_page(width, rows, compression, t4_options, negate, fetch_bytes, store_rows);
  fax_transition_reading = true;
  return status;
}

// The stores of an event log (`stores`), or its fetches, ends and failures.
std::vector<uint64_t> events_of(const std::vector<uint64_t>& events, bool stores) {
  std::vector<uint64_t> out;
  for (const uint64_t e : events)
    if (((e >> 40) == 4) == stores) out.push_back(e);
  return out;
}

// The first place where two event logs part; both logs from a little before
// it go to standard error, for the message.
int64_t first_difference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  for (const std::vector<uint64_t>* log_of : {&a, &b}) {
    std::fprintf(stderr, "fastdecoder target: events from %zu:", i < 4 ? 0 : i - 4);
    for (size_t k = i < 4 ? 0 : i - 4; k < log_of->size() && k < i + 8; ++k) {
      static const char* const kinds[5] = {"?", "fail", "end", "fetch", "store"};
      const uint64_t e = (*log_of)[k];
      std::fprintf(stderr, " %s %llu", kinds[std::min<uint64_t>(e >> 40, 4)],
                   static_cast<unsigned long long>(e & 0xFFFFFFFFFFu));
    }
    std::fprintf(stderr, "\n");
  }
  return static_cast<int64_t>(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  Run run;
  const uint32_t raw_width = data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16;
  run.width = raw_width % (fax_max_width + 9);
  run.rows = data[3] | uint32_t{data[4]} << 8;
  constexpr int compressions[4] = {2, 3, 4, 1};
  run.compression = compressions[data[5] & 3];
  run.negate = (data[5] >> 2) & 1;
  run.chunk = chunk_sizes[(data[5] >> 3) & 7];
  const bool full_reading = (data[5] & 0x40) != 0;
  run.t4_options = data[6] & 7u;
  run.fetch_fail_at = (data[6] >> 3) & 7;
  run.store_fail_at = data[6] >> 6;
  run.data = data + header_size;
  run.size = size - header_size;
  // Refused widths cost the reference nothing; wide pages of many rows do.
  if (run.width <= fax_max_width && uint64_t{run.width} * run.rows > pixel_budget) return 0;

  const Outcome fast = run_with(run, strict_decode);
  const Outcome reference = run_with(run, refdec::decode_page);
  if (fast.status != reference.status) fail("another status than the reference's", fast.status, reference.status);
  if (fast.events != reference.events)
    fail("other fetches or stores than the reference's (where they part, the status)",
         first_difference(fast.events, reference.events), fast.status);
  if (fast.stored != reference.stored) fail("other rows than the reference's", fast.status, 0);

  if (!full_reading) return 0;
  const Outcome full = run_with(run, decode_page);
  // The full reading again with a sink that takes every row.
  Outcome all_taken;
  auto second_reading_decodes = [&](const Run& r) {
    Run sink_takes_all = r;
    sink_takes_all.store_fail_at = 0;
    all_taken = run_with(sink_takes_all, decode_page);
    return all_taken.status == fax_ok;
  };
  if (fast.status == fax_ok) {
    // The second reading changes nothing the first one decodes: the same
    // fetches, and the same stores of the same rows, each in order (the rows
    // from the first row the readings may part on wait until the strip's end,
    // so they may go over after later fetches).
    if (full.status != fast.status || full.stored != fast.stored ||
        events_of(full.events, true) != events_of(fast.events, true) ||
        events_of(full.events, false) != events_of(fast.events, false))
      fail("the full reading differs from the strict one on a sound strip", first_difference(full.events, fast.events),
           full.status);
  } else if (full.status == 77 && run.store_fail_at != 0 && second_reading_decodes(run)) {
    // The sink refused rows of a strip the second reading decoded: what it
    // took is the start of that reading's rows, whatever the strict reading
    // took before its own refusal.
    if (full.stored.size() > all_taken.stored.size() ||
        !std::equal(full.stored.begin(), full.stored.end(), all_taken.stored.begin()))
      fail("the rows the sink took are not the second reading's", static_cast<int64_t>(full.stored.size()),
           static_cast<int64_t>(all_taken.stored.size()));
  } else if (full.status == 77 && fast.status != 77 && run.store_fail_at != 0) {
    fail("the sink's failure for a strip the second reading does not decode", fast.status, 0);
  } else if (full.status != fax_ok) {
    // A refused strip stays refused as it was: the same status, rows and
    // stores. Its rows from the first row the readings may part on wait
    // until the second reading is done, so they may go over later; and a
    // second reading that gets further than the first may fetch more of
    // the source before it fails too.
    // With a fetch and a store both set to fail, the one met first may
    // differ, as the held rows go over later.
    const bool both_fail = run.fetch_fail_at != 0 && run.store_fail_at != 0;
    if (both_fail && full.status != fast.status && (full.status == 9012 || full.status == 77) &&
        (fast.status == 9012 || fast.status == 77))
      return 0;
    if (full.status != fast.status) fail("the full reading's status differs from the strict one's", full.status, fast.status);
    const std::vector<uint64_t> full_stores = events_of(full.events, true), strict_stores = events_of(fast.events, true);
    const std::vector<uint64_t> full_fetches = events_of(full.events, false), strict_fetches = events_of(fast.events, false);
    if (full.stored != fast.stored || full_stores != strict_stores)
      fail("the full reading of a refused strip stores otherwise than the strict one", first_difference(full_stores, strict_stores), 0);
    if (full_fetches.size() < strict_fetches.size() ||
        !std::equal(strict_fetches.begin(), strict_fetches.end(), full_fetches.begin()))
      fail("the full reading of a refused strip fetches otherwise than the strict one", first_difference(full_fetches, strict_fetches), 0);
  } else if (full.stored.size() != uint64_t{(run.width + 7) / 8} * run.rows) {
    fail("a rescued strip without the whole page", static_cast<int64_t>(full.stored.size()), run.rows);
  }
  // The reference's second reading hands its rows over in one call at the
  // end, so only a run whose callbacks never fail compares with it.
  if (run.fetch_fail_at != 0 || run.store_fail_at != 0) return 0;
  const Outcome twice = run_with(run, refdec::decode_page_read_twice);
  if (full.status != twice.status) fail("another status than the reference's second reading", full.status, twice.status);
  if (full.status == fax_ok && full.stored != twice.stored) fail("other rows than the reference's second reading", 0, 0);
  return 0;
}
