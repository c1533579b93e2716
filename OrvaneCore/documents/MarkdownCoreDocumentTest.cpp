/*
 * Drives a Markdown document against real files: plain notes, TextBundle folders, and zipped
 * TextPack and nimbo archives are read, edited, saved and checked on disk. The fixture gives a
 * test its own working folder plus its own state folder, so a test can count exactly what a save
 * or an unpacking leaves behind. The usual path is to lay down a file, load it with coreRead or
 * readFromURL, change the text with setString or replaceCharactersInRange, write it, and load it
 * again through a second document. Tests of outside changes go through readFromURL and must run
 * the main executor before they look at the text.
 */
#include "OrvaneCore/documents/MarkdownCoreDocument.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"
#include "Satchel/Zip.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using platform::FileWrapper;
using platform::URL;

// Binary mode keeps CR and NUL bytes as stored. A file that cannot be opened reads as an empty
// string, so a comparison with non-empty text also proves that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// An unreadable archive is recorded as a non-fatal failure and answered with an empty list, so the
// caller's own name check then fails as well.
std::vector<std::string> entryNames(const std::string& archive) {
  auto manifest = satchel::inspectArchive(archive);
  EXPECT_TRUE(manifest) << (manifest ? "" : manifest.error().describe());
  std::vector<std::string> names;
  if (manifest) {
    for (const auto& entry : manifest->entries) names.push_back(entry.name);
  }
  return names;
}

const std::string& textBundleType() {
  return DocumentTypes::textBundle().identifier;
}
const std::string& textPackType() {
  return DocumentTypes::textPack().identifier;
}
const std::string& nimboType() {
  return DocumentTypes::nimbo().identifier;
}
const std::string& markdownType() {
  return DocumentTypes::markdown().identifier;
}

// Each test gets its own state folder, so the temporary area is fresh and inspectable.
class DocumentTest : public ::testing::Test {
 protected:
  // The folder members are constructed before this body runs, so the state path already exists.
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned.
  DocumentTest() {
    const char* old = std::getenv("XDG_STATE_HOME");
    if (old) oldState_ = old;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }
  // An empty optional means the variable was not set at all, which is different from set to an
  // empty value, so it is unset again instead of restored.
  ~DocumentTest() override {
    oldState_ ? ::setenv("XDG_STATE_HOME", oldState_->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  }

  // Unpacked packages lie two levels below this folder: area, then a folder per unpacking, then
  // for example Trip.textbundle.
  std::string area() const { return *MarkdownCoreDocument::textBundleTemporaryDirectory(); }

  // A TextBundle folder as other writers make it.
  std::string makeBundle(const std::string& relative, const std::string& text) {
    // The creator identifier is deliberately a foreign one, so a test can tell whether a save
    // keeps it or puts the document's own in its place.
    dir.write(relative + "/text.md", text);
    dir.write(
        relative + "/info.json",
        R"({"version":2,"type":"net.daringfireball.markdown","creatorIdentifier":"org.example.other"})");
    dir.write(relative + "/assets/cat.png", "cat bytes");
    return dir / relative;
  }

  // A failed read is only a non-fatal failure and the document is still returned, so the caller's
  // next checks run on whatever it holds then.
  std::shared_ptr<MarkdownCoreDocument> read(const std::string& path) {
    auto document = MarkdownCoreDocument::make();
    auto result = document->coreRead(URL::fileURL(path));
    EXPECT_TRUE(result) << (result ? "" : result.error().describe());
    return document;
  }

  // Notes and application state live in separate folders. Tests count the entries of dir to find
  // leftovers, and unpacked copies under state must not disturb that count.
  testing::TempDir dir;
  testing::TempDir state;

 private:
  std::optional<std::string> oldState_;
};

TEST_F(DocumentTest, PlainNotesRoundTripByteForByte) {
  // Each case is bytes that a text-mode or normalising read or write would alter. The NUL case
  // passes its length, 14, because a string built from the bare literal would stop at the first
  // NUL, after 6 bytes.
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"crlf", "# Title\r\n\r\nline one\r\nline two\r\n"},
      {"bom", "\xEF\xBB\xBF# With a byte-order mark\n"},
      {"nul", std::string("before\0after\n\0", 14)},
      {"mixed ends, no final newline", "a\rb\nc\r\nd"},
      {"non-ascii", "Caf\xC3\xA9 \xF0\x9F\x90\x88 \xE2\x80\xA8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(std::string(c.name) + ".md", c.bytes);
    ::chmod(path.c_str(), 0640);
    auto document = read(path);
    EXPECT_EQ(document->string(), c.bytes);
    EXPECT_FALSE(document->isBundle());
    // The text goes back unedited over its own file, so a difference in the bytes can only come
    // from reading or writing.
    ASSERT_TRUE(document->coreWrite(URL::fileURL(path), markdownType()));
    EXPECT_EQ(slurp(path), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Saving by replacing the file creates a new one, whose mode would come from the process
    // defaults unless the old mode is carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the note keeps its mode";
  }
}

TEST_F(DocumentTest, TextThatIsNotUtf8FailsToLoadAndIsNeverRewritten) {
  // 0xE9 opens a three-byte UTF-8 sequence, but a space follows it, so the bytes cannot be decoded
  // as UTF-8.
  const std::string latin1 = "caf\xE9 cr\xE8me\n";
  std::string path = dir.write("latin1.md", latin1);
  auto document = MarkdownCoreDocument::make();
  auto result = document->coreRead(URL::fileURL(path));
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<MarkdownDocumentError::NotUTF8>(result.error().value))
      << result.error().describe();

