/*
 * Packs and unpacks real archives in a temporary folder and checks both the answer and what is
 * left on disk. Hostile or broken input is built byte by byte with `rawZip`, since the packer
 * under test refuses to make it. Refusals are mostly judged by comparing snapshots of the whole
 * temporary tree from before and after the call, so a stray file outside the destination counts as
 * a failure too. Round trips compare the unpacked tree with the source tree. The full-disk cases
 * use either an injected write error or a small file system mounted in a child process.
 */
#include "Satchel/Zip.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Platform/AtomicWrite.h"
#include "Satchel/internal/RawZip.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/FileTree.h"

namespace satchel {
namespace {

namespace fs = std::filesystem;
using internal::rawZip;
using internal::RawZipEntry;
using orvane::testing::TempDir;

// Every item below `root`: relative path -> contents, "<dir>" or "-> target".
using orvane::testing::snapshot;

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened reads as an
// empty string, which makes a comparison with expected text fail rather than crash.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class ZipTest : public ::testing::Test {
 protected:
  // The default name matters: `unzipFile` refuses an unregistered extension before it looks at the
  // bytes, so a test about contents needs a name that passes.
  std::string archive(const std::string& bytes, const std::string& name = "in.textpack") {
    return tmp.write(name, bytes);
  }
  // Unpacks and expects refusal with `code`, and that nothing at all was written.
  void expectRefused(const std::string& archivePath, ZipError::Code code) {
    // Taken after the archive was written, so the archive is part of both snapshots. It covers the
    // parent of `out` as well: an entry named "../evil.txt" would land there, and a look at `out`
    // alone would miss it.
    auto before = snapshot(tmp.path());
    auto result = unzipFile(archivePath, out);
    // A fatal assertion in a helper leaves only the helper, so a loop over cases goes on with the
    // next one. It also keeps `error()` from being called on a result that holds a value.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, code) << result.error().describe();
    EXPECT_FALSE(result.error().describe().empty());
    EXPECT_EQ(snapshot(tmp.path()), before);
  }

