/*
 * Encodes and decodes 8-bit PNG pictures through libpng. encode_png and encode_rgb_png make a
 * whole file in memory, PngRows writes one to a descriptor row by row, and PngRowReader reads one
 * back the same way. libpng reports an error by calling on_png_error, which keeps the message and
 * jumps back into the small function that made the libpng call; that returns false and its caller
 * builds the error text. Rows go in the order start, write_rows, finish, or open, read_row,
 * finish, and once an error is set the later row and finish calls return false at once.
 */
#include "formats/png_image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/write_all.h"

// libpng's last error message. The states of PngRows and PngRowReader hold
// one, and a class of the header may not hold a type of this file's
// anonymous namespace (where a unity build joins the files, GCC says so).
namespace png_image_detail {
struct ErrorText {
  char text[200];
};
}  // namespace png_image_detail
using png_image_detail::ErrorText;

namespace {

struct Output {
  std::string bytes;
  bool out_of_memory = false;
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  // An exception must not travel through libpng's C frames, so it is caught here and turned into a
  // flag. png_error is called only after the handler has ended, because its longjmp would
  // otherwise leave the caught exception unfinished.
  try {
    out->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    out->out_of_memory = true;
  }
  if (out->out_of_memory) png_error(png, "out of memory");
}

// Output goes to an Output or a State, not a stream. With a null flush function libpng would fall
// back on its own, which takes the I/O pointer for a FILE.
void flush_nothing(png_structp) {}

// libpng requires that this does not return. The message is copied into a fixed buffer, which
// needs no allocation, and is cut to 199 characters; strncpy adds no terminator to a text that
// fills its space, hence the explicit one.
void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::strncpy(error->text, message, sizeof error->text - 1);
  error->text[sizeof error->text - 1] = '\0';
  png_longjmp(png, 1);
}

// Warnings are dropped: they neither stop the work nor reach the error text.
void on_png_warning(png_structp, png_const_charp) {}

// All of libpng's work, in a frame that holds no C++ object, so that its
// error return by longjmp skips no destructor.
bool write_png(png_structp png, png_infop info, Output* out, const std::uint8_t* indices, int width, int height,
               const png_color* colours, const PixelShape* shape) {
  // setjmp gives 0 when called and 1 when on_png_error jumps back, so the false return is the
  // error path. It has to come before the first call below that can fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  // Indexed pictures compress best unfiltered; a middle level keeps the
  // encoder far behind the renderer in cost.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // The header has to be set first, as libpng checks the palette against its colour type, and both
  // have to be in place before png_write_info.
  png_set_PLTE(png, info, colours, 256);
  // pHYs counts pixels per unit: a pixel w wide and h high is h across, w down.
  if (shape != nullptr) png_set_pHYs(png, info, shape->height, shape->width, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r) {
    // Multiplied as size_t: row 50000 of a picture 50000 wide would start at byte 2500000000, past
    // a 32-bit int.
    png_write_row(png, indices + static_cast<std::size_t>(r) * static_cast<std::size_t>(width));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string encode_png(std::span<const std::uint8_t> indices, int width, int height, const RgbPalette& palette,
                       std::string& error, std::optional<PixelShape> pixel_shape) {
  if (const char* refusal = indexed_png_refusal(indices, width, height, pixel_shape)) {
    error = refusal;
    return {};
  }
  png_color colours[256];
  // The palette is flat, three bytes to a colour: colour 2 takes bytes 6, 7 and 8.
  for (int i = 0; i < 256; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};

  // It lives in this frame, so the message is still there after the libpng structures are
  // destroyed.
  ErrorText error_text{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_text, on_png_error, on_png_warning);
  if (png == nullptr) {
    error = "cannot start the PNG encoder";
    return {};
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG encoder";
    return {};
  }
  Output out;
  // Only a first guess that spares early regrowth: 2073600 indices reserve 522496 bytes, and
  // append_bytes grows the string past that where needed.
  out.bytes.reserve(indices.size() / 4 + 4096);
  const bool ok =
      write_png(png, info, &out, indices.data(), width, height, colours, pixel_shape ? &*pixel_shape : nullptr);
  // Reached on success and on error alike, since write_png returns either way.
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    error = std::string("PNG encoding failed: ") + error_text.text;
    return {};
  }
  // bytes is a member of a local, which a plain return would copy; the move hands the buffer over.
  return std::move(out.bytes);
}

// Uses libpng's simplified interface, which reports errors through its return value and
// image.message, so no setjmp is needed. rgb must hold width * height * 3 bytes, rows without
// padding.
std::string encode_rgb_png(const std::vector<std::uint8_t>& rgb, int width, int height, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // libpng's fast setting: on our frames about 2.5 times quicker, and no
  // larger (a deep frame came out 3 % smaller than with the default).
  image.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the most the picture can take, rather than a
  // pass to learn the size and another to write.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string png(size, '\0');
  // size goes in as the room in the buffer and comes back as the bytes written, to which the
  // string is then cut. The first 0 asks for no conversion to 8 bits, the second for rows that
  // follow each other directly.
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    return {};
  }
  png.resize(size);
  return png;
}

