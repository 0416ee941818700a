/*
 * Computes the raw result of every sample of a view, its iteration count, smooth part and
 * distance, and keeps it in OpenEXR files from which colours can be made later without iterating
 * again. raw_picture fills a RawPicture, and write_raw encodes it in memory and then hands the
 * bytes to replace_file. read_raw goes the other way, checking the header before it makes room for
 * the samples, and raw_colour_indices turns the counts into palette entries. Throughout, a count
 * of 0 marks a sample without an escape, and widths and heights are in samples, not pixels.
 */
#include "reel/raw_frames.h"

#include <sys/stat.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "kernel/iteration_limit.h"
#include "kernel/point_batch.h"
#include "kernel/shared_work.h"
#include "pictures/escape_time.h"
#include "pictures/picture.h"
#include "reel/files.h"
#include "reel/options.h"
#include "reel/smooth.h"

namespace {

// encode_raw writes these names and header_problem looks them up, so a changed name makes existing
// files unreadable or, for the view, loses its text.
constexpr const char* LAYOUT_ATTRIBUTE = "zoomreelRaw";
constexpr const char* SAMPLES_ATTRIBUTE = "zoomreelSamples";
constexpr const char* LIMIT_ATTRIBUTE = "zoomreelLimit";
constexpr const char* TURN_ATTRIBUTE = "zoomreelColourTurn";
constexpr const char* VIEW_ATTRIBUTE = "zoomreelView";

// An OpenEXR file written into memory, so that it reaches its name whole.
class MemoryOutput : public Imf::OStream {
 public:
  MemoryOutput() : Imf::OStream("raw data") {}
  // Writes at the current position, which may lie before the end: the library goes back to fill in
  // its table of offsets once the rows are written. The string therefore grows only for bytes past
  // its end: 4 bytes at position 10 of 12 overwrite 2 and add 2.
  void write(const char c[], int n) override {
    if (position_ + static_cast<std::size_t>(n) > bytes_.size()) bytes_.resize(position_ + n);
    std::memcpy(bytes_.data() + position_, c, static_cast<std::size_t>(n));
    position_ += static_cast<std::size_t>(n);
  }
  std::uint64_t tellp() override { return position_; }
  void seekp(std::uint64_t position) override { position_ = static_cast<std::size_t>(position); }
  // Moves the bytes out, so it is to be called once, after the file object writing here is gone.
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

std::string view_text(const ReelView& v) {
  char text[256];
  // 17 significant digits are enough to give back the same double when the text is read.
  std::snprintf(text, sizeof text, "%.17g %.17g %.17g %.17g %ld %.17g %.17g", v.center_x, v.center_y, v.half_width,
                v.half_height, effective_limit(v.limit), v.param_re, v.param_im);
  return text;
}

template <class Attribute>
const Attribute* attribute(const Imf::Header& header, const char* name) {
  // Null when the attribute is missing and also when it has another type.
  return header.findTypedAttribute<Attribute>(name);
}

// What is wrong with a raw file's header, or empty.
std::string header_problem(const Imf::Header& header, RawPicture& raw) {
  const auto* layout = attribute<Imf::IntAttribute>(header, LAYOUT_ATTRIBUTE);
  if (layout == nullptr) return "an OpenEXR file that --raw did not write (it has no zoomreelRaw attribute)";
  if (layout->value() != RAW_LAYOUT_VERSION) {
    return "raw data of layout " + std::to_string(layout->value()) + ", which this version does not read (it reads " +
           std::to_string(RAW_LAYOUT_VERSION) + ")";
  }
  const auto* samples = attribute<Imf::IntAttribute>(header, SAMPLES_ATTRIBUTE);
  const auto* limit = attribute<Imf::IntAttribute>(header, LIMIT_ATTRIBUTE);
  const auto* turn = attribute<Imf::IntAttribute>(header, TURN_ATTRIBUTE);
  if (samples == nullptr || limit == nullptr || turn == nullptr) return "raw data without its samples, limit or turn";
  const Imath::Box2i window = header.dataWindow();
  // The window's bounds are inclusive, hence the + 1: 0 to 1919 is 1920 wide. Widening to long
  // first keeps extreme bounds from overflowing an int.
  const long width = static_cast<long>(window.max.x) - window.min.x + 1;
  const long height = static_cast<long>(window.max.y) - window.min.y + 1;
  if (samples->value() < 1 || samples->value() > MAX_SUPERSAMPLE || limit->value() < 1 || limit->value() > 65536 ||
      turn->value() < 0 || turn->value() > 255) {
    return "raw data with samples, limit or turn out of range";
  }
  if (window.min.x != 0 || window.min.y != 0 || !(header.displayWindow() == window)) {
    return "raw data whose data window is not its whole picture from (0, 0)";
  }
  // The sides must divide by the samples per side: 1920 x 1080 at 3 samples is 640 x 360 whole
  // pixels, but 1000 wide at 3 is refused. The bound on the product also limits the memory
  // read_raw asks for afterwards.
  if (width < 1 || height < 1 || width * height > MAX_PIXELS || width % samples->value() != 0 ||
      height % samples->value() != 0) {
    return "raw data of " + std::to_string(width) + " x " + std::to_string(height) +
           " samples, not whole pixels of at most " + std::to_string(MAX_PIXELS) + " samples";
  }
  for (const auto& [name, type] : {std::pair{"count", Imf::UINT}, {"smooth", Imf::FLOAT}, {"distance", Imf::FLOAT}}) {
    const Imf::Channel* channel = header.channels().findChannel(name);
    if (channel == nullptr) return std::string("raw data without its ") + name + " channel";
    // A channel sampled more thinly than 1 x 1 would not have a value for each element of the
    // arrays read_raw fills.
    if (channel->type != type || channel->xSampling != 1 || channel->ySampling != 1) {
      return std::string("raw data whose ") + name + " channel is not of its type";
    }
  }
  // raw is filled in only after all the checks, so a refused header leaves it as it was.
  raw.width = static_cast<int>(width);
  raw.height = static_cast<int>(height);
  raw.samples = samples->value();
  raw.limit = limit->value();
  raw.colour_turn = turn->value();
  // The view is optional: a file without it is accepted with an empty text.
  const auto* view = attribute<Imf::StringAttribute>(header, VIEW_ATTRIBUTE);
  raw.view = view ? view->value() : "";
  return "";
}

}  // namespace

RawPicture raw_picture(const ReelView& view, int width, int height, int samples, int threads,
                       std::atomic<long>* rows_done) {
  RawPicture raw;
  raw.samples = std::max(samples, 1);
  // From here on the sizes count samples: 640 pixels at 3 samples per side become 1920. Negative
  // sizes become 0 and give a picture without samples whose other fields are still set.
  raw.width = std::max(width, 0) * raw.samples;
  raw.height = std::max(height, 0) * raw.samples;
  raw.limit = effective_limit(view.limit);
  raw.colour_turn = view.colour_turn;
  raw.view = view_text(view);
  const std::size_t w = static_cast<std::size_t>(raw.width), h = static_cast<std::size_t>(raw.height);
  // Zero is already the right value for the points inside, so the loop below writes only those
  // that escape.
  raw.count.assign(w * h, 0);
  raw.smooth.assign(w * h, 0.0f);
  raw.distance.assign(w * h, 0.0f);
  if (w == 0 || h == 0) return raw;

  const SampleGrid grid = sample_grid(view, raw.width, raw.height, 0, h);
  const std::vector<Extended>& columns = grid.columns;
  const std::vector<Extended>& rows = grid.rows;
  const PointInputs in{view.param_re, view.param_im, view.limit};
  const Extended unit = grid.map.x_step;
  // Each call writes only its own row's stretch of the three arrays, from row to row + w - 1, so
  // the threads need no lock between them. The batch buffers are made anew in each call for the
  // same reason.
  share_out(static_cast<long>(h), threads, [&](long r) {
    const std::size_t row = static_cast<std::size_t>(r) * w;
    const Extended y = rows[static_cast<std::size_t>(r)];
    // The explorer's kernel first, in batches: the points it finds inside
    // (most of the work where the limit is high) stay 0; only the escaping
    // ones are followed again with their derivative.
    std::vector<BatchPoint> points(w);
    std::vector<PointOutcome> outcomes(w);
    for (std::size_t k = 0; k < w; ++k) set_point(points[k], columns[k], y);
    point_outcomes(in, points, outcomes);
    for (std::size_t k = 0; k < w; ++k) {
      if (outcomes[k].counter == 0) continue;
      const EscapeRecord record = escaping_record(in, columns[k], y, unit);
      raw.count[row + k] = record.count;
      // The second pass may itself find no escape; the smooth part and the distance then stay 0,
      // in keeping with the count.
      if (record.count != 0) {
        // Only the difference from the whole count is stored: a smooth count of 1234.25 at count
        // 1234 is kept as 0.25. A float holds such a small number more finely than the full sum,
        // and a reader adds the count back.
        raw.smooth[row + k] = static_cast<float>(smooth_count(record.mu) - record.count);
        raw.distance[row + k] = static_cast<float>(record.distance);
      }
    }
    // Counts rows of samples, so 360 pixel rows at 3 samples add up to 1080. Relaxed order is
    // enough for a counter that hands over no other data.
    if (rows_done) rows_done->fetch_add(1, std::memory_order_relaxed);
  });
  return raw;
}

std::vector<std::uint8_t> raw_colour_indices(const RawPicture& raw) {
  std::vector<std::uint8_t> indices(raw.count.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint32_t count = raw.count[i];
    // The cast keeps the value modulo 256: limit 1000, count 10 and turn 5 give 995, which is
    // entry 227. Entry 0 is not reserved for the points inside, as an escaping count can wrap
    // round to it.
    indices[i] = count == 0 ? 0 : static_cast<std::uint8_t>(raw.limit - count + raw.colour_turn);
  }
  return indices;
}

std::string encode_raw(const RawPicture& raw, int threads) {
  // ZIP compression loses nothing, so counts and floats come back bit for bit.
  Imf::Header header(raw.width, raw.height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
  header.channels().insert("count", Imf::Channel(Imf::UINT));
  header.channels().insert("smooth", Imf::Channel(Imf::FLOAT));
  header.channels().insert("distance", Imf::Channel(Imf::FLOAT));
  header.insert(LAYOUT_ATTRIBUTE, Imf::IntAttribute(RAW_LAYOUT_VERSION));
  header.insert(SAMPLES_ATTRIBUTE, Imf::IntAttribute(raw.samples));
  header.insert(LIMIT_ATTRIBUTE, Imf::IntAttribute(static_cast<int>(raw.limit)));
  header.insert(TURN_ATTRIBUTE, Imf::IntAttribute(raw.colour_turn));
  header.insert(VIEW_ATTRIBUTE, Imf::StringAttribute(raw.view));
  const std::size_t w = static_cast<std::size_t>(raw.width);
  // The library finds a sample at base + y * row stride + x * sample stride. The plain start of
  // each array serves as base because the data window begins at (0, 0), and each array must hold
  // width x height values.
  Imf::FrameBuffer buffer;
  // The slices are only read from while writing.
  buffer.insert("count", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(const_cast<std::uint32_t*>(raw.count.data())),
                                    sizeof(std::uint32_t), sizeof(std::uint32_t) * w));
  buffer.insert("smooth", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(raw.smooth.data())),
                                     sizeof(float), sizeof(float) * w));
  buffer.insert("distance", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(raw.distance.data())),
                                       sizeof(float), sizeof(float) * w));
  MemoryOutput out;
  {
    // The library's pool of threads is its own, shared by every file.
    const int wanted = std::max(threads, 1);
    static std::mutex pool_lock;
    {
      std::lock_guard lock(pool_lock);
      // The pool is only ever enlarged: after a call with 8 threads, one with 2 leaves it at 8.
      // The lock keeps two encoders from comparing and setting at the same time, which could let
      // the smaller number win.
      if (Imf::globalThreadCount() < wanted) Imf::setGlobalThreadCount(wanted);
    }
    Imf::OutputFile file(out, header, wanted);
    file.setFrameBuffer(buffer);
    file.writePixels(raw.height);
  }
  // Must come after the block above: the file's destructor completes the offset table, and bytes
  // taken earlier would lack it.
  return out.take();
}

