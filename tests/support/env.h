// Setting environment variables in a test and putting them back as they
// were: the old value, or unset when they were unset.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

struct SavedEnv {
  std::string name;
  bool was_set = false;
  std::string value;  // when was_set
};

inline SavedEnv env_save(const char* name) {
  const char* value = std::getenv(name);
  return SavedEnv{name, value != nullptr, value != nullptr ? value : ""};
}

inline void env_restore(const SavedEnv& saved) {
  if (saved.was_set)
    setenv(saved.name.c_str(), saved.value.c_str(), 1);
  else
    unsetenv(saved.name.c_str());
}

inline std::vector<SavedEnv> env_save(std::initializer_list<const char*> names) {
  std::vector<SavedEnv> all;
  for (const char* name : names) all.push_back(env_save(name));
  return all;
}

inline void env_restore(const std::vector<SavedEnv>& all) {
  for (const SavedEnv& saved : all) env_restore(saved);
}
