// The lister's rule written the plain way, as a yardstick for the tests:
// a list of the names and a substring search through all of them.
#pragma once

#include <string>
#include <vector>

// The words of text, split at the six white-space bytes.
inline std::vector<std::string> model_words(const std::string& text) {
  std::vector<std::string> words(1);
  for (char ch : text) {
    if (ch != ' ' && (ch < '\t' || ch > '\r')) {
      words.back() += ch;
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) {
    words.pop_back();
  }
  return words;
}

inline bool model_inside_a_name(const std::vector<std::string>& names, const std::string& w) {
  for (const std::string& name : names) {
    if (name.find(w) != std::string::npos) {
      return true;
    }
  }
  return false;
}

inline std::string model_list_defines(const std::string& text) {
  std::vector<std::string> names;
  std::string out;
  bool define = false;
  for (const std::string& w : model_words(text)) {
    bool stored = define;
    if (stored) {
      out += w + " ";
      names.push_back(w);
    }
    define = w.find("#define") != std::string::npos;
    if (!define && !stored && model_inside_a_name(names, w)) {
      out += w + " ";
    }
  }
  return out;
}
