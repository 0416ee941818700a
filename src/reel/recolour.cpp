/*
 * Turns a folder of raw files into PNGs in two passes. The first reads just the headers and
 * settles whatever can refuse the run: folder, colour map, matching sizes, output folder and
 * pictures already there. The second shares the files out over threads, each reading its samples,
 * colouring them in memory and replacing the PNG whole. Workers share a failure flag, a count of
 * finished pictures and one error message under a lock, which are reported after the sharing ends.
 */
#include "reel/recolour.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/png_image.h"
#include "formats/printable.h"
#include "kernel/shared_work.h"
#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/output_folder.h"
#include "reel/raw_frames.h"
#include "reel/reel.h"
#include "reel/run_report.h"
#include "reel/smooth.h"
#include "reel/supersample.h"

namespace {

// The raw files of dir (regular files ending in ".exr"), by name.
Ending raw_files(const std::string& dir, std::vector<std::string>& names) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    report("cannot recolour " + dir + ": " +
           (error                                 ? error.message()
            : std::filesystem::exists(dir, error) ? "not a folder"
                                                  : "no such folder"));
    return EXIT_REEL_USAGE;
  }
  // An error from opening the folder or from stepping through it ends the loop, and the check
  // below then fails the run, so a partial listing is not taken for the whole.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    // The size test comes first because size() - 4 would wrap round for a shorter name and compare
    // would throw. It also leaves out a file called just ".exr". An entry whose type cannot be
    // read is passed over.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exr") == 0 && it->is_regular_file(kind)) {
      names.push_back(name);
    }
  }
  if (error) {
    report("cannot read the folder " + dir + ": " + error.message());
    return EXIT_REEL_FAILED;
  }
  if (names.empty()) {
    report(dir + " holds no raw data (.exr files, which zoomreel-render --raw writes)");
    return EXIT_REEL_USAGE;
  }
  // Directory order is unspecified; sorting makes names[0], the file the others' sizes are held
  // against, the same on each run.
  std::sort(names.begin(), names.end());
  return std::nullopt;
}

// Needs a name that raw_files accepted, since the last four characters are cut unchecked: "a7.exr"
// becomes "a7.png".
std::string png_name(const std::string& raw_name) { return raw_name.substr(0, raw_name.size() - 4) + ".png"; }

// The pixels of raw data in smooth colours: each pixel the average in
// linear light of its samples' colours at their continuous counts.
std::vector<std::uint8_t> smooth_picture(const RawPicture& raw, const LinearPalette& linear) {
  const int n = raw.samples;
  const std::size_t width = static_cast<std::size_t>(raw.width / n), height = static_cast<std::size_t>(raw.height / n);
  const std::size_t sample_width = static_cast<std::size_t>(raw.width);
  std::vector<std::uint8_t> rgb(width * height * 3);
  const double share = 1.0 / (static_cast<double>(n) * n);
  // The colour turn is folded into the limit, as (limit + turn) - count equals limit - count +
  // turn: with limit 1000, turn 10 and count 300 both give 710.
  const long limit = raw.limit + raw.colour_turn;
  // Holds one row of pixels, three channels each, and is cleared for each row.
  std::vector<double> sums(width * 3);
  for (std::size_t r = 0; r < height; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (std::size_t sr = 0; sr < static_cast<std::size_t>(n); ++sr) {
      // Index of the first sample in this sample row: with n = 2, r = 3, sr = 1 and 8 samples a
      // row it is (3 * 2 + 1) * 8 = 56.
      const std::size_t row = (r * n + sr) * sample_width;
      for (std::size_t s = 0; s < sample_width; ++s) {
        const std::uint32_t count = raw.count[row + s];
        double colour[3] = {linear[0], linear[1], linear[2]};  // inside: entry 0
        if (count != 0)
          smooth_colour(linear, count_index(count + static_cast<double>(raw.smooth[row + s]), limit), colour);
        // The integer division gathers n neighbouring samples into one pixel: with n = 2, samples
        // 4 and 5 both add to sums[6] to sums[8].
        for (int c = 0; c < 3; ++c) sums[s / n * 3 + c] += colour[c];
      }
    }
    // Conversion to sRGB comes after the averaging, because its curve is not linear and averaging
    // converted values would give another colour.
    for (std::size_t i = 0; i < sums.size(); ++i) rgb[r * width * 3 + i] = linear_to_srgb_8bit(sums[i] * share);
  }
  return rgb;
}