  // Whatever the user types afterwards, this document never replaces the file it could not read.
  document->setString("something else");
  // The text is valid by now, so the refusal comes from the earlier failed read of this path and
  // not from the content. The error is accordingly NotLoaded, not NotUTF8.
  auto written = document->coreWrite(URL::fileURL(path), markdownType());
  ASSERT_FALSE(written);
  EXPECT_TRUE(std::holds_alternative<MarkdownDocumentError::NotLoaded>(written.error().value));
  // Asking for another type must not get round the refusal, since the path is still that of the
  // unread file.
  auto asPackage = document->coreWrite(URL::fileURL(path), textBundleType());
  EXPECT_FALSE(asPackage);
  EXPECT_EQ(slurp(path), latin1);
  // Saving elsewhere is the user's way out, and is allowed.
  EXPECT_TRUE(document->coreWrite(URL::fileURL(dir / "copy.md"), markdownType()));

  // Through the generic path the read fails the same way and leaves the document untitled.
  auto generic = MarkdownCoreDocument::make();
  EXPECT_FALSE(generic->readFromURL(URL::fileURL(path), markdownType()));
  EXPECT_FALSE(generic->fileURL());
}

TEST_F(DocumentTest, SymbolicLinkToANoteIsWrittenThrough) {
  std::string target = dir.write("real/note.md", "old");
  std::string link = dir / "link.md";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto document = read(link);
  document->setString("new");
  // A save that renamed a new file onto the given path would turn the link into a regular file and
  // leave the target at "old". The link has to be resolved first, and the two checks below cover
  // both halves.
  ASSERT_TRUE(document->coreWrite(URL::fileURL(link), markdownType()));
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(DocumentTest, TextBundleReadsEditsAndSavesInPlace) {
  std::string bundle = makeBundle("Trip.textbundle", "# Trip\n![](assets/cat.png)\n");
  auto document = read(bundle);
  ASSERT_TRUE(document->isBundle());
  EXPECT_EQ(document->string(), "# Trip\n![](assets/cat.png)\n");
  // A package that is already a folder is used where it lies. Only archives need an unpacked copy
  // in the temporary area.
  EXPECT_FALSE(document->temporaryTextBundleURL());
  ASSERT_EQ(document->assetsFileWrappers().size(), 1u);

  document->setString("# Trip, edited\n");
  EXPECT_EQ(document->textBundleWrapper()->text(), "# Trip, edited\n")
      << "the package follows every assignment";
  // The save must replace the text while carrying over everything else in the package: the foreign
  // creator identifier and the asset's bytes, both checked below.
  ASSERT_TRUE(document->coreWrite(URL::fileURL(bundle), textBundleType()));

  auto reread = satchel::TextBundleWrapper::read(bundle);
  ASSERT_TRUE(reread);
  EXPECT_EQ((*reread)->text(), "# Trip, edited\n");
  EXPECT_EQ((*reread)->creatorIdentifier(), "org.example.other")
      << "another writer's package stays theirs";
  EXPECT_EQ(slurp(bundle + "/assets/cat.png"), "cat bytes");
  // Nothing is left beside the package by the swap.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(DocumentTest, PlainNoteSavedAsPackageBecomesOne) {
  auto document = MarkdownCoreDocument::make();
  document->setString("# New\n");
  ASSERT_FALSE(document->isBundle());
  std::string bundle = dir / "New.textbundle";
  // Writing as a package type also changes the document in memory: from here on it has a package
  // wrapper, and later assignments go into it.
  ASSERT_TRUE(document->coreWrite(URL::fileURL(bundle), textBundleType()));
  ASSERT_TRUE(document->isBundle());
  EXPECT_EQ(document->textBundleWrapper()->creatorIdentifier(),
            MarkdownCoreDocument::documentCreatorIdentifier());
  document->setString("# Changed\n");
  EXPECT_EQ(document->textBundleWrapper()->text(), "# Changed\n");

  // The published layout: info.json version 2, text.md, assets/.
  auto info = nlohmann::json::parse(slurp(bundle + "/info.json"));
  EXPECT_EQ(info["version"], 2);
  EXPECT_EQ(info["type"], "net.daringfireball.markdown");
  EXPECT_EQ(info["creatorIdentifier"], MarkdownCoreDocument::documentCreatorIdentifier());
  // "# Changed" was only assigned, never saved, so the disk must still hold the text of the last
  // write.
  EXPECT_EQ(slurp(bundle + "/text.md"), "# New\n");
}

TEST_F(DocumentTest, TextPackUnpacksIntoTheTemporaryAreaAndKeepsItsFolderName) {
  // The source bundle sits in a subfolder, away from the archive made from it, and the document is
  // given only the archive.
  makeBundle("src/Trip.textbundle", "# Trip\n");
  std::vector<std::string> paths{dir / "src/Trip.textbundle"};
  std::string pack = dir / "Trip.textpack";
  ASSERT_TRUE(satchel::zipFiles(paths, pack));

  auto document = read(pack);
  ASSERT_TRUE(document->isBundle());
  ASSERT_TRUE(document->temporaryTextBundleURL());
  const std::string& unpacked = *document->temporaryTextBundleURL();
  EXPECT_EQ(fs::path(unpacked).filename(), "Trip.textbundle");
  // Two steps up from the bundle is the area itself. The folder between belongs to this one
  // unpacking, so bundles with equal names from different archives cannot collide.
  EXPECT_EQ(fs::path(unpacked).parent_path().parent_path(), fs::path(area()));
  EXPECT_EQ(document->string(), "# Trip\n");

  document->setString("# Trip, edited\n");
  std::string other = dir / "Other.textpack";
  ASSERT_TRUE(document->coreWrite(URL::fileURL(other), textPackType()));
  // The folder inside the archive keeps the name it was unpacked with, Trip.textbundle, although
  // the archive is now called Other.textpack.
  EXPECT_THAT(entryNames(other), ::testing::Contains("Trip.textbundle/text.md"));
  // The second document is a temporary that ends with this statement and takes its own unpacked
  // copy along, which the empty-area check at the end depends on.
  EXPECT_EQ(read(other)->string(), "# Trip, edited\n");

  // Read again (as after an outside change): a fresh copy replaces the earlier one.
  std::string earlier = fs::path(unpacked).parent_path();
  // The reread unpacks into a new folder and drops the old one, so a path remembered from before
  // this call no longer exists afterwards.
  ASSERT_TRUE(document->coreRead(URL::fileURL(pack)));
  EXPECT_NE(fs::path(*document->temporaryTextBundleURL()).parent_path(), earlier);
  EXPECT_FALSE(fs::exists(earlier));

  // Released, the document removes its unpacked copy.
  std::string folder = fs::path(*document->temporaryTextBundleURL()).parent_path();
  // This is the only reference to the document, so resetting it runs the destructor. The area must
  // then be empty, which also covers the copies made by the earlier reads.
  document.reset();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(area()));
}

