/*
 * Holds the key table kKeys, the README and the text of launchUsage() to one another, by reading
 * the README's table back into pairs and looking up a help line for each key.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/browser/Keys.h"
#include "app/shell/LaunchOptions.h"

namespace tavimo {
namespace {

// The rows of the README's table under "| Key | What it does |", as key and action.
std::vector<std::pair<std::string, std::string>> readmeKeyRows() {
  std::ifstream in(std::string(TAVIMO_SOURCE_DIR) + "/README.md");
  std::vector<std::pair<std::string, std::string>> rows;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "| Key | What it does |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    // For "| K | Mute |", 12 characters long, middle is 3: the key is 1 character from 2, the
    // action 12 - 3 - 5 = 4 characters from 6. The 5 covers " | " and the closing " |".
    const size_t middle = line.find(" | ", 2);
    if (middle == std::string::npos || line.size() < middle + 5) break;
    rows.emplace_back(line.substr(2, middle - 2), line.substr(middle + 3, line.size() - middle - 5));
  }
  return rows;
}

TEST(KeysTest, TheReadmeAndHelpListEveryKeyFromTheOneTable) {
  std::vector<std::pair<std::string, std::string>> table;
  for (const KeyUse& k : kKeys) table.emplace_back(k.keys, k.action);
  // Order and duplicates count too, and a README that cannot be opened yields no rows.
  EXPECT_EQ(readmeKeyRows(), table);

  const std::string help = launchUsage();
  for (const KeyUse& k : kKeys) {
    SCOPED_TRACE(std::string(k.keys));
    // The newline and two spaces pin the match to the start of a line; the trailing space keeps a
    // key from matching a longer one.
    const size_t at = help.find("\n  " + std::string(k.keys) + " ");
    ASSERT_NE(at, std::string::npos);
    const size_t end = help.find('\n', at + 1);
    EXPECT_EQ(help.substr(end - k.action.size(), k.action.size()), k.action);
  }
  // The two the help and the README once lacked.
  EXPECT_NE(help.find("\n  K "), std::string::npos);
  EXPECT_NE(help.find("\n  Ctrl+, "), std::string::npos);
}

}  // namespace
}  // namespace tavimo