// --- PNG files written by rows ---------------------------------------------------

struct PngRows::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  int write_error = 0;
  std::uint32_t width = 0, height = 0, rows_left = 0;
  std::size_t row_bytes = 0;
  ErrorText text{};
};

namespace {

void write_to_fd(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngRows::State*>(png_get_io_ptr(png));
  // A failed write becomes a libpng error carrying the system's message, so it takes the same way
  // back as an encoding error.
  if (const int error = write_all(state->fd, data, length); error != 0) {
    state->write_error = error;
    png_error(png, std::strerror(error));
  }
}

// Each of libpng's steps in a frame of its own that holds no C++ object (its
// errors return by longjmp).
bool start_rows(PngRows::State* s, bool indexed, const png_color* colours, const PngRows::Label* label) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, s, write_to_fd, flush_nothing);
  // libpng refuses widths and heights past a million unless told otherwise;
  // PNG itself allows 2^31 - 1.
  png_set_user_limits(s->png, 0x7FFFFFFFu, 0x7FFFFFFFu);
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(s->png, indexed ? 6 : 3);
  png_set_IHDR(s->png, s->info, s->width, s->height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (indexed) {
    png_set_PLTE(s->png, s->info, colours, 256);
  } else {
    png_set_sRGB(s->png, s->info, PNG_sRGB_INTENT_PERCEPTUAL);
  }
  if (label != nullptr) {
    // The pointers in png_text are not const, but png_set_text copies the strings, so the label
    // need not outlive this call. Set before png_write_info, the text lands ahead of the pixels,
    // where PngRowReader looks for it.
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(label->keyword.c_str());
    text.text = const_cast<char*>(label->text.c_str());
    text.text_length = label->text.size();
    png_set_text(s->png, s->info, &text, 1);
  }
  png_write_info(s->png, s->info);
  return true;
}

bool write_some_rows(PngRows::State* s, const std::uint8_t* rows, std::size_t count) {
  // Set anew in each step: the jump buffer filled by start_rows died when that function returned,
  // and jumping to it would be undefined.
  if (setjmp(png_jmpbuf(s->png))) return false;
  for (std::size_t r = 0; r < count; ++r) png_write_row(s->png, rows + r * s->row_bytes);
  return true;
}

bool end_rows(PngRows::State* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, s->info);
  return true;
}

}  // namespace

PngRows::~PngRows() {
  // State exists as soon as start gets past its checks, so a start that failed later is cleaned up
  // here too. libpng accepts a null png or info.
  if (state_ == nullptr) return;
  png_destroy_write_struct(&state_->png, &state_->info);
  delete state_;
}