TEST_F(DocumentTest, ANewArchiveHoldsATextBundleFolder) {
  auto document = MarkdownCoreDocument::make();
  document->setString("# New\n");
  std::string nimbo = dir / "New.nimbo";
  // There is no unpacked folder whose name could be kept here, so the inner folder is named after
  // the archive: New.nimbo holds New.textbundle.
  ASSERT_TRUE(document->coreWrite(URL::fileURL(nimbo), nimboType()));
  // Other readers look for the bundle folder by its extension.
  EXPECT_THAT(entryNames(nimbo),
              ::testing::IsSupersetOf(
                  {"New.textbundle", "New.textbundle/text.md", "New.textbundle/info.json"}));
  // Any document created before makes nimbo files read as archives.
  auto reread = read(nimbo);
  EXPECT_TRUE(reread->isBundle());
  EXPECT_EQ(reread->string(), "# New\n");

  // Saving again rebuilds from the unpacked copy; a second save changes what changed.
  document->setString("# Newer\n");
  // The writer is the first document, not the one that reread the file, so this shows that it can
  // go on saving after its first archive write.
  ASSERT_TRUE(document->coreWrite(URL::fileURL(nimbo), nimboType()));
  EXPECT_EQ(read(nimbo)->string(), "# Newer\n");
}

TEST_F(DocumentTest, ArchivesThatCannotBeUnpackedFailClearly) {
  std::string notZip = dir.write("fake.textpack", "this is no zip archive");
  auto document = MarkdownCoreDocument::make();
  auto result = document->coreRead(URL::fileURL(notZip));
  ASSERT_FALSE(result);
  // The alternative held by the error tells an archive that cannot be unpacked from a text or
  // loading failure.
  EXPECT_TRUE(std::holds_alternative<ZipManagerError>(result.error().value))
      << result.error().describe();

  // Only hidden items: nothing to open.
  dir.write("hidden/.secret", "x");
  std::vector<std::string> paths{dir / "hidden/.secret"};
  // The archive itself has an ordinary name and is a valid zip file. Only its single entry is
  // hidden, so unpacking finds no package to open.
  std::string hidden = dir / "hidden.textpack";
  ASSERT_TRUE(satchel::zipFiles(paths, hidden));
  result = document->coreRead(URL::fileURL(hidden));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().describe(), ::testing::StartsWith("Cannot unzip file://"));

  // An entry climbing out of its folder: refused before anything is written.
  std::string evil = dir / "evil.textpack";
  {
    // The archive is first built properly and then altered, because the entry name needed here has
    // to be put into the finished bytes.
    auto wrapper = FileWrapper::makeDirectory();
    ASSERT_TRUE(wrapper->addFileWrapper(FileWrapper::makeRegularFile("x", "text.md")));
    ASSERT_TRUE(satchel::zipFileWrapper(*wrapper, "E.textbundle", evil));
    // Rename the entry in place to the same length: "E.textbundle" -> "../textbundl".
    std::string bytes = slurp(evil);
    // A zip file stores an entry's name in its local header and again in the central directory, so
    // the loop changes every occurrence. Both names are 12 bytes long, which keeps the recorded
    // lengths and offsets valid, and the checksums cover only contents.
    for (std::size_t at = bytes.find("E.textbundle"); at != std::string::npos;
         at = bytes.find("E.textbundle", at)) {
      bytes.replace(at, 12, "../textbundl");
    }
    ASSERT_TRUE(platform::writeFileAtomically(evil, bytes));
  }
  result = document->coreRead(URL::fileURL(evil));
  ASSERT_FALSE(result);
  // Where "../textbundl" would land depends on the folder it is resolved against: from the area
  // itself it is a sibling of the area, from a folder inside the area it is a direct child. Both
  // places are checked.
  EXPECT_FALSE(fs::exists(fs::path(area()).parent_path() / "textbundl"));
  EXPECT_FALSE(fs::exists(fs::path(area()) / "textbundl"));
}

