#pragma once
// Reading a cold tree ahead of the walk. A walk reads one folder at a time,
// so when the tree is not in memory the device serves it one request at a
// time, and most of the search is spent waiting. Once the walk's listings
// keep taking as long as a read from the device does, threads read the
// folders it will come to next, in its order, and ask the system to start
// reading the files it will test there, so that the device has many requests
// at once. They follow the walk's own rules (WalkRules.h). Waiting is not
// work: the threads do not follow the number of CPUs.
//
// The threads only bring the tree into the system's caches. The walk reads
// every folder and file again itself, so nothing it finds, its order or
// anything else the user sees depends on them. A warm tree never starts them,
// and threads that find the folders they read already in memory stop until
// the walk waits for the device again.
//
// Bounded whatever the tree: at most FoldersAhead folders read ahead of the
// walk, FileBytesAhead bytes of files asked for ahead of it, NameBytesAhead
// bytes of folder names waiting to be read, and ReadAheadDepth folders below
// the deepest ones of the walk's path it started from; each thread holds at
// most one folder and one file open, and the threads start only where the
// limit of open files leaves the walk its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryListing.h"
#include "WalkRules.h"

// What tells a listing read from memory from one that had to wait for the
// device: the time it took, and whether the thread slept meanwhile. Reading
// a folder from memory takes microseconds, from a disk a tenth of a
// millisecond or more, and the thread sleeps until the device answers; a
// thread the system puts aside for another is slow too, but does not sleep.
struct TColdProbe {
  std::function<std::chrono::nanoseconds()> Now;
  // How many times the calling thread has slept so far.
  std::function<long()> Sleeps;
  // The steady clock and the system's count of voluntary context switches.
  static TColdProbe System();

  // Slower than a listing of Bytes read from memory.
  static bool Slow(std::chrono::nanoseconds Took, std::size_t Bytes);
};

// Tells from the walk's listings, one after another, whether it waits for
// the device.
class TColdDetector {
public:
  explicit TColdDetector(long Sleeps) : FSleeps(Sleeps) {}
  // Notes a listing of Bytes that took Took, Sleeps being the probe's count
  // now (asked only when the listing was slow); true when it and the two
  // before it waited. One alone may be chance; a cold tree makes them all wait.
  bool Cold(std::chrono::nanoseconds Took, std::size_t Bytes, const std::function<long()>& Sleeps);

private:
  long FSleeps;
  unsigned FWaitedInRow = 0;
};

// A folder on the walk's path: its path (ending in "/") and the names of
// the entries it may still enter as subfolders, in its order.
struct TWalkPlace {
  std::string Path;
  std::vector<std::string> Subfolders;
};

class TReadAhead {
public:
  // The places a walk hands over: at most this many of the deepest folders
  // on its path, with at most this many subfolders each.
  static constexpr std::size_t SeedPlaces = 32;
  static constexpr std::size_t SeedSubfolders = 512;

  // Reading ahead for a search by Rules, the files that match its masks
  // being read too when Content is set, looking at Probe (the system's, or
  // a test's own). Starts no thread yet.
  TReadAhead(const TWalkRules& Rules, bool Content, TColdProbe Probe);
  // Stops the threads (each ends the read it is in) and waits for them.
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  std::chrono::nanoseconds Now() const { return FProbe.Now(); }

  // Where the walk is when asked: its path, shallowest first.
  using TPlaces = std::function<std::vector<TWalkPlace>()>;

  // The walk has entered the folder Folder, reading a listing of Bytes
  // bytes since Start. When the walk waits for the device and no thread
  // reads ahead, or the walk has overtaken them, Places is asked where the
  // walk is and the threads start from there.
  void Entered(TFolderId Folder, std::chrono::nanoseconds Start, std::size_t Bytes,
               const TPlaces& Places);
  // The same for a content test begun at Start: a search with content waits
  // for files far more often than for folders.
  void Tested(std::chrono::nanoseconds Start, const TPlaces& Places);

  // What the threads have done so far: folders read and files asked for.
  std::size_t FoldersRead() const;
  std::size_t FilesAsked() const;

  // The threads worth starting under the limit of open files.
  static unsigned Threads();

private:
  class TShared;
  void Note(bool Cold, const TPlaces& Places);

  const TWalkRules FRules;
  const bool FContent;
  const TColdProbe FProbe;
  TColdDetector FDetector;
  std::unique_ptr<TShared> FShared;
  // The folder the walk entered last was not read ahead.
  bool FOutrun = false;
};
