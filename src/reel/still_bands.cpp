/*
 * Renders stills band by band into a PNG encoder, so that a whole picture is never held in memory.
 * For each picture number, the loop over stills finds its key, view, map and optional deep entry,
 * and hands them to the writer, which picks one way of sampling and keeps to it for all bands.
 * Bands go to the encoder strictly from the top down, as it takes rows in order. The output
 * appears under its own name only after the last band is encoded; the render passes count finished
 * sample rows into the progress bar's shared counter.
 */
#include "reel/still_bands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "files/file_output.h"
#include "formats/png_image.h"
#include "pictures/picture.h"
#include "reel/adaptive.h"
#include "reel/deep_frames.h"
#include "reel/files.h"
#include "reel/progress.h"
#include "reel/smooth.h"
#include "reel/stop_signals.h"
#include "reel/strip_label.h"
#include "reel/supersample.h"

int band_rows(const StillShape& shape) {
  // A sample takes one byte, and a pixel row holds samples * samples of them per pixel. At width
  // 4000 and 4 samples per side that is 64000 bytes, so a band has 8388608 / 64000 = 131 rows. The
  // widening to long comes before the products, which could pass an int's range.
  const long row_samples = static_cast<long>(shape.width) * shape.samples * shape.samples;
  return static_cast<int>(std::clamp(BAND_BYTES / std::max(row_samples, 1L), 1L, static_cast<long>(shape.rows)));
}

std::string write_still(const ReelView& view, const StillShape& shape, const ColourMap& map, const std::string& path,
                        int threads, std::atomic<long>* rows_done, const DeepEntry* deep_view,
                        const std::string& label_text) {
  const int n = shape.samples;
  const int sample_width = shape.width * n;
  PictureRows rows(view, sample_width, shape.height * n);

  const std::string temporary = temporary_beside(path);
  // Declared before `file`, so the temporary name is covered before the file exists, and until
  // `file` has been destroyed on any return.
  const RemovedOnStop removed_on_stop(temporary);
  FileBeside file;
  if (const int error = file.open(path, temporary, 0666, FileBeside::Naming::TEMPORARY); error != 0) {
    return file_failure("write", path, error);
  }
  PngRows png;
  const auto failed = [&] {
    return "cannot make " + path + ": " + png.error();  // the file beside is removed with `file`
  };
  const PngRows::Label label{STRIP_KEYWORD, label_text};
  // Only single samples without smooth colours are sure to be entries of the map. Averages and
  // mixed colours fall between entries and need RGB. This choice fixes what write_rows must be
  // given below: one byte per pixel or three.
  if (!png.start(file.fd(), static_cast<std::uint32_t>(shape.width), static_cast<std::uint32_t>(shape.rows),
                 n == 1 && !shape.smooth ? PngRows::Kind::INDEXED : PngRows::Kind::RGB, &map,
                 label_text.empty() ? nullptr : &label)) {
    return failed();
  }
  const int per_band = band_rows(shape);
  // Past the precision limit, the deep path.
  const bool deep = deep_view || takes_deep_path(view, sample_width, shape.height * n);
  // One object serves all the bands. It stays null when the still is not deep, so only the deep
  // branches may use it.
  std::unique_ptr<DeepRows> deep_rows;
  if (deep_view) {
    deep_rows = std::make_unique<DeepRows>(*deep_view, sample_width, shape.height * n);
  } else if (deep) {
    deep_rows = std::make_unique<DeepRows>(view, sample_width, shape.height * n);
  }
  // Smooth colours come from a pass of their own, above the deep path's
  // range; past it, the deep path's whole counts.
  const bool smooth = shape.smooth && !deep;
  // At most one of smooth, adaptive and deep_adaptive is true. When none is, the loop falls
  // through to sampling every point into `samples`.
  const bool adaptive = n > 1 && !shape.every_sample && !deep && !smooth;
  // The deep path's samples where they show too, with its whole counts (a
  // smooth still past the range takes every sample).
  const bool deep_adaptive = n > 1 && !shape.every_sample && deep && !shape.smooth;
  // Only the full-sampling path fills this buffer; the other three return their own RGB rows. It
  // holds per_band * n sample rows of sample_width bytes: 131 * 4 * 16000 = 8384000 in the example
  // of band_rows, just under BAND_BYTES.
  std::vector<std::uint8_t> samples(adaptive || smooth || deep_adaptive ? 0
                                                                        : static_cast<std::size_t>(per_band) * n *
                                                                              static_cast<std::size_t>(sample_width));
  for (int done = 0; done < shape.rows; done += per_band) {
    // The last band takes what is left: 300 rows in bands of 131 go as 131, 131 and 38.
    const int count = std::min(per_band, shape.rows - done);
    if (smooth) {
      // The row passed is counted from the top of the whole picture, because the view spans its
      // full height even when only a strip is written.
      const std::vector<std::uint8_t> rgb =
          smooth_rows(view, shape.width, shape.height, n, shape.first_row + done, count, map, threads, rows_done);
      if (!png.write_rows(rgb.data(), static_cast<std::size_t>(count))) return failed();
      continue;
    }
    if (adaptive) {
      const std::vector<std::uint8_t> rgb =
          adaptive_rows(view, shape.width, shape.height, n, shape.first_row + done, count, map, threads, rows_done);
      if (!png.write_rows(rgb.data(), static_cast<std::size_t>(count))) return failed();
      continue;
    }
    if (deep_adaptive) {
      const std::vector<std::uint8_t> rgb = adaptive_deep_rows(deep_rows->picture(), shape.width, shape.height, n,
                                                               shape.first_row + done, count, map, threads, rows_done);
      if (!png.write_rows(rgb.data(), static_cast<std::size_t>(count))) return failed();
      continue;
    }
    if (deep) {
      // These calls count in sample rows, not pixel rows: with first_row 100, done 131 and n 4,
      // the band starts at sample row 924.
      deep_rows->render((shape.first_row + done) * n, count * n, threads, rows_done, samples.data());
    } else {
      rows.render((shape.first_row + done) * n, count * n, threads, rows_done, samples.data());
    }
    // This must match the kind chosen at png.start. A smooth still on the deep path with one
    // sample per pixel was started as RGB, so its indices still go through average_samples to
    // become colours.
    if (n == 1 && !shape.smooth) {
      if (!png.write_rows(samples.data(), static_cast<std::size_t>(count))) return failed();
    } else {
      const std::vector<std::uint8_t> rgb = average_samples(
          {samples.data(), static_cast<std::size_t>(count) * n * sample_width}, shape.width, count, n, map);
      if (!png.write_rows(rgb.data(), static_cast<std::size_t>(count))) return failed();
    }
  }
  // The encoder has to finish before the file takes its final name, or an incomplete PNG could
  // stand at path. Every failure up to here leaves path as it was.
  if (!png.finish()) return failed();
  if (const int error = file.put_in_place(false); error != 0) return file_failure("write", path, error);
  return {};
}