// The PNG of one raw file, or empty with the reason in error.
std::string recoloured(const RawPicture& raw, const ColourMap& map, bool smooth, std::string& error) {
  const int n = raw.samples, width = raw.width / n, height = raw.height / n;
  if (smooth) return encode_rgb_png(smooth_picture(raw, linear_palette(map)), width, height, error);
  const std::vector<std::uint8_t> indices = raw_colour_indices(raw);
  // With one sample a pixel there is nothing to average, so the indices go to the encoder together
  // with the map; averaged pixels can fall between map entries and need RGB.
  if (n == 1) return encode_png(indices, width, height, map, error);
  return encode_rgb_png(average_samples(indices, width, height, n, map), width, height, error);
}

}  // namespace

int run_recolour(const ReelOptions& options) {
  const std::string& dir = options.recolour;
  std::vector<std::string> names;
  if (const Ending end = raw_files(dir, names)) return *end;
  ColourMap map = palette_8bit();
  if (!options.map_file.empty()) {
    if (const Outcome read = read_colour_map(options.map_file, map); !read.ok()) {
      report(read.message());
      return EXIT_REEL_USAGE;
    }
  }
  // Every file is looked at before a picture is written: one movie's frames,
  // each whole, all of one size.
  RawPicture first;
  for (std::size_t i = 0; i < names.size(); ++i) {
    RawPicture raw;
    const std::string path = join_path(dir, names[i]);
    // Header only, so looking through a long movie does not load its samples.
    if (const Outcome read = read_raw(path, raw, true); !read.ok()) {
      report(read.message() + "; nothing recoloured");
      return EXIT_REEL_FAILED;
    }
    if (i == 0) {
      first = raw;
    } else if (raw.width != first.width || raw.height != first.height || raw.samples != first.samples) {
      const auto size = [](const RawPicture& r) {
        return std::to_string(r.width / r.samples) + " x " + std::to_string(r.height / r.samples) + " pixels of " +
               std::to_string(r.samples) + " x " + std::to_string(r.samples) + " samples";
      };
      report(path + " is " + size(raw) + ", " + join_path(dir, names[0]) + " " + size(first) +
             ": the frames of one movie have one size; nothing recoloured");
      return EXIT_REEL_FAILED;
    }
  }
  Sequence stills;
  stills.stills = true;
  if (const Ending end = prepare_output(options, stills)) return *end;
  // Checked for every name before any work starts, so a refusal leaves no mixture of old and new
  // pictures.
  if (!options.force) {
    for (const std::string& name : names) {
      const std::string path = join_path(options.out_dir, png_name(name));
      if (file_exists(path)) {
        report(path + " exists: give --force to replace the pictures in " + options.out_dir +
               ", or another --out; nothing recoloured");
        return EXIT_REEL_FAILED;
      }
    }
  }
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one thread.
  const int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<bool> failed{false};
  std::mutex first_error_lock;
  std::string first_error;
  std::atomic<long> done{0};
  share_out(static_cast<long>(names.size()), threads, [&](long i) {
    // After a failure, files not yet begun are skipped while those under way finish. Relaxed order
    // is enough, as the flag only saves work and the message is guarded by the lock.
    if (failed.load(std::memory_order_relaxed)) return;
    const std::string& name = names[static_cast<std::size_t>(i)];
    RawPicture raw;
    std::string error;
    if (const Outcome read = read_raw(join_path(dir, name), raw); !read.ok()) {
      // An empty PNG is the sign of failure, with the reason left in error.
      error = read.message();
    } else if (const std::string png = recoloured(raw, map, options.smooth, error); png.empty()) {
      error = "cannot make " + join_path(options.out_dir, png_name(name)) + ": " + error;
    } else if (const Outcome written = replace_file(join_path(options.out_dir, png_name(name)), png); !written.ok()) {
      error = written.message();
    }
    if (error.empty()) {
      done.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Several workers can fail together; the message kept is the first to take the lock, not the
    // first by file name.
    std::lock_guard lock(first_error_lock);
    if (first_error.empty()) first_error = error;
    failed = true;
  });
  // Pictures finished before the failure stay in the output folder, and the message counts them.
  if (failed) {
    report(first_error + " (" + std::to_string(done.load()) + " of " + std::to_string(names.size()) +
           " pictures recoloured)");
    return EXIT_REEL_FAILED;
  }
  if (!options.quiet) {
    std::printf("recoloured %zu pictures from %s into %s\n", names.size(), printable(dir).c_str(),
                printable(options.out_dir).c_str());
  }
  return 0;
}
