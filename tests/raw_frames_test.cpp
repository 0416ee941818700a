// Raw data (--raw, --raw-only) read back with the OpenEXR library and
// checked against orbits iterated here, and --recolour: the rendered bytes
// from a map, and bad input said without a picture lost.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

// What read_exr brings back from one file: three arrays of width * height values, row after row,
// so that pixel k of row r is at r * width + k, and the header's attributes beside them.
struct Channels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> count;
  std::vector<float> smooth, distance;
  int samples = 0, limit = 0, turn = 0;
  std::string view;
};

// Reads a file through the OpenEXR library alone, so the layout is judged by another reader than
// the program's own. An attribute that is absent or of another type makes typedAttribute throw,
// which fails the calling test.
Channels read_exr(const std::string& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  Channels c;
  // The data window includes both its corners: 32 columns are 0 to 31, hence the + 1.
  c.width = window.max.x - window.min.x + 1;
  c.height = window.max.y - window.min.y + 1;
  // The slices below give the address of pixel (0, 0) as the start of each array; a window that
  // began elsewhere would be read to shifted places.
  EXPECT_EQ(window.min.x, 0);
  EXPECT_EQ(window.min.y, 0);
  // The library converts a channel to the type its slice asks for, so a channel stored as half
  // floats would still read back below; only these checks see the stored type.
  EXPECT_EQ(file.header().channels().findChannel("count")->type, Imf::UINT);
  EXPECT_EQ(file.header().channels().findChannel("smooth")->type, Imf::FLOAT);
  EXPECT_EQ(file.header().channels().findChannel("distance")->type, Imf::FLOAT);
  c.samples = file.header().typedAttribute<Imf::IntAttribute>("zoomreelSamples").value();
  c.limit = file.header().typedAttribute<Imf::IntAttribute>("zoomreelLimit").value();
  c.turn = file.header().typedAttribute<Imf::IntAttribute>("zoomreelColourTurn").value();
  c.view = file.header().typedAttribute<Imf::StringAttribute>("zoomreelView").value();
  EXPECT_EQ(file.header().typedAttribute<Imf::IntAttribute>("zoomreelRaw").value(), 1);
  const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
  // Sized before the slices take their addresses: a resize after that could move the arrays and
  // leave the slices pointing at freed memory.
  c.count.resize(n);
  c.smooth.resize(n);
  c.distance.resize(n);
  Imf::FrameBuffer buffer;
  const std::size_t w = static_cast<std::size_t>(c.width);
  // The strides are in bytes: 4 from pixel to pixel and 4 * w from row to row. At 32 wide, pixel 2
  // of row 1 lies at 8 + 128 = 136 bytes, which is element 34 = 1 * 32 + 2.
  buffer.insert("count", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(c.count.data()), 4, 4 * w));
  buffer.insert("smooth", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(c.smooth.data()), 4, 4 * w));
  buffer.insert("distance", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(c.distance.data()), 4, 4 * w));
  file.setFrameBuffer(buffer);
  // Both scan lines named are included, so the last is height - 1.
  file.readPixels(0, c.height - 1);
  return c;
}

// One point iterated here in long double complex arithmetic: the count at
// |z|^2 >= 9, the escape time at |z|^2 >= 65536 and |z| ln|z| / |dz/dc|.
struct Orbit {
  // Stays 0 for a point that does not pass the first radius before the limit; the callers take 0
  // as inside.
  std::uint32_t count = 0;
  long double mu = -1, distance = 0;
};
// The orbit starts at c plus the perturbation, with derivative 1, and that start is not tested:
// the first count possible is 1, for the point after one squaring. With c = 3 and no perturbation
// the first step gives 12, whose square 144 is past 9 but short of 65536; 147 follows, then 21612,
// so the count is 1 and the escape time is taken at n = 3.
Orbit orbit(long double x, long double y, long double pr, long double pi, int limit) {
  const std::complex<long double> c{x, y};
  std::complex<long double> z = c + std::complex<long double>{pr, pi}, dz = 1;
  Orbit o;
  // The 64 steps past the limit let an orbit counted just below it go on to the larger radius,
  // where the time and distance are taken.
  for (int n = 1; n < limit + 64; ++n) {
    // The derivative of z * z + c needs the z from before the step, so this line must come before
    // the next.
    dz = 2.0L * z * dz + 1.0L;
    z = z * z + c;
    // std::norm is the squared modulus: 9 and 65536 stand for |z| = 3 and |z| = 256.
    const long double size = std::norm(z);
    if (o.count == 0 && size >= 9) {
      // An escape at the limit itself counts as inside: with a limit of 100 the counts run from 1
      // to 99.
      if (n >= limit) return o;
      o.count = static_cast<std::uint32_t>(n);
    }
    if (o.count != 0 && size >= 65536) {
      const long double modulus = std::sqrt(size);
      // The double logarithm takes off what the orbit overshot: |z| = 256 at n = 10 gives 11 -
      // log2(5.545) = 8.53, and a larger |z| at the same n gives less.
      o.mu = n + 1 - std::log2(std::log(modulus));
      o.distance = modulus * std::log(modulus) / std::abs(dz);
      return o;
    }
    if (o.count == 0 && n >= limit) return o;
  }
  return o;
}