// The rows of the pictures this run writes: all, or those of --rows.
StillShape still_shape(const ReelOptions& options) {
  StillShape shape{options.width,           options.height, 0, options.height, options.samples(),
                   options.supersample_all, options.smooth};
  if (options.rows) {
    // The options count rows from 1 and include the last, while the shape counts from 0: rows 5001
    // to 10000 become first_row 5000 and rows 5000. The height stays the whole picture's, so a
    // strip shows the same part of the view as it would in the full still.
    shape.first_row = options.rows_first - 1;
    shape.rows = options.rows_last - options.rows_first + 1;
  }
  return shape;
}

// The file of picture `number`: a still's share of rows has the rows in its
// name ("keyframe-0001.rows-1-5000.png"), so that the shares of one still
// lie side by side.
std::string picture_file(const ReelOptions& options, const Sequence& sequence, long number) {
  std::string name = sequence_file_name(sequence.stills, number, sequence.last);
  if (options.rows) {
    // The insertion goes before the last four characters, which are the ".png" that
    // sequence_file_name ends with.
    name.insert(name.size() - 4,
                ".rows-" + std::to_string(options.rows_first) + "-" + std::to_string(options.rows_last));
  }
  return join_path(options.out_dir, name);
}

std::string render_stills(const ReelOptions& options, const Sequence& sequence, const std::vector<long>& numbers,
                          const std::vector<ColourMap>& maps, std::vector<double> work, int threads, bool shown) {
  const StillShape shape = still_shape(options);
  // The bar's total per still is in sample rows, the unit in which the passes add to rows_done: n
  // for each pixel row.
  ProgressBar progress(shown, std::move(work), shape.rows * shape.samples, "stills");
  for (const long number : numbers) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t key = sequence_key(sequence, number);
    // The deep list may be shorter than the list of keys, so the index is checked first. With a
    // null entry, write_still still takes the deep path if the view itself needs it.
    const DeepEntry* deep = key < sequence.deep.size() && sequence.deep[key] ? &*sequence.deep[key] : nullptr;
    const ReelView view = sequence_view(sequence, number);
    // A share of the rows says which, so that --join can check the strips.
    const std::string label =
        options.rows ? strip_text(strip_label(view, shape, maps[key], number, deep)) : std::string();
    const std::string failed = write_still(view, shape, maps[key], picture_file(options, sequence, number), threads,
                                           &progress.rows_done(), deep, label);
    // The run stops at the first failure, and stills already written stay in place. The bar is
    // finished before the message goes back to the caller.
    if (!failed.empty()) {
      progress.finish();
      return failed;
    }
    progress.frame_done(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.0);
  }
  progress.finish();
  return {};
}
