// Guards every byte that the six programs write. Several hundred dialogues
// are run with piped replies, and the SHA-256 digest of all that each one
// produced (console output, error output, exit status, and every file it
// wrote, name and bytes, in name order) is compared with the line for that
// case in digests.txt, written from the reference build by
// scripts/make-digests. Every build must give the same digests.
//
// With OPHRYX_WRITE_DIGESTS naming a file, the lines are appended to that
// file instead of being compared.
//
// A case that fails keeps its whole run in the build tree, in
// tests/digest_failures/<program>/<case> (DIGEST_FAILURES_PATH): its replies,
// console output, error output and status, and its files under files/; the
// failure names that folder. Each run of a program's test empties its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"
#include "test_support.h"

namespace ophryx::testing {
namespace {

// SHA-256 (FIPS 180-4), fed in pieces.
class Sha256 {
 public:
  void add(std::string_view bytes) {
    length_ += bytes.size();
    for (const char byte : bytes) {
      block_[filled_++] = static_cast<unsigned char>(byte);
      if (filled_ == 64) compress();
    }
  }

  // The digest in lower-case hexadecimal; ends the hashing.
  std::string hex() {
    const std::uint64_t bits = length_ * 8;
    block_[filled_++] = 0x80;
    if (filled_ > 56) {
      while (filled_ < 64) block_[filled_++] = 0;
      compress();
    }
    while (filled_ < 56) block_[filled_++] = 0;
    for (int shift = 56; shift >= 0; shift -= 8) block_[filled_++] = static_cast<unsigned char>(bits >> shift);
    compress();
    std::string text;
    for (const std::uint32_t word : state_) {
      for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789abcdef"[(word >> shift) & 15];
    }
    return text;
  }