TEST_F(DocumentTest, UnzipAnswersThePackageTheArchiveHolds) {
  makeBundle("src/Z.textbundle", "z");
  dir.write("src/readme.txt", "read me");
  // The loose text file comes first, so an answer that simply took the archive's first entry would
  // be wrong.
  std::vector<std::string> paths{dir / "src/readme.txt", dir / "src/Z.textbundle"};
  ASSERT_TRUE(satchel::zipFiles(paths, dir / "Z.zip"));
  // Folders already in the destination are never taken for the package.
  std::string out = dir.mkdir("out");
  // "Aaa" sorts before "Z.textbundle", so picking the first folder found in the destination after
  // unpacking would return this one.
  dir.mkdir("out/Aaa");
  auto unpacked = ZipManager::shared().unzipFile(dir / "Z.zip", out);
  ASSERT_TRUE(unpacked) << unpacked.error().describe();
  EXPECT_EQ(*unpacked, out + "/Z.textbundle");
}

// A save cut short half-way (as a full disk would) leaves the previous package whole.
TEST_F(DocumentTest, AFailedPackageSaveLeavesThePreviousFileIntact) {
  // The loop holds addresses of the identifiers, and the comparison below is by address too. That
  // works because the helper functions return a reference to the same object on each call.
  for (const std::string* type : {&textBundleType(), &textPackType()}) {
    SCOPED_TRACE(*type);
    std::string destination = dir / (type == &textPackType() ? "Keep.textpack" : "Keep.textbundle");
    auto document = MarkdownCoreDocument::make();
    document->setString("first version\n");
    ASSERT_TRUE(document->coreWrite(URL::fileURL(destination), *type));
    // 3 << 20 is 3,145,728 bytes, enough for the write to reach offsets above zero, where the hook
    // starts to fail it.
    document->setString(std::string(3 << 20, 'x'));  // several write blocks
    int asked = 0;
    // For a TextPack this cuts the archive itself short, after its unpacked copy was written.
    document->setWriteFaultHook([&](const std::string& path, std::uint64_t offset) {
      // The hook also hears of writes elsewhere, such as those to the unpacked copy, and lets them
      // pass. At the destination the block at offset 0 succeeds and later ones fail, so the
      // failure arrives with part of the data already written.
      if (!path.starts_with(destination)) return std::error_code();
      ++asked;
      return offset > 0 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    });
    auto result = document->coreWrite(URL::fileURL(destination), *type);
    EXPECT_FALSE(result);
    // Without this check a save that failed for some unrelated reason would pass as the simulated
    // full disk.
    EXPECT_GT(asked, 0);
    // The hook captures local variables by reference and would also fail later writes, so it is
    // taken out as soon as the failed save is over.
    document->setWriteFaultHook({});
    // Compared as a bool, so that a failure does not print megabytes of text.
    EXPECT_TRUE(read(destination)->string() == "first version\n");
    // No half-made sibling stays beside it.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path()))
      names.push_back(item.path().filename());
    EXPECT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    // The next type starts with an empty folder, otherwise its count of one entry would be wrong.
    fs::remove_all(destination);
  }
}

