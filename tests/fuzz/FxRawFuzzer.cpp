// tavimo-fx's raw input: the --raw geometry text (the input's first line) and the bytes
// after it as the file. Either a frame of exactly that geometry comes out, or a Failure
// with a reason; nothing else, and never an allocation for a size the bytes do not have.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/tavimo-fx/FrameFiles.h"
#include "tools/tavimo-fx/ToolFailure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavimo::fx;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view text = input.substr(0, newline);
  std::string bytes(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));
  RawGeometry g;
  try {
    g = parseRawGeometry(text);
  } catch (const Failure& failure) {
    if (failure.message.empty() || failure.status != kExitUsage) std::abort();
    return 0;
  }
  if (g.width == 0 || g.height == 0 || g.bytesPerRow / 4 < g.width) std::abort();
  try {
    const Frame frame = frameFromRaw(std::move(bytes), g, "fuzz.raw");
    if (frame.bytes.size() != uint64_t{g.bytesPerRow} * g.height || frame.width != g.width) std::abort();
  } catch (const Failure& failure) {
    if (failure.message.empty()) std::abort();
  }
  return 0;
}
