/*
 * Turns a layers file into a ranked list of folders, then holds the quoted includes of a source
 * tree against it. The reader gives each layer its position as a number, and the checker resolves
 * includes to files first and judges them afterwards, as edges between layers, modules and
 * folders. Nothing stops at the first fault: problems pile up as text, those from reading the
 * layers file at the front, so one run reports them together.
 */
#include "layers/layer_check.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Dropping '\r' as well lets files with CRLF line ends read the same. The last search cannot fail,
// since a non-blank character was already found.
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

struct Include {
  std::string from;  // relative to src: "geometry/render.cpp"
  std::string to;    // relative to src: "raster/raster.h"
  int line;
};

// A path without '/' comes back whole, because substr takes npos as "to the end".
std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

// "geometry/render_internal.h" loses ".h", then "_internal", and gives "geometry/render", the same
// as render.cpp beside it.
std::string module_of(const std::string& path) {
  std::string m = path.substr(0, path.rfind('.'));
  const std::string internal = "_internal";
  if (m.size() > internal.size() && m.ends_with(internal)) m.resize(m.size() - internal.size());
  return m;
}

// Finds circles in a graph of names; each circle once, as "a -> b -> a".
std::vector<std::string> circles(const std::map<std::string, std::set<std::string>>& edges) {
  std::vector<std::string> found;
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  // Depth-first walk. `path` holds the nodes from the start down to the current one, so an edge to
  // a node in state 1 closes a circle, while a node in state 2 is not walked again.
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    const auto it = edges.find(node);
    if (it != edges.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          std::string text;
          // With a -> b and b -> a, the path is [a, b] when b meets a: the text becomes "a -> b ->
          // " and the closing "a" is added.
          for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) text += *p + " -> ";
          found.push_back(text + next);
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& [node, _] : edges)
    if (state[node] == 0) visit(node);
  return found;
}

}  // namespace

Layers layers_read(const fs::path& file) {
  Layers layers;
  std::ifstream in(file);
  if (!in) {
    layers.problems.push_back("cannot read " + file.string());
    return layers;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || trim(line.substr(0, colon)).empty()) {
      layers.problems.push_back(file.filename().string() + ":" + std::to_string(number) + ": not 'name: folders'");
      continue;
    }
    // Taken before the push, so it is the new layer's own index; a lower number means a lower
    // layer.
    const int index = static_cast<int>(layers.names.size());
    layers.names.push_back(trim(line.substr(0, colon)));
    std::istringstream folders(line.substr(colon + 1));
    int count = 0;
    for (std::string folder; folders >> folder; ++count) {
      // emplace keeps the first entry, so a folder named again stays in its earlier layer.
      if (!layers.layer_of.emplace(folder, index).second)
        layers.problems.push_back(folder + " is in two layers");
    }
    if (count == 0) layers.problems.push_back("layer " + layers.names.back() + " has no folder");
  }
  return layers;
}

std::vector<std::string> layers_check(const fs::path& src, const Layers& layers) {
  std::vector<std::string> problems = layers.problems;
  std::vector<Include> includes;
  // Gathered in full before any include is looked up, with '/' separators to match include names;
  // the set's order keeps the reports the same from run to run.
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    files.insert(fs::relative(e.path(), src).generic_string());
  }
  std::set<std::string> unlisted;
  for (const std::string& file : files) {
    const std::string folder = folder_of(file);
    if (file.find('/') == std::string::npos || !layers.layer_of.contains(folder)) {
      // A set, so a folder with many files is told once. A file directly in src/ has no folder and
      // goes in by its own name.
      unlisted.insert(file.find('/') == std::string::npos ? file : folder);
      continue;
    }
    std::ifstream in(src / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string t = trim(line);
      // The prefix is 10 characters long, so the name starts at index 10. Includes in angle
      // brackets do not match and are left out.
      if (!t.starts_with("#include \"")) continue;
      const std::size_t end = t.find('"', 10);
      if (end == std::string::npos) continue;
      const std::string name = t.substr(10, end - 10);
      // A name with a folder is from the root of src/; a bare one beside the file.
      const std::string own_folder = file.substr(0, file.rfind('/'));
      std::string target = name.find('/') != std::string::npos ? name : own_folder + "/" + name;
      // A name with a folder may also be relative to the includer: "sub/x.h" in "a/b.cpp" is tried
      // as "sub/x.h", then as "a/sub/x.h".
      if (!files.contains(target) && files.contains(own_folder + "/" + name)) target = own_folder + "/" + name;
      if (!files.contains(target)) {
        problems.push_back(file + ":" + std::to_string(number) + ": includes \"" + name + "\", which is not a file of src/");
        continue;
      }
      includes.push_back({file, target, number});
    }
  }
  for (const std::string& u : unlisted) problems.push_back(u + " is in no layer of the layers file");

  std::map<std::string, std::set<std::string>> module_edges, folder_edges;
  for (const Include& inc : includes) {
    const std::string from_folder = folder_of(inc.from), to_folder = folder_of(inc.to);
    const auto from_layer = layers.layer_of.find(from_folder), to_layer = layers.layer_of.find(to_folder);
    // The target may lie in an unlisted folder, which is already told above and has no rank to
    // compare.
    if (from_layer == layers.layer_of.end() || to_layer == layers.layer_of.end()) continue;
    // Equal ranks pass: folders of one layer may include each other's files, as long as no circle
    // results.
    if (to_layer->second > from_layer->second)
      problems.push_back(inc.from + ":" + std::to_string(inc.line) + ": includes " + inc.to + ", of the layer " +
                         layers.names[to_layer->second] + " above its own (" + layers.names[from_layer->second] + ")");
    const std::string from_module = module_of(inc.from), to_module = module_of(inc.to);
    // Without this test, render.cpp including render.h would count as a circle of one module.
    if (from_module != to_module) module_edges[from_module].insert(to_module);
    if (from_folder != to_folder) folder_edges[from_folder].insert(to_folder);
  }
  for (const std::string& c : circles(module_edges)) problems.push_back("modules include each other: " + c);
  for (const std::string& c : circles(folder_edges)) problems.push_back("folders include each other: " + c);
  return problems;
}