 private:
  static std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  void compress() {
    static constexpr std::array<std::uint32_t, 64> kRound = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
             std::uint32_t{block_[4 * i + 2]} << 8 | std::uint32_t{block_[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = state_;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = v[7] + (rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25)) +
                               ((v[4] & v[5]) ^ (~v[4] & v[6])) + kRound[i] + w[i];
      const std::uint32_t t2 =
          (rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
    filled_ = 0;
  }

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;
};

TEST(Sha256, KnownDigests) {
  Sha256 empty;
  EXPECT_EQ(empty.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 two_blocks;  // 56 bytes: the length goes into a block of its own
  two_blocks.add("abcdbcdecdefdefgefghfghighij");
  two_blocks.add("hijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(two_blocks.hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// One dialogue: its name in digests.txt, its replies and the exit status
// that it must end with.
struct Case {
  std::string name;
  std::string replies;
  int status = 0;
};

// Whole numbers drawn from a fixed seed. Only the raw output of
// std::mt19937_64 is used, which every standard library gives alike.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : bits_(seed) {}
  long between(long low, long high) {
    return low + static_cast<long>(bits_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool percent(int chance) { return between(0, 99) < chance; }
  std::string pick(const std::vector<std::string>& texts) {
    return texts[static_cast<std::size_t>(between(0, static_cast<long>(texts.size()) - 1))];
  }

 private:
  std::mt19937_64 bits_;
};

std::string zero_padded(long value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

std::vector<Case> radix4_cases(const std::string& program) {
  std::vector<Case> cases;
  for (const int length : {128, 512, 2048, 8192}) {
    cases.push_back({program + " " + std::to_string(length), std::to_string(length) + " ct st hc hs\n"});
  }
  return cases;
}

// Every power of two from 2 to 16384, the edges of the counts and about 200
// others: small ones, ones next to a power of two and ones spread up to 32767.
std::vector<int> radix2_counts() {
  std::vector<int> counts;
  for (int count = 2; count <= 16384; count *= 2) counts.push_back(count);
  for (const int count : {-32768, -1000, -5, -2, -1, 0, 1, 3, 5, 6, 7, 9, 10, 12, 100, 1000, 1023, 1025, 1042,
                          4095, 4097, 10000, 16383, 16385, 32766, 32767}) {
    counts.push_back(count);
  }
  Draw draw(0x0b1a2c3d4e5f6071);
  std::set<int> taken(counts.begin(), counts.end());
  while (counts.size() < 240) {
    long count = 0;
    switch (draw.between(0, 3)) {
      case 0:
        count = draw.between(2, 64);
        break;
      case 1:
        count = draw.between(65, 2048);
        break;
      case 2: {
        const long power = draw.between(2, 14);  // each draw in a statement of its own: the order of
        count = (1L << power) + draw.between(-3, 3);  // the operands of + differs between compilers
        break;
      }
      default:
        count = draw.between(2049, 32767);
    }
    if (taken.insert(static_cast<int>(count)).second) counts.push_back(static_cast<int>(count));
  }
  return counts;
}

std::vector<Case> radix2_cases(const std::string& program) {
  std::vector<Case> cases;
  for (const int count : radix2_counts()) {
    const bool stops = count >= -1 && count <= 1;  // the floating-point error stop
    cases.push_back({program + " " + std::to_string(count), std::to_string(count) + " ct st hc hs\n", stops ? 131 : 0});
  }
  return cases;
}

// An amplitude from 1e-45 to 3.4e38 in every written form, negative and zero.
std::string amplitude(Draw& draw) {
  const std::string sign = draw.percent(30) ? "-" : "";
  switch (draw.between(0, 3)) {
    case 0:
      return draw.pick({"0", "-0", "1e-30", "-1e-30", "3e38", "-3e38", "3.40282347e38", "-3.40282347E+38", "1e-40",
                        "1.4e-45", ".25", "+1", "0.1", "2.5e3", "1e+5"});
    case 1:
      return std::to_string(draw.between(-100, 100));
    case 2: {
      const long whole = draw.between(0, 99);
      return sign + std::to_string(whole) + "." + zero_padded(draw.between(0, 999), 3);
    }
    default: {
      const long digit = draw.between(1, 9);
      const long fraction = draw.between(0, 9999);
      return sign + std::to_string(digit) + "." + zero_padded(fraction, 4) + "e" + std::to_string(draw.between(-30, 37));
    }
  }
}

// A frequency bin for `points` samples: within 0 to N - 1, fractional,
// negative, beyond N - 1, or past 2^31 (the sine then reports TLOSS).
std::string bin(Draw& draw, long points) {
  const long last = points > 0 ? points - 1 : 0;
  switch (draw.between(0, 9)) {
    case 0:
    case 1:
    case 2:
      return std::to_string(draw.between(0, last));
    case 3:
    case 4: {
      const long whole = draw.between(-points, 2 * points);
      return std::to_string(whole) + "." + zero_padded(draw.between(0, 999), 3);
    }
    case 5:
      return std::to_string(-draw.between(1, 5000));
    case 6:
    case 7:
      return std::to_string(draw.between(last + 1, last + 10000));
    default: {
      const std::string sign = draw.percent(50) ? "-" : "";
      const long digit = draw.between(3, 9);
      const long fraction = draw.between(0, 99);
      return sign + std::to_string(digit) + "." + zero_padded(fraction, 2) + "e" + std::to_string(draw.between(9, 37));
    }
  }
}

// A pulse start and length, often clipped: a start before 0 or past N, a
// length past the end, zero or negative.
std::string pulse(Draw& draw, long points) {
  points = std::max(points, 0L);
  const long last = points > 0 ? points - 1 : 0;
  std::string start;
  switch (draw.between(0, 5)) {
    case 0:
    case 1:
      start = std::to_string(draw.between(0, last));
      break;
    case 2:
      start = std::to_string(-draw.between(1, 300));
      break;
    case 3:
      start = std::to_string(draw.between(points, points + 300));
      break;
    default:
      start = draw.pick({"-32768", "32767", "0", std::to_string(last)});
  }
  std::string length;
  switch (draw.between(0, 5)) {
    case 0:
    case 1:
      length = std::to_string(draw.between(1, points + 1));
      break;
    case 2:
      length = std::to_string(draw.between(points, 9000));
      break;
    case 3:
      length = std::to_string(-draw.between(0, 100));
      break;
    default:
      length = draw.pick({"0", "1", "32767", "-32768"});
  }
  return start + " " + length;
}

// 150 dialogues of MONOSIG or DUOSIG: mostly few points, a few of 4096, any
// number of waves of every kind and letter case.
std::vector<Case> testsignal_cases(const std::string& program) {
  Draw draw(program == "MONOSIG" ? 0x6d6f6e6f73696701 : 0x64756f7369670002);
  std::vector<Case> cases;
  for (int number = 1; number <= 150; ++number) {
    const int size = static_cast<int>(draw.between(0, 99));
    const long points = size < 4    ? draw.between(-1, 0)
                        : size < 60 ? draw.between(1, 64)
                        : size < 85 ? draw.between(65, 512)
                        : size < 96 ? draw.between(513, 4095)
                                    : 4096;
    const long waves = draw.percent(5) ? draw.between(-2, 0) : draw.percent(15) ? draw.between(5, 8) : draw.between(1, 4);
    std::string replies = (program == "MONOSIG" ? "sig " : "ev od ") + std::to_string(points) + " " + std::to_string(waves);
    for (long wave = 0; wave < waves; ++wave) {
      const std::string letter = draw.pick({"s", "S", "c", "C", "p", "P", "r", "R"});
      replies += " " + letter + " " + amplitude(draw);
      if (letter == "s" || letter == "S" || letter == "c" || letter == "C") replies += " " + bin(draw, points);
      if (letter == "p" || letter == "P") replies += " " + pulse(draw, points);
    }
    cases.push_back({program + " #" + std::to_string(number), replies + "\n"});
  }
  return cases;
}

std::vector<Case> cases_of(const std::string& program) {
  if (program == "QUADTAB" || program == "QUADRTAB") return radix4_cases(program);
  if (program == "BINTAB" || program == "BINRTAB") return radix2_cases(program);
  return testsignal_cases(program);
}

const std::vector<std::string> kPrograms = {"QUADTAB", "QUADRTAB", "BINTAB", "BINRTAB", "MONOSIG", "DUOSIG"};

// The file that OPHRYX_WRITE_DIGESTS names, "" when the digests are compared.
std::string written_digests() {
  const char* file = std::getenv("OPHRYX_WRITE_DIGESTS");
  return file != nullptr ? file : "";
}

// The lines of digests.txt, "digest  case name", by case name; '#' starts a
// comment line.
std::multimap<std::string, std::string> recorded_digests() {
  std::multimap<std::string, std::string> digests;
  std::ifstream file(DIGESTS_PATH);
  if (!file) ADD_FAILURE() << "cannot read " << DIGESTS_PATH;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    digests.emplace(line.size() > 66 ? line.substr(66) : line, line.substr(0, 64));
  }
  return digests;
}

// The digest of a run in `folder`: each part is a label, its size and its
// bytes, so that no two different runs can give the same stream.
std::string run_digest(const ProgramRun& run, const TempFolder& folder) {
  Sha256 digest;
  auto part = [&digest](const std::string& label, std::string_view bytes) {
    digest.add(label + " " + std::to_string(bytes.size()) + "\n");
    digest.add(bytes);
  };
  part("output", run.output);
  part("errors", run.errors);
  part("status", std::to_string(run.status));
  for (const std::string& name : folder.files()) part("file " + name, read_file(folder / name));
  return digest.hex();
}

// The folder that keeps the run of case `c` of `program` under `root`:
// <root>/<program>/<the case's name after the program's>, such as
// BINTAB/1024 or MONOSIG/#12.
std::filesystem::path kept_folder(const std::filesystem::path& root, const std::string& program, const Case& c) {
  return root / program / c.name.substr(program.size() + 1);
}

// Writes everything that a run gave into `folder`, emptied first.
void keep_run(const Case& c, const ProgramRun& run, const TempFolder& files, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "files");
  write_file(folder / "replies", c.replies);
  write_file(folder / "output", run.output);
  write_file(folder / "errors", run.errors);
  std::string status = std::to_string(run.status) + "\n";
  if (run.signal != 0) status += "signal " + std::to_string(run.signal) + "\n";
  write_file(folder / "status", status);
  for (const std::string& name : files.files()) write_file(folder / "files" / name, read_file(files / name));
}

struct Outcome {
  std::string digest;
  std::string failure;  // why the case fails, naming the folder that keeps its run; "" when it passes
};

// Runs case `c` with the program at `path`. It fails when it ends with
// another status than its own, or when its digest is not `recorded` (a
// digest, or "" for none; nothing when the digests are being written).
Outcome run_case(const std::string& program, const std::string& path, const Case& c,
                 const std::optional<std::string>& recorded, const std::filesystem::path& kept_root,
                 const RunOptions& options = {}) {
  TempFolder folder;
  const ProgramRun run = run_program(path, c.replies, folder.path(), options);
  Outcome outcome{run_digest(run, folder), ""};
  std::ostringstream failure;
  if (run.status != c.status) failure << c.name << ": status " << run.status << ", expected " << c.status << "\n";
  if (recorded && *recorded != outcome.digest) {
    failure << c.name << ": digest " << outcome.digest << ", digests.txt has "
            << (recorded->empty() ? "no line" : *recorded) << "\n";
  }
  if (failure.tellp() == 0) return outcome;
  const std::filesystem::path kept = kept_folder(kept_root, program, c);
  keep_run(c, run, folder, kept);
  failure << "  replies: " << c.replies << "  run kept in " << kept.string();
  outcome.failure = failure.str();
  return outcome;
}

// The sine and cosine in lanes of AVX-512 where the processor has them, or
// turned off by the programs' environment (sin_cos_batch.h): the same bytes.
enum class Lanes { as_the_processor_has_them, turned_off };

void check_digests(const std::string& program, const std::string& path, Lanes lanes = Lanes::as_the_processor_has_them) {
  const bool off = lanes == Lanes::turned_off;
  if (off) SKIP_ON_WINDOWS("no lanes to turn off, and no environment of the programs' own");
  const std::string writing = off ? "" : written_digests();
  const std::multimap<std::string, std::string> recorded =
      writing.empty() ? recorded_digests() : std::multimap<std::string, std::string>();
  const std::filesystem::path kept_root =
      off ? std::filesystem::path(DIGEST_FAILURES_PATH) / "without lanes" : std::filesystem::path(DIGEST_FAILURES_PATH);
  RunOptions options;
  if (off) options.environment = {"OPHRYX_SIN_COS_LANES=off"};
  std::filesystem::remove_all(kept_root / program);
  std::string lines;
  int failures = 0;
  for (const Case& c : cases_of(program)) {
    std::optional<std::string> expected;
    if (writing.empty()) {
      const auto line = recorded.find(c.name);
      expected = line == recorded.end() ? "" : line->second;
    }
    const Outcome outcome = run_case(program, path, c, expected, kept_root, options);
    lines += outcome.digest + "  " + c.name + "\n";
    if (outcome.failure.empty()) continue;
    ++failures;
    ADD_FAILURE() << outcome.failure;
  }
  EXPECT_EQ(failures, 0) << program << " cases that fail; their runs are kept in " << (kept_root / program).string();
  if (!writing.empty()) std::ofstream(writing, std::ios::app | std::ios::binary) << lines;
}

TEST(Digests, Quadtab) { check_digests("QUADTAB", QUADTAB_PATH); }
TEST(Digests, Quadrtab) { check_digests("QUADRTAB", QUADRTAB_PATH); }
TEST(Digests, Bintab) { check_digests("BINTAB", BINTAB_PATH); }
TEST(Digests, Binrtab) { check_digests("BINRTAB", BINRTAB_PATH); }
TEST(Digests, Monosig) { check_digests("MONOSIG", MONOSIG_PATH); }
TEST(Digests, Duosig) { check_digests("DUOSIG", DUOSIG_PATH); }
TEST(DigestsWithoutLanes, Quadtab) { check_digests("QUADTAB", QUADTAB_PATH, Lanes::turned_off); }
TEST(DigestsWithoutLanes, Quadrtab) { check_digests("QUADRTAB", QUADRTAB_PATH, Lanes::turned_off); }
TEST(DigestsWithoutLanes, Bintab) { check_digests("BINTAB", BINTAB_PATH, Lanes::turned_off); }
TEST(DigestsWithoutLanes, Binrtab) { check_digests("BINRTAB", BINRTAB_PATH, Lanes::turned_off); }
TEST(DigestsWithoutLanes, Monosig) { check_digests("MONOSIG", MONOSIG_PATH, Lanes::turned_off); }
TEST(DigestsWithoutLanes, Duosig) { check_digests("DUOSIG", DUOSIG_PATH, Lanes::turned_off); }

// digests.txt holds exactly one line for each case, so a case dropped or
// renamed here is noticed there.
TEST(Digests, FileHasOneLineForEachCase) {
  if (!written_digests().empty()) GTEST_SKIP() << "the digests are being written";
  const std::multimap<std::string, std::string> recorded = recorded_digests();
  std::set<std::string> names;
  for (const std::string& program : kPrograms) {
    for (const Case& c : cases_of(program)) {
      EXPECT_TRUE(names.insert(c.name).second) << "two cases named " << c.name;
      EXPECT_EQ(recorded.count(c.name), 1u) << c.name;
    }
  }
  for (const auto& [name, digest] : recorded) EXPECT_EQ(names.count(name), 1u) << "digests.txt names no case: " << name;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A case that fails, by its digest or by its status, keeps its whole run in
// the folder named for it, and its failure names that folder; one that
// passes keeps nothing.
TEST(Digests, AFailingCaseKeepsItsRunInANamedFolder) {
  struct Failing {
    Case c;
    std::optional<std::string> recorded;
  };
  const Failing failing[] = {
      {{"BINTAB 16", "16 ct st hc hs\n", 0}, std::string(64, '0')},  // another digest
      {{"BINTAB 1", "1 ct st hc hs\n", 0}, std::nullopt},             // another status, digests being written
  };
  for (const auto& [c, recorded] : failing) {
    SCOPED_TRACE(c.name);
    const TempFolder root;
    const std::filesystem::path kept = root / "BINTAB" / c.name.substr(7);
    std::filesystem::create_directories(kept);
    write_file(kept / "left from before", "x");
    const Outcome outcome = run_case("BINTAB", BINTAB_PATH, c, recorded, root.path());
    EXPECT_NE(outcome.failure.find("run kept in " + kept.string()), std::string::npos) << outcome.failure;

    TempFolder again;  // the same run, to compare with
    const ProgramRun run = run_program(BINTAB_PATH, c.replies, again.path());
    EXPECT_EQ(names_in(kept), (std::vector<std::string>{"errors", "files", "output", "replies", "status"}));
    EXPECT_EQ(read_file(kept / "replies"), c.replies);
    EXPECT_EQ(read_file(kept / "output"), run.output);
    EXPECT_EQ(read_file(kept / "errors"), run.errors);
    EXPECT_EQ(read_file(kept / "status"), std::to_string(run.status) + "\n");
    EXPECT_EQ(names_in(kept / "files"), again.files());
    for (const std::string& name : again.files()) EXPECT_EQ(read_file(kept / "files" / name), read_file(again / name));

    const TempFolder untouched;
    const Outcome passing = run_case("BINTAB", BINTAB_PATH, {c.name, c.replies, run.status}, outcome.digest,
                                     untouched.path());
    EXPECT_EQ(passing.failure, "");
    EXPECT_TRUE(untouched.files().empty());
  }
}

}  // namespace
}  // namespace ophryx::testing