std::string par_with(const TempDir& dir, const std::string& entries) {
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, entries);
  return par;
}

// Renders one still with its raw data, rebuilds the plane's points from the view text in the
// file's header, and compares a sample of the pixels with orbits iterated by orbit().
TEST(RawFrames, TheChannelsAreTheOrbitsCountTimeAndDistance) {
  TempDir dir;
  const std::string par = par_with(dir, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1));
  ASSERT_EQ(run({"--raw", "--size", "32x24", "--quiet", "--out", in(dir, "s"), par}), 0);
  EXPECT_TRUE(std::filesystem::exists(in(dir, "s/keyframe-0001.png")));
  const Channels c = read_exr(in(dir, "s/keyframe-0001.exr"));
  ASSERT_EQ(c.width, 32);
  ASSERT_EQ(c.height, 24);
  EXPECT_EQ(c.samples, 1);
  EXPECT_EQ(c.limit, 100);
  EXPECT_EQ(c.turn, 0);
  std::istringstream view(c.view);
  double cx, cy, hw, hh, pr, pi;  // doubles, as the views are
  int limit;
  view >> cx >> cy >> hw >> hh >> limit >> pr >> pi;
  // A text too short or malformed stops the test here, before the variables it left unset are
  // used.
  ASSERT_TRUE(view) << c.view;
  EXPECT_EQ(limit, 100);
  // The picture's points: the left edge and the step as doubles, the
  // step summed along the row and down the columns.
  const double x_left = static_cast<double>(static_cast<long double>(cx) - hw);
  // A negative half width gives a negative step: a centre of -0.5 and a half width of -1.6 put the
  // left edge at 1.1 and the step at -0.1.
  const double x_step = static_cast<double>(static_cast<long double>(hw) * 2 / 32);
  const double y_top = static_cast<double>(static_cast<long double>(cy) + hh);
  const double y_step = static_cast<double>(static_cast<long double>(hh) * 2 / 24);
  int inside = 0, outside = 0;
  // The sums are kept in long double and grow by one step at a time. A product such as x_left + k
  // * x_step can round differently in the last bits, and near the boundary that can change a
  // count.
  long double y = y_top;
  for (int r = 0; r < 24; ++r, y -= y_step) {
    long double x = x_left;
    for (int k = 0; k < 32; ++k, x += x_step) {
      // The loop's step still moves x on for a skipped pixel. As 32 is no multiple of 7, the
      // sampled columns shift from row to row: 0, 7, 14 in the first, 3, 10, 17 in the second.
      if ((r * 32 + k) % 7 != 0) continue;  // a sample of the pixels
      const Orbit o = orbit(x, y, pr, pi, 100);
      const std::size_t i = static_cast<std::size_t>(r) * 32 + k;
      ASSERT_EQ(c.count[i], o.count) << k << "," << r;
      if (o.count == 0) {
        ++inside;
        EXPECT_EQ(c.smooth[i], 0.0f);
        EXPECT_EQ(c.distance[i], 0.0f);
        continue;
      }
      ++outside;
      // Shifts the escape time so that it equals the count where |z| is exactly 3 at the count. At
      // |z| = 9, whose logarithm is twice as large, it is one less, which is why the smooth part
      // lies mostly between -1 and 0 and the bounds below leave half a step of room on each side.
      const long double continuous = o.mu - 1 + std::log2(std::log(3.0L));
      // The sum is a float; for counts below 100 its rounding is at most about 4e-6, inside the
      // tolerance.
      EXPECT_NEAR(c.count[i] + c.smooth[i], static_cast<double>(continuous), 1e-5) << k << "," << r;
      EXPECT_GT(c.smooth[i], -1.5f);
      EXPECT_LT(c.smooth[i], 0.5f);
      // The file holds the distance in pixel widths: 0.05 in the plane at a step of -0.1 is 0.5.
      // The step's sign must be dropped, as a distance has none.
      const double distance = static_cast<double>(o.distance / std::fabs(x_step));
      EXPECT_NEAR(c.distance[i], distance, 1e-5 * distance);
    }
  }
  // Makes sure that the sample held both kinds of point, so neither branch above passed by not
  // being run.
  EXPECT_GT(inside, 5);
  EXPECT_GT(outside, 5);
}