// Zipping goes to a temporary file beside the archive, which replaces it only when complete.
TEST_F(DocumentTest, ZippingWritesBesideTheArchiveThenRenames) {
  std::string archive = dir / "Z.textpack";
  auto document = MarkdownCoreDocument::make();
  document->setString("old\n");
  ASSERT_TRUE(document->coreWrite(URL::fileURL(archive), textPackType()));
  std::string before = slurp(archive);
  std::set<std::string> besideWhileWriting;
  bool oldArchiveWhole = true;
  // The hook is told the path of the final archive, not of the temporary file, and runs while the
  // new archive is being written. That lets it look at the folder in the middle of a save.
  document->setWriteFaultHook([&](const std::string& path, std::uint64_t) {
    if (path == archive) {
      // Combining with &= makes one bad observation stick, even if later calls see the old bytes
      // again.
      oldArchiveWhole &= slurp(archive) == before;
      for (const auto& item : fs::directory_iterator(dir.path()))
        besideWhileWriting.insert(item.path().filename());
    }
    return std::error_code();
  });
  document->setString("new\n");
  ASSERT_TRUE(document->coreWrite(URL::fileURL(archive), textPackType()));
  EXPECT_TRUE(oldArchiveWhole);
  // Two names are the old archive and the temporary file. A hook that never ran would leave the
  // set empty and fail here too.
  EXPECT_EQ(besideWhileWriting.size(), 2u) << ::testing::PrintToString(besideWhileWriting);
  EXPECT_EQ(read(archive)->string(), "new\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A plain note on a disk that fills up: the previous note stays whole and readable.
TEST_F(DocumentTest, APlainNoteSaveOnAFullDiskKeepsThePreviousNote) {
  std::string disk = dir.mkdir("disk");
  // Both ids are read before the child enters its user namespace, where they have no mapping until
  // the map files are written.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  // The namespaces and the mount are confined to a child process, so the test process keeps its
  // own view of the file system. The child leaves through _exit, which skips the fixture's
  // destructor and exit handlers that belong to the parent.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The kernel expects a map file to be filled by a single write, so a short write counts as
    // failure and is not continued.
    auto put = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY);
      bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    // The order matters. An unprivileged process must deny setgroups before it may write gid_map,
    // and mounting needs the rights gained in the new user namespace. A uid of 1000 gives the map
    // "0 1000 1": root inside is that one user outside. Mounts are made private before the small
    // disk is mounted, so it does not spread outside.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
        !put("/proc/self/gid_map", fmt::format("0 {} 1", gid)) ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    std::string note = disk + "/note.md";
    // The child cannot report through test assertions, so each step has its own exit code, 10 to
    // 14, which the parent shows when the final comparison with 0 fails.
    if (!platform::writeFileAtomically(note, "the previous note\n")) ::_exit(10);
    auto document = MarkdownCoreDocument::make();
    if (!document->coreRead(URL::fileURL(note))) ::_exit(11);
    // 1 << 20 bytes is 1 MiB against a disk of 256 KiB, so the new note cannot fit even with the
    // old one gone.
    document->setString(std::string(1 << 20, 'y'));
    auto written = document->coreWrite(URL::fileURL(note), markdownType());
    if (written) ::_exit(12);
    if (slurp(note) != "the previous note\n") ::_exit(13);
    if (std::distance(fs::directory_iterator(disk), fs::directory_iterator()) != 1) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 77 stands for a system that does not permit the namespaces or the mount. Only that is skipped;
  // other non-zero codes fail the test.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user and mount namespaces";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DocumentTest, OutsideChangesReloadOnlyAnUneditedDocumentWithANewerFile) {
  auto& main = platform::MainExecutor::shared();
  std::string path = dir.write("watched.md", "one\n");
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(document->readFromURL(URL::fileURL(path), markdownType()));
  ASSERT_TRUE(document->isPresenting());

  ASSERT_TRUE(platform::writeFileAtomically(path, "two\n"));
  // Change notices arrive through the main executor, so the text cannot follow until it runs. The
  // ten seconds are an upper limit; the wait ends once the condition holds.
  EXPECT_TRUE(
      main.runUntil([&] { return document->string() == "two\n"; }, std::chrono::seconds(10)));
  // The reload must also record the file's new date, because the next step compares an outside
  // change against it.
  EXPECT_EQ(document->fileModificationDate(), MarkdownCoreDocument::modificationDateOfItem(path));

  // An outside change older than what the document recorded is ignored.
  ASSERT_TRUE(platform::writeFileAtomically(path, "three\n"));
  // The access time is left alone and the modification time becomes 1,000,000 seconds after the
  // epoch, in January 1970. The executor does not run between the write and this change, so the
  // document's reaction comes only after the old date is set.
  struct timespec old[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  // Something that must not happen gives no condition to wait for, so the executor runs for a
  // fixed time before the text is checked.
  main.runFor(std::chrono::milliseconds(900));
  EXPECT_EQ(document->string(), "two\n");

  // The user's unsaved edits win over any outside change.
  document->setString("mine\n");
  // The edited mark is set by hand after the assignment. Replacing ranges, tested further down,
  // sets it by itself.
  document->setDocumentEdited(true);
  ASSERT_TRUE(platform::writeFileAtomically(path, "four\n"));
  main.runFor(std::chrono::milliseconds(900));
  EXPECT_EQ(document->string(), "mine\n");
}

// Another program rewriting the text inside a package in place leaves the package folder's
// own date alone; the change is still heard and read.
TEST_F(DocumentTest, OutsideChangesInsideAPackageAreHeard) {
  std::string bundle = makeBundle("Watched.textbundle", "one\n");
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(document->readFromURL(URL::fileURL(bundle), textBundleType()));
  // A reload needs a newer date than the recorded one, and a rewrite within the same clock tick
  // might not have one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
  // Truncating keeps the same file and renames nothing, so the folder's entries do not change. The
  // stream is a temporary and closes at the end of the statement, so the new bytes are in the file
  // before the executor runs.
  std::ofstream(bundle + "/text.md", std::ios::binary | std::ios::trunc) << "two\n";
  EXPECT_TRUE(platform::MainExecutor::shared().runUntil(
      [&] { return document->string() == "two\n"; }, std::chrono::seconds(10)));
}

TEST_F(DocumentTest, SavingOffersTheNotesOwnMarkdownExtension) {
  // A Markdown extension is kept with its capitals, while note.txt has an extension that is not
  // Markdown's, so it is offered the default "md", as is an untitled document.
  const struct {
    const char* file;  // empty: untitled
    const char* type;
    const char* extension;
  } kCases[] = {
      {"note.MARKDOWN", "net.daringfireball.markdown", "MARKDOWN"},
      {"note.mdown", "net.daringfireball.markdown", "mdown"},
      {"note.txt", "net.daringfireball.markdown", "md"},
      {"", "net.daringfireball.markdown", "md"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    auto document = MarkdownCoreDocument::make();
    if (*c.file) ASSERT_TRUE(document->readFromURL(URL::fileURL(dir.write(c.file, "x")), c.type));
    EXPECT_EQ(document->fileNameExtension(c.type, platform::SaveOperation::saveAs), c.extension);
    // The untitled case has no type from a file, so one is set before the panel is prepared.
    document->setFileType(c.type);
    // The panel always starts with "Trip.md", and only the extension may change: for note.mdown
    // the field becomes "Trip.mdown".
    platform::SavePanel panel{"Trip.md"};
    EXPECT_TRUE(document->prepareSavePanel(panel));
    EXPECT_EQ(panel.nameFieldStringValue, std::string("Trip.") + c.extension);
  }
  EXPECT_TRUE(MarkdownCoreDocument::isBundleType(textPackType()));
  EXPECT_FALSE(MarkdownCoreDocument::isBundleType(markdownType()));
}

TEST_F(DocumentTest, WithoutAFileURLNothingPointsAnywhere) {
  auto document = MarkdownCoreDocument::make();
  EXPECT_FALSE(document->canonicalFileURL());
  EXPECT_FALSE(document->assetDirectoryURL());
  EXPECT_FALSE(document->allowsAttachments());
  // A change notice without a file has nothing to reread. Running until idle drains whatever the
  // call may have queued before the text is checked.
  document->presentedItemDidChange();
  platform::MainExecutor::shared().runUntilIdle();
  EXPECT_EQ(document->string(), "");
}

// ---- Assets of a package ----

TEST_F(DocumentTest, PackageAssetsAreAddedReplacedAndRestored) {
  auto document = read(makeBundle("A.textbundle", "![](assets/cat.png)"));
  // An edited image of the same kind takes the old name, so the note's reference holds.
  auto edited = FileWrapper::makeRegularFile("edited cat", "Untitled.png");
  // The result is the path to write into the note. Both names end in png, so "Untitled.png" is
  // dropped in favour of the old name.
  EXPECT_EQ(document->replaceBundledAsset("assets/cat.png", edited), "assets/cat.png");
  EXPECT_EQ(document->textBundleWrapper()
                ->assetFileWrapperAtPath("assets/cat.png")
                ->regularFileContents(),
            "edited cat");
  // Another kind keeps its own name.
  auto jpeg = FileWrapper::makeRegularFile("jpeg", "photo.jpg");
  // A jpg stored under a png name would mislead readers, so the new name is used and the old asset
  // is removed. The caller must then update the note with the returned path.
  EXPECT_EQ(document->replaceBundledAsset("assets/cat.png", jpeg), "assets/photo.jpg");
  EXPECT_FALSE(document->textBundleWrapper()->assetFileWrapperAtPath("assets/cat.png"));

  // A clash gets a numbered name.
  EXPECT_EQ(document->addAssetFileWrapper(FileWrapper::makeRegularFile("other", "photo.jpg")),
            "assets/photo 2.jpg");
  // Two assets are held at this point, photo.jpg and photo 2.jpg. Removing the first leaves one,
  // and restoring the same wrapper brings back two.
  document->removeAssetFileWrapper(*jpeg);
  EXPECT_EQ(document->assetsFileWrappers().size(), 1u);
  document->restoreBundledAsset(jpeg);
  EXPECT_EQ(document->assetsFileWrappers().size(), 2u);

  // Nameless contents cannot go into a package.
  testing::ScopedLogCapture logs;
  // Failure is reported as an empty path with a line in the log, not as an error value, so callers
  // have to check for the empty string.
  EXPECT_EQ(document->addAssetFileWrapper(FileWrapper::makeRegularFile("x")), "");
  EXPECT_THAT(logs.lines(), ::testing::Contains(::testing::HasSubstr("An asset with no filename")));
}

TEST_F(DocumentTest, PlainNoteAssetsGoBesideItUnderAFreeName) {
  std::string note = dir.write("notes/n.md", "text");
  dir.write("notes/cat.png", "the first cat");
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(document->readFromURL(URL::fileURL(note), markdownType()));
  // A plain note has no assets folder, so the returned path carries no "assets/" prefix. The
  // existing cat.png holds other bytes and must not be overwritten, hence the number.
  EXPECT_EQ(document->addAssetFileWrapper(FileWrapper::makeRegularFile("another cat", "cat.png")),
            "cat 2.png");
  EXPECT_EQ(slurp(dir / "notes/cat 2.png"), "another cat");
  // The same bytes again: already stored, nothing written.
  EXPECT_EQ(document->addAssetFileWrapper(FileWrapper::makeRegularFile("the first cat", "cat.png")),
            "cat.png");
  EXPECT_FALSE(fs::exists(dir / "notes/cat 3.png"));
  // A link from someone's package is not written.
  testing::ScopedLogCapture logs;
  auto link = FileWrapper::makeSymbolicLink("/etc/passwd");
  link->setPreferredFilename("l.png");
  // The name is returned all the same, so a returned path does not prove that a file was written.
  EXPECT_EQ(document->addAssetFileWrapper(link), "l.png");
  EXPECT_FALSE(fs::exists(dir / "notes/l.png"));
}

// ---- New packages from a plain note ----

TEST_F(DocumentTest, WriteBundleCarriesAssetsAndPointsLinksAtThem) {
  auto document = MarkdownCoreDocument::make();
  document->setString(
      "# Trip\n"
      "![a cat](images/cat.png) and ![the same](../cat.png)\n"
      "[notes](a%20b.pdf) and `![](images/cat.png)` in code\n"
      "![dog](dog.png)\n");
  auto cat = FileWrapper::makeRegularFile("cat", "cat.png");
  auto pdf = FileWrapper::makeRegularFile("pdf", "a b.pdf");
  auto dog = FileWrapper::makeRegularFile("dog", "cat.png");  // clashes with the cat in the package
  // Keys are destinations spelled as in the text, so "a%20b.pdf" stays escaped. Two keys share the
  // cat wrapper, which is stored once. "images/cat.png" appears twice and the first entry wins, so
  // that link still shows the cat.
  std::vector<MarkdownCoreDocument::CarriedAsset> assets{{"images/cat.png", cat},
                                                         {"../cat.png", cat},
                                                         {"a%20b.pdf", pdf},
                                                         {"images/cat.png", dog},
                                                         {"dog.png", dog}};

  // The same document and wrappers serve both rounds, so a name or text changed by the first would
  // show up in the second.
  for (const std::string* type : {&textBundleType(), &textPackType()}) {
    SCOPED_TRACE(*type);
    std::string destination = dir / (type == &textBundleType() ? "Out.textbundle" : "Out.textpack");
    ASSERT_TRUE(document->writeBundle(URL::fileURL(destination), *type, assets));
    auto written = read(destination);
    EXPECT_EQ(written->string(),
              "# Trip\n"
              "![a cat](assets/cat.png) and ![the same](assets/cat.png)\n"
              "[notes](assets/a%20b.pdf) and `![](images/cat.png)` in code\n"
              "![dog](<assets/cat 2.png>)\n");
    // The three are cat.png, "a b.pdf" and the dog as "cat 2.png". The space in that last name is
    // why its link is written in angle brackets, while text in a code span is left as it was.
    EXPECT_EQ(written->assetsFileWrappers().size(), 3u);
    EXPECT_EQ(written->textBundleWrapper()->creatorIdentifier(),
              MarkdownCoreDocument::documentCreatorIdentifier());
  }
  // The document itself is unchanged, the carried wrappers keep their names, and no
  // staging folder is left behind.
  EXPECT_FALSE(document->isBundle());
  EXPECT_EQ(dog->preferredFilename(), "cat.png");
  // The area is made only when needed, so it may not exist at all; otherwise it must be empty.
  EXPECT_TRUE(!fs::exists(area()) || fs::is_empty(area()));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Replacing ranges of the text, as the editor does while typing, against the same edits made
// on a plain string: UTF-16 offsets over CRLF line ends, surrogate pairs and both ends.
TEST_F(DocumentTest, ReplacingRangesEditsTheTextAsTypingDoes) {
  const std::string note = "a\r\nb😀c\r\n";  // units: a \r \n b 😀(2) c \r \n
  std::string path = dir.write("typed.md", note);
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(document->readFromURL(URL::fileURL(path), markdownType()));
  ASSERT_FALSE(document->isDocumentEdited());

  // Each edit applies to the result of the one before, so the order is fixed. After "# " goes in
  // front, the text has 11 units, which is why the insertion at the end uses {11, 0}.
  const struct {
    const char* name;
    platform::Utf16Range range;
    const char* text;
    const char* expected;
  } kEdits[] = {
      {"insert at the start", {0, 0}, "# ", "# a\r\nb😀c\r\n"},
      {"insert at the end", {11, 0}, "end", "# a\r\nb😀c\r\nend"},
      {"between CR and LF", {4, 0}, "x", "# a\rx\nb😀c\r\nend"},
      {"delete CR and what was typed after it", {3, 2}, "", "# a\nb😀c\r\nend"},
      {"replace a surrogate pair", {5, 2}, "é", "# a\nbéc\r\nend"},
      {"insert a pair before a pair", {5, 0}, "🎉", "# a\nb🎉éc\r\nend"},
      {"delete the pair just typed", {5, 2}, "", "# a\nbéc\r\nend"},
      {"far back to the start", {0, 2}, "", "a\nbéc\r\nend"},
      {"replace up to the end", {5, 5}, "!", "a\nbéc!"},
      {"everything", {0, 6}, "", ""},
      {"into an empty text", {0, 0}, "😀\r\n", "😀\r\n"},
  };
  std::uint64_t revision = document->textRevision();
  for (const auto& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    ASSERT_TRUE(document->replaceCharactersInRange(edit.range, edit.text));
    EXPECT_EQ(document->string(), edit.expected);
    EXPECT_TRUE(document->isDocumentEdited());
    // Only a difference is required of the revision, not a step of one.
    EXPECT_NE(document->textRevision(), revision);
    revision = document->textRevision();
  }

  // Ends past the text or between the halves of a pair change nothing.
  for (platform::Utf16Range bad : {platform::Utf16Range{1, 0}, {0, 1}, {5, 0}, {3, 3}}) {
    // The text is now 4 units long, the emoji taking 0 and 1. {1, 0} and {0, 1} cut the pair in
    // two, {5, 0} starts past the end, and {3, 3} would end at 6.
    EXPECT_FALSE(document->replaceCharactersInRange(bad, "x")) << bad.location << "+" << bad.length;
  }
  EXPECT_FALSE(document->replaceCharactersInRange({0, 0}, "\xC3")) << "not UTF-8";
  EXPECT_EQ(document->string(), "😀\r\n");
  EXPECT_EQ(document->textRevision(), revision);

  // What is saved is the replaced text, and saving clears the edited mark as usual.
  ASSERT_TRUE(document->replaceCharactersInRange({4, 0}, "more"));
  ASSERT_TRUE(document->saveToURL(URL::fileURL(path), markdownType(), platform::SaveOperation::autosaveInPlace));
  EXPECT_EQ(slurp(path), "😀\r\nmore");
  EXPECT_FALSE(document->isDocumentEdited());

  // A whole assignment after replacements starts again from the assigned text.
  document->setString("new\n");
  ASSERT_TRUE(document->replaceCharactersInRange({3, 0}, "er"));
  EXPECT_EQ(document->string(), "newer\n");
  // Assigning ill-formed text is accepted and keeps the bytes as given, but ranges in it are
  // refused, so the text stays untouched.
  document->setString("ill\xFF\n");
  EXPECT_FALSE(document->replaceCharactersInRange({0, 0}, "x"));
  EXPECT_EQ(document->string(), "ill\xFF\n");
}

TEST_F(DocumentTest, ReplacementsReachThePackageAndItsSave) {
  std::string bundle = makeBundle("Typed.textbundle", "# Trip\n");
  auto document = read(bundle);
  ASSERT_TRUE(document->replaceCharactersInRange({6, 0}, "s"));
  // The package in memory takes the replacement at once, without waiting for the save.
  EXPECT_EQ(document->textBundleWrapper()->text(), "# Trips\n");
  ASSERT_TRUE(document->replaceCharactersInRange({0, 2}, ""));
  ASSERT_TRUE(document->coreWrite(URL::fileURL(bundle), textBundleType()));
  EXPECT_EQ(slurp(bundle + "/text.md"), "Trips\n");
}

TEST_F(DocumentTest, AnOutsideChangeNeverReloadsOverReplacedText) {
  auto& main = platform::MainExecutor::shared();
  std::string path = dir.write("typing.md", "one\n");
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(document->readFromURL(URL::fileURL(path), markdownType()));
  // No edited mark is set by hand here: the replacement alone has to protect the text from the
  // newer file.
  ASSERT_TRUE(document->replaceCharactersInRange({3, 0}, "!"));
  ASSERT_TRUE(platform::writeFileAtomically(path, "theirs\n"));
  main.runFor(std::chrono::milliseconds(900));
  EXPECT_EQ(document->string(), "one!\n");
}

// Typing through a long note: thousands of nearby replacements on a 1 MB text, each checked
// against the same edit made on a plain string.
TEST_F(DocumentTest, ManyNearbyReplacementsInALongNoteStayExact) {
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "line " + std::to_string(i) + " é😀\r\n";
  auto document = MarkdownCoreDocument::make();
  document->setString(expected);
  std::size_t byte = expected.find("line 10000 ");
  std::size_t units = platform::utf16Length(expected.substr(0, byte));
  for (int i = 0; i < 3000; ++i) {
    // Two insertions are followed by one deletion of the x just typed, so 3000 steps leave 1000
    // letters. Only ASCII is added or removed, so both positions move by one together.
    if (i % 3 == 2) {
      ASSERT_TRUE(document->replaceCharactersInRange({units - 1, 1}, ""));
      expected.erase(byte - 1, 1);
      --units;
      --byte;
    } else {
      ASSERT_TRUE(document->replaceCharactersInRange({units, 0}, "x"));
      expected.insert(byte, "x");
      ++units;
      ++byte;
    }
  }
  EXPECT_EQ(document->string(), expected);
}

}  // namespace
}  // namespace orvane
