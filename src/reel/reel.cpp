#include "reel/reel.h"
#include "zoomreel_version.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/picture.h"
#include "reel/png_image.h"

namespace {

constexpr const char* PROGRAM = "zoomreel-render";
constexpr int MAX_SIDE = 16384;
constexpr long MAX_PIXELS = 1L << 28;
constexpr long MAX_FRAMES = 1000000;
constexpr long MAX_SEQUENCE = 10000000;

void report(const std::string& message) { std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str()); }

std::optional<long> parse_whole(const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

int digits_of(long value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

int frame_digits(bool stills, long total) { return std::max(stills ? 4 : 5, digits_of(total)); }

// --- progress ----------------------------------------------------------------

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// A bar on standard error, redrawn a few times a second by a thread of its
// own while the pictures are made; nothing at all when standard error is not
// a terminal (a log file or a batch job's output).
class ProgressBar {
 public:
  ProgressBar(bool shown, long total, int rows) : shown_(shown), total_(total), rows_(rows) {
    if (!shown_) return;
    start_ = std::chrono::steady_clock::now();
    ticker_ = std::thread([this] { tick(); });
  }
  ~ProgressBar() { finish(); }

  std::atomic<long>& rows_done() { return rows_done_; }
  void frame_done() {
    frames_done_.fetch_add(1, std::memory_order_relaxed);
    rows_done_.store(0, std::memory_order_relaxed);
  }
  void finish() {
    if (!ticker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    draw();
    std::fputc('\n', stderr);
  }

 private:
  void tick() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      draw();
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
    }
  }
  void draw() {
    constexpr int BAR = 30;
    const long done = frames_done_.load(std::memory_order_relaxed);
    double fraction = (done + std::min(1.0, static_cast<double>(rows_done_.load()) / rows_)) / total_;
    if (done >= total_) fraction = 1.0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string bar(BAR, '-');
    for (int i = 0; i < static_cast<int>(fraction * BAR); ++i) bar[i] = '#';
    std::string left = "--:-- left";
    if (done >= total_) {
      left = clock_text(elapsed) + " taken";
    } else if (fraction > 0.0) {
      left = clock_text(elapsed * (1.0 - fraction) / fraction) + " left";
    }
    std::fprintf(stderr, "\r%ld/%ld frames [%s] %3d%%  %s   ", std::min(done, total_), total_, bar.c_str(),
                 static_cast<int>(fraction * 100.0), left.c_str());
    std::fflush(stderr);
  }

  bool shown_;
  long total_;
  int rows_;
  std::atomic<long> frames_done_{0};
  std::atomic<long> rows_done_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};

// --- writing the pictures ---------------------------------------------------

// Encodes and writes pictures on a thread of its own, so that the next
// picture is rendered meanwhile. It holds at most one picture waiting; the
// first failure is kept and ends the run.
class PictureWriter {
 public:
  PictureWriter(int width, int height) : width_(width), height_(height), palette_(palette_8bit()) {
    thread_ = std::thread([this] { run(); });
  }
  ~PictureWriter() { close(); }

  // False once a write has failed.
  bool put(std::string path, std::vector<std::uint8_t> picture) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ || !error_.empty(); });
    if (!error_.empty()) return false;
    pending_ = true;
    path_ = std::move(path);
    picture_ = std::move(picture);
    changed_.notify_all();
    return true;
  }
  // Waits for the last picture; the first failure's message, or empty.
  std::string close() {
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

 private:
  void run() {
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

  int width_, height_;
  std::array<std::uint8_t, 768> palette_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false, closing_ = false;
  std::string path_;
  std::vector<std::uint8_t> picture_;
  std::string error_;
  std::thread thread_;
};

// --- ffmpeg ------------------------------------------------------------------

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const auto colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// A file name as ffmpeg must be given it: through its file protocol, so that
// a name with a colon or a leading dash is never taken for a protocol or an
// option.
std::string ffmpeg_file(const std::string& path) { return "file:" + path; }

// The numbered-frames pattern for ffmpeg: '%' in the directory doubled, so
// that only our own %0Nd is a field.
std::string ffmpeg_pattern(const std::string& dir, int digits) {
  std::string escaped;
  for (char c : dir) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return join_path(escaped, "frame-%0" + std::to_string(digits) + "d.png");
}

int assemble_video(const ReelOptions& options, long total) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", options.force ? "-y" : "-n",
      "-framerate", std::to_string(options.fps), "-start_number", "1",
      "-i", ffmpeg_file(ffmpeg_pattern(options.out_dir, frame_digits(false, total))),
      "-frames:v", std::to_string(total), "-pix_fmt", "yuv420p", ffmpeg_file(options.video)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    report(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    return EXIT_REEL_FAILED;
  }
  if (child == 0) {
    execvp("ffmpeg", argv.data());
    const char* message = "zoomreel-render: cannot run ffmpeg\n";
    if (write(STDERR_FILENO, message, std::strlen(message)) < 0) {
      // nothing more can be said
    }
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      report(std::string("lost track of ffmpeg: ") + std::strerror(errno));
      return EXIT_REEL_FAILED;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    report("ffmpeg could not make " + options.video + " (the frames are in " + options.out_dir + ")");
    return EXIT_REEL_FAILED;
  }
  return 0;
}

