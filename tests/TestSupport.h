#pragma once
// Small helpers for tests: the name of a table's case in test output, a
// temporary folder that removes itself, and one-line ways to build and read
// files in it.

#include <sys/resource.h>

#include <concepts>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, and each test keeps
// its tables in its own unnamed namespace: declared in the unnamed namespace
// too, this one template is found for all of them.
namespace {

// Names a case of a table (a struct with a Description) in test output
// instead of dumping its bytes.
template <typename TCase>
  requires requires(const TCase& Case) {
    { Case.Description } -> std::convertible_to<std::string_view>;
  }
void PrintTo(const TCase& Case, std::ostream* Out) {
  *Out << Case.Description;
}

}  // namespace

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Path() / Relative as a byte string, for the engine's inputs.
  std::string Sub(const std::string& Relative) const;

private:
  std::filesystem::path FPath;
};

// Folder is the current folder while it lives; the one before comes back
// after.
class TCurrentFolder {
public:
  explicit TCurrentFolder(const std::filesystem::path& Folder);
  ~TCurrentFolder();
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
  std::filesystem::path FPrevious;
};

// Creates the file (and its missing parent folders) holding Bytes.
void WriteFile(const std::filesystem::path& FileName, const std::string& Bytes);
// The whole contents of FileName; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::filesystem::path& FileName);

// Builds a small tree under Root from one line per entry: "a/b/" makes a
// folder, "a/c.txt" an empty file (parents included), "a/link -> target" a
// symbolic link to target (which need not exist).
void BuildTree(const std::filesystem::path& Root, const std::vector<std::string>& Entries);
// A chain of folders 40 deep below Root, each named "a" and holding "f.txt"
// and a folder "b" with "g.txt", every file holding the text NEEDLE: 80
// hits, and a walk that comes back up past every folder of the chain.
void BuildChainWithBranches(const std::filesystem::path& Root);
// The names in Folder in the order the file system lists them, "." and ".."
// left out.
std::vector<std::string> ListingOrder(const std::filesystem::path& Folder);

// Files may grow no further than Bytes while it lives: a full disk, for this
// process alone. The signal that would end the process is ignored, so a
// write fails as on a full disk.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit FOld{};
  void (*FOldHandler)(int);
};

// While it lives, this process can open only Free more files: the limit of
// open files is the lowest that leaves Free descriptor numbers unused below
// it, whatever the process holds open already.
class TOpenFileLimit {
public:
  explicit TOpenFileLimit(int Free);
  ~TOpenFileLimit();
  TOpenFileLimit(const TOpenFileLimit&) = delete;
  TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;

private:
  rlimit FOld{};
};