bool PngRows::start(int fd, std::uint32_t width, std::uint32_t height, Kind kind, const RgbPalette* palette,
                    const Label* label) {
  if (state_ != nullptr || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
      (kind == Kind::INDEXED && palette == nullptr)) {
    error_ = "picture of a size PNG cannot hold";
    return false;
  }
  state_ = new State;
  state_->fd = fd;
  state_->width = width;
  state_->height = height;
  state_->rows_left = height;
  // A row 1920 pixels wide takes 5760 bytes as RGB and 1920 as indices; write_some_rows steps
  // through the caller's buffer by this amount.
  state_->row_bytes = static_cast<std::size_t>(width) * (kind == Kind::RGB ? 3 : 1);
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_->text, on_png_error, on_png_warning);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr) {
    error_ = "cannot start the PNG encoder";
    return false;
  }
  // Left unfilled without a palette, which does no harm: start_rows reads it only for indexed
  // pictures, and those were refused above if the palette is null.
  png_color colours[256];
  if (palette != nullptr) {
    for (int i = 0; i < 256; ++i) colours[i] = {(*palette)[i * 3], (*palette)[i * 3 + 1], (*palette)[i * 3 + 2]};
  }
  if (!start_rows(state_, kind == Kind::INDEXED, colours, label)) {
    error_ = std::string("PNG encoding failed: ") + state_->text.text;
    return false;
  }
  return true;
}

bool PngRows::write_rows(const std::uint8_t* rows, std::size_t count) {
  if (!error_.empty() || state_ == nullptr) return false;
  // Checked before any row is written: with 80 rows left, a call with 100 writes none of them. It
  // also means that count fits the 32 bits it is cast to below.
  if (count > state_->rows_left) {
    error_ = "more rows than the picture has";
    return false;
  }
  if (!write_some_rows(state_, rows, count)) {
    error_ = std::string("PNG encoding failed: ") + state_->text.text;
    return false;
  }
  state_->rows_left -= static_cast<std::uint32_t>(count);
  return true;
}

bool PngRows::finish() {
  if (!error_.empty() || state_ == nullptr) return false;
  // Closing a picture that lacks rows would leave a broken file, so all of them must have been
  // written by now.
  if (state_->rows_left != 0) {
    error_ = "the picture ends before its last row";
    return false;
  }
  if (!end_rows(state_)) {
    error_ = std::string("PNG encoding failed: ") + state_->text.text;
    return false;
  }
  return true;
}

// --- PNG files read by rows ------------------------------------------------------

struct PngRowReader::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  RgbPalette palette{};
  std::vector<std::pair<std::string, std::string>> texts;  // the header's text chunks
  ErrorText text{};
};

namespace {

bool read_head(PngRowReader::State* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_init_io(s->png, s->file);
  png_set_user_limits(s->png, 0x7FFFFFFFu, 0x7FFFFFFFu);
  // Reads up to the start of the pixel data, so the size, palette and text chunks that stand
  // before it are known afterwards.
  png_read_info(s->png, s->info);
  png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->depth, &s->colour_type, &s->interlace, nullptr, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  if (s->colour_type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(s->png, s->info, &colours, &count) != 0) {
    // A file may hold fewer than 256 colours: 16 of them fill the first 48 bytes, and the rest
    // keep their initial values.
    for (int i = 0; i < count && i < 256; ++i) {
      s->palette[i * 3] = colours[i].red;
      s->palette[i * 3 + 1] = colours[i].green;
      s->palette[i * 3 + 2] = colours[i].blue;
    }
  }
  return true;
}

// The header's text chunks, once it is read (nothing here longjmps).
void keep_texts(PngRowReader::State* s) {
  png_textp texts = nullptr;
  // Kept apart from read_head because it builds strings, which a longjmp out of that frame could
  // skip destroying.
  const int count = png_get_text(s->png, s->info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    if (texts[i].key == nullptr || texts[i].text == nullptr) continue;
    s->texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
  }
}

// Why a read failed: a file cut short says so rather than libpng's "Read
// Error".
std::string decoding_failure(const PngRowReader::State* s, const char* cut_short) {
  if (std::feof(s->file) != 0) return cut_short;
  return std::string("PNG decoding failed: ") + s->text.text;
}

bool read_one_row(PngRowReader::State* s, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  // row needs room for one whole row: width bytes when indexed, three times that for RGB.
  png_read_row(s->png, row, nullptr);
  return true;
}

bool read_end(PngRowReader::State* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  // The null info means that whatever follows the pixels is read but not kept, so text() finds
  // only chunks from the header.
  png_read_end(s->png, nullptr);
  return true;
}

}  // namespace