// --- the run -------------------------------------------------------------------

int write_map(const ReelOptions& options) {
  const std::string path = join_path(directory_of(options.parameter_file), COLOUR_MAP_FILE);
  const FileResult result = write_colour_map(path, options.force);
  if (!result.ok) {
    report(result.message);
    return EXIT_REEL_FAILED;
  }
  std::printf("wrote %s\n", path.c_str());
  return 0;
}

}  // namespace

std::string reel_usage(const std::string& program) {
  return "Usage: " + program + " [options] FILE.par\n"
         "Renders the keyframe entries of a ZoomReel parameter file (the \"d\" key of the\n"
         "explorer appends them to zoomreel.par) with the explorer's colours.\n"
         "\n"
         "  --size WxH       picture size in pixels (default 1280x960); a shape other than\n"
         "                   the entries' keeps each centre and widens the shorter side\n"
         "  --frames N       a zoom animation, N frames from each keyframe to the next\n"
         "                   (both included, N >= 2), written as frame-00001.png ...;\n"
         "                   without it each keyframe is one still, keyframe-0001.png ...\n"
         "  --range A:B      render only pictures A to B (from 1, both included) of the\n"
         "                   sequence; each is the same as in a full run, so separate\n"
         "                   jobs can share one animation (B past the end stops at the end)\n"
         "  --out DIR        directory for the pictures (default: the current directory;\n"
         "                   created when missing)\n"
         "  --video FILE     assemble the frames into a video (e.g. FILE.mp4) with ffmpeg,\n"
         "                   which must be on the PATH; needs --frames, no --range, and an\n"
         "                   even width and height\n"
         "  --fps N          frames per second of the video (default 30)\n"
         "  --write-map      write the explorer's palette as zoomreel.map (256 lines\n"
         "                   \"R G B\", 0 to 255) beside FILE.par and do nothing else\n"
         "  --force          let --write-map replace an existing map and --video an\n"
         "                   existing video\n"
         "  --threads N      threads to render with (default: one per core)\n"
         "  --quiet          no progress bar (it is shown only on a terminal anyway)\n"
         "  --help           this text\n"
         "  --version        the program's name and version\n"
         "\n"
         "Exit status: 0 done, 1 a picture, the map or the video could not be made,\n"
         "2 bad options or an unreadable parameter file or one without entries.\n";
}

