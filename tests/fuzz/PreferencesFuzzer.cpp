// The preferences file reader and writer. Any text either parses or is refused with a
// reason (never a crash, a hang or an exception of another kind); whatever parses, and any
// set of values made from the input, is written and read back exactly; and a store opened
// on the text as its file never fails to start.

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/fuzz/FuzzInput.h"

namespace tavimo {
namespace {

using Map = std::map<std::string, Value, std::less<>>;

// Aborting is what makes the engine report the input as a crash and keep it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "preferences fuzzer: %s\n", what);
  std::abort();
}

// Equality for round trips, stricter and looser than ==: any NaN equals any other, while 0.0 and
// -0.0 differ. The kinds are compared first, so the std::get calls on `b` cannot throw.
bool same(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const float* x = std::get_if<float>(&a)) {
    const float y = std::get<float>(b);
    return std::isnan(*x) ? std::isnan(y) : *x == y && std::signbit(*x) == std::signbit(y);
  }
  if (const Date* x = std::get_if<Date>(&a)) {
    const double s = x->timeIntervalSince1970();
    const double t = std::get<Date>(b).timeIntervalSince1970();
    return std::isnan(s) ? std::isnan(t) : s == t && std::signbit(s) == std::signbit(t);
  }
  return a == b;
}

bool same(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  // Both maps are sorted by key and equal in size, so walking them in step pairs the entries and
  // `j` cannot run past the end.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || !same(i->second, j->second)) return false;
  }
  return true;
}

// Writes, reads back and writes again; the second text must match the first byte for byte. Only
// std::runtime_error is caught, so an exception of another type ends the run as a crash.
void roundTrip(const Map& values) {
  const std::string text = serializePreferences(values);
  Map again;
  try {
    again = parsePreferences(text);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fail("a written file does not read back");
  }
  if (!same(values, again)) fail("a written file reads back different values");
  if (serializePreferences(again) != text) fail("writing is not stable");
}

// Each turn takes at least the key's length byte, so the loop ends. The bytes 01 6B 01 01 give the
// key "k", kind 1 % 6 = 1 and the flag true. A repeated key keeps its last value.
Map valuesFrom(fuzz::FuzzInput& in) {
  Map values;
  while (!in.empty()) {
    std::string key = in.bytes(24);
    Value value;
    switch (in.below(6)) {
      case 0:
        value = in.take<int32_t>();
        break;
      case 1:
        value = in.flag();
        break;
      case 2:
        value = in.take<float>();  // every bit pattern: NaNs, infinities, subnormals
        break;
      case 3:
        value = in.bytes(40);
        break;
      case 4:
        value = Date(in.take<double>());
        break;
      default:
        value = Number{in.take<int32_t>()};
        break;
    }
    values.insert_or_assign(std::move(key), std::move(value));
  }
  return values;
}

void openAsFile(std::string_view text) {
  // One folder serves the whole process; mkdtemp() replaces the X's in `pattern` in place.
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavimo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
    return std::filesystem::path(pattern);
  }();
  std::error_code ec;
  // Emptied before each input, so that no file from an earlier one affects this one.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry.path(), ec);
  const std::filesystem::path file = folder / "preferences.json";
  {
    // The inner block closes the stream, so the text is complete on disk before the store opens
    // it.
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  auto store = UserDefaults::withFile(file);
  (void)store->dictionaryRepresentation();
}

}  // namespace
}  // namespace tavimo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavimo;
  // A static initializer runs once per process, so the log is silenced on the first input only.
  static const bool quiet = [] {
    setLogHook([](const std::string&) {}, false);
    return true;
  }();
  (void)quiet;
  fuzz::FuzzInput in(data, size);
  // The first byte picks the path by its remainder: 0 builds values, 1 opens a file, and 2 and 3
  // both parse text, which gives parsing half of the byte values.
  switch (in.below(4)) {
    case 0:
      roundTrip(valuesFrom(in));
      break;
    case 1:
      openAsFile(in.rest());
      break;
    default: {
      Map values;
      try {
        values = parsePreferences(in.rest());
      } catch (const std::runtime_error&) {
        return 0;  // refused, with a reason
      }
      roundTrip(values);
      break;
    }
  }
  return 0;
}
