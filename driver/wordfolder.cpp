#include "driver/driver.h"

#include <filesystem>
#include <string>
#include <system_error>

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

foundfolder finddefaultfolder() {
  if (haswordfile("")) {
    return {FOLDERHERE, ""};
  }
  std::string beside;
  const std::string program = programfolder();
  if (!program.empty()) {
    beside = (std::filesystem::path(program) / dictionary_from_program).lexically_normal().string();
  }
  if (!beside.empty() && haswordfile(beside)) {
    return {FOLDERBESIDE, beside};
  }
  if (haswordfile(dictionary_configured)) {
    return {FOLDERCONFIGURED, dictionary_configured};
  }
  return {FOLDERNONE, ""};
}

void choosewordfolder() {
  // A run on a plain word list reads no word files at all.
  if (WORDDIR != nullptr || WORD_LIST != nullptr) {
    return;
  }
  const foundfolder f = finddefaultfolder();
  if (f.origin == FOLDERBESIDE || f.origin == FOLDERCONFIGURED) {
    // WORDDIR points into this for the rest of the run.
    static std::string found;
    found = f.folder;
    WORDDIR = found.c_str();
    WORDDIR_INSTALLED = 1;
  }
}