std::optional<ReelOptions> parse_reel_options(const std::vector<std::string>& args, std::string& error) {
  ReelOptions options;
  std::vector<std::string> files;
  bool options_end = false;
  bool frames_given = false, size_given = false, out_given = false, fps_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto flag = [&](bool& field) {
      if (inline_value) {
        error = arg + " takes no value";
        return false;
      }
      field = true;
      return true;
    };
    const auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };

    if (arg == "--help" || arg == "-h") {
      if (!flag(options.help)) return std::nullopt;
    } else if (arg == "--version") {
      if (!flag(options.version)) return std::nullopt;
    } else if (arg == "--write-map") {
      if (!flag(options.write_map)) return std::nullopt;
    } else if (arg == "--force") {
      if (!flag(options.force)) return std::nullopt;
    } else if (arg == "--quiet") {
      if (!flag(options.quiet)) return std::nullopt;
    } else if (arg == "--size") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto x = text->find_first_of("xX");
      const auto w = x == std::string::npos ? std::nullopt : parse_whole(text->substr(0, x), 1, MAX_SIDE);
      const auto h = x == std::string::npos ? std::nullopt : parse_whole(text->substr(x + 1), 1, MAX_SIDE);
      if (!w || !h || *w * *h > MAX_PIXELS) {
        error = "--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(MAX_SIDE) + ", not \"" + *text + "\"";
        return std::nullopt;
      }
      options.width = static_cast<int>(*w);
      options.height = static_cast<int>(*h);
      size_given = true;
    } else if (arg == "--frames") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = parse_whole(*text, 2, MAX_FRAMES);
      if (!n) {
        error = "--frames wants a whole number from 2 to " + std::to_string(MAX_FRAMES) + ", not \"" + *text + "\"";
        return std::nullopt;
      }
      options.frames = *n;
      frames_given = true;
    } else if (arg == "--range") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto colon = text->find(':');
      const auto a = colon == std::string::npos ? std::nullopt : parse_whole(text->substr(0, colon), 1, MAX_SEQUENCE);
      const auto b = colon == std::string::npos ? std::nullopt : parse_whole(text->substr(colon + 1), 1, MAX_SEQUENCE);
      if (!a || !b || *b < *a) {
        error = "--range wants FIRST:LAST, whole numbers from 1 with FIRST <= LAST, not \"" + *text + "\"";
        return std::nullopt;
      }
      options.range = true;
      options.range_first = *a;
      options.range_last = *b;
    } else if (arg == "--out") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (text->empty()) {
        error = "--out wants a directory";
        return std::nullopt;
      }
      options.out_dir = *text;
      out_given = true;
    } else if (arg == "--video") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (text->empty()) {
        error = "--video wants a file name";
        return std::nullopt;
      }
      options.video = *text;
    } else if (arg == "--fps") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = parse_whole(*text, 1, 240);
      if (!n) {
        error = "--fps wants a whole number from 1 to 240, not \"" + *text + "\"";
        return std::nullopt;
      }
      options.fps = static_cast<int>(*n);
      fps_given = true;
    } else if (arg == "--threads") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = parse_whole(*text, 1, 1024);
      if (!n) {
        error = "--threads wants a whole number from 1 to 1024, not \"" + *text + "\"";
        return std::nullopt;
      }
      options.threads = static_cast<int>(*n);
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (options.help || options.version) return options;

  if (files.size() != 1) {
    error = files.empty() ? "no parameter file given" : "one parameter file only, not " + std::to_string(files.size());
    return std::nullopt;
  }
  options.parameter_file = files[0];
  if (options.write_map &&
      (frames_given || size_given || out_given || options.range || !options.video.empty() || fps_given)) {
    error = "--write-map writes only the colour map; render in a run without it";
    return std::nullopt;
  }
  if (!options.video.empty()) {
    if (!frames_given) {
      error = "--video needs --frames";
      return std::nullopt;
    }
    if (options.range) {
      error = "--video assembles the whole animation and cannot be combined with --range";
      return std::nullopt;
    }
    if (options.width % 2 != 0 || options.height % 2 != 0) {
      error = "--video needs an even width and height";
      return std::nullopt;
    }
  } else if (fps_given) {
    error = "--fps is for --video";
    return std::nullopt;
  }
  return options;
}

long sequence_length(long keyframes, long frames) {
  if (keyframes <= 0) return 0;
  if (frames == 0) return keyframes;
  return (keyframes - 1) * (frames - 1) + 1;
}

ReelView sequence_view(const std::vector<ReelView>& keys, long frames, long index) {
  if (frames == 0 || keys.size() == 1) return keys[static_cast<std::size_t>(index - 1)];
  const long steps = frames - 1;
  const long position = index - 1;
  long segment = position / steps;
  if (segment >= static_cast<long>(keys.size()) - 1) segment = static_cast<long>(keys.size()) - 2;
  const long within = position - segment * steps;
  return interpolate_views(keys[static_cast<std::size_t>(segment)], keys[static_cast<std::size_t>(segment + 1)],
                           static_cast<double>(within) / static_cast<double>(steps));
}

