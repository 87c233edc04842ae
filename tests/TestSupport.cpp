/*
 * Gives the tests files, folders and process limits to work on, and puts back the limits and the
 * current folder afterwards. The guards change state in their constructors and undo it in their
 * destructors, so they must be destroyed in reverse order when nested. BuildTree and
 * BuildChainWithBranches create their files through WriteFile, which makes the parent folders.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string Template = (fs::temp_directory_path() / "finder-test-XXXXXX").string();
  std::vector<char> Buffer(Template.begin(), Template.end());
  // mkdtemp replaces the X's in place and needs a terminated string, hence a writable copy with
  // its own null byte.
  Buffer.push_back('\0');
  if (!mkdtemp(Buffer.data())) throw std::runtime_error("mkdtemp failed");
  FPath = Buffer.data();
}

TTempDir::~TTempDir() {
  std::error_code Ignored;  // a test's leftovers must not turn into a second failure
  fs::remove_all(FPath, Ignored);
}

std::string TTempDir::Sub(const std::string& Relative) const {
  return (FPath / Relative).string();
}

TCurrentFolder::TCurrentFolder(const fs::path& Folder) : FPrevious(fs::current_path()) {
  fs::current_path(Folder);
}

TCurrentFolder::~TCurrentFolder() {
  std::error_code Ignored;  // a folder gone meanwhile must not end the test run
  fs::current_path(FPrevious, Ignored);
}

void WriteFile(const fs::path& FileName, const std::string& Bytes) {
  fs::create_directories(FileName.parent_path());
  std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out) throw std::runtime_error("cannot write " + FileName.string());
}

std::string ReadFile(const fs::path& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + FileName.string());
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void BuildTree(const fs::path& Root, const std::vector<std::string>& Entries) {
  for (const std::string& Entry : Entries) {
    // For "a/link -> target" Arrow is 6: the link is the first 6 characters and the target starts
    // at 10, past the 4 of the arrow. Entries must not be empty, because back() below needs a
    // character.
    const auto Arrow = Entry.find(" -> ");
    if (Arrow != std::string::npos) {
      const fs::path Link = Root / Entry.substr(0, Arrow);
      fs::create_directories(Link.parent_path());
      fs::create_symlink(Entry.substr(Arrow + 4), Link);
    } else if (Entry.back() == '/') {
      fs::create_directories(Root / Entry);
    } else {
      WriteFile(Root / Entry, "");
    }
  }
}

void BuildChainWithBranches(const fs::path& Root) {
  fs::path Folder = Root;
  // Level 0 writes into Root itself, so the deepest files lie below 39 folders named "a". Two
  // files a level make 80.
  for (int Level = 0; Level < 40; ++Level) {
    WriteFile(Folder / "f.txt", "NEEDLE");
    WriteFile(Folder / "b" / "g.txt", "NEEDLE");
    Folder /= "a";
  }
}

std::vector<std::string> ListingOrder(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder))
    Names.push_back(Entry.path().filename().string());
  return Names;
}

TFileSizeLimit::TFileSizeLimit(rlim_t Bytes) {
  getrlimit(RLIMIT_FSIZE, &FOld);
  // The signal is ignored before the limit drops, and the destructor lifts the limit before
  // restoring the handler, so no write meets the low limit with the old handler in place.
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit = FOld;
  // Only the soft limit moves; with the hard limit kept, the process may raise it again without
  // privileges.
  Limit.rlim_cur = Bytes;
  if (setrlimit(RLIMIT_FSIZE, &Limit) != 0) throw std::runtime_error("setrlimit failed");
}

TFileSizeLimit::~TFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &FOld);
  std::signal(SIGXFSZ, FOldHandler);
}

TOpenFileLimit::TOpenFileLimit(int Free) {
  getrlimit(RLIMIT_NOFILE, &FOld);
  int Fd = 0;
  // With 0, 1 and 2 open and Free 2, descriptors 3 and 4 are counted and Fd ends at 5. As a limit,
  // 5 allows numbers up to 4, so just those two can still be opened.
  for (int Unused = 0; Unused < Free; ++Fd)
    if (fcntl(Fd, F_GETFD) < 0 && errno == EBADF) ++Unused;
  rlimit Limit = FOld;
  Limit.rlim_cur = static_cast<rlim_t>(Fd);
  if (setrlimit(RLIMIT_NOFILE, &Limit) != 0) throw std::runtime_error("setrlimit failed");
}

TOpenFileLimit::~TOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &FOld); }
