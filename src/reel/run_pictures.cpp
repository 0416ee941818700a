#include "reel/run_pictures.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "deep/deep_picture.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/adaptive.h"
#include "reel/deep_frames.h"
#include "reel/explorer_still.h"
#include "reel/files.h"
#include "reel/picture_writer.h"
#include "reel/precision_note.h"
#include "reel/progress.h"
#include "reel/raw_frames.h"
#include "reel/reel.h"
#include "reel/smooth.h"
#include "reel/still_bands.h"
#include "reel/strip_frames.h"
#include "reel/supersample.h"
#include "reel/work_estimate.h"

namespace {

// Writes the raw data of picture `number` beside where its PNG goes; the
// failure's message, or empty.
std::string write_raw_picture(const ReelOptions& options, const Sequence& sequence, long number, int threads,
                              std::atomic<long>* rows_done) {
  const RawPicture raw = raw_picture(sequence_view(sequence, number), options.width, options.height, options.samples(),
                                     threads, rows_done);
  const std::string name = raw_file_name(sequence_file_name(sequence.stills, number, sequence.last));
  const Outcome written = write_raw(join_path(options.out_dir, name), raw, threads);
  return written.ok() ? "" : written.message();
}

}  // namespace

bool deep_picture_frame(const ReelOptions& options, const Sequence& sequence, long number, DeepFrame& frame) {
  return deep_sequence_frame(sequence, number, options.width * options.samples(), options.height * options.samples(),
                             frame);
}

Ending render_pictures(const ReelOptions& options, const Sequence& sequence, const std::vector<long>& numbers,
                       const std::vector<ColourMap>& maps, const std::vector<long>& past, bool shown) {
  const int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int samples = options.samples();
  const int sample_width = options.width * samples, sample_height = options.height * samples;
  // Several samples a pixel: only where the colour changes, unless asked for
  // every one.
  const bool adaptive = samples > 1 && !options.supersample_all && !options.smooth && options.viewport == 0;
  // The time left is judged from every picture's iterations, which a glance
  // at a few hundred of its points tells; only the bar needs them.
  if (!past.empty() && !options.quiet) {
    const std::vector<double> every = estimate_iterations(sequence, numbers, sample_width, sample_height, threads);
    report(time_to_come_note(sequence, numbers, past, every, sample_width, sample_height, threads));
  }
  const PictureWork how{options.width, options.height, samples, adaptive};
  const auto work_of = [&sequence, &numbers, how](long i) {
    return estimate_picture_work(sequence_view(sequence, numbers[static_cast<std::size_t>(i)]), how);
  };
  if (sequence.stills && options.viewport == 0) {
    // A run's few stills are judged before the first starts.
    std::vector<double> work(numbers.size(), 1.0);
    if (shown) {
      share_out(static_cast<long>(numbers.size()), threads,
                [&](long i) { work[static_cast<std::size_t>(i)] = work_of(i); });
    }
    // Stills in bands straight to their files, however large.
    if (!options.raw_only) {
      if (const std::string failed = render_stills(options, sequence, numbers, maps, std::move(work), threads, shown);
          !failed.empty()) {
        report(failed);
        return EXIT_REEL_FAILED;
      }
    }
    if (options.raw || options.raw_only) {
      for (const long number : numbers) {
        if (const std::string failed = write_raw_picture(options, sequence, number, threads, nullptr);
            !failed.empty()) {
          report(failed);
          return EXIT_REEL_FAILED;
        }
      }
    }
    return std::nullopt;
  }
  // Frames, and the stills with the explorer's pixels (no larger than its
  // screen), each held whole. The first frame starts at once: the frames'
  // work is estimated beside them.
  ProgressBar progress(shown, static_cast<long>(numbers.size()), work_of, sample_height,
                       sequence.stills ? "stills" : "frames");
  // With --strip every frame is written in RGB, those drawn directly too.
  PictureWriter writer(options.width, options.height, samples, adaptive || options.smooth || options.strip);
  std::optional<StripFrames> strips;
  if (options.strip) strips.emplace(options, sequence);
  std::string raw_error;
  for (const long number : numbers) {
    const auto start = std::chrono::steady_clock::now();
    const ReelView view = sequence_view(sequence, number);
    if (options.raw || options.raw_only) {
      // Counted on the bar only where it is all there is.
      raw_error =
          write_raw_picture(options, sequence, number, threads, options.raw_only ? &progress.rows_done() : nullptr);
      if (!raw_error.empty()) break;
      if (options.raw_only) {
        progress.frame_done(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.0);
        continue;
      }
    }
    std::vector<std::uint8_t> picture;
    bool rgb = true;  // whether picture holds RGB bytes of its pixels rather than its samples' colour indices
    if (strips && strips->covers(number)) {
      picture = strips->frame(number, maps[sequence_key(sequence, number)], threads, &progress.rows_done());
    } else if (options.viewport > 0) {
      picture = render_explorer_still(view, options.viewport, threads);
      progress.rows_done().fetch_add(sample_height, std::memory_order_relaxed);
    } else if (DeepFrame frame; deep_picture_frame(options, sequence, number, frame)) {
      if (adaptive) {
        // Several samples a pixel where the colours change, as other frames.
        const DeepPicture deep(frame, sample_width, sample_height);
        picture = adaptive_deep_rows(deep, options.width, options.height, samples, 0, options.height,
                                     maps[sequence_key(sequence, number)], threads, &progress.rows_done());
      } else {
        picture = render_deep_picture(frame, sample_width, sample_height, threads, &progress.rows_done());
        rgb = false;
      }
    } else if (takes_deep_path(view, sample_width, sample_height)) {
      // The deep path's colours are the whole counts', smooth or not; a
      // smooth frame takes every sample.
      if (adaptive) {
        const DeepRows deep(view, sample_width, sample_height);
        picture = adaptive_deep_rows(deep.picture(), options.width, options.height, samples, 0, options.height,
                                     maps[sequence_key(sequence, number)], threads, &progress.rows_done());
      } else {
        picture = render_deep_samples(view, sample_width, sample_height, threads, &progress.rows_done());
        rgb = false;
        if (options.smooth) {
          picture =
              average_samples(picture, options.width, options.height, samples, maps[sequence_key(sequence, number)]);
          rgb = true;
        }
      }
    } else if (options.smooth) {
      picture = smooth_rows(view, options.width, options.height, samples, 0, options.height,
                            maps[sequence_key(sequence, number)], threads, &progress.rows_done());
    } else if (adaptive) {
      picture = adaptive_picture(view, options.width, options.height, samples, maps[sequence_key(sequence, number)],
                                 threads, &progress.rows_done());
    } else {
      picture = render_picture(view, sample_width, sample_height, threads, &progress.rows_done());
      rgb = false;
    }
    if (options.strip && !rgb) {
      picture = average_samples(picture, options.width, options.height, samples, maps[sequence_key(sequence, number)]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string path = join_path(options.out_dir, sequence_file_name(sequence.stills, number, sequence.last));
    if (!writer.put(path, std::move(picture), maps[sequence_key(sequence, number)])) break;
    progress.frame_done(seconds, writer.seconds_per_picture());
  }
  std::string write_error = writer.close();
  progress.finish();
  if (write_error.empty()) write_error = raw_error;
  if (!write_error.empty()) {
    report(write_error);
    return EXIT_REEL_FAILED;
  }
  return std::nullopt;
}