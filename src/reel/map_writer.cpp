#include "reel/map_writer.h"

#include <cstdio>
#include <cstdlib>

#include "formats/printable.h"
#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/reel.h"
#include "reel/run_report.h"

namespace {

// The map goes beside the parameter file, in the folder the file is really
// in: a name such as /dev/stdin leads elsewhere, and the map must not land in
// /dev. Empty when the file is where its name says.
std::string elsewhere(const std::string& path) {
  char* real_file = realpath(path.c_str(), nullptr);
  char* real_dir = realpath(directory_of(path).c_str(), nullptr);
  std::string target;
  if (real_file != nullptr && real_dir != nullptr && directory_of(real_file) != real_dir) target = real_file;
  if (real_file == nullptr || real_dir == nullptr) target = "?";
  std::free(real_file);
  std::free(real_dir);
  return target;
}

}  // namespace

int write_map(const ReelOptions& options) {
  if (const std::string target = elsewhere(options.parameter_file); !target.empty()) {
    report("--write-map writes " + std::string(COLOUR_MAP_FILE) + " beside the parameter file, and " +
           options.parameter_file +
           (target == "?" ? std::string(" is not in a folder of its own") : " leads to " + target) +
           ": name the file itself");
    return EXIT_REEL_USAGE;
  }
  const std::string path = join_path(directory_of(options.parameter_file), COLOUR_MAP_FILE);
  const Outcome result = write_colour_map(path, options.force);
  if (!result.ok()) {
    report(result.message());
    return EXIT_REEL_FAILED;
  }
  std::printf("wrote %s\n", printable(path).c_str());
  return 0;
}
