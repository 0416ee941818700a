#include "reel/picture_writer.h"

#include "export/png_image.h"
#include "reel/colour_map.h"
#include "reel/files.h"

PictureWriter::PictureWriter(int width, int height) : width_(width), height_(height), palette_(palette_8bit()) {
  thread_ = std::thread([this] { run(); });
}

bool PictureWriter::put(std::string path, std::vector<std::uint8_t> picture) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_ || !error_.empty(); });
  if (!error_.empty()) return false;
  pending_ = true;
  path_ = std::move(path);
  picture_ = std::move(picture);
  changed_.notify_all();
  return true;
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
    if (!pending_) return;
    const std::string path = std::move(path_);
    const std::vector<std::uint8_t> picture = std::move(picture_);
    lock.unlock();
    std::string error;
    const std::string png = encode_png(picture, width_, height_, palette_, error);
    if (png.empty()) {
      error = "cannot make " + path + ": " + error;
    } else if (const FileResult written = replace_file(path, png); !written.ok) {
      error = written.message;
    }
    lock.lock();
    pending_ = false;
    if (!error.empty() && error_.empty()) error_ = error;
    changed_.notify_all();
    if (!error_.empty()) return;
  }
}