std::string sequence_file_name(bool stills, long index, long total) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%0*ld.png", stills ? "keyframe" : "frame", frame_digits(stills, total), index);
  return name;
}

int run_reel(const std::vector<std::string>& args) {
  std::string error;
  const auto parsed = parse_reel_options(args, error);
  if (!parsed) {
    report(error);
    std::fprintf(stderr, "Try '%s --help' for the options.\n", PROGRAM);
    return EXIT_REEL_USAGE;
  }
  ReelOptions options = *parsed;
  if (options.help) {
    std::fputs(reel_usage(PROGRAM).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", PROGRAM, ZOOMREEL_VERSION);
    return 0;
  }

  std::string text;
  if (const FileResult read = read_whole_file(options.parameter_file, text); !read.ok) {
    report(read.message);
    return EXIT_REEL_USAGE;
  }
  if (options.write_map) return write_map(options);

  const KeyframeFile file = parse_keyframes(text);
  for (const auto& problem : file.problems) {
    std::fprintf(stderr, "%s: %s:%d: %s; skipped\n", PROGRAM, options.parameter_file.c_str(), problem.line,
                 problem.message.c_str());
  }
  if (file.keyframes.empty()) {
    report("no keyframe entries in " + options.parameter_file);
    return EXIT_REEL_USAGE;
  }
  if (options.frames > 0 && file.keyframes.size() < 2) {
    report("an animation needs two keyframes or more; " + options.parameter_file + " has one");
    return EXIT_REEL_USAGE;
  }

  const bool stills = options.frames == 0;
  const long total = sequence_length(static_cast<long>(file.keyframes.size()), options.frames);
  if (total > MAX_SEQUENCE) {
    report("the animation would have " + std::to_string(total) + " frames, more than " + std::to_string(MAX_SEQUENCE));
    return EXIT_REEL_USAGE;
  }
  long first = 1, last = total;
  if (options.range) {
    if (options.range_first > total) {
      report("--range starts at " + std::to_string(options.range_first) + ", past the last of the " +
             std::to_string(total) + (stills ? " keyframes" : " frames"));
      return EXIT_REEL_USAGE;
    }
    first = options.range_first;
    last = std::min(options.range_last, total);
  }

  if (!options.video.empty()) {
    if (!program_on_path("ffmpeg")) {
      report("--video needs ffmpeg, which is not on the PATH (install it, or leave out --video and assemble the "
             "frames with another tool)");
      return EXIT_REEL_USAGE;
    }
    if (!options.force && file_exists(options.video)) {
      report(options.video + " already exists; give --force to replace it");
      return EXIT_REEL_FAILED;
    }
  }

  std::error_code fs_error;
  std::filesystem::create_directories(options.out_dir, fs_error);
  if (fs_error || !std::filesystem::is_directory(options.out_dir, fs_error)) {
    report("cannot use " + options.out_dir + " as the output directory" +
           (fs_error ? ": " + fs_error.message() : std::string(": not a directory")));
    return EXIT_REEL_FAILED;
  }

  std::vector<ReelView> keys;
  for (const auto& keyframe : file.keyframes) keys.push_back(fit_view(keyframe.view, options.width, options.height));

  const int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ProgressBar progress(!options.quiet && isatty(STDERR_FILENO) != 0, last - first + 1, options.height);
  PictureWriter writer(options.width, options.height);
  for (long index = first; index <= last; ++index) {
    const ReelView view = sequence_view(keys, options.frames, index);
    auto picture = render_picture(view, options.width, options.height, threads, &progress.rows_done());
    if (!writer.put(join_path(options.out_dir, sequence_file_name(stills, index, total)), std::move(picture))) break;
    progress.frame_done();
  }
  const std::string write_error = writer.close();
  progress.finish();
  if (!write_error.empty()) {
    report(write_error);
    return EXIT_REEL_FAILED;
  }

  if (!options.video.empty()) {
    if (const int status = assemble_video(options, total); status != 0) return status;
    std::printf("wrote %s\n", options.video.c_str());
  }
  return 0;
}
