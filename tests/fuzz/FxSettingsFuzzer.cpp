// tavimo-fx's --set parser over any text: either the key is one of the app's and its value
// was stored with the key's kind, or a Failure says why and nothing was stored.

#include <cstdlib>
#include <string>

#include "platform/core/UserDefaults.h"
#include "tools/tavimo-fx/SettingArguments.h"
#include "tools/tavimo-fx/ToolFailure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavimo;
  const std::string_view setting(reinterpret_cast<const char*>(data), size);
  const auto store = UserDefaults::inMemory();
  try {
    fx::applySetting(setting, *store);
  } catch (const fx::Failure& failure) {
    if (failure.message.empty() || !store->dictionaryRepresentation().empty()) std::abort();
    return 0;
  }
  const auto values = store->dictionaryRepresentation();
  if (values.size() != 1) std::abort();
  const auto& [key, value] = *values.begin();
  if (setting.substr(0, setting.find('=')) != key) std::abort();
  // Text values are kept byte for byte, whatever they hold.
  if (const auto* text = std::get_if<std::string>(&value); text && *text != setting.substr(key.size() + 1)) {
    std::abort();
  }
  return 0;
}
