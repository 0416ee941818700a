/*
 * Encodes pictures as PNG and writes them on one background thread, so the caller can prepare the
 * next meanwhile. put() hands over a picture through a single slot guarded by mutex_, and run()
 * empties it. The first error ends the thread and is reported by a later put() or by close(),
 * which must come last.
 */
#include "reel/picture_writer.h"

#include <chrono>

#include "formats/png_image.h"
#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/supersample.h"

PictureWriter::PictureWriter(int width, int height, int samples, bool rgb)
    : width_(width), height_(height), samples_(samples), rgb_(rgb), palette_(palette_8bit()) {
  // Started in the body, once every member run() uses is constructed.
  thread_ = std::thread([this] { run(); });
}

bool PictureWriter::put(std::string path, std::vector<std::uint8_t> picture, const RgbPalette& map) {
  std::unique_lock lock(mutex_);
  // pending_ stays set until the previous picture is written, so this waits for the whole write,
  // not just the pickup.
  changed_.wait(lock, [this] { return !pending_ || !error_.empty(); });
  if (!error_.empty()) return false;
  pending_ = true;
  path_ = std::move(path);
  picture_ = std::move(picture);
  palette_ = map;
  changed_.notify_all();
  return true;
}

double PictureWriter::seconds_per_picture() {
  std::lock_guard lock(mutex_);
  return written_ > 0 ? busy_seconds_ / static_cast<double>(written_) : 0.0;
}

std::string PictureWriter::close() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  return error_;
}

void PictureWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || closing_; });
    // A picture still pending at close() is written before the thread ends.
    if (!pending_) return;
    const std::string path = std::move(path_);
    const std::vector<std::uint8_t> picture = std::move(picture_);
    const RgbPalette palette = palette_;
    // Encoding and writing run unlocked, so seconds_per_picture() need not wait for them.
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const std::string png =
        rgb_ ? encode_rgb_png(picture, width_, height_, error)
        : samples_ == 1
            ? encode_png(picture, width_, height_, palette, error)
            : encode_rgb_png(average_samples(picture, width_, height_, samples_, palette), width_, height_, error);
    if (png.empty()) {
      error = "cannot make " + path + ": " + error;
    } else if (const Outcome written = replace_file(path, png); !written.ok()) {
      error = written.message();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lock.lock();
    busy_seconds_ += seconds;
    ++written_;
    pending_ = false;
    if (!error.empty() && error_.empty()) error_ = error;
    changed_.notify_all();
    if (!error_.empty()) return;
  }
}