PngRowReader::~PngRowReader() {
  if (state_ == nullptr) return;
  // The decoder goes before the stream that it reads from. fclose then closes the duplicate
  // descriptor, and the caller's stays open.
  png_destroy_read_struct(&state_->png, &state_->info, nullptr);
  if (state_->file != nullptr) std::fclose(state_->file);
  delete state_;
}

bool PngRowReader::open(int fd) {
  // A reader opens one file in its life; a second call changes nothing.
  if (state_ != nullptr) return false;
  state_ = new State;
  // A descriptor of its own, so that closing the stream leaves the caller's.
  const int own = dup(fd);
  // The stream now owns the duplicate. Both descriptors share one file position, so reading starts
  // where the caller's stands and moves it along.
  if (own >= 0) state_->file = fdopen(own, "rb");
  if (state_->file == nullptr) {
    if (own >= 0) close(own);
    error_ = std::strerror(errno);
    return false;
  }
  state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_->text, on_png_error, on_png_warning);
  if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr) {
    error_ = "cannot start the PNG decoder";
    return false;
  }
  if (!read_head(state_)) {
    error_ = std::feof(state_->file) != 0 ? std::string("the file ends early, within its header")
                                          : std::string("not a PNG that can be read: ") + state_->text.text;
    return false;
  }
  keep_texts(state_);
  // These limits give each row a fixed size and a single pass. At a depth of 4, say, one byte
  // would hold two pixels, and an interlaced picture would need several passes over its rows.
  if (state_->depth != 8 || state_->interlace != PNG_INTERLACE_NONE ||
      (state_->colour_type != PNG_COLOR_TYPE_PALETTE && state_->colour_type != PNG_COLOR_TYPE_RGB)) {
    error_ = "not an 8-bit indexed or RGB PNG without interlacing, as this program writes";
    return false;
  }
  return true;
}

std::uint32_t PngRowReader::width() const { return state_ ? state_->width : 0; }
std::uint32_t PngRowReader::height() const { return state_ ? state_->height : 0; }
bool PngRowReader::indexed() const { return state_ && state_->colour_type == PNG_COLOR_TYPE_PALETTE; }
const RgbPalette& PngRowReader::palette() const {
  // Gives the reference something lasting to refer to before a file is opened. An RGB picture
  // returns its state's palette, which read_head left unfilled.
  static const RgbPalette none{};
  return state_ ? state_->palette : none;
}

std::optional<std::string> PngRowReader::text(const std::string& keyword) const {
  if (state_ == nullptr) return std::nullopt;
  for (const auto& [key, text] : state_->texts) {
    // When a keyword occurs more than once, the first chunk in the file wins.
    if (key == keyword) return text;
  }
  return std::nullopt;
}

// Meant to be called height() times, from the top row down, before finish.
bool PngRowReader::read_row(std::uint8_t* row) {
  if (!error_.empty() || state_ == nullptr) return false;
  if (!read_one_row(state_, row)) {
    error_ = decoding_failure(state_, "the file ends early, before its last row");
    return false;
  }
  return true;
}

bool PngRowReader::finish() {
  if (!error_.empty() || state_ == nullptr) return false;
  // Reading on to the closing chunk finds a file that was cut after its pixels, which the rows
  // alone would not show.
  if (!read_end(state_)) {
    error_ = decoding_failure(state_, "the file ends early, after its last row");
    return false;
  }
  return true;
}