// Each frame's file, as bytes, by name.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& dir, const std::string& ending) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The size is compared first, as the subtraction would wrap round for a name shorter than the
    // ending.
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      files.emplace_back(name, read_bytes(entry.path().string()));
    }
  }
  // A directory is listed in no set order; sorted by name, two folders' lists can be compared as
  // they are.
  std::sort(files.begin(), files.end());
  return files;
}

std::string test_map() {
  std::string map;
  for (int i = 0; i < 256; ++i) {
    map += std::to_string((i * 37) % 256) + " " + std::to_string((i * 11 + 5) % 256) + " " + std::to_string(255 - i) +
           "\n";
  }
  return map;
}

// Compares two ways to the same pictures, rendering with the map and recolouring raw data with it,
// at one and at two samples.
TEST(Recolour, AMapGivesTheBytesThatRenderingWithItGives) {
  TempDir dir;
  const std::string par = par_with(dir, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1) +
                                            entry_for({{-0.75, 0.1, -0.16, -0.12, 0.0, 0.0}, 200.0}, 2));
  write_bytes(in(dir, "other.map"), test_map());
  // Rendered in the palette with raw data beside, and in the map.
  for (const char* samples : {"1", "2"}) {
    SCOPED_TRACE(samples);
    const std::string raw = in(dir, std::string("raw") + samples), mapped = in(dir, std::string("mapped") + samples),
                      again = in(dir, std::string("again") + samples);
    // Shared by both renderings, so that they differ only in the map and in what they write.
    const std::vector<std::string> common = {
        "--frames", "4", "--size", "24x18", "--supersample", samples, "--supersample-all", "--quiet", par};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--raw", "--out", raw});
    ASSERT_EQ(run(args), 0);
    args = common;
    args.insert(args.end(), {"--map", in(dir, "other.map"), "--out", mapped});
    ASSERT_EQ(run(args), 0);
    ASSERT_EQ(run({"--recolour", raw, "--map", in(dir, "other.map"), "--out", again, "--quiet"}), 0);
    const auto expected = files_of(mapped, ".png");
    // Without this, two empty folders would compare as equal.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(files_of(again, ".png"), expected);
    // And in the palette, the pictures that were rendered beside the raw data.
    ASSERT_EQ(run({"--recolour", raw, "--out", in(dir, std::string("palette") + samples), "--quiet"}), 0);
    EXPECT_EQ(files_of(in(dir, std::string("palette") + samples), ".png"), files_of(raw, ".png"));
  }
}

TEST(Recolour, SmoothColoursFromRawDataAreTheSmoothFrames) {
  TempDir dir;
  const std::string par = par_with(dir, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1) +
                                            entry_for({{-0.75, 0.1, -0.16, -0.12, 0.0, 0.0}, 200.0}, 2));
  const std::vector<std::string> common = {"--frames", "3", "--size", "24x18", "--supersample", "2", "--quiet", par};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--raw-only", "--out", in(dir, "raw")});
  ASSERT_EQ(run(args), 0);
  EXPECT_TRUE(files_of(in(dir, "raw"), ".png").empty());  // raw data alone
  EXPECT_EQ(files_of(in(dir, "raw"), ".exr").size(), 3u);
  args = common;
  args.insert(args.end(), {"--smooth", "--out", in(dir, "smooth")});
  ASSERT_EQ(run(args), 0);
  ASSERT_EQ(run({"--recolour", in(dir, "raw"), "--smooth", "--out", in(dir, "again"), "--quiet"}), 0);
  const auto expected = files_of(in(dir, "smooth"), ".png"), got = files_of(in(dir, "again"), ".png");
  ASSERT_EQ(got.size(), expected.size());
  // The smooth fraction is kept in single precision: a level at most apart.
  for (std::size_t f = 0; f < got.size(); ++f) {
    int w = 0, h = 0, w2 = 0, h2 = 0;
    // Compared as decoded pixels: a single level's difference would change the compressed bytes,
    // so the files themselves cannot be compared.
    const auto a = decode_png(expected[f].second, w, h), b = decode_png(got[f].second, w2, h2);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(w, w2);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::abs(a[i] - b[i]), 1) << expected[f].first << " " << i;
  }
}

// An OpenEXR file of another program's: one channel, no raw attributes.
std::string foreign_exr(const TempDir& dir) {
  const std::string path = in(dir, "foreign.exr");
  Imf::Header header(4, 3);
  header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
  std::vector<float> y(12, 0.5f);
  Imf::FrameBuffer buffer;
  // One row is 4 pixels of 4 bytes, hence the 16.
  buffer.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(y.data()), 4, 16));
  {
    // The inner scope ends the OutputFile, whose destructor completes the file, before it is read
    // back.
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(3);
  }
  return read_bytes(path);
}