// The whole file is encoded before the path is touched, so a failure in the library leaves
// whatever stands there as it was.
Outcome write_raw(const std::string& path, const RawPicture& raw, int threads) {
  std::string bytes;
  try {
    bytes = encode_raw(raw, threads);
  } catch (const std::exception& e) {
    return Outcome::failed("cannot make " + path + ": " + e.what());
  }
  return replace_file(path, bytes);
}

// With header_only the sizes and settings are filled in, but the three arrays stay as they were
// and the counts are not checked. After a failure raw may be partly filled and is not to be used.
Outcome read_raw(const std::string& path, RawPicture& raw, bool header_only) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return Outcome::failed("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return Outcome::failed("cannot read " + path + ": not a file");
  try {
    Imf::InputFile file(path.c_str());
    // Comes before any allocation, since the array sizes below are taken from the header.
    if (const std::string problem = header_problem(file.header(), raw); !problem.empty()) {
      return Outcome::failed(path + " is " + problem);
    }
    if (!file.isComplete()) return Outcome::failed("cannot read " + path + ": the file ends early");
    if (header_only) {
      // A file cut short loses its last rows first: they are read into one
      // row's room.
      std::vector<std::uint32_t> row(static_cast<std::size_t>(raw.width));
      Imf::FrameBuffer last;
      // The row stride of 0 puts row height - 1 at the start of the buffer; with a real stride the
      // library would write far beyond this single row. The channels not named here are skipped.
      last.insert("count", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(row.data()), sizeof(std::uint32_t), 0));
      file.setFrameBuffer(last);
      file.readPixels(raw.height - 1, raw.height - 1);
      return Outcome{};
    }
    const std::size_t w = static_cast<std::size_t>(raw.width), h = static_cast<std::size_t>(raw.height);
    raw.count.assign(w * h, 0);
    raw.smooth.assign(w * h, 0.0f);
    raw.distance.assign(w * h, 0.0f);
    Imf::FrameBuffer buffer;
    buffer.insert("count", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(raw.count.data()), sizeof(std::uint32_t),
                                      sizeof(std::uint32_t) * w));
    buffer.insert("smooth",
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(raw.smooth.data()), sizeof(float), sizeof(float) * w));
    buffer.insert("distance", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(raw.distance.data()), sizeof(float),
                                         sizeof(float) * w));
    file.setFrameBuffer(buffer);
    file.readPixels(0, raw.height - 1);
  } catch (const std::exception& e) {
    return Outcome::failed("cannot read " + path + ": " + e.what());
  }
  // A count past the limit would make no colour of the explorer's.
  for (const std::uint32_t count : raw.count) {
    // The highest count allowed is limit - 1, which keeps limit - count at 1 or more in
    // raw_colour_indices.
    if (count >= static_cast<std::uint32_t>(raw.limit)) {
      return Outcome::failed(path + " is raw data with an iteration count past its limit");
    }
  }
  return Outcome{};
}

// "frame.png" becomes "frame.exr". The ending is compared exactly, so "frame.PNG" keeps it and
// becomes "frame.PNG.exr".
std::string raw_file_name(const std::string& picture_name) {
  const std::string png = ".png";
  if (picture_name.size() >= png.size() &&
      picture_name.compare(picture_name.size() - png.size(), png.size(), png) == 0) {
    return picture_name.substr(0, picture_name.size() - png.size()) + ".exr";
  }
  return picture_name + ".exr";
}
