#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "dictionary/dictionary.h"
#include "paths.h"
#include "platform/platform.h"
#include "settings/settings.h"

// True when `folder` ("" for the current one) has an entry named like one
// of the six word files that every dictionary has.  Any such entry counts,
// even one that cannot be read: whoever put it there meant that folder,
// and the loading then says what is wrong with it.
static bool haswordfile(const std::string &folder) {
  for (int len = 1; len <= short_words; len++) {
    const std::string name = std::to_string(len) + ".cmp";
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder.empty() ? name : folder + "/" + name, error);
    if (std::filesystem::exists(status)) {
      return true;
    }
  }
  return false;
}

// The folders that hold the installed dictionaries, in the order they are
// searched: the one beside the program, then the one this build was
// configured to install to.
static std::vector<std::string> dictionaryroots() {
  std::vector<std::string> roots;
  const std::string program = programfolder();
  if (!program.empty()) {
    roots.push_back((std::filesystem::path(program) / dictionaries_from_program).lexically_normal().string());
  }
  roots.emplace_back(dictionaries_configured);
  return roots;
}

// A name stands for a folder inside a root, never for a path elsewhere.
static bool plainname(const char *name) {
  return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The names of the installed dictionaries, sorted, each once.
static std::set<std::string> installednames(const std::vector<std::string> &roots) {
  std::set<std::string> names;
  for (const std::string &root : roots) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (haswordfile(root + "/" + name)) {
        names.insert(name);
      }
    }
  }
  return names;
}

[[noreturn]] static void unknowndictionary(const std::vector<std::string> &roots) {
  std::string list;
  for (const std::string &name : installednames(roots)) {
    list += " " + name;
  }
  if (list.empty()) {
    std::fprintf(stderr, "No dictionary named '%s': none is installed.\n", DICT_NAME);
  } else {
    std::fprintf(stderr, "No dictionary named '%s'; installed:%s\n", DICT_NAME, list.c_str());
  }
  endprocess(exit_fault);
}

// Where the installed dictionary `name` is: in the first root that has
// it.  With the program's own folder known, the first root is the one
// beside it.
static foundfolder findinstalled(const char *name) {
  if (!plainname(name)) {
    return {FOLDERNONE, ""};
  }
  const std::vector<std::string> roots = dictionaryroots();
  for (size_t r = 0; r < roots.size(); r++) {
    const std::string folder = roots[r] + "/" + name;
    if (haswordfile(folder)) {
      return {roots.size() > 1 && r == 0 ? FOLDERBESIDE : FOLDERCONFIGURED, folder};
    }
  }
  return {FOLDERNONE, ""};
}

foundfolder finddefaultfolder() {
  if (haswordfile("")) {
    return {FOLDERHERE, ""};
  }
  return findinstalled(default_dictionary);
}

void choosewordfolder() {
  // -r wins over everything; word files here win over the default
  // dictionary, but not over one asked for by name.  A run on a plain
  // word list reads no word files at all.
  if (WORDDIR != nullptr || WORD_LIST != nullptr || (DICT_NAME == nullptr && haswordfile(""))) {
    return;
  }
  const foundfolder f = findinstalled(DICT_NAME != nullptr ? DICT_NAME : default_dictionary);
  if (f.origin != FOLDERNONE) {
    // WORDDIR points into this for the rest of the run.
    static std::string found;
    found = f.folder;
    WORDDIR = found.c_str();
    WORDDIR_INSTALLED = 1;
    return;
  }
  // Without a name the run goes on, and the loading says that it finds no
  // word file here, as it always did.
  if (DICT_NAME != nullptr) {
    unknowndictionary(dictionaryroots());
  }
}
