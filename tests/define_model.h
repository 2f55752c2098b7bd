// The lister's rule written the plain way, as a yardstick for the tests:
// a list of the names and a substring search through all of them.
#pragma once

#include <string>
#include <vector>

inline std::string model_list_defines(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    if (ch == ' ' || (ch >= '\t' && ch <= '\r')) {
      if (!word.empty()) {
        words.push_back(word);
      }
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  std::vector<std::string> names;
  std::string out;
  bool define = false;
  for (const std::string& w : words) {
    bool stored = false;
    if (define) {
      out += w + " ";
      names.push_back(w);
      stored = true;
    }
    define = w.find("#define") != std::string::npos;
    if (define || stored) {
      continue;
    }
    for (const std::string& name : names) {
      if (name.find(w) != std::string::npos) {
        out += w + " ";
        break;
      }
    }
  }
  return out;
}