  TempDir tmp;
  // Must stay declared after `tmp`, whose `mkdir` its initializer calls; members are built in the
  // order of declaration.
  std::string out = tmp.mkdir("out");
};

TEST_F(ZipTest, PackedFolderUnpacksToTheSameTree) {
  std::string bundle = tmp.mkdir("src/Trip.textbundle");
  tmp.write("src/Trip.textbundle/text.md", "# Trip\n\n![](assets/caf\xC3\xA9.png)\n");
  tmp.write("src/Trip.textbundle/info.json", R"({"version":2})");
  tmp.write("src/Trip.textbundle/assets/caf\xC3\xA9.png", std::string(300'000, '\x89'));
  // The empty file and, further down, the empty folder need entries of their own: no other entry's
  // path implies them, so they would vanish if the packer listed only files with contents.
  tmp.write("src/Trip.textbundle/assets/empty.bin", "");
  tmp.write("src/Trip.textbundle/assets/deep/er/x.txt", "x");
  tmp.write("src/Trip.textbundle/.hidden", "h");
  tmp.mkdir("src/Trip.textbundle/emptyfolder");
  std::string packed = tmp / "Trip.textpack";

  std::vector<std::string> paths{bundle};
  ASSERT_TRUE(zipFiles(paths, packed).has_value());

  auto manifest = inspectArchive(packed);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().describe();
  // A folder is listed before what it holds, so the top folder comes first, and its name is
  // reported without a trailing slash.
  EXPECT_EQ(manifest->entries.front().name, "Trip.textbundle");
  for (const auto& entry : manifest->entries) EXPECT_TRUE(entry.isStored) << entry.name;

  auto unpacked = unzipFile(packed, out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().describe();
  // Both snapshots use paths relative to their root, so "Trip.textbundle/..." under `out` lines up
  // with the same names under `src`.
  EXPECT_EQ(snapshot(out), snapshot(tmp / "src"));
}

TEST_F(ZipTest, ArchivesAreReadableByOtherTools) {
  // The shell's own lookup decides whether the tool exists; without it the test is skipped instead
  // of failing.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip tool";
  tmp.write("src/A.textbundle/text.md", "hello");
  tmp.write("src/A.textbundle/assets/a.png", std::string(70'000, 'a'));
  std::vector<std::string> paths{tmp / "src/A.textbundle"};
  ASSERT_TRUE(zipFiles(paths, tmp / "A.textpack").has_value());
  // `/` binds tighter than `+`, so the archive path is joined before the command is put together.
  // `unzip -t` reads every entry and checks its CRC without writing files, and only a clean run
  // gives 0.
  EXPECT_EQ(std::system(("unzip -tq " + tmp / "A.textpack" + " >/dev/null").c_str()), 0);
}

TEST_F(ZipTest, ReadsDeflatedEntries) {
  std::string text(200'000, 'x');  // compresses about 1000:1, below the expansion allowance
  std::string path =
      archive(rawZip({{.name = "B.textbundle/", .data = ""},
                      {.name = "B.textbundle/text.md", .data = "# deflated\n", .deflate = true},
                      {.name = "B.textbundle/big.txt", .data = text, .deflate = true}}));
  auto unpacked = unzipFile(path, out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().describe();
  // Entries keep the order of the archive: index 0 is the folder and index 1 is text.md, the first
  // deflated one.
  EXPECT_FALSE(unpacked->entries[1].isStored);
  EXPECT_EQ(readFile(out + "/B.textbundle/text.md"), "# deflated\n");
  EXPECT_EQ(readFile(out + "/B.textbundle/big.txt"), text);
}

TEST_F(ZipTest, RefusesUnsafeNamesBeforeWritingAnything) {
  // The defaults let a case give just a label and a name. The case with invalid UTF-8 overrides
  // both, because there the refusal comes with a different code.
  const struct {
    const char* label;
    std::string name;
    std::uint16_t flags = 0;
    ZipError::Code code = ZipError::Code::unsafeEntryName;
  } kCases[] = {
      {"parent", "../evil.txt"},
      {"parent inside", "B.textbundle/../../evil.txt"},
      {"absolute", "/tmp/evil.txt"},
      {"backslash", "B.textbundle\\..\\evil.txt"},
      {"drive", "C:/evil.txt"},
      {"drive relative", "C:evil.txt"},
      // Flagged as UTF-8 (bit 11); unflagged names are read as the legacy code page.
      {"invalid UTF-8", "B.textbundle/\xff\xfe.txt", 0x800, ZipError::Code::damagedArchive},
      {"long component", "B.textbundle/" + std::string(256, 'a')},
      {"too deep",
       [] {
         // 65 rounds of "d/" and the final "x" make a path of 66 components, each of them harmless
         // by itself.
         std::string deep;
         for (int i = 0; i < 65; ++i) deep += "d/";
         return deep + "x";
       }()},
  };
  // Each case is expected to be refused for the second entry alone, as the first one has a name
  // that unpacks well in other tests.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // A harmless entry first: the refusal must come before it is written.
    std::string path = archive(rawZip({{.name = "B.textbundle/text.md", .data = "ok"},
                                       {.name = c.name, .data = "pwned", .flags = c.flags}}));
    expectRefused(path, c.code);
  }
}

// The explicit lengths 17 and 7 are needed, since a string built from a plain literal would stop
// at the NUL. In the first name that is 8 bytes of "evil.txt", the NUL and 8 bytes of "/../../x".
// Anyone who edits the names must count again.
TEST_F(ZipTest, NulInANameNeverReachesTheFileSystem) {
  // libzip reads a NUL byte in a name as a space, so nothing can cut a name short; a ".."
  // behind the NUL still refuses the archive.
  std::string path =
      archive(rawZip({{.name = std::string("evil.txt\0/../../x", 17), .data = "pwned"}}));
  expectRefused(path, ZipError::Code::unsafeEntryName);

  std::string harmless =
      archive(rawZip({{.name = std::string("a\0b.txt", 7), .data = "nul"}}), "nul.textpack");
  auto unpacked = unzipFile(harmless, out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().describe();
  // The NUL shows up as a space in the file's name, and the entry's contents are untouched.
  EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"a b.txt", "nul"}}));
}

TEST_F(ZipTest, RefusesLinkAndEncryptedEntries) {
  // A link entry carries its target as its data. In the first case the second entry would be
  // written through the link into /etc if the link were ever made. Flag bit 0 marks an entry as
  // encrypted, so the last case needs no real encryption.
  const struct {
    const char* label;
    std::vector<RawZipEntry> entries;
    ZipError::Code code;
  } kCases[] = {
      {"link",
       {{.name = "B.textbundle/link", .data = "/etc", .unixMode = S_IFLNK | 0777},
        {.name = "B.textbundle/link/passwd", .data = "pwned"}},
       ZipError::Code::symbolicLinkEntry},
      {"link to parent",
       {{.name = "up", .data = "..", .unixMode = S_IFLNK | 0777}},
       ZipError::Code::symbolicLinkEntry},
      {"encrypted",
       {{.name = "secret.md", .data = "xxxxxxxxxxxxxxxxxxxx", .flags = 1}},
       ZipError::Code::encryptedEntry},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    expectRefused(archive(rawZip(c.entries)), c.code);
  }
}

TEST_F(ZipTest, RefusesNamesThatCollide) {
  // Each pair would claim one place on some file system. The two accented names look the same but
  // differ in bytes: C3 A9 is a single letter, while "e" with CC 81 is a letter and a combining
  // accent. In "folder case" the clash is with a parent that "assets/x.png" only implies, and in
  // the last two "a" would have to be file and folder at once.
  const struct {
    const char* label;
    std::vector<std::string> names;
  } kCases[] = {
      {"same name twice", {"a.md", "a.md"}},
      {"letter case", {"B/Cat.png", "B/cat.png"}},
      {"Unicode form", {"caf\xC3\xA9.md", "cafe\xCC\x81.md"}},
      {"folder case", {"Assets/", "assets/x.png"}},
      {"file then folder", {"a", "a/b"}},
      {"folder then file", {"a/b", "a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<RawZipEntry> entries;
    // A name that ends in a slash stands for a folder, so it gets no data.
    for (const auto& name : c.names)
      entries.push_back({.name = name, .data = name.ends_with("/") ? "" : "x"});
    expectRefused(archive(rawZip(entries)), ZipError::Code::duplicateEntry);
  }
}

TEST_F(ZipTest, RefusesSizesThatLie) {
  // 1,048,576 zero bytes, which deflate to very little, so the entry is far longer than its
  // declared 1,000 bytes while the archive stays small.
  std::string zeros(1 << 20, '\0');
  const struct {
    const char* label;
    RawZipEntry entry;
    ZipError::Code code;
  } kCases[] = {
      // Declares 1,000 bytes and inflates to 1 MiB: stopped at the declared size.
      {"deflate longer than declared",
       {.name = "a.bin", .data = zeros, .deflate = true, .declaredSize = 1000},
       ZipError::Code::sizeMismatch},
      {"deflate shorter than declared",
       {.name = "a.bin", .data = "short", .deflate = true, .declaredSize = 4000},
       ZipError::Code::sizeMismatch},
      {"stored sizes disagree",
       {.name = "a.bin", .data = "12345", .declaredSize = 3},
       ZipError::Code::sizeMismatch},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The first entry is written before the liar is reached; it must not stay behind.
    expectRefused(archive(rawZip({{.name = "first.txt", .data = "first"}, c.entry})), c.code);
  }
}

TEST_F(ZipTest, RefusesAZipBomb) {
  // About 1 KB of archive that expands to 1 MiB: past the ratio cap, refused before writing.
  std::string bomb =
      rawZip({{.name = "bomb.bin", .data = std::string(1 << 20, '\0'), .deflate = true}});
  // Guards the premise: under 1,200 bytes for 1,048,576 means a ratio above 870 to 1. Without this
  // check a less effective `rawZip` could turn the case into an ordinary archive.
  ASSERT_LT(bomb.size(), 1200u);
  expectRefused(archive(bomb), ZipError::Code::expansionTooHigh);

  // The total cap holds whatever the ratio: ten honest entries beyond a lowered cap.
  std::vector<RawZipEntry> entries;
  // 10 entries of 1,000 bytes make 10,000, twice the cap of 5,000. They are stored, not deflated,
  // so the ratio cannot be the reason for the refusal, and no single entry exceeds the cap.
  for (int i = 0; i < 10; ++i)
    entries.push_back({.name = "f" + std::to_string(i), .data = std::string(1000, 'x')});
  auto result = unzipFile(archive(rawZip(entries)), out, ZipLimits{.maxTotalBytes = 5000});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ZipError::Code::tooLarge);
  EXPECT_TRUE(snapshot(out).empty());
}

// The classic end record counts entries in 16 bits, up to 65,535, so 100,000 need the zip64 form.
TEST_F(ZipTest, RefusesAHundredThousandEntries) {
  std::vector<RawZipEntry> entries;
  for (int i = 0; i < 100'000; ++i)
    entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
  std::string path = archive(rawZip(entries));
  // The raw archive must be one libzip itself reads (zip64 end record), or this proves nothing.
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr) << error;
  EXPECT_EQ(zip_get_num_entries(za, 0), 100'000);
  // Closes the archive without writing anything back; it was opened just to count its entries.
  zip_discard(za);
  expectRefused(path, ZipError::Code::tooManyEntries);
}

TEST_F(ZipTest, RefusesBrokenAndForeignFiles) {
  // The sound archive from which the cut and holed cases are made. The first entry is 5,000 bytes
  // long so that a large piece can be taken from its data.
  std::string good = rawZip({{.name = "B.textbundle/text.md", .data = std::string(5000, 't')},
                             {.name = "B.textbundle/info.json", .data = "{}"}});
  const struct {
    const char* label;
    std::string bytes;
  } kCases[] = {
      {"cut in half", good.substr(0, good.size() / 2)},
      {"end record cut", good.substr(0, good.size() - 10)},
      {"empty", ""},
      {"Markdown named like a package", "# Not an archive\n\nJust text.\n"},
      {"data cut under an intact directory",
       [&] {
         std::string holed = good;
         // The erased range, bytes 100 to 3,099, lies inside the first entry's stored data. The
         // end of the archive stays whole, and the offsets recorded there are now 3,000 too high.
         holed.erase(100, 3000);  // the directory now points past the data
         return holed;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string path = archive(c.bytes);
    auto before = snapshot(tmp.path());
    auto result = unzipFile(path, out);
    ASSERT_FALSE(result.has_value());
    // Either code will do: the test is about refusing the file without leaving a trace, not about
    // telling the two kinds of damage apart.
    EXPECT_TRUE(result.error().code == ZipError::Code::notAnArchive ||
                result.error().code == ZipError::Code::damagedArchive)
        << result.error().describe();
    EXPECT_EQ(snapshot(tmp.path()), before);
  }

  // The extension is an accepted one, so the refusal has to come from the kind of file. Opening a
  // FIFO for reading normally waits until some process opens it for writing.
  std::string fifo = tmp / "pipe.textpack";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto result = unzipFile(fifo, out);  // must not block waiting for a writer
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ZipError::Code::notAnArchive);
}

TEST_F(ZipTest, ExtensionsMustBeRegistered) {
  // These same bytes unpack at the end of the test under a registered extension, which shows that
  // the first refusal is about the name alone.
  std::string bytes = rawZip({{.name = "N.nimbo/text.md", .data = "n"}});
  std::string rar = archive(bytes, "a.rar");
  auto refused = unzipFile(rar, out);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ZipError::Code::unsupportedExtension);

  EXPECT_TRUE(isValidZipFileExtension("zip"));
  EXPECT_FALSE(isPackageArchiveExtension("zip"));
  EXPECT_TRUE(isPackageArchiveExtension("TextPack"));
  // The second call repeats the extension with a dot and in capitals, and the count of 1 below
  // shows that both forms end up as one. The fixture does not undo the registration, so it can
  // outlast this test within the process.
  addValidZipFileExtension("nimbo");
  addValidZipFileExtension(".NIMBO");
  EXPECT_TRUE(isPackageArchiveExtension("nimbo"));
  auto extensions = packageArchiveExtensions();
  EXPECT_EQ(std::count(extensions.begin(), extensions.end(), "nimbo"), 1);
  EXPECT_EQ(std::count(extensions.begin(), extensions.end(), "zip"), 0);
  EXPECT_TRUE(unzipFile(archive(bytes, "Doc.Nimbo"), out).has_value());
}

TEST_F(ZipTest, NeverReplacesOrFollowsWhatIsAlreadyThere) {
  std::string path = archive(rawZip({{.name = "B.textbundle/text.md", .data = "new"}}));
  // Puts a file exactly where the archive's entry would go, with other contents, so that a
  // replacement would be noticed.
  tmp.write("out/B.textbundle/text.md", "old");
  auto result = unzipFile(path, out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ZipError::Code::destination);
  EXPECT_EQ(readFile(out + "/B.textbundle/text.md"), "old");

  // A link planted where the package folder will go is not written through.
  fs::remove_all(out + "/B.textbundle");
  std::string elsewhere = tmp.mkdir("elsewhere");
  fs::create_directory_symlink(elsewhere, out + "/B.textbundle");
  // The snapshot takes in `elsewhere`, where a text.md would turn up if unpacking went through the
  // link.
  auto before = snapshot(tmp.path());
  EXPECT_FALSE(unzipFile(path, out).has_value());
  EXPECT_EQ(snapshot(tmp.path()), before);
}

TEST_F(ZipTest, LeavesOutMacMetadata) {
  std::string path = archive(rawZip({{.name = "B.textbundle/text.md", .data = "b"},
                                     {.name = "__MACOSX/B.textbundle/._text.md", .data = "junk"}}));
  auto unpacked = unzipFile(path, out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().describe();
  // An entry left out is not an error: unpacking succeeds and reports it in `skipped`.
  EXPECT_EQ(unpacked->skipped.size(), 1u);
  EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"B.textbundle", "<dir>"},
                                                               {"B.textbundle/text.md", "b"}}));
}

TEST_F(ZipTest, PackingSkipsLinksAndRefusesWhatUnpackingWould) {
  orvane::testing::ScopedLogCapture logs;
  tmp.write("secret/passwd", "secret");
  tmp.write("src/L.textbundle/text.md", "l");
  // One link to a file and one to a folder, both pointing outside the bundle. Following either
  // would pack the contents of `secret`; instead each is left out with one log line, hence the 2
  // lines expected below.
  fs::create_symlink(tmp / "secret/passwd", tmp / "src/L.textbundle/stolen");
  fs::create_directory_symlink(tmp / "secret", tmp / "src/L.textbundle/assets");
  std::vector<std::string> paths{tmp / "src/L.textbundle"};
  ASSERT_TRUE(zipFiles(paths, tmp / "L.textpack").has_value());
  auto manifest = inspectArchive(tmp / "L.textpack");
  ASSERT_TRUE(manifest.has_value());
  // Just the folder and its one-byte file remain; neither link has an entry, not even an empty
  // one.
  EXPECT_EQ(manifest->entries,
            (std::vector<ZipEntry>{{"L.textbundle", true, 0, 0, true},
                                   {"L.textbundle/text.md", false, 1, 1, true}}));
  EXPECT_EQ(logs.lines().size(), 2u);

  const struct {
    const char* label;
    std::vector<std::string> files;
    ZipError::Code code;
  } kCases[] = {
      {"letter case",
       {"C.textbundle/Cat.png", "C.textbundle/cat.png"},
       ZipError::Code::duplicateEntry},
      {"backslash", {"C.textbundle/a\\b.png"}, ZipError::Code::unsafeEntryName},
      {"invalid UTF-8", {"C.textbundle/\xff.png"}, ZipError::Code::unsafeEntryName},
  };
  std::string previous = tmp.write("C.textpack", "the previous archive");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Without this, names from earlier cases would still be there. The "a\b.png" of the second
    // case sorts before "\xff.png" and would be refused with the same code, so the third case
    // would pass for the wrong reason.
    fs::remove_all(tmp / "C.textbundle");
    for (const auto& file : c.files) tmp.write(file, "x");
    std::vector<std::string> source{tmp / "C.textbundle"};
    auto result = zipFiles(source, previous);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code) << result.error().describe();
    // The plan refuses these names before any output file is opened, so the archive already there
    // must be untouched.
    EXPECT_EQ(readFile(previous), "the previous archive");
  }
}

TEST_F(ZipTest, AFailedPackLeavesThePreviousArchiveWhole) {
  tmp.write("src/P.textbundle/text.md", "new text");
  tmp.write("src/P.textbundle/assets/big.png", std::string(3 << 20, 'p'));
  // The two archives differ in the text of the same entry, so reading it back tells which one is
  // in place.
  std::string previousBytes = rawZip({{.name = "P.textbundle/text.md", .data = "old text"}});
  std::string packed = tmp.write("P.textpack", previousBytes);
  ASSERT_EQ(::chmod(packed.c_str(), 0640), 0);
  std::vector<std::string> paths{tmp / "src/P.textbundle"};

  // The disk "fills up" once half of the new archive is written.
  ZipWriteOptions failing{.faultHook = [](const std::string&, std::uint64_t offset) {
    return offset >= (3u << 20) / 2 ? std::make_error_code(std::errc::no_space_on_device)
                                    : std::error_code{};
  }};
  auto before = snapshot(tmp.path());
  auto result = zipFiles(paths, packed, failing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ZipError::Code::destination);
  EXPECT_EQ(result.error().cause, std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(snapshot(tmp.path()), before);  // old archive intact, no temporary file left
  ASSERT_TRUE(unzipFile(packed, out).has_value());
  EXPECT_EQ(readFile(out + "/P.textbundle/text.md"), "old text");

  ASSERT_TRUE(zipFiles(paths, packed).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(packed.c_str(), &st), 0);
  // A new file gets its mode from the umask, often 0644, so 0640 shows that the mode was carried
  // over from the old archive.
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced archive's mode is kept
  // Needed because unpacking refuses a destination where the package already exists.
  fs::remove_all(out + "/P.textbundle");
  ASSERT_TRUE(unzipFile(packed, out).has_value());
  EXPECT_EQ(snapshot(out), snapshot(tmp / "src"));
}

// Runs `body` in a child process whose `folder` is a 2 MiB tmpfs of its own (new user and
// mount namespaces, so no privileges are needed and the host sees nothing). The answer is
// the child's exit status; none when the kernel does not allow it.
std::optional<int> withSmallDisk(const std::string& folder, const std::function<int()>& body) {
  // Read before the child enters its new user namespace: there, until the maps are written, these
  // calls give a placeholder ID instead of the real one.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Status 77 is reserved for a setup that failed, so `body` must not return it. `_exit` ends
    // the child without running the exit handlers or flushing the output buffers it copied from
    // the test process.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    // Writes the text in a single call, as the kernel takes an ID map in one write and no more; a
    // short write counts as failure.
    auto put = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY);
      bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    // The order matters. An unprivileged process may write its group map only after `setgroups` is
    // denied. The map "0 1000 1" makes user 1000 outside appear as user 0 inside, which allows the
    // mounts. Mounts are made private before the tmpfs is added, so it does not spread to the
    // host.
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
        !put("/proc/self/gid_map", fmt::format("0 {} 1", gid)) ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", folder.c_str(), "tmpfs", 0, "size=2m") != 0) {
      ::_exit(77);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 77) {
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

TEST_F(ZipTest, ADiskThatFillsUpLeavesNothingHalfDone) {
  tmp.write("src/F.textbundle/text.md", "new");
  // 3 MiB cannot fit on the 2 MiB disk, neither as a stored entry in an archive nor as an unpacked
  // file, so both halves of the test run out of space.
  tmp.write("src/F.textbundle/assets/big.png", std::string(3 << 20, 'f'));
  std::vector<std::string> paths{tmp / "src/F.textbundle"};
  std::string bigArchive = tmp / "big.textpack";
  ASSERT_TRUE(zipFiles(paths, bigArchive).has_value());
  std::string disk = tmp.mkdir("disk");

  // Assertions that fail in the child would not reach the parent's results, so each check has its
  // own exit status, 10 to 15, and 0 means that all held.
  auto status = withSmallDisk(disk, [&] {
    std::string previous = disk + "/F.textpack";
    if (!orvane::platform::writeFileAtomically(previous, "the previous archive")) return 10;
    auto packed = zipFiles(paths, previous);
    if (packed || packed.error().cause != std::make_error_code(std::errc::no_space_on_device))
      return 11;
    // Comparing the whole disk finds a changed archive as well as a temporary file left beside it.
    if (snapshot(disk) !=
        std::map<std::string, std::string>{{"F.textpack", "the previous archive"}})
      return 12;

    std::string out = disk + "/out";
    if (::mkdir(out.c_str(), 0700) != 0) return 13;
    auto unpacked = unzipFile(bigArchive, out);
    if (unpacked || unpacked.error().code != ZipError::Code::destination) return 14;
    if (!snapshot(out).empty()) return 15;  // the staging folder is gone too
    return 0;
  });
  if (!status) GTEST_SKIP() << "no user and mount namespaces";
  EXPECT_EQ(*status, 0);
}

TEST_F(ZipTest, PacksAWrapperFromMemory) {
  using orvane::platform::FileWrapper;
  orvane::testing::ScopedLogCapture logs;
  auto folder = FileWrapper::makeDirectory();
  ASSERT_TRUE(folder->addFileWrapper(FileWrapper::makeRegularFile("# mem", "text.md")));
  auto assets = FileWrapper::makeDirectory();
  // `assets` joins the folder before it has any contents. The files added afterwards still reach
  // the archive, since the folder holds the same object.
  ASSERT_TRUE(folder->addFileWrapper(assets, "assets"));
  ASSERT_TRUE(assets->addFileWrapper(FileWrapper::makeRegularFile("", "empty.png")));
  ASSERT_TRUE(assets->addFileWrapper(FileWrapper::makeSymbolicLink("/etc/passwd"), "link"));
  ASSERT_TRUE(zipFileWrapper(*folder, "M.textbundle", tmp / "M.textpack").has_value());
  ASSERT_TRUE(unzipFile(tmp / "M.textpack", out).has_value());
  // The link inside `assets` is missing from the tree, while the empty file is there.
  EXPECT_EQ(snapshot(out),
            (std::map<std::string, std::string>{{"M.textbundle", "<dir>"},
                                                {"M.textbundle/assets", "<dir>"},
                                                {"M.textbundle/assets/empty.png", ""},
                                                {"M.textbundle/text.md", "# mem"}}));
  EXPECT_EQ(logs.lines().size(), 1u);  // the link, left out
}

}  // namespace
}  // namespace satchel