TEST(Recolour, BadRawDataIsSaidAndNothingIsWritten) {
  TempDir dir;
  const std::string par = par_with(dir, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1) +
                                            entry_for({{-0.75, 0.1, -0.16, -0.12, 0.0, 0.0}, 200.0}, 2));
  ASSERT_EQ(run({"--frames", "3", "--size", "24x18", "--raw-only", "--quiet", "--out", in(dir, "good"), par}), 0);
  ASSERT_EQ(run({"--frames", "2", "--size", "32x24", "--raw-only", "--quiet", "--out", in(dir, "other"), par}), 0);
  const std::string good_frame = read_bytes(in(dir, "good/frame-00002.exr"));
  // Builds a folder of two good frames and a third given by the case, so that the fault lies in
  // the last file by name.
  const auto case_dir = [&](const std::string& name, const std::string& third) {
    const std::string d = in(dir, name);
    std::filesystem::create_directories(d);
    write_bytes(d + "/frame-00001.exr", read_bytes(in(dir, "good/frame-00001.exr")));
    write_bytes(d + "/frame-00002.exr", good_frame);
    write_bytes(d + "/frame-00003.exr", third);
    return d;
  };
  const struct {
    std::string name, third, said;
  } cases[] = {
      {"cut", good_frame.substr(0, good_frame.size() / 2), "frame-00003.exr"},
      {"foreign", "P6\n2 2\n255\n012345678901", "frame-00003.exr"},
      {"another program's", foreign_exr(dir), "did not write"},
      {"sizes", read_bytes(in(dir, "other/frame-00001.exr")), "one size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = case_dir(c.name, c.third);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--recolour", d, "--out", d + "/png", "--quiet"}), EXIT_REEL_FAILED);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("nothing recoloured"), std::string::npos) << said;
    // The first frame is good, yet its picture must not be there either: one bad file stops the
    // whole folder.
    EXPECT_FALSE(std::filesystem::exists(d + "/png/frame-00001.png"));
    EXPECT_EQ(read_bytes(d + "/frame-00002.exr"), good_frame);  // the raw data is left as it was
  }
  // No folder at all.
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--recolour", in(dir, "missing"), "--quiet"}), EXIT_REEL_USAGE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No such file"), std::string::npos);
  }
  // A picture already there is replaced only with --force.
  const std::string out = in(dir, "out");
  ASSERT_EQ(run({"--recolour", in(dir, "good"), "--out", out, "--quiet"}), 0);
  // Bytes no picture would have, so a replaced file is told from one left alone.
  write_bytes(out + "/frame-00002.png", "kept");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--recolour", in(dir, "good"), "--out", out, "--quiet"}), EXIT_REEL_FAILED);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--force"), std::string::npos);
  EXPECT_EQ(read_bytes(out + "/frame-00002.png"), "kept");
  EXPECT_EQ(run({"--recolour", in(dir, "good"), "--out", out, "--force", "--quiet"}), 0);
  EXPECT_NE(read_bytes(out + "/frame-00002.png"), "kept");
}

TEST(RawFrames, RefusalsNameWhatCannotGoTogether) {
  TempDir dir;
  const std::string par = par_with(dir, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1) +
                                            entry_for({{-0.75, 0.1, -0.16, -0.12, 0.0, 0.0}, 200.0}, 2));
  // Past the extended format's precision at 32 x 24: the deep path's.
  const std::string deep = in(dir, "deep.par");
  // The step is 2e-19 / 32 = 6.25e-21 across, while extended numbers near -0.74 lie 5.4e-20 apart:
  // adding it leaves the coordinate unchanged.
  write_bytes(deep, entry_for({{-0.743643887037151, 0.131825904205330, -1e-19, -7.5e-20, 0.0, 0.0}, 500.0}, 1));
  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{"--raw", "--raw-only", par}, "--raw-only"},
      {{"--raw", "--viewport", "160", par}, "--viewport"},
      {{"--raw-only", "--frames", "3", "--video", in(dir, "v.mp4"), par}, "--video"},
      {{"--raw", "--size", "20000x20000", par}, "at most"},
      {{"--recolour", in(dir, "x"), par}, "no parameter file"},
      {{"--recolour", in(dir, "x"), "--frames", "3"}, "--frames"},
      {{"--raw", "--size", "32x24", "--quiet", "--out", in(dir, "d"), deep}, "precision"},
  };
  // Each refusal must end with the usage status, unlike the bad raw data above, and its message
  // must hold the case's words.
  for (const auto& c : refused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.args), EXIT_REEL_USAGE) << c.said;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(in(dir, "d/keyframe-0001.exr")));
}

}  // namespace
